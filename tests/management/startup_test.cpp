#include "fixture.hpp"

namespace {
using mt::Scene;
using StartupTest = Scene;

TEST_F(StartupTest, FreshStoreStartsAsNewPlayerWithIdleTimersAndDefaultVolumes) {
    auto& ui = load();
    EXPECT_TRUE(ui.isNewPlayer);
    EXPECT_EQ(store.get_int("soundsVolume"), 30);
    EXPECT_EQ(store.get_int("musicVolume"), 20);
    EXPECT_EQ(ui.soundsVolume, 30);
    EXPECT_EQ(ui.musicVolume, 20);
    EXPECT_EQ(store.get_int("isNewScene"), 1);
    EXPECT_EQ(store.get_int("Relogged"), 1);
    for (const char* role : velkarn::management::kRoles)
        for (int n = 1; n <= 7; ++n) {
            EXPECT_EQ(store.get_float(std::string(role) + "StatTimer" + std::to_string(n)), 1e9f);
            EXPECT_EQ(store.get_float(std::string("Total") + role + "StatTimer" + std::to_string(n)), 1e9f);
        }
    EXPECT_TRUE(shown("NewPlayerPanel"));
    EXPECT_TRUE(shown("MainMenu"));
    EXPECT_FALSE(shown("PlayPanel"));
    EXPECT_TRUE(platform.keep_awake);
    // No account flow here, so the creation panel opens by itself.
    EXPECT_TRUE(shown("CreateTeam"));
    EXPECT_EQ(world.find_any("FlagHolder")->child_count(), ui.CountryFlags.size());
}

}  // namespace
