/*
 * Measures what a change to a team is worth by playing the same seeds twice, once with the team as
 * it stands and once with the variant, and comparing the wins pair by pair. A setup is checked
 * first, then turned into one set of simulation options per side, each with its own copy of the
 * profile. Every match is a sliced job that writes its outcome into a slot reserved for its side
 * and seed. The last job to be counted as done turns the outcomes into figures, so these exist
 * only after a full run without errors.
 */
#include "velkarn/lab/lab.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "velkarn/profile/records.hpp"

namespace velkarn::lab {
namespace {

// Frames of a match played in one slice: about a hundred match seconds, a few milliseconds.
constexpr long long kFramesPerSlice = 300;

bool valid_stats(const std::string& s) {
    return s.size() == 21 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the list by value, so sorting leaves the caller's order alone. An even count averages the
// middle two: 10, 20, 30, 40 gives (20 + 30) / 2 = 25. The empty case must return early, as the
// even branch would index before the start.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double round1(double x) {
    return std::round(x * 10) / 10;
}

// An unfinished match counts as not won, whatever its winner field holds.
bool user_won(const sim::MatchOutcome& m) {
    return m.finished && m.winner == m.users_team;
}

// Kills, dragons and barons are totals of both teams in a match, not the user's share. With no
// matches every number stays 0 and the gold curve stays empty.
SideFigures side_figures(const std::vector<sim::MatchOutcome>& ms) {
    SideFigures f;
    f.matches = static_cast<int>(ms.size());
    std::vector<double> minutes, kills, dragons, barons;
    for (const auto& m : ms) {
        if (user_won(m)) ++f.wins;
        minutes.push_back(m.minutes);
        kills.push_back(m.kills[0] + m.kills[1]);
        dragons.push_back(m.dragons[0] + m.dragons[1]);
        barons.push_back(m.barons[0] + m.barons[1]);
    }
    const auto [lo, hi] = wilson(f.wins, f.matches);
    f.win_rate = f.matches ? round1(100.0 * f.wins / f.matches) : 0;
    f.win_lo = round1(100 * lo);
    f.win_hi = round1(100 * hi);
    f.median_minutes = std::round(median(minutes) * 100) / 100;
    f.median_kills = median(kills);
    f.median_dragons = median(dragons);
    f.median_barons = median(barons);
    if (!ms.empty()) {
        // The median match by length; the lower one of an even count, the lowest seed among equals.
        std::vector<std::size_t> order(ms.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return ms[a].minutes < ms[b].minutes; });
        // The order holds indices, so the outcomes themselves aren't moved. Lengths 30, 25, 30, 40
        // sort to indices 1, 0, 2, 3; position (4 - 1) / 2 = 1 picks match 0, the earlier of the
        // two 30s.
        f.median_match_gold = ms[order[(order.size() - 1) / 2]].gold_diff_by_minute;
    }
    return f;
}

}  // namespace

// Tests whether an option is set, not its value: a focus of 0 counts as a change, even if the team
// already plays that way.
bool Variant::changes_strategy() const {
    return grouping || focus || swap || jungle_start ||
           std::any_of(laning.begin(), laning.end(), [](const auto& l) { return l.has_value(); });
}

bool Variant::changes_anything() const {
    return changes_strategy() || !picks.empty() || raise || signing;
}

// Returns the first problem found, or an empty string for a usable setup. The apply functions
// below index tables by role without testing it again, so they depend on these ranges.
std::string check(const LabSetup& s) {
    if (s.matches < 1 || s.matches > 10000) return "the number of matches must be 1 to 10000";
    const Variant& v = s.variant;
    if (v.grouping && (*v.grouping < 10 || *v.grouping > 20 || *v.grouping % 2))
        return "grouping must be 10, 12 .. 20";
    if (v.focus && (*v.focus < 0 || *v.focus > 1)) return "focus must be 0 or 1";
    if (v.swap && (*v.swap < 0 || *v.swap > 1)) return "lane swap must be 0 or 1";
    if (v.jungle_start && (*v.jungle_start < 0 || *v.jungle_start > 7)) return "jungle start must be 0 to 7";
    for (std::size_t r = 0; r < 5; ++r) {
        const int top = r == 3 ? 1 : 2;  // the support has two styles
        if (v.laning[r] && (*v.laning[r] < 0 || *v.laning[r] > top))
            return std::string("the laning style of ") + kRoleInfix[r] + " must be 0 to " +
                   std::to_string(top);
    }
    if (!v.picks.empty() && v.picks.size() != 5) return "the picks must be five heroes in role order";
    if (!s.picks.empty() && s.picks.size() != 5) return "the team's picks must be five heroes in role order";
    if (v.raise && (v.raise->role < 0 || v.raise->role > 4 || v.raise->stat < 1 || v.raise->stat > 7 ||
                    v.raise->times < 1 || v.raise->times > 999))
        return "a raised stat needs a player 0 to 4, a stat 1 to 7 and 1 to 999 trainings";
    if (v.signing && (v.signing->role < 0 || v.signing->role > 4 || !valid_stats(v.signing->stats)))
        return "a signed player needs a role 0 to 4 and a 21-digit stat string";
    if (s.opponent.kind != Opponent::Kind::Stored && s.opponent.rank < 100)
        return "the opponent's rank must be at least 100";
    // A stored opponent is read from the profile itself, so its key has to exist; the rank in the
    // setup is ignored for this kind.
    if (s.opponent.kind == Opponent::Kind::Stored && s.profile.ints.count("EnemyRank") == 0)
        return "there is no stored opponent";
    return {};
}

