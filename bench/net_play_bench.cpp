// The online tick: net_play_tick with 63 bodies in every snapshot of the
// history and ten commands replayed at each new snapshot (goal: at most
// 0.3 ms on one core). Taking the snapshot into the connection is left out
// of the time; the tick's own intake of it is in. Argument 0 spreads the
// bodies over the yard (a few near the player); 1 crowds all of them within
// blocking reach, so every replayed command moves against 64 boxes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/client_cvars.h"
#include "core/command.h"
#include "net/demo.h"
#include "net/net_mirror.h"
#include "net/net_play.h"
#include "server/local_server.h"
#include "tests/snapshot_fixtures.h"
#include "tests/test_paths.h"

namespace qm::net_play_bench {
namespace {

constexpr uint32_t REPLAYED = 10;

void BM_NetPlayTick(benchmark::State& state) {
  std::ifstream file(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  CommandSystem commands;
  command_system_init(commands);
  register_client_cvars(commands);
  auto mirror = std::make_unique<LocalServer>();
  std::string err;
  if (!local_server_start(*mirror, commands, text.str(), &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  mirror->bots.clear();
  auto play = std::make_unique<NetPlay>();
  demo_playback_net(*play);
  net_play_attach(*play, *mirror);

  const int32_t spacing = state.range(0) == 0 ? 160 * 16 : 40 * 16;
  auto snap = std::make_unique<Snapshot>(test::snapshot_busy(63));
  for (uint8_t i = 0; i < snap->player_count; ++i) {
    NetPlayer& p = snap->players[i];
    p.position = {(i % 8 - 4) * spacing + 8, -3200 + (i / 8 - 4) * spacing + 8, 576};
    p.team = static_cast<uint8_t>(2 - i % 2);
  }
  snap->move = MoveState{};
  snap->move.origin = Vec3{0.0f, -200.0f, 36.0f};  // the yard's start: free ground
  uint32_t tick = 5000;
  uint32_t server_tick = 20000;
  const auto next = [&] {
    snap->server_tick = ++server_tick;
    snap->last_command_tick = tick - REPLAYED;
    for (uint8_t i = 0; i < snap->player_count; ++i) snap->players[i].position[0] += 16;
    net_client_take_snapshot(play->client, *snap);
    MoveInput in;
    in.tick = ++tick;
    in.buttons = IN_FORWARD;
    in.key_quarters = {4, 0, 0, 0};
    in.yaw = static_cast<uint16_t>(tick * 97);
    return in;
  };
  for (int i = 0; i < 40; ++i) net_play_tick(*play, *mirror, next());  // fill the history
  for (auto _ : state) {
    state.PauseTiming();
    const MoveInput in = next();
    state.ResumeTiming();
    ServerTickResult r = net_play_tick(*play, *mirror, in);
    benchmark::DoNotOptimize(r);
  }
  state.counters["bodies"] = static_cast<double>(mirror->bots.size());
  local_server_stop(*mirror);
}
BENCHMARK(BM_NetPlayTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::net_play_bench
