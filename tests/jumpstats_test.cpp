// Jump statistics, measured on real jumps: each test drives the movement tick
// with a script of commands on a small map of blocks of known width and reads
// what the tracker made of it.
#include "sim/jumpstats.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "sim/pmove.h"
#include "tests/box_world.h"

namespace qm::jumpstats_test {
namespace {

using test::Box;
using test::world_of;

const Box FLOOR{Vec3{-4096, -4096, -16}, Vec3{4096, 4096, 0}};

// Two blocks 64 high over the floor with a gap between x 0 and x `gap`:
// the player runs along +x on the first and jumps across.
CollisionWorld gap_world(float gap, float far_top = 64.0f, float pit_floor = 0.0f) {
  // The first slab is the pit's floor, with its top at pit_floor. The takeoff block ends at x 0
  // and the far block starts at x gap; both rise from the pit floor, the far one up to far_top.
  return world_of({{Vec3{-4096, -4096, pit_floor - 16}, Vec3{4096, 4096, pit_floor}},
                   {Vec3{-2048, -512, pit_floor}, Vec3{0, 512, 64}},
                   {Vec3{gap, -512, pit_floor}, Vec3{2048, 512, far_top}}});
}

// Runs commands through the movement tick and the jump tracker.
struct Jumper {
  MoveVars mv;
  // Jump settings; callers such as flat_long_jump replace them before the first tick.
  JumpstatsVars jv;
  const CollisionWorld* world = nullptr;
  MoveState state;
  JumpTracker tracker;
  std::vector<JumpTickOutput> takeoffs;
  std::vector<JumpResult> results;
  uint32_t tick_count = 0;

  // Spawns the player through the movement code and clears the tracker, so no jump is in progress
  // at the start.
  Jumper(const CollisionWorld& w, Vec3 spawn, float yaw = 0.0f) : world(&w) {
    state = pmove_spawn(mv, w, spawn, yaw);
    jumpstats_reset(tracker);
  }

  // `ticks` ticks of one command; `turn` degrees added to the yaw each tick.
  void go(int ticks, uint16_t buttons, float turn = 0.0f) {
    for (int i = 0; i < ticks; ++i) {
      MoveInput in;
      in.tick = ++tick_count;
      in.buttons = buttons;
      // Each held direction key gets a key_quarters value of 4; keys not held keep the input's
      // default.
      if (buttons & IN_FORWARD) in.key_quarters[0] = 4;
      if (buttons & IN_BACK) in.key_quarters[1] = 4;
      if (buttons & IN_MOVELEFT) in.key_quarters[2] = 4;
      if (buttons & IN_MOVERIGHT) in.key_quarters[3] = 4;
      // The view yaw accumulates across calls, is wrapped to -180..180, and is then quantised as a
      // real command's angle would be.
      yaw = wrap_angle_180(yaw + turn);
      in.yaw = quantize_angle(yaw);
      in.pitch = quantize_angle(pitch);
      MoveEvents events;
      pmove_tick(mv, *world, in, state, events, {});
      JumpTickOutput out;
      // The tracker sees the same world, input, state and movement events the tick just produced;
      // one tick can report a takeoff, a result, or both.
      jumpstats_tick(tracker, jv, mv, *world, in, state, events, &out);
      if (out.has_takeoff) takeoffs.push_back(out);
      if (out.has_result) results.push_back(out.result);
    }
  }

  // Holds `buttons` until the player is back on the ground (at most 300 ticks).
  void until_landed(uint16_t buttons, float turn = 0.0f) {
    // A negative ground_entity means airborne; the tick cap stops a missed landing from hanging
    // the test.
    for (int i = 0; i < 300 && state.ground_entity < 0; ++i) go(1, buttons, turn);
  }

  // Holds `buttons` until the origin's x reaches `x` (at most 1000 ticks).
  void until_x(float x, uint16_t buttons) {
    // Also stops after 1000 ticks, so a player blocked short of x still ends the loop.
    for (int i = 0; i < 1000 && state.origin.x < x; ++i) go(1, buttons);
  }

