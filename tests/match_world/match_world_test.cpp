// The match world on the real match scene: minions, structures, monsters, controls and a whole
// seeded match. Each test builds the scene into its own world and sets up the situation by hand.
#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>

#include "sim_core.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/building_control.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/jungle_stats.hpp"
#include "velkarn/match/match_controls.hpp"
#include "velkarn/match/match_scene.hpp"
#include "velkarn/match/minion_controller.hpp"
#include "velkarn/match/score_script.hpp"

using namespace velkarn::match;

namespace {

// One step is 1/30 of a world second, so thirty frames make a second. The match clock runs ten
// times as fast: 9 * 30 frames are 90 match seconds. The frame counts below depend on both rates.
constexpr double kFrame = 1.0 / 30;

class MatchWorld : public ::testing::Test {
  protected:
    // The seed has to arrive through the constructor, because the world is already built when
    // SetUp runs. ComputerCalls uses this to run the same test on several seeds.
    explicit MatchWorld(std::uint64_t seed = 7) : world(seed) {}
    void SetUp() override {
        store = velkarn::sim::default_profile();
        world.services().store = &store;
        register_match_scene(world);
        world.load_scene_now(1);
        vk::GameObject* g = world.find_any("GameManager");
        ASSERT_NE(g, nullptr);
        gm = g->get<gamemanager>();
        units = g->get<AllUnits>();
        scene = g->get<MatchScene>();
        spawner = g->get<minionSpawner>();
        // A fatal failure in SetUp keeps the test body from running, so the tests use these
        // pointers without checking them again.
        ASSERT_TRUE(gm && units && scene && spawner);
        world.step(kFrame);
        // Read only after the first frame has run, and checked separately from the components
        // above.
        score = units->scorescript;
        ASSERT_NE(score, nullptr);
    }
    // Team 1 is Blue and team 2 is Red. Roles 1 to 5 are top, jungler, mid, support and ADC.
    heroController* hero(int team, int role) { return scene->hero(team, role); }
    // Gives null when the scene has no structure at that index or when the object carries no
    // buildingControl.
    buildingControl* building(int team, int index) {
        vk::GameObject* o = scene->structure(team, index);
        return o ? o->get<buildingControl>() : nullptr;
    }
    // Every hero far away and out of the fight unless a test places it.
    void park_heroes() {
        // Blue's heroes go to one corner point and Red's to the opposite one, alive and at 500 of
        // 500 health. Call this before placing a hero, since it overwrites the position and health
        // of all ten.
        for (int t : {1, 2})
            for (int r = 1; r <= 5; ++r) {
                auto* h = hero(t, r);
                h->object().set_position({t == 1 ? -440.f : 440.f, 0, t == 1 ? -440.f : 440.f});
                h->isAlive = true;
                h->Health = 500;
                h->TotalHealth = 500;
            }
    }
    // Returns the whole text so far, so tests search it for a message instead of comparing it. An
    // old message is still found later on.
    std::string log() const { return gm->eventLogTxt ? gm->eventLogTxt->text : std::string(); }
    void start_match() {
        // The key press goes in before the first of two frames, and inGame is checked after the
        // second. Tests that skip this helper run with the match not started.
        world.input().keys_pressed.push_back("space");
        world.step(kFrame);
        world.step(kFrame);
        ASSERT_TRUE(gm->inGame);
    }

    // Declared before the world on purpose: members are destroyed in reverse order, so the store
    // outlives the world, whose services hold a pointer to it.
    vk::MemoryStore store;
    vk::World world;
    gamemanager* gm = nullptr;
    AllUnits* units = nullptr;
    MatchScene* scene = nullptr;
    minionSpawner* spawner = nullptr;
    ScoreScript* score = nullptr;
};

}  // namespace

// ---- minions ----

TEST(WaveStrength, GrowthAndInhibitorFactors) {
    struct Case {
        float game_time, x, y, z, health, damage;
    };
    // Template 100 health and 10 damage; x is the deciding inhibitor's health.
    const Case cases[] = {
        {0, 1, 1, 1, 100, 10},          {90, 1, 1, 1, 364, 50},  // 40 more damage, 264 more health at 90 s
        {0, 0, 1, 1, 250, 20},                                   // deciding one down, the other two stand
        {0, -5, 1, 0, 500, 30},                                  // a second one down as well
        {0, 0, 0, 0, 500, 30},          {0, 1, 0, 0, 100, 10},   // the deciding one stands: no change
        {90, 0, 1, 1, 364 * 2.5f, 100},                          // growth first, then the factors
    };
    for (const auto& c : cases) {
        minionController m;
        m.Health = 100;
        m.Damage = 10;
        apply_wave_strength(m, c.game_time, c.x, c.y, c.z);
        EXPECT_NEAR(m.Health, c.health, 0.01f) << c.game_time << " " << c.x << c.y << c.z;
        EXPECT_NEAR(m.Damage, c.damage, 0.01f);
        EXPECT_EQ(m.StartHealth, m.Health);
        EXPECT_EQ(m.StartDamage, m.Damage);
    }
}

