// The arena's feed: where things happened, how long a line shows, and a whole seeded match whose
// last feed lines are the event log's own events at the same match time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim_core.hpp"
#include "velkarn/engine/script_driver.hpp"
#include "velkarn/engine/ui_layout.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/match_feed.hpp"
#include "velkarn/match/match_scene.hpp"

using namespace velkarn::match;

namespace {

// A loaded match scene that has run one step. The store is declared before the world because the
// world keeps a pointer to it: members are built in order and destroyed in reverse, so the store
// outlives the world.
struct Arena {
    vk::MemoryStore store = velkarn::sim::default_profile(450, 450, 5);
    vk::World world{7};
    Arena() {
        world.services().store = &store;
        register_match_scene(world);
        world.load_scene_now(1);
        world.step(1.0 / 60);
    }
    // The pointer is used without a check, so this relies on the scene that the constructor
    // loaded.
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
    // Each side lane is an L with two arms: top runs along x = -397 and along z = 397, and bottom
    // mirrors it. The points near (-425, -425) and (400, 380) also lie close to the middle
    // diagonal, yet they must read as base and not as mid.
    for (const Case& c : cases) EXPECT_EQ(a.feed().place_at(c.at), c.place) << c.at.x << "," << c.at.z;
}

TEST(MatchFeed, KeepsTheLastFiveNewestFirstAndFadesThemOut) {
    Arena a;
    MatchFeed& f = a.feed();
    vk::GameObject* tower = a.world.find_any("ROuterTowerMid");
    ASSERT_NE(tower, nullptr);
    // Six towers and the dragon make seven entries, more than the feed keeps, so the oldest must
    // drop out while the newest takes index 0.
    for (int i = 0; i < 6; ++i) f.taken(1, "tower", tower);
    // Without an object there is no position to name, which is why the lane is expected to be
    // empty below.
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
    // After about 7 seconds the line must be partly faded, and after 2 more it must be gone. A
    // change to the display time has to keep both moments true or move these loops.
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
    // The driver returns nonzero when the script fails, and its error text is printed then. The
    // feed is read only after the end screen has appeared and one more frame has run.
    ASSERT_EQ(driver.run(script), 0) << err.str();
    const nlohmann::json feed = match_feed(world)->to_json();
    ASSERT_EQ(feed.size(), MatchFeed::kLines);
    // The newest line comes first, and the match ends with the fall of a nexus.
    EXPECT_EQ(feed[0]["kind"], "nexus");
    const std::string log = world.find_any("GameManager")->get<gamemanager>()->eventLogTxt->text;
    for (const auto& e : feed) {
        SCOPED_TRACE(e.dump());
        const std::string kind = e["kind"], side = e["side"], clock = e["clock"];
        const std::string other = side == "Blue" ? "Red" : "Blue";
        // Rebuilds the start of the log line from the feed entry. A Blue tower at 12:34 gives
        // "12:34 Blue team destroyed a tower", while a Blue kill gives just "12:34 Red", since the
        // log goes on with the hero who died. The leading newline ties the match to the start of a
        // line.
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
        // The other kinds are left out because they may have no lane, as with a dragon recorded
        // without an object.
        if (kind == "tower" || kind == "inhibitor" || kind == "kill") {
            EXPECT_NE(e["lane"], "") << "a tower, an inhibitor or a kill says where";
        }
    }
}

namespace {

// The shown texts that overlap another shown text on the reference screen (which the window only
// scales, so this holds at every window size). A text without a width is one line clipped by its list.
std::vector<std::string> overlapping_texts(vk::World& world) {
    // Works in three steps: lay out the screen, collect the visible part of each shown text, then
    // compare the texts pair by pair. Each overlap is returned as "name / name", so a failed check
    // prints which texts collide.
    vk::UiLayout layout;
    layout.build(world);
    struct Shown {
        std::string name;
        vk::Rect r;
    };
    const auto& items = layout.items();
    // Touching edges count as inside, so a panel of exactly the text's size covers it.
    auto inside = [](vk::Rect a, vk::Rect b) {
        return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
    };
    // Follows the parent indices upwards until a negative one marks the top.
    auto ancestor = [&](int of, int a) {
        for (int p = items[static_cast<std::size_t>(of)].parent; p >= 0;
             p = items[static_cast<std::size_t>(p)].parent)
            if (p == a) return true;
        return false;
    };
    std::vector<Shown> texts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        if (!it.live() || !it.label || it.label->text.empty() || it.label->color.a <= 0) continue;
        vk::Rect r = it.r;
        // The line then reaches to the right edge of its clip: with a clip from x = 100 that is
        // 300 wide and a text at 120, the width becomes 280.
        if (r.w <= 0) r.w = it.clip.x + it.clip.w - r.x;
        r = vk::intersect(r, it.clip);
        if (r.w <= 0 || r.h <= 0) continue;
        // Under a panel drawn later (a dialog, the pick phase) it is not seen.
        bool covered = false;
        // Only a nearly opaque image that holds the whole visible rectangle hides a text; one that
        // covers part of it leaves the text in the list. The text's own ancestors are left out,
        // since a panel is the background of what it contains.
        for (std::size_t k = i + 1; k < items.size() && !covered; ++k) {
            const auto& c = items[k];
            covered = c.image && c.image->color.a >= 0.9f && inside(r, c.r) &&
                      !ancestor(static_cast<int>(i), static_cast<int>(k));
        }
        if (!covered) texts.push_back({it.obj->name(), r});
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t k = i + 1; k < texts.size(); ++k) {
            const vk::Rect o = vk::intersect(texts[i].r, texts[k].r);
            // Overlaps of half a unit or less in either direction are ignored, so texts that
            // merely share an edge do not count.
            if (o.w > 0.5f && o.h > 0.5f) out.push_back(texts[i].name + " / " + texts[k].name);
        }
    return out;
}

}  // namespace

