/*
 * Makes UI game objects in two ways: UiBuilder's helpers let code place single elements, and
 * UiTreeBuilder turns nested JSON nodes into a whole tree. UiRects serves the first way with
 * rects, texts and numbers looked up by name in a JSON file. Both JSON readers keep just the first
 * fault in error_, so follow-on faults do not hide the cause. A tree's buttons are collected while
 * it is built and get their handlers from build_ui_tree() once the whole tree stands.
 */
#include "velkarn/engine/ui_builder.hpp"

#include <fstream>

namespace vk {

using nlohmann::json;

// ------------------------------------------------------------------ elements placed by code

GameObject& UiBuilder::node(const std::string& name, GameObject* parent, Rect r, int layer) {
    // The other helpers make their objects through this one, so what they return has a UIRect,
    // which panel() relies on when it sets modal.
    auto& o = world.create(name, parent);
    o.add<UIRect>(r)->layer = layer;
    return o;
}

// Adds the image to the given object rather than to a new child, so a panel or button and its
// background share one rect.
UIImage* UiBuilder::fill(GameObject& o, Color c, float radius, std::string sprite) {
    auto* img = o.add<UIImage>(std::move(sprite));
    img->color = c;
    img->corner_radius = radius;
    return img;
}

GameObject& UiBuilder::panel(const std::string& name, GameObject* parent, Rect r, Color c, float radius,
                             int layer, bool modal) {
    auto& o = node(name, parent, r, layer);
    // UiLayout::hit() ends its search at a modal item, so a press outside the panel does not reach
    // what lies behind it.
    o.get<UIRect>()->modal = modal;
    fill(o, c, radius);
    return o;
}

UIText* UiBuilder::text(const std::string& name, GameObject* parent, Rect r, const std::string& s, float size,
                        Align a, Color c) {
    auto* t = node(name, parent, r).add<UIText>(s);
    t->font_size = size;
    t->align = a;
    t->color = c;
    return t;
}

UIImage* UiBuilder::image(const std::string& name, GameObject* parent, Rect r, const std::string& sprite,
                          Color c) {
    return fill(node(name, parent, r), c, 0, sprite);
}

UIButton* UiBuilder::button(const std::string& name, GameObject* parent, Rect r, const std::string& caption,
                            std::function<void()> on_click, const ButtonStyle& style) {
    auto& o = node(name, parent, r);
    fill(o, style.fill, style.radius);
    auto* b = o.add<UIButton>(std::move(on_click));
    // Without a suffix the caption sits on the button object itself. With one it becomes a child,
    // found by its own name: "Buy" with the suffix "Label" gives "BuyLabel". The child's rect
    // starts at 0, 0 because rects are relative to the parent.
    if (style.caption_suffix.empty()) {
        auto* t = o.add<UIText>(caption);
        t->font_size = style.text_size;
        t->align = Align::Center;
    } else {
        text(name + style.caption_suffix, &o, Rect{0, 0, r.w, r.h}, caption, style.text_size, Align::Center);
    }
    return b;
}

// Returns the inner "Content" object, not the list: rows must be added under it to scroll.
// UiLayout::walk() finds it by exactly this name, so the two must change together.
GameObject& UiBuilder::list(const std::string& name, GameObject* parent, Rect r) {
    auto& l = node(name, parent, r);
    l.add<UIScroll>();
    return node("Content", &l, Rect{0, 0, r.w, r.h});
}

// ------------------------------------------------------------------ named rects

bool UiRects::load(const std::string& path, std::string& error) {
    // Kept before anything can fail, since missing() puts it in front of its messages.
    path_ = path;
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // check turns into an error message.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = path + ": not a JSON object";
        return false;
    }
    // A section may be absent, and looking up a name in it then counts as missing. One that is
    // there but is not an object fails the load.
    for (const char* section : {"rects", "texts", "numbers"})
        if (j.contains(section) && !j[section].is_object()) {
            error = path + ": \"" + section + "\" must be an object of names";
            return false;
        }
    // One bad rect rejects the file: [10, 20, 300] fails because it has three entries, not four.
    if (auto r = j.find("rects"); r != j.end())
        for (const auto& [name, v] : r->items())
            if (!v.is_array() || v.size() != 4 || !v[0].is_number() || !v[1].is_number() ||
                !v[2].is_number() || !v[3].is_number()) {
                error = path + ": the rect \"" + name + "\" must be [x, y, w, h]";
                return false;
            }
    // Replaced only after every check has passed, so a failed load leaves the data of an earlier
    // one in place.
    data_ = std::move(j);
    return true;
}

