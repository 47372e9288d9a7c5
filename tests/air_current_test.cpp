/*
 * Tests for air currents: make_air_current validates a polyline and radius and derives cumulative
 * lengths, padded bounds and default flags. air_current_at finds the nearest tube around a current
 * whose weathers mask overlaps the query's, blending direction around corners. join_air_currents
 * links an end to a start that continues it straight on. air_current_point samples a position and
 * heading at a distance along one current.
 */
#include "sim/air_current.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qm::air_current_test {
namespace {

// Exact float equality, for results the code should reproduce bit for bit, such as projections
// onto axis-aligned lines.
bool same_vec(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Sets weathers after building, because a successful make_air_current resets it to 255, as the
// first test checks.
AirCurrent current_of(std::vector<Vec3> points, float radius, uint8_t weathers = 255) {
  AirCurrent c;
  EXPECT_TRUE(make_air_current(points, radius, &c));
  c.weathers = weathers;
  return c;
}

// Tolerance for directions normalised through sqrt, where exact equality would be brittle.
void expect_near_vec(Vec3 got, Vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
}

TEST(AirCurrentBuild, RefusesBadLinesAndFillsGoodOnes) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
    float radius;
  };
  const Case bad[] = {
      {"one point", {{0, 0, 0}}, 32},
      {"two equal points", {{5, 5, 5}, {5, 5, 5}}, 32},
      {"points 0.005 apart", {{0, 0, 0}, {0.005f, 0, 0}, {10, 0, 0}}, 32},
      {"radius 0", {{0, 0, 0}, {10, 0, 0}}, 0},
      {"negative radius", {{0, 0, 0}, {10, 0, 0}}, -1},
      {"NaN radius", {{0, 0, 0}, {10, 0, 0}}, std::nanf("")},
  };
  // A refused line must leave the output untouched, so it is pre-filled with values the builder
  // never produces.
  for (const Case& c : bad) {
    AirCurrent out;
    out.radius = 77;
    out.points = {{1, 2, 3}};
    EXPECT_FALSE(make_air_current(c.points, c.radius, &out)) << c.name;
    EXPECT_EQ(out.radius, 77.0f) << c.name;
    EXPECT_EQ(out.points.size(), 1u) << c.name;
  }

  AirCurrent c;
  c.joined_in = 1;
  c.weathers = 4;
  std::vector<Vec3> line = {{0, 0, 0}, {30, 40, 0}, {30, 40, 12}};
  ASSERT_TRUE(make_air_current(line, 8, &c));
  // Lengths are cumulative distances to each point: 50 for the 30-40 leg, then 12 more up to 62.
  EXPECT_EQ(c.lengths, (std::vector<float>{0, 50, 62}));
  EXPECT_EQ(c.length, 62.0f);
  EXPECT_EQ(c.radius, 8.0f);
  EXPECT_EQ(c.weathers, 255);
  EXPECT_EQ(c.density, 1.0f);
  EXPECT_EQ(c.joined_in, 0);
  EXPECT_EQ(c.joined_out, 0);
  // Bounds are the points' box padded by the radius: (0,0,0) minus 8 and (30,40,12) plus 8.
  EXPECT_TRUE(same_vec(c.mins, Vec3{-8, -8, -8}));
  EXPECT_TRUE(same_vec(c.maxs, Vec3{38, 48, 20}));
}

