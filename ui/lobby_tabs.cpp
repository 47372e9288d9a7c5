// The lobby's Leaderboard, Profile and Matches tabs, drawn inside the panel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>

#include "hud_draw/rank_ladder.h"
#include "session/hud_blocks.h"
#include "ui/ranked_lobby.h"

namespace qm {

namespace {

constexpr float ROUND_H = 34.0f;
constexpr float CARD_LEAST_LETTERS = 3.0f;  // a match card's names and map, before they go
// The leaderboard's region pills: the gap between two, the least padding
// beside a label they close up to, the gap before the season, and the least
// share of the row the season keeps where the pills need more.
constexpr float PILL_GAP = 6.0f;
constexpr float PILL_PAD_LEAST = 8.0f;
constexpr float SEASON_GAP = 20.0f;
constexpr float SEASON_SHARE_LEAST = 0.3f;
const ImVec4 OWN_ROW_NAME(0.98f, 0.36f, 0.16f, 1.0f);

ImVec4 unpacked(uint32_t packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

// How the parts of a row share it where they don't all fit: the parts named
// in `order` give way one after another, each narrowed down to its least
// (one already narrower keeps its width), until the row fits; what isn't
// named never does. The leaderboard's columns and a match card's first line
// both give way by it: the texts narrow, cut with the ellipsis, and the
// numbers keep their whole width. Returns how much wider than `room` the
// parts still are (0 once they fit).
float give_way(std::span<float> widths, std::span<const float> least, std::initializer_list<int> order, float room) {
  float over = -room;
  for (const float w : widths) over += w;
  for (const int i : order) {
    if (over <= 0.0f) break;
    const size_t k = static_cast<size_t>(i);
    if (widths[k] <= least[k]) continue;
    const float narrower = std::max(least[k], widths[k] - over);
    over -= widths[k] - narrower;
    widths[k] = narrower;
  }
  return std::max(over, 0.0f);
}

// A card's line given way in three steps: the parts in `order` down to
// their least (a few letters), then to nothing, in that order; only then
// is `last` cut.
void give_way_to_last(std::span<float> widths, std::span<float> least, std::initializer_list<int> order, int last,
                      float room) {
  if (give_way(widths, least, order, room) <= 0.0f) return;
  for (const int i : order) least[static_cast<size_t>(i)] = 0.0f;
  if (give_way(widths, least, order, room) <= 0.0f) return;
  least[static_cast<size_t>(last)] = 0.0f;
  give_way(widths, least, {last}, room);
}

// Pills stand side by side while the line has room for them and go on on
// the next line where it hasn't, so that none lies beyond the panel's edge
// (a pill wider than a line is cut by lobby_pill).
void pill_place(Localizer loc, bool first, const char* label) {
  if (first) return;
  ImGui::SameLine(0.0f, 6.0f);
  if (ImGui::CalcTextSize(loc(label)).x + 2.0f * LOBBY_PILL_PAD_X > ImGui::GetContentRegionAvail().x) {
    ImGui::NewLine();
  }
}

// Text on the current line, vertically centred on a 36 px line; on the next
// line where the pills left too little room, and cut to the line.
void beside_pills(const char* text) {
  ImGui::SameLine(0.0f, 20.0f);
  if (ImGui::CalcTextSize(text).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
  const float y = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(y + (36.0f - ImGui::GetFontSize()) * 0.5f);
  ui_text_fitted(LOBBY_MUTED, text, ImGui::GetContentRegionAvail().x);
}

// A sentence of the profile, wrapped in the room left of it.
void profile_line(ImVec4 colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ui_text_wrapped(text, ImGui::GetContentRegionAvail().x, false);
  ImGui::PopStyleColor();
}

void round_row(Localizer loc, const ApiMatchRound& r) {
  ImGui::TableNextRow(0, ROUND_H);
  ImGui::TableNextColumn();
  const float top = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (ROUND_H - ImGui::GetFontSize()) * 0.5f));
  ImGui::TextColored(r.has_you ? LOBBY_TEXT : LOBBY_FAINT, "%d", r.round_no);
  if (!r.has_you) {
    cell_text(top, ROUND_H, LOBBY_FAINT, "-");
    return;
  }
  const Team side = r.you_troll ? TEAM_TROLLS : TEAM_HUNTERS;
  cell_text(top, ROUND_H, unpacked(team_rgb(side, 0) | 0xFF000000u), "%s", loc(r.you_troll ? "Troll" : "Hunter"));
  if (!r.played) {
    cell_text(top, ROUND_H, LOBBY_MUTED, "-");
    for (int i = 0; i < 6; ++i) cell_text(top, ROUND_H, LOBBY_FAINT, "-");
    cell_text(top, ROUND_H, LOBBY_MUTED, nullptr);
    cell_text(top, ROUND_H, LOBBY_MUTED, "%s", loc("waited (joined during it)"));
    return;
  }
  if (r.result == 'd') {
    cell_text(top, ROUND_H, LOBBY_DRAW, "%s", loc("draw"));
  } else {
    cell_text(top, ROUND_H, r.won ? LOBBY_WIN : LOBBY_LOSS, "%s", loc(r.won ? "won" : "lost"));
  }
  cell_text(top, ROUND_H, LOBBY_TEXT, "%d", r.kills);
  cell_text(top, ROUND_H, LOBBY_TEXT, "%d", r.deaths);
  cell_text(top, ROUND_H, LOBBY_TEXT, "%d", r.assists);
  cell_text(top, ROUND_H, LOBBY_MUTED, "%d", r.hits);
  if (r.you_troll) {
    cell_text(top, ROUND_H, LOBBY_TEXT, "%s", lobby_clock_text(r.survival_seconds).c_str());
  } else {
    cell_text(top, ROUND_H, LOBBY_FAINT, "-");
  }
  cell_text(top, ROUND_H, LOBBY_TEXT, "%d", r.score);
  if (r.rated) {
    const long long change = static_cast<long long>(r.qrp_after - r.qrp_before);
    const ImVec4 c = change > 0 ? LOBBY_WIN : change < 0 ? LOBBY_LOSS : LOBBY_MUTED;
    cell_text(top, ROUND_H, c, change > 0 ? "+%lld" : "%lld", change);
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(loc("%s\n%lld QRP after it"), qrp_parts_text(r.odds, r.score_factor, r.catch_up, loc).c_str(),
                        static_cast<long long>(r.qrp_after));
    }
  } else {
    cell_text(top, ROUND_H, LOBBY_MUTED, nullptr);
  }
  if (r.left) {
    cell_text(top, ROUND_H, LOBBY_LOSS, "%s", loc("left"));
  } else if (r.survived) {
    cell_text(top, ROUND_H, LOBBY_WIN, "%s", loc("survived"));
  } else {
    cell_text(top, ROUND_H, LOBBY_MUTED, nullptr);
  }
}

void match_card(Localizer loc, RankedLobby& lobby, const ApiMatch& m) {
  ImGui::PushID(static_cast<int>(m.match_id ^ (m.match_id >> 32)));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  if (ImGui::InvisibleButton("##match", ImVec2(w, 66.0f))) lobby_toggle_match(lobby, m.match_id);
  const bool hovered = ImGui::IsItemHovered();
  const bool open = lobby_match_open(lobby, m.match_id);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + w, at.y + 66.0f), IM_COL32(255, 255, 255, hovered ? 14 : open ? 10 : 5), 10.0f);
  const ImVec4 result_colour = m.result == 'w' ? LOBBY_WIN : m.result == 'l' ? LOBBY_LOSS : LOBBY_DRAW;
  const char* result = loc(m.result == 'w' ? "WIN" : m.result == 'l' ? "LOSS" : "DRAW");
  draw->AddRectFilled(ImVec2(at.x, at.y + 8.0f), ImVec2(at.x + 5.0f, at.y + 58.0f), ImGui::ColorConvertFloat4ToU32(result_colour), 2.0f);
  const float font = ImGui::GetFontSize();
  const ImVec2 after = ImGui::GetCursorScreenPos();

  auto put = [&](float x, float y, ImVec4 c, const std::string& text) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::TextColored(c, "%s", text.c_str());
    return x + ImGui::CalcTextSize(text.c_str()).x;
  };
  // The text cut with the ellipsis to `room`; nothing where not even the
  // ellipsis fits. Returns where it ends.
  const float mark_w = ImGui::CalcTextSize(UI_ELLIPSIS).x;
  auto put_fitted = [&](float x, float y, ImVec4 c, const std::string& text, float room) {
    return room < mark_w ? x : put(x, y, c, ui_fit_text(text, room));
  };
  // The lines start past the longest of the three result words, so that a
  // language's long word for a draw stands clear of them on every card.
  float result_w = 0.0f;
  for (const char* word : {"WIN", "LOSS", "DRAW"}) result_w = std::max(result_w, ImGui::CalcTextSize(loc(word)).x);
  result_w = std::min(result_w, 0.3f * w);
  put_fitted(at.x + 20.0f, at.y + (66.0f - font) * 0.5f, result_colour, result, result_w);
  const float left = at.x + std::max(100.0f, 20.0f + result_w + 16.0f);
  const float right = at.x + w - 44.0f;
  const bool a = m.your_team == 0;
  const std::string& own = a ? m.team_a_name : m.team_b_name;
  const std::string& rival = a ? m.team_b_name : m.team_a_name;
  char score[32];
  std::snprintf(score, sizeof score, "%d - %d", a ? m.team_a_wins : m.team_b_wins, a ? m.team_b_wins : m.team_a_wins);
  const std::string map = map_title(m.map_name);
  char line[96];
  std::snprintf(line, sizeof line, loc("K %d   D %d   A %d"), m.kills, m.deaths, m.assists);
  const std::string kda = line;
  // The first line: the map, the two teams with the score between them, and
  // the player's own numbers at its end. The score is the card's point and
  // always whole. Where the line is short, the map, then the rival's name,
  // then the player's team's name give way down to a few letters each, then
  // to nothing in the same order; last the player's numbers are cut.
  enum { MAP, OWN, SCORE, RIVAL, KDA, PARTS };
  float widths[PARTS] = {ImGui::CalcTextSize(map.c_str()).x, ImGui::CalcTextSize(own.c_str()).x,
                         ImGui::CalcTextSize(score).x, ImGui::CalcTextSize(rival.c_str()).x,
                         ImGui::CalcTextSize(kda.c_str()).x};
  const float few = CARD_LEAST_LETTERS * ImGui::CalcTextSize("W").x + mark_w;
  float least[PARTS] = {std::min(widths[MAP], few), std::min(widths[OWN], few), widths[SCORE],
                        std::min(widths[RIVAL], few), widths[KDA]};
  const float room = right - left - (18.0f + 10.0f + 10.0f + 16.0f);
  give_way_to_last(widths, least, {MAP, RIVAL, OWN}, KDA, room);
  // A part left out takes its gap with it.
  float x = put_fitted(left, at.y + 10.0f, LOBBY_TEXT, map, widths[MAP]);
  const auto next_at = [&](float end, float gap) { return end > left ? end + gap : left; };
  x = put_fitted(next_at(x, 18.0f), at.y + 10.0f, LOBBY_ACCENT, own, widths[OWN]);
  x = put(next_at(x, 10.0f), at.y + 10.0f, LOBBY_TEXT, score);
  put_fitted(x + 10.0f, at.y + 10.0f, LOBBY_MUTED, rival, widths[RIVAL]);
  if (widths[KDA] >= mark_w) {
    const std::string kda_shown = ui_fit_text(kda, widths[KDA]);
    put(right - ImGui::CalcTextSize(kda_shown.c_str()).x, at.y + 10.0f, LOBBY_TEXT, kda_shown);
  }

  std::string second = m.server_name + "   " + lobby_when_text(m.started_at, lobby.clock, lobby.utc_offset, loc);
  if (m.joined_late || m.left_early) {
    int first = 0;
    int last = 0;
    for (const ApiMatchRound& r : m.rounds) {
      if (!r.has_you) continue;
      if (first == 0) first = r.round_no;
      last = r.round_no;
    }
    if (m.joined_late && first > 0) second += loc("   joined in round ") + std::to_string(first);
    if (m.left_early && last >= 1) second += loc("   left in round ") + std::to_string(last);
  }
  // The second line: where and when on the left, the player's own score and
  // placement at its end. The standing's numbers are what the line is read
  // for, as the score is of the first: the left side gives way to a few
  // letters, then to nothing (its gap to the standing with it), before the
  // standing is cut.
  std::snprintf(line, sizeof line, loc("Score %d   #%d of %d"), m.score, m.placement, m.players);
  constexpr float STANDING_GAP = 16.0f;
  enum { WHERE_WHEN, STANDING, LINE_PARTS };
  float line_widths[LINE_PARTS] = {ImGui::CalcTextSize(second.c_str()).x + STANDING_GAP, ImGui::CalcTextSize(line).x};
  float line_least[LINE_PARTS] = {std::min(line_widths[WHERE_WHEN], few + STANDING_GAP), line_widths[STANDING]};
  give_way_to_last(line_widths, line_least, {WHERE_WHEN}, STANDING, right - left);
  put_fitted(left, at.y + 56.0f - font, LOBBY_FAINT, second, line_widths[WHERE_WHEN] - STANDING_GAP);
  if (line_widths[STANDING] >= mark_w) {
    const std::string standing = ui_fit_text(line, line_widths[STANDING]);
    put(right - ImGui::CalcTextSize(standing.c_str()).x, at.y + 56.0f - font, LOBBY_MUTED, standing);
  }
  put(at.x + w - 24.0f, at.y + (66.0f - font) * 0.5f, LOBBY_MUTED, open ? "v" : ">");
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy(ImVec2(0.0f, 0.0f));

  if (open) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 0.0f));
    const float height = static_cast<float>(m.rounds.size()) * ROUND_H + 38.0f;
    if (ImGui::BeginTable("##rounds", 11, ImGuiTableFlags_PadOuterX, ImVec2(0.0f, height))) {
      const float widths[10] = {70, 90, 90, 44, 44, 44, 44, 90, 70, 70};
      for (int i = 0; i < 10; ++i) {
        ImGui::TableSetupColumn(("##c" + std::to_string(i)).c_str(), ImGuiTableColumnFlags_WidthFixed, widths[i]);
      }
      ImGui::TableSetupColumn("##rest", ImGuiTableColumnFlags_WidthStretch);
      const char* labels[11] = {loc("ROUND"), loc("SIDE"), loc("RESULT"), loc("K"), loc("D"), loc("A"),
                                loc("H"),     loc("SURVIVAL"), loc("SCORE"), "QRP", ""};
      lobby_header_row(labels, 11, LOBBY_HEADER_H);
      for (const ApiMatchRound& r : m.rounds) round_row(loc, r);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PopID();
}

