// Water, ladders and air currents in the movement tick. The per-tick hashes
// of whole scripted runs are checked with the other movement goldens
// (water_*, ladder_* and aircurrent scripts); these tests pin the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sim/pmove.h"
#include "sim/pmove_steps.h"
#include "tests/box_world.h"

namespace qm::pmove_water_test {
namespace {

using test::Box;
using test::world_of;

constexpr float REST_Z = 36.03125f;  // a standing player on a floor whose top is z 0

const Box FLOOR{Vec3{-2048, -2048, -16}, Vec3{2048, 2048, 0}};

MoveInput command(uint16_t buttons, float pitch = 0.0f, float yaw = 0.0f) {
  MoveInput in;
  in.buttons = buttons;
  if (buttons & IN_FORWARD) in.key_quarters[0] = 4;
  if (buttons & IN_BACK) in.key_quarters[1] = 4;
  if (buttons & IN_MOVELEFT) in.key_quarters[2] = 4;
  if (buttons & IN_MOVERIGHT) in.key_quarters[3] = 4;
  in.pitch = quantize_angle(pitch);
  in.yaw = quantize_angle(yaw);
  return in;
}

MoveEvents tick(const MoveVars& vars, const CollisionWorld& world, const MoveInput& in, MoveState& s) {
  MoveEvents events;
  pmove_tick(vars, world, in, s, events, {});
  return events;
}

int count_kind(const MoveEvents& e, MoveEventKind kind) {
  int n = 0;
  for (int32_t i = 0; i < e.count; ++i) n += e.events[i].kind == kind;
  return n;
}

// ---- Water ----------------------------------------------------------------

// A pool whose water fills z -200..-8 over a floor at z -200.
CollisionWorld pool_world() {
  return world_of({{Vec3{-512, -512, -216}, Vec3{512, 512, -200}},
                   {Vec3{-512, -512, -200}, Vec3{512, 512, -8}, CONTENTS_WATER, 1}});
}

TEST(PmoveWater, LevelComesFromFeetOriginAndEyes) {
  const MoveVars vars;
  const CollisionWorld world = pool_world();
  struct Case {
    const char* name;
    float z;
    uint8_t level;
  };
  // Feet are origin - 36 (+1 tested), eyes origin + 17.
  const Case cases[] = {
      {"dry above", 40.0f, 0}, {"feet just out", 28.0f, 0},  {"feet in", 26.0f, 1},
      {"waist in", -9.0f, 2},  {"eyes just out", -24.9f, 2}, {"eyes in", -25.5f, 3},
  };
  for (const Case& c : cases) {
    MoveState s;
    s.origin = Vec3{0, 0, c.z};
    s.view_height = vars.view_height_stand;
    Pm pm;
    pm.vars = &vars;
    pm.world = &world;
    pm.state = &s;
    pm_check_water(pm);
    EXPECT_EQ(s.water_level, c.level) << c.name;
  }
}

TEST(PmoveWater, WaterInsideSolidIsNotWater) {
  const MoveVars vars;
  const CollisionWorld world = world_of({{Vec3{-64, -64, -64}, Vec3{64, 64, 64}, CONTENTS_WATER, 1},
                                         {Vec3{-64, -64, -64}, Vec3{64, 64, 64}, CONTENTS_SOLID, 0}});
  MoveState s;
  s.origin = Vec3{0, 0, 0};
  Pm pm;
  pm.vars = &vars;
  pm.world = &world;
  pm.state = &s;
  pm_check_water(pm);
  EXPECT_EQ(s.water_level, 0);
}

TEST(PmoveWater, IdleSwimmerSinksWithoutGravityTowardTheSinkSpeed) {
  const MoveVars vars;
  const CollisionWorld world = pool_world();
  MoveState s;
  s.origin = Vec3{0, 0, -30};
  s.view_height = vars.view_height_stand;
  tick(vars, world, MoveInput{}, s);
  EXPECT_EQ(s.water_level, 3);
  // From rest: the wish is straight down at the sink speed x the swim
  // multiplier (48), accelerated at 5 per second; no gravity at all.
  const float wish = 60.0f * 0.8f;
  EXPECT_EQ(s.velocity.z, -(1.0f * ((wish * 5.0f) * 0.01f)));
  for (int i = 0; i < 200; ++i) tick(vars, world, MoveInput{}, s);
  EXPECT_LT(s.velocity.z, -47.9f);
  EXPECT_GE(s.velocity.z, -48.0f);
  EXPECT_EQ(s.velocity.x, 0.0f);
  EXPECT_EQ(s.ground_entity, -1);
}

TEST(PmoveWater, JumpHeldSwimsUpWithAStrokeSoundOncePerSecond) {
  const MoveVars vars;
  const CollisionWorld world = pool_world();
  MoveState s;
  s.origin = Vec3{0, 0, -150};
  s.view_height = vars.view_height_stand;
  const MoveEvents first = tick(vars, world, command(IN_JUMP), s);
  EXPECT_EQ(count_kind(first, MOVE_EVENT_SWIM), 1);
  // The stroke sets the swim-up speed, then water friction takes 4 % of it.
  EXPECT_EQ(s.velocity.z, 100.0f + ((100.0f * -0.01f) * 4.0f) * 1.0f);
  int strokes = 1;
  for (int i = 1; i < 100; ++i) strokes += count_kind(tick(vars, world, command(IN_JUMP), s), MOVE_EVENT_SWIM);
  EXPECT_EQ(strokes, 1);
  strokes += count_kind(tick(vars, world, command(IN_JUMP), s), MOVE_EVENT_SWIM);
  EXPECT_EQ(strokes, 2);
}

TEST(PmoveWater, SwimmingLooksWhereItGoes) {
  const MoveVars vars;
  const CollisionWorld world = pool_world();
  MoveState s;
  s.origin = Vec3{-400, 0, -100};
  s.view_height = vars.view_height_stand;
  // Looking 30 degrees up, forward: the swimmer climbs as well as advances.
  for (int i = 0; i < 30; ++i) tick(vars, world, command(IN_FORWARD, -30.0f), s);
  EXPECT_GT(s.velocity.x, 0.0f);
  EXPECT_GT(s.velocity.z, 0.0f);
  EXPECT_NEAR(s.velocity.z / s.velocity.x, std::tan(30.0 * M_PI / 180.0), 0.01);
  // Capped at the top speed x the swim multiplier.
  for (int i = 0; i < 100; ++i) tick(vars, world, command(IN_FORWARD), s);
  EXPECT_LE(std::hypot(s.velocity.x, s.velocity.z), 250.0f * 0.8f + 0.01f);
}

TEST(PmoveWater, WadingKeepsWalkingWithWetFootsteps) {
  const MoveVars vars;
  const CollisionWorld world = world_of({FLOOR, {Vec3{-512, -512, 0}, Vec3{512, 512, 16}, CONTENTS_WATER, 1}});
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  EXPECT_EQ(s.water_level, 1);
  float volume = 0.0f;
  for (int i = 0; i < 100; ++i) {
    const MoveEvents e = tick(vars, world, command(IN_FORWARD), s);
    for (int32_t k = 0; k < e.count; ++k) {
      if (e.events[k].kind == MOVE_EVENT_STEP) volume = e.events[k].value;
    }
  }
  EXPECT_EQ(s.water_level, 1);
  EXPECT_EQ(s.ground_entity, 0);
  EXPECT_EQ(s.origin.z, REST_Z);
  EXPECT_EQ(s.velocity.x, 250.0f);
  EXPECT_EQ(volume, 0.65f);
}

// A pool against a wall at x 128 whose top (z 0) is 8 above the water.
CollisionWorld ledge_pool(float wall_top) {
  return world_of({{Vec3{-512, -512, -216}, Vec3{128, 512, -200}},
                   {Vec3{128, -512, -216}, Vec3{512, 512, wall_top}},
                   {Vec3{-512, -512, -200}, Vec3{128, 512, -8}, CONTENTS_WATER, 1}});
}

TEST(PmoveWater, WaterJumpLiftsOntoAFreeLedgeOnly) {
  const MoveVars vars;
  struct Case {
    const char* name;
    float wall_top;
    float yaw;
    bool jumps;
  };
  const Case cases[] = {
      {"ledge ahead", 0.0f, 0.0f, true},
      {"wall too high", 200.0f, 0.0f, false},
      {"looking along the wall", 0.0f, 90.0f, false},
  };
  for (const Case& c : cases) {
    const CollisionWorld world = ledge_pool(c.wall_top);
    MoveState s;
    s.origin = Vec3{110, 0, -20};  // waist deep, the wall 18 ahead
    s.view_height = vars.view_height_stand;
    tick(vars, world, command(0, 0.0f, c.yaw), s);
    ASSERT_EQ(s.water_level, 2) << c.name;
    if (!c.jumps) {
      EXPECT_EQ(s.water_jump_ms, 0.0f) << c.name;
      continue;
    }
    // Started in the tick, then the swim move's friction took its 4 %.
    EXPECT_EQ(s.water_jump_ms, 2000.0f) << c.name;
    EXPECT_EQ(s.velocity.z, 225.0f + ((225.0f * -0.01f) * 4.0f)) << c.name;
    EXPECT_EQ(s.water_jump_dir.x, 50.0f) << c.name;
    // The timer runs while rising without gravity, holding the push toward
    // the wall, and ends once the player is out of the water.
    const float vz = s.velocity.z;
    tick(vars, world, MoveInput{}, s);
    EXPECT_EQ(s.water_jump_ms, 1990.0f);
    EXPECT_EQ(s.velocity.z, vz);
    int ticks = 0;
    while (s.water_jump_ms != 0.0f && ticks < 300) {
      tick(vars, world, MoveInput{}, s);
      ++ticks;
    }
    EXPECT_LT(ticks, 50);
    EXPECT_EQ(s.water_level, 0);
    for (int i = 0; i < 100; ++i) tick(vars, world, command(IN_FORWARD), s);
    EXPECT_EQ(s.ground_entity, 0) << "landed on the ledge";
    EXPECT_GT(s.origin.x, 128.0f);
    EXPECT_EQ(s.origin.z, REST_Z);
  }
}

TEST(PmoveWater, WaterJumpTimerIsBoundedAndEndsOutOfWater) {
  const MoveVars vars;
  const CollisionWorld world = world_of({FLOOR});
  MoveState s;
  s.origin = Vec3{0, 0, 200};
  s.water_jump_ms = 1.0e9f;
  s.water_jump_dir = Vec3{20, -10, 0};
  Pm pm;
  pm.vars = &vars;
  pm.world = &world;
  pm.state = &s;
  s.water_level = 1;
  pm_water_jump_move(pm);
  EXPECT_EQ(s.water_jump_ms, 9990.0f);
  EXPECT_EQ(s.velocity.x, 20.0f);
  EXPECT_EQ(s.velocity.y, -10.0f);
  s.water_level = 0;
  pm_water_jump_move(pm);
  EXPECT_EQ(s.water_jump_ms, 0.0f);
}

// ---- Ladders --------------------------------------------------------------

// A free-standing ladder 8 thick at x 0..8, y -32..32, z 0..320.
CollisionWorld ladder_world() { return world_of({FLOOR, {Vec3{0, -32, 0}, Vec3{8, 32, 320}, CONTENTS_LADDER, 1}}); }

// A player hanging on the ladder's -x face, 100 units up.
MoveState on_ladder(const MoveVars& vars, const CollisionWorld& world) {
  MoveState s = pmove_spawn(vars, world, Vec3{-15.5f, 0, 137}, 0.0f);
  s.origin = Vec3{-15.5f, 0, 137};
  s.ground_entity = -1;
  tick(vars, world, MoveInput{}, s);
  return s;
}

TEST(PmoveLadder, HangClimbDescendAndPushOff) {
  const MoveVars vars;
  const CollisionWorld world = ladder_world();
  MoveState s = on_ladder(vars, world);
  ASSERT_EQ(s.move_type, MOVE_TYPE_LADDER);
  EXPECT_EQ(s.velocity.z, 0.0f) << "no key: the player hangs";
  const float z = s.origin.z;
  tick(vars, world, MoveInput{}, s);
  EXPECT_EQ(s.origin.z, z);

  tick(vars, world, command(IN_FORWARD), s);
  EXPECT_EQ(s.velocity.x, 0.0f);
  EXPECT_EQ(s.velocity.z, 200.0f) << "level view: climbs at the ladder speed";
  EXPECT_EQ(s.origin.z, z + 2.0f);

  tick(vars, world, command(IN_FORWARD, 60.0f), s);
  EXPECT_LT(s.velocity.z, 0.0f) << "looking down past 45 degrees descends";
  tick(vars, world, command(IN_FORWARD, 40.0f), s);
  EXPECT_GT(s.velocity.z, 0.0f);

  tick(vars, world, command(IN_BACK), s);
  EXPECT_EQ(s.velocity.z, -200.0f);

  const MoveEvents off = tick(vars, world, command(IN_JUMP), s);
  EXPECT_EQ(s.move_type, MOVE_TYPE_WALK);
  EXPECT_EQ(s.velocity.x, -270.0f) << "pushed off along the face normal";
  EXPECT_EQ(count_kind(off, MOVE_EVENT_LADDER_OFF), 1);
  EXPECT_EQ(count_kind(off, MOVE_EVENT_JUMP), 0);
}

TEST(PmoveLadder, GettingOnReportsOnceAndDuckSlowsTheClimb) {
  const MoveVars vars;
  const CollisionWorld world = ladder_world();
  MoveState s = pmove_spawn(vars, world, Vec3{-40, 0, 37}, 0.0f);
  int on = 0;
  for (int i = 0; i < 40; ++i) on += count_kind(tick(vars, world, command(IN_FORWARD), s), MOVE_EVENT_LADDER_ON);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(s.move_type, MOVE_TYPE_LADDER);
  EXPECT_GT(s.origin.z, REST_Z);
  for (int i = 0; i < 5; ++i) tick(vars, world, command(IN_FORWARD | IN_DUCK), s);
  EXPECT_EQ(s.ducked, 1);
  EXPECT_EQ(s.velocity.z, 200.0f * 0.333f);
}

TEST(PmoveLadder, LaddersOffBehaveLikeEmptySpace) {
  MoveVars vars;
  vars.ladders = 0;
  const CollisionWorld world = ladder_world();
  MoveState s = pmove_spawn(vars, world, Vec3{-40, 0, 37}, 0.0f);
  for (int i = 0; i < 60; ++i) {
    const MoveEvents e = tick(vars, world, command(IN_FORWARD), s);
    EXPECT_EQ(count_kind(e, MOVE_EVENT_LADDER_ON), 0);
  }
  EXPECT_EQ(s.move_type, MOVE_TYPE_WALK);
  EXPECT_EQ(s.origin.z, REST_Z);
  EXPECT_GT(s.origin.x, 40.0f) << "walked straight through";
}

TEST(PmoveLadder, SideKeysStepOffUnlessWalkOrDuckGrips) {
  const MoveVars vars;
  const CollisionWorld world = ladder_world();
  struct Case {
    const char* name;
    uint16_t extra;
    int ticks;
    bool grips;
  };
  // Ducked, the player moves at a third of the speed.
  const Case cases[] = {
      {"moveright alone", 0, 60, false}, {"with walk", IN_WALK, 60, true}, {"with duck", IN_DUCK, 180, true}};
  for (const Case& c : cases) {
    MoveState s = on_ladder(vars, world);
    // Looking +x, moveright heads for -y and past the ladder's end.
    for (int i = 0; i < c.ticks; ++i) tick(vars, world, command(IN_MOVERIGHT | c.extra), s);
    if (c.grips) {
      EXPECT_EQ(s.move_type, MOVE_TYPE_LADDER) << c.name;
      EXPECT_GT(s.origin.x, 8.0f) << c.name << ": round the end onto the back";
      EXPECT_LT(s.origin.x, 8.0f + 16.5f) << c.name;
    } else {
      EXPECT_EQ(s.move_type, MOVE_TYPE_WALK) << c.name;
      EXPECT_LT(s.origin.y, -48.0f) << c.name;
      EXPECT_LT(s.origin.x, 0.0f) << c.name;
    }
  }
}

TEST(PmoveLadder, GripRoundKeepsTheDistanceAndTurnsCorners) {
  const Vec3 mins{0, -32, 0};
  const Vec3 maxs{8, 32, 320};
  const Vec3 half{16, 16, 36};
  struct Case {
    const char* name;
    Vec3 origin;
    float side_speed;
    float vx;
    float vy;
  };
  // On the -x side 0.25 inside the grown box (side 3): positive speeds run
  // toward -y, then round the corner along the -y side toward +x.
  const float first_leg = 0.75f / 0.01f;  // from 0.25 to 1 unit of the -y side
  const Case cases[] = {
      {"straight along", Vec3{-15.75f, 0, 100}, 100.0f, 0.0f, -100.0f},
      {"the other way", Vec3{-15.75f, 0, 100}, -100.0f, 0.0f, 100.0f},
      {"round a corner", Vec3{-15.75f, -47, 100}, 300.0f, 300.0f - first_leg, -first_leg},
      {"no speed", Vec3{-15.75f, 0, 100}, 0.0f, 0.0f, 0.0f},
      {"NaN speed", Vec3{-15.75f, 0, 100}, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const Vec3 v = grip_round(c.origin, mins, maxs, half, c.side_speed);
    EXPECT_EQ(v.x, c.vx) << c.name;
    EXPECT_EQ(v.y, c.vy) << c.name;
  }
  // However fast, a tick goes round at most twice: the path stays finite and
  // never longer than the speed.
  const Vec3 v = grip_round(Vec3{-15.75f, 0, 100}, mins, maxs, half, 1.0e9f);
  EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST(PmoveLadder, GripEnteringNeedsBothVelocitiesInward) {
  const Vec3 mins{0, -32, 0};
  const Vec3 maxs{8, 32, 320};
  const Vec3 half{16, 16, 36};
  const Vec3 o{-15.75f, 0, 100};  // nearest the -x side, inward is +x
  EXPECT_TRUE(grip_entering(o, mins, maxs, half, Vec3{10, 0, 0}, Vec3{5, 3, 0}));
  EXPECT_FALSE(grip_entering(o, mins, maxs, half, Vec3{10, 0, 0}, Vec3{-5, 0, 0}));
  EXPECT_FALSE(grip_entering(o, mins, maxs, half, Vec3{0, 10, 0}, Vec3{5, 0, 0}));
  EXPECT_FALSE(grip_entering(o, mins, maxs, half, Vec3{0, 0, 100}, Vec3{0, 0, 100}));
}

// At the ladder's foot a wish that pulls away from it (back while facing it,
// forward while facing away) gets the face normal times the ladder speed on
// top of the climb: the player steps back off. Hanging above the floor the
// same keys only descend.
TEST(PmoveLadder, PullingAwayAtItsFootStepsBackOffTheLadder) {
  const MoveVars vars;
  const CollisionWorld world = ladder_world();
  struct Case {
    const char* name;
    uint16_t keys;
    float yaw;
    bool on_floor;
  };
  const Case cases[] = {
      {"back, facing it", IN_BACK, 0.0f, true},
      {"forward, facing away", IN_FORWARD, 180.0f, true},
      {"back, hanging above the floor", IN_BACK, 0.0f, false},
  };
  for (const Case& c : cases) {
    MoveState s = c.on_floor ? pmove_spawn(vars, world, Vec3{-15.5f, 0, 37}, c.yaw) : on_ladder(vars, world);
    ASSERT_EQ(s.origin.x, -15.5f) << c.name;
    const Vec3 from = s.origin;
    tick(vars, world, command(c.keys, 0.0f, c.yaw), s);
    ASSERT_EQ(s.move_type, MOVE_TYPE_LADDER) << c.name;
    // The climb alone goes straight down the -x face (normal (-1, 0, 0)); the
    // step back adds the normal times the ladder speed. The floor takes the
    // descent, not the step.
    const float vx = c.on_floor ? -vars.ladder_speed : 0.0f;
    EXPECT_EQ(s.velocity.x, vx) << c.name;
    EXPECT_EQ(s.velocity.y, 0.0f) << c.name;
    EXPECT_NEAR(s.origin.x, from.x + vx * 0.01f, 1e-4f) << c.name;
    EXPECT_EQ(s.origin.z, c.on_floor ? REST_Z : from.z - vars.ladder_speed * 0.01f) << c.name;
    int off = 0;
    for (int i = 0; i < 10; ++i) {
      off += count_kind(tick(vars, world, command(c.keys, 0.0f, c.yaw), s), MOVE_EVENT_LADDER_OFF);
    }
    EXPECT_EQ(off, c.on_floor ? 1 : 0) << c.name;
    EXPECT_EQ(s.move_type, c.on_floor ? MOVE_TYPE_WALK : MOVE_TYPE_LADDER) << c.name;
  }
}

// A player sunk into the ladder deeper than the ladder is thick: along the
// face normal n the player reaches 16 and the ladder is 8 deep, so from the
// face's hit point h the gap is (16 - (o - h) . n) - 8; the player is pushed
// out along n at gap / 0.01 units a second, at most the ladder speed, on top
// of the climb. One tick brings it back to 8 from the face, or as far as the
// ladder speed takes it.
TEST(PmoveLadder, APlayerSunkIntoTheLadderIsPushedBackOut) {
  const MoveVars vars;
  const CollisionWorld world = ladder_world();
  const Vec3 centre{4, 0, 160};
  struct Case {
    const char* name;
    float x;
    bool pushed;
    bool capped;
  };
  const Case cases[] = {
      {"hanging at the face", -15.5f, false, false},
      {"7 in: no deeper than the ladder is thick", -9.0f, false, false},
      {"9 in: pushed back to 8 in", -7.0f, true, false},
      {"13 in: pushed at the ladder speed", -3.0f, true, true},
  };
  for (const Case& c : cases) {
    MoveState s;
    s.origin = Vec3{c.x, 0, 137};
    s.view_height = vars.view_height_stand;
    const TraceResult face = trace_entity(world, 1, CONTENTS_LADDER, s.origin, centre, POINT_HALF);
    ASSERT_LT(face.fraction, 1.0f) << c.name;
    const Vec3 n = face.normal;
    ASSERT_EQ(n.x, -1.0f) << c.name;
    const Vec3 h = face.endpos;
    const Vec3 o = s.origin;
    const float dist = n.z * (o.z - h.z) + (n.x * (o.x - h.x) + n.y * (o.y - h.y));
    const float gap = (16.0f - dist) - 8.0f;
    const float push = gap > 0.0f ? std::min(gap / 0.01f, vars.ladder_speed) : 0.0f;
    EXPECT_EQ(gap > 0.0f, c.pushed) << c.name;
    EXPECT_EQ(push == vars.ladder_speed, c.capped) << c.name;

    // Forward with a level view climbs straight up the face.
    tick(vars, world, command(IN_FORWARD), s);
    ASSERT_EQ(s.move_type, MOVE_TYPE_LADDER) << c.name;
    EXPECT_EQ(s.velocity.x, n.x * push) << c.name;
    EXPECT_EQ(s.velocity.z, vars.ladder_speed) << c.name;
    EXPECT_NEAR(s.origin.x, o.x + n.x * push * 0.01f, 1e-4f) << c.name;
    EXPECT_EQ(s.origin.z, o.z + vars.ladder_speed * 0.01f) << c.name;
    if (c.pushed && !c.capped) {
      EXPECT_NEAR(s.origin.x, h.x - 8.0f, 1e-4f) << c.name;
    }
  }
}

// ---- Air currents ---------------------------------------------------------

// A level current along +x at z 96, radius 64.
CollisionWorld current_world(Vec3 from, Vec3 to) {
  CollisionWorld world = world_of({FLOOR});
  AirCurrent c;
  const Vec3 line[] = {from, to};
  EXPECT_TRUE(make_air_current(line, 64.0f, &c));
  world.air_currents.push_back(c);
  return world;
}

TEST(PmoveAirCurrent, HoldingJumpRidesWithoutGravityAndLettingGoFalls) {
  const MoveVars vars;
  const CollisionWorld world = current_world(Vec3{-512, 0, 96}, Vec3{512, 0, 96});
  MoveState s;
  s.origin = Vec3{0, 0, 96};
  MoveEvents e = tick(vars, world, command(IN_JUMP), s);
  EXPECT_EQ(e.riding, 1);
  EXPECT_EQ(e.riding_value, 0.0f);
  EXPECT_EQ(s.velocity.z, 0.0f) << "no gravity while riding";
  // Carried along the current, at most the accel per tick up to its speed.
  EXPECT_EQ(s.velocity.x, 800.0f * 0.01f);
  for (int i = 0; i < 100; ++i) tick(vars, world, command(IN_JUMP), s);
  EXPECT_EQ(s.velocity.x, 450.0f);
  e = tick(vars, world, MoveInput{}, s);
  EXPECT_EQ(e.riding, 0);
  EXPECT_LT(s.velocity.z, 0.0f);
}

TEST(PmoveAirCurrent, NoKeyDriftsBackTowardTheLineAndItsHeight) {
  const MoveVars vars;
  const CollisionWorld world = current_world(Vec3{-2048, 0, 96}, Vec3{2048, 0, 96});
  MoveState s;
  s.origin = Vec3{0, 40, 120};
  for (int i = 0; i < 300; ++i) tick(vars, world, command(IN_JUMP), s);
  EXPECT_LT(std::fabs(s.origin.y), 4.0f);
  EXPECT_NEAR(s.origin.z, 96.0f, 2.0f);

  // A side key stops the pull: the air strafe carries the player off.
  MoveState k;
  k.origin = Vec3{0, 40, 96};
  for (int i = 0; i < 30; ++i) tick(vars, world, command(IN_JUMP | IN_MOVELEFT), k);
  EXPECT_GT(k.origin.y, 40.0f);
}

TEST(PmoveAirCurrent, NoRideOnGroundInWaterOrWithoutJump) {
  const MoveVars vars;
  const CollisionWorld world = current_world(Vec3{-512, 0, 20}, Vec3{512, 0, 20});
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  ASSERT_EQ(s.ground_entity, 0);
  MoveEvents e = tick(vars, world, MoveInput{}, s);
  EXPECT_EQ(e.riding, 0);
  MoveState air;
  air.origin = Vec3{0, 0, 60};
  e = tick(vars, world, MoveInput{}, air);
  EXPECT_EQ(e.riding, 0) << "jump not held";

  // A current through a pool (water z -200..-8) and the air above it: held
  // jump rides it over the water and at wading depth, not once the water
  // reaches the waist.
  CollisionWorld pool = pool_world();
  AirCurrent through;
  const Vec3 line[] = {Vec3{-512, 0, -20}, Vec3{512, 0, -20}};
  ASSERT_TRUE(make_air_current(line, 64.0f, &through));
  pool.air_currents.push_back(through);
  struct Case {
    const char* name;
    float z;
    uint8_t level;
    bool rides;
  };
  const Case cases[] = {
      {"over the water", 40.0f, 0, true},
      {"wading", 10.0f, 1, true},
      {"waist deep", -20.0f, 2, false},
      {"under water", -60.0f, 3, false},
  };
  for (const Case& c : cases) {
    MoveState in;
    in.origin = Vec3{0, 0, c.z};
    in.view_height = vars.view_height_stand;
    e = tick(vars, pool, command(IN_JUMP), in);
    EXPECT_EQ(in.water_level, c.level) << c.name;
    EXPECT_EQ(in.ground_entity, -1) << c.name;
    EXPECT_EQ(e.riding, c.rides ? 1 : 0) << c.name;
  }
}

TEST(PmoveAirCurrent, AJumpInsideACurrentCarriesItsDirection) {
  const MoveVars vars;
  // Rising along +x: the direction's z at the player is 100 / |(400, 0, 100)|.
  const CollisionWorld world = current_world(Vec3{-200, 0, 0}, Vec3{200, 0, 100});
  MoveState s = pmove_spawn(vars, world, Vec3{0, 0, 37}, 0.0f);
  const MoveEvents e = tick(vars, world, command(IN_JUMP), s);
  AirCurrentSpot spot;
  ASSERT_TRUE(air_current_at(world.air_currents, Vec3{0, 0, REST_Z}, &spot, world.weathers));
  bool found = false;
  for (int32_t i = 0; i < e.count; ++i) {
    if (e.events[i].kind != MOVE_EVENT_JUMP) continue;
    found = true;
    EXPECT_EQ(e.events[i].value, spot.dir.z);
    EXPECT_GT(e.events[i].value, 0.2f);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qm::pmove_water_test
