/*
 * Gets the server's navigation grid for this tick and hands it, with the tick settings, to the
 * shared bot-and-remote tick.
 */
#include "server/participant_tick.h"

#include "server/bot_tick.h"
#include "server/nav_handover.h"

namespace qm {

void tick_participants(LocalServer& server, ActorTable& actors, const TickSettings& settings,
                       ServerTickResult& result) {
  tick_bots_and_remotes(server, actors, settings, nav_build_grid(server), result);
}

}  // namespace qm
