/*
 * Flattens the object tree into a list of items with screen rects, in drawing order, and answers
 * from that list what a point hits. build() lets walk() collect the items into building_, then
 * sorts them by layer into items_. hit() reads items_ from the top down, and target_at() and
 * press_point() build on its answer. The queries know positions only as of the last build(), so it
 * must run again after objects move, appear or scroll.
 */
#include "velkarn/engine/ui_layout.hpp"

#include <algorithm>

namespace vk {

// Rects that do not meet give a size of 0, never a negative one: spans 0 to 10 and 20 to 30 give x
// 20 and a width of max(0, 10 - 20) = 0.
Rect intersect(Rect a, Rect b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

void UiLayout::build(World& world) {
    building_.clear();
    const Rect screen{0, 0, kReferenceWidth, kReferenceHeight};
    // Roots start with the whole screen as their clip and with parent -1, the value that ends the
    // climb through parents in hit() and press_point().
    for (const auto& o : world.all_objects())
        if (!o->destroyed() && o->parent() == nullptr) walk(o.get(), {0, 0}, screen, 0, -1, false);
    // Higher layers on top; within a layer, the hierarchy's order (parents under their children).
    // A child's layer is never below its parent's, so parents stay before their children.
    std::vector<int> idx(building_.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        return building_[static_cast<std::size_t>(a)].layer < building_[static_cast<std::size_t>(b)].layer;
    });
    // Parent indices still refer to building_, so this maps old positions to new ones. Layers 2,
    // 0, 1 give idx 1, 2, 0 and where 2, 0, 1: an item whose parent was 1 now has parent 0.
    std::vector<int> where(idx.size());
    items_.clear();
    items_.reserve(idx.size());
    for (std::size_t k = 0; k < idx.size(); ++k) {
        where[static_cast<std::size_t>(idx[k])] = static_cast<int>(k);
        items_.push_back(building_[static_cast<std::size_t>(idx[k])]);
    }
    for (auto& it : items_)
        if (it.parent >= 0) it.parent = where[static_cast<std::size_t>(it.parent)];
}

void UiLayout::walk(GameObject* o, Vec2 origin, Rect clip, int layer, int parent, bool in_button) {
    // Leaves out everything below the object as well, since its children are reached only from
    // here.
    if (!o->active_self() || o->destroyed()) return;
    auto* ur = o->get<UIRect>();
    Rect r{origin.x, origin.y, 0, 0};
    if (ur) {
        r = {origin.x + ur->rect.x, origin.y + ur->rect.y, ur->rect.w, ur->rect.h};
        layer = std::max(layer, ur->layer);
    }
    Item it;
    it.obj = o;
    it.rect = ur;
    it.image = o->get<UIImage>();
    it.label = o->get<UIText>();
    it.button = o->get<UIButton>();
    it.input = o->get<UIInput>();
    it.scroll = o->get<UIScroll>();
    if (it.image && !it.image->enabled()) it.image = nullptr;
    if (it.label && !it.label->enabled()) it.label = nullptr;
    int self = parent;
    // A plain grouping object gets no item; self then stays the parent's index, so its children
    // attach to the nearest ancestor that has one.
    if (ur || it.image || it.label || it.button || it.input || it.scroll) {
        it.weak = o->ref().weak();
        it.r = r;
        it.clip = clip;
        it.layer = layer;
        it.parent = parent;
        it.in_button = in_button;
        self = static_cast<int>(building_.size());
        building_.push_back(it);
    }
    const bool child_in_button = in_button || it.button != nullptr;
    GameObject* content = it.scroll ? o->find_child("Content") : nullptr;
    for (GameObject* c : o->children()) {
        // The content has its own pass below, with a narrower clip and the scroll offset. The
        // list's other children do not scroll.
        if (c == content) continue;
        walk(c, {r.x, r.y}, clip, layer, self, child_in_button);
    }
    if (!content || !content->active_self()) return;
    // A list: rows stack from the top unless the game placed them itself; the view clips them.
    const Rect view = intersect(clip, r);
    auto* cr = content->get<UIRect>();
    const float cx = r.x + (cr ? cr->rect.x : 0.f);
    const float cy = r.y + (cr ? cr->rect.y : 0.f) - it.scroll->scroll;
    const auto rows = content->children();
    // One row with a y other than 0, even an inactive one, means the game placed the rows, and
    // then all of them keep their own y.
    bool placed = false;
    for (GameObject* row : rows)
        if (auto* rr = row->get<UIRect>(); rr && rr->rect.y != 0) placed = true;
    float acc = 0;
    for (GameObject* row : rows) {
        if (!row->active_self() || row->destroyed()) continue;
        auto* rr = row->get<UIRect>();
        // Rows without a height of their own count as 100 high, so they do not pile up on one
        // spot.
        const float h = rr && rr->rect.h > 0 ? rr->rect.h : 100.f;
        if (placed) {
            walk(row, {cx, cy}, view, layer, self, child_in_button);
            acc = std::max(acc, (rr ? rr->rect.y : 0.f) + h);
        } else {
            walk(row, {cx, cy + acc - (rr ? rr->rect.y : 0.f)}, view, layer, self, child_in_button);
            acc += h + it.scroll->spacing;
        }
    }
    // Spacing belongs between rows, not after the last: two rows of 50 with spacing 8 add up to
    // 116, and the height is 108.
    if (!placed && acc > 0) acc -= it.scroll->spacing;
    // Written by index because walking the rows appends to building_, which can move its items in
    // memory.
    building_[static_cast<std::size_t>(self)].content_height = acc;
    // Keep the list inside its range when rows go away.
    const float max_scroll = std::max(0.f, acc - r.h);
    if (it.scroll->scroll > max_scroll) it.scroll->scroll = max_scroll;
    if (it.scroll->scroll < 0) it.scroll->scroll = 0;
}

UiLayout::Hit UiLayout::hit(Vec2 p) const {
    Hit h;
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
        const Item& it = items_[static_cast<std::size_t>(i)];
        if (!it.live()) continue;
        const bool inside = it.r.contains(p) && it.clip.contains(p);
        // A label alone does not stop a press, nor does a nearly transparent image. Buttons,
        // inputs and lists do so even without an image, unless their rect is click_through.
        const bool opaque = !(it.rect && it.rect->click_through) &&
                            ((it.image && it.image->color.a > 0.02f) || it.button || it.input || it.scroll);
        if (inside && opaque) {
            h.taken = true;
            h.top = i;
            // Climbs from the item under the point, so a press on an icon inside a button counts
            // for the button. The nearest button or input wins, and the nearest list is noted
            // separately, so both can be set.
            for (int k = i; k >= 0; k = items_[static_cast<std::size_t>(k)].parent) {
                const Item& a = items_[static_cast<std::size_t>(k)];
                if (h.button < 0 && h.input < 0 && a.button) h.button = k;
                if (h.button < 0 && h.input < 0 && a.input) h.input = k;
                if (h.scroll < 0 && a.scroll) h.scroll = k;
            }
            return h;
        }
        // The dialog's own children come after it in items_ and have already been tried, so they
        // still take presses.
        if (it.rect && it.rect->modal) {
            h.taken = true;  // nothing behind a dialog takes a press
            h.top = i;
            return h;
        }
    }
    return h;
}

