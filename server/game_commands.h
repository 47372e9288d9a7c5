// The bodies of the server commands that steer the game itself: the test
// commands that end rounds and matches or force the weather, night and Hex
// rounds, spectating, the suicide and flying.
//
//   if (CommandHandler h = game_command(server, name)) command_register(cs, name, h, help, cheat);
//
// The test commands leave requests on the server that the round driver
// carries out in its next run; they say so by ending in "(a test command)".
// Online (the server's action hook set) the server is a mirror: the commands
// that would change the game for everyone refuse, `kill` goes to the game
// server through the hook, and `weather` and `hex` without an argument still
// show the mirror's state.
#pragma once

#include <string_view>

#include "core/command.h"
#include "server/local_server.h"

namespace qm {

// The body of endround, weather, night, next_round, hex, endmatch, spec_next,
// spec_prev, kill or noclip; an empty handler for any other name. The body
// holds the server's address.
CommandHandler game_command(LocalServer& server, std::string_view name);

// A command that would change the game for everyone is not the player's to
// give online: prints so and returns true, and the caller stops.
bool command_refused_online(const LocalServer& server, CommandSystem& commands, const char* name);

// The local player's suicide in a round; in free play, back to the spawn.
// Prints why nothing happens during a round's or match's end.
void local_server_kill(LocalServer& server);

}  // namespace qm
