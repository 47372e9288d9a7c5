// The HUD's round and life texts: the freeze count, the spectator and death
// lines, the round panel at the top, the Hex banner and the round result
// with the match lines. Every text but the number formats is translated.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/demo.h"
#include "server/freeze_time.h"
#include "server/match_flow.h"
#include "session/cameras.h"
#include "session/game_session.h"
#include "session/hud_frame.h"
#include "sim/hex.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// The player the dead local player watches, null while it lives. A local
// game's demo follows its recording player, a body of the mirror: watching
// that one is the demo's own view, not spectating.
const ServerBot* spectated(const GameSession& s) {
  if (s.server.player_vitals.dead == 0) return nullptr;
  const int32_t id = hud_watched_id(s);
  if (s.demo && (s.demo->header.flags & DEMO_RECORDER_MOVIE) != 0 && id == DEMO_RECORDER_KEY) return nullptr;
  return id >= 0 ? local_server_find(s.server, static_cast<uint32_t>(id)) : nullptr;
}

int whole_seconds_up(float seconds) { return static_cast<int>(std::ceil(seconds)); }

// The round panel's time and label, and the time's colour by the round's
// state.
struct PanelTexts {
  char time[16] = {};
  char label[32] = {};
  uint32_t colour = hud_rgba(170, 170, 175, 255);
};

PanelTexts panel_texts(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  const Rounds& r = sv.rounds;
  const RoundVars vars = local_server_round_vars(sv);
  const int secs = whole_seconds_up(rounds_time_left(r, vars, sv.tick));
  PanelTexts out;
  std::snprintf(out.time, sizeof out.time, "%d:%02d", secs / 60, secs % 60);
  switch (r.phase) {
    case ROUND_PHASE_FREEZE:
      std::snprintf(out.label, sizeof out.label, "%s", f.loc("HIDE"));
      out.colour = hud_rgba(255, 210, 90, 255);
      break;
    case ROUND_PHASE_CHASE:
      std::snprintf(out.label, sizeof out.label, f.loc("ROUND %d / %d"), r.round, vars.max_rounds);
      out.colour = secs <= 30 ? hud_rgba(255, 90, 80, 255) : hud_rgba(245, 245, 245, 255);
      break;
    case ROUND_PHASE_MATCH_OVER:
      std::snprintf(out.label, sizeof out.label, "%s", f.loc("NEXT MATCH"));
      out.colour = hud_rgba(255, 220, 120, 255);
      break;
    default:
      std::snprintf(out.label, sizeof out.label, "%s", f.loc("NEXT ROUND"));
      break;
  }
  return out;
}

// The Hex banner's line under its title; empty for none.
void hex_line(const GameSession& s, const HudFrame& f, char* line, size_t size) {
  const LocalServer& sv = s.server;
  const HexNow state = hex_at(sv.hex, hex_vars(sv.hex_cvars), f.t_ticks);
  line[0] = '\0';
  if (sv.hex.armed == 0) {
    std::snprintf(line, size, "%s", f.loc("The hex is coming: stay inside the circle"));
  } else if (state.shrinking != 0) {
    std::snprintf(line, size, "%s", f.loc("The hex is spreading"));
  } else if (state.next_pending != 0) {
    const int secs = whole_seconds_up(state.next_seconds);
    std::snprintf(line, size, f.loc("The hex spreads in %d:%02d"), secs / 60, secs % 60);
  } else if (state.active != 0) {
    std::snprintf(line, size, "%s", f.loc("Final circle"));
  }
}

bool hex_banner_shows(const GameSession& s) {
  const uint8_t phase = s.server.rounds.phase;
  return s.server.hex.level != 0 && phase != ROUND_PHASE_OVER && phase != ROUND_PHASE_MATCH_OVER;
}

// Free of the round panel the Hex title takes the top of the screen.
float hex_title_y(const GameSession& s, const HudFrame& f, float k) {
  return f.pos.y + (s.server.rounds.phase == ROUND_PHASE_FREE_PLAY ? 8.0f : 82.0f) * k;
}

