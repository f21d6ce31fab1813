// The match read from a real profile file, as the game opens it.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "match_fixture.hpp"
#include "velkarn/profile/profile_store.hpp"

namespace vm = velkarn::match;

TEST(MatchFromProfileFile, HeroesStartWithThePlayersStats) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("velkarn-match-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "profile.db";
    {
        // The shared fixture fills a store in memory, and its entries are then copied one by one
        // into the file. The block's end lets go of the first handle, so the values checked later
        // come through a second open.
        vk::MemoryStore keys;
        match_test::fill_profile(keys);
        auto store = velkarn::ProfileStore::open(file);
        for (auto& [k, v] : keys.ints) store->set_int(k, v);
        for (auto& [k, v] : keys.strings) store->set_string(k, v);
        store->flush();
    }
    auto store = velkarn::ProfileStore::open(file);
    ASSERT_EQ(store->open_status().state, velkarn::ProfileOpenState::Opened);
    vk::World world(3);
    world.services().store = store.get();
    vm::register_match_scene(world);
    world.load_scene_now(1);
    auto* sc = world.find_any("GameManager")->get<vm::MatchScene>();
    world.input().keys_pressed.push_back("space");
    world.run_frames(2);
    // Sides are numbered 1 and 2, so 3 - me is the other one.
    const int me = sc->gm->UsersTeam;
    EXPECT_EQ(sc->gm->TeamNameAbbr, "RFG");
    EXPECT_EQ(sc->hero(me, 1)->Agression, 50);
    EXPECT_EQ(sc->hero(me, 5)->MentalStrength, 30);
    EXPECT_EQ(sc->hero(me, 2)->MainHero, "Vexa");
    EXPECT_EQ(sc->hero(3 - me, 1)->AIPlayerStatsToUse, 249);
    // Starting a match writes nothing to the profile.
    EXPECT_EQ(store->get_int("Games"), 0);
    EXPECT_EQ(store->get_int("ComingFromGame"), 0);
    // The store is released before its directory is removed. The world was given only a plain
    // pointer to it, so no frame may run after this.
    store.reset();
    std::filesystem::remove_all(dir);
}
