#pragma once
// How a team and its players are kept in profile keys: roles and stats in their fixed order, stat
// strings, experience and levels, rank values, five-player lists and the team-name abbreviation.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarn/vocab/role.hpp"

namespace velkarn {

// ---- roles ----------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, kRoleCount> kRoleInfixes = {"Top", "Jung", "Mid", "Supp",
                                                                          "ADC"};
inline constexpr std::array<std::string_view, kRoleCount> kRoleNames = {"Top", "Jungle", "Mid", "Support",
                                                                        "ADC"};

// Role 1..5 to its key infix ("Top", "Jung", "Mid", "Supp", "ADC"); "" outside 1..5.
std::string_view role_infix(int role);
std::string_view role_name(int role);

// "My" + infix + field, e.g. player_key(2, "Stats") == "MyJungStats".
std::string player_key(int role, std::string_view field);
// infix + "StatTimer" + n, and "Total" + infix + "StatTimer" + n.
std::string stat_timer_key(int role, int stat);
std::string total_stat_timer_key(int role, int stat);

// ---- stats ----------------------------------------------------------------------------------

inline constexpr int kStatCount = 7;
inline constexpr std::array<std::string_view, kStatCount> kStatNames = {
    "Agression", "LastHitting", "GameKnowledge", "TeamFighting", "Laning", "Leadership", "MentalStrength"};
inline constexpr int kStatMax = 999;
inline constexpr std::string_view kNewStats = "000000000000000000000";

// Stat 1..7 to its name; "" outside 1..7.
std::string_view stat_name(int stat);

// Stat n (1..7) of a stat string: its three characters read as a decimal number. A field that is
// missing (short string) or not three digits reads 0, as does a stat number outside 1..7.
int stat_value(std::string_view stats, int stat);
std::array<int, kStatCount> stat_values(std::string_view stats);
int stat_sum(std::string_view stats);

// The stat string with stat n raised by one, every other character unchanged. A stat at 999 stays
// at 999 (three digits have no room for more). A damaged field (not three digits) counts as 0 and
// becomes 001; a string too short to hold the field is first padded with "0" to 21 characters.
// A stat number outside 1..7 returns the string unchanged.
std::string raise_stat(std::string_view stats, int stat);

// ---- experience ----------------------------------------------------------------------------

int level_from_exp(int exp);                         // exp / 100
float level_progress(int exp);                       // (exp % 100) * 0.01, the bar's fill
int free_points(int level, std::string_view stats);  // 5 * level - sum of the seven stats

// ---- rank value ----------------------------------------------------------------------------

struct LeaguePoints {
    int league = 0;
    int points = 0;
    friend bool operator==(const LeaguePoints&, const LeaguePoints&) = default;
};

inline constexpr std::array<std::string_view, 6> kLeagueNames = {"Bronze",   "Silver",  "Gold",
                                                                 "Platinum", "Diamond", "Challenger"};

// Main screen and match header: league = value / 100 lowered to 6, points = value % 100.
LeaguePoints main_screen_rank(int value);
// Rank ladder: below 600 as above; from 600 league 6 and points = value - 600 (may exceed 99).
LeaguePoints ladder_rank(int value);
// League 1..6 to its name; "" outside (a profile with no team has league 0).
std::string_view league_name(int league);

// ---- five-player lists ---------------------------------------------------------------------

using FiveValues = std::array<std::string, kRoleCount>;

// The five values in role order joined by "," with no spaces.
std::string join_five(const FiveValues& values);
// Every piece between ","s (an empty text is one empty piece).
std::vector<std::string> split_list(std::string_view list);
// The five values of a list; nothing when it does not hold exactly five.
std::optional<FiveValues> split_five(std::string_view list);

// ---- team-name abbreviation ----------------------------------------------------------------

// Initials of the first, second and last space-separated pieces, upper-cased: "Red Fox Gaming" ->
// "RFG". Every single space splits, so two spaces in a row make an empty piece and the space after
// the first one becomes the second initial. Where a space ends the name no character follows it and
// that initial is left out ("Alpha " -> "A"); the empty name gives "". A character is a whole UTF-8
// sequence; only ASCII letters change case.
std::string abbreviate_team_name(std::string_view name);

}  // namespace velkarn
