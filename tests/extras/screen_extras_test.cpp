/*
 * Tests the match history, achievements, settings, shop, tutorial and the builder that creates
 * their interface. Most tests fill the store of a Screen, call load(), run some frames, then click
 * a button or call a component and compare the store with what the interface holds. The order
 * matters, because values meant to be seen at load must be in the store before load() runs. Text,
 * progress and page rules are also checked directly without a screen, and the builder is tried in
 * a bare world. Reloads are imitated by copying one Screen's store into a new Screen.
 */
#include <gtest/gtest.h>

#include "../common/log_capture.hpp"
#include "fixture.hpp"
#include "velkarn/economy/event_timer_daily.hpp"
#include "velkarn/engine/scene_tape.hpp"
#include "velkarn/management/achievements_panel.hpp"
#include "velkarn/management/history_list.hpp"
#include "velkarn/management/settings_sounds.hpp"
#include "velkarn/management/shop_panel.hpp"
#include "velkarn/management/tutorial_script.hpp"

using namespace velkarn::management;
using extras_test::Screen;

namespace {
// Joins the three main texts of each row into "result|enemy|mode", in child order, so that a test
// can compare a whole row with one string.
std::vector<std::string> history_rows(Screen& s) {
    std::vector<std::string> out;
    vk::GameObject* content = s.comp<HistoryList>()->HistoryContentHolder.get();
    for (auto* row : content->children()) {
        auto* h = row->get<history>();
        out.push_back(h->WinOrLoss->text + "|" + h->EnemyTeamName->text + "|" + h->ModeAndPoints->text);
    }
    return out;
}
}  // namespace

TEST(History, RowTextsForRankedAndEventEntries) {
    vk::MemoryStore store;
    // H4 holds the ranked points, and 999 marks an event. Only for an event does H4Won decide the
    // result: 15 points read as a win although won is 0. Zero points count as a loss and keep the
    // minus sign, "-0".
    struct Case {
        int h;
        int won;
        const char* wl;
        const char* mode;
    } cases[] = {
        {-13, 0, "Loss", "Ranked   -13 pts"},
        {0, 0, "Loss", "Ranked   -0 pts"},
        {15, 0, "Win", "Ranked   +15 pts"},
        {999, 1, "Win", "Event"},
        {999, 0, "Loss", "Event"},
    };
    for (const Case& c : cases) {
        store.set_int("H4", c.h);
        store.set_int("H4Won", c.won);
        store.set_string("H4Enemy", "Iron Tide");
        HistoryTexts t = history_texts(store, 4);
        EXPECT_EQ(t.win_or_loss, c.wl) << c.h;
        EXPECT_EQ(t.mode, c.mode) << c.h;
        EXPECT_EQ(t.enemy, "VS. Iron Tide");
    }
}

TEST(History, ListShowsTheLastTenNewestFirst) {
    // The three sizes cover an empty list, a short one and one above the limit of ten.
    for (int entries : {0, 3, 12}) {
        SCOPED_TRACE(entries);
        Screen s;
        s.store.set_int("HEntries", entries);
        // Thirteen entries are written whatever HEntries says, so the list has to trust the
        // counter. With HEntries at 12 the rows run from entry 12 down to entry 3, and entry 13
        // must not appear.
        for (int k = 1; k <= 13; ++k) {
            s.store.set_int("H" + std::to_string(k), k);
            s.store.set_string("H" + std::to_string(k) + "Enemy", "Team" + std::to_string(k));
        }
        s.load();
        ASSERT_TRUE(s.built) << s.error;
        auto rows = history_rows(s);
        const int want = std::min(entries, 10);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(want));
        for (int j = 0; j < want; ++j)
            EXPECT_EQ(rows[static_cast<std::size_t>(j)], "Win|VS. Team" + std::to_string(entries - j) +
                                                             "|Ranked   +" + std::to_string(entries - j) +
                                                             " pts");
        // Rows stack downwards, the newest on top.
        if (want >= 2) {
            auto kids = s.comp<HistoryList>()->HistoryContentHolder->children();
            EXPECT_LT(kids[0]->get<vk::UIRect>()->rect.y, kids[1]->get<vk::UIRect>()->rect.y);
        }
    }
}

