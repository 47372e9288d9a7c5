// Player names: English letters, digits and single blanks, at most 25
// characters (the text before bot names at most 10). Every name that enters
// the game, typed, configured or received, goes through one cleaning:
//
//   std::string name;
//   if (const char* why = nickname_clean("  Ada   Lovelace ", &name)) { /* refused: why */ }
//   // name == "Ada Lovelace"
//
// A refusal is one of the phrases below; they double as catalogue keys, so
// screens can show them translated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cvar.h"

namespace qm {

constexpr size_t NICKNAME_MAX = 25;
constexpr size_t NICKNAME_PREFIX_MAX = 10;

// True for 0-9, A-Z, a-z and the blank; the menus filter typing with it.
bool nickname_char_allowed(uint32_t code);

// Cleans a player name: leading and trailing blanks dropped, runs of blanks
// made one, anything else not allowed refuses the whole name (tabs and
// non-ASCII bytes included). Returns null after writing *out, or a refusal
// phrase with *out untouched. An empty result is refused.
const char* nickname_clean(std::string_view text, std::string* out);

// The same for the bot name prefix: at most 10 characters, empty allowed.
// It is the validator of bot_prefix.
const char* nickname_prefix_clean(std::string_view text, std::string* out);

// The validator of the name cvar; answers as nickname_clean.
const char* name_filter(std::string_view text, std::string* out);

// Registers the name cvar; a second call finds it already there.
Cvar* nickname_register_cvar(CvarRegistry& registry);

}  // namespace qm