GameObject* UiLayout::target_at(Vec2 p) const {
    const Hit h = hit(p);
    const int k = h.button >= 0 ? h.button : h.input;
    if (k < 0) return nullptr;
    // An object that has gone since the last build() gives null here.
    return items_[static_cast<std::size_t>(k)].weak.lock().get();
}

// False also for an object that is wholly clipped away, such as a row scrolled out of its list.
bool UiLayout::drawn_rect(const GameObject* o, Rect& out) const {
    for (const Item& it : items_)
        if (it.obj == o && it.live()) {
            out = intersect(it.r, it.clip);
            return out.w > 0 && out.h > 0;
        }
    return false;
}

// Tries the centre of the visible part, not of the whole rect: a row 100 high of which the top 40
// show is pressed 20 below its top. It succeeds only if the press would land on o itself, so o
// must be a button or an input.
bool UiLayout::press_point(const GameObject* o, Vec2& at, std::string& why_not) const {
    Rect r;
    if (!drawn_rect(o, r)) {
        why_not = "is not on the screen";
        return false;
    }
    at = {r.x + r.w / 2, r.y + r.h / 2};
    const Hit h = hit(at);
    const GameObject* target = target_at(at);
    if (target == o) return true;
    // A dialog in front (the one under the point, or the one whose panel holds what is there) is
    // named as such: the player must close it first.
    for (int k = h.top; k >= 0; k = items_[static_cast<std::size_t>(k)].parent) {
        const Item& c = items_[static_cast<std::size_t>(k)];
        if (c.rect && c.rect->modal) {
            why_not = "is behind \"" + c.obj->name() + "\"";
            return false;
        }
    }
    if (target)
        why_not = "is covered by \"" + target->name() + "\"";
    else if (h.top >= 0)
        why_not = "is covered by \"" + items_[static_cast<std::size_t>(h.top)].obj->name() + "\"";
    else
        why_not = "is not on the screen";
    return false;
}

}  // namespace vk
