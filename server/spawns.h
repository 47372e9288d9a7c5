// Spawns: every participant stands on one spawn point of its side's list, and
// a respawn puts it back there with a fresh body, full health, the side's
// starting items and an empty hand.
//
//   respawn_everyone(server);     // a match or round starts
//   local_server_respawn(server); // the local player alone (free play, joining a side, kill)
//   respawn_bot(server, bot, move_vars, health_vars, nav);
//
// A side's list is the hider spawns for the Trolls, the seeker spawns for the
// Hunters and the start spawns for anyone else, and the start spawns whenever
// the side's own list is empty. A slot picks the spawn slot mod the list's
// length, so any slot is a spawn.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/game_world.h"
#include "sim/items.h"
#include "sim/move_vars.h"
#include "sim/team.h"
#include "sim/vitals.h"
#include "server/local_server.h"

namespace qm {

struct NavGrid;

const std::vector<SpawnPoint>& side_spawns(const GameWorld& world, Team team);

// The tick a spawn counts its freeze and buy time from: the freeze's start
// during a freeze, so a late spawn gets no longer freeze, else now.
uint32_t spawn_tick_now(const LocalServer& server);

// Nothing in hand, nothing in progress, no slow.
void fresh_hands(ItemHands& hands);

void set_bot_team(ServerBot& bot, Team team);

// The lowest slot of the side's list that no ServerBot of the side holds and,
// unless ignore_player, that the local player on this side does not hold; 0
// when every slot is taken (those players share slot 0).
uint32_t free_spawn(const LocalServer& server, Team team, bool ignore_player);

// Deals the slots afresh (the local player first, on slot 0 of its side) and
// respawns the local player, when on a side, and every ServerBot; the smoke
// and fireworks vanish, the hit marks stay.
void respawn_everyone(LocalServer& server);

// nav may be null: the bot's brain then has no claims to give back.
void respawn_bot(LocalServer& server, ServerBot& bot, const MoveVars& move_vars, const HealthVars& health_vars,
                 NavGrid* nav);

// Money and match stats stay; a noclip flight ends.
void local_server_respawn(LocalServer& server);

}  // namespace qm
