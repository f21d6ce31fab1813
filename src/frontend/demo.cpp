// A small scene that shows everything the window draws, for trying the window on its own.
#include <string>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/window.hpp"

namespace velkarn::frontend {
namespace {

// Creates a named object with a UIRect. Without a parent it becomes a root object, as the canvas
// does; child rectangles below are written relative to their parent.
vk::GameObject& ui(vk::World& w, const std::string& name, vk::Rect r, vk::GameObject* parent = nullptr) {
    vk::GameObject& o = w.create(name, parent);
    o.add<vk::UIRect>(r);
    return o;
}

// Returns the component and not the object, so a caller can keep it and change the words later, as
// the play button does with Status.
vk::UIText* text(vk::World& w, const std::string& name, vk::Rect r, const std::string& s, float size,
                 vk::GameObject* parent, vk::Align align = vk::Align::Left) {
    auto* t = ui(w, name, r, parent).add<vk::UIText>(s);
    t->font_size = size;
    t->align = align;
    return t;
}

vk::GameObject& button(vk::World& w, const std::string& name, vk::Rect r, const std::string& label,
                       vk::GameObject* parent, std::function<void()> fn, vk::Color c = {1, 1, 1, 1}) {
    vk::GameObject& b = ui(w, name, r, parent);
    b.add<vk::UIImage>()->color = c;
    b.add<vk::UIButton>(std::move(fn));
    // The label is a child that covers the whole button. Its size is 42% of the height but at most
    // 40: a height of 90 would give 37.8, while the button heights used below, 100 to 130, all
    // reach the cap.
    text(w, name + "Text", {0, 0, r.w, r.h}, label, std::min(40.f, r.h * 0.42f), &b, vk::Align::Center);
    return b;
}

}  // namespace

void demo_world(vk::World& w) {
    // The arena: ground, lanes, a river, towers and units in side colours.
    vk::GameObject& cam = w.create("Main Camera");
    // SceneDrawer::prepare finds the camera by the exact name "Main Camera"; under another name
    // the scene would not be drawn.
    cam.add<vk::Camera>()->fov_y_degrees = 50;
    // From a height of 62, a tilt of 42 degrees meets the ground about 69 units ahead, so a camera
    // at z -70 looks at the middle of the arena.
    cam.local_position = {0, 62, -70};
    cam.local_euler = {42, 0, 0};
    w.create("Ground").add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{120, 1, 120},
                                           vk::Color{0.24f, 0.42f, 0.25f, 1});
    auto& river = w.create("River");
    // An alpha of 0.85 is under the 0.99 limit in SceneDrawer::prepare, so the river is blended
    // over the opaque ground and lane.
    river.add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{170, 1, 10}, vk::Color{0.2f, 0.45f, 0.75f, 0.85f});
    river.local_position = {0, 0.05f, 0};
    river.local_euler = {0, 45, 0};
    auto& lane = w.create("MidLane");
    lane.add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{8, 1, 150}, vk::Color{0.55f, 0.48f, 0.34f, 1});
    // Small height steps, ground 0, lane 0.03 and river 0.05, keep the flat surfaces from sharing
    // one plane.
    lane.local_position = {0, 0.03f, 0};
    lane.local_euler = {0, -45, 0};
    const vk::Color blue{0.25f, 0.5f, 0.95f, 1}, red{0.9f, 0.28f, 0.28f, 1};
    for (int side = 0; side < 2; ++side) {
        // Mirrors one layout through the centre: blue takes the corner at -45, -45 and red the one
        // at 45, 45.
        const float sgn = side ? 1.f : -1.f;
        const vk::Color c = side ? red : blue;
        auto& nexus = w.create(side ? "RedNexus" : "BlueNexus");
        nexus.add<vk::Renderable>(vk::Shape::Cylinder, vk::Vec3{8, 6, 8}, c)->health_fraction =
            side ? 0.4f : 0.9f;
        // Shapes are centred on their position, so y is half the height: 3 for a nexus of 6, 4 for
        // a tower of 8, 1.6 for a hero of 3.2.
        nexus.local_position = {sgn * 45, 3, sgn * 45};
        for (int t = 0; t < 3; ++t) {
            auto& tower = w.create("Tower");
            // Health falls towards the middle: 1.0 at distance 32, 0.7 at 22 and 0.4 at 12.
            tower.add<vk::Renderable>(vk::Shape::Box, vk::Vec3{3, 8, 3}, c)->health_fraction =
                1.f - 0.3f * static_cast<float>(t);
            tower.local_position = {sgn * (32.f - 10.f * static_cast<float>(t)), 4,
                                    sgn * (32.f - 10.f * static_cast<float>(t))};
        }
        for (int h = 0; h < 5; ++h) {
            auto& hero = w.create("Hero");
            auto* r = hero.add<vk::Renderable>(vk::Shape::Capsule, vk::Vec3{1.6f, 3.2f, 1.6f}, c);
            r->label = std::string(side ? "Red " : "Blue ") + std::to_string(h + 1);
            // Runs from 0.2 to 0.92 in steps of 0.18, which shows all three bar colours: 0.2 is
            // red, 0.38 yellow and 0.56 green.
            r->health_fraction = 0.2f + 0.18f * static_cast<float>(h);
            hero.local_position = {sgn * (6.f + 3.f * static_cast<float>(h)) - 6.f, 1.6f,
                                   sgn * 4.f + static_cast<float>(h) * 2.f};
        }
    }
    auto& dragon = w.create("Dragon");
    dragon.add<vk::Renderable>(vk::Shape::Sphere, vk::Vec3{5, 5, 5}, vk::Color{0.85f, 0.55f, 0.15f, 1})
        ->label = "Dragon";
    dragon.local_position = {22, 2.5f, -22};

    // The screen: a top bar with resources, a list, a play button, a field, a bar and a dialog.
    vk::GameObject& canvas = ui(w, "Canvas", {0, 0, 1920, 1080});
    vk::GameObject& bar = ui(w, "TopBar", {20, 16, 1880, 110}, &canvas);
    bar.add<vk::UIImage>();
    const char* icons[] = {"gold", "gems", "energy", "fans"};
    const char* values[] = {"12,500", "340", "85/100", "9,120"};
    for (int i = 0; i < 4; ++i) {
        // Columns start at 560, 890, 1220 and 1550. The value begins 78 further on, past the
        // 66-wide icon and a gap of 12, and the last one ends at 1858, inside the bar's 1880.
        const float x = 560.f + 330.f * static_cast<float>(i);
        ui(w, std::string("Icon") + icons[i], {x, 22, 66, 66}, &bar).add<vk::UIImage>(icons[i]);
        text(w, std::string("Value") + icons[i], {x + 78, 22, 230, 66}, values[i], 38, &bar);
    }
    ui(w, "TeamFlag", {24, 20, 105, 70}, &bar).add<vk::UIImage>("flag:7");
    text(w, "TeamName", {145, 14, 400, 82}, "Northwind Vipers", 40, &bar);

    vk::GameObject& side = ui(w, "RosterPanel", {20, 150, 560, 900}, &canvas);
    side.add<vk::UIImage>();
    text(w, "RosterTitle", {30, 14, 500, 64}, "Roster", 46, &side);
    vk::GameObject& list = ui(w, "RosterList", {20, 90, 520, 790}, &side);
    list.add<vk::UIScroll>();
    vk::GameObject& content = ui(w, "Content", {0, 0, 520, 0}, &list);
    const char* names[] = {"Kestrel", "Morrow", "Ashen", "Liora", "Brannoc", "Teyvo", "Quill", "Sable"};
    for (int i = 0; i < 8; ++i) {
        // Eight rows of 150 need 1200 units against the list's 790, so there is something to
        // scroll. The rows get no vertical offset of their own here.
        vk::GameObject& row = ui(w, std::string("Row") + std::to_string(i), {0, 0, 520, 150}, &content);
        row.add<vk::UIImage>()->color = {0.16f, 0.23f, 0.40f, 1};
        ui(w, "Portrait", {14, 14, 122, 122}, &row).add<vk::UIImage>("portrait:" + std::to_string(i));
        // Gives 1 to 5 and then starts again, so row 5 shows role 1.
        ui(w, "Role", {150, 18, 56, 56}, &row).add<vk::UIImage>("role:" + std::to_string(i % 5 + 1));
        text(w, "Name", {216, 14, 290, 64}, names[i], 36, &row);
        auto& xp = ui(w, "XpBack", {154, 96, 340, 26}, &row);
        xp.add<vk::UIImage>()->color = {0.08f, 0.11f, 0.2f, 1};
        auto* fill = ui(w, "XpFill", {0, 0, 340, 26}, &xp).add<vk::UIImage>();
        // The fill has the full width of its track, and fill_amount sets how much of it shows,
        // from 0.2 in the first row to 0.9 in the last.
        fill->fill_amount = 0.2f + 0.1f * static_cast<float>(i);
        fill->color = {0.35f, 0.85f, 0.45f, 1};
    }

    vk::GameObject& mid = ui(w, "MatchPanel", {1340, 150, 560, 900}, &canvas);
    mid.add<vk::UIImage>();
    text(w, "ModeTitle", {0, 20, 560, 64}, "Ranked", 48, &mid, vk::Align::Center);
    ui(w, "League", {200, 100, 160, 160}, &mid).add<vk::UIImage>("league:4");
    // The play button's handler keeps this raw pointer, so the Status object must live as long as
    // the button can be pressed.
    auto* status = text(w, "Status", {20, 280, 520, 60}, "Ready to queue", 32, &mid, vk::Align::Center);
    auto* name_input = ui(w, "TeamNameInput", {40, 370, 480, 90}, &mid).add<vk::UIInput>();
    name_input->placeholder = "Team name";
    name_input->max_length = 24;
    auto& energy = ui(w, "EnergyBack", {40, 500, 480, 34}, &mid);
    energy.add<vk::UIImage>()->color = {0.08f, 0.11f, 0.2f, 1};
    // Matches the "85/100" in the top bar; the two are separate constants, so change them
    // together.
    ui(w, "EnergyFill", {0, 0, 480, 34}, &energy).add<vk::UIImage>()->fill_amount = 0.85f;

    // A dialog above everything; while it shows, nothing behind it takes a press.
    vk::GameObject& dialog = ui(w, "Dialog", {560, 300, 800, 460}, &canvas);
    dialog.get<vk::UIRect>()->layer = 10;
    dialog.get<vk::UIRect>()->modal = true;
    dialog.add<vk::UIImage>();
    text(w, "DialogTitle", {40, 40, 720, 70}, "Not enough gems", 48, &dialog, vk::Align::Center);
    text(w, "DialogBody", {60, 120, 680, 160},
         "Lifting the watch cover costs 3 gems. Win matches or claim rewards to earn more.", 32, &dialog,
         vk::Align::Center);
    // Hidden at the start, until ShowDialog turns it on.
    dialog.set_active(false);
    // The handlers run long after this function has returned, so they copy a pointer to the world
    // instead of holding the local reference. The world must outlive them.
    vk::World* world = &w;
    button(w, "DialogOk", {250, 320, 300, 100}, "OK", &dialog, [world] {
        // Counts presses in the world's store, so whoever drives the demo can see that the handler
        // ran; DemoPlays does the same for the play button.
        world->store().set_int("DemoDialogClosed", world->store().get_int("DemoDialogClosed") + 1);
        if (auto* d = world->find("Dialog")) d->set_active(false);
    });

    button(
        w, "StartGame", {60, 580, 440, 130}, "PLAY", &mid,
        [world, status] {
            world->store().set_int("DemoPlays", world->store().get_int("DemoPlays") + 1);
            status->text = "Searching for an opponent...";
            world->audio().play_clip_at("click", {}, 1.f);
        },
        vk::Color{0.18f, 0.72f, 0.38f, 1});
    button(w, "ShowDialog", {60, 740, 440, 110}, "Lift cover", &mid, [world] {
        // Uses find_any where the OK button uses find, because the dialog is inactive when this
        // runs and active when OK is pressed.
        if (auto* d = world->find_any("Dialog")) d->set_active(true);
    });
}

}  // namespace velkarn::frontend
