/*
 * Turns a scene's tape into JSON text and back, and ties it to key-value stores. ReadRecorder
 * passes calls on to its base store and tapes the value of a key's first read, unless the key was
 * written before that; TapeStore starts out holding those taped values. parse() checks the text's
 * structure before a tape is handed out.
 */
#include "velkarn/engine/scene_tape.hpp"

namespace vk {

using nlohmann::json;

std::string SceneTape::to_text() const {
    return json{{"random", random}, {"time_scale", time_scale}, {"reads", reads}, {"actions", actions}}
        .dump();
}

std::optional<SceneTape> SceneTape::parse(const std::string& text, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<SceneTape> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // The last argument turns exceptions off, so bad text comes back as a discarded value.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    SceneTape t;
    // A missing key gives a null here, which the array test then refuses.
    const json& r = j.value("random", json());
    if (!r.is_array() || r.size() != t.random.size()) return fail("no generator state");
    for (std::size_t i = 0; i < t.random.size(); ++i) {
        if (!r[i].is_number_unsigned()) return fail("no generator state");
        t.random[i] = r[i].get<std::uint64_t>();
    }
    if (!j.contains("time_scale") || !j["time_scale"].is_number()) return fail("no time scale");
    t.time_scale = j["time_scale"].get<double>();
    if (!j.contains("reads") || !j["reads"].is_object()) return fail("no reads");
    // All three groups must be present, even if empty, because TapeStore looks them up in a const
    // tape, where a missing key is undefined behaviour.
    for (const char* type : {"i", "f", "s"}) {
        const json& m = j["reads"].value(type, json());
        if (!m.is_object()) return fail("reads of a type missing");
        for (const auto& [k, v] : m.items()) {
            // A whole number is accepted under "f", but a fraction under "i" is not.
            const bool ok = type[0] == 's'   ? v.is_string()
                            : type[0] == 'i' ? v.is_number_integer()
                                             : v.is_number();
            if (!ok) return fail("a read of the wrong type");
        }
        t.reads[type] = m;
    }
    if (!j.contains("actions") || !j["actions"].is_array()) return fail("no actions");
    // Frames may repeat but not go back: 3, 3, 7 passes and 3, 2 fails. Starting from 0 also
    // refuses a negative frame.
    long long last = 0;
    for (const json& a : j["actions"]) {
        if (!a.is_object() || !a.contains("at") || !a["at"].is_number_integer())
            return fail("an action without a frame");
        const long long at = a["at"].get<long long>();
        if (at < last) return fail("actions out of frame order");
        last = at;
    }
    t.actions = j["actions"];
    return t;
}

// True only the first time this type and key are met. The type letter goes in front, so an int
// "gold" and a string "gold" count apart, as "igold" and "sgold".
bool ReadRecorder::first(char type, const std::string& key) {
    return seen_.insert(std::string(1, type) + key).second;
}

int ReadRecorder::get_int(const std::string& key) {
    const int v = base_.get_int(key);
    // Later reads may see what has been written since, so only the first value is taped.
    if (first('i', key)) tape_.reads["i"][key] = v;
    return v;
}

float ReadRecorder::get_float(const std::string& key) {
    const float v = base_.get_float(key);
    if (first('f', key)) tape_.reads["f"][key] = v;
    return v;
}

std::string ReadRecorder::get_string(const std::string& key) {
    std::string v = base_.get_string(key);
    if (first('s', key)) tape_.reads["s"][key] = v;
    return v;
}

void ReadRecorder::set_int(const std::string& key, int value) {
    // Marks the key as seen before writing. A later read then returns the value set here, which
    // must not be taped as if it had been in the store beforehand.
    first('i', key);
    base_.set_int(key, value);
}

void ReadRecorder::set_float(const std::string& key, float value) {
    first('f', key);
    base_.set_float(key, value);
}

void ReadRecorder::set_string(const std::string& key, const std::string& value) {
    first('s', key);
    base_.set_string(key, value);
}

TapeStore::TapeStore(const SceneTape& tape, KeyValueStore& real) : real_(real) {
    for (const auto& [k, v] : tape.reads["i"].items()) ints[k] = v.get<int>();
    for (const auto& [k, v] : tape.reads["f"].items()) floats[k] = v.get<float>();
    for (const auto& [k, v] : tape.reads["s"].items()) strings[k] = v.get<std::string>();
}

}  // namespace vk
