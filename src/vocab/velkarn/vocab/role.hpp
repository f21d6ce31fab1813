#pragma once
// The five roles of a side, numbered as they are kept: profile keys, the draft's slots and the
// match's heroes all count them 1 to 5 in this order.

namespace velkarn {

enum class Role { Top = 1, Jungle = 2, Mid = 3, Support = 4, ADC = 5 };
inline constexpr int kRoleCount = 5;

// A role's number (1 to 5), for the places that keep roles as plain numbers.
constexpr int role_number(Role r) {
    return static_cast<int>(r);
}

}  // namespace velkarn
