// Wisps along air currents: which currents give any, how many lines and
// lights a current has, the near fade, the end fades, nothing far behind the
// eye; and the falling leaves of a burst.
#include "presentation/air_wisps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/world_camera.h"

namespace qm::air_wisps_test {
namespace {

AirCurrent level(float length, float radius, bool fed, bool flows_on) {
  AirCurrent c;
  const Vec3 points[2] = {Vec3{0, 0, 100}, Vec3{length, 0, 100}};
  EXPECT_TRUE(make_air_current(points, radius, &c));
  c.joined_in = fed ? 1 : 0;
  c.joined_out = flows_on ? 1 : 0;
  return c;
}

struct Counted {
  uint32_t lines = 0;   // line pieces
  uint32_t lights = 0;
};

Counted count(const std::vector<AirWisp>& w, uint32_t n) {
  Counted c;
  for (uint32_t i = 0; i < n; ++i) {
    const bool light = w[i].streak.x == 0.0f && w[i].streak.y == 0.0f && w[i].streak.z == 0.0f;
    (light ? c.lights : c.lines)++;
  }
  return c;
}

const Vec3 kAlongX{1, 0, 0};

TEST(AirWisps, WhichCurrentsGiveAny) {
  std::vector<AirWisp> out(4096);
  const std::vector<AirCurrent> none;
  EXPECT_EQ(air_wisps_build(none, 255, AirWispVars{}, Vec3{}, kAlongX, 1.0f, out, nullptr), 0u);
  std::vector<AirCurrent> one = {level(500, 40, true, true)};
  one[0].weathers = 2;
  EXPECT_EQ(air_wisps_build(one, 1, AirWispVars{}, Vec3{0, 0, 100}, kAlongX, 1.0f, out, nullptr), 0u);
  EXPECT_GT(air_wisps_build(one, 3, AirWispVars{}, Vec3{0, 0, 100}, kAlongX, 1.0f, out, nullptr), 0u);
  // Output stops at the span's end.
  EXPECT_EQ(air_wisps_build(one, 3, AirWispVars{}, Vec3{0, 0, 100}, kAlongX, 1.0f, std::span<AirWisp>(out.data(), 5),
                            nullptr),
            5u);
}

TEST(AirWisps, LinesAndLights) {
  std::vector<AirWisp> out(8192);
  // A current 100 long gives each line one or two pieces at the clock's start.
  struct LineCase {
    float radius;
    uint32_t lines;
  };
  for (const LineCase& c : {LineCase{21, 8}, LineCase{140, 20}}) {
    const std::vector<AirCurrent> cur = {level(100, c.radius, true, true)};
    const uint32_t n = air_wisps_build(cur, 1, AirWispVars{}, Vec3{0, 0, 100}, kAlongX, 0.0f, out, nullptr);
    const Counted k = count(out, n);
    EXPECT_GE(k.lines, c.lines) << c.radius;
    EXPECT_LE(k.lines, 2 * c.lines) << c.radius;
    // Every line's first point lies at the current's start at the clock's
    // start and never falls in a dash's gap: one piece there per line, so
    // their count is the number of lines exactly. The other point lies 46 on.
    uint32_t first = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const bool light = out[i].streak.x == 0.0f && out[i].streak.y == 0.0f && out[i].streak.z == 0.0f;
      if (!light && out[i].pos.x == 0.0f) ++first;
    }
    EXPECT_EQ(first, c.lines) << c.radius;
  }
  // Lights: trunc(min(density, 2) x R / 224 x T x 0.3), all in reach and ahead.
  const std::vector<AirCurrent> cur = {level(1000, 100, true, true)};
  EXPECT_EQ(count(out, air_wisps_build(cur, 1, AirWispVars{}, Vec3{300, 0, 100}, kAlongX, 2.0f, out, nullptr)).lights,
            133u);
  AirWispVars dense;
  dense.density = 3.0f;
  EXPECT_EQ(count(out, air_wisps_build(cur, 1, dense, Vec3{300, 0, 100}, kAlongX, 2.0f, out, nullptr)).lights, 267u);
}

TEST(AirWisps, NearFadeEndFadesAndBehind) {
  std::vector<AirWisp> out(16384);
  const AirWispVars vars;
  const std::vector<AirCurrent> open = {level(1000, 100, false, false)};
  const std::vector<AirCurrent> joined = {level(1000, 100, true, true)};
  const float E = 250.0f;  // min(0.25 x 1000, 260)
  bool joined_end_bright = false;
  for (int step = 0; step < 40; ++step) {
    const float t = static_cast<float>(step) * 0.37f;
    const Vec3 eye{300, 0, 100};
    uint32_t n = air_wisps_build(open, 1, vars, eye, kAlongX, t, out, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      const float along = std::fmin(out[i].pos.x, 1000.0f - out[i].pos.x);
      const bool light = out[i].streak.x == 0.0f && out[i].streak.y == 0.0f && out[i].streak.z == 0.0f;
      if (light) {
        EXPECT_LE(out[i].alpha, std::fmax(along, 0.0f) / E + 1e-3f) << out[i].pos.x;
      } else if (vec3_distance(out[i].pos, eye) <= 30.0f) {
        EXPECT_EQ(out[i].alpha, 0.0f);
      }
    }
    n = air_wisps_build(joined, 1, vars, eye, kAlongX, t, out, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      const bool light = out[i].streak.x == 0.0f && out[i].streak.y == 0.0f && out[i].streak.z == 0.0f;
      if (light && out[i].pos.x < E / 4.0f && out[i].alpha > out[i].pos.x / E + 0.05f) joined_end_bright = true;
    }
  }
  EXPECT_TRUE(joined_end_bright);

  // From the middle of a long current looking along it, nothing more than
  // R + 200 behind the eye, with or without a frustum.
  const std::vector<AirCurrent> longer = {level(4000, 100, true, true)};
  const Vec3 eye{2000, 0, 100};
  CameraView camera;
  camera.eye = eye;
  camera.aspect = 1.0f;
  WorldVertexUniforms vu;
  world_uniforms(camera, &vu, nullptr);
  // The frustum only thins the set; the behind rule holds either way.
  const PropFrustum frustum = prop_frustum(vu.view_projection.m);
  for (const PropFrustum* f : {static_cast<const PropFrustum*>(nullptr), &frustum}) {
    const uint32_t n = air_wisps_build(longer, 1, vars, eye, kAlongX, 1.5f, out, f);
    if (!f) {
      EXPECT_GT(n, 0u);
    }
    for (uint32_t i = 0; i < n; ++i) EXPECT_GE(out[i].pos.x - eye.x, -(300.0f + 100.0f)) << i;
  }
}

// From 270 on the near fade is whole: eyes between 270 and 700 from every
// piece of a short current give the very same wisps, and a nearer eye dims
// each line's piece by (distance - 30) / 240 and leaves the lights be.
TEST(AirWisps, TheNearFadeIsWholeFrom270On) {
  const std::vector<AirCurrent> cur = {level(300, 20, true, true)};
  std::vector<AirWisp> far(4096), other(4096), near(4096);
  const AirWispVars vars;
  const Vec3 ahead{-300, 0, 100}, above{-300, 0, 380}, inside{150, 0, 160};
  int dimmed = 0;
  for (float t : {0.5f, 4.0f, 11.3f}) {
    SCOPED_TRACE(t);
    const uint32_t n = air_wisps_build(cur, 1, vars, ahead, kAlongX, t, far, nullptr);
    ASSERT_GT(n, 10u);
    ASSERT_EQ(air_wisps_build(cur, 1, vars, above, kAlongX, t, other, nullptr), n);
    ASSERT_EQ(air_wisps_build(cur, 1, vars, inside, kAlongX, t, near, nullptr), n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(far[i].pos.x, near[i].pos.x) << i;
      EXPECT_GE(vec3_distance(far[i].pos, ahead), 270.0f);
      EXPECT_GE(vec3_distance(far[i].pos, above), 270.0f);
      EXPECT_EQ(far[i].alpha, other[i].alpha) << i;
      const bool light = far[i].streak.x == 0.0f && far[i].streak.y == 0.0f && far[i].streak.z == 0.0f;
      const float d = vec3_distance(near[i].pos, inside);
      const float fade = light ? 1.0f : std::clamp((d - 30.0f) / 240.0f, 0.0f, 1.0f);
      EXPECT_NEAR(near[i].alpha, far[i].alpha * fade, 1e-5f) << i << " at " << d;
      dimmed += fade < 1.0f && far[i].alpha > 0.0f;
    }
  }
  EXPECT_GT(dimmed, 5);
}

TEST(FallingLeaves, Life) {
  EXPECT_EQ(leaf_at(5, 3, 0.0f, 1.0f).alpha, 0.0f);
  for (float age : {2.4f, -0.1f, 3.0f}) {
    const FallingLeaf l = leaf_at(5, 3, age, 1.0f);
    EXPECT_EQ(l.alpha, 0.0f);
    EXPECT_EQ(l.width, 0.0f);
    EXPECT_EQ(l.offset.z, 0.0f);
  }
  const FallingLeaf a = leaf_at(77, 9, 0.6f, 1.2f);
  const FallingLeaf b = leaf_at(77, 9, 0.6f, 1.2f);
  EXPECT_EQ(a.offset.x, b.offset.x);
  EXPECT_EQ(a.edge.y, b.edge.y);
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_GT(a.alpha, 0.0f);
  EXPECT_GT(a.offset.z, 0.0f);  // thrown up first
  EXPECT_NE(leaf_at(77, 10, 0.6f, 1.2f).offset.x, a.offset.x);
  EXPECT_LE(a.color[0], 1.0f);
  // Strength is held to 0.6..1.6.
  EXPECT_EQ(leaf_at(77, 9, 0.6f, 9.0f).offset.x, leaf_at(77, 9, 0.6f, 1.6f).offset.x);
  // Sunk 40 below the burst it is gone.
  const FallingLeaf late = leaf_at(77, 9, 2.3f, 0.6f);
  if (late.offset.z <= -40.0f) {
    EXPECT_EQ(late.alpha, 0.0f);
  }
}

}  // namespace
}  // namespace qm::air_wisps_test
