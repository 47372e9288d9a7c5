/*
 * Turns the round number, the server's turn counter and a bitmask of allowed weathers into a pick.
 * The pick's low byte is the Weather, and a separate bit marks night.
 */
#include "sim/weather_rotation.h"

namespace qm {

namespace {

constexpr uint8_t SPECIAL_WEATHERS = (1 << WEATHER_WIND) | (1 << WEATHER_WINTER) | (1 << WEATHER_RAIN);

bool is_even(int32_t round) { return round % 2 == 0; }

}  // namespace

const char* weather_round_word(Weather weather) {
  switch (weather) {
    case WEATHER_SUMMER: return "sunny";
    case WEATHER_WIND: return "storm";
    case WEATHER_WINTER: return "snow";
    case WEATHER_RAIN: return "rain";
  }
  return "?";
}

bool weather_rotation_is_special(int32_t round, uint8_t weathers) {
  return is_even(round) && (weathers & SPECIAL_WEATHERS) != 0;
}

uint16_t weather_rotation_pick(int32_t round, uint32_t turn, uint8_t weathers, bool summer_night) {
  Weather specials[3];
  uint32_t n = 0;
  // The specials keep this fixed order. With all three allowed, turns 0-2 are by day and turns 3-5
  // by night.
  for (Weather w : {WEATHER_WIND, WEATHER_WINTER, WEATHER_RAIN}) {
    if (weathers & (1 << w)) specials[n++] = w;
  }
  if (n == 0) return WEATHER_SUMMER;

  if (is_even(round)) {
    const bool night = (turn / n) % 2 == 1;
    return static_cast<uint16_t>(specials[turn % n] | (night ? WEATHER_PICK_NIGHT : 0));
  }
  if (turn == 0 || round < 2 || !summer_night) return WEATHER_SUMMER;
  // Night only when the special rounds on both sides of this one are by day.
  const bool night = ((turn - 1) / n) % 2 == 0 && (turn / n) % 2 == 0;
  return night ? static_cast<uint16_t>(WEATHER_SUMMER | WEATHER_PICK_NIGHT) : static_cast<uint16_t>(WEATHER_SUMMER);
}

}  // namespace qm
