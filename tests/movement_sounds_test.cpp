/*
 * Tests the rules that turn damage and movement into sound cues. The damage functions decide from
 * previous and new health, cause and death. hex_hit_sound_due keeps its own last-played time.
 * movement_sounds_tick takes one tick's MoveState and MoveEvents plus foliage and soft-landing
 * flags, keeps timers in a MovementSoundState across calls, and returns a SoundEvents. The later
 * tests build small worlds, move a player through pmove_tick with Walker, and pass each tick's
 * result to movement_sounds_tick, carrying the sound state from tick to tick.
 */
#include "audio/movement_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/angles.h"
#include "sim/air_current.h"
#include "sim/collision.h"
#include "sim/move_input.h"
#include "sim/pmove.h"
#include "sim/vitals.h"
#include "tests/box_world.h"

namespace qm::movement_sounds_test {
namespace {

// Times given to hex_hit_sound_due are in nanoseconds.
constexpr uint64_t SECOND = 1000000000ull;

// A hit needs health to drop by more than 0.01; exactly 0.01, no change or a gain gives no cue at
// any health. Stick hits cry, and ring only when deadly. Falls use their own cries. Drowning
// sounds alive or dead, and hex damage has its own hit and death sounds. A rule's kill makes no
// sound at all, while deaths by stick, fall, drowning and hex give the death rattle.
TEST(DamageSounds, AHitIsMoreThanAHundredthLost) {
  struct Case {
    const char* name;
    float previous, health;
    uint8_t cause;
    bool dead;
    int32_t hurt;
    bool ringing, rattle, drown, hex_hit, hex_death;
  };
  const Case cases[] = {
      {"exactly 0.01 less", 1.0f, 0.99f, DAMAGE_STICK, false, HURT_NONE, false, false, false, false, false},
      {"exactly 0.01 less, high health", 50.0f, 49.99f, DAMAGE_FALL, false, HURT_NONE, false, false, false, false,
       false},
      {"no change", 30.0f, 30.0f, DAMAGE_HEX, true, HURT_NONE, false, false, false, false, false},
      {"healed", 10.0f, 40.0f, DAMAGE_FALL, false, HURT_NONE, false, false, false, false, false},
      {"just over 0.01", 1.0f, 0.989f, DAMAGE_STICK, false, HURT_BODY_HIT, false, false, false, false, false},
      {"stick hit", 100.0f, 75.0f, DAMAGE_STICK, false, HURT_BODY_HIT, false, false, false, false, false},
      {"deadly stick hit", 25.0f, 0.0f, DAMAGE_STICK, true, HURT_BODY_HIT, true, true, false, false, false},
      {"fall that hurt", 100.0f, 80.0f, DAMAGE_FALL, false, HURT_FALL, false, false, false, false, false},
      {"deadly fall", 20.0f, 0.0f, DAMAGE_FALL, true, HURT_FALL_DEATH, false, true, false, false, false},
      {"a rule's kill: no cry", 100.0f, 0.0f, DAMAGE_RULE, true, HURT_NONE, false, false, false, false, false},
      {"drowning", 100.0f, 90.0f, DAMAGE_DROWN, false, HURT_NONE, false, false, true, false, false},
      {"drowned", 10.0f, 0.0f, DAMAGE_DROWN, true, HURT_NONE, false, true, true, false, false},
      {"Hex hit", 100.0f, 97.0f, DAMAGE_HEX, false, HURT_NONE, false, false, false, true, false},
      {"Hex death", 3.0f, 0.0f, DAMAGE_HEX, true, HURT_NONE, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hurt_sound(c.previous, c.health, c.cause, c.dead), c.hurt) << c.name;
    EXPECT_EQ(ear_ringing(c.previous, c.health, c.cause, c.dead), c.ringing) << c.name;
    EXPECT_EQ(death_rattle(c.previous, c.health, c.cause, c.dead), c.rattle) << c.name;
    EXPECT_EQ(drown_sound(c.previous, c.health, c.cause), c.drown) << c.name;
    EXPECT_EQ(hex_hit_sound(c.previous, c.health, c.cause, c.dead), c.hex_hit) << c.name;
    EXPECT_EQ(hex_death_sound(c.previous, c.health, c.cause, c.dead), c.hex_death) << c.name;
  }
}

TEST(DamageSounds, DeathCriesByVoice) {
  // Each pair is a voice and its first cry: negative voices give -1, voices 0 and 2 give 253,
  // voices 1 and 3 give 259.
  const int32_t expect[][2] = {{-1, -1}, {-7, -1}, {0, 253}, {1, 259}, {2, 253}, {3, 259}};
  for (const auto& e : expect) EXPECT_EQ(death_rattle_first(e[0]), e[1]) << e[0];
}

// last holds the time of the last sound, 0 meaning never, so a sound at time 0 is stored as 1. A
// sound is due once at least the gap has passed. From 3 s + 1 ns, 6 s is 1 ns short and refused,
// while 6 s + 1 ns is exactly 3 s later and allowed.
TEST(DamageSounds, HexHitsSoundAtMostOncePerGap) {
  uint64_t last = 0;
  EXPECT_TRUE(hex_hit_sound_due(last, 0, 3.0f));
  EXPECT_EQ(last, 1u) << "a sound at time 0 is kept as 1, as 0 means never";
  EXPECT_FALSE(hex_hit_sound_due(last, 2 * SECOND, 3.0f));
  EXPECT_EQ(last, 1u);
  EXPECT_TRUE(hex_hit_sound_due(last, 3 * SECOND + 1, 3.0f));
  EXPECT_EQ(last, 3 * SECOND + 1);
  EXPECT_FALSE(hex_hit_sound_due(last, 6 * SECOND, 3.0f)) << "one nanosecond short";
  EXPECT_TRUE(hex_hit_sound_due(last, 6 * SECOND + 1, 3.0f)) << "exactly the gap later";

  // A zero, negative or NaN gap never holds a sound back, even one tick apart.
  for (const float gap : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    uint64_t l = 0;
    for (uint64_t now = 5; now < 10; ++now) EXPECT_TRUE(hex_hit_sound_due(l, now, gap)) << gap << " at " << now;
  }
}

// Fields are listener, previous and player. The ringing is heard when the listener is the player
// or the previous id is the player. A player of 0xFFFFFFFF is never heard, even when all three
// match.
TEST(DamageSounds, TheRingingIsHeardByTheVictimEvenAfterTheViewMovedOn) {
  struct Case {
    uint32_t listener, previous, player;
    bool heard;
  };
  const Case cases[] = {{3, 3, 3, true},         {5, 3, 3, true},           {3, 5, 3, true},
                        {5, 6, 3, false},        {0xFFFFFFFFu, 3, 3, true}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
                        {0, 0xFFFFFFFFu, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ear_ringing_heard(c.listener, c.previous, c.player), c.heard)
        << c.listener << " " << c.previous << " " << c.player;
  }
}

// One tick's events for a player standing on dry ground, in the order the
// movement gave them: the last footstep or landing sets the tick's gain.
TEST(MovementSounds, TheLastFootstepOfATickSetsItsGain) {
  struct Event {
    MoveEventKind kind;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    float gain;
  };
  const Case cases[] = {
      {"two steps, the louder first", {{MOVE_EVENT_STEP, 0.45f}, {MOVE_EVENT_STEP, 0.2f}}, 0.4f},
      {"two steps, the softer first", {{MOVE_EVENT_STEP, 0.2f}, {MOVE_EVENT_STEP, 0.45f}}, 0.9f},
      {"a landing, then a step", {{MOVE_EVENT_LAND, 300.0f}, {MOVE_EVENT_STEP, 0.2f}}, 0.4f},
      {"a step, then a landing", {{MOVE_EVENT_STEP, 0.2f}, {MOVE_EVENT_LAND, 300.0f}}, 1.0f},
  };
  for (const Case& c : cases) {
    MoveState move;
    move.ground_entity = 0;
    MoveEvents events;
    for (const Event& e : c.events) move_events_add(events, e.kind, e.value);
    MovementSoundState state;
    // Positional arguments: not in foliage, a 0.01 s tick, no soft landing, and a jump-voice roll
    // of 0.5.
    const SoundEvents out = movement_sounds_tick(state, MovementSoundVars{}, move, events, false, 0.01f, false, 0.5f);
    EXPECT_EQ(out.step_gain, c.gain) << c.name;
    EXPECT_FALSE(out.step_water) << c.name;
  }
}

// The roll, written out from its rule.
float roll_of(uint32_t tick, uint32_t id) {
  uint32_t h = (id * 0x85EBCA6Bu + 0xC10EDA53u) ^ (tick * 0x9E3779B1u);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  // (h >> 8) has 24 bits and (h >> 24) has 8, so their xor is below 2^24 and the division gives a
  // value in [0, 1).
  return static_cast<float>((h >> 8) ^ (h >> 24)) / 16777216.0f;
}

// jump_voice_roll must match roll_of bit for bit at edge ticks and ids and stay in [0, 1). Over
// 10000 ticks it must fall below 0.75 about 7500 times, within 300.
TEST(JumpVoiceRoll, AFixedRollInTheUnitRange) {
  const uint32_t ticks[] = {0, 1, 4000, 0xFFFFFFFFu};
  const uint32_t ids[] = {0, 1, 63, 0xFFFFFFFEu};
  for (uint32_t t : ticks) {
    for (uint32_t id : ids) EXPECT_EQ(jump_voice_roll(t, id), roll_of(t, id)) << t << " " << id;
  }
  int below = 0;
  for (uint32_t t = 0; t < 10000; ++t) {
    const float r = jump_voice_roll(t, 7);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    below += r < 0.75f;
  }
  EXPECT_NEAR(below, 7500, 300) << "the default chance says a line on about three jumps in four";
}

// --- on real movement ----------------------------------------------------------
//
// Small authored maps: scripted inputs run through the movement tick as the
// server runs it, and each tick's state and events go through the sound rules
// the way the session's per-player step passes them.

using test::Box;
using test::world_of;

// A floor 8192 units across whose top is at z 0.
const Box FLOOR{Vec3{-4096, -4096, -16}, Vec3{4096, 4096, 0}};

// solid is what the player collides with; leaves is only queried for foliage contact.
struct Yard {
  CollisionWorld solid;
  CollisionWorld leaves;  // foliage
};

// A held forward or back key gets four quarters in slot 0 or 1, and both angles are quantized as
// real inputs are.
MoveInput command(uint16_t buttons, float pitch = 0.0f, float yaw = 0.0f) {
  MoveInput in;
  in.buttons = buttons;
  if (buttons & IN_FORWARD) in.key_quarters[0] = 4;
  if (buttons & IN_BACK) in.key_quarters[1] = 4;
  in.pitch = quantize_angle(pitch);
  in.yaw = quantize_angle(yaw);
  return in;
}

// Runs one server-style tick per step() call: stamp the input with the tick, clear the events,
// move, test foliage and soft ground at the new origin, then pass everything to
// movement_sounds_tick. tick starts at 1000, so loop index i runs on tick 1000 + i, and id 3 feeds
// the jump-voice roll.
struct Walker {
  const Yard& yard;
  MoveState move;
  MovementSoundState sounds;
  MovementSoundVars vars;
  MoveVars move_vars;
  uint32_t tick = 1000;
  uint32_t id = 3;
  MoveEvents events;

