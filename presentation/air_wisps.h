// Air currents made visible by wisps, and leaves shaken out of foliage in
// bursts: every wisp and every leaf a function of keys, the clock and the
// settings, nothing kept from frame to frame.
//
//   uint32_t n = air_wisps_build(currents, weather, vars, eye, forward, seconds, wisps, &frustum);
//   FallingLeaf leaf = leaf_at(key, i, age, strength);   // i 0..47
//
// Beyond 700 units lines and lights thin out with the chance (700 / distance)^2,
// decided by a fixed hash so that the choice does not flicker. Nothing is
// allocated: the output stops when the span is full.
#pragma once

#include <cstdint>
#include <span>

#include "core/vec3.h"
#include "render/prop_cull.h"
#include "sim/air_current.h"

namespace qm {

constexpr int LEAVES_PER_BURST = 48;

struct AirWispVars {
  float density = 1.0f;      // cl_aircurrent_density
  float flow = 105.0f;       // cl_aircurrent_flow
  float spin = 0.055f;       // cl_aircurrent_spin
  float brightness = 1.0f;   // cl_aircurrent_brightness
};

struct AirWisp {
  Vec3 pos;
  Vec3 streak;  // direction and length of a line's piece; zero for a light
  float width = 0.0f;
  float alpha = 0.0f;
  float shade = 0.0f;  // grey level
};

struct FallingLeaf {
  Vec3 offset;  // from the burst's position
  Vec3 edge;    // spinning half-length vector
  float width = 0.0f;
  float color[3] = {0.0f, 0.0f, 0.0f};
  float alpha = 0.0f;
};

// Fills out from its start with the wisps the frustum (null: no culling)
// sees; gives how many.
uint32_t air_wisps_build(std::span<const AirCurrent> currents, uint8_t weather, const AirWispVars& vars, Vec3 eye,
                         Vec3 forward, float seconds, std::span<AirWisp> out, const PropFrustum* frustum);

FallingLeaf leaf_at(uint32_t key, int index, float age, float strength);

}  // namespace qm
