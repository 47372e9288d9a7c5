// Box traces through a map of a few hundred brushes: the cost of one
// trace_box call as movement and the bots make them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sim/collision.h"
#include "tests/brush_fixtures.h"
#include "tests/fixture_random.h"

namespace qm::collision_bench {
namespace {

using test::next_random;
using test::random_between;

// A 4096-unit square arena: floor, outer walls, 400 crates and pillars,
// ramps and some water.
const CollisionWorld& arena() {
  static const CollisionWorld world = [] {
    CollisionWorld w;
    auto add_box = [&](Vec3 lo, Vec3 hi, uint32_t contents) {
      w.brushes.push_back(make_brush_from_map(test::box_map_brush(lo, hi), contents, 0));
    };
    add_box({-64, -64, -64}, {4160, 4160, 0}, CONTENTS_SOLID);
    add_box({-64, -64, 0}, {0, 4160, 512}, CONTENTS_SOLID);
    add_box({4096, -64, 0}, {4160, 4160, 512}, CONTENTS_SOLID);
    add_box({0, -64, 0}, {4096, 0, 512}, CONTENTS_SOLID);
    add_box({0, 4096, 0}, {4096, 4160, 512}, CONTENTS_SOLID);
    uint32_t rng = 0xBEEF1234u;
    for (int i = 0; i < 400; ++i) {
      float x = std::floor(random_between(&rng, 0, 3900));
      float y = std::floor(random_between(&rng, 0, 3900));
      uint32_t kind = next_random(&rng) % 10;
      if (kind == 0) {
        w.brushes.push_back(make_brush_from_map(test::ramp_map_brush(x, y), CONTENTS_SOLID, 0));
      } else if (kind == 1) {
        add_box({x, y, 0}, {x + 128, y + 128, 40}, CONTENTS_WATER);
      } else {
        float s = std::floor(random_between(&rng, 16, 160));
        float h = std::floor(random_between(&rng, 16, 256));
        add_box({x, y, 0}, {x + s, y + s, h}, CONTENTS_SOLID);
      }
    }
    build_brush_grid(w, w.brushes.size());
    return w;
  }();
  return world;
}

struct Sweep {
  Vec3 start;
  Vec3 end;
};

// Starts just above the floor, where players are; reach is the sweep length.
std::vector<Sweep> sweeps(float reach, float half_z) {
  std::vector<Sweep> out;
  uint32_t rng = 0x600DF00Du;
  for (int i = 0; i < 4096; ++i) {
    Vec3 s{random_between(&rng, 32, 4064), random_between(&rng, 32, 4064), half_z + random_between(&rng, 0.5f, 64)};
    float yaw = random_between(&rng, 0, 6.2831853f);
    Vec3 e{s.x + std::cos(yaw) * reach, s.y + std::sin(yaw) * reach, s.z + random_between(&rng, -0.2f, 0.2f) * reach};
    out.push_back({s, e});
  }
  return out;
}

void run_traces(benchmark::State& state, float reach, Vec3 half) {
  const CollisionWorld& world = arena();
  std::vector<Sweep> list = sweeps(reach, half.z);
  size_t k = 0;
  for (auto _ : state) {
    const Sweep& s = list[k];
    benchmark::DoNotOptimize(trace_box(world, s.start, s.end, half, CONTENTS_SOLID));
    k = (k + 1) & (list.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

const Vec3 STANDING{16, 16, 36};
const Vec3 DUCKED{16, 16, 18};

// One tick of running: 2.5 units.
void BM_TraceBoxShortStanding(benchmark::State& state) { run_traces(state, 2.5f, STANDING); }
void BM_TraceBoxShortDucked(benchmark::State& state) { run_traces(state, 2.5f, DUCKED); }
// A bot's line of sight or a long link test.
void BM_TraceBoxLongStanding(benchmark::State& state) { run_traces(state, 1000.0f, STANDING); }
void BM_TraceBoxLongDucked(benchmark::State& state) { run_traces(state, 1000.0f, DUCKED); }

BENCHMARK(BM_TraceBoxShortStanding);
BENCHMARK(BM_TraceBoxShortDucked);
BENCHMARK(BM_TraceBoxLongStanding);
BENCHMARK(BM_TraceBoxLongDucked);

}  // namespace
}  // namespace qm::collision_bench
