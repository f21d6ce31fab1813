// Whole frames of the real arena at 1920x1080 with every unit out: heroes, minion waves, structures,
// camps. Run it under xvfb-run.
#include <benchmark/benchmark.h>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/window.hpp"
#include "velkarn/match/match_scene.hpp"

namespace {

void BM_MatchFrame(benchmark::State& state) {
    vk::World w(7);
    vk::MemoryStore store;
    vk::RecordingAudio quiet;
    w.services().store = &store;
    w.services().audio = &quiet;
    store.set_int("MyGems", 10);
    velkarn::match::register_match_scene(w);
    w.load_scene_now(1);
    // Pick at once, lift the cover, and let a few waves walk out before timing.
    w.step(1.0 / 60.0);
    w.input().keys_pressed.push_back("space");
    w.step(1.0 / 60.0);
    if (auto* watch = w.find("Watch"))
        if (auto* b = watch->get<vk::UIButton>()) b->press();
    w.run_seconds(state.range(0), 1.0 / 30.0);
    std::size_t shown = 0;
    for (const auto& o : w.all_objects())
        if (auto* r = o->get<vk::Renderable>(); r && r->visible && o->active_in_hierarchy()) ++shown;
    velkarn::frontend::Window window;
    velkarn::frontend::WindowOptions o;
    o.width = 1920;
    o.height = 1080;
    o.vsync = false;
    o.fixed_dt = 1.0 / 60.0;
    if (!window.open(w, o)) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    for (int i = 0; i < 3; ++i) window.frame();
    double prepare = 0;
    for (auto _ : state) {
        window.frame();
        prepare += window.last_prepare_seconds();
    }
    state.counters["shapes"] = static_cast<double>(shown);
    state.counters["prepare_ms"] =
        benchmark::Counter(prepare * 1e3 / static_cast<double>(state.iterations()));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    window.close();
}
// Seconds of match before timing (10 match seconds each).
BENCHMARK(BM_MatchFrame)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