TEST(History, RowsOfferAReplayOnlyForAPlayableRecord) {
    // Entry 1 was written before replays were kept, entry 2 has a good record, entry 3 a damaged one.
    Screen s;
    s.store.set_int("HEntries", 3);
    for (int k = 1; k <= 3; ++k) {
        s.store.set_int("H" + std::to_string(k), 999);
        s.store.set_string("H" + std::to_string(k) + "Enemy", "Iron Tide");
    }
    // An empty tape, written out by SceneTape itself, is enough to count as a playable record.
    s.store.set_string("H2Replay", vk::SceneTape{}.to_text());
    s.store.set_string("H2Score", "12 - 7");
    s.store.set_string("H2Time", "31:20");
    s.store.set_string("H2Date", "12-25-2026");
    // This text is valid JSON, but its actions go from frame 5 back to frame 2, so the record is
    // refused for its order and not for its syntax.
    s.store.set_string(
        "H3Replay",
        R"({"random":[1,2,3,4],"time_scale":1,"reads":{"i":{},"f":{},"s":{}},"actions":[{"at":5},{"at":2}]})");
    // The capture has to exist before load(), or a message logged while the list is being filled
    // would be missed.
    velkarn::testing::LogCapture log;
    s.load();
    ASSERT_TRUE(s.built) << s.error;
    // The newest entry comes first, so kids[0] is entry 3, kids[1] is entry 2 and kids[2] is entry
    // 1.
    auto kids = s.comp<HistoryList>()->HistoryContentHolder->children();
    ASSERT_EQ(kids.size(), 3u);
    auto replay_shown = [](vk::GameObject* row) { return row->get<history>()->ReplayButton->active_self(); };
    EXPECT_FALSE(replay_shown(kids[0])) << "a damaged record offers nothing";
    EXPECT_TRUE(replay_shown(kids[1]));
    EXPECT_FALSE(replay_shown(kids[2])) << "an old entry has no replay";
    EXPECT_NE(
        log.text().find("entry 3 has a replay record that cannot be played (actions out of frame order)"),
        std::string::npos)
        << log.text();
    EXPECT_EQ(kids[1]->get<history>()->Details->text, "Kills 12 - 7     Time 31:20     12-25-2026");
    EXPECT_EQ(kids[2]->get<history>()->Details->text, "");
    EXPECT_EQ(kids[2]->get<history>()->ModeAndPoints->text, "Event") << "an old entry still reads as before";
}

TEST(Achievements, AimsAtTheirEdges) {
    struct Case {
        int index;
        const char* key;
        int below, at;
    } cases[] = {
        {2, "MyTeamRank", 299, 300},   {3, "WinsInARow", 4, 5},          {5, "MyTotalGames", 99, 100},
        {9, "MatchesWatched", 24, 25}, {4, "MarketPlayersBought", 0, 1}, {7, "DailyBonusClaims", 4, 5},
    };
    // Each aim is tried one step below its limit and exactly at it, which catches a comparison
    // that is off by one. A fresh store per case keeps the keys from affecting each other.
    for (const Case& c : cases) {
        vk::MemoryStore store;
        store.set_int(c.key, c.below);
        EXPECT_FALSE(achievement_progress(c.index, store, 0).met) << c.key;
        store.set_int(c.key, c.at);
        EXPECT_TRUE(achievement_progress(c.index, store, 0).met) << c.key;
    }
    vk::MemoryStore store;
    // Index 1 is measured by the third argument and not by a store key, so the empty store makes
    // no difference here.
    EXPECT_FALSE(achievement_progress(1, store, 9999).met);
    EXPECT_TRUE(achievement_progress(1, store, 10000).met);
    store.set_int("MyTeamRank", 299);
    // The bar is filled by a rounded factor: 299 * 0.0033333 is about 0.9967, nearly full while
    // the aim is still unmet.
    EXPECT_FLOAT_EQ(achievement_progress(2, store, 0).fill, 299.f * 0.0033333f);
    EXPECT_GT(achievement_progress(2, store, 0).fill, 0.99f);
}

