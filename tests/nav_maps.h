// Game worlds of axis-aligned boxes for the navigation build's tests and
// benchmark, put together directly rather than through map text.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "sim/collision.h"
#include "sim/game_world.h"
#include "tests/brush_fixtures.h"

namespace qm::test {

struct NavWorldBuilder {
  GameWorld world;

  void box(Vec3 lo, Vec3 hi, uint32_t contents = CONTENTS_SOLID, int32_t entity = 0) {
    world.solid.brushes.push_back(make_brush_from_map(box_map_brush(lo, hi), contents, entity));
  }
  void teleport(Vec3 lo, Vec3 hi) {
    world.teleports.push_back({make_brush_from_map(box_map_brush(lo, hi), 0, 99), "elsewhere", ""});
  }
  GameWorld finish() {
    world.base_brushes = world.solid.brushes.size();
    build_brush_grid(world.solid, world.base_brushes);
    build_brush_grid(world.leaves, world.leaves.brushes.size());
    return std::move(world);
  }
};

inline uint32_t nav_map_random(uint32_t* state) {
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

// A walled square arena `size` units wide of crates and platforms of every
// height the links tell apart (steps, jumps, ledges too high to climb), low
// roofs to duck under, pools and two ladders. The same seed gives the same
// world.
inline GameWorld nav_arena(float size, int crates, uint32_t seed) {
  NavWorldBuilder b;
  b.box({-32, -32, -32}, {size + 32, size + 32, 0});
  b.box({-32, -32, 0}, {0, size + 32, 256});
  b.box({size, -32, 0}, {size + 32, size + 32, 256});
  b.box({0, -32, 0}, {size, 0, 256});
  b.box({0, size, 0}, {size, size + 32, 256});
  const float heights[] = {8, 18, 19, 30, 44, 60, 100, 140};
  uint32_t rng = seed | 1u;
  const float cells = std::floor(size / 16.0f) - 8.0f;
  for (int i = 0; i < crates; ++i) {
    const float x = 16.0f * static_cast<float>(nav_map_random(&rng) % static_cast<uint32_t>(cells));
    const float y = 16.0f * static_cast<float>(nav_map_random(&rng) % static_cast<uint32_t>(cells));
    const float w = 16.0f * static_cast<float>(2 + nav_map_random(&rng) % 7);
    const float d = 16.0f * static_cast<float>(2 + nav_map_random(&rng) % 7);
    const uint32_t kind = nav_map_random(&rng) % 10;
    if (kind == 0) {
      b.box({x, y, -24}, {x + w, y + d, 40}, CONTENTS_WATER);  // a pool (the floor shows through)
    } else if (kind == 1) {
      b.box({x, y, 54}, {x + w, y + d, 64});  // a roof to duck under
    } else {
      b.box({x, y, 0}, {x + w, y + d, heights[nav_map_random(&rng) % 8]});
    }
  }
  // A tower with a ladder up its -x side.
  const float t = size * 0.5f;
  b.box({t, t, 0}, {t + 96, t + 96, 128});
  b.box({t - 4, t + 32, 0}, {t, t + 64, 128}, CONTENTS_LADDER, 7);
  return b.finish();
}

}  // namespace qm::test
