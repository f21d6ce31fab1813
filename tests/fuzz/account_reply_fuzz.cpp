// The log-in reply: whatever the server sends, the gate in front of the profile restore either
// refuses it or passes only values the restore can write as they are.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account_reply.hpp"
#include "velkarn/wire/account_reply.hpp"
#include "velkarn/wire/names.hpp"
#include "velkarn/wire/team_list.hpp"

namespace {

// The restore reads the fields with the wire parsers.
bool whole_int(const std::string& s) {
    const auto v = velkarn::wire::parse_int(s);
    return v && *v >= INT32_MIN && *v <= INT32_MAX;
}

bool whole_number(const std::string& s) {
    return velkarn::wire::parse_decimal(s).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto fields = velkarn::wire::split(text, ';');
    if (velkarn::online::check_account_reply(fields).empty()) {
        if (velkarn::wire::check_team_name(fields[1])) std::abort();
        if (!whole_int(fields[2])) std::abort();
        const auto names = velkarn::wire::split(fields[3], ',');
        const auto icons = velkarn::wire::split(fields[4], ',');
        const auto stats = velkarn::wire::split(fields[5], ',');
        const auto exps = velkarn::wire::split(fields[6], ',');
        for (int i = 0; i < 5; ++i) {
            if (velkarn::wire::check_player_name(names[i])) std::abort();
            if (!whole_int(icons[i]) || !whole_int(exps[i])) std::abort();
            if (!velkarn::wire::is_stat_string(stats[i])) std::abort();
        }
        for (int i : {7, 10, 11, 12})
            if (!whole_int(fields[static_cast<std::size_t>(i)])) std::abort();
        for (int i : {8, 9})
            if (!whole_number(fields[static_cast<std::size_t>(i)])) std::abort();
    }
    std::string why;
    const auto reply = velkarn::wire::parse_account_reply(text, &why);
    // The server stores resources within +-1e12, so its writer only ever formats those.
    if (reply && std::fabs(reply->energy) < 1e12 && std::fabs(reply->gold) < 1e12) {
        // What the server's writer makes of it reads back, and from then on stays the same (the
        // writer keeps six decimals, so the first write may round a longer fraction).
        const auto again = velkarn::wire::parse_account_reply(velkarn::wire::format_account_reply(*reply));
        if (!again) std::abort();
        const auto third = velkarn::wire::parse_account_reply(velkarn::wire::format_account_reply(*again));
        if (!third || !(*third == *again)) std::abort();
    } else if (!reply && why.empty()) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
