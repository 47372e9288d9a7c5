// test labels: threads
#include "sim/collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/brush_fixtures.h"
#include "tests/fixture_random.h"

namespace qm::collision_test {
namespace {

using test::box_map_brush;
using test::next_random;
using test::random_between;

// Half extents of a standing player, a 32 by 32 by 72 box; POINT's zero half extents turn a trace
// into a ray.
const Vec3 STAND{16, 16, 36};
const Vec3 POINT{0, 0, 0};

// Writes the box out as map brush input and sends it through make_brush_from_map, so test boxes
// get their planes the same way loaded map brushes do, tagged with the given contents and entity.
CollisionBrush map_box(Vec3 mins, Vec3 maxs, uint32_t contents, int32_t entity) {
  return make_brush_from_map(box_map_brush(mins, maxs), contents, entity);
}

CollisionWorld world_of(std::vector<CollisionBrush> brushes) {
  CollisionWorld w;
  w.brushes = std::move(brushes);
  build_brush_grid(w, w.brushes.size());
  return w;
}

// The same world without its grid: every query scans every brush in order.
CollisionWorld without_grid(const CollisionWorld& w) {
  CollisionWorld copy = w;
  copy.grid = BrushGrid{};
  return copy;
}

// Raw bit pattern of a float, so comparisons tell 0.0 from -0.0 and treat identical NaN patterns
// as equal, which == does not.
uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

bool same_bits(Vec3 a, Vec3 b) { return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z); }

// Bit-exact equality of every reported field, edge fields included; the grid tests demand that a
// grid query and a full scan agree to the last bit, not within a tolerance.
bool same_result(const TraceResult& a, const TraceResult& b) {
  return bits(a.fraction) == bits(b.fraction) && same_bits(a.endpos, b.endpos) && same_bits(a.normal, b.normal) &&
         bits(a.dist) == bits(b.dist) && a.startsolid == b.startsolid && a.allsolid == b.allsolid &&
         a.entity == b.entity && a.edge_hit == b.edge_hit && bits(a.edge_floor_z) == bits(b.edge_floor_z) &&
         same_bits(a.edge_plane.normal, b.edge_plane.normal) && bits(a.edge_plane.dist) == bits(b.edge_plane.dist);
}

// Failure text for randomized cases; snprintf cuts anything past 199 characters instead of
// overflowing the buffer.
std::string describe(Vec3 s, Vec3 e, Vec3 h, uint32_t mask) {
  char text[200];
  std::snprintf(text, sizeof text, "from (%g %g %g) to (%g %g %g) half (%g %g %g) mask %u", s.x, s.y, s.z, e.x, e.y,
                e.z, h.x, h.y, h.z, mask);
  return text;
}

// A floor under everything, top at z = 0.
CollisionWorld floor_world() { return world_of({map_box({-512, -512, -64}, {512, 512, 0}, CONTENTS_SOLID, 0)}); }

// An empty world gives a free trace ending exactly at end with entity -1. A zero-length sweep at z
// 100 is free, but at z 10 the box reaches down to -26, so it starts and stays inside the floor
// brush.
TEST(TraceBox, EmptyWorldAndZeroLengthSweeps) {
  CollisionWorld empty;
  TraceResult r = trace_box(empty, {1, 2, 3}, {40, 50, 60}, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_TRUE(same_bits(r.endpos, Vec3{40, 50, 60}));
  EXPECT_EQ(r.entity, -1);
  EXPECT_EQ(r.startsolid, 0);

  CollisionWorld w = floor_world();
  r = trace_box(w, {0, 0, 100}, {0, 0, 100}, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_TRUE(same_bits(r.endpos, Vec3{0, 0, 100}));
  r = trace_box(w, {0, 0, 10}, {0, 0, 10}, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.startsolid, 1);
  EXPECT_EQ(r.allsolid, 1);
  EXPECT_EQ(r.fraction, 0.0f);
  EXPECT_EQ(r.entity, 0);
}

// The box bottom starts at 100 - 36 = 64 above the floor and the trace backs off 1/32, so the
// fraction is 63.96875 / 100 and endpos z is 36.03125; dist 36 is the floor plane at 0 pushed out
// by the half height.
TEST(TraceBox, FallOntoFloorStopsAThirtySecondShort) {
  CollisionWorld w = floor_world();
  TraceResult r = trace_box(w, {0, 0, 100}, {0, 0, 0}, STAND, CONTENTS_SOLID);
  // Computed in float exactly as the expected formula so EXPECT_EQ can compare without tolerance.
  float fraction = (64.0f - 1.0f / 32.0f) / 100.0f;
  EXPECT_EQ(r.fraction, fraction);
  EXPECT_EQ(r.endpos.z, 100.0f + (0.0f - 100.0f) * fraction);
  EXPECT_NEAR(r.endpos.z, 36.03125f, 1e-5f);
  EXPECT_TRUE(same_bits(r.normal, Vec3{0, 0, 1}));
  EXPECT_EQ(r.dist, 36.0f);
  EXPECT_EQ(r.entity, 0);
  EXPECT_EQ(r.startsolid, 0);
  EXPECT_EQ(r.edge_hit, 0);

  // Within the last thirty-second above the floor the box cannot move down
  // at all, yet it is not inside.
  r = trace_box(w, {0, 0, 36.0f + 1.0f / 64.0f}, {0, 0, 0}, STAND, CONTENTS_SOLID);
  // A start at 36 + 1/64 lies inside the 1/32 gap, so the fraction clamps to 0 even though
  // startsolid stays clear.
  EXPECT_EQ(r.startsolid, 0);
  EXPECT_EQ(r.fraction, 0.0f);
  EXPECT_TRUE(same_bits(r.normal, Vec3{0, 0, 1}));
}

TEST(TraceBox, StartingInsideOrTouching) {
  CollisionWorld w = floor_world();
  struct Case {
    const char* name;
    Vec3 start;
    Vec3 end;
    uint8_t allsolid;
  };
  // Touching already counts as starting solid; allsolid then depends on whether the end is free,
  // so moving up frees the box while sliding sideways at z 36 keeps it touching.
  const Case cases[] = {
      {"resting on the floor, moving up", {0, 0, 36}, {0, 0, 200}, 0},
      {"resting on the floor, moving sideways", {0, 0, 36}, {100, 0, 36}, 1},
      {"sunk into the floor, climbing out", {0, 0, 20}, {0, 0, 200}, 0},
      {"sunk into the floor, staying", {0, 0, 20}, {50, 50, 10}, 1},
  };
  for (const Case& c : cases) {
    TraceResult r = trace_box(w, c.start, c.end, STAND, CONTENTS_SOLID);
    EXPECT_EQ(r.startsolid, 1) << c.name;
    EXPECT_EQ(r.allsolid, c.allsolid) << c.name;
    EXPECT_EQ(r.fraction, 0.0f) << c.name;
    EXPECT_TRUE(same_bits(r.endpos, c.start)) << c.name;
    // Leaving a brush is no hit on it: no plane, and only a box that never
    // gets out names the brush it is stuck in.
    EXPECT_TRUE(same_bits(r.normal, Vec3{})) << c.name;
    // A box that gets out reports entity -1 as well as a zero normal.
    EXPECT_EQ(r.entity, c.allsolid ? 0 : -1) << c.name;
  }
}

// With equal stop distances the first brush in world order wins, so a then b gives 5 and b then a
// gives 2; the wall at x 80 replaces both even when listed last because it stops strictly earlier.
TEST(TraceBox, EqualStopsGoToTheLowerIndexAndOnlyStrictlyEarlierReplaces) {
  // Two walls with the same face at x = 100, both across the path.
  CollisionBrush a = map_box({100, -64, -64}, {116, 8, 64}, CONTENTS_SOLID, 5);
  CollisionBrush b = map_box({100, -8, -64}, {116, 64, 64}, CONTENTS_SOLID, 2);
  CollisionBrush nearer = map_box({80, -64, -64}, {90, 64, 64}, CONTENTS_SOLID, 9);
  Vec3 s{0, 0, 0};
  Vec3 e{300, 0, 0};
  EXPECT_EQ(trace_box(world_of({a, b}), s, e, STAND, CONTENTS_SOLID).entity, 5);
  EXPECT_EQ(trace_box(world_of({b, a}), s, e, STAND, CONTENTS_SOLID).entity, 2);
  TraceResult r = trace_box(world_of({a, b, nearer}), s, e, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.entity, 9);
  EXPECT_EQ(r.dist, -64.0f);  // -80 moved out by the half width
  EXPECT_TRUE(same_bits(r.normal, Vec3{-1, 0, 0}));
}

TEST(TraceBox, BevelHitReportsTheSlopedFaceBehindIt) {
  CollisionWorld w = world_of({make_brush_from_map(test::ramp_map_brush(0, 0), CONTENTS_SOLID, 4)});
  const CollisionBrush& ramp = w.brushes[0];
  // Low box moving into the ramp's thin end: it stops on the -x bevel.
  TraceResult r = trace_box(w, {-50, 32, 0}, {50, 32, 0}, {16, 16, 16}, CONTENTS_SOLID);
  // The leading face starts at -50 + 16 = -34 and travels 34 units to x = 0 before the 1/32
  // back-off.
  EXPECT_EQ(r.startsolid, 0);
  EXPECT_EQ(r.fraction, (34.0f - 1.0f / 32.0f) / 100.0f);
  EXPECT_TRUE(same_bits(r.normal, Vec3{-1, 0, 0}));
  EXPECT_EQ(r.entity, 4);
  EXPECT_EQ(r.edge_hit, 1);
  // All three edge fields come from planes[4], the slope, with its normal z as edge_floor_z.
  EXPECT_EQ(r.edge_floor_z, ramp.planes[4].normal.z);
  EXPECT_TRUE(same_bits(r.edge_plane.normal, ramp.planes[4].normal));
  EXPECT_EQ(r.edge_plane.dist, ramp.planes[4].dist);

  // A ray straight down onto the slope stops a thirty-second before it,
  // measured along the slope's normal, and reports no edge.
  r = trace_box(w, {64, 32, 200}, {64, 32, -10}, POINT, CONTENTS_SOLID);
  const Plane& slope = ramp.planes[4];
  EXPECT_TRUE(same_bits(r.normal, slope.normal));
  EXPECT_EQ(r.edge_hit, 0);
  // Signed distance of endpos from the slope plane; a ray has no extent, so it should sit the 1/32
  // gap above.
  float above = r.endpos.x * slope.normal.x + r.endpos.y * slope.normal.y + r.endpos.z * slope.normal.z - slope.dist;
  EXPECT_NEAR(above, 1.0f / 32.0f, 1e-4f);
}

// The +z bevel at planes[7] lies between faces 3 and 4. Boxes landing 2 units either side of x =
// 64 must name face 4 at x 66 and face 3 at x 62 as edge_plane, while edge_floor_z reads face 3 in
// both.
TEST(TraceBox, RidgeBevelPicksTheSlopeFacingTheStop) {
  CollisionWorld w = world_of({make_brush_from_map(test::roof_map_brush(), CONTENTS_SOLID, 1)});
  const CollisionBrush& roof = w.brushes[0];
  ASSERT_EQ(roof.planes.size(), 8u);  // five faces, then -x, +x, +z
  ASSERT_EQ(roof.bevel_faces[7][0], 3);
  ASSERT_EQ(roof.bevel_faces[7][1], 4);
  struct Case {
    float x;
    size_t face;
  };
  for (Case c : {Case{66, 4}, Case{62, 3}}) {
    TraceResult r = trace_box(w, {c.x, 32, 200}, {c.x, 32, 0}, {16, 16, 16}, CONTENTS_SOLID);
    EXPECT_TRUE(same_bits(r.normal, Vec3{0, 0, 1})) << c.x;  // the flat top of the ridge
    EXPECT_EQ(r.edge_hit, 1) << c.x;
    EXPECT_EQ(r.edge_floor_z, roof.planes[3].normal.z) << c.x;
    EXPECT_TRUE(same_bits(r.edge_plane.normal, roof.planes[c.face].normal)) << c.x;
    EXPECT_EQ(r.edge_plane.dist, roof.planes[c.face].dist) << c.x;
  }
}

// Floor, a water block on it up to z 50 as entity 3, and a ladder column off to the side at x 200.
// A descending box stops on the floor with the solid mask, on the water top once water is in the
// mask, and misses with the ladder mask alone.
TEST(TraceBox, MasksAndEntityFilters) {
  CollisionWorld w = world_of({
      map_box({-512, -512, -64}, {512, 512, 0}, CONTENTS_SOLID, 0),
      map_box({-64, -64, 0}, {64, 64, 50}, CONTENTS_WATER, 3),
      map_box({200, -64, 0}, {216, 64, 300}, CONTENTS_LADDER, 6),
  });
  Vec3 high{0, 0, 200};
  Vec3 low{0, 0, -100};
  EXPECT_EQ(trace_box(w, high, low, STAND, CONTENTS_SOLID).entity, 0);
  EXPECT_EQ(trace_box(w, high, low, STAND, CONTENTS_SOLID | CONTENTS_WATER).entity, 3);
  EXPECT_EQ(trace_box(w, high, low, STAND, CONTENTS_WATER).entity, 3);
  EXPECT_EQ(trace_box(w, high, low, STAND, CONTENTS_LADDER).fraction, 1.0f);

  // Only the named entity counts; a negative index means entity 0.
  EXPECT_EQ(trace_entity(w, 3, CONTENTS_SOLID | CONTENTS_WATER, high, low, STAND).entity, 3);
  EXPECT_EQ(trace_entity(w, 6, CONTENTS_SOLID | CONTENTS_WATER, high, low, STAND).fraction, 1.0f);
  TraceResult r = trace_entity(w, -5, CONTENTS_SOLID | CONTENTS_WATER, high, low, STAND);
  EXPECT_EQ(r.entity, 0);
  EXPECT_EQ(r.dist, 36.0f);
  // A ray along x at z 100 reaches the ladder's -x face at x 200.
  r = trace_entity(w, 6, CONTENTS_LADDER, {0, 0, 100}, {400, 0, 100}, POINT);
  EXPECT_EQ(r.entity, 6);
  EXPECT_TRUE(same_bits(r.normal, Vec3{-1, 0, 0}));
}

// trace_brushes walks a plain vector. Two equal bodies at x 100 stop the box where its front meets
// 100 - 16, a center of 68, giving a fraction of (68 - 1/32) / 200; the solid mask skips the water
// brush at 60..70.
TEST(TraceBrushes, SweepsTheSpanInOrder) {
  std::vector<CollisionBrush> bodies = {make_body_brush({100, 0, 36}, STAND), make_body_brush({100, 0, 36}, STAND),
                                        make_box_brush({60, -8, 0}, {70, 8, 10}, CONTENTS_WATER)};
  bodies[1].entity = 7;
  TraceResult r = trace_brushes(bodies, {0, 0, 36}, {200, 0, 36}, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, (68.0f - 1.0f / 32.0f) / 200.0f);
  // bodies[1] was relabelled 7, so entity 0 has to come from bodies[0].
  EXPECT_EQ(r.entity, 0);  // the first of the two equal bodies
  EXPECT_EQ(r.edge_hit, 0);
  // An empty span leaves the trace free.
  r = trace_brushes({}, {0, 0, 36}, {200, 0, 36}, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_TRUE(same_bits(r.endpos, Vec3{200, 0, 36}));
}

// trace_hits answers only yes or no; every case runs on the gridded world and on a copy without
// its grid.
TEST(TraceHits, BlockedAnywhereAlongThePath) {
  CollisionWorld w = world_of({
      map_box({-512, -512, -64}, {512, 512, 0}, CONTENTS_SOLID, 0),
      map_box({100, -16, 0}, {120, 16, 100}, CONTENTS_SOLID, 1),
      map_box({-200, -16, 0}, {-180, 16, 100}, CONTENTS_WATER, 2),
  });
  struct Case {
    const char* name;
    uint32_t mask;
    Vec3 start;
    Vec3 end;
    Vec3 half;
    bool hits;
  };
  // The STAND box at y 30 spans y 14..46, overlapping the pillar's -16..16, so it catches the
  // pillar where the ray passes.
  const Case cases[] = {
      {"through the pillar and out again", CONTENTS_SOLID, {0, 0, 50}, {300, 0, 50}, POINT, true},
      {"ending inside the pillar", CONTENTS_SOLID, {0, 0, 50}, {110, 0, 50}, POINT, true},
      {"starting inside the pillar", CONTENTS_SOLID, {110, 0, 50}, {110, 0, 60}, POINT, true},
      {"beside the pillar", CONTENTS_SOLID, {0, 30, 50}, {300, 30, 50}, POINT, false},
      {"a box beside the pillar catches it", CONTENTS_SOLID, {0, 30, 50}, {300, 30, 50}, STAND, true},
      {"over the pillar", CONTENTS_SOLID, {0, 0, 150}, {300, 0, 150}, POINT, false},
      {"backwards through water with a solid mask", CONTENTS_SOLID, {0, 0, 50}, {-300, 0, 50}, POINT, false},
      {"backwards through water with a water mask", CONTENTS_WATER, {0, 0, 50}, {-300, 0, 50}, POINT, true},
      {"into the floor", CONTENTS_SOLID, {300, 300, 50}, {-300, -300, -10}, POINT, true},
  };
  CollisionWorld plain = without_grid(w);
  for (const Case& c : cases) {
    EXPECT_EQ(trace_hits(w, c.mask, c.start, c.end, c.half), c.hits) << c.name;
    EXPECT_EQ(trace_hits(plain, c.mask, c.start, c.end, c.half), c.hits) << c.name << " (no grid)";
  }
}

// Boxes and the ramp go into cells, while the open-top box and the planeless brush go to the loose
// list by index 3 and 4.
TEST(BrushGrid, BuildsCellsOverBoxesAndKeepsOthersLoose) {
  std::vector<CollisionBrush> brushes = {
      map_box({0, 0, 0}, {64, 64, 64}, CONTENTS_SOLID, 0),
      make_brush_from_map(test::ramp_map_brush(500, 500), CONTENTS_SOLID, 0),
      map_box({3000, 0, 0}, {3064, 64, 64}, CONTENTS_SOLID, 0),
  };
  CollisionBrush open_top = make_box_brush({100, 100, 0}, {200, 200, 50}, CONTENTS_SOLID);
  // Pops the last plane; the comment names it -z.
  open_top.planes.pop_back();  // no -z: not a box
  brushes.push_back(open_top);
  CollisionBrush no_planes;
  no_planes.contents = CONTENTS_SOLID;
  brushes.push_back(no_planes);

  CollisionWorld w = world_of(brushes);
  const BrushGrid& g = w.grid;
  EXPECT_EQ(g.brush_count, 5u);
  EXPECT_EQ(g.in_grid, (std::vector<uint8_t>{1, 1, 1, 0, 0}));
  EXPECT_EQ(g.loose, (std::vector<uint32_t>{3, 4}));
  // The origin lies one unit below the smallest x and y of 0.
  EXPECT_EQ(g.origin_x, -1.0f);
  EXPECT_EQ(g.origin_y, -1.0f);
  EXPECT_EQ(g.cell, 128.0f);
  // The x extent 0..3064 with one unit of margin on each side is 3066, and 3066 / 128 truncates to
  // 23, plus 1 gives 24 columns.
  EXPECT_EQ(g.cols, static_cast<int32_t>(3066.0f / 128.0f) + 1);
  EXPECT_EQ(g.rows, static_cast<int32_t>(566.0f / 128.0f) + 1);
  // cell_start holds offsets: cell i's brushes are cell_brushes[cell_start[i]] up to cell_start[i
  // + 1], so it has one more entry than cells and ends at the list size.
  ASSERT_EQ(g.cell_start.size(), static_cast<size_t>(g.cols * g.rows + 1));
  EXPECT_EQ(g.cell_start.back(), g.cell_brushes.size());

  // A map wider than 1024 cells of 128 gets larger cells.
  CollisionWorld wide = world_of({map_box({-100000, 0, 0}, {-99990, 10, 10}, CONTENTS_SOLID, 0),
                                  map_box({100000, 0, 0}, {100010, 10, 10}, CONTENTS_SOLID, 0)});
  // The span of about 200010 units would need over 1500 cells of 128; at 256 it stays under 790.
  EXPECT_EQ(wide.grid.cell, 256.0f);
  EXPECT_LT(wide.grid.cols, 1025);

  CollisionWorld none = world_of({});
  EXPECT_EQ(none.grid.brush_count, 0u);
  // Rebuilding with a count of 0 empties the grid.
  build_brush_grid(w, 0);
  EXPECT_EQ(w.grid.brush_count, 0u);
  EXPECT_TRUE(w.grid.cell_start.empty());
}

// Both added brushes sit past brush_count 1. The tests expect them found anyway, and
// find_touching_brush to return brush indices 1 and 2, not entities 8 and 9.
TEST(BrushGrid, BrushesAddedAfterTheGridAreStillFound) {
  CollisionWorld w = floor_world();
  ASSERT_EQ(w.grid.brush_count, 1u);
  w.brushes.push_back(map_box({200, -64, 0}, {216, 64, 128}, CONTENTS_SOLID, 8));
  w.brushes.push_back(map_box({-300, -64, 0}, {-200, 64, 128}, CONTENTS_WATER, 9));

  TraceResult r = trace_box(w, {0, 0, 60}, {400, 0, 60}, STAND, CONTENTS_SOLID);
  EXPECT_EQ(r.entity, 8);
  EXPECT_TRUE(trace_hits(w, CONTENTS_SOLID, {0, 0, 60}, {400, 0, 60}, POINT));
  EXPECT_EQ(point_contents(w, {-250, 0, 60}), CONTENTS_WATER);
  EXPECT_EQ(find_touching_brush(w, CONTENTS_SOLID, {190, 0, 60}, STAND), 1);
  EXPECT_EQ(find_touching_brush(w, CONTENTS_WATER, {-250, 0, 60}, STAND), 2);
}

// One brush past BRUSH_GRID_MAX_BRUSHES leaves brush_count 0, so every query scans. Brushes are 8
// wide, set in rows of 256 at a 16-unit pitch, and each entity equals its index.
TEST(BrushGrid, TooManyBrushesScanEverything) {
  std::vector<CollisionBrush> brushes;
  brushes.reserve(BRUSH_GRID_MAX_BRUSHES + 1);
  for (uint32_t i = 0; i <= BRUSH_GRID_MAX_BRUSHES; ++i) {
    float x = static_cast<float>(i % 256) * 16.0f;
    float y = static_cast<float>(i / 256) * 16.0f;
    brushes.push_back(make_box_brush({x, y, 0}, {x + 8, y + 8, 8}, CONTENTS_SOLID));
    brushes.back().entity = static_cast<int32_t>(i);
  }
  CollisionWorld w = world_of(std::move(brushes));
  EXPECT_EQ(w.grid.brush_count, 0u);
  // A ray down the center of column 5, row 200 hits index 200 * 256 + 5 = 51205.
  TraceResult r = trace_box(w, {4 + 16 * 5, 4 + 16 * 200, 100}, {4 + 16 * 5, 4 + 16 * 200, 0}, POINT,
                            CONTENTS_SOLID);
  EXPECT_EQ(r.entity, 200 * 256 + 5);
  EXPECT_EQ(point_contents(w, {4 + 16 * 7, 4 + 16 * 3, 4}), CONTENTS_SOLID);
  // An offset of 12 within the 16-unit pitch falls in the 8-unit gap between brushes.
  EXPECT_EQ(point_contents(w, {12 + 16 * 7, 12 + 16 * 3, 4}), 0u);
}

// Layout parameters for random_world.
struct WorldShape {
  float extent;       // side of the square the brushes spread over
  float cluster;      // side of the corner square that a share of them crowd into
  int crowded;        // how many of the 300 go into that corner
  bool loose;         // add a brush that lives in no cell
};

// A few hundred brushes of all kinds on a floor, then weather brushes
// appended behind the grid.
CollisionWorld random_world(uint32_t seed, WorldShape shape) {
  // The fixed seed drives every draw, so a failing world rebuilds identically.
  uint32_t rng = seed;
  std::vector<CollisionBrush> brushes;
  float edge = shape.extent + 64;
  // The floor reaches 64 beyond the extent, so the spread brushes and queries near the edges still
  // have ground under them.
  brushes.push_back(map_box({-64, -64, -64}, {edge, edge, 0}, CONTENTS_SOLID, 0));
  // Listing solid three times makes it 3 of the 5 picks.
  const uint32_t contents[] = {CONTENTS_SOLID, CONTENTS_SOLID, CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_LADDER};
  for (int i = 0; i < 300; ++i) {
    // The first `crowded` brushes go into the cluster corner, and the rest spread over the whole
    // extent.
    float spread = i < shape.crowded ? shape.cluster : shape.extent;
    float x = std::floor(random_between(&rng, 0, spread));
    float y = std::floor(random_between(&rng, 0, spread));
    float z = std::floor(random_between(&rng, 0, 200));
    int32_t entity = static_cast<int32_t>(next_random(&rng) % 12);
    uint32_t c = contents[next_random(&rng) % 5];
    // Kind 0 is a ramp, 1 a tetrahedron, and anything else a box; kind 2 boxes run up to 600 long
    // in x, crossing several cells.
    uint32_t kind = next_random(&rng) % 10;
    if (kind == 0) {
      brushes.push_back(make_brush_from_map(test::ramp_map_brush(x, y), c, entity));
    } else if (kind == 1) {
      brushes.push_back(make_brush_from_map(test::tetra_map_brush({x, y, z}, 48), c, entity));
    } else {
      float sx = std::floor(random_between(&rng, 4, kind == 2 ? 600 : 160));
      float sy = std::floor(random_between(&rng, 4, 160));
      float sz = std::floor(random_between(&rng, 4, 200));
      brushes.push_back(map_box({x, y, z}, {x + sx, y + sy, z + sz}, c, entity));
    }
  }
  if (shape.loose) {
    CollisionBrush open_top = make_box_brush({700, 700, 40}, {760, 760, 90}, CONTENTS_SOLID);
    // Erasing plane 4, named +z in the comment, makes this brush loose.
    open_top.planes.erase(open_top.planes.begin() + 4);  // no +z: not a box
    open_top.entity = 11;
    brushes.push_back(open_top);
  }

  CollisionWorld w = world_of(std::move(brushes));
  // These five come after world_of and so lie past brush_count, all with entity 10, alternating
  // solid and water.
  for (int i = 0; i < 5; ++i) {
    float x = std::floor(random_between(&rng, 0, shape.extent));
    float y = std::floor(random_between(&rng, 0, shape.extent));
    w.brushes.push_back(map_box({x, y, 0}, {x + 40, y + 300, 150}, i % 2 ? CONTENTS_WATER : CONTENTS_SOLID, 10));
  }
  return w;
}

const WorldShape MIXED{2048, 2048, 0, true};
// Sparse enough for single-cell queries, with a crowded corner where a
// query's cells hold most brushes and it scans everything instead.
const WorldShape SPARSE_WITH_CROWD{8192, 512, 200, false};

// There are 600 random queries per shape, and grid answers must bit-match the gridless copy and
// trace_brushes over the whole vector, including the appended brushes.
TEST(CollisionGrid, GridQueriesMatchAScanOfEveryBrush) {
  const Vec3 halves[] = {POINT, STAND, {16, 16, 18}, {2, 2, 2}};
  const uint32_t masks[] = {CONTENTS_SOLID, CONTENTS_SOLID | CONTENTS_WATER, 7, CONTENTS_WATER, CONTENTS_LADDER};
  for (WorldShape shape : {MIXED, SPARSE_WITH_CROWD}) {
    CollisionWorld w = random_world(0x2545F491u, shape);
    // The floor plus 300 brushes, and the loose one when present, are counted; the five appended
    // brushes are not.
    ASSERT_GT(w.grid.brush_count, 300u);
    ASSERT_EQ(w.grid.loose.empty(), !shape.loose);
    CollisionWorld plain = without_grid(w);

    uint32_t rng = 0x9E3779B1u;
    int hits = 0;
    for (int i = 0; i < 600; ++i) {
      // Every third query starts within the cluster corner, where SPARSE_WITH_CROWD packs most
      // brushes.
      float room = i % 3 == 0 ? shape.cluster : shape.extent;
      Vec3 s{random_between(&rng, -100, room + 100), random_between(&rng, -100, room + 100),
             random_between(&rng, 0, 350)};
      float reach = 0.0f;
      switch (next_random(&rng) % 5) {
        case 0: reach = 0.0f; break;
        case 1: reach = 4.0f; break;
        case 2: reach = 60.0f; break;
        case 3: reach = 400.0f; break;
        default: reach = 1500.0f; break;
      }
      Vec3 e{s.x + random_between(&rng, -reach, reach), s.y + random_between(&rng, -reach, reach),
             s.z + random_between(&rng, -reach, reach) * 0.25f};
      // Every seventh query drops straight down 300, reaching the floor and the brush tops.
      if (i % 7 == 0) e = Vec3{s.x, s.y, s.z - 300.0f};  // straight down
      Vec3 h = halves[next_random(&rng) % 4];
      uint32_t mask = masks[next_random(&rng) % 5];
      std::string where = describe(s, e, h, mask);

      TraceResult with_grid = trace_box(w, s, e, h, mask);
      TraceResult scanned = trace_box(plain, s, e, h, mask);
      TraceResult spanned = trace_brushes(w.brushes, s, e, h, mask);
      EXPECT_TRUE(same_result(with_grid, scanned)) << where;
      EXPECT_TRUE(same_result(with_grid, spanned)) << where;
      hits += with_grid.fraction < 1.0f;

      int32_t entity = static_cast<int32_t>(next_random(&rng) % 12);
      EXPECT_TRUE(same_result(trace_entity(w, entity, mask, s, e, h), trace_entity(plain, entity, mask, s, e, h)))
          << where << " entity " << entity;

      // trace_hits must agree with the full scan: blocked means starting solid or stopping short.
      bool blocked = scanned.startsolid != 0 || scanned.fraction < 1.0f;
      EXPECT_EQ(trace_hits(w, mask, s, e, h), blocked) << where;
      EXPECT_EQ(trace_hits(plain, mask, s, e, h), blocked) << where;

      EXPECT_EQ(point_contents(w, s), point_contents(plain, s)) << where;
      EXPECT_EQ(find_touching_brush(w, mask, s, h), find_touching_brush(plain, mask, s, h)) << where;
    }
    // The sample must actually exercise hits, not just open air.
    EXPECT_GT(hits, 150);
  }
}

// Long sweeps that start or end right against a brush side are where the
// cell margins matter: the brush may sit in the next column or row over.
TEST(CollisionGrid, SweepsFromBrushSidesMatchAScanOfEveryBrush) {
  const float offsets[] = {-0.5f, 0.0f, 1.0f / 64.0f, 0.5f, 1.5f};
  for (WorldShape shape : {MIXED, SPARSE_WITH_CROWD}) {
    CollisionWorld w = random_world(0xC0FFEEu, shape);
    CollisionWorld plain = without_grid(w);
    uint32_t rng = 0x51ED270Bu;
    for (int i = 0; i < 800; ++i) {
      // Index 0, the floor, is skipped; the five brushes appended after the grid can still be
      // chosen.
      const CollisionBrush& b = w.brushes[1 + next_random(&rng) % (w.brushes.size() - 1)];
      Vec3 h = next_random(&rng) % 2 ? STAND : Vec3{2, 2, 2};
      float off = offsets[next_random(&rng) % 5];
      Vec3 p{random_between(&rng, b.mins.x, b.maxs.x), random_between(&rng, b.mins.y, b.maxs.y),
             random_between(&rng, b.mins.z, b.maxs.z)};
      Vec3 away{0, 0, 0};
      switch (next_random(&rng) % 4) {
        // The box is set outside the chosen side by its half width plus off: -0.5 overlaps, 0
        // touches exactly, and 1/64 lies inside the 1/32 gap.
        case 0: p.x = b.maxs.x + h.x + off; away.x = 1; break;
        case 1: p.x = b.mins.x - h.x - off; away.x = -1; break;
        case 2: p.y = b.maxs.y + h.y + off; away.y = 1; break;
        default: p.y = b.mins.y - h.y - off; away.y = -1; break;
      }
      float len = random_between(&rng, 200, 900);
      float side = random_between(&rng, -0.7f, 0.7f);
      // far lies len away from the side, slanted sideways by up to 0.7 of len.
      Vec3 far{p.x + (away.x + side * away.y) * len, p.y + (away.y + side * away.x) * len, p.z};
      // Odd i sweeps away from the side, even i sweeps toward it.
      Vec3 from = i % 2 ? p : far;
      Vec3 to = i % 2 ? far : p;
      std::string where = describe(from, to, h, 7);
      EXPECT_TRUE(same_result(trace_box(w, from, to, h, 7), trace_box(plain, from, to, h, 7))) << where;
      EXPECT_EQ(trace_hits(w, 7, from, to, h), trace_hits(plain, 7, from, to, h)) << where;
    }
  }
}

// Eight threads read one const world. Expected results are computed on one thread first, and each
// thread counts into its own slot, so no two threads write the same int.
TEST(CollisionGrid, ManyThreadsQueryOneWorld) {
  const CollisionWorld w = random_world(0x1234567u, MIXED);
  std::vector<Vec3> starts;
  std::vector<Vec3> ends;
  uint32_t rng = 77;
  for (int i = 0; i < 400; ++i) {
    starts.push_back({random_between(&rng, 0, 2000), random_between(&rng, 0, 2000), random_between(&rng, 40, 300)});
    ends.push_back({random_between(&rng, 0, 2000), random_between(&rng, 0, 2000), random_between(&rng, 0, 300)});
  }
  std::vector<TraceResult> expected;
  for (size_t i = 0; i < starts.size(); ++i) expected.push_back(trace_box(w, starts[i], ends[i], STAND, 1));

  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < starts.size(); ++i) {
          if (!same_result(trace_box(w, starts[i], ends[i], STAND, 1), expected[i])) ++mismatches[t];
        }
      }
    });
  }
  // All threads are joined before mismatches is read.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(CollisionQueries, PointContents) {
  CollisionWorld w = world_of({
      map_box({-512, -512, -64}, {512, 512, 0}, CONTENTS_SOLID, 0),
      map_box({0, 0, -32}, {128, 128, 64}, CONTENTS_WATER, 1),
      map_box({300, 0, 0}, {316, 64, 200}, CONTENTS_LADDER, 2),
  });
  struct Case {
    const char* name;
    Vec3 p;
    uint32_t contents;
  };
  // A point on the top face counts as inside, and where brushes overlap their contents are ORed.
  const Case cases[] = {
      {"open air", {-100, -100, 10}, 0},
      {"in water", {64, 64, 32}, CONTENTS_WATER},
      {"on the water's top face", {64, 64, 64}, CONTENTS_WATER},
      {"just above the water", {64, 64, 64.01f}, 0},
      {"where floor and water overlap", {64, 64, -10}, CONTENTS_SOLID | CONTENTS_WATER},
      {"on the ladder", {308, 32, 100}, CONTENTS_LADDER},
      {"in the floor", {-100, -100, -1}, CONTENTS_SOLID},
  };
  for (const Case& c : cases) EXPECT_EQ(point_contents(w, c.p), c.contents) << c.name;
}

