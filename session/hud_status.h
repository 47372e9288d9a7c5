// The player's status layers of the HUD (drawn by hud_draw_status and
// hud_draw_position, session/hud_frame.h): what they read of the camera the
// scene chose in the previous frame.
//
//   const HudStatusView view = hud_status_view(session, frame);
//   if (view.third_person && crosshair_thirdperson == 0) ... // no crosshair
#pragma once

#include <cstdint>

#include "session/hud_frame.h"

namespace qm {

struct GameSession;

// Whose eyes the last frame used.
struct HudStatusView {
  int32_t watched_id = -1;         // the body in view (hud_body_id), -1 nobody
  int32_t spec_mode = 0;           // SpecMode as resolved: 0 free, 1 first person, 2 third person
  int32_t first_person_body = -1;  // the body seen through its own eyes, -1 none
  bool third_person = false;       // the own view was seen from behind
};

HudStatusView hud_status_view(const GameSession& session, const HudFrame& frame);

}  // namespace qm
