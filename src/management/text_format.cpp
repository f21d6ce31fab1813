/*
 * Turns figures, stat strings and form problems into the text the management screens show. A stat
 * string holds seven three-digit fields, numbered from 1; stat_value reads one and raise_stat adds
 * one to it. The name checks return an empty string when there is nothing to report. All of it
 * works on its arguments alone and keeps no state.
 */
#include "velkarn/management/text_format.hpp"

#include <charconv>
#include <cmath>

#include "velkarn/wire/names.hpp"

namespace velkarn::management {

// Gives the shortest text that reads back as the same float, so 1.5 is "1.5". to_chars adds no
// terminator, hence the end pointer.
std::string plain_number(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string thousands(long long v) {
    const bool neg = v < 0;
    // Negated as unsigned, because the lowest long long has no positive counterpart.
    unsigned long long u =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string digits = std::to_string(u);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 commas go in with 6 and 3 digits left: 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return neg ? "-" + out : out;
}

std::string thousands_rounded(double v) {
    return thousands(static_cast<long long>(std::llround(v)));
}

int stat_value(std::string_view stats, int n) {
    if (n < 1 || n > 7) return 0;
    const std::size_t at = static_cast<std::size_t>(n - 1) * 3;
    if (stats.size() < at + 3) return 0;
    int v = 0;
    for (std::size_t i = at; i < at + 3; ++i) {
        char c = stats[i];
        // One bad character makes the whole field 0.
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string raise_stat(std::string stats, int n) {
    if (n < 1 || n > 7) return stats;
    // Pads short strings so the replace below stays in range: raising stat 2 of "012" gives
    // "012001" and fifteen zeros.
    if (stats.size() < 21) stats.append(21 - stats.size(), '0');
    int v = stat_value(stats, n);
    // The cap keeps the field at three characters; a fourth would make the padding count wrap.
    if (v < 999) ++v;
    std::string field = std::to_string(v);
    field.insert(0, 3 - field.size(), '0');
    stats.replace(static_cast<std::size_t>(n - 1) * 3, 3, field);
    return stats;
}

// An empty name is reported by the emptiness check of the creation form, not here.
std::string team_name_problem(std::string_view name) {
    if (name.empty()) return {};
    return wire::check_team_name(name).value_or(std::string());
}
std::string player_name_problem(std::string_view name) {
    if (name.empty()) return {};
    return wire::check_player_name(name).value_or(std::string());
}

std::string gold_text(float gold) {
    // Cuts the fraction off, so 1999.9 shows as 1,999 and never as more than is held.
    return thousands(static_cast<long long>(gold));
}
std::string energy_text(float energy) {
    return std::to_string(static_cast<long long>(energy)) + "/100";
}

namespace {
const char* role_word(std::size_t player) {
    // Must follow the order of kRoles, which SaveNewNames walks with the same index.
    static const char* const words[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
    return player < 5 ? words[player] : "";
}
}  // namespace

std::string missing_name_message(std::size_t field) {
    if (field == 0) return "Please give your team a name.";
    return std::string("Please give your ") + role_word(field - 1) + " player a name.";
}

std::string missing_portrait_message(std::size_t player) {
    return std::string("Please choose a portrait for your ") + role_word(player) + " player.";
}

}  // namespace velkarn::management
