// The lobby screen: header bar, the tab's panel, the bottom bar; the widgets
// every tab uses; and the Servers tab.
#include "ui/ranked_lobby.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/loc_messages.h"
#include "imgui_internal.h"
#include "hud_draw/rank_ladder.h"

namespace qm {

namespace {

const ImVec4 TAB_HOVERED(0.80f, 0.81f, 0.85f, 1.0f);
constexpr float BAR_H = 84.0f;
constexpr int TAB_COUNT = 5;
constexpr const char* TAB_LABELS[TAB_COUNT] = {"Servers", "Leaderboard", "Matches", "Profile", "Demos"};

// The bar's measures at scale 1, in pixels. Left to right: the title, the
// tabs, then the right part: the avatar, the nickname, the rank badge, the
// ranked text and "Log out".
constexpr float BAR_FONT = 23.0f;       // the nickname, the ranked text and "Log out"
constexpr float BAR_TITLE_FONT = 30.0f;
constexpr float TAB_FONT = 25.0f;
constexpr float TAB_PADDING = 36.0f;    // beside each tab's label, half on each side
constexpr float PART_GAP = 16.0f;       // between the title, the tabs and the right part
constexpr float AVATAR_W = 36.0f;
constexpr float NICKNAME_GAP = 12.0f;   // from the avatar to the nickname
constexpr float BADGE_W = 42.0f;        // the badge and the room around it
constexpr float RANKED_GAP = 8.0f;      // before the ranked text
constexpr float LOG_OUT_PADDING = 32.0f;
constexpr float LOG_OUT_GAP = 20.0f;    // from the right part to "Log out"
// Where the title doesn't fit beside the tabs it stands on a row of its own
// over them, this far down, and this far above what stands below it. The
// bar's parts start lower than its top: the tabs' buttons TABS_Y down, their
// labels centred in TAB_H, "Log out" and the avatar from RIGHT_PART_Y.
constexpr float TITLE_ROW_Y = 8.0f;
constexpr float TITLE_ROW_GAP = 6.0f;
constexpr float TABS_Y = 18.0f;
constexpr float TAB_H = 64.0f;
constexpr float RIGHT_PART_Y = 31.0f;
// Below the bar: the panel from PANEL_Y, and under it the bottom bar, its
// buttons PANEL_GAP below the panel and BOTTOM_GAP above the window's
// bottom. The panel is never less tall than PANEL_LEAST_H.
constexpr float PANEL_Y = BAR_H + 20.0f;
constexpr float PANEL_GAP = 20.0f;
constexpr float PANEL_LEAST_H = 200.0f;
constexpr float BOTTOM_GAP = 20.0f;
constexpr float BOTTOM_FONT = 24.0f;
constexpr float BACK_W = 160.0f;
constexpr float MAIN_BUTTON_W = 220.0f;  // "Join"
constexpr float BOTTOM_BUTTON_H = 52.0f;
constexpr float BOTTOM_BUTTON_GAP = 16.0f;  // between Back and what follows it
// The status line: centred between Back and "Join", which keep this much of
// the column beside it, and this far below the buttons' top.
constexpr float STATUS_SIDES = 480.0f;
constexpr float STATUS_DROP = 14.5f;
constexpr float STATUS_FONT = 23.0f;
constexpr float STATUS_FONT_LEAST = 17.0f;  // a help line's
// The players cell's size where its bots take a line of their own: two
// lines stand in a row with room above and below.
constexpr float PLAYERS_TWO_LINES_FONT = 19.0f;
// The scales the tabs and title are tried at: down from 1 in steps, to a
// floor while the ranked text shows, to a lower one while the badge shows.
constexpr float SCALE_STEP = 0.02f;
constexpr float SCALE_FLOOR = 0.80f;
constexpr float SCALE_LEAST = 0.64f;
// Past every other step the tabs close up to this gap and their text
// shrinks to this scale.
constexpr float TAB_GAP_LEAST = 8.0f;
constexpr float TAB_SCALE_LEAST = 0.40f;

// A text's width as Dear ImGui draws it at `size`: it draws a pushed size at
// the whole pixel size it rounds that to, so the bar is laid out with the
// widths drawn at every scale; rounded up to a whole pixel, as Dear ImGui's
// own widgets (the tabs) measure.
float text_width(const char* text, float size) {
  ImGui::PushFont(nullptr, size);
  const float w = ImGui::CalcTextSize(text).x;
  ImGui::PopFont();
  return w;
}

// How far below the buttons' top the status starts: a row of it centred on
// them, more rows from their top on.
float status_drop(float status_h) { return std::clamp((BOTTOM_BUTTON_H - status_h) * 0.5f, 0.0f, STATUS_DROP); }

// The screen point of a point of the window's content, as SetCursorPos
// places items: a shape drawn there moves with the page when it scrolls,
// along with the texts and buttons beside it.
ImVec2 window_point(float x, float y) {
  const ImVec2 pos = ImGui::GetWindowPos();
  return ImVec2(pos.x - ImGui::GetScrollX() + x, pos.y - ImGui::GetScrollY() + y);
}

// The measures the bar layout's fit test needs at one scale.
struct BarFit {
  float title_font;
  float title_right;
  float tabs_width;
};

BarFit bar_fit(Localizer loc, float margin, float s) {
  BarFit f;
  f.title_font = std::min(s / SCALE_FLOOR, 1.0f) * BAR_TITLE_FONT;
  f.title_right = margin + text_width(loc("RANKED & PVP"), f.title_font);
  f.tabs_width = 0.0f;
  for (const char* label : TAB_LABELS) f.tabs_width += TAB_PADDING * s + text_width(loc(label), TAB_FONT * s);
  return f;
}

// Where the lobby window keeps, from frame to frame, the panel height the
// tab's table asked for: the table asks inside the panel, whose size was set
// before it.
ImGuiID panel_least_key() { return ImHashStr("##lobby_panel_least"); }

// The players cell: the count and the bots on one line where the column
// holds them, else the bots on a line of their own under the count, both a
// little smaller so that the two stand in the row. Every language's wording
// parts them with two blanks.
void players_cell(float top, ImVec4 colour, const char* text) {
  ImGui::TableNextColumn();
  const float room = ImGui::GetContentRegionAvail().x;
  const char* apart = std::strstr(text, "  ");
  if (apart == nullptr || ImGui::CalcTextSize(text).x <= room) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (LOBBY_ROW_H - ImGui::GetFontSize()) * 0.5f));
    ui_text_fitted(colour, text, room);
    return;
  }
  const std::string_view count(text, static_cast<size_t>(apart - text));
  std::string_view bots(apart);
  bots.remove_prefix(std::min(bots.find_first_not_of(' '), bots.size()));
  const float x = ImGui::GetCursorScreenPos().x;
  ImGui::PushFont(nullptr, PLAYERS_TWO_LINES_FONT);
  const float line = ImGui::GetFontSize();
  const float y = top + (LOBBY_ROW_H - 2.0f * line) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ui_text_fitted(colour, count, room);
  ImGui::SetCursorScreenPos(ImVec2(x, y + line));
  ui_text_fitted(colour, bots, room);
  ImGui::PopFont();
}