TEST_F(MatchWorld, WaveFollowsTheLaneTable) {
    park_heroes();
    // Blue's mid inhibitor is down: only Red's mid minion is strengthened, and by 2.5 / 2.
    spawner->BMidInhib->Health = 0;
    // At time zero growth adds nothing, so the ratios between the minions below come from the
    // inhibitor factors alone.
    spawner->GameTime = 0;
    minionController* red_mid = spawner->SpawnMinion(2, 2);
    minionController* red_top = spawner->SpawnMinion(2, 1);
    minionController* blue_mid = spawner->SpawnMinion(1, 2);
    minionController* blue_bot = spawner->SpawnMinion(1, 3);
    ASSERT_TRUE(red_mid && red_top && blue_mid && blue_bot);
    // Blue's mid minion serves as the unstrengthened measure: the inhibitor that is down belongs
    // to its own side, and that must not help it. Red's top minion has to match it as well.
    const float base = blue_mid->Health;
    EXPECT_FLOAT_EQ(red_mid->Health, base * 2.5f);
    EXPECT_FLOAT_EQ(red_mid->Damage, blue_mid->Damage * 2);
    EXPECT_FLOAT_EQ(red_top->Health, base);
    // A second Blue inhibitor down: 5 / 3 for every Red lane whose deciding one is down.
    spawner->BBotInhib->Health = 0;  // the physical top lane's inhibitor decides Red's lane 1
    // Strength is fixed at spawning, so the second fallen inhibitor is tested on new minions. Both
    // lanes now have their deciding inhibitor down and two are down in total, which gives 5 times
    // the health and 3 times the damage.
    minionController* red_top2 = spawner->SpawnMinion(2, 1);
    minionController* red_mid2 = spawner->SpawnMinion(2, 2);
    EXPECT_FLOAT_EQ(red_top2->Health, base * 5);
    EXPECT_FLOAT_EQ(red_mid2->Damage, blue_mid->Damage * 3);

    // Waypoints: own side's lane point first; mid has one point.
    EXPECT_EQ(red_top->CenterWayPoint.get(), scene->RWayPointTop);
    EXPECT_EQ(red_top->CenterWayPoint2.get(), scene->BWayPointTop);
    EXPECT_EQ(blue_bot->CenterWayPoint.get(), scene->BWayPointBot);
    EXPECT_EQ(blue_bot->CenterWayPoint2.get(), scene->RWayPointBot);
    EXPECT_EQ(blue_mid->CenterWayPoint.get(), scene->WayPointMid);
    EXPECT_FALSE(blue_mid->CenterWayPoint2);
    EXPECT_EQ(blue_mid->EnemyNexus.get(), scene->spawn[1]);
    // Both batches count: two Red top and two Red mid minions make four, and two of them are in
    // the top list. Blue has a single bottom minion.
    EXPECT_EQ(units->redMinions.size(), 4u);
    EXPECT_EQ(units->redMinionsT.size(), 2u);
    EXPECT_EQ(units->blueMinionsB.size(), 1u);
    // Nothing fightable near a fresh minion: it walks to its first waypoint.
    EXPECT_EQ(blue_bot->Target.get(), scene->BWayPointBot);
}

TEST_F(MatchWorld, SpawnerWaitsForTheClockThenSendsWavesOfSix) {
    park_heroes();
    // The start at 100 lies between the two points checked, 90 and 110 match seconds. The first
    // check finds no minions and the second exactly one wave of six.
    spawner->StartingTime = 100;
    spawner->SpawnWait = 50;
    spawner->set_enabled(true);
    world.run_frames(9 * 30, kFrame);  // 90 match seconds
    EXPECT_FALSE(spawner->hasStarted);
    EXPECT_TRUE(units->blueMinions.empty());
    world.run_frames(2 * 30, kFrame);
    EXPECT_TRUE(spawner->hasStarted);
    EXPECT_EQ(units->blueMinions.size() + units->redMinions.size(), 6u);
    EXPECT_EQ(units->blueMinionsM.size(), 1u);
}

TEST_F(MatchWorld, DeathPaysExperienceToAllAndCreepScoreToTheNearestNonSupport) {
    park_heroes();
    minionController* m = spawner->SpawnMinion(2, 2);
    ASSERT_NE(m, nullptr);
    const vk::Vec3 at{0, 0, 0};
    m->object().set_position(at);
    // The experience is paid in full to each hero in reach and not shared out: three heroes get
    // 300 each. Reach ends somewhere between 90, where Top stands, and 150, where the far hero
    // gets nothing.
    m->MinionExperience = 300;
    m->CreepScore = 6;
    auto* support = hero(1, 4);
    auto* mid = hero(1, 3);
    auto* top = hero(1, 1);
    auto* far = hero(1, 5);
    support->object().set_position({5, 0, 0});
    mid->object().set_position({50, 0, 0});
    top->object().set_position({0, 0, 90});
    far->object().set_position({150, 0, 0});
    for (auto* h : {support, mid, top, far}) {
        h->Experience = 0;
        h->CreepScore = 0;
    }
    // The two values differ so that the score shows who was paid. Top at 50 gets 6 * (1 - 0.25) =
    // 4.5, while Mid at 100 would get 6 * (1 - 0.5) = 3.
    mid->LastHitting = 100;
    top->LastHitting = 50;
    // An earlier instalment recorded Top at 20; Mid, nearer at death, does not take it over.
    m->closestHero = top->object().ref();
    // The recorded distance decides, not where Top stands now. Top is 90 away at the moment of
    // death and Mid 50, but 50 does not beat the recorded 20.
    m->closestHeroDist = 20;
    m->Health = 0;
    world.step(kFrame);
    EXPECT_FLOAT_EQ(support->Experience, 300);
    EXPECT_FLOAT_EQ(mid->Experience, 300);
    EXPECT_FLOAT_EQ(top->Experience, 300);
    EXPECT_FLOAT_EQ(far->Experience, 0);
    EXPECT_FLOAT_EQ(support->CreepScore, 0);
    EXPECT_FLOAT_EQ(mid->CreepScore, 0);
    EXPECT_FLOAT_EQ(top->CreepScore, 6 * (1 - 0.005f * 50));
    EXPECT_TRUE(units->redMinions.empty());
    EXPECT_EQ(units->redMinionsM.size(), 1u);  // lane lists keep the gone minion
    // The entry stays while its handle reads as empty, so code that walks a lane list has to test
    // each handle before using it.
    EXPECT_FALSE(units->redMinionsM[0]);
}

