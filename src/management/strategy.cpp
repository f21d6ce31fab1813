// The nine strategy settings: each tap moves one to its next value, stores it and shows it.
#include <string>

#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

namespace {
// A value outside its list (written by something else) shows as the number itself.
std::string option(const std::vector<std::string>& list, int v) {
    // With a list of three, 2 gives the last name and 3 gives "3".
    if (v >= 0 && static_cast<std::size_t>(v) < list.size()) return list[static_cast<std::size_t>(v)];
    return std::to_string(v);
}
// The next value of a 0..last cycle; anything at or past the end starts again.
int next_in(int v, int last) {
    // last is itself a valid value: with last = 2 the taps go 0, 1, 2, 0. A stored -1 also goes to
    // 0.
    return v >= last || v < 0 ? 0 : v + 1;
}
}  // namespace

// Shows all nine settings from the store. The pairing of text number, key and list here has to
// agree with CycleStrategy and its callers, or a tap would show something else than the next
// refresh.
void uimanager::StrategyTexts() {
    auto& store = world().store();
    auto set = [this](std::size_t i, const std::string& s) {
        if (auto* t = Text(i)) t->text = s;
    };
    set(31, option(TMAStrategies, store.get_int("MyTLaning")));
    set(32, option(J1Strategy, store.get_int("MyJ1Laning")));
    set(33, option(J2Strategy, store.get_int("MyJ2Laning")));
    set(34, option(TMAStrategies, store.get_int("MyMLaning")));
    set(35, option(SStrategy, store.get_int("MySLaning")));
    set(36, option(TMAStrategies, store.get_int("MyALaning")));
    set(37, std::to_string(store.get_int("MyGrouping")));
    set(38, option(TeamStrategy, store.get_int("MyFocus")));
    set(39, store.get_int("MySwap") != 0 ? "Yes" : "No");
}

// Expects next to be wrapped already and stores it as it is. The text number does two jobs: it
// picks the list to name the value from and the label that shows it.
void uimanager::CycleStrategy(const char* key, int text, int next) {
    world().store().set_int(key, next);
    std::string shown;
    switch (text) {
        case 31:
        // Three lanes share one list, so their cycles must all end at the same last value.
        case 34:
        case 36:
            shown = option(TMAStrategies, next);
            break;
        case 32:
            shown = option(J1Strategy, next);
            break;
        case 33:
            shown = option(J2Strategy, next);
            break;
        case 35:
            shown = option(SStrategy, next);
            break;
        case 37:
            shown = std::to_string(next);
            break;
        case 38:
            shown = option(TeamStrategy, next);
            break;
        // Only text 39, the swap setting, comes here.
        default:
            shown = next != 0 ? "Yes" : "No";
            break;
    }
    if (auto* t = Text(static_cast<std::size_t>(text))) t->text = shown;
    PlayClick();
}

void uimanager::LaningT() {
    CycleStrategy("MyTLaning", 31, next_in(world().store().get_int("MyTLaning"), 2));
}
void uimanager::LaningJ1() {
    // Eight values, 0 to 7. Worked out once so that the status line and the stored setting agree.
    const int next = next_in(world().store().get_int("MyJ1Laning"), 7);
    SetStatus(std::to_string(next));
    CycleStrategy("MyJ1Laning", 32, next);
}
void uimanager::LaningJ2() {
    CycleStrategy("MyJ2Laning", 33, next_in(world().store().get_int("MyJ2Laning"), 2));
}
void uimanager::LaningM() {
    CycleStrategy("MyMLaning", 34, next_in(world().store().get_int("MyMLaning"), 2));
}
void uimanager::LaningS() {
    CycleStrategy("MySLaning", 35, next_in(world().store().get_int("MySLaning"), 1));
}
void uimanager::LaningA() {
    CycleStrategy("MyALaning", 36, next_in(world().store().get_int("MyALaning"), 2));
}
void uimanager::TeamGroup() {
    const int v = world().store().get_int("MyGrouping");
    // Runs 10, 12, 14, 16, 18, 20 and back to 10. A setting never stored reads as 0 and therefore
    // starts at 10.
    CycleStrategy("MyGrouping", 37, v >= 20 || v < 10 ? 10 : v + 2);
}
void uimanager::TeamFocus() {
    const int next = next_in(world().store().get_int("MyFocus"), 1);
    SetStatus("Focus: " + std::to_string(next));
    CycleStrategy("MyFocus", 38, next);
}
void uimanager::TeamSwap() {
    // Any value other than 0 counts as on, as in StrategyTexts, and goes to 0.
    CycleStrategy("MySwap", 39, world().store().get_int("MySwap") == 0 ? 1 : 0);
}

}  // namespace velkarn::management