void servers_tab(Localizer loc, RankedLobby& lobby, LobbyResult* asked) {
  const ServerBrowser& browser = lobby.browser;
  int reachable = 0;
  for (const BrowserServer& row : browser.rows) reachable += row.status == BROWSER_ANSWERED ? 1 : 0;
  const int people = static_cast<int>(browser_people(browser));
  char head[160];
  if (browser.rows.empty()) {
    std::snprintf(head, sizeof head, "%s", loc("Official servers"));
  } else {
    std::snprintf(head, sizeof head, loc("%d %s online, %d %s playing"), reachable,
                  loc(reachable == 1 ? "server" : "servers"), people, loc(people == 1 ? "player" : "players"));
  }
  const float refresh_w = ImGui::CalcTextSize(loc("Refresh")).x + 36.0f;
  // The counts stand beside the button where they fit there; where a
  // language says them at length in a small window they take the whole row,
  // wrapped, and the button the row below, rather than running under it or
  // wrapping a word a row in what it leaves.
  const float whole = ImGui::GetContentRegionAvail().x;
  const bool beside = ImGui::CalcTextSize(head).x <= whole - refresh_w - ImGui::GetStyle().ItemSpacing.x;
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, LOBBY_MUTED);
  ui_text_wrapped(head, whole, false);
  ImGui::PopStyleColor();
  if (beside) {
    ImGui::SameLine(ImGui::GetContentRegionMax().x - refresh_w);
  } else {
    ImGui::SetCursorPosX(ImGui::GetContentRegionMax().x - refresh_w);
  }
  const std::string refresh =
      std::string(lobby.directory_state == LOBBY_LOADING ? "..." : loc("Refresh")) + "###refresh";
  if (lobby_button(loc, refresh.c_str(), ImVec2(refresh_w, 0.0f))) asked->code = LOBBY_REFRESH_SERVERS;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  if (browser.rows.empty()) {
    bool again = false;
    if (lobby.directory_state == LOBBY_LOADED) {
      lobby_notice(loc, "No servers are up right now.", nullptr, nullptr, LOBBY_MUTED);
    } else if (lobby.directory_state == LOBBY_FAILED) {
      lobby_notice(loc, account_message_text(lobby.directory_text, loc).c_str(), "Try again", &again, FORM_ERROR);
    } else {
      lobby_notice(loc, "Looking for servers...", nullptr, nullptr, LOBBY_MUTED);
    }
    if (again) asked->code = LOBBY_REFRESH_SERVERS;
    return;
  }

  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 0.0f));
  const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_PadOuterX;
  if (ImGui::BeginTable("##servers", 6, flags, ImVec2(0.0f, lobby_table_height()))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##dot", ImGuiTableColumnFlags_WidthFixed, 18.0f);
    ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn("##map", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("##players", ImGuiTableColumnFlags_WidthFixed, 150.0f);
    ImGui::TableSetupColumn("##ping", ImGuiTableColumnFlags_WidthFixed, 90.0f);
    ImGui::TableSetupColumn("##region", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    const char* labels[6] = {"", loc("SERVER"), loc("MAP"), loc("PLAYERS"), loc("PING"), loc("REGION")};
    lobby_header_row(labels, 6, LOBBY_HEADER_H);
    for (const int index : browser_order(browser)) {
      const BrowserServer& row = browser.rows[index];
      ImGui::PushID(row.entry.id);
      ImGui::TableNextRow(0, LOBBY_ROW_H);
      ImGui::TableNextColumn();
      const ImVec2 cell = ImGui::GetCursorScreenPos();
      const float top = cell.y;
      ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.98f, 0.36f, 0.16f, 0.22f));
      ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(1.0f, 1.0f, 1.0f, 0.06f));
      ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.98f, 0.36f, 0.16f, 0.30f));
      const bool selected = row.entry.id == lobby.selected_server;
      if (ImGui::Selectable("##row", selected,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick,
                            ImVec2(0.0f, LOBBY_ROW_H))) {
        lobby.selected_server = row.entry.id;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && lobby_can_join(row)) {
          asked->code = LOBBY_JOIN;
          asked->address = row.entry.address;
          asked->name = row.entry.name;
        }
      }
      ImGui::PopStyleColor(3);
      const ImVec4 dot = row.status == BROWSER_ANSWERED        ? LOBBY_WIN
                         : row.status == BROWSER_OTHER_VERSION ? LOBBY_FAIR
                                                               : LOBBY_FAINT;
      ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cell.x + 9.0f, top + 23.0f), 5.0f, ImGui::ColorConvertFloat4ToU32(dot));

      const bool answered = row.status == BROWSER_ANSWERED || row.status == BROWSER_OTHER_VERSION;
      const char* name = answered && row.info.name[0] != '\0' ? row.info.name : row.entry.name.c_str();
      const ImVec4 name_colour = row.status == BROWSER_ANSWERED ? LOBBY_TEXT : LOBBY_MUTED;
      ImGui::PushFont(nullptr, 22.0f);
      cell_text(top, LOBBY_ROW_H, name_colour, "%s", name);
      ImGui::PopFont();
      if (row.status == BROWSER_ANSWERED) {
        cell_text(top, LOBBY_ROW_H, LOBBY_MUTED, "%s", map_title(row.info.map).c_str());
        if (row.info.bots > 0) {
          char players[128];
          std::snprintf(players, sizeof players, loc("%d / %d  +%d bots"), row.info.humans, row.info.max_players,
                        row.info.bots);
          players_cell(top, name_colour, players);
        } else {
          cell_text(top, LOBBY_ROW_H, name_colour, "%d / %d", row.info.humans, row.info.max_players);
        }
      } else {
        cell_text(top, LOBBY_ROW_H, row.status == BROWSER_OTHER_VERSION ? LOBBY_FAIR : LOBBY_FAINT, "%s",
                  loc(lobby_state_text(row)));
        cell_text(top, LOBBY_ROW_H, LOBBY_FAINT, "- / %d", row.entry.max_players);
      }
      const int tier = lobby_ping_tier(answered ? row.ping_ms : -1);
      if (tier == 0) {
        cell_text(top, LOBBY_ROW_H, LOBBY_FAINT, "-");
      } else {
        cell_text(top, LOBBY_ROW_H, tier == 1 ? LOBBY_WIN : tier == 2 ? LOBBY_FAIR : LOBBY_LOSS, "%d ms", row.ping_ms);
      }
      cell_text(top, LOBBY_ROW_H, LOBBY_MUTED, "%s", lobby_upper(row.entry.region).c_str());
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

