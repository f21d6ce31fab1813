#pragma once
// Profile key names that more than one part of the game builds.
#include <string>
#include <string_view>

namespace velkarn {

// A player's training of stat n (1 to 7): its time left and its full length, by the role's key infix
// ("Top", "Jung", "Mid", "Supp", "ADC"): infix + "StatTimer" + n and "Total" + infix + "StatTimer" + n.
inline std::string stat_timer_key(std::string_view infix, int stat) {
    std::string key(infix);
    key += "StatTimer";
    key += std::to_string(stat);
    return key;
}
inline std::string total_stat_timer_key(std::string_view infix, int stat) {
    return "Total" + stat_timer_key(infix, stat);
}

}  // namespace velkarn
