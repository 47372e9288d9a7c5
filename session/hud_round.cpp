// The HUD's round and life texts.
#include "session/game_session.h"
#include "session/hud_frame.h"

namespace qm {

void hud_freeze_texts(const GameSession&, const HudFrame&) {}
void hud_spectator_texts(const GameSession&, const HudFrame&) {}
void hud_round_panel(const GameSession&, const HudFrame&) {}
void hud_hex_banner(const GameSession&, const HudFrame&) {}
void hud_round_result(const GameSession&, const HudFrame&) {}

}  // namespace qm
