// Brush maps written by others for another game, read from the shared data
// folder beside the repository (never copied into it), and a local game on
// one of them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/command.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "sim/move_input.h"
#include "sim/rounds.h"
#include "tests/test_paths.h"

namespace qm::test::real_maps {

// The folder sits beside the source tree rather than inside it, so a checkout without it makes the
// callers skip.
inline std::string real_maps_dir() { return test_source_dir() + "/../shared/realmaps"; }

// Reads the whole file in binary; false, with *text untouched, when the file can't be opened.
inline bool read_real_map(const std::string& name, std::string* text) {
  std::ifstream in(real_maps_dir() + "/" + name, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// False if any of the three components is NaN or infinite.
inline bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Starts a local server from the map text on construction; the destructor stops it only if that
// start succeeded.
struct RealGame {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  bool started = false;
  std::string error;

  explicit RealGame(const std::string& text) {
    command_system_init(commands);
    server->seed_override = 0x0F00D5EEu;
    started = local_server_start(*server, commands, text, &error);
  }
  ~RealGame() {
    if (started) local_server_stop(*server);
  }
  // The caller's tick field is overwritten with the server's current tick, so a default MoveInput
  // works on every call.
  ServerTickResult tick(const MoveInput& in = MoveInput{}) {
    MoveInput command = in;
    command.tick = server->tick;
    return local_server_tick(*server, command);
  }
  // True if any logged line contains part anywhere in it.
  bool told(const std::string& part) const {
    for (const std::string& line : commands.log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// The map either starts and carries 16 bots, their navigation built, through
// a round, or is refused with an error starting with `refusal` (not null).
inline void real_map_plays_or_is_refused(const char* name, const char* refusal) {
  SCOPED_TRACE(name);
  std::string text;
  ASSERT_TRUE(read_real_map(name, &text));
  RealGame g(text);
  if (refusal != nullptr) {
    EXPECT_FALSE(g.started);
    // rfind at position 0 finds only a match at the start, so this passes just when the error
    // begins with refusal.
    EXPECT_EQ(g.error.rfind(refusal, 0), 0u) << g.error;
    return;
  }
  ASSERT_TRUE(g.started) << g.error;
  command_execute(g.commands,
                  "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 1; mp_freezetime_trolls 0; "
                  "mp_roundtime 0.25; mp_autoteambalance 0; bot_add_seeker 8; bot_add_runner 8");
  // The navigation is built apart from the ticks; this polls every 5 ms and fails after three
  // minutes.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (g.server->nav_ready->load(std::memory_order_acquire) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the grid never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int ticks = 0;
  bool ended = false;
  // At most 6000 ticks; the loop stops after the tick on which a round result appears, and that
  // tick's bots are still checked.
  for (; ticks < 6000 && !ended; ++ticks) {
    g.tick();
    ended = g.server->rounds.result != ROUND_RESULT_NONE;
    for (const ServerBot& b : g.server->bots) {
      ASSERT_TRUE(finite(b.move.origin) && finite(b.move.velocity)) << b.name << " at tick " << ticks;
    }
  }
  EXPECT_TRUE(ended) << "no round ended in " << ticks << " ticks";
  // The log line shows the navigation was actually built, not just flagged ready.
  EXPECT_TRUE(g.told("bots: navigation ready")) << "the grid was built, not refused";
}

}  // namespace qm::test::real_maps
