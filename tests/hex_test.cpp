/*
 * Checks the Hex rule in sim/hex. HexVars come from cvars or fall back to their defaults, and
 * hex_level turns a win streak into a level of 0 to 3. hex_plan draws a bounds circle and three
 * nested stage circles from a seed, hex_start arms the plan at a tick, and hex_at reports the
 * state at a tick that may be fractional. hex_tick applies damage to a player's Vitals on an
 * interval counted in a HexClock. The tests follow the order plan, start, query with hex_at, then
 * feed its HexNow to hex_tick. Exact floats are pinned for fixed seeds, so any change to the draws
 * or clamps shows here.
 */
#include "sim/hex.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/cvar.h"
#include "core/game_rule_cvars.h"

namespace qm::hex_test {
namespace {

// A map box off centre and wider than deep, so the box clamp shows.
constexpr float MIN_X = -2048.0f, MIN_Y = -1536.0f, MAX_X = 2048.0f, MAX_Y = 1024.0f;

// Plans over the shared off-centre box.
Hex planned(uint8_t level, uint32_t seed, const HexVars& vars = HexVars{}) {
  Hex hex;
  hex_plan(hex, vars, level, MIN_X, MIN_Y, MAX_X, MAX_Y, seed);
  return hex;
}

// Uses exact equality, since planning with a fixed seed is expected to repeat bit for bit.
void expect_circle(const HexCircle& got, float x, float y, float radius, const char* what) {
  EXPECT_EQ(got.x, x) << what;
  EXPECT_EQ(got.y, y) << what;
  EXPECT_EQ(got.radius, radius) << what;
}

// An empty registry and the registered defaults must give the same values. Times are in ticks at
// 100 per second, so 3000 delay ticks make 30 s.
TEST(HexVars, FallBackToRegisteredDefaults) {
  const HexVars missing = hex_vars_from_cvars(CvarRegistry{});
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const HexVars registered = hex_vars(hex_cvars_find(reg));
  for (const HexVars* v : {&missing, &registered}) {
    EXPECT_EQ(v->on, 1);
    EXPECT_EQ(v->streak, 2);
    EXPECT_EQ(v->delay_ticks, 3000u);
    EXPECT_EQ(v->warn_ticks, 1000u);
    EXPECT_EQ(v->sooner_ticks, 1500u);
    EXPECT_EQ(v->shrink_ticks, (std::array<uint32_t, 3>{7500, 5000, 3000}));
    EXPECT_EQ(v->radius, (std::array<float, 3>{1580.0f, 1260.0f, 1120.0f}));
    EXPECT_EQ(v->hit, 3.0f);
    EXPECT_EQ(v->interval_ticks, (std::array<uint32_t, 3>{540, 270, 135}));
  }
}

TEST(HexVars, ReadFromCvars) {
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const HexCvars cvars = hex_cvars_find(reg);
  cvar_set(reg, "mp_hex", "0", {});
  cvar_set(reg, "mp_hex_streak", "3.7", {});
  cvar_set(reg, "mp_hex_delay", "12.345", {});
  cvar_set(reg, "mp_hex_shrink_2", "0", {});
  cvar_set(reg, "mp_hex_radius_3", "700.5", {});
  cvar_set(reg, "mp_hex_interval_1", "0.1", {});
  cvar_set(reg, "mp_hex_hit", "7.25", {});
  const HexVars v = hex_vars(cvars);  // the pointers found once see later values
  EXPECT_EQ(v.on, 0);
  EXPECT_EQ(v.streak, 3);
  // 12.345 s rounds to 1235 ticks at 100 per second, and the streak of 3.7 truncates to 3.
  EXPECT_EQ(v.delay_ticks, 1235u);
  EXPECT_EQ(v.shrink_ticks[1], 0u);
  EXPECT_EQ(v.radius[2], 700.5f);
  EXPECT_EQ(v.interval_ticks[0], 10u);
  EXPECT_EQ(v.hit, 7.25f);

  // Outside the registered ranges: the interval still keeps at least a tick
  // and negative seconds count as none.
  CvarRegistry loose;
  cvar_register(loose, CvarDef{"mp_hex_interval_2", "0", 1.0f, 0.0f, 0, "", nullptr});
  cvar_register(loose, CvarDef{"mp_hex_warn", "-4", 1.0f, 0.0f, 0, "", nullptr});
  cvar_register(loose, CvarDef{"mp_hex", "on", 1.0f, 0.0f, 0, "", nullptr});  // not a number: fallback
  const HexVars l = hex_vars_from_cvars(loose);
  // An interval of 0 s becomes 1 tick rather than 0, and -4 s of warning becomes 0 ticks.
  EXPECT_EQ(l.interval_ticks[1], 1u);
  EXPECT_EQ(l.warn_ticks, 0u);
  EXPECT_EQ(l.on, 1);
}

// With the default threshold of 2, the level is streak - threshold + 1, clamped to 0..3. Turning
// the rule off or setting the threshold to 0 gives 0 for any streak, and the largest int32 streak
// must not overflow.
TEST(HexLevel, FromStreak) {
  HexVars off;
  off.on = 0;
  HexVars never;
  never.streak = 0;
  HexVars one;
  one.streak = 1;
  struct Case {
    int32_t streak;
    const HexVars* vars;
    uint8_t level;
  };
  const HexVars defaults;
  const Case cases[] = {
      {0, &defaults, 0}, {1, &defaults, 0}, {2, &defaults, 1},   {3, &defaults, 2}, {4, &defaults, 3},
      {40, &defaults, 3}, {-3, &defaults, 0}, {5, &off, 0},       {5, &never, 0},    {1, &one, 1},
      {0, &one, 0},      {2147483647, &one, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_level(c.streak, *c.vars), c.level) << "streak " << c.streak;
}

TEST(HexPlan, SeedGivesFixedCircles) {
  // Box (-2048, -1536)..(2048, 1024): centre (0, -256), half extents (2048, 1280).
  const Hex hex = planned(2, 12345);
  EXPECT_EQ(hex.level, 2);
  EXPECT_EQ(hex.armed, 0);
  // circles[0] is the bounds circle, centred on the box and reaching its corners; its radius is
  // pinned as an exact float.
  expect_circle(hex.circles[0], 0.0f, -256.0f, 0x1.2de32cp+11f, "bounds");
  // Stage 1 only has 1280 - 1580 < 0 of vertical room in the box: it sits on the centre line.
  expect_circle(hex.circles[1], 0x1.61bae4p+6f, -256.0f, 1580.0f, "stage 1");
  expect_circle(hex.circles[2], -0x1.008b1cp+5f, -276.0f, 1260.0f, "stage 2");
  expect_circle(hex.circles[3], 0x1.cab8b8p+4f, -0x1.53702cp+7f, 1120.0f, "stage 3");

  const Hex other = planned(1, 1);
  expect_circle(other.circles[1], 0x1.a32ea4p+6f, -256.0f, 1580.0f, "seed 1 stage 1");
  expect_circle(other.circles[2], 0x1.487b3cp+5f, -276.0f, 1260.0f, "seed 1 stage 2");
  expect_circle(other.circles[3], -0x1.abeb9p+3f, -0x1.28f4a2p+8f, 1120.0f, "seed 1 stage 3");
}

TEST(HexPlan, SeedZeroLevelsAndClearing) {
  // A zero seed must plan exactly what this fixed nonzero seed plans.
  const Hex zero = planned(1, 0);
  const Hex fixed = planned(1, 0x9E3779B9u);
  for (int k = 0; k < 4; ++k) expect_circle(zero.circles[k], fixed.circles[k].x, fixed.circles[k].y,
                                            fixed.circles[k].radius, "seed 0 is 0x9E3779B9");
  expect_circle(zero.circles[1], -0x1.3d8732p+8f, -256.0f, 1580.0f, "seed 0 stage 1");

  // Every level plans all three stages from the same draws; a level past 3 is 3.
  const Hex high = planned(9, 0);
  EXPECT_EQ(high.level, 3);
  for (int k = 0; k < 4; ++k) expect_circle(high.circles[k], zero.circles[k].x, zero.circles[k].y,
                                            zero.circles[k].radius, "level 9");

  Hex hex = planned(2, 77);
  hex_start(hex, 500);
  // Replanning at level 0 over an armed Hex clears it: the level, the armed flag, the start tick
  // and the circles all return to zero.
  hex_plan(hex, HexVars{}, 0, MIN_X, MIN_Y, MAX_X, MAX_Y, 77);
  EXPECT_EQ(hex.level, 0);
  EXPECT_EQ(hex.armed, 0);
  EXPECT_EQ(hex.start_tick, 0u);
  expect_circle(hex.circles[0], 0.0f, 0.0f, 0.0f, "cleared");
  hex_start(hex, 900);  // an inert Hex is never armed
  EXPECT_EQ(hex.armed, 0);
}

TEST(HexPlan, SmallMapsAndTinyRadii) {
  // A map smaller than every stage: no circle can grow, so all equal the bounds circle.
  Hex small;
  // In the 400 x 300 box, the bounds radius is half the diagonal, 250, which is smaller than every
  // stage radius, so each stage keeps the bounds circle.
  hex_plan(small, HexVars{}, 1, 0.0f, 0.0f, 400.0f, 300.0f, 5);
  for (int k = 0; k < 4; ++k) expect_circle(small.circles[k], 200.0f, 150.0f, 250.0f, "small map");

  HexVars tiny;
  // Stage radii below 1, negative ones included, are raised to 1.
  tiny.radius = {0.5f, -10.0f, 1.0f};
  const Hex hex = planned(1, 5, tiny);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(hex.circles[k].radius, 1.0f) << k;

  // Inverted bounds count as a box of no size.
  Hex flat;
  // With min above max, the bounds circle is all zeros. Stage radii stay within it, so they come
  // out 0 despite the floor of 1.
  hex_plan(flat, HexVars{}, 1, 100.0f, 100.0f, -100.0f, -100.0f, 5);
  expect_circle(flat.circles[0], 0.0f, 0.0f, 0.0f, "inverted bounds");
  for (int k = 1; k < 4; ++k) EXPECT_EQ(flat.circles[k].radius, 0.0f) << k;
}

TEST(HexPlan, CirclesNestInsideTheBox) {
  struct Box {
    float min_x, min_y, max_x, max_y;
  };
  // The boxes include a 20 x 4 one, smaller than every stage.
  const Box boxes[] = {{MIN_X, MIN_Y, MAX_X, MAX_Y}, {-3000, -3000, 3000, 3000}, {0, 0, 8000, 1500}, {-10, 5, 10, 9}};
  for (const Box& b : boxes) {
    for (uint32_t seed = 1; seed < 400; seed += 7) {
      Hex hex;
      hex_plan(hex, HexVars{}, 1, b.min_x, b.min_y, b.max_x, b.max_y, seed);
      const float hx = (b.max_x - b.min_x) / 2.0f;
      const float hy = (b.max_y - b.min_y) / 2.0f;
      for (int k = 1; k < 4; ++k) {
        const HexCircle& p = hex.circles[k - 1];
        const HexCircle& q = hex.circles[k];
        const float e = std::hypot(q.x - p.x, q.y - p.y);
        // Nesting: the distance between centres plus the inner radius never exceeds the outer
        // radius, within a small float tolerance.
        EXPECT_LE(e + q.radius, p.radius * 1.00001f + 0.001f) << "seed " << seed << " stage " << k;
        // Each stage centre stays within the box's half extent, less its radius, of the box
        // centre. When the radius exceeds the half extent, the centre sits on the centre line.
        EXPECT_LE(std::fabs(q.x - hex.circles[0].x), std::max(hx - q.radius, 0.0f) + 0.001f) << seed;
        EXPECT_LE(std::fabs(q.y - hex.circles[0].y), std::max(hy - q.radius, 0.0f) + 0.001f) << seed;
      }
    }
  }
}

// One expected sample of hex_at, taken a given number of ticks after the arming.
struct Moment {
  uint32_t after;  // ticks after the arming
  uint8_t active;
  int32_t stage;
  uint8_t shrinking;
  int32_t next_stage;  // 0: nothing announced
  float next_seconds;
  // While inactive, hit_interval is expected to be 1.
  uint32_t hit_interval;
  int current;  // index of the circle `current` equals, -1 for a blend
};

// Plans with seed 99, arms at an arbitrary tick and compares every HexNow field with each Moment;
// expected circles are looked up by index in the plan itself.
void check_timeline(uint8_t level, const HexVars& vars, const Moment* moments, size_t n) {
  Hex hex = planned(level, 99, vars);
  const uint32_t start = 123456;
  hex_start(hex, start);
  for (size_t i = 0; i < n; ++i) {
    const Moment& m = moments[i];
    const HexNow now = hex_at(hex, vars, static_cast<float>(start + m.after));
    EXPECT_EQ(now.active, m.active) << m.after;
    EXPECT_EQ(now.stage, m.stage) << m.after;
    EXPECT_EQ(now.shrinking, m.shrinking) << m.after;
    EXPECT_EQ(now.next_pending, m.next_stage != 0 ? 1 : 0) << m.after;
    EXPECT_EQ(now.next_stage, m.next_stage) << m.after;
    EXPECT_FLOAT_EQ(now.next_seconds, m.next_seconds) << m.after;
    // hit carries the vars' damage only while active, and 0 otherwise.
    EXPECT_EQ(now.hit, m.active ? vars.hit : 0.0f) << m.after;
    EXPECT_EQ(now.hit_interval, m.hit_interval) << m.after;
    if (m.next_stage != 0) expect_circle(now.next, hex.circles[m.next_stage].x, hex.circles[m.next_stage].y,
                                         hex.circles[m.next_stage].radius, "next");
    if (m.current >= 0) {
      const HexCircle& c = hex.circles[m.current];
      expect_circle(now.current, c.x, c.y, c.radius, "current");
    }
  }
}

TEST(HexAt, TimelineAtLevelOne) {
  // Warning at 30 s, closing 1 40..115 s, warning 2 to 125 s, closing 2 to
  // 175 s, warning 3 to 185 s, closing 3 to 215 s.
  const Moment moments[] = {
      {0, 0, 0, 0, 0, 0.0f, 1, 0},          {2999, 0, 0, 0, 0, 0.0f, 1, 0},
      {3000, 0, 0, 0, 1, 10.0f, 1, 0},      {3999, 0, 0, 0, 1, 0.01f, 1, 0},
      {4000, 1, 1, 1, 1, 0.0f, 540, 0},     {11499, 1, 1, 1, 1, 0.0f, 540, -1},
      {11500, 1, 1, 0, 2, 10.0f, 540, 1},   {12499, 1, 1, 0, 2, 0.01f, 540, 1},
      {12500, 1, 2, 1, 2, 0.0f, 270, 1},    {17499, 1, 2, 1, 2, 0.0f, 270, -1},
      {17500, 1, 2, 0, 3, 10.0f, 270, 2},   {18500, 1, 3, 1, 3, 0.0f, 135, 2},
      {21499, 1, 3, 1, 3, 0.0f, 135, -1},   {21500, 1, 3, 0, 0, 0.0f, 135, 3},
      {900000, 1, 3, 0, 0, 0.0f, 135, 3},
  };
  // A stage is announced warn_ticks (1000) before its closing, and next_seconds counts down to
  // 0.01 on the last tick. While closing, current is a blend (-1) that ends exactly on the next
  // circle.
  check_timeline(1, HexVars{}, moments, std::size(moments));
}

// Level 2 starts sooner_ticks (1500) earlier than level 1's 3000, and level 3 starts twice that
// earlier, so its warning is already on at the arming tick.
TEST(HexAt, HigherLevelsStartSooner) {
  const Moment level3[] = {
      {0, 0, 0, 0, 1, 10.0f, 1, 0},
      {1000, 1, 1, 1, 1, 0.0f, 540, 0},
      {8500, 1, 1, 0, 2, 10.0f, 540, 1},
  };
  check_timeline(3, HexVars{}, level3, std::size(level3));
  const Moment level2[] = {
      {1499, 0, 0, 0, 0, 0.0f, 1, 0},
      {1500, 0, 0, 0, 1, 10.0f, 1, 0},
      {2500, 1, 1, 1, 1, 0.0f, 540, 0},
  };
  check_timeline(2, HexVars{}, level2, std::size(level2));

  // A delay shorter than the levels' head start begins with the chase, never before it.
  HexVars short_delay;
  // Delay 1000 minus level 2's head start of 1500 would be negative, so the schedule starts at the
  // arming tick instead.
  short_delay.delay_ticks = 1000;
  const Moment clamped[] = {
      {0, 0, 0, 0, 1, 10.0f, 1, 0},
      {1000, 1, 1, 1, 1, 0.0f, 540, 0},
  };
  check_timeline(2, short_delay, clamped, std::size(clamped));
}

TEST(HexAt, ClosingOfNoLengthSnaps) {
  HexVars vars;
  // A closing of 0 ticks ends the moment it starts. At tick 12500 stage 2 is reached, the stage 3
  // warning begins, and closing 3 follows 1000 ticks later.
  vars.shrink_ticks[1] = 0;
  const Moment moments[] = {
      {12499, 1, 1, 0, 2, 0.01f, 540, 1},
      {12500, 1, 2, 0, 3, 10.0f, 270, 2},  // snapped to stage 2, stage 3 announced at once
      {13500, 1, 3, 1, 3, 0.0f, 135, 2},
  };
  check_timeline(1, vars, moments, std::size(moments));
}

TEST(HexAt, BlendsWhileClosing) {
  Hex hex = planned(1, 4242);
  const HexVars vars;
  hex_start(hex, 1000);
  const HexCircle& a = hex.circles[1];
  const HexCircle& b = hex.circles[2];
  const HexNow half = hex_at(hex, vars, 1000.0f + 15000.0f);  // halfway through closing 2
  // Closing 2 spans ticks 12500..17500, so 15000 is its middle. Radii 1580 and 1260 blend to 1420,
  // and the centre lies at the midpoint of the two centres.
  EXPECT_EQ(half.current.radius, 1420.0f);
  EXPECT_FLOAT_EQ(half.current.x, (a.x + b.x) / 2.0f);
  EXPECT_FLOAT_EQ(half.current.y, (a.y + b.y) / 2.0f);

  // Moments between ticks: a quarter tick into closing 1.
  const HexNow early = hex_at(hex, vars, 1000.0f + 4000.25f);
  EXPECT_EQ(early.shrinking, 1);
  EXPECT_LT(early.current.radius, hex.circles[0].radius);
  EXPECT_GT(early.current.radius, hex.circles[0].radius - 1.0f);
  // Half a tick before closing 1 begins, 0.005 s of warning is left.
  EXPECT_EQ(hex_at(hex, vars, 1000.0f + 3999.5f).next_seconds, 0.005f);
}

TEST(HexAt, InertUntilArmedAndBeforeTheStart) {
  Hex hex = planned(2, 8);
  const HexVars vars;
  // Without hex_start, hex_at reports the bounds circle and no activity at any tick.
  const HexNow unarmed = hex_at(hex, vars, 1e6f);
  EXPECT_EQ(unarmed.active, 0);
  EXPECT_EQ(unarmed.next_pending, 0);
  EXPECT_EQ(unarmed.hit_interval, 1u);
  expect_circle(unarmed.current, hex.circles[0].x, hex.circles[0].y, hex.circles[0].radius, "unarmed");

  hex_start(hex, 5000);
  // A query before the start tick is inactive too, and so is a default Hex.
  const HexNow before = hex_at(hex, vars, 10.0f);  // a tick before the arming
  EXPECT_EQ(before.active, 0);
  EXPECT_EQ(before.next_pending, 0);
  EXPECT_EQ(hex_at(Hex{}, vars, 1e6f).active, 0);
}

TEST(HexCircle, OutsideAndDistance) {
  // Only x and y count. A point on the edge is inside, and distance_out is signed, negative
  // inside.
  const HexCircle c{100.0f, -50.0f, 5.0f};
  struct Case {
    Vec3 p;
    bool outside;
    float distance_out;
  };
  const Case cases[] = {
      {{100.0f, -50.0f, 0.0f}, false, -5.0f},     // the centre
      {{103.0f, -46.0f, 0.0f}, false, 0.0f},      // exactly on the edge: inside
      {{103.0f, -46.0f, 9999.0f}, false, 0.0f},   // height never counts
      {{104.0f, -50.0f, 0.0f}, false, -1.0f},
      {{106.0f, -50.0f, 0.0f}, true, 1.0f},       // past the edge but nearer than twice the radius
      {{100.0f, -61.0f, -300.0f}, true, 6.0f},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(hex_outside(c, k.p), k.outside) << k.p.x << "," << k.p.y;
    EXPECT_EQ(hex_distance_out(c, k.p), k.distance_out) << k.p.x << "," << k.p.y;
  }
}

// A HexNow in stage 1 with a circle of radius 100 around the origin.
HexNow closing_now(uint32_t interval) {
  HexNow now;
  now.active = 1;
  now.stage = 1;
  now.current = HexCircle{0.0f, 0.0f, 100.0f};
  now.hit = 3.0f;
  now.hit_interval = interval;
  return now;
}

Vitals healthy() {
  Vitals v;
  v.hp = 100.0f;
  v.max_hp = 100.0f;
  return v;
}

constexpr Vec3 OUT{150.0f, 0.0f, 0.0f};
constexpr Vec3 IN{50.0f, 0.0f, 0.0f};

TEST(HexTick, HitsOnTheIntervalAndKeepsTheCount) {
  HexClock clock;
  Vitals v = healthy();
  const HexNow now = closing_now(540);
  // Ticks 1..539 spent outside count up without a hit.
  for (uint32_t t = 1; t < 540; ++t) ASSERT_EQ(hex_tick(clock, v, OUT, now, true, t, 1), 0.0f) << t;
  EXPECT_EQ(clock.ticks, 539u);
  // A tick inside neither hits nor resets the count.
  EXPECT_EQ(hex_tick(clock, v, IN, now, true, 600, 1), 0.0f);  // stepping in keeps the count
  EXPECT_EQ(clock.ticks, 539u);
  // The 540th counted tick hits for 3 and resets the count to 0.
  EXPECT_EQ(hex_tick(clock, v, OUT, now, true, 601, 1), 3.0f);
  EXPECT_EQ(clock.ticks, 0u);
  EXPECT_EQ(v.hp, 97.0f);
  EXPECT_EQ(v.cause, DAMAGE_HEX);

  // A later stage's shorter interval takes over from the count so far.
  clock.ticks = 400;
  // The count goes from 400 to 401, which meets the interval of 270, so this is a hit that leaves
  // 401 - 270 = 131.
  EXPECT_EQ(hex_tick(clock, v, OUT, closing_now(270), true, 602, 1), 3.0f);
  EXPECT_EQ(clock.ticks, 131u);

  // An interval of one tick hits every tick.
  clock.ticks = 0;
  EXPECT_EQ(hex_tick(clock, v, OUT, closing_now(1), true, 603, 1), 3.0f);
  EXPECT_EQ(hex_tick(clock, v, OUT, closing_now(1), true, 604, 1), 3.0f);
}

TEST(HexTick, LeavesAloneWhoItMust) {
  const HexNow closing = closing_now(1);
  HexNow before = closing;
  before.active = 0;  // before the first closing
  Vitals dead = healthy();
  dead.dead = 1;
  struct Case {
    const char* what;
    Vitals vitals;
    Vec3 position;
    const HexNow* now;
    bool counts;
  };
  const Case cases[] = {
      {"before the first closing", healthy(), OUT, &before, true},
      {"a dead player", dead, OUT, &closing, true},
      {"a player the Hex does not count", healthy(), OUT, &closing, false},
      {"inside", healthy(), IN, &closing, true},
      {"on the edge", healthy(), Vec3{0.0f, -100.0f, 50.0f}, &closing, true},
  };
  for (const Case& c : cases) {
    HexClock clock{7};
    Vitals v = c.vitals;
    // None of these cases hits, counts or changes hp; the clock keeps its 7. The edge case is at
    // distance 100 from a circle of radius 100, with its height ignored.
    EXPECT_EQ(hex_tick(clock, v, c.position, *c.now, c.counts, 10, 1), 0.0f) << c.what;
    EXPECT_EQ(clock.ticks, 7u) << c.what;
    EXPECT_EQ(v.hp, c.vitals.hp) << c.what;
  }
}

TEST(HexTick, LastHitKills) {
  HexClock clock;
  Vitals v = healthy();
  v.hp = 2.0f;
  // The hit is capped at the 2 hp left; the death records the tick and the cause.
  EXPECT_EQ(hex_tick(clock, v, OUT, closing_now(1), true, 777, 3), 2.0f);
  EXPECT_EQ(v.dead, 1);
  EXPECT_EQ(v.death_tick, 777u);
  EXPECT_EQ(v.cause, DAMAGE_HEX);
  // A dead player takes no more damage.
  EXPECT_EQ(hex_tick(clock, v, OUT, closing_now(1), true, 778, 3), 0.0f);
}

}  // namespace
}  // namespace qm::hex_test
