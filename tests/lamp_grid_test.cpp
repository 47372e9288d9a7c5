// The lamp grid: every lamp that lights a point is among the bits the shaders
// find for it, and lamps that can't reach it are mostly not.
#include "render/lamp_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "render/frame_guard.h"
#include "render/world_camera.h"

namespace qm::lamp_grid_test {
namespace {

constexpr float NO_ROOM = 1000000.0f;

void lamp_set(LampFrame* f, int i, Vec3 p, float radius, Vec3 room_min = {-NO_ROOM, -NO_ROOM, -NO_ROOM},
              Vec3 room_max = {NO_ROOM, NO_ROOM, NO_ROOM}) {
  const float pos[4] = {p.x, p.y, p.z, radius};
  const float lo[3] = {room_min.x, room_min.y, room_min.z};
  const float hi[3] = {room_max.x, room_max.y, room_max.z};
  for (int a = 0; a < 4; ++a) {
    f->position[i][a] = pos[a];
    f->color[i][a] = a < 3 ? 1.0f : 0.0f;
    f->room_min[i][a] = a < 3 ? lo[a] : 0.0f;
    f->room_max[i][a] = a < 3 ? hi[a] : 0.0f;
  }
}

// Whether lamp i gives p any light, with the shaders' own test.
bool lamp_lights(const LampFrame& f, int i, Vec3 p) {
  const float q[3] = {p.x, p.y, p.z};
  for (int a = 0; a < 3; ++a) {
    if (q[a] < f.room_min[i][a] || q[a] > f.room_max[i][a]) return false;
  }
  const float dx = f.position[i][0] - p.x;
  const float dy = f.position[i][1] - p.y;
  const float dz = f.position[i][2] - p.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  return 1.0f - d / std::max(f.position[i][3], 1.0f) > 0.0f;
}

Mat4 view_projection(Vec3 eye, float pitch, float yaw) {
  CameraView v;
  v.eye = eye;
  v.pitch = pitch;
  v.yaw = yaw;
  WorldVertexUniforms vu;
  world_uniforms(v, &vu, nullptr);
  return vu.view_projection;
}

struct Rng {
  uint32_t s = 12345u;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

// A village's worth of lamps of every kind: in rooms, kept to none, small
// (a radius under 1 counts as 1) and large, with garbage in the slots from
// the count on; and views from inside and outside the lamps' spread.
TEST(LampGrid, EveryLampThatLightsAPointIsAmongItsBits) {
  Rng rng;
  int lit_points = 0;
  for (int frame = 0; frame < 40; ++frame) {
    LampFrame f;
    const int count = 1 + frame % 32;
    f.count = static_cast<float>(count);
    for (int i = 0; i < LAMP_SLOTS; ++i) {
      const Vec3 p{rng.next(-1500, 1500), rng.next(-1500, 1500), rng.next(-200, 900)};
      const float radius = i % 9 == 0 ? rng.next(0.0f, 1.0f) : rng.next(40, 700);
      if (i % 3 == 0) {
        const Vec3 lo{p.x - rng.next(0, 300), p.y - rng.next(0, 300), p.z - rng.next(0, 150)};
        const Vec3 hi{p.x + rng.next(0, 300), p.y + rng.next(0, 300), p.z + rng.next(0, 300)};
        lamp_set(&f, i, p, radius, lo, hi);
      } else {
        lamp_set(&f, i, p, radius);
      }
    }
    const Vec3 eye{rng.next(-2500, 2500), rng.next(-2500, 2500), rng.next(0, 800)};
    const float pitch = rng.next(-60, 60);
    const float yaw = rng.next(-180, 180);
    const Mat4 vp = view_projection(eye, pitch, yaw);
    LampGrid grid;
    lamp_grid_build(f, vp, &grid);
    EXPECT_TRUE(guard_lamp_grid_ok(grid, f)) << "frame " << frame;
    for (int k = 0; k < 4000; ++k) {
      // Points in front of the eye, in and just past the view, near lamps.
      const int near = static_cast<int>(rng.next(0, static_cast<float>(count)));
      const float r = std::max(f.position[near][3], 1.0f);
      const Vec3 p{f.position[near][0] + rng.next(-r, r), f.position[near][1] + rng.next(-r, r),
                   f.position[near][2] + rng.next(-r, r)};
      // Only what can be drawn: between the near and far planes, on screen.
      const float w = vp.m[3] * p.x + vp.m[7] * p.y + vp.m[11] * p.z + vp.m[15];
      const float x = (vp.m[0] * p.x + vp.m[4] * p.y + vp.m[8] * p.z + vp.m[12]) / w;
      const float y = (vp.m[1] * p.x + vp.m[5] * p.y + vp.m[9] * p.z + vp.m[13]) / w;
      if (w < WORLD_NEAR || w > WORLD_FAR || std::fabs(x) > 1.0f || std::fabs(y) > 1.0f) continue;
      const uint32_t bits = lamp_grid_bits(grid, p);
      for (int i = 0; i < count; ++i) {
        if (!lamp_lights(f, i, p)) continue;
        ++lit_points;
        EXPECT_TRUE((bits >> i) & 1u) << "frame " << frame << " lamp " << i << " at " << p.x << " " << p.y << " " << p.z;
      }
      const uint32_t beyond = count >= 32 ? 0u : ~((1u << count) - 1u);
      EXPECT_EQ(bits & beyond, 0u) << "frame " << frame << ": a slot past the count";
    }
  }
  EXPECT_GT(lit_points, 20000);
}

// 32 lamps in a row 400 apart, each reaching 150, seen along the row: a
// point beside one lamp is given that lamp and at most its neighbours, not
// the whole row.
TEST(LampGrid, APointIsGivenOnlyTheLampsNearIt) {
  LampFrame f;
  f.count = 32.0f;
  for (int i = 0; i < 32; ++i) lamp_set(&f, i, Vec3{static_cast<float>(i) * 400.0f, 0.0f, 100.0f}, 150.0f);
  for (float yaw : {0.0f, 20.0f}) {
    const Mat4 vp = view_projection(Vec3{-200.0f, 0.0f, 60.0f}, 5.0f, yaw);
    LampGrid grid;
    lamp_grid_build(f, vp, &grid);
    int seen = 0;
    for (int i = 0; i < 32; ++i) {
      const Vec3 p{static_cast<float>(i) * 400.0f + 100.0f, 30.0f, 0.0f};
      const float w = vp.m[3] * p.x + vp.m[7] * p.y + vp.m[11] * p.z + vp.m[15];
      const float x = (vp.m[0] * p.x + vp.m[4] * p.y + vp.m[8] * p.z + vp.m[12]) / w;
      if (std::fabs(x) > 1.0f) continue;
      ++seen;
      const uint32_t bits = lamp_grid_bits(grid, p);
      EXPECT_TRUE((bits >> i) & 1u) << "yaw " << yaw << " lamp " << i;
      const auto neighbours = static_cast<uint32_t>((7ull << i) >> 1);
      EXPECT_EQ(bits & ~neighbours, 0u) << "yaw " << yaw << " lamp " << i << ": bits " << std::hex << bits;
    }
    EXPECT_GE(seen, 8) << "yaw " << yaw;
  }
}

TEST(LampGrid, EdgeCases) {
  const Mat4 vp = view_projection(Vec3{0, 0, 64}, 0, 0);
  LampGrid grid;
  // No lamp, or none that lights anything: every cell empty.
  LampFrame none;
  lamp_grid_build(none, vp, &grid);
  EXPECT_EQ(lamp_grid_bits(grid, Vec3{100, 0, 0}), 0u);
  LampFrame broken;
  broken.count = 3.0f;
  lamp_set(&broken, 0, Vec3{NAN, 0, 0}, 300.0f);
  lamp_set(&broken, 1, Vec3{100, 0, 0}, INFINITY);
  lamp_set(&broken, 2, Vec3{100, 0, 0}, 300.0f, Vec3{500, 0, 0}, Vec3{400, 10, 10});  // an empty room
  lamp_grid_build(broken, vp, &grid);
  for (uint32_t cell : grid.view.cells) EXPECT_EQ(cell, 0u);
  for (uint32_t cell : grid.columns.cells) EXPECT_EQ(cell, 0u);
  EXPECT_TRUE(guard_lamp_grid_ok(grid, broken));
  // A view-projection with no inverse: the columns still sort the lamps.
  LampFrame two;
  two.count = 2.0f;
  lamp_set(&two, 0, Vec3{0, 0, 0}, 100.0f);
  lamp_set(&two, 1, Vec3{5000, 0, 0}, 100.0f);
  lamp_grid_build(two, Mat4{{0}}, &grid);
  EXPECT_EQ(lamp_grid_bits(grid, Vec3{10, 0, 0}), 1u);
  // The reference grid names every lamp below the count everywhere.
  lamp_grid_whole(two, vp, &grid);
  EXPECT_EQ(lamp_grid_bits(grid, Vec3{-3000, 7000, 5}), 3u);
  EXPECT_TRUE(guard_lamp_grid_ok(grid, two));
  // The guard: a cell naming a slot past the count, or a row that isn't a
  // number, leaves the frame's world out.
  LampGrid bad = grid;
  bad.view.cells[5] |= 1u << 2;
  EXPECT_FALSE(guard_lamp_grid_ok(bad, two));
  bad = grid;
  bad.columns.cells[7] |= 1u << 31;
  EXPECT_FALSE(guard_lamp_grid_ok(bad, two));
  bad = grid;
  bad.view.depth[2] = NAN;
  EXPECT_FALSE(guard_lamp_grid_ok(bad, two));
  bad = grid;
  bad.columns.scale[0] = INFINITY;
  EXPECT_FALSE(guard_lamp_grid_ok(bad, two));
  LampFrame full;
  full.count = 32.0f;
  lamp_grid_whole(full, vp, &grid);
  EXPECT_EQ(lamp_grid_bits(grid, Vec3{0, 0, 0}), 0xFFFFFFFFu);
  EXPECT_TRUE(guard_lamp_grid_ok(grid, full));
}

}  // namespace
}  // namespace qm::lamp_grid_test
