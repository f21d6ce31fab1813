/*
 * Taps the strategy buttons and checks that each tap moves a setting one step through its cycle,
 * stores it and updates its text. The tests share the seeded team and the store with the scene, so
 * a value written before load() is the one a cycle continues from.
 */
#include "fixture.hpp"

namespace {
using Strategy = mt::Scene;

TEST_F(Strategy, EachButtonCyclesItsSettingStoresItAndShowsIt) {
    struct Case {
        const char* button;
        const char* key;
        const char* text;
        std::vector<int> values;  // after each tap, from the default
    };
    // Each list ends on the value it started from, so the taps after the loop begin at the
    // defaults again. The grouping moves in steps of 2 and wraps from 20 to 10.
    const std::vector<Case> cases = {
        {"TeamGroup", "MyGrouping", "StrategyValue7", {18, 20, 10, 12, 14, 16}},
        {"LaningJ1", "MyJ1Laning", "StrategyValue2", {1, 2, 3, 4, 5, 6, 7, 0}},
        {"LaningT", "MyTLaning", "StrategyValue1", {1, 2, 0}},
        {"LaningJ2", "MyJ2Laning", "StrategyValue3", {1, 2, 0}},
        {"LaningM", "MyMLaning", "StrategyValue4", {1, 2, 0}},
        {"LaningS", "MySLaning", "StrategyValue5", {1, 0}},
        {"LaningA", "MyALaning", "StrategyValue6", {1, 2, 0}},
        {"TeamFocus", "MyFocus", "StrategyValue8", {1, 0}},
        {"TeamSwap", "MySwap", "StrategyValue9", {1, 0}},
    };
    seed_team();
    auto& ui = load();
    click("OpenStrategy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (int v : c.values) {
            click(c.button);
            EXPECT_EQ(store.get_int(c.key), v);
        }
    }
    // Texts follow the option lists.
    click("LaningT");
    EXPECT_EQ(text("StrategyValue1"), ui.TMAStrategies[1]);
    click("LaningJ1");
    EXPECT_EQ(text("StrategyValue2"), ui.J1Strategy[1]);
    EXPECT_EQ(text("StatusText"), "1");
    click("TeamFocus");
    EXPECT_EQ(text("StrategyValue8"), ui.TeamStrategy[1]);
    EXPECT_EQ(text("StatusText"), "Focus: 1");
    click("TeamSwap");
    EXPECT_EQ(text("StrategyValue9"), "Yes");
    click("TeamSwap");
    EXPECT_EQ(text("StrategyValue9"), "No");
    click("TeamGroup");
    EXPECT_EQ(text("StrategyValue7"), "18");
    EXPECT_FALSE(audio.played.empty());
    EXPECT_EQ(audio.played.back().clip, ui.sounds[0]);
    // The setting runs to 100 while the audio side expects a fraction, so 30 plays at 0.3.
    EXPECT_FLOAT_EQ(audio.played.back().volume, ui.soundsVolume / 100.f);
}

// A 9 has no entry in the option texts, so the number itself is shown. The next tap goes to the
// start of the cycle, 0 for the lane and 10 for the grouping, and does not count on to 10 or 32.
TEST_F(Strategy, AStoredValueOutsideItsCycleShowsAsANumberAndStartsOver) {
    seed_team();
    store.set_int("MyTLaning", 9);
    store.set_int("MyGrouping", 30);
    load();
    EXPECT_EQ(text("StrategyValue1"), "9");
    click("OpenStrategy");
    click("LaningT");
    EXPECT_EQ(store.get_int("MyTLaning"), 0);
    click("TeamGroup");
    EXPECT_EQ(store.get_int("MyGrouping"), 10);
}

}  // namespace