TEST(Achievements, RankClaimShowsAtThreeHundredAndPaysOnce) {
    for (int rank : {299, 300}) {
        SCOPED_TRACE(rank);
        Screen s;
        s.new_team();
        s.store.set_int("MyTeamRank", rank);
        s.load();
        s.world.run_frames(2);
        auto* a = s.comp<Achievements>();
        EXPECT_EQ(a->ClaimButtons[2]->active_self(), rank >= 300);
        EXPECT_EQ(a->ClaimAchievements, rank >= 300 ? 1 : 0);
        EXPECT_NEAR(a->ProgressBars[2]->fill_amount, rank * 0.0033333f, 1e-6);
        // At rank 299 there is nothing to claim, so the rest of the body applies to rank 300 only.
        if (rank < 300) continue;
        EXPECT_TRUE(s.shown("ClaimAchievementNotif"));
        EXPECT_EQ(a->ClaimTxt->text, "1");
        s.ui->ShowPanel(4, true);
        // Sounds recorded so far are dropped, so that played[0] below belongs to the claim.
        s.audio.played.clear();
        // The button names count from one and the arrays from zero: ClaimAch3 pays
        // RewardAmount[2], sets hasClaimed2 and hides Achievement2.
        ASSERT_TRUE(s.click("ClaimAch3"));
        // The new team owns 5 gems, and the reward is added to them in the store and in the
        // interface's own copy alike.
        EXPECT_EQ(s.store.get_int("MyGems"), 5 + a->RewardAmount[2]);
        EXPECT_EQ(s.ui->Gems, 5 + a->RewardAmount[2]);
        EXPECT_EQ(s.store.get_int("hasClaimed2"), 1);
        EXPECT_FALSE(s.shown("Achievement2"));
        ASSERT_FALSE(s.audio.played.empty());
        EXPECT_EQ(s.audio.played[0].clip, "ui_click");
        // The badge keeps its number until the next load.
        EXPECT_EQ(a->ClaimAchievements, 1);
        // The row is hidden by now, so the method is called directly. A second call must leave the
        // gems unchanged.
        a->ClaimAch3();
        EXPECT_EQ(s.store.get_int("MyGems"), 5 + a->RewardAmount[2]);
    }
}

TEST(Achievements, ClaimsPersistAcrossLoads) {
    Screen first;
    first.new_team();
    first.store.set_int("MyFans", 10000);
    first.load();
    first.world.run_frames(1);
    first.ui->ShowPanel(4, true);
    ASSERT_TRUE(first.click("ClaimAch2"));
    const int gems = first.store.get_int("MyGems");

    Screen again;
    // The saved data is copied before load(), so the second screen starts from what the first one
    // wrote, including the claim.
    again.store = first.store;
    again.load();
    again.world.run_frames(2);
    auto* a = again.comp<Achievements>();
    EXPECT_FALSE(again.world.find_any("Achievement1")->active_self());
    EXPECT_EQ(a->ClaimAchievements, 0);
    EXPECT_EQ(again.store.get_int("MyGems"), gems);
}

