#include "velkarn/profile/records.hpp"
#include "velkarn/vocab/keys.hpp"

#include <algorithm>
#include <cstddef>

namespace velkarn {

std::string_view role_infix(int role) {
    return role >= 1 && role <= kRoleCount ? kRoleInfixes[static_cast<std::size_t>(role - 1)] : "";
}

std::string_view role_name(int role) {
    return role >= 1 && role <= kRoleCount ? kRoleNames[static_cast<std::size_t>(role - 1)] : "";
}

// A role outside 1..5 adds no infix, so field "Stats" then gives "MyStats" for every such role.
std::string player_key(int role, std::string_view field) {
    std::string key = "My";
    key += role_infix(role);
    key += field;
    return key;
}

std::string stat_timer_key(int role, int stat) {
    return stat_timer_key(role_infix(role), stat);
}

std::string total_stat_timer_key(int role, int stat) {
    return total_stat_timer_key(role_infix(role), stat);
}

std::string_view stat_name(int stat) {
    return stat >= 1 && stat <= kStatCount ? kStatNames[static_cast<std::size_t>(stat - 1)] : "";
}

namespace {

constexpr std::size_t kStatsLength = 3 * kStatCount;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int stat_value(std::string_view stats, int stat) {
    if (stat < 1 || stat > kStatCount) return 0;
    // Stat 3 starts at offset 6 and covers characters 6 to 8.
    std::size_t at = static_cast<std::size_t>(stat - 1) * 3;
    // Only the requested field must fit: a 20-character string still gives stats 1 to 6, while
    // stat 7 reads 0.
    if (stats.size() < at + 3) return 0;
    int v = 0;
    for (std::size_t i = at; i < at + 3; ++i) {
        if (!is_digit(stats[i])) return 0;
        v = v * 10 + (stats[i] - '0');
    }
    return v;
}

std::array<int, kStatCount> stat_values(std::string_view stats) {
    std::array<int, kStatCount> out{};
    for (int n = 1; n <= kStatCount; ++n) out[static_cast<std::size_t>(n - 1)] = stat_value(stats, n);
    return out;
}

int stat_sum(std::string_view stats) {
    int sum = 0;
    for (int v : stat_values(stats)) sum += v;
    return sum;
}

std::string raise_stat(std::string_view stats, int stat) {
    std::string out(stats);
    if (stat < 1 || stat > kStatCount) return out;
    // Zeros go on the right, so digits already present keep their offsets and the three writes
    // below stay in bounds.
    if (out.size() < kStatsLength) out.append(kStatsLength - out.size(), '0');
    // Reads the padded copy; the cap keeps v to three digits, which the digit split below needs.
    int v = std::min(stat_value(out, stat) + 1, kStatMax);
    std::size_t at = static_cast<std::size_t>(stat - 1) * 3;
    out[at] = static_cast<char>('0' + v / 100);
    // For v = 345, 34 % 10 gives the middle digit 4.
    out[at + 1] = static_cast<char>('0' + v / 10 % 10);
    out[at + 2] = static_cast<char>('0' + v % 10);
    return out;
}

int level_from_exp(int exp) {
    return exp / 100;
}

float level_progress(int exp) {
    return static_cast<float>(exp % 100) * 0.01f;
}

// Level 4 with stats summing to 12 leaves 8; the result is negative when more points are spent
// than the level grants.
int free_points(int level, std::string_view stats) {
    return 5 * level - stat_sum(stats);
}

LeaguePoints main_screen_rank(int value) {
    // The points wrap at every hundred even in league 6: 734 gives 6 and 34, where ladder_rank
    // gives 6 and 134.
    return {std::min(value / 100, 6), value % 100};
}

LeaguePoints ladder_rank(int value) {
    if (value < 600) return {value / 100, value % 100};
    return {6, value - 600};
}

std::string_view league_name(int league) {
    return league >= 1 && league <= 6 ? kLeagueNames[static_cast<std::size_t>(league - 1)] : "";
}

std::string join_five(const FiveValues& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += values[i];
    }
    return out;
}

std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) {
            // After a trailing comma, from equals the list's size, which substr accepts, so "a,"
            // yields "a" and an empty piece.
            out.emplace_back(list.substr(from));
            return out;
        }
        out.emplace_back(list.substr(from, comma - from));
        from = comma + 1;
    }
}

std::optional<FiveValues> split_five(std::string_view list) {
    std::vector<std::string> pieces = split_list(list);
    // The count must be checked before the move, because the array has room for exactly five
    // pieces.
    if (pieces.size() != kRoleCount) return std::nullopt;
    FiveValues out;
    std::move(pieces.begin(), pieces.end(), out.begin());
    return out;
}

namespace {

// The whole UTF-8 character starting at byte i (one byte for ASCII), upper-cased if ASCII; empty
// past the end.
std::string character_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return {};
    std::size_t end = i + 1;
    // A byte from 0xC0 up leads a multi-byte character, so the continuation bytes after it are
    // taken too. A stray continuation byte is taken alone.
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    std::string c(s.substr(i, end - i));
    if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') c[0] = static_cast<char>(c[0] - 'a' + 'A');
    return c;
}

}  // namespace

std::string abbreviate_team_name(std::string_view name) {
    std::string out = character_at(name, 0);
    std::size_t first_space = name.find(' ');
    if (first_space == std::string_view::npos) return out;
    out += character_at(name, first_space + 1);
    std::size_t last_space = name.rfind(' ');
    // With a single space both searches find the same one, and this test stops "Red Fox" from
    // becoming "RFF".
    if (last_space != first_space) out += character_at(name, last_space + 1);
    return out;
}

}  // namespace velkarn
