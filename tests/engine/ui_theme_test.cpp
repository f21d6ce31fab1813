#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/engine/ui_theme.hpp"

namespace {

// The shipped theme must load: a broken one would only log a warning and draw the built-in look.
TEST(UiTheme, TheShippedThemeLoadsAndNamesEveryRole) {
    vk::UiTheme t;
    std::string error;
    ASSERT_TRUE(vk::load_ui_theme(std::string(VELKARN_TEST_ASSETS_DIR) + "/ui/theme.json", t, error))
        << error;
    for (const char* role : {"panel", "row", "card", "dialog", "button", "danger", "highlight", "muted_text"})
        EXPECT_NE(t.role(role), nullptr) << role;
    EXPECT_EQ(t.role("nothing"), nullptr);
}

TEST(UiTheme, ABadEntryIsRefusedByNameAndChangesNothing) {
    const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {R"({"panel": "#12345"})", "\"panel\""},         {R"({"button": 7})", "\"button\""},
        {R"({"panel_radius": -1})", "\"panel_radius\""}, {R"({"font_sizes": [18, "big"]})", "\"font_sizes\""},
        {R"({"colour": "#ffffff"})", "\"colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        vk::UiTheme t;
        t.panel = {0.5f, 0.5f, 0.5f, 1};
        std::string error;
        // A good key before the bad one is not taken either.
        auto j = nlohmann::json::parse(c.json);
        j["row"] = "#000000";
        EXPECT_FALSE(vk::load_ui_theme(j, t, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(t.panel, (vk::Color{0.5f, 0.5f, 0.5f, 1}));
        EXPECT_EQ(t.row, vk::UiTheme{}.row);
    }
}

// A layout file may paint with a theme role instead of a colour; anything else is refused by name.
TEST(UiTree, FillTakesAColourOrAThemeRole) {
    vk::World w;
    vk::UiTheme theme;
    theme.card = {0.1f, 0.2f, 0.3f, 1};
    vk::UiTreeBuilder b(w, nullptr, "test.json", theme);
    auto* root = b.build(nlohmann::json::parse(R"({"name": "A", "fill": "card", "children": [
        {"name": "B", "fill": "#ff000080"}]})"),
                         nullptr);
    ASSERT_NE(root, nullptr) << b.error();
    EXPECT_EQ(root->get<vk::UIImage>()->color, theme.card);
    EXPECT_FLOAT_EQ(root->find_child("B")->get<vk::UIImage>()->color.r, 1.f);

    vk::UiTreeBuilder bad(w, nullptr, "test.json", theme);
    EXPECT_EQ(bad.build(nlohmann::json::parse(R"({"name": "C", "fill": "cardd"})"), nullptr), nullptr);
    EXPECT_NE(bad.error().find("test.json: \"fill\" of \"C\""), std::string::npos) << bad.error();
}

}  // namespace
