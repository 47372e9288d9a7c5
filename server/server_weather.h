// The round's weather, time of day and Hex on the running server: the weather
// switches the map's weather-bound walls and water, the Hex is planned inside
// the map's bounds with a fresh seed, and every decision is told on the
// console.
//
//   measure_hex_bounds(server);                          // once, at start
//   apply_weather(server, server.rounds.round);          // each round start
//   plan_hex(server, level, "the Trolls' streak");       // each round start; level 0 clears it
//
// The `weather` and `hex` commands leave requests on the server that the next
// round start honours.
#pragma once

#include <cstdint>

#include "server/local_server.h"

namespace qm {

// The weather for a round: a pending request as asked, else the rotation over
// mp_weather_list, limited to the map's weathers (summer otherwise) and at
// night on a night map. The rotation does nothing while pinned, while the
// server mirrors an online game or with mp_weather_rotation off.
void apply_weather(LocalServer& server, int32_t round);

// Min x, min y, max x, max y over the solid brushes and every spawn; all 0
// for a map with neither.
void measure_hex_bounds(LocalServer& server);

// Plans the Hex at a level with a seed drawn from the server's generator, or
// clears it at level 0 (as for a map with flat bounds, which says so). Every
// player's clock outside the circle starts again.
void plan_hex(LocalServer& server, uint8_t level, const char* reason);

// Chooses the level as a round start does (a `hex` request, else nothing
// while switched off, else the Trolls' streak; 0 for a new match), clears the
// request and plans.
void apply_hex(LocalServer& server, bool new_match);

}  // namespace qm
