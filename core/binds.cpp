/*
 * Maps key codes to console command text and runs that text as keys go down and up. Key codes come
 * from scancodes, mouse buttons or names, and key_from_name reads back every name key_name writes,
 * including the "KEY<code>" form for keys without a name. The bind, unbind, unbindall and bindlist
 * commands edit the table through a pointer captured when they are registered. binds_key_event
 * turns one key edge into console commands. binds_to_config and cfg_bind_lines carry binds into
 * and out of config text.
 */
#include "core/binds.h"

#include <cstdio>

#include "core/command.h"
#include "core/console_args.h"
#include "core/console_lex.h"
#include "core/text.h"

namespace qm {

namespace {

// Platform scancodes of the modifier keys.
constexpr int SCANCODE_LCTRL = 224;
constexpr int SCANCODE_LSHIFT = 225;
constexpr int SCANCODE_LALT = 226;
constexpr int SCANCODE_LGUI = 227;
constexpr int SCANCODE_RCTRL = 228;
constexpr int SCANCODE_RSHIFT = 229;
constexpr int SCANCODE_RALT = 230;
constexpr int SCANCODE_RGUI = 231;

// Letters take the consecutive codes 4 to 29. The digits 1 to 9 take 30 to 38, and 0 comes after
// them at 39.
constexpr int KEY_A = 4;
constexpr int KEY_Z = 29;
constexpr int KEY_1 = 30;
constexpr int KEY_0 = 39;

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Guards every direct index into a Binds table.
bool key_valid(int key) { return key >= 0 && key < KEY_CODE_COUNT; }

// "KEY" and a code in canonical decimal (no sign, no leading zero), as
// key_name writes keys without a name; upper is already upper-cased.
int key_from_code_name(std::string_view upper) {
  constexpr std::string_view prefix = "KEY";
  // Requiring more characters than the prefix rejects a bare "KEY" and makes digits[0] safe to
  // read.
  if (upper.size() <= prefix.size() || upper.substr(0, prefix.size()) != prefix) return KEY_NONE;
  const std::string_view digits = upper.substr(prefix.size());
  // Three digits at most keeps code below 1000, so it cannot overflow. Refusing a leading zero
  // gives each code one spelling: "KEY050" is KEY_NONE, while "KEY50" reads as 50 if that is below
  // KEY_CODE_COUNT.
  if (digits.size() > 3 || digits[0] == '0') return KEY_NONE;
  int code = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return KEY_NONE;
    code = code * 10 + (c - '0');
  }
  return code < KEY_CODE_COUNT ? code : KEY_NONE;
}

// key_name's text into out, its letter in the case asked for; the named
// keys are upper case already.
void name_into(int code, bool upper, char (&out)[KEY_LABEL_BYTES]) {
  const char letter = upper ? 'A' : 'a';
  if (code >= KEY_A && code <= KEY_Z) {
    out[0] = static_cast<char>(letter + (code - KEY_A));
    out[1] = '\0';
    return;
  }
  // KEY_0 is the last code of the digit range, so it is picked out before the 1 to 9 arithmetic.
  if (code >= KEY_1 && code <= KEY_0) {
    out[0] = code == KEY_0 ? '0' : static_cast<char>('1' + (code - KEY_1));
    out[1] = '\0';
    return;
  }
  for (const NamedKey& named : NAMED_KEYS) {
    if (named.code == code) {
      std::snprintf(out, KEY_LABEL_BYTES, "%s", named.name);
      return;
    }
  }
  // Any code with neither a letter, a digit nor a table name falls back to the same form
  // key_from_code_name reads.
  std::snprintf(out, KEY_LABEL_BYTES, "KEY%d", code);
}

// With only a key name, this prints the current bind. A refused text leaves the old bind in place,
// and the message says so.
void bind_command(Binds& binds, CommandSystem& cs, const TokenList& args) {
  if (args.size() < 2) {
    console_print(cs, "usage: bind <key> [command]");
    return;
  }
  const int key = key_from_name(args[1]);
  if (key == KEY_NONE) {
    console_print(cs, quoted(args[1]) + " isn't a valid key");
    return;
  }
  if (args.size() == 2) {
    console_print(cs, quoted(args[1]) + " = " + quoted(binds[key]));
    return;
  }
  std::string text = join_args(args, 2);
  if (!console_quotable(text)) {
    console_print(cs, "QM-CFG-02 bind " + quoted(key_name(key)) + " " + quoted(one_line(text)) + " refused: " +
                          CONSOLE_UNQUOTABLE_REASON + "; it stays " + quoted(binds[key]));
    return;
  }
  binds[key] = std::move(text);
}

void unbind_command(Binds& binds, CommandSystem& cs, const TokenList& args) {
  if (args.size() < 2) {
    console_print(cs, "usage: unbind <key>");
    return;
  }
  const int key = key_from_name(args[1]);
  // An unknown key name is ignored without a message.
  if (key != KEY_NONE) binds[key].clear();
}

void bindlist_command(const Binds& binds, CommandSystem& cs) {
  for (int key = 0; key < KEY_CODE_COUNT; ++key) {
    if (!binds[key].empty()) console_print(cs, key_name(key) + " " + quoted(binds[key]));
  }
}

}  // namespace

