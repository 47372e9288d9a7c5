// The navigation build of generated arenas of 2048, 4096 and 8192 units with
// one worker and with all the machine offers: how long bots wait for their
// grid. And how long a server that stops during a build waits for the build
// to notice (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "server/nav_build.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "tools/arena_gen/arena_map.h"

namespace qm::nav_build_bench {
namespace {

const GameWorld& arena(int size) {
  static std::map<int, GameWorld> worlds;
  auto found = worlds.find(size);
  if (found != worlds.end()) return found->second;
  MapFile map;
  GameWorld world;
  std::string err;
  if (!parse_map(arena_map_text(size, 0x5EEDu), &map, &err) || !build_game_world(map, &world, &err)) world = {};
  return worlds.emplace(size, std::move(world)).first->second;
}

void BM_NavBuild(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const uint32_t workers = state.range(1) == 0 ? nav_worker_count() : static_cast<uint32_t>(state.range(1));
  const GameWorld& world = arena(size);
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
// Second argument 0 stands for every worker the machine offers.
BENCHMARK(BM_NavBuild)
    ->ArgsProduct({{2048, 4096, 8192}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// From the stop request to the joined thread, with the build of the 8192-unit
// arena well under way.
void BM_NavBuildStopLatency(benchmark::State& state) {
  const GameWorld& world = arena(8192);
  double worst_ms = 0.0;
  for (auto _ : state) {
    NavGrid grid;
    NavBuildStats stats;
    std::atomic<uint8_t> ready{0};
    std::atomic<uint8_t> stop{0};
    std::thread thread;
    nav_build_launch(&thread, &grid, &stats, &ready, &stop, world, MoveVars{}, NavSettings{});
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const auto t0 = std::chrono::steady_clock::now();
    stop.store(1, std::memory_order_release);
    if (thread.joinable()) thread.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(ms / 1000.0);
    worst_ms = std::max(worst_ms, ms);
    if (stats.stopped == 0) state.SkipWithError("the build finished before the stop");
  }
  state.counters["worst_ms"] = worst_ms;
}
// Stopped while placing (early) and while linking (later).
BENCHMARK(BM_NavBuildStopLatency)->Arg(20)->Arg(400)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::nav_build_bench
