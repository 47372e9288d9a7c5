// The headless console: runs console text without a window. Each argument is
// one console line, run first; then every line of standard input. New console
// log lines go to standard output as they appear.
//
// exec reads config files as the game does: the user folder first, then the
// resource folder's "config/" (the executable's folder, where the build links
// data/). QM_USER_DIR and QM_RESOURCE_DIR name other folders.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"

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

  for (int i = 1; i < argc; ++i) {
    qm::command_execute(cs, argv[i]);
    drain_log(cs);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    qm::command_execute(cs, line);
    drain_log(cs);
  }
  return 0;
}
