/*
 * Camera geometry for the camera choice: the near-plane box size, the first-person eye lift, a
 * third-person boom traced against the solid world, a death camera that glides from the eyes into
 * an orbit built on that boom, spectator mode helpers, the respawn fade and the demo free camera's
 * flight. ThirdPersonCamera, DeathCam and FreeCam are state the caller keeps between frames and
 * passes back each frame with that frame's dt, which drives the lag, the eases and the glide.
 * death_cam_start resets a DeathCam before death_cam_update and death_cam_retarget use it.
 */
#include "session/cameras.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"

namespace qm {

namespace {

// Faster rises than this leave the third-person camera trailing below the eye,
// which hides the jolt of a step-up or a lift.
constexpr float RISE_SPEED = 400.0f;
// The most the camera may trail below the eye, in units.
constexpr float MAX_LAG = 18.0f;

// The first-person camera keeps this far under the top of the hull.
constexpr float LIFT_HEADROOM = 6.0f;

// The death camera's own orbit: a higher pivot and a softer return than the
// player's third person.
constexpr float DEATH_PIVOT_HEIGHT = 24.0f;
// Seconds of the orbit's own distance ease.
constexpr float DEATH_EASE = 0.3f;
constexpr float DEATH_PITCH_MIN = 5.0f;
constexpr float DEATH_PITCH_MAX = 89.0f;


// Half the hull's height: the ducked hull is 36 tall, every other 72.
float hull_half(uint8_t hull) { return hull == HULL_DUCK ? 18.0f : 36.0f; }

// The part of a gap closed in dt by an exponential glide of this time constant.
float ease_factor(float dt, float seconds) { return 1.0f - std::exp(-dt / seconds); }

Vec3 camera_along(Vec3 p, Vec3 dir, float t) { return Vec3{p.x + dir.x * t, p.y + dir.y * t, p.z + dir.z * t}; }

}  // namespace

// The distance from the eye to a near-plane corner plus 1, so a box this size keeps the near plane
// out of walls; e.g. fov 90 at 4:3: t = 0.75, ta = 1, r = sqrt(2.5625) * 4 + 1 ≈ 7.4.
float third_person_radius(float fov_degrees, float aspect, float near_plane) {
  // The horizontal fov is given at 4:3.
  const float t = std::tan(fov_degrees * 0.5f * kPi / 180.0f) * 0.75f;
  const float ta = t * aspect;
  const float r = std::sqrt(1.0f + t * t + ta * ta) * near_plane + 1.0f;
  // Written so a NaN from an absurd fov still gives a usable box.
  if (!(r > 4.0f)) return 4.0f;
  return std::min(r, 15.0f);
}

float first_person_lift(float eye_height, float hull_height, float wanted_lift) {
  // The room left between the eye and 6 below the hull's top; none gives no lift, otherwise the
  // lift is clamped into 0..room.
  const float room = hull_height - LIFT_HEADROOM - eye_height;
  if (room < 0.0f) return 0.0f;
  return std::min(std::max(wanted_lift, 0.0f), room);
}

float hull_half_between(const MoveState& previous, const MoveState& current, float fraction) {
  return float_lerp(hull_half(previous.hull), hull_half(current.hull), fraction);
}

float first_person_lift_between(const MoveState& previous, const MoveState& current, float fraction,
                                float wanted_lift, float stand_view_height, float duck_view_height) {
  const float h = hull_half_between(previous, current, fraction);
  const float eye = h + float_lerp(previous.view_height, current.view_height, fraction);
  // Eye heights from the hull's floor: a standing eye sits on a 36 half height, a ducked one on
  // 18.
  const float top = stand_view_height + 36.0f;
  const float bottom = duck_view_height + 18.0f;
  float ramp = 1.0f;
  // The lift fades in with eye height; e.g. view heights 17 and 12 give top 53 and bottom 30, and
  // an eye at 41.5 gets half the wanted lift.
  if (top > bottom) ramp = std::clamp((eye - bottom) / (top - bottom), 0.0f, 1.0f);
  return first_person_lift(eye, 2.0f * h, ramp * wanted_lift);
}

void third_person_snap(ThirdPersonCamera& camera, float distance, float eye_z) {
  camera.distance = std::max(distance, 0.0f);
  camera.valid = true;
  camera.lag = 0.0f;
  camera.last_eye_z = eye_z;
}

Vec3 third_person_place(ThirdPersonCamera& camera, const CollisionWorld& world, Vec3 eye, ViewAngles view,
                        const ThirdPersonSettings& settings, float half_size, float dt) {
  // A rise faster than RISE_SPEED * dt adds its excess to the lag up to 18, any fall eats into it,
  // and a slower rise decays it by the ease time; e.g. a 16-unit step in 0.01 s allows 4 and adds
  // 12.
  if (dt > 0.0f && camera.valid) {
    const float rise = eye.z - camera.last_eye_z;
    const float allowed = dt * RISE_SPEED;
    if (rise > allowed) {
      camera.lag = std::min(camera.lag + rise - allowed, MAX_LAG);
    } else if (rise < 0.0f) {
      camera.lag = std::max(camera.lag + rise, 0.0f);
    } else {
      camera.lag = settings.ease > 0.0f ? camera.lag * std::exp(-dt / settings.ease) : 0.0f;
    }
  } else {
    // No dt or a fresh camera starts with no lag.
    camera.lag = 0.0f;
  }
  camera.last_eye_z = eye.z;

  const Vec3 half{half_size, half_size, half_size};
  const Vec3 low{eye.x, eye.y, eye.z - camera.lag};
  // The pivot is traced up from the lagged eye, stopping under any ceiling.
  const TraceResult up =
      trace_box(world, low, Vec3{low.x, low.y, low.z + settings.pivot_height}, half, CONTENTS_SOLID);
  // Starting inside solid, the camera sits at the eye and is marked invalid so the next frame
  // starts over.
  if (up.startsolid) {
    camera.distance = 0.0f;
    camera.valid = false;
    camera.lag = 0.0f;
    return eye;
  }
  const Vec3 pivot = up.endpos;

  Vec3 forward;
  angle_vectors(view, &forward, nullptr, nullptr);
  const TraceResult boom = trace_box(world, pivot, camera_along(pivot, forward, -settings.distance), half, CONTENTS_SOLID);
  // A blocked boom stops 1 short of the hit, never below 0; e.g. distance 100 hit at 0.4 gives 39.
  const float wanted =
      boom.fraction >= 1.0f ? settings.distance : std::max(boom.fraction * settings.distance - 1.0f, 0.0f);

  const float previous = camera.valid ? camera.distance : 0.0f;
  camera.valid = true;
  float distance = wanted;
  // Only a lengthening boom is eased; a shorter wanted distance is taken the same frame so the
  // camera comes in front of the wall at once.
  if (wanted > previous && settings.ease > 0.0f) {
    distance = previous + (wanted - previous) * ease_factor(std::max(dt, 0.0f), settings.ease);
    distance = std::min(distance, wanted);
  }
  camera.distance = distance;
  return camera_along(pivot, forward, -distance);
}

void death_cam_start(DeathCam& cam, const CameraPose& at_death, ViewAngles view) {
  cam = DeathCam{};
  cam.active = true;
  cam.start = at_death;
  cam.start_view_pitch = view.pitch;
}

CameraPose death_cam_update(DeathCam& cam, const CollisionWorld& world, Vec3 body, ViewAngles view,
                            const DeathCamSettings& settings, float half_size, float dt) {
  cam.elapsed += std::max(dt, 0.0f);
  // The mouse tips the orbit relative to where the view was at death.
  const float orbit_pitch =
      std::clamp(settings.pitch + (view.pitch - cam.start_view_pitch), DEATH_PITCH_MIN, DEATH_PITCH_MAX);
  ThirdPersonSettings orbit_settings;
  orbit_settings.distance = std::max(settings.distance, 0.0f);
  orbit_settings.pivot_height = DEATH_PIVOT_HEIGHT;
  orbit_settings.ease = DEATH_EASE;
  const Vec3 orbit =
      third_person_place(cam.orbit, world, body, ViewAngles{orbit_pitch, view.yaw}, orbit_settings, half_size, dt);

  float w = 1.0f;
  if (settings.ease > 0.0f) {
    // A smoothstep weight over settings.ease seconds; e.g. r = 0.25 gives 0.156 and r = 0.5 gives
    // 0.5. An ease of 0 or less goes straight to the orbit.
    const float r = std::clamp(cam.elapsed / settings.ease, 0.0f, 1.0f);
    w = r * r * (3.0f - 2.0f * r);
  }

  const Vec3 from = cam.start.position;
  const Vec3 blended{from.x + (orbit.x - from.x) * w, from.y + (orbit.y - from.y) * w,
                     from.z + (orbit.z - from.z) * w};
  // The glide from the eyes may cut through a wall the orbit goes round.
  const Vec3 half{half_size, half_size, half_size};
  const TraceResult tr = trace_box(world, body, blended, half, CONTENTS_SOLID);
  CameraPose pose;
  // When the trace starts in solid the blended point is kept as it is.
  pose.position = (tr.fraction >= 1.0f || tr.startsolid) ? blended : tr.endpos;
  pose.pitch = cam.start.pitch + w * (orbit_pitch - cam.start.pitch);
  // The short way round: the difference wrapped into -180..180.
  float turn = std::fmod(view.yaw - cam.start.yaw + 180.0f, 360.0f);
  if (turn < 0.0f) turn += 360.0f;
  turn -= 180.0f;
  pose.yaw = cam.start.yaw + w * turn;
  return pose;
}

void death_cam_retarget(DeathCam& cam, Vec3 body, const DeathCamSettings& settings) {
  // Pushing elapsed to the ease makes the weight 1, so the view sits on the new orbit at once.
  cam.elapsed = std::max(cam.elapsed, settings.ease);
  third_person_snap(cam.orbit, settings.distance, body.z);
}

SpecMode spec_mode_next(SpecMode mode) {
  // Cycles 0, 1, 2, 3, 0; the sign check keeps a negative mode in 0..3.
  const int64_t next = (static_cast<int64_t>(mode) + 1) % 4;
  return static_cast<SpecMode>(next < 0 ? next + 4 : next);
}

SpecMode spec_mode_resolve(SpecMode mode, bool watched_uses_third_person) {
  if (mode != 3) return mode;
  return watched_uses_third_person ? 2 : 1;
}

const char* spec_mode_name(SpecMode mode) {
  switch (mode) {
    case 1:
      return "First person";
    case 2:
      return "Third person";
    case 3:
      return "Their camera";
    default:
      return "Free look";
  }
}

bool spec_cameras_in_use(bool dead, bool match_on, bool someone_to_watch, bool demo_following) {
  // Spectator cameras need the player dead and either a running match with someone to watch or a
  // demo following someone.
  return dead && ((match_on && someone_to_watch) || demo_following);
}

float respawn_fade(float to_respawn, float since_respawn, float fade_seconds) {
  // Zero, negative or NaN fade times give no fade.
  if (!(fade_seconds > 0.0f)) return 0.0f;
  // Before respawn the time left counts, after it the time since; e.g. 0.25 s left of a 1 s fade
  // gives 0.75.
  const float t = to_respawn >= 0.0f ? to_respawn : since_respawn;
  return std::clamp(1.0f - t / fade_seconds, 0.0f, 1.0f);
}

void free_cam_step(FreeCam& cam, const FreeCamKeys& keys, ViewAngles view, const FreeCamSettings& settings,
                   float dt) {
  // Zero, negative or NaN dt leaves the camera where it is.
  if (!(dt > 0.0f)) return;
  Vec3 forward;
  Vec3 right;
  angle_vectors(view, &forward, &right, nullptr);
  // Strafing stays level whatever the pitch; forward follows the view.
  Vec3 flat_right;
  const float flat_len = std::sqrt(right.x * right.x + right.y * right.y);
  // Looking straight up or down leaves right with no level part; flat_right stays at its default
  // and strafing adds nothing.
  if (flat_len > 0.0f) flat_right = Vec3{right.x / flat_len, right.y / flat_len, 0.0f};

  const float f = static_cast<float>(keys.forward) - static_cast<float>(keys.back);
  const float s = static_cast<float>(keys.right) - static_cast<float>(keys.left);
  const float u = static_cast<float>(keys.up) - static_cast<float>(keys.down);
  Vec3 wish{forward.x * f + flat_right.x * s, forward.y * f + flat_right.y * s, forward.z * f + u};
  const float len = std::sqrt(wish.x * wish.x + wish.y * wish.y + wish.z * wish.z);
  if (len > 0.001f) {
    // Diagonals fly at the set speed, not faster.
    float speed = std::max(settings.speed, 0.0f);
    if (keys.fast && settings.fast_factor > 1.0f) speed *= settings.fast_factor;
    const float scale = speed / len;
    wish = Vec3{wish.x * scale, wish.y * scale, wish.z * scale};
  } else {
    wish = Vec3{};
  }

  // Without smoothing the velocity takes the wished one at once.
  const float k = settings.smooth > 0.0f ? ease_factor(dt, settings.smooth) : 1.0f;
  cam.velocity = Vec3{cam.velocity.x + (wish.x - cam.velocity.x) * k, cam.velocity.y + (wish.y - cam.velocity.y) * k,
                      cam.velocity.z + (wish.z - cam.velocity.z) * k};
  cam.position = camera_along(cam.position, cam.velocity, dt);
}

}  // namespace qm
