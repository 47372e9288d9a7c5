// How long a freshly spawned side is held: the Hunters stand still while the
// Trolls hide, and everyone waits out the pause after a match.
//
//   if (local_server_freeze_left(server, server.player_team, server.player_spawn_tick) > 0.0f) hold();
#pragma once

#include <cstdint>

#include "server/local_server.h"
#include "sim/team.h"

namespace qm {

// Seconds the side stays frozen after a spawn at `spawn_tick`, never below 0:
// none while a round's end is shown, the pause's time left after a match,
// else mp_freezetime_trolls or mp_freezetime_hunters less the time since the
// spawn (a missing or negative setting holds nobody). A mirror holds what the
// game server holds: its own player's freeze as the snapshot tells it, the
// Hunters' by the round's freeze, nobody else.
float local_server_freeze_left(const LocalServer& server, Team side, uint32_t spawn_tick);

}  // namespace qm
