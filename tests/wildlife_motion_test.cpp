// The wildlife moving: hand-made creatures in small box worlds pin each
// group's rule, and Jungle Village's whole population runs 10,000 frames
// without leaving its water, its paths or the numbers.
#include "presentation/wildlife_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/platform.h"
#include "presentation/wildlife_marks.h"
#include "presentation/wildlife_spots.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "tests/box_world.h"

namespace qm::wildlife_motion_test {
namespace {

using test::Box;
using test::world_of;

// The water's own world is the given solids plus one water brush filling the box, so rocks can be
// placed inside it.
WildlifeWater water_box(Vec3 lo, Vec3 hi, std::vector<Box> solids = {}) {
  WildlifeWater water;
  water.mins = lo;
  water.maxs = hi;
  solids.push_back(Box{lo, hi, CONTENTS_WATER});
  water.world = world_of(solids);
  return water;
}

WildlifeFish fish_at(Vec3 pos, Vec3 target) {
  WildlifeFish f;
  f.pos = pos;
  f.target = target;
  f.cruise = 20.0f;
  f.speed = 10.0f;
  f.size = 1.0f;
  f.timer = 5.0f;
  return f;
}

WildlifeWalker walker_between(uint8_t species, Vec3 a, Vec3 b) {
  WildlifeWalker wk;
  wk.species = species;
  wk.spots[0] = a;
  wk.spots[1] = b;
  // Links are bitmasks of spot indices: spot 0 links to spot 1 (bit 1), and spot 1 back to spot 0
  // (bit 0).
  wk.links[0] = 2;
  wk.links[1] = 1;
  wk.count = 2;
  wk.current = 0;
  wk.target = 1;
  wk.pos = a;
  wk.speed = 50.0f;
  return wk;
}

WildlifeButterfly flier_between(uint8_t species, Vec3 a, Vec3 b) {
  WildlifeButterfly f;
  f.species = species;
  f.spots[0] = a;
  f.spots[1] = b;
  f.links[0] = 2;
  f.links[1] = 1;
  f.count = 2;
  f.target = 1;
  f.pos = a;
  f.speed = 30.0f;
  return f;
}

// One of each kind of creature, mid-way through what it does.
void fill(Wildlife& w) {
  // A fixed random state, so two fills of the same Wildlife draw the same stream.
  w.rng = 99;
  w.waters.push_back(water_box({-200, -200, -100}, {200, 200, 0}));
  w.fish.push_back(fish_at({0, 0, -50}, {150, 40, -20}));
  w.walkers.push_back(walker_between(CREATURE_RABBIT, {0, 0, 0}, {300, 0, 0}));
  w.walkers.push_back(walker_between(CREATURE_SPIDER, {0, 0, 0}, {0, 0, 200}));
  // The spider walks a wall facing +x, its path running straight up it.
  w.walkers.back().normal = {1, 0, 0};
  w.walkers.back().yaw = 90;
  WildlifePeeker p;
  p.hide = 0.05f;
  p.scale = 1;
  w.peekers.push_back(p);
  w.fliers.push_back(flier_between(CREATURE_BAT, {0, 0, 100}, {500, 0, 100}));
  WildlifeFirefly ff;
  ff.flier = flier_between(CREATURE_BUTTERFLY, {0, 0, 50}, {300, 0, 50});
  ff.period = 2.0f;
  w.fireflies.push_back(ff);
  // Night, so the firefly moves too.
  w.night = 1;
  WildlifeDrip d;
  d.top = 400;
  d.floor = 0;
  d.hang = 0.5f;
  w.drips.push_back(d);
  w.flocks.push_back(WildlifeFlock{{0, 0, 500}, 200, 1});
  WildlifeBird b;
  b.turn_rate = 0.5f;
  b.flap_timer = 1.0f;
  w.birds.push_back(b);
}

TEST(WildlifeUpdate, FrameTimes) {
  Wildlife capped, tenth;
  fill(capped);
  fill(tenth);
  wildlife_update(capped, 1.0f);
  wildlife_update(tenth, 0.1f);
  // Frame time is capped at 0.1 s, so a one-second update matches a tenth and the clock advances
  // only 0.1.
  EXPECT_EQ(wildlife_digest(capped), wildlife_digest(tenth)) << "a second moves as far as a tenth";
  EXPECT_EQ(capped.clock, 0.1f);
  EXPECT_NE(capped.fish[0].pos.x, 0.0f);

  // Counted as 0: nothing moves (the random stream may still be drawn).
  for (float dt : {-1.0f, NAN, -INFINITY, INFINITY}) {
    Wildlife w, still;
    fill(w);
    fill(still);
    wildlife_update(w, dt);
    wildlife_update(still, 0.0f);
    // The random state may have advanced differently, so it is zeroed before the digests are
    // compared.
    w.rng = still.rng = 0;
    EXPECT_EQ(wildlife_digest(w), wildlife_digest(still)) << dt;
    EXPECT_EQ(w.fish[0].pos.x, 0.0f) << dt;
    EXPECT_EQ(w.fliers[0].pos.x, 0.0f) << dt;
    EXPECT_EQ(w.fireflies[0].flier.pos.x, 0.0f) << dt;
    EXPECT_EQ(w.birds[0].angle, 0.0f) << dt;
    EXPECT_EQ(w.drips[0].fall, 0.0f) << dt;
    EXPECT_EQ(w.clock, 0.0f) << dt;
  }
}

TEST(WildlifeUpdate, WalkerTurnsInPlaceThenWalks) {
  Wildlife w;
  w.walkers.push_back(walker_between(CREATURE_RABBIT, {0, 0, 0}, {300, 0, 0}));
  WildlifeWalker& wk = w.walkers[0];
  wk.yaw = 180;
  const WalkerKind& k = walker_kind(CREATURE_RABBIT);
  // 400 degrees a second: 40 a frame, from 180 round to within 30 of 0.
  const float yaws[] = {-140, -100, -60, -20};
  for (float want : yaws) {
    const float gait = wk.gait;
    wildlife_update(w, 0.1f);
    EXPECT_NEAR(wk.yaw, want, 1e-3f);
    if (want != -20) {
      EXPECT_EQ(wk.pos.x, 0.0f) << "turns in place";
      // While turning, the gait runs at half its rate.
      EXPECT_NEAR(wk.gait, gait + 0.5f * k.steps * 0.1f, 1e-5f) << "at half its gait rate";
    }
  }
  // The last turn began at -60: still in place.
  EXPECT_EQ(wk.pos.x, 0.0f);
  const float gait = wk.gait;
  wildlife_update(w, 0.1f);
  // Now within 30 degrees, it walks 50 × 0.1 = 5 units.
  EXPECT_NEAR(wk.pos.x, 5.0f, 1e-3f) << "within 30 degrees it walks";
  // The gait wraps back under 1 once a step passes it.
  EXPECT_NEAR(wk.gait, gait + k.steps * 0.1f - (gait + k.steps * 0.1f >= 1 ? 1 : 0), 1e-5f);
}

TEST(WildlifeUpdate, GroundWalkerHeightFollowsItsProgress) {
  Wildlife w;
  w.walkers.push_back(walker_between(CREATURE_RABBIT, {0, 0, 0}, {100, 0, 40}));
  WildlifeWalker& wk = w.walkers[0];
  int frames = 0;
  // rest turns positive on arrival, which ends the loop; 100 frames of 0.05 s bound it.
  while (wk.rest <= 0.0f && frames < 100) {
    wildlife_update(w, 0.05f);
    ++frames;
    // Height follows progress along the segment, 40 over 100, so z = 0.4 x at every frame.
    EXPECT_NEAR(wk.pos.z, 0.4f * wk.pos.x, 1e-3f) << frames;
  }
  EXPECT_EQ(wk.current, 1);
  EXPECT_EQ(wk.pos.x, 100.0f);
  EXPECT_EQ(wk.pos.z, 40.0f);
  // Arriving snaps the walker exactly onto the spot and resets its clock.
  EXPECT_EQ(wk.clock, 0.0f);
  EXPECT_LE(wk.pose, 1);
}

TEST(WildlifeUpdate, FishPickAndGetBlocked) {
  Wildlife w;
  w.rng = 7;
  w.waters.push_back(water_box({-1000, -1000, -1000}, {1000, 1000, 0}));
  // The target is 4 units away, inside the 6 that counts as arrived.
  w.fish.push_back(fish_at({0, 0, -500}, {4, 0, -500}));
  wildlife_update(w, 0.01f);
  const WildlifeFish& f = w.fish[0];
  EXPECT_NE(f.target.x, 4.0f) << "within 6 of its spot: a new one at once";
  // The new spot lies within 160 of the fish on each axis, and its timer falls in [4, 9).
  EXPECT_LE(std::fabs(f.target.x), 160.0f);
  EXPECT_LE(std::fabs(f.target.y), 160.0f);
  EXPECT_LE(std::fabs(f.target.z + 500.0f), 160.0f);
  EXPECT_GE(f.timer, 4.0f);
  EXPECT_LT(f.timer, 9.0f);

  // A rock just ahead: the fish stays, halves its speed and asks for a new spot.
  Wildlife b;
  // A rock spanning x 5 to 20 lies across the fish's path.
  b.waters.push_back(water_box({-200, -200, -100}, {200, 200, 0}, {Box{{5, -50, -100}, {20, 50, 0}}}));
  b.fish.push_back(fish_at({0, 0, -50}, {150, 0, -50}));
  b.fish[0].speed = 20.0f;
  wildlife_update(b, 0.01f);
  // Blocked, the fish does not move at all this frame.
  EXPECT_EQ(b.fish[0].pos.x, 0.0f);
  EXPECT_NEAR(b.fish[0].speed, 10.0f, 1e-4f);
  EXPECT_EQ(b.fish[0].timer, 0.0f);
  // Leaving its water's box is blocked the same way.
  Wildlife edge;
  edge.waters.push_back(water_box({-200, -200, -100}, {200, 200, 0}));
  edge.fish.push_back(fish_at({0, 0, -0.05f}, {150, 0, 100}));
  // With the target above the surface and the fish 0.05 below it, the step would cross the box's
  // top.
  edge.fish[0].pitch = -25.0f;
  wildlife_update(edge, 0.01f);
  EXPECT_EQ(edge.fish[0].pos.z, -0.05f);
}

TEST(WildlifeUpdate, FirefliesRestByDay) {
  Wildlife w;
  fill(w);
  w.night = 0;
  const WildlifeFirefly before = w.fireflies[0];
  // Five seconds by day: position, bob and blink all stay frozen.
  for (int i = 0; i < 100; ++i) wildlife_update(w, 0.05f);
  EXPECT_EQ(w.fireflies[0].flier.pos.x, before.flier.pos.x);
  EXPECT_EQ(w.fireflies[0].flier.bob, before.flier.bob);
  EXPECT_EQ(w.fireflies[0].blink, before.blink);
  w.night = 1;
  wildlife_update(w, 0.05f);
  EXPECT_GT(w.fireflies[0].flier.pos.x, before.flier.pos.x);
  // Back at night, one 0.05 s frame moves it and advances blink by exactly that.
  EXPECT_NEAR(w.fireflies[0].blink, 0.05f, 1e-6f);
  // A period of 0 cycles on 0.1 s instead of turning the phase into NaN.
  w.fireflies[0].period = 0.0f;
  // Three frames of 0.04 make 0.12, past a 0.1 cycle, so blink must have wrapped to stay under
  // 0.1.
  for (int i = 0; i < 3; ++i) wildlife_update(w, 0.04f);
  EXPECT_TRUE(std::isfinite(w.fireflies[0].blink));
  EXPECT_LT(w.fireflies[0].blink, 0.1f);
}

TEST(WildlifeUpdate, DropFallsForASecondFrom400) {
  Wildlife w;
  WildlifeDrip d;
  d.top = 400;
  d.floor = 0;
  d.hang = 0.5f;
  w.drips.push_back(d);
  float t = 0;
  // The loop ends once the drop has splashed and drawn a new wait.
  while (w.drips[0].wait <= 0.0f && t < 5) {
    wildlife_update(w, 0.01f);
    t += 0.01f;
  }
  // Hang 0.5 s, fall 1 s, splash 0.15 s.
  EXPECT_NEAR(t, 1.65f, 0.015f);
  EXPECT_EQ(w.drips[0].fall, 0.0f);
  // The fall is reset, and the new wait is drawn in [0.5, 3.5).
  EXPECT_GE(w.drips[0].wait, 0.5f);
  EXPECT_LT(w.drips[0].wait, 3.5f);
}

TEST(WildlifeUpdate, BirdsCircleByTheirFlock) {
  Wildlife w;
  w.flocks.push_back(WildlifeFlock{{0, 0, 500}, 200, -1});
  WildlifeBird b;
  b.angle = 1.0f;
  b.turn_rate = 0.5f;
  b.flap_timer = 0.05f;
  w.birds.push_back(b);
  wildlife_update(w, 0.1f);
  // The angle moves by direction × turn_rate × dt: 1.0 - 0.5 × 0.1 = 0.95.
  EXPECT_NEAR(w.birds[0].angle, 0.95f, 1e-6f) << "direction -1: the angle decreases";
  // A 0.05 flap timer runs out inside the 0.1 frame. The glide that follows is a negative timer
  // between -4 and -1.5, with the wing held at 0.7 pi.
  EXPECT_LE(w.birds[0].flap_timer, -1.5f) << "flapping ran out: a glide";
  EXPECT_GT(w.birds[0].flap_timer, -4.0f);
  EXPECT_NEAR(w.birds[0].flap, 0.7f * 3.14159265f, 1e-5f);
}

TEST(WildlifeUpdate, PeekerComesOutStaysAndHides) {
  Wildlife w;
  fill(w);
  WildlifePeeker& p = w.peekers[0];
  // hide 0.05 runs out in the first frame, so the peeker starts rising with at least 2 s to stay
  // out.
  wildlife_update(w, 0.1f);
  EXPECT_EQ(p.rising, 1);
  EXPECT_GE(p.stay, 2.0f);
  for (int i = 0; i < 4; ++i) wildlife_update(w, 0.1f);
  EXPECT_EQ(p.out, 1.0f) << "out within 0.35 s";
  EXPECT_EQ(p.rising, 0);
  // Up to 7 s more, stopping once it has hidden. By then out is back to 0 and the next hide is at
  // least 4 s.
  for (int i = 0; i < 70 && p.hide <= 0.0f; ++i) wildlife_update(w, 0.1f);
  EXPECT_EQ(p.out, 0.0f);
  EXPECT_GE(p.hide, 4.0f);
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Distance from p to the segment a-b.
float off_segment(Vec3 p, Vec3 a, Vec3 b) {
  // Projects p onto the line and clamps to the segment's ends. A zero-length segment falls back to
  // the distance from a.
  const Vec3 ab = {b.x - a.x, b.y - a.y, b.z - a.z}, ap = {p.x - a.x, p.y - a.y, p.z - a.z};
  const float l2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
  float t = l2 > 0 ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / l2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const Vec3 q = {a.x + ab.x * t - p.x, a.y + ab.y * t - p.y, a.z + ab.z * t - p.z};
  return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
}

TEST(WildlifeUpdate, JungleVillageTenThousandFrames) {
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  GameWorld world;
  std::string err;
  ASSERT_TRUE(parse_map(text.str(), &map, &err)) << err;
  ASSERT_TRUE(build_game_world(map, &world, &err)) << err;
  std::vector<std::string> warnings;
  const WildlifeMarks marks = wildlife_marks_from_map(map, &warnings);
  Wildlife w;
  wildlife_build(w, world.solid, wildlife_seed("jungle_village"), WILDLIFE_DEFAULT_COUNTS, &marks);
  ASSERT_FALSE(w.fish.empty());
  ASSERT_FALSE(w.walkers.empty());
  for (int frame = 0; frame < 10000; ++frame) {
    // Half the run at night, so the fireflies fly too.
    w.night = frame >= 5000 ? 1 : 0;
    // 10,000 frames at 60 per second, so the clock should end near 166.67 s.
    wildlife_update(w, 1.0f / 60.0f);
  }
  for (const WildlifeFish& f : w.fish) {
    // Each fish keeps to the box of the water it was placed in.
    const WildlifeWater& water = w.waters[f.water];
    EXPECT_TRUE(f.pos.x >= water.mins.x && f.pos.x <= water.maxs.x && f.pos.y >= water.mins.y &&
                f.pos.y <= water.maxs.y && f.pos.z >= water.mins.z && f.pos.z <= water.maxs.z);
    EXPECT_TRUE(finite(f.pos) && finite(f.target) && std::isfinite(f.yaw + f.pitch + f.speed + f.tail + f.timer));
  }
  for (const WildlifeWalker& wk : w.walkers) {
    // A walker stays on the straight line between the spot it left and the one it heads for,
    // within 0.05.
    EXPECT_LE(off_segment(wk.pos, wk.spots[wk.current], wk.spots[wk.target]), 0.05f) << int(wk.species);
    EXPECT_TRUE(finite(wk.pos) && std::isfinite(wk.yaw + wk.rest + wk.clock + wk.gait + wk.speed + wk.look));
  }
  for (const WildlifeButterfly& f : w.fliers) {
    EXPECT_TRUE(finite(f.pos) && std::isfinite(f.heading + f.speed + f.rest + f.wing + f.glide + f.bob));
  }
  for (const WildlifeFirefly& f : w.fireflies) {
    EXPECT_TRUE(finite(f.flier.pos) && std::isfinite(f.flier.bob + f.flier.wing + f.blink));
  }
  for (const WildlifePeeker& p : w.peekers) EXPECT_TRUE(std::isfinite(p.out + p.hide + p.stay + p.shown + p.lean));
  for (const WildlifeDrip& d : w.drips) EXPECT_TRUE(std::isfinite(d.fall + d.wait));
  for (const WildlifeBird& b : w.birds) EXPECT_TRUE(std::isfinite(b.angle + b.flap + b.flap_timer));
  EXPECT_NEAR(w.clock, 10000.0f / 60.0f, 0.05f);
}

}  // namespace
}  // namespace qm::wildlife_motion_test
