/*
 * Paints the game's UI tree with ImGui and turns pointer, wheel and key input into presses,
 * scrolling and typing. load_fonts must run before drawing, because font_for picks from the lists
 * it fills. collect then rebuilds the layout together with a parallel list of brightness flags,
 * and drawing and hit tests read that result until the next collect. A press is remembered on
 * pointer_down, can turn into a scroll drag in pointer_move, and takes effect in pointer_up. The
 * pressed, dragged and focused objects are held as weak references, so each use locks them first
 * and copes with an object that has gone.
 */
#include "ui_draw.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "art.hpp"
#include "velkarn/engine/ui_theme.hpp"

namespace velkarn::frontend {
namespace {

// Channels are clamped before scaling, so colours outside 0 to 1 cannot spill into a neighbouring
// byte. Adding 0.5 rounds to nearest: 0.5 becomes 128, not 127.
ImU32 to_u32(vk::Color c) {
    auto ch = [](float v) { return static_cast<int>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}
// The drawer's colours, from the game's one theme.
struct Palette {
    // palette() fills these by position, so the order here must match its initialiser; a swap
    // would compile and quietly exchange two colours.
    ImU32 panel, panel_edge, bg_top, bg_bottom, action, disabled, shadow, field_bg, field_text, placeholder,
        focus, modal_dim;
};
const Palette& palette() {
    // Built on the first call and kept for the whole run, so a theme changed after that does not
    // reach these colours.
    static const Palette p = [] {
        const vk::UiTheme& t = vk::ui_theme();
        return Palette{to_u32(t.plain_panel),   to_u32(t.panel_edge), to_u32(t.screen_top),
                       to_u32(t.screen_bottom), to_u32(t.action),     to_u32(t.disabled),
                       to_u32(t.shadow),        to_u32(t.field),      to_u32(t.field_text),
                       to_u32(t.placeholder),   to_u32(t.focus),      to_u32(t.modal_dim)};
    }();
    return p;
}
// Alpha is ignored. White stands for "no colour chosen", and the drawing code replaces it with a
// theme colour while still honouring the alpha where it matters.
bool is_default_white(vk::Color c) {
    return c.r >= 0.999f && c.g >= 0.999f && c.b >= 0.999f;
}

// Scales the three colour channels and leaves alpha alone. A factor above 1 lightens and stops at
// full: with 1.25, 100 becomes 125 and 240 becomes 255.
ImU32 shade(ImU32 c, float k) {
    auto ch = [&](int s) {
        return std::clamp(static_cast<int>(static_cast<float>((c >> s) & 0xFF) * k), 0, 255);
    };
    return IM_COL32(ch(0), ch(8), ch(16), static_cast<int>((c >> 24) & 0xFF));
}
ImU32 with_alpha(ImU32 c, float a) {
    const int base = static_cast<int>((c >> 24) & 0xFF);
    return (c & 0x00FFFFFF) |
           (static_cast<ImU32>(std::clamp(static_cast<float>(base) * a, 0.f, 255.f)) << 24);
}
// The weights add up to 1, so white gives 1 and black 0; the brightness thresholds in this code
// are on that scale. Pure green gives 0.59, pure blue 0.11.
float luminance(vk::Color c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

// A vertical gradient in a rounded rect: ImGui has no rounded gradient, so the lower half is
// overdrawn in the darker colour.
void rounded_gradient(ImDrawList* dl, ImVec2 a, ImVec2 b, ImU32 top, ImU32 bottom, float rounding) {
    // The full shape goes down first because it supplies the rounded bottom corners; the
    // multi-colour rectangle added last has square ones and must stay between the rounded ends.
    dl->AddRectFilled(a, b, bottom, rounding);
    const float h = b.y - a.y;
    // The solid cap is at least as tall as the corner radius, which keeps the square gradient
    // clear of the top corners. With height 100 and rounding 18 the cap ends at 30 and the
    // gradient runs from 30 to 82.
    const float solid = std::max(rounding, h * 0.3f);
    dl->AddRectFilled(a, ImVec2(b.x, a.y + solid + 1), top, rounding, ImDrawFlags_RoundCornersTop);
    const float end = std::max(solid + 1, h - std::max(rounding, h * 0.15f));
    if (end > solid)
        dl->AddRectFilledMultiColor(ImVec2(a.x, a.y + solid), ImVec2(b.x, a.y + end), top, top, bottom,
                                    bottom);
}

// The longer side may be at most 90 and the sides must differ by less than a quarter of it: 80 by
// 64 passes, 80 by 60 does not. An empty rect fails too.
bool is_check_box_shape(const vk::Rect& r) {
    const float big = std::max(r.w, r.h);
    return big <= 90.f && std::fabs(r.w - r.h) < 0.25f * big;
}

}  // namespace

// Beyond the shape, a sprite, a nearly transparent image or words rule a tick box out. Words are
// looked for on the item itself and on its direct children, not deeper.
bool UiDrawer::is_check_box(const Item& it) const {
    if (!is_check_box_shape(it.r)) return false;
    if (it.image && (!it.image->sprite.empty() || it.image->color.a < 0.05f)) return false;
    for (vk::GameObject* c : it.obj->children())
        if (auto* t = c->get<vk::UIText>(); t && !t->text.empty()) return false;
    return !(it.label && !it.label->text.empty());
}

// Needs a current ImGui context. The glyph ranges are inclusive pairs ended by a zero, and the
// array is static because ImGui keeps the pointer until the atlas is built. A character outside
// these ranges has no glyph in the loaded fonts.
void UiDrawer::load_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    // U+FFFD too: received text that was not valid UTF-8 shows it where the broken bytes were.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2013, 0x2026, 0x2190, 0x2193, 0x2022,
                                     0x2022, 0x25B2, 0x25BC, 0xFFFD, 0xFFFD, 0};
    const vk::UiTheme& theme = vk::ui_theme();
    // The two files are searched for separately and the first directory holding each one wins, so
    // they may come from different directories. The error code keeps an unreadable directory from
    // throwing.
    std::string regular, bold;
    for (const std::string& d : theme.font_dirs) {
        std::error_code ec;
        if (regular.empty() && std::filesystem::exists(d + theme.font, ec)) regular = d + theme.font;
        if (bold.empty() && std::filesystem::exists(d + theme.bold_font, ec)) bold = d + theme.bold_font;
    }
    if (bold.empty()) bold = regular;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    if (!regular.empty()) {
        // The lists keep the theme's order, and font_for takes the first size that is large
        // enough, so the theme's sizes need to be in ascending order.
        for (float px : theme.font_sizes) {
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(regular.c_str(), px, &cfg, ranges))
                regular_.push_back({px, f});
            if (ImFont* f = io.Fonts->AddFontFromFileTTF(bold.c_str(), px, &cfg, ranges))
                bold_.push_back({px, f});
        }
    }
    // Neither list may stay empty, since font_for falls back to the last entry without checking.
    if (regular_.empty()) {
        spdlog::warn("window: DejaVu Sans not found (install fonts-dejavu-core); using the built-in font");
        ImFont* f = io.Fonts->AddFontDefault();
        regular_.push_back({13.f, f});
    }
    if (bold_.empty()) bold_ = regular_;
}

