#pragma once
// Draws the retained UI model with Dear ImGui's draw lists and answers pointer presses on it: buttons,
// text inputs, scroll lists, modal dialogs. Where things are and what a press reaches is the engine's
// UiLayout, the same one headless scripts tap through. Everything here is in reference pixels until drawn.
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_layout.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::frontend {

// Reference pixels to window pixels: window = offset + ref * scale.
struct Layout {
    float scale = 1;
    ImVec2 offset{0, 0};
    ImVec2 to_window(vk::Vec2 p) const { return ImVec2(offset.x + p.x * scale, offset.y + p.y * scale); }
    vk::Vec2 to_reference(float wx, float wy) const {
        return {(wx - offset.x) / scale, (wy - offset.y) / scale};
    }
};

class UiDrawer {
  public:
    // Adds the game's fonts to the atlas; call before the backend builds its font texture.
    void load_fonts();

    // Gathers what is shown, in drawing order, after the world's step.
    void collect(vk::World& world);
    void draw(ImDrawList* dl, const Layout& layout, float time);

    // Pointer events in reference pixels. pointer_down returns whether the UI took the press (a button,
    // an input, a list, an opaque panel, or anything behind a modal dialog): then the game never sees it.
    bool pointer_down(vk::Vec2 p);
    void pointer_move(vk::Vec2 p);
    void pointer_up(vk::Vec2 p);
    // Mouse wheel over a list scrolls it; returns whether one took it.
    bool wheel(vk::Vec2 p, float clicks);

    enum class Key { Backspace, Enter, Tab, Escape };
    // Typing goes to the focused input; returns whether one took it.
    bool text(const std::string& utf8);
    bool key(Key k);
    bool typing() const;

    // The object a press at p would reach (button or input), or null. For tests and scripts.
    vk::GameObject* target_at(vk::Vec2 p) const;
    std::size_t item_count() const { return layout_.items().size(); }
    const vk::UiLayout& layout() const { return layout_; }
    // Where an object was last drawn (lists place their rows), clipped to what shows; false if not drawn.
    bool drawn_rect(const vk::GameObject* o, vk::Rect& out) const;

  private:
    using Item = vk::UiLayout::Item;
    using Hit = vk::UiLayout::Hit;
    Hit hit(vk::Vec2 p) const { return layout_.hit(p); }
    // Labels on a bright button go dark; worked out per item after the layout.
    void mark_bright();
    void draw_item(ImDrawList* dl, const Layout& L, const Item& it, bool on_bright, float time);
    void draw_text(ImDrawList* dl, const Layout& L, const Item& it, bool on_bright);
    ImFont* font_for(float px, bool bold) const;
    bool is_check_box(const Item& it) const;

    vk::UiLayout layout_;
    std::vector<char> bright_;  // per item of the layout
    std::vector<std::pair<float, ImFont*>> regular_, bold_;

    // Pointer state.
    vk::Vec2 pointer_{-1, -1};
    bool down_ = false;
    std::weak_ptr<vk::GameObject> pressed_;  // the button or input under the press
    std::weak_ptr<vk::GameObject> drag_scroll_;
    vk::Vec2 down_at_;
    float drag_start_scroll_ = 0;
    bool dragging_ = false;
    std::weak_ptr<vk::GameObject> focused_;  // the input that takes typing
};

}  // namespace velkarn::frontend
