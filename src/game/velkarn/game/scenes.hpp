#pragma once
// Every scene of the game: the main screen with its online parts and extras, the tournament's
// panels on it, and the match.
#include <string>

#include "velkarn/engine/world.hpp"
#include "velkarn/management/scene.hpp"

namespace velkarn::game {

// False (with `error`) when the main screen's content is missing or broken; nothing of the
// other scenes is registered then.
bool register_game_scenes(vk::World& world, const management::ManagementOptions& options, std::string* error);

// The options with the online parts wired in: the account flow, the ladder and uploads hang on the
// main screen's UIManager at every load. An `online_port` already set (a test's stand-in) is kept.
management::ManagementOptions with_online_parts(management::ManagementOptions options);

}  // namespace velkarn::game
