// Whole frames at 1920x1080 with many shapes on screen: the world's step, our drawing preparation,
// the GL work and the swap. Run it under xvfb-run; llvmpipe draws on the CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "velkarn/engine/render.hpp"
#include "velkarn/engine/ui.hpp"
#include "velkarn/frontend/window.hpp"

namespace {

// An arena-sized field with `units` shapes spread over it; one in ten carries a label and a bar.
void build(vk::World& w, int units) {
    auto& cam = w.create("Main Camera");
    cam.add<vk::Camera>()->fov_y_degrees = 50;
    cam.local_position = {0, 150, -120};
    cam.local_euler = {52, 0, 0};
    w.create("Ground").add<vk::Renderable>(vk::Shape::Plane, vk::Vec3{240, 1, 240},
                                           vk::Color{0.25f, 0.42f, 0.26f, 1});
    const vk::Shape shapes[] = {vk::Shape::Capsule, vk::Shape::Box, vk::Shape::Sphere, vk::Shape::Cylinder};
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(units))));
    for (int i = 0; i < units; ++i) {
        auto& o = w.create("Unit" + std::to_string(i));
        const bool red = i % 2 == 1;
        auto* r =
            o.add<vk::Renderable>(shapes[i % 4], vk::Vec3{1.6f, 3.f, 1.6f},
                                  red ? vk::Color{0.9f, 0.3f, 0.3f, 1} : vk::Color{0.3f, 0.5f, 0.95f, 1});
        if (i % 10 == 0) {
            r->label = "Hero " + std::to_string(i);
            r->health_fraction = static_cast<float>(i % 7) / 7.f;
        }
        o.local_position = {-100.f + 200.f * static_cast<float>(i % side) / static_cast<float>(side), 1.5f,
                            -100.f + 200.f * static_cast<float>(i / side) / static_cast<float>(side)};
    }
    // A scoreboard-like strip of UI on top.
    auto& bar = w.create("Score");
    bar.add<vk::UIRect>(vk::Rect{560, 10, 800, 90});
    bar.add<vk::UIImage>();
    auto& t = w.create("ScoreText", &bar);
    t.add<vk::UIRect>(vk::Rect{0, 0, 800, 90});
    t.add<vk::UIText>("Blue 12  -  9 Red     23:41")->align = vk::Align::Center;
}

void BM_Frame(benchmark::State& state) {
    vk::World w;
    vk::RecordingAudio quiet;  // the bench times drawing, not the sound device
    w.services().audio = &quiet;
    build(w, static_cast<int>(state.range(0)));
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
    for (int i = 0; i < 3; ++i) window.frame();  // warm caches and buffers
    double prepare = 0;
    for (auto _ : state) {
        window.frame();
        prepare += window.last_prepare_seconds();
    }
    state.counters["prepare_ms"] =
        benchmark::Counter(prepare * 1e3 / static_cast<double>(state.iterations()));
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    window.close();
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(200)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
