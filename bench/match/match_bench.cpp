// Whole matches headless: from the space-key draft to a fallen nexus, one core. Reports the match
// minutes simulated per run and the ratio to real time (a match minute lasts 6 s at game speed 1).
#include <benchmark/benchmark.h>

#include "sim_core.hpp"

namespace {

void BM_WholeMatch(benchmark::State& state) {
    velkarn::sim::SimOptions o;
    o.profile = velkarn::sim::default_profile(300, 300, 3);
    std::uint64_t seed = 1;
    double minutes = 0, frames = 0;
    for (auto _ : state) {
        auto m = velkarn::sim::run_match(o, seed++);
        minutes += m.minutes;
        frames += static_cast<double>(m.frames);
        benchmark::DoNotOptimize(m.winner);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["match_minutes"] = minutes / n;
    state.counters["frames"] = frames / n;
    state.counters["matches_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    // Real seconds a match lasts at game speed 1, per second of CPU spent on it.
    state.counters["x_real_time"] = benchmark::Counter(minutes * 6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeMatch)->Unit(benchmark::kMillisecond)->Iterations(8);

// The first 30 match minutes of one seeded match, the figure the speed goal is stated for. The seed
// is the first whose match is still running at 30 minutes, so a tuning change that ends that match
// sooner cannot make the figure look better than it is.
void BM_ThirtyMatchMinutes(benchmark::State& state) {
    velkarn::sim::SimOptions o;
    o.profile = velkarn::sim::default_profile(300, 300, 3);
    o.cap_minutes = 30;
    std::uint64_t seed = 1;
    while (seed < 100 && velkarn::sim::run_match(o, seed).finished) ++seed;
    double minutes = 0;
    for (auto _ : state) {
        auto m = velkarn::sim::run_match(o, seed);
        minutes += m.minutes;
        benchmark::DoNotOptimize(m.frames);
    }
    state.counters["seed"] = static_cast<double>(seed);
    state.counters["match_minutes"] = minutes / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThirtyMatchMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
