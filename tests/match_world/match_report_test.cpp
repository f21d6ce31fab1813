// The match report: the most valuable player's formula, and a whole seeded match whose report
// agrees with the scoreboard and with what the result wrote to the profile.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "scripted_match.hpp"
#include "sim_core.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/match/match_report.hpp"
#include "velkarn/match/match_scene.hpp"
#include "velkarn/match/score_script.hpp"

using namespace velkarn::match;

TEST(MatchReport, MvpScoreByTheStatedFormula) {
    struct Case {
        HeroLine h;
        double score;
    };
    auto line = [](int k, int d, int a, int cs, float heroes, float build, float heal) {
        HeroLine h;
        h.kills = k, h.deaths = d, h.assists = a, h.creep_score = cs;
        h.damage_to_heroes = heroes, h.damage_to_structures = build, h.healing = heal;
        return h;
    };
    const Case cases[] = {
        {line(0, 0, 0, 0, 0, 0, 0), 0},
        {line(1, 0, 0, 0, 0, 0, 0), 3},
        {line(0, 1, 0, 0, 0, 0, 0), -1.5},
        {line(0, 0, 1, 0, 0, 0, 0), 2},
        {line(0, 0, 0, 20, 0, 0, 0), 1},
        {line(0, 0, 0, 0, 400, 800, 400), 3},
        {line(5, 2, 7, 140, 2000, 1600, 0), 15 - 3 + 14 + 7 + 5 + 2},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(mvp_score(c.h), c.score);
}

TEST(MatchReport, TheMvpComesFromTheWinnersAndATieGoesToTheLowerRole) {
    std::vector<HeroLine> heroes(4);
    heroes[0].side = 1, heroes[0].role = 1, heroes[0].kills = 2;
    heroes[1].side = 1, heroes[1].role = 2, heroes[1].kills = 2;
    heroes[2].side = 2, heroes[2].role = 1, heroes[2].kills = 9;
    heroes[3].side = 2, heroes[3].role = 2, heroes[3].deaths = 4;
    EXPECT_EQ(pick_mvp(heroes, 1), 0);
    EXPECT_EQ(pick_mvp(heroes, 2), 2);
    EXPECT_EQ(pick_mvp(heroes, 0), -1);
    EXPECT_EQ(pick_mvp({}, 1), -1);
}

TEST(MatchReport, AWholeMatchAgreesWithTheScoreboardAndWithWhatTheResultWrote) {
    for (std::uint64_t seed : {21u, 4u}) {
        SCOPED_TRACE(seed);
        const Ending e = play(seed, "{\"speed\":4}\n");
        ASSERT_EQ(e.rc, 0) << e.err;
        const nlohmann::json& r = e.report;
        ASSERT_TRUE(r.is_object());
        ASSERT_EQ(r["heroes"].size(), 10u);
        const int winner = r["winner"];
        ASSERT_TRUE(winner == 1 || winner == 2);
        // Kills and gold per side add up to the scoreboard's last minute.
        const nlohmann::json& last = r["minutes"].back();
        int kills[2] = {0, 0}, deaths[2] = {0, 0};
        long long gold[2] = {0, 0};
        double to_heroes = 0, to_structures = 0, healing = 0;
        for (const auto& h : r["heroes"]) {
            const int s = h["side"].get<int>() - 1;
            kills[s] += h["kills"].get<int>();
            deaths[s] += h["deaths"].get<int>();
            gold[s] += h["gold"].get<long long>();
            to_heroes += h["damage_to_heroes"].get<double>();
            to_structures += h["damage_to_structures"].get<double>();
            healing += h["healing"].get<double>();
            // Space drafts only the user's side; the computer's then has no named picks.
            if (h["side"] == r["users_team"]) {
                EXPECT_NE(h["hero"], "-");
            }
            EXPECT_GE(h["level"].get<int>(), 1);
        }
        EXPECT_EQ(kills[0], last["kills"][0]);
        EXPECT_EQ(kills[1], last["kills"][1]);
        // The charts beside the gold lead end on the same counts, each side on its own line.
        auto n = [&](const char* k, int side) { return std::to_string(last[k][side].get<int>()); };
        EXPECT_EQ(e.kills_title, "Kills by minute: Blue " + n("kills", 0) + ", Red " + n("kills", 1));
        EXPECT_EQ(e.taken_title, "Towers + inhibitors: Blue " + n("towers", 0) + " + " + n("inhibitors", 0) +
                                     ", Red " + n("towers", 1) + " + " + n("inhibitors", 1));
        EXPECT_LE(kills[0], deaths[1]) << "every kill is a death; towers and minions kill too";
        EXPECT_LE(kills[1], deaths[0]);
        EXPECT_NEAR(static_cast<double>(gold[0] - gold[1]), last["gold_difference"].get<double>(), 10)
            << "the side's gold is its heroes' gold, up to the shared part's rounding";
        EXPECT_GT(to_heroes, 0);
        EXPECT_GT(to_structures, 0);
        EXPECT_GT(healing, 0);
        // The MVP is on the winning side; the nexus is the last mark, taken by the winner.
        const int mvp = r["mvp"];
        ASSERT_GE(mvp, 0);
        EXPECT_EQ(r["heroes"][static_cast<std::size_t>(mvp)]["side"], winner);
        ASSERT_FALSE(r["marks"].empty());
        EXPECT_EQ(r["marks"].back()["what"], "nexus");
        EXPECT_EQ(r["marks"].back()["side"], winner);
        // What changed for the team is what the result wrote.
        const nlohmann::json& team = r["team"];
        const char* roles[] = {"Top", "Jung", "Mid", "Supp", "ADC"};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(team["players"][i]["exp_after"], e.profile[std::string("My") + roles[i] + "Exp"]);
            EXPECT_EQ(team["players"][i]["exp_before"], 100) << "the profile's start";
        }
        EXPECT_EQ(team["rank"][0], 450);
        EXPECT_EQ(team["rank"][1], e.profile["MyTeamRank"]);
        EXPECT_EQ(team["fans"][1], e.profile["MyFans"]);
        EXPECT_EQ(team["gems"][0].get<int>() - team["gems"][1].get<int>(), 3) << "watching cost 3 gems";
        EXPECT_EQ(team["gems"][1], e.profile["MyGems"]);
    }
}