TEST(Achievements, TeamLevelsFollowExperience) {
    Screen s;
    s.new_team();
    // A level is the experience divided by 100 and rounded down, so 1999 gives 19. The sum of 99
    // is one short of the aim.
    const int exp[5] = {2050, 1999, 2000, 2500, 1500};  // levels 20 + 19 + 20 + 25 + 15 = 99
    for (int i = 0; i < 5; ++i) s.store.set_int(std::string("My") + kRoles[i] + "Exp", exp[i]);
    s.load();
    s.world.run_frames(1);
    EXPECT_EQ(s.store.get_int("MyJungLevel"), 19);
    EXPECT_EQ(s.comp<Achievements>()->ClaimAchievements, 0);
    // The experience changes on a running screen with no reload. The level becomes 20, the sum
    // reaches 100, and the claim button at index 6 appears.
    s.store.set_int("MyJungExp", 2000);
    s.world.run_frames(2);
    EXPECT_EQ(s.store.get_int("MyJungLevel"), 20);
    EXPECT_TRUE(s.comp<Achievements>()->ClaimButtons[6]->active_self());
}

TEST(Settings, VolumesCycleInTensAndClickAtTheNewVolume) {
    struct Case {
        // A click adds ten, stops at 100 and starts again from 0 after that. An uneven 95 becomes
        // 100 and not 105.
        int from, to;
    } cases[] = {{30, 40}, {90, 100}, {95, 100}, {100, 0}, {0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Screen s;
        s.store.set_int("soundsVolume", c.from);
        s.store.set_int("musicVolume", c.from);
        s.store.set_string("MyTeamName", "X");
        s.load();
        s.ui->ShowPanel(6, true);
        s.audio.played.clear();
        ASSERT_TRUE(s.click("ChangeSoundsVolume"));
        EXPECT_EQ(s.store.get_int("soundsVolume"), c.to);
        EXPECT_EQ(s.ui->soundsVolume, c.to);
        // Exactly one sound is expected, and it is played after the change: going from 30 to 40
        // clicks at 0.4. Going from 100 to 0 still records a click, at volume 0.
        ASSERT_EQ(s.audio.played.size(), 1u);
        EXPECT_FLOAT_EQ(s.audio.played[0].volume, static_cast<float>(c.to) / 100.f);
        ASSERT_TRUE(s.click("ChangeMusicVolume"));
        EXPECT_EQ(s.store.get_int("musicVolume"), c.to);
    }
}

TEST(Settings, SevenNamedInterfaceSounds) {
    Screen s;
    s.load();
    s.ui->soundsVolume = 50;
    auto* set = s.comp<SettingsSounds>();
    // PlaySound counts from 1 while kInterfaceClips counts from 0, so PlaySound(1) plays
    // kInterfaceClips[0].
    for (int k = 1; k <= 7; ++k) set->PlaySound(k);
    ASSERT_EQ(s.audio.played.size(), 7u);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(s.audio.played[static_cast<std::size_t>(k)].clip, kInterfaceClips[k]);
        EXPECT_FLOAT_EQ(s.audio.played[static_cast<std::size_t>(k)].volume, 0.5f);
    }
}

TEST(Shop, GrantsAndBoosts) {
    Screen s;
    s.new_team();
    s.store.set_float("MyEnergy", 37.5f);
    s.load();
    // The numbers are running totals, not single grants, so the steps depend on their order. For
    // example, BigGems lifts the gems from 15 to 65, which is a grant of 50, and BigCash lifts the
    // gold from 4000 to 14000.
    struct Step {
        const char* button;
        int gems;
        float gold;
        int fans;
    } steps[] = {{"SmallGems", 15, 2000, 50},
                 {"BigGems", 65, 2000, 50},
                 {"SmallCash", 65, 4000, 50},
                 {"BigCash", 65, 14000, 50},
                 {"AMarketingCampaign", 65, 14000, 550}};
    for (const Step& st : steps) {
        // The shop is opened again before every step, so a purchase that closes it does not stop
        // the next click.
        s.ui->ShowPanel(3, true);
        ASSERT_TRUE(s.click(st.button)) << st.button;
        EXPECT_EQ(s.store.get_int("MyGems"), st.gems) << st.button;
        EXPECT_FLOAT_EQ(s.store.get_float("MyGold"), st.gold) << st.button;
        EXPECT_EQ(s.store.get_int("MyFans"), st.fans) << st.button;
    }
    EXPECT_FALSE(s.ui->Panel(3)->active_self());  // the campaign closes the shop
    s.ui->ShowPanel(3, true);
    // Energy is held both by the interface and in the store. Both are put back to 37.5, so that a
    // reading of 100 in either must come from the boost.
    s.ui->Energy = 37.5f;
    s.store.set_float("MyEnergy", 37.5f);
    ASSERT_TRUE(s.click("AnEnergyBoost"));
    EXPECT_EQ(s.store.get_float("MyEnergy"), 100.f);
    EXPECT_EQ(s.ui->Energy, 100.f);
    EXPECT_FALSE(s.world.find("WatchVideoAdvCoins"));
}

