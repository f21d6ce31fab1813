#include "sim_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "velkarn/engine/world.hpp"
#include "velkarn/match/all_units.hpp"
#include "velkarn/match/building_control.hpp"
#include "velkarn/match/gamemanager.hpp"
#include "velkarn/match/hero_controller.hpp"
#include "velkarn/match/match_scene.hpp"
#include "velkarn/match/score_script.hpp"

namespace velkarn::sim {
namespace {

// Counts occurrences that do not overlap. The search advances by the length of what, so what must
// not be empty.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// Collects keys that are new or hold another value after the match; a key that was removed is not
// reported. The three maps share one object, so a name changed in several of them keeps the
// string, or else the float.
nlohmann::json diff(const vk::MemoryStore& before, const vk::MemoryStore& after) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : after.ints) {
        auto it = before.ints.find(k);
        if (it == before.ints.end() || it->second != v) out[k] = v;
    }
    for (const auto& [k, v] : after.floats) {
        auto it = before.floats.find(k);
        if (it == before.floats.end() || it->second != v) out[k] = v;
    }
    for (const auto& [k, v] : after.strings) {
        auto it = before.strings.find(k);
        if (it == before.strings.end() || it->second != v) out[k] = v;
    }
    return out;
}

// Match minutes of the oldest event-log line that contains `what`; -1 when none does. The log has
// the newest line first, each line the clock ("mm:ss") and then the message.
double first_time(const std::string& log, const std::string& what) {
    double t = -1;
    for (std::size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + what.size())) {
        const std::size_t start = log.rfind('\n', p);
        const std::size_t at = start == std::string::npos ? 0 : start + 1;
        int mm = 0, ss = 0;
        if (std::sscanf(log.c_str() + at, "%d:%d", &mm, &ss) == 2) t = mm + ss / 60.0;
    }
    return t;
}

}  // namespace

std::string stat_string(int stat) {
    char buf[8];
    // Clamping to 0..999 keeps each group at three digits: 3 becomes 003, -5 becomes 000 and 1200
    // becomes 999. Seven copies make the 21-digit string.
    std::snprintf(buf, sizeof buf, "%03d", stat < 0 ? 0 : stat > 999 ? 999 : stat);
    std::string s;
    for (int i = 0; i < 7; ++i) s += buf;
    return s;
}

// Builds a profile whose five players share one stat level, so strength is set by a single number.
// Only the rank, name and flag are written for the enemy.
vk::MemoryStore default_profile(int my_rank, int enemy_rank, int stat) {
    vk::MemoryStore s;
    s.set_string("MyTeamName", "Sim Blue Squad");
    s.set_string("EnemyName", "Sim Red Squad");
    s.set_int("MyTeamRank", my_rank);
    s.set_int("EnemyRank", enemy_rank);
    s.set_int("MyFlag", 1);
    s.set_int("EnemyFlag", 2);
    s.set_int("MyGems", 5);
    s.set_int("MyFans", 50);
    s.set_int("GameMode", 0);
    s.set_int("soundsVolume", 30);
    s.set_int("musicVolume", 30);
    s.set_int("MyGrouping", 16);
    s.set_int("MyFocus", 0);
    s.set_int("MySwap", 0);
    for (const char* k : {"MyTLaning", "MyMLaning", "MySLaning", "MyALaning"}) s.set_int(k, 0);
    s.set_int("MyJ2Laning", 1);
    s.set_int("MyJ1Laning", 0);
    const char* roles[] = {"Top", "Jung", "Mid", "Supp", "ADC"};
    // The role name forms the keys: the first pass writes MyTopName as Player1 and MyTopIcon as 0.
    for (int i = 0; i < 5; ++i) {
        const std::string r = roles[i];
        s.set_string("My" + r + "Name", "Player" + std::to_string(i + 1));
        s.set_string("My" + r + "Stats", stat_string(stat));
        s.set_int("My" + r + "Exp", 100);
        s.set_int("My" + r + "Icon", i);
        s.set_string("My" + r + "Others", "");
    }
    return s;
}

// Merges the dump into out, so keys it does not mention keep their values. Booleans, nulls, arrays
// and nested objects are skipped without an error.
bool load_profile_dump(const nlohmann::json& dump, vk::MemoryStore& out, std::string& error) {
    if (!dump.is_object()) {
        error = "the profile is not a key-value object";
        return false;
    }
    for (const auto& [k, v] : dump.items()) {
        // The JSON type picks the map: 5 is stored as an int, 5.0 as a float.
        if (v.is_number_integer())
            out.set_int(k, v.get<int>());
        else if (v.is_number_float())
            out.set_float(k, v.get<float>());
        else if (v.is_string())
            out.set_string(k, v.get<std::string>());
    }
    return true;
}

