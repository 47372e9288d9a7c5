// Water, ladders and air currents in movement: the water level, swimming,
// sinking and the water jump onto a ledge; climbing, hanging on, pushing off
// and gripping round ladders; riding the map's air currents.
#include <algorithm>
#include <array>
#include <cmath>

#include "sim/pmove.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

namespace {

// The four vertical sides of a box: 0 = -y, 1 = +x, 2 = +y, 3 = -x. A player
// gripping a ladder goes round it with a positive side speed along ALONG.
constexpr std::array<Vec3, 4> SIDE_INWARD = {{{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}}};
constexpr std::array<Vec3, 4> SIDE_ALONG = {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}};


// Water that is not also inside solid.
bool is_water(const CollisionWorld& world, Vec3 p) {
  return (point_contents(world, p) & (CONTENTS_SOLID | CONTENTS_WATER)) == CONTENTS_WATER;
}

// Distances from the origin inward to each side of the box grown by half,
// and the nearest side (earlier sides win ties).
struct SideDistances {
  std::array<float, 4> d;
  int nearest = 0;
};

SideDistances side_distances(Vec3 o, Vec3 mins, Vec3 maxs, Vec3 half) {
  SideDistances s;
  s.d[0] = o.y - (mins.y - half.y);
  s.d[1] = (maxs.x + half.x) - o.x;
  s.d[2] = (maxs.y + half.y) - o.y;
  s.d[3] = o.x - (mins.x - half.x);
  for (int i = 1; i < 4; ++i) {
    if (s.d[i] < s.d[s.nearest]) s.nearest = i;
  }
  return s;
}

// Whether something beyond the ladder's side in the direction of travel
// would take the player: more ladder, or ground within a step below.
bool grip_lets_go(const Pm& pm, Vec3 mins, Vec3 maxs) {
  const MoveState& s = *pm.state;
  const float hz = pm_hull_half_z(pm);
  const Vec3 o = s.origin;
  const float len = std::sqrt(s.velocity.x * s.velocity.x + s.velocity.y * s.velocity.y);
  if (len == 0.0f) return false;
  const float inv = 1.0f / len;
  const float hx = s.velocity.x * inv;
  const float hy = s.velocity.y * inv;
  float tx = 0.0f;
  float ty = 0.0f;
  if (hx != 0.0f) tx = ((hx > 0.0f ? maxs.x + 16.0f : mins.x - 16.0f) - o.x) / hx;
  if (hy != 0.0f) ty = ((hy > 0.0f ? maxs.y + 16.0f : mins.y - 16.0f) - o.y) / hy;
  float t = ty;
  if (hy == 0.0f || (hx != 0.0f && ty >= tx)) t = tx;
  // Just past the side, so the probe box no longer touches this ladder there.
  t = std::max(t, 0.0f) + 1.0f / 32.0f;
  const Vec3 probe{o.x + hx * t, o.y + hy * t, o.z};
  if (find_touching_brush(*pm.world, CONTENTS_LADDER, probe, Vec3{16.0f, 16.0f, hz}) >= 0) return true;
  const TraceResult down = pm_trace(pm, probe, Vec3{probe.x, probe.y, probe.z - pm.vars->step_size});
  return !down.startsolid && down.fraction < 1.0f && down.normal.z >= pm.vars->walkable_normal;
}

}  // namespace

// ---- Water ---------------------------------------------------------------

void pm_check_water(Pm& pm) {
  MoveState& s = *pm.state;
  s.water_level = 0;
  const float hz = pm_hull_half_z(pm);
  const Vec3 o = s.origin;
  if (!is_water(*pm.world, Vec3{o.x, o.y, (o.z - hz) + 1.0f})) return;
  s.water_level = 1;
  if (!is_water(*pm.world, o)) return;
  s.water_level = 2;
  if (!is_water(*pm.world, Vec3{o.x, o.y, o.z + s.view_height})) return;
  s.water_level = 3;
}

bool pm_in_water(const Pm& pm) { return pm.state->water_level > 1; }

