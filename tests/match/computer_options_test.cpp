/*
 * Checks the lists from which the computer's plan is drawn: that malformed lists are refused with
 * a useful message, that plans vary with the seed yet stay inside the lists, and that heroes play
 * what was drawn. The first test loads patched copies of the shipped assets from a temporary
 * folder. The other two build matches from seeds and compare the plan, which is ready as soon as a
 * match exists, with the lists or with the heroes after start-up.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "match_fixture.hpp"
#include "velkarn/match/match_assets.hpp"

namespace vm = velkarn::match;
using match_test::Match;

TEST(ComputerOptions, BadOptionListsGiveAClearMessage) {
    const std::filesystem::path shipped = std::string(VELKARN_TEST_ASSETS_DIR) + "/match";
    const std::string good = match_test::read_text(shipped / "heroes.json");
    struct Case {
        std::string from, to, expect;
    };
    const Case cases[] = {
        {"\"ai_laning_styles\": [1, 2, 3]", "\"ai_laning_styles\": []", "at least one value"},
        {"\"ai_laning_styles\": [1, 2, 3]", "\"ai_laning_styles\": [1, 7]", "expected 0 to 3"},
        {"\"ai_laning_styles\": [1, 2, 3]", "\"ai_laning_styles\": 2", "at least one value"},
        {"\"ai_jungle_starts\": [0, 1, 2, 3]", "\"ai_jungle_starts\": [0, 9]", "expected 0 to 7"},
        {"\"ai_laning_styles\": [1, 2, 3]", "\"ai_laning_style\": 1", "missing \"ai_laning_styles\""},
    };
    const auto dir =
        std::filesystem::temp_directory_path() / ("velkarn_options_" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // Clearing the folder first matters because the copy does not overwrite: files left by the
        // previous case would make it fail. The process id in the name keeps parallel runs apart.
        std::filesystem::remove_all(dir);
        std::filesystem::copy(shipped, dir, std::filesystem::copy_options::recursive);
        std::string bad = good;
        const auto at = bad.find(c.from);
        // If the shipped text is ever reformatted, the test stops here instead of loading an
        // unpatched list and failing for a confusing reason.
        ASSERT_NE(at, std::string::npos);
        bad.replace(at, c.from.size(), c.to);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(dir / "heroes.json") << bad;
        vm::MatchAssets out;
        std::string error;
        EXPECT_FALSE(vm::load_match_assets(dir.string(), out, error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

// The computer's plan differs from match to match, and always comes from the scene's lists.
TEST(ComputerOptions, TheComputerDrawsItsPlanFromTheLists) {
    const vm::MatchAssets* a = vm::shared_match_assets();
    ASSERT_NE(a, nullptr);
    const std::set<int> groupings(a->settings.AIGroupingOptions.begin(), a->settings.AIGroupingOptions.end());
    // Sets drop duplicates, so this asks for three different grouping times; without them the
    // later check on drawn values could not pass.
    EXPECT_GE(groupings.size(), 3u);
    std::array<std::set<int>, 5> styles;
    std::set<int> starts, drawn_groupings;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Match m(0, seed);
        // Teams are numbered 1 and 2, so 3 minus the user's team is the computer's. It is read
        // from the match because it is not fixed by this test.
        const int ai = 3 - m.gm->UsersTeam;
        drawn_groupings.insert(m.gm->AIGroupingTime);
        for (int r = 1; r <= 5; ++r) {
            const vm::heroController* h = m.hero(ai, r);
            const auto& list = a->roster.heroes[static_cast<std::size_t>(r - 1)].ai_laning_styles;
            EXPECT_NE(std::find(list.begin(), list.end(), h->LaningStyle), list.end()) << "role " << r;
            styles[static_cast<std::size_t>(r - 1)].insert(h->LaningStyle);
        }
        const auto& camps = a->roster.heroes[1].ai_jungle_starts;
        const int start = m.hero(ai, 2)->JungleStart;
        EXPECT_NE(std::find(camps.begin(), camps.end(), start), camps.end());
        starts.insert(start);
    }
    EXPECT_GE(drawn_groupings.size(), 3u);
    // One style for all forty seeds would mean that role is not really drawn.
    for (int r = 0; r < 5; ++r) EXPECT_GE(styles[static_cast<std::size_t>(r)].size(), 2u) << "role " << r + 1;
    EXPECT_GE(starts.size(), 2u);
}

// A drawn plan is what the computer's heroes play once the match starts.
TEST(ComputerOptions, TheComputersHeroesPlayTheDrawnStyleAndCamp) {
    for (std::uint64_t seed : {3, 8, 21}) {
        Match m(0, seed);
        const int ai = 3 - m.gm->UsersTeam;
        std::array<int, 5> drawn{};
        // The plan is saved before any frame runs, so a second draw or a reset during start-up
        // would show as a difference below.
        for (int r = 1; r <= 5; ++r) drawn[static_cast<std::size_t>(r - 1)] = m.hero(ai, r)->LaningStyle;
        const int camp = m.hero(ai, 2)->JungleStart;
        m.frames(2);
        m.world->input().keys_pressed.push_back("space");
        m.frames(2);
        for (int r = 1; r <= 5; ++r) {
            const vm::heroController* h = m.hero(ai, r);
            ASSERT_TRUE(h->started_up());
            EXPECT_EQ(h->LaningStyle, drawn[static_cast<std::size_t>(r - 1)]);
            // Style 2 raises only killPriority and style 1 only csPriority, each to 15; any other
            // style leaves both at 0.
            EXPECT_EQ(h->killPriority, h->LaningStyle == 2 ? 15 : 0) << "role " << r;
            EXPECT_EQ(h->csPriority, h->LaningStyle == 1 ? 15 : 0) << "role " << r;
        }
        // The jungle hero's first target shows that the camp number is used: camps is indexed by
        // team - 1 and then by the drawn start.
        EXPECT_EQ(m.hero(ai, 2)->LaneMidPoint.get(),
                  m.sc->camps[static_cast<std::size_t>(ai - 1)][static_cast<std::size_t>(camp)]);
    }
}
