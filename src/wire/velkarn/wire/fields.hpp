#pragma once
// Form fields and reply texts of the game server that both sides must spell the same way.
#include <string_view>

namespace velkarn::wire {

// Session token from field 13 of the log-in reply; uploads that change a team carry it.
inline constexpr std::string_view kTokenField = "tokenPost";
// Computer-team inserts carry the operator's key.
inline constexpr std::string_view kAdminKeyField = "adminkeyPost";
// The password on the log-in post (the e-mail check posts the e-mail alone).
inline constexpr std::string_view kPasswordField = "passwordPost";

// Sent with the ladder download by a game that reads the short ladder (see kLadderViewTrailer);
// without it the server answers the whole ladder.
inline constexpr std::string_view kLadderViewField = "ladderviewPost";

inline constexpr std::string_view kRanksUpdated = "RanksUpdated";
inline constexpr std::string_view kNameTaken = "name taken";
inline constexpr std::string_view kEmailMissing = "Email doesn't exist.";
inline constexpr std::string_view kUnauthorized = "unauthorized";
// The confirmations of a team's rank and game upload and of the account upload.
inline constexpr std::string_view kUpdated = "Updated";
inline constexpr std::string_view kAccountUpdated = "Account updated";
// A player team's ladder insert: taken, or there already.
inline constexpr std::string_view kTeamAdded = "Team added";
inline constexpr std::string_view kTeamOnLadder = "Team already on the ladder";

}  // namespace velkarn::wire