TEST(AirCurrentLookup, StraightCurrent) {
  std::vector<AirCurrent> currents = {current_of({{0, 0, 0}, {100, 0, 0}}, 32)};
  struct Case {
    const char* name;
    Vec3 p;
    bool inside;
    Vec3 point;
  };
  const Case cases[] = {
      {"beside the middle", {50, 10, 0}, true, {50, 0, 0}},
      {"on the start", {0, 0, 0}, true, {0, 0, 0}},
      {"on the rim", {50, 0, 32}, true, {50, 0, 0}},
      {"behind the start", {-1, 0, 0}, false, {}},
      {"beyond the end", {101, 0, 0}, false, {}},
      {"outside the radius", {50, 40, 0}, false, {}},
      {"in the bounds' corner but outside the tube", {50, 30, 30}, false, {}},
  };
  for (const Case& c : cases) {
    AirCurrentSpot spot;
    // The last argument is the weathers of the query, here 1, which overlaps the current's 255.
    ASSERT_EQ(air_current_at(currents, c.p, &spot, 1), c.inside) << c.name;
    if (!c.inside) continue;
    EXPECT_TRUE(same_vec(spot.point, c.point)) << c.name;
    EXPECT_TRUE(same_vec(spot.dir, Vec3{1, 0, 0})) << c.name;
    EXPECT_TRUE(same_vec(spot.turn, Vec3{})) << c.name;
  }
}

