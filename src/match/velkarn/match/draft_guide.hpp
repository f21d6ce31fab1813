#pragma once
// What the draft tells the player: whose turn it is and which role is being picked, each hero's role
// with the role's numbers and the player's main hero in the hero list, and, once both sides have picked, both
// line-ups until the match starts (Space or "Start now" starts it at once). It reads the draft's state and
// only shows it.
#include <array>
#include <string>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/match_assets.hpp"

namespace velkarn::match {

class gamemanager;
class MatchScene;

class DraftGuide : public vk::Component {
  public:
    gamemanager* gm = nullptr;
    const RosterContent* roster = nullptr;
    vk::UIText* turn = nullptr;    // "Your pick: Top"
    vk::UIText* advice = nullptr;  // the side played and the player's main hero
    vk::GameObject* lineups = nullptr;
    std::array<vk::UIText*, 2> team{};                  // per side
    std::array<std::array<vk::UIText*, 5>, 2> pick{};   // role, hero and player
    std::array<std::array<vk::UIText*, 5>, 2> notes{};  // the role's numbers, the main hero
    vk::UIText* countdown = nullptr;
    MatchScene* scene = nullptr;  // its portraits: a name strip shows only under a name

    // A hero's row in the hero list: "Top · 760 health, 78 damage · Ari's main hero".
    std::string hero_note(const std::string& hero) const;
    // The role's own strength from its base values: "760 health, 78 damage".
    std::string role_note(int role) const;
    // Ends the wait after the draft: the match starts in this frame.
    void StartMatchNow();

    void update() override;

  private:
    void fill_hero_rows();
    void fill_lineups();
    void show_name_strips();
    std::string player(int role) const;
    std::string main_hero(int role) const;
    bool rows_filled_ = false, lineups_filled_ = false;
    bool strips_shown_ = false;
};

// Builds the guide's texts and the line-ups panel in the pick phase.
DraftGuide* build_draft_guide(vk::World& world, MatchScene& scene, gamemanager& gm);

}  // namespace velkarn::match