void pm_water_move(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;

  Vec3 wish{pm.forward.x * pm.wish_forward + pm.right.x * pm.wish_side,
            pm.forward.y * pm.wish_forward + pm.right.y * pm.wish_side,
            pm.forward.z * pm.wish_forward + pm.right.z * pm.wish_side};
  if (pm.wish_forward == 0.0f && pm.wish_side == 0.0f && pm.wish_up == 0.0f) {
    wish.z -= v.water_sink_speed;  // no keys: the player sinks
  } else {
    wish.z += pm.wish_up;
  }
  float wish_speed = pm_length(wish);
  if (wish_speed > pm.max_speed) {
    const float scale = pm.max_speed / wish_speed;
    wish.x *= scale;
    wish.y *= scale;
    wish.z *= scale;
    wish_speed = pm.max_speed;
  }
  wish_speed *= v.swim_speed_mult;

  s.velocity.x += s.base_velocity.x;
  s.velocity.y += s.base_velocity.y;
  s.velocity.z += s.base_velocity.z;

  float new_speed = 0.0f;
  const float speed = pm_length(s.velocity);
  if (speed != 0.0f) {
    new_speed = speed + ((speed * -0.01f) * v.water_friction) * pm.friction;
    if (new_speed < 0.0f) new_speed = 0.0f;
    const float scale = new_speed / speed;
    s.velocity.x *= scale;
    s.velocity.y *= scale;
    s.velocity.z *= scale;
  }

  if (wish_speed < 0.1f) return;

  const float add = wish_speed - new_speed;
  if (add > 0.0f) {
    const float len = pm_length(wish);
    if (len != 0.0f) {
      const float inv = 1.0f / len;
      wish.x *= inv;
      wish.y *= inv;
      wish.z *= inv;
    }
    float accel = pm.friction * ((wish_speed * v.water_accelerate) * PM_FRAME);
    if (accel > add) accel = add;
    s.velocity.x += wish.x * accel;
    s.velocity.y += wish.y * accel;
    s.velocity.z += wish.z * accel;
  }

  // Swimming lifts the player over steps and up slopes: try to arrive from
  // a step above the destination first.
  const Vec3 dest{s.origin.x + s.velocity.x * PM_FRAME, s.origin.y + s.velocity.y * PM_FRAME,
                  s.origin.z + s.velocity.z * PM_FRAME};
  const Vec3 above{dest.x, dest.y, dest.z + (v.step_size + 1.0f)};
  const TraceResult tr = pm_trace(pm, above, dest);
  if (!tr.startsolid && !tr.allsolid) {
    s.origin = tr.endpos;
    return;
  }
  pm_slide_move(pm);
}

void pm_check_water_jump(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  if (s.water_jump_ms != 0.0f || s.velocity.z < -180.0f) return;

  float flat_vx = s.velocity.x;
  float flat_vy = s.velocity.y;
  const float flat_speed = std::sqrt(flat_vx * flat_vx + flat_vy * flat_vy);
  if (flat_speed != 0.0f) {
    const float inv = 1.0f / flat_speed;
    flat_vx *= inv;
    flat_vy *= inv;
  }
  float fwd_x = pm.forward.x;
  float fwd_y = pm.forward.y;
  const float fwd_len = std::sqrt(fwd_x * fwd_x + fwd_y * fwd_y);
  if (fwd_len != 0.0f) {
    const float inv = 1.0f / fwd_len;
    fwd_x *= inv;
    fwd_y *= inv;
  }
  // Swimming away from where the player looks never climbs out.
  if (flat_speed != 0.0f && flat_vx * fwd_x + flat_vy * fwd_y < 0.0f) return;

  const float probe = v.waterjump_probe;
  const Vec3 start{s.origin.x, s.origin.y, s.origin.z + 8.0f};
  const Vec3 end{start.x + fwd_x * probe, start.y + fwd_y * probe, start.z};
  const TraceResult wall = trace_box(*pm.world, start, end, POINT_HALF, CONTENTS_SOLID);
  if (wall.startsolid || wall.fraction >= 1.0f || std::fabs(wall.normal.z) >= 0.1f) return;

  s.water_jump_dir =
      Vec3{wall.normal.x * -v.waterjump_push, wall.normal.y * -v.waterjump_push, wall.normal.z * -v.waterjump_push};

  // Free at the height of the top of the box: there is a ledge to climb onto.
  const float hz = pm_hull_half_z(pm);
  const Vec3 start2{s.origin.x, s.origin.y, (s.origin.z + 8.0f) + (hz + -8.0f)};
  const Vec3 end2{start2.x + fwd_x * probe, start2.y + fwd_y * probe, start2.z};
  const TraceResult ledge = trace_box(*pm.world, start2, end2, POINT_HALF, CONTENTS_SOLID);
  if (ledge.fraction != 1.0f) return;
  s.water_jump_ms = v.waterjump_time_ms;
  s.velocity.z = v.waterjump_speed;
  s.old_buttons = static_cast<uint16_t>(s.old_buttons | IN_JUMP);
}

