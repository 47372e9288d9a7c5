// Where the player is: traces of the player box, the ground test, gravity,
// velocity checks and unsticking.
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

// Unstick distances; the directions (UNSTICK_OFFSETS) are shared with
// whatever else looks for a free spot the way a spawn does.
constexpr std::array<float, 5> UNSTICK_STEPS = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};

void check_axis(float* velocity, float* origin, float max_velocity) {
  if (std::isnan(*velocity)) *velocity = 0.0f;
  if (std::isnan(*origin)) *origin = 0.0f;
  if (*velocity > max_velocity) {
    *velocity = max_velocity;
  } else if (*velocity < -max_velocity) {
    *velocity = -max_velocity;
  }
}

// The box a sweep can touch, grown by one unit, exactly as the sweep itself
// computes it: a body outside it would be skipped by trace_brushes anyway.
struct SweptBounds {
  Vec3 lo;
  Vec3 hi;
};

SweptBounds swept_bounds(Vec3 s, Vec3 e, Vec3 h) {
  const Vec3 lo{std::min(s.x, e.x) - h.x, std::min(s.y, e.y) - h.y, std::min(s.z, e.z) - h.z};
  const Vec3 hi{std::max(s.x, e.x) + h.x, std::max(s.y, e.y) + h.y, std::max(s.z, e.z) + h.z};
  return SweptBounds{Vec3{lo.x - 1.0f, lo.y - 1.0f, lo.z - 1.0f}, Vec3{hi.x + 1.0f, hi.y + 1.0f, hi.z + 1.0f}};
}

bool may_touch(const SweptBounds& q, const CollisionBrush& b) {
  return q.lo.x <= b.maxs.x && q.lo.y <= b.maxs.y && q.lo.z <= b.maxs.z && q.hi.x >= b.mins.x &&
         q.hi.y >= b.mins.y && q.hi.z >= b.mins.z;
}

}  // namespace

TraceResult pm_trace_hull(const Pm& pm, Vec3 start, Vec3 end, uint8_t hull) {
  const Vec3 half{16.0f, 16.0f, HULL_HALF[hull].z};
  TraceResult result = trace_box(*pm.world, start, end, half, CONTENTS_SOLID);
  if (pm.bodies.empty() || result.startsolid) return result;
  const size_t count = std::min<size_t>(pm.bodies.size(), PMOVE_MAX_BODIES);
  const SweptBounds reach = swept_bounds(start, end, half);
  for (size_t i = 0; i < count; ++i) {
    if ((pm.skip_bodies >> i) & 1u) continue;
    // Most bodies are far from any one sweep; a call for each would cost more
    // than the rest of the tick.
    if (!may_touch(reach, pm.bodies[i])) continue;
    TraceResult r = trace_brushes(pm.bodies.subspan(i, 1), start, end, half, CONTENTS_SOLID);
    if (r.startsolid) return r;
    // Strictly earlier only: on ties the world, then the lower body, keeps it.
    if (r.fraction < result.fraction) result = r;
  }
  return result;
}

TraceResult pm_trace(const Pm& pm, Vec3 start, Vec3 end) { return pm_trace_hull(pm, start, end, pm.state->hull); }

bool pm_on_crest(const Pm& pm, const TraceResult& tr) {
  const float walkable = pm.vars->walkable_normal;
  return tr.fraction < 1.0f && tr.edge_hit == 1 && tr.normal.z >= walkable && tr.edge_floor_z < walkable;
}

void pm_check_velocity(Pm& pm) {
  MoveState& s = *pm.state;
  const float max_velocity = pm.vars->max_velocity;
  check_axis(&s.velocity.x, &s.origin.x, max_velocity);
  check_axis(&s.velocity.y, &s.origin.y, max_velocity);
  check_axis(&s.velocity.z, &s.origin.z, max_velocity);
}

void pm_add_gravity_half(Pm& pm) {
  MoveState& s = *pm.state;
  if (s.water_jump_ms != 0.0f) return;
  s.velocity.z = (s.velocity.z + (pm.vars->gravity * -0.5f) * PM_FRAME) + s.base_velocity.z * PM_FRAME;
  s.base_velocity.z = 0.0f;
  pm_check_velocity(pm);
}

void pm_categorize_position(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  pm_check_water(pm);
  if (s.velocity.z > v.onground_max_vz) {
    s.ground_entity = -1;
    return;
  }
  const TraceResult tr = pm_trace(pm, s.origin, Vec3{s.origin.x, s.origin.y, s.origin.z - 2.0f});
  if (pm_on_crest(pm, tr)) {
    // Resting on the rounded-off edge of a steep brush: slide off it.
    s.ground_entity = -1;
    const float k = tr.edge_plane.normal.z * (v.gravity * PM_FRAME);
    s.velocity.x += tr.edge_plane.normal.x * k;
    s.velocity.y += tr.edge_plane.normal.y * k;
    return;
  }
  // No hit leaves a zero normal, which is below any walkable slope.
  if (tr.normal.z < v.walkable_normal) {
    s.ground_entity = -1;
    return;
  }
  s.ground_entity = std::max(tr.entity, 0);
  s.water_jump_ms = 0.0f;
  if (s.water_level <= 1 && !tr.startsolid && !tr.allsolid) s.origin = tr.endpos;
}

bool unstick(Pm& pm) {
  MoveState& s = *pm.state;
  if (!pm_starts_in_solid(pm, s.origin)) return true;
  for (float dist : UNSTICK_STEPS) {
    for (const Vec3& dir : UNSTICK_OFFSETS) {
      const Vec3 candidate{s.origin.x + dir.x * dist, s.origin.y + dir.y * dist, s.origin.z + dir.z * dist};
      if (!pm_starts_in_solid(pm, candidate)) {
        s.origin = candidate;
        return true;
      }
    }
  }
  move_events_add(*pm.events, MOVE_EVENT_STUCK, 0.0f);
  return false;
}

}  // namespace qm
