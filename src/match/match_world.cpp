// The match world: minions, structures, monsters and the match controls, attached to the scene the
// match builder made. Content values come from assets/match/minions.json, structures.json and
// jungle.json; a missing or broken file is reported and the built-in values below are used.
#include <spdlog/spdlog.h>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>

#include "velkarn/engine/physics.hpp"
#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/building_control.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/jungle_stats.hpp"
#include "velkarn/match/match_controls.hpp"
#include "velkarn/match/match_feed.hpp"
#include "velkarn/match/match_report.hpp"
#include "velkarn/match/match_scene.hpp"
#include "velkarn/match/minion_controller.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {
namespace {

using nlohmann::json;

// Built-in minion numbers. content() overwrites them key by key from the "minion" object, and the
// minion template copies the outcome onto each minion it makes.
struct MinionValues {
    float Health = 320, Damage = 14, MinionExperience = 300, CreepScore = 6, RefreshRate = 0.3f, speed = 1;
};
// The member order is relied on: content() fills the kinds table with positional braces, so {3000,
// 110, 50, 60, 0} means Health 3000, Damage 110, Range 50, Gold 60, InhibitorRespawnTime 0. Moving
// a member silently shifts those values.
struct StructureValues {
    float Health = 3000, Damage = 0, Range = 50, Gold = 0, InhibitorRespawnTime = 3000;
};
// The defaults here serve the ordinary camp. Dragon and baron are set by position in content():
// {5000, 14, 150, 4, 50, 1500, 3600} gives Health 5000, Damage 14, Experience 150, creepScore 4,
// Gold 50, StartingTime 1500 and RespawnTime 3600, so the member order must stay.
struct MonsterValues {
    float Health = 900, Damage = 6;
    int Experience = 180, creepScore = 4, Gold = 60;
    float StartingTime = 900, RespawnTime = 1200;
};

// The merged content: built-in values with whatever the files supplied laid over them.
// minion_shape is the exception, as no file key is read for it.
struct WorldContent {
    float SpawnWait = 60, StartingTime = 450;
    MinionValues minion;
    vk::Vec3 minion_shape{4, 5, 4};
    vk::Color blue{0.35f, 0.6f, 1, 1}, red{1, 0.45f, 0.35f, 1};
    std::map<std::string, StructureValues> kinds;
    std::string deathSound = "structure_down", nexusSound = "nexus_down";
    MonsterValues camp, dragon, baron;
    std::string BKilledSound = "objective_blue", RKilledSound = "objective_red";
};

// Returns d when the key is absent or holds something other than a number, so "320" in quotes is
// ignored. contains() has to come first because indexing a const json object with a missing key is
// not allowed.
float f_or(const json& j, const char* k, float d) {
    return j.contains(k) && j[k].is_number() ? j[k].get<float>() : d;
}
// A fractional number also passes is_number() and is cut toward zero, so 180.9 reads as 180.
int i_or(const json& j, const char* k, int d) {
    return j.contains(k) && j[k].is_number() ? j[k].get<int>() : d;
}
std::string s_or(const json& j, const char* k, const std::string& d) {
    return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : d;
}
// All or nothing: the value must be an array of exactly four numbers, otherwise the whole default
// colour is kept rather than a mix of file and default channels.
vk::Color c_or(const json& j, const char* k, vk::Color d) {
    if (!j.contains(k) || !j[k].is_array() || j[k].size() != 4) return d;
    for (auto& v : j[k])
        if (!v.is_number()) return d;
    return {j[k][0].get<float>(), j[k][1].get<float>(), j[k][2].get<float>(), j[k][3].get<float>()};
}

// Reads one content file; a missing, unreadable or malformed one is logged and reads as empty.
json read_content(const std::string& dir, const char* file) {
    const std::string path = dir + "/" + file;
    std::ifstream in(path);
    if (!in) {
        spdlog::error("match content {}: cannot be read; using the built-in values", path);
        return json::object();
    }
    // The false turns off parse exceptions; bad syntax comes back as a discarded value, which the
    // next check catches. A valid file whose top level is an array or a number is turned down
    // there too, since the readers look values up by key.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        spdlog::error("match content {}: not a JSON object; using the built-in values", path);
        return json::object();
    }
    return j;
}

