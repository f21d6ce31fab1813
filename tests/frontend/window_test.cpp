// The window under Xvfb: a real SDL window and GL context, real SDL events, screenshots read back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <SDL.h>
#include <imgui.h>

#include "shot.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/window.hpp"

using velkarn::frontend::WindowDriver;
using velkarn::frontend::WindowOptions;

namespace {

// The GL driver is loaded and unloaded with each window; kept loaded, its own allocations can be
// told apart from ours by the leak checker (see lsan.supp).
const bool gl_driver_pinned = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
}();

// Counts flushes, so a test sees the quit path ran to the end.
class CountingStore final : public vk::MemoryStore {
  public:
    // Only counts and does not call the base class; the stored values stay in memory for the test
    // to read with get_int after the run.
    void flush() override { ++flushes; }
    int flushes = 0;
};

// Remembers what reached the game as input, and the hooks it got.
class InputProbe final : public vk::Component {
  public:
    // Adds a press only in frames where primary_pressed is set, so the size of presses tells how
    // often the button went down. Keys are appended in the order they arrive, which lets a test
    // compare the whole list.
    void update() override {
        const vk::Input& in = world().input();
        if (in.primary_pressed) presses.push_back(in.mouse);
        for (const auto& k : in.keys_pressed) keys.push_back(k);
    }
    void on_quit() override { ++quits; }
    void on_focus(bool f) override { focus_events.push_back(f); }
    std::vector<vk::Vec2> presses;
    std::vector<std::string> keys;
    std::vector<bool> focus_events;
    int quits = 0;
};

// Uses find_any because DialogOk is looked up while its dialog is still hidden. The check is
// EXPECT, since ASSERT cannot be used in a function that returns a value; a missing object
// therefore fails the test and yields {0, 0}. The object must have a UIRect. A rect at x 100 with
// width 200 gives x 200.
vk::Vec2 centre_of(vk::World& w, const std::string& name) {
    vk::GameObject* o = w.find_any(name);
    EXPECT_NE(o, nullptr) << name;
    if (!o) return {};
    const vk::Rect r = o->get<vk::UIRect>()->screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// Runs a window; `script` maps a frame number to what the test does at the start of that frame.
struct WindowRun {
    vk::World world;
    CountingStore store;
    // Points to the component attached in the constructor; it is valid as long as world keeps the
    // "Probe" object, so tests read it after the window has closed.
    InputProbe* probe = nullptr;
    // Starts at -1, which differs from both results the tests expect, 0 and 1, so a run that never
    // happened cannot pass for either.
    int result = -1;
    WindowRun() {
        world.services().store = &store;
        probe = world.create("Probe").add<InputProbe>();
    }
    // The options are a copy, so the caller's stay as they were, while fixed_dt, vsync and
    // on_frame set by a test are replaced here. A step runs only if the loop reaches its frame, so
    // keep its number below o.frames. The map holds one step per frame: a second entry with the
    // same number would be dropped.
    void go(WindowOptions o, const std::map<long long, std::function<void(WindowDriver&)>>& script) {
        o.fixed_dt = 1.0 / 60.0;
        o.vsync = false;
        // Captures the map by value, but the steps inside still refer to the test's locals. That
        // holds because run_window returns before those locals go out of scope.
        o.on_frame = [script](WindowDriver& d) {
            if (auto it = script.find(d.frame()); it != script.end()) it->second(d);
        };
        result = velkarn::frontend::run_window(world, o);
    }
};

// Only asks whether the variable is set; it does not try to connect to the display.
bool have_display() {
    return std::getenv("DISPLAY") != nullptr;
}

}  // namespace

