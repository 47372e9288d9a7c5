#include "sim/move_vars.h"

namespace qm {

namespace {

// Leaves *field at its fallback unless the cvar exists and reads as a number.
void read_float(const CvarRegistry& registry, const char* name, float* field) {
  const Cvar* cvar = cvar_find(registry, name);
  if (cvar != nullptr && cvar->has_number) *field = cvar->value;
}

void read_flag(const CvarRegistry& registry, const char* name, uint8_t* field) {
  const Cvar* cvar = cvar_find(registry, name);
  if (cvar != nullptr && cvar->has_number) *field = cvar->value != 0.0f ? 1 : 0;
}

}  // namespace

MoveVars movevars_from_cvars(const CvarRegistry& registry) {
  MoveVars v;
  read_float(registry, "sv_gravity", &v.gravity);
  read_float(registry, "sv_accelerate", &v.accelerate);
  read_float(registry, "sv_airaccelerate", &v.air_accelerate);
  read_float(registry, "sv_air_wishspeed_cap", &v.air_wishspeed_cap);
  read_float(registry, "sv_friction", &v.friction);
  read_float(registry, "sv_edgefriction", &v.edge_friction);
  read_float(registry, "sv_edge_probe_dist", &v.edge_probe_dist);
  read_float(registry, "sv_edge_probe_depth", &v.edge_probe_depth);
  read_float(registry, "sv_stopspeed", &v.stop_speed);
  read_float(registry, "sv_stepsize", &v.step_size);
  read_float(registry, "sv_maxvelocity", &v.max_velocity);
  read_float(registry, "sv_maxspeed", &v.max_speed);
  read_float(registry, "sv_player_maxspeed", &v.player_max_speed);
  read_float(registry, "sv_walk_speed_mult", &v.walk_speed_mult);
  read_float(registry, "sv_bounce", &v.bounce);
  read_float(registry, "sv_walkable_normal", &v.walkable_normal);
  read_float(registry, "sv_onground_max_vz", &v.onground_max_vz);
  read_float(registry, "sv_jumpheight", &v.jump_height);
  read_flag(registry, "sv_jump_uses_gravity", &v.jump_uses_gravity);
  read_flag(registry, "sv_autobunnyhopping", &v.auto_bunnyhop);
  read_flag(registry, "sv_bhop_cap", &v.bhop_cap);
  read_float(registry, "sv_bhop_cap_factor", &v.bhop_cap_factor);
  read_float(registry, "sv_bhop_cap_penalty", &v.bhop_cap_penalty);
  read_flag(registry, "sv_stamina", &v.stamina);
  read_float(registry, "sv_stamina_ms", &v.stamina_ms);
  read_float(registry, "sv_stamina_factor", &v.stamina_factor);
  read_float(registry, "sv_duck_time", &v.duck_time);
  read_float(registry, "sv_duck_speed_mult", &v.duck_speed_mult);
  read_flag(registry, "sv_ducktap", &v.duck_tap);
  read_float(registry, "sv_view_height_stand", &v.view_height_stand);
  read_float(registry, "sv_view_height_duck", &v.view_height_duck);
  read_flag(registry, "mp_ladders", &v.ladders);
  read_float(registry, "sv_ladder_speed", &v.ladder_speed);
  read_float(registry, "sv_ladder_jump_speed", &v.ladder_jump_speed);
  read_flag(registry, "sv_ladder_grip", &v.ladder_grip);
  read_float(registry, "sv_swim_speed_mult", &v.swim_speed_mult);
  read_float(registry, "sv_water_friction", &v.water_friction);
  read_float(registry, "sv_water_accelerate", &v.water_accelerate);
  read_float(registry, "sv_water_sink_speed", &v.water_sink_speed);
  read_float(registry, "sv_swim_up_speed", &v.swim_up_speed);
  read_float(registry, "sv_waterjump_speed", &v.waterjump_speed);
  read_float(registry, "sv_waterjump_push", &v.waterjump_push);
  float waterjump_seconds = 2.0f;
  read_float(registry, "sv_waterjump_time", &waterjump_seconds);
  v.waterjump_time_ms = waterjump_seconds * 1000.0f;
  read_float(registry, "sv_waterjump_probe", &v.waterjump_probe);
  read_float(registry, "sv_footstep_speed", &v.footstep_speed);
  read_float(registry, "sv_fall_punch_threshold", &v.fall_punch_threshold);
  read_float(registry, "sv_fall_safe_speed", &v.fall_safe_speed);
  read_float(registry, "cl_forwardspeed", &v.forward_speed);
  read_float(registry, "cl_backspeed", &v.back_speed);
  read_float(registry, "cl_sidespeed", &v.side_speed);
  read_float(registry, "sv_noclipspeed", &v.noclip_speed);
  read_float(registry, "sv_aircurrent_speed", &v.aircurrent_speed);
  read_float(registry, "sv_aircurrent_accel", &v.aircurrent_accel);
  read_float(registry, "sv_aircurrent_maxspeed", &v.aircurrent_maxspeed);
  read_float(registry, "sv_aircurrent_drag", &v.aircurrent_drag);
  read_float(registry, "sv_aircurrent_hold", &v.aircurrent_hold);
  read_float(registry, "sv_aircurrent_lift", &v.aircurrent_lift);
  read_float(registry, "sv_aircurrent_steer", &v.aircurrent_steer);
  read_float(registry, "sv_aircurrent_pull", &v.aircurrent_pull);
  read_float(registry, "sv_aircurrent_bend", &v.aircurrent_bend);
  return v;
}

}  // namespace qm
