/*
 * Builds the console handlers for the game-steering commands and carries out the local player's
 * suicide. game_command maps a name to a lambda that holds the server by reference, so the server
 * must outlive every handler registered from it. Most handlers first call command_refused_online
 * and stop on a mirror. The test commands then only set request fields (end_round_request,
 * end_match_request, next_round_request, weather_request, hex_request and their values) for the
 * round driver's next run, and their printed line ends in TEST_SUFFIX. night, noclip, kill and hex
 * in free play act on the server at once.
 */
#include "server/game_commands.h"

#include <algorithm>
#include <string>

#include "core/cvar.h"
#include "core/number.h"
#include "core/weather.h"
#include "server/death_credit.h"
#include "server/server_weather.h"
#include "server/spawns.h"
#include "sim/hex.h"
#include "sim/items.h"
#include "sim/move_state.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "sim/vitals.h"
#include "sim/weather_rotation.h"

namespace qm {
namespace {

constexpr const char* TEST_SUFFIX = " (a test command)";

// The rotation picks each round's weather unless it is switched off, pinned,
// or the weather comes from an online game server.
bool rotation_runs(const LocalServer& server) {
  // The rotation counts as running only when the cvar exists, holds a number and is nonzero, the
  // server is offline, and bit 0 of weather_pinned is clear.
  const Cvar* c = cvar_find(server_cvars(server), "mp_weather_rotation");
  return c != nullptr && c->has_number && c->value != 0.0f && !local_server_online(server) && (server.weather_pinned & 1) == 0;
}

CommandHandler endround_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    if (command_refused_online(server, cs, "endround")) return;
    if (!rounds_in_play(server.rounds)) {
      console_print(cs, "QM-RND-03 endround: no round running (free play, or a round's or match's end)");
      return;
    }
    // Any second word other than "hunters", or none at all, gives the Trolls the win: `endround
    // trolls` and `endround x` both request ROUND_TROLLS_WIN.
    const bool hunters = args.size() >= 2 && args[1] == "hunters";
    server.end_round_request = hunters ? ROUND_HUNTERS_WIN : ROUND_TROLLS_WIN;
    console_print(cs, std::string("endround: the round ends now, ") +
                          (hunters ? "the Hunters win" : "the Trolls win") + TEST_SUFFIX);
  };
}

CommandHandler weather_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    const char* usage = "`weather <summer|wind|winter|snow|rain> [day|night]`";
    if (args.size() < 2) {
      // Only a look: allowed on a mirror too.
      console_print(cs, std::string("weather: ") + weather_name(static_cast<Weather>(server.weather)) +
                            (server.night != 0 ? " night" : " day") +
                            (rotation_runs(server) ? " (the rotation is on: `next_round` steps it)" : " (no rotation)") +
                            ". " + usage + " switches it and starts the next round");
      return;
    }
    if (command_refused_online(server, cs, "weather")) return;
    Weather weather = WEATHER_SUMMER;
    // Both words are checked before any request field is written, so a bad command leaves no
    // half-set request. The optional third word must be exactly day or night.
    const bool time_ok = args.size() < 3 || args[2] == "day" || args[2] == "night";
    if (!weather_from_name(args[1], &weather) || !time_ok) {
      console_print(cs, std::string("QM-WX-01 weather: use ") + usage);
      return;
    }
    // Without a third word the new weather comes by day.
    const bool night = args.size() >= 3 && args[2] == "night";
    server.weather_request_weather = weather;
    server.weather_request_night = night ? 1 : 0;
    server.weather_request = 1;
    // The weather is not switched here: the stored request is applied when the driver starts the
    // forced next round.
    server.next_round_request = 1;
    console_print(cs, std::string("weather: ") + weather_name(weather) + (night ? " night" : " day") +
                          ", the next round starts now" + TEST_SUFFIX);
  };
}