void UiRects::missing(const char* what, const std::string& name) const {
    // Lookups go on with a fallback after this, so several names can be missing in a row; the
    // message names the first.
    if (error_.empty()) error_ = path_ + ": no " + what + " \"" + name + "\"";
}

bool UiRects::has_rect(const std::string& name) const {
    // find() gives end() on a JSON value that is not an object, so asking is allowed before a
    // successful load too.
    auto r = data_.find("rects");
    return r != data_.end() && r->is_object() && r->contains(name);
}

// Stops at the first absent name and records it, whereas has_rect() leaves error_ alone.
bool UiRects::has_rects(std::initializer_list<const char*> names) const {
    for (const char* name : names)
        if (!has_rect(name)) {
            missing("rect", name);
            return false;
        }
    return true;
}

Rect UiRects::rect(const std::string& name, Rect fallback) const {
    if (!has_rect(name)) {
        missing("rect", name);
        return fallback;
    }
    // data_ is const here, and operator[] on const JSON requires that the key exists. The
    // has_rect() test above guarantees that.
    const json& v = data_["rects"][name];
    if (!v.is_array() || v.size() != 4 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number() ||
        !v[3].is_number()) {
        missing("rect", name);
        return fallback;
    }
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
}

// A missing text comes back as its own name, so the gap shows up in the UI as well as in error_. A
// value that is not a string counts as missing.
std::string UiRects::text(const std::string& name) const {
    auto t = data_.find("texts");
    if (t != data_.end() && t->is_object())
        if (auto v = t->find(name); v != t->end() && v->is_string()) return v->get<std::string>();
    missing("text", name);
    return name;
}

float UiRects::number(const std::string& name, float fallback) const {
    auto n = data_.find("numbers");
    if (n != data_.end() && n->is_object())
        if (auto v = n->find(name); v != n->end() && v->is_number()) return v->get<float>();
    missing("number", name);
    return fallback;
}

// ------------------------------------------------------------------ trees of nodes

namespace {

using Subst = std::vector<std::pair<std::string, std::string>>;

// Works on string values at any depth; object keys and numbers stay as they are, and a replaced
// value remains a string. With "{n}" standing for 3, "Slot{n}" becomes "Slot3". Pairs run in
// order, so a later pattern can also match text that an earlier one put in.
void substitute(json& j, const Subst& subst) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        for (auto& [pat, rep] : subst)
            for (std::size_t at = s.find(pat); at != std::string::npos; at = s.find(pat, at + rep.size()))
                s.replace(at, pat.size(), rep);
        j = s;
    } else if (j.is_array() || j.is_object()) {
        for (auto& e : j) substitute(e, subst);
    }
}

}  // namespace

// Returns false so that functions with a bool result can report and leave in one statement.
bool UiTreeBuilder::fail(const std::string& e) {
    if (error_.empty()) error_ = file_ + ": " + e;
    return false;
}

// An absent key gives the fallback without a fault. A string is tried as a hex colour first and
// then as a theme role. Anything else is reported, but the node is still made with the fallback,
// and build() rejects the tree afterwards.
Color UiTreeBuilder::color_or(const json& node, const char* key, Color fallback) {
    auto it = node.find(key);
    if (it == node.end()) return fallback;
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        if (auto c = parse_color(s)) return *c;
        if (const Color* c = theme_.role(s)) return *c;
    }
    fail(std::string("\"") + key + "\" of \"" + node.value("name", std::string("?")) +
         "\" is not a colour (#rrggbb, #rrggbbaa or a theme role)");
    return fallback;
}

