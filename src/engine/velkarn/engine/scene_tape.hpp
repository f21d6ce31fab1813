#pragma once
// A recorded run of a scene: the generator state its draws came from, the values it read from the store
// before it wrote them, and what the user did at which frame. A scene built from the same content,
// fed the same tape, runs again frame for frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "velkarn/engine/random.hpp"
#include "velkarn/engine/services.hpp"

namespace vk {

struct SceneTape {
    Random::State random{};  // the generator as the scene found it
    double time_scale = 1;
    // {"i": {key: int}, "f": {key: float}, "s": {key: string}}: each key's value at its first read.
    nlohmann::json reads = {
        {"i", nlohmann::json::object()}, {"f", nlohmann::json::object()}, {"s", nlohmann::json::object()}};
    // In frame order; each has "at" (frames since the scene was built) and what the recorder put.
    nlohmann::json actions = nlohmann::json::array();

    std::string to_text() const;
    // Null, with the reason in `why`, for a text that is not a whole tape.
    static std::optional<SceneTape> parse(const std::string& text, std::string* why = nullptr);
};

// Passes everything through to another store, noting each key's value at its first read (a key
// the run wrote first is not an input of the run).
class ReadRecorder : public KeyValueStore {
  public:
    ReadRecorder(KeyValueStore& base, SceneTape& tape) : base_(base), tape_(tape) {}
    using KeyValueStore::get_float, KeyValueStore::get_int, KeyValueStore::get_string;
    using KeyValueStore::set_float, KeyValueStore::set_int, KeyValueStore::set_string;
    int get_int(const std::string& key) override;
    float get_float(const std::string& key) override;
    std::string get_string(const std::string& key) override;
    void set_int(const std::string& key, int value) override;
    void set_float(const std::string& key, float value) override;
    void set_string(const std::string& key, const std::string& value) override;
    void flush() override { base_.flush(); }

  private:
    bool first(char type, const std::string& key);
    KeyValueStore& base_;
    SceneTape& tape_;
    std::set<std::string> seen_;  // type letter + key
};

// Serves a tape's reads and keeps every write in memory, so a replay changes nothing outside it.
// A flush still reaches the real store, which holds nothing of the replay.
class TapeStore : public MemoryStore {
  public:
    TapeStore(const SceneTape& tape, KeyValueStore& real);
    void flush() override { real_.flush(); }

  private:
    KeyValueStore& real_;
};

}  // namespace vk
