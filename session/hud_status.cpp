// The player's own status on the HUD: for now one line with the side, the
// health and the money in the screen's lower left.
#include <cmath>
#include <cstdio>

#include "session/game_session.h"
#include "session/hud_frame.h"

namespace qm {

namespace {

const char* side_word(Team team) {
  switch (team) {
    case TEAM_TROLLS:
      return "Trolls";
    case TEAM_HUNTERS:
      return "Hunters";
    default:
      return "Spectator";
  }
}

}  // namespace

void hud_draw_status(GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  if (f.plan.view_source != DEMO_HUD_OWN || !f.cvars->hud_health || f.cvars->hud_health->value == 0.0f) return;
  char line[256];
  std::snprintf(line, sizeof line, "%s   %s %.0f   %s %d", f.loc(side_word(sv.player_team)), f.loc("Health"),
                std::ceil(sv.player_vitals.hp), f.loc("Money"), sv.player_inventory.money);
  hud_text(f, ImGui::GetFontSize(), ImVec2(f.pos.x + 16.0f, f.pos.y + f.size.y - 40.0f), hud_rgba(240, 240, 240, 255), line,
           1.0f, 200);
}

void hud_draw_position(const GameSession&, const HudFrame&) {}

}  // namespace qm
