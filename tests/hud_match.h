// The match the HUD's layout tests and its benchmark alike show with every
// part on, on the sound yard with three Trolls and two Hunters of bots, and
// the texts they fill it with.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/localizer.h"
#include "server/local_server.h"
#include "session/game_session.h"
#include "session/jumpstats_hud.h"

namespace qm::test {

// The local player a Hunter with money and four items, in the first round
// of a match between "Bombardiro Crocodilos" and "Misfits".
inline void hud_match_hold(LocalServer& sv) {
  sv.tick = 5000;
  sv.player_team = TEAM_HUNTERS;
  sv.player_inventory.money = 800;
  sv.player_inventory.count = {1, 1, 2, 1, 0};
  sv.player_inventory.selected = ITEM_STICK;
  sv.rounds.round = 1;
  sv.rounds.team_names = {3, 8};
}

// A long jump onto a block with four strafes, held on the HUD for a minute
// from now_ns, with the pre-strafe line of the next take-off: the jump
// statistics' panel and strafe table at their fullest.
inline void long_jump_hold(JumpstatsHud& jump, uint64_t now_ns) {
  jump.has_result = true;
  jump.result.type = JUMP_LONG;
  jump.result.shown = 1;
  jump.result.distance = 251.317f;
  jump.result.prestrafe = 276.41f;
  jump.result.max_speed = 301.12f;
  jump.result.max_height = 56.21f;
  jump.result.strafe_count = 4;
  for (size_t i = 0; i < 4; ++i) {
    jump.result.strafes[i] = JumpStrafe{static_cast<uint8_t>(i % 2 == 0 ? 'A' : 'D'), 34, 30, 4, 6.5f, 0.75f, 290.5f};
  }
  jump.result.sync = 87;
  jump.result.block = 245.0f;
  jump.result.edge = 2.5f;
  jump.result.land_edge = 3.1f;
  jump.panel_until_ns = now_ns + 60'000'000'000;
  jump.plain_takeoff = true;
  jump.takeoff_prestrafe = 275.5f;
  jump.takeoff_edge = 1.5f;
  jump.prestrafe_until_ns = now_ns + 60'000'000'000;
}

// The three centre lines at their longest in `loc`'s language: a streak,
// three Trolls who escaped again and the time left, each shown from a second
// before now_ns to a second after.
inline void long_centre_lines_hold(GameSession& s, const Localizer& loc, uint64_t now_ns) {
  TickLines& lines = s.lines;
  std::snprintf(lines.streak.text.data(), lines.streak.text.size(), loc("%s hunted %u Trolls"), "BOT Sprout", 3u);
  char names[112];
  std::snprintf(names, sizeof names, loc("%s, %s and %s"), "BOT Fern", "BOT Moss", "BOT Bramble");
  std::snprintf(lines.survival.text.data(), lines.survival.text.size(), loc("%s escaped the Hunters again"), names);
  std::snprintf(lines.countdown.text.data(), lines.countdown.text.size(), loc("%d seconds left"), 30);
  lines.streak.start_ns = lines.countdown.start_ns = s.survive_shown = now_ns - 1'000'000'000;
  lines.streak.end_ns = lines.countdown.end_ns = s.survive_hud_until = now_ns + 1'000'000'000;
}

}  // namespace qm::test