CommandHandler night_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    if (command_refused_online(server, cs, "night")) return;
    if (args.size() < 2) {
      // Without an argument it toggles, so 1 becomes 0 and 0 becomes 1. Unlike weather, night
      // changes at once rather than through a request.
      server.night = server.night != 0 ? 0 : 1;
    } else if (args[1] == "1" || args[1] == "0") {
      server.night = args[1] == "1" ? 1 : 0;
    } else {
      console_print(cs, "QM-WX-02 night: use `night` (toggle), `night 1` or `night 0`");
      return;
    }
    console_print(cs, std::string("night: ") + (server.night != 0 ? "night" : "day") + " now, in " +
                          weather_round_word(static_cast<Weather>(server.weather)) +
                          " (a test command; the next round follows the rotation)");
  };
}

CommandHandler next_round_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList&) {
    if (command_refused_online(server, cs, "next_round")) return;
    server.next_round_request = 1;
    console_print(cs, std::string("next_round: the next round starts now") +
                          (rotation_runs(server) ? "" : " (mp_weather_rotation 0: the weather stays)") + TEST_SUFFIX);
  };
}

std::string hex_state(const LocalServer& server) {
  const HexVars vars = hex_vars(server.hex_cvars);
  std::string text = "hex: ";
  // A level of 0 means no Hex is planned, so none of the stage details apply.
  if (server.hex.level == 0) {
    text += "none this round";
  } else {
    text += "level " + std::to_string(server.hex.level);
    // The stage is read at the current tick, but an unarmed Hex always reports "waiting for the
    // chase", whatever hex_at returns.
    const HexNow now = hex_at(server.hex, vars, static_cast<float>(server.tick));
    const std::string stage = std::to_string(now.stage);
    if (server.hex.armed == 0) {
      text += ", waiting for the chase";
    } else if (now.shrinking != 0) {
      text += ", closing in to circle " + stage + " (" + format_whole(now.current.radius) + " u now)";
    } else if (now.active != 0) {
      text += ", holding circle " + stage + " (" + format_whole(now.current.radius) + " u)";
    } else {
      text += ", the first circle still to come";
    }
  }
  text += "; the Trolls' wins in a row: " + std::to_string(server.troll_streak) + " of mp_hex_streak " +
          std::to_string(vars.streak);
  // The streak count is shown even with mp_hex 0; only the note tells that it brings nothing.
  if (vars.on == 0) text += " (mp_hex 0: streaks bring none)";
  return text + ". `hex [1|2|3]` starts a Hex round now, `hex off` clears it";
}

CommandHandler hex_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList& args) {
    if (args.size() < 2) {
      console_print(cs, hex_state(server));
      return;
    }
    if (command_refused_online(server, cs, "hex")) return;
    const std::string& word = args[1];
    // "off" and "0" both replan at level 0 over the stored map bounds, which clears the Hex. The
    // player's and every bot's hex clock are then reset so no countdown is left behind.
    if (word == "off" || word == "0") {
      const std::array<float, 4>& b = server.hex_bounds;
      hex_plan(server.hex, hex_vars(server.hex_cvars), 0, b[0], b[1], b[2], b[3], 0);
      server.player_hex_clock = HexClock{};
      for (ServerBot& bot : server.bots) bot.hex_clock = HexClock{};
      console_print(cs, std::string("hex: off, the hex is gone") + TEST_SUFFIX);
      return;
    }
    if (word != "1" && word != "2" && word != "3") {
      console_print(cs, "QM-HEX-01 hex: use `hex [1|2|3]` or `hex off`");
      return;
    }
    // word is one of "1", "2" or "3" here, so this gives a level of 1 to 3.
    const uint8_t level = static_cast<uint8_t>(word[0] - '0');
    // During any round phase the level waits for a forced next round; only free play plans the Hex
    // and starts it on the current tick.
    if (server.rounds.phase != ROUND_PHASE_FREE_PLAY) {
      server.hex_request_level = level;
      server.hex_request = 1;
      server.next_round_request = 1;
      console_print(cs, "hex: level " + word + ", the next round starts now" + TEST_SUFFIX);
      return;
    }
    plan_hex(server, level, "`hex`");
    // A map without bounds plans no Hex and has already said so; claiming a
    // running Hex then would be false.
    if (server.hex.level == 0) return;
    hex_start(server.hex, server.tick);
    console_print(cs, "hex: level " + word + " now, in free play" + TEST_SUFFIX);
  };
}