// d arrives as a copy of the fallback values and is overlaid field by field, so a partial entry
// changes only the keys it names. For example {"Health": 1000} for the camp keeps Damage 6 and
// Gold 60. Anything but an object returns the fallback untouched.
MonsterValues monster(const json& j, MonsterValues d) {
    if (!j.is_object()) return d;
    d.Health = f_or(j, "Health", d.Health);
    d.Damage = f_or(j, "Damage", d.Damage);
    d.Experience = i_or(j, "Experience", d.Experience);
    d.creepScore = i_or(j, "creepScore", d.creepScore);
    d.Gold = i_or(j, "Gold", d.Gold);
    d.StartingTime = f_or(j, "StartingTime", d.StartingTime);
    d.RespawnTime = f_or(j, "RespawnTime", d.RespawnTime);
    return d;
}

// The files are read once, on the first call, and the result is kept in a function-local static
// until the program ends. Later calls return the same reference without touching the disk, so
// edits to the JSON files show only after a restart.
const WorldContent& content() {
    static const WorldContent c = [] {
        WorldContent w;
        // These six keys must match the names kind_of_index() returns, because build_match_world()
        // looks them up with at(), which throws on an unknown key.
        w.kinds = {{"outer_tower", {3000, 110, 50, 60, 0}},     {"inner_tower", {3500, 130, 50, 70, 0}},
                   {"inhibitor_tower", {4000, 150, 50, 80, 0}}, {"nexus_tower", {4500, 170, 50, 90, 0}},
                   {"inhibitor", {3000, 0, 50, 0, 3000}},       {"nexus", {6000, 0, 50, 0, 0}}};
        w.dragon = {5000, 14, 150, 4, 50, 1500, 3600};
        w.baron = {9000, 22, 300, 6, 60, 5000, 3600};
        const std::string dir = match_assets_dir();
        const json m = read_content(dir, "minions.json");
        w.SpawnWait = f_or(m, "SpawnWait", w.SpawnWait);
        w.StartingTime = f_or(m, "StartingTime", w.StartingTime);
        // The object check comes before the reference is taken; a "minion" of any other type
        // leaves all the built-in minion values in place.
        if (m.contains("minion") && m["minion"].is_object()) {
            const json& t = m["minion"];
            w.minion.Health = f_or(t, "Health", w.minion.Health);
            w.minion.Damage = f_or(t, "Damage", w.minion.Damage);
            w.minion.MinionExperience = f_or(t, "MinionExperience", w.minion.MinionExperience);
            w.minion.CreepScore = f_or(t, "CreepScore", w.minion.CreepScore);
            w.minion.RefreshRate = f_or(t, "RefreshRate", w.minion.RefreshRate);
            w.minion.speed = f_or(t, "speed", w.minion.speed);
        }
        if (m.contains("colors") && m["colors"].is_object()) {
            w.blue = c_or(m["colors"], "blue", w.blue);
            w.red = c_or(m["colors"], "red", w.red);
        }
        const json s = read_content(dir, "structures.json");
        // The loop walks the built-in kinds, not those in the file. A kind the file leaves out
        // keeps its numbers, and one the file invents is ignored, so the table holds exactly the
        // six built-in keys afterwards.
        if (s.contains("kinds") && s["kinds"].is_object())
            for (auto& [kind, v] : w.kinds)
                if (s["kinds"].contains(kind) && s["kinds"][kind].is_object()) {
                    const json& k = s["kinds"][kind];
                    v.Health = f_or(k, "Health", v.Health);
                    v.Damage = f_or(k, "Damage", v.Damage);
                    v.Range = f_or(k, "Range", v.Range);
                    v.Gold = f_or(k, "Gold", v.Gold);
                    v.InhibitorRespawnTime = f_or(k, "InhibitorRespawnTime", v.InhibitorRespawnTime);
                }
        w.deathSound = s_or(s, "deathSound", w.deathSound);
        w.nexusSound = s_or(s, "nexusSound", w.nexusSound);
        const json j = read_content(dir, "jungle.json");
        // Only presence is tested here, since monster() itself checks that the entry is an object.
        if (j.contains("camp")) w.camp = monster(j["camp"], w.camp);
        if (j.contains("dragon")) w.dragon = monster(j["dragon"], w.dragon);
        if (j.contains("baron")) w.baron = monster(j["baron"], w.baron);
        if (j.contains("sounds") && j["sounds"].is_object()) {
            w.BKilledSound = s_or(j["sounds"], "blue", w.BKilledSound);
            w.RKilledSound = s_or(j["sounds"], "red", w.RKilledSound);
        }
        return w;
    }();
    return c;
}