nlohmann::json MatchOutcome::to_json(bool with_events) const {
    auto side = [](const auto& a) { return nlohmann::json{{"blue", a[0]}, {"red", a[1]}}; };
    nlohmann::json j;
    j["seed"] = seed;
    j["finished"] = finished;
    j["winner"] = winner == 1   ? nlohmann::json("blue")
                  : winner == 2 ? nlohmann::json("red")
                                : nlohmann::json();
    j["users_team"] = users_team == 1 ? "blue" : "red";
    j["user_won"] = finished && winner == users_team;
    j["duration_minutes"] = std::round(minutes * 100) / 100;
    j["kills"] = side(kills);
    j["towers"] = side(towers);
    j["inhibitors"] = side(inhibitors);
    j["dragons"] = side(dragons);
    j["barons"] = side(barons);
    j["groupings"] = side(groupings);
    j["gold"] = side(gold);
    j["shown_gold"] = side(shown_gold);
    j["tower_bounty_in_kills"] = std::round(tower_bounty_in_kills * 100) / 100;
    auto minutes_or_null = [](double m) {
        return m < 0 ? nlohmann::json() : nlohmann::json(std::round(m * 100) / 100);
    };
    j["first_death_minutes"] = minutes_or_null(first_death);
    j["first_tower_minutes"] = minutes_or_null(first_tower);
    j["first_dragon_minutes"] = minutes_or_null(first_dragon);
    j["first_baron_minutes"] = minutes_or_null(first_baron);
    if (jungler_level_10[0] >= 0) {
        j["jungler_at_10"] = {{"cs", side(jungler_cs_10)}, {"level", side(jungler_level_10)}};
    }
    j["profile_written"] = written;
    if (!error.empty()) j["error"] = error;
    if (with_events) j["events"] = event_log;
    return j;
}

// Everything one match needs between its slices; the world keeps pointers into the store.
struct MatchRun::State {
    const SimOptions& o;
    MatchOutcome out;
    vk::MemoryStore store;
    const vk::MemoryStore before;
    vk::HeadlessPlatform platform;  // the world's own default, but drawing no lines: no one sees them
    vk::World world;
    match::gamemanager* gm = nullptr;
    match::AllUnits* units = nullptr;
    match::buildingControl *bnexus = nullptr, *rnexus = nullptr;
    double dt = 0, cap_seconds = 0;
    long long max_frames = 0;
    bool over = false;

    State(const SimOptions& opts, std::uint64_t seed);
    bool run(long long frames);
    bool finish();
};

MatchRun::State::State(const SimOptions& opts, std::uint64_t seed)
    : o(opts), store(opts.profile), before(store), world(seed) {
    out.seed = seed;
    world.services().store = &store;
    platform.keep_lines = false;
    world.services().platform = &platform;
    match::register_match_scene(world);
    world.load_scene_now(1);
    vk::GameObject* gmo = world.find_any("GameManager");
    gm = gmo ? gmo->get<match::gamemanager>() : nullptr;
    units = gmo ? gmo->get<match::AllUnits>() : nullptr;
    if (!gm || !units || !gm->BNexus || !gm->RNexus) {
        out.error = "the match scene could not be built";
        over = true;
        return;
    }
    // The computer's strategy was drawn at load; the heroes read it when the match starts.
    if (o.enemy_grouping) gm->AIGroupingTime = *o.enemy_grouping;
    if (o.enemy_swap) gm->AILaneSwap = *o.enemy_swap;
    // Read by the user's heroes at their start-up, before the side elects its leader.
    if (o.user_rank_stats) gm->UserRankStats = *o.user_rank_stats;
    if (o.user_stat_field) std::tie(gm->UserStatIndex, gm->UserStatField) = *o.user_stat_field;
    if (o.mirror_strategy) {
        // The user's strategy as the match read it (grouping, focus, swap, five styles, first camp).
        const auto& styles = gm->UserAllStats;
        if (styles.size() > 2) {
            gm->AIGroupingTime = static_cast<int>(styles[0]);
            gm->AILaneSwap = styles[2] != 0;
        }
        // The computer's heroes keep their scene-set style and camp: give them the user's.
        for (auto& r : units->heroes(gm->UsersTeam == 1 ? 2 : 1))
            if (auto* h = match::hero_of(r)) {
                const std::size_t i = static_cast<std::size_t>(h->Role + 2);
                if (i < styles.size()) h->LaningStyle = static_cast<int>(styles[i]);
                if (styles.size() > 8) h->JungleStart = static_cast<int>(styles[8]);
            }
    }
    for (int side = 1; side <= 2; ++side)
        for (auto& r : units->buildings(side))
            if (auto* b = r ? r->get<match::buildingControl>() : nullptr)
                if (b->kind == match::BuildingKind::Tower)
                    out.tower_bounty_in_kills =
                        std::max(out.tower_bounty_in_kills, 5.0 * std::trunc(b->Gold) / match::kKillGold);
    bnexus = gm->BNexus->get<match::buildingControl>();
    rnexus = gm->RNexus->get<match::buildingControl>();
    dt = o.frame_seconds;

    world.step(dt);  // load and start-up
    if (o.picks.size() == 5) {
        // Each pick must be a hero of the roster for its role (Top, Jungle, Mid, Support, ADC).
        for (std::size_t r = 0; r < 5; ++r) {
            const auto& list = gm->AllHeroList;
            auto it = std::find(list.begin(), list.end(), o.picks[r]);
            const auto i = static_cast<std::size_t>(it - list.begin());
            if (it == list.end() || i >= gm->HeroPosition.size() ||
                gm->HeroPosition[i] != static_cast<int>(r) + 1) {
                out.error = "\"" + o.picks[r] + "\" is not a hero for role " + std::to_string(r + 1);
                over = true;
                return;
            }
        }
        gm->ChosenHeroes = o.picks;
        gm->curStep = 10;
        gm->Timer = 0;
    } else {
        world.input().keys_pressed.push_back("space");
    }
    cap_seconds = o.cap_minutes * 60;
    max_frames = static_cast<long long>((cap_seconds / 10 + 120) / dt);
}

