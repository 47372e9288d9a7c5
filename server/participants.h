// Who takes part in a local game and how they come and go: the local player
// choosing a side, bots joining one at a time or by a console command, bots
// leaving by name or all at once, the player ids and the places left.
//
//   local_server_join_team(server, TEAM_NONE);                // the smaller side
//   std::string err;
//   if (!local_server_add_bot(server, BOT_ROLE_RUNNER, &err)) show(err);
//   local_server_kick_bots(server, "all");                     // remote players stay
//
// Ids come from the server's counter and are never given twice in its life.
// The first bot ever added starts the navigation build; the tick says when
// it is ready.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/command.h"
#include "server/local_server.h"
#include "sim/team.h"

namespace qm {

// sv_maxplayers truncated when it holds a number, else 64; never above the
// participants one tick can hold.
int32_t local_server_player_limit(const LocalServer& server);

// Puts the local player on a side (TEAM_NONE: the side with fewer bots, ties
// to the Trolls) and returns the side joined. In a chase or after it the
// player dies and plays from the next round; otherwise it respawns at once.
Team local_server_join_team(LocalServer& server, Team team);

// The note a player gets on joining `side` outside a running round.
const char* local_server_join_note(Team side);

// Adds a bot of the role, spawned on its side. A full server writes the
// QM-BOT-01 line into *error, which must not be null, and returns false with
// nothing changed.
bool local_server_add_bot(LocalServer& server, uint8_t role, std::string* error);

// The body of bot_add_seeker and bot_add_runner: the count is the first
// argument (1 without one), 1 to 63; prints each bot added.
void add_bots_command(LocalServer& server, CommandSystem& commands, const TokenList& tokens, uint8_t role);

// Removes every bot named exactly `name`, or every bot for "all"; remote
// players stay. Returns the number removed.
int32_t local_server_kick_bots(LocalServer& server, std::string_view name);

// Places left for remote players: the limit less the ServerBots, less one
// more while the local player has a side. May be 0 or negative.
int32_t local_server_free_slots(const LocalServer& server);

// Takes the next player id.
uint32_t local_server_reserve_id(LocalServer& server);

}  // namespace qm