TEST_F(MatchWorld, RetargetRules) {
    park_heroes();
    minionController* m = spawner->SpawnMinion(1, 2);
    m->object().set_position({0, 0, -150});  // 150 short of the mid waypoint
    auto* jungler = hero(2, 2);              // named "RJungle"
    auto* mid = hero(2, 3);
    jungler->object().set_position({30, 0, -150});
    mid->object().set_position({60, 0, -150});
    // A hero sent to the dragon is passed over, but still sets the distance to beat: the nearer
    // Mid cannot take its place and the minion keeps walking.
    jungler->attackDragon = true;
    m->ClosestDist = 999;
    m->Target.reset();
    m->FindEnemies();
    EXPECT_EQ(m->Target.get(), scene->WayPointMid);
    EXPECT_FLOAT_EQ(m->ClosestDist, 30);
    // Without the order the nearer jungler is taken.
    jungler->attackDragon = false;
    m->ClosestDist = 999;
    m->FindEnemies();
    EXPECT_EQ(m->Target.get(), &jungler->object());
    // A "Jung" object not tagged with the enemy side is not a candidate at all.
    jungler->object().set_tag("Untagged");
    m->ClosestDist = 999;
    m->FindEnemies();
    EXPECT_EQ(m->Target.get(), &mid->object());
    // A dead hero is skipped.
    mid->isAlive = false;
    m->ClosestDist = 999;
    m->Target.reset();
    m->FindEnemies();
    EXPECT_EQ(m->Target.get(), scene->WayPointMid);
}

TEST_F(MatchWorld, StructureInItsLongerReachWinsOverTheWayOnAfterAFarHero) {
    park_heroes();
    minionController* m = spawner->SpawnMinion(1, 2);
    buildingControl* tower = building(2, 13);  // Red's outer mid tower
    ASSERT_TRUE(m && tower);
    // The minion 150 to the side of the tower, across the lane: the tower is nearer than the way
    // on, and the lane's other structures are farther.
    const vk::Vec3 t = tower->object().position();
    vk::Vec3 along = t - scene->WayPointMid->position();
    along.y = 0;
    along = along / along.length();
    const vk::Vec3 side{-along.z, 0, along.x};
    m->object().set_position(t + side * 150);
    // A hero far out of reach is judged first and sends the minion on; the tower, past the fight
    // reach but inside a structure's, must still be taken after it.
    hero(2, 3)->object().set_position(t + side * 550);
    m->ClosestDist = 999;
    m->FindEnemies();
    EXPECT_EQ(m->Target.get(), &tower->object());
    EXPECT_NEAR(m->ClosestDist, 150, 0.01f);
}

TEST_F(MatchWorld, MinionWalksItsLaneAndCrossesWaypoints) {
    park_heroes();
    minionController* m = spawner->SpawnMinion(1, 1);
    ASSERT_EQ(m->Target.get(), scene->BWayPointTop);
    const float d0 = vk::distance(m->object().position(), scene->BWayPointTop->position());
    world.run_frames(30, kFrame);
    const float d1 = vk::distance(m->object().position(), scene->BWayPointTop->position());
    EXPECT_NEAR(d0 - d1, 30 * m->speed, 2);  // one step of `speed` units, thirty steps a second
    // Ten units away is near enough to count as having reached the waypoint. The minion then turns
    // to its second point, which for Blue's top lane is Red's waypoint.
    m->object().set_position(scene->BWayPointTop->position() + vk::Vec3{10, 0, 0});
    m->ClosestDist = 999;
    m->FindEnemies();
    world.step(kFrame);
    world.step(kFrame);
    EXPECT_TRUE(m->crossedMidway);
    EXPECT_EQ(m->Target.get(), scene->RWayPointTop);
}

// ---- structures ----

TEST_F(MatchWorld, TowerPrefersLaneMinionsAndShootsHeroesOnlyWellInside) {
    park_heroes();
    buildingControl* tower = building(1, 13);  // Blue's outer mid tower
    ASSERT_NE(tower, nullptr);
    const vk::Vec3 t = tower->object().position();
    auto* enemy = hero(2, 3);
    struct Case {
        float hero_dist;
        bool shot;
    };
    // The two distances bracket the limit for heroes: at 10 inside the tower's range a hero is
    // left alone, at 20 inside it is hit. Being in range is therefore not enough.
    for (const Case c : {Case{tower->Range - 10, false}, Case{tower->Range - 20, true}}) {
        enemy->object().set_position(t + vk::Vec3{c.hero_dist, 0, 0});
        enemy->Health = 500;
        // Cleared along with the health so that each round shows its own result: a hit has to
        // lower the health and also record this tower on the hero.
        enemy->isGettingTowerHit.reset();
        // Makes the tower ready to fire in the very next frame, so one step is enough to see whom
        // it picks.
        tower->AttackTimer = 10;
        world.step(kFrame);
        EXPECT_EQ(enemy->Health < 500, c.shot) << c.hero_dist;
        EXPECT_EQ(enemy->isGettingTowerHit.get() == &tower->object(), c.shot);
    }
    // A Red mid minion 25 away is preferred over the hero 30 away; the tower pays a tenth of the
    // minion's starting health.
    minionController* m = spawner->SpawnMinion(2, 2);
    m->object().set_position(t + vk::Vec3{0, 0, 25});
    m->hasStarted = false;  // hold it still
    enemy->object().set_position(t + vk::Vec3{30, 0, 0});
    enemy->Health = 500;
    const float mh = m->Health, th = tower->Health;
    tower->AttackTimer = 10;
    world.step(kFrame);
    // One shot hits one target: the minion loses the tower's full damage and the hero, also in
    // range, loses nothing.
    EXPECT_FLOAT_EQ(m->Health, mh - tower->Damage);
    EXPECT_FLOAT_EQ(enemy->Health, 500);
    EXPECT_NEAR(tower->Health, th - 0.1f * m->StartHealth, 1);
    // A minion of another lane is ignored: the hero is shot instead.
    m->lane = 1;
    tower->AttackTimer = 10;
    world.step(kFrame);
    EXPECT_LT(enemy->Health, 500);
}

