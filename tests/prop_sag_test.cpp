// Bending a placed model: the sag key's text, the blend between grid nodes,
// and what a bend does to positions and normals under the placement.
#include "render/prop_sag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qm::prop_sag_test {
namespace {

TEST(PropSag, ParseKeepsToItsForm) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"0 0 64 2 2 0 0 0 10", true},
      {"0 0 64 2 2", false},  // a 2 x 2 grid needs 4 or 12 more numbers
      {"0 0 64 2 2 0 0 0", false},
      {"0 0 64 2 2 0 0 0 10 0", false},
      {"0 0 64 2 2  1 2 3  4 5 6  7 8 9  1 1 1", true},
      {"0 0 64 2.5 2 0 0 0 0", false},
      {"0 0 64 1 2 0 0", false},
      {"0 0 64 2 257 0", false},
      {"0 0 0.5 2 2 0 0 0 0", false},
      {"0 0 128 2 2 0 0 0 0", true},
      {"0 0 129 2 2 0 0 0 0", false},
      {"0 0 64 2 2 0 0 0 10   ", true},
      {"0 0 64 2 2 0 0 0 10 x", false},
      {"0 0 64 2 2 0 0 0 10x", false},
      {"0\t0\t64 2 2\n0 0 0 10", true},
      {"0 0 64 2 2 0 0 0 10\t", false},
      {"  -1.5e1 +2. 64 2 2 .5 0 0 10", true},
      {"0 0 64 2 2 0 0 0 -1", false},
      {"0 0 64 2 2 0 0 0 1025", false},
      {"0 0 64 2 2 0 0 0 1024", true},
      {"0 0 64 2 2  1024 -1024 0  0 0 0  0 0 0  0 0 0", true},
      {"0 0 64 2 2  1025 0 0  0 0 0  0 0 0  0 0 0", false},
      {"0 0 64 2 2  0 -1025 0  0 0 0  0 0 0  0 0 0", false},
      {"0 0 64 2 2  0 0 1025  0 0 0  0 0 0  0 0 0", false},
      {"0 0 64 2 2 0 0 0 inf", false},
      {"0 0 64 2 2 0 0 0 nan", false},
      {"1e39 0 64 2 2 0 0 0 0", false},
      {"0 0 64 2 2 0 0 0 1e", false},
      {"", false},
  };
  for (const Case& c : cases) {
    PropSag sag;
    sag.x0 = 7.0f;
    EXPECT_EQ(prop_sag_parse(c.text, &sag), c.ok) << '"' << c.text << '"';
    if (!c.ok) {
      EXPECT_EQ(sag.x0, 7.0f) << "a refused text leaves the sag alone: " << c.text;
    }
  }

  // Columns 256 pass; the nodes lie row by row.
  std::string wide = "0 0 1 256 2";
  for (int i = 0; i < 512; ++i) wide += " " + std::to_string(i % 7);
  PropSag sag;
  ASSERT_TRUE(prop_sag_parse(wide, &sag));
  EXPECT_EQ(sag.columns, 256);
  EXPECT_EQ(sag.rows, 2);
  ASSERT_EQ(sag.points.size(), 512u);
  EXPECT_EQ(sag.points[257].z, -(257 % 7));

  ASSERT_TRUE(prop_sag_parse("-3 4 16 2 2  1 2 3  4 5 6  7 8 9  -1 -2 0", &sag));
  EXPECT_EQ(sag.x0, -3.0f);
  EXPECT_EQ(sag.y0, 4.0f);
  EXPECT_EQ(sag.cell, 16.0f);
  EXPECT_EQ(sag.points[1].x, 4.0f);
  EXPECT_EQ(sag.points[1].y, 5.0f);
  EXPECT_EQ(sag.points[1].z, -6.0f);
  EXPECT_EQ(sag.points[3].y, -2.0f);
}

TEST(PropSag, MoveBlendsTheFourNodesAround) {
  PropSag sag;
  ASSERT_TRUE(prop_sag_parse("0 0 64 2 2 0 0 0 10", &sag));
  struct Case {
    float x, y, z;
  };
  const Case cases[] = {
      {64, 64, -10},   // the far corner, inside the last cell
      {32, 32, -2.5f}, // the centre
      {0, 0, 0},       {64, 0, 0}, {48, 64, -7.5f},
      {64.01f, 64, 0}, // outside
      {-0.01f, 10, 0}, {NAN, 10, 0},
  };
  for (const Case& c : cases) {
    const Vec3 d = prop_sag_move(sag, c.x, c.y);
    EXPECT_FLOAT_EQ(d.z, c.z) << c.x << ", " << c.y;
    EXPECT_EQ(d.x, 0.0f);
  }
  ASSERT_TRUE(prop_sag_parse("100 0 10 3 2  0 0 0  0 0 0  8 -4 0  0 0 0  0 0 0  0 0 0", &sag));
  const Vec3 d = prop_sag_move(sag, 120, 5);
  EXPECT_FLOAT_EQ(d.x, 4.0f);
  EXPECT_FLOAT_EQ(d.y, -2.0f);
}

