/*
 * Pins the arithmetic and the stored keys of match results: rank points, history entries, fans,
 * experience, quitting and skipping. Tests fill a small in-memory store, call a result function
 * and read back the keys it left. Where a result depends on chance, the generator is seeded and
 * the checks use bounds, or the exact values a draw can lead to. Keys carry state between steps:
 * HEntries picks the number of the next H entry, and a set hasToUpdate turns a ranked match into
 * an unranked one.
 */
#include <gtest/gtest.h>

#include "velkarn/match/match_result.hpp"

using namespace velkarn::match;

namespace {

// HEntries is left unset, so the first result written to this store lands in H1. Tests that need a
// later slot set the counter themselves.
vk::MemoryStore ranked_store(int my_rank, int enemy_rank) {
    vk::MemoryStore s;
    s.set_int("GameMode", 1);
    s.set_int("MyTeamRank", my_rank);
    s.set_int("EnemyRank", enemy_rank);
    s.set_string("EnemyName", "Red Fox Gaming");
    s.set_int("MyFans", 500);
    return s;
}

}  // namespace

TEST(RankPoints, TableOfResults) {
    struct Case {
        bool won;
        int mine, theirs, expected;
    };
    const Case cases[] = {
        {true, 1250, 1190, 12},    // 15 - 60/20
        {false, 1250, 1190, -16},  // -13 - 3
        {true, 1190, 1250, 18},    // 3 + 15
        {false, 1190, 1250, -10},
        {true, 500, 500, 15},
        {false, 500, 500, -13},
        {true, 500, 519, 15},  // the gap term truncates
        // A much weaker opponent: the table gives 0 or less, a win still gains a point.
        {true, 1000, 700, 1},
        {true, 1000, 600, 1},
        {true, 1000, 719, 1},  // 15 - 14 = 1 stays as it is
        {true, 1000, 739, 2},
        // A much stronger opponent: the table gives 0 or more, a loss still costs a point.
        {false, 700, 960, -1},
        {false, 700, 1300, -1},
        {false, 700, 940, -1},  // 12 - 13
        {false, 700, 920, -2},
    };
    // With a gap of mine minus theirs, a win gives 15 - gap/20 and a loss -13 - gap/20. For 1190
    // against 1250 the gap is -60, so a loss costs -13 + 3 = -10.
    for (const auto& c : cases)
        EXPECT_EQ(rank_points(c.won, c.mine, c.theirs), c.expected)
            << (c.won ? "won " : "lost ") << c.mine << " vs " << c.theirs;
    // Without the clamp the sign can flip: 15 - 400/20 = -5 for a win, and -13 + 600/20 = 17 for a
    // loss.
    EXPECT_EQ(rank_points_unclamped(true, 1000, 600), -5);
    EXPECT_EQ(rank_points_unclamped(false, 700, 1300), 17);
}

TEST(RankedResult, FloorAndEntries) {
    struct Case {
        int rank, pd, rank_after, recorded;
    };
    // Rank stops at 100, and the entry records the change really made, not the points asked for:
    // 105 - 13 would be 92, so rank becomes 100 and -5 is stored.
    const Case cases[] = {{105, -13, 100, -5},
                          {100, -13, 100, 0},
                          {113, -13, 100, -13},
                          {114, -13, 101, -13},
                          {100, 15, 115, 15}};
    for (const auto& c : cases) {
        auto s = ranked_store(c.rank, 500);
        s.set_int("HEntries", 4);
        EXPECT_EQ(apply_ranked_result(s, c.pd), c.recorded);
        EXPECT_EQ(s.get_int("MyTeamRank"), c.rank_after) << c.rank;
        EXPECT_EQ(s.get_int("HEntries"), 5);
        EXPECT_EQ(s.get_int("H5"), c.recorded);
        EXPECT_EQ(s.get_string("H5Enemy"), "Red Fox Gaming");
        // Counting the key tells a missing entry from a stored 0, which would mean a loss. Ranked
        // entries carry the result in the sign of H5 instead.
        EXPECT_EQ(s.ints.count("H5Won"), 0u);
        EXPECT_EQ(s.get_int("hasToUpdate"), 1);
        EXPECT_EQ(s.get_int("EnemyRank"), 500);  // a human opponent is moved by the server, not here
    }
}

TEST(RankedResult, ComputerOpponentMovesToo) {
    auto s = ranked_store(300, 110);
    // With this flag the opponent's rank takes the opposite change under the same floor: 110 - 15
    // = 95 becomes 100, and 400 + 13 gives 413.
    s.set_int("EnemyIsAI", 1);
    apply_ranked_result(s, 15);
    EXPECT_EQ(s.get_int("EnemyRank"), 100);
    s.set_int("EnemyRank", 400);
    apply_ranked_result(s, -13);
    EXPECT_EQ(s.get_int("EnemyRank"), 413);
}

