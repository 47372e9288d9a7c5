/*
 * Runs console text: command_execute splits it with tokenize_commands, and run_command sends each
 * command first to a registered command by its lower-case name, then to a cvar of that name, which
 * it prints or sets, and otherwise logs it as unknown. Every answer goes through console_print
 * into the bounded log. command_system_init must run first, because it registers the cvars, caches
 * the sv_cheats pointer that cheats_enabled reads, and adds the built-in commands; until then
 * cheats count as off.
 */
#include "core/command.h"

#include "core/builtin_commands.h"
#include "core/console_args.h"
#include "core/text.h"

namespace qm {

namespace {

// command_system_init registers these, and developer carries CVAR_SAVE, so user_config_text writes
// it to config.cfg.
constexpr CvarDef COMMAND_SYSTEM_CVARS[] = {
    {"sv_cheats", "0", 0.0f, 1.0f, 0x2, "enables cheat cvars/commands (practice and testing only)", nullptr},
    {"developer", "0", 0.0f, 2.0f, CVAR_SAVE, "extra logs and developer tools", nullptr},
};

void run_command(CommandSystem& cs, const TokenList& args) {
  // Commands and cvars share one set of names and a command wins, so a cvar named like a
  // registered command can't be reached this way. args is never empty, because the lexer drops
  // empty commands.
  const std::string name = to_lower(args[0]);
  auto found = cs.commands.find(name);
  if (found != cs.commands.end()) {
    if (found->second.cheat && !cheats_enabled(cs)) {
      console_print(cs, name + " is cheat protected (needs sv_cheats 1)");
      return;
    }
    // A handler may unregister or replace its own command while it runs, so
    // it is called through a copy rather than the map's entry.
    const CommandHandler handler = found->second.handler;
    if (handler) handler(cs, args);
    return;
  }
  if (const Cvar* cvar = cvar_find(cs.cvars, name)) {
    if (args.size() == 1) {
      print_cvar(cs, *cvar);
    } else {
      // Every word after the name is joined with single blanks, so unquoted "name a   b" sets the
      // text "a b".
      set_cvar_from_console(cs, *cvar, join_args(args, 1));
    }
    return;
  }
  // A binary file run by exec must not put raw bytes into the console.
  console_print(cs, "Unknown command: " + one_line(args[0]));
}

}  // namespace

void command_system_init(CommandSystem& cs) {
  for (const CvarDef& def : COMMAND_SYSTEM_CVARS) cvar_register(cs.cvars, def);
  cs.sv_cheats = cvar_find(cs.cvars, "sv_cheats");
  builtin_commands_register(cs);
}

void command_register(CommandSystem& cs, std::string_view name, CommandHandler handler, std::string_view help,
                      bool cheat) {
  std::string key = to_lower(name);
  Command command{key, std::move(handler), std::string(help), cheat};
  cs.commands.insert_or_assign(std::move(key), std::move(command));
}

void command_unregister(CommandSystem& cs, std::string_view name) { cs.commands.erase(to_lower(name)); }

void command_execute(CommandSystem& cs, std::string_view text) {
  for (const TokenList& args : tokenize_commands(text)) run_command(cs, args);
}

void console_print(CommandSystem& cs, std::string line) {
  cs.log.push_back(std::move(line));
  ++cs.log_added;
  while (cs.log.size() > CONSOLE_LOG_LINES) cs.log.pop_front();
}

bool cheats_enabled(const CommandSystem& cs) { return cs.sv_cheats != nullptr && cs.sv_cheats->value != 0.0f; }

void print_cvar(CommandSystem& cs, const Cvar& cvar) {
  // A hidden cvar shows *** and no default, since comparing it with the default would reveal
  // whether it was changed.
  const bool hidden = (cvar.flags & CVAR_HIDDEN) != 0;
  std::string line = quoted(cvar.name) + " is " + quoted(hidden ? "***" : cvar.text);
  if (!hidden && cvar.text != cvar.default_text) line += " (default " + quoted(cvar.default_text) + ")";
  if (!cvar.help.empty()) line += " - " + cvar.help;
  console_print(cs, std::move(line));
}

void set_cvar_from_console(CommandSystem& cs, const Cvar& cvar, std::string_view text) {
  CvarSetOptions options;
  options.allow_cheats = cheats_enabled(cs);
  options.allow_startup = cs.startup;
  switch (cvar_set(cs.cvars, cvar.name, text, options)) {
    case CVAR_SET_OK:
    case CVAR_SET_UNKNOWN:
      break;
    case CVAR_SET_CLAMPED:
      console_print(cs, "QM-CFG-01 " + cvar.name + " clamped to " + cvar.text);
      break;
    case CVAR_SET_CHEAT:
      console_print(cs, cvar.name + " is cheat protected (needs sv_cheats 1)");
      break;
    case CVAR_SET_STARTUP:
      console_print(cs, cvar.name + " can only be set at startup");
      break;
    case CVAR_SET_REFUSED: {
      // Validators answer the same for the same text, so asking again gives
      // the reason the set was refused for.
      std::string ignored;
      const char* reason = cvar.validator ? cvar.validator(text, &ignored) : nullptr;
      console_print(cs, "QM-CFG-02 " + cvar.name + " " + quoted(one_line(text)) + " refused: " +
                            (reason ? reason : "not allowed") + "; it stays " + quoted(cvar.text));
      break;
    }
    case CVAR_SET_UNSAVABLE:
      console_print(cs, "QM-CFG-02 " + cvar.name + " " + quoted(one_line(text)) + " refused: " +
                            CONSOLE_UNQUOTABLE_REASON + "; it stays " + quoted(cvar.text));
      break;
    case CVAR_SET_NOT_NUMBER:
      console_print(cs, "QM-CFG-02 " + cvar.name + " " + quoted(one_line(text)) + " refused: it takes a number; it stays " +
                            quoted(cvar.text));
      break;
  }
}

std::string join_args(const TokenList& args, size_t first) {
  std::string out;
  for (size_t i = first; i < args.size(); ++i) {
    // A first at or past the end gives an empty string; {"say","hi","there"} from 1 gives "hi
    // there".
    if (i > first) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace qm
