// The cvar registry: every setting of the game is a named text value that may
// also read as a number, with an optional range, flags, help and validator.
//
//   const CvarDef defs[] = {
//       {"fov", "90", 50.0f, 130.0f, CVAR_SAVE, "field of view", nullptr},
//       {"name", "Player", 1.0f, 0.0f, CVAR_SAVE, "your nickname", name_validator},  // min > max: no range
//   };
//   for (const CvarDef& d : defs) cvar_register(registry, d);
//   Cvar* fov = cvar_find(registry, "FOV");          // names are case-insensitive
//   cvar_set(registry, "fov", "200", {});            // stores "130", returns CVAR_SET_CLAMPED
//
// Cvars are never removed and never move, so a Cvar* stays valid for the life
// of the registry; code that caches one polls `changes` to notice new values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

// Flag bits. 0x2, 0x8 and 0x40 also appear in the tables; nothing reads them.
enum : uint32_t {
  CVAR_SAVE = 0x1,      // written to config.cfg
  CVAR_CHEAT = 0x4,     // settable only while cheats are allowed
  CVAR_HIDDEN = 0x10,   // the console shows the value as ***
  CVAR_STARTUP = 0x20,  // settable only while the start-up configs run
};

// Returns null to accept after writing the text to keep into *keep (it may
// normalise it), or a static reason such as "is empty" to refuse. Must give
// the same answer for the same text: the console asks again to report it.
using CvarValidator = const char* (*)(std::string_view proposed, std::string* keep);

// One row of a module's cvar table. min > max means no range (tables write
// 1 and 0 for a text cvar). Null texts read as empty.
struct CvarDef {
  const char* name = nullptr;
  const char* default_text = nullptr;
  float min = 1.0f;
  float max = 0.0f;
  uint32_t flags = 0;
  const char* help = nullptr;
  CvarValidator validator = nullptr;
};

struct Cvar {
  std::string name;          // always lower case
  std::string default_text;  // as registered
  std::string text;          // current value text
  float value = 0.0f;        // what text reads as; 0 when it is not a number
  bool has_number = false;   // text reads as a number
  bool has_range = false;
  float min = 0.0f;
  float max = 0.0f;
  uint32_t flags = 0;
  std::string help;
  uint32_t changes = 0;  // +1 on every real change by cvar_set
  // +1 on every set cvar_set accepts, the text changed or not: for a setting
  // whose text may differ from what it governs, so setting the text it holds
  // still asks for it.
  uint32_t sets = 0;
  CvarValidator validator = nullptr;
};

// The cvar exists and its text is a number.
inline bool cvar_has_number(const Cvar* c) { return c != nullptr && c->has_number; }
// The cvar's number, or fallback when there is no cvar or its text is not one.
inline float cvar_number_or(const Cvar* c, float fallback) { return c && c->has_number ? c->value : fallback; }

struct CvarRegistry {
  std::vector<std::unique_ptr<Cvar>> list;        // registration order
  std::unordered_map<std::string, Cvar*> by_name;  // lower-case name
};

struct CvarSetOptions {
  bool allow_cheats = false;
  bool allow_startup = false;
};

enum CvarSetResult : uint8_t {
  CVAR_SET_OK = 0,       // stored, or already equal
  CVAR_SET_CLAMPED = 1,  // the number was outside the range; the bound is stored
  CVAR_SET_UNKNOWN = 2,  // no cvar of that name
  CVAR_SET_CHEAT = 3,    // CVAR_CHEAT without allow_cheats
  CVAR_SET_STARTUP = 4,  // CVAR_STARTUP without allow_startup
  CVAR_SET_REFUSED = 5,  // the validator refused
  CVAR_SET_NOT_NUMBER = 6,  // a ranged cvar was offered a text that is no number
  CVAR_SET_UNSAVABLE = 7,   // a CVAR_SAVE cvar was offered a text config.cfg can't hold (console_quotable)
};

// Registers the cvar, or returns the one already registered under that name
// (any case) without changing anything about it. The default is neither
// validated nor clamped.
Cvar* cvar_register(CvarRegistry& registry, const CvarDef& def);

// Null when no cvar has that name (any case).
Cvar* cvar_find(const CvarRegistry& registry, std::string_view name);

// The one way values change. Refusals (2 to 7) leave the cvar untouched; a
// ranged cvar stores a number as the clamped, shortest text and refuses any
// text that is not a number: it would read as 0 everywhere and, being saved,
// come back at every start. A saved cvar refuses a text that config.cfg
// can't hold, which would be lost at the next start.
CvarSetResult cvar_set(CvarRegistry& registry, std::string_view name, std::string_view proposed,
                       CvarSetOptions options);

}  // namespace qm
