#pragma once
// The management scene's content: the UI tree at the 1920x1080 reference screen, the lists the
// screen addresses by index, option texts, prices and tuning. Read from assets/management/*.json.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/ui_theme.hpp"

namespace velkarn::management {

struct Tuning {
    float training_fee = 200;
    float match_energy = 10;
    float energy_gain = 10;  // per hour
    int queue_wait_min = 5, queue_wait_max = 14;
    float estimate_min = 0.75f, estimate_max = 1.25f;
};

struct ManagementContent {
    nlohmann::json canvas;                            // the UI tree under "Canvas"
    std::map<std::string, nlohmann::json> templates;  // name -> node
    // Object names, by the index the screen uses; "" for an entry nothing addresses.
    std::vector<std::string> panels, texts, sprites, inputs;
    std::vector<std::string> player_icons, player_icon_holders;
    std::vector<std::string> stat_loading, stat_load_images, stat_load_texts, tourney_ui;
    std::map<std::string, std::string> named;  // uimanager field -> object name
    std::string flag_button_template, icon_button_template;
    // Pictures and texts.
    std::vector<std::string> flags, portraits, rank_icons, rank_frames, rank_names, position_sprites;
    std::vector<vk::Color> rank_colors;
    std::vector<std::string> tma_strategies, j1_strategy, j2_strategy, s_strategy, team_strategy;
    std::vector<std::string> sounds;
    std::string music;
    std::map<std::string, std::vector<std::string>> heroes;  // role infix -> names
    bool is_android = false;
    Tuning tuning;
};

using vk::parse_color;

// Reads content.json and layout.json from a folder. Empty on failure, with the reason in `error`.
std::optional<ManagementContent> load_management_content(const std::string& dir, std::string& error);
// The same from the two documents already parsed (tests).
std::optional<ManagementContent> parse_management_content(const nlohmann::json& content,
                                                          const nlohmann::json& layout, std::string& error);

}  // namespace velkarn::management
