/*
 * Maps console command names to closures that hold the server by reference. Online, buy, buyall,
 * use and dance send an action code and argument through the server's action hook instead of
 * acting locally. jointeam, the bot commands and restartgame print a refusal instead. Bad
 * arguments print a QM usage line. Otherwise each body calls the matching local_server function,
 * and most print what happened.
 */
#include "server/player_commands.h"

#include <string>

#include "server/buying.h"
#include "server/game_commands.h"
#include "server/new_game.h"
#include "server/participants.h"
#include "sim/items.h"
#include "sim/match_record.h"
#include "sim/rounds.h"

namespace qm {
namespace {

void send_action(const LocalServer& server, uint8_t code, uint8_t argument) {
  // Only called after local_server_online has said yes, which the header ties to the hook being
  // set.
  server.action_hook(server.action_hook_context, code, argument);
}

// The side a jointeam word asks for; false for a word it does not know.
bool jointeam_side(const std::string& word, Team* side) {
  // Words match exactly and with case, so "T" or "Trolls" gets the usage line.
  if (word == "1" || word == "t" || word == "trolls") {
    *side = TEAM_TROLLS;
  } else if (word == "2" || word == "ct" || word == "hunters" || word == "counter-trolls") {
    *side = TEAM_HUNTERS;
  } else if (word == "5" || word == "auto") {
    *side = TEAM_NONE;
  } else {
    return false;
  }
  return true;
}

ItemType item_argument(const TokenList& args) {
  // With no argument this gives ITEM_NONE, which both buy and use treat as a usage error.
  return args.size() < 2 ? ITEM_NONE : item_by_name(args[1].c_str());
}

CommandHandler jointeam_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    if (local_server_online(server)) {
      console_print(cs, "QM-NET-13 jointeam: online the server deals the sides (TEAM-02, RND-17)");
      return;
    }
    Team side = TEAM_NONE;
    // A bare jointeam is a usage error, not auto. "5" or "auto" asks for the side chosen by
    // local_server_join_team.
    if (args.size() < 2 || !jointeam_side(args[1], &side)) {
      console_print(cs, "QM-TEAM-01 usage: jointeam 1 (Trolls) | 2 (Hunters) | 5 (auto)");
      return;
    }
    const Team joined = local_server_join_team(server, side);
    console_print(cs, std::string("you joined the ") + team_words(joined));
  };
}

CommandHandler add_bots(LocalServer& server, const char* name, uint8_t role) {
  return [&server, name, role](CommandSystem& cs, const TokenList& args) {
    // The name comes from a string literal in player_command, so the captured pointer stays valid
    // for the handler's life.
    if (command_refused_online(server, cs, name)) return;
    add_bots_command(server, cs, args, role);
  };
}

CommandHandler bot_kick_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    if (command_refused_online(server, cs, "bot_kick")) return;
    // With no argument every bot is kicked. Kicking zero bots prints QM-BOT-03, whether the name
    // matched nothing or there were no bots at all.
    const std::string name = args.size() < 2 ? std::string("all") : args[1];
    const int32_t n = local_server_kick_bots(server, name);
    if (n > 0) {
      console_print(cs, "kicked " + std::to_string(n) + " bot(s)");
    } else {
      console_print(cs, "QM-BOT-03 no bot called \"" + name + "\" (bot_kick all / bot_kick <name>)");
    }
  };
}

CommandHandler buy_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    const ItemType item = item_argument(args);
    // ITEM_HANDS cannot be bought, but use accepts it.
    if (item == ITEM_NONE || item == ITEM_HANDS) {
      console_print(cs, "QM-ITEM-01 usage: buy stick | firework | medicine | smoke (or B for the buy menu)");
      return;
    }
    if (local_server_online(server)) {
      send_action(server, ONLINE_ACTION_BUY, item);
      return;
    }
    local_server_buy(server, item);
  };
}

CommandHandler buyall_command(LocalServer& server) {
  return [&server](CommandSystem&, const TokenList&) {
    if (local_server_online(server)) {
      send_action(server, ONLINE_ACTION_BUY_ALL, 0);
      return;
    }
    local_server_buy_all(server);
  };
}

CommandHandler use_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    const ItemType item = item_argument(args);
    if (item == ITEM_NONE) {
      console_print(cs, "QM-ITEM-07 usage: use hands | stick | firework | medicine | smoke");
      return;
    }
    if (local_server_online(server)) {
      send_action(server, ONLINE_ACTION_SELECT, item);
      return;
    }
    local_server_select(server, item);
  };
}

CommandHandler dance_command(LocalServer& server) {
  return [&server](CommandSystem&, const TokenList&) {
    if (local_server_online(server)) {
      send_action(server, ONLINE_ACTION_DANCE, 0);
      return;
    }
    local_server_dance(server);
  };
}

CommandHandler restartgame_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList&) {
    if (command_refused_online(server, cs, "restartgame")) return;
    if (server.rounds.phase != ROUND_PHASE_FREE_PLAY) {
      // As at a dropped match: free play, the count of matches kept; the
      // round driver starts the new match once enough players are on the
      // sides. The abandoned match stops recording as a dropped one does.
      const uint32_t matches = server.rounds.matches;
      // Resetting Rounds to its defaults puts the phase back to free play. matches is saved before
      // the reset and written back after it.
      server.rounds = Rounds{};
      server.rounds.matches = matches;
      // Only an active record is dropped, so a restartgame with no recording match leaves the
      // record alone.
      if (server.match_record->active != 0) match_record_drop(*server.match_record);
      console_print(cs, "a new match starts");
      return;
    }
    // restartgame resets positions and money only in free play. During a match it only restarts
    // the match.
    local_server_new_game(server);
    console_print(cs, "a new game: everyone back at their spawns with mp_startmoney");
  };
}

}  // namespace

CommandHandler player_command(LocalServer& server, std::string_view name) {
  if (name == "jointeam") return jointeam_command(server);
  if (name == "bot_add_seeker") return add_bots(server, "bot_add_seeker", BOT_ROLE_SEEKER);
  if (name == "bot_add_runner") return add_bots(server, "bot_add_runner", BOT_ROLE_RUNNER);
  if (name == "bot_kick") return bot_kick_command(server);
  if (name == "buy") return buy_command(server);
  if (name == "buyall") return buyall_command(server);
  if (name == "use") return use_command(server);
  if (name == "dance") return dance_command(server);
  if (name == "restartgame") return restartgame_command(server);
  // An empty handler tests false, so the caller registers only the names listed here.
  return CommandHandler();
}

}  // namespace qm
