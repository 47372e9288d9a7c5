// Which movement and damage sounds a player makes: once per simulation tick
// the player's movement state and events become footsteps, jumps, rustles,
// splashes and wind loops, and a few one-line tests turn a health change into
// hurt, death, drowning and Hex sounds. Nothing here plays; the session keeps
// the answers in the player's sound record and world_sounds_play plays them.
//
//   MovementSoundState ms;                        // one per player, from its first tick
//   SoundEvents e = movement_sounds_tick(ms, vars, state, events, in_bush, 0.01f, soft,
//                                        jump_voice_roll(tick, id));
//   if (hurt_sound(before, vitals.health, vitals.cause, vitals.dead) != HURT_NONE) ...
#pragma once

#include <cstdint>

#include "audio/sound_events.h"
#include "sim/move_state.h"

namespace qm {

// The snd_ cvars of the movement sounds (and sv_footstep_speed).
struct MovementSoundVars {
  float fall_time = 1.0f;         // seconds airborne before the fall wind
  float fall_speed = 500.0f;      // or a downward speed above which it blows at once
  float surf_hold = 0.2f;         // seconds the surf loop outlasts the last ramp touch
  float bush_interval = 0.4f;     // least seconds between two rustles
  float swim_speed = 30.0f;       // least speed in deep water for the swim loop
  float water_step = 0.2667f;     // seconds between steps in shallow water
  float footstep_speed = 150.0f;  // least horizontal speed for shallow-water steps
  float surface_hold = 0.3f;      // seconds the surface-swim loop outlasts the last bob
  float splash_speed = 150.0f;    // least downward speed for a splash
  float yahoo_speed = 300.0f;     // horizontal surf speed that counts toward the yell
  float yahoo_time = 0.2f;        // seconds of such surfing before the yell
  float air_surf_hold = 0.15f;    // seconds the air-current loops outlast the ride
  float tornado_upright = 0.9f;   // least upward share of a current that is a tornado
  float jump_voice_chance = 0.75f;
  float jump_voice_gap = 2.0f;  // least seconds between two jump lines of one player
};

// Timers in seconds; 1e9 stands for long ago.
struct MovementSoundState {
  float air_time = 0.0f;
  float surf_timer = 1e9f;
  float bush_timer = 1e9f;
  bool in_bush = false;
  float water_step_timer = 0.0f;
  float surface_timer = 1e9f;
  int32_t water_level = 0;  // the previous tick's
  float yahoo_timer = 0.0f;
  bool yahoo_done = false;  // one yell per surf run
  float air_surf_timer = 1e9f;
  float tornado_timer = 1e9f;
  float jump_voice_timer = 1e9f;
};

// One tick of one player. `roll` in [0, 1) decides whether a jump says a
// line (jump_voice_roll). Only the movement fields of the answer are set.
SoundEvents movement_sounds_tick(MovementSoundState& state, const MovementSoundVars& vars, const MoveState& move,
                                 const MoveEvents& events, bool in_bush, float dt, bool soft_ground, float roll);

// A fixed roll in [0, 1) for a player's jump at a tick.
float jump_voice_roll(uint32_t tick, uint32_t player);

// The damage tests: a hit is a tick whose health fell by more than 0.01.
// Causes are the DamageCause values.
int32_t hurt_sound(float previous, float health, uint8_t cause, bool dead);  // a HurtSound
bool ear_ringing(float previous, float health, uint8_t cause, bool dead);   // a deadly stick hit
bool death_rattle(float previous, float health, uint8_t cause, bool dead);
bool drown_sound(float previous, float health, uint8_t cause);
bool hex_hit_sound(float previous, float health, uint8_t cause, bool dead);
bool hex_death_sound(float previous, float health, uint8_t cause, bool dead);

// The first of a voice character's six death cries; -1 without a voice.
int32_t death_rattle_first(int32_t voice);

// Whether a player's Hex hit may sound now (game-clock ns), at most once per
// `gap` seconds; when it may, `last` becomes now.
bool hex_hit_sound_due(uint64_t& last, uint64_t now, float gap);

// The ringing is heard by the player who was hit, also in the frame its
// view moved on to someone else.
bool ear_ringing_heard(uint32_t listener, uint32_t previous_listener, uint32_t player);

}  // namespace qm
