// Jumping: one jump per press, the stamina penalty of quick repeats, the
// optional bunny-hop cap, and the stroke upwards while swimming.
#include <cmath>

#include "sim/pmove.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

namespace {

// The jump's height does not follow sv_gravity unless asked to.
constexpr float JUMP_GRAVITY = 1600.0f;

void mark_jump_held(MoveState& s) { s.old_buttons = static_cast<uint16_t>(s.old_buttons | IN_JUMP); }

}  // namespace

void pm_jump(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  if (s.water_jump_ms != 0.0f) {
    s.water_jump_ms -= 10.0f;
    if (s.water_jump_ms < 0.0f) s.water_jump_ms = 0.0f;
    return;
  }
  if (s.water_level >= 2) {
    s.ground_entity = -1;
    s.velocity.z = v.swim_up_speed;
    if (s.swim_timer_ms <= 0.0f) {
      s.swim_timer_ms = 1000.0f;
      move_events_add(*pm.events, MOVE_EVENT_SWIM, 0.0f);
    }
  }
  if (!pm_on_ground(pm)) {
    // Held through the fall: it must be pressed again after landing.
    mark_jump_held(s);
    return;
  }
  if ((s.old_buttons & IN_JUMP) != 0 && v.auto_bunnyhop != 1) return;
  if (s.ducking == 1 && s.ducked != 0) return;

  s.ground_entity = -1;
  if (v.bhop_cap == 1) {
    const float cap = v.bhop_cap_factor * pm.max_speed;
    const float speed = pm_length(s.velocity);
    if (cap > 0.0f && speed > cap) {
      const float scale = (cap / speed) * v.bhop_cap_penalty;
      s.velocity.x *= scale;
      s.velocity.y *= scale;
      s.velocity.z *= scale;
    }
  }
  if (pm_length(s.velocity) >= v.footstep_speed) move_events_add(*pm.events, MOVE_EVENT_STEP, 1.0f);

  const float g = v.jump_uses_gravity == 1 ? v.gravity + v.gravity : JUMP_GRAVITY;
  float jump_speed = std::sqrt(g * v.jump_height);
  if (v.stamina == 1 && s.stamina_ms > 0.0f) {
    jump_speed = jump_speed * ((100.0f - s.stamina_ms * v.stamina_factor) * 0.01f);
  }
  s.stamina_ms = v.stamina_ms;
  s.velocity.z = jump_speed + (v.gravity * -0.5f) * PM_FRAME;
  pm_check_velocity(pm);
  mark_jump_held(s);
  move_events_add(*pm.events, MOVE_EVENT_JUMP, 0.0f);
}

}  // namespace qm
