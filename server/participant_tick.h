// The turns of every participant other than the local player inside the
// server tick, in list order: bots think, remote players' commands apply,
// and both go through movement, damage, death, items and teleports.
//
//   tick_participants(server, actors, settings, result);  // after the local player
#pragma once

#include "server/local_server.h"
#include "server/server_tick.h"
#include "server/tick_actors.h"

namespace qm {

void tick_participants(LocalServer& server, ActorTable& actors, const TickSettings& settings,
                       ServerTickResult& result);

}  // namespace qm