// "You can move in %d" and "Buy now: B" (with the key that opens the buy menu
// now) while the local player waits out the freeze; none otherwise.
HudLines freeze_lines(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  HudLines out;
  out.scale = f.stack_scale;
  if (sv.player_vitals.dead != 0 || sv.rounds.phase == ROUND_PHASE_MATCH_OVER || f.plan.of != DEMO_HUD_OWN) {
    return out;
  }
  const float left = local_server_freeze_left(sv, sv.player_team, sv.player_spawn_tick);
  if (!(left > 0.0f)) return out;
  HudLine& first = out.add(30.0f, 0.0f, hud_rgba(255, 220, 120, 255), 2.0f, 200);
  std::snprintf(first.text, sizeof first.text, f.loc("You can move in %d"), whole_seconds_up(left));
  const float h1 = hud_text_size(f, 30.0f, first.text).y;
  HudLine& second = out.add(20.0f, h1 + 6.0f, hud_rgba(235, 235, 235, 230), 1.0f, 180, HUD_LINE_HELP);
  char label[HUD_KEY_NAME_BYTES];
  const char* key = hud_key_of(f, s, "buymenu", "b", label);
  if (std::strcmp(key, "B") == 0) {
    std::snprintf(second.text, sizeof second.text, "%s", f.loc("Buy now: B"));
  } else if (key[0] != '\0') {
    std::snprintf(second.text, sizeof second.text, f.loc("Buy now: %s"), key);
  } else {
    std::snprintf(second.text, sizeof second.text, "%s", f.loc("Buy now"));
  }
  return out;
}

// The lines of a dead local player who watches nobody (yet); none otherwise.
// They are for a player who died: one who sits out or has no side (a demo's
// stand-in for the viewer, a player joining mid-round) never did.
HudLines death_lines(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  HudLines out;
  out.scale = f.stack_scale;
  if (spectated(s) || sv.player_vitals.dead == 0 || local_server_player_spectator(sv)) return out;
  if (sv.rounds.phase != ROUND_PHASE_FREE_PLAY) {
    HudLine& first = out.add(26.0f, 0.0f, hud_rgba(255, 110, 100, 255), 2.0f, 191);
    std::snprintf(first.text, sizeof first.text, "%s", f.loc("You died: you play again next round"));
    HudLine& second = out.add(20.0f, 34.0f, hud_rgba(235, 235, 235, 220), 2.0f, 165, HUD_LINE_HELP);
    std::snprintf(second.text, sizeof second.text, "%s", f.loc("Watching a teammate in a moment (or click)"));
    return out;
  }
  const float respawn = hud_cvar_number(s.mp_respawn_time, 4.0f);
  const float left = std::max(respawn - static_cast<float>(sv.tick - sv.player_vitals.death_tick) * 0.01f, 0.0f);
  HudLine& first = out.add(26.0f, 0.0f, hud_rgba(255, 110, 100, 255), 1.0f, 200);
  std::snprintf(first.text, sizeof first.text, f.loc("You died. Respawning in %d"), whole_seconds_up(left));
  if (f.cvars->cl_deathcam && f.cvars->cl_deathcam->value != 0.0f) {
    const float h1 = hud_text_size(f, 26.0f, first.text).y;
    HudLine& second = out.add(20.0f, h1 + 6.0f, hud_rgba(235, 235, 235, 220), 1.0f, 180, HUD_LINE_HELP);
    std::snprintf(second.text, sizeof second.text, "%s", f.loc("Move the mouse to look round"));
  }
  return out;
}

// "Spectating  %s" with the help line under it while the dead local player
// watches someone; none otherwise.
HudLines spectator_lines(const GameSession& s, const HudFrame& f) {
  HudLines out;
  const ServerBot* watched = spectated(s);
  if (!watched) return out;
  HudLine& first = out.add(26.0f, 0.0f, hud_team_colour(f, watched->team, 255), 2.0f, 191);
  std::snprintf(first.text, sizeof first.text, f.loc("Spectating  %s"), watched->name.c_str());
  int mode = 3;
  if (f.cvars->cl_spec_mode && f.cvars->cl_spec_mode->has_number) mode = static_cast<int>(f.cvars->cl_spec_mode->value);
  if (s.demo) mode = demo_spec_mode(*s.demo, mode);
  HudLine& help = out.add(18.0f, 32.0f, hud_rgba(230, 230, 230, 220), 2.0f, 165, HUD_LINE_SPECTATOR_HELP);
  // The camera steps on the key of its command, which the player may have moved.
  char label[HUD_KEY_NAME_BYTES];
  const char* key = hud_key_of(f, s, "thirdperson_toggle", "c", label);
  const char* camera = f.loc(spec_mode_name(mode));
  if (std::strcmp(key, "C") == 0) {
    std::snprintf(help.text, sizeof help.text, f.loc(HUD_SPECTATOR_HELP), camera);
  } else if (key[0] != '\0') {
    std::snprintf(help.text, sizeof help.text, f.loc(HUD_SPECTATOR_HELP_KEY), key, camera);
  } else {
    std::snprintf(help.text, sizeof help.text, f.loc(HUD_SPECTATOR_HELP_NO_KEY), camera);
  }
  return out;
}

