/*
 * Sets up and reshapes matches: start_match names the teams, chooses how many Hunters there are
 * from how the match began, deals the local player and a shuffled order of bots onto the sides,
 * resets inventories and stats, respawns everyone and prepares the round note. balance_teams and
 * swap_sides move participants between sides later on, pick_bot_name gives bots free names, and
 * the presence helpers describe each participant for the match record. All random choices draw
 * from server.rng in a fixed order, so a pinned seed gives the same team names, sides and bot
 * names.
 */
#include "server/match_flow.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/cvar.h"
#include "server/participant_names.h"
#include "server/round_notes.h"
#include "server/spawns.h"
#include "sim/items.h"
#include "sim/score.h"
#include "sim/team_balance.h"

namespace qm {

// pick_bot_name walks these in a circle from a random start, adding the bot_prefix text in front.
const std::array<const char*, BOT_NAME_COUNT> BOT_NAMES = {
    "Mossy",   "Grub",      "Thistle", "Bramble",  "Knuckles", "Pebble",  "Grumble",  "Snag",
    "Nettle",  "Bogwort",   "Rumble",  "Tusk",     "Fern",     "Muddle",  "Gnarl",    "Sprout",
    "Burdock", "Clod",      "Wart",    "Slouch",   "Bumble",   "Sludge",  "Twig",     "Lichen",
    "Puddle",  "Stump",     "Crag",    "Grit",     "Mudfoot",  "Rootbeard", "Fungus", "Barnacle",
    "Gravel",  "Hobble",    "Murk",    "Toadstool", "Cobble",  "Dribble", "Grimble",  "Hogweed",
    "Knotty",  "Lumpkin",   "Mangrove", "Nubbin",  "Oddsock",  "Peatbog", "Quagmire", "Rubble",
    "Scrubby", "Tangle",    "Umber",   "Vetch",    "Wobble",   "Yarrow",  "Bunion",   "Crumble",
    "Dollop",  "Gumbo",     "Hagfish", "Jumble",   "Kelp",     "Mildew",  "Noggin",   "Sorrel",
};

namespace {

// How a match began (Rounds::start_kind).
enum : uint8_t {
  START_SIDES_KEPT = 0,
  START_AFTER_MATCH = 1,
  START_FROM_FREE_PLAY = 2,
};

// Members offered to the balance: the local player and up to 64 others.
constexpr int BALANCE_MEMBERS_MAX = SERVER_PLAYERS_MAX + 1;

// Anything that is not the Trolls, TEAM_NONE included, maps to the Trolls, so callers pass only a
// team that is on a side.
Team other_side(Team team) { return team == TEAM_TROLLS ? TEAM_HUNTERS : TEAM_TROLLS; }

const char* side_plural(Team team) { return team == TEAM_HUNTERS ? "Hunters" : "Trolls"; }

// Keeps role in step with team: a bot is a runner only on the Trolls.
void put_bot_on(ServerBot& bot, Team team) {
  bot.team = team;
  bot.role = team == TEAM_TROLLS ? BOT_ROLE_RUNNER : BOT_ROLE_SEEKER;
}

// For example, prefix "BOT" and base "Mossy" give "BOT Mossy"; an empty prefix gives "Mossy"
// alone.
std::string bot_name_candidate(const std::string& prefix, const char* base) {
  return prefix.empty() ? std::string(base) : prefix + " " + base;
}

// Checks the local player's name and every entry in bots, remote humans included.
bool name_in_use(const LocalServer& server, const std::string& name) {
  if (name == server.player_name) return true;
  return std::any_of(server.bots.begin(), server.bots.end(), [&](const ServerBot& bot) { return bot.name == name; });
}

}  // namespace

// Starts from the cvars but always keeps the first sides. A mirror replaces only the length of the
// current phase: in freeze with mirror_phase_ticks 500, freeze_ticks becomes 500 and the other
// lengths stay as the cvars set them.
RoundVars local_server_round_vars(const LocalServer& server) {
  RoundVars vars = round_vars(server.round_cvars);
  vars.keep_first_sides = 1;
  if (server.mirror_phase_ticks != 0) {
    switch (server.rounds.phase) {
      case ROUND_PHASE_FREEZE: vars.freeze_ticks = server.mirror_phase_ticks; break;
      case ROUND_PHASE_CHASE: vars.round_ticks = server.mirror_phase_ticks; break;
      case ROUND_PHASE_OVER: vars.restart_ticks = server.mirror_phase_ticks; break;
      case ROUND_PHASE_MATCH_OVER: vars.match_end_ticks = server.mirror_phase_ticks; break;
      default: break;
    }
  }
  if (server.mirror_match != 0) {
    vars.max_rounds = server.mirror_max_rounds;
    vars.win_limit = server.mirror_win_limit;
  }
  return vars;
}

// Returns the first participant with the id, or null when none has it.
ServerBot* local_server_find(LocalServer& server, uint32_t id) {
  for (ServerBot& bot : server.bots) {
    if (bot.id == id) return &bot;
  }
  return nullptr;
}

const ServerBot* local_server_find(const LocalServer& server, uint32_t id) {
  for (const ServerBot& bot : server.bots) {
    if (bot.id == id) return &bot;
  }
  return nullptr;
}

bool server_bot_absent(const ServerBot& bot) { return (bot.no_pay & 1u) != 0; }

// Null for ids outside the uint32 range (such as -1) and for participants sitting the round out.
const ServerBot* local_server_present(const LocalServer& server, int64_t id) {
  if (id < 0 || id > static_cast<int64_t>(UINT32_MAX)) return nullptr;
  const ServerBot* bot = local_server_find(server, static_cast<uint32_t>(id));
  return bot != nullptr && !server_bot_absent(*bot) ? bot : nullptr;
}

// A spectator is sitting out or has no side.
bool local_server_player_spectator(const LocalServer& server) {
  return (server.player_no_pay & 1u) != 0 || (server.player_team != TEAM_TROLLS && server.player_team != TEAM_HUNTERS);
}

// Counts only the entries in bots, not the local player. Ties go to the Trolls: 2 Trolls and 2
// Hunters give Trolls, 3 Trolls and 2 Hunters give Hunters.
Team local_server_auto_team(const LocalServer& server) {
  int32_t trolls = 0;
  int32_t hunters = 0;
  for (const ServerBot& bot : server.bots) {
    trolls += bot.team == TEAM_TROLLS ? 1 : 0;
    hunters += bot.team == TEAM_HUNTERS ? 1 : 0;
  }
  return hunters < trolls ? TEAM_HUNTERS : TEAM_TROLLS;
}

// Always reports no line and leaves it untouched.
bool local_server_bot_line([[maybe_unused]] const LocalServer& server, [[maybe_unused]] BotLine* line) {
  return false;
}

bool local_server_bot_hidden([[maybe_unused]] const LocalServer& server, [[maybe_unused]] const ServerBot& bot) {
  return false;
}

void start_match(LocalServer& server) {
  rounds_pick_team_names(server.rounds, xorshift32_next(server.rng));
  server.survivor_count = 0;
  const ItemRules rules = item_rules_from_cvars(server_cvars(server));
  const bool player_plays = team_on_a_side(server.player_team);
  const uint32_t bot_count = static_cast<uint32_t>(server.bots.size());

  // hunters_before includes the local player; seekers_added counts the bots that were made as
  // seekers.
  int32_t hunters_before = server.player_team == TEAM_HUNTERS ? 1 : 0;
  int32_t seekers_added = 0;
  for (const ServerBot& bot : server.bots) {
    hunters_before += bot.team == TEAM_HUNTERS ? 1 : 0;
    seekers_added += bot.initial_role == BOT_ROLE_SEEKER ? 1 : 0;
  }

  const uint8_t kind = server.rounds.start_kind;
  int32_t hunters = 0;
  // Half of everyone hunts, and an odd total flips a coin for the spare place: 6 participants give
  // 3 Hunters, 7 give 3 or 4.
  if (kind == START_FROM_FREE_PLAY) {
    const uint32_t total = bot_count + (player_plays ? 1 : 0);
    hunters = static_cast<int32_t>(total / 2);
    if (total % 2 == 1) hunters += static_cast<int32_t>(xorshift32_next(server.rng) & 1);
  } else if (kind == START_AFTER_MATCH) {
    // Remote humans keep the names they chose.
    for (ServerBot& bot : server.bots) {
      if (bot.remote == 0) bot.name.clear();
    }
    for (ServerBot& bot : server.bots) {
      if (bot.remote == 0) bot.name = pick_bot_name(server);
    }
    hunters = hunters_before;
  } else {
    hunters = seekers_added;
  }
  // The player hunts with a chance of hunters/(bot_count+1). With 5 bots and 3 Hunters, draw % 6
  // below 3 is a one-in-two chance. A hunting player uses up one Hunter place, leaving fewer for
  // the bots.
  if (kind != START_SIDES_KEPT && player_plays) {
    const uint32_t draw = xorshift32_next(server.rng);
    const bool hunts = static_cast<int64_t>(draw % (bot_count + 1)) < hunters;
    server.player_team = hunts ? TEAM_HUNTERS : TEAM_TROLLS;
    server.wanted_team = 0;
    if (hunts) hunters -= 1;
  }

  std::vector<uint32_t> order(bot_count);
  for (uint32_t i = 0; i < bot_count; ++i) order[i] = i;
  // Fisher-Yates shuffle. With 0 or 1 bots the loop never runs, so order stays as it is.
  for (uint32_t i = bot_count; i >= 2; --i) {
    const uint32_t j = xorshift32_next(server.rng) % i;
    std::swap(order[i - 1], order[j]);
  }
  int32_t bot_hunters = 0;
  // The first `hunters` bots in the shuffled order hunt; if hunters exceeds the bot count, every
  // bot hunts.
  for (uint32_t k = 0; k < bot_count; ++k) {
    ServerBot& bot = server.bots[order[k]];
    const Team team = static_cast<int32_t>(k) < hunters ? TEAM_HUNTERS : TEAM_TROLLS;
    bot_hunters += team == TEAM_HUNTERS ? 1 : 0;
    put_bot_on(bot, team);
    inventory_change_team(bot.inventory, team);
    inventory_reset(bot.inventory, team, rules);
    bot.stats = PlayerStats{};
  }

  // When sides are kept, the player is placed after the bots: the side it asked for if it named
  // one, else the side with fewer bots, with ties going to the Trolls.
  if (player_plays) {
    if (kind == START_SIDES_KEPT) {
      const int32_t bot_trolls = static_cast<int32_t>(bot_count) - bot_hunters;
      if (server.wanted_team == TEAM_TROLLS || server.wanted_team == TEAM_HUNTERS) {
        server.player_team = static_cast<Team>(server.wanted_team);
      } else {
        server.player_team = bot_hunters < bot_trolls ? TEAM_HUNTERS : TEAM_TROLLS;
      }
    }
    inventory_reset(server.player_inventory, server.player_team, rules);
  }
  // Cleared even when the local player does not play.
  server.player_stats = PlayerStats{};

  // Runs only after every side is final, so spawns follow the new teams.
  respawn_everyone(server);

  const RoundVars vars = local_server_round_vars(server);
  // The note goes out only to a player on a side; note_shown follows note_number so the new note
  // counts as seen.
  server.round_note = player_plays ? 1 : 0;
  if (player_plays) {
    server.note_number += 1;
    server.note_shown = server.note_number;
    server.note_text = round_note_text(server, server.player_team, server.note_number, true, vars.win_limit);
  }
  server_print(server, std::string("a new match: ") + rounds_team_name(server.rounds, 0) + " (the Trolls first) vs " +
                           rounds_team_name(server.rounds, 1) + ", " + std::to_string(vars.max_rounds) +
                           " rounds at most, first to " + std::to_string(vars.win_limit) + " wins");
}

void balance_teams(LocalServer& server) {
  const CvarRegistry& cvars = server_cvars(server);
  const Cvar* on = cvar_find(cvars, "mp_autoteambalance");
  // Runs only when mp_autoteambalance is set to a nonzero number.
  if (on == nullptr || !on->has_number || on->value == 0.0f) return;

  std::array<BalanceMember, BALANCE_MEMBERS_MAX> members{};
  std::array<int32_t, BALANCE_MEMBERS_MAX> bot_of{};  // the ServerBot behind each member; -1 the local player
  int32_t count = 0;
  if (team_on_a_side(server.player_team)) {
    // The local player is offered as fixed, so the balance moves only entries in bots; bot_of maps
    // each member back to its index in bots.
    members[count] = BalanceMember{LOCAL_PLAYER_ID, 0, 1, server.player_team};
    bot_of[count++] = -1;
  }
  for (size_t i = 0; i < server.bots.size() && count < BALANCE_MEMBERS_MAX; ++i) {
    const ServerBot& bot = server.bots[i];
    members[count] = BalanceMember{bot.id, static_cast<uint8_t>(bot.remote == 0 ? 1 : 0), 0, bot.team};
    bot_of[count++] = static_cast<int32_t>(i);
  }

  const Cvar* limit_cvar = cvar_find(cvars, "mp_limitteams");
  // mp_limitteams falls back to 1 when it is missing or not numeric.
  const int32_t limit =
      limit_cvar != nullptr && limit_cvar->has_number ? static_cast<int32_t>(limit_cvar->value) : 1;
  std::array<int32_t, BALANCE_MEMBERS_MAX> picks{};
  const int32_t n = team_balance_pick(members.data(), count, limit, picks.data(), BALANCE_MEMBERS_MAX);
  // Each pick is a member index, and that bot changes to the other side.
  for (int32_t p = 0; p < n; ++p) {
    const int32_t index = bot_of[picks[p]];
    if (index < 0) continue;  // fixed, so never picked
    ServerBot& bot = server.bots[index];
    const Team team = bot.team == TEAM_TROLLS ? TEAM_HUNTERS : TEAM_TROLLS;
    put_bot_on(bot, team);
    inventory_change_team(bot.inventory, team);
    // A remote human gets the notice as a waiting reply; bots are only logged to the console.
    if (bot.remote != 0) bot.message = std::string("You were moved to the ") + side_plural(team) + " to even the sides";
    server_print(server, bot.name + " moved to the " + side_plural(team) + " to even the sides (mp_autoteambalance)");
  }
}

// The local player changes side only when on one; every bot not on the Trolls ends up on them.
void swap_sides(LocalServer& server) {
  if (team_on_a_side(server.player_team)) {
    server.player_team = other_side(server.player_team);
    inventory_change_team(server.player_inventory, server.player_team);
  }
  for (ServerBot& bot : server.bots) {
    const Team team = bot.team == TEAM_TROLLS ? TEAM_HUNTERS : TEAM_TROLLS;
    put_bot_on(bot, team);
    inventory_change_team(bot.inventory, team);
  }
}

// bot_prefix falls back to "BOT" when missing. Start 62 tries names 62, 63, 0, 1 and so on. When
// all 64 are in use, unique_name varies the starting name instead.
std::string pick_bot_name(LocalServer& server) {
  const Cvar* prefix_cvar = cvar_find(server_cvars(server), "bot_prefix");
  const std::string prefix = prefix_cvar != nullptr ? prefix_cvar->text : "BOT";
  const uint32_t start = xorshift32_next(server.rng) % BOT_NAME_COUNT;
  for (uint32_t i = 0; i < BOT_NAME_COUNT; ++i) {
    std::string candidate = bot_name_candidate(prefix, BOT_NAMES[(start + i) % BOT_NAME_COUNT]);
    if (!name_in_use(server, candidate)) return candidate;
  }
  return unique_name(server, bot_name_candidate(prefix, BOT_NAMES[start]), false, nullptr);
}

// stats points into the bot itself, so the presence is valid only while bots is not resized.
MatchPresence match_presence(const ServerBot& bot) {
  MatchPresence p;
  p.id = bot.id;
  p.key = bot.key[0];
  p.key2 = bot.key[1];
  p.name = bot.name;
  p.bot = bot.remote == 0 ? 1 : 0;
  p.team = bot.team;
  p.no_pay = bot.no_pay;
  p.dead = bot.vitals.dead;
  p.stats = &bot.stats;
  return p;
}

// The local player carries no identity keys.
MatchPresence match_player_presence(const LocalServer& server) {
  MatchPresence p;
  p.id = LOCAL_PLAYER_ID;
  p.name = server.player_name;
  p.bot = 0;
  p.team = server.player_team;
  p.no_pay = server.player_no_pay;
  p.dead = server.player_vitals.dead;
  p.stats = &server.player_stats;
  return p;
}

// The local player is listed only when it has a team; bots past MATCH_PRESENCES_MAX are left out.
void match_presences(const LocalServer& server, MatchPresences& out) {
  out.count = 0;
  if (server.player_team != TEAM_NONE) out.list[out.count++] = match_player_presence(server);
  for (const ServerBot& bot : server.bots) {
    if (out.count >= MATCH_PRESENCES_MAX) break;
    out.list[out.count++] = match_presence(bot);
  }
}

}  // namespace qm
