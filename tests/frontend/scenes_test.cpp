// The game's own scenes through the window: the main screen and the arena, screenshots under the
// build tree, checked loosely.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "shot.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/window.hpp"
#include "velkarn/game/scenes.hpp"
#include "velkarn/management/scene.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/match_scene.hpp"

using velkarn::frontend::WindowDriver;
using velkarn::frontend::WindowOptions;

namespace {

// Runs before main. RTLD_NODELETE keeps a loaded driver library mapped until the process ends,
// even after its last dlclose, so the windows these tests open one after another find it still in
// place. A library that isn't installed makes dlopen return null, which is ignored.
const bool gl_driver_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

// A test seeds the store, loads a scene, calls run, and reads the store or the pictures
// afterwards. The services hold the addresses of the members below, so a Game has to stay where it
// was built. As each test builds its own, gems or team names stored by one don't reach the next.
struct Game {
    vk::World world;
    vk::MemoryStore store;
    vk::OfflineHttpClient http;
    vk::HeadlessPlatform platform;
    Game() {
        world.services().store = &store;
        world.services().http = &http;
        world.services().platform = &platform;
        // EXPECT rather than ASSERT: a fatal gtest assertion returns a void expression from its
        // function, which a constructor doesn't allow.
        EXPECT_TRUE(velkarn::management::register_management_scene(
            world, velkarn::game::with_online_parts(velkarn::management::ManagementOptions{})));
        velkarn::match::register_match_scene(world);
    }
    // Plays the loaded scene in a window for the given number of frames and returns run_window's
    // exit code, which the tests expect to be 0. The script maps a frame number to what happens in
    // that frame; a map holds one entry per key, so two actions on the same frame have to share a
    // callback.
    int run(long long frames, const std::string& shot_name,
            const std::map<long long, std::function<void(WindowDriver&)>>& script = {}) {
        WindowOptions o;
        o.width = 1600;
        o.height = 900;
        o.vsync = false;
        // A fixed step ties frame numbers to world time whatever the machine's speed: at normal
        // time scale, 60 frames are 2 seconds.
        o.fixed_dt = 1.0 / 30.0;
        o.frames = frames;
        o.screenshot_path = shot::path(shot_name);
        // The map is copied, but its callbacks still refer to the test's locals; those stay alive
        // because the test waits in run until the window is done.
        o.on_frame = [script](WindowDriver& d) {
            if (auto it = script.find(d.frame()); it != script.end()) it->second(d);
        };
        return velkarn::frontend::run_window(world, o);
    }
};

// Tells whether DISPLAY is set, not whether a display server answers there.
bool have_display() {
    return std::getenv("DISPLAY") != nullptr;
}

}  // namespace

// One run gives two pictures: frame 3 catches the log-in panel, and frame 5 hides the panels lying
// over the main screen so that the run's own picture shows what is behind them.
TEST(Scenes, TheMainScreen) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    Game g;
    g.world.load_scene_now(velkarn::management::kManagementScene);
    ASSERT_EQ(g.run(60, "scene0_main",
                    {{3, [&](WindowDriver& d) { d.screenshot(shot::path("scene0_login")); }},
                     {5,
                      [&](WindowDriver& d) {
                          // What is behind the log-in panel.
                          for (const char* panel : {"AccountLogin", "NoInternet"})
                              if (vk::GameObject* p = d.world().find(panel)) p->set_active(false);
                      }}}),
              0);
    const shot::Image img = shot::load(shot::path("scene0_main"));
    ASSERT_TRUE(img.ok());
    // A loose bound: it turns away a blank frame without tying the test to exact pixels.
    EXPECT_GT(img.distinct_colours(), 40);
}

