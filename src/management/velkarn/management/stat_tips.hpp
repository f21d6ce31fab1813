#pragma once
// What each stat does, as a tooltip on its name wherever the player reads stats (the players panel
// and the market's player card). The texts are measured, not written here: velkarn-sim
// --stat-effects makes assets/management/stat_effects.json. In the window, hovering a stat's name
// shows its tip; on a touch screen a tap on the name shows it until the next tap.
#include <string>
#include <utility>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace velkarn::management {

class StatTips : public vk::Component {
  public:
    std::vector<std::string> tips;                    // stat order (1 Agression .. 7 MentalStrength)
    std::vector<std::pair<std::string, int>> labels;  // the names' objects and their stats
    vk::Ref<vk::GameObject> Tip;
    vk::Ref<vk::UIText> TipText;
    int shown = 0;        // the stat whose tip shows, 0 for none
    bool pinned = false;  // shown by a tap: it stays until the next press

    void update() override;

  private:
    std::vector<vk::Ref<vk::GameObject>> found;  // labels' objects, by index
    // The stat whose name is under the point and not covered by anything, 0 for none; its rect.
    int stat_at(vk::Vec2 p, vk::Rect& where);
    void show(int stat, const vk::Rect& where);
};

// Reads the tips from `dir`/stat_effects.json and adds them to every load of the main screen. False
// (and `error`) when the file is missing or not a stat-effects file: the screen then has no tips.
bool register_stat_tips(vk::World& world, const std::string& dir, std::string* error = nullptr);

}  // namespace velkarn::management
