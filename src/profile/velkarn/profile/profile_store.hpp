#pragma once
// The player's profile: every key kept in memory, written behind to a SQLite file (WAL) by a
// background writer so that no write waits for the disk. A write reaches the file within a second;
// flush() writes everything now (focus loss, quit). The file records each key's type, so a value
// comes back exactly as it was written.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "velkarn/engine/services.hpp"

namespace velkarn {

// How opening the profile went. The game shows a notice for RecoveredFromCorruption (a log-in
// restores the profile from the server) and for MemoryOnly (nothing will be kept).
enum class ProfileOpenState {
    Opened,                   // an existing profile file was read
    Created,                  // no file yet: a new, empty one was made
    RecoveredFromCorruption,  // the file was unreadable: moved aside, a new empty one was made
    MemoryOnly,               // the location cannot be used: this run keeps its values in memory only
};

const char* to_string(ProfileOpenState state);

// What the player is told at start-up when the saved game was not there as left; null when nothing.
const char* player_notice(ProfileOpenState state);

struct ProfileOpenStatus {
    ProfileOpenState state = ProfileOpenState::MemoryOnly;
    std::filesystem::path file;      // the profile file asked for
    std::filesystem::path moved_to;  // where an unreadable file went (RecoveredFromCorruption)
    std::string message;             // why a file was moved aside or could not be used; empty when fine
};

// What to do when a key is read or written with another type than it holds. That is a bug in the
// calling code: debug builds stop on it, release builds log it once per key and carry on.
enum class TypeMismatchPolicy { Abort, LogOnce };

class ProfileStore final : public vk::KeyValueStore {
  public:
    // Opens (or creates) the profile file. Never fails: an unreadable file is moved aside and the
    // store starts empty; an unusable location gives a store that lives in memory only. The open
    // status says which.
    static std::unique_ptr<ProfileStore> open(const std::filesystem::path& path);
    // A store with no file at all.
    static std::unique_ptr<ProfileStore> in_memory();

    ~ProfileStore() override;  // flushes
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    int get_int(const std::string& key) override;
    float get_float(const std::string& key) override;
    std::string get_string(const std::string& key) override;
    void set_int(const std::string& key, int value) override;
    void set_float(const std::string& key, float value) override;
    void set_string(const std::string& key, const std::string& value) override;

    // A handle goes straight to its key's slot: no hashing, no probing. It stays good for the life
    // of this store, across flushes and batches; the file never sees it.
    Key key(const std::string& name) override;
    int get_int(const Key& key) override;
    float get_float(const Key& key) override;
    std::string get_string(const Key& key) override;
    void set_int(const Key& key, int value) override;
    void set_float(const Key& key, float value) override;
    void set_string(const Key& key, const std::string& value) override;

    // Writes every pending change to the file before returning.
    void flush() override;

    // Every key mapped to its value, as one JSON object. Strings that are not valid UTF-8 show
    // U+FFFD for the bad bytes so the object always serialises.
    nlohmann::json dump() const;

    const ProfileOpenStatus& open_status() const;
    bool opened_fresh_after_corruption() const;
    bool memory_only() const;

    // The writes made while a Batch is alive reach the writer only when it ends, so they reach the
    // file together or not at all (a kill in between loses the whole group, never part of it).
    // Keep it short: one frame's worth of writes. A flush() inside a batch writes what is there.
    class Batch {
      public:
        explicit Batch(ProfileStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        ProfileStore& store_;
    };
    [[nodiscard]] Batch batch() { return Batch(*this); }

    void set_type_mismatch_policy(TypeMismatchPolicy policy);

    struct Impl;

  private:
    explicit ProfileStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Reads a profile file without changing it, for tools (the simulator, diagnostics): nothing is
// created or moved aside. Gives every key and value as dump() does, or nothing and why (missing,
// damaged, not a profile). A write cut off by a crash is rolled back first, as any open would.
std::optional<nlohmann::json> read_profile_dump(const std::filesystem::path& path, std::string& error);

// One JSON object of every key and value of any store this game uses (a ProfileStore or the
// in-memory test store); an unknown kind of store gives an empty object.
nlohmann::json dump_store(const vk::KeyValueStore& store);

}  // namespace velkarn
