/*
 * Tests for the player movement tick. They replay scripted runs against recorded per-tick hashes,
 * then check single rules one at a time: spawning, timers, wished speed, unsticking, bodies,
 * noclip, NaN recovery, landing, friction, jumping, ducking, steps, velocity clipping and corner
 * slides. Helpers build collision worlds from solid boxes, make inputs, run one tick and read back
 * the events it reported. Most tests start from default MoveVars, a fresh world and a spawned or
 * hand-set MoveState, run some ticks and compare exact floats. Expected values are written as the
 * same float expressions the movement code evaluates, so the EXPECT_EQ checks can match bit for
 * bit.
 */
#include "sim/pmove.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "sim/move_script.h"
#include "sim/pmove_steps.h"
#include "tests/brush_fixtures.h"
#include "tests/test_paths.h"

namespace qm::pmove_test {
namespace {

using test::box_map_brush;

// Where a standing player comes to rest on a floor whose top is z 0: the
// sweep onto it stops 1/32 short.
constexpr float REST_Z = 36.03125f;
// A slab 16 thick whose top face is z 0, reaching 1024 out from the origin on x and y; REST_Z is
// measured from that top face.
const Vec3 FLOOR_MIN{-1024, -1024, -16};
const Vec3 FLOOR_MAX{1024, 1024, 0};

// Opposite corners of an axis-aligned box, passed as-is to box_map_brush.
struct Box {
  Vec3 mins;
  Vec3 maxs;
};

// Turns each box into a CONTENTS_SOLID brush, then builds the brush grid once with the final brush
// count, after every box has been pushed.
CollisionWorld world_of(std::vector<Box> boxes) {
  CollisionWorld w;
  for (const Box& b : boxes) w.brushes.push_back(make_brush_from_map(box_map_brush(b.mins, b.maxs), CONTENTS_SOLID, 0));
  build_brush_grid(w, w.brushes.size());
  return w;
}

CollisionWorld floor_world() { return world_of({{FLOOR_MIN, FLOOR_MAX}}); }

// key_quarters gives how much of the tick each movement key was held, in quarters: 4 is the whole
// tick, and 2 gives half the wished speed (see WishedSpeedIsCappedThenSlowedByWalk).
MoveInput command(uint16_t buttons, std::array<uint8_t, 4> quarters = {}) {
  MoveInput in;
  in.buttons = buttons;
  in.key_quarters = quarters;
  return in;
}

// The forward key held for the whole tick and nothing else.
const MoveInput FORWARD = command(IN_FORWARD, {4, 0, 0, 0});

// Runs one pmove_tick into a fresh MoveEvents and returns it. The bodies span is empty unless a
// test passes extra body brushes.
MoveEvents tick(const MoveVars& vars, const CollisionWorld& world, const MoveInput& in, MoveState& s,
                std::span<const CollisionBrush> bodies = {}) {
  MoveEvents events;
  pmove_tick(vars, world, in, s, events, bodies);
  return events;
}

// Copies the kinds of the first count events, so a test can compare a tick's whole event list with
// one vector.
std::vector<uint8_t> kinds(const MoveEvents& e) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < e.count; ++i) out.push_back(e.events[i].kind);
  return out;
}

// True if any of the first count events has the given kind.
bool has_kind(const MoveEvents& e, MoveEventKind kind) {
  for (int32_t i = 0; i < e.count; ++i) {
    if (e.events[i].kind == kind) return true;
  }
  return false;
}

// ---- Goldens --------------------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
  // Opened in binary so the bytes reach the parsers unchanged. If the file cannot be opened, the
  // result is an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// Every checked-in script must give exactly its recorded per-tick hashes; a
