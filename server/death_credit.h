// Who earns what from a death: the killer a kill, every other player that had
// hit the victim since its last death an assist and its money.
//
//   credit_death(server, victim_stats, victim_hitters, killer_id, item_vars);  // NO_PLAYER: nobody
#pragma once

#include <cstdint>

#include "server/local_server.h"
#include "sim/items.h"
#include "sim/score.h"

namespace qm {

// The victim's deaths grow by one, the killer (when it is still here) gets a
// kill, each other hitter still here an assist and mp_reward_assist; the
// hitters are cleared. The killer's own money is paid elsewhere.
void credit_death(LocalServer& server, PlayerStats& stats, Hitters& hitters, uint32_t killer, const ItemVars& vars);

}  // namespace qm
