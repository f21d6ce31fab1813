#pragma once
// The one way screens make their UI. A screen lays itself out in a JSON file in its assets folder,
// either as a tree of nodes (UiTreeBuilder: the main screen, the lab) or as named rects its code
// places elements at (UiRects with UiBuilder: lists and grids whose rows the code stamps out). Both
// paint with the theme's roles, so one file changes the look of every screen.
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_theme.hpp"
#include "velkarn/engine/world.hpp"

namespace vk {

// How a builder's button looks: its face, corner, caption size, and where the caption goes (a child
// named the button's name plus `caption_suffix`, or the button itself when the suffix is empty).
struct ButtonStyle {
    Color fill;
    float radius = 12;
    float text_size = 30;
    std::string caption_suffix = "Label";
};

class UiBuilder {
  public:
    explicit UiBuilder(World& w, const UiTheme& t = ui_theme()) : world(w), theme(t) {}
    World& world;
    const UiTheme& theme;

    GameObject& node(const std::string& name, GameObject* parent, Rect r, int layer = 0);
    UIImage* fill(GameObject& o, Color c, float radius = 0, std::string sprite = {});
    // A node with a background: a panel, a row, a dialog (modal: nothing behind it takes a press).
    GameObject& panel(const std::string& name, GameObject* parent, Rect r, Color c, float radius,
                      int layer = 0, bool modal = false);
    UIText* text(const std::string& name, GameObject* parent, Rect r, const std::string& s, float size = 36,
                 Align a = Align::Left, Color c = {1, 1, 1, 1});
    UIImage* image(const std::string& name, GameObject* parent, Rect r, const std::string& sprite,
                   Color c = {1, 1, 1, 1});
    UIButton* button(const std::string& name, GameObject* parent, Rect r, const std::string& caption,
                     std::function<void()> on_click, const ButtonStyle& style);
    // The theme's action button, caption on "<name>Label".
    ButtonStyle action(float text_size = 30) const { return {theme.button, theme.button_radius, text_size}; }
    // A scroll list; rows go under the "Content" child it returns.
    GameObject& list(const std::string& name, GameObject* parent, Rect r);
};

// A screen's placed elements by name: {"rects": {"Name": [x, y, w, h]}, "texts": {"Name": "..."},
// "numbers": {"Name": 1.5}}. A name the file lacks gives the fallback and is kept for error(), so a
// broken file names what it is missing instead of drawing it in the corner.
class UiRects {
  public:
    UiRects() = default;
    // `name` heads its errors: the file's name.
    explicit UiRects(nlohmann::json data, std::string name = "layout")
        : data_(std::move(data)), path_(std::move(name)) {}
    // Reads the file; false with the reason (the data stay empty).
    bool load(const std::string& path, std::string& error);
    const nlohmann::json& data() const { return data_; }

    Rect rect(const std::string& name, Rect fallback = {0, 0, 400, 80}) const;
    std::string text(const std::string& name) const;  // the name itself when missing
    float number(const std::string& name, float fallback) const;
    bool has_rect(const std::string& name) const;
    // Whether every name has its rect; otherwise false, and error() names the first one missing.
    // A screen checks before it builds anything, so a broken file leaves nothing half made.
    bool has_rects(std::initializer_list<const char*> names) const;
    // The first name asked for that the file lacks, as "<file>: no rect \"X\"", or empty.
    const std::string& error() const { return error_; }

  private:
    void missing(const char* what, const std::string& name) const;
    nlohmann::json data_ = nlohmann::json::object();
    std::string path_ = "layout";
    mutable std::string error_;
};

// A tree of nodes in the layout file's format:
//   {"name": "X", "rect": [x, y, w, h], "fill": "#rrggbb" or a theme role, "radius": r,
//    "sprite": "...", "text": "...", "size": 36, "color": ..., "align": "left|center|right",
//    "button": true or "Handler", "input": {...}, "scroll": {...}, "layer": n, "modal": true,
//    "hidden": true, "tag": "...", "children": [...], and for a list "rows": [...] under its "Content"}
// with "repeat" to stamp a child out several times. Names are unique outside templates: scripts and
// lists find objects by name.
class UiTreeBuilder {
  public:
    // `known` says whether a button's handler name exists; `file` prefixes errors.
    UiTreeBuilder(World& world, std::function<bool(const std::string&)> known,
                  std::string file = "layout.json", const UiTheme& theme = ui_theme())
        : world_(world), known_(std::move(known)), file_(std::move(file)), theme_(theme) {}

    // The tree's root, or null with error() saying what is wrong (nothing of it stays).
    GameObject* build(const nlohmann::json& node, GameObject* parent);
    // A template's nodes may repeat names; they are not kept for lookup.
    void set_in_template(bool t) { in_template_ = t; }

    struct PendingButton {
        UIButton* button;
        std::string handler;
    };
    // The buttons built, with their handler names, for the caller to bind.
    const std::vector<PendingButton>& buttons() const { return buttons_; }
    const std::unordered_map<std::string, GameObject*>& names() const { return names_; }
    const std::string& error() const { return error_; }
    bool fail(const std::string& e);

  private:
    GameObject* build_node(const nlohmann::json& node, GameObject* parent);
    bool build_children(const nlohmann::json& node, GameObject* parent, const char* key);
    Color color_or(const nlohmann::json& node, const char* key, Color fallback);

    World& world_;
    std::function<bool(const std::string&)> known_;
    std::string file_;
    const UiTheme& theme_;
    bool in_template_ = false;
    std::vector<PendingButton> buttons_;
    std::unordered_map<std::string, GameObject*> names_;
    std::string error_;
};

// Builds a tree whose buttons call `handlers` by name; a name the map lacks fails the build.
using UiHandlers = std::map<std::string, std::function<void()>>;
GameObject* build_ui_tree(World& world, const nlohmann::json& node, GameObject* parent,
                          const UiHandlers& handlers, std::string& error);

}  // namespace vk
