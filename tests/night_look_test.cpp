// A storm strike's flashes and a firework's fading glow: the two curves the
// session turns into the frame's flash colour.
#include "render/night_look.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qm::night_look_test {
namespace {

TEST(Lightning, StrikeShape) {
  for (uint32_t seed = 0; seed < 2000; seed += 7) {
    EXPECT_EQ(lightning_level(0.0f, seed), 1.0f) << seed;
    EXPECT_EQ(lightning_level(-0.01f, seed), 0.0f) << seed;
    EXPECT_EQ(lightning_level(0.95f, seed), 0.0f) << seed;
    // A first flash and at most three more: count where the level rises out of 0.
    int flashes = 0;
    float before = 0.0f;
    float last_lit = -1.0f;
    for (int i = 0; i <= 950; ++i) {
      const float t = static_cast<float>(i) * 0.001f;
      const float level = lightning_level(t, seed);
      EXPECT_GE(level, 0.0f);
      EXPECT_LE(level, 1.0f);
      if (level > 0.0f && before == 0.0f) ++flashes;
      if (level > 0.0f) last_lit = t;
      before = level;
      EXPECT_EQ(level, lightning_level(t, seed)) << seed << " " << t;
    }
    EXPECT_GE(flashes, 1) << seed;
    EXPECT_LE(flashes, 4) << seed;
    EXPECT_LE(last_lit, 0.9f) << seed;
  }
  // Different seeds strike differently.
  int differ = 0;
  for (uint32_t seed = 1; seed < 50; ++seed) differ += lightning_level(0.3f, seed) != lightning_level(0.3f, seed + 1);
  EXPECT_GT(differ, 10);
}

// Strike 29 worked out by hand, in single precision: a first flash of
// 0.054 s, then flashes at 0.1976 s (0.0952 long, peak 0.6753) and 0.506 s
// (0.1175, 0.813); a fourth at 0.7995 s would end past 0.9 s and is left out.
TEST(Lightning, StrikeWorkedOutByHand) {
  struct Case {
    float t, level;
  };
  const Case cases[] = {
      {0.03f, 0.691138505935669f},   // falling off the first flash
      {0.15f, 0.0f},                 // the gap after it
      {0.22f, 0.637791097164154f},   // in the second
      {0.55f, 0.6991045475006104f},  // in the third
      {0.82f, 0.0f},                 // where the left-out fourth would be
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(lightning_level(c.t, 29), c.level) << c.t;
}

TEST(FireworkGlow, FadesWithTheSquare) {
  struct Case {
    float t, duration, glow;
  };
  const Case cases[] = {{0, 3, 1}, {1.5f, 3, 0.25f}, {3, 3, 0}, {4, 3, 0}, {1, 0, 0}, {-0.1f, 3, 0}, {0, -1, 0}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(firework_glow(c.t, c.duration), c.glow) << c.t << " " << c.duration;
}

}  // namespace
}  // namespace qm::night_look_test
