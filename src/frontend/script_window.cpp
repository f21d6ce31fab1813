#include "velkarn/frontend/script_window.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "velkarn/engine/ui.hpp"

namespace velkarn::frontend {
namespace {

using nlohmann::json;

// Strips blanks at both ends and gives an empty string for a line of blanks alone. The carriage
// return is in the set because getline leaves it on lines that end in CRLF.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Counts the bytes that do not continue a UTF-8 sequence, so a two-byte letter such as "é" adds 1.
std::size_t utf8_length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Steps run one after another across frames; each frame, the current one may act and say whether
// it is done.
class ScriptRun {
  public:
    ScriptRun(vk::ScriptDriver& driver, std::vector<std::string> lines, std::ostream& err)
        : driver_(driver), lines_(std::move(lines)), err_(err) {}

    void on_frame(WindowDriver& d) {
        if (d.frame() < 1) return;  // nothing is on the screen before the first frame
        while (!finished_) {
            if (!started_) {
                if (!next_step()) return finish(d);
                started_ = true;
                step_started_at_ = d.world().time().drawn_time;
                frames_in_step_ = 0;
            }
            const int r = act(d);
            ++frames_in_step_;
            if (r < 0) return fail(d);
            if (r == 0) return;  // runs on in later frames
            started_ = false;    // done: the next step may start in this same frame
            if (acted_this_frame_) {
                acted_this_frame_ = false;
                return;  // input needs a frame to be read before the next step looks at the screen
            }
        }
    }
    int result() const { return failed_ ? 1 : 0; }

  private:
    bool next_step() {
        while (line_ < lines_.size()) {
            const std::string t = trim(lines_[line_++]);
            if (t.empty() || t[0] == '#' || t.rfind("//", 0) == 0) continue;
            step_ = json::parse(t, nullptr, false);
            if (step_.is_discarded() || !step_.is_object()) {
                error_ = "not a JSON object";
                failed_ = true;
                return true;
            }
            return true;
        }
        return false;
    }
    void finish(WindowDriver& d) {
        finished_ = true;
        d.quit();
    }
    void fail(WindowDriver& d) {
        err_ << "script line " << line_ << ": " << error_ << "\n";
        failed_ = true;
        finish(d);
    }
    bool centre_of(WindowDriver& d, const std::string& name, vk::Vec2& at) {
        vk::GameObject* o = d.world().find(name);
        if (!o) {
            error_ = "\"" + name + "\" is " + (d.world().find_any(name) ? "hidden" : "not there");
            return false;
        }
        std::string why_not;
        if (!d.ui_layout().press_point(o, at, why_not)) {
            error_ = "\"" + name + "\" " + why_not;
            return false;
        }
        return true;
    }