TEST_F(MatchWorld, FallenTowerPaysTheOtherSideAndLeaves) {
    park_heroes();
    buildingControl* tower = building(1, 12);
    const int gold = score->RGold;
    // The fraction of Gold is dropped before multiplying. A value of 150.5 would pay 5 * 150 =
    // 750, not 752.
    const int bounty = 5 * static_cast<int>(tower->Gold);
    tower->Health = 0;
    world.step(kFrame);  // the tower is gone after this frame
    EXPECT_EQ(score->RGold, gold + bounty);
    EXPECT_EQ(score->RTowers, 1);
    EXPECT_NE(log().find(" Red team destroyed a tower\n"), std::string::npos);
    // The tower pointer is not touched from here on because its object is gone. Only the handle in
    // the building list is asked, and it must read as empty.
    world.step(kFrame);
    EXPECT_FALSE(units->blueBuildings[12]);
}

TEST_F(MatchWorld, InhibitorFallsUntaggedAndComesBack) {
    park_heroes();
    buildingControl* inhib = building(2, 4);
    // Ten seconds lie between the checks at 9 and 11 seconds, so the first must find the inhibitor
    // still down and the second find it back.
    inhib->InhibitorRespawnTime = 100;  // ten scaled seconds
    const float full = inhib->StartHealth;
    // Damage can push health below zero, and that must count as fallen too. The inhibitor still
    // returns with its full health, with nothing taken off for the overshoot.
    inhib->Health = -3;
    world.step(kFrame);
    EXPECT_EQ(inhib->object().tag(), "Untagged");
    EXPECT_FALSE(inhib->shown());
    EXPECT_NE(log().find(" Blue team destroyed an inhibitor\n"), std::string::npos);
    // Still present for the lane check while down.
    EXPECT_TRUE(units->redBuildings[4]);
    world.run_frames(9 * 30, kFrame);
    EXPECT_EQ(inhib->object().tag(), "Untagged");
    world.run_frames(2 * 30, kFrame);
    EXPECT_EQ(inhib->object().tag(), "Red");
    EXPECT_TRUE(inhib->shown());
    EXPECT_FLOAT_EQ(inhib->Health, full);
}

TEST_F(MatchWorld, InhibitorsAndInhibitorTowersRegenerateLaneTowersDoNot) {
    park_heroes();
    struct Case {
        int team, index;
        bool regenerates;
    };
    const Case cases[] = {{1, 3, true}, {2, 5, true},  {1, 6, true},  {2, 8, true},
                          {1, 1, true}, {1, 9, false}, {2, 14, false}};
    for (const auto& c : cases) {
        buildingControl* b = building(c.team, c.index);
        ASSERT_NE(b, nullptr) << c.team << "/" << c.index;
        b->Health = b->StartHealth - 500;
    }
    world.run_frames(90, kFrame);
    for (const auto& c : cases) {
        buildingControl* b = building(c.team, c.index);
        SCOPED_TRACE(b->object().name());
        if (c.regenerates)
            EXPECT_GT(b->Health, b->StartHealth - 500);
        else
            EXPECT_FLOAT_EQ(b->Health, b->StartHealth - 500);
    }
}

TEST_F(MatchWorld, TheSideCreatedFirstAlternatesFromWaveToWave) {
    park_heroes();
    // Units act in creation order, so the first side of a wave strikes first in every lane.
    std::vector<int> first_team;
    for (int w = 0; w < 4; ++w) {
        const std::size_t before = units->blueMinions.size();
        spawner->SpawnWave();
        ASSERT_EQ(units->blueMinions.size(), before + 3);
        // curSpawn is the newest minion. That it belongs to lane 3 shows the wave was made lane by
        // lane up to the bottom, so its team is the side created second.
        ASSERT_EQ(spawner->curSpawn->get<minionController>()->lane, 3);
        // The last minion made is the bottom lane's second: the other side.
        first_team.push_back(3 - spawner->curSpawn->get<minionController>()->Team);
    }
    EXPECT_EQ(first_team, (std::vector<int>{2, 1, 2, 1}));
}

TEST_F(MatchWorld, NexusIsProtectedWhileANexusTowerStands) {
    park_heroes();
    buildingControl* nexus = building(1, 0);
    nexus->Health = nexus->StartHealth - 500;
    world.run_frames(90, kFrame);
    EXPECT_EQ(nexus->object().tag(), "Untagged");
    EXPECT_FLOAT_EQ(nexus->Health, nexus->StartHealth - 500);  // no regeneration while protected
    // One tower down is not enough to open the nexus. Two frames are run because the fallen tower
    // leaves in the first, and the nexus can then react in the second.
    building(1, 1)->Health = 0;
    world.run_frames(2, kFrame);
    EXPECT_EQ(nexus->object().tag(), "Untagged");
    building(1, 2)->Health = 0;
    world.run_frames(2, kFrame);
    EXPECT_EQ(nexus->object().tag(), "Blue");
    // The same 90 frames that changed nothing under protection must now raise the health, so
    // regeneration depends on the nexus being open.
    world.run_frames(90, kFrame);
    EXPECT_GT(nexus->Health, nexus->StartHealth - 500);
}