  float yaw = 0.0f;
  float pitch = 0.0f;
};

// Horizontal distance between the takeoff and landing points only; the tracker's long jump
// distance adds 32 to this.
float level_distance(const JumpResult& j) {
  const float dx = j.takeoff.x - j.landing.x;
  const float dy = j.takeoff.y - j.landing.y;
  return std::sqrt(dx * dx + dy * dy);
}

// 100 ticks of running along +x on flat ground, then a jump holding forward.
Jumper flat_long_jump(const CollisionWorld& world, const JumpstatsVars& jv = {}) {
  // Starts at x 0, 37 above the floor's top, and runs 100 ticks so the jump begins at full run
  // speed.
  Jumper r(world, Vec3{0, 0, 37});
  r.jv = jv;
  r.go(100, IN_FORWARD);
  r.go(1, IN_FORWARD | IN_JUMP);
  r.until_landed(IN_FORWARD);
  return r;
}

// A steep wedge rising along +x from z 0 at x0 to z 128 at x0 + 64 (normal z
// about 0.45): too steep to stand on, not a wall.
MapBrush steep_wedge(float x0) {
  MapBrush b;
  b.faces.push_back(test::axis_face(Vec3{x0 + 64, -512, 0}, 0, 1));
  b.faces.push_back(test::axis_face(Vec3{x0, -512, 0}, 1, -1));
  b.faces.push_back(test::axis_face(Vec3{x0, 512, 0}, 1, 1));
  b.faces.push_back(test::axis_face(Vec3{x0, -512, 0}, 2, -1));
  // The sloped face passes through the top edge at x0 + 64, z 128 and the two bottom corners at
  // x0.
  b.faces.push_back(test::face3(Vec3{x0 + 64, -512, 128}, Vec3{x0, -512, 0}, Vec3{x0, 512, 0}));
  return b;
}

// ---- Long jumps -----------------------------------------------------------

TEST(JumpstatsLongJump, FromARunOnFlatGround) {
  // On open flat ground the prestrafe is exactly 250 after the run, and the distance is the
  // horizontal distance plus 32, close to 199.5. With no block to find, block is 0 and both edges
  // are -1, the value for none.
  const CollisionWorld world = world_of({FLOOR});
  Jumper r = flat_long_jump(world);
  ASSERT_EQ(r.results.size(), 1u);
  const JumpResult& j = r.results[0];
  EXPECT_EQ(j.type, JUMP_LONG);
  EXPECT_EQ(j.prestrafe, 250.0f);
  EXPECT_EQ(j.ground_ticks, 100);
  EXPECT_EQ(j.chain_speed, 0.0f);
  EXPECT_EQ(j.landing.z, j.takeoff.z);
  EXPECT_EQ(j.distance, level_distance(j) + 32.0f);
  EXPECT_NEAR(j.distance, 199.5f, 0.5f);
  EXPECT_EQ(j.bugged, 0);
  EXPECT_EQ(j.wall, 0);
  EXPECT_EQ(j.block, 0.0f) << "flat ground has no block to find";
  EXPECT_EQ(j.edge, -1.0f);
  EXPECT_EQ(j.land_edge, -1.0f);
  EXPECT_EQ(j.strafe_count, 0);
  EXPECT_EQ(j.sync, 0);
  EXPECT_GT(j.air_ticks, 60);
  EXPECT_GT(j.max_height, 40.0f);
  EXPECT_LT(j.max_height, 45.0f);
  EXPECT_GE(j.max_speed, 250.0f);
  // The takeoff is reported on its own tick.
  ASSERT_EQ(r.takeoffs.size(), 1u);
  const JumpTickOutput& t = r.takeoffs[0];
  EXPECT_EQ(t.takeoff_kind, TAKEOFF_JUMP);
  EXPECT_EQ(t.takeoff_ground_ticks, 0);
  EXPECT_EQ(t.takeoff_quality, FOG_NONE);
  EXPECT_EQ(t.takeoff_prestrafe, 250.0f);
  EXPECT_EQ(t.takeoff_edge, -1.0f);
  // The takeoff tick of this jump reports tier 0 and sound 255.
  EXPECT_EQ(t.tier, 0);
  EXPECT_EQ(t.sound, 255);
}

TEST(JumpstatsLongJump, ShownWithinTheLimits) {
  const CollisionWorld world = world_of({FLOOR});
  const float d = flat_long_jump(world).results.at(0).distance;
  struct Case {
    float min;
    float max;
    uint8_t shown;
  };
  // Both limits are inclusive: the jump's own distance used as either limit shows it, and moving
  // that limit 0.01 past it hides it.
  const Case cases[] = {{d, 320.0f, 1}, {d + 0.01f, 320.0f, 0}, {100.0f, d, 1}, {100.0f, d - 0.01f, 0}};
  for (const Case& c : cases) {
    JumpstatsVars jv;
    jv.min_distance = c.min;
    jv.max_distance = c.max;
    EXPECT_EQ(flat_long_jump(world, jv).results.at(0).shown, c.shown) << c.min << " " << c.max;
  }
  JumpstatsVars short_only;
  short_only.min_distance_short = 0.0f;  // not the long jump's limit
  // Under the default min_distance this jump of about 199.5 is not shown, and a zero
  // min_distance_short does not change that.
  EXPECT_EQ(flat_long_jump(world, short_only).results.at(0).shown, 0);
}

TEST(JumpstatsLongJump, AcrossAGapFindsTheBlockAndTheEdge) {
  // Taking off 7.2 units before the edge at x 0: the jump is about 199.5.
  struct Case {
    float gap;
    bool makes_it;
  };
  const Case cases[] = {{128.0f, true}, {160.0f, true}, {200.0f, false}};
  // The gap is where the far block starts: 128 and 160 are within the jump's reach of about 199.5,
  // while 200 is not.
  for (const Case& c : cases) {
    const CollisionWorld world = gap_world(c.gap);
    Jumper r(world, Vec3{-400, 0, 101});
    // Runs until x reaches -8, so the takeoff origin sits just past -8; at -7.2 the edge would be
    // 16 - (-7.2) = 23.2.
    r.until_x(-8, IN_FORWARD);
    const float takeoff_x = r.state.origin.x;
    r.go(1, IN_FORWARD | IN_JUMP);
    r.until_landed(IN_FORWARD);
    ASSERT_EQ(r.results.size(), 1u) << c.gap;
    const JumpResult& j = r.results[0];
    EXPECT_EQ(j.type, JUMP_LONG) << "the pit is shallow: no high jump";
    EXPECT_EQ(j.block, c.gap);
    // From the back of the box (16 behind the origin) to the edge.
    EXPECT_NEAR(j.edge, 16.0f - takeoff_x, 0.001f) << c.gap;
    EXPECT_EQ(r.takeoffs.at(0).takeoff_edge, j.edge);
    if (c.makes_it) {
      EXPECT_EQ(j.bugged, 0) << c.gap;
      // On a made jump the landing edge is what is left of the distance after the block and the
      // jumpoff.
      EXPECT_EQ(j.land_edge, j.distance - j.block - j.edge) << c.gap;
      EXPECT_GT(j.land_edge, 0.0f);
    } else {
      EXPECT_EQ(j.bugged, 1) << c.gap << ": fell below the takeoff height";
      EXPECT_EQ(j.land_edge, -1.0f) << c.gap;
      EXPECT_EQ(j.landing.z, j.takeoff.z) << "where it crossed the takeoff height";
    }
  }
}

TEST(JumpstatsLongJump, NoFloorNearBelowMakesItAHighJump) {
  struct Case {
    float pit_floor;
    uint8_t type;
  };
  // The gap between the blocks drops to pit_floor: 64 or 68 below the top still makes a long jump,
  // while 576 below makes a high jump; none of these is bugged.
  const Case cases[] = {{0.0f, JUMP_LONG}, {-4.0f, JUMP_LONG}, {-512.0f, JUMP_HIGH}};
  for (const Case& c : cases) {
    const CollisionWorld world = gap_world(128.0f, 64.0f, c.pit_floor);
    Jumper r(world, Vec3{-400, 0, 101});
    r.until_x(-8, IN_FORWARD);
    r.go(1, IN_FORWARD | IN_JUMP);
    r.until_landed(IN_FORWARD);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].type, c.type) << c.pit_floor;
    EXPECT_EQ(r.results[0].bugged, 0) << c.pit_floor;

