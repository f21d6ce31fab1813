// The strategy lab as a player runs it: 200 paired matches (400 in all) of the default team against a
// variant that groups earlier, on 1, 2 and 4 threads. Wall time, as the player waits for it.
#include <benchmark/benchmark.h>

#include "velkarn/lab/lab.hpp"

namespace {

void BM_Lab200Paired(benchmark::State& state) {
    velkarn::lab::LabSetup setup;
    setup.profile = velkarn::sim::default_profile();
    setup.matches = 200;
    setup.variant.grouping = 10;
    for (auto _ : state) {
        std::string err;
        auto f = velkarn::lab::run_and_wait(setup, static_cast<unsigned>(state.range(0)), err);
        if (!err.empty()) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(f);
    }
    state.counters["matches"] = 400;
}
BENCHMARK(BM_Lab200Paired)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
