// The scoreboard: a window in the middle of the screen with the match's
// header, the two groups' tables side by side and the scoring legend. Rows
// keep their places while it stays open: they are sorted when it opens, and
// players who come later are added below, sorted among themselves.
//
//   // inside a Dear ImGui frame, while the scores key is held or the match is over:
//   session_draw_scoreboard(session, hud_size(cvars, cvars.hud_scoreboard_scale));
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/localizer.h"
#include "sim/score.h"
#include "sim/team.h"

namespace qm {

struct GameSession;

constexpr int SCOREBOARD_ROWS = 65;  // per table; rows gathered past this are left out

struct ScoreboardEntry {
  uint32_t id = 0;
  int32_t score = 0;
  int32_t kills = 0;
};

// A table's player ids in display order.
struct ScoreboardOrder {
  std::array<uint32_t, SCOREBOARD_ROWS> ids{};
  int32_t count = 0;
};

// Writes the display order as indices into `entries` (the order's new count
// of them): with `reset` or an empty order everything sorted by score, then
// kills, then id; otherwise the rows shown keep their order (players gone are
// dropped) and the rest follow, sorted the same way.
void scoreboard_order(ScoreboardOrder& order, std::span<const ScoreboardEntry> entries, bool reset,
                      std::span<uint8_t> out);

// One row of a table, as gathered.
struct ScoreboardRow {
  std::string name;
  PlayerStats stats;
  int32_t score = 0;
  bool dead = false;
  bool own = false;
  uint8_t rank = 255;  // tier 0..8 draws a badge; 255 none
  uint8_t division = 0;
  uint32_t id = 0;
};

// The rows of the side `team`: the local player first when on it, then its
// bots in list order, then online the connection's other players of the side
// that no bot stands for; at most SCOREBOARD_ROWS. Returns the count.
int scoreboard_rows(const GameSession& session, Team team, const ScoreVars& vars,
                    std::array<ScoreboardRow, SCOREBOARD_ROWS>& rows);

// One centred line of the header: its text, its size in base font sizes and
// whether it is gold (else white).
struct ScoreboardLine {
  std::string text;
  float size = 1.0f;
  bool gold = false;
};
// The header by the round's state: the match's end, free play, or a round.
int scoreboard_header(const GameSession& session, Localizer loc, std::array<ScoreboardLine, 4>& lines);
// A table's title: the group's name, its side and its wins; the side alone in free play.
std::string scoreboard_title(const GameSession& session, Localizer loc, int column);
// The side a table's column shows now: group 0 hides in free play.
Team scoreboard_side(const GameSession& session, int column);
std::string scoreboard_legend(Localizer loc, const ScoreVars& vars);

// "2:03" for 12,345 survived ticks.
std::string scoreboard_survival(uint32_t ticks);

// The board's Dear ImGui window.
inline constexpr const char* SCOREBOARD_WINDOW = "##scoreboard";

// Draws the window for this frame; re-sorts the tables when it was not drawn
// in the frame before.
void session_draw_scoreboard(GameSession& session, float scale);

}  // namespace qm
