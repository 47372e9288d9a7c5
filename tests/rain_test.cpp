// The rain cover of box worlds and the rain and snow fields over it: how many
// drops are tried, where none may fall, slant and drift, splashes and
// settling puffs near the eye, and that equal inputs give equal pieces.
#include "presentation/rain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "tests/box_world.h"

namespace qm::rain_test {
namespace {

using test::Box;
using test::world_of;

bool same(const RainPiece& a, const RainPiece& b) {
  return a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.centre.z == b.centre.z && a.half.x == b.half.x &&
         a.half.y == b.half.y && a.half.z == b.half.z && a.width == b.width && a.alpha == b.alpha &&
         a.splash == b.splash;
}
bool same(const SnowPiece& a, const SnowPiece& b) {
  return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z && a.size == b.size && a.alpha == b.alpha &&
         a.settle == b.settle;
}
// How many of the first n pieces differ.
template <typename Piece>
int differing(const std::vector<Piece>& a, const std::vector<Piece>& b, uint32_t n) {
  int d = 0;
  for (uint32_t i = 0; i < n; ++i) d += !same(a[i], b[i]);
  return d;
}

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

// The share and the count give the number of tries: the same pieces as the
// tries they come to asked for plainly, as every try is the same drop or
// flake whatever the settings around it.
TEST(RainBuild, ShareAndCountComeToTheirTriesForRainAndSnow) {
  const RainCover c = yard();
  struct Case {
    float share, count;  // asked for
    float tries;         // what they come to, asked for with share 1
  };
  const Case cases[] = {{0.5f, 5000, 2500}, {0.5f, 4999, 2500}, {1, 9000, 8000}, {2, 3000, 3000}, {0.25f, 9000, 2000}};
  std::vector<RainPiece> rain(9000), rain_want(9000);
  std::vector<SnowPiece> snow(9000), snow_want(9000);
  const Vec3 eye{-200, 0, 100};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "share " << k.share << " count " << k.count);
    RainVars rv, rv_want;
    rv.share = k.share;
    rv.count = k.count;
    rv_want.count = k.tries;
    const uint32_t n = rain_build(c, rv, eye, 4.5f, rain.data(), 9000);
    ASSERT_EQ(n, rain_build(c, rv_want, eye, 4.5f, rain_want.data(), 9000));
    EXPECT_GT(n, 0u);
    EXPECT_EQ(differing(rain, rain_want, n), 0);
    SnowVars sv, sv_want;
    sv.share = k.share;
    sv.count = k.count;
    sv_want.count = k.tries;
    const uint32_t m = snow_build(c, sv, eye, 4.5f, snow.data(), 9000);
    ASSERT_EQ(m, snow_build(c, sv_want, eye, 4.5f, snow_want.data(), 9000));
    EXPECT_GT(m, 0u);
    EXPECT_EQ(differing(snow, snow_want, m), 0);
  }
}

// Open ground inside the grid: two floors with a gap of four columns
// between them, and a row of open columns along their far side.
TEST(RainBuild, NothingFallsOrLandsWhereNothingCovers) {
  const RainCover c = cover_of({{{0, 0, -16}, {64, 64, 0}}, {{192, 0, -16}, {256, 64, 0}}});
  ASSERT_EQ(c.cols, 9);
  ASSERT_EQ(c.rows, 3);
  ASSERT_EQ(rain_cover_at(c, 100, 30), RAIN_NO_COVER);
  // A little slack for the rounding of centre + half.
  const auto covered = [](float x, float y) {
    const float e = 0.01f;
    return y > -e && y < 64 + e && ((x > -e && x < 64 + e) || (x > 192 - e && x < 256 + e));
  };
  std::vector<RainPiece> rain(8000);
  std::vector<SnowPiece> snow(8000);
  RainVars rv;
  rv.radius = 300;
  rv.splash_time = 1.0f;  // many splashes, so that one out of place would show
  SnowVars sv;
  sv.radius = 300;
  sv.settle_time = 2.0f;
  int drops = 0, splashes = 0, flakes = 0, puffs = 0;
  for (float t : {0.5f, 3.25f, 9.0f}) {
    const Vec3 eye{128, 32, 40};
    const uint32_t n = rain_build(c, rv, eye, t, rain.data(), 8000);
    for (uint32_t i = 0; i < n; ++i) {
      // A streak's lower end and a splash's centre stand over where it falls.
      const Vec3 low{rain[i].centre.x + rain[i].half.x, rain[i].centre.y + rain[i].half.y, 0};
      EXPECT_TRUE(covered(low.x, low.y)) << low.x << " " << low.y << (rain[i].splash ? " splash" : " drop");
      (rain[i].splash ? splashes : drops)++;
    }
    const uint32_t m = snow_build(c, sv, eye, t, snow.data(), 8000);
    for (uint32_t i = 0; i < m; ++i) {
      EXPECT_TRUE(covered(snow[i].pos.x, snow[i].pos.y)) << snow[i].pos.x << " " << snow[i].pos.y;
      (snow[i].settle ? puffs : flakes)++;
    }
  }
  EXPECT_GT(drops, 0);
  EXPECT_GT(splashes, 0);
  EXPECT_GT(flakes, 0);
  EXPECT_GT(puffs, 0);
}

