#pragma once
// The run's random generator: xoshiro256** seeded through splitmix64, so a seed gives the same draws
// on every platform and standard library.
#include <array>
#include <cstdint>

namespace vk {

class Random {
  public:
    explicit Random(std::uint64_t seed = 0x5eed) { reseed(seed); }
    void reseed(std::uint64_t seed);
    std::uint64_t seed() const { return seed_; }
    // The whole generator state: put back, the draws that followed it come again.
    using State = std::array<std::uint64_t, 4>;
    State state() const { return {s_[0], s_[1], s_[2], s_[3]}; }
    void restore(const State& s) {
        for (std::size_t i = 0; i < 4; ++i) s_[i] = s[i];
    }

    std::uint64_t next_u64();
    // Both ends included; lo > hi swaps them.
    int range(int lo, int hi);
    float range(float lo, float hi);
    // In [0, 1], both ends included.
    float value();
    bool chance(float p) { return value() < p; }

  private:
    std::uint64_t s_[4]{};
    std::uint64_t seed_ = 0;
};

}  // namespace vk
