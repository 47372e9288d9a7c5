/*
 * Keeps each player's hit points, death, drowning and fall damage in plain structs that these free
 * functions change in place, so the caller owns all state and supplies the tick and seed.
 * health_vars_from_cvars turns the registry into a HealthVars each tick, and the other functions
 * read those settings. Every fatal path goes through die, and a dead player takes no damage,
 * healing or drowning until health_reset runs at the next spawn. Rule timers turn settings in
 * seconds into 100-per-second ticks through ticks_after.
 */
#include "sim/vitals.h"

#include "core/cvar_read.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

// Only a cvar that exists, holds a number and reads exactly 0 turns the flag off. A missing or
// non-numeric cvar leaves it on, and so does 0.5.
void vitals_read_flag(const CvarRegistry& registry, const char* name, uint8_t* field) {
  const Cvar* cvar = cvar_find(registry, name);
  *field = (cvar == nullptr || !cvar->has_number || cvar->value != 0.0f) ? 1 : 0;
}

// Rule intervals are at least one tick, so "every interval" always advances.
uint32_t interval_ticks(float seconds) { return std::max(ticks_after(seconds), 1u); }

// The shared end of every fatal path. The variant takes the mix of tick and seed modulo 3, so it
// stays in 0..2; with seed 0 and tick 10 it is 1.
void die(Vitals& vitals, uint32_t tick, uint32_t seed) {
  vitals.hp = 0.0f;
  vitals.dead = 1;
  vitals.death_tick = tick;
  vitals.death_variant = static_cast<uint8_t>((tick ^ (seed >> 7) ^ seed) % 3u);
}

}  // namespace

HealthVars health_vars_from_cvars(const CvarRegistry& registry, float fall_safe_speed) {
  HealthVars hv;
  cvar_read_float(registry, "mp_hp", &hv.max_hp);
  vitals_read_flag(registry, "mp_falldamage", &hv.fall_damage);
  hv.fall_safe_speed = fall_safe_speed;
  cvar_read_float(registry, "mp_falldamage_fatal", &hv.fall_fatal_speed);
  cvar_read_float(registry, "mp_falldamage_scale", &hv.fall_damage_scale);
  cvar_read_float(registry, "mp_respawn_time", &hv.respawn_time);
  vitals_read_flag(registry, "mp_drown", &hv.drown);
  cvar_read_float(registry, "mp_drown_air", &hv.drown_air);
  cvar_read_float(registry, "mp_drown_interval", &hv.drown_interval);
  cvar_read_float(registry, "mp_drown_damage", &hv.drown_damage);
  cvar_read_float(registry, "mp_drown_recover", &hv.drown_recover);
  cvar_read_float(registry, "mp_drown_recover_interval", &hv.drown_recover_interval);
  cvar_read_float(registry, "mp_falldamage_current", &hv.fall_current_cut);
  cvar_read_float(registry, "mp_falldamage_current_min", &hv.fall_current_min);
  return hv;
}

uint32_t ticks_after(float seconds) {
  if (!(seconds > 0.0f)) return 0;  // negative, zero and NaN
  // Adding 0.5 before truncating rounds halves up: 12 s gives 1200.5 and so 1200 ticks, and 0.2 s
  // gives 20 ticks.
  const float ticks = seconds * 100.0f + 0.5f;
  // 2^32 is exact in float; anything at or past it would not fit the count.
  if (ticks >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ticks);
}

void health_reset(Vitals& vitals, const HealthVars& hv) {
  // The clamp makes a setting of 0 or below still spawn a living player. The cause goes back to
  // its zero default.
  vitals.max_hp = std::max(hv.max_hp, 1.0f);
  vitals.hp = vitals.max_hp;
  vitals.dead = 0;
  vitals.death_tick = 0;
  vitals.cause = DAMAGE_FALL;
  vitals.death_variant = 0;
}

float health_damage(Vitals& vitals, float amount, DamageCause cause, uint32_t tick, uint32_t seed) {
  if (!(amount > 0.0f) || vitals.dead) return 0.0f;
  // Capping at the remaining hp keeps hp at or above 0 and makes the return what was really lost:
  // 30 hp hit for 50 returns 30, and the player dies.
  const float taken = std::min(vitals.hp, amount);
  vitals.hp -= taken;
  vitals.cause = cause;
  if (vitals.hp <= 0.0f) die(vitals, tick, seed);
  return taken;
}

float health_heal(Vitals& vitals, float amount) {
  if (!(amount > 0.0f) || vitals.dead) return 0.0f;
  const float given = std::min(vitals.max_hp - vitals.hp, amount);
  vitals.hp += given;
  return given;
}