void pm_water_jump_move(Pm& pm) {
  MoveState& s = *pm.state;
  // Bounded so a corrupt timer cannot hold a player for long.
  if (s.water_jump_ms > 10000.0f) s.water_jump_ms = 10000.0f;
  s.water_jump_ms -= 10.0f;
  if (s.water_jump_ms < 0.0f || s.water_level == 0) s.water_jump_ms = 0.0f;
  s.velocity.x = s.water_jump_dir.x;
  s.velocity.y = s.water_jump_dir.y;
}

// ---- Ladders -------------------------------------------------------------

int32_t pm_find_ladder(const Pm& pm) {
  const MoveState& s = *pm.state;
  if (pm.vars->ladders == 0 || s.move_type == MOVE_TYPE_NOCLIP) return -1;
  return find_touching_brush(*pm.world, CONTENTS_LADDER, s.origin, Vec3{16.0f, 16.0f, pm_hull_half_z(pm)});
}

bool grip_entering(Vec3 origin, Vec3 mins, Vec3 maxs, Vec3 half, Vec3 velocity_before, Vec3 velocity_now) {
  const SideDistances sides = side_distances(origin, mins, maxs, half);
  const Vec3 u = SIDE_INWARD[static_cast<size_t>(sides.nearest)];
  const Vec3 a = velocity_before;
  const Vec3 b = velocity_now;
  return (a.x * u.x + a.y * u.y) + a.z * 0.0f > 0.0f && (b.x * u.x + b.y * u.y) + b.z * 0.0f > 0.0f;
}

Vec3 grip_round(Vec3 origin, Vec3 mins, Vec3 maxs, Vec3 half, float side_speed) {
  if (side_speed == 0.0f || std::isnan(side_speed)) return Vec3{};
  const SideDistances sides = side_distances(origin, mins, maxs, half);
  const std::array<float, 4>& d = sides.d;
  const int i = sides.nearest;
  const int step = side_speed > 0.0f ? 1 : 3;
  const float sign = side_speed > 0.0f ? 1.0f : -1.0f;
  const float width_x = d[1] + d[3];
  const float width_y = d[0] + d[2];
  float left = std::fabs(side_speed);

  // Along the nearest side up to the point level with the next corner...
  const Vec3 a0 = SIDE_ALONG[static_cast<size_t>(i)];
  float len = std::max(d[static_cast<size_t>((i + step) % 4)] - d[static_cast<size_t>(i)], 0.0f) / PM_FRAME;
  float leg = std::min(left, len);
  Vec3 vel{(sign * a0.x) * leg, (sign * a0.y) * leg, 0.0f};
  left -= leg;

  // ...then round the corners, keeping the same distance from each side.
  int k = i;
  for (int n = 0; n < 7 && left > 0.0f; ++n) {
    k += step;
    const float side_len = (k % 2 == 0) ? width_x : width_y;
    len = std::max(side_len - 2.0f * d[static_cast<size_t>(i)], 0.0f) / PM_FRAME;
    leg = std::min(left, len);
    const Vec3 a = SIDE_ALONG[static_cast<size_t>(k % 4)];
    vel.x += (sign * a.x) * leg;
    vel.y += (sign * a.y) * leg;
    left -= leg;
  }
  return vel;
}

