#pragma once
// The management scene (index 0): the main screen, built from assets/management/*.json.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "velkarn/engine/world.hpp"

namespace velkarn::management {

inline constexpr int kManagementScene = 0;

class OnlinePort;

struct ManagementOptions {
    std::string server_url;     // the game server's base URL; requests append their path
    std::string assets_dir;     // empty: $VELKARN_ASSETS_DIR, else the source tree's assets/
    bool attach_online = true;  // false: the screen alone, for tests that stand in for the server side
    // Replaces the calls into the online components at every load (tests); empty: the components.
    std::function<std::shared_ptr<OnlinePort>(vk::GameObject& ui_manager)> online_port;
};

// Reads the scene's content and registers its builder as scene 0. On a missing or broken content
// file nothing is registered, false comes back and `error` (when given) says which file and why.
bool register_management_scene(vk::World& world, const ManagementOptions& options,
                               std::string* error = nullptr);
bool register_management_scene(vk::World& world);

}  // namespace velkarn::management