// change to any movement arithmetic shows up here first. After an intended
// change, rewrite them with: qm_pmove_replay --write-goldens tests/golden/pmove
TEST(PmoveGolden, ScriptsGiveTheirRecordedHashes) {
  // test_source_dir() anchors the golden directory, so the test does not depend on the working
  // directory.
  const std::filesystem::path dir = std::filesystem::path(test_source_dir()) / "tests/golden/pmove";
  std::vector<std::filesystem::path> scripts;
  // Only .script files are replayed. Directory order is unspecified, so SCOPED_TRACE names the
  // file a failure belongs to.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".script") scripts.push_back(entry.path());
  }
  // Stops the test from passing without checking anything when the directory is missing its
  // scripts.
  ASSERT_FALSE(scripts.empty());
  for (const std::filesystem::path& path : scripts) {
    SCOPED_TRACE(path.filename().string());
    std::string err;
    MoveScript script;
    ASSERT_TRUE(parse_move_script(read_file(path), &script, &err)) << err;
    MapFile map;
    // The map a script names is looked up in the same golden directory.
    ASSERT_TRUE(parse_map(read_file(dir / script.map), &map, &err)) << err;
    MoveReplay replay;
    ASSERT_TRUE(move_replay_build(script, map, &replay, &err)) << err;
    // Each script's hashes sit beside it under the same stem with the .hashes extension.
    std::filesystem::path golden_path = path;
    golden_path.replace_extension(".hashes");
    std::vector<uint64_t> expected;
    ASSERT_TRUE(parse_move_hashes(read_file(golden_path), &expected, &err)) << err;

    const std::vector<uint64_t> hashes = move_replay_hashes(replay);
    // Sizes are compared first so the loop below indexes both vectors in range. The per-tick
    // ASSERT then stops at the first differing tick and reports it counted from 1.
    ASSERT_EQ(hashes.size(), expected.size());
    for (size_t i = 0; i < hashes.size(); ++i) {
      ASSERT_EQ(hashes[i], expected[i]) << "first difference at tick " << i + 1;
    }
  }
}

// ---- Spawning and the tick's frame ----------------------------------------

TEST(PmoveSpawn, PlayerInTheFloorIsLiftedOutAndPressedOntoIt) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  // Half a unit into the floor: one unit straight up frees it, then the
  // ground test presses it back down to rest on the floor.
  const MoveState s = pmove_spawn(vars, world, Vec3{5, -7, 35.5f}, 90.0f);
  EXPECT_EQ(s.origin.x, 5.0f);
  EXPECT_EQ(s.origin.y, -7.0f);
  // z 35.5 leaves the feet half a unit below z 0; the player ends at REST_Z = 36.03125.
  EXPECT_EQ(s.origin.z, REST_Z);
  // 0 is the ground value for standing on the world's floor; airborne players in these tests show
  // -1.
  EXPECT_EQ(s.ground_entity, 0);
  EXPECT_EQ(s.yaw, 90.0f);
  EXPECT_EQ(s.view_height, vars.view_height_stand);
  EXPECT_EQ(s.hull, HULL_STAND);
}

// 20 ticks of 10 ms take 200 ms off each timer: step 400 to 200 and stamina 300 to 100. The swim
// timer's 5 stops at 0 instead of going negative.
TEST(PmoveTick, StandingStillOnlyCountsTimersDown) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  s.step_timer_ms = 400.0f;
  s.stamina_ms = 300.0f;
  s.swim_timer_ms = 5.0f;
  for (int i = 0; i < 20; ++i) {
    // With no input and a player at rest, no tick reports any event.
    const MoveEvents e = tick(vars, world, MoveInput{}, s);
    EXPECT_EQ(e.count, 0);
  }
  EXPECT_EQ(s.origin.x, 0.0f);
  EXPECT_EQ(s.origin.y, 0.0f);
  EXPECT_EQ(s.origin.z, REST_Z);
  EXPECT_EQ(s.velocity.x, 0.0f);
  EXPECT_EQ(s.velocity.z, 0.0f);
  EXPECT_EQ(s.step_timer_ms, 200.0f);
  EXPECT_EQ(s.stamina_ms, 100.0f);
  EXPECT_EQ(s.swim_timer_ms, 0.0f);
  EXPECT_EQ(s.ground_entity, 0);
}