TEST(Window, DrawsTheDemoClicksAButtonAndQuitsThroughTheGame) {
    // The skip returns from the test at once, so it has to come before anything that opens a
    // window.
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    velkarn::frontend::demo_world(run.world);
    // The position is in 1920x1080 reference pixels, which is what click and at_ref take, so the
    // same point serves for both pressing and looking.
    const vk::Vec2 play = centre_of(run.world, "StartGame");
    WindowOptions o;
    o.width = 1280;
    o.height = 720;
    o.frames = 12;
    const std::string before = shot::path("demo_before_click");
    o.screenshot_path = shot::path("demo_after_click");
    // The picture is asked for one frame before the click, so it shows the untouched screen. The
    // click at frame 5 leaves several frames for the game to react before the run ends at 12.
    run.go(o, {{4, [&](WindowDriver& d) { d.screenshot(before); }},
               {5, [&](WindowDriver& d) { d.click(play); }}});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.store.get_int("DemoPlays"), 1);
    EXPECT_EQ(run.world.find("Status")->get<vk::UIText>()->text, "Searching for an opponent...");
    ASSERT_EQ(run.probe->presses.size(), 1u) << "the game sees every press, as in a headless run";
    // The point goes from reference to window pixels and back. At 1280x720 one window pixel is 1.5
    // reference pixels, so an exact match cannot be expected.
    EXPECT_NEAR(run.probe->presses[0].x, play.x, 3);
    EXPECT_EQ(run.probe->quits, 1);
    EXPECT_GE(run.store.flushes, 1);

    const shot::Image img = shot::load(before);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img.w, 1280);
    // Colours are counted with four bits per channel, so small shading differences do not add up
    // to a high count.
    EXPECT_GT(img.distinct_colours(), 60) << "the frame looks blank";
    // 35 reference pixels are about 23 window pixels at this size, enough to sample the button's
    // face and not the letters on it.
    const auto button = img.at_ref(play.x, play.y - 35, 1280, 720);  // above the label
    // Green has to lead both red and blue by a clear margin; comparing channels leaves room for
    // theme and blending changes that an exact colour would not.
    EXPECT_GT(button[1], button[0] + 40) << "the green play button is at its place";
    EXPECT_GT(button[1], button[2] + 40);
    const auto panel = img.at_ref(300, 120, 1280, 720);  // top bar, the themed dark panel
    EXPECT_LT(panel[0], 90);
    EXPECT_GT(panel[2], panel[0]);
}

TEST(Window, EveryFontHasTheReplacementCharacterThatBrokenTextShows) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    velkarn::frontend::demo_world(run.world);
    WindowOptions o;
    o.width = 640;
    o.height = 360;
    o.frames = 3;
    int fonts = 0, missing = 0;
    // The fonts are inspected from inside a frame because ImGui::GetIO needs a current context,
    // which the window provides while it runs.
    run.go(o, {{2, [&](WindowDriver&) {
                    for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
                        ++fonts;
                        // The NoFallback variant returns null for an absent glyph; plain FindGlyph
                        // would hand back the fallback glyph and hide the gap.
                        if (f->FindGlyphNoFallback(0xFFFD) == nullptr) ++missing;
                    }
                }}});
    ASSERT_EQ(run.result, 0);
    // Without this, an empty font list would leave missing at 0 and the test would pass having
    // looked at nothing.
    EXPECT_GT(fonts, 0);
    EXPECT_EQ(missing, 0) << "a font would draw '?' where the text arrived broken";
}

