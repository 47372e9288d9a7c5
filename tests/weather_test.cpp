/*
 * Checks weather names in both directions, and the space-separated word lists that build weather
 * and time bitmasks, including what each parser writes when it fails. Lookups are exact and
 * case-sensitive, with snow as another spelling of winter. For every non-empty mask, the set names
 * parse back to the same set.
 */
#include "core/weather.h"

#include <gtest/gtest.h>

namespace qm::weather_test {
namespace {

TEST(Weather, NamesBothWays) {
  struct Case { const char* text; bool ok; uint8_t weather; };
  const Case cases[] = {
      {"summer", true, WEATHER_SUMMER}, {"wind", true, WEATHER_WIND},
      {"winter", true, WEATHER_WINTER}, {"snow", true, WEATHER_WINTER},
      {"rain", true, WEATHER_RAIN},     {"Rain", false, 0},
      {" rain", false, 0},              {"rain ", false, 0},
      {"", false, 0},                   {"storm", false, 0},
  };
  for (const Case& c : cases) {
    // 77 is a sentinel: a failed lookup must leave the output untouched.
    Weather w = static_cast<Weather>(77);
    EXPECT_EQ(weather_from_name(c.text, &w), c.ok) << c.text;
    EXPECT_EQ(w, c.ok ? c.weather : 77) << c.text;
  }
  Weather snow;
  ASSERT_TRUE(weather_from_name("snow", &snow));
  // The alias parses to winter, and the name written back is the canonical one.
  EXPECT_STREQ(weather_name(snow), "winter");
  EXPECT_STREQ(weather_name(WEATHER_SUMMER), "summer");
  EXPECT_STREQ(weather_name(WEATHER_RAIN), "rain");
  EXPECT_STREQ(weather_name(static_cast<Weather>(7)), "?");
}

TEST(Weather, SetsFromWords) {
  struct Case { const char* text; bool ok; bool written; uint8_t set; };
  // Duplicates fold into one bit, so "winter snow" is 4. An empty or all-space list fails yet
  // still writes 0, while an unknown word fails without writing.
  const Case cases[] = {
      {"winter snow", true, true, 4},
      {"rain wind", true, true, 10},
      {"summer", true, true, 1},
      {"  summer   rain ", true, true, 9},
      {"summer wind winter rain", true, true, 15},
      {"", false, true, 0},
      {"   ", false, true, 0},
      {"wind fog", false, false, 0},
      {"wind\train", false, false, 0},  // a tab is not a separator
  };
  for (const Case& c : cases) {
    // 99 is not a set these four bits can form, so it shows whether the call wrote at all.
    uint8_t set = 99;
    EXPECT_EQ(weather_set_from_list(c.text, &set), c.ok) << c.text;
    EXPECT_EQ(set, c.written ? c.set : 99) << c.text;
  }
}

TEST(Weather, TimeSetsFromWords) {
  struct Case { const char* text; bool ok; bool written; uint8_t set; };
  // Time words follow the same rules as weather words: exact lower case, spaces around them
  // allowed, and an empty list fails but writes 0.
  const Case cases[] = {
      {"day", true, true, TIME_DAY},
      {"night day", true, true, TIME_DAY | TIME_NIGHT},
      {" night ", true, true, TIME_NIGHT},
      {"Night", false, false, 0},
      {"day dusk", false, false, 0},
      {"", false, true, 0},
  };
  for (const Case& c : cases) {
    uint8_t set = 99;
    EXPECT_EQ(time_set_from_list(c.text, &set), c.ok) << c.text;
    EXPECT_EQ(set, c.written ? c.set : 99) << c.text;
  }
}

TEST(Weather, SetNamesInWeatherOrderReadBack) {
  EXPECT_EQ(weather_set_names(0), "");
  EXPECT_EQ(weather_set_names(10), "wind rain");
  EXPECT_EQ(weather_set_names(WEATHER_SET_ALL), "summer wind winter rain");
  // Every non-empty mask survives names-then-parse. 0 is left out because its empty name does not
  // parse.
  for (int set = 1; set < 16; ++set) {
    uint8_t back = 0;
    ASSERT_TRUE(weather_set_from_list(weather_set_names(static_cast<uint8_t>(set)), &back)) << set;
    EXPECT_EQ(back, set);
  }
}

}  // namespace
}  // namespace qm::weather_test
