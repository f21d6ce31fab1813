#include <gtest/gtest.h>

#include "match_fixture.hpp"
#include "velkarn/match/units.hpp"

namespace vm = velkarn::match;

namespace {

struct Building : vm::MatchUnit {
    Building() : vm::MatchUnit(vm::UnitKind::Building) { Health = 100; }
};

// A side's 15 structures: nexus at the origin, lane structures at set distances from it.
struct Registry {
    vk::World world;
    vm::AllUnits* units = nullptr;
    vm::ScoreScript* score = nullptr;
    std::array<std::array<vk::GameObject*, 15>, 2> b{};
    Registry() {
        auto& gm = world.create("GameManager");
        units = gm.add<vm::AllUnits>();
        score = world.create("Score").add<vm::ScoreScript>();
        units->scorescript = score;
        // Distances of the lane-owned indices: nexus towers 30, inhibitors 60, then 100, 200, 300.
        const float dist[15] = {0, 30, 30, 60, 60, 60, 100, 100, 100, 200, 200, 200, 300, 300, 300};
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 15; ++i) {
                auto& o = world.create((s ? "R" : "B") + std::to_string(i));
                o.set_position({dist[i], 0, 0});
                o.add<Building>();
                b[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)] = &o;
                units->buildings(s + 1).push_back(o.ref());
            }
    }
    void fell(int side, std::initializer_list<int> idx) {
        for (int i : idx) world.destroy(b[static_cast<std::size_t>(side)][static_cast<std::size_t>(i)]);
        world.run_frames(1);
    }
};

}  // namespace

TEST(CheckEnemyLanes, LaneWithTheNearestOutermostStructure) {
    struct Case {
        const char* what;
        std::vector<int> fallen;  // Red structures gone
        int expect;
        float top, mid, bot;
    };
    const Case cases[] = {
        {"all standing: a three-way tie", {}, 2, 300, 300, 300},
        {"top outer down", {12}, 1, 200, 300, 300},
        {"bottom outer and inner down", {14, 11}, 3, 300, 300, 100},
        {"top and bottom equal, below mid", {12, 14}, 2, 200, 300, 200},
        {"every top entry from index 1 on gone counts 999", {1, 3, 6, 9, 12, 13, 10, 7, 4}, 2, 999, 30, 300},
        {"top gone, mid and bottom tied", {1, 3, 6, 9, 12}, 2, 999, 300, 300},
        {"top gone, bottom pushed", {1, 3, 6, 9, 12, 14}, 3, 999, 300, 200},
        {"mid without its own towers keeps the shared nexus towers", {13, 10, 7, 4}, 2, 300, 30, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Registry r;
        for (int i : c.fallen) r.world.destroy(r.b[1][static_cast<std::size_t>(i)]);
        r.world.run_frames(1);
        EXPECT_EQ(r.units->CheckEnemyLanes(1), c.expect);  // Blue asks about Red
        EXPECT_EQ(r.units->worstLane, c.expect);
        EXPECT_FLOAT_EQ(r.units->farthestTop, c.top);
        EXPECT_FLOAT_EQ(r.units->farthestMid, c.mid);
        EXPECT_FLOAT_EQ(r.units->farthestBot, c.bot);
        // Red (2) asks about Blue, whose buildings all stand.
        EXPECT_EQ(r.units->CheckEnemyLanes(2), 2);
        EXPECT_FLOAT_EQ(r.units->farthestTop, 300);
    }
    // A fallen inhibitor (health 0, still present) counts as standing.
    Registry r;
    r.fell(1, {12, 9, 6});
    r.b[1][3]->get<Building>()->Health = 0;
    EXPECT_EQ(r.units->CheckEnemyLanes(0), 1);
    EXPECT_FLOAT_EQ(r.units->farthestTop, 60);
    EXPECT_EQ(r.units->farthestTopObj.get(), r.b[1][3]);
}

TEST(CheckWinningTeam, RunningTotalsThenGold) {
    Registry r;
    // 15 against 15, then gold decides: equal gold gives Red.
    EXPECT_EQ(r.units->CheckWinningTeam(), 2);
    r.score->BGold = 2600;
    EXPECT_EQ(r.units->CheckWinningTeam(), 1);
    EXPECT_EQ(r.units->blueCount, 30);
    EXPECT_EQ(r.units->redCount, 30);
    // Blue loses three towers: behind from now on.
    r.fell(0, {12, 13, 14});
    EXPECT_EQ(r.units->CheckWinningTeam(), 2);  // 42 against 45
    // Red then loses five: the totals only catch up over later calls.
    r.fell(1, {12, 13, 14, 9, 10});
    EXPECT_EQ(r.units->CheckWinningTeam(), 2);  // 54 against 55
    EXPECT_EQ(r.units->CheckWinningTeam(), 1);  // 66 against 65
    // A structure at 0 health does not count; a destroyed one reads empty.
    r.b[0][3]->get<Building>()->Health = 0;
    const int before = r.units->blueCount;
    r.units->CheckWinningTeam();
    EXPECT_EQ(r.units->blueCount - before, 11);
}

TEST(ScoreScript, TimeGoldAfterSixtySeconds) {
    match_test::Match m(1);
    m.world->input().keys_pressed.push_back("space");  // straight into the match: nothing freezes
    m.frames(1);
    auto* score = m.sc->score;
    m.world->run_seconds(60 - 1.0 / 60);
    EXPECT_NEAR(score->GameTime, 60, 1e-3);
    EXPECT_NEAR(score->GoldTime, 51, 0.02);
    EXPECT_EQ(score->TimeGenGold, 1040);
    // A side with no other income shows 3540; kills in the running match may add to it.
    EXPECT_EQ(score->BGoldTxt->text, std::to_string(1040 + score->BGold));
    EXPECT_EQ(score->RGoldTxt->text, std::to_string(1040 + score->RGold));
    EXPECT_EQ(score->BKillsTxt->text, std::to_string(score->BKills));
}

TEST(ScoreScript, NoTimeGoldBeforeNineSeconds) {
    vk::World world;
    auto* score = world.create("Score").add<vm::ScoreScript>();
    world.run_seconds(8.5);
    EXPECT_EQ(score->GoldTime, 0);
    EXPECT_EQ(score->TimeGenGold, 0);
    world.run_seconds(1);
    EXPECT_GT(score->GoldTime, 0.4f);
}

TEST(EventLog, NewestLineOnTopWithTheClock) {
    match_test::Match m(1);
    m.frames(1);
    m.gm->gameTimeTxt->text = "03:07";
    m.gm->AddEvent(" Blue team has leader Mid\n");
    m.gm->gameTimeTxt->text = "04:10";
    m.gm->AddEvent(" Red Top died\n");
    EXPECT_EQ(m.gm->eventLogTxt->text, "\n04:10 Red Top died\n\n03:07 Blue team has leader Mid\n");
    EXPECT_FALSE(m.gm->eventLogUI->active_self());
    ASSERT_TRUE(m.press("AnEventLog"));
    EXPECT_TRUE(m.gm->eventLogUI->active_self());
    m.gm->AnEventLog();
    EXPECT_FALSE(m.gm->eventLogUI->active_self());
}
