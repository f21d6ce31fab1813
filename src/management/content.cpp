/*
 * Turns two JSON documents, the screen's content and its layout, into one ManagementContent, and
 * gives up at the first problem it meets. load_management_content reads both files, passes them to
 * parse_management_content and may then put the match's roster in place of the hero lists. List
 * checks go through Reader, which shares the caller's error string, so a failed parse gives
 * nullopt and one message.
 */
#include "velkarn/management/content.hpp"

#include "velkarn/engine/assets.hpp"

namespace velkarn::management {

using nlohmann::json;

namespace {

// Holds references to the document and the error string, so both must outlive it. The text in
// where goes in front of each message it writes.
struct Reader {
    const json& doc;
    std::string& error;
    std::string where;

    // Writes only into an empty string, so the first failure is the one reported. It returns false
    // so that a check can end with "return fail(...)".
    bool fail(const std::string& what) {
        if (error.empty()) error = where + ": " + what;
        return false;
    }
    // A null entry becomes an empty text instead of being dropped, because position matters: ["a",
    // null, "b"] gives three entries with "b" still at index 2. Those empty entries count towards
    // min_size too. After a failure, out may be partly filled.
    bool strings(const char* key, std::vector<std::string>& out, std::size_t min_size) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_array())
            return fail(std::string("\"") + key + "\" must be a list of texts");
        out.clear();
        for (auto& v : *it) {
            if (v.is_null())
                out.emplace_back();
            else if (v.is_string())
                out.push_back(v.get<std::string>());
            else
                return fail(std::string("\"") + key + "\" holds something other than a text");
        }
        if (out.size() < min_size)
            return fail(std::string("\"") + key + "\" needs at least " + std::to_string(min_size) +
                        " entries, has " + std::to_string(out.size()));
        return true;
    }
    template <class T>
    bool number(const json& obj, const char* key, T& out) {
        // A missing key succeeds and leaves out as it was, but a key that is present with null
        // fails, since null is not a number.
        auto it = obj.find(key);
        if (it == obj.end()) return true;  // keep the default
        if (!it->is_number()) return fail(std::string("\"") + key + "\" must be a number");
        out = it->get<T>();
        return true;
    }
};

}  // namespace