TEST(Window, AModalDialogBlocksEverythingBehindIt) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    velkarn::frontend::demo_world(run.world);
    const vk::Vec2 show = centre_of(run.world, "ShowDialog");
    const vk::Vec2 play = centre_of(run.world, "StartGame");
    // Looked up now, although the dialog is not shown yet; its layout position is already known.
    const vk::Vec2 ok = centre_of(run.world, "DialogOk");
    WindowOptions o;
    o.width = 1280;
    o.height = 720;
    o.frames = 20;
    const std::string dialog = shot::path("demo_dialog");
    // The steps are two frames apart so that each click has taken effect before the next one. The
    // same button is pressed at frames 4 and 8, and only the dialog's state differs between them.
    run.go(o, {{2, [&](WindowDriver& d) { d.click(show); }},
               {4,
                [&](WindowDriver& d) {
                    d.click(play);  // behind the dialog: nothing
                    // Taken while the dialog is certainly still open, since OK is not clicked
                    // until frame 6.
                    d.screenshot(dialog);
                }},
               {6, [&](WindowDriver& d) { d.click(ok); }},
               {8, [&](WindowDriver& d) { d.click(play); }}});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.store.get_int("DemoDialogClosed"), 1);
    EXPECT_EQ(run.store.get_int("DemoPlays"), 1) << "only the press after the dialog closed counts";
    const shot::Image img = shot::load(dialog);
    ASSERT_TRUE(img.ok());
    // The first point lies below the dialog and the second on it. Their channel sums are compared
    // with each other, so the test does not depend on exact colours.
    const auto behind = img.at_ref(1000, 900, 1280, 720);
    const auto inside = img.at_ref(960, 330, 1280, 720);
    EXPECT_LT(behind[0] + behind[1] + behind[2], inside[0] + inside[1] + inside[2])
        << "the screen behind the dialog is dimmed";
}

TEST(Window, TypingGoesToTheFocusedFieldAndKeysToTheGameOtherwise) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    velkarn::frontend::demo_world(run.world);
    // The click on this point at frame 2 gives the field the focus; the text follows two frames
    // later.
    const vk::Vec2 field = centre_of(run.world, "TeamNameInput");
    WindowOptions o;
    o.width = 960;
    o.height = 540;
    o.frames = 14;
    o.screenshot_path = shot::path("demo_typing");
    run.go(o, {{2, [&](WindowDriver& d) { d.click(field); }},
               {4,
                [&](WindowDriver& d) {
                    // The last two bytes are one character, é in UTF-8. The text is 13 bytes long,
                    // and a single backspace must bring it to the 11 of "Viper Squad"; removing
                    // one byte would leave a broken character.
                    d.type_text("Viper Squad\xC3\xA9");
                    d.key("space");  // typed as text by a real keyboard; never a game key while typing
                }},
               {6, [&](WindowDriver& d) { d.key("backspace"); }},
               {8, [&](WindowDriver& d) { d.key("return"); }},
               {10,
                [&](WindowDriver& d) {
                    // Return has ended the typing by now, so the same space key that was withheld
                    // from the game at frame 4 must reach it here.
                    d.key("space");
                    d.key("a");
                }},
               {12, [&](WindowDriver& d) { d.type_text("zzz"); }}});
    ASSERT_EQ(run.result, 0);
    auto* in = run.world.find("TeamNameInput")->get<vk::UIInput>();
    EXPECT_EQ(in->text, "Viper Squad")
        << "backspace removes a whole character; typing after return goes nowhere";
    // Comparing the whole list also proves that backspace, return and the first space did not get
    // through to the game.
    EXPECT_EQ(run.probe->keys, (std::vector<std::string>{"space", "a"}));
}

TEST(Window, TheFieldKeepsToItsLengthLimitAndListsScroll) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    velkarn::frontend::demo_world(run.world);
    const vk::Vec2 field = centre_of(run.world, "TeamNameInput");
    const vk::Vec2 list = centre_of(run.world, "RosterList");
    WindowOptions o;
    o.width = 1280;
    o.height = 720;
    o.frames = 10;
    o.screenshot_path = shot::path("demo_scrolled");
    // The field is focused one frame before the typing. 40 characters are sent to a field that
    // takes 24, so the last 16 must be dropped. A negative wheel value scrolls the list down,
    // which makes its scroll value grow.
    run.go(o, {{2, [&](WindowDriver& d) { d.click(field); }},
               {3, [&](WindowDriver& d) { d.type_text(std::string(40, 'x')); }},
               {4, [&](WindowDriver& d) { d.wheel(list, -3); }}});
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.world.find("TeamNameInput")->get<vk::UIInput>()->text, std::string(24, 'x'))
        << "typing stops at the field's limit";
    const float scrolled = run.world.find("RosterList")->get<vk::UIScroll>()->scroll;
    EXPECT_GT(scrolled, 100.f);
    // Eight rows of 158 are 1264 high; less the visible 790 that leaves 474 to scroll, plus 1 for
    // rounding.
    EXPECT_LE(scrolled, 8 * 158.f - 790.f + 1.f) << "no further than the last row";
}

