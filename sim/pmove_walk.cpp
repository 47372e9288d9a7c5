// Moving on dry land: ground friction, walking with stair stepping, and air
// acceleration.
#include <cmath>

#include "sim/pmove.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

namespace {

struct Wish {
  Vec3 dir;  // level unit vector, or zero
  float speed = 0.0f;
};

// A level direction of unit length, or the input when it has no length.
Vec3 flat_unit(Vec3 v) {
  Vec3 flat{v.x, v.y, 0.0f};
  const float len = std::sqrt(flat.x * flat.x + flat.y * flat.y);
  if (len != 0.0f) {
    const float inv = 1.0f / len;
    flat.x *= inv;
    flat.y *= inv;
  }
  return flat;
}

// Where the keys push the player over the ground: the view's level forward
// and right, whatever the pitch.
Wish flat_wish(const Pm& pm) {
  const Vec3 fwd = flat_unit(pm.forward);
  const Vec3 right = flat_unit(pm.right);
  const Vec3 vel{fwd.x * pm.wish_forward + right.x * pm.wish_side,
                 fwd.y * pm.wish_forward + right.y * pm.wish_side, 0.0f};
  Wish w;
  w.speed = std::sqrt(vel.x * vel.x + vel.y * vel.y);
  if (w.speed != 0.0f) {
    const float inv = 1.0f / w.speed;
    w.dir = Vec3{vel.x * inv, vel.y * inv, 0.0f};
  }
  if (w.speed > pm.max_speed) w.speed = pm.max_speed;
  return w;
}

float squared_flat_distance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Up a step: tries the move from step_size higher and keeps it when it goes
// further than the plain slide and ends on walkable ground.
void step_move(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  const Vec3 start_origin = s.origin;
  const Vec3 start_velocity = s.velocity;

  pm_slide_move(pm);
  const Vec3 down_origin = s.origin;
  const Vec3 down_velocity = s.velocity;
  s.origin = start_origin;
  s.velocity = start_velocity;

  const TraceResult up =
      pm_trace(pm, start_origin, Vec3{start_origin.x, start_origin.y, start_origin.z + v.step_size});
  if (!up.startsolid && !up.allsolid) s.origin = up.endpos;
  pm_slide_move(pm);

  const TraceResult down = pm_trace(pm, s.origin, Vec3{s.origin.x, s.origin.y, s.origin.z - v.step_size});
  bool use_down = false;
  if (down.normal.z < v.walkable_normal || pm_on_crest(pm, down)) {
    use_down = true;
  } else {
    if (!down.startsolid && !down.allsolid) s.origin = down.endpos;
    const float down_dist = squared_flat_distance(down_origin, start_origin);
    const float up_dist = squared_flat_distance(s.origin, start_origin);
    use_down = down_dist > up_dist;
  }
  if (use_down) {
    s.origin = down_origin;
    s.velocity = down_velocity;
  }
  s.velocity.z = down_velocity.z;
}

}  // namespace

void pm_friction(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  if (s.water_jump_ms != 0.0f) return;
  const float speed = pm_length(s.velocity);
  if (speed < 0.1f) return;

  float drop = 0.0f;
  if (pm_on_ground(pm)) {
    // Friction doubles at a drop so a player running off an edge is held
    // back a little before falling.
    const Vec3 start{s.origin.x + (s.velocity.x / speed) * v.edge_probe_dist,
                     s.origin.y + (s.velocity.y / speed) * v.edge_probe_dist, s.origin.z - pm_hull_half_z(pm)};
    const Vec3 stop{start.x, start.y, start.z - v.edge_probe_depth};
    const TraceResult tr = pm_trace(pm, start, stop);
    float f = v.friction;
    if (tr.fraction == 1.0f) f *= v.edge_friction;
    f = f * pm.friction;
    const float control = speed < v.stop_speed ? v.stop_speed : speed;
    drop = f * (control * PM_FRAME) + 0.0f;
  }

  float new_speed = speed - drop;
  if (new_speed < 0.0f) new_speed = 0.0f;
  const float scale = new_speed / speed;
  s.velocity.x *= scale;
  s.velocity.y *= scale;
  s.velocity.z *= scale;
}

void pm_walk_move(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  const bool was_airborne = !pm_on_ground(pm);

  if (v.stamina == 1 && s.stamina_ms > 0.0f) {
    // Landing from a recent jump slows the player down.
    const float m = (100.0f - s.stamina_ms * v.stamina_factor) * 0.01f;
    s.velocity.x *= m;
    s.velocity.y *= m;
  }

  const Wish wish = flat_wish(pm);
  s.velocity.z = 0.0f;
  if (s.water_jump_ms == 0.0f) {
    const float current = pm_dot(wish.dir, s.velocity);
    const float add = wish.speed - current;
    if (add > 0.0f) {
      float accel = pm.friction * (wish.speed * (v.accelerate * PM_FRAME));
      if (accel > add) accel = add;
      s.velocity.x += wish.dir.x * accel;
      s.velocity.y += wish.dir.y * accel;
    }
  }
  s.velocity.x += s.base_velocity.x;
  s.velocity.y += s.base_velocity.y;
  s.velocity.z += s.base_velocity.z;

  if (pm_length(s.velocity) < 1.0f) {
    s.velocity = Vec3{};
    return;
  }

  const Vec3 dest{s.origin.x + s.velocity.x * PM_FRAME, s.origin.y + s.velocity.y * PM_FRAME, s.origin.z};
  const TraceResult tr = pm_trace(pm, s.origin, dest);
  if (tr.fraction == 1.0f) {
    s.origin = tr.endpos;
    return;
  }
  if (was_airborne && s.water_level == 0) return;
  if (s.water_jump_ms != 0.0f) return;
  step_move(pm);
}

int pm_air_move(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  const Wish wish = flat_wish(pm);
  if (s.water_jump_ms == 0.0f) {
    // Only a little speed may be gained along the wish direction, but turning
    // it a little every tick keeps adding: that is how air strafing gains speed.
    const float capped = wish.speed < v.air_wishspeed_cap ? wish.speed : v.air_wishspeed_cap;
    const float current = pm_dot(wish.dir, s.velocity);
    const float add = capped - current;
    if (add > 0.0f) {
      float accel = ((wish.speed * v.air_accelerate) * PM_FRAME) * pm.friction;
      if (accel > add) accel = add;
      s.velocity.x += wish.dir.x * accel;
      s.velocity.y += wish.dir.y * accel;
      s.velocity.z += wish.dir.z * accel;
    }
  }
  s.velocity.x += s.base_velocity.x;
  s.velocity.y += s.base_velocity.y;
  s.velocity.z += s.base_velocity.z;
  return pm_slide_move(pm);
}

}  // namespace qm
