// Small pieces the HUD, the buy menu, the scoreboard, the jump stats and the
// settings screen share: team colours with their colour-blind variants, the
// HUD size factor, the crosshair style from its cvars, the items' vector icons
// and which HUD parts a frame shows.
//
//   const float s = hud_size(cvars, cvars.hud_health_scale);
//   draw_item_icon(list, ITEM_MEDICINE, centre, 32.0f * s, 255);
//   const ImU32 colour = team_rgb(TEAM_HUNTERS, mode) | 0xFF000000u;
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/client_cvars.h"
#include "core/localizer.h"
#include "hud_draw/crosshair.h"
#include "sim/items.h"
#include "sim/team.h"

struct ImDrawList;
struct ImFont;
struct ImVec2;

namespace qm {

struct GameSession;

// Packed red-in-the-low-byte with alpha 0: callers add the alpha they need.
// Mode is cl_colorblind: 0 blue/red, 1 blue/orange, 2 teal/pink; any other
// mode reads as 0. Team 0 is light grey in every mode.
uint32_t team_rgb(Team team, int mode);

// hud_scale times the element's own scale cvar (null: none); a missing cvar
// or a text that is no number counts as 1. Not clamped.
float hud_size(const ClientCvars& cvars, const Cvar* element);

// hud_size on a screen `width` x `height` pixels, the size every part of the
// HUD and every overlay the front end draws with it is drawn at. Past twice
// its size on a 1280x720 screen (in proportion to this one, and never below
// 1) the HUD's corners run into each other whatever their places, so the
// overall hud_scale counts for no more than that; an element's own scale
// still does.
float hud_screen_size(const ClientCvars& cvars, const Cvar* element, float width, float height);

// From crosshair_size, _gap, _thickness and _color; a colour text that is not
// three whole numbers 0..255 gives the default green.
CrosshairStyle crosshair_style(const ClientCvars& cvars);

// The item's icon of `size` pixels centred on `centre`; hands, none and any
// other value draw nothing. Alpha 0..255.
void draw_item_icon(ImDrawList* list, ItemType item, ImVec2 centre, float size, int alpha);

// `text` as a place `room` wide shows it at `size` in `font`: whole when it
// fits, else cut at a character's start (the blanks before the cut dropped)
// and ended with "...". Widths count in whole pixels, as ImGui::CalcTextSize
// gives them. `out` holds out_size bytes, at least 4.
void hud_fit_text(ImFont* font, float size, std::string_view text, float room, char* out, size_t out_size);

// The bytes of the longest start of `word` no wider than `room` at `size` in
// `font`, at least its first character. Dear ImGui's measure stops at the
// character that reaches the room; one that only meets its edge still fits.
size_t hud_fitting_bytes(ImFont* font, float size, std::string_view word, float room);

// A line of a wrapped text: its bytes from begin up to end.
struct HudTextLine {
  const char* begin = nullptr;
  const char* end = nullptr;
};
// `text` at `size` in `font` as lines `wrap` pixels wide: cut at each
// newline, then at the last blanks that fit where line_break_allowed lets a
// line end (core/line_breaks.h: never parting a key from its word or a quote
// mark from its quote), or after ". , ; ! ?" that a letter follows without a
// blank, as Dear ImGui breaks, outside a path (a token with a "/"), the
// blanks at each cut left out. Where the tokens
// that rule keeps together are wider than the line on their own, they part
// at the last blanks that fit; a token wider than the line parts inside, as
// line_break_word_cut has it (a path after a "/"), so no line is wider than
// `wrap` but for a character alone wider still. Every wrapped text the
// player reads goes through here.
// Gives the number of lines, at most out's size (the text's rest left out).
size_t hud_wrap_lines(ImFont* font, float size, std::string_view text, float wrap, std::span<HudTextLine> out);

// What the viewer chose to see of the HUD while a demo plays.
enum DemoHud : uint8_t {
  DEMO_HUD_ALL = 0,     // everything with the demo's bar
  DEMO_HUD_PLAYER = 1,  // the recorded player's view
  DEMO_HUD_NONE = 2,
};

// Whose health, freeze and buy texts the HUD shows.
enum DemoHudOf : uint8_t { DEMO_HUD_OWN = 0, DEMO_HUD_WATCHED = 1, DEMO_HUD_NEITHER = 2 };

// Which HUD parts this frame shows.
struct DemoHudPlan {
  uint8_t show_hud = 1;
  uint8_t show_bar = 1;         // the demo's control bar
  uint8_t show_spectating = 1;  // the spectator lines
  DemoHudOf of = DEMO_HUD_OWN;
  uint8_t show_panel = 1;  // health, money and the item slots
  uint8_t rec_mark = 0;    // the front end draws the REC mark of a recording made by hand over the HUD
  uint8_t chat_input = 0;  // the front end draws the chat input line over the HUD
};

// The demo bar's two help lines under its first (catalogue keys); the first
// line, its time and state, is the shortest.
inline constexpr const char* DEMO_BAR_KEYS = "Space pause   Left/Right 10 s   Up/Down speed   C camera   ESC menu (leave)";
inline constexpr const char* DEMO_BAR_CAMERA =
    "F free camera (WASD, E/Q up/down, Shift fast)   Clicks follow a player   H player's view, hide all";

// Where an overlay the front end draws over the HUD stands in the main
// viewport, and the size it is drawn at.
struct OverlayPlace {
  float scale = 1.0f;
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// The demo bar: three lines at 20 px times the chat's size, centred 10 px
// times that size above the bottom edge, in the current Dear ImGui style and
// font, its text at a whole pixel size as Dear ImGui draws it. A size at which
// its help lines would not fit the screen's width (less 10 px each side) gives
// way to the largest that does. The HUD keeps its bottom texts clear of it.
OverlayPlace demo_bar_layout(const ClientCvars& cvars, Localizer loc);

// The blinking REC mark: its dot and word in the top-left corner, 18 px times
// the chat's size in from the edges, the word at 20 px times that size. The
// slot boxes step down below it while it shows.
OverlayPlace rec_mark_layout(const ClientCvars& cvars, Localizer loc);

// The chat input line: from 12 px times the chat's size in from the left
// edge, at 0.76 of the screen's height, as wide as 640 px times that size
// (the screen's width less 24 px at most); one line of 20 px times that size
// in the current Dear ImGui style. The HUD keeps its texts clear of it while
// it is open.
OverlayPlace chat_input_layout(const ClientCvars& cvars);

// Without a demo playing every part shows.
DemoHudPlan session_demo_hud_plan(const GameSession& session, DemoHud hud);

// The parts a demo shows: for the player's view, its own state while the
// player is alive in play, else the watched body's, and neither with the
// free camera; nothing but the spectator texts for none.
DemoHudPlan demo_hud_plan(DemoHud mode, bool alive_in_play, bool watching_body, bool free_camera);
// Whose colours the slot boxes take.
Team demo_hud_boxes_side(DemoHudOf view_source, Team local_team, Team watched_team);
bool demo_body_crosshair(bool alive, bool first_person, bool third_person_mode, bool crosshair_thirdperson);

}  // namespace qm
