// A small scene that shows everything the window draws, for trying the window on its own.
#include <spdlog/spdlog.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "velkarn/engine/assets.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/frontend/window.hpp"

namespace velkarn::frontend {
// Fills the world in two steps: the 3D objects straight from code, then the UI tree from a JSON
// file. A layout that can't be read is logged and the arena stays, so the window still has
// something to show.
void demo_world(vk::World& w) {
    // The arena: ground, lanes, a river, towers and units in side colours.
    vk::GameObject& cam = w.create("Main Camera");
    cam.add<vk::Camera>()->fov_y_degrees = 50;
    // From a height of 62, a pitch of 42 degrees down meets the ground 62 / tan 42 = about 69
    // ahead, so the middle of the view falls near the origin, at z = -1.
    cam.local_position = {0, 62, -70};
    cam.local_euler = {42, 0, 0};
    w.create("Ground").add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{120, 1, 120},
                                           vk::Color{0.24f, 0.42f, 0.25f, 1});
    auto& river = w.create("River");
    river.add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{170, 1, 10}, vk::Color{0.2f, 0.45f, 0.75f, 0.85f});
    // The small lifts, 0.05 here and 0.03 for the lane, keep both off the ground plane at height
    // 0.
    river.local_position = {0, 0.05f, 0};
    river.local_euler = {0, 45, 0};
    auto& lane = w.create("MidLane");
    lane.add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{8, 1, 150}, vk::Color{0.55f, 0.48f, 0.34f, 1});
    lane.local_position = {0, 0.03f, 0};
    lane.local_euler = {0, -45, 0};
    const vk::Color blue{0.25f, 0.5f, 0.95f, 1}, red{0.9f, 0.28f, 0.28f, 1};
    for (int side = 0; side < 2; ++side) {
        // Mirrors the two bases and their towers through the origin: blue stands at negative x and
        // z, red at positive, so the nexuses are at -45 and 45.
        const float sgn = side ? 1.f : -1.f;
        const vk::Color c = side ? red : blue;
        auto& nexus = w.create(side ? "RedNexus" : "BlueNexus");
        nexus.add<vk::Renderable>(vk::Shape::Cylinder, vk::Vec3{8, 6, 8}, c)->health_fraction =
            side ? 0.4f : 0.9f;
        nexus.local_position = {sgn * 45, 3, sgn * 45};
        for (int t = 0; t < 3; ++t) {
            auto& tower = w.create("Tower");
            tower.add<vk::Renderable>(vk::Shape::Box, vk::Vec3{3, 8, 3}, c)->health_fraction =
                1.f - 0.3f * static_cast<float>(t);
            tower.local_position = {sgn * (32.f - 10.f * static_cast<float>(t)), 4,
                                    sgn * (32.f - 10.f * static_cast<float>(t))};
        }
        for (int h = 0; h < 5; ++h) {
            auto& hero = w.create("Hero");
            auto* r = hero.add<vk::Renderable>(vk::Shape::Capsule, vk::Vec3{1.6f, 3.2f, 1.6f}, c);
            r->label = std::string(side ? "Red " : "Blue ") + std::to_string(h + 1);
            // Gives 0.2, 0.38, 0.56, 0.74 and 0.92, which reaches the red, yellow and green ranges
            // of the health bar.
            r->health_fraction = 0.2f + 0.18f * static_cast<float>(h);
            hero.local_position = {sgn * (6.f + 3.f * static_cast<float>(h)) - 6.f, 1.6f,
                                   sgn * 4.f + static_cast<float>(h) * 2.f};
        }
    }
    auto& dragon = w.create("Dragon");
    dragon.add<vk::Renderable>(vk::Shape::Sphere, vk::Vec3{5, 5, 5}, vk::Color{0.85f, 0.55f, 0.15f, 1})
        ->label = "Dragon";
    dragon.local_position = {22, 2.5f, -22};

    // The screen, from assets/frontend/demo.json: a top bar with resources, a list, a play button, a
    // field, a bar and a dialog above everything (while it shows, nothing behind it takes a press).
    vk::World* world = &w;
    const vk::UiHandlers handlers{
        {"DialogOk",
         [world] {
             world->store().set_int("DemoDialogClosed", world->store().get_int("DemoDialogClosed") + 1);
             if (auto* d = world->find("Dialog")) d->set_active(false);
         }},
        {"StartGame",
         [world] {
             world->store().set_int("DemoPlays", world->store().get_int("DemoPlays") + 1);
             if (auto* status = world->find_any("Status"))
                 if (auto* t = status->get<vk::UIText>()) t->text = "Searching for an opponent...";
             world->audio().play_clip_at("click", {}, 1.f);
         }},
        {"ShowDialog",
         [world] {
             // DialogOk may have switched the dialog off by now, so the lookup is find_any here,
             // not the find used there.
             if (auto* d = world->find_any("Dialog")) d->set_active(true);
         }},
    };
    const std::string path = vk::assets_dir() + "/frontend/demo.json";
    std::ifstream in(path);
    // The last argument turns exceptions off: a missing or malformed file gives a discarded value,
    // which the check below catches.
    const auto layout = nlohmann::json::parse(in, nullptr, false);
    std::string error;
    // The contains test has to come before the read below, as operator[] on a const object must
    // not be given a missing key.
    if (layout.is_discarded() || !layout.is_object() || !layout.contains("canvas"))
        spdlog::error("demo: {}: not a layout with a \"canvas\"", path);
    else if (!vk::build_ui_tree(w, layout["canvas"], nullptr, handlers, error))
        spdlog::error("demo: {}", error);
}

}  // namespace velkarn::frontend
