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
    std::string server_url;  // the game server's base URL; requests append their path
    std::string assets_dir;  // empty: $VELKARN_ASSETS_DIR, else the source tree's assets/
    // What the screen calls the online parts through, made at every load; empty: no online calls.
    std::function<std::shared_ptr<OnlinePort>(vk::GameObject& ui_manager)> online_port;
    // Hangs the online parts on the screen's UIManager object at every load; empty: the screen
    // alone. The composition (velkarn::game::with_online_parts) sets both; tests may stand in.
    std::function<void(vk::World&, vk::GameObject& ui_manager)> attach_parts;
};

// Reads the scene's content and registers its builder as scene 0. On a missing or broken content
// file nothing is registered, false comes back and `error` (when given) says which file and why.
bool register_management_scene(vk::World& world, const ManagementOptions& options,
                               std::string* error = nullptr);
bool register_management_scene(vk::World& world);

}  // namespace velkarn::management
