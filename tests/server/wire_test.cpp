/*
 * Pins down the text that game and server exchange: which names are allowed, how numbers are read,
 * and how team lists and account replies are laid out. Tables of good and bad input go through the
 * checks and parsers, and sample records are formatted and parsed back to equal values. The parts
 * lean on each other, since the separators of the lists and replies are characters that names may
 * not hold.
 */
#include <gtest/gtest.h>

#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace w = velkarn::wire;

// The checks return a reason for refusal, so an empty optional means the name is accepted.
TEST(WireNames, TeamAndPlayerNameRules) {
    struct Case {
        std::string name;
        bool team_ok;
        bool player_ok;
    };
    const std::string n32(32, 'a');
    const std::string n33(33, 'a');
    // The limit counts characters: counted in bytes, this name would be refused like n33.
    const std::string accented32 = std::string("\xC3\xA9") + std::string(31, 'b');  // 32 characters, 33 bytes
    const Case cases[] = {
        {"Red Fox Gaming", true, true},
        {"   ", true, true},  // spaces only is still a name
        {"", false, false},
        {n32, true, true},
        {n33, false, false},
        {accented32, true, true},
        {"Semi;colon", false, false},
        {"Bar|red", false, false},
        {"Key:value", false, false},
        {"Comma,Name", true, false},
        {"Tab\there", false, false},
        {"New\nline", false, false},
        {std::string("Del\x7F"), false, false},
        {std::string("C1\xC2\x85"), false, false},    // U+0085, a C1 control
        {std::string("Bad\xFF"), false, false},       // not UTF-8
        {std::string("Cut\xE2\x82"), false, false},   // truncated sequence
        {std::string("Over\xC0\xAF"), false, false},  // overlong "/"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto team = w::check_team_name(c.name);
        const auto player = w::check_player_name(c.name);
        EXPECT_EQ(!team.has_value(), c.team_ok) << team.value_or("");
        EXPECT_EQ(!player.has_value(), c.player_ok) << player.value_or("");
        if (team) {
            EXPECT_FALSE(team->empty());
        }
    }
    // The reason names the offending character. A comma is refused only in player names, which an
    // account reply joins with commas.
    EXPECT_EQ(*w::check_team_name("a;b"), "Team name may not contain ';'");
    EXPECT_EQ(*w::check_player_name("a,b"), "Player name may not contain ','");
}

TEST(WireTeamList, FormatsAndReadsBackLikeTheGame) {
    const std::vector<w::TeamRecord> recs = {{1, 650, "Red Fox", 3, 12, 1}, {2, 120, "Titans", 0, 0, 2}};
    const auto text = w::format_team_list(recs);
    // The closing "end" has no semicolon after it, and the parser drops whatever follows the last
    // one.
    EXPECT_EQ(text,
              "ID:1|Rank:650|Team Name:Red Fox|Team Flag:3|Games:12|RankPosition:1;"
              "ID:2|Rank:120|Team Name:Titans|Team Flag:0|Games:0|RankPosition:2;end");
    EXPECT_EQ(w::parse_team_list(text), recs);
    // Keys in any order, an ID 0 record skipped without shifting the rest, the last piece ignored.
    int bad = -1;
    // Of the five records, 5 and 6 are kept, 0 is skipped without counting as bad, 7 is bad for
    // its rank "x", and 8 is ignored because no semicolon ends it. That leaves two records and a
    // bad count of 1.
    const auto got = w::parse_team_list(
        "Games:4|Team Flag:2|RankPosition:9|Team Name:A|Rank:300|ID:5;"
        "ID:0|Rank:1|Team Name:Z|Team Flag:0|Games:0|RankPosition:0;"
        "ID:6|Rank:200|Team Name:B|Team Flag:1|Games:2|RankPosition:10;"
        "ID:7|Rank:x|Team Name:C|Team Flag:1|Games:2|RankPosition:11;"
        "ID:8|Rank:100|Team Name:D|Team Flag:1|Games:2|RankPosition:12",
        &bad);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (w::TeamRecord{5, 300, "A", 2, 4, 9}));
    EXPECT_EQ(got[1].name, "B");
    EXPECT_EQ(bad, 1);
    EXPECT_TRUE(w::parse_team_list("").empty());
}

