#pragma once
// The run's random generator: xoshiro256** seeded through splitmix64, so a seed gives the same draws
// on every platform and standard library.
#include <cstdint>

namespace vk {

class Random {
  public:
    explicit Random(std::uint64_t seed = 0x5eed) { reseed(seed); }
    void reseed(std::uint64_t seed);
    std::uint64_t seed() const { return seed_; }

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
