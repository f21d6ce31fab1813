/*
 * Exercises vk::World with small components that record which of their hooks ran, and compares the
 * record with the order or count expected. A test builds objects directly or through a scene or
 * template builder, advances the world by frames, steps or seconds, then reads back the log, the
 * counters or the objects themselves. Scene loads, destruction and starts are deferred to set
 * points of a frame, so several tests check once before a frame runs and again after it. The rest
 * covers transforms, component lookup, references, input, quitting and button presses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"

namespace {

// Kept outside the components so that what a hook wrote can still be read after its component has
// been destroyed.
std::vector<std::string> g_log;

// Writes its hooks to g_log under its own name, so one list shows the order across objects. Fixed
// steps and updates are counted instead, as they repeat.
struct Probe : vk::Component {
    explicit Probe(std::string n) : name(std::move(n)) {}
    std::string name;
    int fixed = 0, updates = 0;
    void awake() override { g_log.push_back(name + ":awake"); }
    void start() override { g_log.push_back(name + ":start"); }
    void fixed_update() override { ++fixed; }
    void update() override {
        // The post-increment lets only the first update through: three frames leave updates at 3
        // but a single ":update" line, which keeps the expected logs short.
        if (updates++ == 0) g_log.push_back(name + ":update");
    }
    void on_destroy() override { g_log.push_back(name + ":destroy"); }
    void on_quit() override { g_log.push_back(name + ":quit"); }
};

// GoogleTest makes a new fixture, and so a new world, for each test. Tests that run a table of
// cases mostly make a local world per case, so no time or objects carry over between rows.
class WorldTest : public ::testing::Test {
  protected:
    // The log is global and outlives the fixture, so without this a test would see the lines of
    // the one before it.
    void SetUp() override { g_log.clear(); }
    vk::World world;
};

TEST_F(WorldTest, AwakeBeforeStartBeforeUpdateAndStartOnlyWhenEnabled) {
    world.add_scene(0, [](vk::World& w) {
        w.create("A").add<Probe>("a");
        auto* b = w.create("B").add<Probe>("b");
        // Disabled while the scene is still being built, so the load finds it disabled from the
        // outset.
        b->set_enabled(false);
    });
    world.load_scene_now(0);
    // Loading wakes both components in creation order, the disabled one too; starts wait for the
    // first frame.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:awake", "b:awake"}));
    world.run_frames(3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:awake", "b:awake", "a:start", "a:update"}));

    world.find("B")->get<Probe>()->set_enabled(true);
    world.run_frames(1);
    // Start and first update fall in the same frame. The component on A updates in it as well but
    // logs nothing after its first time, so the last two lines belong to b.
    EXPECT_EQ(g_log.back(), "b:update");
    EXPECT_EQ(g_log[g_log.size() - 2], "b:start");
}

// A start that adds and enables: what joins an object the pass has not reached yet starts in the
// same pass; what joins an object already passed, is enabled there, or sits on an object made
// during the pass starts in the next one, in creation order.
TEST_F(WorldTest, WhatAStartAddsOrEnablesStartsInTheWalksOrder) {
    struct Maker : Probe {
        using Probe::Probe;
        // Runs inside start, so whatever it changes happens while the world is partway through its
        // start pass.
        std::function<void()> then;
        void start() override {
            Probe::start();
            if (then) then();
        }
    };
    auto& a = world.create("A");
    auto* a1 = a.add<Maker>("a1");
    auto& b = world.create("B");
    b.add<Probe>("b1");
    auto* bd = b.add<Probe>("bd");
    bd->set_enabled(false);
    auto& c = world.create("C");
    auto* c1 = c.add<Maker>("c1");
    // When a1 starts, A is already being visited and C is still ahead: c-new joins this pass right
    // after c1, while a-new and the component on the new object D are left for the next.
    a1->then = [&] {
        a.add<Probe>("a-new");
        c.add<Probe>("c-new");
        world.create("D").add<Probe>("d1");
    };
    // B was passed before C, so enabling bd here is too late for the current pass.
    c1->then = [&] { bd->set_enabled(true); };
    world.run_frames(1);
    std::vector<std::string> starts;
    // Keeps the start lines and cuts the six characters of ":start", so "a-new:start" becomes
    // "a-new". The list holds the starts of both passes although one frame was run, so the second
    // pass belongs to that same frame.
    for (const auto& line : g_log)
        if (line.ends_with(":start")) starts.push_back(line.substr(0, line.size() - 6));
    EXPECT_EQ(starts, (std::vector<std::string>{"a1", "b1", "c1", "c-new", "a-new", "bd", "d1"}));
}

TEST_F(WorldTest, InactiveObjectWakesWhenFirstActivated) {
    auto& obj = world.create("Hidden");
    // Hidden before the component is added; awake therefore has to wait for the activation below.
    obj.set_active(false);
    obj.add<Probe>("h");
    world.run_frames(2);
    EXPECT_TRUE(g_log.empty());
    // find passes over inactive objects, while find_any returns them too.
    EXPECT_EQ(world.find("Hidden"), nullptr);
    EXPECT_EQ(world.find_any("Hidden"), &obj);
    obj.set_active(true);
    // Awake runs inside set_active itself, with no frame in between; start still waits for the
    // next frame.
    EXPECT_EQ(g_log, (std::vector<std::string>{"h:awake"}));
    world.run_frames(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"h:awake", "h:start", "h:update"}));
}

TEST_F(WorldTest, FixedStepsFollowScaledTime) {
    struct Case {
        double speed;
        int frames;
        // Frames / 60 × speed × 50, whole steps only. At speed 0.001, 600 frames make 0.01 s of
        // scaled time, less than one step of 0.02 s, so 0; 60000 frames make 1 s, so 50. The slow
        // rows show that tiny amounts add up and are not dropped.
        long long expected;
    };
    // 60 frames a second; fixed steps at 50 Hz of scaled time.
    for (Case c : {Case{1.0, 60, 50}, Case{0.5, 60, 25}, Case{0.001, 600, 0}, Case{0.001, 60000, 50},
                   Case{10.0, 60, 500}}) {
        vk::World w;
        auto* p = w.create("P").add<Probe>("p");
        w.set_time_scale(c.speed);
        w.run_frames(c.frames);
        EXPECT_EQ(p->fixed, c.expected) << "speed " << c.speed;
        EXPECT_EQ(w.time().fixed_steps, c.expected);
    }
}

TEST_F(WorldTest, SpeedRunsWholeFramesPerDrawnFrame) {
    struct Case {
        double speed;
        int drawn;
        // Speed times drawn frames, rounded down: 0.5 × 61 is 30.5, so 30 run and half a frame
        // stays owed; 2.5 × 4 is exactly 10.
        long long steps;  // ordinary frames of 1/60 s
    };
    // A fraction carries over; 0 pauses: no update, no fixed step, no game time.
    for (Case c : {Case{1, 60, 60}, Case{4, 60, 240}, Case{0.5, 61, 30}, Case{2.5, 4, 10}, Case{0, 60, 0}}) {
        vk::World w;
        auto* p = w.create("P").add<Probe>("p");
        w.set_speed(c.speed);
        for (int i = 0; i < c.drawn; ++i) w.frame(1.0 / 60);
        EXPECT_EQ(p->updates, c.steps) << "speed " << c.speed;
        EXPECT_EQ(w.time().frame, c.steps) << "speed " << c.speed;
        // Game time follows the steps run, each a full 1/60 s: 240 steps at speed 4 make 4 s.
        // Drawn time follows the calls to frame instead, so it reaches 1 s even at speed 0.
        EXPECT_NEAR(w.time().time, static_cast<double>(c.steps) / 60, 1e-9) << "speed " << c.speed;
        EXPECT_NEAR(w.time().drawn_time, c.drawn / 60.0, 1e-9) << "speed " << c.speed;
    }
}

// Counts updates and the presses of space they see. It also notes how many fixed steps ran since
// the previous update, which shows the frame a fixed step fell in and not just the total.
struct KeyProbe : vk::Component {
    int presses = 0, steps = 0;
    std::vector<int> fixed_per_step;
    int fixed_now = 0;
    void fixed_update() override { ++fixed_now; }
    void update() override {
        ++steps;
        if (world().input().key_pressed("space")) ++presses;
        fixed_per_step.push_back(fixed_now);
        // Reset after being stored, so each entry of fixed_per_step stands for one update alone.
        fixed_now = 0;
    }
};

TEST_F(WorldTest, AFixedFrameLengthPaysRealTimeInWholeFramesAndKeepsAPressForTheNext) {
    struct Case {
        const char* what;
        // The jitter row adds up to 30 × 0.0333 = 0.999 s, a millisecond short of 60 frames, and
        // must still give 60 steps. At half the frame rate one draw pays for two steps; at twice
        // the rate it takes two draws to pay for one.
        std::vector<double> drawn;  // the real length of each drawn frame, repeated
        int repeats;
        int steps;
    };
    const double f = 1.0 / 60;
    for (const Case& c :
         {Case{"steady", {f}, 60, 60}, Case{"a display's jitter", {0.0158, 0.0175}, 30, 60},
          Case{"half the frame rate", {2 * f}, 30, 60}, Case{"twice the frame rate", {f / 2}, 120, 60}}) {
        vk::World w;
        auto* p = w.create("P").add<KeyProbe>();
        w.set_frame_length(f);
        bool pressed = false;
        for (int r = 0; r < c.repeats; ++r)
            for (double dt : c.drawn) {
                // One press, on a drawn frame that owes no frame yet where there is one.
                if (!pressed && r == 2) {
                    // With half-length draws, r == 2 is the third draw: 1.5 frames have been paid
                    // by then, so no new whole frame is due and the press has to be kept until the
                    // fourth.
                    w.input().keys_pressed.push_back("space");
                    pressed = true;
                }
                w.frame(dt);
            }
        EXPECT_EQ(p->steps, c.steps) << c.what;
        EXPECT_NEAR(w.time().time, c.steps * f, 1e-9) << c.what << ": every frame is one frame long";
        // Two ways to fail are caught here: a press cleared by a draw that ran no step would count
        // 0, and one left in place for both steps of a double-length draw would count 2.
        EXPECT_EQ(p->presses, 1) << c.what << ": the press reached exactly one frame";
    }
}

TEST_F(WorldTest, FixedStepsCountFromTheScenesStartWhateverRanBefore) {
    // The same scene loaded at once, and after frames of odd lengths: the same steps in the same frames.
    std::vector<std::vector<int>> seen;
    for (int before : {0, 7}) {
        vk::World w;
        w.add_scene(1, [](vk::World& sw) { sw.create("P").add<KeyProbe>(); });
        // Seven steps of 0.013 s make 0.091 s, which is four fixed steps and 0.011 s over. If that
        // remainder outlived the load, the new scene's fixed steps would fall in other frames.
        for (int i = 0; i < before; ++i) w.step(0.013);
        w.load_scene_now(1);
        w.run_frames(60);
        seen.push_back(w.find("P")->get<KeyProbe>()->fixed_per_step);
    }
    // Compares the lists entry by entry, because a shift of one frame could leave the total
    // unchanged.
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(WorldTest, APausedFrameStillLoadsAScene) {
    world.add_scene(0, [](vk::World& w) { w.create("Zero"); });
    world.add_scene(1, [](vk::World& w) { w.create("One"); });
    world.load_scene_now(0);
    // At speed 0 a drawn frame runs no step, yet the load asked for below must still be carried
    // out, or a paused game could not change scene.
    world.set_speed(0);
    world.load_scene(1);
    world.frame(1.0 / 60);
    EXPECT_NE(world.find("One"), nullptr);
    world.input().keys_pressed.push_back("space");
    world.frame(1.0 / 60);
    EXPECT_TRUE(world.input().keys_pressed.empty()) << "a press while paused is not kept for later";
}

TEST_F(WorldTest, DestroyTakesEffectAtEndOfFrameAndEmptiesRefs) {
    auto& parent = world.create("Parent");
    auto& child = world.create("Child", &parent);
    auto* probe = child.add<Probe>("c");
    // References do not keep their target alive: they turn false, and get gives null, once the
    // object or component is gone.
    vk::Ref<vk::GameObject> child_ref = child.ref();
    vk::Ref<Probe> probe_ref = probe->ref<Probe>();
    world.run_frames(1);

    // Only the parent is marked; the child and its component must go with it.
    world.destroy(&parent);
    EXPECT_TRUE(child_ref);  // still there until the frame ends
    world.run_frames(1);
    EXPECT_FALSE(child_ref);
    EXPECT_FALSE(probe_ref);
    EXPECT_EQ(probe_ref.get(), nullptr);
    EXPECT_EQ(world.find("Child"), nullptr);
    EXPECT_EQ(g_log.back(), "c:destroy");
    EXPECT_EQ(world.object_count(), 0u);
}

TEST_F(WorldTest, PersistentObjectsSurviveSceneLoad) {
    world.add_scene(0, [](vk::World& w) {
        auto& keeper = w.create("TimeManager");
        w.set_persistent(&keeper);
        // Clock is not marked persistent itself. It survives because its parent is.
        w.create("Clock", &keeper);
        w.create("UIManager").add<Probe>("ui0");
    });
    world.add_scene(1, [](vk::World& w) { w.create("GameManager").add<Probe>("gm"); });
    world.load_scene_now(0);
    world.run_frames(1);
    // Unlike load_scene_now, this only asks for the load: the index stays 0 until the frame has
    // ended.
    world.load_scene(1);
    EXPECT_EQ(world.scene_index(), 0);  // only at the end of the frame
    world.run_frames(1);
    EXPECT_EQ(world.scene_index(), 1);
    EXPECT_NE(world.find("TimeManager"), nullptr);
    EXPECT_NE(world.find("Clock"), nullptr);
    EXPECT_EQ(world.find("UIManager"), nullptr);
    EXPECT_NE(world.find("GameManager"), nullptr);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "ui0:destroy"), g_log.end());
}

TEST_F(WorldTest, SceneExtensionsBuildAfterTheSceneAndWakeWithIt) {
    world.add_scene(0, [](vk::World& w) { w.create("Canvas").add<Probe>("canvas"); });
    // Runs after the scene's own builder and before any awake, so an extension can attach to
    // objects by name, but must not count on what their awake sets up.
    world.add_scene_extension(0, [](vk::World& w) {
        // The scene's own objects are there already; nothing is awake until the whole build is done.
        EXPECT_NE(w.find("Canvas"), nullptr);
        g_log.push_back("extension");
        w.create("Bracket", w.find("Canvas")).add<Probe>("bracket");
    });
    world.load_scene_now(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"extension", "canvas:awake", "bracket:awake"}));
    world.load_scene_now(0);  // rebuilt with every load
    // Neither object sets a tag, so both carry the default one. A count of 1 would mean the
    // extension was not run again, and 4 that the first load's objects were still there.
    EXPECT_EQ(world.find_all_with_tag("Untagged").size(), 2u);
}

TEST_F(WorldTest, TemplatesInstantiateAtPositionAndWakeOnce) {
    // A template is a builder that returns the object it made; instantiate then places that object
    // at the position asked for.
    world.register_template("Minion", [](vk::World& w) {
        auto& m = w.create("Minion");
        m.set_tag("Blue");
        m.add<Probe>("m");
        return &m;
    });
    auto* m = world.instantiate("Minion", {3, 0, 4});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->position(), (vk::Vec3{3, 0, 4}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"m:awake"}));
    EXPECT_EQ(world.find_all_with_tag("Blue").size(), 1u);
    // An unknown name gives null, so callers that cannot be sure of the name have to check the
    // result.
    EXPECT_EQ(world.instantiate("NoSuchThing"), nullptr);
}

TEST_F(WorldTest, ChildPositionFollowsParentRotation) {
    auto& parent = world.create("P");
    parent.local_position = {10, 0, 0};
    // A yaw of 90 degrees turns local +z to world +x, so the child's (0, 0, 1) lands at (10, 0, 0)
    // + (1, 0, 0), which is x = 11.
    parent.local_euler = {0, 90, 0};
    auto& child = world.create("C", &parent);
    child.local_position = {0, 0, 1};
    vk::Vec3 p = child.position();
    EXPECT_NEAR(p.x, 11, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    // set_position takes a world position and has to undo the parent's move and turn: the offset
    // (-5, 0, 5) turned back by 90 degrees is a local (-5, 0, -5).
    child.set_position({5, 0, 5});
    EXPECT_NEAR(child.position().x, 5, 1e-4);
    EXPECT_NEAR(child.position().z, 5, 1e-4);
}

TEST_F(WorldTest, ChildPositionFollowsEveryTurnAndMoveOfItsParent) {
    auto& parent = world.create("P");
    auto& other = world.create("Q");
    other.local_position = {0, 5, 0};
    auto& child = world.create("C", &parent);
    child.local_position = {0, 0, 1};
    struct Case {
        float yaw;
        vk::Vec3 expected;
    };
    // Turning back to an angle seen before must not keep the last turn's answer.
    for (Case c : {Case{90, {1, 0, 0}}, Case{180, {0, 0, -1}}, Case{90, {1, 0, 0}}, Case{0, {0, 0, 1}}}) {
        parent.local_euler = {0, c.yaw, 0};
        const vk::Vec3 p = child.position();
        EXPECT_NEAR(p.x, c.expected.x, 1e-5) << "yaw " << c.yaw;
        EXPECT_NEAR(p.z, c.expected.z, 1e-5) << "yaw " << c.yaw;
        // The w of a rotation quaternion is the cosine of half the angle. Dividing by 360 instead
        // of 180 halves the angle and turns degrees into radians: 90 gives cos 45°, about 0.707.
        EXPECT_NEAR(child.rotation().w, std::cos(c.yaw * 3.14159265f / 360), 1e-5) << "yaw " << c.yaw;
    }
    // Changing the parent keeps the local position, not the world one: (0, 0, 1) under Q at (0, 5,
    // 0) reads (0, 5, 1), and with no parent it reads (0, 0, 1) again.
    child.set_parent(&other);
    EXPECT_EQ(child.parent(), &other);
    EXPECT_EQ(child.position(), (vk::Vec3{0, 5, 1}));
    child.set_parent(nullptr);
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(child.position(), (vk::Vec3{0, 0, 1}));
}

TEST_F(WorldTest, ChildOfAScaledFolderMovesAndIsPlacedByItsScale) {
    // A folder at the top with no turn, scaled: a child's world position is the folder's plus the
    // scaled local one, and placing the child undoes exactly that.
    struct Case {
        vk::Vec3 euler;
        // Scale comes before the turn. The local (1, 0, 3) scales to (2, 0, 1.5), giving (12, 3,
        // 1.5) unturned; a yaw of 90 makes it (1.5, 0, -2), giving (11.5, 3, -2).
        vk::Vec3 expected;
    };
    for (Case c : {Case{{0, 0, 0}, {12, 3, 1.5f}}, Case{{0, 90, 0}, {11.5f, 3, -2}}}) {
        vk::World w;
        auto& folder = w.create("Folder");
        folder.local_position = {10, 3, 0};
        folder.local_scale = {2, 1, 0.5f};
        folder.local_euler = c.euler;
        auto& child = w.create("C", &folder);
        child.local_position = {1, 0, 3};
        const vk::Vec3 p = child.position();
        EXPECT_NEAR(p.x, c.expected.x, 1e-5) << "yaw " << c.euler.y;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5) << "yaw " << c.euler.y;
        EXPECT_NEAR(p.z, c.expected.z, 1e-5) << "yaw " << c.euler.y;
        // Placing has to divide by the scale. Unturned, the offset (-6, 0, 8) becomes a local (-3,
        // 0, 16); stored undivided, it would read back as (-2, 3, 4).
        child.set_position({4, 3, 8});
        EXPECT_NEAR(child.position().x, 4, 1e-4) << "yaw " << c.euler.y;
        EXPECT_NEAR(child.position().z, 8, 1e-4) << "yaw " << c.euler.y;
    }
}

TEST_F(WorldTest, FacingAlongADirectionTurnsTheObjectWhenRead) {
    struct Case {
        vk::Vec3 dir;
        // Degrees from +z towards +x, so +x is 90, -x is -90, and (0.6, 0, 0.8) is the arctangent
        // of 0.75, about 36.87.
        float yaw;
    };
    for (Case c : {Case{{0, 0, 1}, 0}, Case{{1, 0, 0}, 90}, Case{{0, 0, -1}, 180}, Case{{-1, 0, 0}, -90},
                   Case{{0.6f, 0, 0.8f}, 36.8699f}}) {
        auto& o = world.create("Minion");
        o.local_euler = {10, 0, 0};
        o.face_along(c.dir);
        EXPECT_NEAR(o.euler().y, c.yaw, 1e-3) << c.dir.x << "," << c.dir.z;
        EXPECT_EQ(o.euler().x, 10) << "only the yaw turns";
        // A second object whose first read after the facing is forward, so the turn must show
        // there without euler having been asked first.
        vk::GameObject& fresh = world.create("Minion");
        fresh.face_along(c.dir);
        const vk::Vec3 f = fresh.forward();
        EXPECT_NEAR(f.x, c.dir.x, 1e-5);
        EXPECT_NEAR(f.z, c.dir.z, 1e-5);
    }
    // What is written after a facing wins over it; a facing after a write wins over the write.
    auto& o = world.create("O");
    o.face_along({1, 0, 0});
    o.local_euler = {0, 45, 0};
    EXPECT_EQ(o.euler().y, 45);
    o.face_along({1, 0, 0});
    // The same check through set_euler, as either way of writing the angles must win over an
    // earlier facing.
    o.set_euler({0, 30, 0});
    EXPECT_EQ(o.euler().y, 30);
    o.local_euler = {0, 20, 0};
    o.face_along({0, 0, -1});
    EXPECT_NEAR(o.euler().y, 180, 1e-4);
    // A child follows its parent's facing.
    auto& parent = world.create("P");
    auto& child = world.create("C", &parent);
    child.local_position = {0, 0, 1};
    // The parent's angles are not read in between: asking for the child's position must take in
    // the facing by itself.
    parent.face_along({1, 0, 0});
    EXPECT_NEAR(child.position().x, 1, 1e-5);
    EXPECT_NEAR(child.position().z, 0, 1e-5);
}

TEST_F(WorldTest, DestroyHooksRunInCreationOrderWhateverTheOrderOfMarking) {
    auto& a = world.create("A");
    a.add<Probe>("a");
    auto& b = world.create("B");
    b.add<Probe>("b1");
    auto* b2 = b.add<Probe>("b2");
    auto& c = world.create("C");
    c.add<Probe>("c");
    auto& d = world.create("D", &a);
    d.add<Probe>("d");
    auto& keep = world.create("Keep");
    world.run_frames(1);
    // Drops the awake, start and update lines so that only the destroy hooks are compared.
    g_log.clear();
    world.destroy(&c);
    world.destroy(b2);
    world.destroy(&a);  // and its child D
    world.run_frames(1);
    // Marked as c, b2, a, yet run in creation order. D is marked through its parent A but was made
    // last, so its hook comes last and not straight after A's.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:destroy", "b2:destroy", "c:destroy", "d:destroy"}));
    EXPECT_EQ(world.object_count(), 2u);
    // The survivors close the gaps without changing places, so the object list stays in creation
    // order.
    EXPECT_EQ(world.all_objects()[0].get(), &b);
    EXPECT_EQ(world.all_objects()[1].get(), &keep);
    EXPECT_EQ(b.components().size(), 1u);
}

TEST_F(WorldTest, WhatADestroyHookDestroysGoesInTheSameEndOfFrame) {
    // Destroys another object from within its own destroy hook, while the world is already
    // clearing away what was marked.
    struct Chain : vk::Component {
        vk::GameObject* next = nullptr;
        void on_destroy() override {
            g_log.push_back(object().name() + ":destroy");
            if (next) world().destroy(next);
        }
    };
    auto& first = world.create("First");
    auto& second = world.create("Second");
    auto& third = world.create("Third");
    // First leads to Third and Third back to Second. The backward link matters: a single sweep in
    // creation order would have passed Second before it was marked.
    first.add<Chain>()->next = &third;
    third.add<Chain>()->next = &second;
    second.add<Chain>();
    vk::Ref<vk::GameObject> second_ref = second.ref();
    world.run_frames(1);
    world.destroy(&first);
    world.run_frames(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"First:destroy", "Third:destroy", "Second:destroy"}));
    EXPECT_FALSE(second_ref);
    EXPECT_EQ(world.object_count(), 0u);
}

TEST_F(WorldTest, AComponentThatStopsItsUpdatesIsNotUpdatedAgain) {
    struct Once : vk::Component {
        int updates = 0;
        void update() override {
            ++updates;
            stop_updates();
        }
    };
    // Stores the shared counter's value at its latest update, not its own number of updates, so
    // the numbers show who ran first. Two counters over five frames end at 9 and 10.
    struct Counter : vk::Component {
        int* order;
        int updates = 0;
        explicit Counter(int* o) : order(o) {}
        void update() override { updates = ++*order; }
    };
    int order = 0;
    auto* first = world.create("A").add<Counter>(&order);
    auto* once = world.create("B").add<Once>();
    auto* last = world.create("C").add<Counter>(&order);
    world.run_frames(5);
    EXPECT_EQ(once->updates, 1);
    EXPECT_EQ(first->updates, 9);  // the two counters still take turns, first before last
    EXPECT_EQ(last->updates, 10);
    once->stop_updates();  // again, outside a frame: nothing changes
    world.run_frames(1);
    EXPECT_EQ(once->updates, 1);
    EXPECT_EQ(last->updates, 12);
}

// The frame loop remembers which components it found due for their hooks; whatever stops one must
// stop it at once, even when an earlier hook in the same walk does it, and undoing it resumes it.
TEST_F(WorldTest, WhatStopsAComponentsHooksStopsThemInTheSameWalk) {
    struct Actor : vk::Component {
        std::function<void()> act;
        void update() override {
            // The exchange empties act before calling it, so the stop happens in one update only
            // and cannot strike again after the case has undone it.
            if (act) std::exchange(act, nullptr)();
        }
    };
    // Counts into the test's own variables, which outlive a destroyed component.
    struct Counted : vk::Component {
        int* fixed;
        int* updates;
        Counted(int* f, int* u) : fixed(f), updates(u) {}
        void fixed_update() override { ++*fixed; }
        void update() override { ++*updates; }
    };
    using Objects = vk::GameObject* [3];  // the folder, a hidden folder, the counted one's object
    struct Case {
        const char* how;
        // Called from the actor's update, ahead of the counted component's turn in the same walk.
        void (*stop)(vk::World&, Objects&, vk::Component& counted);
        void (*undo)(Objects&, vk::Component& counted);  // null: gone for good
    };
    const Case cases[] = {
        {"disabled", [](vk::World&, Objects&, vk::Component& c) { c.set_enabled(false); },
         [](Objects&, vk::Component& c) { c.set_enabled(true); }},
        {"hidden", [](vk::World&, Objects& o, vk::Component&) { o[2]->set_active(false); },
         [](Objects& o, vk::Component&) { o[2]->set_active(true); }},
        {"folder hidden", [](vk::World&, Objects& o, vk::Component&) { o[0]->set_active(false); },
         [](Objects& o, vk::Component&) { o[0]->set_active(true); }},
        {"moved under a hidden folder",
         [](vk::World&, Objects& o, vk::Component&) { o[2]->set_parent(o[1]); },
         [](Objects& o, vk::Component&) { o[2]->set_parent(o[0]); }},
        {"destroyed", [](vk::World& w, Objects&, vk::Component& c) { w.destroy(&c); }, nullptr},
        {"object destroyed", [](vk::World& w, Objects& o, vk::Component&) { w.destroy(o[2]); }, nullptr},
        {"folder destroyed", [](vk::World& w, Objects& o, vk::Component&) { w.destroy(o[0]); }, nullptr},
    };
    for (const Case& c : cases) {
        vk::World w;
        auto* actor = w.create("Actor").add<Actor>();  // made first: its hook runs first in a walk
        Objects objects{&w.create("Folder"), &w.create("Hidden"), nullptr};
        objects[1]->set_active(false);
        // Made after the actor's object, so its update is still to come when the actor acts.
        objects[2] = &w.create("Counted", objects[0]);
        int fixed = 0, updates = 0;
        auto* counted = objects[2]->add<Counted>(&fixed, &updates);
        w.run_seconds(0.5);  // found due, walk after walk
        ASSERT_GT(fixed, 0) << c.how;
        const int fixed_before = fixed, updates_before = updates;
        actor->act = [&] { c.stop(w, objects, *counted); };
        w.run_frames(1);
        EXPECT_EQ(updates, updates_before) << c.how << ": updated in the walk that stopped it";
        w.run_seconds(0.5);
        EXPECT_EQ(updates, updates_before) << c.how;
        // Half a second is exactly 25 fixed steps, and the one frame that stops the component adds
        // 1/60 s, less than a step of 0.02 s. No fixed step is due in it, so the count from before
        // that frame still holds.
        EXPECT_EQ(fixed, fixed_before) << c.how;
        // In the cases without an undo the component has been destroyed, so counted must not be
        // touched from here on.
        if (!c.undo) continue;
        c.undo(objects, *counted);
        w.run_seconds(0.5);
        EXPECT_GT(updates, updates_before) << c.how << ": not resumed";
        EXPECT_GT(fixed, fixed_before) << c.how << ": not resumed";
    }
}

TEST_F(WorldTest, ComponentLookupFollowsAddsAndDestroys) {
    struct Base : vk::Component {};
    // Lookup goes by type including bases: asking for a Base finds a Derived.
    struct Derived : Base {};
    auto& obj = world.create("O");
    EXPECT_EQ(obj.get<Base>(), nullptr);
    auto* d = obj.add<Derived>();
    EXPECT_EQ(obj.get<Base>(), d);
    auto* b = obj.add<Base>();
    EXPECT_EQ(obj.get<Base>(), d);  // the first one added
    vk::Ref<vk::Component> d_ref = d->ref<Derived>();
    EXPECT_EQ(d_ref.get(), d);
    world.destroy(d);
    EXPECT_EQ(obj.get<Base>(), d);  // until the frame ends
    world.run_frames(1);
    // The lookup's answer has to change with the removal: b is next in line as a Base, but it is
    // no Derived, so the other lookup gives null.
    EXPECT_EQ(obj.get<Base>(), b);
    EXPECT_EQ(obj.get<Derived>(), nullptr);
    EXPECT_EQ(d_ref.get(), nullptr);
}

TEST_F(WorldTest, WaitingComponentsWakeOnceTheirObjectIsShownMovedOrOrphaned) {
    struct Case {
        const char* how;
        void (*act)(vk::World&, vk::GameObject& hidden, vk::GameObject& child);
    };
    const Case cases[] = {
        {"shown", [](vk::World&, vk::GameObject& hidden, vk::GameObject&) { hidden.set_active(true); }},
        {"moved", [](vk::World&, vk::GameObject&, vk::GameObject& child) { child.set_parent(nullptr); }},
        // The hidden parent goes with the frame; a child given to it meanwhile stays, parentless.
        {"orphaned",
         [](vk::World& w, vk::GameObject& hidden, vk::GameObject&) {
             // The order matters: the parent is marked first, taking Child with it, and Late is
             // attached afterwards, so Late is not marked. When the frame removes the parent, Late
             // is left without a hidden parent and may wake.
             w.destroy(&hidden);
             w.create("Late", &hidden).add<Probe>("late");
             w.instantiate("Spawn");
             w.run_frames(1);
         }},
    };
    for (const Case& c : cases) {
        g_log.clear();
        vk::World w;
        w.register_template("Spawn", [](vk::World& ww) { return &ww.create("Spawn"); });
        auto& hidden = w.create("Hidden");
        hidden.set_active(false);
        auto& child = w.create("Child", &hidden);
        child.add<Probe>("child");
        // Spawns look at the waiting list and leave it asleep.
        w.instantiate("Spawn");
        w.instantiate("Spawn");
        EXPECT_TRUE(g_log.empty()) << c.how;
        c.act(w, hidden, child);
        // Another spawn has the waiting list looked at once more after the change.
        w.instantiate("Spawn");
        // In the orphaned case Child goes with its parent and never wakes, so Late is the one to
        // look for.
        const std::string want = std::string(c.how) == "orphaned" ? "late:awake" : "child:awake";
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), want), g_log.end()) << c.how;
    }
}

TEST_F(WorldTest, QuitRunsHooksOnceAndFocusLossFlushes) {
    struct CountingStore : vk::MemoryStore {
        int flushes = 0;
        void flush() override { ++flushes; }
    } store;
    world.services().store = &store;
    world.create("A").add<Probe>("a");
    world.run_frames(1);
    // Losing focus flushes the store at once, before another frame runs.
    world.set_focus(false);
    EXPECT_EQ(store.flushes, 1);
    world.request_quit();
    world.step(1.0 / 60);
    // A second step after the quit must neither call the hooks again nor flush again: the two
    // flushes are one for the focus and one for the quit.
    world.step(1.0 / 60);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "a:quit"), 1);
    EXPECT_EQ(store.flushes, 2);
}

TEST_F(WorldTest, ButtonPressIgnoredWhenHiddenOrNotInteractable) {
    int clicks = 0;
    auto& obj = world.create("StartGame");
    auto* b = obj.add<vk::UIButton>([&] { ++clicks; });
    // press reports whether the click went through, and the handler runs inside the call.
    EXPECT_TRUE(b->press());
    b->interactable = false;
    EXPECT_FALSE(b->press());
    // Set back first, so that being hidden is the one reason left for the next press to be
    // refused.
    b->interactable = true;
    obj.set_active(false);
    EXPECT_FALSE(b->press());
    EXPECT_EQ(clicks, 1);
}

}  // namespace
