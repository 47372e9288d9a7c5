// Weathers, weather sets and time sets, and their words.
//
// A weather set is a byte with bit 1 << weather for each weather it holds
// (255: every weather, the default of map things that name none). A time set
// has bit 1 for day and bit 2 for night. Map keys, cvars and console commands
// name them as space-separated words:
//
//   uint8_t set = 0;
//   weather_set_from_list("rain wind", &set);  // true, set == 10
//   weather_set_names(set);                    // "wind rain"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

enum Weather : uint8_t {
  WEATHER_SUMMER = 0,
  WEATHER_WIND = 1,
  WEATHER_WINTER = 2,
  WEATHER_RAIN = 3,
};

constexpr int WEATHER_COUNT = 4;
constexpr uint8_t WEATHER_SET_ALL = 255;
constexpr uint8_t TIME_DAY = 1;
constexpr uint8_t TIME_NIGHT = 2;

// "summer", "wind", "winter" or "rain"; "?" for any other value.
const char* weather_name(Weather weather);

// Exact lower-case words; "snow" is another name for winter. False, with *out
// untouched, for anything else.
bool weather_from_name(std::string_view name, Weather* out);

// Words split at spaces (empty words skipped). An unknown word gives false and
// leaves *out untouched; otherwise the set is written, even when empty, and
// the result says whether it holds anything.
bool weather_set_from_list(std::string_view words, uint8_t* out);

// "day" and "night", with the same rules as weather_set_from_list.
bool time_set_from_list(std::string_view words, uint8_t* out);

// The names of the weathers in a set, in weather order, joined by one space
// ("" for the empty set). Reads back with weather_set_from_list.
std::string weather_set_names(uint8_t set);

}  // namespace qm