    // The next long jump, on the far block's flat top, is judged afresh.
    r.go(20, IN_FORWARD);
    r.go(1, IN_FORWARD | IN_JUMP);
    r.until_landed(IN_FORWARD);
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_EQ(r.results[1].type, JUMP_LONG) << c.pit_floor;
  }
}

TEST(JumpstatsLongJump, LandingLowerIsBuggedAndEarnsNoTier) {
  // The far block's top is 0.02 lower than the takeoff block's.
  const CollisionWorld world = gap_world(128.0f, 63.98f);
  Jumper r(world, Vec3{-400, 0, 101});
  r.until_x(-8, IN_FORWARD);
  r.go(1, IN_FORWARD | IN_JUMP);
  r.until_landed(IN_FORWARD);
  ASSERT_EQ(r.results.size(), 1u);
  JumpResult j = r.results[0];
  EXPECT_EQ(j.bugged, 1);
  // Even with the good distance set to 100 and shown forced on, the bugged jump gets no tier, no
  // sound level and no public sound.
  JumpTierVars tv;
  tv.tiers[JUMP_TABLE_LJ][0] = 100.0f;
  j.shown = 1;
  EXPECT_EQ(jump_tier(j, tv), JUMP_TIER_NONE);
  EXPECT_EQ(jump_sound_level(j, tv), 0);
  EXPECT_FALSE(jump_sound_public(j, tv));
}

TEST(JumpstatsLongJump, AWallBugsTheJumpAndASlopeDropsIt) {
  // A wall 16 thick and 200 high at x 100 stands in the flight path; touching it sets wall and
  // also bugged.
  const CollisionWorld wall = world_of({FLOOR, {Vec3{100, -512, 0}, Vec3{116, 512, 200}}});
  Jumper w(wall, Vec3{-300, 0, 37});
  w.until_x(20, IN_FORWARD);
  w.go(1, IN_FORWARD | IN_JUMP);
  w.until_landed(IN_FORWARD);
  ASSERT_EQ(w.results.size(), 1u);
  EXPECT_EQ(w.results[0].wall, 1);
  EXPECT_EQ(w.results[0].bugged, 1);

  // This world is built brush by brush, and build_brush_grid runs after both brushes are added so
  // that traces can find them.
  CollisionWorld slope;
  slope.brushes.push_back(make_brush_from_map(test::box_map_brush(FLOOR.mins, FLOOR.maxs), CONTENTS_SOLID, 0));
  slope.brushes.push_back(make_brush_from_map(steep_wedge(100), CONTENTS_SOLID, 0));
  build_brush_grid(slope, slope.brushes.size());
  Jumper s(slope, Vec3{-300, 0, 37});
  s.until_x(20, IN_FORWARD);
  s.go(1, IN_FORWARD | IN_JUMP);
  s.until_landed(IN_FORWARD);
  // Landing on the too-steep wedge gives no result even 20 ticks later, though the takeoff was
  // reported.
  s.go(20, 0);
  EXPECT_TRUE(s.results.empty());
  EXPECT_EQ(s.takeoffs.size(), 1u);
}

