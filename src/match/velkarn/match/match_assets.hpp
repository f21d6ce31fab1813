#pragma once
// The match scene's content, read from assets/match/*.json: the arena (floor, walls, structures in
// registry order, lanes, routes, camps, objectives, camera), the hero roster and base values, and
// the scene-set lists and colours.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "velkarn/engine/math.hpp"
#include "velkarn/engine/nav.hpp"
#include "velkarn/engine/render.hpp"

namespace velkarn::match {

struct NamedPoint {
    std::string name;
    vk::Vec3 position{};
    float yaw = 0;
    std::string label;
};

struct StructureEntry {
    std::string name;
    std::string kind;  // nexus, nexus_tower, inhibitor, inhibitor_tower, inner_tower, outer_tower
    int lane = 0;      // the lane it stands in (1 top, 2 mid, 3 bottom; 0 the nexus)
    vk::Vec3 position{};
};

struct WallEntry {
    std::string name;
    float min_x = 0, min_z = 0, max_x = 0, max_z = 0, height = 10;
};

struct SideContent {
    std::vector<StructureEntry> structures;  // 15, registry index order
    NamedPoint spawn, base;
    std::map<std::string, std::array<vk::Vec3, 3>> routes;  // "top", "mid", "bot"
    std::vector<NamedPoint> camps;                          // 8
};

struct ArenaContent {
    std::string ground_name = "Terrain";
    float min_x = -450, min_z = -450, max_x = 450, max_z = 450, floor_y = 0;
    float agent_radius = 3, nav_cell = 0.5f;
    std::vector<WallEntry> walls;
    std::array<SideContent, 2> sides;  // 0 Blue, 1 Red
    std::vector<NamedPoint> lane_waypoints;
    NamedPoint dragon, dragon_point, baron, baron_point;
    NamedPoint camera;
    vk::Vec3 camera_euler{};
    float camera_fov = 60;

    vk::NavFloor nav_floor() const;
    const NamedPoint* waypoint(const std::string& name) const;
};

struct HeroEntry {
    int role = 1;
    std::string suffix, route, swap_route;
    float Health = 500, Damage = 30, Healing = 0, HealthRegen = 2, AttackSpeed = 0.8f;
    // The computer's options, one of each drawn per match: laning styles (all roles) and first camps
    // (read by the Jungle hero only).
    std::vector<int> ai_laning_styles{1}, ai_jungle_starts{0};
};

struct RosterContent {
    std::vector<std::string> AllHeroList;
    std::vector<int> HeroPosition;
    std::array<HeroEntry, 5> heroes;
    int start_level = 1;
    float start_experience = 0, csPriority = 0, killPriority = 0, buildingPriority = 3;
    float speed = 38;
    std::array<std::string, 2> prefix{"B", "R"};
    std::array<vk::Color, 2> colors{};
};

// One piece of a hero's figure, in the figure's own frame: feet at the origin, front along +z.
struct FigurePart {
    vk::Shape shape = vk::Shape::Box;
    vk::Vec3 size{1, 1, 1}, at{}, turn{};  // turn in degrees about x, y, z
    std::string color;                     // "side", "side_dark" or a name in the palette
};

// The heroes' figures, per role. A role without parts is drawn as the plain hero shape.
struct FigureContent {
    float facing = 0;  // yaw of every figure, so the match camera sees their fronts
    float scale = 1;   // of every figure, so it reads from the match camera's height
    std::map<std::string, vk::Color> palette;
    std::array<std::vector<FigurePart>, 5> roles;  // [role - 1]
    // The part's colour for a hero of the side colour `side`.
    vk::Color color_of(const FigurePart& p, vk::Color side) const;
};

struct SceneSettings {
    std::vector<int> AIGroupingOptions{12, 14, 16, 18};
    bool VersusAI = true;
    int portraits = 12, flags = 40;
    std::vector<std::string> rank_icons;
    std::map<std::string, vk::Color> colors;
    std::map<std::string, vk::Vec3> shapes;
    FigureContent figures;
    vk::Color color(const std::string& k, vk::Color fallback = {}) const;
    vk::Vec3 shape(const std::string& k, vk::Vec3 fallback = {4, 4, 4}) const;
};

struct MatchAssets {
    ArenaContent arena;
    RosterContent roster;
    SceneSettings settings;
};

// The content folder: $VELKARN_ASSETS_DIR/match if set, else the source tree's assets/match.
std::string match_assets_dir();
// Reads and checks the three files; false with a message naming the file and the fault.
bool load_match_assets(const std::string& dir, MatchAssets& out, std::string& error);
// Parses one arena document (for tests of bad content).
bool parse_arena(const std::string& json_text, ArenaContent& out, std::string& error);
// Loaded once per process from match_assets_dir(); null with the message if the content is bad.
const MatchAssets* shared_match_assets(std::string* error = nullptr);

}  // namespace velkarn::match
