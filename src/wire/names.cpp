/*
 * Checks and cleans text by its Unicode code points. decode_at is the one place that judges UTF-8;
 * the name checks, the length count, the search for a bad byte and the repair all step through
 * text with it. The checks refuse malformed input, while repair_utf8 and one_line_text always
 * produce valid text from whatever they get.
 */
#include "velkarn/wire/names.hpp"

#include <cstdint>

namespace velkarn::wire {
namespace {

// Decodes the code point at text[i] into cp and its length in bytes into len; false when the
// bytes there are not valid UTF-8 (cut short, overlong, a surrogate, past U+10FFFF).
bool decode_at(std::string_view text, std::size_t i, std::uint32_t& cp, std::size_t& len) {
    // The caller must pass i below text.size(). On false, len keeps its old value, so a caller
    // that goes on has to choose its own step.
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
        cp = c;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1Fu;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0Fu;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07u;
        extra = 3;
    } else {
        return false;
    }
    if (i + extra >= text.size()) return false;  // sequence cut short
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) return false;
        // Each following byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Smallest code point for each count of extra bytes; C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    len = extra + 1;
    return true;
}

// Decodes UTF-8, calling f(code point) for each; false on a malformed sequence.
template <typename F>
bool for_each_code_point(std::string_view text, F&& f) {
    // f has already run for the code points before a bad one, so callers must discard what they
    // gathered when this returns false.
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (!decode_at(text, i, cp, len)) return false;
        f(cp);
        i += len;
    }
    return true;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_control(std::uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// Gives the message to show, or nullopt when the name is accepted. The first failing test decides
// the message, and the length is counted in code points, not bytes.
std::optional<std::string> check_name(std::string_view name, std::string_view what,
                                      std::string_view forbidden) {
    if (name.empty()) return std::string(what) + " is empty";
    std::size_t count = 0;
    bool control = false;
    if (!for_each_code_point(name, [&](std::uint32_t cp) {
            ++count;
            control = control || is_control(cp);
        })) {
        return std::string(what) + " is not valid text";
    }
    if (control) return std::string(what) + " contains a control character";
    if (count > kMaxNameChars) {
        return std::string(what) + " is longer than " + std::to_string(kMaxNameChars) + " characters";
    }
    for (const char f : forbidden) {
        // A byte search is enough, because bytes of multi-byte UTF-8 sequences are all 0x80 or
        // above and cannot match an ASCII character.
        if (name.find(f) != std::string_view::npos) {
            return std::string(what) + " may not contain '" + std::string(1, f) + "'";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> utf8_length(std::string_view text) {
    std::size_t count = 0;
    if (!for_each_code_point(text, [&](std::uint32_t) { ++count; })) return std::nullopt;
    return count;
}

// Malformed text counts as having control characters, so one call refuses both.
bool has_control_chars(std::string_view text) {
    bool control = false;
    if (!for_each_code_point(text, [&](std::uint32_t cp) { control = control || is_control(cp); }))
        return true;
    return control;
}

std::optional<std::string> check_team_name(std::string_view name) {
    return check_name(name, "Team name", ";|:");
}

// The comma is barred on top of the team name's set because the account reply joins the five
// player names with commas.
std::optional<std::string> check_player_name(std::string_view name) {
    return check_name(name, "Player name", ";|:,");
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    std::uint32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t i = 0; i < text.size(); i += len) {
        if (!decode_at(text, i, cp, len)) return i;
    }
    return std::nullopt;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::uint32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (decode_at(text, i, cp, len)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            // Moving on by one byte finds the next good character soonest; a cut-off E2 82
            // therefore yields two replacement characters.
            ++i;
        }
    }
    return out;
}

std::string one_line_text(std::string_view text) {
    // Repairing first means each decode below succeeds and sets len, without which the loop could
    // not advance.
    const std::string valid = repair_utf8(text);
    std::string out;
    out.reserve(valid.size());
    std::uint32_t cp = 0;
    std::size_t len = 0;
    for (std::size_t i = 0; i < valid.size(); i += len) {
        decode_at(valid, i, cp, len);  // valid by construction
        // Tested before is_control, which would drop these too. "a\r\nb" gives "a b", since the
        // second break finds a space already there; leading breaks vanish.
        if (cp == '\n' || cp == '\r' || cp == '\t') {
            // A line break between words still parts them.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (!is_control(cp)) {
            out.append(valid, i, len);
        }
    }
    return out;
}

}  // namespace velkarn::wire
