// The rain cover of box worlds and the rain and snow fields over it: how many
// drops are tried, where none may fall, slant and drift, splashes and
// settling puffs near the eye, and that equal inputs give equal pieces.
#include "presentation/rain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/box_world.h"

namespace qm {
namespace {

using test::Box;
using test::world_of;

RainCover cover_of(const std::vector<Box>& boxes) {
  RainCover c;
  rain_cover_build(world_of(boxes), &c);
  return c;
}

TEST(RainCover, Columns) {
  const RainCover none = cover_of({{{0, 0, 0}, {64, 64, 100}, CONTENTS_LADDER}});
  EXPECT_EQ(none.cols, 0);
  EXPECT_EQ(none.rows, 0);
  EXPECT_EQ(rain_cover_at(none, 10, 10), RAIN_NO_COVER);
  RainPiece rain[16];
  SnowPiece snow[16];
  EXPECT_EQ(rain_build(none, RainVars{}, Vec3{}, 1.0f, rain, 16), 0u);
  EXPECT_EQ(snow_build(none, SnowVars{}, Vec3{}, 1.0f, snow, 16), 0u);

  const RainCover one = cover_of({{{0, 0, 0}, {64, 64, 100}}});
  EXPECT_EQ(one.x0, 0.0f);
  EXPECT_EQ(one.y0, 0.0f);
  ASSERT_EQ(one.cols, 3);
  ASSERT_EQ(one.rows, 3);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const float h = rain_cover_at(one, col * 32.0f + 16.0f, row * 32.0f + 16.0f);
      EXPECT_EQ(h, col < 2 && row < 2 ? 100.0f : RAIN_NO_COVER) << col << " " << row;
    }
  }
  EXPECT_EQ(rain_cover_at(one, -1, 10), RAIN_NO_COVER);
  EXPECT_EQ(rain_cover_at(one, 10, 97), RAIN_NO_COVER);

  // The higher of two wins, whatever their order; water counts like solid.
  const RainCover two = cover_of({{{0, 0, 0}, {64, 64, 100}}, {{0, 0, 150}, {32, 32, 160}, CONTENTS_WATER}});
  EXPECT_EQ(rain_cover_at(two, 16, 16), 160.0f);
  EXPECT_EQ(rain_cover_at(two, 48, 16), 100.0f);
  const RainCover low = cover_of({{{0, 0, 150}, {32, 32, 160}}, {{0, 0, 0}, {64, 64, 100}}});
  EXPECT_EQ(rain_cover_at(low, 16, 16), 160.0f);
  EXPECT_EQ(cover_of({{{-40, 8, 0}, {64, 64, 10}}}).x0, -64.0f);
}

// A wide floor at z 0 with a roof over x 0..512 at z 300.
RainCover yard() { return cover_of({{{-4096, -4096, -16}, {4096, 4096, 0}}, {{0, -4096, 300}, {512, 4096, 316}}}); }