PropModel points_model(std::initializer_list<Vec3> positions, Vec3 normal) {
  PropModel model;
  for (const Vec3& p : positions) {
    PropVertex v;
    v.position = p;
    v.normal = normal;
    v.uv[0] = 0.25f;
    model.vertices.push_back(v);
  }
  return model;
}

TEST(PropSag, ApplyMovesVerticesByTheWorldOffset) {
  PropSag sag;
  ASSERT_TRUE(prop_sag_parse("0 0 64 2 2 0 0 0 10", &sag));
  PropModel model = points_model({{64, 64, 5}, {32, 32, 5}, {200, 0, 5}, {-40, 32, 5}}, {0, 0, 1});
  prop_sag_apply(&model, prop_instance({0, 0, 0}, 0, 0, 0, 1.0f), sag);
  EXPECT_FLOAT_EQ(model.vertices[0].position.z, -5.0f);
  EXPECT_FLOAT_EQ(model.vertices[1].position.z, 2.5f);
  EXPECT_FLOAT_EQ(model.vertices[2].position.z, 5.0f);  // outside and further than half a cell
  EXPECT_FLOAT_EQ(model.vertices[3].position.z, 5.0f);
  EXPECT_EQ(model.vertices[2].normal.z, 1.0f);
  EXPECT_EQ(model.vertices[1].uv[0], 0.25f);
  // The slope at the centre leans the normal towards the low corner, as a
  // surface falling towards +x faces +x.
  EXPECT_GT(model.vertices[1].normal.x, 0.05f);
  EXPECT_FLOAT_EQ(model.vertices[1].normal.y, model.vertices[1].normal.x);
  EXPECT_NEAR(std::hypot(std::hypot(model.vertices[1].normal.x, model.vertices[1].normal.y),
                         model.vertices[1].normal.z),
              1.0f, 1e-5f);

  // Scaled by 2 and pitched so the model's +x points down: a 10-unit drop is
  // 5 model units along +x.
  PropModel scaled = points_model({{0, 0, 0}}, {0, 0, 1});
  prop_sag_apply(&scaled, prop_instance({64, 64, 100}, 90, 0, 0, 2.0f), sag);
  EXPECT_NEAR(scaled.vertices[0].position.x, 5.0f, 1e-4f);
  EXPECT_NEAR(scaled.vertices[0].position.y, 0.0f, 1e-4f);
  EXPECT_NEAR(scaled.vertices[0].position.z, 0.0f, 1e-4f);

  // A flattened transform bends nothing.
  PropModel flat = points_model({{64, 64, 5}}, {0, 0, 1});
  prop_sag_apply(&flat, prop_instance({0, 0, 0}, 0, 0, 0, Vec3{1, 1, 0}), sag);
  EXPECT_EQ(flat.vertices[0].position.z, 5.0f);
  EXPECT_EQ(flat.vertices[0].normal.z, 1.0f);
}

TEST(PropSag, AFlatGridLowersWithoutTurningNormals) {
  PropSag sag;
  ASSERT_TRUE(prop_sag_parse("0 0 32 4 4 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7", &sag));
  const Vec3 normals[] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0, 0.8f}, {0, -1, 0}};
  for (const Vec3& n : normals) {
    // Both at least half a cell inside the grid's 0..96 square.
    PropModel model = points_model({{0, 0, 3}, {5, -3, 0}}, n);
    prop_sag_apply(&model, prop_instance({48, 48, 0}, 0, 30, 0, Vec3{1, 2, 1}), sag);
    for (const PropVertex& v : model.vertices) {
      EXPECT_NEAR(v.normal.x, n.x, 1e-5f);
      EXPECT_NEAR(v.normal.y, n.y, 1e-5f);
      EXPECT_NEAR(v.normal.z, n.z, 1e-5f);
    }
    EXPECT_NEAR(model.vertices[0].position.z, 3.0f - 7.0f, 1e-4f);
    EXPECT_NEAR(model.vertices[1].position.z, -7.0f, 1e-4f);
  }
}

}  // namespace
}  // namespace qm::prop_sag_test