  Walker(const Yard& y, Vec3 at) : yard(y) {
    move = pmove_spawn(move_vars, yard.solid, at, 0.0f);
  }
  SoundEvents step(const MoveInput& input) {
    MoveInput in = input;
    in.tick = tick;
    // Events belong to a single tick; without the reset, the last tick's events would carry into
    // this one.
    events = MoveEvents{};
    pmove_tick(move_vars, yard.solid, in, move, events, {});
    // The foliage box is 16 half wide and as tall as the current hull.
    const Vec3 half{16.0f, 16.0f, HULL_HALF[move.hull].z};
    const bool bush = box_touches(yard.leaves, 0xFFFFFFFFu, move.origin, half);
    const bool soft = soft_landing_at(yard.solid, move.origin);
    const SoundEvents e = movement_sounds_tick(sounds, vars, move, events, bush, 0.01f, soft, jump_voice_roll(tick, id));
    // tick advances after the sound call, so after step() the roll just used belongs to tick - 1.
    ++tick;
    return e;
  }
  bool has(MoveEventKind kind) const {
    for (int32_t i = 0; i < events.count; ++i) {
      if (events.events[i].kind == kind) return true;
    }
    return false;
  }
};

Yard open_ground() { return Yard{world_of({FLOOR}), {}}; }

// Runs forward for 400 ticks on flat ground, jumping at index 60 and 140. Each step event sounds
// at full gain unless the same tick jumps. Both jumps sound, but the jump voice may come only on
// the first, and only when the roll at tick 1060 for id 3 is below 0.75.
TEST(MovementSounds, RunningStepsAndAJump) {
  const Yard yard = open_ground();
  Walker w(yard, Vec3{0, 0, 37});
  int steps = 0, jumps = 0, voices = 0;
  for (int i = 0; i < 400; ++i) {
    const bool jump_now = i == 60 || i == 140;  // the second within the line's 2 s gap
    const SoundEvents e = w.step(command(jump_now ? IN_FORWARD | IN_JUMP : IN_FORWARD));
    const bool on_ground = w.move.ground_entity >= 0;
    // On dry ground each of the movement's steps sounds at twice its volume, at most 1.
    EXPECT_EQ(e.step_gain > 0.0f, w.has(MOVE_EVENT_STEP) && !e.jump) << i;
    if (e.step_gain > 0.0f) {
      EXPECT_EQ(e.step_gain, 1.0f) << i;
      EXPECT_TRUE(on_ground) << i;
      ++steps;
    }
    EXPECT_FALSE(e.step_water || e.soft_land || e.splash || e.swim || e.surf || e.ladder || e.bush) << i;
    EXPECT_FALSE(e.fall_wind) << "a jump's fall is too short for the wind, tick " << i;
    EXPECT_EQ(e.jump, jump_now && w.has(MOVE_EVENT_JUMP)) << i;
    jumps += e.jump;
    voices += e.jump_voice;
    if (e.jump_voice) {
      // The voice plays only when that tick's roll is below jump_voice_chance.
      EXPECT_LT(jump_voice_roll(w.tick - 1, w.id), w.vars.jump_voice_chance);
      EXPECT_EQ(i, 60) << "the second jump is within the gap";
    }
  }
  EXPECT_GE(steps, 4);
  EXPECT_EQ(jumps, 2);
  EXPECT_EQ(voices, jump_voice_roll(1060, 3) < 0.75f ? 1 : 0);
}

// Adds a soft pad 128 across and 64 high at the origin. Dropped from z 300 with no keys, the
// player lands once: on the pad the landing rustles with step gain 0, beside it the landing sounds
// at gain 1.
TEST(MovementSounds, ASoftLandingRustlesWithASilentStep) {
  Yard yard = open_ground();
  SoftLanding pad;
  pad.brush = make_brush_from_map(test::box_map_brush(Vec3{-64, -64, 0}, Vec3{64, 64, 64}), 0, 1);
  yard.solid.soft_landings.push_back(pad);
  struct Case {
    const char* name;
    float x;
    bool soft;
  };
  for (const Case& c : {Case{"on the pad", 0.0f, true}, Case{"beside it", 500.0f, false}}) {
    Walker w(yard, Vec3{c.x, 0, 300});
    int landings = 0;
    for (int i = 0; i < 100; ++i) {
      const SoundEvents e = w.step(command(0));
      if (!w.has(MOVE_EVENT_LAND)) {
        EXPECT_FALSE(e.soft_land) << c.name << " " << i;
        EXPECT_EQ(e.step_gain, 0.0f) << c.name << " " << i;
        continue;
      }
      ++landings;
      EXPECT_EQ(e.soft_land, c.soft) << c.name;
      EXPECT_EQ(e.step_gain, c.soft ? 0.0f : 1.0f) << c.name;
      EXPECT_FALSE(e.fall_wind) << c.name;
    }
    EXPECT_EQ(landings, 1) << c.name;
  }
}

TEST(MovementSounds, TheFallWindBlowsOnALongFall) {
  const Yard yard = open_ground();
  Walker w(yard, Vec3{0, 0, 3000});
  int first = -1, last = -1;
  for (int i = 0; i < 400; ++i) {
    const SoundEvents e = w.step(command(0));
    if (e.fall_wind && first < 0) first = i;
    if (e.fall_wind) last = i;
    if (first >= 0 && w.move.ground_entity < 0) {
      EXPECT_TRUE(e.fall_wind) << i;
    }
  }
  // Falling faster than 500 u/s comes before a second in the air (800 u/s2).
  EXPECT_GE(first, 60);
  EXPECT_LE(first, 64);
  EXPECT_GT(last, first);
  EXPECT_GE(w.move.ground_entity, 0);
  EXPECT_EQ(w.sounds.air_time, 0.0f);

  // A slow fall: the wind comes after fall_time in the air.
  Walker slow(yard, Vec3{0, 0, 3000});
  // A fall_speed of 4000 is far above the speed reached here, so only the timer starts the wind:
  // 0.5 s is 50 ticks, so it starts at index 50.
  slow.vars.fall_speed = 4000.0f;
  slow.vars.fall_time = 0.5f;
  for (int i = 0; i < 60; ++i) {
    const SoundEvents e = slow.step(command(0));
    EXPECT_EQ(e.fall_wind, i >= 50) << i;
  }
}

// Water 16 deep over the floor leaves a standing player at water level 1, wading. Wading steps
// come every 27 ticks and are never the swim loop. After the jump, the next step waits a full
// water_step.
TEST(MovementSounds, WadingStepsOnTheirOwnClockAndAJumpRestartsIt) {
  const Yard yard{world_of({FLOOR, {Vec3{-4096, -4096, 0}, Vec3{4096, 4096, 16}, CONTENTS_WATER, 1}}), {}};
  Walker w(yard, Vec3{0, 0, 37});
  ASSERT_EQ(w.move.water_level, 1);
  std::vector<int> steps;
  int jump_at = -1;
  for (int i = 0; i < 300; ++i) {
    const bool jump_now = i == 150;
    const SoundEvents e = w.step(command(jump_now ? IN_FORWARD | IN_JUMP : IN_FORWARD));
    if (e.jump) jump_at = i;
    EXPECT_FALSE(e.swim) << i;
    if (e.step_gain > 0.0f) {
      EXPECT_TRUE(e.step_water) << i;
      EXPECT_EQ(e.step_gain, 1.0f) << i;
      steps.push_back(i);
    }
  }
  ASSERT_EQ(jump_at, 150);
  // Steady wading: a step every 27 ticks (water_step 0.2667 s).
  ASSERT_GE(steps.size(), 5u);
  for (size_t k = 2; k < steps.size() && steps[k] < 150; ++k) EXPECT_EQ(steps[k] - steps[k - 1], 27) << k;
  int after = -1;
  for (int s : steps) {
    if (s > jump_at && after < 0) after = s;
  }
  EXPECT_GE(after - jump_at, 27) << "the next step comes a full water_step after the jump";

  // Too slow to splash about: silent.
  Walker slow(yard, Vec3{0, 0, 37});
  // A walking wader is too slow to sound, and the wading timer stays at 0 rather than counting.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(slow.step(command(IN_FORWARD | IN_WALK)).step_gain, 0.0f) << i;
  EXPECT_EQ(slow.sounds.water_step_timer, 0.0f);
}

// A pool whose water fills z -400..-8 over a floor at -400, in open ground.
Yard pool_yard() {
  return Yard{world_of({{Vec3{-4096, -4096, -416}, Vec3{4096, 4096, -400}},
                        {Vec3{-4096, -4096, -400}, Vec3{4096, 4096, -8}, CONTENTS_WATER, 1}}),
              {}};
}

// Dropped from z 300 into the pool, the player splashes exactly once, falling at least at
// splash_speed. A diver moving forward under water swims on at least 90 of 100 ticks, with no
// steps or surface swim. When idle it sinks at 48 u/s: that plays the swim loop under the default
// swim_speed, but not once swim_speed is raised to 50.
TEST(MovementSounds, SplashSwimAndSurfaceSwim) {
  const Yard yard = pool_yard();
  Walker w(yard, Vec3{0, 0, 300});
  int splashes = 0;
  for (int i = 0; i < 200; ++i) {
    const SoundEvents e = w.step(command(0));
    splashes += e.splash;
    if (e.splash) {
      EXPECT_GE(-w.move.velocity.z, w.vars.splash_speed);
    }
  }
  EXPECT_EQ(splashes, 1);

  // Under water: the swim loop while moving faster than swim_speed.
  Walker diver(yard, Vec3{0, 0, -300});
  int swimming = 0;
  for (int i = 0; i < 100; ++i) {
    const SoundEvents e = diver.step(command(IN_FORWARD));
    ASSERT_GE(diver.move.water_level, 2);
    EXPECT_FALSE(e.surface_swim);
    EXPECT_FALSE(e.step_gain > 0.0f);
    swimming += e.swim;
  }
  EXPECT_GE(swimming, 90);
  // Without a key the diver sinks at 48 u/s, which swim_speed decides.
  for (int i = 0; i < 300; ++i) diver.step(command(0));
  EXPECT_NEAR(std::hypot(diver.move.velocity.x, diver.move.velocity.z), 48.0f, 0.01f);
  EXPECT_TRUE(diver.step(command(0)).swim);
  diver.vars.swim_speed = 50.0f;
  EXPECT_FALSE(diver.step(command(0)).swim);

  // Holding jump brings the swimmer up against the surface, bobbing through it.
  Walker bob(yard, Vec3{0, 0, -60});
  int surface = 0, crossings = 0, level = bob.move.water_level;
  for (int i = 0; i < 300; ++i) {
    const SoundEvents e = bob.step(command(IN_JUMP));
    surface += e.surface_swim;
    // Counts ticks where water_level crosses 2 in either direction.
    crossings += (level < 2) != (bob.move.water_level < 2);
    level = bob.move.water_level;
  }
  EXPECT_GT(crossings, 2);
  EXPECT_GT(surface, 100);
  // Letting go ends it at once.
  EXPECT_FALSE(bob.step(command(0)).surface_swim);
}

// A ladder 8 thick at x 0..8, y -32..32, z 0..320, on open ground.
TEST(MovementSounds, LadderSteps) {
  const Yard yard{world_of({FLOOR, {Vec3{0, -32, 0}, Vec3{8, 32, 320}, CONTENTS_LADDER, 1}}), {}};
  Walker w(yard, Vec3{-40, 0, 37});
  int ladder = 0;
  for (int i = 0; i < 150; ++i) {
    // Walks forward into the ladder. On ladder ticks, each movement step event becomes a ladder
    // cue rather than a footstep, and the fall wind stays off.
    const SoundEvents e = w.step(command(IN_FORWARD));
    if (w.move.move_type != MOVE_TYPE_LADDER) continue;
    EXPECT_EQ(e.ladder, w.has(MOVE_EVENT_STEP)) << i;
    EXPECT_EQ(e.step_gain, 0.0f) << i;
    EXPECT_FALSE(e.fall_wind) << i;
    ladder += e.ladder;
  }
  EXPECT_GE(ladder, 2);
}

// A surf ramp along x: its face rises from y 0 at z 0 to y 512 at z 887,
// steep enough (normal z 0.5) that nobody stands on it.
CollisionBrush surf_ramp() {
  MapBrush b;
  b.faces.push_back(test::axis_face(Vec3{-2048, 0, 0}, 0, -1));
  b.faces.push_back(test::axis_face(Vec3{2048, 0, 0}, 0, 1));
  b.faces.push_back(test::axis_face(Vec3{0, 0, 0}, 2, -1));
  b.faces.push_back(test::axis_face(Vec3{0, 512, 0}, 1, 1));
  // The sloped face passes through (64,0,0), (0,0,0) and (0,100,173.205). A rise of 173.205 over
  // 100 is 60 degrees, giving normal z 0.5.
  b.faces.push_back(test::face3(Vec3{64, 0, 0}, Vec3{0, 0, 0}, Vec3{0, 100, 173.205f}));
  return make_brush_from_map(b, CONTENTS_SOLID, 0);
}

// Two runs each start at x -1800 above the ramp, moving 600 u/s along x with no keys. Touching the
// steep face drives the surf loop, and the fall wind stays off while it plays. Each run yells
// exactly once, and yahoo_done is back to false by the end of the run.
TEST(MovementSounds, SurfingHoldsItsLoopAndYellsOncePerRun) {
  Yard yard = open_ground();
  yard.solid.brushes.push_back(surf_ramp());
  build_brush_grid(yard.solid, yard.solid.brushes.size());
  for (int run = 0; run < 2; ++run) {
    Walker w(yard, Vec3{-1800, 300, 700});
    w.move.velocity = Vec3{600, 0, 0};
    int surfing = 0, yells = 0, touches = 0;
    for (int i = 0; i < 300; ++i) {
      const SoundEvents e = w.step(command(0));
      surfing += e.surf;
      yells += e.yahoo;
      touches += w.has(MOVE_EVENT_STEEP);
      if (e.surf) {
        EXPECT_FALSE(e.fall_wind) << i;
      }
    }
    EXPECT_GT(touches, 20) << run;
    EXPECT_GT(surfing, 20) << run;
    EXPECT_EQ(yells, 1) << "one yell per run, run " << run;
    EXPECT_FALSE(w.sounds.yahoo_done) << "off the ramp, the next run may yell again";
  }
}

// Open ground plus one air current along the two-point line from 'from' to 'to'; make_air_current
// must accept it.
Yard current_yard(Vec3 from, Vec3 to) {
  Yard yard = open_ground();
  AirCurrent c;
  const Vec3 line[] = {from, to};
  EXPECT_TRUE(make_air_current(line, 64.0f, &c));
  yard.solid.air_currents.push_back(c);
  return yard;
}

// Riding a level current at z 200 with jump held, every tick rides and plays the air-surf loop,
// never the tornado. After letting go, air_surf lasts 15 more ticks (0.15 s at 0.01 s each), with
// no fall wind during them. In a vertical current, a jump from the ground whooshes, then the
// tornado loop plays on at least 45 of the next 50 ticks.
TEST(MovementSounds, AirCurrentsAndTornadoes) {
  // A level current: the air-current loop while riding and air_surf_hold after.
  const Yard level = current_yard(Vec3{-2048, 0, 200}, Vec3{2048, 0, 200});
  Walker w(level, Vec3{0, 0, 200});
  // Marks the player airborne before the first tick.
  w.move.ground_entity = -1;
  for (int i = 0; i < 100; ++i) {
    const SoundEvents e = w.step(command(IN_JUMP));
    ASSERT_EQ(w.events.riding, 1) << i;
    EXPECT_TRUE(e.air_surf) << i;
    EXPECT_FALSE(e.tornado) << i;
    EXPECT_FALSE(e.fall_wind) << i;
  }
  int held = 0;
  for (int i = 0; i < 150; ++i) {
    const SoundEvents e = w.step(command(0));
    held += e.air_surf;
    if (i < 15) {
      EXPECT_FALSE(e.fall_wind) << "no wind within air_surf_hold of the ride, tick " << i;
    }
  }
  EXPECT_EQ(held, 15) << "air_surf_hold 0.15 s";
  EXPECT_EQ(w.sounds.air_time, 0.0f) << "landed";

  // A rising current: a tornado, and a jump inside it whooshes.
  const Yard column = current_yard(Vec3{0, 0, -64}, Vec3{0, 0, 1000});
  Walker t(column, Vec3{0, 0, 37});
  ASSERT_GE(t.move.ground_entity, 0);
  SoundEvents e = t.step(command(IN_JUMP));
  EXPECT_TRUE(e.jump);
  EXPECT_TRUE(e.tornado_jump);
  int tornado = 0;
  for (int i = 0; i < 50; ++i) {
    e = t.step(command(IN_JUMP));
    tornado += e.tornado;
    EXPECT_TRUE(e.air_surf) << i;
    EXPECT_FALSE(e.fall_wind) << i;
  }
  EXPECT_GE(tornado, 45);
}

// Walking forward, a rustle fires as the hull first touches each bush. A hull 16 half wide touches
// a bush starting at x 200 when its origin reaches about 184, and one starting at 560 at about
// 544. Two bushes 50 apart fall within bush_interval, so only the first rustles.
TEST(MovementSounds, FoliageRustlesOnTheWayIn) {
  Yard yard = open_ground();
  yard.leaves = world_of({{Vec3{200, -64, 0}, Vec3{300, 64, 128}}, {Vec3{560, -64, 0}, Vec3{600, 64, 128}}});
  Walker w(yard, Vec3{0, 0, 37});
  std::vector<int> rustles;
  for (int i = 0; i < 400; ++i) {
    if (w.step(command(IN_FORWARD)).bush) rustles.push_back(static_cast<int>(w.move.origin.x));
  }
  ASSERT_EQ(rustles.size(), 2u);
  EXPECT_NEAR(rustles[0], 184, 4) << "touching the first bush";
  EXPECT_NEAR(rustles[1], 544, 4) << "and the second, well after the interval";

  // Two bushes a step apart: within bush_interval only the first rustles.
  Yard close = open_ground();
  close.leaves = world_of({{Vec3{200, -64, 0}, Vec3{210, 64, 128}}, {Vec3{260, -64, 0}, Vec3{270, 64, 128}}});
  Walker c(close, Vec3{0, 0, 37});
  int n = 0;
  for (int i = 0; i < 200; ++i) n += c.step(command(IN_FORWARD)).bush;
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace qm::movement_sounds_test