void pm_ladder_move(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  const CollisionWorld& world = *pm.world;
  const CollisionBrush& brush = world.brushes[static_cast<size_t>(pm.ladder)];
  const int32_t entity = brush.entity;
  const float hz = pm_hull_half_z(pm);
  const Vec3 half{16.0f, 16.0f, hz};
  const Vec3 o = s.origin;
  const Vec3 velocity_before = s.velocity;

  Vec3 mins = brush.mins;
  Vec3 maxs = brush.maxs;
  entity_bounds(world, entity, CONTENTS_LADDER, &mins, &maxs);
  const Vec3 centre{(mins.x + maxs.x) * 0.5f, (mins.y + maxs.y) * 0.5f, (mins.z + maxs.z) * 0.5f};

  s.move_type = MOVE_TYPE_LADDER;
  const uint32_t below = point_contents(world, Vec3{o.x, o.y, (o.z - hz) + -1.0f});
  const bool feet_on_solid = (below & CONTENTS_SOLID) != 0;

  const TraceResult tr = trace_entity(world, entity, CONTENTS_LADDER, o, centre, POINT_HALF);
  if (tr.startsolid || tr.fraction >= 1.0f) return;
  const Vec3 n = tr.normal;  // the ladder face toward the player

  float speed = v.ladder_speed;
  if (pm.max_speed <= speed) speed = pm.max_speed;
  if (s.ducked == 1) speed *= v.duck_speed_mult;

  // Ladders go by the keys held, not by the analog amounts.
  const float back = pm_held(pm, IN_BACK) ? -speed : 0.0f;
  const float fwd = pm_held(pm, IN_FORWARD) ? speed + back : back;
  const float left = pm_held(pm, IN_MOVELEFT) ? -speed : 0.0f;
  const float side = pm_held(pm, IN_MOVERIGHT) ? speed + left : left;

  if (pm_held(pm, IN_JUMP)) {
    s.move_type = MOVE_TYPE_WALK;
    s.velocity = Vec3{n.x * v.ladder_jump_speed, n.y * v.ladder_jump_speed, n.z * v.ladder_jump_speed};
    return;
  }
  if (fwd == 0.0f && side == 0.0f) {
    s.velocity = Vec3{};
    return;
  }

  // The ladder's horizontal tangent P and the climbing direction T = n x P.
  Vec3 p{0.0f * n.z - 1.0f * n.y, 1.0f * n.x - 0.0f * n.z, 0.0f * n.y - 0.0f * n.x};
  const float p_len = pm_length(p);
  if (p_len != 0.0f) {
    const float inv = 1.0f / p_len;
    p.x *= inv;
    p.y *= inv;
    p.z *= inv;
  }
  const Vec3 w{pm.forward.x * fwd + pm.right.x * side, pm.forward.y * fwd + pm.right.y * side,
               fwd * pm.forward.z + side * pm.right.z};
  const float d = n.z * w.z + (n.x * w.x + n.y * w.y);
  const Vec3 t{n.y * p.z - n.z * p.y, n.z * p.x - n.x * p.z, n.x * p.y - n.y * p.x};
  // The part of the wish that pushes into the ladder becomes climbing.
  s.velocity = Vec3{(w.x - n.x * d) - t.x * d, (w.y - n.y * d) - t.y * d, (w.z - n.z * d) - t.z * d};

  if (feet_on_solid && d > 0.0f) {
    // Standing at the foot and pulling away: step back off the ladder.
    s.velocity.x += n.x * v.ladder_speed;
    s.velocity.y += n.y * v.ladder_speed;
    s.velocity.z += n.z * v.ladder_speed;
  }

  if (v.ladder_grip == 1 && (pm_held(pm, IN_WALK) || pm_held(pm, IN_DUCK)) && !feet_on_solid &&
      !grip_lets_go(pm, mins, maxs) && !grip_entering(o, mins, maxs, half, velocity_before, s.velocity)) {
    // Gripping: climb by the forward key alone and turn the side speed into
    // going round the ladder's end instead of stepping off it.
    const Vec3 f{pm.forward.x * fwd, pm.forward.y * fwd, pm.forward.z * fwd};
    const float d2 = pm_dot(n, f);
    const Vec3 l{f.x - n.x * d2, f.y - n.y * d2, f.z - n.z * d2};
    const float vz = l.z - t.z * d2;
    float side_speed = side + pm_dot(p, l);
    if (side_speed < -speed) side_speed = -speed;
    if (side_speed > speed) side_speed = speed;
    const Vec3 round = grip_round(o, mins, maxs, half, side_speed);
    s.velocity = Vec3{round.x, round.y, vz};
    return;
  }

  // A player sunk into the ladder deeper than the ladder is thick is pushed
  // back out, at most at climbing speed.
  const Vec3 size{maxs.x - mins.x, maxs.y - mins.y, maxs.z - mins.z};
  const float ladder_depth = (std::fabs(n.x) * size.x + std::fabs(n.y) * size.y) + size.z * std::fabs(n.z);
  const float player_depth = (std::fabs(n.y) * 16.0f + std::fabs(n.x) * 16.0f) + hz * std::fabs(n.z);
  const Vec3 hit = tr.endpos;
  const float dist = n.z * (o.z - hit.z) + (n.x * (o.x - hit.x) + n.y * (o.y - hit.y));
  const float gap = (player_depth - dist) - ladder_depth;
  if (gap > 0.0f) {
    const float push = std::min(gap / PM_FRAME, v.ladder_speed);
    s.velocity.x += n.x * push;
    s.velocity.y += n.y * push;
    s.velocity.z += n.z * push;
  }
}