// From rest the first tick's speed is exactly one tick of acceleration
// towards the wished speed, so it shows the wished speed itself.
TEST(PmoveTick, WishedSpeedIsCappedThenSlowedByWalk) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  // One tick of acceleration is wish × 5 × 0.01 s; for example a wish of 250 gives 12.5.
  auto first_tick_accel = [](float wish) { return 1.0f * (wish * (5.0f * 0.01f)); };
  struct Case {
    const char* name;
    MoveInput in;
    float wish;
  };
  MoveInput walk = FORWARD;
  walk.buttons |= IN_WALK;
  MoveInput analog = FORWARD;
  analog.analog_forward = 1000;
  MoveInput analog_only;
  analog_only.analog_forward = 100;
  // Worked wishes: 400 capped to 250; walk gives 250 × 0.52 = 130; two quarters of forward give
  // 200; analog 1000 with the key still caps at 250; analog 100 alone gives 100.
  const Case cases[] = {
      {"full forward key: 400 cut to 250", FORWARD, 250.0f},
      {"walk held", walk, 250.0f * 0.52f},
      {"half a tick of forward", command(IN_FORWARD, {2, 0, 0, 0}), 200.0f},
      {"forward key plus mouse strafe 1000", analog, 250.0f},
      {"mouse strafe alone", analog_only, 100.0f},
  };
  for (const Case& c : cases) {
    MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
    tick(vars, world, c.in, s);
    EXPECT_EQ(s.velocity.x, first_tick_accel(c.wish)) << c.name;
    EXPECT_EQ(s.velocity.y, 0.0f) << c.name;
  }
}

// The player sits deep inside one large solid box, with no free spot near enough to move to.
TEST(PmoveTick, StuckWithNowhereToGoReportsAndStays) {
  const MoveVars vars;
  const CollisionWorld world = world_of({{Vec3{-512, -512, -512}, Vec3{512, 512, 512}}});
  MoveState s;
  s.origin = Vec3{0, 0, 0};
  s.velocity = Vec3{100, 0, 0};
  s.step_timer_ms = 50.0f;
  for (int i = 0; i < 2; ++i) {
    const MoveEvents e = tick(vars, world, FORWARD, s);
    // Every stuck tick reports only MOVE_EVENT_STUCK and moves nothing.
    EXPECT_EQ(kinds(e), std::vector<uint8_t>{MOVE_EVENT_STUCK});
  }
  EXPECT_EQ(s.origin.x, 0.0f);
  EXPECT_EQ(s.velocity.x, 100.0f);
  // Timers still run while stuck: two 10 ms ticks take the step timer from 50 to 30.
  EXPECT_EQ(s.step_timer_ms, 30.0f);
}

TEST(PmoveTick, UnstickTakesTheNearestFreeSpot) {
  const MoveVars vars;
  // A low roof: a player whose head is 3 units into it is freed 4 units down
  // (up is blocked, and steps 1 and 2 down still overlap it).
  const CollisionWorld world = world_of({{Vec3{-512, -512, 100}, Vec3{512, 512, 200}}});
  MoveState s;
  s.origin = Vec3{0, 0, 67};
  // A standing hull reaches 36 above the origin, so a head at 67 + 36 = 103 is 3 units into a roof
  // whose underside is z 100.
  tick(vars, world, MoveInput{}, s);
  // Freed at 63, then one tick of falling from rest (half a tick's gravity).
  EXPECT_EQ(s.origin.z, 63.0f + 0.01f * -4.0f);
  EXPECT_EQ(s.origin.x, 0.0f);
}

// Bodies are passed separately from the world. One overlaps the spawn point, so it must not trap
// the player; the other blocks normally.
TEST(PmoveTick, OverlappingBodiesDoNotBlockUntilParted) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  // One body overlaps the player from the start; another stands further on.
  const std::vector<CollisionBrush> bodies = {make_body_brush(Vec3{20, 0, REST_Z}, HULL_HALF[HULL_STAND]),
                                              make_body_brush(Vec3{300, 0, REST_Z}, HULL_HALF[HULL_STAND])};
  // 200 ticks are 2 s, up to 500 units at 250 per second: enough to reach the second body.
  for (int i = 0; i < 200; ++i) tick(vars, world, FORWARD, s, bodies);
  // Walked out through the first, stopped by the second.
  EXPECT_GT(s.origin.x, 200.0f);
  // Two standing hulls 16 wide on each side touch at 32 apart, so the player stops within 0.1
  // before x 268.
  EXPECT_LE(s.origin.x, 300.0f - 32.0f);
  EXPECT_GT(s.origin.x, 300.0f - 32.0f - 0.1f);
}

