// The ladder and the ranked opponent through the loader, into a memory profile: whatever the
// server sends, the opponent keys keep their previous values or take a usable team (acceptable
// name, rank, flag and games in the server's ranges); the ladder view is built without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_world.hpp"
#include "velkarn/online/server_data_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velkarn::online::ServerDataLoader;
    fuzz::Rig rig;
    rig.http.text.assign(reinterpret_cast<const char*>(data), size);
    rig.store.set_string("MyTeamName", "Red Foxes");
    rig.store.set_string("EnemyName", "Blue Herons");
    rig.store.set_int("EnemyRank", 250);
    rig.store.set_int("EnemyFlag", 3);
    rig.store.set_int("EnemyGames", 7);
    rig.world->add_scene(0, [](vk::World& w) { w.create("UIManager").add<ServerDataLoader>(); });
    rig.world->load_scene_now(0);
    auto* loader = rig.world->find("UIManager")->get<ServerDataLoader>();
    // The reply as the ladder (its view, then the opponent request it starts) ...
    loader->start_routine(loader->GetRanks());
    rig.frames(2);
    fuzz::require_clean(rig.store);
    // ... and as the opponent reply to a ladder that was fine.
    loader->hasEnemy = false;
    loader->hasRankData = true;
    loader->userRankPosition = {5};
    loader->ourGlobalRank = -1;
    loader->start_routine(loader->ChooseOnlineEnemy(false));
    rig.frames(2);
    fuzz::require_clean(rig.store);
    return 0;
}
