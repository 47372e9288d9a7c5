/*
 * Registers the jump-statistics cvars and reads them back into JumpstatsVars and JumpTierVars. The
 * four fixed cvars come from one table. The 21 tier cvars are named by pairing each table id with
 * each tier word, and their default texts are printed from a default-constructed JumpTierVars, so
 * a registered default and the field's read fallback stay equal. The readers start from the struct
 * defaults and overwrite each field from its cvar.
 */
#include "sim/jumpstats_vars.h"

#include "core/cvar_read.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm {

namespace {

constexpr CvarDef DISTANCE_CVARS[] = {
    {"js_min_distance", "200", 0.0f, 1000.0f, 0x2, "jump stats: shortest LJ / HJ / CJ / WJ that is shown", nullptr},
    {"js_min_distance_short", "120", 0.0f, 1000.0f, 0x2, "jump stats: shortest BJ / ladder jump that is shown",
     nullptr},
    {"js_max_distance", "320", 0.0f, 2000.0f, 0x2, "jump stats: longer jumps are treated as bugs and not shown",
     nullptr},
    {"js_sound_steps", "0 2 5 8 10 13 14 15 16", 1.0f, 0.0f, 0x2,
     "jump stats: the announcer's 9 sub-levels, units past each technique's Good (JS-18; from its Pro, public)",
     nullptr},
};

// Indexed by JumpTierTable, in the same order as the rows of JumpTierVars::tiers, so the ids, the
// labels and the rows line up.
constexpr const char* TABLE_IDS[JUMP_TIER_TABLE_COUNT] = {"lj", "cj", "wj", "bj", "dropbj", "ladderbj", "ldj"};
constexpr const char* TABLE_LABELS[JUMP_TIER_TABLE_COUNT] = {
    "LJ / HJ", "CJ family", "WJ", "BJ family", "Drop BJ", "Ladder BJ", "LadderJump",
};
constexpr const char* TIER_WORDS[3] = {"good", "pro", "leet"};

// For example, table 0 and tier 1 give "js_pro_lj". Neither index is range-checked; both callers
// loop within 0..6 and 0..2.
std::string tier_cvar_name(int table, int tier) {
  return std::string("js_") + TIER_WORDS[tier] + "_" + TABLE_IDS[table];
}

}  // namespace

void register_jumpstats_cvars(CvarRegistry& registry) {
  for (const CvarDef& def : DISTANCE_CVARS) cvar_register(registry, def);

  const JumpTierVars fallback;
  for (int t = 0; t < JUMP_TIER_TABLE_COUNT; ++t) {
    for (int w = 0; w < 3; ++w) {
      std::string name = tier_cvar_name(t, w);
      char default_text[32];
      // %g prints 240.0f as "240" and 159.0f as "159", matching how the distances are written in
      // JumpTierVars.
      std::snprintf(default_text, sizeof default_text, "%g", static_cast<double>(fallback.tiers[t][w]));
      std::string help =
          std::string("jump stats: shortest ") + TABLE_LABELS[t] + " announced as " + TIER_WORDS[w] + " in the chat";
      cvar_register(registry, {name.c_str(), default_text, 0.0f, 1000.0f, 0x2, help.c_str(), nullptr});
    }
  }
}

JumpstatsVars jumpstats_vars_from_cvars(const CvarRegistry& registry) {
  JumpstatsVars v;
  cvar_read_float(registry, "js_min_distance", &v.min_distance);
  cvar_read_float(registry, "js_min_distance_short", &v.min_distance_short);
  cvar_read_float(registry, "js_max_distance", &v.max_distance);
  return v;
}

JumpTierVars jump_tier_vars_from_cvars(const CvarRegistry& registry) {
  JumpTierVars v;
  const Cvar* steps = cvar_find(registry, "js_sound_steps");
  // A missing or empty js_sound_steps leaves all nine steps at their fallbacks.
  if (steps != nullptr && !steps->text.empty()) {
    const char* p = steps->text.c_str();
    for (int i = 0; i < JUMP_SOUND_STEP_COUNT; ++i) {
      char* end = nullptr;
      // strtof skips leading white space. For "0 2 5", steps 0..2 are set, the end of the text
      // stops the loop, and steps 3..8 keep 8, 10, 13, 14, 15, 16. Words past the ninth are never
      // read.
      float f = std::strtof(p, &end);
      if (end == p) break;
      v.sound_steps[i] = f;
      p = end;
      if (*p == '\0') break;
    }
  }
  for (int t = 0; t < JUMP_TIER_TABLE_COUNT; ++t) {
    for (int w = 0; w < 3; ++w) cvar_read_float(registry, tier_cvar_name(t, w).c_str(), &v.tiers[t][w]);
  }
  return v;
}

std::string_view jump_tier_table_id(int table) {
  if (table < 0 || table >= JUMP_TIER_TABLE_COUNT) return {};
  return TABLE_IDS[table];
}

}  // namespace qm
