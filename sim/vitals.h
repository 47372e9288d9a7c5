// Hit points, death, drowning and fall damage: plain values changed by a few
// pure functions that the server runs for every player every tick.
//
//   HealthVars hv = health_vars_from_cvars(cs.cvars, move_vars.fall_safe_speed);  // each tick
//   health_reset(vitals, hv);                                                     // at a spawn
//   drown_tick(breath, vitals, state.water_level == 3, hv, tick, seed);
//   const float cut = fall_ride_tick(ride, events, state, hv);
//   health_damage(vitals, fall_damage(speed, state.water_level, hv) * (1.0f - cut), DAMAGE_FALL, tick, seed);
//
// Rule timers count 10 ms ticks; the settings hold seconds.
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "sim/move_state.h"

namespace qm {

// Health settings of one tick; the defaults are the fallbacks of a missing
// cvar and equal the registered defaults.
struct HealthVars {
  float max_hp = 100.0f;
  uint8_t fall_damage = 1;
  float fall_safe_speed = 580.0f;  // from the movement settings
  float fall_fatal_speed = 1024.0f;
  float fall_damage_scale = 1.25f;
  float respawn_time = 4.0f;  // seconds
  uint8_t drown = 1;
  float drown_air = 12.0f;      // seconds
  float drown_interval = 5.0f;  // seconds
  float drown_damage = 5.0f;
  float drown_recover = 5.0f;
  float drown_recover_interval = 2.0f;  // seconds
  float fall_current_cut = 0.3f;        // share of fall damage removed after an air current ride
  float fall_current_min = 0.2f;        // seconds of riding that earn the cut
};

enum DamageCause : uint8_t {
  DAMAGE_FALL = 0,
  DAMAGE_STICK = 1,
  DAMAGE_RULE = 2,  // team change, the kill command, a remote kill
  DAMAGE_DROWN = 3,
  DAMAGE_HEX = 4,
};

struct Vitals {
  float hp = 0.0f;
  float max_hp = 0.0f;
  uint8_t dead = 0;  // stays 1 until the next spawn
  uint32_t death_tick = 0;
  uint8_t cause = DAMAGE_FALL;  // DamageCause of the last damage
  uint8_t death_variant = 0;    // 0..2: which death animation and sound
};

// Drowning state; all zero is a player with full air.
struct Breath {
  uint32_t under_ticks = 0;  // consecutive ticks with the eyes under water
  float lost_hp = 0.0f;      // hit points drowning took that can still come back
  uint32_t recover_ticks = 0;
};

// How long a player has ridden an air current since it last stood, for the
// cut in fall damage at the end of a ride.
struct FallRide {
  uint16_t ride_ticks = 0;  // saturates at 65535
  uint8_t lives_seen = 0;   // the server's spawn count when ride_ticks was last reset; not touched here
};

struct DrownResult {
  float taken = 0.0f;  // hit points drowning took this tick
  float given = 0.0f;  // hit points given back this tick
};

// A float field takes its cvar when the cvar exists and reads as a number; a
// flag is on unless its cvar reads as the number 0.
HealthVars health_vars_from_cvars(const CvarRegistry& registry, float fall_safe_speed);

// Seconds to ticks, halves up; never negative, and saturating for spans too
// long to count.
uint32_t ticks_after(float seconds);

// Full health: max_hp is the setting, at least 1.
void health_reset(Vitals& vitals, const HealthVars& hv);

// Takes up to `amount` from a living player and returns what was taken; the
// player dies at 0. The cause is recorded even when the player survives.
float health_damage(Vitals& vitals, float amount, DamageCause cause, uint32_t tick, uint32_t seed);

// Gives up to `amount` to a living player, never past max_hp; returns it.
float health_heal(Vitals& vitals, float amount);

// One tick of air: under water the air runs out, then drowning hurts every
// interval; back in air the drowning damage comes back a little at a time.
DrownResult drown_tick(Breath& breath, Vitals& vitals, bool eyes_under_water, const HealthVars& hv, uint32_t tick,
                       uint32_t seed);

// The air has run out (HUD and drowning sounds).
bool breath_drowning(const Breath& breath, const HealthVars& hv);

// Counts riding ticks and returns the share (0..1) of this tick's fall damage
// that a ride forgives. Run before the tick's landing damage.
float fall_ride_tick(FallRide& ride, const MoveEvents& events, const MoveState& state, const HealthVars& hv);

// Damage of a landing at `fall_speed` units per second: none in deep water,
// below the safe speed or with fall damage off; 100 x scale at the fatal speed.
float fall_damage(float fall_speed, int water_level, const HealthVars& hv);

}  // namespace qm