// ---- Air currents --------------------------------------------------------

bool pm_air_riding(Pm& pm, AirCurrentSpot* spot) {
  const MoveState& s = *pm.state;
  const CollisionWorld& world = *pm.world;
  if (world.air_currents.empty() || pm_on_ground(pm) || !pm_held(pm, IN_JUMP) || pm.ladder >= 0 || s.water_level > 1 ||
      s.water_jump_ms != 0.0f) {
    return false;
  }
  if (!air_current_at(world.air_currents, s.origin, spot, world.weathers)) return false;
  pm.events->riding = 1;
  pm.events->riding_value = spot->dir.z;
  return true;
}

void pm_note_jump_in_current(Pm& pm) {
  MoveEvents& events = *pm.events;
  AirCurrentSpot spot{};
  if (!air_current_at(pm.world->air_currents, pm.state->origin, &spot, pm.world->weathers)) return;
  for (int32_t i = events.count - 1; i >= 0; --i) {
    if (events.events[i].kind == MOVE_EVENT_JUMP) {
      events.events[i].value = spot.dir.z;
      return;
    }
  }
}

void pm_air_current_move(Pm& pm, const AirCurrentSpot& spot) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  const Vec3 dir = spot.dir;
  const Vec3 o = s.origin;
  Vec3& vel = s.velocity;

  // Carry: speed up along the current toward its speed.
  float along = pm_dot(dir, vel);
  const float deficit = v.aircurrent_speed - along;
  if (deficit > 0.0f) {
    const float add = std::min(v.aircurrent_accel * PM_FRAME, deficit);
    vel.x += dir.x * add;
    vel.y += dir.y * add;
    vel.z += dir.z * add;
    along = pm_dot(dir, vel);
  }

  // Bend: follow the line round its corners, harder the faster the ride.
  const float k = (v.aircurrent_bend * (along * along)) * PM_FRAME;
  vel.x += spot.turn.x * k;
  vel.y += spot.turn.y * k;
  vel.z += spot.turn.z * k;

  if (pm.wish_forward == 0.0f && pm.wish_side == 0.0f) {
    // Steer: the speed across the current fades.
    along = pm_dot(dir, vel);
    const float steer = v.aircurrent_steer * PM_FRAME;
    const float f = steer > 1.0f ? -1.0f : -steer;
    vel.z += (vel.z - dir.z * along) * f;
    vel.x += (vel.x - dir.x * along) * f;
    vel.y += (vel.y - dir.y * along) * f;

    // Pull: drift back toward the line, level only.
    const float off_x = spot.point.x - o.x;
    const float off_y = spot.point.y - o.y;
    const float a = dir.z * 0.0f + (dir.x * off_x + dir.y * off_y);
    const float g = v.aircurrent_pull * PM_FRAME;
    vel.x += (off_x - dir.x * a) * g;
    vel.y += (off_y - dir.y * a) * g;
    vel.z += g * (0.0f - dir.z * a);
  }

  // Hold: ease the vertical speed toward the current's, lifted to its height.
  along = pm_dot(dir, vel);
  const float target_z = dir.z * along + (spot.point.z - o.z) * v.aircurrent_lift;
  const float h = std::min(v.aircurrent_hold * PM_FRAME, 1.0f);
  vel.z = vel.z + (target_z - vel.z) * h;

  // Limit: drag above the top speed, never below it.
  const float speed = pm_length(vel);
  if (speed > v.aircurrent_maxspeed) {
    const float r = std::min(v.aircurrent_drag * PM_FRAME, 1.0f);
    const float new_speed = std::max(speed * (1.0f - r), v.aircurrent_maxspeed);
    const float scale = new_speed / speed;
    vel.x *= scale;
    vel.y *= scale;
    vel.z *= scale;
  }
}

}  // namespace qm
