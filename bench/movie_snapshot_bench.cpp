// One tick of recording a local game as movie snapshots: the frame world's
// update, the snapshot of 63 running bots and the local player with smoke,
// fireworks, hit marks and a kill feed about, and its payload. The goal is
// at most 150 us a tick on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "net/frame_world.h"
#include "net/movie_snapshot.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "tests/server_tick_fixtures.h"

namespace qm::movie_snapshot_bench {
namespace {

struct Recording {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  std::unique_ptr<FrameWorld> world = std::make_unique<FrameWorld>();
  std::unique_ptr<Snapshot> snap = std::make_unique<Snapshot>();
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8192);
  uint16_t cursor = 0;
  MoveEvents local_events;

  Recording() {
    command_system_init(commands);
    server->seed_override = 0x600DCAFEu;
    std::string err;
    if (!local_server_start(*server, commands, test::field_map(), &err)) return;
    local_server_join_team(*server, TEAM_TROLLS);
    test::add_moving_bodies(*server, 63);
    ItemWorld& w = server->items;
    w.bomb_count = 40;
    w.cloud_count = 60;
    w.firework_count = 20;
    for (uint32_t i = 0; i < 60; ++i) {
      const Vec3 at{float(i) * 37.0f - 900.0f, float(i % 7) * 50.0f, 10.0f};
      if (i < 40) w.bombs[i].origin = at;
      w.clouds[i].centre = at;
      w.clouds[i].radius = 150.0f;
      if (i < 20) w.fireworks[i].burst = at;
    }
    for (uint32_t k = 1; k <= 40; ++k) {
      HitMark& h = w.hits[(k - 1) % HIT_MARK_RING];
      h.serial = k;
      w.hit_count = k;
      DeathNotice& d = server->death_notices.entries[(k - 1) % DEATH_NOTICE_RING];
      d.serial = k;
      d.killer = k;
      d.victim = k + 1;
      server->death_notices.count = k;
    }
    move_events_add(local_events, MOVE_EVENT_JUMP, 0.0f);
  }
  ~Recording() { local_server_stop(*server); }
};

void BM_MovieFrameWith63Bots(benchmark::State& state) {
  Recording r;
  LocalServer& s = *r.server;
  size_t bytes = 0;
  for (auto _ : state) {
    s.tick += 1;  // every tick a new one: events, ages and rows move on
    for (ServerBot& b : s.bots) b.hands.select_count = static_cast<uint16_t>(s.tick / 64);
    frame_world_tick(*r.world, s, &r.local_events);
    build_movie_frame(s, r.cursor, *r.world, *r.snap, true);
    bytes = write_server_payload(r.bytes.data(), r.bytes.size(), DataHeader{}, *r.snap);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.counters["bodies"] = r.snap->player_count;
}
BENCHMARK(BM_MovieFrameWith63Bots);

}  // namespace
}  // namespace qm::movie_snapshot_bench
