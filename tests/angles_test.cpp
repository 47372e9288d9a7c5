/*
 * Pins the deterministic angle helpers: degree sine and cosine, atan2 in degrees, basis vectors
 * from view angles, 16-bit angle quantizing, and wrapping into [−180, 180). Most checks compare
 * exact IEEE bit patterns through bits(), because identical results on every build matter here
 * more than closeness. The rest check agreement with std::sin and std::cos within a tolerance,
 * exact periodicity over whole turns, NaN for non-finite input, and a round trip over every 16-bit
 * angle code.
 */
#include "core/angles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace qm::angles_test {
namespace {

// Reinterprets the double's bits so EXPECT_EQ compares exact representations, which also tells
// +0.0 from −0.0.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
// Float counterpart, used for the Vec3 components of angle_vectors.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Golden bit patterns from an independent evaluation of the same operations.
// If these move, server and prediction built from different code would
// disagree; a contracted (fused multiply-add) build fails here first.
TEST(AnglesSinCos, GoldenBits) {
  // Each row holds an input in degrees and the expected bit patterns of its sine and cosine.
  struct Case { double deg; uint64_t sine; uint64_t cosine; };
  const Case cases[] = {
      {0.0, 0x0000000000000000, 0x3ff0000000000000},
      {30.0, 0x3fdfffffffffffff, 0x3febb67ae8584cab},
      {45.0, 0x3fe6a09e667f3bcd, 0x3fe6a09e667f3bcc},
      {60.0, 0x3febb67ae8584cab, 0x3fdfffffffffffff},
      {90.0, 0x3ff0000000000000, 0x0000000000000000},
      {180.0, 0x0000000000000000, 0xbff0000000000000},
      {270.0, 0xbff0000000000000, 0x0000000000000000},
      {360.0, 0x0000000000000000, 0x3ff0000000000000},
      {-30.0, 0xbfdfffffffffffff, 0x3febb67ae8584cab},
      {330.0, 0xbfdfffffffffffff, 0x3febb67ae8584cab},
      {1.0, 0x3f91df0b2b89dd1e, 0x3feffec097f5af8a},
      {-0.5, 0xbf81df37c4954c21, 0x3fefffb02599c9cd},
      {89.999, 0x3fefffffffeb111d, 0x3ef24d15211596ef},
      {12345.678, 0x3feecf38ac55ffcc, 0xbfd14b76097b9194},
      {-721.25, 0xbf9656a4272862eb, 0x3feffe0cef42e875},
      {1000000.3, 0xbfef7bfc799e5334, 0x3fc6e2fdb130b4a5},
      {1e20, 0xbfef838b8c811c17, 0x3fc63a1a7e0b7389},
  };
  for (const Case& c : cases) {
    // Filled with −9 so that an output the call failed to write could not match a golden pattern.
    double s = -9.0, co = -9.0;
    det_sincos_deg(c.deg, &s, &co);
    EXPECT_EQ(bits(s), c.sine) << c.deg;
    EXPECT_EQ(bits(co), c.cosine) << c.deg;
    // The single-value functions must give bit for bit what the paired call gives, so callers can
    // mix them freely.
    EXPECT_EQ(bits(det_sin_deg(c.deg)), c.sine) << c.deg;
    EXPECT_EQ(bits(det_cos_deg(c.deg)), c.cosine) << c.deg;
  }
}

// Sweeps −1332° to 1332° in steps of 0.37°. Closeness to the library is held within 1e-14, but
// only the function's own results are compared bitwise.
TEST(AnglesSinCos, CloseToTheLibraryAndPeriodic) {
  for (int i = -3600; i <= 3600; ++i) {
    const double deg = i * 0.37;
    double s, c;
    det_sincos_deg(deg, &s, &c);
    const double rad = deg * (3.14159265358979323846 / 180.0);
    EXPECT_NEAR(s, std::sin(rad), 1e-14) << deg;
    EXPECT_NEAR(c, std::cos(rad), 1e-14) << deg;
    // Whole turns are exact in fmod, so a turn later gives the same bits.
    double s2, c2;
    det_sincos_deg(deg + 720.0, &s2, &c2);
    // Runs the bit comparison only when adding and removing 720 returns deg exactly. Otherwise the
    // sum was rounded, the input really differs, and the bits may too.
    if (deg + 720.0 - 720.0 == deg) {
      EXPECT_EQ(bits(s2), bits(s)) << deg;
      EXPECT_EQ(bits(c2), bits(c)) << deg;
    }
  }
}

TEST(AnglesSinCos, NonFiniteGivesNaN) {
  // Infinities and NaN have no angle; both outputs must be NaN rather than some finite value.
  for (double deg : {INFINITY, -INFINITY, NAN}) {
    double s = 0.0, c = 0.0;
    det_sincos_deg(deg, &s, &c);
    EXPECT_TRUE(std::isnan(s));
    EXPECT_TRUE(std::isnan(c));
  }
}

// Each row gives y and x in that argument order, with the expected angle's bit pattern.
TEST(AnglesAtan2, GoldenBits) {
  struct Case { double y; double x; uint64_t deg; };
  const Case cases[] = {
      {0, 0, 0x0000000000000000},     {1, 0, 0x4056800000000000},
      {0, -1, 0x4066800000000000},    {-1, -1, 0xc060e00000000000},
      {1, 1, 0x4046800000000000},     {1, 2, 0x403a90a731a61dc3},
      {0.3, 1, 0x4030b301ab8ceb4d},   {0.2, 1, 0x40269eaf781fc538},
      {-3, 4, 0xc0426f58ce59e23c},    {5, -0.1, 0x4056c9542da7bbca},
      {1e-300, 1, 0x02032f6f0525cd6b}, {2, -7, 0x406481bf51187871},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(det_atan2_deg(c.y, c.x)), c.deg) << c.y << ", " << c.x;
  }
}

