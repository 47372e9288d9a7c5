/*
 * Builds and inverts the 3x4 instance transforms. prop_instance composes rotations with per-axis
 * scale and a translation, and prop_instance_linear_inverse inverts the left 3x3 by cofactors.
 * affine_inverse uses that inverse to undo the whole transform, and falls back to the identity
 * when the 3x3 is near singular.
 */
#include "render/prop_instance.h"
#include "core/draw_math.h"

#include <cmath>

namespace qm {

namespace {


// Below this the left 3x3 is treated as singular.
constexpr float kInstanceMinDeterminant = 1e-12f;

}  // namespace

// A uniform scale is the Vec3 overload with the same factor on all three axes.
PropInstance prop_instance(Vec3 origin, float pitch, float yaw, float roll, float scale) {
  return prop_instance(origin, pitch, yaw, roll, Vec3{scale, scale, scale});
}

// The left 3x3 is Rz(yaw) Ry(pitch) Rx(roll), with column j multiplied by the j-th scale
// component, so scaling acts in model space before rotating. Example: yaw 90 alone gives m[0] = 0
// and m[4] = 1, so model +x points along world +y.
PropInstance prop_instance(Vec3 origin, float pitch, float yaw, float roll, Vec3 scale) {
  const float p = pitch * kRad;
  const float y = yaw * kRad;
  const float r = roll * kRad;
  const float sp = std::sin(p), cp = std::cos(p);
  const float sy = std::sin(y), cy = std::cos(y);
  const float sr = std::sin(r), cr = std::cos(r);
  PropInstance out;
  out.m[0] = cp * cy * scale.x;
  out.m[1] = (cy * sp * sr - sy * cr) * scale.y;
  out.m[2] = (sy * sr + cy * sp * cr) * scale.z;
  out.m[3] = origin.x;
  out.m[4] = cp * sy * scale.x;
  out.m[5] = (cy * cr + sy * sp * sr) * scale.y;
  out.m[6] = (sy * sp * cr - cy * sr) * scale.z;
  out.m[7] = origin.y;
  out.m[8] = -sp * scale.x;
  out.m[9] = cp * sr * scale.y;
  out.m[10] = cp * cr * scale.z;
  out.m[11] = origin.z;
  return out;
}

bool prop_instance_linear_inverse(const PropInstance& in, float min_determinant, float out[9]) {
  const float* a = in.m;
  // Cofactors of the left 3x3, laid out as the inverse's rows before dividing.
  const float c00 = a[5] * a[10] - a[6] * a[9];
  const float c01 = a[2] * a[9] - a[1] * a[10];
  const float c02 = a[1] * a[6] - a[2] * a[5];
  const float c10 = a[6] * a[8] - a[4] * a[10];
  const float c11 = a[0] * a[10] - a[2] * a[8];
  const float c12 = a[2] * a[4] - a[0] * a[6];
  const float c20 = a[4] * a[9] - a[5] * a[8];
  const float c21 = a[1] * a[8] - a[0] * a[9];
  const float c22 = a[0] * a[5] - a[1] * a[4];
  const float det = a[0] * c00 + a[1] * c10 + a[2] * c20;
  // Written negated so a NaN determinant also fails; out is written only after this test passes.
  if (!(std::fabs(det) >= min_determinant)) return false;
  const float k = 1.0f / det;
  const float r[9] = {c00 * k, c01 * k, c02 * k, c10 * k, c11 * k, c12 * k, c20 * k, c21 * k, c22 * k};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
  return true;
}

PropInstance affine_inverse(const PropInstance& in) {
  const float* a = in.m;
  PropInstance out;
  float r[9];
  if (!prop_instance_linear_inverse(in, kInstanceMinDeterminant, r)) return out;
  const float tx = a[3], ty = a[7], tz = a[11];
  for (int row = 0; row < 3; ++row) {
    out.m[row * 4 + 0] = r[row * 3 + 0];
    out.m[row * 4 + 1] = r[row * 3 + 1];
    out.m[row * 4 + 2] = r[row * 3 + 2];
    // The inverse's translation is minus the inverted 3x3 times t. With an identity 3x3 and t =
    // (5, 0, 0) this column becomes (-5, 0, 0).
    out.m[row * 4 + 3] = -(r[row * 3 + 0] * tx + r[row * 3 + 1] * ty + r[row * 3 + 2] * tz);
  }
  return out;
}

}  // namespace qm