const BrowserServer* selected_row(const RankedLobby& lobby) {
  if (lobby.selected_server == 0) return nullptr;
  for (const BrowserServer& row : lobby.browser.rows) {
    if (row.entry.id == lobby.selected_server) return &row;
  }
  return nullptr;
}

void background(const MainMenuArt& art) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (art.has_background && art.background_size.x > 0.0f && art.background_size.y > 0.0f) {
    const float scale = std::max(vp->Size.y / art.background_size.y, vp->Size.x / art.background_size.x);
    const ImVec2 size(art.background_size.x * scale, art.background_size.y * scale);
    const ImVec2 min(vp->Pos.x + (vp->Size.x - size.x) * 0.5f, vp->Pos.y + (vp->Size.y - size.y) * 0.5f);
    draw->AddImage(art.background, min, ImVec2(min.x + size.x, min.y + size.y));
  }
  const ImU32 top = IM_COL32(6, 7, 10, 245);
  const ImU32 bottom = IM_COL32(10, 11, 15, 215);
  draw->AddRectFilledMultiColor(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), top, top, bottom,
                                bottom);
}

// The header bar; returns true when "Log out" was clicked.
bool header_bar(Localizer loc, const AccountState& account, RankedLobby& lobby, LobbyColumn col, float win_w,
                LobbyResult* asked, float* bar_top) {
  std::string ranked_text;
  const int32_t home = lobby.mine_state == LOBBY_LOADED ? ranked_home_region(lobby.mine.regions) : -1;
  if (home >= 0) {
    const ApiRankedRegion& line = lobby.mine.regions[home];
    ranked_text = rank_name(line.rank.tier, line.rank.division, loc) + "  " + std::to_string(line.qrp) + " QRP";
  }
  const LobbyBarLayout bar = lobby_bar_layout(loc, win_w, account.nickname, ranked_text);

  const float top = bar.bar_drop;
  *bar_top = top;
  ImGui::PushFont(nullptr, bar.title_font);
  if (bar.title_above) {
    ImGui::SetCursorPos(ImVec2(col.margin, TITLE_ROW_Y));
    ImGui::TextColored(LOBBY_ACCENT, "%s", loc("RANKED & PVP"));
  } else {
    ImGui::SetCursorPos(ImVec2(col.margin, (BAR_H - bar.title_font) * 0.5f + 8.0f));
    ui_text_fitted(LOBBY_ACCENT, loc("RANKED & PVP"), bar.title_right - col.margin);
  }
  ImGui::PopFont();

  ImGui::SetCursorPos(ImVec2(bar.tabs_x, top + TABS_Y));
  for (uint8_t t = 0; t < 5; ++t) {
    if (t > 0) ImGui::SameLine(0.0f, 0.0f);
    const bool shown = lobby.tab == t;
    if (!lobby_tab(loc, TAB_LABELS[t], shown, bar.tab_font, bar.tab_padding) || shown) continue;
    lobby.tab = t;
    if (t == LOBBY_LEADERBOARD && lobby.board_state == LOBBY_NOT_ASKED) asked->code = LOBBY_ASK_BOARD;
    if (t == LOBBY_MATCHES) asked->code = LOBBY_ASK_HISTORY;
    if (t == LOBBY_PROFILE) asked->code = LOBBY_ASK_MINE;
    if (t == LOBBY_DEMOS) asked->code = LOBBY_REFRESH_DEMOS;
  }

  ImGui::PushFont(nullptr, BAR_FONT);
  const float font = ImGui::GetFontSize();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float radius = AVATAR_W * 0.5f;
  const ImVec2 avatar = window_point(bar.right_x + radius, top + 50.0f);
  draw->AddCircleFilled(avatar, radius, ImGui::ColorConvertFloat4ToU32(LOBBY_ACCENT));
  char initial[2] = {'?', '\0'};
  if (!account.nickname.empty()) {
    const char c = account.nickname[0];
    initial[0] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const ImVec2 initial_size = ImGui::CalcTextSize(initial);
  ImGui::SetCursorPos(ImVec2(bar.right_x + radius - initial_size.x * 0.5f, top + 50.0f - initial_size.y * 0.5f));
  ImGui::TextColored(ImVec4(16.0f / 255.0f, 16.0f / 255.0f, 20.0f / 255.0f, 1.0f), "%s", initial);

  const float name_x = bar.right_x + AVATAR_W + NICKNAME_GAP;
  const float name_y = top + (38.0f - font) * 0.5f + 31.0f;
  float drawn_w = 0.0f;
  if (bar.show_nickname) {
    const std::string nickname = ui_fit_text(account.nickname, bar.nickname_width + 0.5f);
    ImGui::SetCursorPos(ImVec2(name_x, name_y));
    ImGui::TextColored(LOBBY_TEXT, "%s", nickname.c_str());
    drawn_w = ImGui::CalcTextSize(nickname.c_str()).x;
  } else if (!account.nickname.empty() &&
             ImGui::IsMouseHoveringRect(ImVec2(avatar.x - radius, avatar.y - radius),
                                        ImVec2(avatar.x + radius, avatar.y + radius))) {
    ImGui::SetTooltip("%s", account.nickname.c_str());
  }
  if (bar.show_badge && home >= 0) {
    const ApiRankedRegion& line = lobby.mine.regions[home];
    const ImVec2 centre = window_point(name_x + drawn_w + 30.0f, top + 50.0f);
    draw_rank_badge(draw, centre, 12.0f, line.rank.tier, line.rank.division, 1.0f);
    if (bar.show_ranked_text) {
      ImGui::SetCursorPos(ImVec2(name_x + bar.nickname_width + BADGE_W + RANKED_GAP, name_y));
      ImGui::TextColored(LOBBY_MUTED, "%s", ranked_text.c_str());
    } else if (ImGui::IsMouseHoveringRect(ImVec2(centre.x - 12.0f, centre.y - 12.0f),
                                          ImVec2(centre.x + 12.0f, centre.y + 12.0f))) {
      ImGui::SetTooltip("%s", ranked_text.c_str());
    }
  }

  const float log_out_w = ImGui::CalcTextSize(loc("Log out")).x;
  ImGui::SetCursorPos(ImVec2(col.margin + col.width - log_out_w - LOG_OUT_PADDING, top + 31.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 7.5f));
  const bool log_out = lobby_button(loc, "Log out", ImVec2(log_out_w + LOG_OUT_PADDING, 38.0f));
  ImGui::PopStyleVar();
  ImGui::PopFont();

  draw->AddLine(window_point(col.margin, top + BAR_H), window_point(col.margin + col.width, top + BAR_H),
                IM_COL32(255, 255, 255, 0x16), 1.0f);
  return log_out;
}

}  // namespace

