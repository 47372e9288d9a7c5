// Any byte string is valid console text: it must tokenize and run with a
// defined answer. exec reads the same bytes again, so nested files are covered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/console_lex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const qm::TokenList& command : qm::tokenize_commands(text)) {
    if (command.empty()) std::abort();  // empty commands are dropped, never returned
  }

  qm::CommandSystem cs;
  qm::command_system_init(cs);
  qm::cvar_register(cs.cvars, {"ranged", "1", 0.0f, 10.0f, qm::CVAR_SAVE, "a ranged cvar", nullptr});
  qm::cvar_register(cs.cvars, {"cheat", "0", 0.0f, 1.0f, qm::CVAR_CHEAT, nullptr, nullptr});
  // exec reads the input again: the game's own load budget keeps a file that
  // runs itself many times short.
  cs.exec_loader = [text](std::string_view, std::string* out) {
    out->assign(text);
    return true;
  };
  qm::command_execute(cs, text);
  if (cs.exec_depth != 0 || cs.log.size() > qm::CONSOLE_LOG_LINES) std::abort();
  return 0;
}
