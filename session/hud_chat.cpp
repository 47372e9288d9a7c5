// The HUD's chat lines and kill feed.
#include "session/game_session.h"
#include "session/hud_frame.h"

namespace qm {

void hud_chat_lines(GameSession&, const HudFrame&) {}
void hud_kill_feed(GameSession&, const HudFrame&) {}

}  // namespace qm