// An absent key is fine and means no children; false means a fault that stops the whole build.
bool UiTreeBuilder::build_children(const json& node, GameObject* parent, const char* key) {
    auto it = node.find(key);
    if (it == node.end()) return true;
    if (!it->is_array()) return fail(std::string("\"") + key + "\" must be a list");
    for (auto& child : *it) {
        // On a child that is not an object find() gives end(), so it goes to build_node(), which
        // reports it.
        if (auto rep = child.find("repeat"); rep != child.end()) {
            // One node stamped out several times: "{n}" counts from "from"; "{v}" is the entry of
            // "values", or "{v0}", "{v1}"... its items when the entry is a list.
            const json values = rep->value("values", json::array());
            // The count defaults to one copy for each entry of "values". If it is larger, the
            // extra copies keep their "{v}" text unreplaced; if smaller, the remaining entries go
            // unused.
            int count = rep->value("count", static_cast<int>(values.size()));
            int from = rep->value("from", 1);
            float dx = rep->value("dx", 0.f), dy = rep->value("dy", 0.f);
            for (int k = 0; k < count; ++k) {
                json copy = child;
                copy.erase("repeat");
                Subst subst{{"{n}", std::to_string(from + k)}};
                if (k < static_cast<int>(values.size())) {
                    const json& v = values[static_cast<std::size_t>(k)];
                    if (v.is_array())
                        for (std::size_t i = 0; i < v.size(); ++i)
                            subst.emplace_back("{v" + std::to_string(i) + "}",
                                               v[i].is_string() ? v[i].get<std::string>() : v[i].dump());
                    else
                        subst.emplace_back("{v}", v.is_string() ? v.get<std::string>() : v.dump());
                }
                substitute(copy, subst);
                // The shift is measured from the node's own rect, not from the previous copy: x 40
                // with dx 120 gives 40, 160 and 280.
                if (auto r = copy.find("rect"); r != copy.end() && r->is_array() && r->size() == 4) {
                    (*r)[0] = (*r)[0].get<float>() + dx * static_cast<float>(k);
                    (*r)[1] = (*r)[1].get<float>() + dy * static_cast<float>(k);
                }
                if (!build_node(copy, parent)) return false;
            }
        } else if (!build_node(child, parent)) {
            return false;
        }
    }
    return true;
}

// error_ is not cleared here, so after one fault later calls on the same builder return null too.
GameObject* UiTreeBuilder::build(const json& node, GameObject* parent) {
    GameObject* root = build_node(node, parent);
    // A fault that let the node be made (a colour that is none) still fails the whole tree.
    if (root && !error_.empty()) {
        world_.destroy(root);
        return nullptr;
    }
    return root;
}