TEST(ArenaScreen, NoTextCoversAnotherOnTheLineUpsOrInTheMatchWithTheLogAndAFullFeed) {
    vk::MemoryStore store = velkarn::sim::default_profile(450, 450, 5);
    // A long player name makes the line-up labels wide, which is the harder case for the layout.
    store.set_string("MyTopName", "Hearthwarden's keeper");
    vk::World world(3);
    world.services().store = &store;
    register_match_scene(world);
    world.load_scene_now(1);
    world.step(1.0 / 60);
    auto* gm = world.find_any("GameManager")->get<gamemanager>();
    gm->ContinueWithRandomPicks();  // straight to the line-ups
    world.step(1.0 / 60);
    ASSERT_TRUE(world.find_any("LineUps")->active_in_hierarchy());
    EXPECT_EQ(overlapping_texts(world), std::vector<std::string>{});

    world.find_any("StartMatchNow")->get<vk::UIButton>()->press();
    world.find_any("Watch")->get<vk::UIButton>()->press();
    // Thirty seconds of play let the match screen and its log fill with real content before the
    // log is opened.
    for (int i = 0; i < 60 * 30; ++i) world.step(1.0 / 60);
    world.find_any("AnEventLog")->get<vk::UIButton>()->press();
    MatchFeed& feed = *match_feed(world);
    // Five entries in a row push older lines out, so the feed is full of long inhibitor texts
    // whatever happened in the match.
    for (int i = 0; i < 5; ++i) feed.taken(2, "inhibitor", world.find_any("BInhibitorMid"));
    feed.hero_died();
    world.step(1.0 / 60);
    // FeedRow4 is the fifth row counting from 0. Together with the next check it makes sure that
    // the crowded screen is really showing, as an empty one would pass the overlap test without
    // proving anything.
    ASSERT_TRUE(world.find_any("FeedRow4")->active_in_hierarchy());
    ASSERT_TRUE(gm->eventLogUI->active_in_hierarchy());
    EXPECT_EQ(overlapping_texts(world), std::vector<std::string>{});
}