// The leaderboard's column widths for the room the panel gives it. They are
// the fixed ones while the nickname keeps its least room beside them; where
// it wouldn't, the place and the numbers close up to their widest texts
// (nothing of them is lost), then the rank narrows, its name cut, down to
// the badge and a few letters, then the badge goes and the name stands
// alone in what is left.
struct BoardColumns {
  float widths[6] = {48.0f, 0.0f, 200.0f, 90.0f, 90.0f, 90.0f};
  bool badge = true;
};

constexpr float BADGE_ROOM = 36.0f;  // the badge and the gap to the rank's name
constexpr int NAME_LEAST_LETTERS = 10;
constexpr int RANK_LEAST_LETTERS = 3;

BoardColumns board_columns(const std::vector<ApiRankedEntry>& rows, const char* const* labels, float table_h) {
  BoardColumns c;
  const ImGuiStyle& style = ImGui::GetStyle();
  float room = ImGui::GetContentRegionAvail().x - 6.0f * 2.0f * style.CellPadding.x;
  if (LOBBY_HEADER_H + static_cast<float>(rows.size()) * LOBBY_ROW_H > table_h) room -= style.ScrollbarSize;
  ImGui::PushFont(nullptr, 17.0f);
  float needs[6];
  for (int i = 0; i < 6; ++i) needs[i] = ImGui::CalcTextSize(labels[i]).x;
  ImGui::PopFont();
  const float letter = ImGui::CalcTextSize("W").x;
  char number[32];
  for (const ApiRankedEntry& e : rows) {
    std::snprintf(number, sizeof number, "%d", e.place);
    needs[0] = std::max(needs[0], ImGui::CalcTextSize(number).x);
    needs[1] = std::max(needs[1], ImGui::CalcTextSize(e.nickname.c_str()).x);
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(e.qrp));
    needs[3] = std::max(needs[3], ImGui::CalcTextSize(number).x);
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(e.peak_qrp));
    needs[4] = std::max(needs[4], ImGui::CalcTextSize(number).x);
    std::snprintf(number, sizeof number, "%d", e.rated_rounds);
    needs[5] = std::max(needs[5], ImGui::CalcTextSize(number).x);
  }
  // Dear ImGui gives a column whole pixels, rounded down.
  for (float& need : needs) need = std::ceil(need) + 1.0f;
  const float name_least = std::min(needs[1], NAME_LEAST_LETTERS * letter + ImGui::CalcTextSize(UI_ELLIPSIS).x);
  const float rank_least = BADGE_ROOM + RANK_LEAST_LETTERS * letter + ImGui::CalcTextSize(UI_ELLIPSIS).x;
  // The nickname stretches over what the others leave; it keeps its least.
  c.widths[1] = name_least;
  const float least[6] = {needs[0], name_least, rank_least, needs[3], needs[4], needs[5]};
  const float over = give_way(c.widths, least, {0, 3, 4, 5, 2}, room);
  if (over > 0.0f) {
    c.badge = false;
    c.widths[2] = std::max(c.widths[2] - BADGE_ROOM - over, 1.0f);
  }
  c.widths[1] = 0.0f;
  return c;
}

}  // namespace

