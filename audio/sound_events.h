// One player's pending sound events: what the movement and damage rules
// decided since the frame's drain last took them. The session's per-player
// sound record holds one, every SoundEmitter carries a copy, and
// movement_sounds_tick answers with one.
//
// One-shot flags say a sound is due once; the held flags (fall_wind, surf,
// air_surf, swim, surface_swim, tornado) keep a loop sounding for as long as
// they stay set.
#pragma once

#include <cstdint>

namespace qm {

// What `hurt` holds.
enum HurtSound : int32_t {
  HURT_NONE = 0,
  HURT_FALL = 1,        // a fall that hurt
  HURT_FALL_DEATH = 2,  // a deadly fall
  HURT_BODY_HIT = 3,    // a stick hit
};

struct SoundEvents {
  bool jump = false;
  bool bush = false;
  bool fall_wind = false;  // held
  bool surf = false;       // held
  bool air_surf = false;   // held
  float step_gain = 0.0f;  // a footstep at this gain; 0 none
  bool step_water = false; // that footstep is in shallow water
  bool swim = false;          // held
  bool surface_swim = false;  // held
  bool ladder = false;
  int32_t hurt = HURT_NONE;
  int32_t after_kill = 0;  // 1 a male Hunter's after-kill line, 2 a female Hunter's
  bool splash = false;
  bool heartbeat = false;
  bool heartbeat_stop = false;  // fade the heartbeat out
  bool ringing = false;         // the ear ringing of a deadly stick hit
  bool drown = false;
  bool yahoo = false;  // the surf yell
  bool soft_land = false;
  bool tornado = false;  // held
  bool tornado_jump = false;
  bool jump_voice = false;
  bool hex_hit = false;
  bool hex_death = false;
};

}  // namespace qm