// A splash lives its splash_time from the moment its drop lands, a settling
// puff its settle_time: each grows over that time (a splash from 1.5 to 4.5,
// a puff from 2 to 8) and a longer time holds more of them at once; nearer
// than the near distance only.
TEST(RainBuild, SplashesAndPuffsLiveTheirTimeNearTheEye) {
  const RainCover c = yard();
  const Vec3 eye{-200, 0, 100};
  std::vector<RainPiece> rain(8000);
  std::vector<SnowPiece> snow(8000);
  int last_splashes = -1, last_puffs = -1;
  for (float time : {0.02f, 0.08f, 0.3f}) {
    SCOPED_TRACE(time);
    RainVars rv;
    rv.splash_time = time;
    SnowVars sv;
    sv.settle_time = time * 4.0f;
    int splashes = 0, puffs = 0;
    for (float t : {1.0f, 2.5f, 6.0f}) {
      const uint32_t n = rain_build(c, rv, eye, t, rain.data(), 8000);
      for (uint32_t i = 0; i < n; ++i) {
        if (!rain[i].splash) continue;
        ++splashes;
        EXPECT_GE(rain[i].width, 1.5f);
        EXPECT_LT(rain[i].width, 4.5f);
        EXPECT_GT(rain[i].alpha, 0.0f);
      }
      const uint32_t m = snow_build(c, sv, eye, t, snow.data(), 8000);
      for (uint32_t i = 0; i < m; ++i) {
        if (!snow[i].settle) continue;
        ++puffs;
        EXPECT_GE(snow[i].size, 2.0f);
        EXPECT_LT(snow[i].size, 8.0f);
        EXPECT_GT(snow[i].alpha, 0.0f);
      }
    }
    EXPECT_GT(splashes, last_splashes);
    EXPECT_GT(puffs, last_puffs);
    last_splashes = splashes;
    last_puffs = puffs;
  }
  RainVars rv;
  rv.splash_near = 0;
  SnowVars sv;
  sv.settle_near = 0;
  const uint32_t n = rain_build(c, rv, eye, 2.5f, rain.data(), 8000);
  for (uint32_t i = 0; i < n; ++i) EXPECT_FALSE(rain[i].splash);
  const uint32_t m = snow_build(c, sv, eye, 2.5f, snow.data(), 8000);
  for (uint32_t i = 0; i < m; ++i) EXPECT_FALSE(snow[i].settle);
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

// The first tries of a field over open ground (a floor with its top at 0),
// worked out by hand from the rule: each try's keys through the hash, the
// tile copy nearest the eye, the fall, the fade. A wrong key or constant
// moves the pieces. Rain's eighth try and snow's fourth and sixth lie
// farther than the radius.
struct Golden {
  bool landed;  // a splash or a settling puff
  float x, y, z, width, alpha;
};

TEST(RainBuild, TheFirstPiecesOfAFieldAreTheRulesOwn) {
  const RainCover c = cover_of({{{-4096, -4096, -16}, {4096, 4096, 0}}});
  const Vec3 eye{0, 0, 100};
  const Golden rain_want[] = {
      {true, 485.416f, -111.792f, 1.000f, 3.6907f, 0.2158f},
      {false, 325.886f, 704.158f, 259.670f, 0.6000f, 0.1251f},
      {false, 167.033f, 428.605f, 168.316f, 0.6000f, 0.3675f},
      {false, 337.343f, 502.190f, 494.725f, 0.6000f, 0.2713f},
      {false, -742.240f, 196.968f, 613.425f, 0.6376f, 0.1302f},
      {false, 341.033f, -169.644f, 566.741f, 0.6000f, 0.4096f},
      {false, -218.794f, 209.973f, 142.494f, 0.6000f, 0.4435f},
  };
  RainVars rv;
  rv.count = 8;
  RainPiece rain[8];
  ASSERT_EQ(rain_build(c, rv, eye, 4.0f, rain, 8), std::size(rain_want));
  for (size_t i = 0; i < std::size(rain_want); ++i) {
    const Golden& g = rain_want[i];
    const RainPiece& p = rain[i];
    EXPECT_EQ(p.splash, g.landed) << i;
    EXPECT_NEAR(p.centre.x, g.x, 0.01f) << i;
    EXPECT_NEAR(p.centre.y, g.y, 0.01f) << i;
    EXPECT_NEAR(p.centre.z, g.z, 0.01f) << i;
    EXPECT_NEAR(p.width, g.width, 0.001f) << i;
    EXPECT_NEAR(p.alpha, g.alpha, 0.001f) << i;
    // Slanted 0.2 toward yaw 35, 40 long.
    EXPECT_NEAR(p.half.x, g.landed ? 0.0f : 3.2130f, 0.001f) << i;
    EXPECT_NEAR(p.half.y, g.landed ? 0.0f : 2.2498f, 0.001f) << i;
    EXPECT_NEAR(p.half.z, g.landed ? 0.0f : -19.6116f, 0.001f) << i;
  }

  const Golden snow_want[] = {
      {false, -219.330f, -391.241f, 59.024f, 3.1776f, 0.6013f},
      {false, 320.222f, 780.637f, 723.487f, 2.4766f, 0.0423f},
      {false, -36.049f, -432.891f, 256.143f, 2.6302f, 0.6136f},
      {true, 74.747f, -40.656f, 1.000f, 2.6030f, 0.8995f},
      {false, -261.187f, -850.247f, 649.277f, 2.0410f, 0.0160f},
      {false, 160.182f, -524.644f, 430.015f, 2.2909f, 0.5028f},
  };
  SnowVars sv;
  sv.count = 8;
  SnowPiece snow[8];
  ASSERT_EQ(snow_build(c, sv, eye, 4.5f, snow, 8), std::size(snow_want));
  for (size_t i = 0; i < std::size(snow_want); ++i) {
    const Golden& g = snow_want[i];
    const SnowPiece& p = snow[i];
    EXPECT_EQ(p.settle, g.landed) << i;
    EXPECT_NEAR(p.pos.x, g.x, 0.01f) << i;
    EXPECT_NEAR(p.pos.y, g.y, 0.01f) << i;
    EXPECT_NEAR(p.pos.z, g.z, 0.01f) << i;
    EXPECT_NEAR(p.size, g.width, 0.001f) << i;
    EXPECT_NEAR(p.alpha, g.alpha, 0.001f) << i;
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
  // Equal inputs, equal flakes in equal order; output stops at max.
  std::vector<SnowPiece> b(8000);
  ASSERT_EQ(snow_build(c, v, eye, 5.5f, b.data(), 8000), n);
  EXPECT_EQ(differing(a, b, n), 0);
  EXPECT_EQ(snow_build(c, v, eye, 5.5f, b.data(), 50), 50u);
  EXPECT_EQ(differing(a, b, 50), 0);
  EXPECT_EQ(snow_build(c, v, eye, 5.5f, b.data(), 0), 0u);

  v.speed = 0.5f;
  EXPECT_EQ(snow_build(c, v, eye, 5.5f, a.data(), 8000), 0u);
}

}  // namespace
}  // namespace qm::rain_test