TEST(PmoveTick, NoclipFliesWhereTheViewAndKeysSay) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s;
  s.origin = Vec3{0, 0, 10};  // inside the floor: noclip ignores it
  s.move_type = MOVE_TYPE_NOCLIP;
  s.velocity = Vec3{5, 5, 5};
  // Noclip with no input drops the old velocity at once and stays put, even inside the floor.
  EXPECT_EQ(tick(vars, world, MoveInput{}, s).count, 0);
  EXPECT_EQ(s.velocity.x, 0.0f);
  EXPECT_EQ(s.velocity.z, 0.0f);
  EXPECT_EQ(s.origin.z, 10.0f);

  // Jump in noclip sets an upward speed of noclip_speed. One 0.01 s tick then moves z from 10 to
  // 15, i.e. 500 units per second.
  EXPECT_EQ(tick(vars, world, command(IN_JUMP), s).count, 0);
  EXPECT_EQ(s.velocity.x, 0.0f);
  EXPECT_EQ(s.velocity.z, vars.noclip_speed);
  EXPECT_EQ(s.origin.z, 15.0f);
  EXPECT_EQ(s.ground_entity, -1);
}

// A corrupt state recovers at the first velocity check instead of spreading.
TEST(PmoveTick, NanComponentsBecomeZeroAtTheFirstCheck) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MoveState s;
  s.origin = Vec3{nan, 0, 200};
  s.velocity = Vec3{nan, 3.0f, nan};
  EXPECT_EQ(tick(vars, world, MoveInput{}, s).count, 0);
  // The NaN x of the origin is reset to 0, and the finite y velocity of 3 moves y by 3 × 0.01.
  EXPECT_EQ(s.origin.x, 0.0f);
  EXPECT_EQ(s.velocity.x, 0.0f);
  EXPECT_EQ(s.velocity.y, 3.0f);
  EXPECT_EQ(s.origin.y, 0.01f * 3.0f);
  // The first half of gravity found the NaN and reset it; only the second
  // half acted this tick.
  EXPECT_EQ(s.origin.z, 200.0f);
  // The move itself used the reset vz of 0, so z stays 200. The second half-step then makes vz 800
  // × -0.5 × 0.01 = -4.
  EXPECT_EQ(s.velocity.z, -4.0f);
}

// ---- Landing --------------------------------------------------------------

TEST(PmoveTick, LandingIsHeardOnlyFromAHardEnoughFall) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  struct Case {
    float fall;
    bool heard;
  };
  // With the defaults a dry landing needs more than 580 / 2 = 290.
  const Case cases[] = {{300.0f, true}, {291.0f, true}, {290.0f, false}, {280.0f, false}};
  // 290 itself is silent: the landing speed must be strictly greater than the threshold.
  for (const Case& c : cases) {
    MoveState s;
    // Just beyond the ground test's reach, falling onto the floor this tick.
    s.origin = Vec3{0, 0, REST_Z + 2.5f};
    // 2.5 above the rest height at 300 per second covers 3 units in one tick, so this tick reaches
    // the floor.
    s.velocity = Vec3{0, 0, -c.fall};
    const MoveEvents e = tick(vars, world, MoveInput{}, s);
    EXPECT_EQ(s.ground_entity, 0) << c.fall;
    EXPECT_EQ(s.fall_speed, 0.0f) << c.fall;
    EXPECT_EQ(s.velocity.z, 0.0f) << c.fall;
    EXPECT_EQ(has_kind(e, MOVE_EVENT_LAND), c.heard) << c.fall;
    // A heard landing is the tick's only event, carries the fall speed as its value and sets the
    // step timer to 300 ms.
    if (c.heard) {
      EXPECT_EQ(kinds(e), std::vector<uint8_t>{MOVE_EVENT_LAND}) << c.fall;
      EXPECT_EQ(e.events[0].value, c.fall) << c.fall;
      EXPECT_EQ(s.step_timer_ms, 300.0f) << c.fall;
    }
  }
}

