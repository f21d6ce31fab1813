#include "account_reply.hpp"

#include <charconv>

#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::online {

namespace {

bool is_int(const std::string& s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool is_number(const std::string& s) {
    float v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool is_stat_string(const std::string& s) {
    if (s.size() != 21) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string check_account_reply(const std::vector<std::string>& f) {
    if (f.size() < 13) return "account reply has " + std::to_string(f.size()) + " fields, 13 expected";
    if (wire::check_team_name(f[1])) return "account reply: team name not acceptable";
    if (!is_int(f[2])) return "account reply: flag is not a number";
    const auto names = wire::split(f[3], ',');
    const auto icons = wire::split(f[4], ',');
    const auto stats = wire::split(f[5], ',');
    const auto exps = wire::split(f[6], ',');
    if (names.size() != 5 || icons.size() != 5 || stats.size() != 5 || exps.size() != 5)
        return "account reply: a player list does not hold five items";
    for (int i = 0; i < 5; ++i) {
        if (wire::check_player_name(names[i])) return "account reply: a player name is not acceptable";
        if (!is_int(icons[i])) return "account reply: a portrait is not a number";
        if (!is_stat_string(stats[i])) return "account reply: a stat string is not 21 digits";
        if (!is_int(exps[i])) return "account reply: an experience value is not a number";
    }
    if (!is_int(f[7]) || !is_number(f[8]) || !is_number(f[9]) || !is_int(f[10]) || !is_int(f[11]) ||
        !is_int(f[12]))
        return "account reply: a resource, the rank or the tournament level is not a number";
    return {};
}

}  // namespace velkarn::online