// Accepts a font down to 92 % of the wanted size, so a slight enlargement is preferred to a jump
// to the next size: 40 is served by 37 if that is loaded, but not by 36. Larger requests than any
// loaded size get the last font.
ImFont* UiDrawer::font_for(float px, bool bold) const {
    const auto& list = bold ? bold_ : regular_;
    for (const auto& [size, f] : list)
        if (size >= px * 0.92f) return f;
    return list.back().second;
}

// The order matters: mark_bright sizes its flags from the items just built, and draw reads both
// lists with the same index.
void UiDrawer::collect(vk::World& world) {
    layout_.build(world);
    mark_bright();
}

void UiDrawer::mark_bright() {
    const auto& items = layout_.items();
    bright_.assign(items.size(), 0);
    // Parents come before their children: one pass passes a bright button down to its labels.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        // A negative parent index means there is no parent to inherit from.
        bool on_bright = it.parent >= 0 && bright_[static_cast<std::size_t>(it.parent)];
        // A button with a visible colour of its own decides for itself, so a dark button inside a
        // bright one switches the flag off again. A face of (0.9, 0.8, 0.3) has a luminance of
        // about 0.78 and counts as bright. White is left out because such a button is painted in
        // the action colour.
        if (it.button && it.image && it.image->sprite.empty() && it.image->color.a > 0.5f &&
            !is_default_white(it.image->color))
            on_bright = luminance(it.image->color) > 0.62f;
        bright_[i] = on_bright;
    }
}