void lobby_leaderboard(Localizer loc, const AccountState& account, RankedLobby& lobby, LobbyResult* asked) {
  // The region pills and the season share one row: a row more would push the
  // bottom bar out of a small window. Where the pills at their width leave
  // the season too little room, they close up; where even that is too
  // little, the season keeps its share of the row's end, cut, and the pills
  // go on below within the rest.
  const char* season =
      lobby.board_state == LOBBY_LOADED && !lobby.board_season.empty() ? loc(lobby.board_season.c_str()) : nullptr;
  const float row_w = ImGui::GetContentRegionAvail().x;
  const float row_x = ImGui::GetCursorPosX();
  const float row_y = ImGui::GetCursorPosY();
  float labels_w = 0.0f;
  for (const ApiRegion& region : lobby.regions) {
    labels_w += ImGui::CalcTextSize(loc(lobby_upper(region.code).c_str())).x;
  }
  const float pills = static_cast<float>(lobby.regions.size());
  const float gaps_w = pills > 0.0f ? PILL_GAP * (pills - 1.0f) : 0.0f;
  const float season_w = season != nullptr ? SEASON_GAP + ImGui::CalcTextSize(season).x : 0.0f;
  float pad = LOBBY_PILL_PAD_X;
  if (pills > 0.0f && labels_w + gaps_w + 2.0f * pills * pad + season_w > row_w) {
    pad = std::max((row_w - season_w - labels_w - gaps_w) / (2.0f * pills), PILL_PAD_LEAST);
  }
  const float pills_w = labels_w + gaps_w + 2.0f * pills * pad;
  const float season_room = season == nullptr ? 0.0f
                            : pills_w + season_w <= row_w
                                ? season_w
                                : std::min(season_w, std::max(row_w - pills_w, row_w * SEASON_SHARE_LEAST));
  const float pills_end = row_x + row_w - season_room;
  for (size_t i = 0; i < lobby.regions.size(); ++i) {
    const ApiRegion& region = lobby.regions[i];
    const std::string label = lobby_upper(region.code);
    if (i > 0) {
      ImGui::SameLine(0.0f, PILL_GAP);
      if (ImGui::GetCursorPosX() + ImGui::CalcTextSize(loc(label.c_str())).x + 2.0f * pad > pills_end + 0.5f) {
        ImGui::NewLine();
      }
    }
    ImGui::PushID(static_cast<int>(i));
    const bool selected = region.code == lobby.region;
    if (lobby_pill(loc, label.c_str(), selected, pad) && !selected) {
      lobby.region = region.code;
      asked->code = LOBBY_ASK_BOARD;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s%s", loc(region.name.c_str()), region.live ? "" : loc(" (no servers yet)"));
    }
    ImGui::PopID();
  }
  if (season != nullptr) {
    const ImVec2 below = ImGui::GetCursorPos();
    const bool after_pills = !lobby.regions.empty();
    float season_x = row_x;
    if (after_pills) season_x = (pills_w + season_w <= row_w ? row_x + pills_w : pills_end) + SEASON_GAP;
    ImGui::SetCursorPos(ImVec2(season_x, row_y + (36.0f - ImGui::GetFontSize()) * 0.5f));
    ui_text_fitted(LOBBY_MUTED, season, row_x + row_w - season_x);
    if (after_pills) ImGui::SetCursorPos(below);
  }
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  if (lobby.regions_state != LOBBY_LOADED || lobby.board_state != LOBBY_LOADED) {
    bool again = false;
    if (lobby.regions_state == LOBBY_FAILED) {
      lobby_notice(loc, account_message_text(lobby.board_text, loc).c_str(), "Try again", &again, FORM_ERROR);
      if (again) asked->code = LOBBY_ASK_REGIONS;
    } else if (lobby.board_state == LOBBY_FAILED) {
      lobby_notice(loc, account_message_text(lobby.board_text, loc).c_str(), "Try again", &again, FORM_ERROR);
      if (again) asked->code = LOBBY_ASK_BOARD;
    } else {
      lobby_notice(loc, "Loading...", nullptr, nullptr, LOBBY_MUTED);
    }
    return;
  }
  if (lobby.board_rows.empty()) {
    lobby_notice(loc,
                 "No one on this ladder yet: rated rounds on this region's official servers put players here.",
                 nullptr, nullptr, LOBBY_MUTED);
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 0.0f));
  const char* labels[6] = {"#", loc("PLAYER"), loc("RANK"), "QRP", loc("PEAK"), loc("ROUNDS")};
  const float table_h = lobby_table_height();
  const BoardColumns columns = board_columns(lobby.board_rows, labels, table_h);
  if (ImGui::BeginTable("##ranked", 6, ImGuiTableFlags_ScrollY | ImGuiTableFlags_PadOuterX, ImVec2(0.0f, table_h))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##place", ImGuiTableColumnFlags_WidthFixed, columns.widths[0]);
    ImGui::TableSetupColumn("##player", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn("##rank", ImGuiTableColumnFlags_WidthFixed, columns.widths[2]);
    ImGui::TableSetupColumn("##qrp", ImGuiTableColumnFlags_WidthFixed, columns.widths[3]);
    ImGui::TableSetupColumn("##peak", ImGuiTableColumnFlags_WidthFixed, columns.widths[4]);
    ImGui::TableSetupColumn("##rounds", ImGuiTableColumnFlags_WidthFixed, columns.widths[5]);
    lobby_header_row(labels, 6, LOBBY_HEADER_H);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lobby.board_rows.size()), LOBBY_ROW_H);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const ApiRankedEntry& e = lobby.board_rows[i];
        ImGui::TableNextRow(0, LOBBY_ROW_H);
        const bool own = !account.nickname.empty() && e.nickname == account.nickname;
        if (own) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(250, 92, 41, 41));
        } else if (i % 2 == 1) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(255, 255, 255, 6));
        }
        ImGui::TableSetColumnIndex(0);
        const float top = ImGui::GetCursorScreenPos().y;
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (LOBBY_ROW_H - ImGui::GetFontSize()) * 0.5f));
        ImGui::TextColored(e.place >= 1 && e.place <= 3 ? LOBBY_MEDALS[e.place - 1] : LOBBY_MUTED, "%d", e.place);
        cell_text(top, LOBBY_ROW_H, own ? OWN_ROW_NAME : LOBBY_TEXT, "%s", e.nickname.c_str());
        ImGui::TableNextColumn();
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        if (columns.badge) {
          draw_rank_badge(ImGui::GetWindowDrawList(), ImVec2(cell.x + 13.0f, top + 23.0f), 13.0f, e.rank.tier,
                          e.rank.division, 1.0f);
        }
        const float name_x = cell.x + (columns.badge ? BADGE_ROOM : 0.0f);
        ImGui::SetCursorScreenPos(ImVec2(name_x, top + (LOBBY_ROW_H - ImGui::GetFontSize()) * 0.5f));
        ui_text_fitted(LOBBY_TEXT, rank_name(e.rank.tier, e.rank.division, loc), ImGui::GetContentRegionAvail().x);
        cell_text(top, LOBBY_ROW_H, LOBBY_TEXT, "%lld", static_cast<long long>(e.qrp));
        cell_text(top, LOBBY_ROW_H, LOBBY_MUTED, "%lld", static_cast<long long>(e.peak_qrp));
        cell_text(top, LOBBY_ROW_H, LOBBY_MUTED, "%d", e.rated_rounds);
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void lobby_profile(Localizer loc, RankedLobby& lobby, LobbyResult* asked) {
  if (lobby.mine_state == LOBBY_FAILED) {
    bool again = false;
    lobby_notice(loc, account_message_text(lobby.mine_text, loc).c_str(), "Try again", &again, FORM_ERROR);
    if (again) asked->code = LOBBY_ASK_MINE;
    return;
  }
  if (lobby.mine_state != LOBBY_LOADED) {
    lobby_notice(loc, "Loading...", nullptr, nullptr, LOBBY_MUTED);
    return;
  }
  const std::vector<ApiRankedRegion>& lines = lobby.mine.regions;
  if (lines.empty()) {
    lobby_notice(loc,
                 lobby.mine.season.empty()
                     ? "No season is running right now."
                     : "No rated rounds yet this season: play on an official server with at least two players with "
                       "accounts a side.",
                 nullptr, nullptr, LOBBY_MUTED);
    return;
  }
  const int32_t count = static_cast<int32_t>(lines.size());
  const int32_t home = ranked_home_region(lines);
  if (lobby.profile_region < 0 || lobby.profile_region >= count) lobby.profile_region = std::max(home, 0);
  // The panel has no scroll bar: the page scrolls in a room of its own where
  // it is taller than the panel (every small window).
  if (!ImGui::BeginChild("##profile", ImVec2(0.0f, 0.0f))) {
    ImGui::EndChild();
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    std::string label = loc(lines[i].name.c_str());
    if (i == home && count >= 2) label += loc(" (home)");
    pill_place(loc, i == 0, label.c_str());
    ImGui::PushID(i);
    if (lobby_pill(loc, label.c_str(), i == lobby.profile_region)) lobby.profile_region = i;
    ImGui::PopID();
  }
  beside_pills(loc(lobby.mine.season.c_str()));
  ImGui::Dummy(ImVec2(0.0f, 28.0f));

  const ApiRankedRegion& line = lines[lobby.profile_region];
  const ImVec2 top = ImGui::GetCursorScreenPos();
  draw_rank_badge(ImGui::GetWindowDrawList(), ImVec2(top.x + 80.0f, top.y + 64.0f), 60.0f, line.rank.tier,
                  line.rank.division, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 176.0f, top.y));
  ImGui::BeginGroup();
  // The room right of the badge: its sentences wrap in it.
  const float room = ImGui::GetContentRegionAvail().x;
  ImGui::PushFont(nullptr, 40.0f);
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(rank_colour(line.rank.tier, 1.0f)), "%s",
                     rank_name(line.rank.tier, line.rank.division, loc).c_str());
  ImGui::PopFont();
  ImGui::PushFont(nullptr, 27.0f);
  ImGui::TextColored(LOBBY_TEXT, "%lld QRP", static_cast<long long>(line.qrp));
  ImGui::PopFont();
  const ImVec2 bar = ImGui::GetCursorScreenPos();
  const float bar_w = std::min(380.0f, room);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(ImVec2(bar.x, bar.y + 6.0f), ImVec2(bar.x + bar_w, bar.y + 14.0f), IM_COL32(255, 255, 255, 0x1E),
                      4.0f);
  const RankProgress progress = rank_progress(line.qrp);
  draw->AddRectFilled(ImVec2(bar.x, bar.y + 6.0f), ImVec2(bar.x + progress.fraction * bar_w, bar.y + 14.0f),
                      rank_colour(line.rank.tier, 1.0f), 4.0f);
  ImGui::Dummy(ImVec2(bar_w, 22.0f));
  const std::string next = rank_next_name(line.qrp, loc);
  char text[256];
  if (!next.empty()) {
    std::snprintf(text, sizeof text, loc("%lld QRP to %s"),
                  static_cast<long long>(static_cast<int64_t>(progress.next) - line.qrp), next.c_str());
    profile_line(LOBBY_MUTED, text);
  } else {
    profile_line(LOBBY_MUTED, loc("The top of the ladder: Legend"));
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const std::string where =
      lobby.profile_region == home ? std::string(loc("your home region")) : lobby_upper(line.region);
  std::snprintf(text, sizeof text, loc("Peak %lld QRP   %d rated rounds   %s"), static_cast<long long>(line.peak_qrp),
                line.rated_rounds, where.c_str());
  profile_line(LOBBY_FAINT, text);
  ImGui::EndGroup();
  ImGui::EndChild();
}

