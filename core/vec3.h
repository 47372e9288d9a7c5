// Vec3: a point or direction in world units (the map's units; z is up).
//
// A plain value with no arithmetic of its own: the simulation spells out every
// operation where it happens so that the order of float operations, which the
// bit-exact movement depends on, is visible at the call site.
#pragma once

namespace qm {

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

}  // namespace qm
