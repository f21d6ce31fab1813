// velkarn-sim: runs whole matches headless at full CPU speed and prints one JSON object per match,
// then (for several matches) a summary. Deterministic by seed: match i uses seed + i whatever the
// number of jobs, and jobs are separate processes, so no match shares anything with another.
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "sim_core.hpp"
#include "velkarn/lab/lab.hpp"
#include "velkarn/profile/profile_store.hpp"
#include "velkarn/profile/records.hpp"

namespace {

using velkarn::sim::MatchOutcome;
using velkarn::sim::SimOptions;

// The matches' JSON objects in index order, and the elapsed seconds of the whole batch including
// starting jobs, parsing and sorting. The time of a single match is in its own object, under
// cpu_ms.
struct Batch {
    std::vector<nlohmann::json> results;
    double seconds = 0;
};

// Runs matches first, first + step, ... below n, one JSON line each into `out`.
void run_share(const SimOptions& o, std::uint64_t seed, int first, int step, int n, bool events,
               std::FILE* out) {
    // Shares interleave: with step 3 and n 8, first 1 plays matches 1, 4 and 7, and firsts 0 to 2
    // together cover each index once. The seed depends on i alone, so how the matches are split
    // does not change them.
    for (int i = first; i < n; i += step) {
        const auto t0 = std::chrono::steady_clock::now();
        MatchOutcome m = velkarn::sim::run_match(o, seed + static_cast<std::uint64_t>(i));
        // This is elapsed time on the steady clock, so time spent waiting for a core counts too.
        // Running more jobs than there are free cores raises it.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        nlohmann::json j = m.to_json(events);
        j["index"] = i;
        j["cpu_ms"] = std::round(ms * 10) / 10;
        // dump() without an indent escapes newlines inside strings, so a match stays on one line.
        // run_batch relies on this when it cuts the text apart with getline.
        const std::string line = j.dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
    }
}

// Plays n matches and fills batch in index order. With one job they run in this process; otherwise
// the work is split over forked children that send their lines back through pipes. When it returns
// false, err says why and batch has not been touched.
bool run_batch(const SimOptions& o, std::uint64_t seed, int n, int jobs, bool events, Batch& batch,
               std::string& err) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    if (jobs <= 1) {
        // run_share writes to a FILE, and here the same process reads the text back afterwards. A
        // pipe would block the writer for good once it was full, as nobody would be reading; a
        // temporary file has no such limit and disappears when closed.
        std::FILE* tmp = std::tmpfile();
        if (!tmp) {
            err = "cannot make a temporary file";
            return false;
        }
        run_share(o, seed, 0, 1, n, events, tmp);
        // The position is at the end after writing, so reading would find nothing without this. C
        // also requires a repositioning or a flush between writing and reading on the same stream.
        std::rewind(tmp);
        char buf[1 << 16];
        std::string acc;
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) acc.append(buf, got);
        std::fclose(tmp);
        std::istringstream in(acc);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    } else {
        std::vector<std::pair<pid_t, int>> kids;
        // main passes at most as many jobs as there are matches, so each child has at least one
        // match to play. Child j takes the share that starts at index j.
        for (int j = 0; j < jobs; ++j) {
            int fd[2];
            // The pipe has to exist before the fork so that both processes hold its ends.
            if (pipe(fd) != 0) {
                err = "cannot make a pipe";
                return false;
            }
            const pid_t pid = fork();
            if (pid < 0) {
                err = "cannot start a job";
                return false;
            }
            // The child closes the read end it does not use, plays its share and leaves with
            // _exit. That skips the exit handlers and does not flush stdio buffers copied from the
            // parent, which could otherwise print twice. The fclose before it is what sends the
            // last buffered output.
            if (pid == 0) {
                close(fd[0]);
                std::FILE* w = fdopen(fd[1], "w");
                run_share(o, seed, j, jobs, n, events, w);
                std::fclose(w);
                _exit(0);
            }
            // read reports end of file only when no process holds the write end any more, so
            // keeping this copy open would hang the reading loop below. Closing it before the next
            // fork also keeps later children from inheriting it.
            close(fd[1]);
            kids.emplace_back(pid, fd[0]);
        }
        // Children are drained one after another. A later child may fill its pipe and pause until
        // its turn comes, which slows it but loses nothing.
        for (auto& [pid, rfd] : kids) {
            std::string acc;
            char buf[1 << 16];
            ssize_t got;
            while ((got = read(rfd, buf, sizeof buf)) > 0) acc.append(buf, static_cast<std::size_t>(got));
            close(rfd);
            int status = 0;
            // Waiting comes after reading to the end: a child blocked on a full pipe could never
            // exit, so waiting first could deadlock.
            waitpid(pid, &status, 0);
            // A child that was killed by a signal or exited with another code may have sent just
            // part of its share, so the whole batch fails rather than giving figures over fewer
            // matches.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                err = "a job failed";
                return false;
            }
            std::istringstream in(acc);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        }
    }
    for (auto& l : lines) batch.results.push_back(nlohmann::json::parse(l));
    // Lines arrive grouped by job: two jobs and four matches give 0, 2, 1, 3. Sorting by index
    // makes the order the same for any number of jobs, and main's --save-result reads the first
    // element.
    std::sort(batch.results.begin(), batch.results.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["index"] < b["index"]; });
    batch.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return true;
}

