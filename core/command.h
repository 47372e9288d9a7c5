// The command system: the one console of the game. Console windows, config
// files, binds, menus and the command line all hand their text to
// command_execute, which runs registered commands or prints and sets cvars;
// every answer goes to the console log.
//
//   CommandSystem cs;
//   command_system_init(cs);                       // sv_cheats, developer, exec, echo, ...
//   cs.exec_loader = [](std::string_view name, std::string* text) { ... };
//   command_register(cs, "kill", kill_handler, "kills you", false);
//   command_execute(cs, "sensitivity 2; kill");
//   // cs.log.back() holds the last answer
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/console_lex.h"
#include "core/cvar.h"

namespace qm {

struct CommandSystem;

// Gets the whole token list; word 0 is the command name as typed.
using CommandHandler = std::function<void(CommandSystem& cs, const TokenList& args)>;

// Fills *text with the named file and returns true, or returns false.
using ExecLoader = std::function<bool(std::string_view name, std::string* text)>;

struct Command {
  std::string name;  // lower case
  CommandHandler handler;
  std::string help;
  bool cheat = false;  // runs only while sv_cheats is on
};

// The console log keeps this many lines, dropping the oldest first.
constexpr size_t CONSOLE_LOG_LINES = 512;

struct CommandSystem {
  CvarRegistry cvars;
  std::unordered_map<std::string, Command> commands;  // by lower-case name
  std::deque<std::string> log;                         // oldest first, at most CONSOLE_LOG_LINES
  uint64_t log_added = 0;  // lines console_print appended: log[i] is the (log_added - log.size() + i)th
  ExecLoader exec_loader;                              // empty until the application sets it
  bool startup = false;                                // true while the start-up configs run
  int32_t exec_depth = 0;                              // exec files running inside each other
  int32_t exec_loads = 0;   // files loaded since the outermost exec began
  bool exec_spent = false;  // that exec ran out of loads and said so
  Cvar* sv_cheats = nullptr;                           // set by command_system_init
};

// Registers sv_cheats, developer and the built-in commands.
void command_system_init(CommandSystem& cs);

// Replaces any command already registered under that name (any case).
void command_register(CommandSystem& cs, std::string_view name, CommandHandler handler, std::string_view help,
                      bool cheat);
void command_unregister(CommandSystem& cs, std::string_view name);

// Runs every command of the text in order. Nothing fails loudly: unknown
// names, refusals and clamps each log one line and the rest still runs.
// Handlers may call it again.
void command_execute(CommandSystem& cs, std::string_view text);

// Appends one line, unchanged, to the log.
void console_print(CommandSystem& cs, std::string line);

bool cheats_enabled(const CommandSystem& cs);

// Logs the cvar's description: "name" is "value" (default "d") - help.
void print_cvar(CommandSystem& cs, const Cvar& cvar);

// Sets the cvar as typed at the console and logs any clamp or refusal.
void set_cvar_from_console(CommandSystem& cs, const Cvar& cvar, std::string_view text);

// The words from index first on, joined with single blanks.
std::string join_args(const TokenList& args, size_t first);

}  // namespace qm
