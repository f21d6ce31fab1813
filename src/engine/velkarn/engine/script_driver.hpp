#pragma once
// Drives a World from a script of JSON lines, in virtual time (frames of 1/60 s), for headless runs,
// end-to-end tests and bots. One action per line:
//   {"click":"Name"}                 press the shown, interactable button of that object
//   {"type":["Name","text"]}         type into the shown text input of that object, one frame
//   {"tap":[x,y]}                    a touch at a point of the 1920x1080 reference screen, one frame
//   {"key":"space"}                  a key press, one frame
//   {"wait":seconds}                 run frames for that many (unscaled) seconds
//   {"frames":n}                     run n frames
//   {"wait_until":{...},"timeout":s} run frames until every condition holds (default timeout 30 s):
//        "scene":i  "loads":n (scene loads since the driver began)  "shown":"Name"  "hidden":"Name"
//        "text":["Name","exact text"]
//        "text_contains":["Name","part"]  "key":"K" with "equals"/"at_least" (the JSON type of the
//        value picks the integer, float or string read)
//   {"focus":false}                  the application loses (true: regains) focus
//   {"speed":k}                      k frames of the game per frame (0 to kMaxSpeed; 0 pauses),
//                                    each an ordinary frame: the game plays as at 1, k times faster
//   {"scene":i}                      load a scene now and run its first frame
//   {"dump":"profile"|"ui"|"match"}  one line of JSON on the output
//   {"quit":true}                    quit the application and stop
// Blank lines and lines starting with "#" or "//" are skipped. A failing step stops the run with
// "script line N: ..." on the error stream and a non-zero result.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "velkarn/engine/world.hpp"

namespace vk {

class ScriptDriver {
  public:
    // Returns the dump as JSON text (a profile store's dump(), a scoreboard), or "" when there is
    // nothing to dump right now (a match dump outside a match).
    using DumpSource = std::function<std::string()>;

    ScriptDriver(World& world, std::ostream& out, std::ostream& err);

    // "profile" and "match"; "ui" is built in. Without a "profile" source a MemoryStore is dumped.
    void set_dump_source(const std::string& what, DumpSource source);
    double frame_seconds = 1.0 / 60.0;
    // The highest speed a script may ask for: a frame of it costs as many frames of the game.
    static constexpr double kMaxSpeed = 1000;

    // Runs the whole script; 0 when every step passed (or the script quit), 1 otherwise.
    int run(std::istream& script);
    // "-" reads standard input.
    int run_file(const std::string& path);
    // One line; false with the reason in `error` when the step failed.
    bool run_line(const std::string& line, std::string& error);
    bool quit() const { return quit_; }

    // The shown UI: containers, texts, inputs (passwords masked) and the buttons a user can press.
    static nlohmann::json dump_ui(const World& world);
    // Without a "match" source: the shown units tagged "Blue" or "Red" (position, health bar,
    // label) and the shown texts, whatever the scene.
    static nlohmann::json dump_units(const World& world);
    // Every key of a memory store; null for any other store.
    static nlohmann::json dump_memory_store(const KeyValueStore& store);

  private:
    bool act(const nlohmann::json& step, std::string& error);
    bool press(const std::string& name, std::string& error);
    bool condition_holds(const nlohmann::json& cond, std::string& error);
    // One frame, or n; paced to the wall clock only while a request is in flight.
    void advance();
    void advance(long long frames);
    std::chrono::steady_clock::time_point next_frame_at_{};
    World& world_;
    std::ostream& out_;
    std::ostream& err_;
    std::map<std::string, DumpSource> dumps_;
    bool quit_ = false;
    long long loads_at_start_ = 0;
};

}  // namespace vk
