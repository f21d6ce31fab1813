/*
 * Builds the match scene and measures it, because names and lists can agree while the units would
 * still miss each other on the map. The scene tests turn minion walks and hero routes into lines
 * and check their distance to the structures, then check the floor, the paths from both bases and
 * the camera. The asset tests feed damaged text to the parser and expect a clear message, and the
 * last test checks the screen a player gets when the scene is given such a message instead of
 * content.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_assets.hpp"
#include "velkarn/match/match_scene.hpp"

namespace vm = velkarn::match;

namespace {

// A world with the match scene loaded. The store is attached before the load so the scene can find
// it. sc stays null when no GameManager was created, so each test checks sc before using it.
struct Scene {
    vk::World world{7};
    vk::MemoryStore store;
    vm::MatchScene* sc = nullptr;
    Scene() {
        world.services().store = &store;
        vm::register_match_scene(world);
        world.load_scene_now(1);
        if (auto* gm = world.find_any("GameManager")) sc = gm->get<vm::MatchScene>();
    }
};

using Line = std::vector<vk::Vec3>;

// Distance from p to the stretch a to b, measured on the ground: height is ignored. The projection
// t is clamped, so points beyond an end measure to that end. With a at 0,0 and b at 10,0, the
// point 14,3 gives t = 1.4, cut to 1, and the distance to 10,0 is 5.
float to_segment(vk::Vec3 p, vk::Vec3 a, vk::Vec3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    // When a and b coincide there is no direction to project on; t = 0 then measures to a and
    // avoids a division by zero.
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0;
    t = std::clamp(t, 0.f, 1.f);
    return std::hypot(p.x - (a.x + t * dx), p.z - (a.z + t * dz));
}

float to_line(vk::Vec3 p, const Line& line) {
    // A line of fewer than two points keeps this huge value, so it fails the distance checks
    // rather than passing them.
    float best = 1e9f;
    for (std::size_t i = 1; i < line.size(); ++i) best = std::min(best, to_segment(p, line[i - 1], line[i]));
    return best;
}

// The walked path through the given points, leg by leg on the navigation mesh.
Line walked(const vk::NavMesh& mesh, const std::vector<vk::Vec3>& points) {
    Line out{points.front()};
    std::vector<vk::Vec3> corners;
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Each leg starts where the last one ended. EXPECT is used because ASSERT returns without
        // a value, which does not compile in a function that returns a Line.
        EXPECT_TRUE(mesh.find_path(out.back(), points[i], corners))
            << "no path to " << points[i].x << "," << points[i].z;
        out.insert(out.end(), corners.begin(), corners.end());
    }
    return out;
}

vk::Vec3 pos(vk::GameObject* o) {
    return o->position();
}

}  // namespace

TEST(MatchScene, RegistryHoldsEveryListInItsOrder) {
    Scene s;
    ASSERT_NE(s.sc, nullptr);
    auto& u = *s.sc->units;
    ASSERT_EQ(u.blueBuildings.size(), 15u);
    ASSERT_EQ(u.redBuildings.size(), 15u);
    EXPECT_EQ(u.blueBuildings[0]->name(), "Nexus");
    EXPECT_EQ(u.redBuildings[0]->name(), "Nexus");
    for (int team : {1, 2}) {
        // Heroes are found by place: role 4 must stand at index 3.
        for (int role = 1; role <= 5; ++role)
            EXPECT_EQ(vm::hero_of(u.heroes(team)[static_cast<std::size_t>(role - 1)])->Role, role);
        EXPECT_EQ(u.jungle(team).size(), 8u);
    }
    EXPECT_EQ(u.blueHeroes[0]->name(), "BTop");
    EXPECT_EQ(vm::hero_of(u.redHeroes[1])->log_name(), "Jungle");
    EXPECT_EQ(u.blueBuildingsB.size(), 6u);
    EXPECT_EQ(u.blueBuildingsM.size(), 7u);
    EXPECT_EQ(u.redBuildingsT.size(), 6u);
    for (const char* n : {"Dragon", "Baron", "DragonTrans", "BaronTrans", "Main Camera", "Score", "Terrain",
                          "BlueSpawn", "RedSpawn", "WayPointMid", "BWayPointTop", "RWayPointBot"})
        EXPECT_NE(s.world.find_any(n), nullptr) << n;
    EXPECT_EQ(s.world.find_any("BWayPointTop")->tag(), "Waypoint");
    EXPECT_EQ(u.blueBuildings[12]->tag(), "Blue");
    EXPECT_EQ(u.redHeroes[3]->tag(), "Red");
}

// Each lane's minions, the heroes of the lane's roles, and the lane's structures must meet: the
// structure lists are named crosswise, so this checks the positions, not the names.
TEST(MatchScene, LanesMinionsHeroesAndStructuresMeet) {
    Scene s;
    ASSERT_NE(s.sc, nullptr);
    auto& sc = *s.sc;
    auto& u = *sc.units;
    const vk::NavMesh& mesh = *sc.nav;
    // One row for each lane. A Blue minion walks from its spawn over blue_first and blue_second to
    // the Red spawn, and a Red one walks the same points backwards. Mid has a single waypoint, so
    // its blue_second is null and is skipped when the lines are built.
    struct LaneCase {
        int lane;
        vk::GameObject *blue_first, *blue_second;  // waypoints a Blue minion walks
        vm::ObjectList *blue_seeks, *red_seeks;
        vk::GameObject *red_wave_inhib, *blue_wave_inhib;  // deciding inhibitors
        int hero_role, swap_role;
    };
    const LaneCase cases[] = {
        {1, sc.BWayPointTop, sc.RWayPointTop, &u.redBuildingsB, &u.blueBuildingsB, sc.BBotInhib, sc.RBotInhib,
         1, 5},
        {2, sc.WayPointMid, nullptr, &u.redBuildingsM, &u.blueBuildingsM, sc.BMidInhib, sc.RMidInhib, 3, 3},
        {3, sc.BWayPointBot, sc.RWayPointBot, &u.redBuildingsT, &u.blueBuildingsT, sc.BTopInhib, sc.RTopInhib,
         5, 1},
    };
    const vk::Vec3 blue_spawn = pos(sc.spawn[0]), red_spawn = pos(sc.spawn[1]);
    for (const auto& c : cases) {
        SCOPED_TRACE("lane " + std::to_string(c.lane));
        Line blue_minions{blue_spawn, pos(c.blue_first)};
        if (c.blue_second) blue_minions.push_back(pos(c.blue_second));
        blue_minions.push_back(red_spawn);
        Line red_minions{red_spawn};
        if (c.blue_second) red_minions.push_back(pos(c.blue_second));
        red_minions.push_back(pos(c.blue_first));
        red_minions.push_back(blue_spawn);
        // Every structure a minion seeks stands within tower range of its walk; the registry's lane
        // indices are the same structures.
        for (auto [seeks, line] :
             {std::pair{c.blue_seeks, &blue_minions}, std::pair{c.red_seeks, &red_minions}}) {
            ASSERT_FALSE(seeks->empty());
            const auto& idx = vm::lane_indices(c.lane);
            // The loop below takes its count from idx and reads seeks with it, so a shorter seeks
            // list would be read past its end.
            ASSERT_EQ(seeks->size(), idx.size());
            for (std::size_t i = 0; i < idx.size(); ++i) {
                vk::GameObject* o = (*seeks)[i].get();
                EXPECT_LT(to_line(pos(o), *line), 45.f) << o->name();
                // The other side's minions of the lane walk past it too.
                EXPECT_LT(to_line(pos(o), *line == blue_minions ? red_minions : blue_minions), 45.f)
                    << o->name();
            }
        }
        EXPECT_LT(to_line(pos(c.red_wave_inhib), red_minions), 45.f);
        EXPECT_LT(to_line(pos(c.blue_wave_inhib), blue_minions), 45.f);
        // The lane's heroes walk (on the mesh) from their base along their route past every one
        // of the lane's structures of both sides, and along the minions' walk.
        for (int team : {1, 2}) {
            // The lane is walked by its usual hero on WayPoints, then by the hero of swap_role on
            // SwapWayPoints. In lane 1 that is role 1, then role 5; in mid it is role 3 both
            // times.
            for (int swap = 0; swap < 2; ++swap) {
                vm::heroController* h = sc.hero(team, swap ? c.swap_role : c.hero_role);
                const auto& route = swap ? h->SwapWayPoints : h->WayPoints;
                ASSERT_EQ(route.size(), 3u);
                std::vector<vk::Vec3> pts{pos(h->BasePosition)};
                for (auto& r : route) pts.push_back(pos(r.get()));
                const Line path = walked(mesh, pts);
                // The inner loop starts at 1, so the first entry of each list is not held to the
                // hero's path.
                for (auto* seeks : {c.blue_seeks, c.red_seeks})
                    for (std::size_t i = 1; i < seeks->size(); ++i)
                        EXPECT_LT(to_line(pos((*seeks)[i].get()), path), 50.f)
                            << h->object().name() << (swap ? " swapped" : "") << " misses "
                            << (*seeks)[i]->name();
                // pts[0] is the base, so this covers the first two route points; the third is left
                // free.
                for (std::size_t i = 1; i < 3; ++i) EXPECT_LT(to_line(pts[i], blue_minions), 30.f);
            }
        }
        // The Support walks with the ADC.
        EXPECT_EQ(vm::hero_of(sc.hero(1, 4)->Target), sc.hero(1, 5));
    }
}

TEST(MatchScene, KeyPointsStandOnTheWalkableFloor) {
    Scene s;
    ASSERT_NE(s.sc, nullptr);
    auto& sc = *s.sc;
    const vk::NavMesh& mesh = *sc.nav;
    std::vector<vk::GameObject*> points{sc.dragon_point, sc.baron_point,  sc.WayPointMid, sc.BWayPointTop,
                                        sc.BWayPointBot, sc.RWayPointTop, sc.RWayPointBot};
    for (int side = 0; side < 2; ++side) {
        points.push_back(sc.base[static_cast<std::size_t>(side)]);
        points.push_back(sc.spawn[static_cast<std::size_t>(side)]);
        for (auto* c : sc.camps[static_cast<std::size_t>(side)]) points.push_back(c);
        for (auto* st : sc.structures[static_cast<std::size_t>(side)]) points.push_back(st);
    }
    std::vector<vk::Vec3> corners;
    for (auto* p : points) {
        EXPECT_TRUE(mesh.walkable(pos(p))) << p->name();
        // Reachable from both bases.
        for (int side = 0; side < 2; ++side)
            EXPECT_TRUE(mesh.find_path(pos(sc.base[static_cast<std::size_t>(side)]), pos(p), corners))
                << p->name();
    }
    // Camps lie between the lanes, on their own side's half.
    for (auto* c : sc.camps[0]) EXPECT_LT(pos(c).x + pos(c).z, 0) << c->name();
    // The diagonal x + z = 0 divides the sides: a camp at x = 100, z = -40 gives 60 and counts as
    // side 1's.
    for (auto* c : sc.camps[1]) EXPECT_GT(pos(c).x + pos(c).z, 0) << c->name();
    // Lanes are several hundred units long and the bases far apart.
    EXPECT_GT(vk::distance(pos(sc.base[0]), pos(sc.base[1])), 1000);
}

TEST(MatchScene, CameraLooksAtTheArena) {
    Scene s;
    ASSERT_NE(s.sc, nullptr);
    vk::GameObject* cam = s.sc->camera;
    const vk::Vec3 f = cam->forward();
    // Looking down and towards the arena's centre from its left edge.
    EXPECT_LT(f.y, -0.5f);
    EXPECT_GT(f.x, 0.4f);
    // No turn to either side: seen from above, the view runs straight along x.
    EXPECT_NEAR(f.z, 0, 1e-3);
}

TEST(MatchAssets, BadContentGivesAClearMessage) {
    std::ifstream in(std::string(VELKARN_TEST_ASSETS_DIR) + "/match/arena.json");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string good = ss.str();
    vm::ArenaContent arena;
    std::string error;
    ASSERT_TRUE(vm::parse_arena(good, arena, error)) << error;
    EXPECT_EQ(arena.sides[0].structures.size(), 15u);

    struct Case {
        std::string from, to, expect;
    };
    // Each row damages the good text in one place and gives words the message must hold. Changing
    // just the first brace to a bracket leaves the final brace without a partner, which is invalid
    // JSON.
    const Case cases[] = {
        {"\"DragonTrans\"", "\"DragonPoint\"", "DragonTrans"},
        {"\"kind\": \"nexus\"", "\"kind\": \"tower\"", "entry 0 must be the nexus"},
        {"\"BCamp3\"", "\"BCamp2\"", "used twice"},
        {"\"ground\"", "\"floor\"", "missing \"ground\""},
        {"{", "[", "not valid JSON"},
    };
    for (const auto& c : cases) {
        std::string bad = good;
        const auto at = bad.find(c.from);
        // Should the arena file be reworded, this stops the test with the text it looked for;
        // replace() at npos would throw instead.
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, c.from.size(), c.to);
        // Starts as a copy of the good content, so that a partly written result would show in the
        // check after the parse.
        vm::ArenaContent out = arena;
        EXPECT_FALSE(vm::parse_arena(bad, out, error)) << c.from;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        // A failed parse leaves what was loaded before.
        EXPECT_EQ(out.sides[0].structures.size(), 15u);
    }
    vm::MatchAssets none;
    EXPECT_FALSE(vm::load_match_assets("/nonexistent/velkarn", none, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(MatchScene, BadContentShowsTheFaultAndTheWayBack) {
    vk::World world;
    vk::MemoryStore store;
    world.services().store = &store;
    bool back = false;
    world.add_scene(0, [&](vk::World&) { back = true; });
    world.add_scene(1,
                    [](vk::World& w) { vm::build_match_scene(w, nullptr, "arena.json: missing \"walls\""); });
    world.load_scene_now(1);
    auto* msg = world.find("ContentErrorTxt");
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(msg->get<vk::UIText>()->text.find("missing \"walls\""), std::string::npos);
    EXPECT_EQ(world.find("GameManager"), nullptr);
    ASSERT_TRUE(world.find("LeaveBrokenMatch")->get<vk::UIButton>()->press());
    // Gives a scene change asked for by the press a frame to take place.
    world.run_frames(1);
    EXPECT_TRUE(back);
    // Reading through [] adds a 0 for an absent key, so a flag that was not set fails the check.
    EXPECT_EQ(store.ints["ComingFromGame"], 1);
}
