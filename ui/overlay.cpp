/*
 * Draws what stands over a running game besides the HUD: the demo bar, the blinking REC mark and
 * the chat input line. The demo bar is a Dear ImGui window whose first line demo_bar_line writes
 * into a stack buffer each frame. The REC mark is only shapes on a draw list. The chat line is a
 * window at an OverlayPlace that reports Enter. Nothing is kept between frames: the blink follows
 * the clock passed in, and the focus request lives in the caller's flag.
 */
#include "ui/overlay.h"

#include <algorithm>
#include <cstdio>

#include "imgui.h"
#include "imgui_internal.h"
#include "session/hud_blocks.h"

namespace qm {

namespace {

const ImVec4 DEMO_LINE(1.0f, 0.62f, 0.25f, 1.0f);
const ImVec4 DEMO_HELP(0.75f, 0.76f, 0.80f, 1.0f);

}  // namespace

void demo_bar_line(Localizer loc, const DemoBarState& bar, char* out, size_t size) {
  // A null buffer or a zero size writes nothing.
  if (!out || size == 0) return;
  // Whole seconds, truncated: 125.9 seconds shows as 2:05.
  const int t = static_cast<int>(bar.time);
  const int len = static_cast<int>(bar.length);
  // Below real time two significant digits tell the slow speeds apart; from
  // real time up whole factors are all there is to read.
  char speed[16];
  // For example, 0.25 gives "x0.25" and 2.0 gives "x2".
  std::snprintf(speed, sizeof speed, bar.speed < 1.0f ? "x%.2g" : "x%.0f", static_cast<double>(bar.speed));
  char round[48] = "";
  // A round of 0 leaves this part empty, so the line shows no round.
  if (bar.round >= 1) std::snprintf(round, sizeof round, "%s%u   ", loc("round "), bar.round);
  const char* state = bar.done ? loc("end") : bar.paused ? loc("paused") : "";
  // Output is capped at 200 bytes even when `size` is larger, so at most 199 characters are
  // written.
  std::snprintf(out, std::min<size_t>(size, 200), loc("DEMO  %d:%02d / %d:%02d   %s%s   %s"), t / 60, t % 60,
                len / 60, len % 60, round, speed, state);
}

void draw_demo_bar(Localizer loc, float s, const DemoBarState& bar) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot (0.5, 1) puts the window's bottom centre 10*s pixels above the viewport's bottom.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y - 10.0f * s), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.55f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  // Begin's result only decides whether to draw; End is still called below in either case.
  const bool shown = ImGui::Begin("##demo_bar", nullptr, flags);
  // Under every other window, as the HUD it belongs with: the menus and
  // screens over the game cover the full view without being brought to the
  // front, so a bar's window newer than theirs would lie over them.
  ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  if (shown) {
    ImGui::PushFont(nullptr, 20.0f * s);
    char line[200];
    demo_bar_line(loc, bar, line, sizeof line);
    ImGui::TextColored(DEMO_LINE, "%s", line);
    // ESC opens the pause menu, whose "Main menu" leaves the demo.
    ImGui::TextColored(DEMO_HELP, "%s", loc(DEMO_BAR_KEYS));
    ImGui::TextColored(DEMO_HELP, "%s", loc(DEMO_BAR_CAMERA));
    ImGui::PopFont();
  }
  ImGui::End();
}

void draw_rec_mark(Localizer loc, const OverlayPlace& mark, uint64_t now_ns, bool over_windows) {
  // The foreground list draws over every window, the background list under them all.
  ImDrawList* draw = over_windows ? ImGui::GetForegroundDrawList() : ImGui::GetBackgroundDrawList();
  const float s = mark.scale;
  const ImVec2 corner(mark.left, mark.top);
  // This counts half seconds, so the dot is lit for 0.5 s and dark for 0.5 s.
  const bool lit = (now_ns / 500'000'000u) % 2 == 0;
  draw->AddCircleFilled(ImVec2(corner.x + 7.0f * s, corner.y + 9.0f * s), 6.0f * s,
                        lit ? IM_COL32(235, 50, 45, 255) : IM_COL32(120, 30, 28, 255));
  draw->AddText(nullptr, 20.0f * s, ImVec2(corner.x + 20.0f * s, corner.y), IM_COL32(240, 240, 242, 230), loc("REC"));
}

bool draw_chat_input(Localizer loc, const OverlayPlace& place, bool team, char* text, size_t size, bool* focus) {
  const float s = place.scale;
  ImGui::SetNextWindowPos(ImVec2(place.left, place.top), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  // A height of 0 with AlwaysAutoResize lets the height follow the content, while the width spans
  // place.left to place.right.
  ImGui::SetNextWindowSize(ImVec2(place.right - place.left, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.55f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  bool entered = false;
  if (ImGui::Begin("##chat_input", nullptr, flags)) {
    ImGui::PushFont(nullptr, 20.0f * s);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(team ? loc("Say (team):") : loc("Say:"));
    ImGui::SameLine();
    // Focus is requested before the input so that it applies to that item; the flag is cleared so
    // the request is made only once.
    if (*focus) {
      ImGui::SetKeyboardFocusHere();
      *focus = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    // EnterReturnsTrue makes this true only in the frame Enter is pressed, not on each edit; when
    // Begin fails it stays false.
    entered = ImGui::InputText("##say", text, size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopFont();
  }
  ImGui::End();
  return entered;
}

}  // namespace qm
