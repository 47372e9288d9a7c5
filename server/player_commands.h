// The bodies of the server commands that stand for the local player's own
// requests and for the people on the server: jointeam, the bot commands,
// buy, buyall, use, dance and restartgame.
//
//   if (CommandHandler h = player_command(server, name)) command_register(cs, name, h, help, false);
//
// Online (the server's action hook set) buy, buyall, use and dance go to the
// game server through the hook; the commands that would change the game for
// everyone refuse.
#pragma once

#include <string_view>

#include "core/command.h"
#include "server/local_server.h"

namespace qm {

// The body of the named command, or an empty handler when the name is not
// one of those above. The body holds the server's address.
CommandHandler player_command(LocalServer& server, std::string_view name);

}  // namespace qm
