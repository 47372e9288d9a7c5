/*
 * Registers console commands for features the game lacks, so binds and configs naming them are
 * accepted. Each name in ANSWERING prints a line naming its milestone. Each word in SILENT_PAIRS
 * gets a "+" and a "-" command that do nothing. All of them share one help text.
 */
#include "core/placeholder_commands.h"

#include <string>

#include "core/command.h"

namespace qm {

constexpr const char* PLACEHOLDER_HELP = "not available yet";

struct AnsweringPlaceholder {
  const char* name;
  const char* milestone;  // when the feature is planned
};

constexpr AnsweringPlaceholder ANSWERING[] = {
    {"screenshot", "Milestone 2"},
    {"savepos", "Milestone 2"},
    {"loadpos", "Milestone 2"},
};

// Each gives a "+" and a "-" command, so a key can be bound to it.
constexpr const char* SILENT_PAIRS[] = {"spray", "voicerecord", "emotewheel"};

void register_placeholder_commands(CommandSystem& cs) {
  for (const AnsweringPlaceholder& p : ANSWERING) {
    // Built once per entry and captured by value, so each handler prints its own text, such as
    // "savepos is not available yet (Milestone 2)".
    std::string message = std::string(p.name) + " is not available yet (" + p.milestone + ")";
    command_register(
        cs, p.name, [message](CommandSystem& system, const TokenList&) { console_print(system, message); },
        PLACEHOLDER_HELP, false);
  }
  for (const char* word : SILENT_PAIRS) {
    for (const char* sign : {"+", "-"}) {
      // This gives six empty handlers, "+spray" through "-emotewheel".
      command_register(cs, std::string(sign) + word, [](CommandSystem&, const TokenList&) {}, PLACEHOLDER_HELP,
                       false);
    }
  }
}

}  // namespace qm