DrownResult drown_tick(Breath& breath, Vitals& vitals, bool eyes_under_water, const HealthVars& hv, uint32_t tick,
                       uint32_t seed) {
  DrownResult result;
  // A dead player's breath is cleared every tick, so the next life starts with full air and
  // nothing to recover.
  if (vitals.dead) {
    breath = Breath{};
    return result;
  }
  // With drowning off, eyes under water count as being in air, so the recovery below still runs.
  if (eyes_under_water && hv.drown) {
    breath.recover_ticks = 0;
    breath.under_ticks += 1;
    // With the defaults, air is 1200 ticks and the interval 500, so hits land at under_ticks 1200,
    // 1700, 2200 and so on.
    const uint32_t air = interval_ticks(hv.drown_air);
    if (breath.under_ticks < air) return result;
    // The first hit comes on the tick the air runs out, then every interval.
    if ((breath.under_ticks - air) % interval_ticks(hv.drown_interval) != 0) return result;
    if (hv.drown_damage > 0.0f) {
      const float taken = std::min(vitals.hp, hv.drown_damage);
      vitals.hp -= taken;
      vitals.cause = DAMAGE_DROWN;
      result.taken = taken;
      if (vitals.hp <= 0.0f) {
        die(vitals, tick, seed);
        // Cleared on death so that nothing drowning took is given back in the next life.
        breath = Breath{};
      } else {
        breath.lost_hp += taken;
      }
    }
    return result;
  }

  breath.under_ticks = 0;
  if (!(breath.lost_hp > 0.0f)) return result;
  breath.recover_ticks += 1;
  // At or past, not only at: the interval may have been shortened mid-count.
  if (breath.recover_ticks < interval_ticks(hv.drown_recover_interval)) return result;
  breath.recover_ticks = 0;
  // A recover setting of 0 or below gives nothing, and the line below then forfeits all of
  // lost_hp.
  const float give = std::min(breath.lost_hp, hv.drown_recover);
  float healed = 0.0f;
  if (give > 0.0f) {
    healed = std::min(vitals.max_hp - vitals.hp, give);
    vitals.hp += healed;
  }
  // A player already at full health forfeits what drowning took.
  breath.lost_hp = healed > 0.0f ? breath.lost_hp - healed : 0.0f;
  result.given = healed;
  return result;
}

bool breath_drowning(const Breath& breath, const HealthVars& hv) {
  // This uses the same half-up rounding as ticks_after. With 12 s of air it turns true at 1200
  // ticks, the tick of the first drowning hit.
  return hv.drown && breath.under_ticks != 0 &&
         hv.drown_air * 100.0f - 0.5f <= static_cast<float>(breath.under_ticks);
}

float fall_ride_tick(FallRide& ride, const MoveEvents& events, const MoveState& state, const HealthVars& hv) {
  if (events.riding == 1 && ride.ride_ticks < std::numeric_limits<uint16_t>::max()) ride.ride_ticks += 1;
  float cut = 0.0f;
  // A ride must last the minimum, rounded as in ticks_after, so 0.2 s needs 20 ticks. The cut is
  // capped at 1 so that it can never add damage.
  if (hv.fall_current_cut > 0.0f && ride.ride_ticks != 0 &&
      hv.fall_current_min * 100.0f - 0.5f <= static_cast<float>(ride.ride_ticks)) {
    cut = std::min(hv.fall_current_cut, 1.0f);
  }
  const bool stands = state.ground_entity >= 0 || state.move_type == MOVE_TYPE_LADDER ||
                      state.move_type == MOVE_TYPE_NOCLIP || state.water_level >= 2;
  // The reset comes after the cut is read, so the landing tick that ends a ride still gets the
  // cut.
  if (stands) ride.ride_ticks = 0;
  return cut;
}

float fall_damage(float fall_speed, int water_level, const HealthVars& hv) {
  if (water_level > 1 || !hv.fall_damage) return 0.0f;
  // A fatal speed at or below the safe one gives no damage instead of dividing by zero or by a
  // negative span.
  if (fall_speed <= hv.fall_safe_speed || hv.fall_fatal_speed <= hv.fall_safe_speed) return 0.0f;
  // Damage grows linearly from the safe speed. With 580, 1024 and scale 1.25, a landing at 802
  // covers half the span and deals 62.5. Speeds past the fatal one are not capped.
  return (fall_speed - hv.fall_safe_speed) * 100.0f / (hv.fall_fatal_speed - hv.fall_safe_speed) *
         hv.fall_damage_scale;
}

}  // namespace qm
