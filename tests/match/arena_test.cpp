#include <gtest/gtest.h>

#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_scene.hpp"

namespace vm = velkarn::match;

TEST(MatchScene, BuildsFromTheShippedContent) {
    vk::World world(7);
    vk::MemoryStore store;
    world.services().store = &store;
    vm::register_match_scene(world);
    world.load_scene_now(1);
    auto* gm = world.find("GameManager");
    ASSERT_NE(gm, nullptr);
    auto* sc = gm->get<vm::MatchScene>();
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->units->blueBuildings.size(), 15u);
    EXPECT_EQ(sc->units->redBuildings.size(), 15u);
    EXPECT_EQ(sc->units->blueHeroes.size(), 5u);
}
