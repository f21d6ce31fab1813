// Team and player encodings: tables of the cases that matter.
#include <gtest/gtest.h>

#include <string>

#include "velkarn/profile/records.hpp"

using namespace velkarn;

TEST(Records, RolesAndStatsKeepTheirOrderAndKeyNames) {
    const char* infixes[] = {"Top", "Jung", "Mid", "Supp", "ADC"};
    for (int role = 1; role <= 5; ++role) EXPECT_EQ(role_infix(role), infixes[role - 1]);
    EXPECT_EQ(role_infix(0), "");
    EXPECT_EQ(role_infix(6), "");
    EXPECT_EQ(static_cast<int>(Role::Support), 4);
    EXPECT_EQ(player_key(2, "Stats"), "MyJungStats");
    EXPECT_EQ(player_key(5, "Name"), "MyADCName");
    EXPECT_EQ(stat_timer_key(4, 4), "SuppStatTimer4");
    EXPECT_EQ(total_stat_timer_key(4, 4), "TotalSuppStatTimer4");
    EXPECT_EQ(total_stat_timer_key(1, 1), "TotalTopStatTimer1");

    const char* stats[] = {"Agression", "LastHitting", "GameKnowledge", "TeamFighting",
                           "Laning",    "Leadership",  "MentalStrength"};
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(stat_name(n), stats[n - 1]);
    EXPECT_EQ(stat_name(8), "");
}

