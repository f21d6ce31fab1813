#pragma once
// The retained UI model. Game code sets these fields; the window draws them; tests read them.
// Showing and hiding is the object's active flag. Layout is in pixels of the 1920x1080 reference
// screen, relative to the parent's rect (origin top left).
#include <functional>
#include <string>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/world.hpp"

namespace vk {

constexpr float kReferenceWidth = 1920.f;
constexpr float kReferenceHeight = 1080.f;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// Where an element sits; a panel is an object with a UIRect and, usually, a UIImage background.
class UIRect : public Component {
  public:
    explicit UIRect(Rect r = {}) : rect(r) {}
    Rect rect;
    int layer = 0;               // drawn above lower layers; dialogs sit high
    bool modal = false;          // blocks input to everything drawn before it
    bool click_through = false;  // shown, but a press goes to what lies under it (a guide's note)
    // The rect on the reference screen, following the parents' rects.
    Rect screen_rect() const;
};

enum class Align { Left, Center, Right };

// A text's lines are this many font sizes apart, wherever it is drawn.
constexpr float kLineSpacing = 1.15f;

class UIText : public Component {
  public:
    explicit UIText(std::string t = {}) : text(std::move(t)) {}
    std::string text;
    Color color{1, 1, 1, 1};
    float font_size = 36;
    Align align = Align::Left;
};

class UIImage : public Component {
  public:
    explicit UIImage(std::string s = {}) : sprite(std::move(s)) {}
    std::string sprite;     // id into the sprite atlas, or empty for a plain rectangle
    float fill_amount = 1;  // horizontal fill, 0..1, for progress bars
    Color color{1, 1, 1, 1};
    float corner_radius = 0;
};

class UIButton : public Component {
  public:
    UIButton() = default;
    explicit UIButton(std::function<void()> handler) : on_click(std::move(handler)) {}
    bool interactable = true;
    std::function<void()> on_click;
    // A user press: nothing happens on a hidden or non-interactive button. Returns whether it ran.
    bool press() {
        if (!interactable || !active_and_enabled() || !on_click) return false;
        if (!world().press_allowed(*this)) return false;
        world().note_press(*this);
        auto handler = on_click;  // the handler may rebind or destroy this button
        UIButton* outer = pressing_;
        pressing_ = this;
        handler();
        pressing_ = outer;
        return true;
    }
    // The button whose handler runs now, or null: a handler that also runs from code (a refresh,
    // a timer) can tell the user's press from the rest. The frame loop has one thread.
    static UIButton* pressing() { return pressing_; }

  private:
    static inline UIButton* pressing_ = nullptr;
};

class UIInput : public Component {
  public:
    std::string text;
    std::string placeholder;
    bool password = false;
    std::size_t max_length = 64;
    bool interactable = true;
    // Typing replaces the text, cut to the length limit.
    void type(const std::string& s) { text = s.substr(0, max_length); }
};

// A vertical scroll list; its rows are the children of the object named "Content" below it.
class UIScroll : public Component {
  public:
    float scroll = 0;  // pixels from the top
    float spacing = 8;
    GameObject* content() const { return object().find_child("Content"); }
};

}  // namespace vk
