/*
 * Two stateless checks on a log-in reply. One takes the reply already split into fields and stops
 * at the first one that fails, so its text names a single problem even when there are several. The
 * other looks at the raw reply, where an empty result means only that there is no special message,
 * not that the log-in worked.
 */
#include "account_reply.hpp"

#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/login.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::online {

namespace {

// Whole decimal numbers and plain decimals (no exponent, inf or nan), within the ranges the server
// keeps; the restore reads them with the same parsers.
bool int_in(const std::string& s, long long lo, long long hi) {
    // Text that does not parse and a number outside the bounds both give false. Both bounds are
    // inclusive.
    const auto v = wire::parse_int(s);
    return v && *v >= lo && *v <= hi;
}

bool decimal_in(const std::string& s, double lo, double hi) {
    const auto v = wire::parse_decimal(s);
    return v && *v >= lo && *v <= hi;
}

}  // namespace

std::string check_account_reply(const std::vector<std::string>& f) {
    // This has to come first, because the checks below index f[1] to f[12] directly. More than 13
    // fields pass, and the extra ones are not looked at.
    if (f.size() < 13) return "account reply has " + std::to_string(f.size()) + " fields, 13 expected";
    if (wire::check_team_name(f[1])) return "account reply: team name not acceptable";
    if (!int_in(f[2], 0, wire::kFlagMax)) return "account reply: flag is not a number in range";
    const auto names = wire::split(f[3], ',');
    const auto icons = wire::split(f[4], ',');
    const auto stats = wire::split(f[5], ',');
    const auto exps = wire::split(f[6], ',');
    // The sizes are settled before the loop, which indexes all four lists with the same i.
    if (names.size() != 5 || icons.size() != 5 || stats.size() != 5 || exps.size() != 5)
        return "account reply: a player list does not hold five items";
    for (int i = 0; i < 5; ++i) {
        if (wire::check_player_name(names[i])) return "account reply: a player name is not acceptable";
        if (!int_in(icons[i], 0, wire::kIconMax)) return "account reply: a portrait is not a number in range";
        if (!wire::is_stat_string(stats[i])) return "account reply: a stat string is not 21 digits";
        if (!int_in(exps[i], 0, wire::kCountMax))
            return "account reply: an experience value is not a number in range";
    }
    if (!int_in(f[7], -wire::kCountMax, wire::kCountMax) ||
        !decimal_in(f[8], -wire::kResourceMax, wire::kResourceMax) ||
        !decimal_in(f[9], -wire::kResourceMax, wire::kResourceMax) || !int_in(f[10], 0, wire::kCountMax) ||
        !int_in(f[11], wire::kRankMin, wire::kRankMax) || !int_in(f[12], 0, wire::kTournamentMax))
        return "account reply: a resource, the rank or the tournament level is not a number in range";
    return {};
}

std::string login_refusal(const vk::HttpReply& reply) {
    if (const auto wait = wire::parse_held_back(reply.text)) {
        const auto s = *wait;
        // Below two minutes the wait is given in seconds, above that in minutes rounded up, so the
        // player is not told to return too early: 119 gives "119 seconds", 120 gives "2 minutes"
        // and 121 gives "3 minutes". Minutes start at 2, so they need no singular form.
        const std::string when = s < 120 ? std::to_string(s) + (s == 1 ? " second" : " seconds")
                                         : std::to_string((s + 59) / 60) + " minutes";
        return "Log-ins to this account from here are held back after too many wrong passwords. Try again "
               "in " +
               when + ".";
    }
    // Tested before the general case below, which would also catch a 503 and give the less helpful
    // message.
    if (reply.status == 503 && reply.text == wire::kServerBusy)
        return "The game server is busy. Try again in a moment.";
    if (reply.status >= 500) return "The game server has a problem. Try again later.";
    return {};
}

}  // namespace velkarn::online
