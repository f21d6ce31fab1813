#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "velkarn/engine/math.hpp"

namespace vk {

// What the user did this frame. The window or the script driver fills it before the frame runs;
// the per-frame presses clear after it. Positions are screen pixels, origin top left.
struct Input {
    int touch_count = 0;
    Vec2 first_touch;
    Vec2 mouse;
    bool primary_pressed = false;  // went down this frame
    // The press landed on a shown button, text input, list or dialog: it is the UI's, not the scene's.
    bool press_on_ui = false;
    std::vector<std::string> keys_pressed;  // names such as "space", "escape", "a"

    bool key_pressed(const std::string& k) const {
        return std::find(keys_pressed.begin(), keys_pressed.end(), k) != keys_pressed.end();
    }
    void end_frame() {
        primary_pressed = false;
        press_on_ui = false;
        keys_pressed.clear();
    }
};

}  // namespace vk