// ---- Friction -------------------------------------------------------------

TEST(PmoveFriction, SlowSpeedsStopAtStopSpeedRateAndTwiceAsFastAtAnEdge) {
  const MoveVars vars;
  struct Case {
    const char* name;
    float x;
    float drop;
  };
  // The floor ends at x 100. At x 108 the player still stands on it, but
  // the probe 16 ahead finds nothing under its box: double friction.
  const Case cases[] = {{"open floor", 0.0f, 3.0f}, {"edge of a drop", 108.0f, 6.0f}};
  // The floor ends at x 100. A spawn at 108 still stands on it because the hull reaches 16 to each
  // side.
  const CollisionWorld world = world_of({{Vec3{-1024, -1024, -16}, Vec3{100, 1024, 0}}});
  for (const Case& c : cases) {
    MoveState s = pmove_spawn(vars, world, Vec3{c.x, 0, 37}, 0.0f);
    ASSERT_EQ(s.ground_entity, 0) << c.name;
    s.velocity = Vec3{50, 0, 0};
    tick(vars, world, MoveInput{}, s);
    // 50 is below the stop speed, so the drop is fixed: 3 on open floor and 6 at the edge. That
    // leaves 47 and 44, written as the scale factor the code applies.
    EXPECT_EQ(s.velocity.x, 50.0f * ((50.0f - c.drop) / 50.0f)) << c.name;
  }
}

// ---- Jumping --------------------------------------------------------------

// The tick after a jump: the jump itself and both half-steps of gravity.
float jump_vz(float jump_speed) { return (jump_speed + (800.0f * -0.5f) * 0.01f) + (800.0f * -0.5f) * 0.01f + 0.0f; }

// jump_vz takes jump speed and subtracts two half-steps of gravity, 800 × -0.5 × 0.01 = -4 each,
// so a jump from rest leaves at jump speed minus 8.
TEST(PmoveJump, FromRestLeavesAtTheJumpSpeed) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  const MoveEvents e = tick(vars, world, command(IN_JUMP), s);
  EXPECT_EQ(kinds(e), std::vector<uint8_t>{MOVE_EVENT_JUMP});
  EXPECT_EQ(s.ground_entity, -1);
  // sqrt(1600 × 45) = sqrt(72000) ≈ 268.3, so vz ≈ 260.3 after the tick. A jump also refills
  // stamina to vars.stamina_ms.
  EXPECT_EQ(s.velocity.z, jump_vz(std::sqrt(1600.0f * 45.0f)));
  EXPECT_EQ(s.stamina_ms, vars.stamina_ms);
  // The held jump is recorded in old_buttons; holding it on later ticks does not count as a new
  // press.
  EXPECT_EQ(s.old_buttons & IN_JUMP, IN_JUMP);
}

TEST(PmoveJump, StaminaLeftShortensTheJump) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  // 50 ticks after the previous jump; the tick counts 10 down first.
  s.stamina_ms = vars.stamina_ms - 490.0f;
  const float left = s.stamina_ms - 10.0f;
  tick(vars, world, command(IN_JUMP), s);
  // Each millisecond of stamina left takes 0.019 percent off the jump speed. It is measured after
  // the tick has counted its 10 ms down, hence left rather than the value set above.
  const float speed = std::sqrt(1600.0f * 45.0f) * ((100.0f - left * 0.019f) * 0.01f);
  EXPECT_EQ(s.velocity.z, jump_vz(speed));
  EXPECT_EQ(s.stamina_ms, vars.stamina_ms);
}

// Counts the ticks that report a jump while jump stays held from spawn on a flat floor.
int jumps_while_holding(const MoveVars& vars, int ticks) {
  const CollisionWorld world = floor_world();
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  int jumps = 0;
  for (int i = 0; i < ticks; ++i) {
    if (has_kind(tick(vars, world, command(IN_JUMP), s), MOVE_EVENT_JUMP)) ++jumps;
  }
  return jumps;
}

