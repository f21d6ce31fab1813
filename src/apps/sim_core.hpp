#pragma once
// One whole match, headless, as fast as the CPU allows: the match scene is built into a fresh world
// seeded for the match, the draft is made by the space-key path (or from given picks), and frames
// run until a nexus falls or the match clock reaches the cap. Used by velkarn-sim and the benches.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velkarn/engine/services.hpp"

namespace velkarn::sim {

struct SimOptions {
    vk::MemoryStore profile;         // the profile the match reads (copied per match)
    std::vector<std::string> picks;  // the user's five picks in role order; empty: space-key draft
    std::optional<int>
        user_rank_stats;      // give the user's heroes stats drawn as for a computer team of this rank
    double cap_minutes = 90;  // match-clock cap; a match that reaches it is unfinished
    double frame_seconds = 1.0 / 30;    // frame length in scaled seconds
    bool events = false;                // include the event log
    std::optional<int> enemy_grouping;  // the computer's grouping time in match minutes (default: drawn)
    std::optional<bool> enemy_swap;     // the computer's lane swap (default: drawn)
    // The computer plays the user's strategy: grouping time, lane swap, laning styles, first camp.
    bool mirror_strategy = false;
    // One stat (0 to 6, stat order) of every user's hero set as a stat-string field of this value.
    std::optional<std::pair<int, int>> user_stat_field;
};

struct MatchOutcome {
    std::uint64_t seed = 0;
    bool finished = false;
    int winner = 0;  // 1 Blue, 2 Red, 0 none
    int users_team = 0;
    double minutes = 0;  // match clock at the end
    int kills[2]{}, towers[2]{}, inhibitors[2]{}, dragons[2]{}, barons[2]{}, groupings[2]{};
    long long gold[2]{};        // the scoreboard's team gold (kills, towers, monsters, start)
    long long shown_gold[2]{};  // what the scoreboard shows: that and the gold earned with time
    // Match minutes of the first death, tower, dragon and baron; below 0 when there was none.
    double first_death = -1, first_tower = -1, first_dragon = -1, first_baron = -1;
    // Each side's jungler at 10 match minutes (when the match lasted that long; else below 0).
    float jungler_cs_10[2]{-1, -1};
    int jungler_level_10[2]{-1, -1};
    double tower_bounty_in_kills = 0;  // the richest tower's bounty to a side over one kill's gold
    // The user's shown gold less the other side's at each whole match minute (the curve of a match).
    std::vector<int> gold_diff_by_minute;
    long long frames = 0;
    std::string error;
    std::string event_log;
    nlohmann::json written = nlohmann::json::object();  // profile keys the result wrote
    nlohmann::json to_json(bool with_events) const;
};

// A complete, valid profile for a team at `my_rank` against one at `enemy_rank`, every stat at `stat`.
vk::MemoryStore default_profile(int my_rank = 300, int enemy_rank = 300, int stat = 3);
// A stat string with every field at `stat` (0 to 999).
std::string stat_string(int stat);
// Copies a profile dump (key -> int, float or text) into a store; false if the dump is not an object.
bool load_profile_dump(const nlohmann::json& dump, vk::MemoryStore& out, std::string& error);

MatchOutcome run_match(const SimOptions& options, std::uint64_t seed);

// The same match a slice at a time, so a thread-less page can play it between frames; the frames
// and the outcome are run_match's. `options` must outlive it.
class MatchRun {
  public:
    MatchRun(const SimOptions& options, std::uint64_t seed);
    ~MatchRun();
    MatchRun(const MatchRun&) = delete;
    MatchRun& operator=(const MatchRun&) = delete;
    // Plays up to `frames` more frames; false once the match is over and outcome() is final.
    bool step(long long frames);
    MatchOutcome& outcome();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace velkarn::sim
