/*
 * Checks register_movement_cvars and movevars_from_cvars. The first fills a CvarRegistry with 63
 * movement cvars in a fixed order, each ranged and numeric. The second reads a registry into a
 * MoveVars and falls back to built-in values for any cvar that is absent or whose text is not a
 * number. FLOAT_FIELDS and FLAG_FIELDS map each cvar to its MoveVars field and fallback.
 * expect_fallbacks uses them to prove that setting one cvar moves only its own field.
 */
#include "sim/move_vars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/movement_cvars.h"
#include "core/number.h"

namespace qm::move_vars_test {
namespace {

// The registration order, typed out on its own so a dropped, doubled or
// swapped row shows up.
const char* const NAMES_IN_ORDER[] = {
    "sv_tickrate", "sv_gravity", "sv_accelerate", "sv_airaccelerate", "sv_air_wishspeed_cap", "sv_friction",
    "sv_edgefriction", "sv_edge_probe_dist", "sv_edge_probe_depth", "sv_stopspeed", "sv_stepsize",
    "sv_maxvelocity", "sv_maxspeed", "sv_player_maxspeed", "sv_walk_speed_mult", "sv_bounce",
    "sv_walkable_normal", "sv_onground_max_vz", "sv_jumpheight", "sv_jump_uses_gravity", "sv_autobunnyhopping",
    "sv_bhop_cap", "sv_bhop_cap_factor", "sv_bhop_cap_penalty", "sv_stamina", "sv_stamina_ms",
    "sv_stamina_factor", "sv_duck_time", "sv_duck_speed_mult", "sv_ducktap", "sv_view_height_stand",
    "sv_view_height_duck", "sv_ladder_speed", "sv_ladder_jump_speed", "sv_ladder_grip", "sv_swim_speed_mult",
    "sv_water_friction", "sv_water_accelerate", "sv_water_sink_speed", "sv_swim_up_speed",
    "sv_waterjump_speed", "sv_waterjump_push", "sv_waterjump_time", "sv_waterjump_probe", "sv_footstep_speed",
    "sv_fall_punch_threshold", "sv_fall_safe_speed", "sv_fall_fatal_speed", "sv_rollangle", "sv_noclipspeed",
    "sv_spectatorspeed", "sv_aircurrent_speed", "sv_aircurrent_accel", "sv_aircurrent_maxspeed",
    "sv_aircurrent_drag", "sv_aircurrent_hold", "sv_aircurrent_lift", "sv_aircurrent_steer",
    "sv_aircurrent_pull", "sv_aircurrent_bend", "cl_forwardspeed", "cl_backspeed", "cl_sidespeed",
};

// A fresh registry that holds only the movement cvars.
CvarRegistry registered() {
  CvarRegistry reg;
  register_movement_cvars(reg);
  return reg;
}

// Besides the order, each row must be ranged and numeric with its default inside the range. Each
// must carry flags 0x2, except sv_tickrate with 0x22, and have help text and no validator. Each
// text must start equal to its default. Of the 63, nine are aircurrent rows and three are client
// rows.
TEST(MovementCvars, RegisterEveryRowInOrder) {
  CvarRegistry reg = registered();
  ASSERT_EQ(reg.list.size(), 63u);
  ASSERT_EQ(std::size(NAMES_IN_ORDER), 63u);
  for (size_t i = 0; i < reg.list.size(); ++i) EXPECT_EQ(reg.list[i]->name, NAMES_IN_ORDER[i]) << i;

  int aircurrent = 0, client = 0;
  for (const auto& c : reg.list) {
    SCOPED_TRACE(c->name);
    EXPECT_TRUE(c->has_range);
    EXPECT_TRUE(c->has_number);
    EXPECT_GE(c->value, c->min);
    EXPECT_LE(c->value, c->max);
    EXPECT_EQ(c->flags, c->name == "sv_tickrate" ? 0x22u : 0x2u);
    EXPECT_FALSE(c->help.empty());
    EXPECT_EQ(c->validator, nullptr);
    EXPECT_EQ(c->text, c->default_text);
    // rfind(prefix, 0) == 0 is a starts-with test: the search may only match at position 0.
    if (c->name.rfind("sv_aircurrent_", 0) == 0) ++aircurrent;
    if (c->name.rfind("cl_", 0) == 0) ++client;
  }
  EXPECT_EQ(aircurrent, 9);
  EXPECT_EQ(client, 3);
}

// Spot checks on a sample of rows: default text, exact float bounds and help text.
TEST(MovementCvars, RowsMatchTheirDefinition) {
  struct Row { const char* name; const char* def; float min; float max; const char* help; };
  const Row rows[] = {
      {"sv_tickrate", "100", 100.0f, 100.0f, "simulation rate (fixed 100 Hz, ADR-0004)"},
      {"sv_gravity", "800", 0.0f, 4000.0f, "gravity u/s^2"},
      {"sv_airaccelerate", "100", 0.0f, 1000.0f, "air acceleration (HNS/KZ/bhop/surf servers 100, normal 10)"},
      {"sv_maxvelocity", "2000", 100.0f, 10000.0f, "per-axis velocity clamp"},
      {"sv_walk_speed_mult", "0.52", 0.0f, 1.0f, "walk key multiplier (130 u/s, silent)"},
      {"sv_walkable_normal", "0.7", 0.0f, 1.0f, "min ground normal z (~45.57 degrees)"},
      {"sv_bhop_cap_factor", "1.2", 1.0f, 10.0f, "cap = factor x player max speed"},
      {"sv_stamina_ms", "1315.789429", 0.0f, 5000.0f, "stamina timer set on jump"},
      {"sv_stamina_factor", "0.019", 0.0f, 0.1f, "% penalty per ms of stamina left"},
      {"sv_duck_time", "0.4", 0.05f, 2.0f, "seconds to finish a ground duck"},
      {"sv_duck_speed_mult", "0.333", 0.0f, 1.0f, "move multiplier while ducking"},
      {"sv_water_sink_speed", "60", 0.0f, 500.0f, "idle sink wish speed (x sv_swim_speed_mult = 48 u/s)"},
      {"sv_fall_fatal_speed", "1024", 0.0f, 5000.0f, "reference for fall damage scale"},
      {"sv_aircurrent_pull", "2", 0.0f, 100.0f,
       "air current: with no key held, level pull back to the line, per unit off it (per second^2)"},
      {"sv_aircurrent_bend", "1", 0.0f, 2.0f,
       "air current: how much a bend in its line turns your speed along it, keys held or not (1: as a rail)"},
      {"cl_sidespeed", "400", 0.0f, 1000.0f, "strafe key speed (server-enforced)"},
  };
  CvarRegistry reg = registered();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Cvar* c = cvar_find(reg, r.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->default_text, r.def);
    EXPECT_EQ(c->min, r.min);
    EXPECT_EQ(c->max, r.max);
    EXPECT_EQ(c->help, r.help);
  }
  // The stamina default is stored as text with six decimals and reads as the float 1315.789429f.
  EXPECT_EQ(cvar_find(reg, "sv_stamina_ms")->value, 1315.789429f);
  EXPECT_EQ(cvar_find(reg, "sv_gravity")->value, 800.0f);
}

// A console set outside the range is clamped and reported as CVAR_SET_CLAMPED; 5000 gravity
// becomes 4000, and the text follows the clamped value. sv_tickrate has range 100..100. A plain
// set of it returns CVAR_SET_STARTUP. With the second option true the set goes through but clamps
// straight back to 100.
TEST(MovementCvars, SetsClampAndTheTickRateStaysFixed) {
  CvarRegistry reg = registered();
  EXPECT_EQ(cvar_set(reg, "sv_gravity", "5000", {}), CVAR_SET_CLAMPED);
  EXPECT_EQ(cvar_find(reg, "sv_gravity")->text, "4000");
  EXPECT_EQ(cvar_set(reg, "sv_stamina_factor", "1", {}), CVAR_SET_CLAMPED);
  EXPECT_EQ(cvar_find(reg, "sv_stamina_factor")->value, 0.1f);

  EXPECT_EQ(cvar_set(reg, "sv_tickrate", "50", {}), CVAR_SET_STARTUP);
  EXPECT_EQ(cvar_set(reg, "sv_tickrate", "50", {false, true}), CVAR_SET_CLAMPED);
  EXPECT_EQ(cvar_find(reg, "sv_tickrate")->text, "100");
  // Not cheats: a plain console set without sv_cheats goes through.
  EXPECT_EQ(cvar_set(reg, "sv_noclipspeed", "900", {}), CVAR_SET_OK);
}

// Registering a second time neither adds rows (still 63) nor resets a value already set.
TEST(MovementCvars, RegisteringAgainKeepsValues) {
  CvarRegistry reg = registered();
  ASSERT_EQ(cvar_set(reg, "sv_gravity", "600", {}), CVAR_SET_OK);
  register_movement_cvars(reg);
  EXPECT_EQ(reg.list.size(), 63u);
  EXPECT_EQ(cvar_find(reg, "sv_gravity")->text, "600");
}

// Which cvar fills which float field, from the settings' own table.
struct FloatField { const char* cvar; float MoveVars::*field; float fallback; };
// Member pointers let one loop read any float field by cvar name. The fallback is the value the
// field takes when the cvar is missing or its text is not a number.
const FloatField FLOAT_FIELDS[] = {
    {"sv_gravity", &MoveVars::gravity, 800.0f},
    {"sv_accelerate", &MoveVars::accelerate, 5.0f},
    {"sv_airaccelerate", &MoveVars::air_accelerate, 100.0f},
    {"sv_air_wishspeed_cap", &MoveVars::air_wishspeed_cap, 30.0f},
    {"sv_friction", &MoveVars::friction, 4.0f},
    {"sv_edgefriction", &MoveVars::edge_friction, 2.0f},
    {"sv_edge_probe_dist", &MoveVars::edge_probe_dist, 16.0f},
    {"sv_edge_probe_depth", &MoveVars::edge_probe_depth, 34.0f},
    {"sv_stopspeed", &MoveVars::stop_speed, 75.0f},
    {"sv_stepsize", &MoveVars::step_size, 18.0f},
    {"sv_maxvelocity", &MoveVars::max_velocity, 2000.0f},
    {"sv_maxspeed", &MoveVars::max_speed, 320.0f},
    {"sv_player_maxspeed", &MoveVars::player_max_speed, 250.0f},
    {"sv_walk_speed_mult", &MoveVars::walk_speed_mult, 0.52f},
    {"sv_bounce", &MoveVars::bounce, 1.0f},
    {"sv_walkable_normal", &MoveVars::walkable_normal, 0.7f},
    {"sv_onground_max_vz", &MoveVars::onground_max_vz, 180.0f},
    {"sv_jumpheight", &MoveVars::jump_height, 45.0f},
    {"sv_bhop_cap_factor", &MoveVars::bhop_cap_factor, 1.2f},
    {"sv_bhop_cap_penalty", &MoveVars::bhop_cap_penalty, 0.8f},
    {"sv_stamina_ms", &MoveVars::stamina_ms, 1315.7894f},
    {"sv_stamina_factor", &MoveVars::stamina_factor, 0.019f},
    {"sv_duck_time", &MoveVars::duck_time, 0.4f},
    {"sv_duck_speed_mult", &MoveVars::duck_speed_mult, 0.333f},
    {"sv_view_height_stand", &MoveVars::view_height_stand, 17.0f},
    {"sv_view_height_duck", &MoveVars::view_height_duck, 12.0f},
    {"sv_ladder_speed", &MoveVars::ladder_speed, 200.0f},
    {"sv_ladder_jump_speed", &MoveVars::ladder_jump_speed, 270.0f},
    {"sv_swim_speed_mult", &MoveVars::swim_speed_mult, 0.8f},
    {"sv_water_friction", &MoveVars::water_friction, 4.0f},
    {"sv_water_accelerate", &MoveVars::water_accelerate, 5.0f},
    {"sv_water_sink_speed", &MoveVars::water_sink_speed, 60.0f},
    {"sv_swim_up_speed", &MoveVars::swim_up_speed, 100.0f},
    {"sv_waterjump_speed", &MoveVars::waterjump_speed, 225.0f},
    {"sv_waterjump_push", &MoveVars::waterjump_push, 50.0f},
    {"sv_waterjump_probe", &MoveVars::waterjump_probe, 24.0f},
    {"sv_footstep_speed", &MoveVars::footstep_speed, 150.0f},
    {"sv_fall_punch_threshold", &MoveVars::fall_punch_threshold, 250.0f},
    {"sv_fall_safe_speed", &MoveVars::fall_safe_speed, 580.0f},
    {"cl_forwardspeed", &MoveVars::forward_speed, 400.0f},
    {"cl_backspeed", &MoveVars::back_speed, 400.0f},
    {"cl_sidespeed", &MoveVars::side_speed, 400.0f},
    {"sv_noclipspeed", &MoveVars::noclip_speed, 500.0f},
    {"sv_aircurrent_speed", &MoveVars::aircurrent_speed, 450.0f},
    {"sv_aircurrent_accel", &MoveVars::aircurrent_accel, 800.0f},
    {"sv_aircurrent_maxspeed", &MoveVars::aircurrent_maxspeed, 650.0f},
    {"sv_aircurrent_drag", &MoveVars::aircurrent_drag, 4.0f},
    {"sv_aircurrent_hold", &MoveVars::aircurrent_hold, 10.0f},
    {"sv_aircurrent_lift", &MoveVars::aircurrent_lift, 4.0f},
    {"sv_aircurrent_steer", &MoveVars::aircurrent_steer, 3.0f},
    {"sv_aircurrent_pull", &MoveVars::aircurrent_pull, 2.0f},
    {"sv_aircurrent_bend", &MoveVars::aircurrent_bend, 1.0f},
};

// The same mapping for the uint8_t on/off fields. mp_ladders is not among the 63 registered rows,
// so the tests that set it register it themselves.
struct FlagField { const char* cvar; uint8_t MoveVars::*field; uint8_t fallback; };
const FlagField FLAG_FIELDS[] = {
    {"sv_jump_uses_gravity", &MoveVars::jump_uses_gravity, 0},
    {"sv_autobunnyhopping", &MoveVars::auto_bunnyhop, 0},
    {"sv_bhop_cap", &MoveVars::bhop_cap, 0},
    {"sv_stamina", &MoveVars::stamina, 1},
    {"sv_ducktap", &MoveVars::duck_tap, 1},
    {"mp_ladders", &MoveVars::ladders, 1},
    {"sv_ladder_grip", &MoveVars::ladder_grip, 1},
};

// Expects every mapped field, and the water-jump time, to hold its fallback, except the field of
// the cvar named by except; passing "" skips none.
void expect_fallbacks(const MoveVars& v, const char* except) {
  for (const FloatField& f : FLOAT_FIELDS) {
    if (std::strcmp(f.cvar, except) != 0) {
      EXPECT_EQ(v.*f.field, f.fallback) << f.cvar;
    }
  }
  for (const FlagField& f : FLAG_FIELDS) {
    if (std::strcmp(f.cvar, except) != 0) {
      EXPECT_EQ(v.*f.field, f.fallback) << f.cvar;
    }
  }
  // sv_waterjump_time is in neither table because it is converted. The cvar is in seconds and the
  // field in milliseconds (1.5 becomes 1500), so a 2 s value reads as 2000.
  if (std::strcmp("sv_waterjump_time", except) != 0) {
    EXPECT_EQ(v.waterjump_time_ms, 2000.0f);
  }
}

// Three sources must agree: an empty registry, a freshly registered one and a default-built
// MoveVars. The count of 60 includes mp_ladders, which is not registered, so 59 of the 63 are
// read.
TEST(MoveVarsFromCvars, FallbacksEqualRegisteredDefaults) {
  // 52 floats, 7 flags and the water jump time: every cvar but the four
  // that movement ignores.
  EXPECT_EQ(std::size(FLOAT_FIELDS) + std::size(FLAG_FIELDS) + 1, 60u);
  expect_fallbacks(movevars_from_cvars(CvarRegistry{}), "");
  expect_fallbacks(movevars_from_cvars(registered()), "");
  expect_fallbacks(MoveVars{}, "");
}

// Each float cvar is set to its max, or to its min when the max equals the fallback, so the new
// value always differs; only its own field may then move. For flags, mp_ladders is registered
// first so every flag has a cvar, and each flag is flipped away from its fallback.
TEST(MoveVarsFromCvars, EachCvarFillsItsOwnField) {
  for (const FloatField& f : FLOAT_FIELDS) {
    SCOPED_TRACE(f.cvar);
    CvarRegistry reg = registered();
    const Cvar* c = cvar_find(reg, f.cvar);
    ASSERT_NE(c, nullptr);
    const float v = c->max != f.fallback ? c->max : c->min;
    ASSERT_NE(v, f.fallback);
    // The value goes in as text, as a console set would.
    cvar_set(reg, f.cvar, format_number(v), {});
    MoveVars vars = movevars_from_cvars(reg);
    EXPECT_EQ(vars.*f.field, v);
    expect_fallbacks(vars, f.cvar);
  }
  for (const FlagField& f : FLAG_FIELDS) {
    SCOPED_TRACE(f.cvar);
    CvarRegistry reg = registered();
    cvar_register(reg, {"mp_ladders", "1", 0.0f, 1.0f, 0x2, "ladders", nullptr});
    cvar_set(reg, f.cvar, f.fallback ? "0" : "1", {});
    MoveVars vars = movevars_from_cvars(reg);
    EXPECT_EQ(vars.*f.field, f.fallback ? 0 : 1);
    expect_fallbacks(vars, f.cvar);
  }
}

// Reading rules for converted and non-numeric texts. A seconds value is scaled to milliseconds.
// Any nonzero number turns a flag on, so 0.5 reads as 1. A text that is not a number keeps the
// fallback: abc leaves gravity at 800 and off leaves stamina at 1.
TEST(MoveVarsFromCvars, ConversionsAndTextsThatAreNotNumbers) {
  CvarRegistry reg = registered();
  cvar_set(reg, "sv_waterjump_time", "1.5", {});
  cvar_set(reg, "sv_ladder_grip", "0.5", {});
  cvar_set(reg, "sv_gravity", "abc", {});   // a ranged cvar keeps non-numbers as typed
  cvar_set(reg, "sv_stamina", "off", {});
  MoveVars v = movevars_from_cvars(reg);
  EXPECT_EQ(v.waterjump_time_ms, 1500.0f);
  EXPECT_EQ(v.ladder_grip, 1);
  EXPECT_EQ(v.gravity, 800.0f);
  EXPECT_EQ(v.stamina, 1);
  // Unranged cvars of another table with odd texts fall back the same way.
  CvarRegistry odd;
  cvar_register(odd, {"sv_friction", "", 1.0f, 0.0f, 0, nullptr, nullptr});
  cvar_register(odd, {"mp_ladders", "yes", 1.0f, 0.0f, 0, nullptr, nullptr});
  // -0.25 is nonzero, so bhop_cap reads as 1 although its fallback is 0.
  cvar_register(odd, {"sv_bhop_cap", "-0.25", 1.0f, 0.0f, 0, nullptr, nullptr});
  MoveVars o = movevars_from_cvars(odd);
  // An empty text is not a number, so friction keeps 4; "yes" likewise leaves ladders at its
  // fallback of 1.
  EXPECT_EQ(o.friction, 4.0f);
  EXPECT_EQ(o.ladders, 1);
  EXPECT_EQ(o.bhop_cap, 1);
}

}  // namespace
}  // namespace qm::move_vars_test
