/*
 * Takes a team from the play panel through the queue into the match scene, and checks what is
 * shown, stored and counted on the way. queue_with seeds the store, loads the scene and presses
 * the buttons up to StartGame; the tests then run frames until the scene index changes or enough
 * time has passed to show that it does not. Energy is checked when the queue is entered and again
 * when the match starts, and is taken at the start of the match. The ladder's league chooser and
 * the mode highlight are checked here too.
 */
#include <cmath>

#include "fixture.hpp"

namespace {

class Queue : public mt::Scene {
  protected:
    velkarn::management::uimanager& queue_with(float energy, float wait = 5) {
        seed_team();
        store.set_float("MyEnergy", energy);
        auto& ui = load();
        // Has to follow load(), because start-up draws a wait of its own and would replace this
        // one.
        ui.queueWait = wait;
        click("OpenPlay");
        click("Normal");
        click("StartGame");
        return ui;
    }
};

TEST_F(Queue, ExactlyTenEnergyStartsAMatchAndTheHandOverIsWritten) {
    auto& ui = queue_with(10.f);
    EXPECT_TRUE(shown("QueuePanel"));
    EXPECT_FALSE(shown("PlayPanel"));
    ui.Gems = 7;  // the in-memory values are what the hand-over saves
    ui.Fans = 31;
    // The match starts on the first frame past the wait, with an opponent stored.
    ASSERT_TRUE(world.run_until([&] { return world.scene_index() == 1; }, 400));
    EXPECT_GT(world.time().time, 5.0);
    // The clock includes the start-up frame that load() ran before the queue opened, so the bound
    // is 5 s plus three frames, 5.05 s.
    EXPECT_LT(world.time().time, 5.0 + 2.0 / 60.0 + 1.0 / 60.0);
    // Energy kept growing while queueing: a few seconds' worth is left.
    EXPECT_NEAR(store.get_float("MyEnergy"), 0.f, 6 * 10.f / 3600);
    // 10 less the price of 10 leaves just the growth: at 10 an hour, six seconds bring about
    // 0.017.
    EXPECT_GE(store.get_float("MyEnergy"), 0.f);
    EXPECT_EQ(store.get_int("GameMode"), 0);
    // Gold grows as well, at 25 an hour: about 0.042 in six seconds.
    EXPECT_NEAR(store.get_float("MyGold"), 2000.f, 6 * 25.f / 3600);
    EXPECT_EQ(store.get_int("MyGems"), 7);
    EXPECT_EQ(store.get_int("MyFans"), 31);
    EXPECT_EQ(store.get_int("MyTotalGames"), 1);
    EXPECT_EQ(online->uploads, 1);

    // Back from the match, the next one counts 2.
    store.set_float("MyEnergy", 50.f);
    online->uploads = 0;
    // The scene is built anew from the store, so a count of 2 further down shows that the first
    // match was saved and not just held in memory.
    auto& again = load();
    again.queueWait = 5;
    click("OpenPlay");
    click("Ranked");
    click("StartGame");
    ASSERT_TRUE(world.run_until([&] { return world.scene_index() == 1; }, 400));
    EXPECT_EQ(store.get_int("MyTotalGames"), 2);
    EXPECT_EQ(store.get_int("GameMode"), 1);
    EXPECT_NEAR(store.get_float("MyEnergy"), 40.f, 6 * 10.f / 3600);
}

TEST_F(Queue, TooLittleEnergyShowsNoEnergyAndChangesNothing) {
    queue_with(9.99f);
    EXPECT_TRUE(shown("NoEnergy"));
    EXPECT_FALSE(shown("QueuePanel"));
    EXPECT_EQ(
        text("StatusText"),
        "You don't have enough energy. You can either wait or exchange gems for energy to keep playing");
    // At 10 an hour, 20 s would add about 0.056 and lift 9.99 past 10. Still no match may start,
    // since the press did not open the queue.
    world.run_seconds(20);
    EXPECT_EQ(world.scene_index(), 0);
    EXPECT_EQ(store.get_int("MyTotalGames"), 0);
}

TEST_F(Queue, QueueTextsAndLeavingRestartsTheWait) {
    auto& ui = queue_with(100.f, 14);
    // The estimate is cut to whole seconds, not rounded: 12.7 shows as 12.
    ui.displayEstimate = 12.7f;
    world.run_seconds(0.5);
    EXPECT_EQ(text("QueueStatusText"), "waiting for opponent...");
    EXPECT_EQ(text("QueueEstimateText"), "Estimated waiting time: 12 sec");
    EXPECT_EQ(text("QueueTotalText"), "Total waiting time: 0 sec");
    // The dots change once a second: three at 0.5 s, one at 1.5 s, two at 2.5 s. The total is cut
    // down as well, so 2.5 s reads 2.
    world.run_seconds(1.0);
    EXPECT_EQ(text("QueueStatusText"), "waiting for opponent.");
    world.run_seconds(1.0);
    EXPECT_EQ(text("QueueStatusText"), "waiting for opponent..");
    EXPECT_EQ(text("QueueTotalText"), "Total waiting time: 2 sec");
    // This brings the queue to 10.5 s of its 14, so the user leaves before a match is due.
    world.run_seconds(8);
    click("BackToPlay");
    EXPECT_FALSE(ui.inQueue);
    EXPECT_EQ(ui.queueTimer, 0);
    EXPECT_TRUE(shown("PlayPanel"));
    click("StartGame");
    // Had the timer kept its 10.5 s, these 10 would make 20.5 and the match would have started.
    world.run_seconds(10);
    EXPECT_EQ(world.scene_index(), 0) << "the wait started again from 0";
    ASSERT_TRUE(world.run_until([&] { return world.scene_index() == 1; }, 400));
}

TEST_F(Queue, LateAndRepeatedOpponentRepliesStartOneMatchAndTakeEnergyOnce) {
    online->enemy = false;
    auto& ui = queue_with(30.f);
    // Half a second past the wait of 5: the time is up, and the missing opponent is all that holds
    // the match back.
    world.run_seconds(5.5);
    EXPECT_GT(online->get_enemy_calls, 5) << "the queue keeps asking while no opponent is stored";
    EXPECT_EQ(world.scene_index(), 0);
    // Two replies arrive in one frame, each calling for the match.
    const float before = store.get_float("MyEnergy");
    // The scene changes in the next step, so the second call still finds scene 0 running and has
    // to notice that the match is already under way. No frame runs in between, so no energy grows
    // and the amounts can be compared exactly.
    ui.ToNextScene();
    ui.ToNextScene();
    EXPECT_EQ(store.get_float("MyEnergy"), before - 10.f);
    EXPECT_EQ(store.get_int("MyTotalGames"), 1);
    world.step(1.0 / 60.0);
    EXPECT_EQ(world.scene_index(), 1);

    // A reply after the user left the queue starts nothing either.
    store.set_float("MyEnergy", 30.f);
    // enemy is still false, and one second is short of the wait, so the queue cannot start a match
    // by itself before the user leaves.
    auto& again = queue_with(30.f);
    world.run_seconds(1);
    click("BackToPlay");
    const float left = store.get_float("MyEnergy");
    again.ToNextScene();
    EXPECT_EQ(store.get_float("MyEnergy"), left);
    // A scene change would show only after a frame, so one is run before the index is checked.
    world.step(1.0 / 60.0);
    EXPECT_EQ(world.scene_index(), 0);
}

TEST_F(Queue, NoLadderYetShowsNoInternetAndKeepsQueueing) {
    online->rank_data = false;
    auto& ui = queue_with(30.f);
    world.run_seconds(6);
    EXPECT_TRUE(shown("NoInternet"));
    EXPECT_TRUE(ui.inQueue);
    // rfind with position 0 looks at the start of the text alone, so this is a prefix check.
    EXPECT_EQ(text("StatusText").rfind("Downloading server data.", 0), 0u);
    // The wait was over a second ago, so the match has to follow soon after the ladder is there.
    online->rank_data = true;
    ASSERT_TRUE(world.run_until([&] { return world.scene_index() == 1; }, 10));
}

TEST_F(Queue, WaitAndEstimateAreDrawnAtStartUp) {
    seed_team();
    auto& ui = load();
    EXPECT_EQ(ui.queueWait, std::floor(ui.queueWait));
    EXPECT_GE(ui.queueWait, 5);
    EXPECT_LE(ui.queueWait, 14);
    // The estimate lies within a quarter of the real wait: for 8 s, between 6 and 10.
    EXPECT_GE(ui.displayEstimate, ui.queueWait * 0.75f);
    EXPECT_LE(ui.displayEstimate, ui.queueWait * 1.25f);
}

TEST_F(Queue, LeagueChooserAndModeHighlight) {
    seed_team();
    auto& ui = load();
    click("OpenRank");
    EXPECT_EQ(online->ladder_builds, 1);
    click("DifferentLeague");
    EXPECT_TRUE(shown("LeagueChooser"));
    click("DifferentLeague");
    EXPECT_FALSE(shown("LeagueChooser"));
    click("DifferentLeague");
    click("SeeDiamond");
    EXPECT_FALSE(shown("LeagueChooser"));
    EXPECT_EQ(ui.curRankLadder, 4);
    // One build came from opening the ladder and one from choosing a league; opening and closing
    // the chooser added none.
    EXPECT_EQ(online->ladder_builds, 2);
    world.step(1.0 / 60.0);
    EXPECT_EQ(text("LadderName"), "Diamond");
    click("RankSearch");
    EXPECT_EQ(text("StatusText"), "Searching the ladder for a team is not available yet.");
    click("CloseRank");

    click("OpenPlay");
    world.step(1.0 / 60.0);
    EXPECT_TRUE(shown("NormalFrame"));
    EXPECT_FALSE(shown("RankedFrame"));
    click("Ranked");
    world.step(1.0 / 60.0);
    EXPECT_TRUE(shown("RankedFrame"));
    EXPECT_FALSE(shown("NormalFrame"));
    // Written without pressing a button, to show that the highlight follows the stored mode from
    // frame to frame.
    store.set_int("GameMode", 2);
    world.step(1.0 / 60.0);
    EXPECT_TRUE(shown("TourneyFrame"));
    EXPECT_FALSE(shown("RankedFrame"));
}

}  // namespace

namespace {
using QueueEnergy = mt::Scene;

TEST_F(QueueEnergy, EnergySpentElsewhereWhileQueueingNeverGoesBelowZero) {
    seed_team();
    // 12 is enough to enter the queue, but the 4 written below is not enough for the match, so the
    // check at the end of the wait has to stop it, close the queue and take nothing.
    store.set_float("MyEnergy", 12.f);
    auto& ui = load();
    ui.queueWait = 5;
    click("OpenPlay");
    click("StartGame");
    world.run_seconds(2);
    store.set_float("MyEnergy", 4.f);  // a restore or a purchase lowered it meanwhile
    world.run_seconds(5);
    EXPECT_EQ(world.scene_index(), 0);
    EXPECT_GE(store.get_float("MyEnergy"), 4.f);
    EXPECT_TRUE(shown("NoEnergy"));
    EXPECT_FALSE(ui.inQueue);
    EXPECT_EQ(store.get_int("MyTotalGames"), 0);
}

}  // namespace
