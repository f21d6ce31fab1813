/*
 * Checks path finding, agents and ray casts by building small scenes in code and comparing the
 * answers with numbers worked out from their geometry. The mesh tests share one walled floor and
 * query it directly, through a fresh build or the cache. The agent tests put that same mesh on a
 * world object and set destinations, one of them running frames until the path is used up. The ray
 * tests place colliders at known depths and switch them on one at a time, so each expected hit
 * follows from position and size.
 */
#include <gtest/gtest.h>

#include <thread>

#include "velkarn/engine/nav.hpp"
#include "velkarn/engine/physics.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/world.hpp"

namespace {

// A floor of 200 x 200 with a wall across the middle that leaves a gap at the top end.
vk::NavFloor walled_floor() {
    vk::NavFloor s;
    s.min_x = -100, s.min_z = -100, s.max_x = 100, s.max_z = 100;
    // The agent radius of 2 widens this wall for walking: x from -12 to 12 and z up to 62. The
    // tests below take their limits from those grown numbers, so changing the wall or the radius
    // changes them too.
    s.walls = {{-10, -100, 10, 60}};
    s.agent_radius = 2;
    return s;
}

// The corner list leaves out the start, so the caller passes it as `from`, which then moves along
// corner by corner. An empty list gives 0.
float path_length(vk::Vec3 from, const std::vector<vk::Vec3>& corners) {
    float len = 0;
    for (auto c : corners) {
        len += vk::distance(from, c);
        from = c;
    }
    return len;
}

TEST(NavMesh, PathsGoAroundWallsAndStayOnTheFloor) {
    std::string error;
    auto mesh = vk::NavMesh::build(walled_floor(), &error);
    ASSERT_TRUE(mesh) << error;
    std::vector<vk::Vec3> corners;
    const vk::Vec3 a{-50, 0, -50}, b{50, 0, -50};
    ASSERT_TRUE(mesh->find_path(a, b, corners));
    // The straight line is blocked: the path must climb past the wall's end at z = 62.
    float top = -1e9f;
    for (auto c : corners) top = std::max(top, c.z);
    EXPECT_GE(top, 61.f);
    // A path must cross x = 0 at z = 62 or higher. From (-50, -50) that is at least hypot(50,
    // 112), about 122.7, and the same again down to the goal, so about 245.3 in all, with 1 taken
    // off as slack.
    EXPECT_GT(path_length(a, corners), 2 * std::hypot(50.f, 112.f) - 1);
    EXPECT_NEAR(corners.back().x, 50, 0.01);
    EXPECT_NEAR(corners.back().z, -50, 0.01);
    // The comparisons are strict, so a corner lying exactly on the grown edge, such as (-12, 62),
    // is allowed.
    for (auto c : corners) EXPECT_FALSE(c.x > -12 && c.x < 12 && c.z < 62) << c.x << "," << c.z;

    // Open ground: one straight leg.
    ASSERT_TRUE(mesh->find_path({-50, 0, 80}, {50, 0, 80}, corners));
    // The vector still holds the first path's corners when it is passed in again, so a size of 1
    // also shows that they are replaced rather than added to.
    EXPECT_EQ(corners.size(), 1u);
    EXPECT_FALSE(mesh->walkable({0, 0, 0}));
    EXPECT_TRUE(mesh->walkable({0, 0, 80}));
}

TEST(NavMesh, NearestAnswersFollowThePointAndTheReachAskedAgain) {
    auto mesh = vk::NavMesh::cached(walled_floor());
    struct Case {
        vk::Vec3 p;
        float reach;
        bool found;
        float x, z;  // of the answer, when found
    };
    // Inside the grown wall (|x| < 12): nothing within 5, the wall's side within 20. On open floor
    // the answer is the point itself, whether it lies well inside a cell of the mesh, on the line
    // between two or a hair from it; beyond the floor's edge it is the edge.
    const Case cases[] = {
        {{1, 0, 0}, 5, false, 0, 0},
        {{1, 0, 0}, 20, true, 12, 0},
        {{-3, 0, 0}, 20, true, -12, 0},
        {{-3, 0, 0}, 5, false, 0, 0},
        {{50, 0, 0}, 1, true, 50, 0},
        {{10, 0, 0}, 1, false, 0, 0},
        {{12, 0, 30}, 1, true, 12, 30},
        {{12.0004f, 0, 30}, 1, true, 12.0004f, 30},
        {{12.5f, 0, 30.25f}, 1, true, 12.5f, 30.25f},
        {{0, 0, 62}, 1, true, 0, 62},
        {{-11.9996f, 0, 62.0004f}, 1, true, -11.9996f, 62.0004f},
        {{-100, 0, -100}, 1, true, -100, -100},
        {{100.5f, 0, 7}, 1, true, 100, 7},
    };
    // Asked twice over, in both orders, every answer stays the first one's.
    for (int pass = 0; pass < 4; ++pass)
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            // Odd passes walk the table backwards, so each query follows a different neighbour
            // than before and an answer that leaned on the previous query would show. On those
            // passes the k in the messages is the loop position: k = 0 is the last of the 13 rows.
            const Case& c = cases[pass % 2 == 0 ? k : std::size(cases) - 1 - k];
            vk::Vec3 out{};
            ASSERT_EQ(mesh->nearest(c.p, c.reach, out), c.found) << "case " << k << " pass " << pass;
            if (c.found) {
                EXPECT_NEAR(out.x, c.x, 1e-4) << "case " << k << " pass " << pass;
                EXPECT_NEAR(out.z, c.z, 1e-4) << "case " << k << " pass " << pass;
            }
        }
}