// Goes through a match by input: space makes the picks, Watch lifts the cover, and Skip with its
// confirmation ends the match early. The gaps between frame numbers let a press take effect before
// a later step looks for what it opened. From frame 12 the world runs eight times as fast, so the
// 118 frames up to the arena picture cover about 31 seconds of play (118 * 8 / 30).
TEST(Scenes, TheArena) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    Game g;
    g.store.set_int("MyGems", 10);
    g.world.load_scene_now(1);
    vk::Vec2 watch;
    ASSERT_EQ(g.run(190, "scene1_result",
                    {{5,
                      [&](WindowDriver& d) {
                          d.screenshot(shot::path("scene1_draft"));
                          d.key("space");  // pick for me
                      }},
                     {10,
                      [&](WindowDriver& d) {
                          vk::GameObject* w = d.world().find("Watch");
                          // A fatal assertion here leaves only this callback: the test is marked
                          // as failed, yet the later frames still run.
                          ASSERT_NE(w, nullptr);
                          const vk::Rect r = w->get<vk::UIRect>()->screen_rect();
                          watch = {r.x + r.w / 2, r.y + r.h / 2};
                          d.click(watch);
                      }},
                     {12, [&](WindowDriver& d) { d.world().set_time_scale(8); }},  // on to the first waves
                     {130, [&](WindowDriver& d) { d.screenshot(shot::path("scene1_arena")); }},
                     {132,
                      [&](WindowDriver& d) {
                          d.wheel({960, 700}, 8);
                      }},
                     {140, [&](WindowDriver& d) { d.screenshot(shot::path("scene1_zoomed")); }},
                     {150,
                      [&](WindowDriver& d) {
                          vk::Rect r;
                          // Skip only asks; the match ends on the ConfirmSure press five frames
                          // later, and the 35 frames after that leave room for the result to show.
                          ASSERT_TRUE(d.drawn_rect("SkipMatch", r));
                          d.click({r.x + r.w / 2, r.y + r.h / 2});
                      }},
                     {155,
                      [&](WindowDriver& d) {
                          vk::Rect r;
                          ASSERT_TRUE(d.drawn_rect("ConfirmSure", r));
                          d.click({r.x + r.w / 2, r.y + r.h / 2});
                      }}}),
              0);
    // 10 - 3 = 7 means a single charge: skipping the match afterwards cost nothing more.
    EXPECT_EQ(g.store.get_int("MyGems"), 7) << "the watch button took its 3 gems";
    const shot::Image img = shot::load(shot::path("scene1_result"));
    ASSERT_TRUE(img.ok());
    EXPECT_GT(img.distinct_colours(), 40);
}

// The screen of TheMainScreen again, but with a team in the store. The values go in before the
// scene loads, so they are there for whatever it reads as it starts.
TEST(Scenes, TheMainScreenOfATeam) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    Game g;
    g.store.set_string("MyTeamName", "Northwind Vipers");
    g.store.set_int("MyTeamRank", 312);
    g.store.set_int("MyFlag", 5);
    g.store.set_int("MyGems", 40);
    g.store.set_int("MyGold", 5200);
    g.store.set_int("MyEnergy", 80);
    g.store.set_int("MyFans", 1200);
    g.world.load_scene_now(velkarn::management::kManagementScene);
    ASSERT_EQ(g.run(60, "scene0_team",
                    {{5,
                      [&](WindowDriver& d) {
                          for (const char* panel : {"AccountLogin", "NoInternet"})
                              if (vk::GameObject* p = d.world().find(panel)) p->set_active(false);
                      }}}),
              0);
    const shot::Image img = shot::load(shot::path("scene0_team"));
    ASSERT_TRUE(img.ok());
    EXPECT_GT(img.distinct_colours(), 40);
}

namespace {

// Counts the UI objects that are active together with their parents. Opening a panel shifts the
// count by the panel and its visible children, so the test below can notice the change without
// knowing the panel's name.
std::size_t shown_ui(vk::World& w) {
    std::size_t n = 0;
    for (const auto& o : w.all_objects())
        if (o->get<vk::UIRect>() && o->active_in_hierarchy()) ++n;
    return n;
}

}  // namespace

