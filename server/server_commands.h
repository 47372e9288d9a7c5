// The local server's console commands: changing side, bots, buying, items,
// dancing, dying, restarting, spectating, flying, the position, and the test
// commands that end rounds and matches or force weather, night and Hex.
//
//   register_server_commands(server, commands);    // by local_server_start
//   unregister_server_commands(commands);          // by local_server_stop
//
// Each body holds the server's address, so the server must outlive its
// registration.
#pragma once

#include <array>

#include "core/command.h"
#include "server/local_server.h"

namespace qm {

struct ServerCommandInfo {
  const char* name;
  const char* help;
  bool cheat;
};

constexpr int SERVER_COMMAND_COUNT = 20;

// In registration order.
extern const std::array<ServerCommandInfo, SERVER_COMMAND_COUNT> SERVER_COMMANDS;

void register_server_commands(LocalServer& server, CommandSystem& commands);

// Removes every name of SERVER_COMMANDS.
void unregister_server_commands(CommandSystem& commands);

}  // namespace qm
