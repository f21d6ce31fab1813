#pragma once
// The arena's feed: the last few kills, towers, inhibitors, dragons, barons and the nexus, each with
// the side that took it and where, newest on top, fading after a few seconds. It is told of the same
// events the event log gets (the structures' and monsters' event lines, and the scoreboard's recount
// at every hero death) and only draws: nothing here changes the match.
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::match {

class AllUnits;
class MatchScene;

struct FeedEntry {
    double at = 0;      // scaled seconds of the world when it happened
    std::string clock;  // the match clock then
    int side = 0;       // who took it: 1 Blue, 2 Red
    std::string kind;   // "kill", "tower", "inhibitor", "dragon", "baron", "nexus"
    std::string lane;   // "top", "mid", "bottom", "jungle", "base", or empty (dragon, baron, nexus)
    std::string text;
};

class MatchFeed : public vk::Component {
  public:
    static constexpr std::size_t kLines = 5;
    static constexpr double kShownSeconds = 6, kFadeSeconds = 2;

    AllUnits* units = nullptr;
    std::function<std::string()> clock;  // the match clock's text
    // Each line: its backing and its text, newest first.
    std::array<vk::UIImage*, kLines> backs{};
    std::array<vk::UIText*, kLines> lines{};
    // The lanes as the minions walk them (each side's base, then its route), for naming places.
    std::array<std::vector<vk::Vec3>, 6> lane_paths;  // top, mid, bottom for Blue, then for Red
    std::array<vk::Vec3, 2> bases{};
    float lane_width = 70, base_radius = 130;

    // A structure or monster taken by `side`; `where` names the lane (null: none).
    void taken(int side, const std::string& what, const vk::GameObject* where);
    // A hero died: the scoreboard's recount calls this, so every death reaches the feed once.
    void hero_died();
    // "top", "mid", "bottom", "base" or "jungle" for a point of the arena.
    std::string place_at(vk::Vec3 p) const;

    const std::deque<FeedEntry>& entries() const { return entries_; }
    // The shown entries, newest first, with how visible each still is (1 to 0).
    nlohmann::json to_json() const;

    void update() override;

  private:
    void push(FeedEntry e);
    double visibility(const FeedEntry& e) const;
    std::deque<FeedEntry> entries_;  // newest first, at most kLines
    std::array<int, 10> deaths_seen_{};
};

// The feed of the loaded match scene, or null.
MatchFeed* match_feed(vk::World& world);
// Builds the feed's lines on the canvas, right of the arena beside the opponent's portraits.
MatchFeed* build_match_feed(vk::World& world, MatchScene& scene, vk::GameObject* canvas);

}  // namespace velkarn::match