// Writes only the options that are set; the rest keep the team's own values from the store.
void apply_strategy(const Variant& v, vk::KeyValueStore& store) {
    if (v.grouping) store.set_int("MyGrouping", *v.grouping);
    if (v.focus) store.set_int("MyFocus", *v.focus);
    if (v.swap) store.set_int("MySwap", *v.swap);
    if (v.jungle_start) store.set_int("MyJ1Laning", *v.jungle_start);
    for (std::size_t r = 0; r < 5; ++r)
        if (v.laning[r]) store.set_int(kLaningKeys[r], *v.laning[r]);
}

void apply_variant(const Variant& v, vk::MemoryStore& store) {
    apply_strategy(v, store);
    if (v.raise) {
        // As the trainings would leave it: one field step each, held at 999.
        const std::string key =
            std::string("My") + kRoleInfix[static_cast<std::size_t>(v.raise->role)] + "Stats";
        std::string stats = store.get_string(key);
        for (int i = 0; i < v.raise->times; ++i) stats = raise_stat(stats, v.raise->stat);
        store.set_string(key, stats);
    }
    // Comes after the raise, so when both name the same role the signed player's stats replace the
    // raised ones.
    if (v.signing) {
        const std::string my = std::string("My") + kRoleInfix[static_cast<std::size_t>(v.signing->role)];
        store.set_string(my + "Name", v.signing->name);
        store.set_string(my + "Stats", v.signing->stats);
    }
}

void apply_opponent(const Opponent& o, vk::MemoryStore& store) {
    // Normal mode: nothing in the copy plays as ranked or as a tournament stage.
    store.set_int("GameMode", 0);
    store.set_int("InATournament", 0);
    // The stored opponent's rank and name are already in the copied profile. The return must come
    // after the two mode keys, which are cleared for every kind of opponent.
    if (o.kind == Opponent::Kind::Stored) return;
    store.set_int("EnemyRank", o.rank);
    store.set_string("EnemyName", o.kind == Opponent::Kind::Team && !o.name.empty()
                                      ? o.name
                                      : "Rank " + std::to_string(o.rank) + " team");
}

// All changes go into the copy in o.profile, never into the setup. Both sides get the same
// opponent, and the variant's picks replace the team's only when given, so the variant is the sole
// difference between the sides.
sim::SimOptions side_options(const LabSetup& setup, bool variant) {
    sim::SimOptions o;
    o.profile = setup.profile;
    apply_opponent(setup.opponent, o.profile);
    o.picks = setup.picks;
    if (variant) {
        apply_variant(setup.variant, o.profile);
        if (!setup.variant.picks.empty()) o.picks = setup.variant.picks;
    }
    return o;
}

// Wilson's 95 % interval for a share of wins, as fractions of 1. For 5 wins in 10, d is 1.384, c
// 0.692 and r 0.365, giving about 0.237 to 0.763. Unlike the plain normal interval it keeps a
// width at 0 wins: 0 of 10 still reaches up to about 0.28.
std::pair<double, double> wilson(int wins, int n) {
    if (n == 0) return {0, 0};
    const double z = 1.96, p = static_cast<double>(wins) / n, nn = n;
    const double d = 1 + z * z / nn, c = p + z * z / (2 * nn);
    const double r = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn));
    return {(c - r) / d, (c + r) / d};
}

std::string verdict(double diff, double lo, double hi) {
    const auto pts = [](double x) {
        const long v = std::lround(std::fabs(x));
        return std::to_string(v) + (v == 1 ? " point" : " points");
    };
    const auto num = [](double x) { return std::to_string(std::lround(x)); };
    const std::string sure = ", 95 % sure it is between " + num(lo) + " and " + num(hi);
    // Anything that rounds to 0 points, such as 0.4, is reported as no difference. Past this line
    // the size is at least 1 and the sign gives the direction: -1.2 reads "1 point less often".
    if (std::lround(diff) == 0) return "the variant wins about as often" + sure;
    return "the variant wins " + pts(diff) + (diff > 0 ? " more often" : " less often") + sure;
}

nlohmann::json SideFigures::to_json() const {
    return {{"matches", matches},
            {"wins", wins},
            {"win_rate_pct", win_rate},
            {"win_rate_ci95_pct", {win_lo, win_hi}},
            {"median_minutes", median_minutes},
            {"median_kills", median_kills},
            {"median_dragons", median_dragons},
            {"median_barons", median_barons},
            {"median_match_gold_diff", median_match_gold}};
}