TEST_F(MatchWorld, FallenNexusWritesOnceAndFreezes) {
    park_heroes();
    store.set_int("GameMode", 1);
    store.set_int("MyTeamRank", 450);
    store.set_int("EnemyRank", 450);
    const int users = gm->UsersTeam;
    // The user may be on either side, so the enemy nexus is looked up. Both ranks are 450, and a
    // win between equals is worth 15 points: 450 + 15 = 465, with the 15 also stored as the
    // history entry.
    building(users == 1 ? 2 : 1, 0)->Health = 0;  // the opponent's nexus
    world.step(kFrame);
    EXPECT_EQ(store.get_int("MyTeamRank"), 465);
    EXPECT_EQ(store.get_int("H1"), 15);
    EXPECT_EQ(store.get_int("Games"), 1);
    EXPECT_EQ(store.get_int("hasToUpdate"), 1);
    EXPECT_EQ(store.get_int("ComingFromGame"), 1);
    EXPECT_DOUBLE_EQ(world.time().time_scale, 0.001);
    EXPECT_TRUE(world.find("WinnerUI"));
    EXPECT_TRUE(world.find(users == 1 ? "BlueTeamWins" : "RedTeamWins"));
    EXPECT_FALSE(world.find("SkipMatch"));
    // The nexus stays at zero health through these ten frames, so a result written on each frame
    // would show up as more than one entry.
    world.run_frames(10, kFrame);
    EXPECT_EQ(store.get_int("HEntries"), 1);
    // Quitting from the result panel must not record the match a second time.
    WriteQuitResult(world);
    EXPECT_EQ(store.get_int("Games"), 1);
    EXPECT_EQ(store.get_int("HEntries"), 1);
}

TEST_F(MatchWorld, PendingUploadMakesEveryPathUnranked) {
    park_heroes();
    store.set_int("GameMode", 1);
    store.set_int("hasToUpdate", 1);
    store.set_int("MyTeamRank", 450);
    // The quit path writes nothing at all.
    const auto before = store.ints;
    WriteQuitResult(world);
    EXPECT_EQ(store.ints, before);
    // The skip path: a gold-weighted winner, then the nexus path writes a non-ranked entry.
    gm->SkipMatch();
    gm->ConfirmSure();
    world.step(kFrame);
    EXPECT_EQ(store.get_int("H1"), 999);
    // The winner is drawn with gold as the weight and can be either side, so the test only asks
    // that an outcome was stored. The 999 marks the entry as not ranked, and the rank stays at
    // 450.
    EXPECT_EQ(store.ints.count("H1Won"), 1u);
    EXPECT_EQ(store.get_int("MyTeamRank"), 450);
    EXPECT_EQ(store.get_int("MatchesWatched"), 1);
    EXPECT_EQ(store.get_int("Games"), 1);
}

// ---- controls ----

TEST_F(MatchWorld, WatchCostsThreeGems) {
    struct Case {
        int gems;
        bool lifted;
        int left;
    };
    // Covers one gem too few, the exact price and more than enough: 2 stays 2, 3 becomes 0 and 10
    // becomes 7. A refused attempt takes no gems and counts no watched match.
    for (const Case c : {Case{2, false, 2}, Case{3, true, 0}, Case{10, true, 7}}) {
        gm->WatchCover->set_active(true);
        // The count is kept both in the manager and in the store. They start out equal here, and
        // the purchase has to lower both.
        gm->Gems = c.gems;
        store.set_int("MyGems", c.gems);
        store.set_int("MatchesWatched", 0);
        gm->Watch();
        EXPECT_EQ(!gm->WatchCover->active_self(), c.lifted) << c.gems;
        EXPECT_EQ(gm->Gems, c.left);
        EXPECT_EQ(store.get_int("MyGems"), c.left);
        EXPECT_EQ(store.get_int("MatchesWatched"), c.lifted ? 1 : 0);
    }
}

TEST_F(MatchWorld, CancelThenConfirmDoesNothingAndLeaveWritesNoResult) {
    gm->SkipMatch();
    EXPECT_TRUE(gm->areyousure->active_self());
    gm->CancelSure();
    EXPECT_FALSE(gm->areyousure->active_self());
    // Confirming carries out whatever was asked last. Cancelling must drop that request and not
    // just hide the question, or this call would still skip the match.
    gm->ConfirmSure();
    world.step(kFrame);
    // Counts the key instead of reading it, since a missing key and a stored 0 are different
    // results here.
    EXPECT_EQ(store.ints.count("MatchesWatched"), 0u);
    EXPECT_GT(building(1, 0)->Health, 0);
    EXPECT_GT(building(2, 0)->Health, 0);
    EXPECT_EQ(world.scene_index(), 1);
    gm->BackToMain();
    gm->ConfirmSure();
    EXPECT_EQ(store.get_int("ComingFromGame"), 1);
    EXPECT_EQ(store.ints.count("Games"), 0u);
    EXPECT_EQ(store.ints.count("HEntries"), 0u);
}

TEST_F(MatchWorld, TapsGiveOrdersExceptAtTheNexusAndProtectedStructures) {
    park_heroes();
    start_match();
    const int users = gm->UsersTeam, enemy = users == 1 ? 2 : 1;
    gm->PlayerControl = 3;
    heroController* sel = hero(users, 3);
    struct Case {
        int index;
        bool order;
    };
    // The nexus at 0 and the towers at 9 and 6 are still protected at the start of a match. The
    // outer tower at 12 has nothing in front of it, so it alone takes an order.
    for (const Case c : {Case{0, false}, Case{9, false}, Case{6, false}, Case{12, true}}) {
        sel->isControlled = false;
        sel->AttackTarget.reset();
        vk::GameObject* o = scene->structure(enemy, c.index);
        o->get<Clickable>()->OnTapped({0, 0}, std::nullopt);
        EXPECT_EQ(sel->isControlled, c.order) << c.index;
        EXPECT_EQ(sel->AttackTarget.get() == o, c.order);
    }
    // An own hero is only selected; an enemy hero becomes the target.
    sel->isControlled = false;
    hero(users, 5)->object().get<Clickable>()->OnTapped({0, 0}, std::nullopt);
    EXPECT_EQ(gm->PlayerControl, 5);
    EXPECT_FALSE(sel->isControlled);
    heroController* adc = hero(users, 5);
    // The order goes to whoever is selected at the moment of the tap. Role 5 was selected just
    // above, so role 3 stays without orders.
    hero(enemy, 1)->object().get<Clickable>()->OnTapped({0, 0}, std::nullopt);
    EXPECT_TRUE(adc->isControlled);
    EXPECT_TRUE(adc->isWithTarget);
    EXPECT_EQ(adc->AttackTarget.get(), &hero(enemy, 1)->object());
    // The terrain: walk to the hit point.
    vk::RaycastHit hit;
    hit.point = {12, 0, -40};
    // Only the terrain uses the hit, because it needs the exact point. A walking order also drops
    // the earlier target, and the ground marker moves to the same point.
    scene->terrain->get<Clickable>()->OnTapped({0, 0}, hit);
    EXPECT_FALSE(adc->isWithTarget);
    EXPECT_FLOAT_EQ(adc->ControlTarget.x, 12);
    EXPECT_FLOAT_EQ(world.find_any("TerrainSelector")->position().z, -40);
}

