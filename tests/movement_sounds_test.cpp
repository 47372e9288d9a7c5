#include "audio/movement_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/vitals.h"

namespace qm {
namespace {

constexpr uint64_t SECOND = 1000000000ull;

TEST(DamageSounds, AHitIsMoreThanAHundredthLost) {
  struct Case {
    const char* name;
    float previous, health;
    uint8_t cause;
    bool dead;
    int32_t hurt;
    bool ringing, rattle, drown, hex_hit, hex_death;
  };
  const Case cases[] = {
      {"exactly 0.01 less", 1.0f, 0.99f, DAMAGE_STICK, false, HURT_NONE, false, false, false, false, false},
      {"exactly 0.01 less, high health", 50.0f, 49.99f, DAMAGE_FALL, false, HURT_NONE, false, false, false, false,
       false},
      {"no change", 30.0f, 30.0f, DAMAGE_HEX, true, HURT_NONE, false, false, false, false, false},
      {"healed", 10.0f, 40.0f, DAMAGE_FALL, false, HURT_NONE, false, false, false, false, false},
      {"just over 0.01", 1.0f, 0.989f, DAMAGE_STICK, false, HURT_BODY_HIT, false, false, false, false, false},
      {"stick hit", 100.0f, 75.0f, DAMAGE_STICK, false, HURT_BODY_HIT, false, false, false, false, false},
      {"deadly stick hit", 25.0f, 0.0f, DAMAGE_STICK, true, HURT_BODY_HIT, true, true, false, false, false},
      {"fall that hurt", 100.0f, 80.0f, DAMAGE_FALL, false, HURT_FALL, false, false, false, false, false},
      {"deadly fall", 20.0f, 0.0f, DAMAGE_FALL, true, HURT_FALL_DEATH, false, true, false, false, false},
      {"a rule's kill: no cry", 100.0f, 0.0f, DAMAGE_RULE, true, HURT_NONE, false, false, false, false, false},
      {"drowning", 100.0f, 90.0f, DAMAGE_DROWN, false, HURT_NONE, false, false, true, false, false},
      {"drowned", 10.0f, 0.0f, DAMAGE_DROWN, true, HURT_NONE, false, true, true, false, false},
      {"Hex hit", 100.0f, 97.0f, DAMAGE_HEX, false, HURT_NONE, false, false, false, true, false},
      {"Hex death", 3.0f, 0.0f, DAMAGE_HEX, true, HURT_NONE, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hurt_sound(c.previous, c.health, c.cause, c.dead), c.hurt) << c.name;
    EXPECT_EQ(ear_ringing(c.previous, c.health, c.cause, c.dead), c.ringing) << c.name;
    EXPECT_EQ(death_rattle(c.previous, c.health, c.cause, c.dead), c.rattle) << c.name;
    EXPECT_EQ(drown_sound(c.previous, c.health, c.cause), c.drown) << c.name;
    EXPECT_EQ(hex_hit_sound(c.previous, c.health, c.cause, c.dead), c.hex_hit) << c.name;
    EXPECT_EQ(hex_death_sound(c.previous, c.health, c.cause, c.dead), c.hex_death) << c.name;
  }
}

TEST(DamageSounds, DeathCriesByVoice) {
  const int32_t expect[][2] = {{-1, -1}, {-7, -1}, {0, 253}, {1, 259}, {2, 253}, {3, 259}};
  for (const auto& e : expect) EXPECT_EQ(death_rattle_first(e[0]), e[1]) << e[0];
}

TEST(DamageSounds, HexHitsSoundAtMostOncePerGap) {
  uint64_t last = 0;
  EXPECT_TRUE(hex_hit_sound_due(last, 0, 3.0f));
  EXPECT_EQ(last, 1u) << "a sound at time 0 is kept as 1, as 0 means never";
  EXPECT_FALSE(hex_hit_sound_due(last, 2 * SECOND, 3.0f));
  EXPECT_EQ(last, 1u);
  EXPECT_TRUE(hex_hit_sound_due(last, 3 * SECOND + 1, 3.0f));
  EXPECT_EQ(last, 3 * SECOND + 1);
  EXPECT_FALSE(hex_hit_sound_due(last, 6 * SECOND, 3.0f)) << "one nanosecond short";
  EXPECT_TRUE(hex_hit_sound_due(last, 6 * SECOND + 1, 3.0f)) << "exactly the gap later";

  for (const float gap : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    uint64_t l = 0;
    for (uint64_t now = 5; now < 10; ++now) EXPECT_TRUE(hex_hit_sound_due(l, now, gap)) << gap << " at " << now;
  }
}

TEST(DamageSounds, TheRingingIsHeardByTheVictimEvenAfterTheViewMovedOn) {
  struct Case {
    uint32_t listener, previous, player;
    bool heard;
  };
  const Case cases[] = {{3, 3, 3, true},         {5, 3, 3, true},           {3, 5, 3, true},
                        {5, 6, 3, false},        {0xFFFFFFFFu, 3, 3, true}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
                        {0, 0xFFFFFFFFu, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ear_ringing_heard(c.listener, c.previous, c.player), c.heard)
        << c.listener << " " << c.previous << " " << c.player;
  }
}

// The roll, written out from its rule.
float roll_of(uint32_t tick, uint32_t id) {
  uint32_t h = (id * 0x85EBCA6Bu + 0xC10EDA53u) ^ (tick * 0x9E3779B1u);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  return static_cast<float>((h >> 8) ^ (h >> 24)) / 16777216.0f;
}

TEST(JumpVoiceRoll, AFixedRollInTheUnitRange) {
  const uint32_t ticks[] = {0, 1, 4000, 0xFFFFFFFFu};
  const uint32_t ids[] = {0, 1, 63, 0xFFFFFFFEu};
  for (uint32_t t : ticks) {
    for (uint32_t id : ids) EXPECT_EQ(jump_voice_roll(t, id), roll_of(t, id)) << t << " " << id;
  }
  int below = 0;
  for (uint32_t t = 0; t < 10000; ++t) {
    const float r = jump_voice_roll(t, 7);
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    below += r < 0.75f;
  }
  EXPECT_NEAR(below, 7500, 300) << "the default chance says a line on about three jumps in four";
}

}  // namespace
}  // namespace qm