TEST(Window, TapsReachTheGameInReferencePixelsWhateverTheWindowShape) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    // Wide and tall windows letterbox differently; the game always sees 1920x1080.
    for (auto [w, h] : {std::pair{1200, 500}, std::pair{700, 700}}) {
        // Each shape gets its own world and probe, so the presses of the first window are not
        // counted in the second.
        WindowRun run;
        WindowOptions o;
        o.width = w;
        o.height = h;
        o.frames = 6;
        vk::Vec2 seen_screen;
        run.go(o, {{2, [&](WindowDriver& d) {
                        // At 1200x500 the scale is about 0.463 with bars of about 156 pixels left
                        // and right, so this lands near window pixel (378, 125). At 700x700 the
                        // bars are above and below, and it lands near (175, 252).
                        d.click({480, 270});
                        seen_screen = d.world().platform().screen_size();
                    }}});
        ASSERT_EQ(run.result, 0);
        ASSERT_EQ(run.probe->presses.size(), 1u) << w << "x" << h;
        // In the 700 pixel wide window one pixel covers about 2.7 reference pixels, which the
        // tolerance of 3 just allows for.
        EXPECT_NEAR(run.probe->presses[0].x, 480, 3);
        EXPECT_NEAR(run.probe->presses[0].y, 270, 3);
        EXPECT_EQ(seen_screen, (vk::Vec2{1920, 1080}));
    }
}

TEST(Window, TheSceneIsSeenFromTheMainCamera) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    vk::World& w = run.world;
    // These tests build their own scene without demo_world, so no interface panels cover the
    // points that are sampled.
    auto& cam = w.create("Main Camera");
    cam.add<vk::Camera>();
    cam.local_position = {0, 10, -20};
    // Tilts the view 25 degrees down, so that from height 10 the ground, the box and the ball are
    // all in view.
    cam.local_euler = {25, 0, 0};
    // Ground, a red box straight ahead, a blue sphere to the right, a label with a health bar.
    w.create("Ground").add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{60, 1, 60},
                                           vk::Color{0.25f, 0.45f, 0.25f, 1});
    auto& box = w.create("Box");
    // Bright, nearly pure colours let the checks below tell the shapes apart by their strongest
    // channel, even after shading.
    auto* r = box.add<vk::Renderable>(vk::Shape::Box, vk::Vec3{6, 6, 6}, vk::Color{0.95f, 0.1f, 0.1f, 1});
    r->label = "Tower";
    r->health_fraction = 0.5f;
    box.local_position = {0, 3, 0};
    auto& ball = w.create("Ball");
    ball.add<vk::Renderable>(vk::Shape::Sphere, vk::Vec3{4, 4, 4}, vk::Color{0.1f, 0.3f, 1.f, 1});
    ball.local_position = {9, 2, 0};
    auto& hidden = w.create("Hidden");
    hidden.add<vk::Renderable>(vk::Shape::Box, vk::Vec3{40, 40, 1}, vk::Color{1, 1, 0, 1});
    hidden.local_position = {0, 3, -10};
    hidden.set_active(false);  // an inactive object is not drawn (it would cover everything)
    WindowOptions o;
    o.width = 1280;
    o.height = 720;
    o.frames = 3;
    o.screenshot_path = shot::path("scene_shapes");
    run.go(o, {});
    ASSERT_EQ(run.result, 0);
    const shot::Image img = shot::load(o.screenshot_path);
    ASSERT_TRUE(img.ok());
    // Where the camera's own ray says the box centre is, the picture is red.
    const vk::Ray ray = cam.get<vk::Camera>()->screen_ray({960, 540}, {1920, 1080});
    // Guards the search below: the camera must look towards +z, where the shapes are. With a 25
    // degree tilt the middle ray has a z of about 0.9.
    ASSERT_GT(ray.direction.z, 0.5f);
    // Inverts screen_ray by trying a grid of 320 by 180 points, so the test needs no projection
    // formula of its own. The answer is good to a few reference pixels, fine for shapes this large
    // but not for small ones.
    auto project = [&](vk::Vec3 p) {
        // Find the reference point whose ray passes closest to p (coarse search is enough here).
        vk::Vec2 best;
        float bd = 1e9f;
        for (float y = 0; y < 1080; y += 6)
            for (float x = 0; x < 1920; x += 6) {
                const vk::Ray rr = cam.get<vk::Camera>()->screen_ray({x, y}, {1920, 1080});
                const vk::Vec3 v = p - rr.origin;
                // Taking away the part of v along the ray leaves the distance at right angles to
                // it; this relies on direction having length 1. For v = (3, 0, 4) and direction
                // (0, 0, 1) the dot product is 4, (3, 0, 0) remains, and the distance is 3.
                const float d = (v - rr.direction * vk::dot(v, rr.direction)).length();
                if (d < bd) bd = d, best = {x, y};
            }
        return best;
    };
    // Aims at the surface facing the camera, not the centre: the box is 6 deep around z 0, so its
    // near face is at -3. The ball is 4 across, so its near side is at -2.
    const vk::Vec2 box_at = project({0, 3, -3});
    const vk::Vec2 ball_at = project({9, 2, -2});
    const auto red = img.at_ref(box_at.x, box_at.y, 1280, 720);
    const auto blue = img.at_ref(ball_at.x, ball_at.y, 1280, 720);
    EXPECT_GT(red[0], red[1] + 60);
    EXPECT_GT(red[0], red[2] + 60);
    EXPECT_GT(blue[2], blue[0] + 60);
    // A point near the bottom edge, below the box, where the green ground is what the camera sees.
    const auto ground = img.at_ref(960, 1040, 1280, 720);
    EXPECT_GT(ground[1], ground[0]);
    EXPECT_GT(ground[1], ground[2]);
}

