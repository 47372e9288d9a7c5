// Ducking: the delayed duck on the ground, the instant duck in the air, and
// standing up again (with the duck-tap lift of an early release).
#include <algorithm>

#include "sim/pmove.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

namespace {

// The ducked box is this much lower than the standing one at the feet.
constexpr float DUCK_DROP = 18.0f;
// How far up a player ducking into a low gap is lifted, one unit at a time,
// to find room.
constexpr int DUCK_RAISE_TRIES = 36;

void duck_complete(Pm& pm) {
  MoveState& s = *pm.state;
  s.hull = HULL_DUCK;
  s.ducked = 1;
  s.view_height = pm.vars->view_height_duck;
  s.ducking = 0;
}

// On the ground the feet stay put: the smaller box is lowered to them.
void lower_onto_feet(Pm& pm) {
  MoveState& s = *pm.state;
  const Vec3 lowered{s.origin.x, s.origin.y, s.origin.z + -DUCK_DROP};
  s.origin = lowered;
  if (pm_starts_in_solid(pm, s.origin)) {
    bool free = false;
    for (int i = 0; i < DUCK_RAISE_TRIES && !free; ++i) {
      s.origin.z += 1.0f;
      free = !pm_starts_in_solid(pm, s.origin);
    }
    if (!free) s.origin = lowered;
  }
  pm_categorize_position(pm);
}

void duck_cancel(Pm& pm) {
  MoveState& s = *pm.state;
  s.hull = HULL_STAND;
  s.duck_timer_ms = 0.0f;
  s.ducking = 0;
  s.view_height = pm.vars->view_height_stand;
}

void stand_up(Pm& pm) {
  MoveState& s = *pm.state;
  const bool was_ducked = s.ducked != 0;
  const bool on_ground = pm_on_ground(pm);
  // On the ground the feet stay put and the box grows upwards.
  const Vec3 pos = on_ground ? Vec3{s.origin.x, s.origin.y, s.origin.z + DUCK_DROP} : s.origin;
  if (pm_starts_in_solid(pm, pos)) {
    if (!was_ducked) duck_cancel(pm);
    return;
  }
  if (pm_trace_hull(pm, pos, pos, HULL_STAND).startsolid) {
    // No headroom: stay small until there is.
    s.hull = HULL_DUCK;
    return;
  }
  s.hull = HULL_STAND;
  s.ducked = 0;
  s.ducking = 0;
  s.view_height = pm.vars->view_height_stand;
  s.duck_timer_ms = 0.0f;
  s.step_timer_ms = std::max(s.step_timer_ms - 100.0f, 0.0f);
  s.origin = pos;
  if (was_ducked || !on_ground) {
    move_events_add(*pm.events, MOVE_EVENT_UNDUCK, 0.0f);
  } else {
    move_events_add(*pm.events, MOVE_EVENT_DUCK_TAP, 0.0f);
  }
  pm_categorize_position(pm);
}

}  // namespace

void pm_duck(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  const bool held_before = (s.old_buttons & IN_DUCK) != 0;
  const bool held = pm_held(pm, IN_DUCK);
  s.old_buttons = static_cast<uint16_t>((s.old_buttons & ~IN_DUCK) | (pm.buttons & IN_DUCK));
  if (!held && s.ducking == 0 && s.ducked != 1) return;

  pm.wish_forward *= v.duck_speed_mult;
  pm.wish_side *= v.duck_speed_mult;
  pm.wish_up *= v.duck_speed_mult;

  if (held) {
    if (!held_before && s.ducked == 0) {
      s.duck_timer_ms = 1000.0f;
      s.ducking = 1;
      move_events_add(*pm.events, MOVE_EVENT_DUCK, 0.0f);
    }
    if (s.ducking != 1) return;
    if (s.duck_timer_ms <= (1.0f - v.duck_time) * 1000.0f) {
      const bool on_ground = pm_on_ground(pm);
      duck_complete(pm);
      if (on_ground) lower_onto_feet(pm);
    } else if (!pm_on_ground(pm)) {
      // In the air the box shrinks at once, around its centre.
      duck_complete(pm);
    } else {
      // The eyes sink along a smooth curve while the box stays standing.
      const float t = s.duck_timer_ms / -1000.0f + 1.0f;
      float frac = 0.0f;
      if (!(t < 0.0f)) {
        const float u = (1.0f / v.duck_time) * t;
        frac = (u * u) * 3.0f - u * (u * u + u * u);
      }
      s.view_height = frac * (v.view_height_duck + -DUCK_DROP) + (1.0f - frac) * v.view_height_stand;
    }
    return;
  }

  if (v.duck_tap == 1) {
    stand_up(pm);
  } else if (s.ducking != 0 || s.ducked == 0) {
    duck_cancel(pm);
  } else {
    stand_up(pm);
  }
}

}  // namespace qm
