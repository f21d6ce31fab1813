// The heroes' figures: each hero stands as its role's figure in its side's colour, built only of
// shapes under the hero, and hides, moves and dies with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "match_fixture.hpp"
#include "velkarn/engine/physics.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/match/match_assets.hpp"

namespace vm = velkarn::match;
namespace fs = std::filesystem;

namespace {

// The figure's parts: the hero's children named "<hero>Figure0", "<hero>Figure1", ...
std::vector<vk::GameObject*> figure_of(const vm::heroController* h) {
    std::vector<vk::GameObject*> parts;
    // Parts are found by name prefix among the hero's direct children, so for a hero named BTop
    // the stem is "BTopFigure". They come back in child order, and outline relies on that order.
    const std::string stem = h->object().name() + "Figure";
    for (vk::GameObject* c : h->object().children())
        if (c->name().rfind(stem, 0) == 0) parts.push_back(c);
    return parts;
}

// Compares exactly, alpha included, so a part in a slightly different shade of the side's colour
// does not count as side-coloured.
bool same(vk::Color a, vk::Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Each part's shape and size in order: what tells one role's figure from another's.
std::string outline(const std::vector<vk::GameObject*>& parts) {
    // Position and colour are left out of the text, so two roles whose figures differ just in tint
    // or placement would give equal outlines and fail the silhouette count.
    std::ostringstream s;
    for (const vk::GameObject* p : parts) {
        const auto* r = p->get<vk::Renderable>();
        s << static_cast<int>(r->shape) << ':' << r->size.x << ',' << r->size.y << ',' << r->size.z << ';';
    }
    return s.str();
}

}  // namespace

TEST(HeroFigure, EachHeroIsItsRolesFigureInItsSidesColourWithTheLabelOverTheHead) {
    match_test::Match m(1, 4);
    ASSERT_NE(m.sc, nullptr);
    for (int team : {1, 2}) {
        const vk::Color side = m.sc->assets->roster.colors[static_cast<std::size_t>(team - 1)];
        // The set starts empty for each side, because both sides may use the same figure for the
        // same role; the five outlines need to differ only within one side.
        std::set<std::string> outlines;
        for (int role = 1; role <= 5; ++role) {
            const vm::heroController* h = m.hero(team, role);
            SCOPED_TRACE(h->object().name());
            const auto fig = figure_of(h);
            ASSERT_GE(fig.size(), 5u) << "a body, a head, shoulders and a prop at least";
            outlines.insert(outline(fig));
            bool side_coloured = false;
            float top = 0;
            for (const vk::GameObject* p : fig) {
                // Only a shape: nothing that runs each frame, nothing that catches taps or rays.
                ASSERT_EQ(p->components().size(), 1u) << p->name();
                const auto* r = p->get<vk::Renderable>();
                ASSERT_NE(r, nullptr) << p->name();
                EXPECT_TRUE(r->label.empty());
                // A negative fraction means the part carries no health bar, while the hero's own
                // shape must have zero or more.
                EXPECT_LT(r->health_fraction, 0);
                side_coloured = side_coloured || same(r->color, side);
                // Keeps the highest point of the figure, measured from the hero's centre: a part
                // centred 10 above the hero and 6 tall reaches 10 + 3 = 13.
                top = std::max(top, p->position().y + r->size.y / 2 - h->object().position().y);
            }
            EXPECT_TRUE(side_coloured);
            // The hero keeps its collider, label and bar; its own shape is unseen and reaches over the head.
            EXPECT_NE(h->object().get<vk::CapsuleCollider>(), nullptr);
            const auto* own = h->object().get<vk::Renderable>();
            EXPECT_FALSE(own->label.empty());
            EXPECT_GE(own->health_fraction, 0);
            // Zero alpha is what hides the hero's own shape. Its red channel must still match the
            // side's colour.
            EXPECT_EQ(own->color.a, 0);
            EXPECT_EQ(own->color.r, side.r);
            // Half the hero's own height has to pass the figure's top, so a top of 13 needs an own
            // shape taller than 26.
            EXPECT_GT(own->size.y / 2, top);
        }
        EXPECT_EQ(outlines.size(), 5u) << "every role has its own silhouette";
    }
}

TEST(HeroFigure, TheFigureHidesShowsAndDiesWithItsHero) {
    match_test::Match m(1, 4);
    // Counts by active_in_hierarchy because the test switches the hero and leaves the parts alone;
    // the parts have to follow through their parent.
    auto parts_shown = [](const vm::heroController* h) {
        int shown = 0;
        for (const vk::GameObject* p : figure_of(h)) shown += p->active_in_hierarchy() ? 1 : 0;
        return shown;
    };
    vm::heroController* x = m.hero(2, 3);
    const int parts = static_cast<int>(figure_of(x).size());
    m.frames(1);
    EXPECT_EQ(parts_shown(x), 0) << "hidden with the heroes in the pick phase";
    m.world->input().keys_pressed.push_back("space");
    m.frames(2);
    ASSERT_TRUE(x->object().active_in_hierarchy());
    EXPECT_EQ(parts_shown(x), parts);
    x->object().set_active(false);
    EXPECT_EQ(parts_shown(x), 0);
    x->object().set_active(true);
    EXPECT_EQ(parts_shown(x), parts);

    // A death puts the hero at its base; the figure stands there with it, not where it fell.
    x->MoveScript->warp({200, x->object().position().y, 0});
    x->Health = 0;
    // Stops at the step in which the hero dies, with two steps as the limit, so the position read
    // next is the one the death itself gave.
    for (int i = 0; i < 2 && !x->thisDied; ++i) m.world->step(vk::Time::kFixedDelta);
    ASSERT_TRUE(x->thisDied);
    const vk::Vec3 at = x->object().position();
    EXPECT_LT(vk::distance(at, x->BasePosition->position()), 1.f);
    for (const vk::GameObject* p : figure_of(x)) {
        const vk::Vec3 q = p->position();
        // Distance is taken on the ground plane, since parts sit at different heights. The 20
        // leaves room for parts set off to the side, yet fails for a part left behind at the place
        // of death.
        EXPECT_LT(std::hypot(q.x - at.x, q.z - at.z), 20.f) << p->name();
    }
}

TEST(HeroFigure, BadFigureContentGivesAClearMessage) {
    const fs::path src = fs::path(VELKARN_TEST_ASSETS_DIR) / "match";
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const fs::path dir = fs::temp_directory_path() / ("velkarn-figures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // These two files stay unedited, so a refused load can be traced to match.json alone.
    for (const char* f : {"arena.json", "heroes.json"})
        fs::copy_file(src / f, dir / f, fs::copy_options::overwrite_existing);
    const std::string good = match_test::read_text(src / "match.json");
    struct Case {
        std::string from, to, expect;
    };
    // Each edit hits the first occurrence of its text in match.json, and the expected path names
    // that spot. Reordering the figures or adding an earlier match there means updating the path
    // here.
    const Case cases[] = {
        {"\"color\": \"wood\"", "\"color\": \"plaid\"", "figures.Jungle[5].color"},
        {"\"shape\": \"Sphere\"", "\"shape\": \"Cone\"", "figures.Top[2].shape"},
        {"\"size\": [4.6, 5, 2.8]", "\"size\": [4.6, 0, 2.8]", "figures.Top[0].size"},
        {"\"scale\": ", "\"scale\": -", "figures.scale"},
    };
    for (const auto& c : cases) {
        std::string bad = good;
        const auto at = bad.find(c.from);
        // Without this check, a pattern that had gone from match.json would make replace throw
        // instead of naming the text that was not found.
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, c.from.size(), c.to);
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before the loader opens it.
        std::ofstream(dir / "match.json") << bad;
        vm::MatchAssets out;
        std::string error;
        EXPECT_FALSE(vm::load_match_assets(dir.string(), out, error)) << c.from;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // The control case: the unedited text loads from the same directory, which shows that the
    // refusals came from the edits and not from the copied setup.
    std::ofstream(dir / "match.json") << good;
    vm::MatchAssets out;
    std::string error;
    EXPECT_TRUE(vm::load_match_assets(dir.string(), out, error)) << error;
    fs::remove_all(dir);
}
