/*
 * Draws the scoreboard window and gathers what it shows. session_draw_scoreboard writes the header
 * lines from scoreboard_header, then a two-column table: its first row holds each side's title and
 * its second row a per-side table from team_table. team_table collects rows with scoreboard_rows
 * (the local player, then bots, then online score-table players) and gets their display order from
 * scoreboard_order. That order is kept per column in the session's scoreboard_orders and is
 * rebuilt from scratch whenever the window was not drawn in the previous ImGui frame, as tracked
 * by scoreboard_frame. Font sizes follow the viewport height and a scale capped so that the
 * 1180-wide layout fits the screen.
 */
#include "session/scoreboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/localizer.h"
#include "hud_draw/rank_ladder.h"
#include "imgui.h"
#include "server/match_flow.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"
#include "sim/rounds.h"

namespace qm {

namespace {

constexpr ImVec4 BOARD_GOLD(1.0f, 0.86f, 0.47f, 1.0f);
constexpr ImVec4 BOARD_WHITE(0.96f, 0.96f, 0.96f, 1.0f);
constexpr ImVec4 DEAD_GREY(0.55f, 0.55f, 0.58f, 1.0f);
constexpr ImVec4 ALIVE(0.95f, 0.95f, 0.95f, 1.0f);
constexpr ImVec4 LEGEND(0.6f, 0.6f, 0.63f, 1.0f);
// The window takes no mouse input, navigation or focus when it appears, and auto-resizes its
// height to its content.
constexpr ImGuiWindowFlags WINDOW_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
    ImGuiWindowFlags_NoNavFocus;

// Higher score first, then more kills, then the lower id as unsigned.
bool sorts_before(const ScoreboardEntry& a, const ScoreboardEntry& b) {
  // Example: two entries both scoring 10, one with 3 kills and one with 5, put the 5-kill entry
  // first; the id decides only a full tie.
  if (a.score != b.score) return a.score > b.score;
  if (a.kills != b.kills) return a.kills > b.kills;
  return a.id < b.id;
}

// A header line at its own size, centred in the content region; wider
// than that, it wraps into lines that fit, each centred.
void centred(const char* text, float size, const ImVec4& colour) {
  // With a null font, PushFont keeps the current font at the given size, so the wrapping and
  // centring below measure at the header's own size.
  ImGui::PushFont(nullptr, size);
  const float room = ImGui::GetContentRegionAvail().x;
  std::array<HudTextLine, 8> lines;
  const size_t n = hud_wrap_lines(ImGui::GetFont(), ImGui::GetFontSize(), text, room, lines);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  for (size_t i = 0; i < n; ++i) {
    const float free = room - ImGui::CalcTextSize(lines[i].begin, lines[i].end).x;
    // A line wider than the room (one unbreakable word) leaves free negative, so it starts at the
    // left edge instead of being shifted left.
    if (free > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free * 0.5f);
    ImGui::TextUnformatted(lines[i].begin, lines[i].end);
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The tables' header row, each column's name at a smaller size where it
// would not fit its column whole.
void header_row() {
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
  for (int c = 0; c < ImGui::TableGetColumnCount(); ++c) {
    if (!ImGui::TableSetColumnIndex(c)) continue;
    const char* name = ImGui::TableGetColumnName(c);
    const float room = ImGui::GetContentRegionAvail().x;
    float size = ImGui::GetFontSize();
    const float wide = ImGui::CalcTextSize(name).x;
    // A proportional first guess: with room 30 and a name 40 wide at size 16, the size drops to
    // 12; the loop then trims any rounding overshoot.
    if (wide > room && room > 0.0f) size *= room / wide;
    ImGui::PushFont(nullptr, size);
    // Widths count in whole pixels: a step down more where rounding up
    // still leaves the name too wide.
    while (ImGui::CalcTextSize(name).x > room && size > 1.0f) {
      size -= 0.5f;
      ImGui::PopFont();
      ImGui::PushFont(nullptr, size);
    }
    // TableHeader takes its label as the ID, so the column index keeps the IDs apart when two
    // localized names come out the same.
    ImGui::PushID(c);
    ImGui::TableHeader(name);
    ImGui::PopID();
    ImGui::PopFont();
  }
}

// The name as its cell shows it beside `mark`: whole when both fit `width`
// with a blank to spare before the next column, else cut at a character's
// start and ended with "..." so the mark stays whole (a dead player's mark
// cut into the next column reads as nothing).
void fit_name(const std::string& name, const char* mark, float width, char* out, size_t size) {
  // The name gets the width left after the mark and one space: width 200, mark 60 and space 4
  // leave 136 for the name.
  const float room = width - ImGui::CalcTextSize(mark).x - ImGui::CalcTextSize(" ").x;
  hud_fit_text(ImGui::GetFont(), ImGui::GetFontSize(), name, room, out, size);
}

ImVec4 team_colour(Team team, int colour_mode) {
  // team_rgb supplies only the colour channels; OR-ing in 0xFF000000 sets the packed alpha byte to
  // fully opaque before converting to floats.
  return ImGui::ColorConvertU32ToFloat4(team_rgb(team, colour_mode) | 0xFF000000u);
}

void team_table(GameSession& s, Localizer loc, int column, bool reset, float scale, int colour_mode,
                const ScoreVars& vars) {
  const Team team = scoreboard_side(s, column);
  std::array<ScoreboardRow, SCOREBOARD_ROWS> rows;
  const int n = scoreboard_rows(s, team, vars, rows);
  // entries[i] is built from rows[i], so the indices scoreboard_order writes index rows directly.
  std::array<ScoreboardEntry, SCOREBOARD_ROWS> entries{};
  for (int i = 0; i < n; ++i) {
    entries[static_cast<size_t>(i)] = ScoreboardEntry{rows[static_cast<size_t>(i)].id, rows[static_cast<size_t>(i)].score,
                                                      rows[static_cast<size_t>(i)].stats.kills};
  }
  std::array<uint8_t, SCOREBOARD_ROWS> order{};
  ScoreboardOrder& kept = s.scoreboard_orders[static_cast<size_t>(column)];
  scoreboard_order(kept, std::span<const ScoreboardEntry>(entries.data(), static_cast<size_t>(n)), reset, order);

  const ImVec4 colour = team_colour(team, colour_mode);
  // Each column's table gets its own ID so the two side-by-side tables keep separate state.
  if (!ImGui::BeginTable(column == 0 ? "##first" : "##second", 7,
                         ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    return;
  }
  ImGui::TableSetupColumn(loc("Name"), ImGuiTableColumnFlags_WidthStretch, 3.4f);
  for (const char* c : {"K", "D", "A", "H"}) ImGui::TableSetupColumn(loc(c), ImGuiTableColumnFlags_WidthStretch, 0.6f);
  ImGui::TableSetupColumn(loc("Survival"), ImGuiTableColumnFlags_WidthStretch, 1.3f);
  ImGui::TableSetupColumn(loc("Score"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
  header_row();
  // After scoreboard_order, kept.count equals the number of rows gathered, so every row is drawn
  // exactly once.
  for (int k = 0; k < kept.count; ++k) {
    const ScoreboardRow& row = rows[order[static_cast<size_t>(k)]];
    ImGui::TableNextRow();
    if (row.own) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, IM_COL32(255, 255, 255, 46));
    const ImVec4 tint = row.dead ? DEAD_GREY : ALIVE;
    ImGui::TableNextColumn();
    // Ranks 0..8 draw a badge one font size wide at the cursor; the cursor then moves past it plus
    // a scaled 6-pixel gap. Rank 255 means no badge, and the name starts at the cell's edge.
    if (row.rank <= 8) {
      const float size = ImGui::GetFontSize();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      draw_rank_badge(ImGui::GetWindowDrawList(), ImVec2(at.x + 0.48f * size, at.y + 0.5f * size), 0.48f * size,
                      row.rank, row.division, row.dead ? 0.55f : 1.0f);
      ImGui::SetCursorScreenPos(ImVec2(at.x + 0.96f * size + 6.0f * scale, at.y));
    }
    // The mark follows the name in the same text, which is why fit_name reserves room for it.
    const char* mark = row.dead ? loc("  DEAD") : "";
    char name[96];
    fit_name(row.name, mark, ImGui::GetContentRegionAvail().x, name, sizeof name);
    // Living players' names take the team colour and dead ones go grey; the stats use white or
    // grey, and the score gold or grey.
    ImGui::TextColored(row.dead ? tint : colour, "%s%s", name, mark);
    for (int stat : {int{row.stats.kills}, int{row.stats.deaths}, int{row.stats.assists}, int{row.stats.hits}}) {
      ImGui::TableNextColumn();
      ImGui::TextColored(tint, "%d", stat);
    }
    ImGui::TableNextColumn();
    ImGui::TextColored(tint, "%s", scoreboard_survival(row.stats.survival_ticks).c_str());
    ImGui::TableNextColumn();
    ImGui::TextColored(row.dead ? tint : BOARD_GOLD, "%d", row.score);
  }
  ImGui::EndTable();
}

}  // namespace

void scoreboard_order(ScoreboardOrder& order, std::span<const ScoreboardEntry> entries, bool reset,
                      std::span<uint8_t> out) {
  // The count is capped by the entries, the output and SCOREBOARD_ROWS, so every index written
  // fits in uint8_t.
  const size_t n = std::min({entries.size(), out.size(), static_cast<size_t>(SCOREBOARD_ROWS)});
  std::array<bool, SCOREBOARD_ROWS> taken{};
  size_t written = 0;
  // For each id in the previous order, the first untaken entry with that id is taken in the same
  // position. Ids with no entry any more are skipped, so players who left drop out.
  if (!reset) {
    for (int k = 0; k < order.count; ++k) {
      for (size_t i = 0; i < n; ++i) {
        if (taken[i] || entries[i].id != order.ids[static_cast<size_t>(k)]) continue;
        taken[i] = true;
        out[written++] = static_cast<uint8_t>(i);
        break;
      }
    }
  }
  const size_t kept = written;
  // Entries not placed above are appended in index order and then sorted by sorts_before, but only
  // from kept onward; the kept prefix stays as it was. Example: previous ids [7,3] and entry ids
  // [3,9,7] give out [2,0,1], and the order becomes [7,3,9].
  for (size_t i = 0; i < n; ++i) {
    if (!taken[i]) out[written++] = static_cast<uint8_t>(i);
  }
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(kept), out.begin() + static_cast<std::ptrdiff_t>(written),
                   [&](uint8_t a, uint8_t b) { return sorts_before(entries[a], entries[b]); });
  // The ids are stored back so that the next frame's call starts from this order.
  for (size_t k = 0; k < written; ++k) order.ids[k] = entries[out[k]].id;
  order.count = static_cast<int32_t>(written);
}

int scoreboard_rows(const GameSession& s, Team team, const ScoreVars& vars,
                    std::array<ScoreboardRow, SCOREBOARD_ROWS>& rows) {
  const LocalServer& sv = s.server;
  // Online the connection's latest score table names the other players and
  // the own rank.
  const Snapshot* table = s.net && s.net->client.has_snapshot ? &s.net->client.latest : nullptr;
  const uint32_t own_id = table ? table->player_id : LOCAL_PLAYER_ID;
  uint8_t own_rank = 255;
  uint8_t own_division = 0;
  for (int i = 0; table && i < table->score_count; ++i) {
    const NetScoreRow& r = table->scores[static_cast<size_t>(i)];
    // Rows with an empty name are skipped here and in the loop below.
    if (r.name[0] != '\0' && r.id == own_id) {
      own_rank = r.rank;
      own_division = r.division;
      break;
    }
  }
  int n = 0;
  if (sv.player_team == team) {
    ScoreboardRow& row = rows[static_cast<size_t>(n++)];
    row = ScoreboardRow{};
    row.name = sv.player_name;
    row.stats = sv.player_stats;
    row.score = stats_score(sv.player_stats, vars);
    row.dead = sv.player_vitals.dead != 0;
    row.own = true;
    row.rank = own_rank;
    row.division = own_division;
    row.id = own_id;
  }
  for (const ServerBot& bot : sv.bots) {
    // The check comes before n++ so that a full table stops adding bots without writing past the
    // array.
    if (n == SCOREBOARD_ROWS) break;
    if (bot.team != team) continue;
    ScoreboardRow& row = rows[static_cast<size_t>(n++)];
    row = ScoreboardRow{};
    row.name = bot.name;
    row.stats = bot.stats;
    row.score = stats_score(bot.stats, vars);
    row.dead = bot.vitals.dead != 0;
    row.rank = bot.rank;
    row.division = bot.division;
    row.id = bot.id;
  }
  for (int i = 0; table && i < table->score_count && n < SCOREBOARD_ROWS; ++i) {
    const NetScoreRow& r = table->scores[static_cast<size_t>(i)];
    if (r.name[0] == '\0' || r.team != team || r.id == own_id) continue;
    // A network row whose id matches any bot in the list is left out, so that player is not listed
    // twice.
    if (std::any_of(sv.bots.begin(), sv.bots.end(), [&](const ServerBot& b) { return b.id == r.id; })) continue;
    ScoreboardRow& row = rows[static_cast<size_t>(n++)];
    row = ScoreboardRow{};
    row.name = r.name;
    row.stats = r.stats;
    row.score = stats_score(r.stats, vars);
    row.dead = !r.alive;
    row.rank = r.rank;
    row.division = r.division;
    row.id = r.id;
  }
  return n;
}

int scoreboard_header(const GameSession& s, Localizer loc, std::array<ScoreboardLine, 4>& lines) {
  const LocalServer& sv = s.server;
  const Rounds& r = sv.rounds;
  const RoundVars rv = local_server_round_vars(sv);
  char text[256];
  // The score line reads as group 0's name, both win counts and group 1's name, for example "A   2
  // - 1   B".
  std::snprintf(text, sizeof text, "%s   %d - %d   %s", rounds_team_name(r, 0), r.wins[0], r.wins[1],
                rounds_team_name(r, 1));
  const std::string score = text;
  int n = 0;
  // Match over uses four lines, free play one and a running round two; the array holds four.
  if (r.phase == ROUND_PHASE_MATCH_OVER) {
    lines[static_cast<size_t>(n++)] = {loc("MATCH OVER"), 2.2f, true};
    if (r.wins[0] == r.wins[1]) {
      lines[static_cast<size_t>(n++)] = {loc("The match is a draw"), 1.3f, false};
    } else {
      // The localized format carries the %s for the winner's name; equal wins were handled as a
      // draw just above.
      std::snprintf(text, sizeof text, loc("%s wins the match"), rounds_team_name(r, r.wins[0] > r.wins[1] ? 0 : 1));
      lines[static_cast<size_t>(n++)] = {text, 1.3f, false};
    }
    lines[static_cast<size_t>(n++)] = {score, 1.6f, false};
    // Rounded up, so 4.2 left shows as 5 and 0 appears only once the time has run out.
    const int left = static_cast<int>(std::ceil(rounds_time_left(r, rv, sv.tick)));
    std::snprintf(text, sizeof text, loc("Next match in %d   ·   new teams, scores reset"), left);
    lines[static_cast<size_t>(n++)] = {text, 1.0f, true};
  } else if (r.phase == ROUND_PHASE_FREE_PLAY) {
    lines[static_cast<size_t>(n++)] = {loc("Free play: a match starts when both sides have players"), 1.0f, true};
  } else {
    lines[static_cast<size_t>(n++)] = {score, 1.6f, false};
    std::snprintf(text, sizeof text, loc("Round %d of %d   ·   best of %d, first to %d wins"), r.round, rv.max_rounds,
                  rv.max_rounds, rv.win_limit);
    lines[static_cast<size_t>(n++)] = {text, 1.0f, true};
  }
  return n;
}

Team scoreboard_side(const GameSession& s, int column) {
  const Rounds& r = s.server.rounds;
  // In free play trolls_group is 0, so column 0 shows Trolls and column 1 Hunters; in a match the
  // column equal to the group rounds_team_on names shows Trolls.
  const int trolls_group = r.phase != ROUND_PHASE_FREE_PLAY ? rounds_team_on(r, true) : 0;
  return column == trolls_group ? TEAM_TROLLS : TEAM_HUNTERS;
}

std::string scoreboard_title(const GameSession& s, Localizer loc, int column) {
  const Rounds& r = s.server.rounds;
  const char* side = loc(scoreboard_side(s, column) == TEAM_TROLLS ? "Trolls" : "Hunters");
  if (r.phase == ROUND_PHASE_FREE_PLAY) return side;
  char text[200];
  std::snprintf(text, sizeof text, loc("%s   ·   %s   ·   %d wins"), rounds_team_name(r, column), side,
                r.wins[column == 0 ? 0 : 1]);
  return text;
}

std::string scoreboard_legend(Localizer loc, const ScoreVars& vars) {
  char text[300];
  std::snprintf(text, sizeof text,
                loc("K kills (%d)   D deaths   A assists: a Troll you hit died (%d)   H hits   Survival: a whole chase as "
                    "a Troll %d   a round win %d"),
                vars.kill, vars.assist, vars.survive_round, vars.round_win);
  return text;
}

std::string scoreboard_survival(uint32_t ticks) {
  char text[32];
  // Minutes are ticks/6000 and seconds (ticks/100)%60, so a tick is a hundredth of a second: 7000
  // ticks give "1:10".
  std::snprintf(text, sizeof text, "%u:%02u", ticks / 6000u, (ticks / 100u) % 60u);
  return text;
}

void session_draw_scoreboard(GameSession& s, float scale) {
  // Texts are localized by the cl_language value, or "en" when it is missing.
  const Localizer loc(s.cl_language ? std::string_view(s.cl_language->text) : std::string_view("en"));
  const CvarRegistry& cvars = server_cvars(s.server);
  const ScoreVars vars = score_vars_from_cvars(cvars);
  const Cvar* colorblind = cvar_find(cvars, "cl_colorblind");
  // A missing cl_colorblind cvar falls back to colour mode 0.
  const int colour_mode = colorblind ? static_cast<int>(colorblind->value) : 0;

  const ImGuiViewport* v = ImGui::GetMainViewport();
  // Its columns are laid out for 1180 at size 1: past the size whose width
  // the screen still holds, a larger board would only cut its texts.
  scale = std::min(scale, std::max(1.0f, (v->Size.x - 32.0f) / 1180.0f));
  // Example: a 2560-wide viewport at scale 2.5 caps scale at 2528/1180 ≈ 2.14, so the width is
  // 2528. On a 1000-wide viewport the scale floors at 1 and the width is 968.
  const float width = std::min(v->Size.x - 32.0f, 1180.0f * scale);
  ImGui::SetNextWindowPos(v->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  // The width is fixed, and the height grows with the content up to the viewport height minus 24.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, v->Size.y - 24.0f));
  ImGui::SetNextWindowBgAlpha(0.88f);
  // End must be called even when Begin returns false, or ImGui's window stack would be left
  // unbalanced.
  if (!ImGui::Begin(SCOREBOARD_WINDOW, nullptr, WINDOW_FLAGS)) {
    ImGui::End();
    return;
  }
  // The base size is the viewport height over 48, kept within 13..17, then scaled: at 1080 rows it
  // is 22.5, clamped to 17.
  const float base = std::clamp(v->Size.y / 48.0f, 13.0f, 17.0f) * scale;
  ImGui::PushFont(nullptr, base);
  std::array<ScoreboardLine, 4> lines;
  const int n = scoreboard_header(s, loc, lines);
  for (int i = 0; i < n; ++i) {
    const ScoreboardLine& l = lines[static_cast<size_t>(i)];
    centred(l.text.c_str(), l.size * base, l.gold ? BOARD_GOLD : BOARD_WHITE);
  }
  ImGui::Separator();
  const int frame = ImGui::GetFrameCount();
  // The order is reset when the last drawn frame is not the one just before, so reopening the
  // board re-sorts both tables, while a board kept open keeps its rows in place.
  const bool reset = s.scoreboard_frame + 1 != frame;
  s.scoreboard_frame = frame;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f * scale, 1.0f * scale));
  if (ImGui::BeginTable("##teams", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_BordersInnerV)) {
    // The titles take a row of their own, as tall as the taller: a title
    // that wraps in a narrow window or a long language moves both tables
    // down alike, so that their rows stay side by side.
    for (int c = 0; c < 2; ++c) {
      ImGui::TableNextColumn();
      centred(scoreboard_title(s, loc, c).c_str(), 1.1f * base, team_colour(scoreboard_side(s, c), colour_mode));
    }
    for (int c = 0; c < 2; ++c) {
      ImGui::TableNextColumn();
      team_table(s, loc, c, reset, scale, colour_mode, vars);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // The legend sits under both tables, centred at 0.85 of the base size.
  centred(scoreboard_legend(loc, vars).c_str(), 0.85f * base, LEGEND);
  ImGui::PopFont();
  ImGui::End();
}

}  // namespace qm
