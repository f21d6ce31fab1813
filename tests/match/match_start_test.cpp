/*
 * Checks that a match starts with the right heroes, stats, strategy and names, and that a seeded
 * match runs the same way twice. A test builds a Match, ends the pick phase either by drafting
 * five heroes through the buttons or with the space key, and lets time run. The shared check then
 * compares both sides with what the profile in match_fixture.hpp should give them, so changes to
 * that profile must be carried over here. Settings that a test overrides have to be in the store
 * before the pick phase ends, because the heroes read them when they start.
 */
#include <gtest/gtest.h>

#include "match_fixture.hpp"
#include "velkarn/engine/render.hpp"

namespace vm = velkarn::match;
using match_test::Match;

namespace {

// The picks go in role order. The ASSERT macros here leave this function only, not the test that
// called it, so the caller goes on after a failed draft.
void draft_by_picks(Match& m, const std::array<const char*, 5>& picks) {
    auto& gm = *m.gm;
    for (int step = 5; step <= 9; ++step) {
        // The user's picks fill slots 5 to 9 on Blue and 15 to 19 on Red. The wait below is needed
        // because a slot can be pressed only when its turn has come.
        const int slot = gm.UsersTeam == 1 ? step : step + 10;
        ASSERT_TRUE(m.world->run_until(
            [&] { return gm.selectButtons[static_cast<std::size_t>(slot)]->interactable; }, 60 * 12));
        ASSERT_TRUE(m.press("Ban" + std::to_string(slot)));
        ASSERT_TRUE(m.press(picks[static_cast<std::size_t>(step - 5)]));
    }
    ASSERT_TRUE(m.world->run_until([&] { return gm.inGame; }, 60 * 25));
}

void check_started_match(Match& m, bool picked) {
    auto& gm = *m.gm;
    const int me = gm.UsersTeam, ai = 3 - me;
    // A match minute lasts six seconds, so the callers' 30 seconds show as five minutes.
    EXPECT_EQ(gm.gameTimeTxt->text, "05:00");
    const std::string& log = gm.eventLogTxt->text;
    EXPECT_NE(log.find(" Blue team has leader "), std::string::npos) << log;
    EXPECT_NE(log.find(" Red team has leader "), std::string::npos) << log;
    EXPECT_GT(m.sc->score->TimeGenGold, 0);
    // The fraction of the generated gold is cut off before the kill gold is added, and the label
    // must show that same sum.
    EXPECT_EQ(m.sc->score->BGoldTxt->text,
              std::to_string(static_cast<long long>(m.sc->score->TimeGenGold) + m.sc->score->BGold));

    // The user's five from their stat strings and strategy.
    const float user_stats[5][7] = {{50, 60, 45, 30, 15, 60, 105},
                                    {60, 75, 60, 45, 30, 10, 60},
                                    {70, 90, 75, 60, 45, 20, 45},
                                    {20, 45, 60, 75, 90, 70, 120},
                                    {80, 105, 90, 75, 60, 30, 30}};
    // For the four lanes the profile's laning values come out one higher: the stored 1, 2, 0 and 0
    // of Top, Mid, Supp and ADC become 2, 3, 1 and 1.
    const int styles[5] = {2, 2, 3, 1, 1};
    for (int r = 1; r <= 5; ++r) {
        SCOPED_TRACE("role " + std::to_string(r));
        vm::heroController* h = m.hero(me, r);
        // The first and sixth numbers of a stat string are used as they are, and the others are
        // multiplied by 1.5. Top's 50, 40, 30, 20, 10, 60, 70 becomes 50, 60, 45, 30, 15, 60, 105.
        const float* s = user_stats[r - 1];
        EXPECT_TRUE(h->started_up());
        EXPECT_EQ(h->Agression, s[0]);
        EXPECT_EQ(h->LastHitting, s[1]);
        EXPECT_EQ(h->GameKnowledge, s[2]);
        EXPECT_EQ(h->TeamFighting, s[3]);
        EXPECT_EQ(h->Laning, s[4]);
        // A fraction of less than one is added to Leadership at the start, so a range is checked
        // here instead of a value.
        EXPECT_GE(h->Leadership, s[5]);
        EXPECT_LE(h->Leadership, s[5] + 0.99f);
        EXPECT_EQ(h->MentalStrength, s[6]);
        EXPECT_EQ(h->GroupingTime, 14);
        EXPECT_EQ(h->GameFocus, 2);
        EXPECT_EQ(h->LaningStyle, styles[r - 1]);
        EXPECT_EQ(h->RoleName, gm.RoleNameList[static_cast<std::size_t>(r - 1)]);
        // The main-hero flag depends on the draft, so it is checked only when the test chose the
        // heroes itself.
        if (picked) {
            EXPECT_EQ(h->isMain, r == 1 || r == 4);  // Brakka and Lumen were drafted
        }
        EXPECT_EQ(h->counterController, m.hero(ai, r));
        EXPECT_EQ(h->FriendlyHeroes.size(), 5u);
    }
    EXPECT_EQ(m.hero(me, 1)->killPriority, 15);
    EXPECT_EQ(m.hero(me, 3)->buildingPriority, 15);
    EXPECT_EQ(m.hero(me, 4)->csPriority, 15);
    EXPECT_EQ(m.hero(me, 2)->JungleStart, 5);
    // The jungler's first point is the camp on his own side with the index stored as MyJ1Laning,
    // here 5.
    EXPECT_EQ(m.hero(me, 2)->LaneMidPoint.get(), m.sc->camps[static_cast<std::size_t>(me - 1)][5]);
    // The profile holds "Vexa, 18"; the name is the part before the comma.
    EXPECT_EQ(m.hero(me, 2)->MainHero, "Vexa");

    // The computer's five from the opponent's rank 399: budget 249, stats 3 to 6.
    for (int r = 1; r <= 5; ++r) {
        SCOPED_TRACE("computer role " + std::to_string(r));
        vm::heroController* h = m.hero(ai, r);
        EXPECT_TRUE(h->started_up());
        EXPECT_EQ(h->AIPlayerStatsToUse, 249);
        for (float v : {h->Agression, h->LastHitting, h->GameKnowledge, h->TeamFighting, h->Laning,
                        h->MentalStrength}) {
            EXPECT_GE(v, 3);
            EXPECT_LE(v, 6);
        }
        // The limit is 7 and not 6 because Leadership also carries the added fraction.
        EXPECT_LT(h->Leadership, 7);
        EXPECT_FALSE(h->isMain);
        EXPECT_EQ(h->GroupingTime, static_cast<float>(gm.AIGroupingTime));
        EXPECT_EQ(h->LaneSwap, gm.AILaneSwap);
    }
    // One leader per side, named in the log by its hero object without the side letter.
    for (int team : {1, 2}) {
        // Exactly one leader per side must exist, and the log line has to name that same hero.
        int leaders = 0;
        for (int r = 1; r <= 5; ++r)
            if (m.hero(team, r)->isLeader) {
                ++leaders;
                EXPECT_NE(log.find(std::string(team == 1 ? " Blue" : " Red") + " team has leader " +
                                   m.hero(team, r)->log_name()),
                          std::string::npos);
            }
        EXPECT_EQ(leaders, 1);
    }
}

}  // namespace

