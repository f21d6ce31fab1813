/*
 * Maps a role name to its stored hero list by reference; an unrecognised role falls back to the
 * Top list.
 */
#include "velkarn/management/uimanager.hpp"

namespace velkarn::management {

const std::vector<std::string>& heroLists::ForRole(std::string_view role) const {
    if (role == "Jung") return HeroListJung;
    if (role == "Mid") return HeroListMid;
    if (role == "Supp") return HeroListSupp;
    if (role == "ADC") return HeroListADC;
    return HeroListTop;
}

}  // namespace velkarn::management