TEST(Window, TheWheelZoomsTheCameraItselfSoTapsStillHitWhatIsShown) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    vk::World& w = run.world;
    auto& cam = w.create("Main Camera");
    cam.add<vk::Camera>();
    cam.local_position = {0, 40, -40};
    // From (0, 40, -40) a 45 degree tilt points the camera straight at the origin, in the middle
    // of the ground.
    cam.local_euler = {45, 0, 0};
    w.create("Ground").add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{100, 1, 100},
                                           vk::Color{0.3f, 0.5f, 0.3f, 1});
    vk::Vec3 zoomed, replaced;
    WindowOptions o;
    o.width = 960;
    o.height = 540;
    o.frames = 12;
    // The wheel turns at frame 2 and its effect is read at frame 5, before the game moves the
    // camera in the same step. Frame 8 then shows whether the new position was left alone; a zoom
    // that kept adding its own offset would be caught there.
    run.go(o, {{2,
                [&](WindowDriver& d) {
                    d.wheel({960, 540}, 3);
                }},
               {5,
                [&](WindowDriver& d) {
                    zoomed = d.world().find("Main Camera")->position();
                    d.world().find("Main Camera")->set_position({5, 30, -30});  // the game moves it
                }},
               {8, [&](WindowDriver& d) { replaced = d.world().find("Main Camera")->position(); }}});
    ASSERT_EQ(run.result, 0);
    // Read after the run, yet still the direction in which the zoom moved: the step at frame 5
    // changes only the position, not the rotation.
    const vk::Vec3 fwd = cam.forward();
    const vk::Vec3 moved = zoomed - vk::Vec3{0, 40, -40};
    EXPECT_GT(vk::dot(moved, fwd), 1.f) << "zooming in moves the camera forward";
    // Removes the part of the movement along fwd; what is left is sideways drift, which must be
    // close to nothing.
    EXPECT_LT((moved - fwd * vk::dot(moved, fwd)).length(), 1e-3f) << "and only forward";
    EXPECT_LT((replaced - vk::Vec3{5, 30, -30}).length(), 1e-3f) << "where the game puts the camera wins";
    EXPECT_TRUE(run.probe->presses.empty()) << "the wheel is not a tap";
}