vk::GameObject* UiDrawer::target_at(vk::Vec2 p) const {
    return layout_.target_at(p);
}

bool UiDrawer::drawn_rect(const vk::GameObject* o, vk::Rect& out) const {
    return layout_.drawn_rect(o, out);
}

// Nothing is activated here; the press is just noted for pointer_up. The result is the hit test's
// own answer on whether the UI took the press.
bool UiDrawer::pointer_down(vk::Vec2 p) {
    pointer_ = p;
    down_ = true;
    down_at_ = p;
    dragging_ = false;
    const Hit h = hit(p);
    pressed_.reset();
    drag_scroll_.reset();
    // When the hit names both a button and an input, the input overwrites the button.
    if (h.button >= 0) pressed_ = layout_.items()[static_cast<std::size_t>(h.button)].weak;
    if (h.input >= 0) pressed_ = layout_.items()[static_cast<std::size_t>(h.input)].weak;
    if (h.scroll >= 0) {
        drag_scroll_ = layout_.items()[static_cast<std::size_t>(h.scroll)].weak;
        // The scroll position at the press is kept so that moves are measured from it, not added
        // up from one event to the next.
        if (auto o = drag_scroll_.lock())
            if (auto* s = o->get<vk::UIScroll>()) drag_start_scroll_ = s->scroll;
    }
    if (h.input < 0) focused_.reset();  // a press elsewhere ends typing
    return h.taken;
}

void UiDrawer::pointer_move(vk::Vec2 p) {
    pointer_ = p;
    if (!down_) return;
    if (auto o = drag_scroll_.lock()) {
        // Up to 14 units of vertical travel still count as a press, so a slightly unsteady tap
        // works inside a scroll area. Sideways movement never starts a drag.
        if (!dragging_ && std::fabs(p.y - down_at_.y) > 14.f) {
            dragging_ = true;
            pressed_.reset();  // a drag is not a press
        }
        // The content follows the pointer: starting at a scroll of 100, moving up by 50 gives 150,
        // and moving down by 120 stops at 0.
        if (dragging_)
            if (auto* s = o->get<vk::UIScroll>())
                s->scroll = std::max(0.f, drag_start_scroll_ - (p.y - down_at_.y));
    }
}

void UiDrawer::pointer_up(vk::Vec2 p) {
    pointer_ = p;
    down_ = false;
    dragging_ = false;
    // The locked pointer keeps the object alive through the rest of the call, and the press state
    // is cleared before press() runs, so whatever that triggers finds no press in progress. After
    // a drag the pointer is already empty and nothing is activated.
    auto pressed = pressed_.lock();
    pressed_.reset();
    drag_scroll_.reset();
    if (!pressed) return;
    // The press counts only when it is let go over the same thing.
    const Hit h = hit(p);
    const int k = h.button >= 0 ? h.button : h.input;
    if (k < 0 || layout_.items()[static_cast<std::size_t>(k)].weak.lock() != pressed) return;
    // Letting go over an input moves the focus at most; the return keeps a button on the same
    // object from firing as well.
    if (auto* in = pressed->get<vk::UIInput>(); in && h.input >= 0) {
        if (in->interactable) focused_ = pressed;
        return;
    }
    if (auto* b = pressed->get<vk::UIButton>()) b->press();
}

// Positive clicks scroll towards the top, 90 units each: 200 becomes 110, and 50 stops at 0. Over
// a scroll area the result is true even when the position can't change.
bool UiDrawer::wheel(vk::Vec2 p, float clicks) {
    const Hit h = hit(p);
    if (h.scroll < 0) return h.taken;
    if (auto o = layout_.items()[static_cast<std::size_t>(h.scroll)].weak.lock())
        if (auto* s = o->get<vk::UIScroll>()) s->scroll = std::max(0.f, s->scroll - clicks * 90.f);
    return true;
}

// Guards text and key, which dereference the focused object without a check of their own. A hidden
// or disabled field keeps the focus but takes no typing until it is usable again.
bool UiDrawer::typing() const {
    auto o = focused_.lock();
    if (!o || !o->active_in_hierarchy()) return false;
    auto* in = o->get<vk::UIInput>();
    return in && in->interactable;
}

