#pragma once
#include <vector>

#include "store.hpp"

namespace velkarn::server {

// `count` computer teams spread evenly over the six leagues (the remainder goes to the lowest),
// with generated unique names; the same count always gives the same teams.
std::vector<Team> make_seed_teams(int count);

}  // namespace velkarn::server
