// Demo recording: how many bytes a minute of an 8-bot match on the bot yard
// costs on disk and where they go, and the game thread's cost of recording
// one tick of a local game with 63 bots (goal: at most 250 us).
//
// The byte split: frame heads (30 bytes a snapshot frame, fixed by the
// format), world records, keyframes' packed payloads, and the packed
// differences between keyframes apportioned to the payload's parts: the own
// state and round up front, the bodies, the score rows and the rest of the
// tail (each part's slice of a difference packed on its own, so the parts add
// up to within a few bytes of the whole).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "net/demo_format.h"
#include "net/demo_recorder.h"
#include "net/frame_world.h"
#include "net/movie_snapshot.h"
#include "net/new_game_demo.h"
#include "net/server_payload.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "tests/server_tick_fixtures.h"
#include "tests/test_paths.h"

namespace qm::demo_bench {
namespace {

using Bytes = std::vector<uint8_t>;

size_t payload_size(const Snapshot& s) {
  static Bytes buf(DEMO_PAYLOAD_MAX);
  return write_server_payload(buf.data(), buf.size(), DataHeader{}, s);
}

void clear_tail(Snapshot& s) {
  s.bomb_count = s.cloud_count = s.firework_count = s.hit_mark_count = s.death_count = 0;
  s.survivor_count = s.jump_call_count = s.sound_count = 0;
}

// Byte offsets where the bodies, the score rows and the rest of the tail
// begin in this snapshot's payload (to within the count fields' bits).
struct Parts {
  size_t bodies = 0, rows = 0, tail = 0;
};

Parts parts_of(const Snapshot& full) {
  auto s = std::make_unique<Snapshot>(full);
  s->player_count = 0;
  s->score_count = 0;
  clear_tail(*s);
  const size_t bare = payload_size(*s);
  s->player_count = full.player_count;
  const size_t with_bodies = payload_size(*s);
  s->score_count = full.score_count;
  const size_t with_rows = payload_size(*s);
  Parts p;
  p.bodies = bare - 1;
  p.rows = with_bodies - 1;
  p.tail = with_rows - 1;
  return p;
}

size_t packed_size(const uint8_t* d, size_t n) {
  static Bytes out(DEMO_PACKED_MAX + 16);
  return n == 0 ? 0 : demo_pack(d, n, out.data(), out.size());
}

std::string bot_yard() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_DemoBytesOfAMinuteWithEightBots(benchmark::State& state) {
  double heads = 0, worlds = 0, keys = 0, front = 0, bodies = 0, rows = 0, tail = 0, packed = 0, total = 0;
  for (auto _ : state) {
    CommandSystem commands;
    command_system_init(commands);
    auto server = std::make_unique<LocalServer>();
    server->seed_override = 0x0DE30DE3u;
    std::string err;
    if (!local_server_start(*server, commands, bot_yard(), &err)) {
      state.SkipWithError(err.c_str());
      return;
    }
    command_execute(commands,
                    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 0.3; "
                    "mp_round_restart_delay 1; mp_autoteambalance 0; bot_add_seeker 4; bot_add_runner 4");
    local_server_join_team(*server, TEAM_TROLLS);
    while (server->nav_ready->load(std::memory_order_acquire) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto encoder = std::make_unique<DemoEncoder>();
    auto demo = std::make_unique<NewGameDemo>();
    Bytes frame(DEMO_FRAME_MAX);
    Bytes diff(DEMO_PAYLOAD_MAX);
    Bytes previous;
    heads = worlds = keys = front = bodies = rows = tail = packed = total = 0;
    for (uint32_t i = 0; i < 6000; ++i) {
      if (i == 1000) command_execute(commands, "weather rain");
      if (i == 3000) command_execute(commands, "hex 2");
      MoveInput input;
      input.tick = server->tick;
      const ServerTickResult result = local_server_tick(*server, input);
      // The recorder's own steps, with the encoder in view.
      frame_world_tick(*demo->world, *server, &result.events);
      build_movie_frame(*server, demo->score_cursor, *demo->world, *demo->snapshot, true);
      const DemoWorld world = demo_world_of(*server);
      MoveInput stored;
      stored.tick = i;
      const size_t n = demo_encode_frame(*encoder, i, stored, 1, demo->snapshot.get(), 0, 0, frame.data(),
                                         frame.size(), &world);
      FrameView v;
      if (n == 0 || !view_frame(frame.data(), n, 0, &v)) {
        state.SkipWithError("a frame did not encode");
        return;
      }
      total += static_cast<double>(n);
      heads += DEMO_SNAPSHOT_HEAD;
      worlds += v.has_world ? DEMO_WORLD_BYTES : 0;
      const Bytes payload(encoder->previous.begin(), encoder->previous.begin() + encoder->previous_length);
      if (v.flags & DEMO_FRAME_KEY) {
        keys += v.packed_length;
      } else {
        packed += v.packed_length;
        for (size_t k = 0; k < payload.size(); ++k) diff[k] = payload[k] ^ (k < previous.size() ? previous[k] : 0);
        Parts p = parts_of(*demo->snapshot);
        p.bodies = std::min(p.bodies, payload.size());
        p.rows = std::min(std::max(p.rows, p.bodies), payload.size());
        p.tail = std::min(std::max(p.tail, p.rows), payload.size());
        front += static_cast<double>(packed_size(diff.data(), p.bodies));
        bodies += static_cast<double>(packed_size(diff.data() + p.bodies, p.rows - p.bodies));
        rows += static_cast<double>(packed_size(diff.data() + p.rows, p.tail - p.rows));
        tail += static_cast<double>(packed_size(diff.data() + p.tail, payload.size() - p.tail));
      }
      previous = payload;
    }
    local_server_stop(*server);
  }
  state.counters["bytes_per_minute"] = total;
  state.counters["frame_heads"] = heads;
  state.counters["world_records"] = worlds;
  state.counters["keyframes"] = keys;
  state.counters["diff_packed"] = packed;
  state.counters["diff_front"] = front;
  state.counters["diff_bodies"] = bodies;
  state.counters["diff_rows"] = rows;
  state.counters["diff_tail"] = tail;
}
BENCHMARK(BM_DemoBytesOfAMinuteWithEightBots)->Iterations(1)->Unit(benchmark::kMillisecond);

// One recorded tick with 63 bots running about, into /dev/null through the
// writer thread: the frame world, the movie snapshot, the encoder and the
// copy into the ring.
void BM_NewGameDemoTickWith63Bots(benchmark::State& state) {
  CommandSystem commands;
  command_system_init(commands);
  auto server = std::make_unique<LocalServer>();
  server->seed_override = 0x600DCAFEu;
  std::string err;
  if (!local_server_start(*server, commands, test::field_map(), &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  local_server_join_team(*server, TEAM_TROLLS);
  test::add_moving_bodies(*server, 63);
  auto rec = std::make_unique<DemoRecorder>();
  auto demo = std::make_unique<NewGameDemo>();
  if (!demo_record_start(*rec, "/dev/null", new_game_demo_header(*server, "field", 0), &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  ServerTickResult result;
  uint32_t tick = 0;
  for (auto _ : state) {
    server->tick += 1;  // every tick a new one: events, ages and rows move on
    for (ServerBot& b : server->bots) {
      b.move.origin.x += 2.5f;
      b.move.yaw += 1.0f;
      b.hands.select_count = static_cast<uint16_t>(server->tick / 64);
    }
    benchmark::DoNotOptimize(new_game_demo_tick(*demo, *rec, *server, result, ++tick, 1));
  }
  demo_record_stop(*rec);
  state.counters["dropped"] = rec->dropped;
  state.counters["bytes_per_tick"] = tick ? static_cast<double>(rec->written) / tick : 0.0;
  local_server_stop(*server);
}
BENCHMARK(BM_NewGameDemoTickWith63Bots)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::demo_bench
