// The movement tick: the order of its steps, the wished speeds from the
// command, noclip, footsteps and landings.
#include "sim/pmove.h"

#include <algorithm>

#include "core/angles.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

namespace {

// Takes one tick's 10 ms off and clamps at 0: a timer at 4 ms ends at 0 rather than -6, and one
// already at 0 stays there.
void count_down(float* timer_ms) {
  if (*timer_ms > 0.0f) *timer_ms -= 10.0f;
  if (*timer_ms < 0.0f) *timer_ms = 0.0f;
}

// Bodies the player already overlaps (their bounds shrunk by 0.1) are left
// out of every trace of the tick, so two players inside each other can part.
uint64_t overlapped_bodies(const MoveState& s, std::span<const CollisionBrush> bodies) {
  // Only the height depends on the hull; the 16-unit half width matches both HULL_HALF entries.
  const float hz = HULL_HALF[s.hull].z;
  const Vec3 o = s.origin;
  // Each body takes one bit of the 64-bit mask, so only the first PMOVE_MAX_BODIES can be marked,
  // the same limit pm_trace_hull uses.
  const size_t count = std::min<size_t>(bodies.size(), PMOVE_MAX_BODIES);
  uint64_t skip = 0;
  for (size_t i = 0; i < count; ++i) {
    const Vec3 lo = bodies[i].mins;
    const Vec3 hi = bodies[i].maxs;
    // Strict tests against bounds shrunk by 0.1 mean a player only touching a body, such as
    // standing with his feet at its maxs.z, is not overlapping it, so it still blocks him.
    if (o.x - 16.0f < hi.x - 0.1f && o.x + 16.0f > lo.x + 0.1f && o.y - 16.0f < hi.y - 0.1f &&
        o.y + 16.0f > lo.y + 0.1f && o.z - hz < hi.z - 0.1f && o.z + hz > lo.z + 0.1f) {
      skip |= uint64_t{1} << i;
    }
  }
  return skip;
}

// Wished speeds from the keys and the mouse strafe amounts, capped at the
// player's top speed and slowed while walk is held.
void wish_from_input(Pm& pm, const MoveInput& input) {
  const MoveVars& v = *pm.vars;
  // Quarters of a key press: with forward_speed 400, forward 4 and back 0 wishes 400, forward 2
  // and back 2 wishes 0.
  const float q_forward = static_cast<float>(input.key_quarters[0]);
  const float q_back = static_cast<float>(input.key_quarters[1]);
  const float q_left = static_cast<float>(input.key_quarters[2]);
  const float q_right = static_cast<float>(input.key_quarters[3]);
  pm.wish_forward = (q_forward / 4.0f) * v.forward_speed - (q_back / 4.0f) * v.back_speed;
  pm.wish_side = (q_right / 4.0f) * v.side_speed - (q_left / 4.0f) * v.side_speed;
  pm.wish_up = 0.0f;
  // The lower of the two speed cvars, 250 with the defaults.
  pm.max_speed = std::min(v.player_max_speed, v.max_speed);

  if (input.analog_forward != 0 || input.analog_side != 0) {
    // The keys alone are capped first so strafing with the mouse adds to a
    // full key press instead of being swallowed by it.
    const float len = std::sqrt(pm.wish_forward * pm.wish_forward + pm.wish_side * pm.wish_side);
    // Keys of 400 forward and 400 side have a length of about 565.7 and are scaled by 250/565.7 to
    // about 176.8 each before the analog amounts are added.
    if (len != 0.0f && len > pm.max_speed) {
      const float scale = pm.max_speed / len;
      pm.wish_forward *= scale;
      pm.wish_side *= scale;
    }
    pm.wish_forward += static_cast<float>(input.analog_forward);
    pm.wish_side += static_cast<float>(input.analog_side);
  }

  // A final cap over all three wishes, so the analog additions cannot push the total past
  // max_speed.
  const float len = pm_length(Vec3{pm.wish_forward, pm.wish_side, pm.wish_up});
  if (len != 0.0f && len > pm.max_speed) {
    const float scale = pm.max_speed / len;
    pm.wish_forward *= scale;
    pm.wish_side *= scale;
    pm.wish_up *= scale;
  }
  // Walk scales after the cap, so with the defaults a walking player wishes at most 250 × 0.52 =
  // 130.
  if (pm_held(pm, IN_WALK)) {
    pm.wish_forward *= v.walk_speed_mult;
    pm.wish_side *= v.walk_speed_mult;
    pm.wish_up *= v.walk_speed_mult;
  }
}

// Flies through everything along the view; no collision, no events.
void noclip_move(Pm& pm) {
  // The direction is normalised, so any input moves at exactly noclip_speed and no input leaves
  // the player still; even half a key press flies at full speed.
  MoveState& s = *pm.state;
  Vec3 dir{pm.forward.x * pm.wish_forward + pm.right.x * pm.wish_side,
           pm.forward.y * pm.wish_forward + pm.right.y * pm.wish_side,
           pm.forward.z * pm.wish_forward + pm.right.z * pm.wish_side};
  if (pm_held(pm, IN_JUMP)) dir.z += pm.max_speed;
  if (pm_held(pm, IN_DUCK)) dir.z -= pm.max_speed;
  const float len = pm_length(dir);
  if (len != 0.0f) {
    const float inv = 1.0f / len;
    dir.x *= inv;
    dir.y *= inv;
    dir.z *= inv;
  }
  const float speed = len > 0.0f ? pm.vars->noclip_speed : 0.0f;
  s.velocity = Vec3{dir.x * speed, dir.y * speed, dir.z * speed};
  s.origin.x += s.velocity.x * PM_FRAME;
  s.origin.y += s.velocity.y * PM_FRAME;
  s.origin.z += s.velocity.z * PM_FRAME;
  // Clearing the ground means the first tick after noclip ends starts airborne.
  s.ground_entity = -1;
}

void footsteps(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  // While the timer runs nothing is checked; slow movement re-arms 400 ms without a sound, and the
  // airborne return leaves the timer at 0 so the first step back on the ground can sound at once.
  if (s.step_timer_ms > 0.0f) return;
  const float speed = pm_length(s.velocity);
  float volume = 0.0f;
  float time_ms = 0.0f;
  if (speed <= v.footstep_speed) {
    s.step_timer_ms = 400.0f;
    return;
  }
  if (s.move_type == MOVE_TYPE_LADDER) {
    volume = 0.35f;
    time_ms = 350.0f;
  } else if (!pm_on_ground(pm)) {
    return;
  } else {
    // The probe sits 0.3 of the box height below the centre: 21.6 units for a standing 72-unit
    // box, 10.8 for a ducked 36-unit box.
    const float height = 2.0f * pm_hull_half_z(pm);
    const Vec3 feet{s.origin.x, s.origin.y, s.origin.z + height * -0.3f};
    if (point_contents(*pm.world, feet) & CONTENTS_WATER) {
      volume = 0.65f;
      time_ms = 600.0f;
    } else {
      volume = 0.5f;
      time_ms = 300.0f;
    }
  }
  // A ducked ground step comes 400 ms apart, and once duck_timer_ms has fallen below 950 it is
  // quieter: 0.5 × 0.35 = 0.175.
  if (s.move_type == MOVE_TYPE_LADDER || s.ducked == 1) time_ms += 100.0f;
  if (s.ducked == 1 && s.duck_timer_ms < 950.0f) volume *= 0.35f;
  s.step_timer_ms = time_ms;
  move_events_add(*pm.events, MOVE_EVENT_STEP, volume);
}

// Scans only events appended from index `from` on, so a jump logged earlier in the tick is not
// counted; pm_jump reports success only through its event.
bool appended_jump(const MoveEvents& events, int32_t from) {
  for (int32_t i = from; i < events.count; ++i) {
    if (events.events[i].kind == MOVE_EVENT_JUMP) return true;
  }
  return false;
}

// Walking and falling on dry land (or in water no deeper than the feet).
void ground_and_air(Pm& pm, bool riding, const AirCurrentSpot& spot) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  // Releasing jump clears the remembered bit so the next press can jump; while a ladder was found
  // this tick no jump is tried here.
  if (!pm_held(pm, IN_JUMP)) {
    s.old_buttons = static_cast<uint16_t>(s.old_buttons & ~IN_JUMP);
  } else if (pm.ladder < 0) {
    const int32_t before = pm.events->count;
    pm_jump(pm);
    if (appended_jump(*pm.events, before)) pm_note_jump_in_current(pm);
  }
  // Vertical speed is zeroed on the ground before friction runs.
  if (pm_on_ground(pm)) {
    s.velocity.z = 0.0f;
    pm_friction(pm);
  }
  pm_check_velocity(pm);
  if (riding) pm_air_current_move(pm, spot);
  if (pm_on_ground(pm)) {
    pm_walk_move(pm);
  } else {
    pm_air_move(pm);
  }
  pm_categorize_position(pm);
  // Taking base_velocity off after the move leaves velocity relative to what carries the player.
  s.velocity.x -= s.base_velocity.x;
  s.velocity.y -= s.base_velocity.y;
  s.velocity.z -= s.base_velocity.z;
  pm_check_velocity(pm);
  // The second half of gravity; pmove_tick applied the first half before the move, so the two give
  // one full tick. Both are skipped in water or in an air current.
  if (!pm_in_water(pm) && !riding) pm_add_gravity_half(pm);

