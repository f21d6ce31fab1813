/*
 * Checks that equal seeds give equal draws and that integer and float ranges keep to their bounds,
 * using fixed seeds.
 */
#include <gtest/gtest.h>

#include <set>

#include "velkarn/engine/random.hpp"

TEST(Random, SameSeedSameDraws) {
    vk::Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        int x = a.range(0, 1000);
        EXPECT_EQ(x, b.range(0, 1000));
        differs |= x != c.range(0, 1000);
    }
    EXPECT_TRUE(differs);
}

TEST(Random, IntegerRangesIncludeBothEnds) {
    vk::Random r(7);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = r.range(5, 14);
        ASSERT_GE(v, 5);
        ASSERT_LE(v, 14);
        seen.insert(v);
    }
    // 5 to 14 is ten values, so a count of ten shows that both ends were drawn.
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(r.range(3, 3), 3);
    EXPECT_EQ(r.range(-2, -2), -2);
    // This span has 4294967296 values, one more than an unsigned 32-bit number can hold.
    int big = r.range(INT32_MIN, INT32_MAX);
    (void)big;  // the full span must not overflow
}

TEST(Random, FloatRangesStayInsideBothEnds) {
    vk::Random r(9);
    float lo = 1, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        float v = r.range(0.f, 1.f);
        ASSERT_GE(v, 0.f);
        ASSERT_LE(v, 1.f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With 100000 even draws, missing the lowest or highest thousandth is next to impossible.
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
    EXPECT_EQ(r.range(2.5f, 2.5f), 2.5f);
}
