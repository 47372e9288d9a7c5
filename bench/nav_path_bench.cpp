// Path searches across a mid-size map (the 1536-unit arena of the build
// benchmark): bots plan several a tick, so one search must cost far less than
// the 10 ms tick. Pairs of places are drawn with a fixed seed and reused.
#include <benchmark/benchmark.h>

#include <vector>

#include "server/nav_build.h"
#include "server/nav_path.h"
#include "tests/nav_maps.h"

namespace qm::nav_path_bench {
namespace {

NavGrid& arena_grid() {
  static NavGrid grid = [] {
    NavGrid g;
    nav_build(g, test::nav_arena(1536.0f, 160, 12345), MoveVars{}, NavSettings{}, nullptr);
    return g;
  }();
  return grid;
}

void BM_NavPath(benchmark::State& state) {
  NavGrid& grid = arena_grid();
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  std::vector<uint32_t> path;
  path.reserve(1024);
  uint32_t rng = 0x2545F491u;
  uint64_t found = 0;
  uint64_t searches = 0;
  for (auto _ : state) {
    const uint32_t from = test::nav_map_random(&rng) % n;
    uint32_t to = test::nav_map_random(&rng) % n;
    // Other islands are refused before any search; look for a pair that
    // needs one.
    for (int tries = 0; tries < 64 && grid.nodes[to].island != grid.nodes[from].island; ++tries) {
      to = test::nav_map_random(&rng) % n;
    }
    found += nav_path(grid, from, to, &path, {}) ? 1 : 0;
    ++searches;
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["places"] = n;
  state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(searches));
}
BENCHMARK(BM_NavPath)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::nav_path_bench