// The floor tops at 0, and the two ladders overlap between x 100 and 110.
TEST(CollisionQueries, TouchingBoxes) {
  CollisionWorld w = world_of({
      map_box({-512, -512, -64}, {512, 512, 0}, CONTENTS_SOLID, 0),
      map_box({100, 0, 0}, {116, 64, 200}, CONTENTS_LADDER, 1),
      map_box({90, 0, 0}, {110, 64, 200}, CONTENTS_LADDER, 2),
  });
  EXPECT_TRUE(box_touches(w, CONTENTS_SOLID, {0, 0, 36}, STAND));  // resting exactly on the floor
  EXPECT_FALSE(box_touches(w, CONTENTS_SOLID, {0, 0, 36.01f}, STAND));
  EXPECT_EQ(find_touching_brush(w, CONTENTS_LADDER, {105, 32, 100}, STAND), 1);  // both overlap: lower index
  // A half of 5 at x 80 spans 75..85, short of ladder 2 at 90; at 85 it reaches 90 exactly, and
  // touching counts.
  EXPECT_EQ(find_touching_brush(w, CONTENTS_LADDER, {80, 32, 100}, {5, 5, 5}), -1);
  EXPECT_EQ(find_touching_brush(w, CONTENTS_LADDER, {85, 32, 100}, {5, 5, 5}), 2);  // touches 2's face
  EXPECT_EQ(find_touching_brush(w, CONTENTS_WATER, {105, 32, 100}, STAND), -1);

  // STAND at x 84 brings the box face to 100, brush 1's -x side.
  EXPECT_TRUE(box_touches_brush(w.brushes[1], {84, 32, 100}, STAND));
  EXPECT_FALSE(box_touches_brush(w.brushes[1], {83.9f, 32, 100}, STAND));
  CollisionBrush no_planes;
  EXPECT_TRUE(box_touches_brush(no_planes, {1e6f, 0, 0}, POINT));
}

