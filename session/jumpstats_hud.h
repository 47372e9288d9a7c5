// What the player sees of the jump statistics: the speedometer, the
// pre-strafe line after a take-off, the panel of the last shown jump with its
// strafe table, the console line of every shown jump, the chat announcement
// text of a good jump with its tier colour and the godlike flash's strength.
//
//   jumpstats_hud_add(session.jumpstats, tick_output, commands, now);   // every tick's report
//   jumpstats_hud_draw(session.jumpstats, cvars, viewed_state, now);    // inside a Dear ImGui frame
//   const float flash = jumpstats_godlike_flash(session.jumpstats, now);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/cvar.h"
#include "core/localizer.h"
#include "sim/jumpstats.h"
#include "sim/move_state.h"

namespace qm {

struct JumpstatsHud {
  bool has_result = false;
  JumpResult result;             // the last shown jump
  uint64_t panel_until_ns = 0;   // game clock
  bool plain_takeoff = false;    // the last take-off's kind was a plain jump
  uint8_t takeoff_kind = 0;
  float takeoff_prestrafe = 0.0f;
  float takeoff_edge = -1.0f;    // jump-off distance, negative when none
  uint64_t prestrafe_until_ns = 0;
  uint64_t godlike_until_ns = 0;
};

// One tick's report: a take-off restarts the pre-strafe line, a shown jump is
// held for hud_jumpstats_time seconds and printed to the console unless
// hud_jumpchat is 0.
void jumpstats_hud_add(JumpstatsHud& hud, const JumpTickOutput& out, CommandSystem& commands, uint64_t now_ns);

// Where the panel of the held jump stands, in pixels, and the size factor
// its lines are drawn at (21 times it, the title 1.15 times that), each line
// centred in it. Not shown: no panel.
struct JumpPanelPlace {
  bool shown = false;
  float size = 0.0f;
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  bool backed = false;  // over another part of the HUD: drawn on a dark box that keeps it readable
};

// The held jump's panel lines and strafe table rows in the player's
// language: formatted once a frame, then measured at each size the layout
// tries.
constexpr size_t JUMPSTATS_LINE_SIZE = 192;
struct JumpstatsTexts {
  using Line = std::array<char, JUMPSTATS_LINE_SIZE>;
  std::array<Line, 7> panel;  // the title, then the distance, pre-strafe, maximum speed, strafes, block, height
  int panel_count = 0;
  const char* table_header = "";
  std::array<Line, JUMP_MAX_STRAFES + 1> table;  // a row a strafe, then the total
  int table_count = 0;
};
JumpstatsTexts jumpstats_texts(const JumpstatsHud& hud, const ClientCvars& cvars);

// The panel at its own place and size on the main viewport, above the
// pre-strafe line, its lines `texts` (the hud's jumpstats_texts); not shown
// without a held jump, once its time ran out or with hud_jumpstats off.
JumpPanelPlace jumpstats_panel_wanted(const JumpstatsHud& hud, const JumpstatsTexts& texts, const ClientCvars& cvars,
                                      uint64_t now_ns);
// The held jump's panel at size factor `size` with its bottom at `bottom`,
// centred on the main viewport.
JumpPanelPlace jumpstats_panel_at(const JumpstatsTexts& texts, float size, float bottom);
// Where the speedometer and the pre-strafe line above it stand together at
// the bottom of the main viewport (not shown: neither shows).
JumpPanelPlace jumpstats_speed_lines(const JumpstatsHud& hud, const ClientCvars& cvars, const MoveState& state,
                                     uint64_t now_ns);

// The strafe table of the held jump (its rows `texts`) at its own place and
// size, its left top at 0.7 of the main viewport's width and 0.35 of its
// height; not shown without strafes or with hud_strafestats off, nor when
// the panel's time is over.
JumpPanelPlace jumpstats_table_wanted(const JumpstatsHud& hud, const JumpstatsTexts& texts, const ClientCvars& cvars,
                                      uint64_t now_ns);
// The same table at size factor `size` (its rows 19 times it, 22 times it
// apart) with its left top at (left, top).
JumpPanelPlace jumpstats_table_at(const JumpstatsTexts& texts, float size, float left, float top);

// Into the main viewport's background draw list; the panel and the strafe
// table where `panel` and `table` place them (nowhere when not shown), each
// at its own place when null, with their `lines` (the hud's jumpstats_texts,
// formatted here when null).
void jumpstats_hud_draw(const JumpstatsHud& hud, const ClientCvars& cvars, const MoveState& state, uint64_t now_ns,
                        const JumpPanelPlace* panel = nullptr, const JumpPanelPlace* table = nullptr,
                        const JumpstatsTexts* lines = nullptr);

// 1 right after a godlike jump, falling to 0 over 0.4 s.
float jumpstats_godlike_flash(const JumpstatsHud& hud, uint64_t now_ns);

// The console line; gives the formatted length (as snprintf does).
int jumpstats_format_line(const JumpResult& result, char* out, size_t size);

// "<name> jumped <distance> with <title>", translated.
int jumpstats_announcement(Localizer loc, const JumpResult& result, const char* name, char* out, size_t size);

// The packed chat colour of a jump tier (2 pro, 3 leet, any other good).
uint32_t jumpstats_tier_colour(const CvarRegistry& cvars, int tier);

// A "r g b" colour cvar read as the crosshair's colour is (rgb_text_parse,
// core/text.h), packed with alpha 255; the fallback when the text is not
// such a colour, a number past 255 among them.
uint32_t jumpstats_colour(const Cvar* cvar, uint32_t fallback);

}  // namespace qm
