/*
 * Loads the real management scene into a world with in-memory, recording and offline services,
 * then checks that the extras are tied to that scene's own objects. The single test runs in a
 * fixed order: register and load the scene, run frames, look objects up by name, start the
 * tutorial, and finally compare screen rectangles. All steps share one world, so the geometry
 * checks run while the tutorial is still active.
 */
#include <gtest/gtest.h>

#include "velkarn/economy/market_player.hpp"
#include "velkarn/game/scenes.hpp"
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
    // Services holds plain pointers to the four locals. They are declared before the world, so
    // they are destroyed after it.
    world.services() = vk::Services{&store, &audio, &http, &platform};
    ManagementOptions opt;
    opt.assets_dir = VELKARN_TEST_ASSETS_DIR;
    std::string err;
    ASSERT_TRUE(register_management_scene(world, velkarn::game::with_online_parts(opt), &err)) << err;
    world.load_scene_now(kManagementScene);
    vk::GameObject* manager = world.find_any("UIManager");
    ASSERT_TRUE(manager);
    // The extras are built here only if the loaded scene did not already bring a TutorialScript,
    // which avoids a second set.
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

    // Page 2 points at the lower bar's button, above it at the screen's bottom edge.
    t->StartTutorial();
    // TutorialPage runs one ahead of the page on show: it is 1 after the start, and two presses
    // take it to 3 while page 2 is displayed.
    for (int k = 0; k < 2; ++k) {
        world.input().primary_pressed = true;
        world.run_frames(1);
    }
    ASSERT_EQ(t->TutorialPage, 3);
    vk::GameObject* aim = world.find("TutAim");
    ASSERT_TRUE(aim);
    const vk::Rect a = aim->get<vk::UIRect>()->screen_rect();
    const vk::Rect b = world.find_any("ToggleLowerBarInfo")->get<vk::UIRect>()->screen_rect();
    // The pointer is centred on the button, and its bottom edge meets the button's top edge, each
    // within one unit.
    EXPECT_NEAR(a.x + a.w / 2, b.x + b.w / 2, 1.0);
    EXPECT_NEAR(a.y + a.h, b.y, 1.0);
    EXPECT_TRUE(world.find_any("ToggleLowerBarInfo")->get<vk::UIButton>()->interactable);
    EXPECT_FALSE(world.find_any("OpenPlay")->get<vk::UIButton>()->interactable);

    // No action page covers the buttons it asks for: a page takes the presses where it lies.
    auto overlaps = [](const vk::Rect& p, const vk::Rect& q) {
        return p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h;
    };
    for (int page : {2, 3, 4, 7, 9, 11, 12, 14, 16, 19}) {
        SCOPED_TRACE(page);
        // Each page is activated directly, without walking the tour, so that its rectangle can be
        // measured.
        t->ActivatePage(page);
        const vk::Rect pr =
            t->TutorialPages[static_cast<std::size_t>(page)]->get<vk::UIRect>()->screen_rect();
        for (int i : tutorial_page_rule(page).buttons)
            if (auto* btn = t->AllUIButtons[static_cast<std::size_t>(i)].get()) {
                EXPECT_FALSE(overlaps(pr, btn->object().get<vk::UIRect>()->screen_rect())) << i;
            }
    }
}
