// A press reaches the same thing in the window (real SDL mouse events under Xvfb) and in a headless
// script: rows stacked and scrolled by their lists, the part of a row its list cuts off, a button
// under an opaque panel, a button under a clear one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "velkarn/engine/script_driver.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/script_window.hpp"
#include "velkarn/frontend/window.hpp"

namespace {

const bool gl_driver_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

// Two lists of six rows (one scrolled by 108 px), a button under an opaque panel, one under a
// clear panel. Every button says its name when pressed.
struct HitWorld {
    vk::World world;
    vk::MemoryStore store;
    std::vector<std::string> pressed;

    HitWorld() {
        world.services().store = &store;
        auto& canvas = node("Canvas", nullptr, {0, 0, 1920, 1080});
        list(canvas, "StackList", "SRow", {100, 100, 400, 500}, 0);
        list(canvas, "ScrollList", "LRow", {600, 100, 400, 300}, 108);
        button(canvas, "Covered", {1200, 100, 300, 100});
        node("Cover", &canvas, {1150, 50, 500, 300}, 2).add<vk::UIImage>()->color = {0.1f, 0.1f, 0.2f, 1};
        button(canvas, "UnderGlass", {1200, 700, 300, 100});
        node("Glass", &canvas, {1100, 650, 600, 300}, 4).add<vk::UIImage>()->color = {1, 1, 1, 0};
        // An opaque note that lets presses through, as the guided tour's notes do.
        button(canvas, "UnderNote", {100, 850, 300, 100});
        auto& note = node("Note", &canvas, {50, 800, 500, 250}, 6);
        note.add<vk::UIImage>()->color = {0.05f, 0.05f, 0.1f, 0.94f};
        note.get<vk::UIRect>()->click_through = true;
    }
    vk::GameObject& node(const std::string& name, vk::GameObject* parent, vk::Rect r, int layer = 0) {
        auto& o = world.create(name, parent);
        o.add<vk::UIRect>(r)->layer = layer;
        return o;
    }
    void button(vk::GameObject& parent, const std::string& name, vk::Rect r) {
        auto& o = node(name, &parent, r);
        o.add<vk::UIImage>()->color = {0.2f, 0.4f, 0.8f, 1};
        o.add<vk::UIButton>()->on_click = [this, name] { pressed.push_back(name); };
        node(name + "Label", &o, {0, 0, r.w, r.h}).add<vk::UIText>(name);
    }
    void list(vk::GameObject& parent, const std::string& name, const std::string& row, vk::Rect r,
              float scroll) {
        auto& l = node(name, &parent, r);
        l.add<vk::UIScroll>()->scroll = scroll;
        auto& content = node("Content", &l, {0, 0, r.w, r.h});
        // Rows left at y 0: the list stacks them, 100 px each and 8 apart.
        for (int i = 0; i < 6; ++i) button(content, row + std::to_string(i), {0, 0, r.w, 100});
    }
};

struct Tap {
    vk::Vec2 at;
    const char* reaches;  // "" for nothing
};
const std::vector<Tap> kTaps = {
    {{300, 150}, "SRow0"},       {{300, 260}, "SRow1"},     {{300, 204}, ""},  // between two rows
    {{300, 580}, "SRow4"},       {{300, 620}, ""},  // the part of row 4 the list cuts off
    {{800, 150}, "LRow1"},       {{800, 250}, "LRow2"},     {{800, 105}, "LRow1"},
    {{1350, 150}, ""},                                       // under the opaque panel
    {{1350, 750}, "UnderGlass"}, {{250, 900}, "UnderNote"},  // through a note that takes no press
};

std::string pressed_since(const HitWorld& w, std::size_t before) {
    return w.pressed.size() > before ? w.pressed.back() : std::string();
}

}  // namespace

TEST(HitTest, TheWindowAndAHeadlessScriptPressTheSameThing) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    std::vector<std::string> headless, window;
    {
        HitWorld w;
        std::ostringstream out, err;
        vk::ScriptDriver driver(w.world, out, err);
        for (const Tap& t : kTaps) {
            const std::size_t before = w.pressed.size();
            std::string e;
            ASSERT_TRUE(driver.run_line(
                "{\"tap\":[" + std::to_string(t.at.x) + "," + std::to_string(t.at.y) + "]}", e))
                << e;
            headless.push_back(pressed_since(w, before));
        }
    }
    {
        HitWorld w;
        velkarn::frontend::WindowOptions o;
        o.width = 1280;
        o.height = 720;
        o.vsync = false;
        o.fixed_dt = 1.0 / 60.0;
        o.frames = 4 + 3 * static_cast<long long>(kTaps.size());
        std::size_t before = 0;
        o.on_frame = [&](velkarn::frontend::WindowDriver& d) {
            const long long f = d.frame() - 2;
            if (f < 0 || f % 3 != 0) return;
            const std::size_t i = static_cast<std::size_t>(f / 3);
            if (i > 0 && i <= kTaps.size()) window.push_back(pressed_since(w, before));
            before = w.pressed.size();
            if (i < kTaps.size()) d.click(kTaps[i].at);
        };
        ASSERT_EQ(velkarn::frontend::run_window(w.world, o), 0);
    }
    ASSERT_EQ(headless.size(), kTaps.size());
    ASSERT_EQ(window.size(), kTaps.size());
    for (std::size_t i = 0; i < kTaps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tap at " << kTaps[i].at.x << "," << kTaps[i].at.y);
        EXPECT_EQ(window[i], kTaps[i].reaches);
        EXPECT_EQ(headless[i], window[i]) << "the headless tap presses what the window presses";
    }
}

TEST(HitTest, ClickingByNameFailsAlikeWhereAPlayerCannotPress) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    struct Case {
        const char* name;
        const char* message;  // "" when the click goes through
    } cases[] = {
        {"SRow2", ""},
        {"LRow1", ""},
        {"Covered", "click: \"Covered\" is covered by \"Cover\""},
        {"UnderGlass", ""},
        {"SRow5", "click: \"SRow5\" is not on the screen"},  // below its list's view
        {"LRow0", "click: \"LRow0\" is not on the screen"},  // scrolled up out of its view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = std::string("{\"click\":\"") + c.name + "\"}\n";
        std::string headless_err, window_err;
        std::vector<std::string> headless_pressed, window_pressed;
        {
            HitWorld w;
            std::ostringstream out, err;
            vk::ScriptDriver driver(w.world, out, err);
            std::istringstream in(script);
            driver.run(in);
            headless_err = err.str();
            headless_pressed = w.pressed;
        }
        {
            HitWorld w;
            std::ostringstream out, err;
            vk::ScriptDriver driver(w.world, out, err);
            velkarn::frontend::WindowOptions o;
            o.width = 960;
            o.height = 540;
            o.vsync = false;
            o.fixed_dt = 1.0 / 60.0;
            std::istringstream in(script);
            velkarn::frontend::run_script_in_window(w.world, o, driver, in, err);
            window_err = err.str();
            window_pressed = w.pressed;
        }
        if (*c.message == 0) {
            EXPECT_EQ(headless_err, "");
            EXPECT_EQ(window_err, "");
            EXPECT_EQ(headless_pressed, std::vector<std::string>{c.name});
            EXPECT_EQ(window_pressed, std::vector<std::string>{c.name});
        } else {
            EXPECT_NE(headless_err.find(c.message), std::string::npos) << headless_err;
            EXPECT_NE(window_err.find(c.message), std::string::npos) << window_err;
            EXPECT_TRUE(headless_pressed.empty());
            EXPECT_TRUE(window_pressed.empty());
        }
    }
}
