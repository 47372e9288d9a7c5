// The navigation build of a mid-size map (a 1536-unit arena: 48 x 48 cells,
// about 1700 places) with one worker, two, and all the machine offers. The
// build runs beside the game on its own thread; this is how long bots wait.
#include <benchmark/benchmark.h>

#include "server/nav_build.h"
#include "tests/nav_maps.h"

namespace qm {
namespace {

const GameWorld& arena() {
  static const GameWorld world = test::nav_arena(1536.0f, 160, 12345);
  return world;
}

void BM_NavBuild(benchmark::State& state) {
  const uint32_t workers = state.range(0) == 0 ? nav_worker_count() : static_cast<uint32_t>(state.range(0));
  const GameWorld& world = arena();
  NavBuildStats stats;
  for (auto _ : state) {
    NavGrid grid;
    nav_build_workers(grid, world, MoveVars{}, NavSettings{}, &stats, workers);
    benchmark::DoNotOptimize(grid.links.data());
  }
  state.counters["workers"] = workers;
  state.counters["places"] = static_cast<double>(stats.places);
  state.counters["links"] = static_cast<double>(stats.links);
  state.counters["simulations"] = static_cast<double>(stats.simulations);
}
// 0 stands for every worker the machine offers.
BENCHMARK(BM_NavBuild)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qm
