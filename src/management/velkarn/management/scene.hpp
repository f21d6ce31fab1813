#pragma once
// The management scene (index 0): the main screen, built from assets/management/*.json.
#include <string>

#include "velkarn/engine/world.hpp"

namespace velkarn::management {

inline constexpr int kManagementScene = 0;

struct ManagementOptions {
    std::string server_url;  // the game server's base URL; requests append their path
    std::string assets_dir;  // empty: $VELKARN_ASSETS_DIR, else the source tree's assets/
};

// Reads the scene's content and registers its builder as scene 0. On a missing or broken content
// file nothing is registered, false comes back and `error` (when given) says which file and why.
bool register_management_scene(vk::World& world, const ManagementOptions& options, std::string* error = nullptr);
bool register_management_scene(vk::World& world);

}  // namespace velkarn::management
