#pragma once
// The strategy lab: what a choice is worth, from real simulated matches. The team as it is and a
// variant of it play the same seeded matches against the same opponent (match i of both sides uses
// seed + i), so the difference between them is paired and needs far fewer matches to show. The game's
// lab panel and `velkarn-sim --lab` both run this, so they print the same figures for the same seeds.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim_core.hpp"
#include "velkarn/engine/jobs.hpp"
#include "velkarn/engine/services.hpp"

namespace velkarn::lab {

inline constexpr std::array<const char*, 5> kRoleInfix{"Top", "Jung", "Mid", "Supp", "ADC"};
// The strategy keys, laning styles in role order.
inline constexpr std::array<const char*, 5> kLaningKeys{"MyTLaning", "MyJ2Laning", "MyMLaning", "MySLaning",
                                                        "MyALaning"};

// What differs in the variant. Unset fields keep the team's own value.
struct Variant {
    std::optional<int> grouping, focus, swap, jungle_start;
    std::array<std::optional<int>, 5> laning;  // role order, as kLaningKeys
    std::vector<std::string> picks;            // five heroes in role order; empty: the team's own draft
    struct StatRaise {
        int role = 0;   // 0 Top .. 4 ADC
        int stat = 1;   // 1 Agression .. 7 MentalStrength
        int times = 1;  // trainings finished
    };
    std::optional<StatRaise> raise;
    struct Signing {
        int role = 0;       // the player it replaces
        std::string name;   // for the figures' label only
        std::string stats;  // 21-digit stat string
    };
    std::optional<Signing> signing;

    bool changes_strategy() const;
    bool changes_anything() const;
};

// Whom both sides play.
struct Opponent {
    enum class Kind { Stored, Rank, Team };
    Kind kind = Kind::Stored;
    int rank = 0;      // Rank and Team: the computer's stats are drawn for this rank
    std::string name;  // Team: its name
};

struct LabSetup {
    vk::MemoryStore profile;  // the team as it is (a copy: the lab never writes the real profile)
    Opponent opponent;
    Variant variant;
    std::vector<std::string> picks;  // the team's own picks; empty: the space-key draft
    int matches = 200;               // per side
    std::uint64_t seed = 1;          // match i of each side uses seed + i
};

// Checks a setup before anything runs; empty when it is sound, else what is wrong in words.
std::string check(const LabSetup& setup);

// The variant's strategy keys written into `store` (the only part of a variant the team can take).
void apply_strategy(const Variant& v, vk::KeyValueStore& store);
// The whole variant (strategy, raised stat, signed player) written into a copy of the profile.
void apply_variant(const Variant& v, vk::MemoryStore& store);
// The opponent's keys written into a copy of the profile; the mode is Normal.
void apply_opponent(const Opponent& o, vk::MemoryStore& store);
// What one side of the comparison plays: base (false) or variant (true).
sim::SimOptions side_options(const LabSetup& setup, bool variant);

// 95 % Wilson score interval of a win share, as fractions.
std::pair<double, double> wilson(int wins, int n);

struct SideFigures {
    int matches = 0, wins = 0;
    double win_rate = 0, win_lo = 0, win_hi = 0;  // percent
    double median_minutes = 0, median_kills = 0, median_dragons = 0, median_barons = 0;
    std::vector<int> median_match_gold;  // the gold-difference curve of the median-length match
    nlohmann::json to_json() const;
};

struct LabFigures {
    SideFigures base, variant;
    double diff = 0, diff_lo = 0, diff_hi = 0;  // variant less base, percentage points, paired
    std::string verdict;
    nlohmann::json to_json() const;
};

// The figures of finished matches: base[i] and variant[i] played with the same seed.
LabFigures figures(const std::vector<sim::MatchOutcome>& base, const std::vector<sim::MatchOutcome>& variant);
// "the variant wins 6 points more often, 95 % sure it is between 2 and 10"
std::string verdict(double diff, double lo, double hi);

// A lab run on a job runner: one job per match. Progress, cancel and the result are read on the main
// thread; the figures are made there once the last match is handed back.
class LabRun {
  public:
    static std::shared_ptr<LabRun> start(LabSetup setup, vk::JobRunner& jobs);
    int total() const { return total_; }
    int done() const { return done_; }  // matches handed back
    bool finished() const { return done_ == total_; }
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // Once finished and not cancelled; else null. A match that failed to build puts its error here.
    const LabFigures* figures() const { return figures_ ? &*figures_ : nullptr; }
    const std::string& error() const { return error_; }

  private:
    LabSetup setup_;
    std::array<sim::SimOptions, 2> sides_;
    std::vector<sim::MatchOutcome> outcomes_[2];
    int total_ = 0, done_ = 0;
    std::atomic<bool> cancelled_{false};
    std::optional<LabFigures> figures_;
    std::string error_;
    void finish();
};

// Runs a whole lab on the calling thread's runner and waits (velkarn-sim, tests, benchmarks).
LabFigures run_and_wait(const LabSetup& setup, unsigned threads, std::string& error);

}  // namespace velkarn::lab
