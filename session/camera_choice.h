// From where a frame is seen: the own eyes with the hands and item in front
// of them, behind the player (third person), or, while the local player is
// dead, the spectator cameras (the death camera orbiting a body, a living
// teammate's own view, or the view from behind that teammate). The choice
// also animates and lists (or not) the local player's own body and the hands.
//
//   session_render_world builds the own eye into `camera` (the pre-camera copy), then:
//   camera_choose(session, frame, camera);   // eye, pitch and yaw of the frame
//
// The spectating state carries the watched teammate and the mode from frame
// to frame; the body loop skips the body shown in first person.
#pragma once

#include <cstdint>

#include "core/angles.h"
#include "presentation/character_animator.h"
#include "session/cameras.h"
#include "session/view_model.h"

namespace qm {

struct GameSession;
struct ViewOptions;
struct CameraView;
struct MoveState;

struct SpectateState {
  int32_t watched = -1;  // player id, -1 nobody
  SpecMode mode = 0;
  bool changed = false;  // the watched id or the mode changed this frame
  uint32_t requests_seen = 0;  // the server's spectate switches when the death camera started
  ThirdPersonCamera camera;    // behind the watched teammate
  ViewModel view_model;        // the watched teammate's hands
  int32_t first_person_body = -1;  // id of the body seen through its own eyes, -1 none
  bool watched_was_dead = false;
};

// What the camera choice reads of the frame.
struct CameraFrame {
  float alpha = 0.0f;  // fraction of the next tick
  float dt = 0.0f;     // seconds since the last frame
  ViewAngles view;     // the player's (or the demo free camera's) view
  const ViewOptions* options = nullptr;
  CharacterAnimSettings anim;
  // The own pair of movement states; with local render mode 1 both are the
  // current one.
  const MoveState* previous = nullptr;
  const MoveState* current = nullptr;
  Vec3 origin;  // the own hull centre this frame
};

// Sets camera's eye, pitch and yaw and lists the own body, the hands and
// their item. camera arrives as the own eye's view (aspect, fov set).
void camera_choose(GameSession& session, const CameraFrame& frame, CameraView& camera);

// The character the world renderer holds for a side and its looks; -1 none.
int32_t scene_character(const GameSession& session, uint8_t team, uint8_t looks);

// A body without a character model has no death to play: its grey box
// stands only as long as a skinned body's death would take to play out.
bool grey_box_shown(bool dead, float dead_seconds, const CharacterAnimSettings& anim);

}  // namespace qm
