#pragma once
// The ranges a stored team or account value may take. The server refuses forms outside them and
// the game refuses replies outside them, so neither side keeps a value the other would refuse, and
// nothing the game computes from them (rank points, experience, fans) can overflow.
namespace velkarn::wire {

inline constexpr long long kRankMin = 100;
inline constexpr long long kRankMax = 100000;
inline constexpr long long kCountMax = 1000000000;  // games, experience, fans; gems go down to -kCountMax
inline constexpr long long kFlagMax = 999;
inline constexpr long long kIconMax = 999;
inline constexpr long long kTournamentMax = 4;
inline constexpr double kResourceMax = 1e12;  // gold and energy, either sign

}  // namespace velkarn::wire
