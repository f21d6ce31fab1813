/*
 * Walks UTF-8 text one code point at a time and hands each to a callback; the length count, the
 * control-character test and the name checks are built on that walk. The two public name checks
 * differ in label and forbidden characters and share one routine, which answers with a sentence to
 * show or nullopt. Nothing is kept between calls.
 */
#include "velkarn/wire/names.hpp"

#include <cstdint>

namespace velkarn::wire {
namespace {

// Decodes UTF-8, calling f(code point) for each; false on a malformed sequence.
template <typename F>
bool for_each_code_point(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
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
        // i + extra is the index of the sequence's last byte: E2 82 alone gives 0 + 2 >= 2 and is
        // refused before text[i + k] can read past the end.
        if (i + extra >= text.size()) return false;  // sequence cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // extra picks the smallest value that needs that many bytes: C0 80 decodes to 0 with extra
        // 1, below 0x80, so it is refused.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        f(cp);
        i += extra + 1;
    }
    return true;
}

bool is_control(std::uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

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
    // Tested after the walk, so malformed text is reported first.
    if (control) return std::string(what) + " contains a control character";
    if (count > kMaxNameChars) {
        return std::string(what) + " is longer than " + std::to_string(kMaxNameChars) + " characters";
    }
    // A byte search is enough: the forbidden characters are ASCII, and in valid UTF-8 the bytes of
    // longer sequences are 0x80 or above.
    for (const char f : forbidden) {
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

bool has_control_chars(std::string_view text) {
    bool control = false;
    if (!for_each_code_point(text, [&](std::uint32_t cp) { control = control || is_control(cp); }))
        return true;
    return control;
}

std::optional<std::string> check_team_name(std::string_view name) {
    return check_name(name, "Team name", ";|:");
}

std::optional<std::string> check_player_name(std::string_view name) {
    return check_name(name, "Player name", ";|:,");
}

}  // namespace velkarn::wire
