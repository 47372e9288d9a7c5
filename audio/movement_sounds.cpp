/*
 * Turns one movement tick into sound flags: movement_sounds_tick reads the move state and the
 * tick's events and keeps timers in MovementSoundState between ticks. Those timers make sounds
 * wait out a gap, play once per episode, or stay on for a hold time after their cause stops. The
 * state's water level is the previous tick's until the very end of the tick, because splashes and
 * surface crossings compare the two levels. Separate helpers pick damage sounds from a health drop
 * and its cause, and jump_voice_roll gives a repeatable roll for each tick and player.
 */
#include "audio/movement_sounds.h"

#include <algorithm>
#include <cmath>

#include "sim/move_input.h"
#include "sim/vitals.h"

namespace qm {

namespace {

// A steep touch counts as surfing on a slope between these normal z values:
// steeper is a wall, flatter is nearly walkable.
constexpr float SURF_NORMAL_MIN = 0.05f;
constexpr float SURF_NORMAL_MAX = 0.7f;
constexpr float DUCKED_WATER_STEP_GAIN = 0.35f;
// A health change no larger than this is rounding, not a hit.
constexpr float HIT_THRESHOLD = 0.01f;

constexpr int32_t DEATH_CRIES_MALE = 253;
constexpr int32_t DEATH_CRIES_FEMALE = 259;

bool has_event(const MoveEvents& events, uint8_t kind) {
  // The count is clamped to 0..CAPACITY, so a bad count never reads past the event array.
  const int32_t n = std::clamp(events.count, 0, MoveEvents::CAPACITY);
  for (int32_t i = 0; i < n; ++i) {
    if (events.events[i].kind == kind) return true;
  }
  return false;
}

float horizontal_speed(const MoveState& m) { return std::sqrt(m.velocity.x * m.velocity.x + m.velocity.y * m.velocity.y); }

float full_speed(const MoveState& m) {
  return std::sqrt((m.velocity.x * m.velocity.x + m.velocity.y * m.velocity.y) + m.velocity.z * m.velocity.z);
}

// Footsteps and landings from the tick's events; with `lands_only` the step
// events are ignored (in water or in a jump's tick).
void steps_from_events(const MoveEvents& events, bool lands_only, bool soft_ground, SoundEvents& out) {
  // Later events overwrite earlier ones. A landing on soft ground sets gain 0 and soft_land. A
  // step event's value is doubled and capped at 1: 0.3 gives 0.6, and 0.7 gives 1.
  const int32_t n = std::clamp(events.count, 0, MoveEvents::CAPACITY);
  for (int32_t i = 0; i < n; ++i) {
    const MoveEvent& e = events.events[i];
    if (e.kind == MOVE_EVENT_LAND) {
      out.step_gain = soft_ground ? 0.0f : 1.0f;
      out.soft_land = soft_ground;
    } else if (e.kind == MOVE_EVENT_STEP && !lands_only) {
      out.step_gain = std::min(2.0f * e.value, 1.0f);
    }
  }
}

// The drop must exceed 0.01. Example: 100 to 99.995 is not a hit, but 100 to 99 is.
bool hit(float previous, float health) { return previous - HIT_THRESHOLD > health; }

// Mixes the bits of h with shifts, xors and multiplies, so that nearby inputs give unrelated
// outputs.
uint32_t finalise(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  return h;
}

}  // namespace

SoundEvents movement_sounds_tick(MovementSoundState& state, const MovementSoundVars& vars, const MoveState& move,
                                 const MoveEvents& events, bool in_bush, float dt, bool soft_ground, float roll) {
  SoundEvents out;
  const bool walking = move.move_type == MOVE_TYPE_WALK;
  // Airborne means walking mode, with no ground under the player and water below level 2.
  const bool airborne = walking && move.ground_entity < 0 && move.water_level < 2;
  const bool jumped = has_event(events, MOVE_EVENT_JUMP);
  out.jump = jumped;

  state.jump_voice_timer += dt;
  // The timer grows on every tick and is reset only when the voice plays, so two jump voices are
  // always at least jump_voice_gap apart.
  if (jumped && vars.jump_voice_chance > roll && state.jump_voice_timer >= vars.jump_voice_gap) {
    out.jump_voice = true;
    state.jump_voice_timer = 0.0f;
  }

  bool surf_touch = false;
  bool tornado_jump = false;
  const int32_t n = std::clamp(events.count, 0, MoveEvents::CAPACITY);
  for (int32_t i = 0; i < n; ++i) {
    const MoveEvent& e = events.events[i];
    if (e.kind == MOVE_EVENT_STEEP && e.value > SURF_NORMAL_MIN && e.value < SURF_NORMAL_MAX) surf_touch = true;
    if (e.kind == MOVE_EVENT_JUMP && e.value >= vars.tornado_upright) tornado_jump = true;
  }
  // A surf touch while airborne restarts the timer. Surfing then lasts surf_hold seconds past the
  // last touch, which bridges ticks without a touch.
  state.surf_timer = airborne && surf_touch ? 0.0f : state.surf_timer + dt;
  const bool surfing = state.surf_timer <= vars.surf_hold;
  out.surf = airborne && surfing;

  if (out.surf) {
    // Speed must stay above yahoo_speed without a break. The sound plays once per surf, and
    // yahoo_done is cleared only when the surf ends.
    state.yahoo_timer = horizontal_speed(move) > vars.yahoo_speed ? state.yahoo_timer + dt : 0.0f;
    if (state.yahoo_timer >= vars.yahoo_time && !state.yahoo_done) {
      out.yahoo = true;
      state.yahoo_done = true;
    }
  } else {
    state.yahoo_timer = 0.0f;
    state.yahoo_done = false;
  }

  state.air_surf_timer = events.riding != 0 ? 0.0f : state.air_surf_timer + dt;
  out.air_surf = airborne && state.air_surf_timer <= vars.air_surf_hold;
  const bool tornado_ride = events.riding != 0 && events.riding_value >= vars.tornado_upright;
  state.tornado_timer = tornado_ride ? 0.0f : state.tornado_timer + dt;
  out.tornado = airborne && state.tornado_timer <= vars.air_surf_hold;
  out.tornado_jump = tornado_jump;

  // The wind of a long fall; a rider or a surfer has sounds of its own.
  if (airborne && state.air_surf_timer > vars.air_surf_hold) {
    state.air_time += dt;
    if (!surfing) out.fall_wind = state.air_time > vars.fall_time || -move.velocity.z > vars.fall_speed;
  } else {
    state.air_time = 0.0f;
  }

  state.bush_timer += dt;
  // The sound plays only on entering a bush, and at most once per bush_interval.
  if (in_bush && !state.in_bush && state.bush_timer >= vars.bush_interval) {
    out.bush = true;
    state.bush_timer = 0.0f;
  }
  state.in_bush = in_bush;

  if (n > 0) {
    if (move.move_type == MOVE_TYPE_WALK) {
      // In water, or on the tick of a jump, only landings make sounds.
      steps_from_events(events, move.water_level != 0 || jumped, soft_ground, out);
    } else if (move.move_type == MOVE_TYPE_LADDER) {
      out.ladder = has_event(events, MOVE_EVENT_STEP);
    }
  }

  if (move.water_level == 1 && move.ground_entity >= 0 && walking) {
    // Wading: the feet splash on a clock of their own, as the movement's
    // steps stay silent in water.
    if (horizontal_speed(move) > vars.footstep_speed) {
      // A jump resets the wading clock. Standing or slow wading also resets it, so the first
      // splash comes one full water_step after moving fast again.
      state.water_step_timer = jumped ? 0.0f : state.water_step_timer + dt;
      if (!jumped && state.water_step_timer >= vars.water_step) {
        out.step_gain = move.ducked != 0 ? DUCKED_WATER_STEP_GAIN : 1.0f;
        state.water_step_timer = 0.0f;
      }
    } else {
      state.water_step_timer = 0.0f;
    }
    // A landing from steps_from_events also counts as a water step here.
    out.step_water = out.step_gain > 0.0f;
  } else {
    state.water_step_timer = 0.0f;
    out.step_water = move.water_level > 0 && out.step_gain > 0.0f;
    out.swim = move.water_level >= 2 && full_speed(move) > vars.swim_speed;
  }

  // Uses the previous tick's level: a splash needs dry to wet, at a downward speed of at least
  // splash_speed.
  out.splash = state.water_level == 0 && move.water_level != 0 && -move.velocity.z >= vars.splash_speed;

  // Swimming up against the surface bobs through it; each crossing restarts
  // the surface loop's hold.
  const bool in_water = move.water_level > 0;
  const bool jump_held = (move.old_buttons & IN_JUMP) != 0;
  // A crossing of level 2 in either direction, with jump held, restarts the surface hold.
  const bool crossed = (state.water_level < 2) != (move.water_level < 2);
  state.surface_timer = in_water && jump_held && crossed ? 0.0f : state.surface_timer + dt;
  out.surface_swim = in_water && jump_held && state.surface_timer <= vars.surface_hold;
  // Updated last, because the splash and the crossing above need the old level.
  state.water_level = move.water_level;
  return out;
}

float jump_voice_roll(uint32_t tick, uint32_t player) {
  // The same tick and player always give the same roll. The xor of a 24-bit and an 8-bit shift
  // stays below 2^24, so the result lies in [0, 1).
  uint32_t h = (player * 0x85EBCA6Bu + 0xC10EDA53u) ^ (tick * 0x9E3779B1u);
  h = finalise(h);
  return static_cast<float>((h >> 8) ^ (h >> 24)) / 16777216.0f;
}

int32_t hurt_sound(float previous, float health, uint8_t cause, bool dead) {
  if (!hit(previous, health)) return HURT_NONE;
  // A stick hit gives the body-hit sound whether or not it killed, and a fall picks between its
  // two sounds by death. Other causes have no hurt sound.
  if (cause == DAMAGE_STICK) return HURT_BODY_HIT;
  if (cause == DAMAGE_FALL) return dead ? HURT_FALL_DEATH : HURT_FALL;
  return HURT_NONE;
}

bool ear_ringing(float previous, float health, uint8_t cause, bool dead) {
  return hit(previous, health) && cause == DAMAGE_STICK && dead;
}

// Every fatal hit gives a rattle, except one with cause DAMAGE_RULE.
bool death_rattle(float previous, float health, uint8_t cause, bool dead) {
  return hit(previous, health) && dead && cause != DAMAGE_RULE;
}

bool drown_sound(float previous, float health, uint8_t cause) { return hit(previous, health) && cause == DAMAGE_DROWN; }

bool hex_hit_sound(float previous, float health, uint8_t cause, bool dead) {
  return hit(previous, health) && cause == DAMAGE_HEX && !dead;
}

bool hex_death_sound(float previous, float health, uint8_t cause, bool dead) {
  return hit(previous, health) && cause == DAMAGE_HEX && dead;
}

// A negative voice gives -1. Otherwise even voices get one first clip and odd voices the other.
int32_t death_rattle_first(int32_t voice) {
  if (voice < 0) return -1;
  return voice % 2 == 0 ? DEATH_CRIES_MALE : DEATH_CRIES_FEMALE;
}

bool hex_hit_sound_due(uint64_t& last, uint64_t now, float gap) {
  // A non-positive gap makes every hit due. Example: gap 0.5 with last at 1.0e9 makes now 1.4e9
  // too early, because 1.5e9 is still ahead.
  const double gap_ns = (gap > 0.0f ? static_cast<double>(gap) : 0.0) * 1e9;
  if (last != 0 && static_cast<double>(last) + gap_ns > static_cast<double>(now)) return false;
  // 0 stands for "never", so a sound at time 0 is kept as 1.
  last = now > 1 ? now : 1;
  return true;
}

bool ear_ringing_heard(uint32_t listener, uint32_t previous_listener, uint32_t player) {
  // The all-ones player id is never heard.
  if (player == 0xFFFFFFFFu) return false;
  return player == listener || player == previous_listener;
}

}  // namespace qm
