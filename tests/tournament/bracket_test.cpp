/*
 * Checks the bracket rules as plain functions, with no screen or store. Slots 0 to 7 hold the
 * first round, 8 to 11 the semi-finals, 12 and 13 the final, and a team's number is its
 * first-round slot plus one. Six digits settle the matches we do not play, "0" for the lower slot
 * of a pair and "1" for the higher. From them and our own result redraw finds our next opponent
 * and fills the lost marks, which advance_sources then reads.
 */
#include <gtest/gtest.h>

#include <vector>

#include "velkarn/tournament/bracket.hpp"

using namespace velkarn::tournament;

namespace {

// Lists the marked slots in rising order, so that a failed comparison prints slot numbers.
std::vector<int> shown(const LostMarks& m) {
    std::vector<int> out;
    for (int i = 0; i < kSlots; ++i)
        if (m[static_cast<std::size_t>(i)]) out.push_back(i);
    return out;
}

}  // namespace

TEST(Bracket, WorkedExampleSlotFive) {
    // c3 "0": pair (6,7) won by slot 6, team 7. Then c4 "0", c0 "1": the upper semi goes to the
    // winner of pair (0,1)... which is slot 1, team 2.
    const std::string winners = "100000";
    LostMarks marks{};
    EXPECT_EQ(redraw(2, 5, winners, true, marks), 7);
    LostMarks marks3{};
    EXPECT_EQ(redraw(3, 5, winners, true, marks3), 2);
}

TEST(Bracket, OpponentsAndLostMarksByStage) {
    struct Case {
        int stage, slot;
        const char* winners;
        bool won;
        // Empty both when we lost and after the final, where nobody is left to play.
        std::optional<int> opponent;
        std::vector<int> marks;
    };
    const std::vector<Case> cases = {
        // First round won from slot 0; pair (2,3): c1 "1" -> team 4 waits in the semi-final.
        {2, 0, "010000", true, 4, {1, 2, 5, 7}},
        {2, 0, "010000", false, std::nullopt, {0, 2, 5, 7}},
        {2, 3, "000000", true, 1, {1, 2, 5, 7}},
        {2, 6, "001000", true, 6, {1, 3, 4, 7}},
        {2, 6, "000000", true, 5, {1, 3, 5, 7}},
        // Semi-final from slot 2 (upper): other semi (10,11) c5 "1" -> winner of pair 3.
        {3, 2, "000101", true, 8, {1, 3, 5, 6, 8, 10}},
        {3, 2, "000100", true, 5, {1, 3, 5, 6, 8, 11}},
        {3, 2, "000100", false, std::nullopt, {1, 3, 5, 6, 9, 11}},
        // Lower half, c4 "1": upper semi won by slot 9 -> winner of pair 1.
        {3, 4, "010010", true, 4, {1, 2, 5, 7, 8, 11}},
        // The final: upper half won shows 13, lost shows 12; lower half the other way round.
        {4, 0, "000000", true, std::nullopt, {1, 3, 5, 7, 9, 11, 13}},
        {4, 0, "000000", false, std::nullopt, {1, 3, 5, 7, 9, 11, 12}},
        {4, 7, "000000", true, std::nullopt, {1, 3, 5, 6, 9, 10, 12}},
        {4, 7, "000000", false, std::nullopt, {1, 3, 5, 6, 9, 10, 13}},
    };
    // Our own result overrides the digit of our pair: from slot 3 with "000000" and a win, c1
    // would let slot 2 through, yet slot 2 is the one marked.
    for (const auto& c : cases) {
        LostMarks marks{};
        EXPECT_EQ(redraw(c.stage, c.slot, c.winners, c.won, marks), c.opponent)
            << "stage " << c.stage << " slot " << c.slot << " " << c.winners;
        EXPECT_EQ(shown(marks), c.marks) << "stage " << c.stage << " slot " << c.slot << " " << c.winners;
    }
}

TEST(Bracket, DamagedResultsStringReadsAsZeros) {
    LostMarks a{}, b{};
    EXPECT_EQ(redraw(2, 1, "", true, a), redraw(2, 1, "000000", true, b));
    EXPECT_EQ(a, b);
    LostMarks c{};
    // Bad and missing digits count as "0" one by one, and the good ones keep their place: c1 is
    // still "1", so slot 3, team 4, comes through.
    EXPECT_EQ(redraw(2, 1, "x1", true, c), 4);
}

TEST(Bracket, AdvanceSourcesFollowTheMarks) {
    LostMarks marks{};
    redraw(3, 2, "000101", true, marks);
    auto src = advance_sources(3, marks);
    EXPECT_EQ(src[8], 0);
    EXPECT_EQ(src[9], 2);  // our slot
    EXPECT_EQ(src[10], 4);
    EXPECT_EQ(src[11], 7);
    // c3 is "1", so slot 6 is marked and slot 7 goes up to slot 11.
    EXPECT_EQ(src[12], 2);  // slot 8 lost: slot 9's team goes on
    EXPECT_EQ(src[13], 7);  // slot 10 lost too
    auto first = advance_sources(2, marks);
    // The marks still hold the semi-finals, but at stage 2 these are not played yet, so the
    // final's slots have no source.
    EXPECT_EQ(first[12], -1);
}

// The stage is the one reached after the match: the final's result comes with 4, a first-round
// loss with 2.
TEST(Bracket, PlacingsAndEnd) {
    EXPECT_EQ(final_position(4, true), 1);
    EXPECT_EQ(final_position(4, false), 2);
    EXPECT_EQ(final_position(3, false), 3);
    EXPECT_EQ(final_position(2, false), 4);
    EXPECT_TRUE(tournament_ended(4, true));
    EXPECT_TRUE(tournament_ended(2, false));
    EXPECT_FALSE(tournament_ended(3, true));
}

TEST(Bracket, SpreadOverCandidates) {
    auto picks = [](int n) {
        std::vector<int> out;
        for (int k = 1; k <= 8; ++k) out.push_back(spread_index(k, n));
        return out;
    };
    // The picks equal k * n / 8 rounded down, less one: for n = 10, k = 4 gives 5 - 1 = 4, which
    // skips candidate 3. With fewer than eight candidates the first pick falls below 0.
    EXPECT_EQ(picks(8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(picks(10), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 9}));
    EXPECT_EQ(picks(16), (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_LT(spread_index(1, 7), 0);
}

TEST(Bracket, ConclusionTexts) {
    const std::string tpl = "TYPE: POSITION REWARD";
    EXPECT_EQ(conclusion_text(tpl, 1, {10, 500}, "Spring Cup"),
              "Spring Cup: You finished in first place! A reward of 10 Gems and 500 Gold has been awarded to "
              "your team. Also, you have now unlocked the next event.");
    EXPECT_EQ(conclusion_text(tpl, 2, {4, 200}, "Spring Cup"),
              "Spring Cup: You finished in second place! A reward of 4 Gems and 200 Gold has been awarded to "
              "your team.");
    EXPECT_EQ(
        conclusion_text(tpl, 3, {}, "X"),
        "X: You finished in 3rd or 4th position. Sadly, there is no reward for finishing in this position.");
    EXPECT_EQ(conclusion_text(tpl, 4, {}, "X"),
              "X: You finished somewhere between the 5th and 8th positions. Sadly, there is no reward for "
              "finishing in this position.");
}
