#include "session/scoreboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/localizer.h"
#include "imgui.h"
#include "server/match_flow.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"
#include "sim/rounds.h"
#include "ui/hud_draw/rank_ladder.h"

namespace qm {

namespace {

constexpr ImVec4 GOLD(1.0f, 0.86f, 0.47f, 1.0f);
constexpr ImVec4 WHITE(0.96f, 0.96f, 0.96f, 1.0f);
constexpr ImVec4 DEAD_GREY(0.55f, 0.55f, 0.58f, 1.0f);
constexpr ImVec4 ALIVE(0.95f, 0.95f, 0.95f, 1.0f);
constexpr ImVec4 LEGEND(0.6f, 0.6f, 0.63f, 1.0f);
constexpr ImGuiWindowFlags WINDOW_FLAGS =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
    ImGuiWindowFlags_NoNavFocus;

// Higher score first, then more kills, then the lower id as unsigned.
bool sorts_before(const ScoreboardEntry& a, const ScoreboardEntry& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.kills != b.kills) return a.kills > b.kills;
  return a.id < b.id;
}

// A header line at its own size, centred in the content region.
void centred(const char* text, float size, const ImVec4& colour) {
  ImGui::PushFont(nullptr, size);
  const float free = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(text).x;
  if (free > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free * 0.5f);
  ImGui::TextColored(colour, "%s", text);
  ImGui::PopFont();
}

void score_line(const Rounds& r, float base) {
  char line[160];
  std::snprintf(line, sizeof line, "%s   %d - %d   %s", rounds_team_name(r, 0), r.wins[0], r.wins[1],
                rounds_team_name(r, 1));
  centred(line, 1.6f * base, WHITE);
}

void header(const GameSession& s, Localizer loc, float base) {
  const LocalServer& sv = s.server;
  const Rounds& r = sv.rounds;
  const RoundVars rv = local_server_round_vars(sv);
  char line[256];
  if (r.phase == ROUND_PHASE_MATCH_OVER) {
    centred(loc("MATCH OVER"), 2.2f * base, GOLD);
    if (r.wins[0] == r.wins[1]) {
      centred(loc("The match is a draw"), 1.3f * base, WHITE);
    } else {
      std::snprintf(line, sizeof line, loc("%s wins the match"), rounds_team_name(r, r.wins[0] > r.wins[1] ? 0 : 1));
      centred(line, 1.3f * base, WHITE);
    }
    score_line(r, base);
    const int left = static_cast<int>(std::ceil(rounds_time_left(r, rv, sv.tick)));
    std::snprintf(line, sizeof line, loc("Next match in %d   ·   new teams, scores reset"), left);
    centred(line, base, GOLD);
  } else if (r.phase == ROUND_PHASE_FREE_PLAY) {
    centred(loc("Free play: a match starts when both sides have players"), base, GOLD);
  } else {
    score_line(r, base);
    std::snprintf(line, sizeof line, loc("Round %d of %d   ·   best of %d, first to %d wins"), r.round, rv.max_rounds,
                  rv.max_rounds, rv.win_limit);
    centred(line, base, GOLD);
  }
}

void team_table(GameSession& s, Localizer loc, int column, bool reset, float base, float scale, int colour_mode,
                const ScoreVars& vars) {
  const LocalServer& sv = s.server;
  const Rounds& r = sv.rounds;
  const bool match = r.phase != ROUND_PHASE_FREE_PLAY;
  const int trolls_group = match ? rounds_team_on(r, true) : 0;
  const Team team = column == trolls_group ? TEAM_TROLLS : TEAM_HUNTERS;

  std::array<ScoreboardRow, SCOREBOARD_ROWS> rows;
  const int n = scoreboard_rows(s, team, vars, rows);
  std::array<ScoreboardEntry, SCOREBOARD_ROWS> entries{};
  for (int i = 0; i < n; ++i) {
    entries[static_cast<size_t>(i)] = ScoreboardEntry{rows[static_cast<size_t>(i)].id, rows[static_cast<size_t>(i)].score,
                                                      rows[static_cast<size_t>(i)].stats.kills};
  }
  std::array<uint8_t, SCOREBOARD_ROWS> order{};
  ScoreboardOrder& kept = s.scoreboard_orders[static_cast<size_t>(column)];
  scoreboard_order(kept, std::span<const ScoreboardEntry>(entries.data(), static_cast<size_t>(n)), reset, order);

  const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(team_rgb(team, colour_mode) | 0xFF000000u);
  const char* side = loc(team == TEAM_TROLLS ? "Trolls" : "Hunters");
  char line[200];
  if (match) {
    std::snprintf(line, sizeof line, "%s   ·   %s   ·   %d wins", rounds_team_name(r, column), side, r.wins[static_cast<size_t>(column)]);
  } else {
    std::snprintf(line, sizeof line, "%s", side);
  }
  centred(line, 1.1f * base, colour);

  if (!ImGui::BeginTable(column == 0 ? "##first" : "##second", 7,
                         ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    return;
  }
  ImGui::TableSetupColumn(loc("Name"), ImGuiTableColumnFlags_WidthStretch, 3.4f);
  for (const char* c : {"K", "D", "A", "H"}) ImGui::TableSetupColumn(loc(c), ImGuiTableColumnFlags_WidthStretch, 0.6f);
  ImGui::TableSetupColumn(loc("Survival"), ImGuiTableColumnFlags_WidthStretch, 1.3f);
  ImGui::TableSetupColumn(loc("Score"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableHeadersRow();
  for (int k = 0; k < kept.count; ++k) {
    const ScoreboardRow& row = rows[order[static_cast<size_t>(k)]];
    ImGui::TableNextRow();
    if (row.own) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, IM_COL32(255, 255, 255, 46));
    const ImVec4 tint = row.dead ? DEAD_GREY : ALIVE;
    ImGui::TableNextColumn();
    if (row.rank <= 8) {
      const float size = ImGui::GetFontSize();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      draw_rank_badge(ImGui::GetWindowDrawList(), ImVec2(at.x + 0.48f * size, at.y + 0.5f * size), 0.48f * size,
                      row.rank, row.division, row.dead ? 0.55f : 1.0f);
      ImGui::SetCursorScreenPos(ImVec2(at.x + 0.96f * size + 6.0f * scale, at.y));
    }
    ImGui::TextColored(row.dead ? tint : colour, "%s%s", row.name.c_str(), row.dead ? loc("  DEAD") : "");
    for (int stat : {int{row.stats.kills}, int{row.stats.deaths}, int{row.stats.assists}, int{row.stats.hits}}) {
      ImGui::TableNextColumn();
      ImGui::TextColored(tint, "%d", stat);
    }
    ImGui::TableNextColumn();
    ImGui::TextColored(tint, "%s", scoreboard_survival(row.stats.survival_ticks).c_str());
    ImGui::TableNextColumn();
    ImGui::TextColored(row.dead ? tint : GOLD, "%d", row.score);
  }
  ImGui::EndTable();
}

}  // namespace

void scoreboard_order(ScoreboardOrder& order, std::span<const ScoreboardEntry> entries, bool reset,
                      std::span<uint8_t> out) {
  const size_t n = std::min({entries.size(), out.size(), static_cast<size_t>(SCOREBOARD_ROWS)});
  std::array<bool, SCOREBOARD_ROWS> taken{};
  size_t written = 0;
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
  for (size_t i = 0; i < n; ++i) {
    if (!taken[i]) out[written++] = static_cast<uint8_t>(i);
  }
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(kept), out.begin() + static_cast<std::ptrdiff_t>(written),
                   [&](uint8_t a, uint8_t b) { return sorts_before(entries[a], entries[b]); });
  for (size_t k = 0; k < written; ++k) order.ids[k] = entries[out[k]].id;
  order.count = static_cast<int32_t>(written);
}

int scoreboard_rows(const GameSession& s, Team team, const ScoreVars& vars,
                    std::array<ScoreboardRow, SCOREBOARD_ROWS>& rows) {
  const LocalServer& sv = s.server;
  int n = 0;
  if (sv.player_team == team) {
    ScoreboardRow& row = rows[static_cast<size_t>(n++)];
    row = ScoreboardRow{};
    row.name = sv.player_name;
    row.stats = sv.player_stats;
    row.score = stats_score(sv.player_stats, vars);
    row.dead = sv.player_vitals.dead != 0;
    row.own = true;
    row.id = LOCAL_PLAYER_ID;
  }
  for (const ServerBot& bot : sv.bots) {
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
  return n;
}

std::string scoreboard_survival(uint32_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", ticks / 6000u, (ticks / 100u) % 60u);
  return text;
}

void session_draw_scoreboard(GameSession& s, float scale) {
  const Localizer loc(s.cl_language ? std::string_view(s.cl_language->text) : std::string_view("en"));
  const CvarRegistry& cvars = server_cvars(s.server);
  const ScoreVars vars = score_vars_from_cvars(cvars);
  const Cvar* colorblind = cvar_find(cvars, "cl_colorblind");
  const int colour_mode = colorblind ? static_cast<int>(colorblind->value) : 0;

  const ImGuiViewport* v = ImGui::GetMainViewport();
  const float width = std::min(v->Size.x - 32.0f, 1180.0f * scale);
  ImGui::SetNextWindowPos(v->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, v->Size.y - 24.0f));
  ImGui::SetNextWindowBgAlpha(0.88f);
  if (!ImGui::Begin("##scoreboard", nullptr, WINDOW_FLAGS)) {
    ImGui::End();
    return;
  }
  const float base = std::clamp(v->Size.y / 48.0f, 13.0f, 17.0f) * scale;
  ImGui::PushFont(nullptr, base);
  header(s, loc, base);
  ImGui::Separator();
  const int frame = ImGui::GetFrameCount();
  const bool reset = s.scoreboard_frame + 1 != frame;
  s.scoreboard_frame = frame;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f * scale, 1.0f * scale));
  if (ImGui::BeginTable("##teams", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_BordersInnerV)) {
    for (int c = 0; c < 2; ++c) {
      ImGui::TableNextColumn();
      team_table(s, loc, c, reset, base, scale, colour_mode, vars);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  char legend[300];
  std::snprintf(legend, sizeof legend,
                loc("K kills (%d)   D deaths   A assists: a Troll you hit died (%d)   H hits   Survival: a whole chase as "
                    "a Troll %d   a round win %d"),
                vars.kill, vars.assist, vars.survive_round, vars.round_win);
  centred(legend, 0.85f * base, LEGEND);
  ImGui::PopFont();
  ImGui::End();
}

}  // namespace qm
