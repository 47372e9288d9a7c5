#include "server/local_server.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "core/game_rule_cvars.h"
#include "core/movement_cvars.h"
#include "core/nickname.h"
#include "sim/jumpstats_vars.h"
#include "server/chat_store.h"
#include "server/participant_names.h"
#include "server/server_commands.h"
#include "server/server_weather.h"
#include "server/spawns.h"

namespace qm {
namespace {

// The seed of a server's generator: fresh for every server so team names,
// bot names and Hex circles differ between games.
uint32_t system_seed() {
  uint32_t seed = 0;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    const size_t got = std::fread(&seed, sizeof seed, 1, f);
    std::fclose(f);
    if (got == 1) return seed;
  }
  // Without the device the clock still varies from game to game.
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<uint32_t>(now ^ (now >> 32));
}

}  // namespace

LocalServer::LocalServer() {
  // A body brush becomes a box around a player each tick; only its contents
  // are fixed.
  for (CollisionBrush& brush : body_brushes) brush.contents = 1;
}

LocalServer::~LocalServer() {
  nav_stop->store(1, std::memory_order_release);
  if (nav_thread.joinable()) nav_thread.join();
}

const CvarRegistry& server_cvars(const LocalServer& server) {
  static const CvarRegistry none;
  return server.commands != nullptr ? server.commands->cvars : none;
}

void server_print(LocalServer& server, std::string line) {
  if (server.commands != nullptr) console_print(*server.commands, std::move(line));
}

bool local_server_start(LocalServer& server, CommandSystem& commands, std::string_view map_text,
                        std::string* error) {
  std::string err;
  if (!parse_map(map_text, &server.map, &err) || !build_game_world(server.map, &server.world, &err)) {
    if (error != nullptr) *error = err;
    return false;
  }
  // Kept only once the map stands: stopping a server whose start failed must
  // not take away the commands of another server that registered the names.
  server.commands = &commands;
  std::vector<std::string> warnings;
  fit_teleport_destinations(server.world, &warnings);
  for (std::string& line : warnings) server_print(server, std::move(line));
  server.weather = 0;
  server.night = server.world.night;

  register_movement_cvars(commands.cvars);
  register_game_rule_cvars(commands.cvars);
  register_jumpstats_cvars(commands.cvars);
  chat_register_cvars(commands.cvars);
  command_execute(commands, "exec presets/quellmar.cfg");
  register_server_commands(server, commands);

  server.name_cvar = nickname_register_cvar(commands.cvars);
  server.name_changes_seen = server.name_cvar->changes - 1;
  take_player_name(server, true);

  server.rng = (server.seed_override != 0 ? server.seed_override : system_seed()) | 1u;

  server.round_cvars = round_cvars_find(commands.cvars);
  server.hex_cvars = hex_cvars_find(commands.cvars);
  measure_hex_bounds(server);
  server.buytime_cvar = cvar_find(commands.cvars, "mp_buytime");
  server.semiclip_cvar = cvar_find(commands.cvars, "mp_semiclip");
  server.freezetime_trolls_cvar = cvar_find(commands.cvars, "mp_freezetime_trolls");
  server.freezetime_hunters_cvar = cvar_find(commands.cvars, "mp_freezetime_hunters");

  server.tick = 0;
  inventory_reset(server.player_inventory, server.player_team, item_rules_from_cvars(commands.cvars));
  local_server_respawn(server);
  return true;
}

void local_server_stop(LocalServer& server) {
  // A build still running is told to stop, so quitting or changing map does
  // not wait for a grid no one will use.
  server.nav_stop->store(1, std::memory_order_release);
  if (server.nav_thread.joinable()) server.nav_thread.join();
  if (server.commands != nullptr) unregister_server_commands(*server.commands);
  server.commands = nullptr;
}

void take_player_name(LocalServer& server, bool quiet) {
  if (server.name_cvar == nullptr || server.name_cvar->changes == server.name_changes_seen) return;
  server.name_changes_seen = server.name_cvar->changes;
  std::string cleaned;
  if (const char* why = nickname_clean(server.name_cvar->text, &cleaned)) {
    server_print(server, name_refusal(server.name_cvar->text, why, server.player_name));
    return;
  }
  std::string name = unique_name(server, cleaned, true, nullptr);
  if (name == server.player_name) return;
  if (!quiet) server_print(server, server.player_name + " is now " + name);
  server.player_name = std::move(name);
}

}  // namespace qm
