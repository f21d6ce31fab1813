/*
 * Checks, one fixed step at a time, how heroes obey orders, recall, choose targets, die, respawn
 * and group with their side. A test builds a Bench, which loads a match with the user on Blue and
 * switches all ten heroes off, then switches on the heroes it needs, places them, sets their
 * fields and steps the world. Heroes left off still stand in the scene as targets, victims or
 * scorers. Timers are often preset so that a periodic decision falls due in the very next step.
 * Results are read from the heroes, the score, the recorded sounds and the event log, and the
 * table tests take a fresh Bench for each case so that nothing carries over.
 */
#include <gtest/gtest.h>

#include "match_fixture.hpp"

namespace vm = velkarn::match;
using Hero = vm::heroController;

namespace {

// The match scene with every hero started and then switched off, so a test runs only the heroes
// it switches back on, away from towers and before the first minion wave.
struct Bench {
    match_test::Match m{1, 4};
    Bench() {
        // The space key ends the pick phase, and the two frames let the heroes start before they
        // are switched off. Switching them off earlier would leave their start-up undone.
        m.world->input().keys_pressed.push_back("space");
        m.frames(2);
        for (int t : {1, 2})
            for (int r = 1; r <= 5; ++r) h(t, r)->set_enabled(false);
        // Drops what the start wrote, so searches in the log find just the lines that the test
        // itself caused.
        m.gm->eventLogTxt->text.clear();
    }
    Hero* h(int team, int role) const { return m.hero(team, role); }
    Hero* on(int team, int role) {
        h(team, role)->set_enabled(true);
        return h(team, role);
    }
    void put(Hero* x, float px, float pz) {
        // The height is kept, so callers give ground coordinates only.
        x->MoveScript->warp({px, x->object().position().y, pz});
        // Moves the remembered position along with the warp, so the hero's next check for being
        // stuck compares with the new place and not with where it stood before.
        x->StuckPrevPos = x->object().position();
    }
    // One fixed step per call.
    void steps(int n) {
        // A step is 0.02 s, so 50 calls make one second; the step counts in the tests below are
        // worked out from that.
        for (int i = 0; i < n; ++i) m.world->step(vk::Time::kFixedDelta);
    }
    const std::string& log() const { return m.gm->eventLogTxt->text; }
};

}  // namespace

// A hero decides before its agent walks: a new destination is walked towards in the same fixed
// step, for either side, so neither side acts on positions a step fresher than the other.
TEST(HeroOrders, TheAgentWalksTowardsWhatWasDecidedInTheSameStep) {
    Bench b;
    for (int t : {1, 2}) {
        SCOPED_TRACE(t);
        Hero* x = b.on(t, 3);
        b.put(x, -200, 0);
        x->isControlled = true;
        x->ControlTarget = {-200, 0, 60};
        b.steps(1);
        // The hero started at z 0, so any progress after one step shows that the agent used the
        // destination decided in that same step. An agent that ran first would still be at 0.
        EXPECT_GT(x->object().position().z, 0.5f);
    }
}

TEST(HeroOrders, ReleasedWithinTwentyOfThePointOrTheTarget) {
    Bench b;
    Hero* x = b.on(1, 3);
    b.put(x, -200, 0);
    x->isControlled = true;
    // 19 is just inside the release distance of 20, so a single step ends the order; the 60
    // further down is well outside and keeps it.
    x->ControlTarget = {-200, 0, 19};
    b.steps(1);
    EXPECT_FALSE(x->isControlled);

    x->isControlled = true;
    x->ControlTarget = {-200, 0, 60};
    b.steps(1);
    EXPECT_TRUE(x->isControlled);
    EXPECT_NEAR(x->MoveScript->destination().z, 60, 1e-3);

    Hero* foe = b.h(2, 1);
    b.put(foe, -200, 100);
    // ControlTarget still holds the point at 60, but with isWithTarget set the destination must
    // become the foe's 100: the target takes the place of the point.
    x->isControlled = x->isWithTarget = true;
    x->AttackTarget = foe->object().ref();
    b.steps(1);
    EXPECT_TRUE(x->isWithTarget);
    EXPECT_NEAR(x->MoveScript->destination().z, 100, 1e-3);
    // Measured from where the hero stands now, since it has walked during the earlier steps. 15 is
    // inside the release distance, and both flags have to drop together.
    b.put(foe, -200, x->object().position().z + 15);
    b.steps(1);
    EXPECT_FALSE(x->isControlled);
    EXPECT_FALSE(x->isWithTarget);
}