// Left and right modifiers collapse into one key, so scancode 225 and 229 both give KEY_SHIFT. GUI
// keys never bind. Any other scancode in 1 to 511 is its own key code.
int key_from_scancode(int scancode) {
  switch (scancode) {
    case SCANCODE_LCTRL:
    case SCANCODE_RCTRL:
      return KEY_CTRL;
    case SCANCODE_LSHIFT:
    case SCANCODE_RSHIFT:
      return KEY_SHIFT;
    case SCANCODE_LALT:
    case SCANCODE_RALT:
      return KEY_ALT;
    case SCANCODE_LGUI:
    case SCANCODE_RGUI:
      return KEY_NONE;
    default:
      return scancode >= 1 && scancode <= 511 ? scancode : KEY_NONE;
  }
}

// Button 2 is the middle and button 3 the right, so they swap to keep MOUSE2 as the right button.
int key_from_mouse_button(int button) {
  switch (button) {
    case 1:
      return KEY_MOUSE1;
    case 2:
      return KEY_MOUSE1 + 2;  // middle is MOUSE3
    case 3:
      return KEY_MOUSE1 + 1;  // right is MOUSE2
    case 4:
      return KEY_MOUSE1 + 3;
    case 5:
      return KEY_MOUSE1 + 4;
    default:
      return KEY_NONE;
  }
}

// Single characters map straight to codes in either case. Longer names match the named-key table
// case-insensitively.
int key_from_name(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return KEY_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') return KEY_A + (c - 'A');
    if (c >= '1' && c <= '9') return KEY_1 + (c - '1');
    if (c == '0') return KEY_0;
  }
  const std::string upper = to_upper_ascii(name);
  for (const NamedKey& named : NAMED_KEYS) {
    if (upper == named.name) return named.code;
  }
  // Keys without a name are saved as "KEY<code>"; reading that back keeps
  // their binds across a restart.
  return key_from_code_name(upper);
}

std::string key_name(int code) {
  char out[KEY_LABEL_BYTES];
  name_into(code, false, out);
  return out;
}

void key_label(int code, char (&out)[KEY_LABEL_BYTES]) { name_into(code, true, out); }

const char* key_mouse_phrase(int code) {
  static constexpr const char* MOUSE[] = {"Left mouse", "Right mouse", "Middle mouse", "Mouse 4",
                                          "Mouse 5",    "Wheel up",    "Wheel down"};
  // The seven phrases are indexed by offset from KEY_MOUSE1. Codes outside KEY_MOUSE1 to
  // KEY_MWHEELDOWN give null.
  return code >= KEY_MOUSE1 && code <= KEY_MWHEELDOWN ? MOUSE[code - KEY_MOUSE1] : nullptr;
}

// The return value counts every key bound to exactly this command, so it can exceed two. Only the
// two lowest codes are stored.
int bind_keys_for(std::span<const std::string> binds, std::string_view command, int keys[2]) {
  keys[0] = KEY_NONE;
  keys[1] = KEY_NONE;
  int count = 0;
  for (size_t key = 0; key < binds.size(); ++key) {
    if (binds[key] != command) continue;
    if (count < 2) keys[count] = static_cast<int>(key);
    ++count;
  }
  return count;
}

