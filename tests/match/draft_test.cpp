/*
 * Drives the pick phase as a user would, by pressing named buttons and running frames, and reads
 * the results from the manager and the scene's texts and images. Steps 5 to 9 are the five picks
 * of each side, and step 10 is the wait before the match. Slots 5 to 9 belong to Blue and 15 to 19
 * to Red, so the same step maps to a different slot for each side. Small checks of the name and
 * clock formats come first, followed by the header, full drafts, running out of time, the space
 * key, the guide texts and the list layout.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "match_fixture.hpp"
#include "velkarn/engine/ui_layout.hpp"

namespace vm = velkarn::match;
using match_test::Match;

TEST(Abbreviation, InitialsOfFirstSecondAndLastWords) {
    // With more than three words the middle ones are dropped: "a b c d" gives A, B and D. Letters
    // are raised to capitals, and a trailing space adds no empty word.
    const std::pair<const char*, const char*> cases[] = {
        {"Solo", "S"},      {"Red Fox", "RF"}, {"Red Fox Gaming", "RFG"},
        {"a b c d", "ABD"}, {"", ""},          {"x ", "X"},
    };
    for (auto [name, abbr] : cases) EXPECT_EQ(vm::gamemanager::abbreviation(name), abbr) << name;
}

TEST(MatchClock, MinutesAndRoundedSeconds) {
    // Minutes are cut off while seconds are rounded, with no carry between them, so 59.5 reads
    // 00:60. Minutes run past 59 without turning into hours.
    const std::pair<float, const char*> cases[] = {
        {0, "00:00"},   {59.4f, "00:59"}, {59.5f, "00:60"}, {59.99f, "00:60"},
        {300, "05:00"}, {3599, "59:59"},  {6000, "100:00"},
    };
    for (auto [t, text] : cases) EXPECT_EQ(vm::gamemanager::format_clock(t), text) << t;
}

TEST(MatchLoad, HeaderStrategyAndRanksFromTheProfile) {
    for (int side : {1, 2}) {
        Match m(side);
        m.frames(1);
        auto& gm = *m.gm;
        EXPECT_EQ(gm.TeamNameAbbr, "RFG");
        EXPECT_EQ(gm.EnemyTeamNameAbbr, "ABD");
        EXPECT_EQ(gm.myLeague, 6);
        EXPECT_EQ(gm.myPoints, 45);
        EXPECT_EQ(gm.enemyLeague, 3);
        EXPECT_EQ(gm.enemyPoints, 99);
        // The rank joins league and points: 3 * 100 + 99.
        EXPECT_EQ(gm.AIRank, 399);
        // Header entries come in Blue and Red pairs, so the user's index is 0 or 1 and the
        // opponent's is the other. The same offset is reused at +2 and +5.
        const std::size_t mine = side == 1 ? 0 : 1, theirs = 1 - mine;
        for (std::size_t k : {mine, mine + 2}) EXPECT_EQ(gm.UITxtList[k]->text, "RFG");
        for (std::size_t k : {theirs, theirs + 2}) EXPECT_EQ(gm.UITxtList[k]->text, "ABD");
        EXPECT_EQ(gm.UITxtList[mine + 5]->text, "45");
        EXPECT_EQ(gm.UITxtList[theirs + 5]->text, "99");
        EXPECT_EQ(gm.UIImgList[mine]->sprite, "flag_3");
        EXPECT_EQ(gm.UIImgList[theirs + 2]->sprite, "flag_7");
        EXPECT_EQ(gm.UIImgList[mine + 5]->sprite, "league_challenger");
        EXPECT_EQ(gm.UIImgList[theirs + 5]->sprite, "league_gold");
        EXPECT_EQ(gm.UITxtList[4]->text, "*You have 12 gems");
        EXPECT_EQ(gm.UserAllStats, (std::vector<float>{14, 2, 0, 2, 2, 3, 1, 1, 5}));
        EXPECT_NE(std::find(gm.AIGroupingOptions.begin(), gm.AIGroupingOptions.end(), gm.AIGroupingTime),
                  gm.AIGroupingOptions.end());
        EXPECT_GE(gm.AIwaitTime, 3);
        EXPECT_LE(gm.AIwaitTime, 7);
        EXPECT_FLOAT_EQ(m.audio.music_volume, 0.2f);
        EXPECT_EQ(m.audio.music, "arena_theme");
        // The user's heroes are marked; the other side's portraits cannot be pressed.
        for (int r = 1; r <= 5; ++r) {
            EXPECT_TRUE(m.hero(side, r)->isPlayerTeam);
            EXPECT_FALSE(m.hero(3 - side, r)->isPlayerTeam);
            EXPECT_FALSE((side == 1 ? gm.RedCharButtons : gm.BlueCharButtons)[static_cast<std::size_t>(r - 1)]
                             ->interactable);
        }
        EXPECT_FALSE(m.world->find_any(side == 1 ? "HeroChooserR" : "HeroChooserB")->active_self());
        EXPECT_EQ(gm.THeroList.size(), 8u);
        EXPECT_EQ(gm.HeroListButtons.size(), 40u);
        EXPECT_FALSE(gm.eventLogUI->active_self());
    }
}

TEST(MatchLoad, TournamentHidesTheExitButtons) {
    Match m;
    // A fresh scene read with the key set.
    m.store.ints["InATournament"] = 1;
    // The fixture has already loaded the scene once without the key, so it is loaded again. The
    // manager must then be looked up afresh, because the fixture's pointer was taken from the
    // earlier scene.
    m.world->load_scene_now(1);
    auto* gm = m.world->find_any("GameManager")->get<vm::gamemanager>();
    EXPECT_FALSE(gm->exitButton->active_self());
    EXPECT_FALSE(gm->exitButton2->active_self());
}

namespace {

// Which pick slots are open: the set of interactive entries of selectButtons.
std::vector<int> open_slots(const vm::gamemanager& gm) {
    // The returned numbers are indexes into selectButtons, which has gaps, hence the null check
    // before interactable is read.
    std::vector<int> out;
    for (int i = 0; i < 20; ++i)
        if (gm.selectButtons[static_cast<std::size_t>(i)] &&
            gm.selectButtons[static_cast<std::size_t>(i)]->interactable)
            out.push_back(i);
    return out;
}

// Runs frames until the computer's pick for `step` is in (its slot text is set).
void wait_for_computer(Match& m, int slot) {
    // The helper must return void for ASSERT_TRUE to compile, and a failure ends only the helper,
    // not the calling test. It relies on the pick being shown as text, so it cannot be used when
    // VersusAI is off.
    ASSERT_TRUE(m.world->run_until(
        [&] { return !m.gm->selectText[static_cast<std::size_t>(slot)]->text.empty(); }, 60 * 11));
}

}  // namespace

// The whole draft, step by step, for each side: who picks when, which slot is open, the timer and
// the turn indicator.
TEST(Draft, BothSidesPickInTurn) {
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "user Blue" : "user Red");
        Match m(side);
        auto& gm = *m.gm;
        m.frames(1);
        auto* indicator = m.world->find_any("TurnIndicator");
        // The indicator stands at -365 for Blue and 365 for Red; Blue opens the draft whichever
        // side the user has.
        EXPECT_EQ(indicator->local_position.x, -365);
        const char* picks[5] = {"Toruk", "Murrow", "Orrin", "Halcy", "Kessra"};
        for (int step = 5; step <= 9; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int user_slot = side == 1 ? step : step + 10, ai_slot = side == 1 ? step + 10 : step;
            if (side == 2) {
                // The computer picks first; the user's slot opens only after it.
                EXPECT_TRUE(open_slots(gm).empty());
                wait_for_computer(m, ai_slot);
                m.frames(1);
                EXPECT_EQ(indicator->local_position.x, 365);  // the user's (Red) turn
            }
            EXPECT_EQ(open_slots(gm), std::vector<int>{user_slot});
            EXPECT_EQ(gm.curStep, step);
            // Just after the slot opens the clock is still close to its full 16 seconds, so time
            // spent by the computer is not taken from the user.
            EXPECT_GT(gm.Timer, 15.9f);
            ASSERT_TRUE(m.press("Ban" + std::to_string(user_slot)));
            EXPECT_TRUE(gm.HeroList->active_self());
            ASSERT_TRUE(m.press(picks[step - 5]));
            EXPECT_FALSE(gm.HeroList->active_self());
            EXPECT_FALSE(
                m.world->find_any(picks[step - 5])->active_self());  // the picked hero leaves the list
            EXPECT_EQ(gm.selectText[static_cast<std::size_t>(user_slot)]->text, picks[step - 5]);
            EXPECT_TRUE(open_slots(gm).empty());
            // The user's last pick on Red ends the draft at once.
            EXPECT_FLOAT_EQ(gm.Timer, side == 2 && step == 9 ? 11 : 16);
            // ChosenHeroes holds the user's picks only: one after step 5, five after step 9.
            EXPECT_EQ(gm.ChosenHeroes.size(), static_cast<std::size_t>(step - 4));
            if (side == 1) {
                EXPECT_EQ(indicator->local_position.x, 365);  // Red's turn
                // A step ends with Red's pick. A Blue user therefore stays on the same step until
                // the computer answers, while a Red user's pick moves it on at once.
                EXPECT_EQ(gm.curStep, step);
                wait_for_computer(m, ai_slot);
                m.frames(1);
                if (step < 9) {
                    EXPECT_EQ(indicator->local_position.x, -365);
                }
            } else {
                EXPECT_EQ(gm.curStep, step + 1);
                if (step < 9) {
                    EXPECT_EQ(indicator->local_position.x, -365);  // Blue (the computer) next
                }
            }
            // The computer drew from the step's role list.
            const auto& roles = step == 5   ? gm.THeroList
                                : step == 6 ? gm.JHeroList
                                : step == 7 ? gm.MHeroList
                                : step == 8 ? gm.SHeroList
                                            : gm.AHeroList;
            const std::string ai_pick = gm.selectText[static_cast<std::size_t>(ai_slot)]->text;
            EXPECT_NE(std::find(roles.begin(), roles.end(), ai_pick), roles.end()) << ai_pick;
        }
        EXPECT_EQ(gm.curStep, 10);
        EXPECT_EQ(gm.ChosenHeroes, (std::vector<std::string>{"Toruk", "Murrow", "Orrin", "Halcy", "Kessra"}));
        EXPECT_GT(gm.Timer, 10.9f);
        // The wait before the match starts at 11 seconds. A Red user's last pick leaves it at
        // exactly 11, and a Blue user sees it one frame later, so both bounds are needed.
        EXPECT_LE(gm.Timer, 11.f);
        EXPECT_EQ(indicator->local_position.x, 365);
        EXPECT_EQ(indicator->child(0)->get<vk::UIImage>()->color, gm.col3);
        EXPECT_FALSE(gm.inGame);
        // Eleven seconds later the match starts at 00:00.
        ASSERT_TRUE(m.world->run_until([&] { return gm.inGame; }, 60 * 12));
        EXPECT_FALSE(gm.PBPhase->active_self());
        EXPECT_TRUE(gm.heroes->active_self());
        EXPECT_LE(gm.gameTime, 0.2f);
        EXPECT_EQ(gm.gameTimeTxt->text, "00:00");
        // Six seconds of play show one minute, so the match clock runs ten times as fast as the
        // world.
        m.seconds(6);
        EXPECT_EQ(gm.gameTimeTxt->text, "01:00");
    }
}

TEST(Draft, ComputerPicksStayHiddenWithoutVersusAI) {
    Match m(1);
    m.gm->VersusAI = false;
    m.frames(1);
    ASSERT_TRUE(m.press("Ban5"));
    ASSERT_TRUE(m.press("Toruk"));
    // The slot's text stays empty in this mode, so the step number is the only sign that the
    // computer has picked.
    ASSERT_TRUE(m.world->run_until([&] { return m.gm->curStep == 6; }, 60 * 11));
    EXPECT_EQ(m.gm->selectText[15]->text, "");
    EXPECT_EQ(open_slots(*m.gm), std::vector<int>{6});
}

TEST(Draft, RoleFiltersShowPickedHeroesAgain) {
    Match m(1);
    m.frames(1);
    ASSERT_TRUE(m.press("Ban5"));
    ASSERT_TRUE(m.press("Toruk"));
    EXPECT_FALSE(m.world->find_any("Toruk")->active_self());
    // The filter decides by role alone, so it brings back a hero that picking had hidden. Its
    // number 1 lights image 7, and the full list lights image 12.
    m.gm->AdjustHeroList("Top", 1);
    EXPECT_TRUE(m.world->find_any("Toruk")->active_self());
    EXPECT_FALSE(m.world->find_any("Nightfang")->active_self());
    EXPECT_EQ(m.gm->UIImgList[7]->color, m.gm->selButton);
    EXPECT_EQ(m.gm->UIImgList[8]->color, m.gm->unSelButton);
    m.gm->HeroListAll();
    EXPECT_TRUE(m.world->find_any("Nightfang")->active_self());
    EXPECT_EQ(m.gm->UIImgList[12]->color, m.gm->selButton);
}

TEST(Draft, PicksOutOfTurnAreIgnored) {
    Match m(1);
    m.frames(1);
    ASSERT_TRUE(m.press("Ban5"));
    ASSERT_TRUE(m.press("Toruk"));
    m.gm->HeroMenuOnOff();  // the list can be opened during the computer's turn
    // It does not matter whether the button accepts the press; the check fails only if a press
    // went through and changed the number of picks.
    EXPECT_FALSE(m.press("Brakka") && m.gm->ChosenHeroes.size() != 1);
    EXPECT_EQ(m.gm->ChosenHeroes.size(), 1u);
    EXPECT_TRUE(m.world->find_any("Brakka")->active_self());
}

TEST(Draft, OutOfTimeFreezesThenRandomPicksOrLeaving) {
    Match m(1);
    m.frames(1);
    m.seconds(15.8);
    EXPECT_FALSE(m.gm->OutOfTime->active_self());
    // Together this is 16.1 seconds, just past the limit, where 15.8 was still inside it.
    m.seconds(0.3);
    EXPECT_TRUE(m.gm->OutOfTime->active_self());
    // Time is slowed to a thousandth rather than stopped, and each way out of the panel has to set
    // it back.
    EXPECT_DOUBLE_EQ(m.world->time().time_scale, 0.001);
    EXPECT_EQ(m.gm->TimerTxt->text, "0");
    ASSERT_TRUE(m.press("ContinueWithRandomPicks"));
    EXPECT_DOUBLE_EQ(m.world->time().time_scale, 1);
    EXPECT_EQ(m.gm->curStep, 10);
    ASSERT_EQ(m.gm->ChosenHeroes.size(), 5u);
    for (int step = 5; step <= 9; ++step) {
        // The random picks fill the user's slots and the computer's slots alike, for all five
        // steps.
        EXPECT_FALSE(m.gm->selectText[static_cast<std::size_t>(step)]->text.empty());
        EXPECT_FALSE(m.gm->selectText[static_cast<std::size_t>(step + 10)]->text.empty());
    }
    EXPECT_EQ(m.gm->ChosenHeroes[1], m.gm->selectText[6]->text);
    ASSERT_TRUE(m.world->run_until([&] { return m.gm->inGame; }, 60 * 12));

    Match leave(2);
    bool menu_loaded = false;
    leave.world->add_scene(0, [&](vk::World&) { menu_loaded = true; });
    leave.frames(1);
    // On Red the clock for the user's pick starts after the computer's first pick.
    ASSERT_TRUE(leave.world->run_until([&] { return leave.gm->OutOfTime->active_self(); }, 60 * 30));
    EXPECT_FALSE(leave.gm->selectText[5]->text.empty());
    ASSERT_TRUE(leave.press("LeaveOutOfTime"));
    leave.frames(1);
    EXPECT_TRUE(menu_loaded);
    EXPECT_EQ(leave.store.ints["ComingFromGame"], 1);
    // Leaving during the draft sets the return flag but does not create a count of played games.
    EXPECT_EQ(leave.store.ints.count("Games"), 0u);
}

TEST(Draft, SpaceKeyStartsTheMatchWithRandomPicks) {
    Match m(2);
    m.frames(1);
    m.world->input().keys_pressed.push_back("space");
    m.frames(1);
    EXPECT_TRUE(m.gm->inGame);
    // The jump goes straight to step 10 and starts the match in the same frame, without the 11
    // second wait that follows a finished draft.
    EXPECT_EQ(m.gm->curStep, 10);
    ASSERT_EQ(m.gm->ChosenHeroes.size(), 5u);
    for (const auto& n : m.gm->ChosenHeroes)
        EXPECT_NE(std::find(m.gm->AllHeroList.begin(), m.gm->AllHeroList.end(), n), m.gm->AllHeroList.end());
    EXPECT_TRUE(m.gm->heroes->active_self());
    // A second press does nothing more.
    m.world->input().keys_pressed.push_back("space");
    m.frames(1);
    EXPECT_EQ(m.gm->ChosenHeroes.size(), 5u);
    // The user's portraits carry the picks' names on their strips; the computer picked none.
    EXPECT_TRUE(m.world->find_any("RTopPickBack")->active_self());
    EXPECT_EQ(m.hero(2, 1)->pickText->text, m.gm->ChosenHeroes[0]);
    EXPECT_FALSE(m.world->find_any("BTopPickBack")->active_self()) << "no strip without a name";
}

TEST(Draft, SpaceOnTheOutOfTimePanelIsRandomPicksAndTheClockRunsAgain) {
    Match m(1);
    m.frames(1);
    ASSERT_TRUE(m.world->run_until([&] { return m.gm->OutOfTime->active_self(); }, 60 * 30));
    m.world->input().keys_pressed.push_back("space");
    m.frames(1);
    EXPECT_FALSE(m.gm->OutOfTime->active_self());
    EXPECT_DOUBLE_EQ(m.world->time().time_scale, 1) << "the draft's freeze is lifted";
    ASSERT_EQ(m.gm->ChosenHeroes.size(), 5u);
    ASSERT_TRUE(m.world->run_until([&] { return m.gm->inGame; }, 60 * 12));
    // A minute later the match clock has run ten match minutes, not a fraction of a second.
    m.seconds(60);
    // Sixty seconds at ten times speed give about 600, with a little slack below. With the freeze
    // still on, the clock would reach only about 0.6.
    EXPECT_GE(m.gm->gameTime, 590.f) << m.gm->gameTimeTxt->text;
}

TEST(DraftGuide, SaysWhoseTurnAndWhatToPickThenShowsBothLineUpsUntilStartNow) {
    const std::string dot = " \xC2\xB7 ";
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "user Blue" : "user Red");
        // The player's name is stored through the setup callback, so it is already there when the
        // scene reads the profile.
        Match m(side, 1, [](vk::MemoryStore& s) { s.strings["MyTopName"] = "Ari"; });
        auto& gm = *m.gm;
        auto text = [&](const char* name) { return m.world->find_any(name)->get<vk::UIText>()->text; };
        m.frames(1);
        EXPECT_EQ(text("DraftTurn"), side == 1 ? "Your pick: Top" : "Blue is picking: Top");
        EXPECT_NE(text("DraftAdvice").find(std::string("You play ") + (side == 1 ? "Blue" : "Red")),
                  std::string::npos);
        EXPECT_NE(text("DraftAdvice").find("Ari plays Brakka best"), std::string::npos)
            << "the player's main hero";
        // Each hero's row gives its role, the role's numbers, and whether it is a player's main hero
        // (the one thing that sets heroes of a role apart).
        auto info = [&](const char* hero) {
            return m.world->find_any(hero)->find_child("Info")->get<vk::UIText>()->text;
        };
        const std::string top = info("Ironveil");
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // row begins with the role.
        EXPECT_EQ(top.rfind("Top" + dot, 0), 0u) << top;
        EXPECT_NE(top.find(" health, "), std::string::npos) << top;
        // Two heroes of the same role have the same text up to the player's note, so one row
        // serves as the expected prefix of the other.
        EXPECT_EQ(info("Brakka"), top + dot + "Ari's main hero");
        EXPECT_EQ(info("Lumen").rfind("Support" + dot, 0), 0u);
        EXPECT_NE(info("Lumen").find("heals"), std::string::npos) << info("Lumen");

        // Brakka is picked for Top because it is Ari's main hero, which the line-up note further
        // down depends on.
        const char* picks[5] = {"Brakka", "Murrow", "Orrin", "Halcy", "Kessra"};
        const char* roles[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
        for (int step = 5; step <= 9; ++step) {
            const int user_slot = side == 1 ? step : step + 10, ai_slot = side == 1 ? step + 10 : step;
            if (side == 2) wait_for_computer(m, ai_slot);
            m.frames(1);
            EXPECT_EQ(text("DraftTurn"), std::string("Your pick: ") + roles[step - 5]);
            ASSERT_TRUE(m.press("Ban" + std::to_string(user_slot)));
            ASSERT_TRUE(m.press(picks[step - 5]));
            m.frames(1);
            if (side == 1) {
                EXPECT_EQ(text("DraftTurn"), std::string("Red is picking: ") + roles[step - 5]);
                wait_for_computer(m, ai_slot);
            }
        }
        m.frames(1);
        ASSERT_EQ(gm.curStep, 10);
        vk::GameObject* lineups = m.world->find_any("LineUps");
        ASSERT_TRUE(lineups->active_in_hierarchy());
        EXPECT_EQ(text("DraftTurn"), "Both line-ups are set");
        // At least one frame has passed since the wait began at 11, so the remaining time is just
        // under 11 and the display cuts it to 10.
        EXPECT_EQ(text("LineUpsCountdown"), "The match starts in 10 s");
        const std::string mine = side == 1 ? "Blue" : "Red", theirs = side == 1 ? "Red" : "Blue";
        EXPECT_EQ(text((mine + "LineUp").c_str()), mine + dot + "Red Fox Gaming");
        EXPECT_EQ(text((theirs + "LineUp").c_str()), theirs + dot + "A B C D");
        EXPECT_EQ(text((mine + "LineUpPick0").c_str()), "Top  Brakka" + dot + "Ari");
        EXPECT_NE(text((mine + "LineUpNote0").c_str()).find("main hero"), std::string::npos);
        EXPECT_EQ(text((mine + "LineUpPick4").c_str()), "ADC  Kessra");
        // Line-up rows count from 0 and roles from 1, so row 2 is role 3, the Mid hero. The
        // computer's pick is random and has to be asked from the manager.
        EXPECT_EQ(text((theirs + "LineUpPick2").c_str()), "Mid  " + gm.picked_hero(3 - side, 3));
        // One press starts the match in that frame; the line-ups leave with the pick phase.
        ASSERT_TRUE(m.press("StartMatchNow"));
        m.frames(1);
        EXPECT_TRUE(gm.inGame);
        EXPECT_FALSE(lineups->active_in_hierarchy());
        EXPECT_EQ(gm.gameTimeTxt->text, "00:00");
    }
}

TEST(Draft, ARoleFilterShowsItsHeroesFromTheTopOfTheList) {
    Match m(1);
    m.frames(1);
    ASSERT_TRUE(m.press("Ban5"));
    ASSERT_TRUE(m.press("ADC"));  // the filter: its heroes were at the list's end
    m.frames(1);
    vk::UiLayout layout;
    // The layout is built after the filter and one frame, so the rectangles describe the shortened
    // list.
    layout.build(*m.world);
    vk::Rect list, first, second;
    ASSERT_TRUE(layout.drawn_rect(m.world->find_any("HeroScroll"), list));
    ASSERT_TRUE(layout.drawn_rect(m.world->find_any(m.gm->AHeroList[0]), first));
    ASSERT_TRUE(layout.drawn_rect(m.world->find_any(m.gm->AHeroList[1]), second));
    EXPECT_FLOAT_EQ(first.y, list.y);
    // Rows must follow one another downwards; the 1 allows for a small overlap from rounding.
    EXPECT_GT(second.y, first.y + first.h - 1);
    vk::Rect hidden;
    // No hero has been picked yet, so the filter alone accounts for this row not being drawn.
    EXPECT_FALSE(layout.drawn_rect(m.world->find_any(m.gm->THeroList[0]), hidden));
}
