#pragma once
// The log-in reply: fields separated by ";". Fields 0 to 12 are the account (field 0 is the
// password the device posted, echoed only after the server verified it); field 13 is the session
// token that authorises the device's uploads.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velkarn::wire {

inline constexpr int kAccountReplyFields = 14;

struct AccountReply {
    std::string password;              // 0
    std::string team_name;             // 1
    int flag = 0;                      // 2
    std::array<std::string, 5> names;  // 3
    std::array<int, 5> icons{};        // 4
    std::array<std::string, 5> stats;  // 5
    std::array<int, 5> exp{};          // 6
    int gems = 0;                      // 7
    double energy = 0;                 // 8
    double gold = 0;                   // 9
    int fans = 0;                      // 10
    int rank = 0;                      // 11
    int tournament_level = 0;          // 12
    std::string token;                 // 13
    std::string claimed;               // 14: the achievements whose reward was paid, e.g. "1,5"
    friend bool operator==(const AccountReply&, const AccountReply&) = default;
};

// Numbers as plain decimal text; energy and gold without a fraction when whole. Field 14 is
// written only when an achievement was claimed, so a reader of fields 0 to 13 sees what it knew.
std::string format_account_reply(const AccountReply& reply);

// Reads a reply; nullopt and a reason in *error when it has fewer than 13 fields, a list
// without five items, or a non-number where a number belongs. The token (field 13) may be absent.
std::optional<AccountReply> parse_account_reply(std::string_view text, std::string* error = nullptr);

// A number as the server writes it: integers without a fraction, others with up to 6 decimals.
std::string format_decimal(double value);
std::optional<double> parse_decimal(std::string_view text);

// Claimed achievements: numbers 1 to 99 joined by ",", at most kClaimedMaxChars. The list sorted
// and without repeats, or nullopt when the text is not such a list ("" is the empty list).
inline constexpr std::size_t kClaimedMaxChars = 300;  // room for all 99
std::optional<std::string> normalize_claimed(std::string_view text);
// Every achievement claimed in either list (both must be normalized lists).
std::string union_claimed(std::string_view a, std::string_view b);

// A stat string: exactly 21 decimal digits.
bool is_stat_string(std::string_view text);

}  // namespace velkarn::wire