void bind_assign(std::span<std::string> binds, std::string_view command, int previous_key, int key) {
  const auto valid = [&binds](int k) { return k >= 0 && static_cast<size_t>(k) < binds.size(); };
  if (!valid(key)) return;
  // The old key is cleared only if it still holds exactly this command. A key the player has since
  // rebound elsewhere keeps its bind.
  if (valid(previous_key) && previous_key != key && binds[previous_key] == command) binds[previous_key].clear();
  binds[key] = command;
}

void bind_clear(std::span<std::string> binds, int key) {
  if (key >= 0 && static_cast<size_t>(key) < binds.size()) binds[key].clear();
}

std::string cfg_bind_lines(std::string_view text) {
  std::string out;
  size_t start = 0;
  // Using <= runs one more pass after a final newline, so a last line without a newline is still
  // read. An empty text gives one empty line and no output.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r\n");
    line = first == std::string_view::npos ? std::string_view() : line.substr(first);
    // Only leading blanks are trimmed. The line's other text is copied as it stands.
    if (line.starts_with("bind ") || line.starts_with("unbind ")) {
      out += line;
      out += '\n';
    }
    start = end + 1;
  }
  return out;
}

std::string binds_to_config(const Binds& binds, std::string* left_out) {
  std::string out;
  for (int key = 0; key < KEY_CODE_COUNT; ++key) {
    const std::string& bind = binds[key];
    if (bind.empty()) continue;
    // Written as it stands, such a bind would end its line early or swallow
    // the next one, so it is left out rather than damage the file.
    if (!console_quotable(bind)) {
      if (left_out) {
        // left_out gathers the skipped binds as a comma-separated list such as "bind f, bind
        // KEY300".
        if (!left_out->empty()) *left_out += ", ";
        *left_out += "bind " + key_name(key);
      }
      continue;
    }
    out += "bind \"";
    out += key_name(key);
    out += "\" \"";
    out += bind;
    out += "\"\n";
  }
  return out;
}

void binds_register_commands(CommandSystem& cs, Binds& binds) {
  // The lambdas keep this pointer, so binds must outlive every later run of these four commands.
  Binds* table = &binds;
  command_register(
      cs, "bind", [table](CommandSystem& c, const TokenList& args) { bind_command(*table, c, args); },
      "bind <key> <command> — e.g. bind \"MWHEELDOWN\" \"+duck\"", false);
  command_register(
      cs, "unbind", [table](CommandSystem& c, const TokenList& args) { unbind_command(*table, c, args); },
      "unbind <key>", false);
  command_register(
      cs, "unbindall",
      [table](CommandSystem&, const TokenList&) {
        for (std::string& bind : *table) bind.clear();
      },
      "removes every bind", false);
  command_register(
      cs, "bindlist", [table](CommandSystem& c, const TokenList&) { bindlist_command(*table, c); },
      "lists all binds", false);
}

void binds_key_event(CommandSystem& cs, const Binds& binds, int key, bool down) {
  if (!key_valid(key) || binds[key].empty()) return;
  // The key code rides along so a +command and its matching -command name the same key. For
  // example, key 44 bound to "+jump" runs "+jump 44" on press and "-jump 44" on release.
  const std::string code = " " + std::to_string(key);
  // A command the bind runs may rebind this very key, so work from a copy.
  const std::string bind = binds[key];
  for (const TokenList& tokens : tokenize_commands(bind)) {
    if (tokens[0].starts_with('+')) {
      std::string args;
      for (size_t i = 1; i < tokens.size(); ++i) args += " " + tokens[i];
      if (down) {
        command_execute(cs, tokens[0] + code + args);
      } else {
        command_execute(cs, "-" + tokens[0].substr(1) + code + args);
      }
      continue;
    }
    // Commands without a + prefix run only on the press.
    if (!down) continue;
    // Quoting every word again keeps words that held blanks or semicolons
    // whole when the line is read a second time.
    std::string line;
    for (const std::string& token : tokens) line += quoted(token) + " ";
    command_execute(cs, line);
  }
}

}  // namespace qm
