/*
 * Places the local player and every ServerBot on spawn points and resets their per-life state.
 * Slots come from free_spawn and turn into points in spawn_at, which wraps them round side_spawns.
 * respawn_everyone clears every bot slot first so that free_spawn deals from 0, then respawns the
 * player and the bots and empties the item world. respawn_bot and local_server_respawn both
 * rebuild movement, health, inventory and hands from the current cvars and stamp spawn_tick_now,
 * so spawns during a freeze share the freeze's start tick.
 */
#include "server/spawns.h"

#include <string_view>

#include "core/cvar.h"
#include "server/bot_brain.h"
#include "server/nav_handover.h"
#include "sim/item_world.h"
#include "sim/jumpstats.h"
#include "sim/pmove.h"
#include "sim/rounds.h"
#include "sim/score.h"

namespace qm {
namespace {

// Only a world that was never built lacks start spawns; its players stand at
// the origin rather than reading past an empty list.
SpawnPoint spawn_at(const GameWorld& world, Team team, uint32_t slot) {
  const std::vector<SpawnPoint>& list = side_spawns(world, team);
  if (list.empty()) return SpawnPoint{};
  // Example: a side with 4 spawns and slot 6 stands at entry 2.
  return list[slot % list.size()];
}

// The cvar is dereferenced without a check, so callers must rule out null first, as
// local_server_respawn does.
bool female(const Cvar* character) { return std::string_view(character->text).starts_with("female_"); }

}  // namespace

const std::vector<SpawnPoint>& side_spawns(const GameWorld& world, Team team) {
  const std::vector<SpawnPoint>* list = &world.starts;
  if (team == TEAM_TROLLS) list = &world.hiders;
  if (team == TEAM_HUNTERS) list = &world.seekers;
  // The reference points into world, so it stays valid only while the world's spawn lists are not
  // rebuilt.
  return list->empty() ? world.starts : *list;
}

uint32_t spawn_tick_now(const LocalServer& server) {
  // Example: a bot respawned at tick 1500 during a freeze that began at tick 1200 gets spawn tick
  // 1200.
  return server.rounds.phase == ROUND_PHASE_FREEZE ? server.rounds.phase_start : server.tick;
}

void fresh_hands(ItemHands& hands) { hands = ItemHands{}; }

void set_bot_team(ServerBot& bot, Team team) {
  bot.team = team;
  // Every team other than the Hunters, TEAM_NONE included, gets the runner role.
  bot.role = team != TEAM_HUNTERS ? BOT_ROLE_RUNNER : BOT_ROLE_SEEKER;
  inventory_change_team(bot.inventory, team);
}

// The scan stops at the first untaken index: with 3 spawns, the player on 0 and a bot on 1, the
// answer is 2. With an empty list n is 0 and 0 comes back.
uint32_t free_spawn(const LocalServer& server, Team team, bool ignore_player) {
  const uint32_t n = static_cast<uint32_t>(side_spawns(server.world, team).size());
  const bool player_counts = server.player_team == team && !ignore_player;
  for (uint32_t i = 0; i < n; ++i) {
    // The player's claim is checked first; the inner loop then stops at the first bot of the side
    // holding slot i.
    bool taken = player_counts && server.player_spawn_slot == i;
    for (const ServerBot& bot : server.bots) {
      if (taken) break;
      taken = bot.team == team && bot.spawn_slot == i;
    }
    if (!taken) return i;
  }
  return 0;
}

void respawn_everyone(LocalServer& server) {
  // The first-kill and last-Troll markers start again with the new spawn.
  server.first_kill_done = 0;
  server.last_troll_id = -1;
  const CvarRegistry& cvars = server_cvars(server);
  const MoveVars move_vars = movevars_from_cvars(cvars);
  const HealthVars health_vars = health_vars_from_cvars(cvars, move_vars.fall_safe_speed);
  // The bots get no grid until the server holds a finished one.
  NavGrid* nav = nav_build_grid(server);

  // Every slot is set to SPAWN_SLOT_NONE first so that stale slots cannot block free_spawn while
  // the bots are dealt again below.
  for (ServerBot& bot : server.bots) bot.spawn_slot = SPAWN_SLOT_NONE;
  // Every bot slot was just cleared, so the local player's lowest free slot
  // on any side is 0.
  server.player_spawn_slot = 0;
  // Bots are dealt in list order, each seeing the slots of the bots before it and the player's
  // slot 0 on the player's side, so the first bot on that side gets 1; with a single spawn every
  // bot falls back to 0.
  for (ServerBot& bot : server.bots) bot.spawn_slot = free_spawn(server, bot.team, false);

  if (team_on_a_side(server.player_team)) local_server_respawn(server);
  // The same nav pointer, possibly null, goes to every bot.
  for (ServerBot& bot : server.bots) respawn_bot(server, bot, move_vars, health_vars, nav);
  item_world_clear(server.items);
  server.spectate_target = -1;
}

void respawn_bot(LocalServer& server, ServerBot& bot, const MoveVars& move_vars, const HealthVars& health_vars,
                 NavGrid* nav) {
  const SpawnPoint spot = spawn_at(server.world, bot.team, bot.spawn_slot);
  bot.move = pmove_spawn(move_vars, server.world.solid, spot.origin, spot.angle);
  bot.view = ViewAngles{0.0f, spot.angle};
  // lives counts spawns as a uint8_t, so it wraps to 0 after 255.
  bot.lives = static_cast<uint8_t>(bot.lives + 1);
  bot.spawn_tick = spawn_tick_now(server);
  bot.no_pay = 0;
  // Only bots with remote set take their character's low two bits into looks and get their jump
  // stats reset.
  if (bot.remote != 0) {
    bot.looks = static_cast<uint8_t>((bot.looks & ~3u) | (bot.character & 3u));
    jumpstats_reset(bot.jumps);
  }
  // bot_leave runs before bot_init so that the old brain's claims on nav are given back before the
  // brain is reset.
  bot_leave(bot, nav);
  bot_init(bot);
  health_reset(bot.vitals, health_vars);
  inventory_spawn(bot.inventory, bot.team);
  fresh_hands(bot.hands);
  hitters_clear(bot.hitters);
  bot.streak = 0;
}

void local_server_respawn(LocalServer& server) {
  const CvarRegistry& cvars = server_cvars(server);
  const MoveVars move_vars = movevars_from_cvars(cvars);
  const SpawnPoint spot = spawn_at(server.world, server.player_team, server.player_spawn_slot);
  server.player_move = pmove_spawn(move_vars, server.world.solid, spot.origin, spot.angle);
  jumpstats_reset(server.player_jumps);
  server.player_fall_ride = FallRide{};
  server.player_spawned = 1;
  // spawn_note is raised only for a player on a side.
  server.spawn_note = team_on_a_side(server.player_team) ? 1 : 0;

  const Cvar* troll = cvar_find(cvars, "cl_character_troll");
  const Cvar* hunter = cvar_find(cvars, "cl_character_hunter");
  // Both cvars must exist, or looks keep their old female bits; when they do, each text starting
  // with female_ sets its bit.
  if (troll != nullptr && hunter != nullptr) {
    uint8_t looks = server.player_looks & ~(LOOKS_FEMALE_TROLL | LOOKS_FEMALE_HUNTER);
    if (female(troll)) looks |= LOOKS_FEMALE_TROLL;
    if (female(hunter)) looks |= LOOKS_FEMALE_HUNTER;
    server.player_looks = looks;
  }

  server.player_spawn_tick = spawn_tick_now(server);
  hitters_clear(server.player_hitters);
  server.player_streak = 0;
  health_reset(server.player_vitals, health_vars_from_cvars(cvars, move_vars.fall_safe_speed));
  inventory_spawn(server.player_inventory, server.player_team);
  fresh_hands(server.player_hands);
}

}  // namespace qm