TEST(PmoveJump, HeldJumpJumpsOncePerPressUnlessAutomatic) {
  MoveVars vars;
  // Over 300 ticks (3 s) a held jump gives one jump. With auto_bunnyhop each landing jumps again,
  // and at least four fit.
  EXPECT_EQ(jumps_while_holding(vars, 300), 1);
  vars.auto_bunnyhop = 1;
  EXPECT_GE(jumps_while_holding(vars, 300), 4);
}

// A press made in mid-air jumps neither then nor on landing. Jump must be let go for a tick and
// pressed again on the ground.
TEST(PmoveJump, MidAirPressMustBeRepeatedAfterLanding) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s;
  s.origin = Vec3{0, 0, 100};
  EXPECT_FALSE(has_kind(tick(vars, world, command(IN_JUMP), s), MOVE_EVENT_JUMP));
  EXPECT_EQ(s.old_buttons & IN_JUMP, IN_JUMP);
  int jumps = 0;
  for (int i = 0; i < 100; ++i) jumps += has_kind(tick(vars, world, command(IN_JUMP), s), MOVE_EVENT_JUMP);
  EXPECT_EQ(jumps, 0);
  EXPECT_EQ(s.ground_entity, 0);
  tick(vars, world, MoveInput{}, s);
  EXPECT_TRUE(has_kind(tick(vars, world, command(IN_JUMP), s), MOVE_EVENT_JUMP));
}

// ---- Ducking --------------------------------------------------------------

TEST(PmoveDuck, GroundDuckCompletesAfterTheDuckTime) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  // The first duck tick reports MOVE_EVENT_DUCK, but the hull stays standing while the view height
  // comes down.
  EXPECT_EQ(kinds(tick(vars, world, command(IN_DUCK), s)), std::vector<uint8_t>{MOVE_EVENT_DUCK});
  float last_view = s.view_height;
  // Ticks 2 to 40 keep the standing hull, and the view height never rises; the duck completes on
  // tick 41.
  for (int i = 2; i <= 40; ++i) {
    tick(vars, world, command(IN_DUCK), s);
    EXPECT_EQ(s.hull, HULL_STAND) << i;
    EXPECT_LE(s.view_height, last_view) << i;
    last_view = s.view_height;
  }
  tick(vars, world, command(IN_DUCK), s);
  EXPECT_EQ(s.hull, HULL_DUCK);
  EXPECT_EQ(s.ducked, 1);
  EXPECT_EQ(s.ducking, 0);
  EXPECT_EQ(s.view_height, vars.view_height_duck);
  // A ducked hull is 18 units lower than a standing one. The origin drops 18 so the feet stay on
  // the floor, and standing up adds the 18 back.
  EXPECT_EQ(s.origin.z, REST_Z - 18.0f);
  EXPECT_EQ(s.ground_entity, 0);

  // Releasing stands the player back up where it was.
  EXPECT_EQ(kinds(tick(vars, world, MoveInput{}, s)), std::vector<uint8_t>{MOVE_EVENT_UNDUCK});
  EXPECT_EQ(s.hull, HULL_STAND);
  EXPECT_EQ(s.origin.z, REST_Z);
}

TEST(PmoveDuck, EarlyReleaseLiftsOrCancelsByDuckTap) {
  struct Case {
    uint8_t duck_tap;
    std::vector<uint8_t> events;
    bool lifted;
  };
  // The duck is released after 10 ticks, before it completes. duck_tap 1 reports a tap and lifts
  // the player 18 units; duck_tap 0 cancels silently where it stands.
  const Case cases[] = {{1, {MOVE_EVENT_DUCK_TAP}, true}, {0, {}, false}};
  for (const Case& c : cases) {
    MoveVars vars;
    vars.duck_tap = c.duck_tap;
    const CollisionWorld world = floor_world();
    MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
    for (int i = 0; i < 10; ++i) tick(vars, world, command(IN_DUCK), s);
    const MoveEvents e = tick(vars, world, MoveInput{}, s);
    EXPECT_EQ(kinds(e), c.events) << int(c.duck_tap);
    EXPECT_EQ(s.hull, HULL_STAND);
    EXPECT_EQ(s.ducking, 0);
    EXPECT_EQ(s.duck_timer_ms, 0.0f);
    EXPECT_EQ(s.view_height, vars.view_height_stand);
    if (c.lifted) {
      // Lifted 18 units, then falling from there.
      EXPECT_GT(s.origin.z, REST_Z + 17.9f);
      EXPECT_EQ(s.ground_entity, -1);
    } else {
      EXPECT_EQ(s.origin.z, REST_Z);
    }
  }
}

