// What the tests' game server sends one client each second at one snapshot a
// tick, in a bot match filling 16 and 64 places (the reader, bots, and the
// server's idle local player), and how it splits: the
// receiving player's own state (with the round block), the bodies, and the
// tail (scores, item world, kill feed, survivors, jumps). Each iteration is
// one server tick and the client's snapshot; the counters are per second of
// game time. The packet is fitted into 1200 bytes, so a crowd's bodies are
// cut to the ones that fit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/server_payload.h"
#include "server/remote_players.h"
#include "server/server_tick.h"
#include "tests/server_tick_fixtures.h"
#include "tests/test_game_server.h"

namespace qm::snapshot_traffic_bench {
namespace {

void BM_SnapshotTrafficPerClient(benchmark::State& state) {
  const int participants = static_cast<int>(state.range(0));
  auto host = std::make_unique<TestGameServer>();
  std::string err;
  if (!test_server_start(*host, test::field_map(), "field", {}, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  // The server's own local player (idle, on no side) takes one of the places.
  const int bots = participants - 2;
  command_execute(host->commands, "sv_maxplayers 64; mp_mode hns; mp_autoteambalance 0; bot_add_seeker " + std::to_string(bots / 2) +
                                      "; bot_add_runner " + std::to_string(bots - bots / 2));
  const uint32_t id = local_server_add_remote(*host->server, "Reader", 0, &err, 0, 0, 0);
  if (id == 0) {
    state.SkipWithError(err.c_str());
    test_server_stop(*host);
    return;
  }
  TestServerClient& c = host->clients[0];
  c.phase = 2;
  c.player_id = id;
  while (host->server->nav_ready->load(std::memory_order_acquire) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 300; ++i) test_server_step(*host, 0);  // the round under way
  auto& snap = *host->snapshot;
  std::vector<uint8_t> buf(16384);
  uint8_t packet[TEST_SERVER_PACKET];
  uint64_t ticks = 0, sent = 0, own = 0, bodies = 0, tail = 0, bodies_sent = 0;
  for (auto _ : state) {
    MoveInput idle;
    idle.tick = host->server->tick;
    local_server_tick(*host->server, idle);
    frame_world_tick(*host->world, *host->server, nullptr);
    test_server_snapshot(*host, c, snap);
    DataHeader header;
    header.sequence = 1000 + ticks;
    int written = 0;
    const size_t n = write_server_data_fitted(packet, sizeof packet, header, snap, 0, c.server_key.data(), &written);
    const size_t whole = write_server_payload(buf.data(), buf.size(), header, snap);
    const Snapshot all = snap;
    snap.player_count = 0;
    const size_t no_bodies = write_server_payload(buf.data(), buf.size(), header, snap);
    snap.score_count = snap.bomb_count = snap.cloud_count = snap.firework_count = 0;
    snap.hit_mark_count = snap.death_count = snap.survivor_count = snap.jump_call_count = 0;
    snap.survive_id = 0;
    const size_t bare = write_server_payload(buf.data(), buf.size(), header, snap);
    snap = all;
    ticks += 1;
    sent += n;
    own += bare;
    bodies += whole - no_bodies;
    tail += no_bodies - bare;
    bodies_sent += static_cast<uint64_t>(written);
    benchmark::DoNotOptimize(n);
  }
  const double per_second = ticks == 0 ? 0.0 : 100.0 / static_cast<double>(ticks);
  state.counters["sent_Bps"] = static_cast<double>(sent) * per_second;
  state.counters["own_Bps"] = static_cast<double>(own) * per_second;
  state.counters["bodies_Bps"] = static_cast<double>(bodies) * per_second;
  state.counters["tail_Bps"] = static_cast<double>(tail) * per_second;
  state.counters["bodies_sent"] = ticks == 0 ? 0.0 : static_cast<double>(bodies_sent) / static_cast<double>(ticks);
  // The snapshot interval, in ticks, at which the packets sent would average 8 kB/s.
  state.counters["ticks_for_8kBps"] = static_cast<double>(sent) * per_second / 8000.0;
  test_server_stop(*host);
}
BENCHMARK(BM_SnapshotTrafficPerClient)->Arg(16)->Arg(64)->Iterations(2000);

}  // namespace
}  // namespace qm::snapshot_traffic_bench
