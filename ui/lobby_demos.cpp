// The lobby's Demos tab: the demos on this computer, the recording and
// watching guide, and the bottom bar's Open folder, Delete and Play.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "ui/ranked_lobby.h"

namespace qm {

namespace {

bool valid(const DemosMenu& demos) {
  return demos.selection >= 0 && demos.selection < static_cast<int32_t>(demos.rows.size());
}

// The guide's texts name keys and menu paths: they wrap by the game's rule,
// which keeps each key with its word.
void guide_text(const ImVec4& colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ui_text_wrapped(text);
  ImGui::PopStyleColor();
}

void guide(Localizer loc, DemosMenu& demos, MenuResult* menu) {
  guide_text(LOBBY_ACCENT, loc("Recording"));
  bool on = demos.autorecord;
  if (ui_wrapped_checkbox(loc.label("Record every online game"), &on)) {
    menu->action = DEMOS_SET_CVAR;
    menu->text = "cl_demo_autorecord";
    menu->text2 = on ? "1" : "0";
    menu->save = true;
  }
  const std::string key = demos.record_key.empty()
                              ? std::string(loc("the record key (Settings > Keyboard: none set)"))
                              : demos.record_key;
  guide_text(LOBBY_MUTED, std::string(loc("In a game, ")) + key +
                              loc(" starts and stops a recording of your own; its demo is kept until you delete it. "
                                  "Automatic ones: the newest are kept (Settings > Demos)."));
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  guide_text(LOBBY_ACCENT, loc("Watching"));
  guide_text(LOBBY_MUTED,
             loc("Pick a demo and Play (or double-click it). You see what you saw; dead, whom you watched."));
  const char* const keys[] = {"Space  pause",
                              "Left / Right  10 s back / forward",
                              "Up / Down  faster / slower",
                              "C  camera     TAB  scoreboard",
                              "F  free camera (WASD, Shift fast)",
                              "E / Q  free camera up / down",
                              "Clicks  follow a player     H  player's view, hide all",
                              "ESC  menu (leave)"};
  for (const char* line : keys) guide_text(LOBBY_TEXT, loc(line));
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  guide_text(LOBBY_FAINT,
             loc("Online games and New Game. About 30 MB a 30-minute match, on this computer only: no upload."));
}

// The bottom bar's buttons share `room` by what their labels need (the
// label and the frame's padding). While the row holds them all, each is as
// wide as it is made, or as its label needs where that is more; in a
// narrower row each gives up alike a share of what it has beyond its label;
// and where even the labels don't fit, the shortest stay whole and the
// others are cut to one width, so that no label is cut while a button
// beside it has room it doesn't need.
void demo_button_widths(Localizer loc, const char* const labels[3], float room, float widths[3]) {
  const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
  float need[3];
  float need_sum = 0.0f;
  float want_sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    need[i] = ImGui::CalcTextSize(loc(labels[i])).x + padding;
    widths[i] = std::max(widths[i], need[i]);
    need_sum += need[i];
    want_sum += widths[i];
  }
  if (want_sum <= room) return;
  if (need_sum <= room) {
    const float kept = (room - need_sum) / (want_sum - need_sum);
    for (int i = 0; i < 3; ++i) widths[i] = std::floor(need[i] + (widths[i] - need[i]) * kept);
    return;
  }
  // The labels from the shortest: each stays whole while it needs no more
  // than an even share of what the ones before it left.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return need[a] < need[b]; });
  float left = std::max(room, 0.0f);
  int k = 0;
  for (; k < 3 && need[order[k]] <= left / static_cast<float>(3 - k); ++k) {
    widths[order[k]] = need[order[k]];
    left -= need[order[k]];
  }
  for (int j = k; j < 3; ++j) widths[order[j]] = std::floor(left / static_cast<float>(3 - k));
}

}  // namespace

