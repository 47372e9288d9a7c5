// The world mesh: materials, weather buckets, fans, the floor patterns, fern
// values, face coordinates and the ridge weights of ice roofs.
#include "render/world_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sim/brush.h"
#include "tests/brush_fixtures.h"

namespace qm::world_mesh_test {
namespace {

using test::box_map_brush;
using test::face3;

MapBrush textured(MapBrush brush, const char* texture) {
  for (MapFace& f : brush.faces) f.texture = texture;
  return brush;
}

MapEntity entity(const char* classname, MapBrush brush, const char* weather = nullptr) {
  MapEntity e;
  e.pairs.emplace_back("classname", classname);
  if (weather) e.pairs.emplace_back("weather", weather);
  e.brushes.push_back(std::move(brush));
  return e;
}

TEST(WorldMaterial, TableRowsLandingRampAndFallback) {
  struct Case {
    const char* name;
    float r, g, b, a;
    int32_t pattern;
    WorldPass pass;
  };
  const Case cases[] = {
      {"dev/grass", 0.3f, 0.47f, 0.19f, 1.0f, 1, PASS_OPAQUE},
      {"dev/plaster_white", 1.5f, 1.48f, 1.42f, 1.0f, 9, PASS_OPAQUE},
      {"dev/fern", 0.0f, 0.0f, 0.0f, 1.0f, 15, PASS_CUTOUT},
      {"dev/tallgrass", 0.0f, 0.0f, 1.0f, 1.0f, 15, PASS_CUTOUT},
      {"dev/water", 0.16f, 0.42f, 0.7f, 0.55f, 5, PASS_TRANSLUCENT},
      {"dev/trigger", 0.1f, 0.85f, 0.95f, 0.28f, 8, PASS_TRANSLUCENT},
      {"dev/zone", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
      {"dev/clip", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
      {"dev/sign_edge", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
      {"dev/landing0", 0.26f, 0.62f, 0.3f, 1.0f, 3, PASS_OPAQUE},
      {"dev/landing7", 0.84f, 0.28f, 0.22f, 1.0f, 3, PASS_OPAQUE},
      // Names outside the table, and the ramp's near misses, are magenta.
      {"dev/landing8", 0.8f, 0.3f, 0.8f, 1.0f, 0, PASS_OPAQUE},
      {"dev/landing", 0.8f, 0.3f, 0.8f, 1.0f, 0, PASS_OPAQUE},
      {"DEV/GRASS", 0.8f, 0.3f, 0.8f, 1.0f, 0, PASS_OPAQUE},
      {"dev/grey", 0.8f, 0.3f, 0.8f, 1.0f, 0, PASS_OPAQUE},
  };
  for (const Case& c : cases) {
    const WorldMaterial m = world_material(c.name);
    EXPECT_NEAR(m.color[0], c.r, 1e-6f) << c.name;
    EXPECT_NEAR(m.color[1], c.g, 1e-6f) << c.name;
    EXPECT_NEAR(m.color[2], c.b, 1e-6f) << c.name;
    EXPECT_NEAR(m.color[3], c.a, 1e-6f) << c.name;
    EXPECT_EQ(m.pattern, c.pattern) << c.name;
    EXPECT_EQ(m.pass, c.pass) << c.name;
  }
  // The ramp's middle digits run through yellow.
  const WorldMaterial mid = world_material("dev/landing4");
  EXPECT_NEAR(mid.color[0], 0.86f - 0.02f * (2.0f * (4.0f / 7.0f - 0.5f)), 1e-6f);
}

TEST(WorldMesh, BucketsByWeatherButWorldspawnAlwaysDrawn) {
  MapFile map;
  const MapBrush box = textured(box_map_brush({0, 0, 0}, {64, 64, 64}), "dev/stone");  // 36 vertices
  // The worldspawn's key lists what the map offers, not when its brushes exist.
  map.entities.push_back(entity("worldspawn", box, "summer wind winter rain"));
  map.entities.push_back(entity("func_wall", box, "winter rain"));
  map.entities.push_back(entity("func_wall", box, "fog"));
  map.entities.push_back(entity("func_wall", box, ""));
  map.entities.push_back(entity("func_wall", box, "wind"));
  map.entities.push_back(entity("func_wall", textured(box, "dev/water")));
  map.entities.push_back(entity("func_wall", textured(box, "dev/leaves"), "summer"));
  const WorldMesh mesh = build_world_mesh(map);
  const uint32_t expected[WORLD_PASSES][WEATHER_BUCKETS] = {
      {108, 0, 36, 36, 36},  // worldspawn, "fog" and "" in 0; "winter rain" twice; "wind"
      {0, 36, 0, 0, 0},
      {36, 0, 0, 0, 0},
  };
  uint32_t next = 0;
  for (int pass = 0; pass < WORLD_PASSES; ++pass) {
    for (int bucket = 0; bucket < WEATHER_BUCKETS; ++bucket) {
      EXPECT_EQ(mesh.ranges[pass][bucket].first, next) << pass << " " << bucket;
      EXPECT_EQ(mesh.ranges[pass][bucket].count, expected[pass][bucket]) << pass << " " << bucket;
      next += mesh.ranges[pass][bucket].count;
    }
  }
  EXPECT_EQ(mesh.vertices.size(), next);
  EXPECT_EQ(mesh.opaque_count, 216u);
  EXPECT_EQ(mesh.cutout_count, 36u);
  EXPECT_EQ(mesh.translucent_count, 36u);
  const WorldVertex& water = mesh.vertices[mesh.ranges[PASS_TRANSLUCENT][0].first];
  EXPECT_FLOAT_EQ(water.c[3], 0.55f);
}

TEST(WorldMesh, ToolTexturesAloneGiveNothing) {
  MapFile map;
  map.entities.push_back(entity("worldspawn", textured(box_map_brush({0, 0, 0}, {64, 64, 64}), "dev/clip")));
  map.entities.push_back(entity("func_zone", textured(box_map_brush({0, 0, 0}, {64, 64, 64}), "dev/zone")));
  EXPECT_TRUE(build_world_mesh(map).vertices.empty());
}

TEST(WorldMesh, FacesBecomeFansWithTheirNormal) {
  // A pentagonal prism: the caps have five corners, three triangles each.
  MapBrush prism;
  const float ring[5][2] = {{64, 0}, {20, 61}, {-52, 38}, {-52, -38}, {20, -61}};
  for (int i = 0; i < 5; ++i) {
    const float* a = ring[i];
    const float* b = ring[(i + 1) % 5];
    prism.faces.push_back(face3({b[0], b[1], 0}, {a[0], a[1], 0}, {a[0], a[1], 32}));
  }
  prism.faces.push_back(test::axis_face({0, 0, 0}, 2, -1));
  prism.faces.push_back(test::axis_face({0, 0, 32}, 2, 1));
  MapEntity e = entity("func_wall", textured(prism, "dev/stone"));
  PassVertices out;
  append_brushes(e, &out);
  const std::vector<Plane> planes = brush_planes(e.brushes[0]);
  const std::vector<Winding> windings = brush_windings(planes);
  size_t expected = 0;
  for (const Winding& w : windings) expected += (w.points.size() - 2) * 3;
  ASSERT_EQ(out.pass[PASS_OPAQUE].size(), expected);
  // Walk the faces in order: triangle k of a face is (0, k + 1, k + 2).
  size_t at = 0;
  for (size_t f = 0; f < windings.size(); ++f) {
    const std::vector<Vec3>& p = windings[f].points;
    for (size_t k = 2; k < p.size(); ++k) {
      const size_t want[3] = {0, k - 1, k};
      for (size_t i : want) {
        const WorldVertex& v = out.pass[PASS_OPAQUE][at++];
        EXPECT_EQ(v.position.x, p[i].x);
        EXPECT_EQ(v.position.y, p[i].y);
        EXPECT_EQ(v.position.z, p[i].z);
        EXPECT_EQ(v.normal.z, planes[f].normal.z);
        EXPECT_EQ(world_pattern_of(v), 3);
      }
    }
  }
  EXPECT_EQ(windings[5].points.size(), 5u);
}

// The pattern stored on the top face of a slab with this texture.
int32_t top_pattern(const char* texture, Vec3 mins, Vec3 maxs, int face = 5) {
  PassVertices out;
  append_brushes(entity("func_wall", textured(box_map_brush(mins, maxs), texture)), &out);
  // Faces in order -x, +x, -y, +y, -z, +z: six vertices each.
  return world_pattern_of(out.pass[PASS_OPAQUE][static_cast<size_t>(face) * 6]);
}

TEST(WorldMesh, GrassAndDirtRingFloors) {
  EXPECT_EQ(top_pattern("dev/grass", {0, 0, -16}, {64, 64, 0}), 26);
  EXPECT_EQ(top_pattern("dev/grass", {0, 0, -16}, {64, 64, 0}, 1), 1);  // its side stays grass
  EXPECT_EQ(top_pattern("dev/dirt", {480, -64, -16}, {576, 64, 0}), 27);
  EXPECT_EQ(top_pattern("dev/dirt", {-560, -560, -16}, {-500, -500, 0}), 27);
  EXPECT_EQ(top_pattern("dev/dirt", {470, -64, -16}, {576, 64, 0}), 1);  // reaches inside 479.5
  EXPECT_EQ(top_pattern("dev/dirt", {480, -64, -16}, {580, 64, 0}), 1);  // outside 576.5
  EXPECT_EQ(top_pattern("dev/dirt", {480, -64, -40}, {576, 64, -2}), 1);  // below -1
  EXPECT_EQ(top_pattern("dev/dirt", {480, -64, -16}, {576, 64, 0}, 1), 1);  // a wall, not a floor
}

TEST(WorldMesh, FernsAndSignsCarryFaceCoordinates) {
  PassVertices out;
  append_brushes(entity("func_wall", textured(box_map_brush({0, 0, 0}, {8, 64, 96}), "dev/fern")), &out);
  const std::vector<WorldVertex>& v = out.pass[PASS_CUTOUT];
  ASSERT_EQ(v.size(), 36u);
  // The +x face: u runs along y, v up; all of it one random value below 0.5.
  float random = v[6].c[2];
  EXPECT_GE(random, 0.0f);
  EXPECT_LT(random, 0.49f);
  for (int i = 6; i < 12; ++i) {
    EXPECT_TRUE(v[i].c[0] == 0.0f || v[i].c[0] == 1.0f) << i;
    EXPECT_FLOAT_EQ(v[i].c[1], v[i].position.z / 96.0f) << i;
    EXPECT_EQ(v[i].c[2], random);
    EXPECT_EQ(v[i].c[3], 1.0f);
  }
  // The top face shows the plant from above.
  for (int i = 30; i < 36; ++i) {
    EXPECT_EQ(v[i].c[0], 0.0f);
    EXPECT_EQ(v[i].c[1], 2.0f);
  }
  PassVertices grass;
  append_brushes(entity("func_wall", textured(box_map_brush({0, 0, 0}, {8, 64, 96}), "dev/tallgrass")), &grass);
  EXPECT_GE(grass.pass[PASS_CUTOUT][6].c[2], 0.5f);
  EXPECT_LT(grass.pass[PASS_CUTOUT][6].c[2], 0.99f);
  PassVertices sign;
  append_brushes(entity("func_wall", textured(box_map_brush({0, 0, 0}, {8, 64, 96}), "dev/sign_up")), &sign);
  EXPECT_EQ(sign.pass[PASS_OPAQUE][6].c[2], 0.0f);
  EXPECT_EQ(sign.pass[PASS_OPAQUE][6].c[3], 1.0f);
}

TEST(WorldMesh, FernValueFromTheFaceCentre) {
  auto hashed = [](uint32_t x, uint32_t y, uint32_t z, float blue) {
    const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
    return blue * 0.5f + static_cast<float>(h % 1000u) / 1000.0f * 0.49f;
  };
  // Centre (10.5, -3.75, 7): cut toward zero to (10, -3, 7).
  EXPECT_EQ(fern_face_random({{0, 0, 7}, {21, 0, 7}, {21, -7.5f, 7}, {0, -7.5f, 7}}, 0.0f),
            hashed(10, static_cast<uint32_t>(-3), 7, 0.0f));
  // A face far outside the 32-bit range is held at its limits, not undefined.
  EXPECT_EQ(fern_face_random({{1e10f, -1e10f, 0}, {1e10f, -1e10f, 0}, {1e10f, -1e10f, 0}}, 1.0f),
            hashed(0x7FFFFFFFu, 0x80000000u, 0, 1.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(fern_face_random({{nan, 0, 0}, {nan, 0, 0}, {nan, 0, 0}}, 0.0f), hashed(0, 0, 0, 0.0f));
}

TEST(VerticalFaceUvs, SpreadAlongTheWallAndUp) {
  const std::vector<Vec3> wall = {{0, 10, 0}, {0, 30, 0}, {0, 30, 40}, {0, 10, 40}};
  const auto uv = vertical_face_uvs(wall, {1, 0, 0});  // tangent (0, 1, 0)
  const float want[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(uv[i][0], want[i][0]) << i;
    EXPECT_FLOAT_EQ(uv[i][1], want[i][1]) << i;
  }
  // A flat face has no height span and a floor no tangent: divide by 1.
  const auto flat = vertical_face_uvs({{5, 0, 3}, {9, 0, 3}, {9, 4, 3}}, {0, 0, 1});
  for (const auto& p : flat) {
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
  }
}

// A gable of ice 64 deep in y: slopes rise from z = 0 at x = 0 and x = 64 to
// a ridge at x = 32, z = 64 (normal z 0.447); its underside is ice too.
MapBrush ice_gable(bool both_slopes) {
  MapBrush b;
  b.faces.push_back(test::axis_face({0, 0, 0}, 2, -1));
  b.faces.push_back(test::axis_face({0, 0, 0}, 1, -1));
  b.faces.push_back(test::axis_face({0, 64, 0}, 1, 1));
  b.faces.push_back(face3({32, 0, 64}, {0, 0, 0}, {0, 64, 0}));
  if (both_slopes) {
    b.faces.push_back(face3({64, 64, 0}, {64, 0, 0}, {32, 0, 64}));
  } else {
    b.faces.push_back(test::axis_face({32, 0, 0}, 0, 1));
  }
  return textured(b, "dev/ice");
}

TEST(WorldMesh, IceRoofWeightsGrowTowardTheRidge) {
  PassVertices out;
  append_brushes(entity("func_wall", ice_gable(true)), &out);
  int slope_vertices = 0;
  for (const WorldVertex& v : out.pass[PASS_OPAQUE]) {
    if (!(v.normal.z > 0.1f && v.normal.z < 0.7f)) {
      EXPECT_FLOAT_EQ(v.c[1], 0.95f);  // walls and underside keep the table colour
      continue;
    }
    ++slope_vertices;
    const float want = v.position.z > 32.0f ? 1.0f : 0.0f;  // ridge corners, eave corners
    EXPECT_NEAR(v.c[0], want, 1e-5f) << v.position.x << " " << v.position.z;
    EXPECT_EQ(v.c[1], 0.0f);
    EXPECT_EQ(v.c[2], 0.0f);
    EXPECT_EQ(v.c[3], 1.0f);
    EXPECT_EQ(world_pattern_of(v), 28);
  }
  EXPECT_EQ(slope_vertices, 12);

  PassVertices single;
  append_brushes(entity("func_wall", ice_gable(false)), &single);
  for (const WorldVertex& v : single.pass[PASS_OPAQUE]) EXPECT_FLOAT_EQ(v.c[1], 0.95f);
}

TEST(RidgeLineDistance, ToTheLineOrToAPointRidge) {
  EXPECT_FLOAT_EQ(ridge_line_distance(0, 0, 10, 0, 50, 7), 7.0f);  // beyond the end: still the line
  EXPECT_FLOAT_EQ(ridge_line_distance(0, 0, 10, 10, 10, 0), std::sqrt(50.0f));
  // Ends sharing x and y: no line, the distance to the point.
  EXPECT_FLOAT_EQ(ridge_line_distance(3, 4, 3, 4, 0, 0), 5.0f);
}

}  // namespace
}  // namespace qm::world_mesh_test