std::string lobby_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void lobby_header_row(const char* const* labels, int count, float height) {
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, height);
  ImGui::PushFont(nullptr, 17.0f);
  for (int i = 0; i < count; ++i) {
    ImGui::TableNextColumn();
    ui_text_fitted(LOBBY_FAINT, labels[i], ImGui::GetContentRegionAvail().x);
  }
  ImGui::PopFont();
}

float lobby_table_height() {
  const float least = LOBBY_HEADER_H + static_cast<float>(LOBBY_ROWS_LEAST) * LOBBY_ROW_H;
  ImGuiWindow* panel = ImGui::GetCurrentWindow();
  // What stands above the table, the table at its least and the panel's
  // padding under it; the panel doesn't scroll.
  const float asked = ImGui::GetCursorPosY() + least + panel->WindowPadding.y;
  ImGuiStorage& kept = panel->RootWindow->StateStorage;
  kept.SetFloat(panel_least_key(), std::max(kept.GetFloat(panel_least_key(), 0.0f), asked));
  return std::max(ImGui::GetContentRegionAvail().y, least);
}

float lobby_width() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return window->Size.x - window->ScrollbarSizes.x;
}

LobbyColumn lobby_column(float viewport_w) {
  LobbyColumn c;
  c.width = std::min(std::max(0.9f * viewport_w, std::min(viewport_w - 32.0f, 720.0f)), 1280.0f);
  c.margin = (viewport_w - c.width) * 0.5f;
  return c;
}

