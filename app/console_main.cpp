// The headless console: runs console text without a window. Each argument is
// one console line, run first; then every line of standard input. New console
// log lines go to standard output as they appear.
//
// "--map PATH" runs a local server on that map file for the whole run: it
// starts before the first console line, so the server's cvars and commands
// are there for every line, and stops after the last one. Nothing ticks it.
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
#include "server/local_server.h"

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
