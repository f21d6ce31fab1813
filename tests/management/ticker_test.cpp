/*
 * Checks what happens once a second while the scene runs: gold, energy and fans change, training
 * timers count down, and the lower bar shows the result. Most tests seed the store, load, and run
 * frames up to the next tick; the fan test calls ResourceTick directly to get through hundreds of
 * ticks without frames. The TextFormat tests cover the helpers for numbers and stat strings with
 * no scene at all.
 */
#include <algorithm>
#include <set>

#include "fixture.hpp"
#include "velkarn/management/text_format.hpp"

namespace {
using Ticker = mt::Scene;

// Runs frames until the next tick has happened (the ticker fires on the first frame past 1 s).
void next_tick(vk::World& w, velkarn::management::uimanager& ui) {
    // A tick shows as gainTimer falling back, or as exactly 0 after a frame. After 200 frames,
    // about 3.3 seconds, the helper gives up without failing, so the caller's checks have to
    // notice a tick that did not come.
    const float before = ui.gainTimer;
    for (int i = 0; i < 200; ++i) {
        w.step(1.0 / 60.0);
        if (ui.gainTimer < before || (ui.gainTimer == 0.f)) return;
    }
}

TEST_F(Ticker, GoldGainFollowsFansByWholeThirtyNinths) {
    struct Case {
        int fans;
        float gain;
    };
    // The hourly gain is 25 plus fans / 39 in whole numbers: 38 adds 0, 39 adds 1 and 390 adds 10.
    // One tick pays a 3600th of it.
    for (Case c : {Case{38, 25}, Case{39, 26}, Case{390, 35}, Case{0, 25}}) {
        SCOPED_TRACE(c.fans);
        seed_team();
        store.set_int("MyFans", c.fans);
        store.set_float("MyGold", 1000.f);
        auto& ui = load();
        EXPECT_EQ(ui.MoneyGain, 100) << "until the first tick";
        next_tick(world, ui);
        EXPECT_EQ(ui.MoneyGain, c.gain);
        EXPECT_FLOAT_EQ(store.get_float("MyGold"), 1000.f + c.gain / 3600.f);
    }
}

TEST_F(Ticker, FanDriftNeedsFortyFansAndMovesAtMostOnePerTick) {
    seed_team();
    store.set_int("MyFans", 39);
    auto& ui = load();
    for (int t = 0; t < 300; ++t) {
        ui.ResourceTick();
        ASSERT_EQ(store.get_int("MyFans"), 39);
    }
    seed_team();
    store.set_int("MyFans", 40);
    auto& ui40 = load();
    // At two chances in 101 per tick, 600 ticks give about 12 moves while the fans stay at 40 or
    // above. A fall to 39 stops the drift, so a single move is all that can be asked for.
    int last = 40, moves = 0;
    for (int t = 0; t < 600; ++t) {
        ui40.ResourceTick();
        const int now = store.get_int("MyFans");
        ASSERT_LE(std::abs(now - last), 1);
        moves += now != last;
        last = now;
    }
    EXPECT_GT(moves, 0) << "one draw in 101 moves it each way";
}

TEST_F(Ticker, EnergyStopsAtOneHundredAndTheBarSaysSo) {
    seed_team();
    store.set_float("MyEnergy", 99.999f);
    auto& ui = load();
    // 99.999 + 10 / 3600 would be about 100.002, so this tick meets the limit.
    next_tick(world, ui);
    EXPECT_EQ(store.get_float("MyEnergy"), 100.f);
    next_tick(world, ui);
    EXPECT_EQ(store.get_float("MyEnergy"), 100.f);
    world.step(1.0 / 60.0);
    EXPECT_EQ(text("EnergyBarText"), "100/100");
}

TEST_F(Ticker, ATimerAtThreeCompletesOnTheThirdTickAndRaisesTheStat) {
    seed_team();
    // The string holds seven fields of three digits, and field 3 is the 007. It must stay
    // unchanged until the timer has run out.
    store.set_string("MySuppStats", "000000007000000000000");
    store.set_float("SuppStatTimer3", 3.f);
    store.set_float("TotalSuppStatTimer3", 300.f);
    auto& ui = load();
    for (float expect : {2.f, 1.f}) {
        next_tick(world, ui);
        EXPECT_EQ(store.get_float("SuppStatTimer3"), expect);
        EXPECT_EQ(store.get_string("MySuppStats"), "000000007000000000000");
    }
    next_tick(world, ui);
    EXPECT_EQ(store.get_string("MySuppStats"), "000000008000000000000");
    EXPECT_EQ(store.get_float("SuppStatTimer3"), 1e9f);
    EXPECT_EQ(ui.SuppStatTimers[2], 1e9f);
    EXPECT_EQ(ui.TSuppStatTimers[2], 1e9f);
    // A timer written by someone else (time away) is picked up at the next tick.
    store.set_float("ADCStatTimer1", 1.f);
    // The value goes into both the store and the scene's array, so the two agree when the tick
    // counts it down.
    ui.ADCStatTimers[0] = 1.f;
    next_tick(world, ui);
    EXPECT_EQ(store.get_string("MyADCStats").substr(0, 3), "001");
}

TEST_F(Ticker, ATickWritesGoldEnergyFansAndTheThirtyFiveRemainingTimes) {
    seed_team();
    auto& ui = load();
    next_tick(world, ui);  // the first tick may share its frame with start-up writes
    store.writes.clear();
    next_tick(world, ui);
    std::set<std::string> written(store.writes.begin(), store.writes.end());
    std::set<std::string> want{"MyGold", "MyEnergy", "MyFans"};
    for (const char* r : velkarn::management::kRoles)
        for (int n = 1; n <= 7; ++n) want.insert(std::string(r) + "StatTimer" + std::to_string(n));
    EXPECT_EQ(written, want);
    // 3 resources and 5 * 7 timers make 38. The set above would hide a key written twice; the
    // plain count does not.
    EXPECT_EQ(store.writes.size(), 38u);
}

TEST_F(Ticker, LowerBarShowsAmountsWithSeparatorsOrHourlyRates) {
    seed_team();
    store.set_float("MyGold", 1234567.9f);
    store.set_int("MyFans", 3900);
    // The fraction of the gold is cut off, not rounded up to 1,234,568.
    auto& ui = load();
    world.step(1.0 / 60.0);
    EXPECT_EQ(text("GoldBarText"), "1,234,567");
    EXPECT_EQ(text("FansBarText"), "3,900");
    EXPECT_EQ(text("EnergyBarText"), "100/100");
    click("ToggleLowerBarInfo");
    world.step(1.0 / 60.0);
    EXPECT_EQ(text("GoldBarText"), "+100$/h") << "the rate before the first tick";
    next_tick(world, ui);
    world.step(1.0 / 60.0);
    // 3900 fans add 3900 / 39 = 100 to the base of 25, and the fans' bar shows that share alone.
    EXPECT_EQ(text("GoldBarText"), "+125$/h");
    EXPECT_EQ(text("EnergyBarText"), "+10/h");
    EXPECT_EQ(text("FansBarText"), "+100$/h");
}

TEST(TextFormat, ThousandsAndPlainNumbers) {
    using velkarn::management::plain_number;
    using velkarn::management::thousands;
    EXPECT_EQ(thousands(0), "0");
    EXPECT_EQ(thousands(999), "999");
    EXPECT_EQ(thousands(1000), "1,000");
    EXPECT_EQ(thousands(-1234567), "-1,234,567");
    EXPECT_EQ(velkarn::management::thousands_rounded(125.5), "126");
    EXPECT_EQ(plain_number(2000.f), "2000");
    EXPECT_EQ(plain_number(99.5f), "99.5");
}

// Stats are numbered from 1 and a raise carries inside its own field, 009 to 010, without touching
// the neighbours. A short string is filled with zeros to 21 digits before the raise, and a field
// with a character that is no digit reads as 0.
TEST(TextFormat, StatStringRaise) {
    using velkarn::management::raise_stat;
    using velkarn::management::stat_value;
    EXPECT_EQ(raise_stat("000000007000000000000", 3), "000000008000000000000");
    EXPECT_EQ(raise_stat("009000000000000000000", 1), "010000000000000000000");
    EXPECT_EQ(raise_stat("000099000000000000000", 2), "000100000000000000000");
    EXPECT_EQ(raise_stat("000000000000000000999", 7), "000000000000000000999") << "a field stops at 999";
    EXPECT_EQ(raise_stat("001", 2), "001001000000000000000") << "a short string is padded, not lost";
    EXPECT_EQ(stat_value("12x000000000000000000", 1), 0);
    EXPECT_EQ(stat_value("000000000000000000123", 7), 123);
}

}  // namespace