TEST(AirCurrentLookup, CornersTurnSmoothly) {
  std::vector<AirCurrent> currents = {current_of({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, 32)};
  AirCurrentSpot spot;

  // Ten short of the corner on the first leg: 22 of the 64-unit turn done.
  ASSERT_TRUE(air_current_at(currents, {90, 0, 0}, &spot, 255));
  EXPECT_TRUE(same_vec(spot.point, Vec3{90, 0, 0}));
  // The blend spans 32 before and 32 after the corner, so 10 short of it gives m = 22/64, and dir
  // is the normalised mix of (1-m) of +x and m of +y.
  float m = 22.0f / 64.0f;
  float len = std::sqrt((1 - m) * (1 - m) + m * m);
  expect_near_vec(spot.dir, Vec3{(1 - m) / len, m / len, 0}, "before the corner");
  // The turn rate is the change of direction, (-1,1,0), spread over the 64 units.
  EXPECT_TRUE(same_vec(spot.turn, Vec3{-1.0f / 64.0f, 1.0f / 64.0f, 0}));

  // Ten past the corner on the second leg: 42 of 64 done.
  ASSERT_TRUE(air_current_at(currents, {100, 10, 0}, &spot, 255));
  m = 42.0f / 64.0f;
  len = std::sqrt((1 - m) * (1 - m) + m * m);
  expect_near_vec(spot.dir, Vec3{(1 - m) / len, m / len, 0}, "after the corner");
  EXPECT_TRUE(same_vec(spot.turn, Vec3{-1.0f / 64.0f, 1.0f / 64.0f, 0}));

  // Away from the corner the flow is straight again.
  ASSERT_TRUE(air_current_at(currents, {100, 60, 0}, &spot, 255));
  // At 60 past the corner, well beyond the 32-unit blend, only the second leg's direction remains.
  EXPECT_TRUE(same_vec(spot.dir, Vec3{0, 1, 0}));
  EXPECT_TRUE(same_vec(spot.turn, Vec3{}));
}

TEST(AirCurrentLookup, NearestLineWinsAndWeathersGate) {
  std::vector<AirCurrent> currents = {
      current_of({{0, 0, 0}, {100, 0, 0}}, 32),
      current_of({{0, 10, 0}, {100, 10, 0}}, 32),
      current_of({{0, 20, 0}, {0, 20, 100}}, 32, 8),
  };
  AirCurrentSpot spot;
  // The point is 7 from the first line and 3 from the second, so the second wins.
  ASSERT_TRUE(air_current_at(currents, {50, 7, 0}, &spot, 1));
  EXPECT_TRUE(same_vec(spot.point, Vec3{50, 10, 0}));
  ASSERT_TRUE(air_current_at(currents, {50, 5, 0}, &spot, 1));  // equal distances: the first listed
  EXPECT_TRUE(same_vec(spot.point, Vec3{50, 0, 0}));

  // The rising current blows only in rain.
  ASSERT_TRUE(air_current_at(currents, {5, 20, 50}, &spot, 8));
  EXPECT_TRUE(same_vec(spot.dir, Vec3{0, 0, 1}));
  // A query mask of 7 shares no bit with the current's 8, so no current applies.
  EXPECT_FALSE(air_current_at(currents, {5, 20, 50}, &spot, 1 | 2 | 4));
}

TEST(AirCurrentJoin, EndsFlowingOnIntoStarts) {
  struct Case {
    const char* name;
    std::vector<Vec3> second;
    uint8_t second_weathers;
    bool joined;
  };
  const Case cases[] = {
      {"straight on from the same point", {{100, 0, 0}, {200, 0, 0}}, 255, true},
      {"straight on from 0.4 away", {{100, 0.4f, 0}, {200, 0.4f, 0}}, 255, true},
      {"straight on from 0.6 away", {{100, 0.6f, 0}, {200, 0.6f, 0}}, 255, false},
      {"a right angle", {{100, 0, 0}, {100, 100, 0}}, 255, false},
      {"straight on, other weathers", {{100, 0, 0}, {200, 0, 0}}, 8, false},
  };
  for (const Case& c : cases) {
    std::vector<AirCurrent> currents = {current_of({{0, 0, 0}, {100, 0, 0}}, 32, 1),
                                        current_of(c.second, 32, c.second_weathers)};
    // Joining needs an end within between 0.4 and 0.6 of a start, the same heading, and weathers
    // sharing a bit: the first current's 1 overlaps 255 but not 8.
    join_air_currents(currents);
    EXPECT_EQ(currents[0].joined_out, c.joined) << c.name;
    EXPECT_EQ(currents[1].joined_in, c.joined) << c.name;
    EXPECT_EQ(currents[0].joined_in, 0) << c.name;
    EXPECT_EQ(currents[1].joined_out, 0) << c.name;
  }

  // A closed loop whose end meets its own start flows into itself; flags
  // already set stay set.
  std::vector<AirCurrent> loop = {
      current_of({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {-50, 100, 0}, {-50, 0, 0}, {0, 0, 0}}, 16),
      current_of({{500, 0, 0}, {600, 0, 0}}, 16)};
  // Nothing ends at (500,0,0); this flag checks that join_air_currents only sets flags and never
  // clears them.
  loop[1].joined_in = 1;
  // The loop's last leg runs +x into (0,0,0), continuing its first leg, so it joins itself.
  join_air_currents(loop);
  EXPECT_EQ(loop[0].joined_in, 1);
  EXPECT_EQ(loop[0].joined_out, 1);
  EXPECT_EQ(loop[1].joined_in, 1);
}

TEST(AirCurrentSample, PointsAlongTheLine) {
  AirCurrent c = current_of({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}, 16);
  struct Case {
    float distance;
    Vec3 point;
    Vec3 dir;
  };
  const Case cases[] = {
      {-5, {0, 0, 0}, {1, 0, 0}},     {0, {0, 0, 0}, {1, 0, 0}},       {40, {40, 0, 0}, {1, 0, 0}},
      {100, {100, 0, 0}, {0, 1, 0}}, {125, {100, 25, 0}, {0, 1, 0}}, {155, {100, 50, 0}, {0, 1, 0}},
  };
  for (const Case& k : cases) {
    // Distances are clamped to the line: -5 gives the start, and 155 past the length of 150 gives
    // the end with the last leg's heading. Exactly 100, the corner, already takes the next leg's
    // direction.
    AirCurrentSpot spot = air_current_point(c, k.distance);
    EXPECT_TRUE(same_vec(spot.point, k.point)) << k.distance;
    EXPECT_TRUE(same_vec(spot.dir, k.dir)) << k.distance;
    EXPECT_TRUE(same_vec(spot.turn, Vec3{})) << k.distance;
  }
  // Not a distance: the start of the last segment, heading along it.
  const AirCurrentSpot lost = air_current_point(c, std::nanf(""));
  EXPECT_TRUE(same_vec(lost.point, Vec3{100, 0, 0}));
  EXPECT_TRUE(same_vec(lost.dir, Vec3{0, 1, 0}));
}

}  // namespace
}  // namespace qm::air_current_test