TEST(Window, TouchesReachTheGameAsTouchCountAndFirstTouch) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    struct Seen {
        int count;
        vk::Vec2 first;
    };
    // Declared before run so that it outlives the world, whose TouchProbe holds a reference to it.
    std::vector<Seen> seen;
    WindowRun run;
    class TouchProbe final : public vk::Component {
      public:
        explicit TouchProbe(std::vector<Seen>& s) : out(s) {}
        // Adds one entry per update, with or without a finger down, so the index in seen stands
        // for the frame number in the checks below.
        void update() override { out.push_back({world().input().touch_count, world().input().first_touch}); }
        std::vector<Seen>& out;
    };
    run.world.create("TouchProbe").add<TouchProbe>(seen);
    // SDL gives finger positions as fractions of the window, so the reference point is turned into
    // window pixels and divided by the window size. At 1200x500, (300, 200) becomes about (294,
    // 93), or (0.245, 0.185). The id ties a finger's down, motion and up events together.
    auto finger = [](WindowDriver& d, Uint32 type, SDL_FingerID id, vk::Vec2 ref) {
        const vk::Vec2 p = d.to_window(ref), size = d.window_size();
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / size.x;
        e.tfinger.y = p.y / size.y;
        // SDL copies the event into its queue, so the local variable may go out of scope at once.
        SDL_PushEvent(&e);
    };
    WindowOptions o;
    o.width = 1200;
    o.height = 500;  // letterboxed: the reference screen sits in the middle
    o.frames = 8;
    run.go(o, {{2,
                [&](WindowDriver& d) {
                    finger(d, SDL_FINGERDOWN, 7, {300, 200});
                    finger(d, SDL_FINGERDOWN, 9, {1500, 900});
                }},
               {4,
                [&](WindowDriver& d) {
                    finger(d, SDL_FINGERUP, 7, {300, 200});
                }},
               {6, [&](WindowDriver& d) {
                    finger(d, SDL_FINGERUP, 9, {1500, 900});
                }}});
    ASSERT_EQ(run.result, 0);
    // Must stop the test when it fails, because the checks below index up to seen[6].
    ASSERT_GE(seen.size(), 7u);
    // The fingers went down at the start of frame 2, and that same frame's update already sees
    // both.
    EXPECT_EQ(seen[2].count, 2);
    EXPECT_NEAR(seen[2].first.x, 300, 3);
    EXPECT_NEAR(seen[2].first.y, 200, 3);
    // Finger 7 was lifted at frame 4, leaving finger 9.
    EXPECT_EQ(seen[4].count, 1);
    EXPECT_NEAR(seen[4].first.x, 1500, 3) << "the finger still down is the first touch now";
    EXPECT_EQ(seen[6].count, 0);
}

