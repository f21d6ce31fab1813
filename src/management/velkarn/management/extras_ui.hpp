#pragma once
// The main screen's second half: the player market, history, achievements, settings and sounds,
// the shop and renaming, the tutorial and the daily bonus with its event timer. Built into the
// panels the screen already has (its panel list) or, where one is missing, into new ones.
#include <string>

#include <nlohmann/json.hpp>

#include "velkarn/engine/world.hpp"

namespace velkarn::management {

struct ExtrasContent {
    nlohmann::json extras;  // assets/management/extras.json
    nlohmann::json market;  // assets/economy/market.json
    nlohmann::json daily;   // assets/economy/daily_event.json
    nlohmann::json layout;  // assets/management/extras_layout.json: where the extras' elements sit
};

// Reads the four files under an assets folder ("" = $VELKARN_ASSETS_DIR, else the source tree's).
bool load_extras_content(const std::string& assets_dir, ExtrasContent& out, std::string& error);

// Adds the components to `ui_manager` (which must carry uimanager) and the panels under `canvas`.
// False with the reason in `error` when the content is unusable; nothing is half built then.
bool build_extras_ui(vk::World& world, vk::GameObject& canvas, vk::GameObject& ui_manager,
                     const ExtrasContent& content, std::string* error = nullptr);
bool build_extras_ui(vk::World& world, vk::GameObject& canvas, vk::GameObject& ui_manager,
                     std::string* error = nullptr);

}  // namespace velkarn::management