TEST(HeroRecall, AJunglersHitRestartsTheCountdown) {
    Bench b;
    Hero* x = b.on(1, 1);
    b.put(x, -200, 0);
    x->Health = x->TotalHealth * 0.25f;  // below 30 %: goes home
    b.steps(1);
    ASSERT_TRUE(x->BaseHealingz);
    b.steps(100);  // two seconds
    // 100 steps of 0.02 s give 2.0; the tolerance of 0.03 allows for one step more or less.
    EXPECT_NEAR(x->TPCountdown, 2.0f, 0.03f);
    // The step must use up the flag as well as zero the countdown. A flag left standing would
    // restart the countdown on every step and the hero would never get home.
    x->hasBeenHit = true;
    b.steps(1);
    EXPECT_EQ(x->TPCountdown, 0);
    EXPECT_FALSE(x->hasBeenHit);
    // Without the restart the recall would have ended early in these 120 steps, as two seconds had
    // already gone by. Counted from the hit, it ends between 2.4 s and 2.56 s.
    b.steps(120);
    EXPECT_TRUE(x->BaseHealingz);  // 2.4 s since the hit: not yet
    b.steps(8);
    EXPECT_FALSE(x->BaseHealingz);
    EXPECT_EQ(x->Health, x->TotalHealth);
    // The few steps allowed are far too short for the walk from x -200, so being near the base
    // means the recall carried the hero there.
    EXPECT_LT(vk::distance(x->object().position(), x->BasePosition->position()), 40.f);
}

TEST(HeroChase, ReachGrowsWithAgression) {
    struct Case {
        float agression;
        bool chases;
    };
    // The foe stands 80 away with 30 % health in both cases, so only the aggression differs: at 20
    // the foe is out of reach, at 24 it is within it.
    for (const auto& c : {Case{20, false}, Case{24, true}}) {
        Bench b;
        Hero* x = b.on(1, 3);
        // The foe stays switched off, so it neither walks away nor fights back while the chaser
        // decides.
        Hero* foe = b.h(2, 3);
        b.put(x, -200, 0);
        b.put(foe, -200, 80);
        foe->Health = foe->TotalHealth * 0.3f;
        x->Agression = c.agression;
        x->checkEnemiesTimer = 0.25f;  // the check runs this step
        b.steps(1);
        EXPECT_EQ(x->ChasingHero, c.chases) << c.agression;
        EXPECT_EQ(x->Target.get() == &foe->object(), c.chases);
    }
}

TEST(HeroJungle, CampAgainstHeroScores) {
    struct Case {
        float agression;
        bool takes_hero;
    };
    // 119 and 120 sit on either side of the point where the hero outscores the camp. A change to
    // either score's weights shows up here first.
    for (const auto& c : {Case{0, false}, Case{119, false}, Case{120, true}}) {
        SCOPED_TRACE(c.agression);
        Bench b;
        Hero* j = b.on(1, 2);
        Hero* foe = b.h(2, 5);
        vk::GameObject* camp = b.m.sc->camps[0][0];
        auto* unit = vm::unit_of(camp);
        ASSERT_NE(unit, nullptr);
        // Fixes the camp's health so that the comparison does not move with the health set in the
        // match content.
        unit->Health = 500;
        const vk::Vec3 c0 = camp->position();
        // The jungler is 60 from the camp and 40 from the foe, so being nearer is not enough to
        // win: the foe is closer in all three cases, yet the camp is taken in two.
        b.put(j, c0.x + 60, c0.z);
        b.put(foe, c0.x + 60, c0.z + 40);
        j->ReachedLane = true;
        j->csPriority = 15;
        j->killPriority = 0;
        j->Agression = c.agression;
        // With a single camp on the list, the choice is between this camp and the hero and nothing
        // else.
        j->JungleTargets = {camp->ref()};
        j->MoveTimer = 1;  // the pulse runs this step
        b.steps(1);
        EXPECT_EQ(j->Target.get(), c.takes_hero ? &foe->object() : camp);
    }
}