GameObject* UiTreeBuilder::build_node(const json& node, GameObject* parent) {
    if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) {
        fail("every node needs a \"name\"");
        return nullptr;
    }
    const std::string name = node["name"].get<std::string>();
    // Names must be unique among the nodes of one builder, so a repeated node needs "{n}" or a
    // value in its name or its second copy fails here. While in_template_ is set, names are
    // neither checked nor recorded.
    if (!in_template_ && names_.count(name)) {
        fail("the name \"" + name + "\" is used twice; scripts and lists find objects by name");
        return nullptr;
    }
    GameObject& obj = world_.create(name, parent);
    if (!in_template_) names_[name] = &obj;
    Rect rect{};
    if (auto r = node.find("rect"); r != node.end()) {
        if (!r->is_array() || r->size() != 4 || !(*r)[0].is_number() || !(*r)[1].is_number() ||
            !(*r)[2].is_number() || !(*r)[3].is_number()) {
            fail("\"rect\" of \"" + name + "\" must be [x, y, w, h]");
            return nullptr;
        }
        rect = {(*r)[0].get<float>(), (*r)[1].get<float>(), (*r)[2].get<float>(), (*r)[3].get<float>()};
    }
    auto* ur = obj.add<UIRect>(rect);
    ur->layer = node.value("layer", 0);
    ur->modal = node.value("modal", false);
    if (node.contains("tag") && node["tag"].is_string()) obj.set_tag(node["tag"].get<std::string>());
    if (node.contains("fill") || node.contains("sprite")) {
        auto* img = obj.add<UIImage>(node.value("sprite", std::string()));
        img->color = color_or(node, "fill", Color{1, 1, 1, 1});
        img->corner_radius = node.value("radius", 0.f);
        img->fill_amount = node.value("fill_amount", 1.f);
    }
    if (auto t = node.find("text"); t != node.end()) {
        auto* txt = obj.add<UIText>(t->is_string() ? t->get<std::string>() : std::string());
        txt->font_size = node.value("size", 36.f);
        txt->color = color_or(node, "color", Color{1, 1, 1, 1});
        std::string align = node.value("align", std::string("left"));
        // Any other word, a misspelt one included, means left.
        txt->align = align == "center" ? Align::Center : align == "right" ? Align::Right : Align::Left;
    }
    // The key alone is enough to make an input field; an object as its value adds the options.
    if (auto in = node.find("input"); in != node.end()) {
        auto* input = obj.add<UIInput>();
        if (in->is_object()) {
            input->placeholder = in->value("placeholder", std::string());
            input->password = in->value("password", false);
            input->max_length = in->value("max", static_cast<std::size_t>(64));
        }
    }
    if (auto btn = node.find("button"); btn != node.end()) {
        // A value that is not a string makes the node's own name the handler: "button": true on
        // the node "Close" calls "Close".
        std::string handler = btn->is_string() ? btn->get<std::string>() : name;
        auto* button = obj.add<UIButton>();
        button->interactable = node.value("interactable", true);
        // Checked during the build so that a wrong handler name fails the tree instead of the
        // later lookup. An empty known_ accepts any name.
        if (known_ && !known_(handler)) {
            fail("button \"" + name + "\" calls \"" + handler + "\", which its screen does not have");
            return nullptr;
        }
        buttons_.push_back({button, handler});
    }
    if (auto sc = node.find("scroll"); sc != node.end()) {
        auto* scroll = obj.add<UIScroll>();
        if (sc->is_object()) scroll->spacing = sc->value("spacing", 8.f);
        // Created directly instead of through build_node(), so the name check does not see it and
        // each list can have its own "Content".
        auto& content = world_.create("Content", &obj);
        content.add<UIRect>(Rect{0, 0, rect.w, rect.h});
        // "rows" go under the content and scroll with it, while "children" of the same node hang
        // on the list object and stay put.
        if (!build_children(node, &content, "rows")) return nullptr;
    } else if (node.contains("rows")) {
        fail("\"rows\" of \"" + name + "\" belong to a \"scroll\" list");
        return nullptr;
    }
    if (!build_children(node, &obj, "children")) return nullptr;
    // A hidden node is still built in full, with its names checked and its buttons recorded, so it
    // only needs activating to appear.
    if (node.value("hidden", false)) obj.set_active(false);
    return &obj;
}

GameObject* build_ui_tree(World& world, const json& node, GameObject* parent, const UiHandlers& handlers,
                          std::string& error) {
    UiTreeBuilder b(world, [&](const std::string& h) { return handlers.count(h) > 0; });
    GameObject* root = b.build(node, parent);
    if (!root) {
        error = b.error();
        return nullptr;
    }
    // at() finds each handler, because the builder has already tested every recorded name against
    // this same map.
    for (auto& pb : b.buttons()) pb.button->on_click = handlers.at(pb.handler);
    return root;
}

}  // namespace vk