TEST(Window, DraggingTheMapPansItWithoutMorePresses) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    vk::World& w = run.world;
    auto& cam = w.create("Main Camera");
    cam.add<vk::Camera>();
    cam.local_position = {0, 40, -40};
    cam.local_euler = {45, 0, 0};
    w.create("Ground").add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{100, 1, 100},
                                           vk::Color{0.3f, 0.5f, 0.3f, 1});
    vk::Vec3 after_drag;
    WindowOptions o;
    o.width = 960;
    o.height = 540;
    o.frames = 14;
    // The press, two moves and the release fall in separate frames, as in a real drag, for a total
    // of 200 by 100 reference pixels. The camera is read two frames after the release.
    run.go(o, {{2,
                [&](WindowDriver& d) {
                    d.mouse_down({900, 500});
                }},
               {3,
                [&](WindowDriver& d) {
                    d.mouse_move({1000, 560});
                }},
               {4,
                [&](WindowDriver& d) {
                    d.mouse_move({1100, 600});
                }},
               {5,
                [&](WindowDriver& d) {
                    d.mouse_up({1100, 600});
                }},
               {7, [&](WindowDriver& d) { after_drag = d.world().find("Main Camera")->position(); }},
               {8,
                [&](WindowDriver& d) {
                    d.mouse_down({700, 300});
                }},
               {9, [&](WindowDriver& d) {
                    // Ends 5 by 4 pixels from where it went down, which must still count as a tap
                    // at the place of the press.
                    d.mouse_up({705, 304});
                }}});  // a tap may wobble a little
    ASSERT_EQ(run.result, 0);
    EXPECT_GT((after_drag - vk::Vec3{0, 40, -40}).length(), 1.f) << "the drag moved the camera";
    EXPECT_NEAR(after_drag.y, 40, 1e-3) << "a pan keeps the height";
    ASSERT_EQ(run.probe->presses.size(), 2u) << "each press went down once; the drag added none";
    // The press is reported where the button went down, not where the drag ended at x 1100.
    EXPECT_NEAR(run.probe->presses[0].x, 900, 3);
    EXPECT_NEAR(run.probe->presses[1].x, 700, 3);
    EXPECT_NEAR(run.probe->presses[1].y, 300, 3);
}

TEST(Window, AScreenshotThatCannotBeWrittenIsAFailureNotASuccess) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    WindowOptions o;
    o.width = 640;
    o.height = 360;
    o.frames = 2;
    // shot::path creates only the screenshot directory, so the directory named here, ending in
    // ".png.missing-dir", does not exist and the file cannot be opened.
    o.screenshot_path = shot::path("x") + ".missing-dir/shot.png";
    run.go(o, {});
    // The same run with a writable path gives 0, so the failed picture alone has to change the
    // result.
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.probe->quits, 1) << "the game still quit through its own path";
}

TEST(Window, TwoFingersSpreadingZoomIn) {
    if (!have_display()) GTEST_SKIP() << "no display; run under xvfb-run";
    WindowRun run;
    vk::World& w = run.world;
    auto& cam = w.create("Main Camera");
    cam.add<vk::Camera>();
    cam.local_position = {0, 40, -40};
    cam.local_euler = {45, 0, 0};
    auto finger = [](WindowDriver& d, Uint32 type, SDL_FingerID id, vk::Vec2 ref) {
        const vk::Vec2 p = d.to_window(ref), size = d.window_size();
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / size.x;
        e.tfinger.y = p.y / size.y;
        SDL_PushEvent(&e);
    };
    WindowOptions o;
    o.width = 960;
    o.height = 540;
    o.frames = 10;
    // The fingers go from 200 to 800 reference pixels apart while their midpoint stays at x 960,
    // so the gesture is a pure spread with no pan in it.
    run.go(o, {{2,
                [&](WindowDriver& d) {
                    finger(d, SDL_FINGERDOWN, 1, {860, 540});
                    finger(d, SDL_FINGERDOWN, 2, {1060, 540});
                }},
               {4,
                [&](WindowDriver& d) {
                    finger(d, SDL_FINGERMOTION, 1, {560, 540});
                    finger(d, SDL_FINGERMOTION, 2, {1360, 540});
                }},
               {6, [&](WindowDriver& d) {
                    // Lifted exactly where the motion left them, so the release adds no movement
                    // of its own.
                    finger(d, SDL_FINGERUP, 1, {560, 540});
                    finger(d, SDL_FINGERUP, 2, {1360, 540});
                }}});
    ASSERT_EQ(run.result, 0);
    // Nothing else in this test moves the camera, so its position after the run differs from the
    // start only by the pinch.
    const vk::Vec3 moved = cam.position() - vk::Vec3{0, 40, -40};
    EXPECT_GT(vk::dot(moved, cam.forward()), 1.f) << "spreading the fingers brings the camera closer";
}
