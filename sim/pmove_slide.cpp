// The collision response every move shares: go as far as the velocity
// carries the player this tick, and slide along whatever stops it.
#include <array>
#include <cmath>

#include "sim/pmove.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

namespace {

constexpr int SLIDE_BUMPS = 4;
// More planes than this in one run of zero-progress bumps means a pocket the
// player cannot move in.
constexpr int SLIDE_MAX_PLANES = 5;
// Slopes steeper than this block as walls in the returned bits, whatever the
// walkable setting says.
constexpr float SLIDE_FLOOR_Z = 0.7f;

float clip_component(float in, float n, float backoff) {
  const float out = in - n * backoff;
  return std::fabs(out) < 0.1f ? 0.0f : out;
}

bool has_event(const MoveEvents& events, MoveEventKind kind) {
  for (int32_t i = 0; i < events.count; ++i) {
    if (events.events[i].kind == kind) return true;
  }
  return false;
}

Vec3 clip_unscaled(Vec3 in, Vec3 n) {
  const float backoff = (in.x * n.x + in.y * n.y) + in.z * n.z;
  return Vec3{clip_component(in.x, n.x, backoff), clip_component(in.y, n.y, backoff),
              clip_component(in.z, n.z, backoff)};
}

}  // namespace

int pm_clip_velocity(Vec3 in, Vec3 normal, Vec3& out, float overbounce) {
  const float backoff = ((in.x * normal.x + in.y * normal.y) + in.z * normal.z) * overbounce;
  out = Vec3{clip_component(in.x, normal.x, backoff), clip_component(in.y, normal.y, backoff),
             clip_component(in.z, normal.z, backoff)};
  if (normal.z > 0.0f) return 1;
  if (normal.z == 0.0f) return 2;
  return 0;
}

int pm_slide_move(Pm& pm) {
  MoveState& s = *pm.state;
  const MoveVars& v = *pm.vars;
  int blocked = 0;
  std::array<Vec3, SLIDE_MAX_PLANES> planes{};
  int plane_count = 0;
  float time_left = PM_FRAME;
  float all_fraction = 0.0f;
  const Vec3 entry = s.velocity;
  Vec3 reference = s.velocity;

  for (int bump = 0; bump < SLIDE_BUMPS; ++bump) {
    if (s.velocity.x == 0.0f && s.velocity.y == 0.0f && s.velocity.z == 0.0f) break;
    const Vec3 end{s.origin.x + time_left * s.velocity.x, s.origin.y + time_left * s.velocity.y,
                   s.origin.z + time_left * s.velocity.z};
    const TraceResult tr = pm_trace(pm, s.origin, end);
    if (tr.allsolid) {
      s.velocity = Vec3{};
      return 4;
    }
    if (tr.fraction > 0.0f) {
      s.origin = tr.endpos;
      plane_count = 0;
      reference = s.velocity;
    }
    all_fraction += tr.fraction;
    if (tr.fraction == 1.0f) break;

    if (tr.normal.z < v.walkable_normal && !has_event(*pm.events, MOVE_EVENT_STEEP)) {
      move_events_add(*pm.events, MOVE_EVENT_STEEP, tr.normal.z);
    }
    if (tr.normal.z > SLIDE_FLOOR_Z) blocked |= 1;
    if (tr.normal.z == 0.0f) blocked |= 2;

    if (plane_count >= SLIDE_MAX_PLANES) {
      s.velocity = Vec3{};
      break;
    }
    planes[plane_count++] = tr.normal;

    if (plane_count == 1 && s.move_type == MOVE_TYPE_WALK && (!pm_on_ground(pm) || pm.friction != 1.0f)) {
      const float overbounce =
          tr.normal.z > SLIDE_FLOOR_Z ? 1.0f : ((1.0f - pm.friction) * v.bounce) + 1.0f;
      pm_clip_velocity(reference, planes[0], s.velocity, overbounce);
      reference = s.velocity;
    } else {
      bool accepted = false;
      for (int i = 0; i < plane_count && !accepted; ++i) {
        const Vec3 clipped = clip_unscaled(reference, planes[i]);
        bool fits = true;
        for (int j = 0; j < plane_count; ++j) {
          if (j != i && pm_dot(clipped, planes[j]) < 0.0f) {
            fits = false;
            break;
          }
        }
        if (fits) {
          s.velocity = clipped;
          accepted = true;
        }
      }
      if (!accepted) {
        s.velocity = clip_unscaled(reference, planes[plane_count - 1]);
        if (plane_count != 2) {
          s.velocity = Vec3{};
          break;
        }
        // Two planes: run along their crease.
        const Vec3 p0 = planes[0];
        const Vec3 p1 = planes[1];
        const Vec3 dir{p0.y * p1.z - p0.z * p1.y, p0.z * p1.x - p0.x * p1.z, p0.x * p1.y - p0.y * p1.x};
        const float d = dir.z * s.velocity.z + (s.velocity.x * dir.x + s.velocity.y * dir.y);
        s.velocity = Vec3{dir.x * d, dir.y * d, dir.z * d};
      }
      // Never bounce back against the way the move started.
      if (pm_dot(s.velocity, entry) <= 0.0f) {
        s.velocity = Vec3{};
        break;
      }
    }
    time_left -= time_left * tr.fraction;
  }
  if (all_fraction == 0.0f) s.velocity = Vec3{};
  return blocked;
}

}  // namespace qm
