#include "core/builtin_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/number.h"
#include "core/text.h"

namespace qm {

namespace {

// Files loaded by one outermost exec, counting every file it runs in turn.
constexpr int32_t EXEC_MAX_LOADS = 64;
constexpr size_t EXEC_NAME_SHOWN = 80;

// A file name as a console line shows it: one line, not too long.
std::string shown_file(const std::string& name) {
  const std::string out = one_line(std::string_view(name).substr(0, EXEC_NAME_SHOWN));
  return name.size() > EXEC_NAME_SHOWN ? out + "..." : out;
}

void exec_command(CommandSystem& cs, const TokenList& args) {
  if (args.size() < 2) {
    console_print(cs, "usage: exec <file.cfg>");
    return;
  }
  // A file that runs itself stops here; the file that asked goes on.
  if (cs.exec_depth >= EXEC_MAX_DEPTH) {
    console_print(cs, "exec: max depth reached, stopping at " + args[1]);
    return;
  }
  // The depth limit alone lets a file that runs itself n times load n^8
  // files; the loads of one outermost exec are counted too.
  if (cs.exec_depth == 0) {
    cs.exec_loads = 0;
    cs.exec_spent = false;
  }
  if (cs.exec_loads >= EXEC_MAX_LOADS) {
    if (!cs.exec_spent) {
      console_print(cs, "QM-CFG-04 exec: " + std::to_string(EXEC_MAX_LOADS) +
                            " files loaded by one exec, stopping at " + shown_file(args[1]));
    }
    cs.exec_spent = true;
    return;
  }
  std::string text;
  if (cs.exec_loader && cs.exec_loader(args[1], &text)) {
    ++cs.exec_loads;
    ++cs.exec_depth;
    command_execute(cs, text);
    --cs.exec_depth;
    return;
  }
  console_print(cs, "couldn't exec " + args[1]);
}

void echo_command(CommandSystem& cs, const TokenList& args) { console_print(cs, join_args(args, 1)); }

// A candidate matches the cvar numerically when both are numbers (so 2.0
// matches 2), otherwise by its exact text.
bool toggle_matches(const Cvar& cvar, const std::string& candidate) {
  float number = 0.0f;
  if (cvar.has_number && parse_number(candidate, &number)) return number == cvar.value;
  return candidate == cvar.text;
}

void toggle_command(CommandSystem& cs, const TokenList& args) {
  if (args.size() < 2) {
    console_print(cs, "usage: toggle <cvar> [values...]");
    return;
  }
  const Cvar* cvar = cvar_find(cs.cvars, args[1]);
  if (!cvar) {
    console_print(cs, "toggle: unknown cvar " + args[1]);
    return;
  }
  // One given value is not a cycle: it falls back to 0 and 1.
  std::vector<std::string> values(args.begin() + 2, args.end());
  if (values.size() < 2) values = {"0", "1"};
  size_t next = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (toggle_matches(*cvar, values[i])) {
      next = (i + 1) % values.size();
      break;
    }
  }
  set_cvar_from_console(cs, *cvar, values[next]);
}

void cvarlist_command(CommandSystem& cs, const TokenList&) {
  std::vector<const Cvar*> sorted;
  sorted.reserve(cs.cvars.list.size());
  for (const auto& cvar : cs.cvars.list) sorted.push_back(cvar.get());
  std::sort(sorted.begin(), sorted.end(), [](const Cvar* a, const Cvar* b) { return a->name < b->name; });
  for (const Cvar* cvar : sorted) {
    console_print(cs, cvar->name + " " + ((cvar->flags & CVAR_HIDDEN) ? std::string("***") : cvar->text));
  }
  console_print(cs, std::to_string(sorted.size()) + " cvars");
}

void find_command(CommandSystem& cs, const TokenList& args) {
  if (args.size() < 2) {
    console_print(cs, "usage: find <text>");
    return;
  }
  const std::string needle = to_lower(args[1]);
  bool found = false;
  for (const auto& cvar : cs.cvars.list) {
    if (cvar->name.find(needle) != std::string::npos || to_lower(cvar->help).find(needle) != std::string::npos) {
      print_cvar(cs, *cvar);
      found = true;
    }
  }
  // print_cvar never touches the command map, so iterating it here is safe.
  for (const auto& [name, command] : cs.commands) {
    if (name.find(needle) != std::string::npos) {
      console_print(cs, name + " - " + command.help);
      found = true;
    }
  }
  // Silence would read as a command that did not run.
  if (!found) console_print(cs, "find: nothing matches " + one_line(args[1]));
}

void help_command(CommandSystem& cs, const TokenList& args) {
  if (args.size() < 2) {
    console_print(cs, "usage: help <cvar or command>");
    return;
  }
  if (const Cvar* cvar = cvar_find(cs.cvars, args[1])) {
    print_cvar(cs, *cvar);
    return;
  }
  auto found = cs.commands.find(to_lower(args[1]));
  if (found != cs.commands.end()) {
    console_print(cs, found->second.name + " - " + found->second.help);
    return;
  }
  console_print(cs, "help: nothing called " + args[1]);
}

}  // namespace

void builtin_commands_register(CommandSystem& cs) {
  command_register(cs, "exec", exec_command, "runs a .cfg file", false);
  command_register(cs, "echo", echo_command, "prints text to the console", false);
  command_register(cs, "toggle", toggle_command, "toggle <cvar> [values...] cycles a cvar", false);
  command_register(cs, "cvarlist", cvarlist_command, "lists all cvars", false);
  command_register(cs, "find", find_command, "find <text> searches cvars and commands", false);
  command_register(cs, "help", help_command, "help <name> describes a cvar or command", false);
}

}  // namespace qm