TEST_F(MatchWorld, APressTheInterfaceTookIsNoTapOnTheMap) {
    park_heroes();
    start_match();
    gm->PlayerControl = 3;
    heroController* sel = hero(gm->UsersTeam, 3);
    const vk::Vec2 screen = world.platform().screen_size();
    // The press on the map comes first and has to work. That proves the spot and the timing are
    // right, so the missing order in the second round can only come from press_on_ui.
    for (const bool on_ui : {false, true}) {
        sel->isControlled = false;
        // Taps count only once the map objects have been in the scene a while.
        for (int i = 0; i < 200; ++i) world.step(1.0 / 60);
        vk::Input& in = world.input();
        in.mouse = {screen.x / 2, screen.y / 2};
        in.primary_pressed = true;
        in.press_on_ui = on_ui;
        world.step(1.0 / 60);
        EXPECT_EQ(sel->isControlled, !on_ui) << (on_ui ? "a press on a button" : "a press on the map");
    }
}

TEST(CameraPlacement, ByAspect) {
    struct Case {
        float w, h, x;
    };
    for (const Case c : {Case{2340, 1080, -600}, Case{1920, 1080, -560}, Case{1280, 800, -530},
                         Case{2106, 1080, -600}, Case{1700, 1000, -530}})
        EXPECT_EQ(cameraPositionRes::x_for(c.w, c.h), c.x) << c.w << "x" << c.h;
}

// ---- jungle, dragon and baron ----

TEST_F(MatchWorld, CampAppearsOnTheMatchClock) {
    park_heroes();
    auto* camp = scene->camps[1][5]->get<JungleStats>();
    ASSERT_NE(camp, nullptr);
    camp->StartingTime = 900;
    EXPECT_FALSE(camp->shown());
    // A camp that has not appeared is hidden, untagged and deals no damage. Its real damage is put
    // in when it starts, which the last check compares with StartDamage.
    EXPECT_EQ(camp->Damage, 0);
    start_match();
    const double t0 = world.time().time;
    // The limit of 120 seconds turns a camp that never appears into a failed check instead of an
    // endless loop.
    while (!camp->hasStarted && world.time().time - t0 < 120) {
        EXPECT_EQ(camp->object().tag(), "Untagged");
        world.step(kFrame);
    }
    // 90 scaled seconds after the match start: the clock reads 15:00.
    EXPECT_NEAR(world.time().time - t0, 90, 0.1);
    EXPECT_NEAR(gm->gameTime, 900, 1);
    EXPECT_TRUE(camp->shown());
    EXPECT_EQ(camp->object().tag(), "Jungle");
    EXPECT_EQ(camp->Damage, camp->StartDamage);
}

TEST_F(MatchWorld, DragonKillStrengthensTheKillingSideOnly) {
    park_heroes();
    auto* dragon = scene->dragon->get<JungleStats>();
    start_match();
    world.step(kFrame);
    struct Case {
        int killer_team, strengthened;
    };
    for (const Case c : {Case{2, 2}, Case{0, 2}, Case{1, 1}}) {
        dragon->hasStarted = true;
        dragon->set_shown(true);
        for (int t : {1, 2})
            for (int r = 1; r <= 5; ++r) {
                hero(t, r)->Damage = 100;
                hero(t, r)->Experience = 0;
            }
        const int dragons = score->BDragons + score->RDragons;
        dragon->KillerTeam = c.killer_team;
        dragon->Health = 0;
        world.step(kFrame);
        const int other = c.strengthened == 1 ? 2 : 1;
        for (int r = 1; r <= 5; ++r) {
            EXPECT_NEAR(hero(c.strengthened, r)->Damage, 101, 0.01f);
            EXPECT_GE(hero(c.strengthened, r)->Experience, 2.f * static_cast<float>(dragon->Experience));
            EXPECT_FLOAT_EQ(hero(other, r)->Damage, 100);
        }
        EXPECT_EQ((c.strengthened == 1 ? score->BDragons : score->RDragons),
                  1 + (c.strengthened == 2 && dragons ? 1 : 0));
        EXPECT_FALSE(dragon->shown());
        EXPECT_EQ(dragon->object().tag(), "Untagged");
        score->BDragons = score->RDragons = 0;
    }
    EXPECT_NE(log().find(" Red team slain the dragon\n"), std::string::npos);
}

TEST_F(MatchWorld, UserCallsOnlyALiveUncalledDragon) {
    park_heroes();
    auto* marker = scene->dragon->get<dragBarScript>();
    auto* dragon = scene->dragon->get<JungleStats>();
    const int users = gm->UsersTeam;
    auto* near = hero(users, 1);
    auto* far = hero(users, 2);
    // The call reaches heroes by distance: the one 100 away goes and the one 600 away stays.
    near->object().set_position(scene->dragon->position() + vk::Vec3{100, 0, 0});
    far->object().set_position(scene->dragon->position() + vk::Vec3{600, 0, 0});
    marker->atAttack = false;
    // Dead (hidden): nothing.
    dragon->set_shown(false);
    marker->OnTappedCollider("Dragon");
    EXPECT_FALSE(near->attackDragon);
    EXPECT_FALSE(marker->teamAttackDragon);
    dragon->set_shown(true);
    marker->OnTappedCollider("Dragon");
    EXPECT_TRUE(near->attackDragon);
    EXPECT_FALSE(far->attackDragon);
    EXPECT_TRUE(marker->teamAttackDragon);
    EXPECT_TRUE(marker->atAttack);
    // A second tap while called: nothing more.
    near->attackDragon = false;
    marker->OnTappedCollider("Dragon");
    EXPECT_FALSE(near->attackDragon);
}

