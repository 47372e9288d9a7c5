/*
 * Pins the round-by-round weather rotation. A helper replays rounds the way the server does: it
 * asks weather_rotation_pick for each round, then bumps the turn counter on special rounds. It
 * spells each pick as a word so it can be compared with an expected sequence. Further cases pin
 * which rounds are special, picks at arbitrary turn values including the counter's top, and the
 * word for each weather value.
 */
#include "sim/weather_rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qm::weather_rotation_test {
namespace {

// Rounds 1..n with the server's turn counter, as the server runs them.
std::string rotation(uint8_t weathers, bool summer_night, int rounds) {
  std::string out;
  uint32_t turn = 0;
  for (int round = 1; round <= rounds; ++round) {
    // The pick sees the turn as it stood before this round. The counter moves only afterwards, and
    // only on special rounds, so odd rounds never advance the rotation.
    const uint16_t pick = weather_rotation_pick(round, turn, weathers, summer_night);
    if (weather_rotation_is_special(round, weathers)) turn += 1;
    if (!out.empty()) out += ", ";
    out += weather_round_word(static_cast<Weather>(pick & 0xFF));
    out += (pick & WEATHER_PICK_NIGHT) ? " night" : " day";
    // Only the low byte (the weather) and the night flag may be set in a pick; any other bit fails
    // the round it came from.
    EXPECT_EQ(pick & ~(0xFF | WEATHER_PICK_NIGHT), 0) << round;
  }
  return out;
}

TEST(WeatherRotation, Sequences) {
  struct Case {
    uint8_t weathers;
    bool summer_night;
    const char* sequence;
  };
  // Sets are bitmasks with summer 1, wind 2, winter 4 and rain 8, as the weather name tests read
  // them. Odd rounds come out sunny. Even rounds step through the set's other weathers, by day on
  // the first pass and by night on the second. A set of 0 or of summer alone has no even-round
  // weather, and 255 behaves like 15.
  const Case cases[] = {
      {15, true,
       "sunny day, storm day, sunny night, snow day, sunny night, rain day, sunny day, storm night, sunny day, "
       "snow night, sunny day, rain night, sunny day, storm day"},
      {15, false,
       "sunny day, storm day, sunny day, snow day, sunny day, rain day, sunny day, storm night, sunny day, "
       "snow night, sunny day, rain night, sunny day, storm day"},
      {9, true, "sunny day, rain day, sunny day, rain night, sunny day, rain day, sunny day, rain night"},
      {10, true, "sunny day, storm day, sunny night, rain day, sunny day, storm night, sunny day, rain night, "
                 "sunny day, storm day"},
      {1, true, "sunny day, sunny day, sunny day, sunny day"},
      {0, true, "sunny day, sunny day, sunny day, sunny day"},
      {255, true, "sunny day, storm day, sunny night, snow day"},
  };
  for (const Case& c : cases) {
    // One more round than there are commas in the expected text, so each case runs exactly as many
    // rounds as it lists.
    const int rounds = static_cast<int>(std::count(c.sequence, c.sequence + std::strlen(c.sequence), ',')) + 1;
    EXPECT_EQ(rotation(c.weathers, c.summer_night, rounds), c.sequence)
        << "weathers " << int(c.weathers) << " summer_night " << c.summer_night;
  }
}

TEST(WeatherRotation, SpecialRounds) {
  EXPECT_TRUE(weather_rotation_is_special(0, 2));   // round 0 counts as even
  EXPECT_TRUE(weather_rotation_is_special(-2, 8));
  EXPECT_FALSE(weather_rotation_is_special(3, 15));
  EXPECT_FALSE(weather_rotation_is_special(-3, 15));
  EXPECT_FALSE(weather_rotation_is_special(2, 1));  // summer alone never moves the turn
  EXPECT_FALSE(weather_rotation_is_special(2, 0));
  EXPECT_TRUE(weather_rotation_is_special(2, 4));
}

TEST(WeatherRotation, PicksAtAnyTurn) {
  // The turn runs on across matches, so a match may begin mid-rotation.
  EXPECT_EQ(weather_rotation_pick(2, 5, 15, true), WEATHER_RAIN | WEATHER_PICK_NIGHT);
  EXPECT_EQ(weather_rotation_pick(2, 6, 15, true), WEATHER_WIND);
  EXPECT_EQ(weather_rotation_pick(1, 7, 15, true), WEATHER_SUMMER);  // round 1 is always by day
  EXPECT_EQ(weather_rotation_pick(-1, 1, 15, true), WEATHER_SUMMER);
  EXPECT_EQ(weather_rotation_pick(5, 0xFFFFFFFFu, 2, true), WEATHER_SUMMER);  // (turn - 1) / 1 is even, turn odd
  // Turn 0xFFFFFFFF holds the counter at its top. With wind the only special, pass 0xFFFFFFFF is
  // odd, so the even round 4 falls by night.
  EXPECT_EQ(weather_rotation_pick(4, 0xFFFFFFFFu, 2, true), WEATHER_WIND | WEATHER_PICK_NIGHT);
}

TEST(WeatherRotation, RoundWords) {
  struct Case {
    uint8_t weather;
    const char* word;
  };
  // Values past the four named weathers all read as a question mark, up to the byte's top.
  const Case cases[] = {{0, "sunny"}, {1, "storm"}, {2, "snow"}, {3, "rain"}, {4, "?"}, {7, "?"}, {255, "?"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(weather_round_word(static_cast<Weather>(c.weather)), c.word) << int(c.weather);
  }
}

}  // namespace
}  // namespace qm::weather_rotation_test
