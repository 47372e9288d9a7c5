/*
 * Builds the player body model and checks it against a table of eight boxes: four for standing,
 * then four for ducking. Each box is six faces of four vertices and six indices, in a fixed face
 * order. The first test checks counts, the material and how the two variants split the index and
 * vertex ranges. The second checks every face's corners, normals, texture coordinates, index
 * pattern and winding. The last checks the 16×16 texture's four solid quadrants and that box
 * coordinates land on the right one.
 */
#include "render/player_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::player_body_test {
namespace {

// The expected extents of one box and the single texture coordinate that all of its vertices
// share.
struct BoxRow {
  const char* what;
  Vec3 min, max;
  float u, v;
};

// Stand's four boxes, then duck's, as the body is built.
const BoxRow kBoxes[8] = {
    {"stand legs", {-6, -11, 0}, {6, 11, 34}, 0.25f, 0.75f},   {"stand torso", {-7, -13, 34}, {7, 13, 58}, 0.25f, 0.25f},
    {"stand head", {-7, -7, 58}, {7, 7, 72}, 0.75f, 0.25f},    {"stand visor", {7, -5, 62}, {9, 5, 67}, 0.75f, 0.75f},
    {"duck legs", {-9, -11, 0}, {9, 11, 14}, 0.25f, 0.75f},    {"duck torso", {-8, -13, 14}, {6, 13, 28}, 0.25f, 0.25f},
    {"duck head", {-4, -7, 24}, {8, 7, 36}, 0.75f, 0.25f},     {"duck visor", {8, -5, 28}, {10, 5, 33}, 0.75f, 0.75f},
};

// Exact float comparison in same works because every coordinate here is a small whole number.
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(PlayerBody, VariantsMaterialAndCounts) {
  PropModel model;
  model.draw_distance = 100;
  // The model and image list are filled with leftover values first, so the checks show the builder
  // replaces them rather than appending.
  model.vertices.resize(7);
  model.variants.resize(3);
  std::vector<PropImage> images(3);
  player_body_model(&model, &images);

  EXPECT_EQ(model.draw_distance, 4096.0f);
  // 8 boxes × 6 faces × 4 vertices = 192, and 8 × 6 × 6 indices = 288.
  EXPECT_EQ(model.vertices.size(), 192u);
  EXPECT_EQ(model.indices.size(), 288u);
  EXPECT_TRUE(model.skin.empty());
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].texture, "builtin-player.png");
  EXPECT_EQ(model.materials[0].alpha_texture, "");
  EXPECT_EQ(model.materials[0].flags, 0u);
  EXPECT_EQ(model.materials[0].alpha_cutoff, 0.0f);
  ASSERT_EQ(model.variants.size(), 2u);
  ASSERT_EQ(model.submeshes.size(), 2u);
  const char* names[2] = {"stand", "duck"};
  const float heights[2] = {72, 36};
  for (uint32_t i = 0; i < 2; ++i) {
    const PropVariant& v = model.variants[i];
    EXPECT_EQ(v.name, names[i]);
    EXPECT_TRUE(same(v.bounds_min, {-16, -16, 0})) << names[i];
    EXPECT_TRUE(same(v.bounds_max, {16, 16, heights[i]})) << names[i];
    EXPECT_EQ(v.first_submesh, i);
    EXPECT_EQ(v.submesh_count, 1u);
    EXPECT_EQ(v.triangle_count, 48u);
    EXPECT_EQ(model.submeshes[i].material, 0u);
    // Each variant has 4 boxes × 36 = 144 indices, or 48 triangles, and the duck's indices start
    // at 144.
    EXPECT_EQ(model.submeshes[i].first_index, 144u * i);
    EXPECT_EQ(model.submeshes[i].index_count, 144u);
  }
  // Nothing of the stand variant's range reaches the duck's vertices and back.
  for (uint32_t i = 0; i < 288; ++i) EXPECT_EQ(model.indices[i] / 96, i / 144) << i;
}

