// Instance transforms: where a model stands in the world. One PropInstance
// places a prop, a body, a creature or a held item, and a skinned draw takes
// one per joint.
//
//   PropInstance at = prop_instance(origin, pitch, yaw, roll, 1.0f);
//   PropInstance back = affine_inverse(at);   // world to model space
//
// It is also the GPU's instance layout: three float4 rows, 48 bytes.
#pragma once

#include "core/vec3.h"

namespace qm {

// A 3x4 row-major affine transform: rows r0, r1, r2, each (a, b, c, t); a
// model-space point p maps to (r0 . (p, 1), r1 . (p, 1), r2 . (p, 1)).
struct PropInstance {
  float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};
static_assert(sizeof(PropInstance) == 48, "PropInstance is the GPU instance layout");

// Yaw about z, then pitch about y (positive pitch turns the model's +x
// downward), then roll about x, all in degrees; each model axis scaled by
// `scale`, then moved to `origin`.
PropInstance prop_instance(Vec3 origin, float pitch, float yaw, float roll, float scale);
PropInstance prop_instance(Vec3 origin, float pitch, float yaw, float roll, Vec3 scale);

// The inverse transform. A left 3x3 whose determinant is below 1e-12 in
// magnitude has no useful inverse: the identity comes back then, so a broken
// joint draws in place instead of at infinity.
PropInstance affine_inverse(const PropInstance& m);

// The inverse of the left 3x3 alone, row-major, into out; false (out left
// alone) when the determinant is below min_determinant in magnitude.
bool prop_instance_linear_inverse(const PropInstance& m, float min_determinant, float out[9]);

}  // namespace qm
