// The client's cameras other than the plain eye: third person behind the
// player, the first-person eye lift, the death camera that glides from the
// dead player's eyes out to an orbit round the body, the spectator modes, the
// demo's free camera and the black fade round a respawn.
//
// Each call is a little arithmetic over a state record the session keeps;
// collision is the solid world's box trace, with a cube of the half-size
// third_person_radius gives so the near plane never cuts into a wall.
//
//   float r = third_person_radius(fov, aspect, 4.0f);
//   Vec3 cam = third_person_place(session_cam, world, eye, view, settings, r, dt);
//   death_cam_start(death, last_pose, view);                  // once, on death
//   CameraPose pose = death_cam_update(death, world, body, view, death_settings, r, dt);
//   free_cam_step(free_cam, keys, view, free_settings, std::min(dt, 0.25f));
#pragma once

#include <cstdint>

#include "core/angles.h"
#include "core/vec3.h"
#include "sim/collision.h"
#include "sim/move_state.h"

namespace qm {

struct ThirdPersonCamera {
  float distance = 0.0f;  // current boom length in units
  bool valid = false;     // distance and last_eye_z belong to a previous frame
  float lag = 0.0f;       // how far the camera trails below the eye after a fast rise, 0..18
  float last_eye_z = 0.0f;
};

struct ThirdPersonSettings {
  float distance = 64.0f;     // cam_idealdist
  float pivot_height = 16.0f;  // cam_height: the pivot sits this far above the eyes
  float ease = 0.15f;          // cam_ease: seconds to glide back out after a wall pushed in
};

struct CameraPose {
  Vec3 position;
  float pitch = 0.0f;
  float yaw = 0.0f;
};

struct DeathCam {
  bool active = false;
  float elapsed = 0.0f;  // seconds since the start
  CameraPose start;      // the camera at death
  float start_view_pitch = 0.0f;
  ThirdPersonCamera orbit;
};

struct DeathCamSettings {
  bool on = true;          // cl_deathcam
  float distance = 110.0f;  // cl_deathcam_dist
  float pitch = 40.0f;      // cl_deathcam_pitch, degrees
  float ease = 0.8f;        // cl_deathcam_ease, seconds of the glide out
};

// cl_spec_mode: 0 free look, 1 first person, 2 third person, 3 their camera.
using SpecMode = int32_t;

struct FreeCam {
  Vec3 position;
  Vec3 velocity;
};

struct FreeCamKeys {
  bool forward = false;
  bool back = false;
  bool left = false;
  bool right = false;
  bool up = false;
  bool down = false;
  bool fast = false;
};

struct FreeCamSettings {
  float speed = 400.0f;     // cl_freecam_speed, units per second
  float fast_factor = 3.0f;  // cl_freecam_fast
  float smooth = 0.25f;      // cl_freecam_smooth, seconds
};

// Half-size of the camera's box for this view, 4..15.
float third_person_radius(float fov_degrees, float aspect, float near_plane);

// How far the first-person camera may be drawn above the eyes: never closer
// than 6 units to the top of the hull.
float first_person_lift(float eye_height, float hull_height, float wanted_lift);

// The hull's half-height between two ticks (36 standing, 18 ducked).
float hull_half_between(const MoveState& previous, const MoveState& current, float fraction);

// The lift between two ticks; it fades in while the player stands up.
float first_person_lift_between(const MoveState& previous, const MoveState& current, float fraction,
                                float wanted_lift, float stand_view_height, float duck_view_height);

// Jumps the camera to this boom length, as when the view itself jumps.
void third_person_snap(ThirdPersonCamera& camera, float distance, float eye_z);

// The camera's position behind the eye this frame. Walls push it in at once;
// it eases back out. An eye inside a solid gives the eye itself and resets
// the camera.
Vec3 third_person_place(ThirdPersonCamera& camera, const CollisionWorld& world, Vec3 eye, ViewAngles view,
                        const ThirdPersonSettings& settings, float half_size, float dt);

void death_cam_start(DeathCam& cam, const CameraPose& at_death, ViewAngles view);
CameraPose death_cam_update(DeathCam& cam, const CollisionWorld& world, Vec3 body, ViewAngles view,
                            const DeathCamSettings& settings, float half_size, float dt);
// Moves the finished orbit to another body.
void death_cam_retarget(DeathCam& cam, Vec3 body, const DeathCamSettings& settings);

SpecMode spec_mode_next(SpecMode mode);
// "Their camera" becomes the watched player's own choice of 1 or 2.
SpecMode spec_mode_resolve(SpecMode mode, bool watched_uses_third_person);
const char* spec_mode_name(SpecMode mode);
bool spec_cameras_in_use(bool dead, bool match_on, bool someone_to_watch, bool demo_following);

// Alpha 0..1 of the black overlay. to_respawn is negative when no respawn is
// due; fade_seconds is cl_respawn_fade.
float respawn_fade(float to_respawn, float since_respawn, float fade_seconds);

void free_cam_step(FreeCam& cam, const FreeCamKeys& keys, ViewAngles view, const FreeCamSettings& settings,
                   float dt);

}  // namespace qm