  if (pm_on_ground(pm)) {
    s.velocity.z = 0.0f;
    const float fall = s.fall_speed;
    // With the defaults (threshold 250, safe 580) a dry landing needs more than 290: a 270 fall is
    // silent, a 300 fall lands, and in water 250 is enough.
    if (fall >= v.fall_punch_threshold &&
        (s.water_level != 0 || fall > v.fall_safe_speed || fall >= 350.0f || fall > v.fall_safe_speed * 0.5f)) {
      move_events_add(*pm.events, MOVE_EVENT_LAND, fall);
      // Landing re-arms the step timer so no footstep sounds on the same touchdown.
      s.step_timer_ms = 300.0f;
    }
    s.fall_speed = 0.0f;
  }
}

}  // namespace

void pmove_tick(const MoveVars& vars, const CollisionWorld& world, const MoveInput& input, MoveState& state,
                MoveEvents& events, std::span<const CollisionBrush> bodies) {
  // The riding fields are reset here because the caller only empties the event list.
  events.riding = 0;
  events.riding_value = 0.0f;

  Pm pm;
  pm.vars = &vars;
  pm.world = &world;
  pm.state = &state;
  pm.events = &events;
  pm.bodies = bodies;
  // The overlap mask is computed once from the start-of-tick origin and hull and holds for every
  // trace of the tick, even after the player has moved.
  pm.skip_bodies = overlapped_bodies(state, bodies);
  pm.buttons = input.buttons;
  const float pitch = dequantize_angle(input.pitch);
  const float yaw = dequantize_angle(input.yaw);
  state.pitch = pitch;
  state.yaw = yaw;
  state.tick = input.tick;

  // Wishes come first so pm_duck can scale them, and the timers are counted down before any step
  // reads them.
  wish_from_input(pm, input);
  count_down(&state.step_timer_ms);
  count_down(&state.duck_timer_ms);
  count_down(&state.stamina_ms);
  count_down(&state.swim_timer_ms);
  angle_vectors(ViewAngles{pitch, yaw}, &pm.forward, &pm.right, &pm.up);

  // Noclip skips unsticking, categorising and every event.
  if (state.move_type == MOVE_TYPE_NOCLIP) {
    noclip_move(pm);
    return;
  }
  // A player still stuck after every try ends the tick here with a STUCK event; only the angles,
  // tick and timers have changed.
  if (!unstick(pm)) return;

  const uint8_t old_move_type = state.move_type;
  pm_categorize_position(pm);
  // Downward speed is sampled while airborne so the landing check in ground_and_air can read it.
  if (!pm_on_ground(pm)) state.fall_speed = -state.velocity.z;
  // Taken after categorising, so the WATER_LEVEL event compares against the level found at the
  // start of the tick.
  const uint8_t old_water_level = state.water_level;
  pm.ladder = pm_find_ladder(pm);
  pm_duck(pm);
  footsteps(pm);

  bool on_ladder = false;
  // pm_ladder_move may decline the ladder; only a move type of LADDER afterwards takes the ladder
  // path.
  if (pm.ladder >= 0) {
    pm_ladder_move(pm);
    on_ladder = state.move_type == MOVE_TYPE_LADDER;
  } else {
    state.move_type = MOVE_TYPE_WALK;
  }

  if (on_ladder) {
    pm_check_water(pm);
    if (!pm_held(pm, IN_JUMP)) state.old_buttons = static_cast<uint16_t>(state.old_buttons & ~IN_JUMP);
    // The carrier's velocity is added only for the slide and removed afterwards; no gravity is
    // applied on a ladder.
    state.velocity.x += state.base_velocity.x;
    state.velocity.y += state.base_velocity.y;
    state.velocity.z += state.base_velocity.z;
    pm_slide_move(pm);
    state.velocity.x -= state.base_velocity.x;
    state.velocity.y -= state.base_velocity.y;
    state.velocity.z -= state.base_velocity.z;
  } else {
    AirCurrentSpot spot{};
    const bool riding = pm_air_riding(pm, &spot);
    // First half of this tick's gravity.
    if (!pm_in_water(pm) && !riding) pm_add_gravity_half(pm);

    if (state.water_jump_ms != 0.0f) {
      pm_water_jump_move(pm);
      pm_slide_move(pm);
      pm_check_water(pm);
    } else if (state.water_level >= 2) {
      if (state.water_level == 2) pm_check_water_jump(pm);
      // pm_check_water_jump may start a water jump; a player already moving down cancels it at
      // once.
      if (state.velocity.z < 0.0f && state.water_jump_ms != 0.0f) state.water_jump_ms = 0.0f;
      if (pm_held(pm, IN_JUMP)) {
        pm_jump(pm);
      } else {
        state.old_buttons = static_cast<uint16_t>(state.old_buttons & ~IN_JUMP);
      }
      pm_water_move(pm);
      state.velocity.x -= state.base_velocity.x;
      state.velocity.y -= state.base_velocity.y;
      state.velocity.z -= state.base_velocity.z;
      pm_categorize_position(pm);
    } else {
      ground_and_air(pm, riding, spot);
    }
  }

  // Move types at the start and end of the tick decide the ladder event, so at most one is sent.
  if (old_move_type != MOVE_TYPE_LADDER && state.move_type == MOVE_TYPE_LADDER) {
    move_events_add(events, MOVE_EVENT_LADDER_ON, 0.0f);
  } else if (old_move_type == MOVE_TYPE_LADDER && state.move_type != MOVE_TYPE_LADDER) {
    move_events_add(events, MOVE_EVENT_LADDER_OFF, 0.0f);
  }
  // One event carrying the final level, even if the level changed more than once during the tick.
  if (state.water_level != old_water_level) {
    move_events_add(events, MOVE_EVENT_WATER_LEVEL, static_cast<float>(state.water_level));
  }
}