TEST(HeroLaner, StandingStillIsPushedOnAndFightBackStopsAtEighty) {
    Bench b;
    Hero* x = b.on(1, 3);
    b.put(x, -200, 0);
    x->ReachedLane = false;
    x->WPTarget = x->WayPoints[1];
    x->MoveScript->speed = 0;  // held in place
    // 101 steps are just over two seconds without movement. The hero then counts as having reached
    // its lane although it has not moved, which keeps a blocked hero from waiting forever.
    b.steps(101);
    EXPECT_TRUE(x->ReachedLane);
    EXPECT_NEAR(x->MoveScript->destination().x, x->WayPoints[1]->position().x, 1e-3);

    struct Case {
        float distance;
        bool fights_back;
    };
    // A hitter 70 away is turned on and becomes both target and destination; at exactly 80 it is
    // dropped and lastHitHero is cleared, so the limit itself is already too far.
    for (const auto& c : {Case{70, true}, Case{80, false}}) {
        Bench bb;
        Hero* y = bb.on(1, 3);
        Hero* foe = bb.h(2, 1);
        bb.put(y, -200, 0);
        bb.put(foe, -200, c.distance);
        y->lastHitHero = foe;
        // Called directly instead of through a step, so the result is that of one decision, with
        // no timer or movement in between.
        y->Move();
        EXPECT_EQ(y->lastHitHero != nullptr, c.fights_back) << c.distance;
        EXPECT_EQ(y->Target.get() == &foe->object(), c.fights_back);
        if (c.fights_back) {
            EXPECT_NEAR(y->MoveScript->destination().z, c.distance, 1e-3);
        }
    }
}

TEST(HeroSupport, HealerHealsItsCarryAndHurtsNeighbours) {
    Bench b;
    Hero* s = b.on(1, 4);
    Hero* carry = b.h(1, 5);
    Hero* foe = b.h(2, 1);
    b.put(s, -200, 0);
    b.put(carry, -200, 20);
    b.put(foe, -220, 0);
    // Style 1 is the one in which the support heals its carry, and the carry has to be its Target.
    s->LaningStyle = 1;
    s->Target = carry->object().ref();
    s->Healing = 40;
    s->Damage = 20;
    carry->Health = 100;
    foe->Health = 300;
    s->MoveTimer = 1.5f;
    b.steps(1);
    // The carry gains 30 with Healing at 40, three quarters of it, and the foe 20 to the side
    // loses 5 with Damage at 20, one quarter of it.
    EXPECT_FLOAT_EQ(carry->Health, 130);
    EXPECT_FLOAT_EQ(foe->Health, 295);
}

TEST(HeroDeath, ExactlyTwoPercentDies) {
    for (float share : {0.02f, 0.021f}) {
        Bench b;
        Hero* x = b.on(1, 1);
        b.put(x, -200, 0);
        x->TotalHealth = 500;
        // 2 % of 500 is 10 and kills, while 2.1 % is 10.5 and does not: the limit is inclusive.
        // Comparing share with 0.02f exactly works because it comes from the same literal.
        x->Health = 500 * share;
        b.steps(1);
        EXPECT_EQ(x->thisDied, share == 0.02f) << share;
        EXPECT_EQ(x->deaths, share == 0.02f ? 1 : 0);
    }
}

TEST(HeroDeath, RespawnTimeByLevelAndGrouping) {
    for (bool grouped : {false, true}) {
        Bench b;
        Hero* x = b.on(2, 5);  // the user is Blue: a Red hero takes no grouping decision here
        b.put(x, 200, 0);
        x->Level = 6;
        // Grouping is the only difference between the two runs, and it doubles the wait at the
        // same level.
        x->isGrouped = x->hasGrouped = grouped;
        x->isPlayerTeam = true;
        x->Health = 0;
        b.steps(1);
        ASSERT_TRUE(x->thisDied);
        const int expect = grouped ? 750 : 375;  // 15 s or 7.5 s of 0.02 s steps
        // Stops five steps short, when the hero must still be dead, then goes two steps past the
        // expected count, which leaves a little slack for the step in which the timer starts.
        b.steps(expect - 5);
        EXPECT_TRUE(x->thisDied) << grouped;
        EXPECT_LT(vk::distance(x->object().position(), x->BasePosition->position()), 1.f);
        b.steps(7);
        EXPECT_FALSE(x->thisDied) << grouped;
        EXPECT_TRUE(x->isAlive);
        EXPECT_EQ(x->Health, x->TotalHealth);
        EXPECT_EQ(x->DeathTimer, 0);
    }
}

