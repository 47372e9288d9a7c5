// A small seeded generator for the worlds and sweeps that tests and
// benchmarks scatter: the same seed gives the same layout on every machine.
#pragma once

#include <cstdint>

namespace qm::test {

// One xorshift step of *state, which must not be 0.
inline uint32_t next_random(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

// A float in [lo, hi) from the top 24 bits of the next step.
inline float random_between(uint32_t* state, float lo, float hi) {
  return lo + (hi - lo) * (static_cast<float>(next_random(state) >> 8) / 16777216.0f);
}

}  // namespace qm::test