TEST(JumpstatsLongJump, BackwardsRunAndForwardKeyStrafesAreFlagged) {
  const CollisionWorld world = world_of({FLOOR});
  // Facing -x and running backwards along +x.
  Jumper b(world, Vec3{0, 0, 37}, 180.0f);
  b.yaw = 180.0f;
  b.go(100, IN_BACK);
  b.go(1, IN_BACK | IN_JUMP);
  b.until_landed(IN_BACK);
  ASSERT_EQ(b.results.size(), 1u);
  EXPECT_EQ(b.results[0].backwards, 1);

  // Turning while holding forward: one 'W' strafe, none sideways.
  Jumper f = Jumper(world, Vec3{0, 0, 37});
  f.go(100, IN_FORWARD);
  f.go(1, IN_FORWARD | IN_JUMP);
  // Turning 1 degree a tick while holding forward makes a single strafe, keyed 'W'.
  f.until_landed(IN_FORWARD, 1.0f);
  ASSERT_EQ(f.results.size(), 1u);
  const JumpResult& j = f.results[0];
  EXPECT_EQ(j.backwards, 0);
  ASSERT_EQ(j.strafe_count, 1);
  EXPECT_EQ(j.strafes[0].key, 'W');
  EXPECT_EQ(j.sideways, 1);
}

// ---- Strafes --------------------------------------------------------------

TEST(JumpstatsStrafes, AlternatingKeysWhileTurningAreCountedWithTheirSync) {
  // Alternates 8-tick segments of left with a 3 degree turn and right with -3, stopping at
  // landing; each segment must count as one strafe, keyed A and D in turn.
  const CollisionWorld world = world_of({FLOOR});
  Jumper r(world, Vec3{0, 0, 37});
  r.go(100, IN_FORWARD);
  r.go(1, IN_FORWARD | IN_JUMP);
  int segments = 0;
  for (int k = 0; r.state.ground_entity < 0 && k < 20; ++k) {
    const bool left = k % 2 == 0;
    for (int i = 0; i < 8 && r.state.ground_entity < 0; ++i)
      r.go(1, left ? IN_MOVELEFT : IN_MOVERIGHT, left ? 3.0f : -3.0f);
    ++segments;
  }
  ASSERT_EQ(r.results.size(), 1u);
  const JumpResult& j = r.results[0];
  ASSERT_EQ(j.strafe_count, segments);
  int ticks = 0, good = 0, bad = 0;
  float gain = 0.0f;
  for (int i = 0; i < j.strafe_count; ++i) {
    EXPECT_EQ(j.strafes[i].key, i % 2 == 0 ? 'A' : 'D') << i;
    ticks += j.strafes[i].ticks;
    good += j.strafes[i].good_ticks;
    bad += j.strafes[i].bad_ticks;
    gain += j.strafes[i].gain;
    EXPECT_LE(j.strafes[i].loss, 200.0f);
  }
  // The takeoff tick held only forward with the view still: no strafe yet.
  EXPECT_EQ(ticks, j.air_ticks - 1);
  EXPECT_EQ(good + bad, ticks);
  EXPECT_GT(good, 0);
  // The jump's sync is the integer percentage of good ticks over all strafe ticks.
  EXPECT_EQ(j.sync, 100 * good / (good + bad));
  // gain_total must equal, exactly as a float, the strafes' gains summed in order.
  EXPECT_EQ(j.gain_total, gain);
  EXPECT_GT(j.max_speed, 250.0f) << "air strafing gains speed";
  EXPECT_EQ(j.sideways, 0);
  // The last strafe ends at the jump's last speed.
  EXPECT_EQ(j.strafes[j.strafe_count - 1].end_speed, j.last_speed);
}

// Switching keys every tick through more than 40 air ticks would give more than 32 strafes, but
// the count stops at 32.
TEST(JumpstatsStrafes, AtMost32AreKept) {
  const CollisionWorld world = world_of({FLOOR});
  Jumper r(world, Vec3{0, 0, 37});
  r.go(100, IN_FORWARD);
  r.go(1, IN_FORWARD | IN_JUMP);
  for (int k = 0; r.state.ground_entity < 0 && k < 300; ++k) {
    r.go(1, k % 2 == 0 ? IN_MOVELEFT : IN_MOVERIGHT, k % 2 == 0 ? 1.0f : -1.0f);
  }
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_GT(r.results[0].air_ticks, 40);
  EXPECT_EQ(r.results[0].strafe_count, 32);
}

// ---- Chains ---------------------------------------------------------------