TEST(NexusResult, WonAndLostRankedMatches) {
    vk::Random rng(7);
    for (int seed = 0; seed < 20; ++seed) {
        rng.reseed(static_cast<std::uint64_t>(seed));
        // A won match against a far weaker team still counts as a win in every respect.
        auto s = ranked_store(1000, 600);
        s.set_int("WinsInARow", 2);
        // The second argument says whether the user lost. Here 15 - 400/20 = -5 is raised to 1, so
        // the rank becomes 1001 and the streak still grows.
        write_nexus_result(s, false, {}, rng);
        EXPECT_EQ(s.get_int("MyTeamRank"), 1001);
        EXPECT_EQ(s.get_int("H1"), 1);
        EXPECT_EQ(s.get_int("WinsInARow"), 3);
        EXPECT_GT(s.get_int("MyFans"), 500);
        EXPECT_EQ(s.get_int("hasToUpdate"), 1);
        EXPECT_EQ(s.get_int("Games"), 1);
        EXPECT_EQ(s.get_int("ComingFromGame"), 1);
        EXPECT_EQ(s.get_int("TourneyStarted"), 0);
        EXPECT_EQ(s.ints.count("MatchesWatched"), 0u);

        auto l = ranked_store(700, 1300);
        l.set_int("WinsInARow", 4);
        write_nexus_result(l, true, {}, rng);
        EXPECT_EQ(l.get_int("MyTeamRank"), 699);
        EXPECT_EQ(l.get_int("H1"), -1);
        EXPECT_EQ(l.get_int("WinsInARow"), 0);
        EXPECT_LE(l.get_int("MyFans"), 500);
    }
}

TEST(NexusResult, WaitingUploadRecordsAsUnranked) {
    vk::Random rng(3);
    auto s = ranked_store(450, 450);
    // A result still waiting to be uploaded blocks rank, streak and fan changes, but the match is
    // still counted and gets an entry with a separate H1Won key.
    s.set_int("hasToUpdate", 1);
    s.set_int("WinsInARow", 2);
    write_nexus_result(s, false, {}, rng);
    EXPECT_EQ(s.get_int("H1"), 999);
    EXPECT_EQ(s.get_int("H1Won"), 1);
    EXPECT_EQ(s.get_int("MyTeamRank"), 450);
    EXPECT_EQ(s.get_int("WinsInARow"), 2);
    EXPECT_EQ(s.get_int("MyFans"), 500);
    EXPECT_EQ(s.get_int("Games"), 1);
    EXPECT_EQ(s.get_int("hasToUpdate"), 1);

    // The quit path leaves everything as it was.
    auto q = ranked_store(450, 450);
    q.set_int("hasToUpdate", 1);
    // A copy of the whole integer map also catches keys that the call might add, which checks on
    // single keys would miss.
    const auto before = q.ints;
    write_quit_result(q, 1, 4000, 2500, {}, rng);
    EXPECT_EQ(q.ints, before);
}

TEST(NexusResult, TournamentAndNormalEntries) {
    vk::Random rng(5);
    for (bool lost : {false, true}) {
        vk::MemoryStore s;
        s.set_int("GameMode", 2);
        s.set_int("InATournament", 1);
        s.set_int("TourneyStarted", 1);
        s.set_string("EnemyName", "X");
        s.set_int("HEntries", 2);
        write_nexus_result(s, lost, {}, rng);
        EXPECT_EQ(s.get_int("HEntries"), 3);
        EXPECT_EQ(s.get_int("H3"), 999);
        EXPECT_EQ(s.get_int("H3Won"), lost ? 0 : 1);
        EXPECT_EQ(s.get_int("WonTourney"), lost ? 0 : 1);
        EXPECT_EQ(s.get_int("TourneyStarted"), 0);
        EXPECT_EQ(s.get_int("hasToUpdate"), 0);
    }
}

