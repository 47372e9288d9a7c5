// A new game in place: everyone back at their spawn with the start money,
// fresh health and a fresh bot brain, the smoke and fireworks gone. The
// rounds, scores, match record, Hex and weather stay as they are.
//
//   local_server_new_game(server);   // restartgame in free play
#pragma once

#include "server/local_server.h"

namespace qm {

// Spawn slots are kept: each participant returns to the spot it held.
void local_server_new_game(LocalServer& server);

}  // namespace qm
