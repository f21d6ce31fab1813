/*
 * Plays a script against a World, one JSON object per line, and writes the requested dumps as
 * single lines of JSON. run() reads lines, run_line() drops blanks and comments and parses the
 * rest, and act() carries out the step, running frames where the action calls for them. Steps that
 * touch the UI build a fresh layout first, so that they reach only what a player's press would
 * reach. A failing step fills in an error text, and run() reports it with the line number and
 * stops.
 */
#include "velkarn/engine/script_driver.hpp"

#include "velkarn/engine/jobs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <thread>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_layout.hpp"

namespace vk {

using nlohmann::json;

namespace {

bool shown(const GameObject* o) {
    return o && !o->destroyed() && o->active_in_hierarchy();
}

// Shortens long JSON for error messages: above 120 bytes it keeps 117 and adds three dots, so the
// result is again 120.
std::string describe(const json& j) {
    std::string s = j.dump();
    return s.size() > 120 ? s.substr(0, 117) + "..." : s;
}

}  // namespace

// The load count is noted here because the "loads" condition counts from the driver's creation,
// not from the world's.
ScriptDriver::ScriptDriver(World& world, std::ostream& out, std::ostream& err)
    : world_(world), out_(out), err_(err), loads_at_start_(world.scene_loads()) {}

// A second source under the same name replaces the first. act() looks up "profile" and "match".
void ScriptDriver::set_dump_source(const std::string& what, DumpSource source) {
    dumps_[what] = std::move(source);
}

// Gives a JSON null for any store that is not a MemoryStore, which the profile dump reports as an
// error. If a key is held under several types, the later loop wins: text over float over int.
json ScriptDriver::dump_memory_store(const KeyValueStore& store) {
    auto* m = dynamic_cast<const MemoryStore*>(&store);
    if (!m) return nullptr;
    json j = json::object();
    for (auto& [k, v] : m->ints) j[k] = v;
    for (auto& [k, v] : m->floats) j[k] = v;
    for (auto& [k, v] : m->strings) j[k] = v;
    return j;
}

// Lists the shown UI in two passes: the first reports what is on the screen, the second what would
// accept a step at this moment. The second needs the layout, since a button can be shown and
// enabled yet lie behind something else.
json ScriptDriver::dump_ui(const World& world) {
    json panels = json::array(), buttons = json::array();
    json texts = json::object(), inputs = json::object();
    // Objects may share a name, and a plain assignment would lose all but the last. Three texts
    // called "Label" become "Label", "Label#2" and "Label#3".
    auto put = [](json& obj, const std::string& name, json value) {
        std::string key = name;
        for (int n = 2; obj.contains(key); ++n) key = name + "#" + std::to_string(n);
        obj[key] = std::move(value);
    };
    for (auto& sp : world.all_objects()) {
        const GameObject* o = sp.get();
        if (!shown(o) || !o->get<UIRect>()) continue;
        bool container = false;
        for (auto* c : o->children())
            if (c->get<UIRect>()) container = true;
        // A button with a label inside also has a UI child, so buttons are kept out of the panels.
        if (container && !o->get<UIButton>()) panels.push_back(o->name());
        // An input's own text is reported under "inputs" instead, where a password can be masked.
        if (auto* t = o->get<UIText>(); t && !o->get<UIInput>()) put(texts, o->name(), t->text);
        // A filled password shows as three stars whatever its length, while an empty one stays
        // empty, so a script can still tell the two apart.
        if (auto* in = o->get<UIInput>())
            put(inputs, o->name(), in->password && !in->text.empty() ? "***" : in->text);
        if (auto* b = o->get<UIButton>(); b && b->interactable && b->enabled()) buttons.push_back(o->name());
    }
    // What a click or a type step would take right now: not behind a modal, with something to run.
    // Tools that pick steps from the screen (the road explorer) read these.
    json pressable = json::array(), typeable = json::array();
    UiLayout layout;
    layout.build(const_cast<World&>(world));  // lays out only; changes nothing a player sees
    for (auto& sp : world.all_objects()) {
        const GameObject* o = sp.get();
        if (!shown(o) || !o->get<UIRect>()) continue;
        auto* b = o->get<UIButton>();
        auto* in = o->get<UIInput>();
        // These tests match the refusals in press(), so change both together, or the dump will
        // offer buttons that a click step turns down.
        const bool can_press = b && b->interactable && b->enabled() && b->on_click && world.press_allowed(*b);
        const bool can_type = in && in->interactable;
        Vec2 at;
        std::string why_not;
        // An object that is both button and input is listed once, as pressable.
        if ((can_press || can_type) && layout.press_point(o, at, why_not))
            (can_press ? pressable : typeable).push_back(o->name());
    }
    return json{{"scene", world.scene_index()},
                {"frame", world.time().frame},
                {"panels", panels},
                {"texts", texts},
                {"inputs", inputs},
                {"buttons", buttons},
                {"pressable", pressable},
                {"typeable", typeable},
                {"requests", world.http().in_flight()}};
}

// Reports the shown objects tagged "Blue" or "Red" that have a Renderable, together with the
// scene's time and the texts from dump_ui().
json ScriptDriver::dump_units(const World& world) {
    json units = json::array();
    for (auto& sp : world.all_objects()) {
        const GameObject* o = sp.get();
        if (!shown(o) || (o->tag() != "Blue" && o->tag() != "Red")) continue;
        auto* r = o->get<Renderable>();
        if (!r) continue;
        const Vec3 p = o->position();
        json u{{"name", o->name()}, {"side", o->tag()}, {"position", {p.x, p.y, p.z}}};
        // A negative fraction is left out, so a reader must allow for units without "health".
        if (r->health_fraction >= 0) u["health"] = r->health_fraction;
        if (!r->label.empty()) u["label"] = r->label;
        units.push_back(std::move(u));
    }
    return json{{"scene", world.scene_index()},
                {"time", world.time().time},
                {"units", units},
                {"texts", dump_ui(world)["texts"]}};
}

int ScriptDriver::run_file(const std::string& path) {
    if (path == "-") return run(std::cin);
    std::ifstream in(path);
    if (!in) {
        err_ << "script " << path << ": cannot be read\n";
        return 1;
    }
    return run(in);
}

// Returns 0 at the end of the script or after a quit, and 1 at the first failing line. Blank and
// comment lines are counted too, so the reported number matches the file.
int ScriptDriver::run(std::istream& script) {
    std::string line;
    long long number = 0;
    while (!quit_ && std::getline(script, line)) {
        ++number;
        std::string error;
        if (!run_line(line, error)) {
            err_ << "script line " << number << ": " << error << "\n";
            return 1;
        }
        if (world_.quit_requested()) {
            // The game asked to quit (its quit dialog's button): end as the window ends, with the
            // frame that runs the quit hooks (the time of leaving, the profile's last writes).
            if (!world_.quit_hooks_ran()) world_.step(frame_seconds);
            quit_ = true;
        }
    }
    out_.flush();
    return 0;
}

bool ScriptDriver::run_line(const std::string& raw, std::string& error) {
    // The carriage return is skipped as well, so an empty line with Windows line ends still counts
    // as blank.
    std::size_t a = raw.find_first_not_of(" \t\r");
    if (a == std::string::npos) return true;
    std::string line = raw.substr(a);
    if (line[0] == '#' || line.rfind("//", 0) == 0) return true;
    json step = json::parse(line, nullptr, false);
    if (step.is_discarded() || !step.is_object()) {
        error = "not a JSON object: " + line;
        return false;
    }
    return act(step, error);
}

// Presses a button by name, with a separate error for each reason it can be refused. The handler
// runs inside this call and no frame follows, so a script that needs the effects of later frames
// must wait for them.
bool ScriptDriver::press(const std::string& name, std::string& error) {
    GameObject* o = world_.find(name);
    if (!o) {
        // find() has already failed here, so a hit from find_any() means that the object exists
        // but is hidden.
        error = world_.find_any(name) ? "\"" + name + "\" is hidden" : "no object named \"" + name + "\"";
        return false;
    }
    auto* b = o->get<UIButton>();
    if (!b) {
        error = "\"" + name + "\" is not a button";
        return false;
    }
    if (!b->interactable || !b->enabled()) {
        error = "\"" + name + "\" is not interactable";
        return false;
    }
    // Pressed where a player would press it, and only if that is what a press there reaches.
    UiLayout layout;
    // Built anew for each press, since earlier steps may have moved, shown or hidden things.
    layout.build(world_);
    Vec2 at;
    std::string why_not;
    if (!layout.press_point(o, at, why_not)) {
        error = "\"" + name + "\" " + why_not;
        return false;
    }
    if (!world_.press_allowed(*b)) {
        error = "\"" + name + "\" takes no press now";
        return false;
    }
    if (!b->press()) {
        error = "\"" + name + "\" has no handler";
        return false;
    }
    return true;
}

// Holds when every entry holds, so an empty object holds at once. False has two meanings: with
// error empty the condition is not met yet, and with error set it is malformed and waiting is
// pointless. Entries are visited in key order and the first unmet one returns, so a malformed
// entry behind it is reported only once the earlier one is met.
bool ScriptDriver::condition_holds(const json& cond, std::string& error) {
    for (auto& [what, arg] : cond.items()) {
        if (what == "loads") {
            if (!arg.is_number_integer()) return error = "\"loads\" needs a count", false;
            // With 1 load when the driver was created, "loads": 2 holds once the world has counted
            // 3.
            if (world_.scene_loads() - loads_at_start_ < arg.get<long long>()) return false;
        } else if (what == "scene") {
            if (!arg.is_number_integer()) return error = "\"scene\" needs an index", false;
            if (world_.scene_index() != arg.get<int>()) return false;
        } else if (what == "shown" || what == "hidden") {
            if (!arg.is_string()) return error = "\"" + what + "\" needs an object name", false;
            // A name that finds nothing counts as hidden, so "hidden" also holds once the object
            // is gone.
            const bool is_shown = shown(world_.find(arg.get<std::string>()));
            if (is_shown != (what == "shown")) return false;
        } else if (what == "text" || what == "text_contains") {
            if (!arg.is_array() || arg.size() != 2 || !arg[0].is_string() || !arg[1].is_string())
                return error = "\"" + what + "\" needs [name, text]", false;
            // Unlike "shown", this also looks at hidden objects. A missing object or one without
            // text means not yet, as it may still appear.
            GameObject* o = world_.find_any(arg[0].get<std::string>());
            auto* t = o ? o->get<UIText>() : nullptr;
            if (!t) return false;
            const std::string want = arg[1].get<std::string>();
            if (what == "text" ? t->text != want : t->text.find(want) == std::string::npos) return false;
        } else if (what == "key") {
            if (!arg.is_string()) return error = "\"key\" needs a key name", false;
            const std::string key = arg.get<std::string>();
            // "equals" wins if both are given, and "at_least" is then ignored.
            const json* want = cond.contains("equals")     ? &cond["equals"]
                               : cond.contains("at_least") ? &cond["at_least"]
                                                           : nullptr;
            if (!want) return error = "\"key\" needs \"equals\" or \"at_least\"", false;
            const bool at_least = !cond.contains("equals");
            auto& store = world_.store();
            // The JSON type of the wanted value picks the getter: 5 reads an int, 5.0 a float and
            // "5" a text. The integer test must come before the general number test, which
            // integers pass too.
            if (want->is_string()) {
                if (at_least) return error = "\"at_least\" needs a number", false;
                if (store.get_string(key) != want->get<std::string>()) return false;
            } else if (want->is_number_integer()) {
                const int v = store.get_int(key), w = want->get<int>();
                if (at_least ? v < w : v != w) return false;
            } else if (want->is_number()) {
                const float v = store.get_float(key), w = want->get<float>();
                if (at_least ? v < w : v != w) return false;
            } else {
                return error = "\"key\" compares with a number or a text", false;
            }
        } else if (what == "equals" || what == "at_least") {
            // Already used by the "key" entry, and listed here so that they are not taken for
            // unknown conditions.
            continue;
        } else {
            return error = "unknown condition \"" + what + "\"", false;
        }
    }
    return true;
}

void ScriptDriver::advance() {
    // Replies come in real time. While one is awaited a frame lasts at least its own length, so a
    // script's timeouts mean the same however fast the game runs; otherwise frames run flat out.
    const auto now = std::chrono::steady_clock::now();
    // The same holds while work runs off the main thread (the strategy lab's matches).
    const bool waiting =
        world_.http().in_flight() > 0 || (world_.services().jobs && world_.services().jobs->in_flight() > 0);
    // Only a waiting frame sleeps, and not if its time has already come.
    if (waiting && now < next_frame_at_) std::this_thread::sleep_until(next_frame_at_);
    world_.frame(frame_seconds);
    // The next frame is due one frame length after this one ended, so a slow frame is not made up
    // for by a burst of quick ones.
    next_frame_at_ = std::max(now, std::chrono::steady_clock::now()) +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(frame_seconds));
}

