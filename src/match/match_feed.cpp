/*
 * Keeps a short list of match events, newest first, and shows them as fading lines beside the map.
 * Events arrive through taken for objectives and hero_died for heroes; both word the text, name
 * the place with place_at and hand the entry to push, which stamps the time. update then copies
 * entries to the UI lines each frame, and to_json gives the same list as data. build_match_feed
 * has to run first, as it supplies the units, clock, bases and lane paths that the rest relies on.
 */
#include "velkarn/match/match_feed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui_builder.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_scene.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::match {

namespace {

const char* side_word(int side) {
    return side == 1 ? "Blue" : "Red";
}

// Distance on the ground from p to the segment a-b.
float ground_distance(vk::Vec3 p, vk::Vec3 a, vk::Vec3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    // t is how far along the segment the nearest point lies, and a segment of zero length uses a
    // itself. The clamp keeps it between the ends: for a (0, 0), b (10, 0) and p (13, 4), t goes
    // from 1.3 to 1 and the distance is 5.
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0;
    t = std::clamp(t, 0.f, 1.f);
    const float ex = a.x + t * dx - p.x, ez = a.z + t * dz - p.z;
    return std::sqrt(ex * ex + ez * ez);
}

// A hero's name as the arena shows it: the drafted hero over its figure, else its role.
std::string shown_name(const heroController& h) {
    if (auto* r = h.object().get<vk::Renderable>(); r && !r->label.empty()) return r->label;
    // Drops the one-character side prefix of the object's name, so that name must not be empty.
    return h.object().name().substr(1);
}

std::string where_text(const std::string& place) {
    if (place.empty()) return {};
    if (place == "jungle" || place == "base") return " \xC2\xB7 " + place;  // " · jungle"
    return " \xC2\xB7 " + place + " lane";
}

}  // namespace

// Gives null when the match has no GameManager or no feed was built on it.
MatchFeed* match_feed(vk::World& world) {
    vk::GameObject* g = world.find_any("GameManager");
    return g ? g->get<MatchFeed>() : nullptr;
}

// Bases are tested first, because the lane paths start inside them and would otherwise claim a
// place there. After that the nearest lane wins, unless even that one is farther than lane_width.
// Without any paths the answer is "jungle".
std::string MatchFeed::place_at(vk::Vec3 p) const {
    for (const vk::Vec3& b : bases)
        if (std::hypot(p.x - b.x, p.z - b.z) <= base_radius) return "base";
    float best = std::numeric_limits<float>::max();
    std::size_t lane = 0;
    for (std::size_t i = 0; i < lane_paths.size(); ++i)
        for (std::size_t k = 1; k < lane_paths[i].size(); ++k) {
            const float d = ground_distance(p, lane_paths[i][k - 1], lane_paths[i][k]);
            // Paths 0 to 2 are blue's and 3 to 5 red's, both in the order top, mid, bottom, so
            // index 5 gives lane 2, the bottom.
            if (d < best) best = d, lane = i % 3;
        }
    if (best > lane_width) return "jungle";
    static const char* kLanes[3] = {"top", "mid", "bottom"};
    return kLanes[lane];
}

// side is the one that did the taking, and the victim is named as the other. Only towers and
// inhibitors get a place; a null where leaves it empty and where_text then adds nothing.
void MatchFeed::taken(int side, const std::string& what, const vk::GameObject* where) {
    FeedEntry e;
    e.side = side;
    e.kind = what;
    const std::string other = side_word(side == 1 ? 2 : 1);
    if (what == "tower" || what == "inhibitor") {
        e.lane = where ? place_at(where->position()) : std::string();
        e.text = std::string(side_word(side)) + " destroyed " + (what == "tower" ? "a " : "an ") + other +
                 " " + what + where_text(e.lane);
    } else if (what == "nexus") {
        e.text = std::string(side_word(side)) + " destroyed the " + other + " nexus";
    } else {
        e.text = std::string(side_word(side)) + " slew the " + what;
    }
    push(std::move(e));
}

// Finds out who died by comparing each hero's death count with the one seen last, so calling it
// again without a new death adds no entry.
void MatchFeed::hero_died() {
    if (!units) return;
    for (int side = 1; side <= 2; ++side) {
        const auto& list = units->heroes(side);
        for (std::size_t i = 0; i < list.size() && i < 5; ++i) {
            heroController* h = hero_of(list[i]);
            // Five slots per side in one array: side 2, hero index 3 uses slot 8.
            int& seen = deaths_seen_[static_cast<std::size_t>(side - 1) * 5 + i];
            if (!h || h->deaths == seen) continue;
            seen = h->deaths;
            // Called before the hero is taken home, so it still stands where it fell.
            FeedEntry e;
            e.lane = place_at(h->object().position());
            const heroController* killer = h->DistanceKiller;
            const std::string victim = std::string(side_word(side)) + " " + shown_name(*h);
            // Without a killer the entry goes to the victim's own side, so the line takes that
            // side's colour.
            if (killer) {
                e.kind = "kill";
                e.side = killer->Team;
                e.text = std::string(side_word(killer->Team)) + " " + shown_name(*killer) + " slew " + victim;
            } else {
                e.kind = "death";
                e.side = side;
                e.text = victim + " fell";
            }
            e.text += where_text(e.lane);
            push(std::move(e));
        }
    }
}

