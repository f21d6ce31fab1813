#pragma once
// The platform services game code talks to. Each has a real implementation elsewhere (the window,
// libcurl, the profile file) and a null or recording one here for headless runs and tests.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/routine.hpp"

namespace vk {

// Persistent keys of three types. A missing key reads 0, 0.0 or "".
class KeyValueStore {
  public:
    // A key made once by key() for code that reads and writes it over and over (the main screen's
    // ticker, each second). The store that made it may keep in it where the key's value lies, and
    // then goes straight there; any other store, or one that keeps nothing, takes it by its name.
    // So a handle is never wrong, only slower with a store other than its own.
    class Key {
      public:
        Key() = default;
        const std::string& name() const { return name_; }

      private:
        friend class KeyValueStore;
        std::string name_;
        std::uint64_t store_ = 0;  // the store that placed it; 0: none did
        void* place_ = nullptr;
    };

    virtual ~KeyValueStore() = default;
    virtual int get_int(const std::string& key) = 0;
    virtual float get_float(const std::string& key) = 0;
    virtual std::string get_string(const std::string& key) = 0;
    virtual void set_int(const std::string& key, int value) = 0;
    virtual void set_float(const std::string& key, float value) = 0;
    virtual void set_string(const std::string& key, const std::string& value) = 0;
    // Persist now; called at focus loss and quit. Game code never needs it.
    virtual void flush() {}

    // By handle: the same as by the handle's name.
    virtual Key key(const std::string& name) { return placed(name, 0, nullptr); }
    virtual int get_int(const Key& key) { return get_int(key.name()); }
    virtual float get_float(const Key& key) { return get_float(key.name()); }
    virtual std::string get_string(const Key& key) { return get_string(key.name()); }
    virtual void set_int(const Key& key, int value) { set_int(key.name(), value); }
    virtual void set_float(const Key& key, float value) { set_float(key.name(), value); }
    virtual void set_string(const Key& key, const std::string& value) { set_string(key.name(), value); }

  protected:
    // For a store that places its keys: a number no other store of this run gets (an address could
    // be a dead store's), a handle that remembers a place, and that place back, or null for a
    // handle the store did not make.
    static std::uint64_t new_store_id() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    static Key placed(std::string name, std::uint64_t store, void* place) {
        Key k;
        k.name_ = std::move(name);
        k.store_ = store;
        k.place_ = place;
        return k;
    }
    static void* place_of(const Key& key, std::uint64_t store) {
        return key.store_ == store ? key.place_ : nullptr;
    }
};

// The store kept in memory only: tests, and runs that must leave nothing behind.
class MemoryStore : public KeyValueStore {
  public:
    using KeyValueStore::get_float, KeyValueStore::get_int, KeyValueStore::get_string;
    using KeyValueStore::set_float, KeyValueStore::set_int, KeyValueStore::set_string;
    int get_int(const std::string& key) override {
        auto it = ints.find(key);
        return it == ints.end() ? 0 : it->second;
    }
    float get_float(const std::string& key) override {
        auto it = floats.find(key);
        return it == floats.end() ? 0.f : it->second;
    }
    std::string get_string(const std::string& key) override {
        auto it = strings.find(key);
        return it == strings.end() ? std::string() : it->second;
    }
    void set_int(const std::string& key, int value) override { ints[key] = value; }
    void set_float(const std::string& key, float value) override { floats[key] = value; }
    void set_string(const std::string& key, const std::string& value) override { strings[key] = value; }

    std::map<std::string, int> ints;
    std::map<std::string, float> floats;
    std::map<std::string, std::string> strings;
};

// Playing clips once at a point, and a music source with a volume.
class Audio {
  public:
    virtual ~Audio() = default;
    virtual void play_clip_at(const std::string& clip, Vec3 at, float volume) = 0;
    virtual void play_music(const std::string& track) = 0;
    virtual void set_music_volume(float volume) = 0;
};

class RecordingAudio final : public Audio {
  public:
    struct Played {
        std::string clip;
        Vec3 at;
        float volume;
    };
    void play_clip_at(const std::string& clip, Vec3 at, float volume) override {
        played.push_back({clip, at, volume});
    }
    void play_music(const std::string& track) override { music = track; }
    void set_music_volume(float v) override { music_volume = v; }

    std::vector<Played> played;
    std::string music;
    float music_volume = 0;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A finished request. One that never got an answer (no connection, timeout) has empty text; an
// error status is not ok but keeps the server's text, which callers may show.
struct HttpReply {
    std::string text;
    std::size_t bytes_received = 0;
    long status = 0;
    bool ok = false;
};

// Requests in flight are advanced by poll(), once per frame, on the main thread.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual Pending<HttpReply> post_form(const std::string& url, const FormFields& fields) = 0;
    virtual Pending<HttpReply> get(const std::string& url) = 0;
    virtual void poll() = 0;
    virtual std::size_t in_flight() const = 0;
};

// Answers every request at once as failed: a game with no network.
class OfflineHttpClient final : public HttpClient {
  public:
    Pending<HttpReply> post_form(const std::string&, const FormFields&) override { return failed(); }
    Pending<HttpReply> get(const std::string&) override { return failed(); }
    void poll() override {}
    std::size_t in_flight() const override { return 0; }

  private:
    static Pending<HttpReply> failed() {
        Pending<HttpReply> p;
        p.set(HttpReply{});
        return p;
    }
};

// Device facts and actions.
class Platform {
  public:
    virtual ~Platform() = default;
    virtual Vec2 screen_size() const = 0;
    virtual void set_keep_awake(bool on) = 0;
    virtual bool network_reachable() const = 0;
    virtual int day_of_month() const = 0;
    // Secrets kept out of reach of other users (device keys); empty when absent.
    virtual std::optional<std::vector<std::uint8_t>> load_secret(const std::string& name) = 0;
    virtual bool save_secret(const std::string& name, const std::vector<std::uint8_t>& bytes) = 0;
    // A two-point line, replaced each time the same id is drawn.
    virtual void draw_line(const std::string& id, Vec3 from, Vec3 to, Color color) = 0;
    // Whether drawn lines are kept to be shown: where they are not, a caller need not work them out.
    virtual bool shows_lines() const { return true; }
};

// Settable platform for headless runs and tests.
class HeadlessPlatform final : public Platform {
  public:
    Vec2 screen_size() const override { return screen; }
    void set_keep_awake(bool on) override { keep_awake = on; }
    bool network_reachable() const override { return reachable; }
    int day_of_month() const override { return day; }
    std::optional<std::vector<std::uint8_t>> load_secret(const std::string& name) override {
        auto it = secrets.find(name);
        if (it == secrets.end()) return std::nullopt;
        return it->second;
    }
    bool save_secret(const std::string& name, const std::vector<std::uint8_t>& bytes) override {
        secrets[name] = bytes;
        return true;
    }
    void draw_line(const std::string& id, Vec3 from, Vec3 to, Color color) override {
        if (keep_lines) lines[id] = Line{from, to, color};
    }
    bool shows_lines() const override { return keep_lines; }

    struct Line {
        Vec3 from, to;
        Color color;
    };
    Vec2 screen{1920, 1080};
    bool keep_awake = false;
    bool reachable = true;
    int day = 1;
    std::map<std::string, std::vector<std::uint8_t>> secrets;
    // Off where no one will look at them: the simulator's heroes redraw their lines at every step,
    // and working them out and keeping them by name was a twelfth of a whole match.
    bool keep_lines = true;
    std::map<std::string, Line> lines;
};

}  // namespace vk