bool UiDrawer::text(const std::string& utf8) {
    if (!typing()) return false;
    auto* in = focused_.lock()->get<vk::UIInput>();
    // One control character discards the whole chunk, including its printable characters, yet the
    // input still counts as handled.
    for (unsigned char c : utf8)
        if (c < 0x20) return true;  // no control characters in a field
    // Characters past the limit are dropped, whole: a cut never splits one.
    std::string t = in->text;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        // The limit is compared in bytes, not characters. With a limit of 10 and 9 bytes present,
        // a two-byte "é" would make 11, so it and everything after it are dropped.
        if (t.size() + n > in->max_length) break;
        t.append(utf8, i, n);
        i += n;
    }
    in->type(t);
    return true;
}

// Backspace edits the text; any other key passed here ends typing. Both count as handled while a
// field has the focus.
bool UiDrawer::key(Key k) {
    if (!typing()) return false;
    auto* in = focused_.lock()->get<vk::UIInput>();
    if (k == Key::Backspace) {
        // Continuation bytes come off the end first and the lead byte after them, so a multi-byte
        // character goes in one keystroke. An empty field stays empty.
        std::string t = in->text;
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
        if (!t.empty()) t.pop_back();
        in->type(t);
    } else {
        focused_.reset();
    }
    return true;
}

void UiDrawer::draw(ImDrawList* dl, const Layout& L, float time) {
    // One dimming, under the topmost dialog, however many are open.
    const auto& items = layout_.items();
    // Items are painted in list order, later ones on top, so the last live modal found is the
    // topmost.
    const Item* top_modal = nullptr;
    for (const Item& it : items)
        if (it.live() && it.rect && it.rect->modal) top_modal = &it;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (!it.live()) continue;
        // Painted before the item's clip rect is pushed, so it covers the whole screen and not
        // just the dialog's area. Items earlier in the list end up dimmed; the dialog and those
        // after it do not.
        if (&it == top_modal) {
            // The dialog dims the screen behind it.
            dl->AddRectFilled(L.to_window({0, 0}), L.to_window({vk::kReferenceWidth, vk::kReferenceHeight}),
                              palette().modal_dim);
        }
        const vk::Rect c = it.clip;
        if (c.w <= 0 || c.h <= 0) continue;
        // The clip is intersected with the one already active, and the pop below must stay paired
        // with it on every path.
        dl->PushClipRect(L.to_window({c.x, c.y}), L.to_window({c.x + c.w, c.y + c.h}), true);
        draw_item(dl, L, it, bright_[i] != 0, time);
        dl->PopClipRect();
    }
}