void lobby_matches(Localizer loc, RankedLobby& lobby, LobbyResult* asked) {
  if (lobby.matches_state == LOBBY_FAILED) {
    bool again = false;
    lobby_notice(loc, account_message_text(lobby.matches_text, loc).c_str(), "Try again", &again, FORM_ERROR);
    if (again) asked->code = LOBBY_ASK_HISTORY;
    return;
  }
  if (lobby.matches_state != LOBBY_LOADED) {
    lobby_notice(loc, "Loading...", nullptr, nullptr, LOBBY_MUTED);
    return;
  }
  if (lobby.matches.empty()) {
    lobby_notice(loc, "No matches yet: finish a match on an official server and it shows here.", nullptr, nullptr,
                 LOBBY_MUTED);
    return;
  }
  if (ImGui::BeginChild("##matches", ImVec2(0.0f, 0.0f))) {
    for (const ApiMatch& m : lobby.matches) match_card(loc, lobby, m);
    if (lobby.next_before > 0) {
      ImGui::SetCursorPosX((ImGui::GetContentRegionAvail().x - 160.0f) * 0.5f + ImGui::GetCursorPosX());
      ImGui::BeginDisabled(lobby.older_loading);
      const std::string more = std::string(lobby.older_loading ? "..." : loc("More")) + "###more";
      if (lobby_button(loc, more.c_str(), ImVec2(160.0f, 40.0f))) asked->code = LOBBY_ASK_OLDER;
      ImGui::EndDisabled();
    }
  }
  ImGui::EndChild();
}

}  // namespace qm