TEST(Shop, StatsResetFreesEveryPointAndEndsTraining) {
    Screen s;
    s.new_team();
    s.store.set_int("MyTopExp", 400);  // level 4: 20 points
    // The text holds three digits for each of seven stats: 3, 2, 1, 4, 1, 2 and 1, which makes 14
    // of the 20 points spent.
    s.store.set_string("MyTopStats", "003002001004001002001");
    // Stat 2 is in training with 500 of 3600 left, while stat 1 holds 1e9, the value that every
    // timer checked after the reset must have.
    s.store.set_float("TopStatTimer2", 500.f);
    s.store.set_float("TotalTopStatTimer2", 3600.f);
    s.store.set_float("TopStatTimer1", 1e9f);
    s.store.set_float("TotalTopStatTimer1", 1e9f);
    s.load();
    // The interface keeps its own copy of the timers, counted from zero, so index 1 belongs to
    // TopStatTimer2. The reset has to clear this copy as well as the stored one.
    s.ui->TopStatTimers[1] = 500.f;
    s.ui->ShowPanel(3, true);
    ASSERT_TRUE(s.click("APlayerStatsReset"));
    EXPECT_EQ(s.store.get_string("MyTopStats"), "000000000000000000000");
    EXPECT_EQ(s.store.get_float("TopStatTimer2"), 1e9f);
    EXPECT_EQ(s.store.get_float("TotalADCStatTimer7"), 1e9f);
    EXPECT_EQ(s.ui->TopStatTimers[1], 1e9f);
    // The reset gives back points but leaves the experience alone, so the level and its 20 points
    // remain.
    EXPECT_EQ(s.store.get_int("MyTopExp"), 400);
    EXPECT_TRUE(s.ui->Panel(9)->active_self());
    EXPECT_FALSE(s.ui->Panel(3)->active_self());
    // The free points are worked out for the chosen player, so a player is selected and the info
    // refreshed before they are read.
    s.ui->curPlayerCh = "Top";
    s.ui->UpdatePlayerInfo();
    EXPECT_EQ(s.ui->availablePoints, 20);
    EXPECT_EQ(s.ui->pointsAvail, 20);
}