// Maps a slot in a side's structure list to its content key. The tests rely on running in
// ascending order: 0 is the nexus, 1-2 nexus towers, 3-5 inhibitors, 6-8 inhibitor towers, 9-11
// inner towers, and from 12 on outer towers.
const char* kind_of_index(int i) {
    if (i == 0) return "nexus";
    if (i <= 2) return "nexus_tower";
    if (i <= 5) return "inhibitor";
    if (i <= 8) return "inhibitor_tower";
    if (i <= 11) return "inner_tower";
    return "outer_tower";
}

// The lane (1 top, 2 mid, 3 bottom) of a registry index from 3 on.
int lane_of_index(int i) {
    // Slots come in groups of three, one per lane: 3 gives 1, 7 gives 2, 14 gives 3. Below 3 the
    // result is meaningless (0 would give 1, the top lane), so callers must keep the nexus and its
    // towers out.
    return (i - 3) % 3 + 1;
}

// Registers the recipe for one team's minion; nothing is spawned here. Team 1 is blue, any other
// value red.
void register_minion_template(vk::World& w, int team) {
    const std::string name = team == 1 ? "BlueMinion" : "RedMinion";
    // A name that is already registered keeps its existing recipe, so calling this again for the
    // same world is harmless.
    if (w.has_template(name)) return;
    // team and name are captured by value because the world keeps the lambda after this function
    // has returned and its locals are gone.
    w.register_template(name, [team, name](vk::World& world) -> vk::GameObject* {
        const WorldContent& c = content();
        vk::GameObject& o = world.create(name);
        o.set_tag(team == 1 ? "Blue" : "Red");
        auto* m = o.add<minionController>();
        m->Team = team;
        m->Health = c.minion.Health;
        m->Damage = c.minion.Damage;
        m->MinionExperience = c.minion.MinionExperience;
        m->CreepScore = c.minion.CreepScore;
        m->RefreshRate = c.minion.RefreshRate;
        m->speed = c.minion.speed;
        o.add<vk::Renderable>(vk::Shape::Capsule, c.minion_shape, team == 1 ? c.blue : c.red);
        return &o;
    });
}

// Every object made here carries a UIRect, which is why callers can use get<vk::UIRect>() on the
// result without a null check.
vk::GameObject& ui_object(vk::World& w, const std::string& name, vk::GameObject* parent, vk::Rect r) {
    vk::GameObject& o = w.create(name, parent);
    o.add<vk::UIRect>(r);
    return o;
}

// Attaches a click handler to a button found by name. A name the world lacks is skipped quietly,
// so a layout may leave a button out. An existing UIButton gets its handler replaced, so the last
// bind wins; an object without one is given a new button.
void bind(vk::World& w, const char* name, std::function<void()> f) {
    if (vk::GameObject* o = w.find_any(name)) {
        if (auto* b = o->get<vk::UIButton>())
            b->on_click = std::move(f);
        else
            o->add<vk::UIButton>(std::move(f));
    }
}

