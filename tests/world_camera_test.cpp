// The camera's matrices, both uniform blocks byte by byte, the clear colour,
// and the grade and night look they are made with.
#include "render/world_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/night_look.h"

namespace qm::world_camera_test {
namespace {

// Clip position of a world point through a column-major matrix.
std::array<float, 4> transform(const Mat4& m, Vec3 p) {
  // Element (row, k) sits at m[k * 4 + row], so m[12..14] form the translation column, and the w
  // of 1 lets that column apply.
  std::array<float, 4> out{};
  const float v[4] = {p.x, p.y, p.z, 1.0f};
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 4; ++k) out[row] += m.m[k * 4 + row] * v[k];
  }
  return out;
}

// Reads through memcpy at a byte offset, so the checks below test the uniform block's byte layout
// rather than its field names.
float float_at(const void* block, size_t offset) {
  float f;
  std::memcpy(&f, static_cast<const uint8_t*>(block) + offset, sizeof f);
  return f;
}

TEST(WorldProjection, HorizontalFovAtFourThirdsAndDepthRange) {
  // At 4:3, 90 degrees across gives m[0] = 1 / tan(45) = 1 and m[5] = 4/3; at 16:9 m[5] stays 4/3,
  // so m[0] becomes (4/3) / (16/9) = 0.75.
  const Mat4 p43 = world_projection(90.0f, 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(p43.m[0], 1.0f);  // exactly 90 degrees across at 4:3
  EXPECT_FLOAT_EQ(p43.m[5], 1.0f / 0.75f);
  const Mat4 p169 = world_projection(90.0f, 16.0f / 9.0f);
  EXPECT_LT(p169.m[0], 1.0f);  // wider screens see more to the sides
  EXPECT_EQ(p169.m[5], p43.m[5]);
  // These follow from the near and far planes checked below, 4 and 16384: 16384 / 16380 =
  // 1.0002443 and -4 * 16384 / 16380 = -4.000977, while m[11] = 1 copies view depth into w.
  EXPECT_EQ(p169.m[10], 1.0002443f);
  EXPECT_EQ(p169.m[14], -4.000977f);
  EXPECT_EQ(p169.m[11], 1.0f);

  CameraView view;
  view.eye = {100, 200, 50};
  view.yaw = 90.0f;  // looking along +y
  view.aspect = 4.0f / 3.0f;
  WorldVertexUniforms vu;
  world_uniforms(view, &vu, nullptr);
  auto ndc = [&](Vec3 p) {
    const std::array<float, 4> c = transform(vu.view_projection, p);
    return std::array<float, 3>{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
  };
  // A point 4 units ahead lands at depth 0 and one 16384 ahead at depth 1.
  EXPECT_NEAR(ndc({100, 204, 50})[2], 0.0f, 1e-6f);
  EXPECT_NEAR(ndc({100, 200 + 16384, 50})[2], 1.0f, 1e-6f);
  // 45 degrees to the right (+x when facing +y, as y is left) is the right edge;
  // up is up.
  EXPECT_NEAR(ndc({200, 300, 50})[0], 1.0f, 1e-5f);
  // Traced: this point is 100 ahead and 75 up, so y = (4/3 * 75) / 100 = 1; the point before is
  // 100 ahead and 100 right, so x = 1 * 100 / 100 = 1.
  EXPECT_NEAR(ndc({100, 300, 125})[1], 1.0f, 1e-5f);
  // Positive pitch looks down.
  view.pitch = 90.0f;
  world_uniforms(view, &vu, nullptr);
  // Facing straight down, the point directly below the eye lands in the centre of the screen.
  EXPECT_NEAR(ndc({100, 200, 0})[0], 0.0f, 1e-5f);
  EXPECT_NEAR(ndc({100, 200, 0})[1], 0.0f, 1e-5f);
}

TEST(Mat4Mul, ColumnMajorProduct) {
  Mat4 translate;  // moves by (1, 2, 3)
  translate.m[12] = 1;
  translate.m[13] = 2;
  translate.m[14] = 3;
  Mat4 scale;  // doubles
  scale.m[0] = scale.m[5] = scale.m[10] = 2;
  // scale x translate: move first, then double.
  const std::array<float, 4> a = transform(mat4_mul(scale, translate), {1, 1, 1});
  // Traced: (1, 1, 1) moves to (2, 3, 4), then doubles to (4, 6, 8); the other order doubles to
  // (2, 2, 2), then moves to (3, 4, 5).
  EXPECT_EQ(a[0], 4.0f);
  EXPECT_EQ(a[1], 6.0f);
  EXPECT_EQ(a[2], 8.0f);
  const std::array<float, 4> b = transform(mat4_mul(translate, scale), {1, 1, 1});
  EXPECT_EQ(b[0], 3.0f);
  EXPECT_EQ(b[1], 4.0f);
  EXPECT_EQ(b[2], 5.0f);
  EXPECT_EQ(b[3], 1.0f);
}

TEST(WorldUniforms, FragmentBlockByDayAtNightAndWithAFlash) {
  LampFrame lamps;
  lamps.count = 1.0f;
  lamps.position[0][0] = 7.0f;
  // Marks the first lamp position and the last room_max slot, so the checks at offsets 128 and
  // 2172 see both ends of the lamp array.
  lamps.room_max[31][3] = 9.0f;
  struct Case {
    const char* what;
    bool night;
    float flash[3];
    float sky[3];
    float tint[4];
    bool lamps_copied;
  };
  // Flash adds fully to the tint and half to the sky, so 0.53 + 0.2 / 2 = 0.63. At night the sky
  // is day sky × tint × 0.2, where the tint is what night_uniform gives for NightLook{0.6, 0.4,
  // 0.2}.
  const Case cases[] = {
      {"day", false, {0, 0, 0}, {0.53f, 0.68f, 0.84f}, {1, 1, 1, 0}, false},
      {"day flash", false, {0.2f, 0.4f, 0.6f}, {0.63f, 0.88f, 1.14f}, {1.2f, 1.4f, 1.6f, 0}, false},
      {"night",
       true,
       {0, 0, 0},
       {0.53f * 0.5328f * 0.2f, 0.68f * 0.5664f * 0.2f, 0.84f * 0.672f * 0.2f},
       {0.5328f, 0.5664f, 0.672f, 1},
       true},
  };
  for (const Case& c : cases) {
    CameraView view;
    view.eye = {1, 2, 3};
    view.night = c.night;
    view.lamps = &lamps;
    std::memcpy(view.flash, c.flash, sizeof c.flash);
    const float grade[4] = {2.0f, 1.1f, 0.9f, 0.5f};
    std::memcpy(view.grade, grade, sizeof grade);
    view.hex_center_x = 10;
    view.hex_center_y = -20;
    view.hex_radius = 300;
    view.clock = 12.5f;
    WorldFragmentUniforms fu;
    fu.snow = 1.0f;  // the frame's to set: world_uniforms leaves 0
    world_uniforms(view, nullptr, &fu);
    // Offset and value pairs that hold in every case: the eye is at 16 to 24 and the grade at 48
    // to 60, stored without being applied to the sky. Offsets 64 to 76 stay 0 even with a flash.
    const float want[][2] = {{0, -0.35f}, {4, 0.25f}, {8, -0.9f}, {12, 0},     {16, 1},     {20, 2},
                             {24, 3},     {28, 1},    {44, 1},    {48, 2.0f},  {52, 1.1f},  {56, 0.9f},
                             {60, 0.5f},  {64, 0},    {68, 0},    {72, 0},     {76, 0},     {96, 10},
                             {100, -20},  {104, 300}, {108, 12.5f}};
    for (const auto& w : want) EXPECT_FLOAT_EQ(float_at(&fu, static_cast<size_t>(w[0])), w[1]) << c.what << " @" << w[0];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(float_at(&fu, 32 + 4 * i), c.sky[i], 1e-6f) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(float_at(&fu, 80 + 4 * i), c.tint[i], 1e-6f) << c.what;
    // The lamp count and lamp array stay zero by day, so world_uniforms copies lamps only when
    // night is set.
    EXPECT_EQ(float_at(&fu, 112), c.lamps_copied ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(float_at(&fu, 128), c.lamps_copied ? 7.0f : 0.0f) << c.what;
    EXPECT_EQ(float_at(&fu, 2172), c.lamps_copied ? 9.0f : 0.0f) << c.what;
  }
}

TEST(SkyClearColor, GradedSky) {
  CameraView view;
  WorldFragmentUniforms fu;
  world_uniforms(view, nullptr, &fu);
  const std::array<float, 4> day = sky_clear_color(fu);
  EXPECT_NEAR(day[0], 0.53f, 1e-6f);
  EXPECT_NEAR(day[1], 0.68f, 1e-6f);
  EXPECT_NEAR(day[2], 0.84f, 1e-6f);
  EXPECT_EQ(day[3], 1.0f);
  view.grade[0] = 2.0f;
  world_uniforms(view, nullptr, &fu);
  // The grade is applied when the clear colour is made: with gamma 2, 0.53 becomes its square
  // root.
  EXPECT_NEAR(sky_clear_color(fu)[0], std::sqrt(0.53f), 1e-6f);
}

TEST(GradeColor, GammaBrightnessContrastSaturation) {
  struct Case {
    float grade[4];
    float in[3];
    float out[3];
  };
  // Grade order is gamma, brightness, contrast, saturation. Saturation 0 turns red into its
  // luminance 0.2126. Contrast 1.5 about 0.5 takes 0.1 to -0.1, held at 0, and 0.9 to 1.1. Gamma 2
  // takes 0.25 to 0.5.
  const Case cases[] = {
      {{1, 1, 1, 1}, {0.2f, 0.5f, 0.9f}, {0.2f, 0.5f, 0.9f}},
      {{1, 1, 1, 0}, {1, 0, 0}, {0.2126f, 0.2126f, 0.2126f}},
      {{1, 1.5f, 1, 1}, {0.8f, 0.8f, 0.8f}, {1.2f, 1.2f, 1.2f}},  // no upper clamp
      {{1, 1, 1.5f, 1}, {0.1f, 0.5f, 0.9f}, {0.0f, 0.5f, 1.1f}},  // below 0 held at 0
      {{2, 1, 1, 1}, {0.25f, 0.64f, 1}, {0.5f, 0.8f, 1}},
  };
  for (const Case& c : cases) {
    float rgb[3] = {c.in[0], c.in[1], c.in[2]};
    const float blue = grade_color(c.grade, rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.out[i], 1e-5f) << i;
    EXPECT_EQ(blue, rgb[2]);
  }
}

TEST(NightLook, UniformAndSky) {
  float out[4];
  // By day the look is ignored: the tint is white, with 0 in the fourth slot, which becomes 1 at
  // night.
  night_uniform(false, NightLook{0.01f, 3.0f, 0.0f}, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_EQ(out[3], 0.0f);
  night_uniform(true, NightLook{0.6f, 0.4f, 0.2f}, out);
  EXPECT_NEAR(out[0], 0.5328f, 1e-6f);
  EXPECT_NEAR(out[1], 0.5664f, 1e-6f);
  EXPECT_NEAR(out[2], 0.672f, 1e-6f);
  EXPECT_EQ(out[3], 1.0f);
  night_uniform(true, NightLook{0.01f, -1.0f, 0.2f}, out);  // brightness held to 0.05, blue to 0
  EXPECT_NEAR(out[0], 0.05f, 1e-7f);
  EXPECT_NEAR(out[2], 0.05f, 1e-7f);
  night_uniform(true, NightLook{2.0f, 5.0f, 0.2f}, out);  // and to 1
  EXPECT_NEAR(out[0], 0.72f, 1e-6f);
  EXPECT_NEAR(out[2], 1.3f, 1e-6f);

  const float sky[3] = {0.53f, 0.68f, 0.84f};
  float night[3];
  // A third NightLook value of 0 turns the sky black; by day the sky passes through unchanged.
  night_sky(true, NightLook{0.6f, 0.4f, 0.0f}, sky, night);
  EXPECT_EQ(night[0], 0.0f);
  EXPECT_EQ(night[1], 0.0f);
  EXPECT_EQ(night[2], 0.0f);
  night_sky(true, NightLook{1.0f, 0.0f, 7.0f}, sky, night);  // sky factor held to 1
  EXPECT_FLOAT_EQ(night[1], 0.68f);
  night_sky(false, NightLook{0.6f, 0.4f, 0.0f}, sky, night);
  EXPECT_EQ(night[0], 0.53f);
  EXPECT_EQ(night[2], 0.84f);
}

}  // namespace
}  // namespace qm::world_camera_test