CommandHandler endmatch_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList&) {
    if (command_refused_online(server, cs, "endmatch")) return;
    if (!rounds_in_play(server.rounds)) {
      console_print(cs, "QM-RND-02 endmatch: no round running (free play, or a round's or match's end)");
      return;
    }
    server.end_match_request = 1;
    console_print(cs, std::string("endmatch: the match ends now") + TEST_SUFFIX);
  };
}

// Spectating works the same on a mirror: it only moves the local camera.
CommandHandler spectate_command(LocalServer& server, int32_t step) {
  // step is 1 for spec_next and -1 for spec_prev. The handler neither refuses online nor prints
  // anything.
  return [&server, step](CommandSystem&, const TokenList&) { server.spectate_request = step; };
}

CommandHandler kill_command(LocalServer& server) {
  return [&server](CommandSystem&, const TokenList&) {
    if (local_server_online(server)) {
      // Online the suicide is not done locally: the game server is asked for it through the action
      // hook with ONLINE_ACTION_KILL.
      server.action_hook(server.action_hook_context, ONLINE_ACTION_KILL, 0);
      return;
    }
    local_server_kill(server);
  };
}

CommandHandler noclip_command(LocalServer& server) {
  return [&server](CommandSystem& cs, const TokenList&) {
    if (command_refused_online(server, cs, "noclip")) return;
    MoveState& m = server.player_move;
    // Toggles between noclip and walking, and zeroes the velocity so no speed carries over the
    // switch.
    m.move_type = m.move_type == MOVE_TYPE_NOCLIP ? MOVE_TYPE_WALK : MOVE_TYPE_NOCLIP;
    m.velocity = Vec3{};
    console_print(cs, m.move_type == MOVE_TYPE_NOCLIP ? "noclip ON" : "noclip OFF");
  };
}

}  // namespace

// Offline this returns false without printing anything.
bool command_refused_online(const LocalServer& server, CommandSystem& commands, const char* name) {
  if (!local_server_online(server)) return false;
  console_print(commands, std::string("QM-NET-13 ") + name + ": the server's command, not a player's (online)");
  return true;
}

// Names must match exactly. An unknown name gets the empty CommandHandler that callers test before
// registering.
CommandHandler game_command(LocalServer& server, std::string_view name) {
  if (name == "endround") return endround_command(server);
  if (name == "weather") return weather_command(server);
  if (name == "night") return night_command(server);
  if (name == "next_round") return next_round_command(server);
  if (name == "hex") return hex_command(server);
  if (name == "endmatch") return endmatch_command(server);
  if (name == "spec_next") return spectate_command(server, 1);
  if (name == "spec_prev") return spectate_command(server, -1);
  if (name == "kill") return kill_command(server);
  if (name == "noclip") return noclip_command(server);
  return CommandHandler();
}

void local_server_kill(LocalServer& server) {
  const uint8_t phase = server.rounds.phase;
  // In free play this is always a respawn, even for a dead or teamless player.
  if (phase == ROUND_PHASE_FREE_PLAY) {
    local_server_respawn(server);
    return;
  }
  // A dead player, or one on no team, gets nothing done and no message.
  if (server.player_vitals.dead != 0 || server.player_team == TEAM_NONE) return;
  if (phase == ROUND_PHASE_OVER || phase == ROUND_PHASE_MATCH_OVER) {
    server_print(server, "nobody can die now: the round is over");
    return;
  }
  const uint32_t tick = server.tick;
  // Damage of 1e9 kills whatever the health; the last argument is a value derived from the tick.
  health_damage(server.player_vitals, 1e9f, DAMAGE_RULE, tick, tick * 0x9E3779B1u);
  server.player_move.velocity = Vec3{};
  inventory_lose_items(server.player_inventory, server.player_team);
  // The notice names no killer: NO_KILLER with an empty name and TEAM_NONE.
  death_notice_add(server.death_notices, tick, DAMAGE_RULE, NO_KILLER, TEAM_NONE, "", LOCAL_PLAYER_ID,
                   server.player_team, server.player_name);
  // With NO_PLAYER no kill is credited, but the player's hitters still get assists and pay, and
  // the hitter list is cleared.
  credit_death(server, server.player_stats, server.player_hitters, NO_PLAYER,
               item_vars_from_cvars(server_cvars(server)));
  server_print(server, server.player_name + " killed themselves");
}

}  // namespace qm