LobbyBarLayout lobby_bar_layout(Localizer loc, float viewport_w, std::string_view nickname,
                                std::string_view ranked_text) {
  const LobbyColumn col = lobby_column(viewport_w);
  const std::string nick(nickname);
  const std::string ranked(ranked_text);
  const float log_out = text_width(loc("Log out"), BAR_FONT);
  const float g = text_width(nick.c_str(), BAR_FONT);
  const float t = ranked.empty() ? 0.0f : text_width(ranked.c_str(), BAR_FONT) + RANKED_GAP;
  // Where the right part ends.
  const float r0 = col.margin + col.width - (log_out + LOG_OUT_PADDING) - LOG_OUT_GAP;

  LobbyBarLayout out;
  out.show_badge = out.show_ranked_text = !ranked.empty();
  out.nickname_width = g;
  // Where the avatar starts: the parts still shown, and their gaps, end at r0.
  auto right_x = [&] {
    const float name = out.show_nickname ? out.nickname_width + NICKNAME_GAP : 0.0f;
    return r0 - name - (out.show_badge ? BADGE_W : 0.0f) - (out.show_ranked_text ? t : 0.0f) - AVATAR_W;
  };
  out.right_x = right_x();
  float scale = 1.0f;
  BarFit fit{};
  // The tabs have room between the title and the right part, a gap from each.
  auto tabs_fit = [&] { return out.right_x >= fit.tabs_width + fit.title_right + PART_GAP + PART_GAP; };
  auto fits = [&](float s) {
    scale = s;
    fit = bar_fit(loc, col.margin, s);
    return tabs_fit();
  };
  auto pass = [&](float floor) {
    for (float s = 1.0f; s > floor; s -= SCALE_STEP) {
      if (fits(s)) return true;
    }
    return fits(floor);
  };
  bool found = pass(SCALE_FLOOR);
  if (!found && out.show_ranked_text) {
    out.show_ranked_text = false;
    out.right_x = right_x();
    found = pass(SCALE_FLOOR);
  }
  if (!found) found = pass(SCALE_LEAST);
  if (!found && out.show_badge) {
    out.show_badge = false;
    out.right_x = right_x();
    found = pass(SCALE_LEAST);
  }
  // Last the nickname is cut to what the tabs leave it, never to less than
  // a letter and the ellipsis.
  if (!found) {
    fits(SCALE_LEAST);
    const float available = out.right_x + out.nickname_width - (fit.title_right + PART_GAP + fit.tabs_width + PART_GAP);
    const float least = std::min(g, text_width("W...", BAR_FONT));
    found = available >= least;
    out.nickname_width = std::clamp(available, least, g);
    out.right_x = right_x();
  }
  out.title_font = fit.title_font;
  out.title_right = fit.title_right;
  out.tabs_width = fit.tabs_width;
  out.tab_font = TAB_FONT * scale;
  out.tab_padding = TAB_PADDING * scale;
  // Where even that leaves no room (a narrow window in a language of long
  // words), more gives way, least needed first.
  // The nickname goes: the avatar keeps its initial, and the name on hover.
  if (!found) {
    out.show_nickname = false;
    out.nickname_width = 0.0f;
    out.right_x = right_x();
    found = tabs_fit();
  }
  // The tabs close up, down to the least gap between their labels, to keep
  // the title beside them.
  const float labels_w = fit.tabs_width - TAB_COUNT * out.tab_padding;
  if (!found) {
    const float tabs_room = out.right_x - PART_GAP - (fit.title_right + PART_GAP);
    if (labels_w + TAB_COUNT * TAB_GAP_LEAST <= tabs_room) {
      out.tab_padding = std::min((tabs_room - labels_w) / TAB_COUNT, out.tab_padding);
      out.tabs_width = labels_w + TAB_COUNT * out.tab_padding;
      found = true;
    }
  }
  // Else the title, whole, takes a row of its own above the bar, which moves
  // down by that row (the page scrolls in a window that small). The tabs
  // then have the room from the margin to the right part: they close up
  // there as far as they need, and where even the least gap is too wide
  // their text shrinks on from the least scale.
  if (!found) {
    out.title_above = true;
    out.title_right = col.margin;
    const float tabs_room = out.right_x - PART_GAP - col.margin;
    float labels = labels_w;
    for (float s = SCALE_LEAST - SCALE_STEP;
         labels + TAB_COUNT * TAB_GAP_LEAST > tabs_room && s > TAB_SCALE_LEAST - 0.001f; s -= SCALE_STEP) {
      labels = bar_fit(loc, col.margin, s).tabs_width - TAB_COUNT * TAB_PADDING * s;
      out.tab_font = TAB_FONT * s;
    }
    out.tab_padding = std::clamp((tabs_room - labels) / TAB_COUNT, TAB_GAP_LEAST, out.tab_padding);
    out.tabs_width = labels + TAB_COUNT * out.tab_padding;
  }
  out.tabs_x = (viewport_w - out.tabs_width) * 0.5f;
  const float left = out.title_above ? col.margin : out.title_right + PART_GAP;
  if (out.tabs_x < left || out.tabs_x + out.tabs_width > out.right_x - PART_GAP) {
    out.tabs_x = left + ((out.right_x - PART_GAP) - left - out.tabs_width) * 0.5f;
  }
  // The title over the tabs: the bar moves down as far as keeps its labels,
  // and the right part where the title reaches over it, clear below it.
  if (out.title_above) {
    const float below_title = TITLE_ROW_Y + out.title_font + TITLE_ROW_GAP;
    float drop = below_title - (TABS_Y + (TAB_H - out.tab_font) * 0.5f);
    const float title_end = col.margin + text_width(loc("RANKED & PVP"), out.title_font);
    if (title_end + PART_GAP > out.right_x) drop = std::max(drop, below_title - RIGHT_PART_Y);
    out.bar_drop = std::max(drop, 0.0f);
  }
  return out;
}

