#pragma once

namespace vk {

// Frame time. `delta` is scaled by `time_scale` (the game speed factor); inside a fixed step it reads
// the fixed step length.
struct Time {
    static constexpr double kFixedDelta = 0.02;  // 50 Hz of scaled time

    double delta = 0;
    double unscaled_delta = 0;
    double time = 0;  // scaled seconds since the world started
    double unscaled_time = 0;
    double time_scale = 1;
    // Watching speed: whole frames run per drawn frame (0 pauses). Each of them is an ordinary
    // frame of the same length, so a match ends the same at any speed.
    double speed = 1;
    double drawn_time = 0;  // seconds of drawn frames, paused or not: the clock of what is shown
    double fixed_delta = kFixedDelta;
    long long frame = 0;
    long long fixed_steps = 0;
    bool in_fixed_step = false;
};

}  // namespace vk