// Round trip over every whole degree from −179 to 180. 180 must come back as 180, not −180, within
// 1e-12.
TEST(AnglesAtan2, InvertsSinCos) {
  for (int i = -179; i <= 180; ++i) {
    double s, c;
    det_sincos_deg(i, &s, &c);
    EXPECT_NEAR(det_atan2_deg(s, c), i, 1e-12) << i;
  }
}

TEST(AnglesVectors, GoldenBits) {
  struct Case {
    float pitch, yaw;
    uint32_t f[3], r[3], u[3];
  };
  const Case cases[] = {
      {0, 0, {0x3f800000, 0, 0}, {0, 0xbf800000, 0}, {0, 0, 0x3f800000}},
      {10, 90, {0, 0x3f7c1c5c, 0xbe31d0d4}, {0x3f800000, 0, 0}, {0, 0x3e31d0d4, 0x3f7c1c5c}},
      {-45, 30,
       {0x3f1cc471, 0x3eb504f3, 0x3f3504f3},
       {0x3f000000, 0xbf5db3d7, 0},
       {0xbf1cc471, 0xbeb504f3, 0x3f3504f3}},
      {89, -135.5f,
       {0xbc4bf26e, 0xbc486b0c, 0xbf7ff605},
       {0xbf336eca, 0x3f369795, 0},
       {0xbf369076, 0xbf3367cb, 0x3c8ef859}},
      {33.3f, 271.7f,
       {0x3ccb1fd0, 0xbf55df5d, 0xbf0c8cc2},
       {0xbf7fe328, 0xbcf30712, 0},
       {0x3c856d7e, 0xbf0c7cec, 0x3f55f779}},
  };
  // Every component of all three outputs is compared bitwise. A second call with two null outputs
  // must then give the same bits for the third vector's z.
  for (const Case& c : cases) {
    Vec3 f, r, u;
    angle_vectors(ViewAngles{c.pitch, c.yaw}, &f, &r, &u);
    const Vec3* got[3] = {&f, &r, &u};
    const uint32_t* want[3] = {c.f, c.r, c.u};
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(bits(got[v]->x), want[v][0]) << c.pitch << " " << c.yaw << " vector " << v;
      EXPECT_EQ(bits(got[v]->y), want[v][1]) << c.pitch << " " << c.yaw << " vector " << v;
      EXPECT_EQ(bits(got[v]->z), want[v][2]) << c.pitch << " " << c.yaw << " vector " << v;
    }
    // Each output is independent of which others were asked for.
    Vec3 only_up;
    angle_vectors(ViewAngles{c.pitch, c.yaw}, nullptr, nullptr, &only_up);
    EXPECT_EQ(bits(only_up.z), c.u[2]);
  }
}

