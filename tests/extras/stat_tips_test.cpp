// The stat tooltips on the real main screen: a tap on a stat's name shows what the stat does as
// velkarn-sim measured it (the content file's text), hovering does too, and nothing shows through a
// dialog or after a press elsewhere.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui.hpp"
#include "velkarn/management/scene.hpp"

using namespace velkarn::management;

namespace {

struct Screen {
    vk::MemoryStore store;
    vk::RecordingAudio audio;
    vk::HeadlessPlatform platform;
    vk::OfflineHttpClient http;
    vk::World world{5};
    Screen() {
        // A team of this device, so the screen opens on its main page rather than team creation.
        store.set_string("MyTeamName", "Tip Readers");
        for (const char* role : {"Top", "Jung", "Mid", "Supp", "ADC"}) {
            const std::string my = std::string("My") + role;
            store.set_string(my + "Name", "P" + my);
            store.set_string(my + "Stats", std::string(21, '0'));
            store.set_int(my + "Exp", 100);
        }
        world.services() = vk::Services{&store, &audio, &http, &platform};
        ManagementOptions opt;
        opt.assets_dir = VELKARN_TEST_ASSETS_DIR;
        std::string err;
        EXPECT_TRUE(register_management_scene(world, opt, &err)) << err;
        world.load_scene_now(kManagementScene);
        world.run_frames(2);
    }
    void press(const char* button) {
        vk::GameObject* o = world.find_any(button);
        ASSERT_TRUE(o) << button;
        ASSERT_TRUE(o->get<vk::UIButton>()->press()) << button;
        world.run_frames(1);
    }
    vk::Vec2 middle(const std::string& name) {
        vk::GameObject* o = world.find_any(name);
        if (!o) return {-1, -1};
        const vk::Rect r = o->get<vk::UIRect>()->screen_rect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The pointer at `at` for a frame, pressed or only hovering; the tip's text, or "" when none shows.
    std::string pointer(vk::Vec2 at, bool pressed) {
        world.input().mouse = at;
        world.input().primary_pressed = pressed;
        world.run_frames(1);
        vk::GameObject* tip = world.find_any("StatTip");
        if (!tip || !tip->active_in_hierarchy()) return "";
        return world.find_any("StatTipText")->get<vk::UIText>()->text;
    }
};

std::vector<std::string> tips_in_content() {
    std::ifstream in(std::string(VELKARN_TEST_ASSETS_DIR) + "/management/stat_effects.json");
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> out;
    for (const auto& s : doc.value("stats", nlohmann::json::array())) out.push_back(s.value("tip", ""));
    return out;
}

TEST(StatTips, ATapOrHoverOnAStatsNameShowsItsMeasuredTip) {
    const auto tips = tips_in_content();
    ASSERT_EQ(tips.size(), 7u);
    Screen s;
    s.press("OpenPlayers");
    const vk::Vec2 away = s.middle("StatValue1");
    struct Step {
        const char* where;  // an object's middle, or "" for a point on no stat's name
        bool pressed;
        int stat;  // whose tip shows after it, 0 none
    };
    const Step steps[] = {
        {"StatLabel3", true, 3},   // a tap on the name
        {"", false, 3},            // stays up while the finger is gone
        {"StatLabel6", true, 6},   // a tap on another name moves it
        {"", true, 0},             // a tap elsewhere puts it away
        {"StatLabel7", false, 7},  // the mouse over a name
        {"", false, 0},            // and off it again
    };
    for (const auto& step : steps) {
        const vk::Vec2 at = step.where[0] ? s.middle(step.where) : away;
        const std::string shown = s.pointer(at, step.pressed);
        EXPECT_EQ(shown, step.stat ? tips[static_cast<std::size_t>(step.stat - 1)] : "")
            << step.where << (step.pressed ? " pressed" : " hovered");
    }
    // A dialog over the names: nothing shows through it.
    s.world.find_any("NoGold")->set_active(true);
    EXPECT_EQ(s.pointer(s.middle("StatLabel2"), true), "");
}

TEST(StatTips, TheMarketCardsStatNamesHaveThemToo) {
    const auto tips = tips_in_content();
    ASSERT_EQ(tips.size(), 7u);
    Screen s;
    s.press("OpenPMarket");
    EXPECT_EQ(s.pointer(s.middle("ChosenText8Label"), true), tips[2]);  // Game knowledge
}

}  // namespace
