/*
 * Resets a free-play game in place and leaves the rounds alone. It reads the item, movement and
 * health rules from the server's cvars once, resets the local player's inventory and respawns it,
 * and puts each bot back at its spawn with fresh vitals, inventory, hands and brain. It then
 * clears the items lying in the world.
 */
#include "server/new_game.h"

#include <vector>

#include "server/bot_brain.h"
#include "server/nav_handover.h"
#include "server/spawns.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/score.h"
#include "sim/vitals.h"

namespace qm {

void local_server_new_game(LocalServer& server) {
  server.first_kill_done = 0;
  const CvarRegistry& cvars = server_cvars(server);
  const ItemRules rules = item_rules_from_cvars(cvars);
  const MoveVars move_vars = movevars_from_cvars(cvars);
  const HealthVars health_vars = health_vars_from_cvars(cvars, move_vars.fall_safe_speed);

  inventory_reset(server.player_inventory, server.player_team, rules);
  local_server_respawn(server);

  NavGrid* grid = nav_build_grid(server);
  for (ServerBot& bot : server.bots) {
    const std::vector<SpawnPoint>& spots = side_spawns(server.world, bot.team);
    // An empty spawn list gives a default SpawnPoint. Otherwise the slot wraps round the list:
    // slot 5 with 3 spots takes spots[2].
    const SpawnPoint spot = spots.empty() ? SpawnPoint{} : spots[bot.spawn_slot % spots.size()];
    bot.move = pmove_spawn(move_vars, server.world.solid, spot.origin, spot.angle);
    bot.view = ViewAngles{0.0f, spot.angle};
    bot.lives = static_cast<uint8_t>(bot.lives + 1);
    bot.spawn_tick = server.tick;
    // The bot leaves the navigation grid before bot_init gives it a fresh brain.
    bot_leave(bot, grid);
    bot_init(bot);
    health_reset(bot.vitals, health_vars);
    inventory_reset(bot.inventory, bot.team, rules);
    inventory_select(bot.inventory, ITEM_STICK);
    fresh_hands(bot.hands);
    // What the local player's respawn clears: hits from the old game must
    // not earn assists in the new one, and a streak counts from the spawn.
    hitters_clear(bot.hitters);
    bot.streak = 0;
    bot.fall_ride = FallRide{};
  }
  item_world_clear(server.items);
}

}  // namespace qm
