// The round driver: the last steps of every local server tick, which count
// the sides, run the round state machine and carry out what its events mean
// for the running game, then let a dead player watch a teammate.
//
//   run_rounds(server, settings.items, result);  // after the item world
//   update_spectate(server, input.buttons);       // with the buttons as received
#pragma once

#include <cstdint>

#include "server/local_server.h"
#include "server/server_tick.h"
#include "sim/items.h"

namespace qm {

void run_rounds(LocalServer& server, const ItemVars& vars, ServerTickResult& result);

void update_spectate(LocalServer& server, uint16_t buttons);

}  // namespace qm
