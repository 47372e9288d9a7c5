// Where the HUD's parts stand on a frame. The layers draw each part; the
// places are decided here, in one pass over the table in hud_layout.cpp,
// which lists every part with where it is wanted, what it keeps clear of
// and may lie over, and the order in which parts give way.
//
//   hud_layout_fixed(session, frame);   // before the layers: the parts that stand where they are, the slot boxes
//   ... the status layer draws the slot boxes, health and money ...
//   hud_layout_texts(session, frame);   // the texts that move, the jump statistics, the position panel
#pragma once

#include <cstdint>

namespace qm {

struct ClientCvars;
struct DemoHudPlan;
struct GameSession;
struct HudBox;
struct HudFrame;
struct Localizer;
struct OverlayPlace;

// Every part of the HUD that takes room on the screen, in the order the
// layout places them (hud_layout.cpp's PARTS).
enum HudPart : uint8_t {
  PART_ROUND_PANEL,
  PART_HEX_BANNER,
  PART_REC_MARK,
  PART_DEMO_BAR,
  PART_CHAT_INPUT,
  PART_CROSSHAIR,
  PART_SLOT_BOXES,
  PART_STATUS_ROWS,
  PART_SPEED_LINES,
  PART_KILL_FEED,
  PART_SPECTATOR_LINES,
  PART_CENTRE_LINES,
  PART_TOAST,
  PART_ROUND_RESULT,
  PART_LIFE_TEXTS,
  PART_CHAT_LINES,
  PART_JUMP_PANEL,
  PART_JUMP_TABLE,
  PART_POSITION_PANEL,
  PART_COUNT
};

// The lines of the stacked texts that give way where the stack finds no
// room, in the order they do (the table's GIVE_WAY, or the frame's
// give_way): a line of a role is left out where the frame's stack_left_out
// holds its role.
enum HudLineRole : uint8_t {
  HUD_LINE_KEPT = 0,         // never left out
  HUD_LINE_STREAK,           // the streak centre line
  HUD_LINE_HELP,             // the help under the freeze or death line, "Match over"
  HUD_LINE_COUNTDOWN,        // the time-left centre line
  HUD_LINE_SPECTATOR_HELP,   // the mouse buttons' help under the spectator line
};

// Whether a line of this role shows on the frame.
bool hud_line_shows(const HudFrame& f, HudLineRole role);

// Where a part spanning left..right and `height` high, wanted at `top`,
// keeps `gap` clear of the parts the table has it keep clear of: below
// those above it, above those under it.
float hud_layout_step_down(const HudFrame& f, HudPart part, float left, float right, float top, float height,
                           float gap);
float hud_layout_rise(const HudFrame& f, HudPart part, float left, float right, float top, float height, float gap);

// Where the health and money rows, drawn at `drawn`, stand: risen above the
// windows at the bottom (the demo bar, the chat input line) they would meet.
HudBox hud_layout_status_rows(const HudFrame& f, const HudBox& drawn);

// The round panel, the Hex banner, the front end's windows over the HUD,
// the REC mark, the crosshair and the slot boxes' row; hud_frame_subject
// must have run.
void hud_layout_fixed(const GameSession& s, HudFrame& f);

// Where the front end draws the chat input line, and at what size, as
// hud_layout_fixed places it on the frame: risen above a demo's bar (where
// `plan` shows it) it would meet, below the parts of the top (the round
// panel and the Hex banner where `hud`, the HUD drawn this frame; the REC
// mark where `plan` has it), smaller where it has no room between them.
OverlayPlace hud_layout_chat_input(const GameSession& s, const ClientCvars& cvars, Localizer loc,
                                   const DemoHudPlan& plan, bool hud);

// Where the parts at the top of the screen end, as hud_layout_fixed places
// them on the frame (the round panel and the Hex banner, where `hud`, the HUD
// drawn this frame): a menu drawn over the HUD starts below it. The
// viewport's top where none shows.
float hud_layout_top_parts_bottom(const GameSession& s, const ClientCvars& cvars, Localizer loc,
                                  const DemoHudPlan& plan, bool hud);

// The kill feed, the spectator lines, the stacked texts (centre lines,
// toast, round result, freeze or death lines), the chat lines, the jump
// statistics and the position panel, once the status layer has placed the
// slot boxes and the health and money rows. Takes the kill feed's and the
// chat's new rows.
void hud_layout_texts(GameSession& s, HudFrame& f);

}  // namespace qm