TEST(Scenes, ThePanelsOfTheMainScreenOpenFromTheirButtons) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    for (const char* button : {"OpenPlayers", "OpenPMarket", "OpenPlay", "OpenShop"}) {
        // A new game for each button, so a panel opened by one can't cover the next button.
        Game g;
        g.store.set_string("MyTeamName", "Northwind Vipers");
        g.store.set_int("MyTeamRank", 205);
        g.store.set_int("MyFlag", 12);
        g.store.set_int("MyGems", 40);
        g.world.load_scene_now(velkarn::management::kManagementScene);
        // Both start at 0, so if the callbacks don't run, the counts stay equal and the check
        // after the run fails.
        std::size_t before = 0, after = 0;
        ASSERT_EQ(g.run(30, std::string("scene0_") + button,
                        {{4,
                          [&](WindowDriver& d) {
                              for (const char* panel : {"AccountLogin", "NoInternet"})
                                  if (vk::GameObject* p = d.world().find(panel)) p->set_active(false);
                          }},
                         {8,
                          [&](WindowDriver& d) {
                              // Counted after frame 4 has hidden the log-in panels, so that their
                              // going doesn't pass for the effect of the click.
                              before = shown_ui(d.world());
                              vk::Rect r;
                              ASSERT_TRUE(d.drawn_rect(button, r)) << button;
                              d.click({r.x + r.w / 2, r.y + r.h / 2});
                          }},
                         {12, [&](WindowDriver& d) { after = shown_ui(d.world()); }}}),
                  0);
        // Different rather than greater, so a button that hides more than it shows passes too.
        EXPECT_NE(before, after) << button << " opened nothing";
        const shot::Image img = shot::load(shot::path(std::string("scene0_") + button));
        ASSERT_TRUE(img.ok());
        EXPECT_GT(img.distinct_colours(), 40) << button;
    }
}