TEST(QuitResult, ForfeitAndRankedBounds) {
    vk::Random rng(11);
    // Not ranked: always a recorded loss, whatever the draw.
    for (int seed = 0; seed < 10; ++seed) {
        rng.reseed(static_cast<std::uint64_t>(seed));
        vk::MemoryStore s;
        s.set_int("InATournament", 1);
        s.set_int("TourneyStarted", 1);
        // The user is side 1 and far ahead in gold, yet the unranked quit must still be a loss.
        write_quit_result(s, 1, 9000, 2500, {}, rng);
        EXPECT_EQ(s.get_int("H1Won"), 0);
        EXPECT_EQ(s.get_int("WonTourney"), 0);
        EXPECT_EQ(s.get_int("MatchesWatched"), 1);
        EXPECT_EQ(s.get_int("Games"), 1);
        EXPECT_EQ(s.get_int("TourneyStarted"), 1);  // not written on quit
        EXPECT_EQ(s.ints.count("ComingFromGame"), 0u);
    }
    // Ranked: at least +5 or at most -5 even against a far weaker or stronger team.
    int wins = 0;
    for (int seed = 0; seed < 40; ++seed) {
        rng.reseed(static_cast<std::uint64_t>(seed));
        auto s = ranked_store(1000, 400);
        write_quit_result(s, 1, 2500, 2500, {}, rng);
        const int h = s.get_int("H1");
        // The gap of 600 is worth 30 points: a win's 15 - 30 = -15 is raised to 5, while a loss's
        // -13 - 30 = -43 is already below -5 and stays.
        EXPECT_TRUE(h == 5 || h == -43) << h;
        if (h > 0) {
            ++wins;
            EXPECT_GT(s.get_int("MyFans"), 500);
        } else {
            EXPECT_LT(s.get_int("MyFans"), 500);
        }
        EXPECT_EQ(s.get_int("hasToUpdate"), 1);
    }
    // Both outcomes must turn up across the 40 seeds. The bounds are wide because equal gold fixes
    // only the odds, not the count.
    EXPECT_GT(wins, 5);
    EXPECT_LT(wins, 35);
}

TEST(Fans, NexusTableBounds) {
    vk::Random rng(1);
    for (int i = 0; i < 200; ++i) {
        const int won = fans_after_nexus(100, 10, rng);
        EXPECT_GE(won, 145);
        EXPECT_LE(won, 250);
        const int lost = fans_after_nexus(1000, -13, rng);  // 10.5 * -13 + 1000 > 0
        EXPECT_GE(lost, 1000 - 137);
        EXPECT_LE(lost, 1000 - 19);
        EXPECT_GE(fans_after_nexus(20, -13, rng), 0);  // floor at 0
        const int q = fans_after_quit(100, -8, rng);
        EXPECT_GE(q, 91);
        EXPECT_LE(q, 97);
    }
}

TEST(Experience, LevelDividesAndLevelZeroGainsAsLevelOne) {
    vk::Random rng(9);
    vk::MemoryStore s;
    s.set_int("MyTopExp", 99);
    s.set_int("MyJungExp", 100);
    s.set_int("MyMidExp", 450);
    s.set_int("MySuppExp", 0);
    s.set_int("MyADCExp", 300);
    // The tally is indexed by role from 0, so slot 1 is the jungler and slot 2 the mid player; the
    // other roles have no kills or assists to add.
    TeamTally t{};
    t[1] = {4, 3};
    t[2] = {10, 0};
    give_experience(s, t, rng);
    // Below level 1 (a level-0 market signing): the gain of level 1, so the player reaches level 1.
    EXPECT_GE(s.get_int("MyTopExp"), 99 + 30);
    EXPECT_LE(s.get_int("MyTopExp"), 99 + 59);
    EXPECT_GE(s.get_int("MySuppExp"), 30);
    EXPECT_LE(s.get_int("MySuppExp"), 59);
    // Level is experience divided by 100, and the gain is divided by it. At level 1 the full draw
    // of 30 to 59 counts, plus 26 from the tally.
    EXPECT_GE(s.get_int("MyJungExp"), 100 + 30 + 26);
    EXPECT_LE(s.get_int("MyJungExp"), 100 + 59 + 26);
    // 450 is level 4, so the gain is a quarter of the draw plus 50: between 80/4 = 20 and 109/4 =
    // 27.
    EXPECT_GE(s.get_int("MyMidExp"), 450 + (30 + 50) / 4);
    EXPECT_LE(s.get_int("MyMidExp"), 450 + (59 + 50) / 4);
    // 300 is level 3 with an empty tally, so 30/3 = 10 up to 59/3 = 19.
    EXPECT_GE(s.get_int("MyADCExp"), 310);
    EXPECT_LE(s.get_int("MyADCExp"), 319);
}

TEST(Skip, EvenGoldIsAnEvenChanceAndGoldWeighs) {
    vk::Random rng(2024);
    int blue_even = 0, blue_rich = 0;
    constexpr int kN = 2000;
    for (int i = 0; i < kN; ++i) {
        vk::MemoryStore s;
        if (skip_winner(s, 5000, 5000, rng) == 1) ++blue_even;
        if (skip_winner(s, 7500, 5000, rng) == 1) ++blue_rich;
        // Two skips share each fresh store, and each adds one.
        EXPECT_EQ(s.get_int("MatchesWatched"), 2);
    }
    // The tolerance is 100 wins in 2000, over four standard deviations of a fair draw, so a
    // changed random sequence should rarely break it.
    EXPECT_NEAR(blue_even, kN / 2, kN / 20);
    // D / RGold * 1.5 + 1 = 1.75: Blue wins 175 parts in 275.
    EXPECT_NEAR(blue_rich, kN * 175 / 275, kN / 20);
}
