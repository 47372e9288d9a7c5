// The round driver: the last steps of every local server tick. It counts the
// sides, runs the round state machine and carries out what each event means
// for the running game: the deal of a match, swaps and balance, respawns,
// weather and Hex, round pay, survivors, the match record, the local
// player's notes and the console lines that tell the match. It also rewards
// the Troll that a death leaves alone.
//
//   run_rounds(server, settings.items, result);  // after the item world
//   update_spectate(server, input.buttons);       // with the buttons as received
//
// Online and in demos the server is a mirror whose rounds come from the game
// server; the driver does not run there.
#pragma once

#include <cstdint>

#include "server/local_server.h"
#include "server/server_tick.h"
#include "server/spectate.h"
#include "sim/items.h"

namespace qm {

// One tick of the match flow; at most one round event per tick. Consumes the
// endround, endmatch and next_round requests.
void run_rounds(LocalServer& server, const ItemVars& vars, ServerTickResult& result);

// Gives the last Troll its extras once a round (with mp_lasttroll 1) and
// tells it what it got: the local player through the tick result, a remote
// human through its message. -1, or an id nobody has, does nothing.
void start_last_troll(LocalServer& server, const ItemVars& vars, int64_t id, ServerTickResult& result);

// Prints the QM-MATCH-01 line while the match record has overflowed, unless
// quiet.
void match_record_said(LocalServer& server, bool quiet);

}  // namespace qm
