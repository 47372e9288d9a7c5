/*
 * Builds a MoveVars by starting from the struct's defaults and overwriting each field from the
 * registry cvar of matching name, one lookup per field in field order. Float fields go through
 * cvar_read_float and flag fields through the local helper, which stores only 0 or 1. The one
 * conversion is the water jump time, which the cvar gives in seconds and the struct keeps in
 * milliseconds.
 */
#include "sim/move_vars.h"

#include "core/cvar_read.h"

namespace qm {

namespace {

// A missing cvar, or one without a number, leaves *field at its default; otherwise any nonzero
// value, such as 2 or -0.5, becomes 1. Callers can then test a flag with == 1.
void move_vars_read_flag(const CvarRegistry& registry, const char* name, uint8_t* field) {
  const Cvar* cvar = cvar_find(registry, name);
  if (cvar != nullptr && cvar->has_number) *field = cvar->value != 0.0f ? 1 : 0;
}

}  // namespace

// Reads into a fresh local copy with nothing cached, so each call reflects the registry exactly as
// it stands at that moment.
MoveVars movevars_from_cvars(const CvarRegistry& registry) {
  MoveVars v;
  cvar_read_float(registry, "sv_gravity", &v.gravity);
  cvar_read_float(registry, "sv_accelerate", &v.accelerate);
  cvar_read_float(registry, "sv_airaccelerate", &v.air_accelerate);
  cvar_read_float(registry, "sv_air_wishspeed_cap", &v.air_wishspeed_cap);
  cvar_read_float(registry, "sv_friction", &v.friction);
  cvar_read_float(registry, "sv_edgefriction", &v.edge_friction);
  cvar_read_float(registry, "sv_edge_probe_dist", &v.edge_probe_dist);
  cvar_read_float(registry, "sv_edge_probe_depth", &v.edge_probe_depth);
  cvar_read_float(registry, "sv_stopspeed", &v.stop_speed);
  cvar_read_float(registry, "sv_stepsize", &v.step_size);
  cvar_read_float(registry, "sv_maxvelocity", &v.max_velocity);
  cvar_read_float(registry, "sv_maxspeed", &v.max_speed);
  cvar_read_float(registry, "sv_player_maxspeed", &v.player_max_speed);
  cvar_read_float(registry, "sv_walk_speed_mult", &v.walk_speed_mult);
  cvar_read_float(registry, "sv_bounce", &v.bounce);
  cvar_read_float(registry, "sv_walkable_normal", &v.walkable_normal);
  cvar_read_float(registry, "sv_onground_max_vz", &v.onground_max_vz);
  cvar_read_float(registry, "sv_jumpheight", &v.jump_height);
  // Flags use the helper rather than cvar_read_float because the fields are uint8_t that must hold
  // exactly 0 or 1; pm_jump compares jump_uses_gravity against 1.
  move_vars_read_flag(registry, "sv_jump_uses_gravity", &v.jump_uses_gravity);
  move_vars_read_flag(registry, "sv_autobunnyhopping", &v.auto_bunnyhop);
  move_vars_read_flag(registry, "sv_bhop_cap", &v.bhop_cap);
  cvar_read_float(registry, "sv_bhop_cap_factor", &v.bhop_cap_factor);
  cvar_read_float(registry, "sv_bhop_cap_penalty", &v.bhop_cap_penalty);
  move_vars_read_flag(registry, "sv_stamina", &v.stamina);
  cvar_read_float(registry, "sv_stamina_ms", &v.stamina_ms);
  cvar_read_float(registry, "sv_stamina_factor", &v.stamina_factor);
  cvar_read_float(registry, "sv_duck_time", &v.duck_time);
  cvar_read_float(registry, "sv_duck_speed_mult", &v.duck_speed_mult);
  move_vars_read_flag(registry, "sv_ducktap", &v.duck_tap);
  cvar_read_float(registry, "sv_view_height_stand", &v.view_height_stand);
  cvar_read_float(registry, "sv_view_height_duck", &v.view_height_duck);
  // The game-rule cvar is read as a flag like the sv_ ones; only its name differs.
  move_vars_read_flag(registry, "mp_ladders", &v.ladders);
  cvar_read_float(registry, "sv_ladder_speed", &v.ladder_speed);
  cvar_read_float(registry, "sv_ladder_jump_speed", &v.ladder_jump_speed);
  move_vars_read_flag(registry, "sv_ladder_grip", &v.ladder_grip);
  cvar_read_float(registry, "sv_swim_speed_mult", &v.swim_speed_mult);
  cvar_read_float(registry, "sv_water_friction", &v.water_friction);
  cvar_read_float(registry, "sv_water_accelerate", &v.water_accelerate);
  cvar_read_float(registry, "sv_water_sink_speed", &v.water_sink_speed);
  cvar_read_float(registry, "sv_swim_up_speed", &v.swim_up_speed);
  cvar_read_float(registry, "sv_waterjump_speed", &v.waterjump_speed);
  cvar_read_float(registry, "sv_waterjump_push", &v.waterjump_push);
  // The seconds fallback of 2 matches the struct's 2000 ms default, so a missing cvar still ends
  // at 2000 after scaling; a cvar of 0.5 gives 500 ms.
  float waterjump_seconds = 2.0f;
  cvar_read_float(registry, "sv_waterjump_time", &waterjump_seconds);
  v.waterjump_time_ms = waterjump_seconds * 1000.0f;
  cvar_read_float(registry, "sv_waterjump_probe", &v.waterjump_probe);
  cvar_read_float(registry, "sv_footstep_speed", &v.footstep_speed);
  cvar_read_float(registry, "sv_fall_punch_threshold", &v.fall_punch_threshold);
  cvar_read_float(registry, "sv_fall_safe_speed", &v.fall_safe_speed);
  // These set what a full key press (4 quarters) wishes in wish_from_input, before the cap to the
  // player's top speed.
  cvar_read_float(registry, "cl_forwardspeed", &v.forward_speed);
  cvar_read_float(registry, "cl_backspeed", &v.back_speed);
  cvar_read_float(registry, "cl_sidespeed", &v.side_speed);
  cvar_read_float(registry, "sv_noclipspeed", &v.noclip_speed);
  cvar_read_float(registry, "sv_aircurrent_speed", &v.aircurrent_speed);
  cvar_read_float(registry, "sv_aircurrent_accel", &v.aircurrent_accel);
  cvar_read_float(registry, "sv_aircurrent_maxspeed", &v.aircurrent_maxspeed);
  cvar_read_float(registry, "sv_aircurrent_drag", &v.aircurrent_drag);
  cvar_read_float(registry, "sv_aircurrent_hold", &v.aircurrent_hold);
  cvar_read_float(registry, "sv_aircurrent_lift", &v.aircurrent_lift);
  cvar_read_float(registry, "sv_aircurrent_steer", &v.aircurrent_steer);
  cvar_read_float(registry, "sv_aircurrent_pull", &v.aircurrent_pull);
  cvar_read_float(registry, "sv_aircurrent_bend", &v.aircurrent_bend);
  return v;
}

}  // namespace qm