// Percentile with linear interpolation between neighbours; p runs from 0 to 1. For 10, 20, 40 and
// p 0.9 the position is 1.8, so the result is 20 + (40 - 20) * 0.8 = 36. The vector is taken by
// value because it gets sorted, and an empty one gives 0, which the summary then shows for events
// that never happened.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double pos = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    // Capping at the last index keeps p = 1 and single-value vectors inside the array.
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// Wilson score interval at 95 %.
using velkarn::lab::wilson;

// Makes the summary in two passes over the results: first the outcomes and counts, then the
// spreads of kills, times and gold. It reads the fields without checking for most of them, so it
// must get complete results; main stops on any result with an error before calling it.
nlohmann::json summary(const Batch& b, double cap) {
    const int n = static_cast<int>(b.results.size());
    int finished = 0, user_wins = 0, blue_wins = 0, in_window = 0, capped = 0;
    int with_kills = 0, with_towers = 0, with_inhibs = 0, with_dragon = 0, with_baron = 0, with_group = 0;
    std::vector<double> minutes, cpu;
    double match_minutes = 0;
    for (const auto& r : b.results) {
        const bool fin = r["finished"].get<bool>();
        const double m = r["duration_minutes"].get<double>();
        // Capped matches add their minutes too, because this total is set against the time spent
        // on all matches in times_real_time.
        match_minutes += m;
        cpu.push_back(r["cpu_ms"].get<double>());
        auto both = [&](const char* k) { return r[k]["blue"].get<int>() + r[k]["red"].get<int>(); };
        if (both("kills") > 0) ++with_kills;
        if (both("towers") > 0) ++with_towers;
        if (both("inhibitors") > 0) ++with_inhibs;
        if (both("dragons") > 0) ++with_dragon;
        if (both("barons") > 0) ++with_baron;
        if (both("groupings") > 0) ++with_group;
        // A capped match has already been counted for kills, towers and the like, but from here on
        // it adds nothing to durations, wins or the 18 to 40 minute window.
        if (!fin) {
            ++capped;
            continue;
        }
        ++finished;
        minutes.push_back(m);
        if (r["user_won"].get<bool>()) ++user_wins;
        if (r["winner"] == "blue") ++blue_wins;
        if (m >= 18 && m <= 40) ++in_window;
    }
    // Percent of all matches with one decimal: 1 of 3 gives 333.3, rounded to 333, then 33.3. No
    // matches gives 0 instead of a division by zero.
    auto share = [n](int k) { return n ? std::round(1000.0 * k / n) / 10 : 0.0; };
    // The interval is taken over all n matches, as is the win rate below, so a capped match counts
    // as one the user did not win.
    auto [lo, hi] = wilson(user_wins, n);
    nlohmann::json s;
    s["matches"] = n;
    s["finished"] = finished;
    s["capped_share_pct"] = share(capped);
    s["cap_minutes"] = cap;
    s["user_win_rate_pct"] = share(user_wins);
    s["user_win_rate_ci95_pct"] = {std::round(lo * 1000) / 10, std::round(hi * 1000) / 10};
    // Unlike the user's rate, this one is over finished matches. With 10 matches, 8 finished and 4
    // won by Blue it shows 50.0, while 4 user wins would show 40.0. The two rates therefore have
    // different bases when matches are capped.
    s["blue_win_rate_pct"] = finished ? std::round(1000.0 * blue_wins / finished) / 10 : 0.0;
    s["nexus_in_18_to_40_min_pct"] = share(in_window);
    s["duration_minutes"] = {
        {"p10", percentile(minutes, 0.1)},
        {"p50", percentile(minutes, 0.5)},
        {"p90", percentile(minutes, 0.9)},
        {"max", minutes.empty() ? 0.0 : *std::max_element(minutes.begin(), minutes.end())}};
    s["matches_with_pct"] = {{"kills", share(with_kills)},       {"towers", share(with_towers)},
                             {"inhibitors", share(with_inhibs)}, {"dragon", share(with_dragon)},
                             {"baron", share(with_baron)},       {"grouping", share(with_group)}};
    // Fights, gold and objectives as a player reads them.
    std::vector<double> kills, first_death, first_tower, first_dragon, first_baron, gold_end, gold_richer;
    std::vector<double> jungle_cs, jungle_level;
    int no_kill = 0;
    double tower_in_kills = 0;
    for (const auto& r : b.results) {
        const int k = r["kills"]["blue"].get<int>() + r["kills"]["red"].get<int>();
        kills.push_back(k);
        if (k == 0) ++no_kill;
        // Takes a time only if the match has one, so the spreads of first events describe the
        // matches in which the event happened, not the whole batch.
        auto when = [&r](const char* key, std::vector<double>& out) {
            if (r.contains(key) && r[key].is_number()) out.push_back(r[key].get<double>());
        };
        when("first_death_minutes", first_death);
        when("first_tower_minutes", first_tower);
        when("first_dragon_minutes", first_dragon);
        when("first_baron_minutes", first_baron);
        const double gb = r["shown_gold"]["blue"].get<double>(), gr = r["shown_gold"]["red"].get<double>();
        // Both sides go in as separate samples, two per match, so the p50 is that of a typical
        // side. gold_richer gets one sample per match, the larger of the two.
        gold_end.push_back(gb);
        gold_end.push_back(gr);
        gold_richer.push_back(std::max(gb, gr));
        // Results without this entry are skipped, so the jungler figures rest on the matches that
        // have it, with both sides as separate samples.
        if (r.contains("jungler_at_10"))
            for (const char* side : {"blue", "red"}) {
                jungle_cs.push_back(r["jungler_at_10"]["cs"][side].get<double>());
                jungle_level.push_back(r["jungler_at_10"]["level"][side].get<double>());
            }
        // The largest value over the batch, not an average: a single match with an outsized bounty
        // shows up here.
        tower_in_kills = std::max(tower_in_kills, r["tower_bounty_in_kills"].get<double>());
    }
    auto spread = [](const std::vector<double>& v) {
        return nlohmann::json{
            {"p10", percentile(v, 0.1)}, {"p50", percentile(v, 0.5)}, {"p90", percentile(v, 0.9)}};
    };
    s["kills_total"] = spread(kills);
    s["no_kill_pct"] = share(no_kill);
    s["first_death_minutes"] = spread(first_death);
    s["first_tower_minutes"] = spread(first_tower);
    s["first_dragon_minutes"] = spread(first_dragon);
    s["first_baron_minutes"] = spread(first_baron);
    s["tower_bounty_in_kills"] = tower_in_kills;
    s["side_gold_at_end"] = {{"p50", percentile(gold_end, 0.5)},
                             {"richer_p50", percentile(gold_richer, 0.5)},
                             {"richer_p90", percentile(gold_richer, 0.9)}};
    s["jungler_at_10_min"] = {{"cs_p50", percentile(jungle_cs, 0.5)},
                              {"level_p50", percentile(jungle_level, 0.5)},
                              {"cs_p10", percentile(jungle_cs, 0.1)},
                              {"level_p10", percentile(jungle_level, 0.1)}};
    double cpu_sum = 0;
    for (double c : cpu) cpu_sum += c;
    const double per_match_ms = n ? cpu_sum / n : 0;
    s["cpu_ms_per_match"] = std::round(per_match_ms * 10) / 10;
    // 10000 / ms, rounded and divided by 10, gives matches per second with one decimal: 250 ms per
    // match gives 40, then 4.0.
    s["matches_per_second_one_core"] = per_match_ms > 0 ? std::round(10000.0 / per_match_ms) / 10 : 0.0;
    // At game speed 1 a match minute takes 6 real seconds.
    const double real_ms = n ? match_minutes / n * 6000 : 0;
    s["times_real_time"] = per_match_ms > 0 ? std::round(real_ms / per_match_ms) : 0.0;
    s["wall_seconds"] = std::round(b.seconds * 100) / 100;
    return s;
}

