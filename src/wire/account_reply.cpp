/*
 * Writes an account as the text of the log-in reply and reads such a text back. Fields are found
 * by position alone, so format_account_reply and parse_account_reply must keep the same order, and
 * values are not escaped: a ";" inside one would shift the fields after it. Numbers are accepted
 * only when the whole text is used up. The claimed achievements pass through functions of their
 * own that reduce a list to sorted, distinct numbers, so equal sets give equal text.
 */
#include "velkarn/wire/account_reply.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "velkarn/wire/team_list.hpp"

namespace velkarn::wire {
namespace {

// Items go out unescaped, so none may hold a comma, or the reader's list5 would count more than
// five.
std::string join5(const std::array<std::string, 5>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += items[i];
    }
    return out;
}

std::string join5(const std::array<int, 5>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(items[i]);
    }
    return out;
}

// parse_int yields 64 bits, so the range is tested before the cast: "3000000000" parses but does
// not fit an int and gives nullopt.
std::optional<int> to_int(std::string_view text) {
    const auto v = parse_int(text);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

// Returns false so that a caller can note the reason and leave in one statement, as int_field
// does; a null error just drops the text.
bool fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

}  // namespace

std::string format_decimal(double value) {
    // Whole values below 1e15 convert to long long exactly, so 250.0 gives "250" and -0.0 gives
    // "0" without a sign.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zeros must go before the point: "2.500000" becomes "2.5", while 0.0000001 prints as
    // "0.000000", shrinks to "0." and loses its point here.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::optional<double> parse_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = text[0] == '+' ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    // Plain decimal only: no exponent, no inf or nan.
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        // A minus passes only as the very first character, which refuses "+-5". "1.2.3" gets past
        // this loop and fails below, where from_chars stops at the second point.
        if (!((c >= '0' && c <= '9') || c == '.' || (c == '-' && i == 0))) return std::nullopt;
    }
    double value = 0;
    const auto* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + start, last, value);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool is_stat_string(std::string_view text) {
    if (text.size() != 21) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string format_account_reply(const AccountReply& r) {
    std::string out;
    out += r.password;
    out += ';';
    out += r.team_name;
    out += ';';
    out += std::to_string(r.flag);
    out += ';';
    out += join5(r.names);
    out += ';';
    out += join5(r.icons);
    out += ';';
    out += join5(r.stats);
    out += ';';
    out += join5(r.exp);
    out += ';';
    out += std::to_string(r.gems);
    out += ';';
    out += format_decimal(r.energy);
    out += ';';
    out += format_decimal(r.gold);
    out += ';';
    out += std::to_string(r.fans);
    out += ';';
    out += std::to_string(r.rank);
    out += ';';
    out += std::to_string(r.tournament_level);
    out += ';';
    out += r.token;
    // The separator before the token is written even for an empty token, which keeps the list in
    // field 14: level 2, no token and "1,5" end as "2;;1,5".
    if (!r.claimed.empty()) {
        out += ';';
        out += r.claimed;
    }
    return out;
}

namespace {
// The numbers of a claimed list, sorted and without repeats; nullopt when it is not such a list.
std::optional<std::vector<int>> claimed_numbers(std::string_view text) {
    std::vector<int> numbers;
    // split gives one empty item for an empty text, which parse_int would refuse, so the empty
    // list has to be answered first.
    if (text.empty()) return numbers;
    for (const auto& item : split(text, ',')) {
        const auto n = parse_int(item);
        // "05" and "+5" pass and both come out as 5; "0", "100", "005" and the empty item in
        // "1,,2" each reject the whole list.
        if (!n || *n < 1 || *n > 99 || item.size() > 2) return std::nullopt;
        numbers.push_back(static_cast<int>(*n));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::string claimed_text(const std::vector<int>& numbers) {
    std::string out;
    for (const int n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}
}  // namespace

std::optional<std::string> normalize_claimed(std::string_view text) {
    // All 99 numbers take 9 + 180 digits and 98 commas, 287 characters. The limit applies to the
    // raw text, so an overlong list is refused even if dropping repeats would shorten it.
    if (text.size() > kClaimedMaxChars) return std::nullopt;
    const auto numbers = claimed_numbers(text);
    if (!numbers) return std::nullopt;
    return claimed_text(*numbers);
}

// A list that cannot be read counts as empty here. Appending breaks the order, hence the second
// sort: "1,5" and "2,5" become 1,5,2,5 and then "1,2,5".
std::string union_claimed(std::string_view a, std::string_view b) {
    auto numbers = claimed_numbers(a).value_or(std::vector<int>{});
    const auto more = claimed_numbers(b).value_or(std::vector<int>{});
    numbers.insert(numbers.end(), more.begin(), more.end());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return claimed_text(numbers);
}

// Fills a local reply and returns it only at the end, so a failure never hands out a half-read
// account. It checks the form of the fields, not the ranges in limits.hpp.
std::optional<AccountReply> parse_account_reply(std::string_view text, std::string* error) {
    const auto f = split(text, ';');
    if (f.size() < 13) {
        fail(error, "account reply has " + std::to_string(f.size()) + " fields, expected at least 13");
        return std::nullopt;
    }
    AccountReply r;
    r.password = f[0];
    r.team_name = f[1];
    auto int_field = [&](int index, int& out) {
        const auto v = to_int(f[static_cast<std::size_t>(index)]);
        if (!v) return fail(error, "account reply field " + std::to_string(index) + " is not a number");
        out = *v;
        return true;
    };
    auto list5 = [&](int index) -> std::optional<std::vector<std::string>> {
        auto items = split(f[static_cast<std::size_t>(index)], ',');
        if (items.size() != 5) {
            fail(error, "account reply field " + std::to_string(index) + " does not hold five items");
            return std::nullopt;
        }
        return items;
    };
    if (!int_field(2, r.flag)) return std::nullopt;
    const auto names = list5(3);
    const auto icons = list5(4);
    const auto stats = list5(5);
    const auto exp = list5(6);
    // All four lists are split before this test, so with several bad ones the error names the
    // last.
    if (!names || !icons || !stats || !exp) return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i) {
        r.names[i] = (*names)[i];
        r.stats[i] = (*stats)[i];
        const auto icon = to_int((*icons)[i]);
        const auto e = to_int((*exp)[i]);
        if (!icon || !e) {
            fail(error, "account reply has a non-number in its icon or experience list");
            return std::nullopt;
        }
        r.icons[i] = *icon;
        r.exp[i] = *e;
    }
    if (!int_field(7, r.gems)) return std::nullopt;
    const auto energy = parse_decimal(f[8]);
    const auto gold = parse_decimal(f[9]);
    if (!energy || !gold) {
        fail(error, "account reply energy or gold is not a number");
        return std::nullopt;
    }
    r.energy = *energy;
    r.gold = *gold;
    if (!int_field(10, r.fans) || !int_field(11, r.rank) || !int_field(12, r.tournament_level))
        return std::nullopt;
    // A reply of exactly 13 fields leaves token and claimed empty; fields past 14 are ignored.
    if (f.size() > 13) r.token = f[13];
    // A list this reader cannot take is read as none; the device's own flags still hold.
    if (f.size() > 14) r.claimed = normalize_claimed(f[14]).value_or(std::string());
    return r;
}

}  // namespace velkarn::wire