TEST(NavMesh, RejectsAFloorWithNothingWalkable) {
    vk::NavFloor s;
    s.walls = {{-200, -200, 200, 200}};
    std::string error;
    EXPECT_FALSE(vk::NavMesh::build(s, &error));
    EXPECT_NE(error.find("walls cover"), std::string::npos);
    s = vk::NavFloor{};
    // Zero width leaves no area whatever the z range is. Only the refusal is checked here, not the
    // message.
    s.max_x = s.min_x;
    EXPECT_FALSE(vk::NavMesh::build(s, &error));
}

TEST(NavMesh, CachedMeshIsBuiltOncePerFloor) {
    // The first handle is still held when the second is asked for, so equal pointers show sharing
    // between live owners.
    auto a = vk::NavMesh::cached(walled_floor());
    auto b = vk::NavMesh::cached(walled_floor());
    EXPECT_EQ(a.get(), b.get());
}

TEST(NavMesh, ThreadsShareOneMesh) {
    auto mesh = vk::NavMesh::cached(walled_floor());
    std::vector<vk::Vec3> expect;
    ASSERT_TRUE(mesh->find_path({-50, 0, -50}, {50, 0, -50}, expect));
    // Each thread writes only its own element. Separate bools in an array are separate memory
    // locations, so this needs no lock, which packed bits would.
    std::array<bool, 2> same{true, true};
    auto work = [&](std::size_t k) {
        std::vector<vk::Vec3> got;
        for (int i = 0; i < 300; ++i) {
            if (!mesh->find_path({-50, 0, -50}, {50, 0, -50}, got) || got.size() != expect.size())
                same[k] = false;
            // Both sizes bound the loop, because a path of the wrong length has already failed
            // above and must not be read past its end.
            for (std::size_t c = 0; c < got.size() && c < expect.size(); ++c)
                if (!(got[c] == expect[c])) same[k] = false;
        }
    };
    std::thread a(work, 0), b(work, 1);
    // Both joins come before the flags are read, and before the locals that the lambda captured by
    // reference go away.
    a.join();
    b.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

TEST(NavAgent, WalksAroundTheWallToItsDestination) {
    vk::World world;
    auto& o = world.create("Walker");
    o.set_position({-50, 0, -50});
    auto* agent = o.add<vk::NavAgent>();
    agent->speed = 40;
    agent->mesh = vk::NavMesh::cached(walled_floor());
    agent->set_destination({50, 0, -50});
    bool crossed_wall = false;
    // The predicate samples the position as well as deciding when to stop. A run that reaches the
    // limit instead is caught by the position checks after it.
    world.run_until(
        [&] {
            const vk::Vec3 p = o.position();
            // These limits lie inside the real wall (10 and 60), so brushing the grown margin does
            // not count as crossing.
            if (p.x > -8 && p.x < 8 && p.z < 60) crossed_wall = true;
            return !agent->has_path();
        },
        60 * 20);
    EXPECT_FALSE(crossed_wall);
    EXPECT_NEAR(o.position().x, 50, 0.6);
    EXPECT_NEAR(o.position().z, -50, 0.6);
    // Switched off, it stays put.
    agent->set_destination({-50, 0, 80});
    agent->set_enabled(false);
    world.run_frames(30);
    EXPECT_NEAR(o.position().x, 50, 0.6);
}

TEST(NavAgent, SmallDestinationMovesKeepThePlannedPath) {
    vk::World world;
    auto& o = world.create("Walker");
    auto* agent = o.add<vk::NavAgent>();
    agent->mesh = vk::NavMesh::cached(walled_floor());
    o.set_position({-50, 0, -50});
    agent->set_destination({50, 0, -50});
    // This goal is 0.5 from the planned one and keeps the plan, while the later one at x = 40 is
    // 10 away from it and forces a second. No frame runs in between, so the count comes from the
    // calls alone.
    agent->set_destination({50.5f, 0, -50});
    EXPECT_EQ(agent->plans(), 1);
    agent->set_destination({40, 0, -50});
    EXPECT_EQ(agent->plans(), 2);
}

TEST(Raycast, HitsTheNearestSwitchedOnColliderOnly) {
    vk::World world;
    auto& near_box = world.create("Near");
    near_box.set_position({0, 0, 10});
    auto* nb = near_box.add<vk::BoxCollider>();
    nb->size = {4, 4, 4};
    auto& far_cap = world.create("Far");
    far_cap.set_position({0, 0, 30});
    auto* fc = far_cap.add<vk::CapsuleCollider>();
    fc->radius = 2;
    fc->height = 6;
    const vk::Ray ray{{0, 0, 0}, {0, 0, 1}};
    EXPECT_FALSE(vk::raycast(world, ray));  // colliders start switched off
    fc->collider_enabled = true;
    auto hit = vk::raycast(world, ray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "Far");
    // The capsule's centre is at z = 30 and its radius is 2, so the ray meets it at 28.
    EXPECT_NEAR(hit->point.z, 28, 1e-3);
    nb->collider_enabled = true;
    hit = vk::raycast(world, ray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "Near");
    // The box is centred at z = 10 with a half depth of 2, so its front face is 8 from the origin.
    EXPECT_NEAR(hit->distance, 8, 1e-3);
    // The box's own collider flag stays on; making the object inactive is enough to let the ray
    // through.
    near_box.set_active(false);
    EXPECT_EQ(vk::raycast(world, ray)->name, "Far");
    world.destroy(&far_cap);
    world.run_frames(1);
    EXPECT_FALSE(vk::raycast(world, ray));
}

TEST(Raycast, FromTheMainCameraThroughTheScreenCentre) {
    vk::World world;
    vk::HeadlessPlatform platform;
    world.services().platform = &platform;
    auto& cam = world.create("Main Camera");
    cam.set_position({0, 100, 0});
    cam.local_euler = {90, 0, 0};  // looking straight down
    cam.add<vk::Camera>();
    auto& ground = world.create("Terrain");
    // The box is 1 high and centred at -0.5, which puts its top face at y = 0, the height expected
    // of the hit.
    ground.set_position({0, -0.5f, 0});
    auto* box = ground.add<vk::BoxCollider>();
    box->size = {200, 1, 200};
    box->collider_enabled = true;
    // The point {960, 540} is the middle of a 1920 by 1080 screen, so the ray runs along the
    // camera's view direction.
    auto hit = vk::raycast_from_camera(world, {960, 540});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "Terrain");
    EXPECT_NEAR(hit->point.x, 0, 0.01);
    EXPECT_NEAR(hit->point.y, 0, 0.01);
    EXPECT_NEAR(hit->point.z, 0, 0.01);
}

}  // namespace