// The round's result, its score and the match's lines under them in round
// state 3; none otherwise.
HudLines result_lines(const GameSession& s, const HudFrame& f) {
  const LocalServer& sv = s.server;
  const Rounds& r = sv.rounds;
  HudLines out;
  out.scale = f.stack_scale;
  if (r.phase != ROUND_PHASE_OVER) return out;
  const char* result = "Round draw";
  uint32_t colour = hud_rgba(235, 235, 235, 255);
  if (r.result == ROUND_TROLLS_WIN || r.result == ROUND_HUNTERS_WIN) {
    const int team = r.result == ROUND_TROLLS_WIN ? TEAM_TROLLS : TEAM_HUNTERS;
    result = team == TEAM_TROLLS ? "Trolls win" : "Hunters win";
    colour = hud_team_colour(f, team, 255);
  }
  HudLine& first = out.add(52.0f, 0.0f, colour, 2.0f, 191);
  std::snprintf(first.text, sizeof first.text, "%s", f.loc(result));
  const char* name0 = f.loc(rounds_team_name(r, 0));
  const char* name1 = f.loc(rounds_team_name(r, 1));
  const int32_t w0 = r.wins[0];
  const int32_t w1 = r.wins[1];
  // The score and the match's lines are cut at 127 bytes.
  HudLine& score = out.add(24.0f, 62.0f, hud_rgba(240, 240, 240, 240), 2.0f, 180);
  std::snprintf(score.text, 128, "%s %d - %d %s", name0, w0, w1, name1);
  if (r.match_decided != 0) {
    HudLine& match = out.add(30.0f, 96.0f, hud_rgba(255, 220, 120, 255), 2.0f, 191);
    if (w0 == w1) {
      std::snprintf(match.text, 128, f.loc("The match is a draw %d - %d"), w0, w1);
    } else {
      std::snprintf(match.text, 128, f.loc("%s wins the match %d - %d"), w0 > w1 ? name0 : name1, std::max(w0, w1),
                    std::min(w0, w1));
    }
    HudLine& over = out.add(20.0f, 132.0f, hud_rgba(230, 230, 230, 230), 2.0f, 172, HUD_LINE_HELP);
    std::snprintf(over.text, sizeof over.text, "%s", f.loc("Match over"));
  } else if (r.swap_pending != 0 && sv.player_team != TEAM_NONE) {
    HudLine& swap = out.add(24.0f, 96.0f, hud_rgba(235, 235, 235, 240), 2.0f, 180);
    std::snprintf(swap.text, 128, f.loc("Sides swap: you are %s next round"),
                  f.loc(sv.player_team == TEAM_TROLLS ? "a Hunter" : "a Troll"));
  }
  return out;
}

}  // namespace

HudBox hud_round_panel_box(const GameSession& s, const HudFrame& f) {
  if (s.server.rounds.phase == ROUND_PHASE_FREE_PLAY) return HudBox{};
  const float k = hud_frame_size(f, nullptr);
  const float top = f.pos.y + 8.0f * k;
  return HudBox{true, ImVec2(f.centre.x - 210.0f * k, top), ImVec2(f.centre.x + 210.0f * k, top + 70.0f * k)};
}

HudBox hud_hex_banner_box(const GameSession& s, const HudFrame& f) {
  if (!hex_banner_shows(s)) return HudBox{};
  const float k = hud_frame_size(f, nullptr);
  const float y = hex_title_y(s, f, k);
  char line[96];
  hex_line(s, f, line, sizeof line);
  const ImVec2 title = hud_text_size(f, 16.0f * k, f.loc("THE HEX"));
  float width = title.x;
  float bottom = y + title.y;
  if (line[0] != '\0') {
    const ImVec2 under = hud_text_size(f, 13.0f * k, line);
    width = std::max(width, under.x);
    bottom = y + 19.0f * k + under.y;
  }
  return HudBox{true, ImVec2(f.centre.x - 0.5f * width, y), ImVec2(f.centre.x + 0.5f * width, bottom)};
}

HudLines hud_life_lines(const GameSession& s, const HudFrame& f) {
  HudLines lines = freeze_lines(s, f);
  if (lines.count == 0 && f.plan.show_spectating) lines = death_lines(s, f);
  return lines;
}

HudLines hud_spectator_line_texts(const GameSession& s, const HudFrame& f) { return spectator_lines(s, f); }

HudLines hud_round_result_lines(const GameSession& s, const HudFrame& f) { return result_lines(s, f); }

