// velkarn-explore: random players on one or two devices each against a real velkarn-server, with
// kills, restarts, outages and held replies, checked against invariants after every step. A seed
// replays a run; a failing run is shrunk and written out as scripts that reproduce it.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>

#include "explorer.hpp"

using velkarn::explore::Options;
using velkarn::explore::RunResult;
using velkarn::explore::Step;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    Options opt;
    opt.game_bin = VELKARN_GAME_BIN;
    opt.server_bin = VELKARN_SERVER_BIN;
    std::vector<std::uint64_t> seeds;
    std::string work, replay, report;
    CLI::App app{"velkarn-explore: random players against a real velkarn-server, checked against invariants"};
    app.add_option("--seed,--seeds", seeds,
                   "run seeds (one run each, in turn); default: one run with a seed from the clock");
    app.add_option("--players", opt.players, "simulated players")->check(CLI::Range(1, 64));
    app.add_option("--devices", opt.devices, "devices per player")->check(CLI::Range(1, 2));
    app.add_option("--steps", opt.steps, "steps per run (with --minutes: at most this many)");
    app.add_option("--minutes", opt.minutes, "run for this long instead of a number of steps");
    app.add_option("--db", opt.db,
                   "sqlite (default), or a postgresql:// URL of a cluster to make a database in per run");
    app.add_option("--game", opt.game_bin, "the velkarn program");
    app.add_option("--server", opt.server_bin, "the velkarn-server program");
    app.add_option("--work", work, "folder for the runs' files (default: a new one under the temp folder)");
    app.add_option("--step-timeout", opt.step_timeout_s,
                   "seconds a step may take before the game counts as hung");
    app.add_option("--shrink-runs", opt.shrink_runs,
                   "replays the shrinker may spend on one failure (0: no shrinking)");
    app.add_flag("--shrink-known", opt.shrink_known, "shrink reported (known) faults too");
    app.add_flag("--strict", opt.strict, "known faults fail the run too");
    app.add_flag("--keep", opt.keep, "keep every run's files");
    app.add_flag("--verbose", opt.verbose, "log each violation and server event as it happens");
    app.add_option("--replay", replay, "replay a steps file written for a failure");
    app.add_option("--report", report, "write the runs' findings and coverage as JSON here");
    CLI11_PARSE(app, argc, argv);
    if (seeds.empty())
        seeds.push_back(
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
            1000000);
    opt.work = work.empty() ? fs::temp_directory_path() / ("velkarn-explore-" + std::to_string(::getpid()))
                            : fs::path(work);
    fs::create_directories(opt.work);

    std::vector<Step> replay_steps;
    if (!replay.empty()) {
        std::ifstream in(replay);
        if (!in) {
            std::cerr << "velkarn-explore: " << replay << " cannot be read\n";
            return 2;
        }
        long long n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            if (line.empty() || line[0] == '#') continue;
            auto s = Step::from_json(nlohmann::json::parse(line, nullptr, false));
            if (!s) {
                std::cerr << "velkarn-explore: " << replay << " line " << n << ": not a step\n";
                return 2;
            }
            replay_steps.push_back(*s);
        }
    }

    bool failed = false, wrote = false;
    nlohmann::json out = nlohmann::json::array();
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto seed : seeds) {
        const auto r0 = std::chrono::steady_clock::now();
        const RunResult r = velkarn::explore::run(opt, seed, replay.empty() ? nullptr : &replay_steps);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
        if (!r.error.empty()) {
            std::cerr << "velkarn-explore: seed " << seed << ": " << r.error << "\n";
            return 2;
        }
        const auto& c = r.coverage;
        std::cout << "seed " << seed << ": " << c.steps << " steps (" << c.skipped
                  << " not offered on replay or screen), " << c.sessions << " sessions, " << c.restarts
                  << " restarts, " << c.kills << " kills, " << c.quits << " quits, " << c.switches
                  << " device switches, " << c.server_stops << " server stops, " << c.server_crashes
                  << " server kills, " << c.holds << " held paths, " << c.matches << " matches, "
                  << c.accounts << " accounts, " << c.screens.size() << " screens, " << static_cast<int>(secs)
                  << " s\n";
        nlohmann::json run_json{{"seed", seed},
                                {"seconds", secs},
                                {"steps", c.steps},
                                {"sessions", c.sessions},
                                {"restarts", c.restarts},
                                {"kills", c.kills},
                                {"quits", c.quits},
                                {"switches", c.switches},
                                {"server_stops", c.server_stops},
                                {"server_kills", c.server_crashes},
                                {"holds", c.holds},
                                {"matches", c.matches},
                                {"accounts", c.accounts},
                                {"screens", c.screens},
                                {"kinds", c.kinds},
                                {"violations", nlohmann::json::array()}};
        for (const auto& v : r.violations) {
            const char* known = velkarn::explore::known_fault(v.invariant);
            const bool fails = opt.strict || !known;
            failed = failed || fails;
            std::cout << (fails ? "  FAULT " : "  known ") << v.invariant << " (player " << v.player
                      << ", step " << v.step << "): " << v.detail
                      << (known ? std::string("\n    reported: ") + known : "") << "\n";
            nlohmann::json vj{{"invariant", v.invariant},
                              {"detail", v.detail},
                              {"step", v.step},
                              {"player", v.player},
                              {"known", known ? known : ""}};
            if ((fails || opt.shrink_known) && opt.shrink_runs > 0) {
                std::vector<Step> upto(
                    r.steps.begin(), r.steps.begin() + std::min<long long>(v.step + 1, static_cast<long long>(
                                                                                           r.steps.size())));
                const auto small = velkarn::explore::shrink(opt, seed, upto, v.invariant, v.player);
                const fs::path dir = velkarn::explore::write_repro(
                    opt, seed, small, v.invariant,
                    opt.work / ("repro-" + std::to_string(seed) + "-" + v.invariant));
                std::cout << "    shrunk to " << small.size() << " steps (from " << upto.size()
                          << "), written to " << dir.string() << ":\n";
                for (std::size_t i = 0; i < small.size() && i < 40; ++i)
                    std::cout << "      " << small[i].describe() << "\n";
                if (small.size() > 40) std::cout << "      ... (the rest in steps.jsonl)\n";
                vj["shrunk"] = small.size();
                wrote = true;
                vj["repro"] = dir.string();
            }
            run_json["violations"].push_back(vj);
        }
        out.push_back(run_json);
    }
    if (!report.empty()) std::ofstream(report) << out.dump(1) << "\n";
    std::cout << "velkarn-explore: " << seeds.size() << " run(s) in "
              << static_cast<int>(
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count())
              << " s, " << (failed ? "FAULTS FOUND" : "no new faults") << "\n";
    if (!opt.keep && !failed && !wrote) fs::remove_all(opt.work);
    return failed ? 1 : 0;
}