TEST(MatchStart, DraftedMatchRunsThirtySecondsWithEveryHeroStarted) {
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "user Blue" : "user Red");
        Match m(side);
        draft_by_picks(m, {"Brakka", "Murrow", "Orrin", "Lumen", "Kessra"});
        m.seconds(30);
        check_started_match(m, true);
    }
}

TEST(MatchStart, DraftedHeroesAreNamedOverTheirFiguresAndOnThePortraits) {
    const std::array<const char*, 5> picks{"Brakka", "Murrow", "Orrin", "Lumen", "Kessra"};
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "user Blue" : "user Red");
        Match m(side);
        draft_by_picks(m, picks);
        // The names are set when the match starts; these frames let them reach the labels and
        // portraits.
        m.frames(2);
        const auto& gm = *m.gm;
        for (int r = 1; r <= 5; ++r) {
            SCOPED_TRACE("role " + std::to_string(r));
            vm::heroController* mine = m.hero(side, r);
            vm::heroController* theirs = m.hero(3 - side, r);
            // The computer's pick is the name in its slot; it may be the user's hero too.
            const std::size_t ai_slot = static_cast<std::size_t>(r + 4 + (side == 1 ? 10 : 0));
            // The computer's slots are the five the user does not use: role 1 is slot 15 when the
            // user is Blue and slot 5 when the user is Red.
            const std::string ai_pick = gm.selectText[ai_slot]->text;
            ASSERT_FALSE(ai_pick.empty());
            EXPECT_EQ(mine->object().get<vk::Renderable>()->label, picks[static_cast<std::size_t>(r - 1)]);
            EXPECT_EQ(mine->pickText->text, picks[static_cast<std::size_t>(r - 1)]);
            EXPECT_EQ(theirs->object().get<vk::Renderable>()->label, ai_pick);
            EXPECT_EQ(theirs->pickText->text, ai_pick);
            // The objects keep their role names, which the event log and lookups use.
            EXPECT_EQ(m.world->find(mine->object().name()), &mine->object());
        }
        EXPECT_EQ(m.hero(side, 1)->object().name(), side == 1 ? "BTop" : "RTop");
    }
}

