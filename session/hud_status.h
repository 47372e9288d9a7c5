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

// Whose eyes the last frame used (HudStatusView, session/hud_frame.h).
HudStatusView hud_status_view(const GameSession& session, const HudFrame& frame);

}  // namespace qm