TEST(PmoveDuck, InTheAirTheDuckIsInstantAndLeavesTheOrigin) {
  const MoveVars vars;
  const CollisionWorld world = floor_world();
  MoveState ducking;
  ducking.origin = Vec3{0, 0, 300};
  MoveState plain = ducking;
  const MoveEvents e = tick(vars, world, command(IN_DUCK), ducking);
  tick(vars, world, MoveInput{}, plain);
  EXPECT_EQ(kinds(e), std::vector<uint8_t>{MOVE_EVENT_DUCK});
  EXPECT_EQ(ducking.hull, HULL_DUCK);
  EXPECT_EQ(ducking.ducked, 1);
  // An air duck is complete at once and does not move the origin: the ducking player ends the tick
  // at the same z as one that did not duck.
  EXPECT_EQ(ducking.origin.z, plain.origin.z);
}

TEST(PmoveDuck, NoRoomToStandKeepsThePlayerDucked) {
  const MoveVars vars;
  // A roof 54 units above the floor: room for the ducked box only.
  const CollisionWorld world = world_of({{FLOOR_MIN, FLOOR_MAX}, {Vec3{-256, -256, 54}, Vec3{256, 256, 80}}});
  MoveState s;
  s.origin = Vec3{0, 0, 18.5f};
  s.hull = HULL_DUCK;
  s.ducked = 1;
  s.view_height = vars.view_height_duck;
  // A standing hull needs 72 units between floor and roof, and there are only 54. The player gets
  // no unduck event and settles ducked at REST_Z - 18 = 18.03125.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tick(vars, world, MoveInput{}, s).count, 0);
  EXPECT_EQ(s.hull, HULL_DUCK);
  EXPECT_EQ(s.ducked, 1);
  EXPECT_EQ(s.origin.z, REST_Z - 18.0f);
}

// ---- Steps, walls and slides ----------------------------------------------

TEST(PmoveWalk, ClimbsAStepUpToStepSizeAndNoHigher) {
  const MoveVars vars;
  struct Case {
    float height;
    bool climbs;
  };
  // Steps of 8 and 18 are climbed and 19 and 30 are not, so the climbable limit lies between 18
  // and 19.
  const Case cases[] = {{8.0f, true}, {18.0f, true}, {19.0f, false}, {30.0f, false}};
  for (const Case& c : cases) {
    const CollisionWorld world = world_of({{FLOOR_MIN, FLOOR_MAX}, {Vec3{64, -256, 0}, Vec3{512, 256, c.height}}});
    MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
    for (int i = 0; i < 100; ++i) tick(vars, world, FORWARD, s);
    if (c.climbs) {
      EXPECT_EQ(s.origin.z, REST_Z + c.height) << c.height;
      EXPECT_GT(s.origin.x, 200.0f) << c.height;
    } else {
      EXPECT_EQ(s.origin.z, REST_Z) << c.height;
      // A blocked player rests with its 16-wide side 1/32 short of the step face at x 64, at x
      // 47.96875.
      EXPECT_EQ(s.origin.x, 64.0f - 16.0f - 0.03125f) << c.height;
    }
    EXPECT_EQ(s.ground_entity, 0) << c.height;
  }
}