// The key is passed with its colon, and the third argument comes back when the key is absent.
TEST(WireTeamList, FieldReaderKeepsPreviousValueWhenKeyMissing) {
    EXPECT_EQ(w::get_data_value("ID:4|Rank:250", "Rank:", "old"), "250");
    EXPECT_EQ(w::get_data_value("ID:4|Rank:250", "Games:", "old"), "old");
    EXPECT_EQ(w::get_data_value("", "Rank:", "old"), "old");
    EXPECT_EQ(w::get_data_value("Team Name:Red Fox", "Team Name:"), "Red Fox");
}

TEST(WireNumbers, StrictParsing) {
    EXPECT_EQ(w::parse_int("42"), 42);
    EXPECT_EQ(w::parse_int("-7"), -7);
    EXPECT_EQ(w::parse_int("+7"), 7);
    // A number too large for the type is refused, not wrapped or clamped. The sign pairs matter
    // because a single plus is accepted, and skipping it must not let a second sign through.
    for (const char* bad :
         {"", "+", "-", "4x", " 4", "4.0", "99999999999999999999", "+-5", "++5", "-+5", "+ 5"}) {
        EXPECT_FALSE(w::parse_int(bad).has_value()) << bad;
    }
    // 99.5 and 99.25 are exact in binary, so comparing them for equality is sound.
    EXPECT_EQ(w::parse_decimal("99.5"), 99.5);
    for (const char* bad : {"", "1e5", "nan", "inf", "1.2.3x", "--1", "+-5", "-+5"}) {
        EXPECT_FALSE(w::parse_decimal(bad).has_value()) << bad;
    }
    EXPECT_EQ(w::format_decimal(2000), "2000");
    EXPECT_EQ(w::format_decimal(99.25), "99.25");
}

TEST(WireAccountReply, RoundTripAndRefusals) {
    w::AccountReply r;
    r.password = "pw";
    r.team_name = "Red Fox";
    r.flag = 7;
    r.names = {"A", "B", "C", "D", "E"};
    r.icons = {1, 2, 3, 4, 5};
    r.stats = {"000000000000000000001", "000000000000000000002", "000000000000000000003",
               "000000000000000000004", "000000000000000000005"};
    r.exp = {100, 200, 300, 400, 500};
    r.gems = 5;
    r.energy = 99.5;
    r.gold = 2000;
    r.fans = 50;
    r.rank = 100;
    r.tournament_level = 2;
    r.token = "abc";
    const auto text = w::format_account_reply(r);
    EXPECT_EQ(text.substr(0, 16), "pw;Red Fox;7;A,B");
    // Three leading fields, four player lists, six numbers and the token make 14, which puts the
    // token at index 13, where token_of() in the test support looks for it.
    EXPECT_EQ(w::split(text, ';').size(), 14u);
    EXPECT_EQ(w::parse_account_reply(text), r);

    struct Bad {
        std::string text;
        std::string reason_part;
    };
    // The last three rows have 13 fields, without a token, and each reason must point at the
    // broken value instead of the count. "field 2" counts from zero: it is the flag, here "x".
    const Bad bad[] = {
        {"Wrong password.", "fields"},
        {"pw;T;x;A,B,C,D,E;1,2,3,4,5;s,s,s,s,s;1,1,1,1,1;5;100;2000;50;100;0", "field 2"},
        {"pw;T;1;A,B,C,D;1,2,3,4,5;s,s,s,s,s;1,1,1,1,1;5;100;2000;50;100;0", "five"},
        {"pw;T;1;A,B,C,D,E;1,2,3,4,5;s,s,s,s,s;1,1,1,1,1;5;lots;2000;50;100;0", "energy"},
    };
    for (const auto& b : bad) {
        std::string why;
        EXPECT_FALSE(w::parse_account_reply(b.text, &why).has_value()) << b.text;
        EXPECT_NE(why.find(b.reason_part), std::string::npos) << why;
    }
    EXPECT_TRUE(w::is_stat_string("000000000000000000000"));
    // One digit too few is refused, and so is a letter in the last place.
    EXPECT_FALSE(w::is_stat_string("00000000000000000000"));
    EXPECT_FALSE(w::is_stat_string("00000000000000000000a"));
}
