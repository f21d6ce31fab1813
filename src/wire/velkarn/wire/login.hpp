#pragma once
// The log-in's refusals that are not about the password being wrong, as the server writes them
// and the game reads them, so the player is told what really happened.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkarn::wire {

inline constexpr std::string_view kWrongPassword = "Wrong password.";
// Every password check in flight and queued: nothing was checked or counted.
inline constexpr std::string_view kServerBusy = "Server busy. Try again in a moment.";

inline constexpr std::string_view kHeldBackStart =
    "Log-ins held back after too many wrong passwords. Try again in ";
inline constexpr std::string_view kHeldBackEnd = " s.";

inline std::string format_held_back(std::int64_t seconds) {
    return std::string(kHeldBackStart) + std::to_string(seconds) + std::string(kHeldBackEnd);
}

// The seconds a held-back reply asks the player to wait, or nullopt for any other text.
inline std::optional<std::int64_t> parse_held_back(std::string_view reply) {
    if (reply.substr(0, kHeldBackStart.size()) != kHeldBackStart) return std::nullopt;
    reply.remove_prefix(kHeldBackStart.size());
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(reply.data(), reply.data() + reply.size(), seconds);
    if (ec != std::errc() || seconds < 0 ||
        std::string_view(end, reply.data() + reply.size() - end) != kHeldBackEnd)
        return std::nullopt;
    return seconds;
}

}  // namespace velkarn::wire