// An item is painted as a button, an input or an image, in that order of preference. A button's
// image therefore only supplies its face: colour, sprite and corner radius. The label goes on
// last, over whichever was drawn.
void UiDrawer::draw_item(ImDrawList* dl, const Layout& L, const Item& it, bool on_bright, float time) {
    const float s = L.scale;
    const ImVec2 a = L.to_window({it.r.x, it.r.y});
    const ImVec2 b = L.to_window({it.r.x + it.r.w, it.r.y + it.r.h});
    const bool has_area = it.r.w > 0 && it.r.h > 0;
    if (it.button && has_area) {
        auto self = it.weak.lock();
        const bool live = it.button->interactable;
        // Being inside the rect is not enough: target_at must also name this object, so a button
        // covered by something else does not light up. The rect test comes first and spares that
        // lookup for the rest.
        const bool hovered = live && it.r.contains(pointer_) && target_at(pointer_) == self.get();
        const bool pressed = hovered && down_ && pressed_.lock() == self;
        const std::string sprite = it.image ? it.image->sprite : std::string();
        // The radius never exceeds half the height: a button 30 high with the default of 18 gets
        // 15, before scaling to window pixels.
        const float rounding =
            std::min(it.r.h * 0.5f,
                     it.image && it.image->corner_radius > 0 ? it.image->corner_radius : 18.f) *
            s;
        const float dy = pressed ? 3.f * s : 0.f;
        const ImVec2 pa(a.x, a.y + dy), pb(b.x, b.y + dy);
        if (!sprite.empty()) {
            // A dark face colour is the plain button's, not a tint: it would black out a portrait or
            // an icon. A light one is meant (a red quit icon). A disabled picture is only dimmed.
            ImU32 tint = it.image ? with_alpha(IM_COL32_WHITE, it.image->color.a) : IM_COL32_WHITE;
            if (it.image && luminance(it.image->color) > 0.35f) tint = to_u32(it.image->color);
            if (!live) tint = shade(tint, 0.72f);
            // When the sprite can't be drawn, a plain button in the action colour takes its place,
            // so the button stays visible.
            if (!art::draw_sprite(dl, sprite, pa, pb, tint, it.image ? it.image->fill_amount : 1.f, time))
                rounded_gradient(dl, pa, pb, shade(palette().action, 1.1f), shade(palette().action, 0.8f),
                                 rounding);
            if (hovered) dl->AddRect(pa, pb, IM_COL32(255, 255, 255, 160), rounding, 0, 3.f * s);
        } else if (is_check_box(it)) {
            // A small square button with no words is a tick box: its mark is a child shown when on.
            const float rr = std::min(10.f * s, (b.x - a.x) * 0.25f);
            dl->AddRectFilled(a, b, hovered ? IM_COL32(24, 34, 60, 255) : IM_COL32(16, 24, 44, 255), rr);
            dl->AddRect(a, b, hovered ? palette().focus : IM_COL32(150, 170, 215, 255), rr, 0, 3.f * s);
        } else {
            ImU32 base = palette().action;
            if (it.image && !is_default_white(it.image->color)) base = to_u32(it.image->color);
            if (it.image && it.image->color.a <= 0.02f) base = 0;  // an invisible hit area
            if (!live) base = with_alpha(palette().disabled, base ? 1.f : 0.f);
            if (base) {
                if (hovered) base = shade(base, 1.12f);
                if (pressed) base = shade(base, 0.88f);
                // The darker slab 5 units lower makes the button look raised. It is left out while
                // pressed, when the face itself moves down by 3.
                if (!pressed)
                    dl->AddRectFilled(ImVec2(a.x, a.y + 5 * s), ImVec2(b.x, b.y + 5 * s), shade(base, 0.45f),
                                      rounding);
                rounded_gradient(dl, pa, pb, shade(base, 1.15f), shade(base, 0.82f), rounding);
                dl->AddRect(pa, pb, with_alpha(IM_COL32(255, 255, 255, 255), 0.18f), rounding, 0, 1.5f * s);
            }
        }
    } else if (it.input && has_area) {
        auto self = it.weak.lock();
        const bool focused = focused_.lock() == self && it.input->interactable;
        const float rounding = std::min(14.f, it.r.h * 0.3f) * s;
        dl->AddRectFilled(ImVec2(a.x, a.y + 3 * s), ImVec2(b.x, b.y + 3 * s), palette().shadow, rounding);
        dl->AddRectFilled(a, b, it.input->interactable ? palette().field_bg : IM_COL32(190, 196, 210, 255),
                          rounding);
        dl->AddRect(a, b, focused ? palette().focus : IM_COL32(150, 165, 200, 255), rounding, 0,
                    (focused ? 4.f : 2.f) * s);
        std::string shown = it.input->text;
        // One dot per character, not per byte: continuation bytes are skipped, so "é" gives a
        // single dot. The dots replace the text before it is measured, which keeps the cursor at
        // the end of what is visible.
        if (it.input->password) {
            std::string dots;
            for (unsigned char ch : shown)
                if ((ch & 0xC0) != 0x80) dots += "\xE2\x80\xA2";
            shown = dots;
        }
        // Half the field's height, up to 40: a field 60 high gets 30, one 100 high gets 40.
        const float px = std::min(it.r.h * 0.5f, 40.f) * s;
        ImFont* f = font_for(px, false);
        const float pad = 20.f * s;
        const ImVec2 tp(a.x + pad, (a.y + b.y) / 2 - px / 2);
        // Half the padding stays free on both sides, so long text is cut inside the border instead
        // of running over it.
        dl->PushClipRect(ImVec2(a.x + pad * 0.5f, a.y), ImVec2(b.x - pad * 0.5f, b.y), true);
        if (shown.empty() && !focused)
            dl->AddText(f, px, tp, palette().placeholder, it.input->placeholder.c_str());
        else
            dl->AddText(f, px, tp, palette().field_text, shown.c_str());
        // The cursor shows for the first 0.6 of each unit of time: at 3.2 it is visible, at 3.7 it
        // is not.
        if (focused && std::fmod(time, 1.f) < 0.6f) {
            const float w = f->CalcTextSizeA(px, 1e9f, 0, shown.c_str()).x;
            dl->AddRectFilled(ImVec2(tp.x + w + 2 * s, tp.y), ImVec2(tp.x + w + 5 * s, tp.y + px),
                              palette().focus);
        }
        dl->PopClipRect();
    } else if (it.image && has_area) {
        const vk::UIImage& im = *it.image;
        const ImU32 col = to_u32(im.color);
        const float fill = std::clamp(im.fill_amount, 0.f, 1.f);
        const bool known = !im.sprite.empty() && art::draw_sprite(dl, im.sprite, a, b, col, fill, time);
        if (!known && im.color.a > 0.004f) {
            const bool full_screen =
                it.r.w >= vk::kReferenceWidth - 20 && it.r.h >= vk::kReferenceHeight - 20;
            // Anything at most 40 high counts as a bar even when full, which gives it fully
            // rounded ends unless it sets its own radius.
            const bool bar = fill < 0.999f || it.r.h <= 40;
            float rounding = im.corner_radius > 0
                                 ? im.corner_radius
                                 : (bar ? it.r.h * 0.5f : std::min(24.f, std::min(it.r.w, it.r.h) * 0.25f));
            rounding *= s;
            // Screen-sized images are handled before bars, so one with a partial fill still covers
            // its whole rect.
            if (full_screen && is_default_white(im.color)) {
                dl->AddRectFilledMultiColor(a, b, palette().bg_top, palette().bg_top, palette().bg_bottom,
                                            palette().bg_bottom);
            } else if (full_screen) {
                // A nearly opaque screen-sized panel is a screen of its own (the draft, a bracket, the
                // watch cover): what is behind would only show through as clutter. Dimmers stay clear.
                dl->AddRectFilled(a, b, im.color.a >= 0.9f ? (col | 0xFF000000u) : col);
            } else if (bar) {
                // Just the filled part is painted; the track behind it has to be an item of its
                // own. Under half a pixel nothing is drawn.
                const float w = (b.x - a.x) * fill;
                if (w > 0.5f) {
                    const ImU32 c = is_default_white(im.color) ? palette().focus : col;
                    const ImVec2 e(a.x + w, b.y);
                    // Keeps a short fill from being rounded by more than half its width: 10 pixels
                    // wide allows a radius of 5.
                    rounding = std::min(rounding, w * 0.5f);
                    rounded_gradient(dl, a, e, shade(c, 1.15f), shade(c, 0.85f), rounding);
                }
            } else if (is_default_white(im.color)) {
                // A plain panel takes the theme.
                dl->AddRectFilled(ImVec2(a.x + 4 * s, a.y + 8 * s), ImVec2(b.x + 4 * s, b.y + 8 * s),
                                  with_alpha(palette().shadow, im.color.a), rounding);
                // The theme supplies the colour and the image its alpha, so a half-transparent
                // white panel stays half transparent.
                dl->AddRectFilled(a, b, with_alpha(palette().panel, im.color.a), rounding);
                dl->AddRect(a, b, with_alpha(palette().panel_edge, im.color.a), rounding, 0, 2.f * s);
            } else if (it.rect && it.rect->modal) {
                // A dialog hides what is behind it, whatever its tint.
                ImU32 c = col | 0xFF000000u;
                // A very dark dialog is lightened by a quarter, so a channel at 40 becomes 50.
                if (luminance(im.color) < 0.2f) c = shade(c, 1.25f);
                dl->AddRectFilled(ImVec2(a.x + 4 * s, a.y + 10 * s), ImVec2(b.x + 4 * s, b.y + 10 * s),
                                  palette().shadow, rounding);
                dl->AddRectFilled(a, b, c, rounding);
                dl->AddRect(a, b, palette().panel_edge, rounding, 0, 2.f * s);
            } else {
                // Nearly opaque means opaque: words behind a tour page or a list only blur its own.
                dl->AddRectFilled(a, b, im.color.a >= 0.9f ? (col | 0xFF000000u) : col, rounding);
                if (im.color.a > 0.5f && !it.in_button)
                    dl->AddRect(a, b, IM_COL32(255, 255, 255, 28), rounding, 0, 1.5f * s);
            }
        }
    }
    if (it.label) draw_text(dl, L, it, on_bright);
}