TEST(RainBuild, TriesAndLimits) {
  const RainCover c = yard();
  std::vector<RainPiece> out(9000);
  RainVars v;
  v.radius = 4000;  // every drop's tile copy lies within reach
  v.splash_near = 0;
  struct Case {
    float share, count;
    uint32_t most;  // tries; every try over open ground below the eye's span gives one piece at most
  };
  const Case cases[] = {{0.5f, 5000, 2500}, {1, 9000, 8000}, {2, 3000, 3000}, {0, 5000, 0}};
  for (const Case& c0 : cases) {
    v.share = c0.share;
    v.count = c0.count;
    const uint32_t n = rain_build(c, v, Vec3{0, 0, 100}, 3.0f, out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_LE(n, c0.most) << c0.share << " " << c0.count;
    EXPECT_GE(n, c0.most / 2) << c0.share << " " << c0.count;
  }
  v.share = 1;
  v.count = 5000;
  EXPECT_EQ(rain_build(c, v, Vec3{0, 0, 100}, 3.0f, out.data(), 100), 100u);
  EXPECT_EQ(rain_build(c, v, Vec3{0, 0, 100}, 3.0f, out.data(), 0), 0u);
}

TEST(RainBuild, StreaksSplashesAndSameInputs) {
  const RainCover c = yard();
  RainVars v;
  std::vector<RainPiece> a(8000);
  std::vector<RainPiece> b(8000);
  const Vec3 eye{-200, 0, 100};
  const uint32_t n = rain_build(c, v, eye, 7.25f, a.data(), 8000);
  ASSERT_EQ(rain_build(c, v, eye, 7.25f, b.data(), 8000), n);
  ASSERT_GT(n, 100u);
  int splashes = 0;
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(a[i].centre.x, b[i].centre.x);
    EXPECT_EQ(a[i].alpha, b[i].alpha);
    const float dx = a[i].centre.x - eye.x;
    const float dy = a[i].centre.y - eye.y;
    if (a[i].splash) {
      ++splashes;
      EXPECT_LE(dx * dx + dy * dy, v.splash_near * v.splash_near + 1.0f);
      const bool roof = a[i].centre.x >= 0.0f && a[i].centre.x < 512.0f;
      EXPECT_EQ(a[i].centre.z, roof ? 317.0f : 1.0f);
    } else {
      // The drop's lower end is above the cover where it falls.
      const float x = a[i].centre.x + a[i].half.x;
      const float low = a[i].centre.z + a[i].half.z;
      EXPECT_GE(low, x >= 0.0f && x < 512.0f ? 316.0f : 0.0f);
      EXPECT_GT(a[i].alpha, 0.002f);
    }
  }
  EXPECT_GT(splashes, 0);

  // No slant: straight down, and the field stays where it was.
  v.slant = 0;
  const uint32_t m = rain_build(c, v, eye, 1.0f, a.data(), 8000);
  rain_build(c, v, eye, 2.0f, b.data(), 8000);
  for (uint32_t i = 0; i < m; ++i) {
    if (a[i].splash) continue;
    EXPECT_EQ(a[i].half.x, 0.0f);
    EXPECT_EQ(a[i].half.y, 0.0f);
    EXPECT_LT(a[i].half.z, 0.0f);
  }
  EXPECT_EQ(a[0].centre.x, b[0].centre.x);

  // Outside the grid nothing falls, not even a splash.
  const RainCover small = cover_of({{{0, 0, -16}, {64, 64, 0}}});
  const uint32_t k = rain_build(small, RainVars{}, Vec3{32, 32, 40}, 1.0f, a.data(), 8000);
  for (uint32_t i = 0; i < k; ++i) {
    EXPECT_GE(a[i].centre.x + a[i].half.x, -1.0f);
    EXPECT_LE(a[i].centre.x + a[i].half.x, 97.0f);
  }
}

TEST(SnowBuild, FlakesAndSettling) {
  const RainCover c = yard();
  SnowVars v;
  std::vector<SnowPiece> a(8000);
  const Vec3 eye{-200, 0, 100};
  const uint32_t n = snow_build(c, v, eye, 5.5f, a.data(), 8000);
  ASSERT_GT(n, 100u);
  int settling = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i].settle) {
      ++settling;
      const float dx = a[i].pos.x - eye.x;
      const float dy = a[i].pos.y - eye.y;
      EXPECT_LE(dx * dx + dy * dy, v.settle_near * v.settle_near + 1.0f);
    } else {
      EXPECT_GE(a[i].size, 0.4f);
      EXPECT_GT(a[i].alpha, 0.002f);
    }
  }
  EXPECT_GT(settling, 0);
  v.speed = 0.5f;
  EXPECT_EQ(snow_build(c, v, eye, 5.5f, a.data(), 8000), 0u);
}

}  // namespace
}  // namespace qm
