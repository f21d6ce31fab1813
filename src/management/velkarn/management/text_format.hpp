#pragma once
// Number texts of the main screen and the stat string helpers.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkarn::management {

// A float as plain decimal text with its fraction, shortest form ("2000", "2000.0278").
std::string plain_number(float v);
// A whole number with "," between thousands ("1,234,567", "-1,000").
std::string thousands(long long v);
// Rounded to the nearest whole number, then with thousands separators.
std::string thousands_rounded(double v);

// Gold and energy as the screen shows them everywhere (the lower bar, the info panel): whole
// gold with thousands separators, energy out of its 100.
std::string gold_text(float gold);
std::string energy_text(float energy);

// Stat n (1 to 7) of a stat string; a missing or non-digit field reads 0.
int stat_value(std::string_view stats, int n);
// The stat string with stat n raised by one; the field stops at 999. A short string is padded
// with zeros first, so nothing else in it is lost.
std::string raise_stat(std::string stats, int n);

// Why a team or player name cannot be stored and sent, or empty when it can: the wire format's
// separators, control characters and the length limit.
std::string team_name_problem(std::string_view name);
std::string player_name_problem(std::string_view name);

// What the status line asks the player to fix, in words. Names: field 0 is the team, 1 to 5 the
// players in role order. Portraits: player 0 to 4 in role order.
std::string missing_name_message(std::size_t field);
std::string missing_portrait_message(std::size_t player);

}  // namespace velkarn::management
