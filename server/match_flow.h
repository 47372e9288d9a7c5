// Who plays on which side: the deal of a new match, the automatic team
// balance, side swaps, the bots' names, and the small accessors the session,
// the HUD and the netcode call on a local server.
//
//   start_match(server);        // the round driver, at a match start
//   balance_teams(server);      // the round driver, at every later round start
//   bot.name = pick_bot_name(server);
//   const RoundVars rv = local_server_round_vars(server);
//
// Everything here draws from the server's one generator, in a fixed order, so
// a seeded server deals the same sides every time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "server/local_server.h"
#include "sim/match_record.h"
#include "sim/rounds.h"
#include "sim/team.h"

namespace qm {

constexpr int BOT_NAME_COUNT = 64;
extern const std::array<const char*, BOT_NAME_COUNT> BOT_NAMES;

// The round settings in force, with the first match keeping the sides the
// players set up; on a mirror the current phase has the length the game
// server's clock gives it, and the match limits are the game server's.
RoundVars local_server_round_vars(const LocalServer& server);

// The participant other than the local player with this id, or null.
ServerBot* local_server_find(LocalServer& server, uint32_t id);
const ServerBot* local_server_find(const LocalServer& server, uint32_t id);

// The participant sits the round out (no_pay bit 0): it is left out of
// snapshots, of Hex damage and of demo following, and counts as not there.
bool server_bot_absent(const ServerBot& bot);
// The participant with this id, when there and not absent; else null.
const ServerBot* local_server_present(const LocalServer& server, int64_t id);
// The local player watches rather than plays: it sits the round out (in a
// mirror, the snapshot said so) or has no side.
bool local_server_player_spectator(const LocalServer& server);

// The Hunters when fewer ServerBots hunt than hide, else the Trolls; the
// local player is not counted.
Team local_server_auto_team(const LocalServer& server);

// Picks the team names and deals the sides of a new match (kept for the
// first match when both sides were set up, dealt afresh otherwise, bots
// renamed after a finished match), resets money and match counters,
// respawns everyone and writes the local player's note.
void start_match(LocalServer& server);

// With mp_autoteambalance on, moves bots first (then remote humans, the
// highest id first) from the bigger side until the sides differ by at most
// mp_limitteams. The local player is never moved.
void balance_teams(LocalServer& server);

// Everyone changes side; the local player without a side stays without.
void swap_sides(LocalServer& server);

// A bot name nobody on the server has, with the bot_prefix before it; when
// all 64 are taken, the first candidate numbered.
std::string pick_bot_name(LocalServer& server);

// A chat line a bot wants to say.
struct BotLine {
  uint32_t chat_id = 0;
  uint32_t sender = NO_PLAYER;
  Team team = TEAM_NONE;
  std::string name;
  std::string text;
};

// The local server's bots never speak: always false, `line` untouched.
bool local_server_bot_line(const LocalServer& server, BotLine* line);

// Whether a bot is kept from the local player's view: never on the local
// server.
bool local_server_bot_hidden(const LocalServer& server, const ServerBot& bot);

// The participants as the match record sees them.
MatchPresence match_presence(const ServerBot& bot);
MatchPresence match_player_presence(const LocalServer& server);
// The local player first when on a side, then every ServerBot, at most 65.
void match_presences(const LocalServer& server, MatchPresences& out);

}  // namespace qm
