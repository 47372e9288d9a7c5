// The turns of the bots and remote players inside the server tick, after
// the local player's: bots think (or stand while frozen), shop, use items and
// swing at enemies in reach; remote players' commands apply as received; then
// both go through the local player's movement chain (slowed_input,
// pmove_tick, cap_slowed_speed), falls, drowning, the Hex, deaths, item use,
// teleports and, for bots, dances.
//
//   // local_server_tick, step "every other participant":
//   tick_bots_and_remotes(server, actors, settings, nav_build_grid(server), result);
//
// Whatever one participant does in its turn, those after it in the list see.
#pragma once

#include <array>
#include <cstdint>

#include "server/bot_senses.h"
#include "server/bot_settings.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "server/tick_actors.h"

namespace qm {

struct NavGrid;

// `grid` is the finished navigation grid, or null while there is none: the
// bots then stand.
void tick_bots_and_remotes(LocalServer& server, ActorTable& actors, const TickSettings& settings, NavGrid* grid,
                           ServerTickResult& result);

// The participants as the bots' senses see them this tick, in actor order;
// entries past the actor count keep their defaults.
void bot_targets_fill(const ActorTable& actors, std::array<BotTarget, SERVER_PLAYERS_MAX>& targets);

}  // namespace qm
