// The arena's feed: where things happened, how long a line shows, and a whole seeded match whose
// last feed lines are the event log's own events at the same match time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim_core.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/match_feed.hpp"
#include "velkarn/match/match_scene.hpp"

using namespace velkarn::match;

namespace {

struct Arena {
    vk::MemoryStore store = velkarn::sim::default_profile(450, 450, 5);
    vk::World world{7};
    Arena() {
        world.services().store = &store;
        register_match_scene(world);
        world.load_scene_now(1);
        world.step(1.0 / 60);
    }
    MatchFeed& feed() { return *match_feed(world); }
};

}  // namespace

TEST(MatchFeed, NamesTheLaneOrThePlaceOfThePointsOfTheArena) {
    Arena a;
    struct Case {
        vk::Vec3 at;
        const char* place;
    };
    // Structures as the arena content places them, a base and the middle of a jungle quarter.
    const Case cases[] = {
        {{-397, 0, 190}, "top"},    {{190, 0, 397}, "top"},     {{-95, 0, -95}, "mid"},
        {{0, 0, 0}, "mid"},         {{190, 0, -397}, "bottom"}, {{397, 0, -190}, "bottom"},
        {{-425, 0, -425}, "base"},  {{400, 0, 380}, "base"},    {{-200, 0, 200}, "jungle"},
        {{200, 0, -200}, "jungle"},
    };
    for (const Case& c : cases) EXPECT_EQ(a.feed().place_at(c.at), c.place) << c.at.x << "," << c.at.z;
}

TEST(MatchFeed, KeepsTheLastFiveNewestFirstAndFadesThemOut) {
    Arena a;
    MatchFeed& f = a.feed();
    vk::GameObject* tower = a.world.find_any("ROuterTowerMid");
    ASSERT_NE(tower, nullptr);
    for (int i = 0; i < 6; ++i) f.taken(1, "tower", tower);
    f.taken(2, "dragon", nullptr);
    a.world.step(1.0 / 60);
    const nlohmann::json j = f.to_json();
    ASSERT_EQ(j.size(), MatchFeed::kLines);
    EXPECT_EQ(j[0]["text"], "Red slew the dragon");
    EXPECT_EQ(j[0]["lane"], "");
    EXPECT_EQ(j[1]["text"], "Blue destroyed a Red tower \xC2\xB7 mid lane");
    EXPECT_EQ(j[1]["side"], "Blue");
    vk::GameObject* row = a.world.find_any("FeedRow0");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->active_self());
    for (int i = 0; i < 60 * 7; ++i) a.world.step(1.0 / 60);
    const double fading = f.to_json()[0]["visibility"];
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, 1);
    for (int i = 0; i < 60 * 2; ++i) a.world.step(1.0 / 60);
    EXPECT_EQ(f.to_json()[0]["visibility"], 0.0);
    EXPECT_FALSE(row->active_self()) << "a faded line leaves the screen";
}

TEST(MatchFeed, AWholeMatchFeedsTheEventLogsOwnEvents) {
    vk::MemoryStore store = velkarn::sim::default_profile(450, 450, 5);
    vk::World world(21);
    world.services().store = &store;
    register_match_scene(world);
    std::ostringstream out, err;
    vk::ScriptDriver driver(world, out, err);
    std::istringstream script(
        "{\"scene\":1}\n{\"frames\":2}\n{\"key\":\"space\"}\n{\"click\":\"Watch\"}\n{\"speed\":4}\n"
        "{\"wait_until\":{\"shown\":\"ToMainMenu\"},\"timeout\":600}\n{\"frames\":1}\n");
    ASSERT_EQ(driver.run(script), 0) << err.str();
    const nlohmann::json feed = match_feed(world)->to_json();
    ASSERT_EQ(feed.size(), MatchFeed::kLines);
    EXPECT_EQ(feed[0]["kind"], "nexus");
    const std::string log = world.find_any("GameManager")->get<gamemanager>()->eventLogTxt->text;
    for (const auto& e : feed) {
        SCOPED_TRACE(e.dump());
        const std::string kind = e["kind"], side = e["side"], clock = e["clock"];
        const std::string other = side == "Blue" ? "Red" : "Blue";
        std::string line = "\n" + clock + " ";
        if (kind == "kill" || kind == "death")
            line += kind == "kill" ? other : side;  // the log names the side that died
        else if (kind == "dragon" || kind == "baron")
            line += side + " team slain the " + kind;
        else
            line += side + " team destroyed " +
                    (kind == "inhibitor" ? "an "
                     : kind == "tower"   ? "a "
                                         : "the ") +
                    kind;
        EXPECT_NE(log.find(line), std::string::npos) << line;
        if (kind == "tower" || kind == "inhibitor" || kind == "kill") {
            EXPECT_NE(e["lane"], "") << "a tower, an inhibitor or a kill says where";
        }
    }
}