    // 1 done, 0 not yet, -1 failed (error_ says why).
    int act(WindowDriver& d) {
        if (failed_) return -1;
        vk::World& w = d.world();
        const double elapsed = w.time().drawn_time - step_started_at_;
        if (auto it = step_.find("click"); it != step_.end()) {
            if (!it->is_string()) return error_ = "click needs an object name", -1;
            const std::string name = it->get<std::string>();
            vk::GameObject* o = w.find(name);
            auto* b = o ? o->get<vk::UIButton>() : nullptr;
            if (o && !b) return error_ = "click: \"" + name + "\" is not a button", -1;
            if (b && !b->interactable) return error_ = "click: \"" + name + "\" is not interactable", -1;
            vk::Vec2 at;
            if (!centre_of(d, name, at)) return error_ = "click: " + error_, -1;
            d.click(at);
            acted_this_frame_ = true;
            return 1;
        }
        if (auto it = step_.find("type"); it != step_.end()) {
            if (!it->is_array() || it->size() != 2 || !(*it)[0].is_string() || !(*it)[1].is_string())
                return error_ = "type needs [input name, text]", -1;
            const std::string name = (*it)[0].get<std::string>();
            vk::GameObject* o = w.find(name);
            auto* in = o ? o->get<vk::UIInput>() : nullptr;
            if (o && !in) return error_ = "type: \"" + name + "\" is not a text input", -1;
            if (in && !in->interactable) return error_ = "type: \"" + name + "\" is not interactable", -1;
            vk::Vec2 at;
            if (!centre_of(d, name, at)) return error_ = "type: " + error_, -1;
            // Focus the field, clear it, type, and leave it, as a user would.
            d.click(at);
            for (std::size_t i = utf8_length(in->text); i > 0; --i) d.key("backspace");
            d.type_text((*it)[1].get<std::string>());
            d.key("return");
            acted_this_frame_ = true;
            return 1;
        }
        if (auto it = step_.find("tap"); it != step_.end()) {
            if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
                return error_ = "tap needs [x, y]", -1;
            d.click({(*it)[0].get<float>(), (*it)[1].get<float>()});
            acted_this_frame_ = true;
            return 1;
        }
        if (auto it = step_.find("key"); it != step_.end() && !step_.contains("wait_until")) {
            if (!it->is_string()) return error_ = "key needs a key name", -1;
            d.key(it->get<std::string>());
            acted_this_frame_ = true;
            return 1;
        }
        if (auto it = step_.find("wait"); it != step_.end()) {
            if (!it->is_number() || it->get<double>() < 0) return error_ = "wait needs seconds", -1;
            return elapsed + 1e-9 >= it->get<double>() ? 1 : 0;
        }
        if (auto it = step_.find("frames"); it != step_.end()) {
            if (!it->is_number_integer() || it->get<int>() < 0) return error_ = "frames needs a count", -1;
            return frames_in_step_ >= it->get<int>() ? 1 : 0;
        }
        if (auto it = step_.find("wait_until"); it != step_.end()) {
            // The driver checks the conditions without running frames when given no time.
            json probe = step_;
            probe["timeout"] = 0;
            std::string e;
            if (driver_.run_line(probe.dump(), e)) return 1;
            if (e.find("not reached within") == std::string::npos) return error_ = e, -1;
            const double timeout = step_.value("timeout", 30.0);
            if (elapsed >= timeout) {
                error_ = "wait_until " + it->dump() + ": not reached within " + json(timeout).dump() + " s";
                return -1;
            }
            return 0;
        }
        if (auto it = step_.find("screenshot"); it != step_.end()) {
            // What this frame shows, once drawn; the window reports a file it could not write.
            if (!it->is_string() || it->get<std::string>().empty())
                return error_ = "screenshot needs a PNG path", -1;
            d.screenshot(it->get<std::string>());
            acted_this_frame_ = true;  // the next step's input must not reach this picture
            return 1;
        }
        if (step_.contains("quit")) {
            finished_ = true;
            d.quit();
            return 1;
        }
        // Focus, speed, scene and dump need no input: the driver does them as it always does.
        std::string e;
        if (!driver_.run_line(step_.dump(), e)) return error_ = e, -1;
        return 1;
    }

    // The driver and the error stream are borrowed, so both must outlive the run.
    vk::ScriptDriver& driver_;
    std::vector<std::string> lines_;
    std::ostream& err_;
    std::size_t line_ = 0;
    json step_;
    bool started_ = false, finished_ = false, failed_ = false, acted_this_frame_ = false;
    double step_started_at_ = 0;
    int frames_in_step_ = 0;
    std::string error_;
};

}  // namespace

int run_script_in_window(vk::World& world, WindowOptions options, vk::ScriptDriver& driver,
                         std::istream& script, std::ostream& err) {
    std::vector<std::string> lines;
    for (std::string l; std::getline(script, l);) lines.push_back(l);
    // Shared because the callback is stored in a copyable function object, while the result is
    // still read here after the window has closed.
    auto run = std::make_shared<ScriptRun>(driver, std::move(lines), err);
    // A script's frames are the headless driver's frames: the same virtual time per frame, however
    // slowly this machine draws them, so a match plays out the same at any frame rate.
    if (options.fixed_dt <= 0) options.fixed_dt = driver.frame_seconds;
    // The caller's own callback is kept and runs first in each frame, so the script acts on the
    // world as that callback left it.
    auto outer = options.on_frame;
    options.on_frame = [run, outer](WindowDriver& d) {
        if (outer) outer(d);
        run->on_frame(d);
    };
    if (run_window(world, options) != 0) {
        err << "script: no window to run in\n";
        return 1;
    }
    return run->result();
}

int run_script_file_in_window(vk::World& world, const WindowOptions& options, vk::ScriptDriver& driver,
                              const std::string& path, std::ostream& err) {
    // A path of "-" reads the script from standard input.
    if (path == "-") return run_script_in_window(world, options, driver, std::cin, err);
    std::ifstream f(path);
    if (!f) {
        err << "script: cannot read " << path << "\n";
        return 1;
    }
    return run_script_in_window(world, options, driver, f, err);
}

}  // namespace velkarn::frontend
