// Sag: a prop bent where it lies, for a rope bridge hanging between its posts
// or a roof pressed down by a fallen tree. A grid of offsets over the map's
// horizontal plane moves each vertex of one placed model by the offset under
// it and turns its normal with the bent surface. It runs once when the map
// loads, on a private copy of the model for that one placement.
//
//   PropSag sag;
//   if (prop_sag_parse(entity.value("sag"), &sag)) prop_sag_apply(&copy, placement.transform, sag);
//
// The key's text: x0 y0 cell columns rows, then one entry per grid node, row
// by row, either a drop alone or dx dy drop.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "render/prop_instance.h"
#include "render/prop_model.h"

namespace qm {

struct PropSag {
  float x0 = 0.0f;    // world x of grid column 0
  float y0 = 0.0f;    // world y of grid row 0
  float cell = 1.0f;  // node spacing in world units, 1..128
  int32_t columns = 0;  // nodes along x, 2..256
  int32_t rows = 0;     // nodes along y, 2..256
  // columns x rows node offsets, row by row: node (c, r) at r x columns + c,
  // lying at world (x0 + c x cell, y0 + r x cell). Each is (dx, dy, -drop).
  std::vector<Vec3> points;
};

// Numbers separated by white space, only spaces after the last. Drops are
// 0..1024 (downward), dx and dy -1024..1024. False, with *out untouched, on
// any number that is not finite, any value out of range, or a count that is
// neither 5 + nodes nor 5 + 3 x nodes.
bool prop_sag_parse(std::string_view text, PropSag* out);

// The offset at world (x, y), blended between the four nodes around it;
// zero outside the grid. The far edges belong to the last cell.
Vec3 prop_sag_move(const PropSag& sag, float x, float y);

// Bends every vertex of *model placed by `transform`: positions move by the
// world offset taken back into model space, normals turn with the surface.
// A transform that flattens the model (determinant below 1e-9) changes nothing.
void prop_sag_apply(PropModel* model, const PropInstance& transform, const PropSag& sag);

}  // namespace qm