namespace {

// A real click at the middle of what shows of the named object.
void press(WindowDriver& d, const std::string& name) {
    // For a visible part of {100, 50, 200, 60} the click lands at (200, 80). When nothing of the
    // object is drawn, ASSERT leaves this helper before the click, but the callback that called it
    // goes on.
    vk::Rect r;
    ASSERT_TRUE(d.drawn_rect(name, r)) << name << " is not on the screen";
    d.click({r.x + r.w / 2, r.y + r.h / 2});
}

// Takes being found by name as being shown; unlike press, it doesn't ask where or how much of the
// object is drawn.
bool shown(WindowDriver& d, const std::string& name) {
    return d.world().find(name) != nullptr;
}

// The comparisons are strict, so rectangles that merely share an edge don't overlap: with a = {0,
// 0, 10, 10}, a b starting at x 10 gives 10 < 10, which is false, while one starting at x 9
// overlaps if the heights meet as well.
bool overlap(const vk::Rect& a, const vk::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// With 2 gems against a price of 3 the Watch press is refused and the cover stays. A callback
// presses something and the next one, two frames later, records the outcome in the locals below;
// most checks wait until the run is over.
TEST(Scenes, WithoutGemsTheCoverSaysWhyAndTheLogSkipAndLeaveStillWork) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    Game g;
    g.store.set_int("MyGems", 2);
    g.world.load_scene_now(1);
    std::string gems_line;
    bool cover_after_watch = false, log_shown = false, dialog_after_leave = false, dialog_after_skip = false;
    float scrolled = 0;
    vk::Rect log_panel, log_text, gems_rect;
    std::vector<vk::Rect> portraits;
    ASSERT_EQ(g.run(60, "scene1_cover_skipped",
                    {{5, [&](WindowDriver& d) { d.key("space"); }},  // random picks: the match starts
                     {10, [&](WindowDriver& d) { press(d, "Watch"); }},
                     {12,
                      [&](WindowDriver& d) {
                          cover_after_watch = shown(d, "WatchCover");
                          gems_line = d.world().find_any("GemsLine")->get<vk::UIText>()->text;
                          d.drawn_rect("GemsLine", gems_rect);
                          press(d, "AnEventLog");
                      }},
                     {14,
                      [&](WindowDriver& d) {
                          log_shown = shown(d, "EventLog");
                          // A long match's worth of entries.
                          auto* gm = d.world().find_any("GameManager")->get<velkarn::match::gamemanager>();
                          // So many lines make the text taller than its panel; otherwise the wheel
                          // would have nothing to scroll.
                          for (int i = 0; i < 120; ++i) gm->AddEvent(" Blue leader commands to group up\n");
                      }},
                     {16,
                      [&](WindowDriver& d) {
                          d.screenshot(shot::path("scene1_cover_log"));
                          ASSERT_TRUE(d.drawn_rect("EventLog", log_panel));
                          // The point lies inside the panel, so the wheel goes to the log; the
                          // negative amount moves it away from scroll 0 towards later lines.
                          d.wheel({log_panel.x + 200, log_panel.y + 300}, -4);
                      }},
                     {18,
                      [&](WindowDriver& d) {
                          scrolled = d.world().find("EventLogScroll")->get<vk::UIScroll>()->scroll;
                          d.drawn_rect("EventLogTxt", log_text);
                          for (int r = 0; r < 5; ++r)
                              for (const char* side : {"BlueChar", "RedChar"}) {
                                  vk::Rect p;
                                  // A portrait that isn't drawn is left out, so the later count of
                                  // 10 (5 rows, 2 sides) shows whether one is missing.
                                  if (d.drawn_rect(side + std::to_string(r), p)) portraits.push_back(p);
                              }
                          press(d, "BackToMain");
                      }},
                     {20,
                      [&](WindowDriver& d) {
                          dialog_after_leave = shown(d, "AreYouSure");
                          // Leave and Skip bring up the same dialog, so it is cancelled here
                          // before Skip is pressed at frame 22.
                          press(d, "CancelSure");
                      }},
                     {22, [&](WindowDriver& d) { press(d, "SkipMatch"); }},
                     {24,
                      [&](WindowDriver& d) {
                          dialog_after_skip = shown(d, "AreYouSure");
                          press(d, "ConfirmSure");
                      }}}),
              0);
    EXPECT_TRUE(cover_after_watch);
    EXPECT_EQ(gems_line, "Not enough gems to watch: it costs 3, you have 2.");
    // The refused watch took nothing, not even the 2 gems that were there.
    EXPECT_EQ(g.store.get_int("MyGems"), 2);
    EXPECT_TRUE(log_shown) << "the log button works under the cover";
    EXPECT_TRUE(dialog_after_leave) << "Leave works under the cover";
    EXPECT_TRUE(dialog_after_skip) << "Skip works under the cover";
    EXPECT_EQ(g.store.get_int("HEntries"), 1) << "the skipped match has its result";
    EXPECT_GT(scrolled, 0.f) << "the wheel scrolls the log";
    EXPECT_GE(log_text.y, log_panel.y);
    EXPECT_LE(log_text.y + log_text.h, log_panel.y + log_panel.h) << "the log stays inside its panel";
    EXPECT_EQ(portraits.size(), 10u);
    for (const vk::Rect& p : portraits) EXPECT_FALSE(overlap(p, log_panel)) << "the log covers a portrait";
    EXPECT_FALSE(overlap(gems_rect, log_panel)) << "the log covers the cover's words";
}

// Frames 4 to 8 open the ranking and fill it, frame 10 measures the layout and opens the league
// chooser, and frame 14 looks at what lies on top. The rectangles are taken before the chooser
// opens, so they describe the list by itself.
TEST(Scenes, TheRankingListLiesInItsFrameUnderTheHeaderAndTheLeagueChooser) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    Game g;
    g.store.set_string("MyTeamName", "Northwind Vipers");
    g.store.set_int("MyTeamRank", 140);
    g.world.load_scene_now(velkarn::management::kManagementScene);
    vk::Rect area, list, header, leagues, flag;
    bool chooser_shown = false;
    // Read after the run is over, which works because the object belongs to g.world and not to the
    // window.
    vk::GameObject* top_over_chooser = nullptr;
    ASSERT_EQ(g.run(40, "scene0_ranking",
                    {{4,
                      [&](WindowDriver& d) {
                          for (const char* panel : {"AccountLogin", "NoInternet"})
                              if (vk::GameObject* p = d.world().find(panel)) p->set_active(false);
                      }},
                     {6, [&](WindowDriver& d) { press(d, "OpenRank"); }},
                     {8,
                      [&](WindowDriver& d) {
                          // Rows as a downloaded ladder makes them.
                          vk::GameObject* content = d.world().find("RankLadder")->find_child("Content");
                          ASSERT_NE(content, nullptr);
                          // The game's HTTP client is offline, so the rows are made here from the
                          // RankRow template under the list's content. The list has two frames to
                          // lay them out before they are measured.
                          for (int i = 0; i < 14; ++i) d.world().instantiate("RankRow", {}, content);
                      }},
                     {10,
                      [&](WindowDriver& d) {
                          d.screenshot(shot::path("scene0_ranking_list"));
                          ASSERT_TRUE(d.drawn_rect("RankLadderArea", area));
                          ASSERT_TRUE(d.drawn_rect("RankLadder", list));
                          ASSERT_TRUE(d.drawn_rect("LadderName", header));
                          ASSERT_TRUE(d.drawn_rect("DifferentLeague", leagues));
                          ASSERT_TRUE(d.drawn_rect("Flag", flag));
                          press(d, "DifferentLeague");
                      }},
                     {14,
                      [&](WindowDriver& d) {
                          chooser_shown = shown(d, "LeagueChooser");
                          // What a press inside the chooser reaches is the chooser's, not the list's.
                          vk::Rect c;
                          if (d.drawn_rect("LeagueChooser", c)) {
                              // Probes the horizontal middle, 30 units above the lower edge: a
                              // chooser at {600, 200, 700, 500} is probed at (950, 670).
                              const auto hit = d.ui_layout().hit({c.x + c.w / 2, c.y + c.h - 30});
                              // top is an index into items(), negative when the point hits
                              // nothing. The check has to come before the cast, which would turn
                              // -1 into a huge index.
                              if (hit.top >= 0)
                                  top_over_chooser =
                                      d.ui_layout().items()[static_cast<std::size_t>(hit.top)].obj;
                          }
                          d.screenshot(shot::path("scene0_ranking_leagues"));
                      }}}),
              0);
    // Touching edges are allowed: a list exactly as large as its frame passes these four checks.
    EXPECT_GE(list.x, area.x);
    EXPECT_GE(list.y, area.y);
    EXPECT_LE(list.x + list.w, area.x + area.w);
    EXPECT_LE(list.y + list.h, area.y + area.h) << "the list lies in its frame";
    EXPECT_GE(flag.x, area.x) << "the flags too";
    EXPECT_FALSE(overlap(list, header)) << "the league's name is not under the rows";
    EXPECT_FALSE(overlap(list, leagues));
    EXPECT_TRUE(chooser_shown) << "a click at the centre of LEAGUES opens the chooser";
    bool in_chooser = false;
    // The topmost object may be something nested in the chooser, so its parents are searched up to
    // the root. With no hit the pointer is null, the loop doesn't run, and the check below fails
    // with "nothing".
    for (vk::GameObject* o = top_over_chooser; o; o = o->parent())
        in_chooser = in_chooser || o->name() == "LeagueChooser";
    EXPECT_TRUE(in_chooser) << "the chooser lies above the list: "
                            << (top_over_chooser ? top_over_chooser->name() : std::string("nothing"));
}