TEST(Shop, RenamingChangesNamesOnlyWhenAllAreFilledAndClean) {
    // An empty status means that no message is checked for that case. The third case is refused
    // because of the comma inside a name, not because a name is empty.
    struct Case {
        std::vector<std::string> names;
        bool saved;
        std::string status;
    } cases[] = {
        {{"Nox", "Vale", "Quin", "Rho", ""}, false, "Please give your ADC player a name."},
        {{"", "Vale", "Quin", "Rho", "Sol"}, false, "Please give your Top player a name."},
        {{"Nox", "Va,le", "Quin", "Rho", "Sol"}, false, ""},
        {{"Nox", "Vale", "Quin", "Rho", "Sol"}, true, ""},
    };
    for (const Case& c : cases) {
        Screen s;
        s.new_team();
        s.load();
        s.ui->ShowPanel(3, true);
        ASSERT_TRUE(s.click("APlayerNamesReset"));
        ASSERT_TRUE(s.ui->Panel(32)->active_self());
        // Input fields 6 to 10 hold the five new names, with Top first and ADC last.
        for (std::size_t i = 0; i < 5; ++i) s.ui->UIInputFields[6 + i]->type(c.names[i]);
        ASSERT_TRUE(s.click("SaveNewNames"));
        // Saving is all or nothing: one bad name keeps the old names of all players, even those
        // whose new name was fine. The first and last player are looked at here.
        EXPECT_EQ(s.store.get_string("MyTopName"), c.saved ? "Nox" : "Ama");
        EXPECT_EQ(s.store.get_string("MyADCName"), c.saved ? "Sol" : "Eli");
        EXPECT_EQ(s.ui->Panel(32)->active_self(), !c.saved);
        if (!c.status.empty() && s.ui->DebuggerText) {
            EXPECT_EQ(s.ui->DebuggerText->text, c.status);
        }
        EXPECT_EQ(s.ui->EverythingOK, c.saved);
    }
}

TEST(Tutorial, WalksFromTheStartTestToTheEnd) {
    Screen s;
    s.new_team();
    s.store.set_int("SeenTutorial", 0);
    s.store.set_int("IsLoggedIn", 0);
    s.load();
    auto* t = s.comp<TutorialScript>();
    // Several frames pass so that a start that wrongly ignores the log-in flag would have time to
    // happen.
    s.world.run_frames(3);
    EXPECT_EQ(t->TutorialPage, 0);  // not logged in: no tutorial yet
    s.store.set_int("IsLoggedIn", 1);
    s.world.run_frames(1);
    EXPECT_EQ(s.store.get_int("SeenTutorial"), 1);
    EXPECT_TRUE(t->isTutorial);
    EXPECT_EQ(t->TutorialPage, 1);
    // find_any() also returns inactive objects, so find() is the call that tells whether a page is
    // showing.
    EXPECT_TRUE(s.world.find("TutorialPage0"));
    // The daily bonus button is locked while the tutorial runs.
    EXPECT_FALSE(s.world.find_any("ClaimDailyBonus")->get<vk::UIButton>()->interactable);

    auto tap = [&] {
        s.world.input().primary_pressed = true;
        s.world.run_frames(1);
    };
    tap();
    tap();
    EXPECT_EQ(t->TutorialPage, 3);  // page 2 is an action page
    EXPECT_TRUE(t->needClick);
    tap();
    tap();
    EXPECT_EQ(t->TutorialPage, 3);  // taps do nothing on an action page
    // The lower-bar button (entry 3) is the one made pressable; an unrelated one is not.
    ASSERT_TRUE(t->AllUIButtons[30]);
    EXPECT_FALSE(t->AllUIButtons[30]->interactable);
    // A reported press hides the action page at once and sets needWait. The next page only comes
    // after a pause, which the 1.6 seconds below are long enough to cover.
    t->DidNeedClick();
    EXPECT_TRUE(t->needWait);
    EXPECT_FALSE(s.world.find("TutorialPage2"));
    t->DidNeedClick();  // a second report during the pause skips nothing
    s.world.run_seconds(1.6);
    EXPECT_EQ(t->TutorialPage, 4);
    EXPECT_TRUE(s.world.find("TutorialPage3"));

    // Walk the rest: action pages by a reported press, explanation pages by a tap.
    while (t->isTutorial) {
        if (t->needClick) {
            t->DidNeedClick();
            s.world.run_seconds(1.6);
        } else {
            tap();
        }
        // The frame limit ends the test if the tour gets stuck on a page, since the loop has no
        // other way out.
        ASSERT_LT(s.world.time().frame, 100000);
    }
    EXPECT_EQ(t->TutorialPage, 0);
    // Entries of AllUIButtons can be null, so each is tested before use. After the tour, every
    // button that exists must be pressable again.
    for (auto& b : t->AllUIButtons) {
        if (b) {
            EXPECT_TRUE(b->interactable);
        }
    }
    for (auto& p : t->TutorialPages) EXPECT_FALSE(p->active_self());
    EXPECT_FALSE(s.world.find("TutAim"));
}