// Empty pieces are kept: "a,,b" gives three pieces, a trailing separator adds an empty last one,
// and an empty string gives one empty piece. Callers that check the number of pieces thus notice a
// missing value.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Seven stats with fields of 0 to 999 make 3 digits each, 21 in all. Any other length would shift
// the fields against the stats.
bool valid_stat_string(const std::string& s) {
    return s.size() == 21 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts a string only if the whole of it is read as a number: "12" gives 12, while "12x", an
// empty string and a value too large for int give nullopt. stoi itself allows a sign and leading
// spaces.
std::optional<int> to_int(const std::string& s) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        if (used == s.size()) return v;
    } catch (...) {
    }
    return std::nullopt;
}

// Returns 2, the exit code for bad input, so callers can write "return lab_error(...)". A run that
// fails after valid input gives 1 instead.
int lab_error(const std::string& what) {
    std::cerr << "velkarn-sim: --lab: " << what << "\n";
    return 2;
}

// Runs the lab over the profile the other options made and prints its figures as one JSON object.
int run_lab(const SimOptions& o, int matches, int jobs, std::uint64_t seed, std::optional<int> vs_rank,
            const std::string& vs_team, std::optional<int> grouping, std::optional<int> swap,
            std::optional<int> focus, std::optional<int> jungle, const std::string& laning,
            const std::string& picks, const std::string& train, const std::string& sign) {
    namespace lab = velkarn::lab;
    lab::LabSetup setup;
    setup.profile = o.profile;
    setup.picks = o.picks;
    setup.matches = matches;
    setup.seed = seed;
    // When both --vs-rank and --vs-team are given, the team wins because it is set second. With
    // neither, setup.opponent keeps its default.
    if (vs_rank) setup.opponent = {lab::Opponent::Kind::Rank, *vs_rank, ""};
    if (!vs_team.empty()) {
        // The last colon separates the rank, so a team name may contain colons itself: "A:B:300"
        // is team "A:B" at rank 300. Without a colon, rank is empty and the error below is
        // returned before colon is used to cut the name.
        const auto colon = vs_team.rfind(':');
        const auto rank = colon == std::string::npos ? std::nullopt : to_int(vs_team.substr(colon + 1));
        if (!rank) return lab_error("--vs-team takes NAME:RANK");
        setup.opponent = {lab::Opponent::Kind::Team, *rank, vs_team.substr(0, colon)};
    }
    auto& v = setup.variant;
    v.grouping = grouping, v.swap = swap, v.focus = focus, v.jungle_start = jungle;
    if (!laning.empty()) {
        const auto parts = split(laning, ',');
        if (parts.size() != 5) return lab_error("--variant-laning takes five values joined by ','");
        for (std::size_t r = 0; r < 5; ++r) {
            // A "-" leaves that style unset in the variant: "-,2,-,-,0" sets just the second and
            // fifth. An empty piece is not the same and ends in the error below.
            if (parts[r] == "-") continue;
            v.laning[r] = to_int(parts[r]);
            if (!v.laning[r]) return lab_error("--variant-laning: \"" + parts[r] + "\" is not an integer");
        }
    }
    if (!picks.empty()) v.picks = split(picks, ',');
    if (!train.empty()) {
        const auto parts = split(train, ':');
        // The size tests guard the accesses to parts, because split may return a single piece.
        // TIMES may be left out and is then 1, but if present it must be a number.
        const auto role = parts.size() >= 2 ? to_int(parts[0]) : std::nullopt;
        const auto stat = parts.size() >= 2 ? to_int(parts[1]) : std::nullopt;
        const auto times = parts.size() == 3 ? to_int(parts[2]) : std::optional<int>(1);
        if (!role || !stat || !times || parts.size() > 3)
            return lab_error("--variant-train takes ROLE:STAT[:TIMES]");
        // The role goes from 1-based on the command line to 0-based, while the stat stays 1-based:
        // "2:3" becomes role 1, stat 3, one time.
        v.raise = lab::Variant::StatRaise{*role - 1, *stat, *times};
    }
    // Same role conversion as above. The name is the third piece, so it cannot contain a colon:
    // that would make four pieces and be refused.
    if (!sign.empty()) {
        const auto parts = split(sign, ':');
        const auto role = parts.size() >= 2 ? to_int(parts[0]) : std::nullopt;
        if (!role || parts.size() > 3) return lab_error("--variant-sign takes ROLE:STATS[:NAME]");
        v.signing =
            lab::Variant::Signing{*role - 1, parts.size() == 3 ? parts[2] : "Signed player", parts[1]};
    }
    // Checks the finished setup before any match is played. A non-empty text is the complaint and
    // ends with code 2, whereas an error from the run itself ends with 1.
    if (const std::string bad = lab::check(setup); !bad.empty()) return lab_error(bad);
    const auto t0 = std::chrono::steady_clock::now();
    std::string err;
    const lab::LabFigures f = lab::run_and_wait(setup, static_cast<unsigned>(jobs), err);
    if (!err.empty()) {
        std::cerr << "velkarn-sim: " << err << "\n";
        return 1;
    }
    nlohmann::json out = f.to_json();
    out["seed"] = seed;
    out["matches_per_side"] = matches;
    out["threads"] = jobs;
    out["wall_seconds"] =
        std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 100) / 100;
    std::cout << nlohmann::json{{"lab", out}}.dump(2) << "\n";
    return 0;
}

