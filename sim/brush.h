// Brush geometry: planes and polygons of convex map brushes, and the
// collision brushes every collision query works on.
//
// A map brush is the intersection of the half-spaces behind its faces. The
// plane and winding functions are shared with the world mesh and the map
// tools, so every epsilon and snap below is fixed: the same map must give the
// same bits everywhere.
//
//   std::vector<Plane> planes = brush_planes(map_brush);
//   std::vector<Winding> polys = brush_windings(planes);
//   CollisionBrush b = make_brush_from_map(map_brush, CONTENTS_SOLID, entity_index);
//   CollisionBrush body = make_body_brush(centre, Vec3{16, 16, 36});
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

constexpr uint32_t CONTENTS_SOLID = 1;
constexpr uint32_t CONTENTS_WATER = 2;
constexpr uint32_t CONTENTS_LADDER = 4;

// A point p is inside (behind) the plane when dot(normal, p) <= dist; normals
// point out of the brush. A degenerate face gives the zero plane, which holds
// every point.
struct Plane {
  Vec3 normal;
  float dist = 0.0f;
};

// A convex polygon in order, counter-clockwise seen from the side its plane's
// normal points to. Empty when the plane contributes no face.
struct Winding {
  std::vector<Vec3> points;
};

// One convex collision solid. Inside means inside every plane.
struct CollisionBrush {
  // One plane per map face in face order, then the bevels added for
  // collision (axis-aligned planes and planes through oblique edges).
  std::vector<Plane> planes;
  Vec3 mins;
  Vec3 maxs;
  // Bits of CONTENTS_*; 0 for volumes that only mark a place (teleport
  // triggers, soft landings). Queries consider a brush when contents & mask.
  uint32_t contents = 0;
  // Index of the map entity the brush came from; 0 for body and box brushes.
  int32_t entity = 0;
  // Per plane, for traces that stop on a bevel: the steepest-up normal z of
  // the upward map faces touching it (-2 for none and for face planes), and
  // up to four of those faces (plane indices, -1 for an empty slot). Both are
  // empty for body and box brushes.
  std::vector<float> bevel_floor_z;
  std::vector<std::array<int16_t, 4>> bevel_faces;
};

// One plane per face, in face order, degenerate faces included (as zero
// planes). Computed in double precision, snapped, stored as floats.
std::vector<Plane> brush_planes(const MapBrush& brush);

// One winding per plane, same indices: the part of that plane inside all the
// other planes.
std::vector<Winding> brush_windings(const std::vector<Plane>& planes);

// Bounds of every point of every winding; false, outputs untouched, when all
// windings are empty.
bool windings_bounds(const std::vector<Winding>& windings, Vec3* mins, Vec3* maxs);

// A complete collision brush with bevels and per-plane face data. Never
// fails: a brush that encloses nothing sits at the origin with zero bounds.
CollisionBrush make_brush_from_map(const MapBrush& brush, uint32_t contents, int32_t entity);

// An axis-aligned box: planes +x, -x, +y, -y, +z, -z; entity 0; no face data.
CollisionBrush make_box_brush(Vec3 mins, Vec3 maxs, uint32_t contents);

// Reshapes a brush into a solid player body around centre without
// allocating when it already holds six planes (reuse one brush every tick).
void set_body_brush(CollisionBrush& brush, Vec3 centre, Vec3 half);
CollisionBrush make_body_brush(Vec3 centre, Vec3 half);

}  // namespace qm