void lobby_demos(Localizer loc, DemosMenu& demos, MenuResult* menu) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float g = std::min(0.36f * avail, 380.0f);
  if (ImGui::BeginChild("##demo_list", ImVec2(avail - g - 28.0f, 0.0f))) {
    if (demos.rows.empty()) {
      lobby_notice(loc,
                   "No demos yet. Play online: every game is recorded while \"Record every online game\" is on (or "
                   "press the record key in a game).",
                   nullptr, nullptr, LOBBY_MUTED);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float font = ImGui::GetFontSize();
    for (int32_t i = 0; i < static_cast<int32_t>(demos.rows.size()); ++i) {
      const DemoRow& row = demos.rows[i];
      ImGui::PushID(i);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float w = ImGui::GetContentRegionAvail().x;
      if (ImGui::InvisibleButton("##row", ImVec2(w, 62.0f))) {
        if (demos.selection != i) demos.delete_armed = false;
        demos.selection = i;
      }
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && row.playable) {
        menu->action = DEMOS_PLAY;
        menu->text = row.name;
      }
      const bool hovered = ImGui::IsItemHovered();
      const ImU32 fill = demos.selection == i ? ImGui::ColorConvertFloat4ToU32(ImVec4(0.98f, 0.36f, 0.16f, 0.18f))
                         : hovered           ? IM_COL32(255, 255, 255, 12)
                                             : IM_COL32(255, 255, 255, 5);
      draw->AddRectFilled(at, ImVec2(at.x + w, at.y + 62.0f), fill, 10.0f);
      const ImVec2 after = ImGui::GetCursorScreenPos();
      // Texts stay 16 px inside the row on both sides; what doesn't fit ends
      // in the ellipsis, the "auto" mark kept whole after the title.
      const float inner = w - 32.0f;
      const char* mark = loc("auto");
      const float mark_w = row.automatic ? 12.0f + ImGui::CalcTextSize(mark).x : 0.0f;
      ImGui::SetCursorScreenPos(ImVec2(at.x + 16.0f, at.y + 9.0f));
      ui_text_fitted(row.playable ? LOBBY_TEXT : LOBBY_FAINT, row.title, inner - mark_w);
      if (row.automatic) {
        ImGui::SameLine(0.0f, 12.0f);
        ImGui::TextColored(LOBBY_FAINT, "%s", mark);
      }
      ImGui::SetCursorScreenPos(ImVec2(at.x + 16.0f, at.y + 53.0f - font));
      ui_text_fitted(row.playable ? LOBBY_MUTED : LOBBY_LOSS, row.detail, inner);
      ImGui::SetCursorScreenPos(ImVec2(after.x, after.y + 4.0f - ImGui::GetStyle().ItemSpacing.y));
      ImGui::Dummy(ImVec2(0.0f, 0.0f));
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::SameLine(0.0f, 28.0f);
  if (ImGui::BeginChild("##demo_guide", ImVec2(g, 0.0f))) guide(loc, demos, menu);
  ImGui::EndChild();
}

void lobby_demo_buttons(Localizer loc, DemosMenu& demos, float x, float right, float y, MenuResult* menu) {
  const bool selected = valid(demos);
  const bool armed = demos.delete_armed;
  const char* const labels[3] = {"Open folder", armed ? "Delete? Click again" : "Delete", "Play"};
  float widths[3] = {200.0f, armed ? 260.0f : 160.0f, 220.0f};
  demo_button_widths(loc, labels, right - x - 2.0f * 16.0f, widths);
  ImGui::SetCursorPos(ImVec2(x, y));
  const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
  if (lobby_button(loc, ui_fit_label(loc.label(labels[0]), widths[0] - padding).c_str(), ImVec2(widths[0], 52.0f))) {
    menu->action = DEMOS_FOLDER;
  }
  ImGui::SetCursorPos(ImVec2(x + widths[0] + 16.0f, y));
  ImGui::BeginDisabled(!selected);
  const std::string label = ui_fit_text(loc(labels[1]), widths[1] - padding) + "###delete";
  if (lobby_button(loc, label.c_str(), ImVec2(widths[1], 52.0f)) && selected) {
    if (armed) {
      menu->action = DEMOS_DELETE;
      menu->text = demos.rows[demos.selection].name;
      demos.delete_armed = false;
    } else {
      demos.delete_armed = true;
    }
  }
  ImGui::EndDisabled();
  ImGui::SetCursorPos(ImVec2(right - widths[2], y));
  ImGui::BeginDisabled(!selected || !demos.rows[demos.selection].playable);
  const std::string play = ui_fit_text(loc(labels[2]), widths[2] - padding) + "###play";
  if (lobby_accent_button(play.c_str(), ImVec2(widths[2], 52.0f)) && selected) {
    menu->action = DEMOS_PLAY;
    menu->text = demos.rows[demos.selection].name;
  }
  ImGui::EndDisabled();
}

}  // namespace qm