// What each stat does, measured: the user's five drawn as for a computer team of `rank` against one
// of that rank, then the same seeds with one stat set as a stat-string field of `value` on all five.
// Writes `file` (the game's stat tooltips read it): each stat's win rate, its paired change against
// none raised, and the tooltip made of the stat's description (kept from the file) and its figures.
int run_stat_effects(SimOptions o, const std::string& file, int matches, int jobs, std::uint64_t seed,
                     int rank, int value) {
    namespace lab = velkarn::lab;
    nlohmann::json old = nlohmann::json::object();
    if (std::ifstream in(file); in) {
        // With false as the last argument a syntax error gives a discarded value instead of an
        // exception, and is_object() then turns it down. A file that does not exist yet is fine:
        // old stays an empty object and the stats start without descriptions.
        old = nlohmann::json::parse(in, nullptr, false);
        if (!old.is_object() || !old.contains("stats") || !old["stats"].is_array()) {
            std::cerr << "velkarn-sim: --stat-effects: " << file
                      << " is not a stat-effects file; its descriptions would be lost\n";
            return 2;
        }
    }
    // o is a copy, so these changes stay in this function. The user's five are drawn for the same
    // rank as the opponent's, and the mode is set to what main writes for "normal", whatever the
    // loaded profile held.
    o.user_rank_stats = rank;
    o.profile.set_int("EnemyRank", rank);
    o.profile.set_int("GameMode", 0);
    o.profile.set_int("InATournament", 0);
    const auto t0 = std::chrono::steady_clock::now();
    // Row 0 is the baseline and row s has stat s raised. All slots exist before the jobs start, so
    // each job writes its own element and nothing is moved or shared between threads.
    std::vector<std::vector<MatchOutcome>> out(1 + velkarn::kStatCount,
                                               std::vector<MatchOutcome>(static_cast<std::size_t>(matches)));
    std::vector<SimOptions> sides(out.size(), o);
    // Rows count stats from 1 but user_stat_field counts from 0, hence the - 1: row 3 raises field
    // 2.
    for (std::size_t s = 1; s < sides.size(); ++s)
        sides[s].user_stat_field = std::pair{static_cast<int>(s) - 1, value};
    {
        vk::ThreadJobRunner runner(static_cast<unsigned>(jobs));
        // Match i has the same seed on all sides, which makes the comparison with the baseline a
        // paired one. With seven stats, 2000 matches mean 8 * 2000 = 16000 runs.
        for (int i = 0; i < matches; ++i)
            for (std::size_t s = 0; s < sides.size(); ++s)
                runner.submit(
                    [&, s, i] {
                        // s and i are captured by value because the loops move on before the job
                        // runs. Everything else is by reference and must outlive the jobs.
                        out[s][static_cast<std::size_t>(i)] =
                            velkarn::sim::run_match(sides[s], seed + static_cast<std::uint64_t>(i));
                    },
                    {});
        // Nothing may read out before this returns, as jobs may still be writing to it.
        runner.wait_idle();
    }
    for (const auto& side : out)
        for (const auto& m : side)
            if (!m.error.empty()) {
                std::cerr << "velkarn-sim: " << m.error << "\n";
                return 1;
            }
    // The plus sign is printed as well, so a gain reads as a change and not as a rate: 2.34 gives
    // "+2.3".
    const auto signed_pts = [](double x) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%+.1f", x);
        return std::string(buf);
    };
    nlohmann::json doc;
    doc["about"] = "What each stat does, measured by velkarn-sim: the team's five drawn as for rank " +
                   std::to_string(rank) + " against rank " + std::to_string(rank) + ", with one stat at " +
                   std::to_string(value) +
                   " on all five, over the same seeds as without it. Made by the "
                   "command below; only the descriptions are written by hand.";
    doc["command"] = "velkarn-sim --stat-effects " + file + " --matches " + std::to_string(matches) +
                     " --seed " + std::to_string(seed) + " --enemy-rank " + std::to_string(rank) +
                     " --stat-value " + std::to_string(value);
    doc["matches"] = matches;
    // The baseline is compared with itself just to get its own win rate and interval, so the
    // second argument does not matter here.
    const lab::SideFigures base = lab::figures(out[0], out[0]).base;
    doc["baseline"] = {{"wins_pct", base.win_rate}, {"ci95", {base.win_lo, base.win_hi}}};
    doc["stats"] = nlohmann::json::array();
    for (int stat = 1; stat <= velkarn::kStatCount; ++stat) {
        const std::string name(velkarn::stat_name(stat));
        // Stays empty when the old file has no entry of this name; the label then falls back to
        // the stat's name and the description to nothing. Entries are matched by name, so their
        // order in the file is free.
        nlohmann::json was = nlohmann::json::object();
        for (const auto& e : old.value("stats", nlohmann::json::array()))
            if (e.is_object() && e.value("name", "") == name) was = e;
        const std::string label = was.value("label", name), does = was.value("does", "");
        const lab::LabFigures f = lab::figures(out[0], out[static_cast<std::size_t>(stat)]);
        char figures[200];
        std::snprintf(figures, sizeof figures,
                      "Measured: five players at %d win %.1f %% against rank %d, %s points against none "
                      "raised (95 %%: %s to %s).",
                      value, f.variant.win_rate, rank, signed_pts(f.diff).c_str(),
                      signed_pts(f.diff_lo).c_str(), signed_pts(f.diff_hi).c_str());
        // The tip adds ". " after a description, so the text in the file should not end with a
        // full stop of its own. Without a description the tip goes straight from the label to the
        // figures.
        doc["stats"].push_back({{"name", name},
                                {"label", label},
                                {"does", does},
                                {"wins_pct", f.variant.win_rate},
                                {"ci95", {f.variant.win_lo, f.variant.win_hi}},
                                {"change_pts", f.diff},
                                {"change_ci95", {f.diff_lo, f.diff_hi}},
                                {"tip", label + ": " + (does.empty() ? "" : does + ". ") + figures}});
    }
    // Written whole or not at all: the game must never read half a file.
    const std::string tmp = file + ".tmp";
    {
        std::ofstream w(tmp, std::ios::trunc);
        w << doc.dump(1) << "\n";
        if (!w) {
            std::cerr << "velkarn-sim: cannot write " << tmp << "\n";
            return 1;
        }
    }
    std::error_code ec;
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in a single step. The error_code form reports a failure without
    // throwing, and the old file is then still there.
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::cerr << "velkarn-sim: cannot replace " << file << ": " << ec.message() << "\n";
        return 1;
    }
    // The time goes into the printed copy and not into the file, whose content then does not vary
    // with the speed of the machine.
    nlohmann::json shown = doc;
    shown["wall_seconds"] =
        std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 100) / 100;
    std::cout << nlohmann::json{{"stat_effects", shown}}.dump(2) << "\n";
    return 0;
}

}  // namespace