nlohmann::json LabFigures::to_json() const {
    return {{"team", base.to_json()},
            {"variant", variant.to_json()},
            {"difference_pct_points", diff},
            {"difference_ci95_pct_points", {diff_lo, diff_hi}},
            {"verdict", verdict}};
}

LabFigures figures(const std::vector<sim::MatchOutcome>& base,
                   const std::vector<sim::MatchOutcome>& variant) {
    LabFigures f;
    f.base = side_figures(base);
    f.variant = side_figures(variant);
    // Paired: each seed's win of the variant less the team's (-1, 0 or 1); mean and normal interval.
    const std::size_t n = std::min(base.size(), variant.size());
    if (n > 0) {
        double sum = 0, sq = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Index i must be the same seed in both lists; LabRun fills them that way.
            const double d = (user_won(variant[i]) ? 1.0 : 0.0) - (user_won(base[i]) ? 1.0 : 0.0);
            sum += d;
            sq += d * d;
        }
        const double nn = static_cast<double>(n), mean = sum / nn;
        // Sample variance from the running sums. Differences 1, 0, 0, 0 give mean 0.25 and
        // variance (1 - 0.25) / 3 = 0.25, so half is 1.96 * 0.25 = 0.49 and the result 25 points,
        // from -24 to 74. The max below stops a tiny negative rounding error from reaching the
        // square root.
        const double var = n > 1 ? (sq - nn * mean * mean) / (nn - 1) : 0;
        const double half = 1.96 * std::sqrt(std::max(var, 0.0) / nn);
        f.diff = round1(100 * mean);
        f.diff_lo = round1(100 * (mean - half));
        f.diff_hi = round1(100 * (mean + half));
    }
    f.verdict = verdict(f.diff, f.diff_lo, f.diff_hi);
    return f;
}

std::shared_ptr<LabRun> LabRun::start(LabSetup setup, vk::JobRunner& jobs) {
    auto run = std::make_shared<LabRun>();
    run->setup_ = std::move(setup);
    run->error_ = check(run->setup_);
    if (!run->error_.empty()) return run;  // total 0: finished at once, with the error and no figures
    // Options and outcome slots must be complete before the first job is submitted, because jobs
    // may start at once and write into the vectors by index.
    for (int side = 0; side < 2; ++side) {
        run->sides_[static_cast<std::size_t>(side)] = side_options(run->setup_, side == 1);
        run->outcomes_[side].resize(static_cast<std::size_t>(run->setup_.matches));
    }
    run->total_ = 2 * run->setup_.matches;
    // Both sides of a seed one after the other, so a cancelled or half-done run is still paired.
    // Each match in slices, so a runner without threads can stop between them for a frame.
    for (int i = 0; i < run->setup_.matches; ++i)
        for (int side = 0; side < 2; ++side) {
            // Carries the match from one slice to the next. The extra shared_ptr keeps the lambda
            // copyable, which a bare unique_ptr would prevent. The match is built in its first
            // slice, so up to 20000 queued jobs hold only empty pointers.
            auto match = std::make_shared<std::unique_ptr<sim::MatchRun>>();
            jobs.submit_steps(
                [run, side, i, match] {
                    // False ends the job, true asks for another slice. A cancelled match leaves
                    // its outcome slot at the default.
                    if (run->cancelled_) return false;
                    const auto s = static_cast<std::size_t>(side);
                    if (!*match)
                        *match = std::make_unique<sim::MatchRun>(
                            run->sides_[s], run->setup_.seed + static_cast<std::uint64_t>(i));
                    if ((*match)->step(kFramesPerSlice)) return true;
                    run->outcomes_[side][static_cast<std::size_t>(i)] = std::move((*match)->outcome());
                    match->reset();
                    return false;
                },
                [run] {
                    // The jobs hold the run by shared_ptr, so it outlives a caller that drops it.
                    // Only the increment that reaches the total calls finish.
                    if (++run->done_ == run->total_) run->finish();
                });
        }
    return run;
}

// One failed match withholds all figures: the first error found, team side before variant and then
// by seed, is kept instead. A cancelled run ends with neither.
void LabRun::finish() {
    if (cancelled_) return;
    for (const auto& side : outcomes_)
        for (const auto& m : side)
            if (!m.error.empty()) {
                error_ = m.error;
                return;
            }
    figures_ = lab::figures(outcomes_[0], outcomes_[1]);
}

// Blocks until the run is over. A refused setup or a failed match gives default figures, so read
// error before trusting the numbers.
LabFigures run_and_wait(const LabSetup& setup, unsigned threads, std::string& error) {
    vk::ThreadJobRunner jobs(threads);
    auto run = LabRun::start(setup, jobs);
    jobs.wait_idle();
    jobs.poll();
    error = run->error();
    return run->figures() ? *run->figures() : LabFigures{};
}

}  // namespace velkarn::lab