TEST_F(MatchWorld, ComputerAnswersAUserCallAfterThreeSecondsAtTheEarliest) {
    park_heroes();
    auto* marker = scene->dragon->get<dragBarScript>();
    scene->dragon->get<JungleStats>()->set_shown(true);
    const int users = gm->UsersTeam, ai = users == 1 ? 2 : 1;
    for (int r = 1; r <= 5; ++r)
        hero(ai, r)->object().set_position(scene->dragon->position() + vk::Vec3{50, 0, 0});
    marker->AIAttackTimerD = -1000;  // keep the computer's own calls out of the way
    marker->AIAttackTimerB = -1000;
    marker->atAttack = false;
    marker->OnTappedCollider("Dragon");
    world.run_frames(89, kFrame);
    EXPECT_TRUE(marker->teamAttackDragon);
    EXPECT_FALSE(hero(ai, 1)->attackDragon);
    world.run_frames(10 * 30, kFrame);
    EXPECT_FALSE(marker->teamAttackDragon);
    for (int r = 1; r <= 5; ++r) EXPECT_TRUE(hero(ai, r)->attackDragon);
}

class ComputerCalls : public MatchWorld, public ::testing::WithParamInterface<std::uint64_t> {
  protected:
    ComputerCalls() : MatchWorld(GetParam()) {}
};