// The lanes and the river, painted on the floor: only drawn, nothing walks by them or hits them. The
// river goes first so the lanes cross it like bridges (later floor paint lies on top).
void paint_paths(vk::World& world, const ArenaContent& arena) {
    auto& root = world.create("FloorPaint");
    // Lifted slightly so the paint does not lie in the same plane as the floor.
    const float y = arena.floor_y + 0.02f;
    int n = 0;
    // Lays one flat rectangle from a to b. The height comes from y above, so the y of the end
    // points is ignored.
    auto strip = [&](vk::Vec3 a, vk::Vec3 b, float width, vk::Color col) {
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float len = std::sqrt(dx * dx + dz * dz);
        // Points that nearly coincide give no usable direction, so no strip is drawn for them.
        if (len < 1) return;
        auto& o = world.create("FloorPaint" + std::to_string(n++), &root);
        o.set_position({(a.x + b.x) / 2, y, (a.z + b.z) / 2});
        // The plane's length runs along z, so it is turned by the angle measured from +z,
        // converted from radians to degrees. Equal dx and dz give 45 degrees, and a strip along x
        // gives 90.
        o.local_euler = {0, std::atan2(dx, dz) * 57.29578f, 0};
        // The extra half width is shared by both ends so that neighbouring strips overlap where a
        // lane bends. A lane 34 wide gets 17 more, 8.5 past each end.
        o.add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{width, 0.1f, len + width * 0.5f}, col);
    };
    // Corner to corner, held in from the corners so its square ends stay on the floor.
    const float in = 48;
    strip({arena.min_x + in, y, arena.max_z - in}, {arena.max_x - in, y, arena.min_z + in}, 56,
          {0.17f, 0.37f, 0.55f, 1});
    // front() is slot 0, the nexus; each side's structure list must therefore hold at least one
    // entry.
    const vk::Vec3 blue = arena.sides[0].structures.front().position;
    const vk::Vec3 red = arena.sides[1].structures.front().position;
    // Each lane runs from the blue nexus along the blue side's route to the red nexus, stopping short
    // of both bases so their colour still shows.
    auto toward = [](vk::Vec3 from, vk::Vec3 to, float d) {
        // Moves from by d toward to, keeping its height. From (0, 0) toward (60, 80) with d 30 the
        // distance is 100, giving (18, 24). When the points are no further apart than d, from is
        // returned as it is, which also avoids dividing by zero.
        const float dx = to.x - from.x, dz = to.z - from.z, l = std::sqrt(dx * dx + dz * dz);
        return l > d ? vk::Vec3{from.x + dx / l * d, from.y, from.z + dz / l * d} : from;
    };
    for (const char* lane : {"top", "mid", "bot"}) {
        const auto it = arena.sides[0].routes.find(lane);
        // A lane without a route in the content is left unpainted.
        if (it == arena.sides[0].routes.end()) continue;
        std::vector<vk::Vec3> pts{blue};
        for (const vk::Vec3& p : it->second) pts.push_back(p);
        pts.push_back(red);
        // Both ends are pulled in only after the list is complete, as each needs its neighbour for
        // a direction. With an empty route the list is just the two nexuses, and the red end then
        // aims at the already shortened blue end, which lies on the same line.
        pts.front() = toward(pts[0], pts[1], 30);
        pts.back() = toward(pts[pts.size() - 1], pts[pts.size() - 2], 30);
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            strip(pts[i], pts[i + 1], 34, {0.55f, 0.48f, 0.34f, 1});
    }
}

// The result as the player reads it: won or lost, and how, filled in once when the panel shows.
class ResultSummary : public vk::Component {
  public:
    // These pointers are filled in by build_match_world() and are not owned. The win labels and
    // score may be null; without the panel, either text or gm, update() does nothing.
    vk::GameObject* panel = nullptr;
    vk::GameObject* blue_wins = nullptr;
    vk::GameObject* red_wins = nullptr;
    vk::UIText* title = nullptr;
    vk::UIText* line = nullptr;
    gamemanager* gm = nullptr;
    ScoreScript* score = nullptr;
    void update() override {
        // Runs each update but does its work once: it waits until the panel has been switched on,
        // and filled_ then stops it from writing the texts again.
        if (filled_ || !title || !line || !gm || !panel || !panel->active_self()) return;
        const bool blue = blue_wins && blue_wins->active_self();
        // With the panel up but neither win label on, the winner is not known yet. filled_ is
        // still false at this point, so the next update tries again.
        if (!blue && !(red_wins && red_wins->active_self())) return;
        filled_ = true;
        // True when the user's side and the winning side agree: team 1 with blue winning, or
        // another team with red winning. Team 2 with blue winning compares false with true and
        // gives a defeat.
        const bool won = (gm->UsersTeam == 1) == blue;
        title->text = won ? "VICTORY" : "DEFEAT";
        title->color = won ? vk::Color{0.95f, 0.75f, 0.3f, 1} : vk::Color{0.8f, 0.4f, 0.4f, 1};
        std::string text;
        // Without a score the line shows only the match time. With one, the user's own side comes
        // first: for a red user with BKills 7 and RKills 12 it reads "Kills 12 - 7".
        if (score) {
            const bool me_blue = gm->UsersTeam == 1;
            const int my_kills = me_blue ? score->BKills : score->RKills;
            const int their_kills = me_blue ? score->RKills : score->BKills;
            const int my_towers = me_blue ? score->BTowers : score->RTowers;
            const int their_towers = me_blue ? score->RTowers : score->BTowers;
            text = "Kills " + std::to_string(my_kills) + " - " + std::to_string(their_kills) + "    Towers " +
                   std::to_string(my_towers) + " - " + std::to_string(their_towers) + "    ";
        }
        line->text = text + "Time " + gm->clock_text();
    }

  private:
    bool filled_ = false;
};

}  // namespace