bool lobby_tab(Localizer loc, const char* label, bool selected, float font_size, float padding) {
  ImGui::PushFont(nullptr, font_size);
  const char* text = loc(label);
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(loc.label(label), ImVec2(size.x + padding, 64.0f));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec4 c = selected ? LOBBY_TEXT : hovered ? TAB_HOVERED : LOBBY_MUTED;
  const float x = at.x + padding * 0.5f;
  draw->AddText(ImVec2(x, at.y + (64.0f - size.y) * 0.5f), ImGui::ColorConvertFloat4ToU32(c), text);
  if (selected) {
    draw->AddRectFilled(ImVec2(x - 4.0f, at.y + 64.0f - 4.0f), ImVec2(x + size.x + 4.0f, at.y + 64.0f - 1.0f),
                        ImGui::ColorConvertFloat4ToU32(LOBBY_ACCENT), 2.0f);
  }
  ImGui::PopFont();
  return clicked;
}

bool lobby_accent_button(const char* label, ImVec2 size) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, LOBBY_ACCENT);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, LOBBY_ACCENT_HOVER);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, UI_PICKED);
  ImGui::PushStyleColor(ImGuiCol_Text, LOBBY_DARK_TEXT);
  const bool clicked = ImGui::Button(label, size);
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  return clicked;
}

bool lobby_button(Localizer loc, const char* label, ImVec2 size) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1.0f, 1.0f, 1.0f, 0.04f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1.0f, 1.0f, 1.0f, 0.10f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1.0f, 1.0f, 1.0f, 0.16f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 1.0f, 1.0f, 0.16f));
  const bool clicked = ImGui::Button(loc.label(label), size);
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  return clicked;
}

bool lobby_pill(Localizer loc, const char* label, bool selected, float pad_x) {
  const float font = ImGui::GetFontSize();
  // A label wider than the line is cut to it.
  const std::string shown = ui_fit_label(loc.label(label), ImGui::GetContentRegionAvail().x - 2.0f * pad_x);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 18.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad_x, (36.0f - font) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, selected ? 0.0f : 1.0f);
  if (selected) {
    ImGui::PushStyleColor(ImGuiCol_Button, LOBBY_ACCENT);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, LOBBY_ACCENT_HOVER);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, LOBBY_ACCENT_HOVER);
    ImGui::PushStyleColor(ImGuiCol_Text, LOBBY_DARK_TEXT);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1.0f, 1.0f, 1.0f, 0.03f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1.0f, 1.0f, 1.0f, 0.09f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1.0f, 1.0f, 1.0f, 0.14f));
    ImGui::PushStyleColor(ImGuiCol_Text, LOBBY_TEXT);
  }
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 1.0f, 1.0f, 0.14f));
  const bool clicked = ImGui::Button(shown.c_str());
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  return clicked;
}