TEST(MatchStart, SpaceKeyMatchRunsThirtySecondsWithEveryHeroStarted) {
    // Side 0 accepts whichever side seed 11 draws, and check_started_match works out the user's
    // team for itself.
    Match m(0, 11);
    m.frames(2);
    m.world->input().keys_pressed.push_back("space");
    m.frames(1);
    m.seconds(30);
    check_started_match(m, false);
}

namespace {

// The flags record that something was seen at least once for some hero, except grouped_both, which
// needs all ten heroes.
struct Story {
    std::string log;
    bool recalled = false, chased = false, respawned = false, grouped_both = false;
    int deaths = 0;
};

// A whole early match with both sides' heroes, watched once per scaled second.
Story play(std::uint64_t seed) {
    // Ten match minutes are 60 seconds, so the user's side groups halfway through the 120 seconds
    // watched.
    Match m(0, seed, [](vk::MemoryStore& s) { s.ints["MyGrouping"] = 10; });
    m.world->input().keys_pressed.push_back("space");
    m.frames(1);
    Story s;
    std::array<bool, 10> was_dead{};
    for (int second = 0; second < 120; ++second) {
        // Five frames of 0.2 s make one second. The heroes are looked at only after these, so a
        // state that comes and goes within a second can be missed.
        for (int i = 0; i < 5; ++i) m.world->run_frames(1, 0.2);
        for (int t : {1, 2})
            for (int r = 1; r <= 5; ++r) {
                vm::heroController* h = m.hero(t, r);
                // Numbers the heroes 0 to 9: team 2, role 3 gives 5 + 3 - 1 = 7.
                const std::size_t k = static_cast<std::size_t>((t - 1) * 5 + r - 1);
                s.recalled |= h->BaseHealingz && h->isAlive;
                s.chased |= h->ChasingHero;
                if (h->thisDied) was_dead[k] = true;
                // Being alive counts as a respawn only for a hero seen dead at an earlier look.
                if (was_dead[k] && h->isAlive) s.respawned = true;
            }
    }
    s.grouped_both = true;
    for (int t : {1, 2})
        for (int r = 1; r <= 5; ++r) {
            s.grouped_both &= m.hero(t, r)->hasGrouped;
            s.deaths += m.hero(t, r)->deaths;
        }
    s.log = m.gm->eventLogTxt->text;
    return s;
}

}  // namespace