bool MatchRun::State::run(long long frames) {
    if (over) return false;
    for (long long n = 0; n < frames; ++n) {
        world.step(dt);
        ++out.frames;
        if ((bnexus && bnexus->ended()) || (rnexus && rnexus->ended())) {
            out.finished = true;
            out.winner = bnexus && bnexus->ended() ? 2 : 1;
            return finish();
        }
        if (gm->gameTime >= 600 && out.jungler_level_10[0] < 0) {
            for (int side = 0; side < 2; ++side) {
                const auto& list = units->heroes(side + 1);
                if (auto* h = list.size() > 1 ? match::hero_of(list[1]) : nullptr) {
                    out.jungler_cs_10[side] = h->CreepScore;
                    out.jungler_level_10[side] = h->Level;
                }
            }
        }
        if (gm->gameTime >= 60.0 * static_cast<double>(out.gold_diff_by_minute.size() + 1))
            if (auto* s = gm->units() ? gm->units()->scorescript : nullptr) {
                const long long d = s->shown_gold(1) - s->shown_gold(2);
                out.gold_diff_by_minute.push_back(static_cast<int>(gm->UsersTeam == 1 ? d : -d));
            }
        if (gm->gameTime >= cap_seconds) return finish();
        if (out.frames > max_frames) return finish();  // a draft that never ends
    }
    return true;
}

bool MatchRun::State::finish() {
    over = true;
    out.users_team = gm->UsersTeam;
    out.minutes = gm->gameTime / 60.0;
    if (auto* s = gm->units() ? gm->units()->scorescript : nullptr) {
        out.kills[0] = s->BKills, out.kills[1] = s->RKills;
        out.towers[0] = s->BTowers, out.towers[1] = s->RTowers;
        out.dragons[0] = s->BDragons, out.dragons[1] = s->RDragons;
        out.gold[0] = s->BGold, out.gold[1] = s->RGold;
        out.shown_gold[0] = s->shown_gold(1), out.shown_gold[1] = s->shown_gold(2);
    }
    const std::string log = gm->eventLogTxt ? gm->eventLogTxt->text : std::string();
    out.inhibitors[0] = count(log, " Blue team destroyed an inhibitor");
    out.inhibitors[1] = count(log, " Red team destroyed an inhibitor");
    out.barons[0] = count(log, " Blue team slain the baron");
    out.barons[1] = count(log, " Red team slain the baron");
    out.groupings[0] = count(log, " Blue leader commands to group up");
    out.groupings[1] = count(log, " Red leader commands to group up");
    out.first_death = first_time(log, " died\n");
    out.first_tower = first_time(log, " destroyed a tower\n");
    out.first_dragon = first_time(log, " slain the dragon\n");
    out.first_baron = first_time(log, " slain the baron\n");
    if (o.events) out.event_log = log;
    out.written = diff(before, store);
    return false;
}

MatchRun::MatchRun(const SimOptions& o, std::uint64_t seed) : s_(std::make_unique<State>(o, seed)) {}
MatchRun::~MatchRun() = default;
bool MatchRun::step(long long frames) {
    return s_->run(frames);
}
MatchOutcome& MatchRun::outcome() {
    return s_->out;
}

MatchOutcome run_match(const SimOptions& o, std::uint64_t seed) {
    MatchRun run(o, seed);
    while (run.step(std::numeric_limits<long long>::max())) {
    }
    return std::move(run.outcome());
}

}  // namespace velkarn::sim
