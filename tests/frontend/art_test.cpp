/*
 * Checks how sprite ids split into a family and an index, that the six league colours differ, and
 * that the sprites named by the loaded match scene can be drawn. The last test loads scene 1
 * without a window, takes one step and gathers the ids from the image components. It then hands
 * each id to draw_sprite inside a bare ImGui frame, where only the returned bool is checked.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <set>
#include <string>

#include "../../src/frontend/art.hpp"
#include "velkarn/engine/services.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/world.hpp"
#include "velkarn/match/match_scene.hpp"

using velkarn::frontend::art::parse_sprite;

TEST(Art, SpriteIdsNameAFamilyAndAnIndex) {
    struct Case {
        const char* id;
        const char* family;
        // -1 when the id ends in no digit; an id of digits alone, "42", is its own family as well.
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

// Every picture the arena names is one the window knows how to draw: a misspelt id would leave an
// empty square (a scoreboard field without its icon).
TEST(Art, EverySpriteTheArenaNamesIsDrawn) {
    vk::MemoryStore store;
    vk::World world;
    world.services().store = &store;
    velkarn::match::register_match_scene(world);
    world.load_scene_now(1);
    world.step(1.0 / 60);
    std::set<std::string> ids;
    for (const auto& o : world.all_objects())
        if (auto* img = o->get<vk::UIImage>(); img && !img->sprite.empty()) ids.insert(img->sprite);
    // Without these five ids the drawing loop below could pass on an empty set.
    for (const char* icon : {"icon_kills", "icon_clock", "icon_gold", "icon_tower", "icon_dragon"})
        EXPECT_TRUE(ids.count(icon)) << icon << " is on the scoreboard";
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(64, 64);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which has to exist before NewFrame; the pixels
    // themselves go unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    for (const std::string& id : ids)
        EXPECT_TRUE(velkarn::frontend::art::draw_sprite(ImGui::GetBackgroundDrawList(), id, ImVec2(0, 0),
                                                        ImVec2(32, 32), IM_COL32_WHITE, 1, 0))
            << id;
    ImGui::EndFrame();
    ImGui::DestroyContext();
}