TEST(Tutorial, PressesWithoutARunningTutorialOrOnExplanationPagesChangeNothing) {
    Screen s;
    s.new_team();
    s.store.set_int("SeenTutorial", 1);
    s.load();
    auto* t = s.comp<TutorialScript>();
    t->DidNeedClick();
    // Two seconds are longer than the pause after a reported press, so a page change that was
    // wrongly scheduled would show up by now.
    s.world.run_seconds(2);
    EXPECT_EQ(t->TutorialPage, 0);
    EXPECT_FALSE(t->needWait);
    t->StartTutorial();
    s.world.run_frames(1);
    EXPECT_EQ(t->TutorialPage, 1);
    t->DidNeedClick();  // page 0 explains; a refresh from code must not skip it
    s.world.run_seconds(2);
    EXPECT_EQ(t->TutorialPage, 1);
    EXPECT_TRUE(s.world.find("TutorialPage0"));
}

TEST(Tutorial, PageTable) {
    // The two lists together cover pages 0 to 21 with no page in both.
    for (int p : {2, 3, 4, 7, 9, 11, 12, 14, 16, 19}) EXPECT_TRUE(tutorial_is_action_page(p)) << p;
    for (int p : {0, 1, 5, 6, 8, 10, 13, 15, 17, 18, 20, 21}) EXPECT_FALSE(tutorial_is_action_page(p)) << p;
    EXPECT_EQ(tutorial_page_rule(2).pointer, 3);
    EXPECT_EQ(tutorial_page_rule(9).buttons, (std::vector<int>{18, 19, 20, 21, 22}));
    EXPECT_EQ(tutorial_page_rule(19).buttons, (std::vector<int>{34}));
    // A number beyond the pages listed above yields an empty button list.
    EXPECT_TRUE(tutorial_page_rule(25).buttons.empty());
}

TEST(ExtrasBuilder, BrokenContentIsRefusedBeforeAnythingIsBuilt) {
    ExtrasContent good;
    std::string err;
    ASSERT_TRUE(load_extras_content(VELKARN_TEST_ASSETS_DIR, good, err)) << err;
    // Six copies of working content each get one defect, so a refusal can only be due to that
    // defect.
    std::vector<ExtrasContent> bad(6, good);
    bad[0].extras["achievements"][0].erase("text");
    bad[1].extras["tutorial"]["pages"] = nlohmann::json::array({"only one page"});
    bad[2].daily.erase("EndTime");
    bad[3].market["names"] = nlohmann::json::array();
    bad[4].extras.erase("shop");
    bad[5].layout["rects"].erase("ShopItem");
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        vk::World w;
        auto& canvas = w.create("Canvas");
        auto& m = w.create("UIManager");
        m.add<uimanager>();
        // The count is taken after the canvas and manager are made, so any further object must
        // come from the builder.
        const std::size_t before = w.object_count();
        std::string why;
        EXPECT_FALSE(build_extras_ui(w, canvas, m, bad[i], &why));
        EXPECT_FALSE(why.empty());
        // For the missing rectangle, the message must also name the entry, so that the content's
        // author can find it.
        if (i == 5) {
            EXPECT_NE(why.find("\"ShopItem\""), std::string::npos) << why;
        }
        // A refused build leaves no trace: no object is added, and the manager still has only its
        // uimanager. This holds only if all content is checked before the first object is created.
        EXPECT_EQ(w.object_count(), before);
        EXPECT_EQ(m.components().size(), 1u);
    }
}

