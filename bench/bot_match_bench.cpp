// The server tick in a real match of 63 bots and the local player, rounds on
// and the bots' grid ready, on generated arenas of 2048, 4096 and 8192 units
// and on Jungle Village. The tick runs inside a frame, so what counts is its
// worst case: the counters give the mean, the 99th percentile and the slowest
// tick of the run (goals: p99 under 1 ms, slowest under 10 ms, one core), as
// wall time and as the thread's own processor time. On a shared machine the
// wall figures also hold the time the thread was not running; the cpu_
// figures are the tick's own work.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "server/local_server.h"
#include "server/nav_handover.h"
#include "server/server_tick.h"
#include "tests/test_paths.h"
#include "tools/arena_gen/arena_map.h"
#include "core/platform.h"

namespace qm::bot_match_bench {
namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Mean, 99th percentile and slowest of the ticks, under the given prefix.
void tick_counters(benchmark::State& state, std::vector<double>& ms, const std::string& prefix) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double sum = 0.0;
  for (double v : ms) sum += v;
  state.counters[prefix + "mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters[prefix + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters[prefix + "max_ms"] = ms.back();
}

// 0: the generated Jungle Village in the build's resource folder.
std::string match_map(int64_t size) {
  if (size != 0) return arena_map_text(static_cast<int>(size), 0x5EEDu);
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_ServerTick63BotsInAMatch(benchmark::State& state) {
  CommandSystem commands;
  command_system_init(commands);
  auto server = std::make_unique<LocalServer>();
  server->seed_override = 0x600DF00Du;
  std::string err;
  if (!local_server_start(*server, commands, match_map(state.range(0)), &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  command_execute(commands, "mp_mode hns; bot_add_seeker 31; bot_add_runner 32");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (server->nav_ready->load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  MoveInput in;
  // The first ticks take the grid over and start the match.
  for (int i = 0; i < 100; ++i) {
    in.tick = server->tick;
    (void)local_server_tick(*server, in);
  }
  commands.log.clear();
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  ms.reserve(200000);
  cpu_ms.reserve(200000);
  for (auto _ : state) {
    in.tick = server->tick;
    const double c0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    ServerTickResult r = local_server_tick(*server, in);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_ms();
    benchmark::DoNotOptimize(r);
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    cpu_ms.push_back(c1 - c0);
    if (commands.log.size() > 256) commands.log.clear();
  }
  tick_counters(state, ms, "");
  tick_counters(state, cpu_ms, "cpu_");
  state.counters["places"] = static_cast<double>(server->nav.nodes.size());
  local_server_stop(*server);
}
// Six thousand ticks: a minute of play, a round or more.
BENCHMARK(BM_ServerTick63BotsInAMatch)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(8192)
    ->Arg(0)
    ->Iterations(6000)
    ->Unit(benchmark::kMillisecond);

// The same tick on the brush maps others wrote (from the shared data folder
// beside the repository), measured while the bots' grid builds on the
// other cores and for half a minute after it: p99 and slowest of each. Pin
// the run to two cores (taskset -c 0,1) to see what a small machine gets.
constexpr std::array<const char*, 5> REAL_MAPS = {"e1m5.map", "LQ_greenwood.map", "lqdm2_a6.map", "lqdm9_a7.map",
                                                   "lqdm13_a3.map"};

void tick_figures(benchmark::State& state, std::vector<double>& ms, const char* prefix) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[std::string(prefix) + "_p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters[std::string(prefix) + "_max_ms"] = ms.back();
  state.counters[std::string(prefix) + "_ticks"] = static_cast<double>(ms.size());
}

void BM_ServerTickWhileTheGridBuilds(benchmark::State& state) {
  const std::string path = test_source_dir() + "/../shared/realmaps/" + REAL_MAPS[static_cast<size_t>(state.range(0))];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    state.SkipWithError(("no " + path).c_str());
    return;
  }
  std::stringstream text;
  text << in.rdbuf();
  state.SetLabel(REAL_MAPS[static_cast<size_t>(state.range(0))]);
  for (auto _ : state) {
    CommandSystem commands;
    command_system_init(commands);
    auto server = std::make_unique<LocalServer>();
    server->seed_override = 0x600DF00Du;
    std::string err;
    if (!local_server_start(*server, commands, text.str(), &err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    command_execute(commands, "mp_mode hns; bot_add_seeker 31; bot_add_runner 32");
    std::vector<double> during;
    std::vector<double> after;
    during.reserve(100000);
    after.reserve(3000);
    MoveInput input;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (after.size() < 3000 && std::chrono::steady_clock::now() < give_up) {
      const bool building = server->nav_ready->load(std::memory_order_acquire) == 0;
      input.tick = server->tick;
      const auto t0 = std::chrono::steady_clock::now();
      ServerTickResult r = local_server_tick(*server, input);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(r);
      (building ? during : after).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      if (commands.log.size() > 256) commands.log.clear();
      // A frame's pace while building, so the build's threads get the time
      // a real game would leave them.
      if (building) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tick_figures(state, during, "build");
    tick_figures(state, after, "after");
    local_server_stop(*server);
  }
}
BENCHMARK(BM_ServerTickWhileTheGridBuilds)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::bot_match_bench
