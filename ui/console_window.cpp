#include "ui/console_window.h"

namespace qm {

void console_open(ConsoleUi& ui) {
  ui.open = true;
  ui.focus_input = true;
}

}  // namespace qm

// Builds without Dear ImGui have no windows to draw; the console is left out.
#if __has_include("imgui.h")

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/command.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ui_style.h"

namespace qm {

constexpr float CONSOLE_HEIGHT = 0.45f;  // of the screen
constexpr float CONSOLE_ALPHA = 0.92f;
constexpr float CONSOLE_FONT_SIZE = 16.0f;
constexpr float INPUT_GAP = 4.0f;  // pixels between the log and the input line

namespace {

int history_callback(ImGuiInputTextCallbackData* data) {
  auto& ui = *static_cast<ConsoleUi*>(data->UserData);
  if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory || ui.history.empty()) return 0;
  const int32_t last = static_cast<int32_t>(ui.history.size()) - 1;
  if (data->EventKey == ImGuiKey_UpArrow) {
    if (ui.history_pos == -1) {
      ui.history_pos = last;
    } else if (ui.history_pos > 0) {
      ui.history_pos -= 1;
    }
  } else if (data->EventKey == ImGuiKey_DownArrow) {
    // Down past the newest line leaves an empty input to type into.
    if (ui.history_pos == -1 || ui.history_pos >= last) {
      ui.history_pos = -1;
    } else {
      ui.history_pos += 1;
    }
  } else {
    return 0;
  }
  data->DeleteChars(0, data->BufTextLen);
  if (ui.history_pos != -1) data->InsertChars(0, ui.history[static_cast<size_t>(ui.history_pos)].c_str());
  return 0;
}

// The field the console took the keyboard from has it again: asked for in
// the first frame after the console closed, as if the player had tabbed to
// it, and given in the next, where the field would select its whole text on
// taking the keyboard: the cursor goes after it instead, so that typing goes
// on where it stopped. A field no longer drawn is let go.
void give_keyboard_back(ConsoleUi& ui, ImGuiContext& g) {
  const ImGuiID id = ui.keyboard_before;
  if (id == 0) return;
  if (g.NavActivateId == id) {
    ui.keyboard_before = 0;
    if (g.ActiveId == id) {
      if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) state->ReloadUserBufAndMoveToEnd();
    }
    return;
  }
  ImGui::ActivateItemByID(id);
  g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
}

// Brings ui.wrapped in step with the log at `room` pixels in the current
// font: the lines gone from its front dropped, the new ones wrapped. Lines
// put in the log other than through console_print have no number that
// tells them apart: then every line is wrapped anew, as when the width or
// the font changed.
void wrapped_follow_log(ConsoleUi& ui, const CommandSystem& cs, float room) {
  const size_t n = cs.log.size();
  const bool numbered = cs.log_added >= n;
  const uint64_t first = numbered ? cs.log_added - n : 0;
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  bool anew = !numbered || room != ui.wrapped_room || size != ui.wrapped_size || font != ui.wrapped_font;
  while (!anew && !ui.wrapped.empty() && ui.wrapped_from < first) {
    ui.wrapped.pop_front();
    ++ui.wrapped_from;
  }
  if (ui.wrapped.empty()) ui.wrapped_from = first;
  anew = anew || ui.wrapped_from != first || ui.wrapped.size() > n;
  for (size_t i = 0; i < ui.wrapped.size() && !anew; ++i) {
    anew = ui.wrapped[i].data != cs.log[i].data() || ui.wrapped[i].size != cs.log[i].size();
  }
  if (anew) {
    ui.wrapped.clear();
    ui.wrapped_from = first;
    ui.wrapped_room = room;
    ui.wrapped_size = size;
    ui.wrapped_font = font;
  }
  for (size_t i = ui.wrapped.size(); i < n; ++i) {
    const std::string& line = cs.log[i];
    ConsoleWrapped& w = ui.wrapped.emplace_back();
    w.data = line.data();
    w.size = line.size();
    ui_text_rows(line, room, [&](size_t begin, size_t end) {
      w.rows.push_back(ConsoleRow{begin, end});
      w.widest = std::max(w.widest, font->CalcTextSizeA(size, FLT_MAX, 0.0f, line.data() + begin, line.data() + end).x);
    });
    ++ui.lines_wrapped;
  }
}