TEST(PlayerBody, EveryBoxHasSixOutwardFacesInOrder) {
  PropModel model;
  std::vector<PropImage> images;
  player_body_model(&model, &images);
  ASSERT_EQ(model.vertices.size(), 192u);
  // Faces go +x, -x, +y, -y, +z, -z within each box.
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int b = 0; b < 8; ++b) {
    const BoxRow& box = kBoxes[b];
    // Each face's first corner, as (use max x?, max y?, max z?).
    const bool first[6][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    for (int f = 0; f < 6; ++f) {
      // Box b begins at vertex 24b and face f at 4f within it.
      const uint32_t base = static_cast<uint32_t>(b * 24 + f * 4);
      const std::string what = std::string(box.what) + " face " + std::to_string(f + 1);
      const Vec3 n = normals[f];
      const Vec3 c0 = {first[f][0] ? box.max.x : box.min.x, first[f][1] ? box.max.y : box.min.y,
                       first[f][2] ? box.max.z : box.min.z};
      EXPECT_TRUE(same(model.vertices[base].position, c0)) << what;
      for (uint32_t k = 0; k < 4; ++k) {
        const PropVertex& v = model.vertices[base + k];
        EXPECT_TRUE(same(v.normal, n)) << what;
        EXPECT_EQ(v.uv[0], box.u) << what;
        EXPECT_EQ(v.uv[1], box.v) << what;
        // On the face's plane, at a corner of the box.
        const float plane = n.x + n.y + n.z > 0 ? 1.0f : 0.0f;
        const float* p = &v.position.x;
        const float* lo = &box.min.x;
        const float* hi = &box.max.x;
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_TRUE(p[axis] == lo[axis] || p[axis] == hi[axis]) << what;
          if ((&n.x)[axis] != 0.0f) {
            EXPECT_EQ(p[axis], plane > 0 ? hi[axis] : lo[axis]) << what;
          }
        }
      }
      // The four corners must all differ, so no face collapses into a line or a point.
      for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t l = k + 1; l < 4; ++l) {
          EXPECT_FALSE(same(model.vertices[base + k].position, model.vertices[base + l].position)) << what;
        }
      }
      // Each quad is split as 0-1-2 and 0-2-3, so both triangles share the first and third
      // corners.
      const uint32_t want[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
      const uint32_t at = static_cast<uint32_t>(b * 36 + f * 6);
      for (int k = 0; k < 6; ++k) EXPECT_EQ(model.indices[at + k], want[k]) << what;
      // Both triangles wind counter-clockwise seen from outside.
      for (int t = 0; t < 2; ++t) {
        const Vec3 a = model.vertices[model.indices[at + 3 * t]].position;
        const Vec3 e1 = sub(model.vertices[model.indices[at + 3 * t + 1]].position, a);
        const Vec3 e2 = sub(model.vertices[model.indices[at + 3 * t + 2]].position, a);
        // A positive dot product of the edge cross product with the outward normal means the
        // triangle winds counter-clockwise seen from outside.
        const Vec3 c = cross(e1, e2);
        EXPECT_GT(c.x * n.x + c.y * n.y + c.z * n.z, 0.0f) << what << " triangle " << t;
      }
    }
  }
}

TEST(PlayerBody, TextureQuadrants) {
  PropModel model;
  // Two images and a width of 99 going in, with exactly one 16×16 image coming out, show the list
  // is replaced.
  std::vector<PropImage> images(2);
  images[0].width = 99;
  player_body_model(&model, &images);
  ASSERT_EQ(images.size(), 1u);
  const PropImage& img = images[0];
  ASSERT_EQ(img.width, 16u);
  ASSERT_EQ(img.height, 16u);
  ASSERT_EQ(img.pixels.size(), 16u * 16u * 4u);
  struct Quadrant {
    int row0, col0;
    uint8_t rgb[3];
  };
  const Quadrant quadrants[4] = {
      {0, 0, {92, 122, 64}}, {0, 8, {206, 164, 124}}, {8, 0, {66, 60, 54}}, {8, 8, {28, 28, 34}}};
  for (const Quadrant& q : quadrants) {
    for (int row = q.row0; row < q.row0 + 8; ++row) {
      for (int col = q.col0; col < q.col0 + 8; ++col) {
        const uint8_t* p = &img.pixels[(row * 16 + col) * 4];
        EXPECT_EQ(p[0], q.rgb[0]) << row << "," << col;
        EXPECT_EQ(p[1], q.rgb[1]) << row << "," << col;
        EXPECT_EQ(p[2], q.rgb[2]) << row << "," << col;
        EXPECT_EQ(p[3], 255) << row << "," << col;
      }
    }
  }
  // The stand head's texture coordinates land on the skin colour.
  const PropVertex& head = model.vertices[2 * 24];
  // Stand head coordinates (0.75, 0.25) become column 12 and row 4, inside the top-right block
  // that starts at column 8, row 0.
  const int col = static_cast<int>(head.uv[0] * 16), row = static_cast<int>(head.uv[1] * 16);
  const uint8_t* p = &img.pixels[(row * 16 + col) * 4];
  EXPECT_EQ(p[0], 206);
  EXPECT_EQ(p[1], 164);
  EXPECT_EQ(p[2], 124);
}

}  // namespace
}  // namespace qm::player_body_test
