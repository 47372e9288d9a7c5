/*
 * Runs console lines without a window. Arguments become console lines and an optional map path. A
 * command system is set up with client cvars and a config loader. With a map, a local server
 * starts, and two more commands, look and tick, are registered to drive the player's buttons and
 * view. Argument lines run first, then each input line, and the log is drained to the output after
 * every line. tick moves the server on only once any navigation build is done, and the server is
 * stopped when the input ends.
 */
#include "app/headless_console.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/input_buttons.h"
#include "core/number.h"
#include "server/local_server.h"
#include "server/nav_handover.h"
#include "server/server_tick.h"
#include "sim/move_input.h"

namespace qm {

namespace {

// Printed by --help and -h. The run returns right after printing, so no other argument is run,
// even one given before it.
constexpr const char* USAGE =
    "usage: qm_console [--map PATH] [console line]...\n"
    "Runs each argument as a line of console text, then each line of standard input (to its end: Ctrl+D\n"
    "at a terminal), and prints what the console answers (help, cvarlist and find list what there is).\n"
    "  --map PATH           also runs a local server on that map file, with its commands (bot_add_seeker,\n"
    "                       bot_add_runner, jointeam, buy, endround, ...) and two of this program's own:\n"
    "    tick [n]           runs n server ticks of 10 ms (1 by default); it first waits for the bots'\n"
    "                       navigation when that is still being built\n"
    "    look <yaw> [pitch] turns the player's view, in degrees (+forward, +jump and the like hold buttons)\n"
    "  --help               prints this and runs nothing\n"
    "Matches of bots played out (first to 3 wins), told round by round, in 25 minutes of game time:\n"
    "  qm_console --map maps/jungle_village.map \"mp_winlimit 3\" \"bot_add_seeker 3\" \"bot_add_runner 3\" \\\n"
    "             \"tick 150000\" </dev/null\n"
    "exec reads config files from the user folder, then the resource folder's config/ (QM_USER_DIR and\n"
    "QM_RESOURCE_DIR name others).\n";

// Writes the lines added since the last call and empties the log: a command
// that prints more than the log keeps would otherwise lose its first lines.
void drain_log(CommandSystem& cs, std::FILE* out) {
  for (const std::string& line : cs.log) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  }
  cs.log.clear();
  // Flushed at every drain, so a reader on a pipe sees each answer when it is written rather than
  // when the buffer fills.
  std::fflush(out);
}

// Until the build's ready flag is up the bots have no grid and stand still.
void wait_for_navigation(LocalServer& server, CommandSystem& cs, std::FILE* out) {
  // A zero nav_started means no bot has begun a build, so there is nothing to wait for. A non-null
  // grid means the build has finished.
  if (server.nav_started == 0 || nav_build_grid(server) != nullptr) return;
  console_print(cs, "tick: the bots' navigation is still being built; waiting for it (the bots stand still without it)");
  // Drained before the wait, so the notice is visible while the loop below blocks.
  drain_log(cs, out);
  while (nav_build_grid(server) == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int headless_console_run(int argc, const char* const* argv, std::istream& in, std::FILE* out, std::FILE* err,
                         const std::atomic<uint8_t>* nav_hold) {
  std::vector<std::string_view> lines;
  const char* map_path = nullptr;
  // Every argument except --map and --help is kept in order as a console line, even one that
  // begins with a dash. --map takes the next argument as its path, and a repeated --map keeps the
  // last one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, out);
      std::fflush(out);
      return 0;
    }
    if (arg != "--map") {
      lines.push_back(arg);
    } else if (i + 1 < argc) {
      map_path = argv[++i];
    } else {
      std::fputs("qm_console: --map needs a map file (qm_console --help shows how to use it)\n", err);
      return 1;
    }
  }

  CommandSystem cs;
  command_system_init(cs);
  register_client_cvars(cs);
  // Gives exec its files: each name it asks for is read through read_config_file.
  cs.exec_loader = [](std::string_view name, std::string* text) { return read_config_file(name, text); };

  // Large (its item world and match record): kept off the stack.
  auto server = std::make_unique<LocalServer>();
  // Set before any command can add a bot, so a test's hold covers the first navigation build.
  server->nav_hold = nav_hold;
  if (map_path != nullptr) {
    std::string text;
    std::string why;
    if (!read_text_file(map_path, &text)) {
      std::fprintf(err, "qm_console: can't read the map file %s\n", map_path);
      return 1;
    }
    // The server's start-up messages are drained even when the start fails, so they reach the
    // output before the reason is written to err.
    const bool started = local_server_start(*server, cs, text, &why);
    drain_log(cs, out);
    if (!started) {
      std::fprintf(err, "qm_console: %s: %s\n", map_path, why.c_str());
      local_server_stop(*server);
      return 1;
    }
  }

  // The player's hands on the keyboard and mouse, as the game's session
  // would give them to the server each tick.
  InputButtons buttons;
  // The view starts from the player's spawn angles, so ticks before any look keep the facing the
  // server gave. Pitch comes first, as ViewAngles takes it.
  ViewAngles view{server->player_move.pitch, server->player_move.yaw};
  if (map_path != nullptr) {
    // The button commands, look and tick exist only with a map. Without one, those lines are
    // unknown to the console.
    buttons_register_commands(cs, buttons);
    command_register(
        cs, "look",
        [&view](CommandSystem& c, const TokenList& args) {
          float yaw = 0.0f;
          float pitch = 0.0f;
          // A missing yaw, or a yaw or pitch that doesn't parse, prints usage and leaves the view
          // as it was. Pitch defaults to 0, so "look 90" also levels the view.
          if (args.size() < 2 || !parse_number(args[1], &yaw) || (args.size() > 2 && !parse_number(args[2], &pitch))) {
            console_print(c, "usage: look <yaw> [pitch]");
            return;
          }
          view = ViewAngles{pitch, yaw};
        },
        "turn the view: look <yaw> [pitch], in degrees", false);
    command_register(
        cs, "tick",
        [&server, &buttons, &view, out](CommandSystem& c, const TokenList& args) {
          float n = 1.0f;
          // The count must parse as a number from 0 to 10,000,000. A fraction is cut toward zero
          // below, so "tick 2.7" runs 2 ticks and "tick 0" only waits for navigation.
          if (args.size() > 1 && (!parse_number(args[1], &n) || n < 0.0f || n > 1e7f)) {
            console_print(c, "usage: tick [count]");
            return;
          }
          wait_for_navigation(*server, c, out);
          for (int64_t i = 0; i < static_cast<int64_t>(n); ++i) {
            // Each tick gets the buttons held now, the current view and the server's tick counter,
            // combined into one move input.
            const ServerTickResult r = local_server_tick(*server, build_move_input(buttons, view, server->tick));
            // When the server resets the view, the local yaw takes the server's value, so the next
            // input doesn't turn the player back.
            if (r.view_reset != 0) view.yaw = r.view_yaw;
            if (!r.center_text.empty()) console_print(c, r.center_text);
            if (!r.player_text.empty()) console_print(c, r.player_text);
            // Draining inside the loop streams a long run as it goes, rather than after the last
            // tick. It also keeps many ticks' lines from outgrowing the log.
            if (!c.log.empty()) drain_log(c, out);
          }
        },
        "run the local server for a number of ticks (1 by default) with the held buttons, once the bots' "
        "navigation is built",
        false);
  }

  // Argument lines run before any input line, each followed by a drain.
  for (std::string_view text : lines) {
    command_execute(cs, text);
    drain_log(cs, out);
  }
  std::string line;
  while (std::getline(in, line)) {
    command_execute(cs, line);
    drain_log(cs, out);
  }
  // Runs once the input ends, with or without a map.
  local_server_stop(*server);
  return 0;
}

}  // namespace qm
