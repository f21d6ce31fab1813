/*
 * Exercises how a hero's numbers come into being and change: values drawn for a rank or read from
 * a digit string, then level growth, catch-up experience, team-fight and leader shares, and the
 * choice of a leader. The drawing, reading and level rules are called as static functions on fixed
 * seeds and tables. The growth and bonus tests set fields by hand on heroes in a bare world and
 * call one method at a time, and only the test of the user's rank runs a full match. Many
 * expectations are written out as formulas, so a changed constant in the hero code points to one
 * term here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "match_fixture.hpp"
#include "velkarn/engine/random.hpp"

namespace vm = velkarn::match;
using Hero = vm::heroController;

TEST(HeroStats, ComputerDrawsFollowTheRankBudget) {
    struct Case {
        int rank, lo, hi_inclusive;
    };
    // Below 150 the budget is negative; such a draw gives 0 like the smallest budgets do.
    const Case cases[] = {{150, 0, 0}, {184, 0, 0}, {600, 6, 11}, {850, 9, 19}, {1400, 9, 19}, {120, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        vk::Random rnd(99);
        float min_seen = 1e9f, max_seen = -1e9f, lead_max = -1;
        for (int i = 0; i < 400; ++i) {
            const auto s = Hero::draw_ai_stats(c.rank, rnd);
            // Rank 600 gives a budget of 450. Rank 850 gives 700, and 1400 would give 1250 but is
            // held at 700, which is why the two share one range. Rank 120 keeps its budget of -30
            // here; only the drawn values stop at 0.
            EXPECT_EQ(s.budget, std::min(c.rank - 150, 700));
            for (float v :
                 {s.Agression, s.LastHitting, s.GameKnowledge, s.TeamFighting, s.Laning, s.MentalStrength}) {
                EXPECT_EQ(v, std::floor(v));
                min_seen = std::min(min_seen, v);
                max_seen = std::max(max_seen, v);
            }
            EXPECT_GE(s.Leadership, 0);
            // Leadership is not required to be whole, so its limit is the top value plus one:
            // below 12 for rank 600, where the other stats end at 11.
            EXPECT_LT(s.Leadership, static_cast<float>(std::max(c.hi_inclusive, 0)) + 1);
            lead_max = std::max(lead_max, s.Leadership);
        }
        // Both ends must really be drawn, not just respected. 400 rounds of six values make that
        // likely, but a new seed or far fewer rounds could miss an end and fail here.
        EXPECT_EQ(min_seen, static_cast<float>(c.lo));
        EXPECT_EQ(max_seen, static_cast<float>(c.hi_inclusive));
    }
}

// The simulator's option: the user's heroes draw as a computer team of that rank, at start-up, so
// the side's leader is chosen from the drawn values.
TEST(HeroStats, UserRankStatsAreDrawnBeforeTheLeaderIsChosen) {
    match_test::Match m(1, 3);
    // The rank has to be set before any frame runs, because the heroes draw at start-up and the
    // leader follows from those values.
    m.gm->UserRankStats = 600;
    m.world->input().keys_pressed.push_back("space");
    m.frames(2);
    Hero* leader = nullptr;
    float best = -1;
    for (int r = 1; r <= 5; ++r) {
        SCOPED_TRACE(r);
        Hero* x = m.hero(1, r);
        ASSERT_TRUE(x->started_up());
        for (float v : {x->Agression, x->LastHitting, x->GameKnowledge, x->TeamFighting, x->Laning,
                        x->MentalStrength}) {
            EXPECT_GE(v, 6);
            EXPECT_LE(v, 11);
        }
        // The strict comparison keeps the lower role on a tie, as the election does, and starting
        // from -1 lets a Leadership of 0 win.
        if (x->Leadership > best) best = x->Leadership, leader = x;
    }
    ASSERT_NE(leader, nullptr);
    EXPECT_TRUE(leader->isLeader);
}

TEST(HeroStats, UserStatStringReading) {
    vk::Random rnd(5);
    Hero::DrawnStats s{};
    // The string is seven groups of three digits: 050, 040, 030, 020, 010, 060, 070. The first is
    // taken as it is, the sixth gets a random fraction below one, and the others count one and a
    // half times, so 040 becomes 60 and 070 becomes 105.
    ASSERT_TRUE(Hero::read_user_stats("050040030020010060070", rnd, s));
    EXPECT_EQ(s.Agression, 50);
    EXPECT_EQ(s.LastHitting, 60);
    EXPECT_EQ(s.GameKnowledge, 45);
    EXPECT_EQ(s.TeamFighting, 30);
    EXPECT_EQ(s.Laning, 15);
    EXPECT_GE(s.Leadership, 60);
    EXPECT_LE(s.Leadership, 60.99f);
    EXPECT_EQ(s.MentalStrength, 105);
    // The length must be exactly 21 and each character a digit: these are empty, 20 digits, 20
    // digits with a letter, and 22 digits.
    for (const char* bad : {"", "05004003002001006007", "05004003002001006007x", "0500400300200100600700"})
        EXPECT_FALSE(Hero::read_user_stats(bad, rnd, s)) << bad;
}

TEST(HeroLevels, ThresholdTableAndBands) {
    // Entry 0 belongs to level 2, since level 1 needs no experience. The step to level n is 100 *
    // n + 80: 280 for level 2, 380 more for level 3 (660), and 1880 more for level 18.
    const float table[] = {280,  660,  1140, 1720,  2400,  3180,  4060,  5040, 6120,
                           7300, 8580, 9960, 11440, 13020, 14700, 16480, 18360};
    for (int n = 2; n <= 18; ++n) EXPECT_EQ(Hero::level_threshold(n), table[n - 2]) << n;
    // A threshold belongs to the level it opens, so 280 is already level 2 while 279 is not.
    // Beyond 18360 the level stays at 18.
    const std::pair<float, int> bands[] = {{0, 1},   {279, 1},    {280, 2},    {659.9f, 2},
                                           {660, 3}, {18359, 17}, {18360, 18}, {1e7f, 18}};
    for (auto [xp, level] : bands) EXPECT_EQ(Hero::level_for(xp), level) << xp;
}

namespace {

// A hero on its own, with the scene services it reads left empty.
struct Solo {
    vk::World world{3};
    Hero* h = nullptr;
    explicit Solo(int role = 1, int team = 1) {
        auto& o = world.create("BHero");
        h = o.add<Hero>();
        h->Role = h->originalRole = role;
        h->Team = team;
        // Starting at full health with round numbers lets each expectation read as this base plus
        // the growth under test.
        h->Health = h->TotalHealth = 600;
        h->Damage = 30;
        h->Healing = 10;
        h->HealthRegen = 4;
        h->Level = 1;
    }
};

}  // namespace

TEST(HeroLevels, JumpOfTwoLevelsGivesOneLevelUp) {
    Solo s(1);
    s.h->GameKnowledge = 0;
    s.h->Laning = 1;  // lane bonus 25 / 100
    s.h->Experience = 250;
    s.h->CheckLevel();
    EXPECT_EQ(s.h->Level, 1);
    // 700 is past both 280 and 660, so Level goes from 1 straight to 3 while the growth is applied
    // once. A second growth would put TotalHealth near 850.
    s.h->Experience = 700;
    s.h->CheckLevel();
    EXPECT_EQ(s.h->Level, 3);
    EXPECT_FLOAT_EQ(s.h->TotalHealth, 600 + 125 + 0.25f);
    EXPECT_FLOAT_EQ(s.h->Health, 700);
}

TEST(HeroLevels, GrowthByRoleWithLaneBonus) {
    struct Case {
        int role;
        float total, health, damage, healing, regen;           // growth at g = 0.45
        float lane_total, lane_damage, lane_heal, lane_regen;  // lane table
    };
    const float g = 0.45f;
    // The growth columns take g from GameKnowledge / 100. For role 1 the total grows by 115 * 0.45
    // + 125 = 176.75, and the lane part adds 25 / 86, about 0.29. Current health grows by a flat
    // amount with neither part, and only role 4 gains healing.
    const Case cases[] = {
        {1, 115 * g + 125, 100, 6.25f * g + 6, 0, g + 3, 25, 1.2f, 0, 0.6f},
        {2, 105 * g + 100, 90, 7 * g + 8, 0, g + 2, 20, 1.6f, 0, 0.4f},
        {3, 80 * g + 85, 75, 18 * g + 18, 0, g + 1, 17, 3.6f, 0, 0.2f},
        {4, 70 * g + 75, 65, 7.5f * g + 6, 5 * g + 3.5f, g + 2, 15, 1.2f, 0.4f, 0.2f},
        {5, 80 * g + 85, 75, 15 * g + 14, 0, g + 1, 17, 2.8f, 0, 0.2f},
    };
    for (const auto& c : cases) {
        for (bool grouped : {false, true}) {
            SCOPED_TRACE("role " + std::to_string(c.role) + (grouped ? " grouped" : ""));
            Solo s(c.role);
            s.h->GameKnowledge = 45;
            s.h->Laning = 15;  // d = 86
            s.h->isGrouped = grouped;
            s.h->LevelUp();
            // The lane divisor is 101 - Laning. A grouped hero gets no lane bonus, which the huge
            // divisor expresses without a second set of formulas.
            const float d = grouped ? 1e30f : 86;
            EXPECT_NEAR(s.h->TotalHealth, 600 + c.total + c.lane_total / d, 1e-3);
            EXPECT_NEAR(s.h->Health, 600 + c.health, 1e-3);
            EXPECT_NEAR(s.h->Damage, 30 + c.damage + c.lane_damage / d, 1e-4);
            EXPECT_NEAR(s.h->Healing, 10 + c.healing + c.lane_heal / d, 1e-4);
            EXPECT_NEAR(s.h->HealthRegen, 4 + c.regen + c.lane_regen / d, 1e-4);
        }
    }
    // Laning above 101 turns the lane bonus negative; a dead hero's health does not grow.
    Solo s(1);
    s.h->Laning = 111;
    s.h->thisDied = true;
    s.h->LevelUp();
    // The divisor is 101 - 111 = -10, so the lane part is 25 / -10 = -2.5.
    EXPECT_NEAR(s.h->TotalHealth, 600 + 125 - 2.5f, 1e-3);
    EXPECT_FLOAT_EQ(s.h->Health, 600);
}

TEST(HeroLevels, ComebackAndMainHeroBonuses) {
    struct Case {
        int team, bgold, rgold;
        bool main;
        float m;  // MentalStrength x gold gap the hero gets
    };
    const Case cases[] = {
        {2, 3000, 2500, false, 105 * 500.f},  // Red behind
        {2, 2500, 2500, false, 0},            // equal gold: Red gets nothing
        {1, 2500, 2500, false, 0},            // equal gold: Blue gets a bonus of zero
        {1, 2500, 3100, false, 105 * 600.f},  // Blue behind
        {1, 3100, 2500, true, 0},             // Blue ahead, main hero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.team) + " " + std::to_string(c.bgold) + " " + std::to_string(c.rgold));
        Solo s(1, c.team);
        vm::ScoreScript score;
        score.BGold = c.bgold;
        score.RGold = c.rgold;
        s.h->scorescript = &score;
        s.h->GameKnowledge = 0;
        // The divisor becomes a million, leaving a lane bonus far below the tolerances, so only
        // the gold and main-hero terms can move the results.
        s.h->Laning = 101 - 1e6f;  // lane bonus vanishes
        s.h->MentalStrength = 105;
        s.h->isMain = c.main;
        s.h->LevelUp();
        const float k = c.main ? 1.025f : 1;
        // Red 500 behind has m = 52500, which adds 5.25 to total health for 730.25. The main-hero
        // factor multiplies the whole sum, old value included: 725 * 1.025 = 743.125.
        EXPECT_NEAR(s.h->TotalHealth, (600 + 125 + c.m / 10000) * k, 1e-3);
        EXPECT_NEAR(s.h->Damage, (30 + 6 + c.m / 100000) * k, 1e-4);
        EXPECT_NEAR(s.h->Healing, (10 + c.m / 300000) * k, 1e-4);
        EXPECT_NEAR(s.h->HealthRegen, (4 + 3 + c.m / 1000000) * k, 1e-4);
    }
}

TEST(HeroLevels, CatchUpAtMostOncePerLevel) {
    vk::World world;
    auto* h = world.create("BTop").add<Hero>();
    auto* foe = world.create("RTop").add<Hero>();
    h->counterController = foe;
    foe->Level = 3;
    foe->Experience = 1000;
    h->Level = 1;
    h->Experience = 200;
    h->CheckLevel();  // 200 + 800 / 8 = 300: level 2
    EXPECT_FLOAT_EQ(h->Experience, 300);
    EXPECT_EQ(h->Level, 2);
    // nextLevel now holds the level reached through the catch-up, which is what blocks another one
    // until the hero has moved past it.
    EXPECT_FLOAT_EQ(h->nextLevel, 2);
    h->CheckLevel();  // level 2 is the level right after the catch-up: skipped
    EXPECT_FLOAT_EQ(h->Experience, 300);
    h->Experience = 660;
    h->CheckLevel();  // level 3 now, but the foe is not ahead any more
    EXPECT_EQ(h->Level, 3);
    // The foe's Level is raised by hand while its experience stays at 1000, so the condition looks
    // at Level and the amount at Experience. An eighth of the gap of 340 gives 702.5.
    foe->Level = 4;
    h->CheckLevel();
    EXPECT_FLOAT_EQ(h->Experience, 660 + (1000 - 660) * 0.125f);
}

TEST(HeroBonuses, TeamFightAndLeaderShares) {
    Solo s(1);
    s.h->TeamFighting = 100;  // k = 0.2
    s.h->hasGrouped = true;
    s.h->increaseTeamStats();
    EXPECT_TRUE(s.h->hasTFstats);
    EXPECT_FLOAT_EQ(s.h->Health, 720);
    EXPECT_FLOAT_EQ(s.h->TotalHealth, 720);
    EXPECT_FLOAT_EQ(s.h->Damage, 36);
    // Taking the share back restores the start exactly: 720 returns to 600, where a plain cut of
    // 20 percent would leave 576.
    s.h->decreaseTeamStats();
    EXPECT_NEAR(s.h->TotalHealth, 600, 1e-3);
    EXPECT_NEAR(s.h->HealthRegen, 4, 1e-5);

    vk::World world;
    auto* leader = world.create("BMid").add<Hero>();
    leader->Leadership = 80;
    auto& o = world.create("BTop");
    auto* h = o.add<Hero>();
    h->Leadership = 40;  // q = 0.4
    h->ourLeader = leader;
    h->TotalHealth = 600;
    h->Health = 300;
    h->Damage = 30;
    h->HealthRegen = 5;
    h->Healing = 12;
    o.set_position({50, 0, 0});
    h->getleaderbuff();
    EXPECT_TRUE(h->nearLeader);
    EXPECT_FLOAT_EQ(h->TotalHealth, 600 * (1 + 0.4f / 6));
    EXPECT_FLOAT_EQ(h->HealthRegen, 5 * (1 + 0.4f / 10));
    EXPECT_FLOAT_EQ(h->Health, 300);
    // nearLeader marks the share as held, so repeated calls inside the range do not stack it.
    h->getleaderbuff();  // still near: nothing
    EXPECT_FLOAT_EQ(h->TotalHealth, 600 * (1 + 0.4f / 6));
    o.set_position({100, 0, 0});
    h->getleaderbuff();
    EXPECT_FALSE(h->nearLeader);
    // Leaving multiplies by 1 - q / 6 instead of dividing, so the hero ends slightly below its
    // start: 600 to 640 to about 597.3.
    EXPECT_FLOAT_EQ(h->TotalHealth, 600 * (1 + 0.4f / 6) * (1 - 0.4f / 6));
    EXPECT_FLOAT_EQ(h->leaderTimer, 0);
}

TEST(HeroLeader, HighestLeadershipWinsAndTiesKeepTheEarlier) {
    struct Case {
        std::array<float, 5> leadership;
        int leader;  // role
    };
    // Several values share a whole part, such as 60.3 and 60.29, so the election has to compare
    // fractions too.
    const Case cases[] = {
        {{50.5f, 50.5f, 50.2f, 10, 50.5f}, 1},
        {{50.5f, 50.7f, 50.7f, 10, 50.5f}, 2},
        {{10, 20, 30, 40, 50.01f}, 5},
        {{60.3f, 60.2f, 60.1f, 60.29f, 60}, 1},
    };
    for (const auto& c : cases) {
        vk::World world;
        std::array<Hero*, 5> team{};
        const char* names[5] = {"BTop", "BJungle", "BMid", "BSupport", "BADC"};
        for (int r = 0; r < 5; ++r) {
            auto& o = world.create(names[r]);
            team[static_cast<std::size_t>(r)] = o.add<Hero>();
            team[static_cast<std::size_t>(r)]->Role = r + 1;
            team[static_cast<std::size_t>(r)]->Leadership = c.leadership[static_cast<std::size_t>(r)];
        }
        // The lists are filled once all five heroes exist, and each includes the hero itself. One
        // call on the first hero then settles isLeader and ourLeader for the whole team.
        for (auto* h : team)
            for (auto* f : team) h->FriendlyHeroes.push_back(f->object().ref());
        team[0]->elect_leader();
        for (int r = 0; r < 5; ++r) {
            Hero* h = team[static_cast<std::size_t>(r)];
            EXPECT_EQ(h->isLeader, r + 1 == c.leader) << r;
            EXPECT_EQ(h->ourLeader,
                      r + 1 == c.leader ? nullptr : team[static_cast<std::size_t>(c.leader - 1)]);
        }
    }
}
