#include "velkarn/management/tutorial_script.hpp"

namespace velkarn::management {

const TutorialPageRule& tutorial_page_rule(int page) {
    static const std::vector<TutorialPageRule> rules = {
        {{}, -1}, {{}, -1},   {{2, 3, 4}, 3}, {{0, 1}, 1}, {{17}, 17},
        {{}, -1}, {{}, -1},   {{13}, 13},     {{}, -1},    {{18, 19, 20, 21, 22}, -1},
        {{}, -1}, {{25}, -1}, {{12}, -1},     {{}, -1},    {{33}, -1},
        {{}, -1}, {{16}, -1}, {{}, -1},       {{}, -1},    {{34}, -1},
    };
    static const TutorialPageRule explanation{};
    if (page < 0 || static_cast<std::size_t>(page) >= rules.size()) return explanation;
    return rules[static_cast<std::size_t>(page)];
}

bool tutorial_is_action_page(int page) {
    switch (page) {
        case 2:
        case 3:
        case 4:
        case 7:
        case 9:
        case 11:
        case 12:
        case 14:
        case 16:
        case 19:
            return true;
        default:
            return false;
    }
}

void TutorialScript::SetPageShown(int page, bool shown) {
    if (page < 0 || static_cast<std::size_t>(page) >= TutorialPages.size()) return;
    if (auto* p = TutorialPages[static_cast<std::size_t>(page)].get()) p->set_active(shown);
}

void TutorialScript::ActivatePage(int page) {
    for (std::size_t i = 0; i < TutorialPages.size(); ++i) SetPageShown(static_cast<int>(i), false);
    SetPageShown(page, true);
    TutorialPage += 1;
    if (tutorial_is_action_page(page)) needClick = true;

    for (auto& b : AllUIButtons)
        if (auto* btn = b.get()) btn->interactable = false;
    const TutorialPageRule& rule = tutorial_page_rule(page);
    std::vector<vk::Rect> keep_clear;
    for (int i : rule.buttons)
        if (i >= 0 && static_cast<std::size_t>(i) < AllUIButtons.size())
            if (auto* btn = AllUIButtons[static_cast<std::size_t>(i)].get()) {
                btn->interactable = true;
                if (auto* r = btn->object().get<vk::UIRect>()) keep_clear.push_back(r->screen_rect());
            }
    vk::GameObject* aim = TutAim.get();
    vk::UIButton* target = rule.pointer >= 0 && static_cast<std::size_t>(rule.pointer) < AllUIButtons.size()
                               ? AllUIButtons[static_cast<std::size_t>(rule.pointer)].get()
                               : nullptr;
    if (aim) {
        aim->set_active(target != nullptr);
        if (target) {
            auto* ar = aim->get<vk::UIRect>();
            auto* tr = target->object().get<vk::UIRect>();
            if (ar && tr) {
                // The pointer sits at the button's centre, below it, or above it near the bottom edge.
                const vk::Rect t = tr->screen_rect();
                vk::Rect origin{};
                if (auto* p = aim->parent())
                    if (auto* pr = p->get<vk::UIRect>()) origin = pr->screen_rect();
                const bool below = t.y + t.h + ar->rect.h <= vk::kReferenceHeight;
                ar->rect.x = t.x + t.w / 2 - ar->rect.w / 2 - origin.x;
                ar->rect.y = (below ? t.y + t.h : t.y - ar->rect.h) - origin.y;
                // From below, the arrow points up at the button.
                if (auto* im = aim->get<vk::UIImage>())
                    im->sprite = below ? "tutorial_pointer_up" : "tutorial_pointer";
                keep_clear.push_back(ar->screen_rect());
            }
            aim->set_position(target->object().position());
        }
    }
    PlacePage(page, keep_clear);
}

void TutorialScript::PlacePage(int page, const std::vector<vk::Rect>& keep_clear) {
    // A page takes presses where it lies, so it goes to the first spot that leaves the buttons it
    // asks for (and the pointer) free.
    if (page < 0 || static_cast<std::size_t>(page) >= TutorialPages.size() || PageSpots.empty()) return;
    vk::GameObject* p = TutorialPages[static_cast<std::size_t>(page)].get();
    auto* r = p ? p->get<vk::UIRect>() : nullptr;
    if (!r) return;
    auto overlaps = [](const vk::Rect& a, const vk::Rect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    for (const vk::Rect& spot : PageSpots) {
        bool clear = true;
        for (const vk::Rect& k : keep_clear) clear = clear && !overlaps(spot, k);
        if (clear) {
            r->rect = spot;
            return;
        }
    }
    r->rect = PageSpots.front();
}

void TutorialScript::StartTutorial() {
    if (isTutorial) return;  // already on its way: a second start would skip a page
    world().store().set_int("TutorialRunning", 1);
    isTutorial = true;
    ActivatePage(TutorialPage);
}

void TutorialScript::ReplayTutorial() {
    if (isTutorial) return;
    if (ReplayFrom) ReplayFrom();
    StartTutorial();
}

void TutorialScript::EndTutorial() {
    isTutorial = false;
    world().store().set_int("TutorialRunning", 0);
    SetPageShown(TutorialPage - 1, false);
    TutorialPage = 0;
    if (auto* aim = TutAim.get()) aim->set_active(false);
    for (auto& b : AllUIButtons)
        if (auto* btn = b.get()) btn->interactable = true;
}

void TutorialScript::update() {
    auto& store = world().store();
    // "TutorialRunning" marks a tour under way: a scene reload (a new team's ladder entry reloads
    // the screen right after the first log-in) would otherwise cut it off for good, since
    // "SeenTutorial" is already 1. Such a tour starts over at the next logged-in frame.
    const bool first = store.get_int("SeenTutorial") == 0;
    const bool cut_off = store.get_int("TutorialRunning") == 1 && !isTutorial;
    if ((first || cut_off) && store.get_int("IsLoggedIn") == 1 && store.get_int("Relogged") == 1) {
        store.set_int("SeenTutorial", 1);
        store.set_int("TutorialRunning", 1);
        isTutorial = true;
        ActivatePage(TutorialPage);
    }
    if (needWait) {
        WaitTimer += static_cast<float>(world().time().delta);
        if (WaitTimer > PauseSeconds) {
            needWait = false;
            WaitTimer = 0;
            ActivatePage(TutorialPage);
        }
    }
    if (TestTutorial) {
        TestTutorial = false;
        isTutorial = true;
        ActivatePage(TutorialPage);
    }
    // A tap turns an explanation page, and an action page whose buttons are all gone (a purchase
    // closed the panel they sit on): no page the tour shows may keep the player from going on.
    if (world().input().primary_pressed && isTutorial && !needWait && (!needClick || !PageCanBePressed())) {
        needClick = false;
        if (TutorialPage >= 0 && static_cast<std::size_t>(TutorialPage) < TutorialPages.size())
            ActivatePage(TutorialPage);
        else
            EndTutorial();
    }
}

bool TutorialScript::PageEnables(int page, const vk::UIButton* b) const {
    for (int i : tutorial_page_rule(page).buttons)
        if (i >= 0 && static_cast<std::size_t>(i) < AllUIButtons.size() &&
            AllUIButtons[static_cast<std::size_t>(i)].get() == b)
            return true;
    return false;
}

bool TutorialScript::PageCanBePressed() const {
    // A screen without the page's buttons at all keeps the page as it is; only buttons that are
    // there but hidden (their panel closed by something else) let a tap go on.
    bool any = false;
    for (int i : tutorial_page_rule(TutorialPage - 1).buttons)
        if (i >= 0 && static_cast<std::size_t>(i) < AllUIButtons.size())
            if (const vk::UIButton* b = AllUIButtons[static_cast<std::size_t>(i)].get()) {
                any = true;
                if (b->interactable && b->active_and_enabled()) return true;
            }
    return !any;
}

bool TutorialScript::Holds(const vk::UIButton* b) const {
    if (!isTutorial || !b) return false;
    bool listed = false;
    for (const auto& r : AllUIButtons) listed = listed || r.get() == b;
    return listed && !PageEnables(TutorialPage - 1, b);
}

void TutorialScript::NoticePress(const vk::UIButton* by) {
    if (by && PageEnables(TutorialPage - 1, by)) DidNeedClick();
}

void TutorialScript::DidNeedClick() {
    // Only a page that waits for a press moves on by one: the same handlers also run from code
    // (a refresh after a log-in or a purchase), which must not skip a page being read.
    if (TutorialPage == 0 || !needClick) return;
    needClick = false;
    needWait = true;
    SetPageShown(TutorialPage - 1, false);
    SetPageShown(TutorialPage, false);
}

}  // namespace velkarn::management
