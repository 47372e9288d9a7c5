// A frame of 25 ticks through session_update on the bot yard with 31 bots
// in a running match, next to the same 25 ticks of the local server alone:
// the difference, divided by 25, is what the tick presentation and the sound
// hand-off add to each server tick. The goal is under 20 microseconds a tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "session/game_session.h"
#include "session/tick_presentation.h"
#include "sim/move_input.h"
#include "tests/test_paths.h"

namespace qm::session_update_bench {
namespace {

constexpr uint64_t FRAME_NS = 250'000'000;  // 25 ticks
constexpr int TICKS_PER_FRAME = 25;

// A long match, so the measured frames play rounds and not the match's end.
constexpr const char* LONG_MATCH =
    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 3; "
    "mp_round_restart_delay 1; mp_winlimit 50; mp_maxrounds 100; mp_autoteambalance 0";

struct YardSession {
  CommandSystem commands;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>();
  InputButtons buttons;
  ViewAngles view;
  uint64_t now = 5'000'000'000;
  bool started = false;

  YardSession() {
    command_system_init(commands);
    register_client_cvars(commands);
    session->commands = &commands;
    session->server.seed_override = 0x5E55u;
    std::string text;
    std::string err;
    if (!read_text_file(test_source_dir() + "/tests/maps/bot_yard.map", &text) ||
        !local_server_start(session->server, commands, text, &err)) {
      return;
    }
    started = true;
    tick_presentation_cache(*session, commands);
    session->last_ns = now;
    command_execute(commands, LONG_MATCH);
    command_execute(commands, "bot_add_seeker 15; bot_add_runner 16");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (session->server.nav_ready->load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Into the match: the bots spread out and the rounds run.
    for (int frame = 0; frame < 40; ++frame) frame_update();
  }
  ~YardSession() {
    if (started) local_server_stop(session->server);
  }
  void frame_update() {
    now += FRAME_NS;
    session_update(*session, buttons, view, true, now);
    commands.log.clear();
  }
};

void BM_SessionUpdateFrameOf25Ticks(benchmark::State& state) {
  YardSession y;
  if (!y.started || y.session->server.bots.size() != 31) {
    state.SkipWithError("the yard didn't start with 31 bots");
    return;
  }
  for (auto _ : state) y.frame_update();
}
BENCHMARK(BM_SessionUpdateFrameOf25Ticks)->Unit(benchmark::kMicrosecond);

// The same yard, the same 25 ticks, the server's own steps only.
void BM_LocalServer25Ticks(benchmark::State& state) {
  YardSession y;
  if (!y.started || y.session->server.bots.size() != 31) {
    state.SkipWithError("the yard didn't start with 31 bots");
    return;
  }
  LocalServer& server = y.session->server;
  for (auto _ : state) {
    for (int i = 0; i < TICKS_PER_FRAME; ++i) {
      MoveInput input = build_move_input(y.buttons, y.view, server.tick + 1);
      benchmark::DoNotOptimize(local_server_tick(server, input));
    }
    y.commands.log.clear();
  }
}
BENCHMARK(BM_LocalServer25Ticks)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::session_update_bench