TEST(JumpstatsChain, GroundTimeBeforeTheNextJumpRatesTheBhop) {
  // Each wait adds ground ticks after the landing tick, so ground_ticks is wait + 1. A count of 1
  // is perfect, 2 good, 3 bad and 4 to 10 very bad, while 11 is no longer a hop but a fresh long
  // jump with FOG_NONE and 0 takeoff ground ticks.
  const CollisionWorld world = world_of({FLOOR});
  struct Case {
    int wait;  // ground ticks after the landing tick before the jump tick
    uint8_t type;
    uint8_t kind;
    uint8_t quality;
  };
  const Case cases[] = {
      {0, JUMP_BHOP, TAKEOFF_BHOP, FOG_PERFECT},  {1, JUMP_BHOP, TAKEOFF_BHOP, FOG_GOOD},
      {2, JUMP_BHOP, TAKEOFF_BHOP, FOG_BAD},      {3, JUMP_BHOP, TAKEOFF_BHOP, FOG_VERY_BAD},
      {9, JUMP_BHOP, TAKEOFF_BHOP, FOG_VERY_BAD}, {10, JUMP_LONG, TAKEOFF_JUMP, FOG_NONE},
  };
  for (const Case& c : cases) {
    Jumper r = flat_long_jump(world);
    r.go(c.wait, IN_FORWARD);
    r.go(1, IN_FORWARD | IN_JUMP);
    r.until_landed(IN_FORWARD);
    ASSERT_EQ(r.results.size(), 2u) << c.wait;
    ASSERT_EQ(r.takeoffs.size(), 2u) << c.wait;
    const JumpTickOutput& t = r.takeoffs[1];
    const JumpResult& j = r.results[1];
    EXPECT_EQ(j.type, c.type) << c.wait;
    EXPECT_EQ(j.ground_ticks, c.wait + 1) << c.wait;
    EXPECT_EQ(t.takeoff_kind, c.kind) << c.wait;
    EXPECT_EQ(t.takeoff_quality, c.quality) << c.wait;
    EXPECT_EQ(t.takeoff_ground_ticks, c.type == JUMP_BHOP ? c.wait + 1 : 0) << c.wait;
    // Each second takeoff here comes after a landing, so its landing speed is positive.
    EXPECT_GT(t.takeoff_landing_speed, 0.0f) << c.wait;
    EXPECT_EQ(j.up, 0);
    EXPECT_EQ(j.drop, 0);
  }
}

// Three takeoffs give two results: the long jump and the first hop are measured, while the second
// hop only reports its takeoff, as a bunny hop with no edge (-1).
TEST(JumpstatsChain, OnlyTheSecondJumpOfAChainIsMeasured) {
  const CollisionWorld world = world_of({FLOOR});
  Jumper r = flat_long_jump(world);
  for (int hop = 0; hop < 2; ++hop) {
    r.go(1, IN_FORWARD | IN_JUMP);
    r.until_landed(IN_FORWARD);
  }
  EXPECT_EQ(r.takeoffs.size(), 3u);
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[1].type, JUMP_BHOP);
  EXPECT_EQ(r.takeoffs[2].takeoff_kind, TAKEOFF_BHOP);
  EXPECT_EQ(r.takeoffs[2].takeoff_edge, -1.0f);
}

TEST(JumpstatsChain, BhopsOffAHigherOrLowerTakeoffAreUpOrDrop) {
  // Down: a long jump off a block 64 high onto the floor, then a hop.
  const CollisionWorld down = world_of({FLOOR, {Vec3{-2048, -512, 0}, Vec3{0, 512, 64}}});
  // Running off the end of the 64-high block onto the floor: the long jump is bugged for landing
  // below its takeoff, and the hop that follows is marked drop and filed in the DROPBJ table.
  Jumper d(down, Vec3{-300, 0, 101});
  d.until_x(-8, IN_FORWARD);
  d.go(1, IN_FORWARD | IN_JUMP);
  d.until_landed(IN_FORWARD);
  d.go(1, IN_FORWARD | IN_JUMP);
  d.until_landed(IN_FORWARD);
  ASSERT_EQ(d.results.size(), 2u);
  EXPECT_EQ(d.results[0].bugged, 1) << "fell below its takeoff";
  EXPECT_EQ(d.results[1].type, JUMP_BHOP);
  EXPECT_EQ(d.results[1].drop, 1);
  EXPECT_EQ(jump_tier_table(d.results[1]), JUMP_TABLE_DROPBJ);

  // Up: a long jump onto a step 8 high, then a hop from it.
  const CollisionWorld up = world_of({FLOOR, {Vec3{150, -512, 0}, Vec3{2048, 512, 8}}});
  // Landing on the 8-high step is not bugged; the hop from it is marked up and stays in the plain
  // BJ table.
  Jumper u(up, Vec3{-300, 0, 37});
  u.until_x(0, IN_FORWARD);
  u.go(1, IN_FORWARD | IN_JUMP);
  u.until_landed(IN_FORWARD);
  u.go(1, IN_FORWARD | IN_JUMP);
  u.until_landed(IN_FORWARD);
  ASSERT_EQ(u.results.size(), 2u);
  EXPECT_EQ(u.results[0].bugged, 0);
  EXPECT_EQ(u.results[1].up, 1);
  EXPECT_EQ(u.results[1].drop, 0);
  EXPECT_EQ(jump_tier_table(u.results[1]), JUMP_TABLE_BJ);
}

// Duck taps on flat ground: press duck for a tick, let go (the tap lifts the
// player 18 units), land; `ducked_landing` holds duck in the air after the
// first tap so the player lands ducked and stands up before the next tap.
Jumper count_jump(const CollisionWorld& world, int taps, bool ducked_landing) {
  // Each tap is a one-tick duck press and then a release; the real jump comes after the last tap's
  // landing.
  Jumper r(world, Vec3{0, 0, 37});
  r.go(100, IN_FORWARD);
  for (int t = 0; t < taps; ++t) {
    r.go(1, IN_FORWARD | IN_DUCK);
    r.go(1, IN_FORWARD);
    if (t == 0 && ducked_landing) {
      r.until_landed(IN_FORWARD | IN_DUCK);
      r.go(1, IN_FORWARD);  // stands up on the ground
    } else {
      r.until_landed(IN_FORWARD);
    }
  }
  r.go(1, IN_FORWARD | IN_JUMP);
  r.until_landed(IN_FORWARD);
  return r;
}

