// Playing demos: on a 10-minute bot match with eight bots that the benchmark
// records itself (in memory, as the recorder encodes it), a seek to the
// middle plus the next frame (goal: at most 5 ms), and opening the whole file
// (goal: at most 50 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "net/demo_format.h"
#include "net/demo_reader.h"
#include "net/frame_world.h"
#include "net/movie_snapshot.h"
#include "net/new_game_demo.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "tests/test_paths.h"

namespace qm::demo_reader_bench {
namespace {

// Counted in ticks: the recording loop encodes one frame per server tick, so the file holds this
// many frames.
constexpr uint32_t TEN_MINUTES = 60000;

const std::vector<uint8_t>& ten_minutes() {
  // Built on the first call only and kept for the whole program, so both benchmarks read the same
  // recorded bytes and pay for the recording once.
  static const std::vector<uint8_t>* file = [] {
    auto out = new std::vector<uint8_t>;
    std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    CommandSystem commands;
    command_system_init(commands);
    auto server = std::make_unique<LocalServer>();
    server->seed_override = 0x5EE4u;
    std::string err;
    // On a failed start the file stays empty, and every later call returns that same empty file.
    if (!local_server_start(*server, commands, text.str(), &err)) return out;
    command_execute(commands,
                    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_roundtime 1; "
                    "mp_round_restart_delay 1; mp_autoteambalance 0; bot_add_seeker 4; bot_add_runner 4");
    local_server_join_team(*server, TEAM_TROLLS);
    // Polls every 2 ms until another thread sets the flag, so no tick is recorded before it.
    while (server->nav_ready->load(std::memory_order_acquire) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The buffer is grown to the largest header, then shrunk to the bytes actually written, so
    // frames follow directly after the header.
    out->resize(DEMO_HEADER_MAX);
    out->resize(demo_write_header(out->data(), out->size(), new_game_demo_header(*server, "bot_yard", 0)));
    auto encoder = std::make_unique<DemoEncoder>();
    auto world = std::make_unique<FrameWorld>();
    auto snap = std::make_unique<Snapshot>();
    std::vector<uint8_t> frame(DEMO_FRAME_MAX);
    // Kept across frames: build_movie_frame takes it by reference each tick.
    uint16_t cursor = 0;
    for (uint32_t i = 0; i < TEN_MINUTES; ++i) {
      MoveInput input;
      input.tick = server->tick;
      const ServerTickResult r = local_server_tick(*server, input);
      frame_world_tick(*world, *server, &r.events);
      build_movie_frame(*server, cursor, *world, *snap, true);
      const DemoWorld record = demo_world_of(*server);
      // The server ticked with its own tick, but the stored frames are numbered 1 to 60000.
      input.tick = i + 1;
      const size_t n = demo_encode_frame(*encoder, i + 1, input, 1, snap.get(), 0, 0, frame.data(), frame.size(),
                                         &record);
      // Only the n encoded bytes are appended, not the whole frame buffer.
      out->insert(out->end(), frame.begin(), frame.begin() + static_cast<long>(n));
    }
    local_server_stop(*server);
    return out;
  }();
  return *file;
}

void BM_DemoSeekToTheMiddle(benchmark::State& state) {
  DemoReader reader;
  DemoHeader header;
  std::string err;
  // Handed a copy, so the shared file is left intact for the other benchmark.
  if (!demo_open(reader, std::vector<uint8_t>(ten_minutes()), &header, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  // With ticks 1 to 60000, middle is 1 + 59999 / 2 = 30000.
  const uint32_t middle = reader.first_tick + (reader.last_tick - reader.first_tick) / 2;
  DemoFrame frame;
  for (auto _ : state) {
    demo_seek(reader, middle);
    benchmark::DoNotOptimize(demo_next(reader, &frame));
  }
  state.counters["keys"] = static_cast<double>(reader.keys.size());
  state.counters["MiB"] = static_cast<double>(reader.bytes.size()) / (1 << 20);
}
BENCHMARK(BM_DemoSeekToTheMiddle)->Unit(benchmark::kMillisecond);

void BM_DemoOpen(benchmark::State& state) {
  const std::vector<uint8_t>& file = ten_minutes();
  DemoReader reader;
  DemoHeader header;
  std::string err;
  for (auto _ : state) {
    // The copy is kept out of the timing, so only demo_open is measured, and the same reader is
    // reopened each iteration.
    state.PauseTiming();
    std::vector<uint8_t> bytes = file;
    state.ResumeTiming();
    benchmark::DoNotOptimize(demo_open(reader, std::move(bytes), &header, &err));
  }
  state.counters["frames"] = static_cast<double>(reader.frames);
}
BENCHMARK(BM_DemoOpen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::demo_reader_bench