// A turn is 65536 steps. 10° gives 10 · 65536 / 360 = 1820.4, which becomes 1820. −90° wraps to
// 49152, and ±180 both land on 32768. −0.001° and 0.0027° are under half a step and become 0.
TEST(AnglesQuantize, KnownValues) {
  struct Case { float deg; uint16_t q; };
  const Case cases[] = {
      {0.0f, 0},        {10.0f, 1820},     {-90.0f, 49152}, {90.0f, 16384},
      {180.0f, 32768},  {-180.0f, 32768},  {360.0f, 0},     {-0.001f, 0},
      {0.0027f, 0},     {123456.789f, 61311},
      // Far beyond one turn the low 16 bits still follow the steps.
      {1e12f, 26214},   {-1e12f, 39322},   {1e30f, 0},      {-3e38f, 0},
      // No direction at all reads as straight ahead.
      {NAN, 0},         {INFINITY, 0},     {-INFINITY, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(quantize_angle(c.deg), c.q) << c.deg;
}

// A code q maps to q · 360 / 65536, with codes from 32768 up read as negative: 32768 gives −180
// and 65535 gives −0.0054931640625. The loop over all 65536 codes checks that every result lies in
// [−180, 180) and quantizes back to its own code.
TEST(AnglesQuantize, DequantizeRangeAndRoundTrip) {
  EXPECT_EQ(dequantize_angle(0), 0.0f);
  EXPECT_EQ(dequantize_angle(1820), 9.99755859375f);
  EXPECT_EQ(dequantize_angle(32767), 179.9945068359375f);
  EXPECT_EQ(dequantize_angle(32768), -180.0f);
  EXPECT_EQ(dequantize_angle(65535), -0.0054931640625f);
  for (uint32_t q = 0; q < 65536; ++q) {
    const float d = dequantize_angle(static_cast<uint16_t>(q));
    ASSERT_GE(d, -180.0f) << q;
    ASSERT_LT(d, 180.0f) << q;
    ASSERT_EQ(quantize_angle(d), q) << q;
  }
}

// The range is half open: 180, −180 and 540 all become −180, and −725.25 + 720 gives −5.25. The
// second loop feeds huge values and angles one float step beyond an edge, which must still land
// inside the range.
TEST(AnglesWrap, IntoHalfOpenRange) {
  struct Case { float in; float out; };
  const Case cases[] = {
      {180.0f, -180.0f}, {-180.0f, -180.0f}, {540.0f, -180.0f}, {190.0f, -170.0f},
      {0.0f, 0.0f},      {-190.0f, 170.0f},  {179.5f, 179.5f},  {-725.25f, -5.25f},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_angle_180(c.in), c.out) << c.in;
  for (float a : {1e9f, -1e9f, 3e38f, 179.99998f, -180.00002f}) {
    const float w = wrap_angle_180(a);
    EXPECT_GE(w, -180.0f) << a;
    EXPECT_LT(w, 180.0f) << a;
  }
}

}  // namespace
}  // namespace qm::angles_test
