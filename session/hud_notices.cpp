// The HUD's notices.
#include "session/game_session.h"
#include "session/hud_frame.h"

namespace qm {

void hud_firework_news(GameSession&, const HudFrame&) {}
void hud_ranked_panel(GameSession&, const HudFrame&) {}
void hud_frame_rate(const GameSession&, const HudFrame&) {}
float hud_centre_lines(const GameSession&, const HudFrame& f) { return f.pos.y + 90.0f; }

void hud_toast(const GameSession& s, const HudFrame& f, float) {
  if (s.toast.empty() || f.now_ns >= s.toast_until_ns) return;
  hud_text_centred(f, 24.0f, f.centre.x, f.pos.y + f.size.y * 0.3f, hud_rgba(255, 230, 160, 255), s.toast.c_str(), 1.0f,
                   200);
}

}  // namespace qm
