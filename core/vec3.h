// Vec3: a point or direction in world units (the map's units; z is up).
//
// A plain value with almost no arithmetic of its own: the simulation spells
// out every operation where it happens so that the order of float operations,
// which the bit-exact movement depends on, is visible at the call site. The
// straight-line distance is the exception, as it has one order everywhere.
#pragma once

#include <cmath>

namespace qm {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline bool vec3_finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Component 0, 1 or 2 (x, y, z).
inline float vec3_axis(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// sqrt((dx * dx + dy * dy) + dz * dz), summed in that order.
inline float vec3_distance(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float dz = b.z - a.z;
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

}  // namespace qm