TEST(JumpstatsChain, DuckTapsBeforeAJumpMakeCountJumps) {
  const CollisionWorld world = world_of({FLOOR});
  struct Case {
    int taps;
    bool ducked_landing;
    uint8_t type;
  };
  const Case cases[] = {
      {1, false, JUMP_COUNT},       {2, false, JUMP_DOUBLE_COUNT},        {3, false, JUMP_MULTI_COUNT},
      {4, false, JUMP_MULTI_COUNT}, {2, true, JUMP_DOUBLE_STANDUP_COUNT}, {3, true, JUMP_MULTI_STANDUP_COUNT},
  };
  for (const Case& c : cases) {
    const Jumper r = count_jump(world, c.taps, c.ducked_landing);
    ASSERT_EQ(r.results.size(), 1u) << c.taps << " taps: a tap is never measured itself";
    const JumpResult& j = r.results[0];
    // One tap makes a count jump, two a double and three or more a multi; landing ducked and
    // standing up first gives the stand-up variants.
    EXPECT_EQ(j.type, c.type) << c.taps << " " << c.ducked_landing;
    EXPECT_EQ(j.duck_count, c.taps);
    EXPECT_EQ(j.chain_speed, r.takeoffs[0].takeoff_prestrafe) << "speed at the first tap";
    EXPECT_GT(j.chain_speed, 200.0f);
    // There is one takeoff per tap plus one for the jump. The first tap is a duck takeoff and
    // later taps are double ducks, and the jump carries a FOG quality from its short ground time.
    ASSERT_EQ(r.takeoffs.size(), static_cast<size_t>(c.taps + 1));
    EXPECT_EQ(r.takeoffs[0].takeoff_kind, TAKEOFF_DUCK);
    for (int t = 1; t < c.taps; ++t) EXPECT_EQ(r.takeoffs[t].takeoff_kind, TAKEOFF_DOUBLE_DUCK);
    EXPECT_NE(r.takeoffs[c.taps].takeoff_quality, FOG_NONE);
  }
}

// Walking off the block is a fall takeoff; the jump after a short ground time on the floor is a
// weird jump, neither up nor drop, in the WJ table.
TEST(JumpstatsChain, WalkingOffALedgeThenJumpingIsAWeirdJump) {
  const CollisionWorld world = world_of({FLOOR, {Vec3{-2048, -512, 0}, Vec3{0, 512, 64}}});
  Jumper r(world, Vec3{-300, 0, 101});
  r.until_landed(IN_FORWARD);  // settles on the block
  r.go(1, IN_FORWARD);
  // Keeps walking until the player leaves the block's edge, for at most 400 ticks.
  for (int i = 0; i < 400 && r.state.ground_entity >= 0; ++i) r.go(1, IN_FORWARD);
  r.until_landed(IN_FORWARD);
  r.go(2, IN_FORWARD);
  r.go(1, IN_FORWARD | IN_JUMP);
  r.until_landed(IN_FORWARD);
  ASSERT_EQ(r.takeoffs.size(), 2u);
  EXPECT_EQ(r.takeoffs[0].takeoff_kind, TAKEOFF_FALL);
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].type, JUMP_WEIRD);
  EXPECT_EQ(r.results[0].up, 0);
  EXPECT_EQ(r.results[0].drop, 0);
  EXPECT_EQ(jump_tier_table(r.results[0]), JUMP_TABLE_WJ);
}

// ---- Ladder jumps and dropped flights -------------------------------------

TEST(JumpstatsLadder, PushingOffALadderIsALadderJump) {
  // A ladder 8 thick, 64 wide and 320 tall stands at x 0, and 80 ticks of forward carry the player
  // onto it.
  const CollisionWorld world = world_of({FLOOR, {Vec3{0, -32, 0}, Vec3{8, 32, 320}, CONTENTS_LADDER, 1}});
  Jumper r(world, Vec3{-64, 0, 37});
  r.go(80, IN_FORWARD);
  ASSERT_EQ(r.state.move_type, MOVE_TYPE_LADDER);
  // Jumping with the left key held pushes the player off the ladder.
  r.go(1, IN_JUMP | IN_MOVELEFT);
  r.until_landed(IN_MOVELEFT);
  ASSERT_EQ(r.takeoffs.size(), 1u);
  EXPECT_EQ(r.takeoffs[0].takeoff_kind, TAKEOFF_LADDER);
  // A ladder takeoff has no landing before it, so its landing speed is 0.
  EXPECT_EQ(r.takeoffs[0].takeoff_landing_speed, 0.0f);
  ASSERT_EQ(r.results.size(), 1u);
  const JumpResult& j = r.results[0];
  EXPECT_EQ(j.type, JUMP_LADDER);
  EXPECT_EQ(j.distance, level_distance(j)) << "no 32 added for a ladder jump";
  EXPECT_GT(j.prestrafe, 260.0f) << "the push-off speed";
  EXPECT_EQ(j.bugged, 1) << "landed on the floor, far below the takeoff";
  // The side key held from the takeoff tick is a strafe even without turning;
  // facing the ladder while flying away from it with no forward or back
  // strafe reads as backwards.
  ASSERT_EQ(j.strafe_count, 1);
  EXPECT_EQ(j.strafes[0].key, 'A');
  EXPECT_EQ(j.backwards, 1);
  EXPECT_EQ(j.sideways, 0);
  EXPECT_EQ(jump_tier_table(j), JUMP_TABLE_LDJ);
}