TEST_P(ComputerCalls, FirstCallsComeNoEarlierThan33And123Seconds) {
    park_heroes();
    scene->dragon->get<JungleStats>()->set_shown(true);
    scene->baron->get<JungleStats>()->set_shown(true);
    const int ai = gm->UsersTeam == 1 ? 2 : 1;
    const std::string side = ai == 1 ? " Blue" : " Red";
    double first_dragon = -1, first_baron = -1;
    for (int f = 0; f < 200 * 30 && (first_dragon < 0 || first_baron < 0); ++f) {
        for (int r = 1; r <= 5; ++r) hero(ai, r)->Health = 500;  // keep the side fit and un-sent
        for (int r = 1; r <= 5; ++r) hero(ai, r)->attackDragon = hero(ai, r)->attackBaron = false;
        world.step(kFrame);
        if (first_dragon < 0 && log().find(side + " team aims for dragon") != std::string::npos)
            first_dragon = world.time().time;
        if (first_baron < 0 && log().find(side + " team aims for baron") != std::string::npos)
            first_baron = world.time().time;
        if (gm->Timer < 2) gm->Timer = 10;  // the draft never runs out in this test
    }
    ASSERT_GE(first_dragon, 0) << "no dragon call in 200 s";
    EXPECT_GE(first_dragon, 33);
    if (first_baron >= 0) {
        EXPECT_GE(first_baron, 123);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ComputerCalls, ::testing::Values(1u, 2u, 3u));

TEST_F(MatchWorld, TooFewFitHeroesNeverCallTheDragon) {
    park_heroes();
    scene->dragon->get<JungleStats>()->set_shown(true);
    const int ai = gm->UsersTeam == 1 ? 2 : 1;
    const std::string side = ai == 1 ? " Blue" : " Red";
    for (int f = 0; f < 120 * 30; ++f) {
        // Written again on each frame so that healing cannot make the weak heroes fit. Two stay at
        // 500 and three at 50, a tenth of the total that park_heroes gave them.
        for (int r = 1; r <= 5; ++r) hero(ai, r)->Health = r <= 2 ? 500 : 50;
        world.step(kFrame);
        if (gm->Timer < 2) gm->Timer = 10;
    }
    EXPECT_EQ(log().find(side + " team aims for dragon"), std::string::npos);
}

// ---- heroes ----

namespace {
// Notes where every hero stands each time the fixed step reaches the object it sits on.
class HeroPositionProbe : public vk::Component {
  public:
    std::vector<vk::GameObject*> heroes;
    std::vector<std::vector<float>> seen;
    // Adds one row per fixed step, with x and z of each hero in list order. Row i of two probes
    // therefore belongs to the same step and can be compared directly.
    void fixed_update() override {
        auto& at = seen.emplace_back();
        for (auto* h : heroes) {
            at.push_back(h->position().x);
            at.push_back(h->position().z);
        }
    }
};
}  // namespace

TEST_F(MatchWorld, EveryHeroDecidesOnPositionsNoHeroHasWalkedInThatStep) {
    start_match();
    std::vector<vk::GameObject*> all;
    for (int t : {1, 2})
        for (int r = 1; r <= 5; ++r) all.push_back(&hero(t, r)->object());
    // Blue's Top is the first hero in the step's order and Red's ADC the last.
    auto* first = all.front()->add<HeroPositionProbe>();
    auto* last = all.back()->add<HeroPositionProbe>();
    first->heroes = last->heroes = all;
    world.run_frames(300, kFrame);
    ASSERT_GT(first->seen.size(), 100u);
    // Rows are compared by index, so the two probes must have recorded the same number of steps.
    ASSERT_EQ(first->seen.size(), last->seen.size());
    // Guards against an empty success: if nobody moved, the rows would match whatever order the
    // heroes walked in.
    EXPECT_NE(first->seen.front(), first->seen.back()) << "the heroes walked";
    std::size_t differing = 0;
    // The comparison is exact. If one hero walked between the first and the last probe, its new
    // position would make the two rows of that step differ.
    for (std::size_t i = 0; i < first->seen.size(); ++i)
        if (first->seen[i] != last->seen[i]) ++differing;
    EXPECT_EQ(differing, 0u) << "fixed steps in which a hero walked before Red's last hero decided";
}

// ---- a whole match ----

TEST(WholeMatch, SeededMatchEndsByANexusAndWritesTheResult) {
    velkarn::sim::SimOptions o;
    o.profile = velkarn::sim::default_profile(450, 450, 5);
    o.profile.set_int("GameMode", 1);
    const auto a = velkarn::sim::run_match(o, 11);
    ASSERT_TRUE(a.error.empty()) << a.error;
    ASSERT_TRUE(a.finished);
    EXPECT_GT(a.minutes, 5);
    // Either side may win with this seed, so the expected numbers follow the result: 450 + 15 =
    // 465 for a win and 450 - 13 = 437 for a loss.
    const bool won = a.winner == a.users_team;
    const auto& w = a.written;
    EXPECT_EQ(w.at("Games"), 1);
    EXPECT_EQ(w.at("HEntries"), 1);
    EXPECT_EQ(w.at("H1"), won ? 15 : -13);
    EXPECT_EQ(w.at("H1Enemy"), "Sim Red Squad");
    EXPECT_EQ(w.at("MyTeamRank"), won ? 465 : 437);
    EXPECT_EQ(w.at("hasToUpdate"), 1);
    EXPECT_EQ(w.at("ComingFromGame"), 1);
    // This key is written by skipping, watching or quitting, none of which happens when a match is
    // played to its end.
    EXPECT_EQ(w.contains("MatchesWatched"), false);
    EXPECT_EQ(w.contains("MyFans"), true);
    // The same seed gives the same match.
    const auto b = velkarn::sim::run_match(o, 11);
    EXPECT_EQ(a.to_json(false), b.to_json(false));
}

TEST_F(MatchWorld, MapObjectsBecomeTappableAfterTwoSeconds) {
    auto* hero_collider = hero(1, 1)->object().get<vk::CapsuleCollider>();
    auto* ground = scene->terrain->get<vk::BoxCollider>();
    ASSERT_TRUE(hero_collider && ground);
    EXPECT_FALSE(ground->collider_enabled);
    // With the frame from SetUp these are 51 frames or 1.7 seconds. The next 20 make 71 frames or
    // 2.37 seconds, so the two checks sit on either side of two seconds.
    world.run_frames(50, kFrame);
    EXPECT_FALSE(ground->collider_enabled);
    world.run_frames(20, kFrame);
    EXPECT_TRUE(ground->collider_enabled);
    EXPECT_TRUE(scene->terrain->get<Clickable>()->WaitTimer == 3);
    // Structures are tappable from the start.
    EXPECT_TRUE(scene->structure(2, 12)->get<vk::BoxCollider>()->collider_enabled);
}

TEST_F(MatchWorld, QuittingMidMatchRecordsAForfeit) {
    store.set_int("GameMode", 0);
    // Closing the game is recorded as a loss that is not ranked: 999 with H1Won at 0. Leaving
    // through BackToMain differs, as it sets ComingFromGame and writes no result.
    world.request_quit();
    world.step(kFrame);
    EXPECT_EQ(store.get_int("Games"), 1);
    EXPECT_EQ(store.get_int("HEntries"), 1);
    EXPECT_EQ(store.get_int("H1"), 999);
    EXPECT_EQ(store.get_int("H1Won"), 0);
    EXPECT_EQ(store.get_int("MatchesWatched"), 1);
    EXPECT_EQ(store.ints.count("ComingFromGame"), 0u);
}

TEST(SimPicks, UnknownOrMisplacedHeroesAreRefused) {
    velkarn::sim::SimOptions o;
    o.profile = velkarn::sim::default_profile();
    o.cap_minutes = 1;
    for (const auto& picks :
         std::vector<std::vector<std::string>>{{"Brakka", "Nightfang", "Aetheris", "Lumen", "Nobody"},
                                               {"Nightfang", "Brakka", "Aetheris", "Lumen", "Arrowyn"}}) {
        o.picks = picks;
        const auto m = velkarn::sim::run_match(o, 1);
        EXPECT_FALSE(m.error.empty());
        EXPECT_TRUE(m.written.empty());
    }
    o.picks = {"Brakka", "Nightfang", "Aetheris", "Lumen", "Arrowyn"};
    const auto m = velkarn::sim::run_match(o, 1);
    EXPECT_TRUE(m.error.empty()) << m.error;
    EXPECT_GT(m.minutes, 0.9);
}

// The outcome's first death, tower and dragon are the oldest such lines of the event log (the log
// has the newest line first), and the jungler is read once the clock passes 10:00.
TEST(SimFigures, FirstEventsAreTheOldestLinesOfTheLog) {
    velkarn::sim::SimOptions o;
    o.profile = velkarn::sim::default_profile();
    o.events = true;
    o.cap_minutes = 25;
    const auto m = velkarn::sim::run_match(o, 3);
    ASSERT_TRUE(m.error.empty()) << m.error;
    struct Case {
        const char* what;
        double outcome;
    };
    for (const Case& c : {Case{" died\n", m.first_death}, Case{" destroyed a tower\n", m.first_tower},
                          Case{" slain the dragon\n", m.first_dragon}}) {
        SCOPED_TRACE(c.what);
        double earliest = -1;
        std::istringstream lines(m.event_log);
        for (std::string line; std::getline(lines, line);) {
            int mm = 0, ss = 0;
            if ((line + "\n").find(c.what) != std::string::npos &&
                std::sscanf(line.c_str(), "%d:%d", &mm, &ss) == 2) {
                const double t = mm + ss / 60.0;
                if (earliest < 0 || t < earliest) earliest = t;
            }
        }
        ASSERT_GE(earliest, 0) << "the match has no such line; pick another seed";
        EXPECT_NEAR(c.outcome, earliest, 1e-9);
    }
    ASSERT_GE(m.minutes, 10);
    for (int side : {0, 1}) {
        EXPECT_GE(m.jungler_level_10[side], 1);
        EXPECT_GE(m.jungler_cs_10[side], 0);
    }
}