// Lanes, recalls, grouping, chases, kills and respawns, told by the log; the seed decides all.
TEST(MatchStory, SeededMatchTellsTheSameStoryTwice) {
    // The events are required first, so that the comparison below is not between two matches in
    // which nothing happened.
    const Story a = play(22);
    EXPECT_TRUE(a.recalled);
    EXPECT_TRUE(a.chased);
    EXPECT_TRUE(a.respawned);
    EXPECT_TRUE(a.grouped_both);
    EXPECT_GT(a.deaths, 0);
    for (const char* line : {" team has leader ", " leader commands to group up\n", " died\n"})
        EXPECT_NE(a.log.find(line), std::string::npos) << line << "\n" << a.log;
    const Story b = play(22);
    // Compares the whole log, so any choice that does not come from the seed, such as one
    // depending on time or memory addresses, would break this.
    EXPECT_EQ(a.log, b.log);
    EXPECT_EQ(a.deaths, b.deaths);
}

TEST(MatchStart, UnreadableStatStringPlaysWithZeroStats) {
    Match m(1);
    // One digit short of the 21 that seven numbers need. The store is changed after the scene has
    // loaded, which works because the strings are read at the heroes' start.
    m.store.strings["MyTopStats"] = "05004003002001006007";  // 20 digits
    m.store.strings["MyMidOthers"] = "Nyxe";                 // no comma: the whole text
    m.world->input().keys_pressed.push_back("space");
    m.frames(2);
    vm::heroController* top = m.hero(1, 1);
    ASSERT_TRUE(top->started_up());
    // Leadership must be exactly 0 too: a string that cannot be read gets no added fraction.
    for (float v : {top->Agression, top->LastHitting, top->GameKnowledge, top->TeamFighting, top->Laning,
                    top->Leadership, top->MentalStrength})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(m.hero(1, 3)->MainHero, "Nyxe");
    EXPECT_EQ(m.hero(1, 2)->Agression, 60);  // the others read as usual
}

TEST(MatchStart, LaneSwapJungleStartAndPrioritiesFromStrategy) {
    struct Case {
        int swap;
        int mid_lane_style;  // "MyMLaning"
        int mid_building_start;
        float mid_building_after;
    };
    // Mid's building priority starts at 3 and ends at 15 in the first case. A start of 4 with the
    // same lane style stays 4, and a start of 3 with style 0 stays 3.
    for (const auto& c : {Case{1, 2, 3, 15}, Case{0, 2, 4, 4}, Case{0, 0, 3, 3}}) {
        SCOPED_TRACE(c.swap);
        Match m(1, 1, [&](vk::MemoryStore& s) {
            s.ints["MySwap"] = c.swap;
            s.ints["MyMLaning"] = c.mid_lane_style;
        });
        // Has to be set before the space key, because the start of the match works out the final
        // priority from it.
        m.hero(1, 3)->buildingPriority = static_cast<float>(c.mid_building_start);
        m.world->input().keys_pressed.push_back("space");
        m.frames(2);
        vm::heroController* top = m.hero(1, 1);
        vm::heroController* adc = m.hero(1, 5);
        vm::heroController* mid = m.hero(1, 3);
        // Checks both directions at once: with the swap on, the routes must be the swap routes,
        // and with it off they must not be.
        EXPECT_EQ(top->WayPoints == top->SwapWayPoints, c.swap == 1);
        EXPECT_EQ(adc->WayPoints == adc->SwapWayPoints, c.swap == 1);
        // The starting route is the one before the swap: the grouping decision walks it.
        EXPECT_NE(top->startingWPs, top->SwapWayPoints);
        // Mid takes no part in the swap, so its route stays the starting one in every case.
        EXPECT_EQ(mid->WayPoints, mid->startingWPs);
        EXPECT_EQ(mid->buildingPriority, c.mid_building_after);
        // The intention line of a laner points at its route's first point.
        const auto& line = m.platform.lines.at("BMid");
        EXPECT_NEAR(line.to.x, mid->WayPoints[0]->position().x, 1e-3);
    }
}