// Stamps the time here, so callers need not set it. One entry is added per call, so removing one
// from the back is enough to keep the list within kLines.
void MatchFeed::push(FeedEntry e) {
    e.at = world().time().time;
    e.clock = clock ? clock() : std::string();
    entries_.push_front(std::move(e));
    if (entries_.size() > kLines) entries_.pop_back();
}

// Full strength for kShownSeconds, then a straight fade to 0 over kFadeSeconds. Halfway through
// the fade gives 0.5.
double MatchFeed::visibility(const FeedEntry& e) const {
    const double age = world().time().time - e.at;
    if (age <= kShownSeconds) return 1;
    return std::clamp(1 - (age - kShownSeconds) / kFadeSeconds, 0.0, 1.0);
}

// Faded entries are included with visibility 0 for as long as the list holds them.
nlohmann::json MatchFeed::to_json() const {
    nlohmann::json out = nlohmann::json::array();
    for (const FeedEntry& e : entries_)
        out.push_back({{"clock", e.clock},
                       {"side", side_word(e.side)},
                       {"kind", e.kind},
                       {"lane", e.lane},
                       {"text", e.text},
                       {"visibility", visibility(e)}});
    return out;
}

void MatchFeed::update() {
    // Line i shows entry i, so a new event moves the older ones down a row. Rows without an entry,
    // or with one that has faded out, are hidden.
    for (std::size_t i = 0; i < kLines; ++i) {
        vk::UIText* t = lines[i];
        if (!t) continue;
        const double v = i < entries_.size() ? visibility(entries_[i]) : 0;
        vk::GameObject* row = t->object().parent();
        if (row) row->set_active(v > 0);
        if (v <= 0) continue;
        const FeedEntry& e = entries_[i];
        const std::string shown = e.clock.empty() ? e.text : e.clock + "  " + e.text;
        // Assigned only when it differs, so a line that stays the same is not written again each
        // frame.
        if (t->text != shown) t->text = shown;
        const float a = static_cast<float>(v);
        t->color = e.side == 1 ? vk::Color{0.62f, 0.8f, 1, a} : vk::Color{1, 0.66f, 0.6f, a};
        if (backs[i]) backs[i]->color.a = 0.6f * a;  // a see-through backing, fading with its line
    }
}

// Returns null without a canvas or game manager. Units, score and assets are optional, and the
// feed works with what is there. It is added to the game manager, which is where match_feed looks
// for it.
MatchFeed* build_match_feed(vk::World& w, MatchScene& scene, vk::GameObject* canvas) {
    if (!canvas || !scene.game_manager) return nullptr;
    auto* feed = scene.game_manager->add<MatchFeed>();
    feed->units = scene.units;
    // Captures a plain pointer, so the gamemanager has to live as long as the feed may call its
    // clock.
    if (gamemanager* gm = scene.gm) feed->clock = [gm] { return gm->clock_text(); };
    if (scene.score) scene.score->feed = feed;
    if (scene.assets) {
        const auto& arena = scene.assets->arena;
        for (std::size_t s = 0; s < 2; ++s) {
            const auto& side = arena.sides[s];
            feed->bases[s] = side.base.position;
            const char* names[3] = {"top", "mid", "bot"};
            for (std::size_t l = 0; l < 3; ++l) {
                auto& path = feed->lane_paths[s * 3 + l];
                // Starting at the base covers the stretch up to the first route point. If a route
                // is missing the path has one point, so place_at finds no segment in it.
                path.push_back(side.base.position);
                if (auto it = side.routes.find(names[l]); it != side.routes.end())
                    path.insert(path.end(), it->second.begin(), it->second.end());
            }
        }
    }
    // Under the watch cover, as the arena is; beside the opponent's portraits, below the speed bar,
    // right-aligned so the lines end at the same place. A press goes through to the map.
    constexpr float kWidth = 560, kRow = 40, kGap = 4;
    vk::UiBuilder ui(w);
    auto& box =
        ui.node("MatchFeed", canvas, {1780 - kWidth, 160, kWidth, MatchFeed::kLines * (kRow + kGap)}, 2);
    // Set on the box, on each row and on each text, because any one of them could otherwise take
    // the press.
    box.get<vk::UIRect>()->click_through = true;
    for (std::size_t i = 0; i < MatchFeed::kLines; ++i) {
        auto& row = ui.panel("FeedRow" + std::to_string(i), &box,
                             {0, static_cast<float>(i) * (kRow + kGap), kWidth, kRow}, ui.theme.note, 8);
        row.get<vk::UIRect>()->click_through = true;
        feed->backs[i] = row.get<vk::UIImage>();
        feed->lines[i] = ui.text("FeedLine" + std::to_string(i), &row, {12, 0, kWidth - 24, kRow}, "", 24,
                                 vk::Align::Right);
        feed->lines[i]->object().get<vk::UIRect>()->click_through = true;
        // Rows start hidden; update shows one once it has an entry for it.
        row.set_active(false);
    }
    return feed;
}

}  // namespace velkarn::match
