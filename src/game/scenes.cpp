/*
 * Registers the main screen first, as its result alone decides whether to go on, then adds the
 * tournament panels and the match, passing the error text through.
 */
#include "velkarn/game/scenes.hpp"

#include "velkarn/match/match_scene.hpp"
#include "velkarn/tournament/tournament.hpp"

namespace velkarn::game {

bool register_game_scenes(vk::World& world, const management::ManagementOptions& options,
                          std::string* error) {
    if (!management::register_management_scene(world, with_online_parts(options), error)) return false;
    tournament::register_tournament_panels(world, options.assets_dir);
    match::register_match_scene(world, /*with_replays=*/true);
    return true;
}

}  // namespace velkarn::game