void section_gap() {
  if (ImGui::GetCursorPosY() > ImGui::GetStyle().WindowPadding.y + 1.0f) ImGui::Dummy(ImVec2(0.0f, 18.0f));
}

void section_rule() {
  ImGui::PushStyleColor(ImGuiCol_Separator, ImVec4(0.98f, 0.36f, 0.16f, 0.35f));
  ImGui::Separator();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

void section(Localizer loc, const char* title) {
  section_gap();
  ImGui::PushFont(nullptr, 26.0f);
  // A key that ends in "##" and a sense ("Master##volume") is a word the
  // catalogue translates apart from its other senses; no language shows
  // what follows the "##".
  const char* text = loc(title);
  const char* sense = std::strstr(text, "##");
  const std::string_view shown(text, sense != nullptr ? static_cast<size_t>(sense - text) : std::strlen(text));
  ImGui::TextColored(LOBBY_ACCENT, "%s", ui_fit_text(shown, ImGui::GetContentRegionAvail().x).c_str());
  ImGui::PopFont();
  section_rule();
}

namespace {

// A notice's button, and the gap above it.
constexpr float NOTICE_BUTTON_H = 40.0f;
constexpr float NOTICE_BUTTON_GAP = 8.0f;

// The notice's text and button from the cursor down, `drop` lower.
void notice_block(Localizer loc, const char* message, const char* button, bool* clicked, ImVec4 c, float drop) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + drop);
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ui_text_wrapped(loc(message), avail, true);
  ImGui::PopStyleColor();
  if (button == nullptr) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + NOTICE_BUTTON_GAP);
  const float w = ImGui::CalcTextSize(loc(button)).x + 40.0f;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  const bool hit = lobby_button(loc, button, ImVec2(w, NOTICE_BUTTON_H));
  if (clicked != nullptr) *clicked = hit;
}

}  // namespace

void lobby_notice(Localizer loc, const char* message, const char* button, bool* clicked, ImVec4 c) {
  // The panel has no scroll bar: the notice drops only as far as leaves its
  // button inside, and one taller than the room left (a long failure in a
  // small window) scrolls in that room rather than run under the edge.
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const float block = ui_text_wrapped_size(loc(message), room.x).y +
                      (button == nullptr ? 0.0f : NOTICE_BUTTON_GAP + ImGui::GetStyle().ItemSpacing.y + NOTICE_BUTTON_H);
  if (block <= room.y) {
    notice_block(loc, message, button, clicked, c, std::min(std::max(room.y * 0.35f, 24.0f), room.y - block));
    return;
  }
  if (ImGui::BeginChild("##notice", ImVec2(0.0f, std::max(room.y, 1.0f)))) {
    notice_block(loc, message, button, clicked, c, 0.0f);
  }
  ImGui::EndChild();
}

void cell_text(float row_top, float row_height, ImVec4 c, const char* format, ...) {
  ImGui::TableNextColumn();
  if (format == nullptr) return;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, row_top + (row_height - ImGui::GetFontSize()) * 0.5f));
  // A cell's text ends in the ellipsis where its column is too narrow for
  // it, rather than being cut at the column's edge.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ui_text_fitted(c, text, ImGui::GetContentRegionAvail().x);
}

