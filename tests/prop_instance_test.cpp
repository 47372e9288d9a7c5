/*
 * Checks the 3x4 transform that prop_instance builds and its affine_inverse. Single turns, their
 * combined order and per-axis scale are pushed through a local multiply. Round trips through the
 * inverse must give the points back, and singular, tiny or NaN matrices must invert to the default
 * value.
 */
#include "render/prop_instance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::prop_instance_test {
namespace {

// Reads m as three rows of four floats. The first three columns multiply the point and the fourth
// adds the translation, so the result is the model point placed in the world.
Vec3 apply(const PropInstance& t, Vec3 p) {
  const float* m = t.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

void expect_near(Vec3 got, Vec3 want, float tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(PropInstance, TurnsScalesAndMoves) {
  struct Case {
    const char* what;
    float pitch, yaw, roll;
    Vec3 scale;
    Vec3 point;
    Vec3 want;  // before the origin is added
  };
  // Worked scale case: (1, 1, 2) scaled by (1, 2, 0.5) is (1, 2, 1), and yaw 90 maps (x, y, z) to
  // (-y, x, z), giving (-2, 1, 1). So scale happens in model space, before the turn. In the
  // pitch-and-yaw case, pitch 90 takes +z to +x, then yaw takes +x to +y.
  const Case cases[] = {
      {"no turn", 0, 0, 0, {1, 1, 1}, {1, 2, 3}, {1, 2, 3}},
      {"yaw 90 turns +x to +y", 0, 90, 0, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}},
      {"positive pitch turns +x down", 90, 0, 0, {1, 1, 1}, {1, 0, 0}, {0, 0, -1}},
      {"roll 90 turns +y up", 0, 0, 90, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
      {"yaw before pitch in the world", 90, 90, 0, {1, 1, 1}, {1, 0, 0}, {0, 0, -1}},
      {"pitched then yawed: +z leans to +y", 90, 90, 0, {1, 1, 1}, {0, 0, 1}, {0, 1, 0}},
      {"per-axis scale in model space", 0, 90, 0, {1, 2, 0.5f}, {1, 1, 2}, {-2, 1, 1}},
  };
  const Vec3 origin = {10, -20, 30};
  for (const Case& c : cases) {
    const PropInstance t = prop_instance(origin, c.pitch, c.yaw, c.roll, c.scale);
    expect_near(apply(t, c.point), {c.want.x + 10, c.want.y - 20, c.want.z + 30}, 1e-4f, c.what);
  }
  // The scalar-scale overload must produce the very same floats as the equal Vec3 scale, which is
  // why the comparison is exact rather than within a tolerance.
  const PropInstance uniform = prop_instance(origin, 10, 20, 30, 2.0f);
  const PropInstance axes = prop_instance(origin, 10, 20, 30, Vec3{2, 2, 2});
  for (int i = 0; i < 12; ++i) EXPECT_EQ(uniform.m[i], axes.m[i]) << i;
}

TEST(PropInstance, AffineInverseUndoesTheTransform) {
  const PropInstance t = prop_instance({5, -7, 11}, 33, -120, 17, Vec3{0.5f, 2, 3});
  const PropInstance inv = affine_inverse(t);
  for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 2, 3}, Vec3{-40, 8, 0.25f}}) {
    expect_near(apply(inv, apply(t, p)), p, 1e-4f, "inverse after transform");
    expect_near(apply(t, apply(inv, p)), p, 1e-4f, "transform after inverse");
  }
  // A small but regular scale still inverts: its determinant is 1e-9.
  const PropInstance small = affine_inverse(prop_instance({1, 2, 3}, 0, 0, 0, 0.001f));
  // (1.001 - 1) / 0.001 = 1, and likewise for y and z. The looser 1e-2 tolerance absorbs float
  // rounding in those small differences, which the thousandfold inverse scale magnifies.
  expect_near(apply(small, {1.001f, 2.002f, 3.003f}), {1, 2, 3}, 1e-2f, "small scale");
}

TEST(PropInstance, AffineInverseOfASingularMatrixIsTheIdentity) {
  struct Case {
    const char* what;
    PropInstance m;
  };
  Case cases[4];
  cases[0].what = "all zero";
  for (float& v : cases[0].m.m) v = 0.0f;
  cases[1].what = "flattened along z, moved";
  cases[1].m = prop_instance({4, 5, 6}, 0, 30, 0, Vec3{1, 1, 0});
  cases[2].what = "determinant 1e-15";
  // 1e-5 cubed is 1e-15. With the 1e-9 case that must invert, this places the decoder's line for a
  // regular matrix between those two determinants.
  cases[2].m = prop_instance({4, 5, 6}, 0, 0, 0, 1e-5f);
  // A NaN has no magnitude to compare: it must not slip through as regular.
  cases[3].what = "NaN in the 3x3";
  cases[3].m.m[5] = std::nanf("");
  // A default-built PropInstance is the expected result for every case. cases[3] starts from that
  // same default with one element made NaN.
  const PropInstance identity;
  for (const Case& c : cases) {
    const PropInstance inv = affine_inverse(c.m);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(inv.m[i], identity.m[i]) << c.what << " element " << i;
  }
}

}  // namespace
}  // namespace qm::prop_instance_test
