/*
 * Follows a stat training from the click to the raised stat. Clicking an AddStat button holds a
 * free point, takes the fee, writes the timer and its total and starts an upload; later ticks run
 * the timer down, and its end raises the stat in the role's digit string. Gems can cut the wait
 * short. The tests act mostly through clicks on a profile seeded before load(), then compare the
 * store, the screen and the recorded uploads.
 */
#include "fixture.hpp"

namespace {
using Training = mt::Scene;

TEST_F(Training, NewPlayerHasFivePointsAndTrainingsHoldOneEach) {
    seed_team();
    load();
    click("OpenPlayers");
    EXPECT_EQ(text("FreePointsText"), "5");
    click("AddStat1");
    click("AddStat4");
    world.step(1.0 / 60.0);
    EXPECT_EQ(text("FreePointsText"), "3");
    for (int n = 1; n <= 7; ++n) EXPECT_TRUE(shown("AddStat" + std::to_string(n)));
    EXPECT_TRUE(shown("StatLoading1"));
    EXPECT_TRUE(shown("StatLoading4"));
    EXPECT_FALSE(shown("StatLoading2"));
    EXPECT_EQ(text("StatLoadText1"), "300 s");
    // Two trainings at 200 each: 2000 - 400 = 1600.
    EXPECT_FLOAT_EQ(store.get_float("MyGold"), 1600.f);
    // Every point held: the stat buttons go away, the finish buttons stay.
    for (const char* b : {"AddStat2", "AddStat3", "AddStat5"}) click(b);
    world.step(1.0 / 60.0);
    EXPECT_EQ(text("FreePointsText"), "0");
    EXPECT_FALSE(shown("AddStat6"));
    EXPECT_TRUE(shown("ASkipTrainStat5"));
}

// The time is 300 + 180 * value * value seconds: 5 gives 300 + 4500 = 4800, and 20 gives 300 +
// 72000 = 72300. Stats 1 and 6 must give the same, as the stat's place has no part in it.
TEST_F(Training, DurationGrowsWithTheSquareOfTheStatAndTheFeeGoesFirst) {
    struct Case {
        int value;
        float seconds;
    };
    for (Case c :
         {Case{0, 300}, Case{1, 480}, Case{5, 4800}, Case{10, 18300}, Case{20, 72300}, Case{100, 1800300}}) {
        for (int stat : {1, 6}) {
            SCOPED_TRACE(std::to_string(c.value) + " stat " + std::to_string(stat));
            // Puts the gold back to 2000; without it the next pass would start from what the last
            // one left.
            seed_team();
            std::string stats(21, '0');
            std::string field = std::to_string(c.value);
            // A role's seven stats share one string of 21 digits, three to a stat. Value 20
            // becomes 020, and for stat 6 it replaces the digits from offset 15.
            field.insert(0, 3 - field.size(), '0');
            stats.replace(static_cast<std::size_t>(stat - 1) * 3, 3, field);
            store.set_string("MyTopStats", stats);
            store.set_int("MyTopExp", 10000);  // level 100: points to spare
            // The recorder keeps its entries between passes, and the check below wants exactly
            // one.
            online->gold_at_upload.clear();
            auto& ui = load();
            click("OpenPlayers");
            click("AddStat" + std::to_string(stat));
            const std::string n = std::to_string(stat);
            EXPECT_EQ(store.get_float("TopStatTimer" + n), c.seconds);
            EXPECT_EQ(store.get_float("TotalTopStatTimer" + n), c.seconds);
            EXPECT_EQ(ui.TopStatTimers[static_cast<std::size_t>(stat - 1)], c.seconds);
            // The upload the training starts already carries the fee.
            ASSERT_EQ(online->gold_at_upload.size(), 1u);
            EXPECT_FLOAT_EQ(online->gold_at_upload[0], 1800.f);
            EXPECT_FLOAT_EQ(ui.Money, 1800.f);
        }
    }
}

TEST_F(Training, ThePlayerOnViewIsLitAndTheOthersKeepTheirColour) {
    seed_team();
    load();
    click("OpenPlayers");
    auto colour = [&](const char* name) { return world.find_any(name)->get<vk::UIImage>()->color; };
    // Jung is not on view, so its button supplies the plain colour. The later comparison with Top
    // relies on the two sharing it.
    const vk::Color plain = colour("PlayerJung");
    const vk::Color lit = colour("PlayerTop");
    EXPECT_NE(lit.b, plain.b) << "Top is on view after start-up";
    click("PLayerMid");
    EXPECT_EQ(colour("PLayerMid").b, lit.b);
    EXPECT_EQ(colour("PlayerTop").b, plain.b);
    EXPECT_EQ(colour("PlayerTop").r, plain.r);
}

// The price is one gem for each full hour left, and at least one: 10000 / 3600 gives 2, while 3599
// and 0.5 would give 0 and cost 1. The 18300 case, at 5 gems, is beyond the 4 the player holds, so
// it takes the NoGems branch.
TEST_F(Training, InstantFinishPriceAndPayment) {
    struct Case {
        float left;
        int gems;
    };
    for (Case c : {Case{18300, 5}, Case{3599, 1}, Case{7200, 2}, Case{10000, 2}, Case{0.5f, 1}}) {
        SCOPED_TRACE(c.left);
        seed_team();
        store.set_float("MidStatTimer2", c.left);
        store.set_float("TotalMidStatTimer2", 20000.f);
        store.set_int("MyGems", 4);
        auto& ui = load();
        click("OpenPlayers");
        click("PLayerMid");
        world.step(1.0 / 60.0);
        click("ASkipTrainStat2");
        EXPECT_TRUE(shown("InstaTrainDialog"));
        EXPECT_EQ(ui.gemsNeeded, c.gems);
        EXPECT_EQ(text("InstaTrainText"),
                  "\nThis stat is already being trained. Would you like to train it instantly for " +
                      std::to_string(c.gems) + " gems?");
        click("AYesInstaTrainGems");
        if (c.gems > 4) {
            EXPECT_TRUE(shown("NoGems"));
            EXPECT_TRUE(shown("InstaTrainDialog")) << "the dialog stays";
            EXPECT_EQ(store.get_int("MyGems"), 4);
            continue;
        }
        EXPECT_FALSE(shown("InstaTrainDialog"));
        EXPECT_EQ(store.get_int("MyGems"), 4 - c.gems);
        EXPECT_EQ(ui.Gems, 4 - c.gems);
        EXPECT_EQ(text("GemsText"), std::to_string(4 - c.gems));
        EXPECT_EQ(store.get_float("MidStatTimer2"), 0.f);
        // Payment just sets the timer to 0; the raise is left to the tick, so time has to pass
        // before the stat is read.
        world.run_seconds(1.1);
        EXPECT_EQ(store.get_string("MyMidStats"), "000001000000000000000") << "the next tick completes it";
        EXPECT_EQ(text("StatValue2"), "1");
    }
}

TEST_F(Training, AnInstantFinishAnsweredAfterTheTrainingEndedRaisesNothingAndTakesNothing) {
    seed_team();
    store.set_float("MidStatTimer2", 2.f);
    store.set_float("TotalMidStatTimer2", 480.f);
    store.set_int("MyGems", 4);
    load();
    click("OpenPlayers");
    click("PLayerMid");
    world.step(1.0 / 60.0);
    click("ASkipTrainStat2");
    ASSERT_TRUE(shown("InstaTrainDialog"));
    world.run_seconds(3.5);  // the player thinks; the training ends meanwhile
    ASSERT_EQ(store.get_string("MyMidStats"), "000001000000000000000");
    click("AYesInstaTrainGems");
    // Leaves time for further ticks, so a timer set to 0 by the late answer would show up as a
    // second raise.
    world.run_seconds(2.1);
    EXPECT_EQ(store.get_string("MyMidStats"), "000001000000000000000") << "raised once, not twice";
    EXPECT_EQ(store.get_int("MyGems"), 4);
    EXPECT_FALSE(shown("InstaTrainDialog"));
    EXPECT_EQ(text("StatusText"), "This training has already finished.");
}

TEST_F(Training, NotEnoughGoldChangesNothing) {
    seed_team();
    // One gold short of the 200 fee.
    store.set_float("MyGold", 199.f);
    auto& ui = load();
    click("OpenPlayers");
    click("AddStat3");
    EXPECT_TRUE(shown("NoGold"));
    // A backward search from position 0 can match just at the start, so this tests the opening
    // words.
    EXPECT_EQ(text("StatusText").rfind("Sorry but you do not have enough money to train this stat.", 0), 0u);
    EXPECT_EQ(store.get_float("TopStatTimer3"), 1e9f);
    EXPECT_FLOAT_EQ(ui.Money, 199.f);
    EXPECT_EQ(online->uploads, 0);
    click("OkNoGold");
    EXPECT_FALSE(shown("NoGold"));
}

TEST_F(Training, RaisingAnotherPlayersStatRefreshesOnlyThePlayerOnView) {
    seed_team();
    store.set_string("MyTopStats", "002000000000000000000");
    store.set_string("MyJungStats", "005000000000000000000");
    auto& ui = load();
    EXPECT_EQ(text("StatValue1"), "2");
    ui.AddAStat("Jung", 1);
    EXPECT_EQ(store.get_string("MyJungStats"), "006000000000000000000");
    EXPECT_EQ(text("StatValue1"), "2");
    EXPECT_EQ(text("PlayerInfoName"), "Name: TopPlayer");
    click("OpenPlayers");
    click("PlayerJung");
    EXPECT_EQ(text("StatValue1"), "6");
    EXPECT_EQ(text("PlayerInfoRole"), "Position: Support");
    EXPECT_EQ(world.find_any("RoleImage")->get<vk::UIImage>()->sprite, ui.positionSprites[1]);
}

TEST_F(Training, PlayerSheetTierLevelAndBar) {
    struct Case {
        int exp;
        const char* tier;
        const char* level;
        float bar;
    };
    // Level is exp / 100 and the bar shows the remainder: 1450 gives level 14 and 0.5. From 100 to
    // 999 the points are that remainder too (501 gives 1), but from 1000 up they count on from
    // 1000, so 1800 gives 800. Under 100 they stay 0, as for 5, though the bar still moves.
    for (Case c :
         {Case{100, "Bronze, 0 pts", "Level 1", 0.f}, Case{250, "Bronze, 50 pts", "Level 2", 0.5f},
          Case{199, "Bronze, 99 pts", "Level 1", 0.99f}, Case{501, "Gold, 1 pts", "Level 5", 0.01f},
          Case{1450, "Diamond, 450 pts", "Level 14", 0.5f},
          Case{1800, "Challenger, 800 pts", "Level 18", 0.f}, Case{5, "Bronze, 0 pts", "Level 0", 0.05f}}) {
        SCOPED_TRACE(c.exp);
        seed_team();
        store.set_int("MyTopExp", c.exp);
        load();
        EXPECT_EQ(text("PlayerInfoTier"), c.tier);
        EXPECT_EQ(text("PlayerInfoLevel"), c.level);
        EXPECT_FLOAT_EQ(world.find_any("ExpBar")->get<vk::UIImage>()->fill_amount, c.bar);
    }
}

}  // namespace