void UiDrawer::draw_text(ImDrawList* dl, const Layout& L, const Item& it, bool on_bright_button) {
    const vk::UIText& t = *it.label;
    if (t.text.empty() || t.color.a <= 0.004f) return;
    const float s = L.scale;
    const bool bold = it.in_button || it.button || t.font_size >= 44;
    const float pad = it.r.w > 0 ? 6.f * s : 0.f;
    const float width = it.r.w > 0 ? it.r.w * s - 2 * pad : 0.f;
    const float box_h = it.r.h * s;
    // The lines found below are pointer pairs into this string, not copies, so the label's text
    // must not change before they are drawn.
    const char* const text_begin = t.text.c_str();
    const char* const end = text_begin + t.text.size();
    // Lines, wrapped to the rect's width. A word cut in two or lines running out of the box read
    // badly (a clock, a k/d/a score in a small card): then the text gets smaller, down to 60 %.
    std::vector<std::pair<const char*, const char*>> lines;
    float px = std::max(6.f, t.font_size) * s;
    ImFont* f = nullptr;
    for (int attempt = 0;; ++attempt) {
        f = font_for(px, bold);
        // ImGui's wrap function wants a factor relative to the size the font was loaded at: a 24
        // pixel font used at 30 needs 1.25.
        const float scale = px / f->FontSize;
        lines.clear();
        bool word_cut = false;
        for (const char* p = text_begin; p < end;) {
            const char* nl = std::find(p, end, '\n');
            const char* q = p;
            // An empty pair keeps a blank line's height: "a", two newlines and "b" make three
            // lines. A newline at the very end adds none.
            if (q == nl) lines.push_back({q, q});
            while (q < nl) {
                const char* wrap = width > 0 ? f->CalcWordWrapPositionA(scale, q, nl, width) : nl;
                // Guarantees progress when the box is narrower than one character; otherwise the
                // loop would never end.
                if (wrap <= q) wrap = q + 1;
                // A break with no space on either side fell inside a word, as in "Hel" and "lo",
                // and asks for a smaller size.
                if (wrap < nl && wrap[-1] != ' ' && *wrap != ' ') word_cut = true;
                lines.push_back({q, wrap});
                // Spaces at a break are dropped, so the next line does not start indented.
                q = wrap;
                while (q < nl && *q == ' ') ++q;
            }
            p = nl < end ? nl + 1 : end;
        }
        // One line may overhang its box a little (boxes are often as tall as the font); wrapped
        // lines must fit.
        const bool too_tall = box_h > 0 && lines.size() > 1 &&
                              px * vk::kLineSpacing * static_cast<float>(lines.size()) > box_h * 1.05f;
        // At most five steps of 10 %: 40 goes through 36, 32.4, 29.2 and 26.2 to 23.6. The last
        // layout is then used even if it still does not fit.
        if ((!word_cut && !too_tall) || attempt >= 5 || px <= 6.f * s) break;
        px = std::max(6.f * s, px * 0.9f);
    }
    const float line_h = px * vk::kLineSpacing;
    const float total = line_h * static_cast<float>(lines.size());
    const ImVec2 a = L.to_window({it.r.x, it.r.y});
    float y = a.y;
    if (box_h > total) y = a.y + (box_h - total) / 2;  // centred when it fits, else from the top
    ImU32 col = to_u32(t.color);
    // White on a bright button is hard to read: such labels turn dark.
    const bool on_bright = on_bright_button && is_default_white(t.color);
    if (on_bright) col = IM_COL32(30, 26, 20, static_cast<int>(255 * t.color.a));
    // Light text gets a dark copy behind it, shifted by at least a pixel, so it stays readable on
    // light ground. Labels turned dark above go without.
    const bool light = luminance(t.color) > 0.55f && !on_bright;
    for (const auto& [b, e] : lines) {
        const float w = f->CalcTextSizeA(px, 1e9f, 0, b, e).x;
        float x = a.x + pad;
        // With a zero-width rect the position acts as an anchor point: centred text 100 wide
        // starts 50 to its left, and right-aligned text ends at it.
        if (t.align == vk::Align::Center) x = a.x + (it.r.w * s - w) / 2;
        if (t.align == vk::Align::Right) x = a.x + it.r.w * s - pad - w;
        if (light)
            dl->AddText(f, px, ImVec2(x + std::max(1.f, px * 0.05f), y + std::max(1.f, px * 0.06f)),
                        IM_COL32(0, 0, 0, static_cast<int>(110 * t.color.a)), b, e);
        dl->AddText(f, px, ImVec2(x, y), col, b, e);
        y += line_h;
    }
}

}  // namespace velkarn::frontend
