#pragma once
// Where the shown UI sits on the reference screen, in drawing order, and what a press at a point
// reaches. The window draws from this layout and answers its pointer with it; the script driver taps
// and clicks through it. One function for both, so a headless run presses exactly what a player in
// the window could: rows stacked or scrolled by their lists, panels over buttons, dialogs over all.
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace vk {

Rect intersect(Rect a, Rect b);

class UiLayout {
  public:
    struct Item {
        GameObject* obj = nullptr;
        std::weak_ptr<GameObject> weak;
        Rect r;     // where it is, rows placed by their lists
        Rect clip;  // the part of the screen it may show in (a list's view)
        int layer = 0;
        int parent = -1;  // the nearest ancestor item; always before this one
        bool in_button = false;
        UIRect* rect = nullptr;
        UIImage* image = nullptr;
        UIText* label = nullptr;
        UIButton* button = nullptr;
        UIInput* input = nullptr;
        UIScroll* scroll = nullptr;
        float content_height = 0;  // a list's rows, top to bottom
        bool live() const { return !weak.expired(); }
    };
    // What a press at a point reaches: indexes into items(), -1 for none. `taken` says the UI took it
    // (a button, an input, a list, an opaque image, or anything behind a dialog).
    struct Hit {
        bool taken = false;
        int top = -1;  // the item that took it: what is under the point, or the dialog above it
        int button = -1, input = -1, scroll = -1;
    };

    // Lays out every shown object; keeps each list's scroll within its rows, as a player sees it.
    void build(World& world);
    const std::vector<Item>& items() const { return items_; }

    Hit hit(Vec2 p) const;
    // The button or text input a press at p reaches, or null.
    GameObject* target_at(Vec2 p) const;
    // Where an object is shown, clipped to its list's view; false when none of it shows.
    bool drawn_rect(const GameObject* o, Rect& out) const;

    // Where a press reaches `o`: the middle of what shows of it. Otherwise why not, for a message:
    // "is not on the screen", "is behind \"Dialog\"" or "is covered by \"Name\"".
    bool press_point(const GameObject* o, Vec2& at, std::string& why_not) const;

  private:
    void walk(GameObject* o, Vec2 origin, Rect clip, int layer, int parent, bool in_button);
    std::vector<Item> items_;
    std::vector<Item> building_;
};

}  // namespace vk