// Three ways a flight ends without a result, each after its takeoff was reported: landing in deep
// water, riding an air current, and switching to noclip.
TEST(JumpstatsFlight, SwimmingRidingAndNoclipDropTheJump) {
  // Into deep water standing 100 high beside the floor: the player is waist
  // deep while still above its takeoff height.
  const CollisionWorld holed = world_of({{Vec3{-4096, -4096, -16}, Vec3{100, 4096, 0}},
                                         {Vec3{100, -512, -528}, Vec3{1024, 512, -512}},
                                         {Vec3{100, -512, -512}, Vec3{1024, 512, 100}, CONTENTS_WATER, 1}});
  Jumper w(holed, Vec3{0, 0, 37});
  w.go(30, IN_FORWARD);
  w.go(1, IN_FORWARD | IN_JUMP);
  w.go(150, IN_FORWARD);
  EXPECT_EQ(w.takeoffs.size(), 1u);
  EXPECT_TRUE(w.results.empty());

  CollisionWorld current = world_of({FLOOR});
  AirCurrent c;
  // The current runs along +x at height 60, from x 60 to 2000, and the player jumps into it from a
  // run.
  const Vec3 line[] = {Vec3{60, 0, 60}, Vec3{2000, 0, 60}};
  ASSERT_TRUE(make_air_current(line, 48.0f, &c));
  current.air_currents.push_back(c);
  Jumper a(current, Vec3{-200, 0, 37});
  a.go(60, IN_FORWARD);
  a.go(1, IN_FORWARD | IN_JUMP);
  a.go(300, IN_JUMP);
  a.go(300, 0);
  EXPECT_EQ(a.takeoffs.size(), 1u);
  EXPECT_TRUE(a.results.empty());

  const CollisionWorld flat = world_of({FLOOR});
  Jumper n(flat, Vec3{0, 0, 37});
  n.go(100, IN_FORWARD);
  n.go(1, IN_FORWARD | IN_JUMP);
  n.go(5, IN_FORWARD);
  ASSERT_EQ(n.tracker.in_flight, 1);
  // Noclip is set straight on the state mid-flight; the next tick must drop the flight and reset
  // both edges to -1.
  n.state.move_type = MOVE_TYPE_NOCLIP;
  n.go(1, 0);
  EXPECT_EQ(n.tracker.in_flight, 0);
  EXPECT_EQ(n.tracker.started, 0);
  EXPECT_EQ(n.tracker.result.edge, -1.0f);
  EXPECT_EQ(n.tracker.result.land_edge, -1.0f);
}

// ---- Tiers and sounds -----------------------------------------------------

TEST(JumpstatsTiers, DistancesReachTiersInclusively) {
  // min_distance 150 lets the jump of about 199.5 be shown, so it can earn a tier.
  const CollisionWorld world = world_of({FLOOR});
  JumpstatsVars jv;
  jv.min_distance = 150.0f;
  const JumpResult j = flat_long_jump(world, jv).results.at(0);
  ASSERT_EQ(j.shown, 1);
  const float d = j.distance;
  struct Case {
    float good, pro, leet;
    JumpTier tier;
    bool heard_by_all;
  };
  // Each threshold is reached at equality, and the highest tier reached wins even when a lower
  // tier's distance is larger (the last row, with pro above leet). Only pro and leet are heard by
  // all.
  const Case cases[] = {
      {d + 1, d + 2, d + 3, JUMP_TIER_NONE, false}, {d, d + 1, d + 2, JUMP_TIER_GOOD, false},
      {d - 1, d, d + 1, JUMP_TIER_PRO, true},       {d - 2, d - 1, d, JUMP_TIER_LEET, true},
      {d - 2, d + 5, d - 1, JUMP_TIER_LEET, true},
  };
  for (const Case& c : cases) {
    JumpTierVars tv;
    tv.tiers[JUMP_TABLE_LJ][0] = c.good;
    tv.tiers[JUMP_TABLE_LJ][1] = c.pro;
    tv.tiers[JUMP_TABLE_LJ][2] = c.leet;
    EXPECT_EQ(jump_tier(j, tv), c.tier) << c.good;
    EXPECT_EQ(jump_sound_public(j, tv), c.heard_by_all) << c.good;
  }
  JumpResult hidden = j;
  hidden.shown = 0;
  JumpTierVars easy;
  // A hidden jump gets no tier and no sound, even with a good distance of 0.
  easy.tiers[JUMP_TABLE_LJ][0] = 0.0f;
  EXPECT_EQ(jump_tier(hidden, easy), JUMP_TIER_NONE);
  EXPECT_EQ(jump_sound_level(hidden, easy), 0);
}

