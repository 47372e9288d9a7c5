// The weather rotation: each round's weather and whether it is night, from the
// round number, a running turn counter and the set of weathers it may use.
// Even rounds take the special weathers (wind, winter, rain) in turn, by day
// in one pass through them and by night in the next; odd rounds are summer,
// at night only between two special rounds by day.
//
//   const uint16_t pick = weather_rotation_pick(round, turn, weathers, summer_night);
//   const Weather w = static_cast<Weather>(pick & 0xFF);
//   const bool night = (pick & WEATHER_PICK_NIGHT) != 0;
//   if (weather_rotation_is_special(round, weathers)) turn += 1;
//
// The turn belongs to the server and runs on across matches.
#pragma once

#include <cstdint>

#include "core/weather.h"

namespace qm {

// A pick: the low byte is the Weather; this bit means night.
constexpr uint16_t WEATHER_PICK_NIGHT = 256;

// "sunny", "storm", "snow" or "rain"; "?" for any other value.
const char* weather_round_word(Weather weather);

// Whether the round uses up a turn: an even round (0 counts) with a special
// weather in the set.
bool weather_rotation_is_special(int32_t round, uint8_t weathers);

uint16_t weather_rotation_pick(int32_t round, uint32_t turn, uint8_t weathers, bool summer_night);

}  // namespace qm