// Options are laid over a profile held in memory, and then one of three runs follows: stat
// effects, the lab, or a plain batch. Bad input found here ends with code 2 and a failed run with
// 1, with the message on stderr so that stdout carries JSON.
int main(int argc, char** argv) {
    CLI::App app{"velkarn-sim: whole matches headless, deterministic by seed, JSON out"};
    std::uint64_t seed = 1;
    int matches = 1, jobs = 1;
    std::string profile_file, user_stats, mode = "normal", picks, out_mode = "all";
    std::optional<int> user_stat_all, user_rank_stats, my_rank, enemy_rank, grouping, swap, focus,
        jungle_start;
    std::optional<int> enemy_grouping, enemy_swap;
    std::string laning;
    double cap = 90, fps = 30;
    bool events = false, save = false, mirror = false;
    std::string stat_field;
    app.add_option("--seed", seed, "seed of the first match; match i uses seed + i");
    app.add_option("--matches", matches, "number of matches")->check(CLI::PositiveNumber);
    app.add_option("--jobs", jobs, "parallel jobs (processes); results do not depend on it")
        ->check(CLI::Range(1, 64));
    app.add_option("--profile", profile_file,
                   "read the user's team, strategy and opponent from this profile file");
    app.add_option("--save-result", save, "write the result keys of the (single) match back to --profile")
        ->default_val(false);
    app.add_option("--user-stats", user_stats,
                   "the user's players' stat strings: one 21-digit string for all, or five joined by ','");
    app.add_option("--user-stat", user_stat_all,
                   "every stat of every user's player at this value (0 to 999)");
    app.add_option("--user-rank-stats", user_rank_stats,
                   "give the user's heroes stats drawn as for a computer team of this rank (simulator only)");
    app.add_option("--my-rank", my_rank, "the user's rank value");
    app.add_option("--enemy-rank", enemy_rank,
                   "the opponent's rank value (the computer draws its stats from it)");
    app.add_option("--mode", mode, "normal, ranked or tournament")
        ->check(CLI::IsMember({"normal", "ranked", "tournament"}));
    app.add_option("--grouping", grouping, "the user's grouping time in match minutes");
    app.add_option("--swap", swap, "the user's lane swap (0 or 1)");
    app.add_option("--focus", focus, "the user's team focus");
    app.add_option("--laning", laning, "laning styles of Top,Jungle,Mid,Support,ADC (five integers)");
    app.add_option("--jungle-start", jungle_start, "the jungler's first camp (0 to 7)");
    app.add_option("--enemy-grouping", enemy_grouping,
                   "the computer's grouping time in match minutes (default: drawn)");
    app.add_option("--enemy-swap", enemy_swap, "the computer's lane swap, 0 or 1 (default: drawn)")
        ->check(CLI::Range(0, 1));
    app.add_flag("--mirror-strategy", mirror,
                 "the computer plays the user's strategy (grouping, swap, laning styles, first camp)");
    app.add_option(
        "--user-stat-field", stat_field,
        "one stat of every user's player as a stat-string field of this value: NAME=VALUE, NAME one "
        "of Agression, LastHitting, GameKnowledge, TeamFighting, Laning, Leadership, MentalStrength");
    app.add_option("--picks", picks,
                   "the user's five heroes in role order, joined by ','; default: the space-key draft");
    app.add_option("--cap", cap, "match-clock cap in minutes; a match reaching it is unfinished")
        ->check(CLI::PositiveNumber);
    app.add_option("--fps", fps, "frames per scaled second")->check(CLI::Range(10.0, 240.0));
    app.add_flag("--events", events, "include each match's event log");
    app.add_option("--output", out_mode, "all (matches and summary), matches, or summary")
        ->check(CLI::IsMember({"all", "matches", "summary"}));
    // The strategy lab: the team as it is against a variant, the same seeds on both sides.
    bool lab = false;
    std::optional<int> vs_rank, v_grouping, v_swap, v_focus, v_jungle;
    std::string vs_team, v_laning, v_picks, v_train, v_sign;
    app.add_flag(
        "--lab", lab,
        "compare the team with a variant (the --variant-* options) over --matches paired matches per "
        "side (default 200) on --jobs threads; prints the lab's figures");
    app.add_option("--vs-rank", vs_rank,
                   "lab: play a computer team of this rank (default: the stored opponent)");
    app.add_option("--vs-team", vs_team, "lab: play a ladder team, NAME:RANK");
    app.add_option("--variant-grouping", v_grouping, "lab: the variant's grouping time");
    app.add_option("--variant-swap", v_swap, "lab: the variant's lane swap (0 or 1)");
    app.add_option("--variant-focus", v_focus, "lab: the variant's focus (0 or 1)");
    app.add_option("--variant-jungle-start", v_jungle, "lab: the variant's first camp (0 to 7)");
    app.add_option("--variant-laning", v_laning,
                   "lab: the variant's laning styles, five integers (- keeps one)");
    app.add_option("--variant-picks", v_picks, "lab: the variant's five heroes in role order");
    app.add_option(
        "--variant-train", v_train,
        "lab: ROLE:STAT[:TIMES], a stat raised as TIMES finished trainings would (ROLE 1 Top .. 5 ADC, "
        "STAT 1 Agression .. 7 MentalStrength)");
    app.add_option("--variant-sign", v_sign,
                   "lab: ROLE:STATS[:NAME], a player with this stat string in place of ROLE's");
    std::string stat_effects;
    int stat_value = 20;
    app.add_option("--stat-effects", stat_effects,
                   "measure what each stat does (--matches per stat, default 2000, against --enemy-rank, "
                   "default 300) and write the game's stat tooltips to this file, keeping its descriptions");
    app.add_option("--stat-value", stat_value, "--stat-effects: the raised stat's value")
        ->check(CLI::Range(0, 999));
    // This macro contains a return: after a parse error or --help, main ends here.
    CLI11_PARSE(app, argc, argv);
    // spdlog's default logger writes to stdout, where the JSON goes, so info lines would mix with
    // the output.
    spdlog::set_level(spdlog::level::warn);

    SimOptions o;
    o.profile = velkarn::sim::default_profile();
    if (!profile_file.empty()) {
        // Read without touching the file: a missing or damaged profile is an error, never replaced.
        std::string err;
        auto dump = velkarn::read_profile_dump(profile_file, err);
        vk::MemoryStore loaded;
        if (!dump || !velkarn::sim::load_profile_dump(*dump, loaded, err)) {
            std::cerr << "velkarn-sim: cannot read the profile " << profile_file << ": " << err << "\n";
            return 2;
        }
        // The loaded profile replaces the default one whole; the two are not merged.
        o.profile = loaded;
    }
    auto& p = o.profile;
    // Key fragments in role order: "My" + "Jung" + "Stats" gives MyJungStats. The order has to
    // match that of the five strings in --user-stats.
    const char* roles[] = {"Top", "Jung", "Mid", "Supp", "ADC"};
    if (user_stat_all) {
        if (*user_stat_all < 0 || *user_stat_all > 999) {
            std::cerr << "velkarn-sim: --user-stat must be 0 to 999\n";
            return 2;
        }
        for (const char* r : roles)
            p.set_string(std::string("My") + r + "Stats", velkarn::sim::stat_string(*user_stat_all));
    }
    // Writes the same five keys as --user-stat above, so this option wins when both are given.
    if (!user_stats.empty()) {
        auto parts = split(user_stats, ',');
        if (parts.size() == 1) parts.assign(5, parts[0]);
        if (parts.size() != 5 || !std::all_of(parts.begin(), parts.end(), valid_stat_string)) {
            std::cerr << "velkarn-sim: --user-stats takes one or five 21-digit stat strings\n";
            return 2;
        }
        for (int i = 0; i < 5; ++i)
            p.set_string(std::string("My") + roles[i] + "Stats", parts[static_cast<std::size_t>(i)]);
    }
    if (my_rank) p.set_int("MyTeamRank", *my_rank);
    if (enemy_rank) p.set_int("EnemyRank", *enemy_rank);
    // mode has a default, so its value cannot tell whether the user asked for it; count() can. A
    // loaded profile keeps its own mode unless --mode is given, and without a profile "normal" is
    // written. Both keys are set together so that they agree.
    if (app.count("--mode") || profile_file.empty()) {
        p.set_int("GameMode", mode == "ranked" ? 1 : mode == "tournament" ? 2 : 0);
        p.set_int("InATournament", mode == "tournament" ? 1 : 0);
    }
    if (grouping) p.set_int("MyGrouping", *grouping);
    if (swap) p.set_int("MySwap", *swap);
    if (focus) p.set_int("MyFocus", *focus);
    if (jungle_start) p.set_int("MyJ1Laning", *jungle_start);
    if (!laning.empty()) {
        auto parts = split(laning, ',');
        // In the order Top, Jungle, Mid, Support, ADC. The jungler has two keys: MyJ2Laning is the
        // style set here, and MyJ1Laning is the first camp set by --jungle-start.
        const char* keys[] = {"MyTLaning", "MyJ2Laning", "MyMLaning", "MySLaning", "MyALaning"};
        if (parts.size() != 5) {
            std::cerr << "velkarn-sim: --laning takes five integers joined by ','\n";
            return 2;
        }
        for (int i = 0; i < 5; ++i) {
            try {
                p.set_int(keys[i], std::stoi(parts[static_cast<std::size_t>(i)]));
            } catch (...) {
                std::cerr << "velkarn-sim: --laning: \"" << parts[static_cast<std::size_t>(i)]
                          << "\" is not an integer\n";
                return 2;
            }
        }
    }
    if (!picks.empty()) {
        o.picks = split(picks, ',');
        if (o.picks.size() != 5) {
            std::cerr << "velkarn-sim: --picks takes five hero names joined by ','\n";
            return 2;
        }
    }
    if (save && (profile_file.empty() || matches != 1)) {
        std::cerr << "velkarn-sim: --save-result needs --profile and a single match\n";
        return 2;
    }
    if (!stat_field.empty()) {
        static const char* names[7] = {"Agression", "LastHitting", "GameKnowledge", "TeamFighting",
                                       "Laning",    "Leadership",  "MentalStrength"};
        // Without '=', the name is the whole text and value stays -1. Bad numbers and trailing
        // characters also end as -1, so a single range check below covers all cases. "Laning=20"
        // gives index 4 and value 20.
        const auto eq = stat_field.find('=');
        const std::string name = stat_field.substr(0, eq);
        const auto it = std::find(std::begin(names), std::end(names), name);
        int value = -1;
        if (eq != std::string::npos) {
            try {
                std::size_t used = 0;
                value = std::stoi(stat_field.substr(eq + 1), &used);
                if (used != stat_field.size() - eq - 1) value = -1;
            } catch (...) {
                value = -1;
            }
        }
        if (it == std::end(names) || value < 0 || value > 999) {
            std::cerr << "velkarn-sim: --user-stat-field takes NAME=VALUE, a stat name and 0 to 999\n";
            return 2;
        }
        o.user_stat_field = std::pair{static_cast<int>(it - std::begin(names)), value};
    }
    o.mirror_strategy = mirror;
    o.user_rank_stats = user_rank_stats;
    o.enemy_grouping = enemy_grouping;
    // An absent option must stay unset, because that means the swap is drawn; 0 is a real choice
    // and becomes false.
    if (enemy_swap) o.enemy_swap = *enemy_swap == 1;
    o.cap_minutes = cap;
    o.frame_seconds = 1.0 / fps;
    o.events = events;

    // Comes before the lab, so it wins if both are asked for. count() tells a given --matches from
    // its default of 1, so even "--matches 1" is respected and the 2000 applies when the option is
    // absent.
    if (!stat_effects.empty())
        return run_stat_effects(o, stat_effects, app.count("--matches") ? matches : 2000, jobs, seed,
                                enemy_rank.value_or(300), stat_value);
    if (lab)
        return run_lab(o, app.count("--matches") ? matches : 200, jobs, seed, vs_rank, vs_team, v_grouping,
                       v_swap, v_focus, v_jungle, v_laning, v_picks, v_train, v_sign);

    Batch batch;
    std::string err;
    // Capping the jobs avoids children with nothing to do: 8 jobs for 3 matches start 3, and a
    // single match runs without forking.
    if (!run_batch(o, seed, matches, std::min(jobs, matches), events, batch, err)) {
        std::cerr << "velkarn-sim: " << err << "\n";
        return 1;
    }
    // Checked before anything is printed or saved, so one failed match leaves stdout empty and the
    // profile file unwritten.
    for (const auto& r : batch.results)
        if (r.contains("error")) {
            std::cerr << "velkarn-sim: match " << r["index"] << ": " << r["error"].get<std::string>() << "\n";
            return 1;
        }
    if (out_mode != "summary")
        for (const auto& r : batch.results) std::cout << r.dump() << "\n";
    if (out_mode != "matches" && matches > 1)
        std::cout << nlohmann::json{{"summary", summary(batch, cap)}}.dump(2) << "\n";
    if (save) {
        auto store = velkarn::ProfileStore::open(profile_file);
        // Goes through just the keys the result wrote and keeps their types. After parsing,
        // non-negative numbers are stored as unsigned, which is_number_integer() also accepts. A
        // float such as 2.0 is dumped with its decimal point, so it comes back as a float and not
        // as an int.
        for (const auto& [k, v] : batch.results[0]["profile_written"].items()) {
            if (v.is_number_integer())
                store->set_int(k, v.get<int>());
            else if (v.is_number_float())
                store->set_float(k, v.get<float>());
            else if (v.is_string())
                store->set_string(k, v.get<std::string>());
        }
        store->flush();
    }
    return 0;
}
