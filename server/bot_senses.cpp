/*
 * Each sight check traces a point-sized line against the solid world, then against foliage with
 * the part nearest the viewer skipped, then asks the item world whether smoke hides the line at
 * this tick. bot_notices tries the target's eye, origin and feet in that order and accepts the
 * first clear line, so a target half behind cover can still be seen. Hearing uses no trace at all,
 * only ground contact, horizontal speed and range.
 */
#include "server/bot_senses.h"

#include <cmath>

#include "core/vec3.h"
#include "sim/brush.h"
#include "sim/move_state.h"

namespace qm {

namespace {


// A missing solid world never blocks, so every line counts as wall-free.
bool wall_between(const BotSenseWorld& world, Vec3 from, Vec3 to) {
  return world.solid != nullptr && trace_hits(*world.solid, CONTENTS_SOLID, from, to, POINT_HALF);
}

}  // namespace

Vec3 target_eye(const BotTarget& target) {
  return Vec3{target.origin.x, target.origin.y, target.origin.z + target.view_height};
}

float yaw_offset_deg(float dx, float dy, float yaw) {
  const float dir = static_cast<float>(det_atan2_deg(dy, dx));
  // Adding 540 before fmod and subtracting 180 after leaves the absolute offset. For example, dir
  // 10 and yaw 350 give fmod(200, 360) = 200, and |200 - 180| = 20 degrees.
  const float a = std::fmod(dir - yaw + 540.0f, 360.0f);
  return std::fabs(a - 180.0f);
}

bool sight_line_clear(const BotSenseWorld& world, Vec3 from, Vec3 to, float near_skip) {
  if (wall_between(world, from, to)) return false;
  if (world.foliage != nullptr && !world.foliage->brushes.empty()) {
    const float len = vec3_distance(from, to);
    if (len > near_skip) {
      // Leaves right in front of the viewer's face do not hide what lies beyond.
      const float f = near_skip / len;
      // The foliage trace starts near_skip units along the line. With len 200 and near_skip 48, f
      // is 0.24.
      const Vec3 start{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
      if (trace_hits(*world.foliage, CONTENTS_SOLID, start, to, POINT_HALF)) return false;
    }
  }
  if (world.items != nullptr) return !item_world_smoke_hides(*world.items, from, to, world.tick);
  return true;
}

bool bot_notices(const BotSenseWorld& world, Vec3 eye, ViewAngles view, const BotTarget& target,
                 const BotSenseSettings& settings, bool use_fov) {
  if (target.alive == 0) return false;
  const float d = vec3_distance(eye, target.origin);
  // Inside the sense radius the view cone, foliage and smoke are ignored, and only a wall on the
  // straight line to the target's origin counts.
  if (d <= settings.sense_radius) return !wall_between(world, eye, target.origin);
  if (d > settings.sight_range) return false;
  if (use_fov) {
    const float off = yaw_offset_deg(target.origin.x - eye.x, target.origin.y - eye.y, view.yaw);
    if (off > settings.fov / 2.0f) return false;
  }
  constexpr float NEAR_SKIP = 48.0f;
  if (sight_line_clear(world, eye, target_eye(target), NEAR_SKIP)) return true;
  if (sight_line_clear(world, eye, target.origin, NEAR_SKIP)) return true;
  // The feet point sits 6 units above the bottom of the target's hull, using the crouched or
  // standing half-height.
  const float half = HULL_HALF[target.ducked != 0 ? 1 : 0].z;
  const Vec3 feet{target.origin.x, target.origin.y, target.origin.z - (half - 6.0f)};
  return sight_line_clear(world, eye, feet, NEAR_SKIP);
}

bool bot_hears(const BotSenseWorld& world, Vec3 ear, const BotTarget& target, const BotSenseSettings& settings) {
  if (target.alive == 0 || target.on_ground == 0) return false;
  const float vx = target.velocity.x;
  const float vy = target.velocity.y;
  const float speed = std::sqrt(vx * vx + vy * vy);
  // A speed exactly at footstep_speed, or a NaN speed, makes no sound.
  if (!(speed > world.footstep_speed)) return false;
  return vec3_distance(ear, target.origin) <= settings.hear_range;
}

}  // namespace qm
