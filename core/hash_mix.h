// The 32-bit finaliser of MurmurHash3: spreads every input bit over every
// output bit, for effects and sounds that must vary the same way every run.
#pragma once

#include <cstdint>

namespace qm {

constexpr uint32_t hash_finalise(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

// The finalised key's low 24 bits as 0 <= u < 1.
constexpr float hash_unit(uint32_t key) {
  return static_cast<float>(hash_finalise(key) & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

}  // namespace qm
