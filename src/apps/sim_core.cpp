/*
 * Plays whole matches without a window and reduces each to a MatchOutcome. run_match copies the
 * caller's profile into a private store, builds the match scene on it, applies the overrides and
 * picks, then steps equal frames until a nexus has ended or a limit is reached. Most scores are
 * then read from the match's objects, while inhibitors, barons and groupings are counted in its
 * event log text. default_profile and load_profile_dump prepare the store that a match starts
 * from, and to_json turns the outcome into a report.
 */
#include "sim_core.hpp"

#include <algorithm>
#include <cmath>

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

// In each pair index 0 is blue and index 1 is red, the same order in which run_match fills them.
nlohmann::json MatchOutcome::to_json(bool with_events) const {
    auto side = [](const auto& a) { return nlohmann::json{{"blue", a[0]}, {"red", a[1]}}; };
    nlohmann::json j;
    j["seed"] = seed;
    j["finished"] = finished;
    // An undecided match gives null here, and user_won below then stays false.
    j["winner"] = winner == 1 ? nlohmann::json("blue") : winner == 2 ? nlohmann::json("red") : nlohmann::json();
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
    j["profile_written"] = written;
    if (!error.empty()) j["error"] = error;
    if (with_events) j["events"] = event_log;
    return j;
}

// Plays one match from the given seed. If the scene cannot be built or a pick is refused, it
// returns early with error set and no frames played.
MatchOutcome run_match(const SimOptions& o, std::uint64_t seed) {
    MatchOutcome out;
    out.seed = seed;
    vk::MemoryStore store = o.profile;
    // The match writes into store, so this untouched copy is what the changes are measured against
    // at the end.
    const vk::MemoryStore before = store;
    vk::World world(seed);
    // The world holds only a pointer, so store is declared before it and outlives it.
    world.services().store = &store;
    match::register_match_scene(world);
    world.load_scene_now(1);
    vk::GameObject* gmo = world.find_any("GameManager");
    auto* gm = gmo ? gmo->get<match::gamemanager>() : nullptr;
    auto* units = gmo ? gmo->get<match::AllUnits>() : nullptr;
    if (!gm || !units || !gm->BNexus || !gm->RNexus) {
        out.error = "the match scene could not be built";
        return out;
    }
    // The computer's strategy was drawn at load; the heroes read it when the match starts.
    if (o.enemy_grouping) gm->AIGroupingTime = *o.enemy_grouping;
    if (o.enemy_swap) gm->AILaneSwap = *o.enemy_swap;
    // Read by the user's heroes at their start-up, before the side elects its leader.
    if (o.user_rank_stats) gm->UserRankStats = *o.user_rank_stats;
    auto* bnexus = gm->BNexus->get<match::buildingControl>();
    auto* rnexus = gm->RNexus->get<match::buildingControl>();
    const double dt = o.frame_seconds;

    world.step(dt);  // load and start-up
    if (o.picks.size() == 5) {
        // Each pick must be a hero of the roster for its role (Top, Jungle, Mid, Support, ADC).
        for (std::size_t r = 0; r < 5; ++r) {
            const auto& list = gm->AllHeroList;
            auto it = std::find(list.begin(), list.end(), o.picks[r]);
            const auto i = static_cast<std::size_t>(it - list.begin());
            // HeroPosition runs parallel to AllHeroList and numbers roles from 1, so the first
            // pick needs a 1 at its index. The size check comes before the element is read.
            if (it == list.end() || i >= gm->HeroPosition.size() ||
                gm->HeroPosition[i] != static_cast<int>(r) + 1) {
                out.error = "\"" + o.picks[r] + "\" is not a hero for role " + std::to_string(r + 1);
                return out;
            }
        }
        // With exactly five picks the draft state is set directly. Any other number of picks goes
        // to the space key instead, without an error.
        gm->ChosenHeroes = o.picks;
        gm->curStep = 10;
        gm->Timer = 0;
    } else {
        world.input().keys_pressed.push_back("space");
    }
    const double cap_seconds = o.cap_minutes * 60;
    // Ten match seconds pass per simulated second, plus 120 seconds of allowance for the draft. A
    // 30-minute cap gives 1800 / 10 + 120 = 300 seconds, or about 9,000 frames at 30 per second.
    const auto max_frames = static_cast<long long>((cap_seconds / 10 + 120) / dt);
    while (true) {
        world.step(dt);
        ++out.frames;
        if ((bnexus && bnexus->ended()) || (rnexus && rnexus->ended())) {
            out.finished = true;
            // The side whose nexus ended loses. If both end in the same frame, blue's is looked at
            // first and red wins.
            out.winner = bnexus && bnexus->ended() ? 2 : 1;
            break;
        }
        // Stopping at the cap leaves finished and winner unset; the figures below are still
        // collected.
        if (gm->gameTime >= cap_seconds) break;
        if (out.frames > max_frames) break;  // a draft that never ends
    }
    out.users_team = gm->UsersTeam;
    out.minutes = gm->gameTime / 60.0;
    if (auto* s = gm->units() ? gm->units()->scorescript : nullptr) {
        out.kills[0] = s->BKills, out.kills[1] = s->RKills;
        out.towers[0] = s->BTowers, out.towers[1] = s->RTowers;
        out.dragons[0] = s->BDragons, out.dragons[1] = s->RDragons;
        out.gold[0] = s->BGold, out.gold[1] = s->RGold;
    }
    const std::string log = gm->eventLogTxt ? gm->eventLogTxt->text : std::string();
    // These phrases must match the log's wording exactly, leading space included; a reworded
    // message would quietly count as zero.
    out.inhibitors[0] = count(log, " Blue team destroyed an inhibitor");
    out.inhibitors[1] = count(log, " Red team destroyed an inhibitor");
    out.barons[0] = count(log, " Blue team slain the baron");
    out.barons[1] = count(log, " Red team slain the baron");
    out.groupings[0] = count(log, " Blue leader commands to group up");
    out.groupings[1] = count(log, " Red leader commands to group up");
    if (o.events) out.event_log = log;
    out.written = diff(before, store);
    return out;
}

}  // namespace velkarn::sim