// The log's lines as ui_text_wrapped draws them, each one item, but from
// the rows kept for them: a line out of view costs its item alone, one in
// view the rows it shows.
void draw_log(ConsoleUi& ui, const CommandSystem& cs) {
  wrapped_follow_log(ui, cs, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  for (size_t i = 0; i < cs.log.size(); ++i) {
    const std::string& line = cs.log[i];
    const ConsoleWrapped& w = ui.wrapped[i];
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // An empty line takes a row's height, as any text does.
    const size_t rows = std::max<size_t>(w.rows.size(), 1);
    const ImRect bb(pos, ImVec2(pos.x + w.widest, pos.y + size * static_cast<float>(rows)));
    ImGui::ItemSize(bb.GetSize(), 0.0f);
    if (!ImGui::ItemAdd(bb, 0)) continue;
    const float above = std::floor((window->ClipRect.Min.y - pos.y) / size);
    const float below = std::ceil((window->ClipRect.Max.y - pos.y) / size);
    const size_t from = above > 0.0f ? static_cast<size_t>(above) : 0;
    const size_t to = std::min(w.rows.size(), below > 0.0f ? static_cast<size_t>(below) : size_t{0});
    for (size_t r = from; r < to; ++r) {
      window->DrawList->AddText(font, size, ImVec2(pos.x, pos.y + size * static_cast<float>(r)), colour,
                                line.data() + w.rows[r].begin, line.data() + w.rows[r].end);
    }
    if (GImGui->LogEnabled) ImGui::LogRenderedText(&pos, line.data(), line.data() + line.size());
  }
}

}  // namespace

bool draw_console(ConsoleUi& ui, CommandSystem& cs) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!ui.open) {
    give_keyboard_back(ui, g);
    return false;
  }
  // Read before the console's window takes the focus as it appears, which
  // lets go of the field the player was typing into.
  if (ui.focus_input && g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId && g.ActiveIdWindow) {
    const ImGuiWindow* console = ImGui::FindWindowByName("##console");
    if (!console || g.ActiveIdWindow->RootWindow != console) ui.keyboard_before = g.ActiveId;
  }

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, viewport->Size.y * CONSOLE_HEIGHT));
  ImGui::SetNextWindowBgAlpha(CONSOLE_ALPHA);
  const ImGuiWindowFlags window_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  ImGui::Begin("##console", nullptr, window_flags);

  const float input_height = ImGui::GetFrameHeightWithSpacing() + INPUT_GAP;
  if (ImGui::BeginChild("##console_log", ImVec2(0.0f, -input_height))) {
    ImGui::PushFont(nullptr, CONSOLE_FONT_SIZE);
    // Read before the lines move it: where the reader left the view.
    const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    // Lines wrap at the window's edge: the console prints paths and the
    // commands that follow them, and a line cut there shows no sign that it
    // goes on.
    draw_log(ui, cs);
    // Follow new lines. A full log keeps its count while lines scroll
    // through it. A view at the bottom follows too: wrapped rows grow taller
    // a frame later when the scroll bar their lines bring narrows them.
    if (cs.log.size() != ui.seen_lines || at_bottom) {
      ImGui::SetScrollHereY(1.0f);
      ui.seen_lines = cs.log.size();
    }
    ImGui::PopFont();
  }
  ImGui::EndChild();

  ImGui::SetNextItemWidth(-1.0f);
  if (ui.focus_input) {
    ImGui::SetKeyboardFocusHere();
    ui.focus_input = false;
  }
  const ImGuiInputTextFlags input_flags =
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory;
  bool entered = false;
  // The line keeps the keyboard through Enter: a field given the keyboard
  // again would drop what is typed in the frame it gets it, and a player
  // types the next line at once.
  ImGuiIO& io = ImGui::GetIO();
  const bool keep_active = io.ConfigInputTextEnterKeepActive;
  io.ConfigInputTextEnterKeepActive = true;
  const bool submitted =
      ImGui::InputText("##console_input", ui.input, sizeof ui.input, input_flags, history_callback, &ui);
  io.ConfigInputTextEnterKeepActive = keep_active;
  // A line can change the screen ("disconnect" goes back to the main menu),
  // and the screen's window takes the focus as it appears, a frame later.
  // The line keeps the keyboard through that: let go, it would leave the
  // next keys to no one and write the line it held back into `input` after
  // Enter cleared it. A click on another widget still takes the keyboard.
  if (ImGui::IsItemActive()) ImGui::GetCurrentContext()->ActiveIdNoClearOnFocusLoss = true;
  if (submitted) {
    const std::string line = ui.input;
    ui.input[0] = '\0';
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) state->ReloadUserBufAndMoveToEnd();
    // Should the field have let go anyway, take it back for the next line.
    if (!ImGui::IsItemActive()) ui.focus_input = true;
    if (!line.empty()) {
      console_print(cs, "] " + line);
      ui.history.push_back(line);
      ui.history_pos = -1;
      command_execute(cs, line);
      entered = true;
    }
  }

  ImGui::End();
  return entered;
}

}  // namespace qm

#endif
