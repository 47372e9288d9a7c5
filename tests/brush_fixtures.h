// Map brushes written out face by face for the brush and collision tests, so
// those tests do not depend on the map parser.
#pragma once

#include <utility>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm::test {

// The plane of a face points out when (p0 - p1) x (p2 - p1) does.
inline MapFace face3(Vec3 p0, Vec3 p1, Vec3 p2) {
  MapFace f;
  f.points = {p0, p1, p2};
  f.texture = "dev/grey";
  return f;
}

// A face through c facing along axis (0, 1, 2) with sign +1 or -1.
inline MapFace axis_face(Vec3 c, int axis, float sign) {
  // a x b is +e_axis for these pairs.
  Vec3 a;
  Vec3 b;
  if (axis == 0) a = Vec3{0, 64, 0}, b = Vec3{0, 0, 64};
  if (axis == 1) a = Vec3{0, 0, 64}, b = Vec3{64, 0, 0};
  if (axis == 2) a = Vec3{64, 0, 0}, b = Vec3{0, 64, 0};
  if (sign < 0) std::swap(a, b);
  return face3(Vec3{c.x + a.x, c.y + a.y, c.z + a.z}, c, Vec3{c.x + b.x, c.y + b.y, c.z + b.z});
}

// Faces in the order -x, +x, -y, +y, -z, +z.
inline MapBrush box_map_brush(Vec3 mins, Vec3 maxs) {
  MapBrush b;
  b.faces.push_back(axis_face(mins, 0, -1));
  b.faces.push_back(axis_face(maxs, 0, 1));
  b.faces.push_back(axis_face(mins, 1, -1));
  b.faces.push_back(axis_face(maxs, 1, 1));
  b.faces.push_back(axis_face(mins, 2, -1));
  b.faces.push_back(axis_face(maxs, 2, 1));
  return b;
}

// A ramp on the floor rising along +x from height 0 at x = x0 to height
// 64 at x = x0 + 128, 64 wide in y from y0. Faces: +x, -y, +y, -z, slope
// (index 4); it has no -x and no +z face of its own.
inline MapBrush ramp_map_brush(float x0, float y0) {
  MapBrush b;
  b.faces.push_back(axis_face(Vec3{x0 + 128, y0, 0}, 0, 1));
  b.faces.push_back(axis_face(Vec3{x0, y0, 0}, 1, -1));
  b.faces.push_back(axis_face(Vec3{x0, y0 + 64, 0}, 1, 1));
  b.faces.push_back(axis_face(Vec3{x0, y0, 0}, 2, -1));
  b.faces.push_back(face3(Vec3{x0 + 128, y0, 64}, Vec3{x0, y0, 0}, Vec3{x0, y0 + 64, 0}));
  return b;
}

// The corner tetrahedron (0,0,0), (s,0,0), (0,s,0), (0,0,s) moved by o.
// Faces: -x, -y, -z, then the slanted face (index 3).
inline MapBrush tetra_map_brush(Vec3 o, float s) {
  MapBrush b;
  b.faces.push_back(axis_face(o, 0, -1));
  b.faces.push_back(axis_face(o, 1, -1));
  b.faces.push_back(axis_face(o, 2, -1));
  b.faces.push_back(face3(Vec3{o.x, o.y + s, o.z}, Vec3{o.x + s, o.y, o.z}, Vec3{o.x, o.y, o.z + s}));
  return b;
}

// A gable roof 128 long in x and 64 deep in y: slopes rise from z = 0 at
// x = 0 and x = 128 to a ridge at x = 64, z = 64. Faces: -z, -y, +y, the
// slope facing -x (index 3), the slope facing +x (index 4).
inline MapBrush roof_map_brush() {
  MapBrush b;
  b.faces.push_back(axis_face(Vec3{0, 0, 0}, 2, -1));
  b.faces.push_back(axis_face(Vec3{0, 0, 0}, 1, -1));
  b.faces.push_back(axis_face(Vec3{0, 64, 0}, 1, 1));
  b.faces.push_back(face3(Vec3{64, 0, 64}, Vec3{0, 0, 0}, Vec3{0, 64, 0}));
  b.faces.push_back(face3(Vec3{128, 64, 0}, Vec3{128, 0, 0}, Vec3{64, 0, 64}));
  return b;
}

}  // namespace qm::test
