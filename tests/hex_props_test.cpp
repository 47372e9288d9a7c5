// The cursed models' plan: its identity, the seeded grid walk, the rise, the
// margin past the circle, and the column probe over an authored map
// (tests/maps/hex_ground.map: its comment lists the columns).
#include "presentation/hex_props.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/game_world.h"
#include "sim/map_file.h"
#include "tests/test_paths.h"

namespace qm::hex_props_test {
namespace {

// The authored map is parsed and built once per run, and every test shares it through the static.
// Parse or build failures are reported through EXPECT, but a world is still returned.
const GameWorld& ground_world() {
  static const GameWorld world = [] {
    std::ifstream in(test_source_dir() + "/tests/maps/hex_ground.map", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    MapFile map;
    std::string err;
    EXPECT_TRUE(parse_map(text.str(), &map, &err)) << err;
    GameWorld w;
    EXPECT_TRUE(build_game_world(map, &w, &err)) << err;
    return w;
  }();
  return world;
}

// Gives a float the exact bit pattern `u`, so a coordinate's bits can be set directly.
float from_bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// An xorshift step with shifts 13, 17 and 5. The walk test expects the plan's stream to end where
// this step does after five draws per cell.
uint32_t step(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Circles 1 to 3 get centres and radii. Circle 0 keeps its defaults.
Hex three_circles() {
  Hex hex;
  hex.level = 2;
  hex.circles[1] = HexCircle{100.5f, -40.0f, 1500.0f};
  hex.circles[2] = HexCircle{80.0f, -20.25f, 1200.0f};
  hex.circles[3] = HexCircle{60.0f, 10.0f, 1000.0f};
  return hex;
}

TEST(HexProps, PlanIdentity) {
  Hex none = three_circles();
  none.level = 0;
  // Level 0 means no hex and gives id 0. A hex that is present gets an id above 1 here, and the
  // cases below show that a hash of 0 or 1 comes out as 1.
  EXPECT_EQ(hex_sound_plan_id(none), 0u);
  const Hex hex = three_circles();
  const uint32_t id = hex_sound_plan_id(hex);
  EXPECT_GT(id, 1u);
  Hex armed = hex;
  armed.armed = 1;
  armed.start_tick = 900;
  armed.circles[0].radius = 5000.0f;
  armed.circles[1].radius = 1.0f;
  EXPECT_EQ(hex_sound_plan_id(armed), id) << "only the level and the three centres count";
  Hex moved = hex;
  moved.circles[2].y += 1.0f;
  EXPECT_NE(hex_sound_plan_id(moved), id);

  // The last centre's y is folded in last by xor: with its bits at 0 the
  // result is the hash of the rest, so the bits that cancel it can be chosen.
  Hex open = hex;
  open.circles[3].y = from_bits(0);
  const uint32_t rest = hex_sound_plan_id(open);
  ASSERT_GT(rest, 1u);
  for (uint32_t target : {0u, 1u}) {
    Hex edge = hex;
    // Since y is xored in last, setting y's bits to rest ^ target makes the hash come out as
    // exactly `target`.
    edge.circles[3].y = from_bits(rest ^ target);
    EXPECT_EQ(hex_sound_plan_id(edge), 1u) << "a hash of " << target;
  }
}

TEST(HexProps, BeginSeedsTheGridAndItsStream) {
  const float bounds[4] = {-100.0f, 0.0f, 540.0f, 100.0f};
  HexPropPlan plan;
  HexPropVars vars;
  vars.spacing = 10.0f;
  hex_props_begin(plan, 7, bounds, vars);
  // The cell is the spacing, raised to at least 32. For the 640-by-100 bounds that gives nx = 640
  // / 32 = 20, and ny = 100 / 32 = 3.125, rounded up to 4.
  EXPECT_EQ(plan.cell, 32.0f) << "no cell below 32";
  EXPECT_EQ(plan.nx, 20);
  EXPECT_EQ(plan.ny, 4);
  EXPECT_EQ(plan.random, (7u * 0x9E3779B1u) ^ 0x68E31DA4u);

  // The one id whose product is the xor key would start the stream at 0.
  uint32_t inverse = 0x9E3779B1u;  // Newton's steps for the inverse mod 2^32
  // For an odd number a, a × a ≡ 1 mod 8, so a is its own inverse to 3 bits. Each Newton step
  // doubles the correct bits, and five steps give 96, which covers all 32.
  for (int i = 0; i < 5; ++i) inverse *= 2u - 0x9E3779B1u * inverse;
  const uint32_t special = 0x68E31DA4u * inverse;
  ASSERT_EQ(special * 0x9E3779B1u, 0x68E31DA4u);
  hex_props_begin(plan, special, bounds, vars);
  // A seed of 0 would leave a xorshift stream stuck at 0, so that seed is replaced by the fixed
  // value checked here.
  EXPECT_EQ(plan.random, 0x9E3779B9u);

  struct Case {
    uint32_t id;
    float bounds[4];
  };
  // These plans are empty: one has id 0, one has zero width, and one has its y bounds reversed.
  const Case empty[] = {{0, {-100, 0, 540, 100}}, {7, {5, 0, 5, 100}}, {7, {0, 9, 100, -9}}};
  for (const Case& c : empty) {
    HexPropPlan p;
    hex_props_begin(p, c.id, c.bounds, vars);
    EXPECT_EQ(p.nx * p.ny, 0) << c.id;
    EXPECT_TRUE(hex_props_continue(p, hex_ground, nullptr, 16)) << "empty and complete at once";
    EXPECT_EQ(p.count, 0);
  }
}

int calls = 0;
// Counts its probes and reports one surface at z 5 straight below the point, or none when there is
// no room.
int counting_ground(const void*, float x, float y, Vec3* out, int max) {
  ++calls;
  if (max < 1) return 0;
  out[0] = Vec3{x, y, 5.0f};
  return 1;
}

TEST(HexProps, TheWalkDrawsFiveTimesACellWhateverComesOfIt) {
  const float bounds[4] = {0.0f, 0.0f, 320.0f, 160.0f};
  HexPropVars vars;
  vars.spacing = 32.0f;
  vars.share = 0.0f;
  HexPropPlan plan;
  hex_props_begin(plan, 99, bounds, vars);
  const int cells = plan.nx * plan.ny;
  // The bounds are 320 by 160 with cells of 32, giving 10 × 5 = 50 cells.
  ASSERT_EQ(cells, 50);
  uint32_t expected = plan.random;
  for (int i = 0; i < 5 * cells; ++i) expected = step(expected);
  calls = 0;
  int frames = 0;
  while (!hex_props_continue(plan, counting_ground, nullptr, 16)) ++frames;
  EXPECT_EQ(frames, 3) << "16 cells a call: 50 take four calls";
  EXPECT_EQ(plan.next_cell, cells);
  EXPECT_EQ(plan.count, 0);
  EXPECT_EQ(calls, 0) << "a share of 0 probes nothing";
  EXPECT_EQ(plan.random, expected);

  // Every cell tries at share 1; the spots stay inside their cells' middle.
  vars.share = 1.0f;
  calls = 0;
  ASSERT_TRUE(hex_props_plan(plan, 99, bounds, vars, counting_ground, nullptr));
  EXPECT_EQ(calls, cells);
  EXPECT_EQ(plan.count, cells);
  for (int i = 0; i < plan.count; ++i) {
    const HexPropSpot& s = plan.spots[static_cast<size_t>(i)];
    // The position modulo the cell size is the offset within the cell, which must stay between 20%
    // and 80% of it.
    const float cx = std::fmod(s.position.x, 32.0f);
    EXPECT_GE(cx, 0.2f * 32.0f - 1e-3f);
    EXPECT_LE(cx, 0.8f * 32.0f + 1e-3f);
    EXPECT_LT(s.model, 5);
    EXPECT_GE(s.yaw, 0.0f);
    EXPECT_LT(s.yaw, 360.0f);
  }
  HexPropPlan again;
  ASSERT_TRUE(hex_props_plan(again, 99, bounds, vars, counting_ground, nullptr));
  // The whole spots array is compared byte for byte, so the same id and bounds must give identical
  // spots, unused entries included.
  EXPECT_EQ(std::memcmp(&again.spots, &plan.spots, sizeof plan.spots), 0) << "the same id plans the same";
}

TEST(HexProps, RiseAndTheMarginPastTheCircle) {
  struct Rise {
    float t, rise, risen;
  };
  const Rise rises[] = {{0.6f, 1.2f, 0.875f}, {-1.0f, 1.2f, 0.0f}, {0.0f, 1.2f, 0.0f}, {5.0f, 1.2f, 1.0f},
                        {0.3f, 0.0f, 1.0f},   {-3.0f, -1.0f, 1.0f}};
  // A worked case: t = 0.6 over a rise of 1.2 is halfway, and 1 − (1 − 0.5)³ = 0.875. Times at or
  // below 0 give 0, later times cap at 1, and a rise of 0 or less counts as fully risen.
  for (const Rise& r : rises) EXPECT_FLOAT_EQ(hex_prop_risen(r.t, r.rise), r.risen) << r.t << " " << r.rise;

  HexNow now;
  now.active = 1;
  now.current = HexCircle{0.0f, 0.0f, 1000.0f};
  struct Spot {
    float x;
    bool active;
    bool hexed;
  };
  // A spot is hexed only past a margin of 48 beyond the radius: 1048 is not hexed and 1048.01 is.
  // While the hex is inactive nothing is hexed, however far out the spot is.
  const Spot spots[] = {{1048.0f, true, false}, {1048.01f, true, true}, {500.0f, true, false},
                        {5000.0f, false, false}};
  for (const Spot& c : spots) {
    now.active = c.active ? 1 : 0;
    HexPropSpot spot;
    spot.position = Vec3{c.x, 0.0f, 900.0f};
    EXPECT_EQ(hex_prop_hexed(spot, now), c.hexed) << c.x;
  }
}

TEST(HexProps, GroundColumnsOfAnAuthoredMap) {
  const GameWorld& world = ground_world();
  const HexGroundMap map = hex_ground_map(world);
  EXPECT_EQ(map.world, &world.solid);
  // The top is this map's height of 36 plus 1200. An empty world gives 1200 on its own.
  EXPECT_FLOAT_EQ(map.top, 36.0f + 1200.0f);
  GameWorld bare;
  EXPECT_FLOAT_EQ(hex_ground_map(bare).top, 1200.0f);

  struct Case {
    const char* what;
    float x, y;
    int max;
    std::vector<float> floors;  // top to bottom
  };
  // Surfaces come top to bottom and stop at `max`. Steep ground, water and ladders give none.
  // Under the slab only the slab's top at 56 counts, and one column gives seven surfaces at most
  // even when eight are allowed.
  const Case cases[] = {
      {"open floor", 0, 0, 8, {0}},
      {"too steep", 256, 0, 8, {}},
      {"water", 512, 0, 8, {}},
      {"ladder", 768, 0, 8, {}},
      {"no head room under the slab", 0, 256, 8, {56}},
      {"stacked floors", 256, 256, 8, {272, 144, 0}},
      {"stacked floors, room for two", 256, 256, 2, {272, 144}},
      {"seven surfaces at most", 512, 256, 8, {576, 504, 432, 360, 288, 216, 144}},
  };
  for (const Case& c : cases) {
    Vec3 out[8];
    const int n = hex_ground(&map, c.x, c.y, out, c.max);
    ASSERT_EQ(n, static_cast<int>(c.floors.size())) << c.what;
    for (int i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(out[i].x, c.x) << c.what;
      EXPECT_FLOAT_EQ(out[i].y, c.y) << c.what;
      EXPECT_NEAR(out[i].z, c.floors[static_cast<size_t>(i)], 0.05f) << c.what << " surface " << i;
    }
  }
}

}  // namespace
}  // namespace qm::hex_props_test
