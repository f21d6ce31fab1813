/*
 * Checks how sprite ids are split into a family and an index, and that the six league colours
 * differ from each other.
 */
#include <gtest/gtest.h>

#include "../../src/frontend/art.hpp"

using velkarn::frontend::art::parse_sprite;

// Case and the separator before the number are dropped, so "Flag_3" gives flag and 3. Without
// digits the index is -1, and "42" is both family and index.
TEST(Art, SpriteIdsNameAFamilyAndAnIndex) {
    struct Case {
        const char* id;
        const char* family;
        int index;
    } cases[] = {{"flag:12", "flag", 12},       {"flag12", "flag", 12}, {"Flag_3", "flag", 3},
                 {"portrait:0", "portrait", 0}, {"gold", "gold", -1},   {"role-5", "role", 5},
                 {"league 6", "league", 6},     {"42", "42", 42},       {"", "", -1}};
    for (const auto& c : cases) {
        const auto s = parse_sprite(c.id);
        EXPECT_EQ(s.family, c.family) << c.id;
        EXPECT_EQ(s.index, c.index) << c.id;
    }
}

TEST(Art, EveryLeagueHasItsOwnColour) {
    for (int a = 1; a <= 6; ++a)
        for (int b = a + 1; b <= 6; ++b)
            EXPECT_NE(velkarn::frontend::art::league_color(a), velkarn::frontend::art::league_color(b));
}
