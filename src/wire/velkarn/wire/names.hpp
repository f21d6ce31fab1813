#pragma once
// Name rules for team and player names. The list formats split and search on ";", "|", ":" and
// ",", so a name holding one of them would corrupt every reader downstream; we refuse such names
// on both sides (device and server) with a message the user can act on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkarn::wire {

inline constexpr std::size_t kMaxNameChars = 32;

// Why the name is not acceptable, or nullopt when it is. Length counts characters (UTF-8 code
// points), 1 to 32; invalid UTF-8 and control characters are refused.
std::optional<std::string> check_team_name(std::string_view name);
std::optional<std::string> check_player_name(std::string_view name);

// Number of UTF-8 code points, or nullopt when the bytes are not valid UTF-8.
std::optional<std::size_t> utf8_length(std::string_view text);

// True when the text holds a control character (C0, DEL or C1) or is not valid UTF-8.
bool has_control_chars(std::string_view text);

// The offset of the first byte that is not valid UTF-8, or nullopt when all of it is.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// Text as received from elsewhere made valid UTF-8: each byte that does not start a valid
// sequence becomes U+FFFD, the replacement character.
std::string repair_utf8(std::string_view text);

// repair_utf8, and fit for one line of the screen: tabs and line breaks become one space, other
// control characters are dropped.
std::string one_line_text(std::string_view text);

}  // namespace velkarn::wire
