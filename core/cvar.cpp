/*
 * Keeps each setting's text, its number reading and its counters in step. cvar_register creates
 * one Cvar per lower-case name and applies its default; cvar_set runs a proposed text through the
 * flag checks, the validator and the range before store_if_changed writes it. apply_value is the
 * only place text, value and has_number are written, so the three always agree.
 */
#include "core/cvar.h"

#include "core/console_args.h"
#include "core/number.h"
#include "core/text.h"

namespace qm {

namespace {

void apply_value(Cvar& cvar, std::string_view text) {
  cvar.text.assign(text);
  float number = 0.0f;
  cvar.has_number = parse_number(cvar.text, &number);
  // A text that is not a number leaves value at 0, whatever parse_number wrote into number.
  cvar.value = cvar.has_number ? number : 0.0f;
}

// Stores text unless it is already the value, byte for byte; counts the set
// either way.
void store_if_changed(Cvar& cvar, std::string_view text) {
  ++cvar.sets;
  if (cvar.text == text) return;
  apply_value(cvar, text);
  ++cvar.changes;
}

}  // namespace

Cvar* cvar_register(CvarRegistry& registry, const CvarDef& def) {
  // Lowering here and in cvar_find makes "FOV" and "fov" one key; a null name registers as the
  // empty name.
  std::string name = to_lower(def.name ? def.name : "");
  auto found = registry.by_name.find(name);
  // A repeat registration returns the first Cvar as it stands and ignores the new def.
  if (found != registry.by_name.end()) return found->second;

  auto cvar = std::make_unique<Cvar>();
  cvar->name = name;
  cvar->default_text = def.default_text ? def.default_text : "";
  // The tables' 1 and 0 give no range, and so does a NaN bound, since it fails this test.
  cvar->has_range = def.min <= def.max;
  cvar->min = def.min;
  cvar->max = def.max;
  cvar->flags = def.flags;
  cvar->help = def.help ? def.help : "";
  cvar->validator = def.validator;
  apply_value(*cvar, cvar->default_text);

  // The address is taken before the unique_ptr moves into list; the object it owns stays put, so
  // by_name and callers keep a valid pointer.
  Cvar* out = cvar.get();
  registry.list.push_back(std::move(cvar));
  registry.by_name.emplace(std::move(name), out);
  return out;
}

Cvar* cvar_find(const CvarRegistry& registry, std::string_view name) {
  auto found = registry.by_name.find(to_lower(name));
  return found == registry.by_name.end() ? nullptr : found->second;
}

CvarSetResult cvar_set(CvarRegistry& registry, std::string_view name, std::string_view proposed,
                       CvarSetOptions options) {
  Cvar* cvar = cvar_find(registry, name);
  if (!cvar) return CVAR_SET_UNKNOWN;
  // The flag checks come before the validator, so a set refused for a flag never runs it.
  if ((cvar->flags & CVAR_CHEAT) && !options.allow_cheats) return CVAR_SET_CHEAT;
  if ((cvar->flags & CVAR_STARTUP) && !options.allow_startup) return CVAR_SET_STARTUP;

  std::string kept;
  if (cvar->validator) {
    if (cvar->validator(proposed, &kept) != nullptr) return CVAR_SET_REFUSED;
    // From here proposed views kept, which lives until this call returns.
    proposed = kept;
  }

  float v = 0.0f;
  if (cvar->has_range) {
    if (!parse_number(proposed, &v)) return CVAR_SET_NOT_NUMBER;
    CvarSetResult result = CVAR_SET_OK;
    if (v < cvar->min) {
      v = cvar->min;
      result = CVAR_SET_CLAMPED;
    } else if (!(v <= cvar->max)) {
      v = cvar->max;
      result = CVAR_SET_CLAMPED;
    }
    store_if_changed(*cvar, format_number(v));
    return result;
  }
  // Only cvars without a range reach this check; a ranged one stores format_number's text instead
  // of the text offered.
  if ((cvar->flags & CVAR_SAVE) && !console_quotable(proposed)) return CVAR_SET_UNSAVABLE;
  store_if_changed(*cvar, proposed);
  return CVAR_SET_OK;
}

}  // namespace qm
