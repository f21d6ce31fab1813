#pragma once
// The road explorer: a real velkarn-server, players with one or two devices each driving the
// headless game through its script driver, every step drawn with the run's seed from what the screen
// offers, and the invariants below checked after every step and at the end.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkarn::explore {

namespace fs = std::filesystem;

// One step of a run. Player steps act on that player's game; world steps (player -1) act on the
// server or the proxy. A step that the screen no longer offers when replayed is skipped.
struct Step {
    Step() = default;
    Step(int who, std::string what, std::string object = {}, std::string typed = {})
        : player(who), kind(std::move(what)), name(std::move(object)), text(std::move(typed)) {}
    int player = -1;
    std::string kind;  // click type tap wait await speed focus quit kill switch | stop start crash hold
    std::string name, text;
    double x = 0, y = 0, seconds = 0;

    nlohmann::json to_json() const;
    static std::optional<Step> from_json(const nlohmann::json& j);
    // The script line a game runs for it; empty for steps the explorer does itself.
    std::string script_line() const;
    std::string describe() const;
};

struct Options {
    std::string game_bin, server_bin;
    std::string db = "sqlite";  // "sqlite" or a postgresql:// URL of a cluster to make databases in
    fs::path work;              // run folders go below it
    int players = 3;
    int devices = 2;        // per player: 1 or 2
    long long steps = 400;  // per run; a time limit ends a run first
    double minutes = 0;     // 0: no time limit
    double step_timeout_s = 240;
    int shrink_runs = 24;       // replays the shrinker may spend on one failure
    bool shrink_known = false;  // shrink reported faults too (long runs)
    bool strict = false;        // reported faults fail the run too
    bool keep = false;
    bool verbose = false;
};

struct Violation {
    std::string invariant;  // e.g. "stuck", "server-backwards"
    std::string detail;
    long long step = -1;  // index in the run's steps
    int player = -1;
};

struct Coverage {
    long long steps = 0, skipped = 0, sessions = 0, kills = 0, quits = 0, restarts = 0, switches = 0;
    long long server_stops = 0, server_crashes = 0, holds = 0, held_replies = 0, matches = 0, accounts = 0;
    std::map<std::string, long long> screens;  // panels and scenes seen, with how often
    std::map<std::string, long long> kinds;    // steps by kind
};

struct RunResult {
    std::vector<Step> steps;  // as taken (skipped ones included)
    std::vector<Violation> violations;
    Coverage coverage;
    std::string error;  // the run could not be made (server would not start)
};

// Which faults are known and being mended elsewhere: reported, not failing (unless strict).
const char* known_fault(const std::string& invariant);

// One run: drawn from the seed, or replaying `replay` (steps not offered are skipped).
RunResult run(const Options& opt, std::uint64_t seed, const std::vector<Step>* replay = nullptr,
              const std::string& stop_at_invariant = {});

// Cuts a failing run down to a short list of steps that still breaks the same invariant (for the
// player it broke for first, when there is one).
std::vector<Step> shrink(const Options& opt, std::uint64_t seed, const std::vector<Step>& steps,
                         const std::string& invariant, int player);

// Writes the steps as a replay file and one ordinary game script per session, with a shell
// script that reproduces the run; returns the folder.
fs::path write_repro(const Options& opt, std::uint64_t seed, const std::vector<Step>& steps,
                     const std::string& invariant, const fs::path& dir);

}  // namespace velkarn::explore
