#pragma once
// The match scene (scene index 1): its builder, and the seam through which the match world
// (minions, structures, monsters, match controls) attaches its components.
//
// The builder creates, from assets/match/*.json:
//   "GameManager"  gamemanager + AllUnits + MatchScene (this index of the scene's objects)
//   "Score"        ScoreScript and its texts
//   "Heroes"       the ten hero objects ("BTop", "BJungle", "BMid", "BSupport", "BADC", "R..."),
//                  each with heroController, HeroAgent, vk::CapsuleCollider, vk::Renderable,
//                  tagged "Blue" / "Red"; hidden and disabled until the match starts; under
//                  each the parts of its role's figure ("BTopFigure0"..), only Renderables
//   structures     15 per side in registry order, tagged with their side, with vk::BoxCollider and
//                  vk::Renderable; both nexuses are named "Nexus"
//   lane points    "WayPointMid", "BWayPointTop", "RWayPointTop", "BWayPointBot", "RWayPointBot"
//                  (tagged "Waypoint"), "BlueSpawn", "RedSpawn", "BlueBase", "RedBase"
//   camps          "BCamp0".."BCamp7", "RCamp0".."RCamp7"; "Dragon", "Baron", "DragonTrans",
//                  "BaronTrans"; the floor "Terrain" (vk::BoxCollider) and the walls
//   "Main Camera"  vk::Camera
//   "Canvas"       the pick phase, hero list, header, scoreboard, clock, event log, exit buttons
//                  ("BackToMain", "SkipMatch"), the dialog "AreYouSure" ("ConfirmSure",
//                  "CancelSure"), the "WatchCover" ("Watch"); the control buttons have no handler
//                  until the match world binds them.
// All registry lists of AllUnits are filled except the minion lists.
//
// The seam: after everything above exists and before any component wakes, the builder calls
// build_match_world(world, scene) (src/match/match_world.cpp). It attaches minionSpawner to the
// GameManager (and sets gamemanager.minionScr, which starts disabled), buildingControl to each
// structure, the monster components to camps, dragon and baron, and the match controls. Units that
// fight derive from MatchUnit (units.hpp) so heroes can read them.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "velkarn/engine/nav.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/match_assets.hpp"

namespace velkarn::match {

class gamemanager;
class AllUnits;
class ScoreScript;
class heroController;

// Where the builder put everything; a component on "GameManager" so later code can reach it.
class MatchScene : public vk::Component {
  public:
    const MatchAssets* assets = nullptr;
    std::shared_ptr<vk::NavMesh> nav;

    vk::GameObject* game_manager = nullptr;
    gamemanager* gm = nullptr;
    AllUnits* units = nullptr;
    ScoreScript* score = nullptr;
    vk::GameObject* heroes_root = nullptr;
    std::array<std::array<heroController*, 5>, 2> heroes{};       // [0 Blue, 1 Red][role - 1]
    std::array<std::array<vk::GameObject*, 15>, 2> structures{};  // [side][registry index]
    std::array<std::vector<vk::GameObject*>, 2> camps;
    std::array<vk::GameObject*, 2> spawn{}, base{};

    // The minion spawner's fields, paired as its lane table wants: the "Bot" inhibitor of a side
    // stands in the physical top lane (lane 1), the "Top" one in the bottom lane.
    vk::GameObject* BTopInhib = nullptr;
    vk::GameObject* BMidInhib = nullptr;
    vk::GameObject* BBotInhib = nullptr;
    vk::GameObject* RTopInhib = nullptr;
    vk::GameObject* RMidInhib = nullptr;
    vk::GameObject* RBotInhib = nullptr;
    vk::GameObject* WayPointMid = nullptr;
    vk::GameObject* BWayPointTop = nullptr;
    vk::GameObject* BWayPointBot = nullptr;
    vk::GameObject* RWayPointTop = nullptr;
    vk::GameObject* RWayPointBot = nullptr;

    vk::GameObject* dragon = nullptr;
    vk::GameObject* baron = nullptr;
    vk::GameObject* dragon_point = nullptr;
    vk::GameObject* baron_point = nullptr;
    vk::GameObject* terrain = nullptr;
    vk::GameObject* camera = nullptr;
    vk::GameObject* canvas = nullptr;
    const vk::UiRects* hud = nullptr;  // where the HUD and the result panel sit (assets/match/hud.json)
    std::vector<vk::GameObject*> walls;

    heroController* hero(int team, int role) const {
        return heroes[team == 1 ? 0 : 1][static_cast<std::size_t>(role - 1)];
    }
    vk::GameObject* structure(int team, int index) const {
        return structures[team == 1 ? 0 : 1][static_cast<std::size_t>(index)];
    }
};

// Registers the builder as scene 1. With replays (the game), each match records what replays it
// and a replay handed over plays instead (match_tape.hpp); without (the simulator, tests of the
// scene), a match draws straight from the world's generator.
void register_match_scene(vk::World& world, bool with_replays = false);
// Builds the match scene into the world (the scene builder's body). With bad content it logs the
// fault, shows it on an otherwise empty canvas and returns null.
MatchScene* build_match_scene(vk::World& world);
// The same from given content; null content shows `error`.
MatchScene* build_match_scene(vk::World& world, const MatchAssets* assets, std::string error);

// The match world's hook (match_world.cpp).
void build_match_world(vk::World& world, MatchScene& scene);

}  // namespace velkarn::match