// The level is one more than the highest step index whose value is at most the distance past good,
// or 0 if none. With the defaults, 4 past reaches steps 0 and 1, giving level 2, and 16 reaches
// all nine, giving level 9. Steps need not rise: in the next-to-last row only the third step, 2,
// is reached, giving level 3.
TEST(JumpstatsTiers, SoundLevelIsTheLastStepReached) {
  const CollisionWorld world = world_of({FLOOR});
  JumpstatsVars jv;
  jv.min_distance = 150.0f;
  const JumpResult j = flat_long_jump(world, jv).results.at(0);
  struct Case {
    float past_good;  // the distance minus the good distance
    std::array<float, 9> steps;
    int level;
  };
  const std::array<float, 9> defaults = {0, 2, 5, 8, 10, 13, 14, 15, 16};
  const Case cases[] = {
      {-0.5f, defaults, 0},
      {0.0f, defaults, 1},
      {4.0f, defaults, 2},
      {5.0f, defaults, 3},
      {16.0f, defaults, 9},
      {100.0f, defaults, 9},
      {3.0f, {5, 9, 2, 9, 9, 9, 9, 9, 9}, 3},
      {3.0f, {5, 9, 9, 9, 9, 9, 9, 9, 9}, 0},
  };
  for (const Case& c : cases) {
    JumpTierVars tv;
    tv.tiers[JUMP_TABLE_LJ][0] = j.distance - c.past_good;
    for (int i = 0; i < 9; ++i) tv.sound_steps[i] = c.steps[i];
    EXPECT_EQ(jump_sound_level(j, tv), c.level) << c.past_good;
  }
}

TEST(JumpstatsTiers, SoundPicksAClipOfTheLevel) {
  struct Case {
    int level;
    uint32_t random;
    int clip;
  };
  const Case cases[] = {{4, 7, 9},  {1, 5, 2},  {2, 3, 3},    {3, 1, 7},  {5, 999, 11}, {6, 4, 12},
                        {7, 0, 13}, {8, 3, 15}, {9, 123, 16}, {0, 1, -1}, {10, 1, -1},  {-1, 1, -1}};
  // Levels outside 1 to 9 give -1; within a level the random number picks the clip, and values as
  // large as 999 are accepted.
  for (const Case& c : cases) EXPECT_EQ(jump_sound_pick(c.level, c.random), c.clip) << c.level << " " << c.random;
}

TEST(JumpstatsTiers, TechniquesMapToTheirTables) {
  struct Case {
    uint8_t type, ladder, drop;
    JumpTierTable table;
  };
  // A high jump shares the long jump table. The drop flag sends a bunny hop to DROPBJ but leaves a
  // count jump in CJ. A stand-up bhop with both ladder and drop set goes to LADDERBJ, and types 0
  // and 15 have no table.
  const Case cases[] = {
      {JUMP_LONG, 0, 0, JUMP_TABLE_LJ},
      {JUMP_HIGH, 0, 0, JUMP_TABLE_LJ},
      {JUMP_COUNT, 0, 1, JUMP_TABLE_CJ},
      {JUMP_MULTI_STANDUP_COUNT, 0, 0, JUMP_TABLE_CJ},
      {JUMP_BHOP, 0, 0, JUMP_TABLE_BJ},
      {JUMP_DUCK_BHOP, 0, 1, JUMP_TABLE_DROPBJ},
      {JUMP_STANDUP_BHOP, 1, 1, JUMP_TABLE_LADDERBJ},
      {JUMP_WEIRD, 0, 0, JUMP_TABLE_WJ},
      {JUMP_LADDER, 0, 0, JUMP_TABLE_LDJ},
      {0, 0, 0, JUMP_TABLE_NONE},
      {15, 0, 0, JUMP_TABLE_NONE},
  };
  for (const Case& c : cases) {
    JumpResult r;
    r.type = c.type;
    r.ladder = c.ladder;
    r.drop = c.drop;
    EXPECT_EQ(jump_tier_table(r), c.table) << int(c.type);
  }
}

TEST(JumpstatsNames, TypesTakeoffsAndQualities) {
  // Names are looked up by raw number; numbers outside the known range give an empty name, short
  // name or tag.
  EXPECT_EQ(jump_type_name(1), "LongJump");
  EXPECT_EQ(jump_type_name(7), "Double StandUp CountJump");
  EXPECT_EQ(jump_type_name(12), "Duck BhopJump");
  EXPECT_EQ(jump_type_name(14), "LadderJump");
  EXPECT_EQ(jump_type_short(11), "BID");
  EXPECT_EQ(jump_type_short(12), "Duck BJ");
  EXPECT_EQ(jump_type_short(13), "WJ");
  for (int bad : {0, 15, -1}) {
    EXPECT_EQ(jump_type_name(bad), "");
    EXPECT_EQ(jump_type_short(bad), "");
  }
  EXPECT_EQ(takeoff_kind_name(0), "jump");
  EXPECT_EQ(takeoff_kind_name(6), "duckbhop");
  EXPECT_EQ(takeoff_kind_name(8), "fall");
  EXPECT_EQ(takeoff_kind_name(9), "");
  EXPECT_EQ(fog_quality_tag(1), "[P]");
  EXPECT_EQ(fog_quality_tag(4), "[VB]");
  EXPECT_EQ(fog_quality_tag(0), "");
  EXPECT_EQ(fog_quality_tag(5), "");
}
}  // namespace
}  // namespace qm::jumpstats_test
