/*
 * Tests how map brushes, which give three points per face, become collision brushes.
 * `brush_planes` turns each face into one plane, in face order, snapping near-integer distances.
 * `brush_windings` clips one polygon per plane, and `windings_bounds` bounds them.
 * `make_brush_from_map` builds on both: it adds bounds, then any missing axial planes and edge
 * bevels, each recorded with `bevel_floor_z` and `bevel_faces`. Box and body brushes come from
 * `make_box_brush`, `make_body_brush` and `set_body_brush`, which use their own plane order. Most
 * checks use exact float equality.
 */
#include "sim/brush.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/brush_fixtures.h"

namespace qm::brush_test {
namespace {

using test::axis_face;
using test::box_map_brush;
using test::face3;

float dotf(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool same_vec(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The winding turns counter-clockwise seen from where the normal points.
bool turns_with_normal(const Winding& w, Vec3 n) {
  // The cross product of the first two edges points along the normal exactly when the first three
  // points turn counter-clockwise as seen from the normal's side.
  Vec3 a{w.points[1].x - w.points[0].x, w.points[1].y - w.points[0].y, w.points[1].z - w.points[0].z};
  Vec3 b{w.points[2].x - w.points[1].x, w.points[2].y - w.points[1].y, w.points[2].z - w.points[1].z};
  Vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return dotf(c, n) > 0.0f;
}

TEST(BrushGeometry, CubeGivesExactPlanesSquaresAndNoBevels) {
  MapBrush cube = box_map_brush(Vec3{-16, 8, 0}, Vec3{48, 72, 64});
  std::vector<Plane> planes = brush_planes(cube);
  // Each distance is normal · point, so the -x face at x = -16 has distance 16 and the -y face at
  // y = 8 has distance -8; the order follows the face order of `box_map_brush`.
  const Plane expected[] = {{{-1, 0, 0}, 16}, {{1, 0, 0}, 48}, {{0, -1, 0}, -8},
                            {{0, 1, 0}, 72},  {{0, 0, -1}, 0}, {{0, 0, 1}, 64}};
  ASSERT_EQ(planes.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(same_vec(planes[i].normal, expected[i].normal)) << "plane " << i;
    EXPECT_EQ(planes[i].dist, expected[i].dist) << "plane " << i;
  }

  std::vector<Winding> windings = brush_windings(planes);
  ASSERT_EQ(windings.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(windings[i].points.size(), 4u) << "winding " << i;
    for (Vec3 p : windings[i].points) {
      // An axis-aligned cube with integer bounds must have exactly integer corners that lie
      // exactly on their planes.
      EXPECT_EQ(p.x, std::floor(p.x));
      EXPECT_EQ(p.y, std::floor(p.y));
      EXPECT_EQ(p.z, std::floor(p.z));
      EXPECT_EQ(dotf(planes[i].normal, p), planes[i].dist) << "winding " << i;
    }
    EXPECT_TRUE(turns_with_normal(windings[i], planes[i].normal)) << "winding " << i;
  }

  CollisionBrush b = make_brush_from_map(cube, CONTENTS_SOLID, 3);
  EXPECT_EQ(b.planes.size(), 6u);
  EXPECT_TRUE(same_vec(b.mins, Vec3{-16, 8, 0}));
  EXPECT_TRUE(same_vec(b.maxs, Vec3{48, 72, 64}));
  EXPECT_EQ(b.contents, CONTENTS_SOLID);
  EXPECT_EQ(b.entity, 3);
  // A cube gets no added planes, so each of the six entries holds the plain values -2 and -1.
  ASSERT_EQ(b.bevel_floor_z.size(), 6u);
  ASSERT_EQ(b.bevel_faces.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(b.bevel_floor_z[i], -2.0f);
    EXPECT_EQ(b.bevel_faces[i][0], -1);
  }
}

TEST(BrushGeometry, FacePlaneOrientationSnapAndDegenerateFaces) {
  struct Case {
    const char* name;
    MapFace face;
    Plane plane;
  };
  const Case cases[] = {
      {"clockwise from above faces up", face3({0, 0, 10}, {0, 1, 10}, {1, 1, 10}), {{0, 0, 1}, 10}},
      {"reversed faces down", face3({1, 1, 10}, {0, 1, 10}, {0, 0, 10}), {{0, 0, -1}, -10}},
      {"near-integer distance snaps", face3({0, 0, 10.00002f}, {0, 1, 10.00002f}, {1, 1, 10.00002f}),
       {{0, 0, 1}, 10}},
      {"a real fraction stays", face3({0, 0, 10.01f}, {0, 1, 10.01f}, {1, 1, 10.01f}), {{0, 0, 1}, 10.01f}},
      {"collinear points give the zero plane", face3({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), {{0, 0, 0}, 0}},
      {"repeated point gives the zero plane", face3({5, 5, 5}, {5, 5, 5}, {1, 2, 3}), {{0, 0, 0}, 0}},
  };
  for (const Case& c : cases) {
    MapBrush b;
    // Four copies of the face only to give a brush with several faces; just the first plane is
    // checked.
    b.faces = {c.face, c.face, c.face, c.face};
    std::vector<Plane> planes = brush_planes(b);
    ASSERT_EQ(planes.size(), 4u) << c.name;
    EXPECT_TRUE(same_vec(planes[0].normal, c.plane.normal)) << c.name;
    EXPECT_EQ(planes[0].dist, c.plane.dist) << c.name;
  }

  // A degenerate face stays in the list and neither cuts the other faces nor
  // keeps points out of the brush.
  MapBrush cube = box_map_brush(Vec3{0, 0, 0}, Vec3{64, 64, 64});
  // The collinear points give a zero plane that is kept as a seventh plane but leaves the six
  // squares and the bounds unchanged.
  cube.faces.push_back(face3({100, 100, 100}, {200, 200, 200}, {300, 300, 300}));
  CollisionBrush b = make_brush_from_map(cube, CONTENTS_SOLID, 0);
  std::vector<Winding> windings = brush_windings(brush_planes(cube));
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(windings[i].points.size(), 4u) << "winding " << i;
  EXPECT_TRUE(same_vec(b.mins, Vec3{0, 0, 0}));
  EXPECT_TRUE(same_vec(b.maxs, Vec3{64, 64, 64}));
  EXPECT_EQ(b.planes.size(), 7u);
}

TEST(BrushGeometry, RedundantAndEmptyBrushes) {
  MapBrush cube = box_map_brush(Vec3{0, 0, 0}, Vec3{64, 64, 64});
  // This plane lies outside the cube, so its winding is clipped away entirely while the real top
  // at z 64 keeps its four corners.
  cube.faces.push_back(axis_face(Vec3{0, 0, 100}, 2, 1));  // a top above the real top
  std::vector<Winding> windings = brush_windings(brush_planes(cube));
  ASSERT_EQ(windings.size(), 7u);
  EXPECT_TRUE(windings[6].points.empty());
  EXPECT_EQ(windings[5].points.size(), 4u);

  // Keep z <= 0 and z >= 10 at once: nothing is inside.
  MapBrush empty;
  // The faces keep z ≤ 0 and z ≥ 10 at once, with x between -5 and 5 and no limit on y.
  empty.faces = {axis_face(Vec3{0, 0, 0}, 2, 1), axis_face(Vec3{0, 0, 10}, 2, -1), axis_face(Vec3{5, 0, 0}, 0, 1),
                 axis_face(Vec3{-5, 0, 0}, 0, -1)};
  std::vector<Winding> none = brush_windings(brush_planes(empty));
  for (const Winding& w : none) EXPECT_TRUE(w.points.empty());
  Vec3 lo{7, 7, 7};
  Vec3 hi{9, 9, 9};
  // With nothing to bound, `windings_bounds` returns false and leaves the preset 7 and 9
  // untouched.
  EXPECT_FALSE(windings_bounds(none, &lo, &hi));
  EXPECT_TRUE(same_vec(lo, Vec3{7, 7, 7}));
  EXPECT_TRUE(same_vec(hi, Vec3{9, 9, 9}));

  CollisionBrush b = make_brush_from_map(empty, CONTENTS_SOLID, 0);
  EXPECT_TRUE(same_vec(b.mins, Vec3{}));
  EXPECT_TRUE(same_vec(b.maxs, Vec3{}));
  // With empty windings the bounds are zero, so the missing -y and +y axial planes both get
  // distance 0 and are appended after the four faces.
  ASSERT_EQ(b.planes.size(), 6u);  // -y and +y were missing
  EXPECT_TRUE(same_vec(b.planes[4].normal, Vec3{0, -1, 0}));
  EXPECT_EQ(b.planes[4].dist, 0.0f);
  EXPECT_TRUE(same_vec(b.planes[5].normal, Vec3{0, 1, 0}));
  EXPECT_EQ(b.planes[5].dist, 0.0f);
}

TEST(BrushGeometry, RampGainsAxialBevelsThatCarryTheSlope) {
  CollisionBrush b = make_brush_from_map(test::ramp_map_brush(0, 0), CONTENTS_SOLID, 2);
  ASSERT_EQ(b.planes.size(), 7u);
  const Plane& slope = b.planes[4];
  double root5 = std::sqrt(5.0);
  // The slope runs through the origin and (128, 0, 64), so its normal is (-1, 0, 2)/√5 and its
  // distance is 0.
  EXPECT_EQ(slope.normal.x, static_cast<float>(-1.0 / root5));
  EXPECT_EQ(slope.normal.z, static_cast<float>(2.0 / root5));
  EXPECT_EQ(slope.dist, 0.0f);
  // Axes in order x, y, z; the missing -x comes before the missing +z.
  EXPECT_TRUE(same_vec(b.planes[5].normal, Vec3{-1, 0, 0}));
  EXPECT_EQ(b.planes[5].dist, 0.0f);
  EXPECT_TRUE(same_vec(b.planes[6].normal, Vec3{0, 0, 1}));
  EXPECT_EQ(b.planes[6].dist, 64.0f);
  EXPECT_TRUE(same_vec(b.mins, Vec3{0, 0, 0}));
  EXPECT_TRUE(same_vec(b.maxs, Vec3{128, 64, 64}));
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(b.bevel_floor_z[i], -2.0f);
    EXPECT_EQ(b.bevel_faces[i][0], -1);
  }
  for (size_t i = 5; i < 7; ++i) {
    // Each axial bevel records the slope's normal z as its floor value, and its face list names
    // face 4 followed by -1.
    EXPECT_EQ(b.bevel_floor_z[i], slope.normal.z) << "bevel " << i;
    EXPECT_EQ(b.bevel_faces[i][0], 4) << "bevel " << i;
    EXPECT_EQ(b.bevel_faces[i][1], -1) << "bevel " << i;
  }
}

TEST(BrushGeometry, TetrahedronGetsEdgeBevelsThatNeverCutIt) {
  MapBrush tetra = test::tetra_map_brush(Vec3{0, 0, 0}, 32);
  CollisionBrush b = make_brush_from_map(tetra, CONTENTS_SOLID, 0);
  std::vector<Winding> windings = brush_windings(brush_planes(tetra));
  // Four faces, the three missing positive axes, and one bevel through each
  // oblique edge of the slanted face.
  ASSERT_EQ(b.planes.size(), 10u);
  EXPECT_TRUE(same_vec(b.planes[4].normal, Vec3{1, 0, 0}));
  EXPECT_TRUE(same_vec(b.planes[5].normal, Vec3{0, 1, 0}));
  EXPECT_TRUE(same_vec(b.planes[6].normal, Vec3{0, 0, 1}));
  float r = 1.0f / std::sqrt(2.0f);
  int found = 0;
  for (size_t i = 7; i < 10; ++i) {
    Vec3 n = b.planes[i].normal;
    int zeros = (n.x == 0.0f) + (n.y == 0.0f) + (n.z == 0.0f);
    EXPECT_EQ(zeros, 1) << "bevel " << i;
    // Each edge bevel has two components of 1/√2 and one zero; for the edge from (32,0,0) to
    // (0,32,0) that is (r, r, 0) at distance 32r ≈ 22.63.
    EXPECT_NEAR(n.x + n.y + n.z, 2.0f * r, 1e-6f) << "bevel " << i;
    EXPECT_NEAR(b.planes[i].dist, 32.0f * r, 1e-4f) << "bevel " << i;
    found += zeros == 1;
  }
  EXPECT_EQ(found, 3);
  for (size_t i = 4; i < 10; ++i) {
    for (const Winding& w : windings) {
      // Every added plane must leave every vertex of every winding on or behind it, within 0.1.
      for (Vec3 p : w.points) EXPECT_LE(dotf(b.planes[i].normal, p) - b.planes[i].dist, 0.1f) << "bevel " << i;
    }
    EXPECT_EQ(b.bevel_faces[i][0], 3) << "bevel " << i;
    EXPECT_EQ(b.bevel_floor_z[i], b.planes[3].normal.z) << "bevel " << i;
  }
}

TEST(BoxBrushes, PlaneOrderAndBodyReuse) {
  CollisionBrush box = make_box_brush(Vec3{-1, -2, -3}, Vec3{4, 5, 6}, CONTENTS_WATER);
  // Box brushes use the order +x, -x, +y, -y, +z, -z, which differs from the map face order; -x at
  // x = -1 gives distance 1.
  const Plane expected[] = {{{1, 0, 0}, 4}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 5},
                            {{0, -1, 0}, 2}, {{0, 0, 1}, 6}, {{0, 0, -1}, 3}};
  ASSERT_EQ(box.planes.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(same_vec(box.planes[i].normal, expected[i].normal)) << "plane " << i;
    EXPECT_EQ(box.planes[i].dist, expected[i].dist) << "plane " << i;
  }
  EXPECT_EQ(box.contents, CONTENTS_WATER);
  EXPECT_EQ(box.entity, 0);
  EXPECT_TRUE(box.bevel_faces.empty());

  CollisionBrush body = make_brush_from_map(test::tetra_map_brush(Vec3{0, 0, 0}, 32), CONTENTS_WATER, 9);
  ASSERT_EQ(body.planes.size(), 10u);
  // The body brush replaces the tetrahedron's ten planes with six, using solid contents and entity
  // 0; its bounds are the origin ± half extents, x 84..116, y -16..16, z 0..72.
  set_body_brush(body, Vec3{100, 0, 36}, Vec3{16, 16, 36});
  ASSERT_EQ(body.planes.size(), 6u);
  EXPECT_EQ(body.contents, CONTENTS_SOLID);
  EXPECT_EQ(body.entity, 0);
  EXPECT_TRUE(same_vec(body.mins, Vec3{84, -16, 0}));
  EXPECT_TRUE(same_vec(body.maxs, Vec3{116, 16, 72}));
  // Plane 1 is -x, so its distance is -84; plane 4 is +z, at 72.
  EXPECT_EQ(body.planes[1].dist, -84.0f);
  EXPECT_EQ(body.planes[4].dist, 72.0f);

  // Moving a body every tick reuses its storage.
  const Plane* storage = body.planes.data();
  set_body_brush(body, Vec3{0, 0, 18}, Vec3{16, 16, 18});
  // Resizing to the same six planes keeps the vector's buffer, so moving a body each tick
  // allocates nothing.
  EXPECT_EQ(body.planes.data(), storage);

  // A body brush made fresh must match one rebuilt in place, plane for plane, and carry no bevel
  // data.
  CollisionBrush fresh = make_body_brush(Vec3{0, 0, 18}, Vec3{16, 16, 18});
  ASSERT_EQ(fresh.planes.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(same_vec(fresh.planes[i].normal, body.planes[i].normal));
    EXPECT_EQ(fresh.planes[i].dist, body.planes[i].dist);
  }
  EXPECT_TRUE(fresh.bevel_faces.empty());
}

}  // namespace
}  // namespace qm::brush_test