// The bounds are the union of both ladder brushes of entity 3; the floor has entity 0 and is left
// out.
TEST(CollisionQueries, EntityBounds) {
  CollisionWorld w = world_of({
      map_box({0, 0, 0}, {16, 64, 200}, CONTENTS_LADDER, 3),
      map_box({-512, -512, -64}, {512, 512, 0}, CONTENTS_SOLID, 0),
      map_box({0, 64, 100}, {16, 128, 300}, CONTENTS_LADDER, 3),
  });
  Vec3 lo{9, 9, 9};
  Vec3 hi{9, 9, 9};
  ASSERT_TRUE(entity_bounds(w, 3, CONTENTS_LADDER, &lo, &hi));
  EXPECT_TRUE(same_bits(lo, Vec3{0, 0, 0}));
  EXPECT_TRUE(same_bits(hi, Vec3{16, 128, 300}));
  Vec3 lo2{9, 9, 9};
  Vec3 hi2{9, 9, 9};
  // A failed lookup leaves both outputs at their sentinel 9s.
  EXPECT_FALSE(entity_bounds(w, 3, CONTENTS_SOLID, &lo2, &hi2));
  EXPECT_FALSE(entity_bounds(w, 4, 7, &lo2, &hi2));
  EXPECT_TRUE(same_bits(lo2, Vec3{9, 9, 9}));
  EXPECT_TRUE(same_bits(hi2, Vec3{9, 9, 9}));
}

// The hay is active only while w.weathers shares a bit with hay.weathers, and its top face counts
// as inside.
TEST(CollisionQueries, SoftLandingsFollowTheWeather) {
  CollisionWorld w = floor_world();
  SoftLanding hay;
  hay.brush = make_brush_from_map(box_map_brush({0, 0, 0}, {64, 64, 32}), 0, 5);
  hay.weathers = 8;  // rain only
  w.soft_landings.push_back(hay);
  w.weathers = 1;
  EXPECT_FALSE(soft_landing_at(w, {32, 32, 10}));
  w.weathers = 1 | 8;
  EXPECT_TRUE(soft_landing_at(w, {32, 32, 10}));
  EXPECT_TRUE(soft_landing_at(w, {32, 32, 32}));  // on its top face
  EXPECT_FALSE(soft_landing_at(w, {32, 32, 33}));
  // Soft landings are volumes, never obstacles.
  EXPECT_EQ(trace_box(w, {32, 32, 100}, {32, 32, 40}, POINT, 7).fraction, 1.0f);
}

}  // namespace
}  // namespace qm::collision_test
