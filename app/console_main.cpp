// The headless console: runs console text without a window. Each argument is
// one console line, run first; then every line of standard input. New console
// log lines go to standard output as they appear.
//
// "--map PATH" runs a local server on that map file for the whole run: it
// starts before the first console line, so the server's cvars and commands
// are there for every line, and stops after the last one. Only "tick" moves
// it on: "tick [n]" runs n server ticks (1 by default) with the buttons held
// by "+forward", "+jump" and the like and the view set by "look <yaw>
// [pitch]", so a script can walk the player about:
//
//   qm_console --map field.map "+forward" "tick 100" "-forward" "pos"
//
// exec reads config files as the game does: the user folder first, then the
// resource folder's "config/" (the executable's folder, where the build links
// data/). QM_USER_DIR and QM_RESOURCE_DIR name other folders.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/input_buttons.h"
#include "core/number.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "sim/move_input.h"

namespace {

// Prints the lines the last command added and empties the log, so a command
// that prints more than the log keeps shows only its last lines, as the
// game's console would.
void drain_log(qm::CommandSystem& cs) {
  for (const std::string& line : cs.log) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  cs.log.clear();
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qm::CommandSystem cs;
  qm::command_system_init(cs);
  qm::register_client_cvars(cs);
  cs.exec_loader = [](std::string_view name, std::string* text) { return qm::read_config_file(name, text); };

  std::vector<std::string_view> lines;
  const char* map_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--map") {
      lines.emplace_back(argv[i]);
    } else if (i + 1 < argc) {
      map_path = argv[++i];
    } else {
      std::fputs("qm_console: --map needs a map file\n", stderr);
      return 1;
    }
  }

  // Large (its item world and match record): kept off the stack.
  auto server = std::make_unique<qm::LocalServer>();
  if (map_path != nullptr) {
    std::string text;
    std::string err;
    if (!qm::read_text_file(map_path, &text)) {
      std::fprintf(stderr, "qm_console: can't read the map file %s\n", map_path);
      return 1;
    }
    const bool started = qm::local_server_start(*server, cs, text, &err);
    drain_log(cs);
    if (!started) {
      std::fprintf(stderr, "qm_console: %s: %s\n", map_path, err.c_str());
      qm::local_server_stop(*server);
      return 1;
    }
  }

  // The player's hands on the keyboard and mouse, as the game's session
  // would give them to the server each tick.
  qm::InputButtons buttons;
  qm::ViewAngles view{server->player_move.pitch, server->player_move.yaw};
  if (map_path != nullptr) {
    qm::buttons_register_commands(cs, buttons);
    qm::command_register(
        cs, "look",
        [&view](qm::CommandSystem& c, const qm::TokenList& args) {
          float yaw = 0.0f;
          float pitch = 0.0f;
          if (args.size() < 2 || !qm::parse_number(args[1], &yaw) ||
              (args.size() > 2 && !qm::parse_number(args[2], &pitch))) {
            qm::console_print(c, "usage: look <yaw> [pitch]");
            return;
          }
          view = qm::ViewAngles{pitch, yaw};
        },
        "turn the view: look <yaw> [pitch], in degrees", false);
    qm::command_register(
        cs, "tick",
        [&server, &buttons, &view](qm::CommandSystem& c, const qm::TokenList& args) {
          float n = 1.0f;
          if (args.size() > 1 && (!qm::parse_number(args[1], &n) || n < 0.0f || n > 1e7f)) {
            qm::console_print(c, "usage: tick [count]");
            return;
          }
          for (int64_t i = 0; i < static_cast<int64_t>(n); ++i) {
            const qm::ServerTickResult r =
                qm::local_server_tick(*server, qm::build_move_input(buttons, view, server->tick));
            if (r.view_reset != 0) view.yaw = r.view_yaw;
            if (!r.center_text.empty()) qm::console_print(c, r.center_text);
            if (!r.player_text.empty()) qm::console_print(c, r.player_text);
          }
        },
        "run the local server for a number of ticks (1 by default) with the held buttons", false);
  }

  for (std::string_view text : lines) {
    qm::command_execute(cs, text);
    drain_log(cs);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    qm::command_execute(cs, line);
    drain_log(cs);
  }
  qm::local_server_stop(*server);
  return 0;
}
