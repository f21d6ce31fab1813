// Scripts in the window: the same steps as headless runs, but clicks and typing as SDL events.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/script_window.hpp"

namespace {

// Runs during static initialisation, before a test can open a window. The handles are dropped on
// purpose: RTLD_NODELETE keeps the library mapped however often it is closed later. Where a
// library is absent dlopen returns null, and the tests still run.
const bool gl_driver_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

// The driver is built from world, out and err, so it has to be declared after them: members are
// constructed in declaration order. The store is hooked up before demo_world fills the world.
struct ScriptGame {
    vk::World world;
    vk::MemoryStore store;
    std::ostringstream out, err;
    vk::ScriptDriver driver{world, out, err};
    ScriptGame() {
        world.services().store = &store;
        velkarn::frontend::demo_world(world);
    }
    // Returns 0 when the script ran to its end and 1 when a step stopped it. The driver and the
    // window loop report to the same err, so a test finds every message in one place.
    int run(const std::string& script) {
        velkarn::frontend::WindowOptions o;
        o.width = 960;
        o.height = 540;
        o.vsync = false;
        o.fixed_dt = 1.0 / 60.0;
        std::istringstream in(script);
        return velkarn::frontend::run_script_in_window(world, o, driver, in, err);
    }
};

}  // namespace

TEST(ScriptWindow, StepsGoThroughTheWindowLikeAUser) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    ScriptGame g;
    // The field is typed into twice so that appending would show up as "Script SquadSecond". The
    // wait on the dialog comes before the click on DialogOk, which has to be visible to be
    // clicked.
    const int r = g.run(R"(# a short session
{"click":"StartGame"}
{"wait_until":{"text":["Status","Searching for an opponent..."]},"timeout":2}
{"type":["TeamNameInput","Script Squad"]}
{"type":["TeamNameInput","Second"]}
{"click":"ShowDialog"}
{"wait_until":{"shown":"Dialog"},"timeout":1}
{"click":"DialogOk"}
{"wait":0.2}
{"dump":"profile"}
{"quit":true}
)");
    EXPECT_EQ(r, 0) << g.err.str();
    EXPECT_EQ(g.store.get_int("DemoPlays"), 1);
    EXPECT_EQ(g.store.get_int("DemoDialogClosed"), 1);
    EXPECT_EQ(g.world.find("TeamNameInput")->get<vk::UIInput>()->text, "Second")
        << "typing replaces what was there";
    EXPECT_NE(g.out.str().find("\"DemoPlays\":1"), std::string::npos) << g.out.str();
}

TEST(ScriptWindow, AStepThatCannotHappenStopsTheScriptWithItsLine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"{\"click\":\"ShowDialog\"}\n{\"click\":\"StartGame\"}\n",
         "script line 2: click: \"StartGame\" is behind \"Dialog\""},
        {"{\"click\":\"Dialog\"}\n", "script line 1: click: \"Dialog\" is hidden"},
        {"\n{\"wait_until\":{\"shown\":\"Dialog\"},\"timeout\":0.2}\n", "script line 2: wait_until"},
        {"{\"click\":\"StartGame\"\n", "script line 1: not a JSON object"},
    };
    for (const auto& c : cases) {
        // A fresh game per case: the first script leaves the dialog open, which would spoil the
        // second, where the dialog must be hidden.
        ScriptGame g;
        EXPECT_EQ(g.run(c.script), 1) << c.script;
        EXPECT_NE(g.err.str().find(c.message), std::string::npos) << g.err.str();
        EXPECT_EQ(g.store.get_int("DemoPlays"), 0) << "nothing behind the dialog was pressed";
    }
}
