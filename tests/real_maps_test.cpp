// Brush maps written by others for another game, read from the shared data
// folder beside the repository (never copied into it): each either starts
// and carries 16 bots through a round, or is refused with the line that the
// format cannot read. Without the folder the tests are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/command.h"
#include "server/local_server.h"
#include "server/participants.h"
#include "server/server_tick.h"
#include "core/angles.h"
#include "sim/move_input.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/rounds.h"
#include "test_paths.h"

namespace qm::real_maps_test {
namespace {

std::string real_maps_dir() { return test_source_dir() + "/../shared/realmaps"; }

bool read_real_map(const std::string& name, std::string* text) {
  std::ifstream in(real_maps_dir() + "/" + name, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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
  ServerTickResult tick(const MoveInput& in = MoveInput{}) {
    MoveInput command = in;
    command.tick = server->tick;
    return local_server_tick(*server, command);
  }
  bool told(const std::string& part) const {
    for (const std::string& line : commands.log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(RealMaps, EachStartsAndPlaysARoundOrIsRefusedWithItsLine) {
  if (!std::filesystem::is_directory(real_maps_dir())) GTEST_SKIP() << "no " << real_maps_dir();
  struct Case {
    const char* name;
    const char* refusal;  // the start of the error; null: the map starts
  };
  const Case cases[] = {{"LQ_greenwood.map", nullptr}, {"lqdm2_a6.map", nullptr},  {"lqdm9_a7.map", nullptr},
                        {"lqdm13_a3.map", nullptr},    {"e1m5.map", nullptr},
                        {"e1m8.map", "line 8998: expected a number, got 'char_trans'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_TRUE(read_real_map(c.name, &text));
    RealGame g(text);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(g.started);
      EXPECT_EQ(g.error.rfind(c.refusal, 0), 0u) << g.error;
      continue;
    }
    ASSERT_TRUE(g.started) << g.error;
    command_execute(g.commands,
                    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 1; mp_freezetime_trolls 0; "
                    "mp_roundtime 0.25; mp_autoteambalance 0; bot_add_seeker 8; bot_add_runner 8");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (g.server->nav_ready->load(std::memory_order_acquire) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the grid never came";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int ticks = 0;
    bool ended = false;
    for (; ticks < 6000 && !ended; ++ticks) {
      g.tick();
      ended = g.server->rounds.result != ROUND_RESULT_NONE;
      for (const ServerBot& b : g.server->bots) {
        ASSERT_TRUE(finite(b.move.origin) && finite(b.move.velocity)) << b.name << " at tick " << ticks;
      }
    }
    EXPECT_TRUE(ended) << "no round ended in " << ticks << " ticks";
    EXPECT_TRUE(g.told("bots: navigation ready")) << "the grid was built, not refused";
  }
}

TEST(RealMaps, WalkingOffAFloatingIslandEndsInADeathNotAnEndlessFall) {
  std::string text;
  if (!read_real_map("lqdm13_a3.map", &text)) GTEST_SKIP() << "no " << real_maps_dir();
  RealGame g(text);
  ASSERT_TRUE(g.started) << g.error;
  MoveInput forward;
  forward.buttons = IN_FORWARD;
  forward.key_quarters[0] = 4;
  forward.yaw = quantize_angle(g.server->player_move.yaw);
  g.tick();
  int ticks = 0;
  while (g.server->player_vitals.dead == 0 && ticks < 6300) {
    g.tick(forward);
    ++ticks;
  }
  ASSERT_EQ(g.server->player_vitals.dead, 1) << "still falling at " << g.server->player_move.origin.z;
  EXPECT_TRUE(g.told("you died: a fall"));
  EXPECT_GE(g.server->player_move.origin.z, g.server->world.fall_out_z - 40.0f);
}

TEST(RealMaps, ATeleportIntoTheFloorLeavesNobodyEmbedded) {
  std::string text;
  if (!read_real_map("lqdm2_a6.map", &text)) GTEST_SKIP() << "no " << real_maps_dir();
  RealGame g(text);
  ASSERT_TRUE(g.started) << g.error;
  EXPECT_FALSE(g.told("QM-MAP-07"));
  const MoveVars vars = movevars_from_cvars(g.commands.cvars);
  for (const TeleportDestination& d : g.server->world.destinations) {
    SCOPED_TRACE(d.targetname);
    const MoveState arrived = pmove_spawn(vars, g.server->world.solid, d.origin, d.angle);
    EXPECT_FALSE(trace_box(g.server->world.solid, arrived.origin, arrived.origin, HULL_HALF[HULL_STAND],
                           CONTENTS_SOLID)
                     .startsolid);
  }
}

}  // namespace
}  // namespace qm::real_maps_test
