// What the front end draws over a running game besides the HUD: the demo bar
// while a demo plays, the blinking "REC" mark while the player records by
// hand and the chat input line while the player types. The shell gathers the
// state (draw_hud) and acts on what was typed; these only draw.
//
//   DemoBarState bar{time, length, round, speed, paused, done};
//   draw_demo_bar(loc, demo_bar_layout(cvars, loc).scale, bar);
//   draw_rec_mark(loc, rec_mark_layout(cvars, loc), game_clock_now_ns(clock));
//   const OverlayPlace chat = hud_layout_chat_input(session, cvars, loc, plan, hud);  // above the demo bar
//   if (draw_chat_input(loc, chat, team, text, sizeof text, &focus)) send(text);
//
// Main thread only, inside a Dear ImGui frame. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/localizer.h"

namespace qm {

struct OverlayPlace;  // session/hud_blocks.h

// The playing demo as its bar shows it.
struct DemoBarState {
  float time = 0.0f;    // seconds played
  float length = 0.0f;  // seconds in the demo
  uint32_t round = 0;   // 0: no match round
  float speed = 1.0f;
  bool paused = false;
  bool done = false;
};

// The bar's first line ("DEMO  2:05 / 10:00   round 3   x1   ") into `out`,
// cut to size - 1 bytes (at most 199 are used).
void demo_bar_line(Localizer loc, const DemoBarState& bar, char* out, size_t size);
// The bar at the bottom centre of the main viewport, at size `s` (the chat's
// size, as demo_bar_layout fits it to the screen), under every other window.
void draw_demo_bar(Localizer loc, float s, const DemoBarState& bar);
// The mark in the main viewport's top left corner, over every window, or
// with over_windows false under them all (a screen over the game covers
// it); the dot blinks once a second of `now_ns`.
void draw_rec_mark(Localizer loc, const OverlayPlace& mark, uint64_t now_ns, bool over_windows = true);
// The window "Say:" (or "Say (team):") with the line being typed in `text`
// (size bytes) at `place`; *focus set gives the line the keyboard and is
// cleared. True in the frame Enter was pressed.
bool draw_chat_input(Localizer loc, const OverlayPlace& place, bool team, char* text, size_t size, bool* focus);

}  // namespace qm