TEST(Records, ReadingAStatField) {
    struct Case {
        std::string stats;
        int stat;
        int expected;
    };
    const Case cases[] = {
        {"001002003004005006007", 1, 1},
        {"001002003004005006007", 4, 4},
        {"001002003004005006007", 7, 7},
        {"999000000000000000123", 1, 999},
        {"999000000000000000123", 7, 123},
        {"000000000000000000000", 3, 0},
        // Damaged strings read 0 where the field is not three digits, and never crash.
        {"", 1, 0},
        {"0010020", 3, 0},    // field cut short
        {"00100200", 3, 0},   // field cut short by one
        {"001002003", 3, 3},  // short string, field complete
        {"00a002003004005006007", 1, 0},
        {"00a002003004005006007", 2, 2},
        {"-01002003004005006007", 1, 0},
        {" 01002003004005006007", 1, 0},
        {"001002003004005006007", 0, 0},  // no such stat
        {"001002003004005006007", 8, 0},
        {"0010020030040050060079999", 7, 7},  // extra characters are ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(stat_value(c.stats, c.stat), c.expected) << c.stats << " #" << c.stat;
    EXPECT_EQ(stat_sum("001002003004005006007"), 28);
    EXPECT_EQ(stat_sum("0x1002"), 2);
}

TEST(Records, RaisingAStatByOne) {
    struct Case {
        std::string stats;
        int stat;
        std::string expected;
    };
    const Case cases[] = {
        {"000000007000000000000", 3, "000000008000000000000"},
        {"000000009000000000000", 3, "000000010000000000000"},
        {"000099000000000000000", 2, "000100000000000000000"},
        {"123456789123456789009", 7, "123456789123456789010"},
        {"000000000000000000000", 1, "001000000000000000000"},
        // 999 has no room to grow: it stays.
        {"999999999999999999999", 1, "999999999999999999999"},
        {"000000000000000000999", 7, "000000000000000000999"},
        // Damaged input: the field counts as 0, everything else is kept.
        {"0a0111222333444555666", 1, "001111222333444555666"},
        {"", 4, "000000000001000000000"},
        {"005", 1, "006000000000000000000"},
        {"001002003004005006007xy", 7, "001002003004005006008xy"},
        {"001002003004005006007", 0, "001002003004005006007"},
        {"001002003004005006007", 8, "001002003004005006007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raise_stat(c.stats, c.stat), c.expected) << c.stats << " #" << c.stat;
}

TEST(Records, RankValueDecodings) {
    struct Case {
        int value;
        LeaguePoints main_screen;
        LeaguePoints ladder;
    };
    const Case cases[] = {
        {0, {0, 0}, {0, 0}},       {100, {1, 0}, {1, 0}},    {199, {1, 99}, {1, 99}},
        {250, {2, 50}, {2, 50}},   {599, {5, 99}, {5, 99}},  {600, {6, 0}, {6, 0}},
        {699, {6, 99}, {6, 99}},   {720, {6, 20}, {6, 120}}, {745, {6, 45}, {6, 145}},
        {1234, {6, 34}, {6, 634}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(main_screen_rank(c.value), c.main_screen) << c.value;
        EXPECT_EQ(ladder_rank(c.value), c.ladder) << c.value;
    }
    const char* names[] = {"Bronze", "Silver", "Gold", "Platinum", "Diamond", "Challenger"};
    for (int league = 1; league <= 6; ++league) EXPECT_EQ(league_name(league), names[league - 1]);
    EXPECT_EQ(league_name(0), "");
    EXPECT_EQ(league_name(7), "");
}

TEST(Records, LevelProgressAndFreePoints) {
    struct Case {
        int exp;
        int level;
        float progress;
    };
    for (const Case& c : {Case{100, 1, 0.0f}, Case{199, 1, 0.99f}, Case{200, 2, 0.0f}, Case{250, 2, 0.5f},
                          Case{0, 0, 0.0f}, Case{1001, 10, 0.01f}}) {
        EXPECT_EQ(level_from_exp(c.exp), c.level) << c.exp;
        EXPECT_FLOAT_EQ(level_progress(c.exp), c.progress) << c.exp;
    }
    struct Points {
        int level;
        std::string stats;
        int free;
    };
    for (const Points& p : {Points{3, "002002002002002001001", 3}, Points{1, "000000000000000000000", 5},
                            Points{1, "005000000000000000000", 0}, Points{2, "003003003003000000000", -2}}) {
        EXPECT_EQ(free_points(p.level, p.stats), p.free) << p.stats;
    }
}

TEST(Records, FivePlayerLists) {
    const FiveValues names = {"Ann", "Bo", "Cy", "Di", "Ed"};
    EXPECT_EQ(join_five(names), "Ann,Bo,Cy,Di,Ed");
    EXPECT_EQ(split_five("Ann,Bo,Cy,Di,Ed"), names);
    const FiveValues exp = {"100", "100", "100", "100", "100"};
    EXPECT_EQ(join_five(exp), "100,100,100,100,100");
    const std::string stats(21, '0');
    EXPECT_EQ(join_five({stats, stats, stats, stats, stats}),
              stats + "," + stats + "," + stats + "," + stats + "," + stats);

    EXPECT_EQ(split_list(""), std::vector<std::string>{""});
    EXPECT_EQ(split_list("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split_five(",,,,"), (FiveValues{"", "", "", "", ""}));
    // Not five pieces: a malformed list, reported as nothing rather than guessed at.
    for (const char* bad : {"", "a,b,c,d", "a,b,c,d,e,f", "a,b,c,d,e,"}) EXPECT_FALSE(split_five(bad)) << bad;
}

TEST(Records, TeamNameAbbreviation) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Red Fox Gaming", "RFG"},
        {"Alpha Wolves", "AW"},
        {"Titans", "T"},
        {"red fox gaming", "RFG"},
        {"The Big Bad Wolves", "TBW"},  // first, second and last
        {"Alpha  Wolves", "A W"},       // two spaces: three pieces, the second initial is a space
        {"", ""},
        {"Alpha ", "A"},  // ends with a space: nothing follows it, that initial is left out
        {"Red Fox ", "RF"},
        {"Red  ", "R "},
        {" ", " "},
        {" Fox", " F"},
        {"x", "X"},
        {"Équipe Bleue", "ÉB"},   // whole characters, never half of one
        {"Ölfa über ñu", "Öüñ"},  // only ASCII changes case
        {"9 Lives", "9L"},
    };
    for (const Case& c : cases) EXPECT_EQ(abbreviate_team_name(c.name), c.expected) << '"' << c.name << '"';
}