TEST(PmoveSlide, ClipVelocityRemovesThePartIntoThePlane) {
  struct Case {
    Vec3 in;
    Vec3 normal;
    float overbounce;
    Vec3 out;
    int result;
  };
  // In these cases the result is 1 for an up-facing normal, 2 for a level one and 0 for a
  // down-facing one. Overbounce 2 reflects instead of stopping: 100 - 2 × 100 = -100.
  const Case cases[] = {
      {{100, 0, -50}, {0, 0, 1}, 1.0f, {100, 0, 0}, 1},
      {{100, 30, 0}, {-1, 0, 0}, 1.0f, {0, 30, 0}, 2},
      {{100, 30, 0}, {-1, 0, 0}, 2.0f, {-100, 30, 0}, 2},
      {{0, 0, 50}, {0, 0, -1}, 1.0f, {0, 0, 0}, 0},
      {{100, 0.05f, 0}, {-1, 0, 0}, 1.0f, {0, 0, 0}, 2},  // leftovers below 0.1 become 0
  };
  for (const Case& c : cases) {
    // Filled with 9 so every component is proved to be written.
    Vec3 out{9, 9, 9};
    EXPECT_EQ(pm_clip_velocity(c.in, c.normal, out, c.overbounce), c.result);
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
    EXPECT_EQ(out.z, c.out.z);
  }
}

// A player airborne and touching two walls of a corner: the first touch
// clips the velocity along one wall, the second runs it along their crease.
// With the floor as a third plane nothing is left.
TEST(PmoveSlide, CornerRunsAlongTheCreaseAndThreePlanesStop) {
  const MoveVars vars;
  const CollisionWorld world = world_of({{Vec3{100, -512, -512}, Vec3{200, 512, 512}},
                                         {Vec3{-512, 100, -512}, Vec3{512, 200, 512}},
                                         {Vec3{-512, -512, -100}, Vec3{512, 512, 0}}});
  struct Case {
    float z;
    Vec3 velocity;
    Vec3 expected;
  };
  // 83.99 lies within 1/32 of where the hull's side meets each wall at 84.
  const float touch = 100.0f - 16.0f - 0.01f;  // within the 1/32 stand-off
  // At z 200 the player touches only the two walls, so x and y are removed and the vertical 50
  // survives along the crease. At 36.01 the hull is just above the floor, and the floor as a third
  // plane leaves nothing.
  const Case cases[] = {{200.0f, {100, 100, 50}, {0, 0, 50}}, {36.01f, {100, 100, -50}, {0, 0, 0}}};
  for (const Case& c : cases) {
    MoveState s;
    s.origin = Vec3{touch, touch, c.z};
    s.velocity = c.velocity;
    MoveEvents events;
    // pm_slide_move is called on its own, with a Pm given only vars, world, state and events.
    Pm pm;
    pm.vars = &vars;
    pm.world = &world;
    pm.state = &s;
    pm.events = &events;
    pm_slide_move(pm);
    EXPECT_EQ(s.velocity.x, c.expected.x) << c.z;
    EXPECT_EQ(s.velocity.y, c.expected.y) << c.z;
    EXPECT_EQ(s.velocity.z, c.expected.z) << c.z;
    // The player already touches both walls, so the slide leaves x and y where they were.
    EXPECT_EQ(s.origin.x, touch) << c.z;
    EXPECT_EQ(s.origin.y, touch) << c.z;
  }
}

TEST(PmoveSlide, SteepTouchIsReportedOncePerTick) {
  const MoveVars vars;
  const CollisionWorld world = world_of({{FLOOR_MIN, FLOOR_MAX}, {Vec3{64, -256, 0}, Vec3{512, 256, 200}}});
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  int steep_ticks = 0;
  for (int i = 0; i < 60; ++i) {
    const MoveEvents e = tick(vars, world, FORWARD, s);
    int steep = 0;
    for (int32_t k = 0; k < e.count; ++k) {
      if (e.events[k].kind == MOVE_EVENT_STEEP) {
        ++steep;
        // A vertical wall reports 0 as its value.
        EXPECT_EQ(e.events[k].value, 0.0f);  // a wall
      }
    }
    // However often the move hits the wall within one tick, it reports steep at most once.
    EXPECT_LE(steep, 1);
    steep_ticks += steep;
  }
  // The wall face is 48 units ahead of the spawn, so most of the 60 ticks are spent pressing
  // against it.
  EXPECT_GT(steep_ticks, 10);
}

}  // namespace
}  // namespace qm::pmove_test
