// MoveVars: the movement settings of one tick, read from the movement cvars.
//
//   MoveVars vars = movevars_from_cvars(commands.cvars);  // each tick, never cached
//   pmove_tick(vars, world, input, state, events, bodies);
//
// A missing cvar, or one whose text is not a number, gives the field's
// fallback, which is the cvar's registered default; flag fields are 1 for any
// value other than 0. A changed cvar therefore acts on the next tick.
#pragma once

#include <cstdint>

#include "core/cvar.h"

namespace qm {

struct MoveVars {
  float gravity = 800.0f;  // units per second squared
  float accelerate = 5.0f;
  float air_accelerate = 100.0f;
  float air_wishspeed_cap = 30.0f;
  float friction = 4.0f;
  float edge_friction = 2.0f;
  float edge_probe_dist = 16.0f;
  float edge_probe_depth = 34.0f;
  float stop_speed = 75.0f;
  float step_size = 18.0f;
  float max_velocity = 2000.0f;
  float max_speed = 320.0f;
  float player_max_speed = 250.0f;
  float walk_speed_mult = 0.52f;
  float bounce = 1.0f;
  float walkable_normal = 0.7f;
  float onground_max_vz = 180.0f;
  float jump_height = 45.0f;
  uint8_t jump_uses_gravity = 0;
  uint8_t auto_bunnyhop = 0;
  uint8_t bhop_cap = 0;
  float bhop_cap_factor = 1.2f;
  float bhop_cap_penalty = 0.8f;
  uint8_t stamina = 1;
  float stamina_ms = 1315.789429f;  // 100000 / 76 as a float, the cvar's default text
  float stamina_factor = 0.019f;
  float duck_time = 0.4f;  // seconds
  float duck_speed_mult = 0.333f;
  uint8_t duck_tap = 1;
  float view_height_stand = 17.0f;
  float view_height_duck = 12.0f;
  uint8_t ladders = 1;  // mp_ladders, a game-rule cvar
  float ladder_speed = 200.0f;
  float ladder_jump_speed = 270.0f;
  uint8_t ladder_grip = 1;
  float swim_speed_mult = 0.8f;
  float water_friction = 4.0f;
  float water_accelerate = 5.0f;
  float water_sink_speed = 60.0f;
  float swim_up_speed = 100.0f;
  float waterjump_speed = 225.0f;
  float waterjump_push = 50.0f;
  float waterjump_time_ms = 2000.0f;  // the cvar holds seconds
  float waterjump_probe = 24.0f;
  float footstep_speed = 150.0f;
  float fall_punch_threshold = 250.0f;
  float fall_safe_speed = 580.0f;
  float forward_speed = 400.0f;
  float back_speed = 400.0f;
  float side_speed = 400.0f;
  float noclip_speed = 500.0f;
  float aircurrent_speed = 450.0f;
  float aircurrent_accel = 800.0f;
  float aircurrent_maxspeed = 650.0f;
  float aircurrent_drag = 4.0f;
  float aircurrent_hold = 10.0f;
  float aircurrent_lift = 4.0f;
  float aircurrent_steer = 3.0f;
  float aircurrent_pull = 2.0f;
  float aircurrent_bend = 1.0f;
};

// A default-constructed MoveVars holds exactly the fallbacks.
MoveVars movevars_from_cvars(const CvarRegistry& registry);

}  // namespace qm