// A block the layout gave no box gave way whole: where nothing fits.
void hud_freeze_texts(const GameSession& s, const HudFrame& f) {
  if (f.life_texts.shown) hud_lines_draw(f, freeze_lines(s, f), f.life_texts.min.y);
}

void hud_spectator_texts(const GameSession& s, const HudFrame& f) {
  if (f.spectator_lines.shown) {
    // The help's light grey was hard to read over snow: the lines stand on
    // a shade, as the toast does (a shade of their own, a little darker).
    hud_shade(f, f.spectator_lines.min, f.spectator_lines.max);
    hud_lines_draw(f, spectator_lines(s, f), f.spectator_lines.min.y);
  }
  if (f.life_texts.shown) hud_lines_draw(f, death_lines(s, f), f.life_texts.min.y);
}

void hud_round_panel(const GameSession& s, const HudFrame& f) {
  const Rounds& r = s.server.rounds;
  const HudBox& panel = f.round_panel;
  if (!panel.shown) return;
  const PanelTexts texts = panel_texts(s, f);
  const float k = hud_frame_size(f, nullptr);
  const float cx = f.centre.x;
  const float top = panel.min.y;
  f.list->AddRectFilled(panel.min, panel.max, hud_rgba(0, 0, 0, 120), 10.0f * k);
  hud_text_centred(f, 32.0f * k, cx, top + 4.0f * k, texts.colour, texts.time, 2.0f, 191);
  hud_text_centred(f, 14.0f * k, cx, top + 42.0f * k, hud_rgba(220, 220, 225, 230), texts.label, 2.0f, 172);
  // A column's name keeps inside the panel and clear of the time and label
  // in its middle, a blank's width from each.
  const float pad = hud_text_size(f, 14.0f * k, " ").x;
  const float middle = 0.5f * std::max(hud_text_size(f, 32.0f * k, texts.time).x,
                                       hud_text_size(f, 14.0f * k, texts.label).x);
  const float column = 0.62f * 210.0f * k;
  const float room = 2.0f * std::min(210.0f * k - column - pad, column - middle - pad);
  const int32_t trolls_group = rounds_team_on(r, true);
  for (int32_t group = 0; group < 2; ++group) {
    const int team = group == trolls_group ? TEAM_TROLLS : TEAM_HUNTERS;
    const float x = cx + (group == 0 ? -1.0f : 1.0f) * column;
    char wins[16];
    std::snprintf(wins, sizeof wins, "%d", r.wins[static_cast<size_t>(group)]);
    hud_text_centred(f, 28.0f * k, x, top + 3.0f * k, hud_team_colour(f, team, 255), wins, 2.0f, 191);
    char name[64];
    // Cut with "..." to its column: it neither leaves the panel nor runs
    // into the time and label between the columns.
    hud_fit_text(f.font, 14.0f * k, f.loc(rounds_team_name(r, group)), room, name, sizeof name);
    hud_text_centred(f, 14.0f * k, x, top + 35.0f * k, hud_rgba(240, 240, 240, 240), name, 2.0f, 180);
    hud_text_centred(f, 11.0f * k, x, top + 52.0f * k, hud_team_colour(f, team, 230),
                     f.loc(team == TEAM_TROLLS ? "TROLLS" : "HUNTERS"), 2.0f, 172);
  }
}

void hud_hex_banner(const GameSession& s, const HudFrame& f) {
  if (!hex_banner_shows(s)) return;
  char line[96];
  hex_line(s, f, line, sizeof line);
  const float k = hud_frame_size(f, nullptr);
  const float y = hex_title_y(s, f, k);
  // The line's pale letters can't be read on a bright sky or snow: they
  // stand on the shade the spectator lines do, drawn first, as it reaches a
  // little under the title.
  if (line[0] != '\0') {
    const ImVec2 under = hud_text_size(f, 13.0f * k, line);
    const float top = y + 19.0f * k;
    hud_shade(f, ImVec2(f.centre.x - 0.5f * under.x, top), ImVec2(f.centre.x + 0.5f * under.x, top + under.y));
  }
  hud_text_centred(f, 16.0f * k, f.centre.x, y, hud_rgba(190, 110, 255, 255), f.loc("THE HEX"), 2.0f, 191);
  if (line[0] != '\0') {
    hud_text_centred(f, 13.0f * k, f.centre.x, y + 19.0f * k, hud_rgba(240, 225, 220, 235), line, 2.0f, 176);
  }
}

void hud_round_result(const GameSession& s, const HudFrame& f) {
  if (f.round_result.shown) hud_lines_draw(f, result_lines(s, f), f.round_result.min.y);
}

}  // namespace qm