TEST(Tutorial, ReplayFromTheSettingsPanel) {
    Screen s;
    s.new_team();
    s.store.set_int("SeenTutorial", 1);
    s.load();
    auto* t = s.comp<TutorialScript>();
    s.ui->ShowPanel(6, true);
    ASSERT_TRUE(s.click("ReplayTutorial"));
    EXPECT_FALSE(s.ui->Panel(6)->active_self());
    EXPECT_TRUE(t->isTutorial);
    EXPECT_EQ(t->TutorialPage, 1);
    t->StartTutorial();  // a second start while running skips nothing
    EXPECT_EQ(t->TutorialPage, 1);
}

TEST(Tutorial, ATourCutOffByAReloadStartsOverOnceAndNotAfterItsEnd) {
    Screen first;
    first.new_team();
    first.store.set_int("SeenTutorial", 0);
    first.store.set_int("IsLoggedIn", 1);
    first.load();
    first.world.run_frames(1);
    // Starting the tour has already set SeenTutorial to 1, so that flag alone cannot bring the
    // tour back on the next screen.
    ASSERT_TRUE(first.comp<TutorialScript>()->isTutorial);

    // The screen reloads (a new team's ladder entry): the log-in flag starts at 0 again.
    Screen second;
    second.store = first.store;
    second.store.set_int("IsLoggedIn", 0);
    second.load();
    auto* t = second.comp<TutorialScript>();
    // The interrupted tour still has to wait for the log-in, so nothing may start during these
    // frames.
    second.world.run_frames(2);
    EXPECT_FALSE(t->isTutorial);
    second.store.set_int("IsLoggedIn", 1);
    second.world.run_frames(1);
    EXPECT_TRUE(t->isTutorial);
    EXPECT_EQ(t->TutorialPage, 1);
    while (t->isTutorial) {
        if (t->needClick) {
            t->DidNeedClick();
            second.world.run_seconds(1.6);
        } else {
            second.world.input().primary_pressed = true;
            second.world.run_frames(1);
        }
    }
    // TutorialRunning must be 0 once the tour has reached its end, so that the next load does not
    // take it for an interrupted one.
    EXPECT_EQ(second.store.get_int("TutorialRunning"), 0);

    // The copied store still has IsLoggedIn at 1, so it is the finished tour and not a missing
    // log-in that keeps the tutorial from starting.
    Screen third;
    third.store = second.store;
    third.load();
    third.world.run_frames(2);
    EXPECT_FALSE(third.comp<TutorialScript>()->isTutorial);
}

TEST(Tutorial, TheDailyBonusWindowDoesNotOpenTheButtonTheTourLocks) {
    Screen s;
    s.new_team();
    s.store.set_int("SeenTutorial", 1);
    s.load();
    auto* t = s.comp<TutorialScript>();
    vk::GameObject* daily = s.world.find_any("ClaimDailyBonus");
    auto* timer = daily->get<velkarn::economy::TimeTimer>();
    auto* button = daily->get<vk::UIButton>();
    t->StartTutorial();
    // The event window is open: its timer opens the button every frame.
    timer->enableButton("Event Started!");
    EXPECT_FALSE(button->interactable) << "the tour's page does not ask for it";
    EXPECT_EQ(timer->timeLabel->text, "Event Started!") << "the countdown still shows";
    while (t->isTutorial) {
        if (t->needClick) t->DidNeedClick();
        // A tap is sent only outside the pause. During the pause 100 frames run at once to get
        // past it, otherwise a single frame does.
        s.world.input().primary_pressed = !t->needWait;
        s.world.run_frames(t->needWait ? 100 : 1);
        ASSERT_LT(s.world.time().frame, 100000);
    }
    // The same call that left the button locked during the tour now makes it pressable.
    timer->enableButton("Event Started!");
    EXPECT_TRUE(button->interactable) << "after the tour the window opens it";
}
