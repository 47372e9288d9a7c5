// Movement ticks per second for one player: the cost of pmove_tick as the
// server runs it for every participant, which bounds how many bots a server
// can carry.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/angles.h"
#include "sim/collision.h"
#include "sim/pmove.h"
#include "tests/brush_fixtures.h"
#include "tests/fixture_random.h"

namespace qm::pmove_bench {
namespace {

using test::next_random;
using test::random_between;

// A walled 2048-unit square with 150 crates, pillars, low steps and ramps.
const CollisionWorld& arena() {
  static const CollisionWorld world = [] {
    CollisionWorld w;
    auto add_box = [&](Vec3 lo, Vec3 hi) {
      w.brushes.push_back(make_brush_from_map(test::box_map_brush(lo, hi), CONTENTS_SOLID, 0));
    };
    add_box({-64, -64, -64}, {2112, 2112, 0});
    add_box({-64, -64, 0}, {0, 2112, 512});
    add_box({2048, -64, 0}, {2112, 2112, 512});
    add_box({0, -64, 0}, {2048, 0, 512});
    add_box({0, 2048, 0}, {2048, 2112, 512});
    uint32_t rng = 0x51A7E5u;
    for (int i = 0; i < 150; ++i) {
      const float x = std::floor(random_between(&rng, 64, 1900));
      const float y = std::floor(random_between(&rng, 64, 1900));
      const uint32_t kind = next_random(&rng) % 8;
      if (kind == 0) {
        w.brushes.push_back(make_brush_from_map(test::ramp_map_brush(x, y), CONTENTS_SOLID, 0));
      } else if (kind == 1) {
        add_box({x, y, 0}, {x + 96, y + 96, 16});
      } else {
        const float s = std::floor(random_between(&rng, 16, 128));
        const float h = std::floor(random_between(&rng, 24, 200));
        add_box({x, y, 0}, {x + s, y + s, h});
      }
    }
    build_brush_grid(w, w.brushes.size());
    return w;
  }();
  return world;
}

// Runs forward while turning, jumps every 0.9 s and ducks for 0.3 s of every 3.
MoveInput busy_input(uint32_t tick) {
  MoveInput in;
  in.tick = tick;
  in.buttons = IN_FORWARD;
  in.key_quarters = {4, 0, 0, 0};
  in.yaw = quantize_angle(static_cast<float>(tick % 900) * 0.4f);
  if (tick % 90 == 0) in.buttons |= IN_JUMP;
  if (tick % 300 < 30) in.buttons |= IN_DUCK;
  return in;
}

void run_ticks(benchmark::State& bench, std::span<const CollisionBrush> bodies) {
  const CollisionWorld& world = arena();
  const MoveVars vars;
  MoveState state = pmove_spawn(vars, world, Vec3{1024, 1024, 37}, 0.0f);
  uint32_t tick = 0;
  for (auto _ : bench) {
    MoveEvents events;
    pmove_tick(vars, world, busy_input(++tick), state, events, bodies);
    benchmark::DoNotOptimize(state);
    // A player wedged somewhere would measure only that spot: start over.
    if (tick % 3000 == 0) state = pmove_spawn(vars, world, Vec3{1024, 1024, 37}, 0.0f);
  }
  bench.SetItemsProcessed(bench.iterations());
}

void BM_PmoveTick(benchmark::State& bench) { run_ticks(bench, {}); }
BENCHMARK(BM_PmoveTick);

// The same among 63 other players standing about the arena, as in a full
// server (each is one more box every trace of the tick tests).
void BM_PmoveTickAmong63Bodies(benchmark::State& bench) {
  std::vector<CollisionBrush> bodies;
  uint32_t rng = 0xB0D1E5u;
  for (int i = 0; i < 63; ++i) {
    const Vec3 at{random_between(&rng, 64, 1984), random_between(&rng, 64, 1984), 36.03125f};
    bodies.push_back(make_body_brush(at, HULL_HALF[HULL_STAND]));
  }
  run_ticks(bench, bodies);
}
BENCHMARK(BM_PmoveTickAmong63Bodies);

}  // namespace
}  // namespace qm::pmove_bench
