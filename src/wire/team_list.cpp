/*
 * Writes and reads ladder teams as text: key and value pairs parted by "|", each record closed by
 * ";". It also holds the basic helpers split, join, parse_int and get_data_value, which
 * account_reply.cpp partly builds on. Reading and judging are separate steps: parse_team_list
 * checks that a record is complete and its numbers fit, and team_record_in_range tells whether the
 * values are allowed.
 */
#include "velkarn/wire/team_list.hpp"

#include <charconv>
#include <limits>

#include "velkarn/wire/limits.hpp"
#include "velkarn/wire/names.hpp"

namespace velkarn::wire {

// Appends to out so that a whole list grows in one string. The name goes in as it is, so it must
// hold no "|" or ";"; check_team_name refuses both.
void append_team_record(std::string& out, const TeamRecord& r) {
    out += kKeyId;
    out += std::to_string(r.id);
    out += '|';
    out += kKeyRank;
    out += std::to_string(r.rank);
    out += '|';
    out += kKeyTeamName;
    out += r.name;
    out += '|';
    out += kKeyTeamFlag;
    out += std::to_string(r.flag);
    out += '|';
    out += kKeyGames;
    out += std::to_string(r.games);
    out += '|';
    out += kKeyRankPosition;
    out += std::to_string(r.rank_position);
    out += ';';
}

// Each hundred points is one league up to a cap: 100 gives 1, 599 gives 5, and 600 or more gives
// 6.
int league_of_rank(int rank) {
    return rank < 600 ? rank / 100 : 6;
}

std::string format_team_record(const TeamRecord& record) {
    std::string out;
    append_team_record(out, record);
    // Drops the closing ";", which a lone record does not carry; parse_team_list would need it
    // back to see the record.
    out.pop_back();
    return out;
}

std::string format_team_list(const std::vector<TeamRecord>& records, std::string_view trailer) {
    std::string out;
    out.reserve(records.size() * 80 + trailer.size());
    for (const auto& r : records) append_team_record(out, r);
    // Placed after the last ";", the trailer becomes the final piece, which parse_team_list skips.
    out += trailer;
    return out;
}

// Takes the text after the first match of key, up to the next "|" or the end: "Y:" in "X:5|Y:7"
// gives "7". A missing key returns previous, while a key with nothing after it returns an empty
// string.
std::string get_data_value(std::string_view data, std::string_view key, std::string_view previous) {
    if (key.empty() || data.empty()) return std::string(previous);
    const auto at = data.find(key);
    if (at == std::string_view::npos) return std::string(previous);
    auto rest = data.substr(at + key.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) rest = rest.substr(0, bar);
    return std::string(rest);
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    if (text[0] == '+') start = 1;  // from_chars takes "-" but not "+"
    // One sign at most: "+-5" is not a number.
    if (start == text.size() || (start == 1 && (text[1] < '0' || text[1] > '9'))) return std::nullopt;
    std::int64_t value = 0;
    const auto* first = text.data() + start;
    const auto* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // Trailing characters, as in "12a", and values beyond 64 bits both end here as nullopt.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

// Keeps empty items, so n separators give n + 1 items: "a;" gives "a" and "", and an empty text
// gives one empty item.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Undoes split as long as no item holds sep; an empty vector and a single empty item both give "".
std::string join(const std::vector<std::string>& items, char sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += items[i];
    }
    return out;
}

std::vector<TeamRecord> parse_team_list(std::string_view reply, int* malformed) {
    std::vector<TeamRecord> out;
    int bad = 0;
    const auto pieces = split(reply, ';');
    // The piece after the last ";" is not read as a record: "A;B;T" tries A and B only. An empty
    // piece earlier on counts as malformed.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string_view rec = pieces[i];
        auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
            if (rec.find(key) == std::string_view::npos) return std::nullopt;
            return parse_int(get_data_value(rec, key));
        };
        // Names cannot hold ":", so a key is found only where it is a key.
        const auto id = number(kKeyId);
        const auto rank = number(kKeyRank);
        const auto flag = number(kKeyTeamFlag);
        const auto games = number(kKeyGames);
        const auto pos = number(kKeyRankPosition);
        const bool has_name = rec.find(kKeyTeamName) != std::string_view::npos;
        constexpr auto kIntMax = std::numeric_limits<int>::max();
        constexpr auto kIntMin = std::numeric_limits<int>::min();
        // Only the id is kept in 64 bits; the other numbers must fit an int before the casts
        // below.
        auto fits = [&](const std::optional<std::int64_t>& v) { return v && *v >= kIntMin && *v <= kIntMax; };
        if (!id || !fits(rank) || !fits(flag) || !fits(games) || !fits(pos) || !has_name) {
            ++bad;
            continue;
        }
        // A complete record with id 0 is left out without being counted as malformed.
        if (*id == 0) continue;
        TeamRecord r;
        r.id = *id;
        r.rank = static_cast<int>(*rank);
        r.name = get_data_value(rec, kKeyTeamName);
        r.flag = static_cast<int>(*flag);
        r.games = static_cast<int>(*games);
        r.rank_position = static_cast<int>(*pos);
        out.push_back(std::move(r));
    }
    if (malformed != nullptr) *malformed = bad;
    return out;
}

// check_team_name returns a complaint or nullopt, so "!" here means the name is fine.
bool team_fields_in_range(const std::string& name, int flag, int games) {
    return flag >= 0 && flag <= kFlagMax && games >= 0 && games <= kCountMax && !check_team_name(name);
}

// The id and the rank position are not judged. A rank of 99 fails, 100 passes.
bool team_record_in_range(const TeamRecord& r) {
    return r.rank >= kRankMin && r.rank <= kRankMax && team_fields_in_range(r.name, r.flag, r.games);
}

}  // namespace velkarn::wire