int draw_ranked_lobby(Localizer loc, const AccountState& account, RankedLobby& lobby, DemosMenu& demos,
                      const MainMenuArt& art, LobbyResult* asked, MenuResult* menu) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const bool shown = ui_begin_screen("##ranked_lobby", 1.0f);
  int action = 0;
  if (!shown) {
    ImGui::End();
    return action;
  }
  background(art);
  const float win_w = lobby_width();
  const float win_h = vp->Size.y;
  const LobbyColumn col = lobby_column(win_w);
  float bar_top = 0.0f;
  if (header_bar(loc, account, lobby, col, win_w, asked, &bar_top)) action = ACCOUNT_LOG_OUT;

  // The status line under the bar: centred in the window between Back and
  // the join button. Where that column would hold it in more rows than the
  // window leaves under a panel at its least (a failure said at length in a
  // small window), it takes the whole room between the two, at a smaller
  // size where that still takes too many rows (down to a help line's), so
  // that the page keeps Back and the status in the window. Measured first:
  // the panel leaves its rows room above the window's bottom.
  ImGuiStorage& kept = ImGui::GetCurrentWindow()->StateStorage;
  const float table_least = kept.GetFloat(panel_least_key(), 0.0f);
  kept.SetFloat(panel_least_key(), 0.0f);
  const float panel_y = PANEL_Y + bar_top;
  // The line tells of joining a server: it stands under the server list,
  // where the join began, and means nothing under the other tabs.
  const std::string status =
      lobby.tab == LOBBY_SERVERS ? localise_connection_message(loc, lobby.status) : std::string();
  float status_wrap = col.width - STATUS_SIDES;
  float status_left = (win_w - status_wrap) * 0.5f;
  float status_size = STATUS_FONT;
  float status_h = 0.0f;
  if (!status.empty()) {
    const float pad = ImGui::GetStyle().WindowPadding.y;
    const float status_room = std::max(win_h - panel_y - std::max(PANEL_LEAST_H, table_least) - PANEL_GAP - pad,
                                       BOTTOM_BUTTON_H + BOTTOM_GAP - pad);
    auto rows_h = [&](float size, float wrap) {
      ImGui::PushFont(nullptr, size);
      const float h = ui_text_wrapped_size(status, wrap).y;
      ImGui::PopFont();
      return h;
    };
    if (ui_widest_word(status, status_size) > status_wrap ||
        status_drop(rows_h(status_size, status_wrap)) + rows_h(status_size, status_wrap) > status_room) {
      status_left = col.margin + BACK_W + BOTTOM_BUTTON_GAP;
      status_wrap = col.width - BACK_W - BOTTOM_BUTTON_GAP -
                    (lobby.tab == LOBBY_SERVERS ? MAIN_BUTTON_W + BOTTOM_BUTTON_GAP : 0.0f);
      const float widest = ui_widest_word(status, status_size);
      if (widest > status_wrap) status_size = std::max(std::floor(status_size * status_wrap / widest), STATUS_FONT_LEAST);
      while (status_size > STATUS_FONT_LEAST && status_drop(rows_h(status_size, status_wrap)) +
                                                        rows_h(status_size, status_wrap) > status_room) {
        status_size -= 1.0f;
      }
    }
    status_h = rows_h(status_size, status_wrap);
  }
  const float below = std::max(PANEL_GAP + BOTTOM_BUTTON_H + BOTTOM_GAP,
                               PANEL_GAP + status_drop(status_h) + status_h + ImGui::GetStyle().WindowPadding.y);

  // The panel: what the window leaves it, and at least what the tab's table
  // asked for in the last frame (lobby_table_height); a tab without one asks
  // nothing.
  const float panel_h = std::max({win_h - panel_y - below, PANEL_LEAST_H, table_least});
  ImGui::SetCursorPos(ImVec2(col.margin, panel_y));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 14.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28.0f, 24.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, LOBBY_PANEL);
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 1.0f, 1.0f, 0.07f));
  if (ImGui::BeginChild("##lobby_panel", ImVec2(col.width, panel_h),
                        ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::PushFont(nullptr, 23.0f);
    switch (lobby.tab) {
      case LOBBY_SERVERS:
        servers_tab(loc, lobby, asked);
        break;
      case LOBBY_LEADERBOARD:
        lobby_leaderboard(loc, account, lobby, asked);
        break;
      case LOBBY_MATCHES:
        lobby_matches(loc, lobby, asked);
        break;
      case LOBBY_PROFILE:
        lobby_profile(loc, lobby, asked);
        break;
      case LOBBY_DEMOS:
        lobby_demos(loc, demos, menu);
        break;
      default:
        break;
    }
    ImGui::PopFont();
  } else {
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
  }
  ImGui::EndChild();

  const float bar_y = panel_y + panel_h + PANEL_GAP;
  ImGui::PushFont(nullptr, BOTTOM_FONT);
  ImGui::SetCursorPos(ImVec2(col.margin, bar_y));
  if (lobby_button(loc, "Back", ImVec2(BACK_W, BOTTOM_BUTTON_H))) action = ACCOUNT_BACK;
  if (lobby.tab == LOBBY_SERVERS) {
    const BrowserServer* row = selected_row(lobby);
    ImGui::SetCursorPos(ImVec2(col.margin + col.width - MAIN_BUTTON_W, bar_y));
    ImGui::BeginDisabled(lobby.busy || row == nullptr || !lobby_can_join(*row));
    const std::string join = std::string(loc(lobby.busy ? "Joining..." : "Join")) + "###join";
    if (lobby_accent_button(join.c_str(), ImVec2(MAIN_BUTTON_W, BOTTOM_BUTTON_H)) && row != nullptr) {
      asked->code = LOBBY_JOIN;
      asked->address = row->entry.address;
      asked->name = row->entry.name;
    }
    ImGui::EndDisabled();
  }
  if (lobby.tab == LOBBY_DEMOS) {
    lobby_demo_buttons(loc, demos, col.margin + BACK_W + BOTTOM_BUTTON_GAP, col.margin + col.width, bar_y, menu);
  }
  ImGui::PopFont();
  if (!status.empty()) {
    ImGui::PushFont(nullptr, status_size);
    ImGui::SetCursorPos(ImVec2(status_left, bar_y + status_drop(status_h)));
    ImGui::PushStyleColor(ImGuiCol_Text, lobby.status_failed ? FORM_ERROR : LOBBY_MUTED);
    ui_text_wrapped(status, status_wrap, true);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::End();
  return action;
}

}  // namespace qm
