// The jump-statistics settings: which distances are shown, the good, pro and
// leet distances of each technique family, and the announcer's sound steps.
//
//   register_jumpstats_cvars(cvars);                        // at every map start
//   JumpstatsVars jv = jumpstats_vars_from_cvars(cvars);    // every tick, never cached
//   JumpTierVars tv = jump_tier_vars_from_cvars(cvars);
//
// Registering again keeps every value already set. A missing cvar, or one
// whose text is not a number, gives the field's fallback, which equals the
// registered default.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/cvar.h"

namespace qm {

// The technique families that share one set of tier distances.
enum JumpTierTable : uint8_t {
  JUMP_TABLE_LJ = 0,        // long and high jumps
  JUMP_TABLE_CJ = 1,        // the count-jump family
  JUMP_TABLE_WJ = 2,        // weird jumps
  JUMP_TABLE_BJ = 3,        // the bunny-hop family
  JUMP_TABLE_DROPBJ = 4,    // bunny hops taken off lower than the chain began
  JUMP_TABLE_LADDERBJ = 5,  // bunny hops chained from a ladder jump
  JUMP_TABLE_LDJ = 6,       // ladder jumps
  JUMP_TABLE_NONE = 7,
};
constexpr int JUMP_TIER_TABLE_COUNT = 7;

enum JumpTier : uint8_t {
  JUMP_TIER_NONE = 0,
  JUMP_TIER_GOOD = 1,
  JUMP_TIER_PRO = 2,
  JUMP_TIER_LEET = 3,
};

struct JumpstatsVars {
  float min_distance = 200.0f;        // js_min_distance: long, count and weird jumps
  float min_distance_short = 120.0f;  // js_min_distance_short: bunny hops and ladder jumps
  float max_distance = 320.0f;        // js_max_distance: anything longer is a bug
};

constexpr int JUMP_SOUND_STEP_COUNT = 9;

struct JumpTierVars {
  // good, pro, leet per table, in JumpTierTable order.
  float tiers[JUMP_TIER_TABLE_COUNT][3] = {
      {240.0f, 250.0f, 253.0f}, {250.0f, 260.0f, 263.0f}, {250.0f, 260.0f, 263.0f}, {230.0f, 240.0f, 243.0f},
      {235.0f, 245.0f, 248.0f}, {250.0f, 260.0f, 263.0f}, {159.0f, 169.0f, 172.0f},
  };
  // Units past the table's good distance at which sound levels 1..9 start.
  float sound_steps[JUMP_SOUND_STEP_COUNT] = {0.0f, 2.0f, 5.0f, 8.0f, 10.0f, 13.0f, 14.0f, 15.0f, 16.0f};
};

constexpr int JUMPSTATS_CVAR_COUNT = 25;

// Registers js_min_distance, js_min_distance_short, js_max_distance,
// js_sound_steps, then js_<tier>_<table> for every table and tier.
void register_jumpstats_cvars(CvarRegistry& registry);

JumpstatsVars jumpstats_vars_from_cvars(const CvarRegistry& registry);

// js_sound_steps is read as up to nine numbers; the first word that is not a
// number ends the list and the steps after it keep their fallbacks.
JumpTierVars jump_tier_vars_from_cvars(const CvarRegistry& registry);

// "lj", "cj", "wj", "bj", "dropbj", "ladderbj", "ldj"; empty for any other value.
std::string_view jump_tier_table_id(int table);

}  // namespace qm
