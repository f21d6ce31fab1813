#include <gtest/gtest.h>

#include "velkarn/economy/market_player.hpp"
#include "velkarn/management/extras_ui.hpp"
#include "velkarn/management/scene.hpp"
#include "velkarn/management/tutorial_script.hpp"
#include "velkarn/management/uimanager.hpp"

using namespace velkarn::management;

// The extras on the real main screen: they land in its panels and the tutorial finds its buttons.
TEST(ExtrasOnTheMainScreen, PanelsAndTutorialButtonsAreTheScreensOwn) {
    vk::MemoryStore store;
    vk::RecordingAudio audio;
    vk::HeadlessPlatform platform;
    vk::OfflineHttpClient http;
    vk::World world(5);
    world.services() = vk::Services{&store, &audio, &http, &platform};
    ManagementOptions opt;
    opt.assets_dir = VELKARN_TEST_ASSETS_DIR;
    std::string err;
    ASSERT_TRUE(register_management_scene(world, opt, &err)) << err;
    world.load_scene_now(kManagementScene);
    vk::GameObject* manager = world.find_any("UIManager");
    ASSERT_TRUE(manager);
    if (!manager->get<TutorialScript>()) {
        ASSERT_TRUE(build_extras_ui(world, *world.find_any("Canvas"), *manager, &err)) << err;
    }
    world.run_frames(2);
    auto* ui = manager->get<uimanager>();
    vk::GameObject* p1 = world.find_any("P1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->parent()->name(), "PlayerMarketPanelWindow");
    EXPECT_EQ(ui->Panel(33)->name(), "PlayerMarketPanel");
    EXPECT_TRUE(world.find_any("SaveNewNames"));
    ASSERT_GE(ui->UIInputFields.size(), 11u);
    EXPECT_TRUE(ui->UIInputFields[10]);
    auto* t = manager->get<TutorialScript>();
    for (int i : {1, 3, 12, 13, 16, 17, 18, 22, 25, 33, 34}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(t->AllUIButtons[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(t->AllUIButtons[34]->object().name(), "ClosePMarket");
    // The market offers from the screen's own portrait list.
    auto* m = manager->get<velkarn::economy::playerMarket>();
    EXPECT_EQ(m->AllIcons, ui->AllPlayerIcons);
}
