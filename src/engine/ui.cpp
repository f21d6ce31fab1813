/*
 * Finds a rect's place on screen by adding the offsets of its ancestors' rects; ancestors without
 * one are passed over, and the size stays its own.
 */
#include "velkarn/engine/ui.hpp"

namespace vk {

Rect UIRect::screen_rect() const {
    Rect r = rect;
    for (GameObject* p = object().parent(); p; p = p->parent()) {
        if (auto* pr = p->get<UIRect>()) {
            r.x += pr->rect.x;
            r.y += pr->rect.y;
        }
    }
    return r;
}

}  // namespace vk