// Every field is set explicitly. The scratch events are thrown away, so a spawn that stays stuck
// reports nothing and keeps its origin. Categorising then sets the ground and the water level.
MoveState pmove_spawn(const MoveVars& vars, const CollisionWorld& world, Vec3 origin, float yaw) {
  MoveState state;
  state.origin = origin;
  state.velocity = Vec3{};
  state.base_velocity = Vec3{};
  state.ground_entity = -1;
  state.hull = HULL_STAND;
  state.ducked = 0;
  state.ducking = 0;
  state.duck_timer_ms = 0.0f;
  state.view_height = vars.view_height_stand;
  state.water_level = 0;
  state.move_type = MOVE_TYPE_WALK;
  state.old_buttons = 0;
  state.step_timer_ms = 0.0f;
  state.stamina_ms = 0.0f;
  state.swim_timer_ms = 0.0f;
  state.water_jump_ms = 0.0f;
  state.water_jump_dir = Vec3{};
  state.fall_speed = 0.0f;
  state.pitch = 0.0f;
  state.yaw = yaw;
  state.tick = 0;

  MoveEvents scratch;
  Pm pm;
  pm.vars = &vars;
  pm.world = &world;
  pm.state = &state;
  pm.events = &scratch;
  unstick(pm);
  pm_categorize_position(pm);
  return state;
}

}  // namespace qm
