#include "sim/item_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "brush_fixtures.h"
#include "sim/brush.h"
#include "sim/collision.h"

namespace qm::item_world_test {
namespace {

constexpr float G = 800.0f;
constexpr float SHORT = 1.0f / 32.0f;  // sweeps stop this far from a surface

CollisionWorld world_of(const std::vector<std::pair<Vec3, Vec3>>& boxes) {
  CollisionWorld w;
  int32_t entity = 0;
  for (const auto& [mins, maxs] : boxes) {
    w.brushes.push_back(make_brush_from_map(test::box_map_brush(mins, maxs), CONTENTS_SOLID, entity++));
  }
  build_brush_grid(w, w.brushes.size());
  return w;
}

// A floor whose top is z = 0.
CollisionWorld floor_world() { return world_of({{{-1024, -1024, -64}, {1024, 1024, 0}}}); }

// ItemWorld is some tens of kilobytes: keep it off the test's stack.
std::unique_ptr<ItemWorld> fresh() { return std::make_unique<ItemWorld>(); }

SmokeCloud cloud_at(Vec3 c, float radius, uint32_t start, uint32_t spread_end, uint32_t fade_start, uint32_t end) {
  SmokeCloud cl;
  cl.centre = c;
  cl.radius = radius;
  cl.start_tick = start;
  cl.spread_end_tick = spread_end;
  cl.fade_start_tick = fade_start;
  cl.end_tick = end;
  return cl;
}

void add_cloud(ItemWorld& w, const SmokeCloud& c) { w.clouds[w.cloud_count++] = c; }

TEST(ItemWorld, TicksDivideByTheFloatHundredth) {
  struct Case { float seconds; uint32_t ticks; };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1.5f, 150},  {37.5f, 3750}, {0.0f, 0},    {-3.0f, 0},
      {0.004f, 0},  {0.005f, 1},   {1e12f, 0xFFFFFFFFu}, {inf, 0xFFFFFFFFu},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      // seconds / 0.01 and seconds x 100 round apart here: 3 against 2.
      {0.025f, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(item_world_ticks(c.seconds), c.ticks) << c.seconds;
}

TEST(ItemWorld, ThrowStartsAheadOfTheEyeOrShortOfAWall) {
  const CollisionWorld open = world_of({});
  const CollisionWorld wall = world_of({{{8, -64, -64}, {72, 64, 64}}});
  ItemVars iv;
  struct Case { const char* what; const CollisionWorld* world; Vec3 eye; float x; };
  const Case cases[] = {
      {"open air: 16 ahead", &open, {0, 0, 0}, 16.0f},
      {"wall 8 ahead: the sweep's stop", &wall, {0, 0, 0}, 8.0f - 2.0f - SHORT},
      {"eye in the wall: the eye", &wall, {20, 0, 0}, 20.0f},
  };
  for (const Case& c : cases) {
    auto w = fresh();
    item_world_throw_smoke(*w, *c.world, c.eye, Vec3{1, 0, 0}, Vec3{10, 20, 30}, iv, 500);
    ASSERT_EQ(w->bomb_count, 1u) << c.what;
    const SmokeBomb& b = w->bombs[0];
    EXPECT_FLOAT_EQ(b.origin.x, c.x) << c.what;
    EXPECT_EQ(b.velocity.x, 610.0f) << c.what;  // the thrower's velocity plus the throw
    EXPECT_EQ(b.velocity.y, 20.0f) << c.what;
    EXPECT_EQ(b.burst_tick, 650u) << c.what;  // 1.5 s fuse
    EXPECT_EQ(b.at_rest, 0) << c.what;
  }
}

TEST(ItemWorld, ZeroFuseBurstsWhereItLiesOnTheSameTick) {
  const CollisionWorld open = world_of({});
  ItemVars iv;
  iv.smoke_fuse = 0.0f;
  auto w = fresh();
  item_world_throw_smoke(*w, open, Vec3{0, 0, 100}, Vec3{0, 1, 0}, Vec3{}, iv, 40);
  EXPECT_EQ(w->bombs[0].burst_tick, 40u);
  item_world_tick(*w, open, G, iv, 40);
  EXPECT_EQ(w->bomb_count, 0u);
  ASSERT_EQ(w->cloud_count, 1u);
  EXPECT_EQ(w->clouds[0].centre.x, 0.0f);
  EXPECT_EQ(w->clouds[0].centre.y, 16.0f);  // where it was thrown from: not moved
  EXPECT_EQ(w->clouds[0].centre.z, 100.0f);
}

TEST(ItemWorld, CloudTimesFromTheSettings) {
  const CollisionWorld open = world_of({});
  struct Case { const char* what; float time, spread, fade; uint32_t spread_end, fade_start, end; };
  const Case cases[] = {
      {"defaults", 37.5f, 1.0f, 2.0f, 1100, 4550, 4750},
      {"no spread: full radius at once", 37.5f, 0.0f, 2.0f, 1000, 4550, 4750},
      {"spread longer than the life", 1.0f, 5.0f, 2.0f, 1100, 1100, 1100},
      {"fade longer than the life", 1.0f, 0.5f, 5.0f, 1050, 1050, 1100},
      {"no life still lasts a tick", 0.0f, 0.0f, 0.0f, 1000, 1001, 1001},
  };
  for (const Case& c : cases) {
    ItemVars iv;
    iv.smoke_fuse = 0.0f;
    iv.smoke_time = c.time;
    iv.smoke_spread = c.spread;
    iv.smoke_fade = c.fade;
    auto w = fresh();
    item_world_throw_smoke(*w, open, Vec3{}, Vec3{1, 0, 0}, Vec3{}, iv, 1000);
    item_world_tick(*w, open, G, iv, 1000);
    ASSERT_EQ(w->cloud_count, 1u) << c.what;
    const SmokeCloud& cl = w->clouds[0];
    EXPECT_EQ(cl.radius, 277.0f) << c.what;
    EXPECT_EQ(cl.start_tick, 1000u) << c.what;
    EXPECT_EQ(cl.spread_end_tick, c.spread_end) << c.what;
    EXPECT_EQ(cl.fade_start_tick, c.fade_start) << c.what;
    EXPECT_EQ(cl.end_tick, c.end) << c.what;
  }
}

TEST(ItemWorld, FullArraysDropSlotZeroForTheLastSlot) {
  const CollisionWorld open = world_of({});
  ItemVars iv;
  // Bombs: each tells itself apart by its throw tick (its burst tick).
  auto w = fresh();
  for (uint32_t k = 0; k < 193; ++k) item_world_throw_smoke(*w, open, Vec3{}, Vec3{1, 0, 0}, Vec3{}, iv, k);
  EXPECT_EQ(w->bomb_count, 192u);
  EXPECT_EQ(w->bombs[0].burst_tick, 191u + 150u);  // the old slot 191
  EXPECT_EQ(w->bombs[190].burst_tick, 190u + 150u);
  EXPECT_EQ(w->bombs[191].burst_tick, 192u + 150u);  // the newcomer

  // Fireworks, by seed.
  for (uint32_t k = 0; k < 194; ++k) item_world_launch_firework(*w, open, Vec3{}, iv, 7, k);
  EXPECT_EQ(w->firework_count, 192u);
  EXPECT_EQ(w->fireworks[0].seed, 192u);  // 193rd moved 191 down, 194th moved 192 down
  EXPECT_EQ(w->fireworks[191].seed, 193u);
  EXPECT_EQ(w->fireworks[1].seed, 1u);

  // Clouds: 192 bombs burst at once, then one more beside them.
  iv.smoke_fuse = 0.0f;
  auto c = fresh();
  for (uint32_t k = 0; k < 192; ++k) {
    item_world_throw_smoke(*c, open, Vec3{static_cast<float>(k) * 100.0f, 0, 0}, Vec3{0, 0, 1}, Vec3{}, iv, 5);
  }
  item_world_tick(*c, open, G, iv, 5);
  ASSERT_EQ(c->cloud_count, 192u);
  const SmokeCloud last = c->clouds[191];
  item_world_throw_smoke(*c, open, Vec3{0, 0, -500}, Vec3{0, 0, 1}, Vec3{}, iv, 6);
  item_world_tick(*c, open, G, iv, 6);
  EXPECT_EQ(c->cloud_count, 192u);
  EXPECT_EQ(c->clouds[0].centre.x, last.centre.x);
  EXPECT_EQ(c->clouds[191].centre.z, -484.0f);
  EXPECT_EQ(c->clouds[191].start_tick, 6u);
}

TEST(ItemWorld, RemovalMovesTheLastIntoTheHole) {
  const CollisionWorld open = world_of({});
  ItemVars iv;
  auto w = fresh();
  // Fuses burst at 100, 50 and 150 ticks: the middle one goes first.
  for (float fuse : {1.0f, 0.5f, 1.5f}) {
    iv.smoke_fuse = fuse;
    item_world_throw_smoke(*w, open, Vec3{0, 0, 1000}, Vec3{1, 0, 0}, Vec3{}, iv, 0);
  }
  iv.smoke_time = 0.2f;  // clouds of 20 ticks
  for (uint32_t t = 1; t <= 50; ++t) item_world_tick(*w, open, 0.0f, iv, t);
  ASSERT_EQ(w->bomb_count, 2u);
  EXPECT_EQ(w->bombs[0].burst_tick, 100u);
  EXPECT_EQ(w->bombs[1].burst_tick, 150u);
  EXPECT_EQ(w->cloud_count, 1u);

  for (uint32_t t = 51; t <= 100; ++t) item_world_tick(*w, open, 0.0f, iv, t);
  ASSERT_EQ(w->bomb_count, 1u);
  EXPECT_EQ(w->bombs[0].burst_tick, 150u);
  ASSERT_EQ(w->cloud_count, 1u);  // the first cloud ended at 70
  EXPECT_EQ(w->clouds[0].start_tick, 100u);
  item_world_tick(*w, open, 0.0f, iv, 119);
  EXPECT_EQ(w->cloud_count, 1u);
  item_world_tick(*w, open, 0.0f, iv, 120);
  EXPECT_EQ(w->cloud_count, 0u);
}

// A bomb just above the floor falling at a given speed: a bounce slower than
// 2 x g x 0.01 on a floor ends the flight; a faster one goes on.
TEST(ItemWorld, BombRestsOnTheFloorOnlyBelowTheRestSpeed) {
  const CollisionWorld floor = floor_world();
  ItemVars iv;
  struct Case { float fall_speed; bool rests; float up_speed; };
  const Case cases[] = {
      {20.0f, true, 0.0f},    // bounces at 0.45 x 28 = 12.6 < 16
      {27.0f, true, 0.0f},    // 15.75
      {28.0f, false, 16.2f},  // 0.45 x 36
      {40.0f, false, 21.6f},
  };
  for (const Case& c : cases) {
    auto w = fresh();
    w->bomb_count = 1;
    w->bombs[0].origin = Vec3{0, 0, 2.25f};
    w->bombs[0].velocity = Vec3{0, 0, -c.fall_speed};
    w->bombs[0].burst_tick = 1000;
    item_world_tick(*w, floor, G, iv, 1);
    const SmokeBomb& b = w->bombs[0];
    EXPECT_EQ(b.at_rest, c.rests ? 1 : 0) << c.fall_speed;
    EXPECT_FLOAT_EQ(b.velocity.z, c.up_speed) << c.fall_speed;
    if (c.rests) {
      EXPECT_FLOAT_EQ(b.origin.z, 2.0f + SHORT) << c.fall_speed;
    } else {
      EXPECT_GT(b.origin.z, 2.0f + SHORT) << c.fall_speed;  // the rest of the step went up
    }
  }
}

TEST(ItemWorld, DroppedBombSettlesAndThenLiesStill) {
  const CollisionWorld floor = floor_world();
  ItemVars iv;
  auto w = fresh();
  // Thrown down from 60 units up, the throw mostly cancelled: 100 u/s down.
  item_world_throw_smoke(*w, floor, Vec3{0, 0, 60}, Vec3{0, 0, -1}, Vec3{0, 0, 500}, iv, 0);
  uint32_t t = 1;
  int bounces = 0;
  for (; t < 140 && !w->bombs[0].at_rest; ++t) {
    const float before = w->bombs[0].velocity.z;
    item_world_tick(*w, floor, G, iv, t);
    if (before < 0.0f && w->bombs[0].velocity.z > 0.0f) ++bounces;
    EXPECT_GE(w->bombs[0].origin.z, 2.0f) << t;  // never through the floor
  }
  ASSERT_EQ(w->bombs[0].at_rest, 1);
  EXPECT_GE(bounces, 3);
  const Vec3 lying = w->bombs[0].origin;
  EXPECT_FLOAT_EQ(lying.z, 2.0f + SHORT);
  for (; t < 150; ++t) item_world_tick(*w, floor, G, iv, t);
  EXPECT_EQ(w->bombs[0].origin.z, lying.z);
  item_world_tick(*w, floor, G, iv, 150);  // the fuse: it smokes where it lies
  EXPECT_EQ(w->bomb_count, 0u);
  ASSERT_EQ(w->cloud_count, 1u);
  EXPECT_EQ(w->clouds[0].centre.z, lying.z);
}

TEST(ItemWorld, WallsNeverStopABombAndSolidDoes) {
  const CollisionWorld wall = world_of({{{4, -64, -64}, {68, 64, 64}}});
  ItemVars iv;
  auto w = fresh();
  w->bomb_count = 1;
  w->bombs[0].origin = Vec3{1.9f, 0, 0};
  w->bombs[0].velocity = Vec3{10, 0, 0};  // bounces off far slower than the rest speed 16
  w->bombs[0].burst_tick = 1000;
  item_world_tick(*w, wall, G, iv, 1);
  EXPECT_EQ(w->bombs[0].at_rest, 0);
  EXPECT_FLOAT_EQ(w->bombs[0].velocity.x, -4.5f);
  EXPECT_FLOAT_EQ(w->bombs[0].velocity.z, -3.6f);

  w->bombs[0].origin = Vec3{30, 0, 0};  // inside the wall
  w->bombs[0].velocity = Vec3{-100, 0, 0};
  item_world_tick(*w, wall, G, iv, 2);
  EXPECT_EQ(w->bombs[0].at_rest, 1);
  EXPECT_EQ(w->bombs[0].velocity.x, 0.0f);
  EXPECT_EQ(w->bombs[0].velocity.z, 0.0f);
}

TEST(ItemWorld, FireworksRiseToTheirHeightOrTheCeiling) {
  const CollisionWorld open = world_of({});
  const CollisionWorld roofed = world_of({{{-64, -64, 100}, {64, 64, 164}}});
  struct Case { const char* what; const CollisionWorld* world; Vec3 spot; float speed; float burst_z; uint32_t burst; };
  const Case cases[] = {
      {"open: 600 at 200/s", &open, {0, 0, 0}, 200.0f, 600.0f, 300},
      {"slower than 1 counts as 1", &open, {0, 0, 0}, 0.5f, 600.0f, 60000},
      {"ceiling", &roofed, {0, 0, 0}, 200.0f, 100.0f - SHORT, 50},
      {"spot in solid bursts on the next tick", &roofed, {0, 0, 120}, 200.0f, 120.0f, 1},
  };
  for (const Case& c : cases) {
    ItemVars iv;
    iv.firework_speed = c.speed;
    auto w = fresh();
    item_world_launch_firework(*w, *c.world, c.spot, iv, 1000, 99);
    ASSERT_EQ(w->firework_count, 1u) << c.what;
    const Firework& f = w->fireworks[0];
    EXPECT_FLOAT_EQ(f.burst.z, c.burst_z) << c.what;
    EXPECT_EQ(f.launch_tick, 1000u) << c.what;
    EXPECT_EQ(f.burst_tick, 1000u + c.burst) << c.what;
    EXPECT_EQ(f.end_tick, 1000u + c.burst + 300u) << c.what;
    EXPECT_EQ(f.seed, 99u) << c.what;
  }
  ItemVars iv;
  auto w = fresh();
  item_world_launch_firework(*w, open, Vec3{}, iv, 0, 1);
  item_world_tick(*w, open, G, iv, 599);
  EXPECT_EQ(w->firework_count, 1u);
  item_world_tick(*w, open, G, iv, 600);
  EXPECT_EQ(w->firework_count, 0u);
}

TEST(ItemWorld, CloudDensityGrowsHoldsAndFades) {
  // Radius 100 over ticks 100..1000: full radius at 200, fading from 800.
  const SmokeCloud c = cloud_at(Vec3{0, 0, 0}, 100.0f, 100, 200, 800, 1000);
  struct Case { float dist; uint32_t tick; float density; };
  const Case cases[] = {
      {0.0f, 99, 0.0f},       {0.0f, 1000, 0.0f},  {0.0f, 100, 1.0f},
      {60.0f, 500, 1.0f},     // exactly 60 % of the radius
      {100.0f, 500, 0.0f},    {150.0f, 500, 0.0f}, {0.0f, 900, 0.5f},  // half way through the fade
      {18.0f, 100, 1.0f},     // 60 % of the starting 30 radius
      {31.0f, 100, 0.0f},     {30.0f, 150, 1.0f},  // half spread: radius 65
      // The ramp divides by r x (1 - 0.6), one ulp under 0.4: not exactly 0.5.
      {80.0f, 500, std::nextafter(0.5f, 1.0f)},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(item_world_cloud_at(c, Vec3{0, k.dist, 0}, k.tick), k.density) << k.dist << " at " << k.tick;
  }
  // No spread: full radius from the first tick.
  const SmokeCloud at_once = cloud_at(Vec3{}, 100.0f, 100, 100, 800, 1000);
  EXPECT_EQ(item_world_cloud_at(at_once, Vec3{59, 0, 0}, 100), 1.0f);
}

TEST(ItemWorld, SmokeAtTakesTheDensestCloud) {
  auto w = fresh();
  EXPECT_EQ(item_world_smoke_at(*w, Vec3{}, 0), 0.0f);
  add_cloud(*w, cloud_at(Vec3{0, 0, 0}, 100.0f, 0, 0, 100, 200));    // fading: 0.5 at 150
  add_cloud(*w, cloud_at(Vec3{50, 0, 0}, 100.0f, 0, 0, 1000, 2000));  // 50 away: 1
  add_cloud(*w, cloud_at(Vec3{0, 0, 0}, 100.0f, 500, 500, 900, 1000));  // not yet
  EXPECT_EQ(item_world_smoke_at(*w, Vec3{}, 150), 1.0f);
  EXPECT_EQ(item_world_smoke_at(*w, Vec3{-50, 0, 0}, 150), 0.5f);
}

TEST(ItemWorld, SmokeHidesSamplesBetweenTheEnds) {
  // A cloud of radius 4 sits on the line from (0,0,0) along +x at `at`.
  struct Case { const char* what; float length; float at; bool hidden; };
  const Case cases[] = {
      {"40 units: the middle", 40.0f, 20.0f, true},
      {"40 units: a quarter is not sampled", 40.0f, 10.0f, false},
      {"40 units: the far end is not sampled", 40.0f, 40.0f, false},
      {"64 units: a third", 64.0f, 64.0f / 3.0f, true},
      {"64 units: two thirds", 64.0f, 128.0f / 3.0f, true},
      {"64 units: the middle is not sampled", 64.0f, 32.0f, false},
      {"31 units is never hidden", 31.0f, 15.5f, false},
  };
  for (const Case& c : cases) {
    auto w = fresh();
    add_cloud(*w, cloud_at(Vec3{c.at, 0, 0}, 4.0f, 0, 0, 100, 100));
    EXPECT_EQ(item_world_smoke_hides(*w, Vec3{}, Vec3{c.length, 0, 0}, 50), c.hidden) << c.what;
  }
  auto w = fresh();
  EXPECT_FALSE(item_world_smoke_hides(*w, Vec3{}, Vec3{1000, 0, 0}, 0));
  // Density exactly 0.5 at the sample hides; just under does not.
  add_cloud(*w, cloud_at(Vec3{20, 0, 0}, 100.0f, 0, 0, 0, 200));
  EXPECT_TRUE(item_world_smoke_hides(*w, Vec3{}, Vec3{40, 0, 0}, 100));
  EXPECT_FALSE(item_world_smoke_hides(*w, Vec3{}, Vec3{40, 0, 0}, 101));
}

TEST(ItemWorld, HitMarksFillTheirRing) {
  auto w = fresh();
  // Struck standing at (100, 200, 50), hit along (0.6, 0.8): the mark shows on
  // the side facing the hitter, halfway up (seed 1500: f = 0.5).
  item_world_mark_hit(*w, Vec3{100, 200, 50}, Vec3{16, 16, 36}, Vec3{3, 4, -1}, 7, 1500);
  const HitMark& m = w->hits[0];
  EXPECT_EQ(w->hit_count, 1u);
  EXPECT_EQ(m.serial, 1u);
  EXPECT_EQ(m.tick, 7u);
  EXPECT_EQ(m.seed, 1500u);
  EXPECT_EQ(m.dir.z, -1.0f);
  EXPECT_FLOAT_EQ(m.point.x, 100.0f - 0.6f * 12.8f);
  EXPECT_FLOAT_EQ(m.point.y, 200.0f - 0.8f * 12.8f);
  EXPECT_EQ(m.point.z, 62.0f);
  EXPECT_EQ(m.feet_z, 14.0f);

  // Straight down and ducked: no horizontal offset, at most the half height up.
  item_world_mark_hit(*w, Vec3{0, 0, 0}, Vec3{16, 16, 18}, Vec3{0, 0, -1}, 8, 999);
  EXPECT_EQ(w->hits[1].point.x, 0.0f);
  EXPECT_EQ(w->hits[1].point.y, 0.0f);
  EXPECT_FLOAT_EQ(w->hits[1].point.z, 18.0f * 0.999f);
  EXPECT_EQ(w->hits[1].feet_z, -18.0f);

  for (uint32_t k = 3; k <= 33; ++k) item_world_mark_hit(*w, Vec3{}, Vec3{16, 16, 36}, Vec3{1, 0, 0}, k, k);
  EXPECT_EQ(w->hit_count, 33u);
  EXPECT_EQ(w->hits[0].serial, 33u);
  EXPECT_EQ(w->hits[1].serial, 2u);
  EXPECT_EQ(w->hits[31].serial, 32u);

  // A clear keeps the ring and its count: readers never see an old mark again.
  const CollisionWorld open = world_of({});
  ItemVars iv;
  item_world_throw_smoke(*w, open, Vec3{}, Vec3{1, 0, 0}, Vec3{}, iv, 0);
  item_world_launch_firework(*w, open, Vec3{}, iv, 0, 0);
  add_cloud(*w, cloud_at(Vec3{}, 100.0f, 0, 0, 10, 10));
  item_world_clear(*w);
  EXPECT_EQ(w->bomb_count + w->cloud_count + w->firework_count, 0u);
  EXPECT_EQ(w->hit_count, 33u);
  item_world_mark_hit(*w, Vec3{}, Vec3{16, 16, 36}, Vec3{1, 0, 0}, 40, 0);
  EXPECT_EQ(w->hits[1].serial, 34u);
}

}  // namespace
}  // namespace qm::item_world_test