// Adds the match's parts to a scene whose objects and hero lists already exist. The order matters:
// the result panel comes before the structures that refer to it, the structures before the spawner
// that looks up their components, and the result and report components after everything they point
// to.
void build_match_world(vk::World& world, MatchScene& scene) {
    const WorldContent& c = content();
    gamemanager* gm = scene.gm;
    AllUnits* units = scene.units;
    // Without any one of these nothing is built at all. The scene's other pointers are optional
    // and are tested where they are used.
    if (!gm || !units || !scene.game_manager || !scene.hud) return;
    const vk::UiRects& hud = *scene.hud;

    if (scene.assets) paint_paths(world, scene.assets->arena);

    // The result panel: hidden until a nexus falls; its button goes back to the main screen.
    vk::GameObject* canvas = scene.canvas;
    // At the top of the screen: the match report opens under it.
    vk::GameObject& winner = ui_object(world, "WinnerUI", canvas, hud.rect("WinnerUI"));
    // Layer 40 is paired with the match report's 41 below, which has to stay the higher of the
    // two.
    winner.get<vk::UIRect>()->layer = 40;
    winner.get<vk::UIRect>()->modal = true;
    winner.add<vk::UIImage>()->color = {0.06f, 0.07f, 0.1f, 0.94f};
    vk::GameObject& result = ui_object(world, "ResultTitle", &winner, hud.rect("ResultTitle"));
    result.add<vk::UIText>("")->font_size = 80;
    result.get<vk::UIText>()->align = vk::Align::Center;
    vk::GameObject& bwins = ui_object(world, "BlueTeamWins", &winner, hud.rect("BlueTeamWins"));
    bwins.add<vk::UIText>("Blue team wins!")->color = c.blue;
    bwins.get<vk::UIText>()->font_size = 40;
    bwins.get<vk::UIText>()->align = vk::Align::Center;
    // Both win labels start switched off, because ResultSummary tells the winner by which of them
    // is active.
    bwins.set_active(false);
    vk::GameObject& rwins = ui_object(world, "RedTeamWins", &winner, hud.rect("RedTeamWins"));
    rwins.add<vk::UIText>("Red team wins!")->color = c.red;
    rwins.get<vk::UIText>()->font_size = 40;
    rwins.get<vk::UIText>()->align = vk::Align::Center;
    rwins.set_active(false);
    vk::GameObject& summary = ui_object(world, "ResultLine", &winner, hud.rect("ResultLine"));
    summary.add<vk::UIText>("")->font_size = 30;
    summary.get<vk::UIText>()->align = vk::Align::Center;
    summary.get<vk::UIText>()->color = {0.8f, 0.83f, 0.9f, 1};
    vk::GameObject& back = ui_object(world, "ToMainMenu", &winner, hud.rect("ToMainMenu"));
    back.add<vk::UIImage>()->color = {0.2f, 0.45f, 0.3f, 1};
    back.add<vk::UIText>("Continue")->align = vk::Align::Center;
    // The handler keeps a plain pointer, so gm has to live as long as the button does.
    back.add<vk::UIButton>([gm] { gm->ToMainMenu(); });
    winner.set_active(false);

    // Structures.
    std::array<buildingControl*, 2> nexus{};
    // Side 0 is blue and becomes team 1; side 1 is red and becomes team 2.
    for (int side = 0; side < 2; ++side) {
        const int team = side + 1;
        // Indexed like the scene's structure slots. A slot whose object is missing stays null, so
        // each later use of b tests it first.
        std::array<buildingControl*, 15> b{};
        for (int i = 0; i < 15; ++i) {
            vk::GameObject* o = scene.structures[static_cast<std::size_t>(side)][static_cast<std::size_t>(i)];
            if (!o) continue;
            const std::string kind = kind_of_index(i);
            // at() cannot throw here, since content() always holds an entry for each name
            // kind_of_index() returns.
            const StructureValues& v = c.kinds.at(kind);
            // Slots that are neither the nexus nor an inhibitor, nexus towers included, become
            // towers.
            auto* bc = o->add<buildingControl>(i == 0               ? BuildingKind::Nexus
                                               : (i >= 3 && i <= 5) ? BuildingKind::Inhibitor
                                                                    : BuildingKind::Tower);
            bc->Team = team;
            bc->Health = v.Health;
            bc->Damage = v.Damage;
            bc->Range = v.Range;
            bc->Gold = v.Gold;
            bc->InhibitorRespawnTime = v.InhibitorRespawnTime;
            bc->deathSound = i == 0 ? c.nexusSound : c.deathSound;
            // Towers shoot the minions of their own lane; nexus towers cover both of theirs.
            bc->lane = i == 0 || i == 1 || i == 2 ? 0 : lane_of_index(i);
            o->add<Clickable>();
            if (auto* col = o->get<vk::BoxCollider>()) col->collider_enabled = true;
            b[static_cast<std::size_t>(i)] = bc;
        }
        // What stands before each structure in its lane, outermost first; only emptiness is read.
        for (int i = 3; i < 15; ++i) {
            if (!b[static_cast<std::size_t>(i)]) continue;
            const int lane = lane_of_index(i);
            // Counts down from the outermost slot and picks the same lane. For the top inhibitor,
            // slot 3, that yields 12, 9 and 6; for an outer tower such as slot 12 it yields
            // nothing, so its list stays empty.
            for (int j = 14; j > i; --j)
                if (j >= 3 && lane_of_index(j) == lane && b[static_cast<std::size_t>(j)])
                    b[static_cast<std::size_t>(i)]->buildingsBeforeLane.push_back(
                        b[static_cast<std::size_t>(j)]->object().ref());
        }
        // The nexus and its two towers belong to no single lane, so they list the structures of
        // all three lanes, slots 3 to 14, inhibitors included.
        for (int i : {0, 1, 2}) {
            if (!b[static_cast<std::size_t>(i)]) continue;
            for (int j = 3; j < 15; ++j)
                if (b[static_cast<std::size_t>(j)])
                    b[static_cast<std::size_t>(i)]->buildingsBeforeLane.push_back(
                        b[static_cast<std::size_t>(j)]->object().ref());
        }
        // Only the nexus is handed the result panel and both win labels. Each side's nexus gets
        // the same objects, as either one may be the one to fall.
        if (buildingControl* n = b[0]) {
            if (b[1]) n->NexTower1 = b[1]->object().ref();
            if (b[2]) n->NexTower2 = b[2]->object().ref();
            n->WinnerUI = winner.ref();
            n->BlueTeamWins = bwins.ref();
            n->RedTeamWins = rwins.ref();
            if (vk::GameObject* skip = world.find_any("SkipMatch")) n->SkipButton = skip->ref();
            n->object().set_tag("Untagged");
            nexus[static_cast<std::size_t>(side)] = n;
        }
    }
    if (nexus[0]) gm->BNexus = &nexus[0]->object();
    if (nexus[1]) gm->RNexus = &nexus[1]->object();

    // Minions.
    register_minion_template(world, 1);
    register_minion_template(world, 2);
    auto* spawner = scene.game_manager->add<minionSpawner>();
    // Gives null for a missing object or one without a buildingControl. Those components are added
    // in the structure loop above, so this lookup has to come after it.
    auto inhib = [](vk::GameObject* o) { return o ? o->get<buildingControl>() : nullptr; };
    spawner->BTopInhib = inhib(scene.BTopInhib);
    spawner->BMidInhib = inhib(scene.BMidInhib);
    spawner->BBotInhib = inhib(scene.BBotInhib);
    spawner->RTopInhib = inhib(scene.RTopInhib);
    spawner->RMidInhib = inhib(scene.RMidInhib);
    spawner->RBotInhib = inhib(scene.RBotInhib);
    // A missing object becomes an empty Ref, so absent waypoints or spawn points do not stop the
    // build.
    auto ref = [](vk::GameObject* o) { return o ? o->ref() : vk::Ref<vk::GameObject>(); };
    spawner->BlueSpawn = ref(scene.spawn[0]);
    spawner->RedSpawn = ref(scene.spawn[1]);
    spawner->WayPointMid = ref(scene.WayPointMid);
    spawner->BWayPointTop = ref(scene.BWayPointTop);
    spawner->BWayPointBot = ref(scene.BWayPointBot);
    spawner->RWayPointTop = ref(scene.RWayPointTop);
    spawner->RWayPointBot = ref(scene.RWayPointBot);
    spawner->SpawnWait = c.SpawnWait;
    spawner->StartingTime = c.StartingTime;
    spawner->unitscr = units;
    // Left disabled here so that no minions come out while the match is still being built; gm
    // holds the spawner through minionScr.
    spawner->set_enabled(false);
    gm->minionScr = spawner;

    // Monsters: every hero may take a camp's credit.
    ObjectList all_heroes = units->blueHeroes;
    // This is a copy of both hero lists as they stand now. Heroes added to units later would not
    // be in it, so the lists must be filled before this function runs.
    all_heroes.insert(all_heroes.end(), units->redHeroes.begin(), units->redHeroes.end());
    // Shared by camps, dragon and baron; the two flags tell the kinds apart, and both are false
    // for an ordinary camp.
    auto make_monster = [&](vk::GameObject* o, const MonsterValues& v, bool dragon, bool baron) {
        auto* js = o->add<JungleStats>();
        js->Health = v.Health;
        js->Damage = v.Damage;
        js->Experience = v.Experience;
        js->creepScore = v.creepScore;
        js->Gold = v.Gold;
        js->StartingTime = v.StartingTime;
        js->RespawnTime = v.RespawnTime;
        js->isDragon = dragon;
        js->isBaron = baron;
        js->NearbyHeroes = all_heroes;
        js->BKilledSound = c.BKilledSound;
        js->RKilledSound = c.RKilledSound;
        return js;
    };
    for (auto& side : scene.camps)
        for (vk::GameObject* o : side) {
            if (!o) continue;
            make_monster(o, c.camp, false, false);
            o->add<Clickable>()->isJungle = true;
        }
    if (scene.dragon) {
        make_monster(scene.dragon, c.dragon, true, false);
        // Set for the dragon only; the baron's dragBarScript below keeps its default DragOrBar.
        scene.dragon->add<dragBarScript>()->DragOrBar = 1;
        if (auto* col = scene.dragon->get<vk::Collider>()) col->collider_enabled = true;
    }
    if (scene.baron) {
        make_monster(scene.baron, c.baron, false, true);
        scene.baron->add<dragBarScript>();
        if (auto* col = scene.baron->get<vk::Collider>()) col->collider_enabled = true;
    }

    // Taps.
    for (auto* hero_side : {&units->blueHeroes, &units->redHeroes})
        for (auto& h : *hero_side)
            if (h) h->add<Clickable>()->isPlayer = true;
    if (scene.terrain) scene.terrain->add<Clickable>()->isTerrain = true;
    for (const char* marker : {"TerrainSelector", "ThingSelector"}) {
        vk::GameObject& m = world.create(marker);
        m.add<vk::Renderable>(vk::Shape::Cylinder, vk::Vec3{8, 0.4f, 8}, vk::Color{1, 0.9f, 0.3f, 0.8f});
        m.set_position({0, 0.2f, 0});
    }
    // Created hidden, unlike the two floor markers above.
    for (const char* img : {"TerrainSel", "ThingSel"}) {
        vk::GameObject& m = ui_object(world, img, canvas, {1780, 940, 100, 100});
        m.add<vk::UIImage>(img);
        m.set_active(false);
    }
    scene.game_manager->add<tapInput>();
    scene.game_manager->add<matchQuitResult>();
    if (scene.camera) scene.camera->add<cameraPositionRes>();

    // The control buttons.
    bind(world, "Watch", [gm] { gm->Watch(); });
    bind(world, "BackToMain", [gm] { gm->BackToMain(); });
    bind(world, "SkipMatch", [gm] { gm->SkipMatch(); });
    bind(world, "ConfirmSure", [gm] { gm->ConfirmSure(); });
    bind(world, "CancelSure", [gm] { gm->CancelSure(); });
    // Watching speed: under the watch cover, as the arena is, so it serves whoever watches.
    if (canvas) {
        vk::GameObject& bar = ui_object(world, "WatchSpeed", canvas, {1480, 90, 420, 50});
        const std::pair<const char*, const char*> kButtons[] = {
            {"WatchPause", "Pause"}, {"WatchSpeed1", "1x"}, {"WatchSpeed2", "2x"}, {"WatchSpeed4", "4x"}};
        float x = 0;
        // x steps through 0, 107, 214 and 321: buttons 100 wide with gaps of 7.
        for (const auto& [name, label] : kButtons) {
            vk::GameObject& b = ui_object(world, name, &bar, {x, 0, 100, 50});
            // The images go in the order of kButtons: pause, 1x, 2x, 4x. Keep the two in step when
            // adding a speed.
            gm->speedButtons.push_back(b.add<vk::UIImage>());
            auto* t =
                ui_object(world, std::string(name) + "Label", &b, {0, 0, 100, 50}).add<vk::UIText>(label);
            t->font_size = 26;
            t->align = vk::Align::Center;
            x += 107;
        }
        // The objects made in the loop have no UIButton yet; bind() finds them by name and adds
        // one, so these calls must follow the loop.
        bind(world, "WatchPause", [gm] { gm->WatchPause(); });
        bind(world, "WatchSpeed1", [gm] { gm->WatchSpeed1(); });
        bind(world, "WatchSpeed2", [gm] { gm->WatchSpeed2(); });
        bind(world, "WatchSpeed4", [gm] { gm->WatchSpeed4(); });
        // Called once speedButtons is complete, so that the first display covers all four.
        gm->show_watch_speed();
    }
    if (vk::GameObject* watch = world.find_any("Watch")) {
        // Just above the button it points at.
        vk::Rect at{0, 0, 60, 60};
        // Centres the 60 wide arrow on the button and leaves a gap of 10 between them. A button at
        // x 100, y 800, 200 wide puts the arrow at x 170, y 730, ending at 790.
        if (auto* wr = watch->get<vk::UIRect>())
            at = {wr->rect.x + wr->rect.w / 2 - 30, wr->rect.y - 70, 60, 60};
        // It shares the button's parent because its position was worked out from the button's own
        // rect, in the same coordinates.
        vk::GameObject& arrow = ui_object(world, "WatchArrow", watch->parent(), at);
        arrow.add<vk::UIImage>("arrow");
        auto* a = watch->add<arrowControl>();
        a->Arrowz = &arrow;
        // The bind of "Watch" above has already made sure that this object has a UIButton, so the
        // arrow gets a real one.
        a->button = watch->get<vk::UIButton>();
    }

    // Last of the match's parts to update, so the frame a nexus falls already shows the whole result.
    auto* rs = scene.game_manager->add<ResultSummary>();
    // winner, bwins and rwins are references to objects the world holds, so their addresses
    // outlast this function.
    rs->panel = &winner;
    rs->blue_wins = &bwins;
    rs->red_wins = &rwins;
    rs->title = result.get<vk::UIText>();
    rs->line = summary.get<vk::UIText>();
    rs->gm = gm;
    rs->score = scene.score;

    // The match report, shown with the result.
    auto* rep = scene.game_manager->add<MatchReporter>();
    rep->gm = gm;
    rep->score = scene.score;
    rep->result_panel = &winner;
    rep->blue_wins = &bwins;
    vk::GameObject& report = ui_object(world, "MatchReport", canvas, {40, 424, 1840, 650});
    report.get<vk::UIRect>()->layer = 41;  // over the result's dimming; it lies clear of its button
    report.add<vk::UIImage>()->color = {0.05f, 0.06f, 0.09f, 0.95f};
    report.set_active(false);
    rep->panel = &report;
    rep->table = &ui_object(world, "ReportTable", &report, {24, 14, 1200, 490});
    // Makes an empty text under the report panel in the shared colour. The text is written later,
    // through the pointers kept in rep.
    auto report_text = [&](const char* name, vk::Rect r, float size) {
        auto* t = ui_object(world, name, &report, r).add<vk::UIText>("");
        t->font_size = size;
        t->color = {0.85f, 0.88f, 0.94f, 1};
        return t;
    };
    rep->mvp_line = report_text("ReportMvp", {24, 510, 1200, 130}, 24);
    rep->team_lines = report_text("ReportTeam", {1250, 10, 570, 250}, 22);
    // Three charts over the same minutes, stacked so their marks line up: gold lead, kills,
    // towers with inhibitors. Dragon, baron and nexus are ticks on each.
    auto chart_block = [&](const char* name, float y, const char* title) {
        auto* t = report_text((std::string(name) + "Title").c_str(), {1250, y, 570, 26}, 20);
        t->text = title;
        vk::GameObject& box = ui_object(world, name, &report, {1250, y + 28, 570, 92});
        box.add<vk::UIImage>()->color = {0.1f, 0.11f, 0.15f, 1};
        return std::pair{t, &box};
    };
    // Only the box is kept: this title is fixed, whereas the other two charts also hand their
    // title text to rep.
    rep->chart =
        chart_block("ReportChart", 262, "Gold lead (Blue up, Red down); ticks: dragon, baron, nexus").second;
    // tie() unpacks the pair into two members at once; the title comes first and the box second,
    // matching what chart_block returns.
    std::tie(rep->kills_title, rep->kills_chart) = chart_block("ReportKills", 388, "Kills by minute");
    std::tie(rep->structures_title, rep->structures_chart) =
        chart_block("ReportTaken", 514, "Towers + inhibitors");

    // Comes last, when the rest of the world is in place. canvas may be null here, as it is passed
    // on untested.
    build_match_feed(world, scene, canvas);
}

}  // namespace velkarn::match
