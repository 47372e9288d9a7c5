/*
 * Builds the fallback player body from two fixed sets of four axis-aligned boxes, one standing and
 * one ducking, in one PropModel with a single material. Each box adds six quads through add_box
 * and add_face, and every vertex of a box carries the same uv, the centre of one quadrant of a 16
 * x 16 texture, so each box shows one flat colour. add_variant turns the indices appended since a
 * given start into one submesh and variant, so first must be taken before each set of boxes.
 */
#include "render/player_body.h"

#include <cstdint>
#include <string>
#include <utility>

namespace qm {

namespace {

// The box kind picks the one quadrant of the texture the whole box shows.
enum class BoxKind { kTorso = 0, kHead = 1, kLegs = 2, kVisor = 3 };

struct Box {
  BoxKind kind;
  Vec3 min;
  Vec3 max;
};

// Standing: legs from z 0 to 34, torso 34 to 58, head 58 to 72, and the visor sticking out past
// the head's front at x 7 to 9.
constexpr Box kStand[4] = {{BoxKind::kLegs, {-6, -11, 0}, {6, 11, 34}},
                           {BoxKind::kTorso, {-7, -13, 34}, {7, 13, 58}},
                           {BoxKind::kHead, {-7, -7, 58}, {7, 7, 72}},
                           {BoxKind::kVisor, {7, -5, 62}, {9, 5, 67}}};
// Ducking, the head (z 24 to 36) overlaps the top of the torso (14 to 28).
constexpr Box kDuck[4] = {{BoxKind::kLegs, {-9, -11, 0}, {9, 11, 14}},
                          {BoxKind::kTorso, {-8, -13, 14}, {6, 13, 28}},
                          {BoxKind::kHead, {-4, -7, 24}, {8, 7, 36}},
                          {BoxKind::kVisor, {8, -5, 28}, {10, 5, 33}}};

constexpr uint32_t kBodyTextureSide = 16;

// Quadrant colours, indexed [row half][column half]: torso and head on top,
// legs and visor below.
constexpr uint8_t kQuadrant[2][2][3] = {{{92, 122, 64}, {206, 164, 124}}, {{66, 60, 54}, {28, 28, 34}}};

void add_face(PropModel* model, Vec3 normal, const Vec3 (&corners)[4], float u, float v) {
  // b is the first new vertex, so the indices stay correct however many boxes came before.
  const uint32_t b = static_cast<uint32_t>(model->vertices.size());
  for (const Vec3& c : corners) model->vertices.push_back({c, normal, {u, v}});
  // Triangles 0-1-2 and 0-2-3 keep the corners' winding.
  for (uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) model->indices.push_back(i);
}

// 24 vertices and 36 indices; each face's corners wind counter-clockwise
// seen from outside.
void add_box(PropModel* model, const Box& box) {
  // Head: u 0.75, v 0.25 land on texel (12, 4), inside kQuadrant[0][1] and four texels from any
  // quadrant edge.
  const float u = (box.kind == BoxKind::kHead || box.kind == BoxKind::kVisor) ? 0.75f : 0.25f;
  const float v = (box.kind == BoxKind::kLegs || box.kind == BoxKind::kVisor) ? 0.75f : 0.25f;
  const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
  const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
  add_face(model, {1, 0, 0}, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, u, v);
  add_face(model, {-1, 0, 0}, {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}, u, v);
  add_face(model, {0, 1, 0}, {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, u, v);
  add_face(model, {0, -1, 0}, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, u, v);
  add_face(model, {0, 0, 1}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, u, v);
  add_face(model, {0, 0, -1}, {{x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}}, u, v);
}

// One submesh of material 0 from `first_index` to the end of the index list.
void add_variant(PropModel* model, const char* name, uint32_t first_index, float height) {
  // Four boxes of 36 indices give a count of 144 and 48 triangles.
  const uint32_t count = static_cast<uint32_t>(model->indices.size()) - first_index;
  model->submeshes.push_back({0, first_index, count});
  PropVariant variant;
  variant.name = name;
  // The bounds are fixed at ±16 across, wider than any box (at most 10 from the axis); only the
  // height differs per variant.
  variant.bounds_min = {-16, -16, 0};
  variant.bounds_max = {16, 16, height};
  variant.first_submesh = static_cast<uint32_t>(model->submeshes.size()) - 1;
  variant.submesh_count = 1;
  variant.triangle_count = count / 3;
  model->variants.push_back(std::move(variant));
}

PropImage body_texture() {
  PropImage image;
  image.width = kBodyTextureSide;
  image.height = kBodyTextureSide;
  // 16 x 16 RGBA texels: 1024 bytes.
  image.pixels.resize(kBodyTextureSide * kBodyTextureSide * 4);
  for (uint32_t row = 0; row < kBodyTextureSide; ++row) {
    for (uint32_t col = 0; col < kBodyTextureSide; ++col) {
      const uint8_t* c = kQuadrant[row / 8][col / 8];
      uint8_t* p = &image.pixels[(row * kBodyTextureSide + col) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  // A single level at offset 0: no smaller levels follow.
  image.levels = {0};
  return image;
}

}  // namespace

void player_body_model(PropModel* model, std::vector<PropImage>* images) {
  *model = PropModel();
  model->draw_distance = 4096.0f;
  PropMaterial material;
  material.texture = "builtin-player.png";
  material.flags = 0;
  material.alpha_cutoff = 0.0f;
  model->materials.push_back(std::move(material));
  uint32_t first = 0;
  for (const Box& box : kStand) add_box(model, box);
  add_variant(model, "stand", first, 72.0f);
  // Taken after the standing boxes, so the duck submesh covers indices 144 to 287.
  first = static_cast<uint32_t>(model->indices.size());
  for (const Box& box : kDuck) add_box(model, box);
  add_variant(model, "duck", first, 36.0f);
  images->clear();
  images->push_back(body_texture());
}

}  // namespace qm
