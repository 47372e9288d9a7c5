#include "server/participants.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/console_args.h"
#include "core/cvar.h"
#include "server/bot_brain.h"
#include "server/match_flow.h"
#include "server/nav_handover.h"
#include "server/spawns.h"
#include "sim/match_record.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/rounds.h"
#include "sim/vitals.h"

namespace qm {

// At most this many bots come from one bot_add_ command: with the local
// player that fills every place a tick holds.
constexpr int32_t BOTS_PER_COMMAND_MAX = SERVER_PLAYERS_MAX - 1;

namespace {

// The side's own list, without the fall-back to the start spawns.
bool side_has_spawns(const GameWorld& world, Team team) {
  return team == TEAM_TROLLS ? !world.hiders.empty() : !world.seekers.empty();
}

// Looks bits 0 and 1 are the character choice; bit 2, drawn against
// bot_lefthanded, makes that share of bots left-handed.
uint8_t draw_bot_looks(LocalServer& server) {
  const uint32_t state = xorshift32_next(server.rng);
  uint8_t looks = static_cast<uint8_t>((state >> 7) & 3u);
  if (const Cvar* lefthanded = cvar_find(server_cvars(server), "bot_lefthanded")) {
    const uint32_t roll = xorshift32_next(server.rng);
    if (lefthanded->value * 1000.0f > static_cast<float>(roll % 1000u)) looks |= LOOKS_LEFT_HAND;
  }
  return looks;
}

}  // namespace

int32_t local_server_player_limit(const LocalServer& server) {
  const Cvar* c = cvar_find(server_cvars(server), "sv_maxplayers");
  if (c == nullptr || !c->has_number) return SERVER_PLAYERS_MAX;
  // The cvar's range keeps it within 1..64; the clamp only guards the
  // conversion and the actor table, which has no room past 64.
  const float v = std::clamp(c->value, -2147483648.0f, static_cast<float>(SERVER_PLAYERS_MAX));
  return static_cast<int32_t>(v);
}

const char* local_server_join_note(Team side) {
  return side == TEAM_TROLLS ? "You are a Troll: hide from the Hunters" : "You are a Hunter: find the Trolls";
}

Team local_server_join_team(LocalServer& server, Team team) {
  const Team side = team == TEAM_NONE ? local_server_auto_team(server) : team;
  if (!side_has_spawns(server.world, side)) {
    server_print(server, std::string("QM-TEAM-02 this map has no spawns for the ") + team_words(side) +
                             ": you start at info_player_start");
  }
  server.wanted_team = team;

  const Team before = server.player_team;
  server.player_team = side;
  if (before == TEAM_NONE) match_record_join(*server.match_record, match_player_presence(server));

  server.player_spawn_slot = free_spawn(server, side, true);
  inventory_change_team(server.player_inventory, side);

  if (server.rounds.phase >= ROUND_PHASE_CHASE) {
    if (server.player_vitals.dead == 0) {
      health_damage(server.player_vitals, 1e9f, DAMAGE_RULE, server.tick, server.tick * 0x9E3779B1u);
      server.player_move.velocity = Vec3{};
    }
    server.spectate_target = -1;
    server.note_text = std::string("You are ") + (side == TEAM_TROLLS ? "a Troll" : "a Hunter") +
                       " from the next round";
    server.join_note_side = 0;
  } else {
    local_server_respawn(server);
    server.note_text = local_server_join_note(side);
    server.join_note_side = side;
  }
  // The note above is what the next tick shows, not a round note.
  server.note_shown = 0;
  return side;
}

bool local_server_add_bot(LocalServer& server, uint8_t role, std::string* error) {
  const int32_t limit = local_server_player_limit(server);
  if (1 + static_cast<int64_t>(server.bots.size()) >= limit) {
    *error = "QM-BOT-01 the server is full: " + std::to_string(limit) + " players (sv_maxplayers)";
    return false;
  }
  const CvarRegistry& cvars = server_cvars(server);

  ServerBot bot;
  bot.id = local_server_reserve_id(server);
  bot.role = role;
  bot.initial_role = role;
  bot.team = role == BOT_ROLE_SEEKER ? TEAM_HUNTERS : TEAM_TROLLS;
  // The name draws from the generator before the looks do.
  bot.name = pick_bot_name(server);
  bot.looks = draw_bot_looks(server);

  const std::vector<SpawnPoint>& spots = side_spawns(server.world, bot.team);
  bot.spawn_slot = free_spawn(server, bot.team, false);
  const SpawnPoint spot = spots.empty() ? SpawnPoint{} : spots[bot.spawn_slot % spots.size()];
  const MoveVars move_vars = movevars_from_cvars(cvars);
  bot.move = pmove_spawn(move_vars, server.world.solid, spot.origin, spot.angle);
  bot.view = ViewAngles{0.0f, spot.angle};
  bot.lives = static_cast<uint8_t>(bot.lives + 1);
  bot.spawn_tick = server.tick;
  health_reset(bot.vitals, health_vars_from_cvars(cvars, move_vars.fall_safe_speed));
  inventory_reset(bot.inventory, bot.team, item_rules_from_cvars(cvars));
  inventory_select(bot.inventory, ITEM_STICK);
  bot_init(bot);
  bot.remote = 0;

  server.bots.push_back(std::move(bot));
  match_record_join(*server.match_record, match_presence(server.bots.back()));
  // Once in the server's life, whatever happens to the bots later.
  nav_build_start(server);
  return true;
}

void add_bots_command(LocalServer& server, CommandSystem& commands, const TokenList& tokens, uint8_t role) {
  // Read saturating, so a huge count is refused rather than wrapped into range.
  const int32_t count = tokens.size() < 2 ? 1 : console_arg_int(tokens[1]);
  if (count < 1 || count > BOTS_PER_COMMAND_MAX) {
    console_print(commands, "QM-BOT-02 usage: bot_add_seeker / bot_add_runner [1-63]");
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    std::string error;
    if (!local_server_add_bot(server, role, &error)) {
      console_print(commands, error);
      return;
    }
    console_print(commands, "added " + server.bots.back().name);
  }
}

int32_t local_server_kick_bots(LocalServer& server, std::string_view name) {
  NavGrid* grid = nav_build_grid(server);
  const bool all = name == "all";
  const auto leaves = [&](const ServerBot& bot) { return bot.remote == 0 && (all || bot.name == name); };
  // A bot leaving mid-round keeps its part of the round in the match record,
  // as a remote player who leaves does.
  const bool in_play = server.rounds.phase == ROUND_PHASE_FREEZE || server.rounds.phase == ROUND_PHASE_CHASE;
  for (ServerBot& bot : server.bots) {
    if (!leaves(bot)) continue;
    bot_leave(bot, grid);
    match_record_leave(*server.match_record, match_presence(bot), server.rounds.round, in_play);
  }
  const auto gone = std::remove_if(server.bots.begin(), server.bots.end(), leaves);
  const int32_t removed = static_cast<int32_t>(server.bots.end() - gone);
  server.bots.erase(gone, server.bots.end());
  return removed;
}

int32_t local_server_free_slots(const LocalServer& server) {
  const int64_t taken = static_cast<int64_t>(server.bots.size()) + (server.player_team != TEAM_NONE ? 1 : 0);
  return static_cast<int32_t>(local_server_player_limit(server) - taken);
}

uint32_t local_server_reserve_id(LocalServer& server) { return server.next_id++; }

}  // namespace qm