// Stops early once the game asks to quit, so that run() can finish with the quit hooks.
void ScriptDriver::advance(long long frames) {
    for (long long i = 0; i < frames && !world_.quit_requested(); ++i) advance();
}

// Carries out one step. The first key matched in the order below decides the action, and other
// action keys in the same object are ignored. The "return error = ..., false" form sets the
// message and returns false in one statement.
bool ScriptDriver::act(const json& step, std::string& error) {
    // Rounds up to whole frames. The small subtraction absorbs rounding noise: a quotient of
    // 5.0000000001 gives 5 frames, not 6, while 5.2 still gives 6.
    auto frames_for = [this](double seconds) {
        return static_cast<long long>(std::ceil(seconds / frame_seconds - 1e-9));
    };
    if (auto it = step.find("click"); it != step.end()) {
        if (!it->is_string()) return error = "click needs an object name", false;
        if (!press(it->get<std::string>(), error)) return error = "click: " + error, false;
        return true;
    }
    if (auto it = step.find("type"); it != step.end()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_string() || !(*it)[1].is_string())
            return error = "type needs [input name, text]", false;
        const std::string name = (*it)[0].get<std::string>();
        GameObject* o = world_.find(name);
        if (!o)
            return error = "type: \"" + name + "\" is " + (world_.find_any(name) ? "hidden" : "not there"),
                   false;
        auto* in = o->get<UIInput>();
        if (!in) return error = "type: \"" + name + "\" is not a text input", false;
        if (!in->interactable) return error = "type: \"" + name + "\" is not interactable", false;
        UiLayout layout;
        layout.build(world_);
        Vec2 at;
        std::string why_not;
        // The same reach test as for a click: an input that is covered takes no text.
        if (!layout.press_point(o, at, why_not)) return error = "type: \"" + name + "\" " + why_not, false;
        in->type((*it)[1].get<std::string>());
        world_.frame(frame_seconds);  // typing takes at least a frame; readers of the text see it
        return true;
    }
    if (auto it = step.find("tap"); it != step.end()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
            return error = "tap needs [x, y]", false;
        const Vec2 ref{(*it)[0].get<float>(), (*it)[1].get<float>()};
        const Vec2 screen = world_.platform().screen_size();
        // The script gives reference coordinates, the input wants pixels: half of kReferenceWidth
        // on a screen 1920 wide becomes 960. The layout below is asked with the unconverted point.
        const Vec2 px{ref.x * screen.x / kReferenceWidth, ref.y * screen.y / kReferenceHeight};
        // What the window would do with a press there: the layout says what takes it.
        UiLayout layout;
        layout.build(world_);
        const UiLayout::Hit hit = layout.hit(ref);
        GameObject* top =
            hit.button >= 0 ? layout.items()[static_cast<std::size_t>(hit.button)].obj : nullptr;
        Input& input = world_.input();
        input.touch_count = 1;
        input.first_touch = px;
        input.mouse = px;
        input.primary_pressed = true;
        // Set before the frame runs, so code reading the input can tell a press the UI took from
        // one on the scene.
        input.press_on_ui = hit.taken;
        // The result of the press is ignored: a tap may land anywhere, so unlike a click it does
        // not fail when nothing responds.
        if (top)
            if (auto* b = top->get<UIButton>()) b->press();
        world_.frame(frame_seconds);
        // The touch lasts exactly one frame.
        input.touch_count = 0;
        return true;
    }
    // A step that also has "wait_until" is not a key press, so it passes on to the branches below.
    if (auto it = step.find("key"); it != step.end() && !step.contains("wait_until")) {
        if (!it->is_string()) return error = "key needs a key name", false;
        world_.input().keys_pressed.push_back(it->get<std::string>());
        world_.frame(frame_seconds);
        return true;
    }
    if (auto it = step.find("wait"); it != step.end()) {
        if (!it->is_number() || it->get<double>() < 0) return error = "wait needs seconds", false;
        advance(frames_for(it->get<double>()));
        return true;
    }
    if (auto it = step.find("frames"); it != step.end()) {
        if (!it->is_number_integer() || it->get<int>() < 0) return error = "frames needs a count", false;
        advance(it->get<int>());
        return true;
    }
    if (auto it = step.find("wait_until"); it != step.end()) {
        if (!it->is_object()) return error = "wait_until needs an object of conditions", false;
        const double timeout = step.value("timeout", 30.0);
        const long long max_frames = frames_for(timeout);
        // The condition is tested before each frame and again after the last, so a timeout of 0
        // still gets one test. A quit request ends the wait early and is reported as not reached.
        for (long long f = 0;; ++f) {
            std::string cond_error;
            if (condition_holds(*it, cond_error)) return true;
            // A malformed condition can never come true, so it fails now instead of using up the
            // timeout.
            if (!cond_error.empty()) return error = "wait_until: " + cond_error, false;
            if (f >= max_frames || world_.quit_requested()) break;
            advance();
        }
        return error =
                   "wait_until " + describe(*it) + ": not reached within " + describe(json(timeout)) + " s",
               false;
    }
    if (auto it = step.find("focus"); it != step.end()) {
        if (!it->is_boolean()) return error = "focus needs true or false", false;
        world_.set_focus(it->get<bool>());
        return true;
    }
    if (auto it = step.find("speed"); it != step.end()) {
        // Whole frames per frame, so the rules run as at 1: 0 pauses, 0.5 runs every other frame.
        if (!it->is_number() || !(it->get<double>() >= 0 && it->get<double>() <= kMaxSpeed))
            return error = "speed needs a factor from 0 to " + std::to_string(static_cast<int>(kMaxSpeed)),
                   false;
        world_.set_speed(it->get<double>());
        return true;
    }
    if (auto it = step.find("scene"); it != step.end()) {
        if (!it->is_number_integer()) return error = "scene needs an index", false;
        world_.load_scene_now(it->get<int>());
        // Whether the load worked is judged by the index the world reports afterwards.
        if (world_.scene_index() != it->get<int>())
            return error = "scene " + it->dump() + " is not there", false;
        world_.step(frame_seconds);  // its start-up runs, as before the first picture
        return true;
    }
    if (auto it = step.find("dump"); it != step.end()) {
        // Anything but a string becomes an empty name and ends in the error at the bottom of this
        // branch.
        const std::string what = it->is_string() ? it->get<std::string>() : std::string();
        json out;
        if (what == "ui") {
            out = dump_ui(world_);
        } else if (what == "profile" || what == "match") {
            // A registered source comes first. Without one, the profile is read from a MemoryStore
            // and the match is pieced together from the scene's units.
            auto src = dumps_.find(what);
            if (src != dumps_.end() && src->second) {
                const std::string text = src->second();
                if (text.empty())
                    return error = "dump " + what + ": nothing to dump in scene " +
                                   std::to_string(world_.scene_index()),
                           false;
                // Parsed rather than copied through, so that invalid output is caught and the dump
                // stays on one line.
                out = json::parse(text, nullptr, false);
                if (out.is_discarded())
                    return error = "dump " + what + ": the source gave no valid JSON", false;
            } else if (what == "profile") {
                out = dump_memory_store(world_.store());
                if (out.is_null()) return error = "dump profile: no dump source for this store", false;
            } else {
                out = dump_units(world_);  // what any scene shows: sided units and the shown texts
            }
        } else {
            return error = "dump needs \"profile\", \"ui\" or \"match\"", false;
        }
        // A text that is not valid UTF-8 shows as U+FFFD here rather than ending the run.
        out_ << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        // Flushed at once, so a program reading the output has this dump before the next step
        // runs.
        out_.flush();
        return true;
    }
    if (auto it = step.find("quit"); it != step.end()) {
        world_.request_quit();
        world_.step(frame_seconds);  // the quit hooks run at the end of this frame
        // Makes run() stop reading, so lines after a quit step are not carried out.
        quit_ = true;
        return true;
    }
    return error = "unknown action " + describe(step), false;
}

}  // namespace vk
