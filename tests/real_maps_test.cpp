// Brush maps written by others for another game, read from the shared data
// folder beside the repository (never copied into it): each either starts
// and carries 16 bots through a round, or is refused with the line that the
// format cannot read. Without the folder the tests are skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/angles.h"
#include "sim/move_input.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "tests/real_maps.h"

namespace qm::real_maps_test {
namespace {

using namespace test::real_maps;

TEST(RealMaps, EachStartsAndPlaysARoundOrIsRefusedWithItsLine) {
  if (!std::filesystem::is_directory(real_maps_dir())) GTEST_SKIP() << "no " << real_maps_dir();
  // e1m5 has a file of its own (real_map_largest_test.cpp).
  struct Case {
    const char* name;
    const char* refusal;  // the start of the error; null: the map starts
  };
  const Case cases[] = {{"LQ_greenwood.map", nullptr},
                        {"lqdm2_a6.map", nullptr},
                        {"lqdm9_a7.map", nullptr},
                        {"lqdm13_a3.map", nullptr},
                        {"e1m8.map", "line 8998: expected a number, got 'char_trans'"}};
  for (const Case& c : cases) real_map_plays_or_is_refused(c.name, c.refusal);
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
