/*
 * Keeps the table of local server console commands, with each command's name, help text and cheat
 * flag, and registers each entry in the command system. The body for pos is built here; every
 * other body comes from player_command or, failing that, from game_command. Unregistering goes by
 * the same table's names, so the table is the one list both directions use.
 */
#include "server/server_commands.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "server/game_commands.h"
#include "server/player_commands.h"

namespace qm {

// Only noclip is flagged as a cheat; the names here are the ones the handler lookups in
// player_command and game_command must know.
const std::array<ServerCommandInfo, SERVER_COMMAND_COUNT> SERVER_COMMANDS = {{
    {"endround", "TEST: end the running round now: the Trolls win (as if the time ran out), or `endround hunters`",
     false},
    {"weather", "TEST: switch the weather and start the next round now: `weather wind night`; alone: shows the weather",
     false},
    {"night", "TEST: toggle night and day now (`night 1` / `night 0` to set it); the weather and the round stay",
     false},
    {"next_round",
     "TEST: start the next round now, in the weather rotation's next weather (a running round ends as a draw)", false},
    {"hex", "TEST: start a Hex round now (`hex 2`: its level, 1-3), `hex off` clears it; alone: shows it", false},
    {"endmatch", "TEST: end the running match now, as if its last round were won (the group ahead wins)", false},
    {"spec_next", "dead in a round: watch the next living teammate (SPEC-05; right click does it too)", false},
    {"spec_prev", "dead in a round: watch the previous living teammate (SPEC-05; left click does it too)", false},
    {"dance", "dance (Z): one of your character's dances, standing still on the ground (CA-20)", false},
    {"kill", "in a round: a suicide (you spectate until the next round); in free play: back to your spawn", false},
    {"noclip", "fly through walls", true},
    {"pos", "print the player's position and velocity", false},
    {"jointeam", "join a team: jointeam 1 (Trolls, hiders) | 2 (Hunters, seekers) | 5 (auto: the smaller team)",
     false},
    {"bot_add_seeker", "add seeker bots (Hunters): bot_add_seeker [count]", false},
    {"bot_add_runner", "add runner bots (Trolls): bot_add_runner [count]", false},
    {"buy", "buy an item: buy stick | firework | medicine | smoke (B opens the buy menu)", false},
    {"buyall", "Quick Auto-Buy: all you can carry of your side's items while the money lasts (F1)", false},
    {"use", "take an item in hand: use hands | stick | firework | medicine | smoke (the number keys)", false},
    {"restartgame",
     "start a new game (a new match in Hide and Seek): everyone respawns with mp_startmoney and only their team's "
     "free items",
     false},
    {"bot_kick", "remove bots: bot_kick all, or bot_kick <name>", false},
}};

namespace {

// Where the local player is and how it moves; on a mirror, what the game
// server last said.
CommandHandler pos_command(LocalServer& server) {
  // Captures the server by reference: the command must be unregistered before the server goes
  // away.
  return [&server](CommandSystem& cs, const TokenList&) {
    const MoveState& m = server.player_move;
    char line[400];
    // Prints three decimals per component and the ground entity as an integer; the 400-byte buffer
    // holds the line, and snprintf truncates anything longer.
    std::snprintf(line, sizeof line, "origin %.3f %.3f %.3f  velocity %.3f %.3f %.3f  ground %d",
                  static_cast<double>(m.origin.x), static_cast<double>(m.origin.y), static_cast<double>(m.origin.z),
                  static_cast<double>(m.velocity.x), static_cast<double>(m.velocity.y),
                  static_cast<double>(m.velocity.z), static_cast<int>(m.ground_entity));
    console_print(cs, line);
  };
}

}  // namespace

void register_server_commands(LocalServer& server, CommandSystem& commands) {
  for (const ServerCommandInfo& info : SERVER_COMMANDS) {
    const bool pos = std::string_view(info.name) == "pos";
    // player_command is tried first for every name except pos; an empty handler means the name
    // belongs to game_command.
    CommandHandler handler = pos ? pos_command(server) : player_command(server, info.name);
    // Every command in the table has its body in one of the two.
    if (!handler) handler = game_command(server, info.name);
    command_register(commands, info.name, std::move(handler), info.help, info.cheat);
  }
}

void unregister_server_commands(CommandSystem& commands) {
  // Goes by name alone, so it also removes any other command registered under one of these names.
  for (const ServerCommandInfo& info : SERVER_COMMANDS) command_unregister(commands, info.name);
}

}  // namespace qm
