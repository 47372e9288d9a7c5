/*
 * Checks the pay and kill-feed helpers: the survival share of a round's amount, the capped
 * win-streak bonus, the pay and last-Troll messages, the ring of death notices and the choice of
 * streak sound. Most tests feed a table of inputs to one function and compare each output. The
 * death-notice tests instead keep one heap-allocated DeathNotices and check its slots, serials and
 * names after each add.
 */
#include "sim/round_pay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "sim/vitals.h"

namespace qm::round_pay_test {
namespace {

// Reads a fixed name field up to its first zero byte.
std::string name_of(const std::array<char, 32>& field) { return std::string(field.data()); }

TEST(RoundPay, SurvivalPaysTheShareOfTheChaseLived) {
  struct Case { const char* what; int32_t amount; bool alive; uint32_t death, chase, now; int32_t pay; };
  // Fields are amount, alive, death tick, chase start, now and the wanted pay. A dead participant
  // gets (death - chase) / (now - chase) of the amount, capped at all of it. Halfway is
  // (300-100)/(500-100) = 0.5 of 40 = 20, and a third is 100/300 of 45 = 15. The pay is 0 when
  // death is not after the chase start, the chase start is 0 or now is not after it.
  const Case cases[] = {
      {"alive: all, even without a chase", 60, true, 0, 0, 500, 60},
      {"dead before the chase", 40, false, 90, 100, 500, 0},
      {"dead on the chase's first tick", 40, false, 100, 100, 500, 0},
      {"no chase yet", 40, false, 90, 0, 500, 0},
      {"now not after the chase", 40, false, 120, 200, 200, 0},
      {"halfway", 40, false, 300, 100, 500, 20},
      {"12.5 rounds away from zero", 25, false, 300, 100, 500, 13},
      {"a third", 45, false, 200, 100, 400, 15},
      {"died after now still caps at all", 40, false, 900, 100, 500, 40},
      {"negative amounts round away from zero", -25, false, 300, 100, 500, -13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(survival_pay(c.amount, c.alive, c.death, c.chase, c.now), c.pay) << c.what;
  }
}

TEST(RoundPay, StreakPayIsCapped) {
  struct Case { int32_t per_win, most, streak, pay; };
  const int32_t big = std::numeric_limits<int32_t>::max();
  // Pay is per_win times streak, capped at most. Any non-positive factor or cap gives 0. 1<<30
  // times 4 is 2^32, past int32, yet the result is still the 16000 cap.
  const Case cases[] = {
      {20, 100, 3, 60},   {20, 100, 7, 100}, {20, -5, 3, 0},       {20, 100, 0, 0},
      {20, 100, -4, 0},   {-20, 100, 3, 0},  {0, 100, 9, 0},
      // A product past 32 bits still meets the cap instead of wrapping.
      {1 << 30, 16000, 4, 16000},           {big, big, big, big},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(streak_pay(c.per_win, c.most, c.streak), c.pay) << c.per_win << " " << c.most << " " << c.streak;
  }
}

TEST(RoundPay, Words) {
  struct Case { int32_t survival, bonus, streak; const char* text; };
  // Each part shows only when positive. The streak reads "1 win", or "N wins in a row" for more.
  // With nothing positive the text is empty, even with a streak of 5.
  const Case cases[] = {
      {60, 0, 0, "Round pay: +$60 for staying alive"},
      {13, 40, 2, "Round pay: +$13 for staying alive, +$40 while the Trolls hold (2 wins in a row)"},
      {0, 20, 1, "Round pay: +$20 while the Trolls hold (1 win)"},
      {0, 0, 5, ""},
      {-5, -1, 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(round_pay_words(c.survival, c.bonus, c.streak), c.text);

  struct Troll { int32_t medicine, smoke; const char* text; };
  // Only positive item counts are listed, Medicine before Smoke bomb. With none, the sentence
  // stops after "Troll".
  const Troll trolls[] = {
      {1, 2, "You are the last Troll: you got 1 Medicine, 2 Smoke bomb"},
      {0, 1, "You are the last Troll: you got 1 Smoke bomb"},
      {3, 0, "You are the last Troll: you got 3 Medicine"},
      {0, 0, "You are the last Troll"},
      {-1, 0, "You are the last Troll"},
  };
  for (const Troll& t : trolls) EXPECT_EQ(last_troll_words(t.medicine, t.smoke), t.text);
}

TEST(DeathNotices, StartEmptyAndRecordADeath) {
  auto feed = std::make_unique<DeathNotices>();
  EXPECT_EQ(feed->count, 0u);
  // A fresh feed has every slot blank: no killer, serial 0 and an empty killer name.
  for (const DeathNotice& n : feed->entries) {
    EXPECT_EQ(n.killer, NO_KILLER);
    EXPECT_EQ(n.serial, 0u);
    EXPECT_EQ(n.killer_name[0], 0);
  }

  // Arguments are tick, cause, killer id, killer team, killer name, victim id, victim team and
  // victim name. The first add fills slot 0 with serial 1.
  DeathNotice& n = death_notice_add(*feed, 77, DAMAGE_STICK, 3, TEAM_HUNTERS, "Ada", 0, TEAM_TROLLS, "Bo");
  EXPECT_EQ(&n, &feed->entries[0]);
  EXPECT_EQ(feed->count, 1u);
  EXPECT_EQ(n.serial, 1u);
  EXPECT_EQ(n.tick, 77u);
  EXPECT_EQ(n.cause, DAMAGE_STICK);
  EXPECT_EQ(n.killer, 3u);
  EXPECT_EQ(n.killer_team, TEAM_HUNTERS);
  EXPECT_EQ(name_of(n.killer_name), "Ada");
  EXPECT_EQ(n.victim, 0u);
  EXPECT_EQ(n.victim_team, TEAM_TROLLS);
  EXPECT_EQ(name_of(n.victim_name), "Bo");
  // Sound and streak are set by the caller after the add.
  n.sound = 2;
  n.streak = 2;

  // Nobody killed: the caller's killer team and name are ignored.
  DeathNotice& fall =
      death_notice_add(*feed, 80, DAMAGE_FALL, NO_KILLER, TEAM_HUNTERS, "Ada", 5, TEAM_TROLLS, "Cy");
  EXPECT_EQ(fall.killer_team, TEAM_NONE);
  EXPECT_EQ(fall.killer_name, (std::array<char, 32>{}));
  // The new notice starts with sound and streak at zero, although the one before set them.
  EXPECT_EQ(fall.sound, 0);
  EXPECT_EQ(fall.streak, 0);
}

TEST(DeathNotices, NamesAreCutAt31Bytes) {
  auto feed = std::make_unique<DeathNotices>();
  const std::string forty(40, 'x');
  // A 31-byte name with a two-byte letter across the cut: cut mid-letter.
  const std::string across = std::string(30, 'a') + "\xC3\xA9" + "z";
  // The cut keeps the first 31 bytes, so the killer name ends on the first byte of the two-byte
  // letter and loses the trailing "z".
  const DeathNotice& n = death_notice_add(*feed, 1, DAMAGE_STICK, 1, TEAM_HUNTERS, across, 2, TEAM_TROLLS, forty);
  EXPECT_EQ(name_of(n.victim_name), std::string(31, 'x'));
  // The last byte of the field holds the terminator.
  EXPECT_EQ(n.victim_name[31], 0);
  EXPECT_EQ(name_of(n.killer_name), std::string(30, 'a') + "\xC3");

  // A shorter name later in the same slot leaves no tail of the old one.
  for (int k = 0; k < 31; ++k) death_notice_add(*feed, 2, DAMAGE_RULE, NO_KILLER, TEAM_NONE, "", 2, TEAM_TROLLS, "v");
  const DeathNotice& again = death_notice_add(*feed, 3, DAMAGE_RULE, NO_KILLER, TEAM_NONE, "", 2, TEAM_TROLLS, "y");
  EXPECT_EQ(&again, &feed->entries[0]);
  // The whole field is rewritten: "y" followed by zeros only.
  EXPECT_EQ(again.victim_name, (std::array<char, 32>{'y'}));
}

TEST(DeathNotices, RingOf32WithRunningSerials) {
  auto feed = std::make_unique<DeathNotices>();
  // Thirty-three adds go round the 32 slots once, landing the 33rd in slot 0. The slot is (serial
  // - 1) modulo 32, and count keeps rising past the ring size.
  for (uint32_t k = 1; k <= 33; ++k) {
    DeathNotice& n = death_notice_add(*feed, k, DAMAGE_STICK, 1, TEAM_HUNTERS, "h", 2, TEAM_TROLLS, "t");
    n.sound = 9;
    n.streak = 4;
  }
  EXPECT_EQ(feed->count, 33u);
  EXPECT_EQ(feed->entries[0].serial, 33u);
  EXPECT_EQ(feed->entries[0].tick, 33u);
  EXPECT_EQ(feed->entries[1].serial, 2u);
  EXPECT_EQ(feed->entries[31].serial, 32u);
  // A reused slot starts without the old notice's sound and streak.
  const DeathNotice& next = death_notice_add(*feed, 34, DAMAGE_DROWN, NO_KILLER, TEAM_NONE, "", 2, TEAM_TROLLS, "t");
  EXPECT_EQ(&next, &feed->entries[1]);
  EXPECT_EQ(next.sound, 0);
  EXPECT_EQ(next.streak, 0);
}

TEST(StreakSound, FirstKillThenStreakLevels) {
  struct Case { uint32_t streak; bool first; uint32_t seed; uint8_t sound; };
  // Fields are streak, first kill, seed and wanted sound. A first kill gives 1 whatever the streak
  // or seed. Otherwise streaks 0 and 1 give 0, and 2 and 3 give themselves. From 4 up the seed
  // changes the result: 4 gives 4 with seed 0 but 13 with seed 9.
  const Case cases[] = {
      {9, true, 5, 1},   {0, true, 0, 1},     {1, false, 0, 0},    {0, false, 7, 0},
      {2, false, 99, 2}, {3, false, 99, 3},   {5, false, 27, 11},  {4, false, 0, 4},
      {4, false, 9, 13}, {70000, false, 0xFFFFFFFFu, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(streak_sound(c.streak, c.first, c.seed), c.sound) << c.streak << " " << c.first << " " << c.seed;
  }
}

}  // namespace
}  // namespace qm::round_pay_test