std::optional<ManagementContent> parse_management_content(const json& content, const json& layout,
                                                          std::string& error) {
    // Reader::fail keeps text that is already there, so a message left from an earlier call would
    // hide the new one.
    error.clear();
    if (!content.is_object()) {
        error = "content.json: the top level must be an object";
        return std::nullopt;
    }
    // The order of the tests matters: on a const json, [] may be used only for a key that exists.
    if (!layout.is_object() || !layout.contains("canvas") || !layout["canvas"].is_object()) {
        error = "layout.json: needs an object \"canvas\"";
        return std::nullopt;
    }
    ManagementContent c;
    c.canvas = layout["canvas"];
    // Templates are optional at this point, but the two button templates are looked up further
    // down, so a layout without them still fails.
    if (auto t = layout.find("templates"); t != layout.end()) {
        if (!t->is_object()) {
            error = "layout.json: \"templates\" must be an object";
            return std::nullopt;
        }
        for (auto& [name, node] : t->items()) c.templates[name] = node;
    }
    Reader r{content, error, "content.json"};
    // The chain stops at the first list that fails. A minimum of 0, as for "tourney_ui", allows an
    // empty list but not a missing one.
    bool ok =
        r.strings("panels", c.panels, 34) && r.strings("texts", c.texts, 43) &&
        r.strings("sprites", c.sprites, 10) && r.strings("inputs", c.inputs, 11) &&
        r.strings("player_icons", c.player_icons, 5) &&
        r.strings("player_icon_holders", c.player_icon_holders, 5) &&
        r.strings("stat_loading", c.stat_loading, 7) &&
        r.strings("stat_load_images", c.stat_load_images, 7) &&
        r.strings("stat_load_texts", c.stat_load_texts, 7) && r.strings("tourney_ui", c.tourney_ui, 0) &&
        r.strings("flags", c.flags, 1) && r.strings("portraits", c.portraits, 1) &&
        r.strings("rank_icons", c.rank_icons, 6) && r.strings("rank_frames", c.rank_frames, 6) &&
        r.strings("rank_names", c.rank_names, 6) && r.strings("position_sprites", c.position_sprites, 5) &&
        r.strings("tma_strategies", c.tma_strategies, 3) && r.strings("j1_strategy", c.j1_strategy, 8) &&
        r.strings("j2_strategy", c.j2_strategy, 3) && r.strings("s_strategy", c.s_strategy, 2) &&
        r.strings("team_strategy", c.team_strategy, 2) && r.strings("sounds", c.sounds, 1);
    if (!ok) return std::nullopt;
    std::vector<std::string> colors;
    if (!r.strings("rank_colors", colors, 6)) return std::nullopt;
    for (auto& h : colors) {
        auto col = parse_color(h);
        if (!col) {
            r.fail("\"rank_colors\": \"" + h + "\" is not a colour like #rrggbb");
            return std::nullopt;
        }
        c.rank_colors.push_back(*col);
    }
    auto named = content.find("named");
    if (named == content.end() || !named->is_object()) {
        r.fail("\"named\" must be an object of field names to object names");
        return std::nullopt;
    }
    // Unlike in the lists above, a null value is refused here.
    for (auto& [field, name] : named->items()) {
        if (!name.is_string()) {
            r.fail("\"named\"." + field + " must be a text");
            return std::nullopt;
        }
        c.named[field] = name.get<std::string>();
    }
    auto heroes = content.find("heroes");
    if (heroes == content.end() || !heroes->is_object()) {
        r.fail("\"heroes\" must be an object of role lists");
        return std::nullopt;
    }
    // These keys are the ones load_management_content uses when it replaces the lists.
    for (const char* role : {"Top", "Jung", "Mid", "Supp", "ADC"}) {
        Reader hr{*heroes, error, "content.json heroes"};
        if (!hr.strings(role, c.heroes[role], 1)) return std::nullopt;
    }
    c.music = content.value("music", std::string());
    c.is_android = content.value("is_android", false);
    c.flag_button_template = content.value("flag_button_template", std::string("FlagButton"));
    c.icon_button_template = content.value("icon_button_template", std::string("IconButton"));
    if (!c.templates.count(c.flag_button_template) || !c.templates.count(c.icon_button_template)) {
        error = "layout.json: the templates \"" + c.flag_button_template + "\" and \"" +
                c.icon_button_template + "\" are needed";
        return std::nullopt;
    }
    if (auto t = content.find("tuning"); t != content.end()) {
        if (!t->is_object()) {
            r.fail("\"tuning\" must be an object");
            return std::nullopt;
        }
        Tuning& tu = c.tuning;
        if (!(r.number(*t, "training_fee", tu.training_fee) &&
              r.number(*t, "match_energy", tu.match_energy) && r.number(*t, "energy_gain", tu.energy_gain) &&
              r.number(*t, "queue_wait_min", tu.queue_wait_min) &&
              r.number(*t, "queue_wait_max", tu.queue_wait_max) &&
              r.number(*t, "estimate_min", tu.estimate_min) && r.number(*t, "estimate_max", tu.estimate_max)))
            return std::nullopt;
    }
    return c;
}

std::optional<ManagementContent> load_management_content(const std::string& dir, std::string& error) {
    json content, layout;
    if (!vk::read_json_file(dir + "/content.json", content, error)) return std::nullopt;
    if (!vk::read_json_file(dir + "/layout.json", layout, error)) return std::nullopt;
    auto c = parse_management_content(content, layout, error);
    if (!c) return c;
    // A new player's main hero must be one the match knows: take the match's roster when it is there.
    json match;
    // A missing match file is no failure, so its message is kept out of the caller's error.
    std::string ignored;
    if (vk::read_json_file(dir + "/../match/heroes.json", match, ignored) && match.contains("roster") &&
        match["roster"].is_object()) {
        // The first name is the key used here, the second the key in the match's file: "Jung" is
        // read from "Jungle".
        const std::pair<const char*, const char*> roles[] = {
            {"Top", "Top"}, {"Jung", "Jungle"}, {"Mid", "Mid"}, {"Supp", "Support"}, {"ADC", "ADC"}};
        // Collected apart and moved in only when all five roles are good. If "Mid" is missing or
        // empty, the lists from content.json stay for every role, never a mix of both sources.
        std::map<std::string, std::vector<std::string>> roster;
        for (auto [infix, name] : roles) {
            auto it = match["roster"].find(name);
            if (it == match["roster"].end() || !it->is_array() || it->empty()) return c;
            for (auto& h : *it) {
                if (!h.is_string()) return c;
                roster[infix].push_back(h.get<std::string>());
            }
        }
        c->heroes = std::move(roster);
    }
    return c;
}

}  // namespace velkarn::management
