/*
 * Turns arena.json, heroes.json and match.json into the typed content a match is built from.
 * load_match_assets reads them in that order, and each text goes through parse_doc, which hands
 * the JSON tree to parse_arena_json, parse_roster or parse_settings. These check shape and ranges
 * while they copy values out, and stop at the first fault by throwing, which parse_doc turns into
 * a message. Results are built in temporaries and moved to the caller only after success, so a
 * failed load leaves the caller's content as it was. shared_match_assets keeps one loaded copy for
 * the whole process.
 */
#include "velkarn/match/match_assets.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>

#include "velkarn/engine/assets.hpp"

namespace velkarn::match {

using nlohmann::json;

namespace {

// Content faults travel as this inside the parser only; callers get a message.
struct ContentError {
    // Text without the document's name; parse_doc puts that in front.
    std::string what;
};

// Unwinds to parse_doc from any depth of the parsers. Because it is marked as not returning, a
// function such as figure_shape may end on this call without a return value.
[[noreturn]] void bad(const std::string& m) {
    throw ContentError{m};
}

// Returns a reference into the document, not a copy, so it holds only while the tree owned by
// parse_doc lives. The contains check has to come first to give a message that names the key and
// its parent in place of the library's own error.
const json& need(const json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) bad(where + ": missing \"" + key + "\"");
    return j.at(key);
}

// Takes whole and fractional JSON numbers alike; a boolean or a number in quotes is refused.
// Callers that want an int cast the result, which cuts off a fraction.
float num(const json& j, const std::string& where) {
    if (!j.is_number()) bad(where + ": expected a number");
    return j.get<float>();
}

std::string str(const json& j, const std::string& where) {
    if (!j.is_string()) bad(where + ": expected a text");
    return j.get<std::string>();
}

// Reads a place or a plain triple. With y = 0.5, [3, 4] gives (3, 0.5, 4), while [3, 1, 4] keeps
// its own height and the argument is ignored. The size is checked before the elements, so the
// indexing below cannot run past the end.
vk::Vec3 xz(const json& j, const std::string& where, float y = 0) {
    if (!j.is_array() || (j.size() != 2 && j.size() != 3)) bad(where + ": expected [x, z] or [x, y, z]");
    for (const auto& v : j)
        if (!v.is_number()) bad(where + ": expected numbers");
    if (j.size() == 3) return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    return {j[0].get<float>(), y, j[1].get<float>()};
}

vk::Color color(const json& j, const std::string& where) {
    if (!j.is_array() || j.size() != 4) bad(where + ": expected [r, g, b, a]");
    return {num(j[0], where), num(j[1], where), num(j[2], where), num(j[3], where)};
}

// The y passed in is the floor height and fills positions given as [x, z]. yaw and label are
// optional and keep the defaults of NamedPoint when left out.
NamedPoint point(const json& j, const std::string& where, float y) {
    NamedPoint p;
    p.name = str(need(j, "name", where), where + ".name");
    p.position = xz(need(j, "position", where), where + ".position", y);
    if (j.contains("yaw")) p.yaw = num(j["yaw"], where + ".yaw");
    if (j.contains("label")) p.label = str(j["label"], where + ".label");
    return p;
}

// The ground comes first because its floor height is the default for the points read later.
// Optional fields that are left out keep the value already in out, which is why parse_arena passes
// a fresh object.
void parse_arena_json(const json& a, ArenaContent& out) {
    const json& g = need(a, "ground", "arena");
    out.ground_name = str(need(g, "name", "ground"), "ground.name");
    // Only x and z of the two corners are used. A middle number is accepted but dropped; the floor
    // height comes from the separate "y" key.
    vk::Vec3 lo = xz(need(g, "min", "ground"), "ground.min"), hi = xz(need(g, "max", "ground"), "ground.max");
    out.min_x = lo.x, out.min_z = lo.z, out.max_x = hi.x, out.max_z = hi.z;
    out.floor_y = g.contains("y") ? num(g["y"], "ground.y") : 0;
    // Strictly greater on both axes, so a flat ground is refused as well as one with swapped
    // corners: min [0, 0] with max [50, 0] fails on z.
    if (!(out.max_x > out.min_x && out.max_z > out.min_z)) bad("ground: max must lie beyond min");
    const float y = out.floor_y;
    if (a.contains("agent_radius")) out.agent_radius = num(a["agent_radius"], "agent_radius");
    if (a.contains("nav_cell")) out.nav_cell = num(a["nav_cell"], "nav_cell");
    // Also covers the default when the document gives no value, since nav_floor passes this on as
    // the cell size.
    if (!(out.nav_cell > 0)) bad("nav_cell must be above 0");

    // One set spans the walls, both sides, the waypoints and the objectives, so a blue camp cannot
    // share its name with a red camp or a wall either.
    std::set<std::string> names;
    auto unique = [&](const std::string& n, const std::string& where) {
        // Both nexuses share one name: the map's tap rule looks for it.
        if (n != "Nexus" && !names.insert(n).second) bad(where + ": the name \"" + n + "\" is used twice");
    };
    out.walls.clear();
    for (const auto& w : need(a, "walls", "arena")) {
        WallEntry s;
        s.name = str(need(w, "name", "wall"), "wall.name");
        vk::Vec3 wl = xz(need(w, "min", s.name), s.name + ".min"),
                 wh = xz(need(w, "max", s.name), s.name + ".max");
        s.min_x = wl.x, s.min_z = wl.z, s.max_x = wh.x, s.max_z = wh.z;
        if (w.contains("height")) s.height = num(w["height"], s.name + ".height");
        // The same strict rule as for the ground: a wall needs some width and some depth. Its
        // message uses the wall's own name, which is why the name is read first.
        if (!(s.max_x > s.min_x && s.max_z > s.min_z)) bad(s.name + ": max must lie beyond min");
        unique(s.name, "walls");
        out.walls.push_back(s);
    }
    const json& sides = need(a, "sides", "arena");
    const char* side_names[2] = {"blue", "red"};
    // Index 0 is blue and 1 is red, one less than the side numbers 1 and 2 that the match feed
    // uses.
    for (int s = 0; s < 2; ++s) {
        const std::string where = std::string("sides.") + side_names[s];
        const json& sj = need(sides, side_names[s], "sides");
        SideContent& side = out.sides[static_cast<std::size_t>(s)];
        // Structures and camps are appended below, so the side has to start empty; entries left
        // from before would push the fixed counts out of step.
        side = SideContent{};
        const json& st = need(sj, "structures", where);
        // The place of an entry in the list carries meaning, so the count must be exact: a missing
        // tower would shift each entry after it.
        if (!st.is_array() || st.size() != 15)
            bad(where + ".structures: expected 15 structures in registry order");
        for (const auto& e : st) {
            StructureEntry entry;
            entry.name = str(need(e, "name", where), where + ".structure.name");
            entry.kind = str(need(e, "kind", entry.name), entry.name + ".kind");
            entry.lane = static_cast<int>(num(need(e, "lane", entry.name), entry.name + ".lane"));
            entry.position = xz(need(e, "position", entry.name), entry.name + ".position", y);
            unique(entry.name, where);
            side.structures.push_back(entry);
        }
        // Index 0 exists because fifteen entries were required above. This is the only place in
        // the order that is checked; the other kinds are stored as given.
        if (side.structures[0].kind != "nexus") bad(where + ".structures: entry 0 must be the nexus");
        side.spawn = point(need(sj, "spawn", where), where + ".spawn", y);
        side.base = point(need(sj, "base", where), where + ".base", y);
        unique(side.spawn.name, where);
        unique(side.base.name, where);
        const json& routes = need(sj, "routes", where);
        // The same three keys serve as map keys in side.routes. build_match_feed looks routes up
        // under them, so a renamed key has to change in both places.
        for (const char* lane : {"top", "mid", "bot"}) {
            const json& r = need(routes, lane, where + ".routes");
            // pts has room for exactly three points, and this check is what lets the loop below
            // index r without a further test.
            if (!r.is_array() || r.size() != 3) bad(where + ".routes." + lane + ": expected three points");
            std::array<vk::Vec3, 3> pts;
            for (std::size_t i = 0; i < 3; ++i) pts[i] = xz(r[i], where + ".routes." + lane, y);
            side.routes[lane] = pts;
        }
        const json& camps = need(sj, "camps", where);
        // The count is fixed per side, and the camps keep the order of the document.
        if (!camps.is_array() || camps.size() != 8) bad(where + ".camps: expected eight camps");
        for (const auto& c : camps) {
            side.camps.push_back(point(c, where + ".camp", y));
            unique(side.camps.back().name, where);
        }
    }
    out.lane_waypoints.clear();
    const json& wps = need(a, "lane_waypoints", "arena");
    // The document's keys become the names that ArenaContent::waypoint searches for. The list is
    // stored in this fixed order, whatever the order in the document.
    for (const char* n : {"WayPointMid", "BWayPointTop", "RWayPointTop", "BWayPointBot", "RWayPointBot"}) {
        NamedPoint p;
        p.name = n;
        p.position = xz(need(wps, n, "lane_waypoints"), std::string("lane_waypoints.") + n, y);
        unique(p.name, "lane_waypoints");
        out.lane_waypoints.push_back(p);
    }
    // The monster's own name and position sit directly in the object, and the nested "point" holds
    // a second named place. Both names go through the same duplicate check as the rest of the
    // arena.
    auto objective = [&](const char* key, NamedPoint& mon, NamedPoint& pt) {
        const json& o = need(a, key, "arena");
        mon = point(o, key, y);
        pt = point(need(o, "point", key), std::string(key) + ".point", y);
        unique(mon.name, key);
        unique(pt.name, key);
    };
    objective("dragon", out.dragon, out.dragon_point);
    objective("baron", out.baron, out.baron_point);
    // The names are read from the document, but just these spellings pass. A swap of the two
    // objects is caught here too, since dragon must hold "Dragon".
    if (out.dragon.name != "Dragon" || out.baron.name != "Baron" || out.dragon_point.name != "DragonTrans" ||
        out.baron_point.name != "BaronTrans")
        bad("dragon and baron must be named Dragon, Baron, DragonTrans and BaronTrans");
    const json& cam = need(a, "camera", "arena");
    out.camera.name = str(need(cam, "name", "camera"), "camera.name");
    out.camera.position = xz(need(cam, "position", "camera"), "camera.position", y);
    // These are angles, not a place, so the floor height is not passed: a two-number form would
    // get 0 for y.
    out.camera_euler = xz(need(cam, "euler", "camera"), "camera.euler");
    if (cam.contains("fov")) out.camera_fov = num(cam["fov"], "camera.fov");
}

// heroes.json holds a roster of names grouped by role, flattened here into two lists, and exactly
// five hero entries, one per role. The result is reset first because the lists are appended to.
void parse_roster(const json& h, RosterContent& out) {
    out = RosterContent{};
    const json& roster = need(h, "roster", "heroes");
    const char* roles[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
    for (int r = 0; r < 5; ++r) {
        const json& list = need(roster, roles[r], "roster");
        // An empty role is refused, so each role has at least one name to offer.
        if (!list.is_array() || list.empty())
            bad(std::string("roster.") + roles[r] + ": expected hero names");
        for (const auto& n : list) {
            const std::string name = str(n, std::string("roster.") + roles[r]);
            if (name.empty()) bad("roster: an empty hero name");
            // The two lists run in parallel: the role at index k belongs to the name at index k,
            // so they must grow together. Roles count from 1, so a name under "Mid", where r is 2,
            // gets position 3.
            out.AllHeroList.push_back(name);
            out.HeroPosition.push_back(r + 1);
        }
    }
    // The set drops repeats, so a smaller size than the list means a duplicate. It covers all
    // roles together, so one hero cannot be listed both as Top and as Mid.
    std::set<std::string> seen(out.AllHeroList.begin(), out.AllHeroList.end());
    if (seen.size() != out.AllHeroList.size()) bad("roster: a hero name is used twice");
    const json& heroes = need(h, "heroes", "heroes");
    if (!heroes.is_array() || heroes.size() != 5) bad("heroes: expected five hero objects in role order");
    for (std::size_t i = 0; i < 5; ++i) {
        const json& e = heroes[i];
        HeroEntry& s = out.heroes[i];
        const std::string where = "heroes[" + std::to_string(i) + "]";
        s.role = static_cast<int>(num(need(e, "role", where), where + ".role"));
        // The role repeats what the position already says, and this keeps the two equal: heroes[2]
        // must carry role 3. Code may then use role minus 1 as the index.
        if (s.role != static_cast<int>(i) + 1) bad(where + ": roles must run 1 to 5 in order");
        s.suffix = str(need(e, "suffix", where), where + ".suffix");
        s.route = str(need(e, "route", where), where + ".route");
        s.swap_route = str(need(e, "swap_route", where), where + ".swap_route");
        // These are the keys under which parse_arena_json stores a side's routes, so a hero's
        // route can be found there.
        for (const std::string& r : {s.route, s.swap_route})
            if (r != "top" && r != "mid" && r != "bot") bad(where + ": unknown route \"" + r + "\"");
        const json& b = need(e, "base", where);
        s.Health = num(need(b, "Health", where), where + ".Health");
        s.Damage = num(need(b, "Damage", where), where + ".Damage");
        s.Healing = num(need(b, "Healing", where), where + ".Healing");
        s.HealthRegen = num(need(b, "HealthRegen", where), where + ".HealthRegen");
        s.AttackSpeed = num(need(b, "AttackSpeed", where), where + ".AttackSpeed");
        // Health and AttackSpeed must be positive, while Damage, Healing and HealthRegen may be
        // zero.
        if (!(s.Health > 0) || !(s.AttackSpeed > 0)) bad(where + ": Health and AttackSpeed must be above 0");
        // The computer's options for this hero: one of each list is drawn for every match.
        auto options = [&](const char* key, int lo, int hi) {
            const std::string w = where + "." + key;
            const json& l = need(e, key, where);
            // An empty list is refused because a draw needs at least one value to pick from.
            if (!l.is_array() || l.empty()) bad(w + ": expected a list of at least one value");
            std::vector<int> values;
            for (const auto& v : l) {
                const int x = static_cast<int>(num(v, w));
                if (x < lo || x > hi)
                    bad(w + ": expected " + std::to_string(lo) + " to " + std::to_string(hi));
                values.push_back(x);
            }
            return values;
        };
        // Both bounds are included, so a style may be 0, 1, 2 or 3. Listing a value twice is
        // allowed and keeps both copies.
        s.ai_laning_styles = options("ai_laning_styles", 0, 3);
        // This list may be left out, and then 0 is the single option. A list that is present must
        // still pass the same checks, so an empty one is a fault, not a request for the default.
        s.ai_jungle_starts =
            e.contains("ai_jungle_starts") ? options("ai_jungle_starts", 0, 7) : std::vector<int>{0};
    }
    const json& st = need(h, "start", "heroes");
    out.start_level = static_cast<int>(num(need(st, "Level", "start"), "start.Level"));
    out.start_experience = num(need(st, "Experience", "start"), "start.Experience");
    out.csPriority = num(need(st, "csPriority", "start"), "start.csPriority");
    out.killPriority = num(need(st, "killPriority", "start"), "start.killPriority");
    out.buildingPriority = num(need(st, "buildingPriority", "start"), "start.buildingPriority");
    out.speed = num(need(h, "speed", "heroes"), "speed");
    const json& px = need(h, "side_prefix", "heroes");
    out.prefix = {str(need(px, "blue", "side_prefix"), "side_prefix.blue"),
                  str(need(px, "red", "side_prefix"), "side_prefix.red")};
    // size counts bytes, so an accented letter that takes two bytes in UTF-8 is refused. One byte
    // is what lets code cut the prefix off by dropping the first char.
    if (out.prefix[0].size() != 1 || out.prefix[1].size() != 1 || out.prefix[0] == out.prefix[1])
        bad("side_prefix: one distinct character per side (the event log drops it)");
    const json& cols = need(h, "colors", "heroes");
    out.colors = {color(need(cols, "blue", "colors"), "colors.blue"),
                  color(need(cols, "red", "colors"), "colors.red")};
}

// The match is exact and depends on case: "Box" is found, "box" is refused.
vk::Shape figure_shape(const json& j, const std::string& where) {
    const std::string n = str(j, where);
    const std::pair<const char*, vk::Shape> names[] = {{"Box", vk::Shape::Box},
                                                       {"Capsule", vk::Shape::Capsule},
                                                       {"Sphere", vk::Shape::Sphere},
                                                       {"Cylinder", vk::Shape::Cylinder}};
    for (const auto& [name, shape] : names)
        if (n == name) return shape;
    bad(where + ": expected Box, Capsule, Sphere or Cylinder");
}

// "figures": {"facing": deg, "scale": k, "palette": {name: rgba}, "Top": [part...], ..., "ADC": [...]};
// a part is {"shape", "size": [x, y, z], "at": [x, y, z], "turn": [x, y, z] (optional), "color"}.
void parse_figures(const json& f, FigureContent& out) {
    // Facing, scale and the palette are read before any part, because a part's colour is checked
    // against the palette as soon as the part is read.
    if (!f.is_object()) bad("figures: expected an object");
    if (f.contains("facing")) out.facing = num(f["facing"], "figures.facing");
    if (f.contains("scale")) out.scale = num(f["scale"], "figures.scale");
    if (out.scale <= 0) bad("figures.scale: expected a number above 0");
    if (f.contains("palette"))
        for (auto& [k, c] : f["palette"].items()) out.palette[k] = color(c, "figures.palette." + k);
    const char* roles[5] = {"Top", "Jungle", "Mid", "Support", "ADC"};
    for (std::size_t r = 0; r < 5; ++r) {
        // A role may be left out; its list of parts then stays as it was, and the remaining roles
        // are still read.
        if (!f.contains(roles[r])) continue;
        const json& parts = f[roles[r]];
        if (!parts.is_array()) bad(std::string("figures.") + roles[r] + ": expected a list of parts");
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const json& pj = parts[i];
            const std::string where = std::string("figures.") + roles[r] + "[" + std::to_string(i) + "]";
            FigurePart p;
            p.shape = figure_shape(need(pj, "shape", where), where + ".shape");
            p.size = xz(need(pj, "size", where), where + ".size");
            // This also catches a size given as two numbers: xz fills the middle one with 0, so
            // [1, 2] becomes (1, 0, 2) and fails on y.
            if (p.size.x <= 0 || p.size.y <= 0 || p.size.z <= 0)
                bad(where + ".size: expected [x, y, z] above 0");
            p.at = xz(need(pj, "at", where), where + ".at");
            if (pj.contains("turn")) p.turn = xz(pj["turn"], where + ".turn");
            p.color = str(need(pj, "color", where), where + ".color");
            // "side" and "side_dark" are reserved words that FigureContent::color_of resolves for
            // each side. It tests them before the palette, so a palette entry with one of these
            // names would never be used.
            if (p.color != "side" && p.color != "side_dark" && !out.palette.count(p.color))
                bad(where + ".color: \"" + p.color + "\" is neither side, side_dark nor in the palette");
            out.roles[r].push_back(p);
        }
    }
}

void parse_settings(const json& m, SceneSettings& out) {
    out = SceneSettings{};
    const json& g = need(m, "AIGroupingOptions", "match");
    if (!g.is_array() || g.size() < 4) bad("AIGroupingOptions: expected at least four grouping times");
    // Emptied so that the document's times replace any default ones instead of following them.
    out.AIGroupingOptions.clear();
    for (const auto& v : g) out.AIGroupingOptions.push_back(static_cast<int>(num(v, "AIGroupingOptions")));
    const json& v = need(m, "VersusAI", "match");
    if (!v.is_boolean()) bad("VersusAI: expected true or false");
    out.VersusAI = v.get<bool>();
    out.portraits = static_cast<int>(num(need(m, "portraits", "match"), "portraits"));
    out.flags = static_cast<int>(num(need(m, "flags", "match"), "flags"));
    if (out.portraits < 2 || out.flags < 1) bad("portraits must be 2 or more and flags 1 or more");
    // Icons are collected first and counted afterwards, so a wrong type is reported before a wrong
    // number of icons.
    for (const auto& r : need(m, "rank_icons", "match")) out.rank_icons.push_back(str(r, "rank_icons"));
    if (out.rank_icons.size() != 6) bad("rank_icons: expected six league icons");
    // need returns a reference into the document, so the object that items() walks over outlives
    // the loop.
    for (auto& [k, c] : need(m, "colors", "match").items()) out.colors[k] = color(c, "colors." + k);
    // Shapes are named triples here, not places; a two-number entry gets 0 in the middle.
    for (auto& [k, s] : need(m, "shapes", "match").items()) out.shapes[k] = xz(s, "shapes." + k);
    if (m.contains("figures")) parse_figures(m["figures"], out.figures);
}

// Reads the whole file without translating line ends. It fails only when the file cannot be
// opened; an empty file gives an empty text, which parse_doc then reports as invalid JSON.
bool read_file(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// Joins the ways a document can fail into one message. The false passed to json::parse makes bad
// syntax come back as a discarded value instead of an exception. Faults raised by f are caught as
// ContentError, and type errors from the library as json::exception, so a result reads like
// "arena.json: ground: max must lie beyond min". The tree dies on return, so f must copy out
// whatever it keeps.
template <class F>
bool parse_doc(const std::string& text, const std::string& what, F&& f, std::string& error) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = what + ": not valid JSON";
        return false;
    }
    try {
        f(doc);
    } catch (const ContentError& e) {
        error = what + ": " + e.what;
        return false;
    } catch (const json::exception& e) {
        error = what + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace

// Builds the flat floor for path finding from the ground rectangle and the footprints of the
// walls. Wall heights are not passed on, so a low wall blocks the same area as a high one.
vk::NavFloor ArenaContent::nav_floor() const {
    vk::NavFloor s;
    s.min_x = min_x, s.min_z = min_z, s.max_x = max_x, s.max_z = max_z, s.floor_y = floor_y;
    s.agent_radius = agent_radius;
    s.cell = nav_cell;
    for (const auto& w : walls) s.walls.push_back({w.min_x, w.min_z, w.max_x, w.max_z});
    return s;
}

// Returns a pointer into lane_waypoints, so it is good only until that vector changes or the
// content is moved or destroyed. An unknown name gives null, and the caller has to check for it.
const NamedPoint* ArenaContent::waypoint(const std::string& name) const {
    for (const auto& p : lane_waypoints)
        if (p.name == name) return &p;
    return nullptr;
}

// A name that match.json does not list gives the caller's fallback, so a new colour can be used in
// code before the document has it.
vk::Color SceneSettings::color(const std::string& k, vk::Color fallback) const {
    auto it = colors.find(k);
    return it == colors.end() ? fallback : it->second;
}

vk::Color FigureContent::color_of(const FigurePart& p, vk::Color side) const {
    // The two reserved words depend on the side; other names come from the shared palette and look
    // the same for both. Shading scales red, green and blue and leaves alpha alone: (0.2, 0.4, 1,
    // 1) becomes (0.11, 0.22, 0.55, 1).
    if (p.color == "side") return side;
    // The side's colour in shade, for legs and mantles under a side-coloured body.
    if (p.color == "side_dark") return {side.r * 0.55f, side.g * 0.55f, side.b * 0.55f, side.a};
    // parse_figures already refuses unknown names, so the fallback to the side's colour matters
    // for parts built in another way.
    auto it = palette.find(p.color);
    return it == palette.end() ? side : it->second;
}

vk::Vec3 SceneSettings::shape(const std::string& k, vk::Vec3 fallback) const {
    auto it = shapes.find(k);
    return it == shapes.end() ? fallback : it->second;
}

std::string match_assets_dir() {
    return vk::assets_dir() + "/match";
}

// Works on text alone, so an arena can be checked without a file. out is replaced only on success,
// and error is written only on failure.
bool parse_arena(const std::string& json_text, ArenaContent& out, std::string& error) {
    ArenaContent tmp;
    if (!parse_doc(
            json_text, "arena.json", [&](const json& j) { parse_arena_json(j, tmp); }, error))
        return false;
    out = std::move(tmp);
    return true;
}

// The three documents are read in turn into the same text buffer, and the first failure stops the
// rest. Nothing reaches out until all three have passed, so it never holds a new arena beside an
// old roster.
bool load_match_assets(const std::string& dir, MatchAssets& out, std::string& error) {
    MatchAssets tmp;
    std::string text;
    if (!read_file(dir + "/arena.json", text, error) || !parse_arena(text, tmp.arena, error)) return false;
    if (!read_file(dir + "/heroes.json", text, error) ||
        !parse_doc(
            text, "heroes.json", [&](const json& j) { parse_roster(j, tmp.roster); }, error))
        return false;
    if (!read_file(dir + "/match.json", text, error) ||
        !parse_doc(
            text, "match.json", [&](const json& j) { parse_settings(j, tmp.settings); }, error))
        return false;
    out = std::move(tmp);
    return true;
}

// Returns content that stays valid until the process ends, or null when loading failed. A failure
// is kept as well: later calls get null and the same message without reading the files again.
// error may be null when the caller does not want the text.
const MatchAssets* shared_match_assets(std::string* error) {
    // Loaded once, also when matches are built on several threads at once (the strategy lab).
    struct Loaded {
        std::unique_ptr<MatchAssets> assets;
        std::string message;
    };
    static const Loaded loaded = [] {
        Loaded l;
        auto a = std::make_unique<MatchAssets>();
        // Ownership moves into the kept result only on success, so a null pointer is the sign of
        // failure that the lines below test.
        if (load_match_assets(match_assets_dir(), *a, l.message)) l.assets = std::move(a);
        return l;
    }();
    if (!loaded.assets && error) *error = loaded.message;
    return loaded.assets.get();
}

}  // namespace velkarn::match
