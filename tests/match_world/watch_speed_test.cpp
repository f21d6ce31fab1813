// Watching speed: the real match scene driven by the script driver, the way the headless game and
// the window drive it. At any speed, and with pauses on the way, a seeded match must end exactly
// as at 1x: the same written result, the same event log, the same result line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "scripted_match.hpp"
#include "sim_core.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/match_scene.hpp"

using namespace velkarn::match;

TEST(WatchSpeed, AMatchEndsTheSameAtAnySpeedAndThroughPauses) {
    const Ending base = play(21, "");
    ASSERT_EQ(base.rc, 0) << base.err;
    ASSERT_FALSE(base.result.empty()) << base.err << base.log;
    ASSERT_NE(base.log.find("destroyed"), std::string::npos) << base.log;
    ASSERT_TRUE(base.report.is_object());
    struct Case {
        const char* name;
        std::string watching;
    };
    const Case cases[] = {
        {"4x", "{\"speed\":4}\n"},
        {"the player's buttons: 2x, pause, 1x, 4x",
         "{\"click\":\"WatchSpeed2\"}\n{\"wait\":20}\n{\"click\":\"WatchPause\"}\n{\"wait\":3}\n"
         "{\"click\":\"WatchSpeed1\"}\n{\"wait\":5}\n{\"click\":\"WatchSpeed4\"}\n"},
        {"half speed, then a script's 8", "{\"speed\":0.5}\n{\"wait\":7}\n{\"speed\":8}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending e = play(21, c.watching);
        ASSERT_EQ(e.rc, 0) << e.err;
        EXPECT_EQ(e.profile, base.profile);
        EXPECT_EQ(e.log, base.log);
        EXPECT_EQ(e.result, base.result);
        EXPECT_EQ(e.report, base.report);
    }
}

TEST(WatchSpeed, PauseStopsTheMatchButNotTheButtons) {
    vk::MemoryStore store = velkarn::sim::default_profile();
    vk::World world(5);
    world.services().store = &store;
    world.add_scene(0, [](vk::World&) {});
    register_match_scene(world);
    std::ostringstream out, err;
    vk::ScriptDriver driver(world, out, err);
    std::string error;
    for (const char* line : {R"({"scene":1})", R"({"frames":2})", R"({"key":"space"})", R"({"wait":5})"})
        ASSERT_TRUE(driver.run_line(line, error)) << line << ": " << error;
    auto* gm = world.find_any("GameManager")->get<gamemanager>();
    const float before = gm->gameTime;
    ASSERT_GT(before, 0);
    // Under the watch cover the speed buttons cannot be pressed; watching uncovers them.
    EXPECT_FALSE(driver.run_line(R"({"click":"WatchPause"})", error));
    ASSERT_TRUE(driver.run_line(R"({"click":"Watch"})", error)) << error;
    ASSERT_TRUE(driver.run_line(R"({"click":"WatchPause"})", error)) << error;
    ASSERT_TRUE(driver.run_line(R"({"wait":2})", error)) << error;
    EXPECT_EQ(gm->gameTime, before);
    // Leaving from a paused match still loads the other scene.
    ASSERT_TRUE(driver.run_line(R"({"click":"BackToMain"})", error)) << error;
    ASSERT_TRUE(driver.run_line(R"({"click":"ConfirmSure"})", error)) << error;
    ASSERT_TRUE(driver.run_line(R"({"frames":1})", error)) << error;
    EXPECT_EQ(world.scene_index(), 0);
}