TEST(HeroDeath, KillCreditExperienceGoldAndTheLog) {
    struct Case {
        const char* what;
        bool last_hit_far;  // the last hitter walked 300 away
        bool anyone_near;   // two enemies within 100, one at 150
        int killer_role;    // 0: no one credited
    };
    const Case cases[] = {
        {"nearest enemy takes it", false, true, 2},
        {"last hitter who walked away", true, true, 5},
        {"a tower's kill credits no one", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        Hero* x = b.on(1, 3);
        b.put(x, -200, 0);
        x->Level = 10;
        Hero* near1 = b.h(2, 2);
        Hero* near2 = b.h(2, 3);
        Hero* far = b.h(2, 4);
        Hero* hitter = b.h(2, 5);
        // Cleared so that the amounts checked below are exactly what this one death paid out.
        for (Hero* e : {near1, near2, far, hitter}) e->Experience = 0;
        // 150 is outside the assist range of 100, so this hero must get nothing in every case.
        b.put(far, -200, 150);
        b.put(hitter, -200, -300);
        // The near pair stands at 30 and 60, so the hero at 30 takes an uncredited kill and the
        // other assists. Otherwise they stand at 200 and 250, and nobody is within 100.
        if (c.anyone_near) {
            b.put(near1, -200, 30);
            b.put(near2, -200, 60);
        } else {
            b.put(near1, -200, 200);
            b.put(near2, -200, 250);
        }
        // A recorded last hitter takes the kill even from 300 away. The two near heroes then both
        // assist, and the nearer one gets no kill.
        if (c.last_hit_far) x->lastHitKiller = hitter;
        // Gold is compared with its value before the death, since the sides may already hold some
        // by then.
        const int bgold = b.m.sc->score->BGold, rgold = b.m.sc->score->RGold;
        x->Health = 0;
        b.steps(1);
        ASSERT_TRUE(x->thisDied);
        EXPECT_EQ(x->deaths, 1);
        EXPECT_NE(b.log().find(" Blue Mid died\n"), std::string::npos) << b.log();
        Hero* killer = c.killer_role ? b.h(2, c.killer_role) : nullptr;
        for (Hero* e : {near1, near2, far, hitter}) {
            const bool is_killer = e == killer;
            const bool assists = c.anyone_near && !is_killer && (e == near1 || e == near2);
            EXPECT_EQ(e->kills, is_killer ? 1 : 0);
            EXPECT_EQ(e->assists, assists ? 1 : 0);
            // At level 10 the victim is worth 400 to the killer and 150 to each assistant.
            EXPECT_EQ(e->Experience, is_killer ? 400.f : assists ? 150.f : 0.f);
        }
        EXPECT_EQ(b.m.sc->score->RGold, rgold + (killer ? 300 : 0));
        EXPECT_EQ(b.m.sc->score->BGold, bgold);
        EXPECT_EQ(b.m.sc->score->RKills, killer ? 1 : 0);
        ASSERT_FALSE(b.m.audio.played.empty());
        EXPECT_EQ(b.m.audio.played.back().clip, x->deathSound);
        // 30 is the soundsVolume that fill_profile stores; the game divides it by 50, giving 0.6.
        EXPECT_FLOAT_EQ(b.m.audio.played.back().volume, 30.f / 50.f);
        EXPECT_TRUE(x->curDeathMark);
        EXPECT_FALSE(x->CharImg->object().active_self());
    }
}

TEST(HeroScore, LabelShowsKillsDeathsAssists) {
    Bench b;
    Hero* x = b.on(1, 1);
    b.put(x, -200, 0);
    x->deaths = 2;
    x->assists = 1;
    // The hero is switched on because it writes its own label. Kills were left at 0, so the text
    // reads 0/2/1.
    b.steps(1);
    EXPECT_EQ(x->KDAText->text, "0/2/1");
}

TEST(HeroHighlight, TappingOwnHeroSelectsIt) {
    Bench b;
    Hero* x = b.h(1, 4);
    // Portraits count from 0 and roles from 1, so BlueChar3 selects role 4. The heroes' being
    // switched off does not stop the tap from working.
    ASSERT_TRUE(b.m.press("BlueChar3"));
    EXPECT_EQ(b.m.gm->PlayerControl, 4);
    EXPECT_TRUE(x->Selection->active_self());
    ASSERT_TRUE(b.m.press("BlueChar0"));
    EXPECT_EQ(b.m.gm->PlayerControl, 1);
    EXPECT_FALSE(x->Selection->active_self());
    // The user plays Blue, so a press on the other side's portrait must not be accepted.
    EXPECT_FALSE(b.m.press("RedChar0"));
}

namespace {

// A computer side (Red) grouped at its base, waiting for the decision.
void group_red(Bench& b) {
    for (int r = 1; r <= 5; ++r) {
        Hero* x = b.on(2, r);
        // The five stand in a row 3 apart, from x 417 down to 405, so they do not share one spot.
        b.put(x, 420 - 3.f * static_cast<float>(r), 420);
        x->isGrouped = x->hasGrouped = true;
    }
}

}  // namespace

TEST(HeroGrouping, DecisionByNumbersAndStanding) {
    struct Case {
        const char* what;
        int blue_dead;     // enemies dead
        int red_dead;      // own side dead
        bool red_ahead;    // Red holds more standing structures
        const char* line;  // the leader's line, or empty
        bool defending;
    };
    // Numbers are weighed before standing: with one Blue hero dead, Red leaves without a command
    // although it is behind in structures. In the last row two dead on each side make three
    // against three, so standing decides again.
    const Case cases[] = {
        {"four enemies against five friends", 1, 0, false, "", false},
        {"equal numbers, ahead: attack", 0, 0, true, " Red leader commands to attack\n", false},
        {"equal numbers, behind: defend", 0, 0, false, " Red leader commands to defend\n", true},
        {"departure with own heroes dead", 2, 2, true, " Red leader commands to attack\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        group_red(b);
        // Blue heroes are switched off, so the flag alone makes them count as dead. The Red ones
        // are running and need the full state of a dead hero, or their own step would contradict
        // the flag.
        for (int r = 1; r <= c.blue_dead; ++r) b.h(1, r)->isAlive = false;
        for (int r = 1; r <= c.red_dead; ++r) {
            b.h(2, r)->isAlive = false;
            b.h(2, r)->thisDied = true;
            b.h(2, r)->Health = 0;
        }
        // One structure of the other side at zero health tips the standing count.
        auto* tipped = vm::unit_of(c.red_ahead ? b.m.sc->structure(1, 12) : b.m.sc->structure(2, 12));
        ASSERT_NE(tipped, nullptr);
        tipped->Health = 0;
        b.steps(3);
        Hero* leader = nullptr;
        for (int r = 1; r <= 5; ++r) {
            Hero* x = b.h(2, r);
            if (x->isLeader) leader = x;
            // The dead depart too; their walk to the lane then ends at once.
            EXPECT_EQ(x->LaneToGroup, x->isAlive) << r;
            EXPECT_FALSE(x->isGrouped);
            EXPECT_EQ(x->isDefending, c.defending);
            EXPECT_EQ(x->enemyHeroesAlive, 5 - c.blue_dead);
            EXPECT_EQ(x->friendlyHeroesAlive, 5 - c.red_dead);
            const int lane = x->WorstHitEnemyLane;
            // A lane stands for the role whose route runs down it: 3 gives role 5, 2 gives role 3,
            // anything else role 1. If lane 3 is chosen, the whole side takes on role 5 and its
            // starting route.
            const int role = lane == 3 ? 5 : lane == 2 ? 3 : 1;
            EXPECT_EQ(x->Role, role);
            EXPECT_EQ(x->WayPoints, b.h(2, role)->startingWPs);
        }
        ASSERT_NE(leader, nullptr);
        if (*c.line) {
            EXPECT_NE(b.log().find(c.line), std::string::npos) << b.log();
        } else {
            EXPECT_EQ(b.log().find("leader commands"), std::string::npos) << b.log();
        }
    }
}

TEST(HeroGrouping, TheUsersSideGathersAndDepartsWhenGivenNoOrder) {
    Bench b;
    // The test is about the side the user commands, so it has no meaning if the scene put the user
    // on Red.
    ASSERT_EQ(b.m.gm->UsersTeam, 1);
    for (int r = 1; r <= 5; ++r) {
        Hero* x = b.on(1, r);
        ASSERT_TRUE(x->isPlayerTeam);
        const vk::Vec3 base = x->BasePosition->position();
        b.put(x, base.x + 3.f * static_cast<float>(r), base.z);
        x->isGrouped = x->hasGrouped = true;
    }
    b.steps(3);
    for (int r = 1; r <= 5; ++r) {
        Hero* x = b.h(1, r);
        SCOPED_TRACE(r);
        EXPECT_TRUE(x->LaneToGroup);
        EXPECT_FALSE(x->isGrouped);
        const int lane = x->WorstHitEnemyLane;
        EXPECT_EQ(x->Role, lane == 3 ? 5 : lane == 2 ? 3 : 1);
    }
}

// The lane chosen at departure may be a hero's own: its old route point then is a point of the
// new route too, and the route must still send it on instead of leaving it at base.
TEST(HeroGrouping, DepartureSendsEveryHeroDownTheChosenLane) {
    Bench b;
    for (int r = 1; r <= 5; ++r) {
        Hero* x = b.on(1, r);
        const vk::Vec3 base = x->BasePosition->position();
        b.put(x, base.x + 3.f * static_cast<float>(r), base.z);
        x->isGrouped = x->hasGrouped = true;
        // Each was walking to its own lane when the side grouped.
        if (!x->startingWPs.empty()) x->WPTarget = x->startingWPs[0];
    }
    // Three steps are enough for the side to gather, choose a lane and hand the new route to its
    // heroes.
    b.steps(3);
    ASSERT_TRUE(b.h(1, 1)->LaneToGroup);
    const int lane = b.h(1, 1)->WorstHitEnemyLane;
    const int role = lane == 3 ? 5 : lane == 2 ? 3 : 1;
    const vk::Vec3 start = b.h(1, role)->startingWPs[0]->position();
    // 60 steps are 1.2 s of walking. The heroes began 3 to 15 from base, so more than 20 away
    // shows that they really set off.
    b.steps(60);
    for (int r = 1; r <= 5; ++r) {
        SCOPED_TRACE(r);
        Hero* x = b.h(1, r);
        ASSERT_EQ(x->Role, role);
        EXPECT_LT(vk::distance(x->MoveScript->destination(), start), 1.f);
        EXPECT_GT(vk::distance(x->object().position(), x->BasePosition->position()), 20.f);
    }
}

TEST(HeroGrouping, GroupsAtItsTimeOrWhenAnInnerTowerFalls) {
    Bench b;
    Hero* x = b.on(1, 3);
    b.put(x, -200, 0);
    x->GroupingTime = 1;  // one match minute: six seconds
    // 295 steps are 5.9 s and ten more make 6.1 s, so the grouping has to fall around the
    // six-second mark.
    b.steps(295);
    EXPECT_FALSE(x->hasGrouped);
    b.steps(10);
    EXPECT_TRUE(x->hasGrouped);

    Bench c;
    Hero* y = c.on(1, 3);
    c.put(y, -200, 0);
    // Puts the timed grouping far out of reach, so only the fallen tower can cause the grouping
    // seen below.
    y->GroupingTime = 100;
    c.steps(5);
    EXPECT_FALSE(y->hasGrouped);
    c.m.world->destroy(c.m.sc->structure(1, 10));
    c.steps(2);
    EXPECT_TRUE(y->isGrouped);
    EXPECT_TRUE(y->hasGrouped);
}

TEST(HeroObjective, AGoneDragonSendsHeroesHome) {
    Bench b;
    Hero* x = b.on(1, 3);
    b.put(x, 100, -100);
    x->attackDragon = true;
    b.m.sc->dragon->set_active(false);  // not shown
    // Takes two steps: the first gives up the objective and asks for the way home, the second
    // turns that request into a recall.
    b.steps(1);
    EXPECT_FALSE(x->attackDragon);
    EXPECT_TRUE(x->ReturnToBase);
    b.steps(1);
    EXPECT_TRUE(x->BaseHealingz);
}
