#include "ui/menus.h"

#include <SDL3/SDL_iostream.h>

#include "imgui.h"

namespace qm {

namespace {

// The front-end palette.
const ImVec4 ACCENT(0.98f, 0.36f, 0.16f, 1.0f);
const ImVec4 ACCENT_HOVER(1.00f, 0.47f, 0.27f, 1.0f);
const ImVec4 ACCENT_PRESSED(0.85f, 0.28f, 0.10f, 1.0f);
const ImVec4 TITLE_TEXT(0.92f, 0.92f, 0.94f, 1.0f);
constexpr float FONT_SIZE = 20.0f;
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;

// A centred panel of buttons; returns whether it is open this frame.
bool begin_panel(const char* id) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  return ImGui::Begin(id, nullptr, PANEL_FLAGS);
}

bool wide_button(const char* label) { return ImGui::Button(label, ImVec2(280.0f, 0.0f)); }

void title(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, TITLE_TEXT);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::Separator();
}

}  // namespace

void portraits_free(Portraits& portraits) { portraits = Portraits{}; }

void ui_image_free(void*& texture) { texture = nullptr; }

void ui_apply_style(const std::string& font_path) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Checked first: the font loader would assert on a file that isn't there.
  ImFont* font = nullptr;
  if (SDL_IOStream* probe = SDL_IOFromFile(font_path.c_str(), "rb")) {
    SDL_CloseIO(probe);
    font = io.Fonts->AddFontFromFileTTF(font_path.c_str(), FONT_SIZE);
  }
  if (!font) {
    ImFontConfig config;
    config.SizePixels = FONT_SIZE;
    io.Fonts->AddFontDefault(&config);
  }
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 6.0f;
  style.FrameRounding = 4.0f;
  style.WindowPadding = ImVec2(18.0f, 18.0f);
  style.FramePadding = ImVec2(12.0f, 8.0f);
  style.ItemSpacing = ImVec2(10.0f, 10.0f);
  style.Colors[ImGuiCol_Button] = ACCENT;
  style.Colors[ImGuiCol_ButtonHovered] = ACCENT_HOVER;
  style.Colors[ImGuiCol_ButtonActive] = ACCENT_PRESSED;
  style.Colors[ImGuiCol_Header] = ACCENT_PRESSED;
  style.Colors[ImGuiCol_HeaderHovered] = ACCENT_HOVER;
  style.Colors[ImGuiCol_HeaderActive] = ACCENT;
}

MenuResult main_menu_draw(Localizer loc, const std::string& version_text) {
  MenuResult r;
  if (begin_panel("##main_menu")) {
    title("QUELLMAR");
    if (wide_button(loc.label("New Game"))) r.action = MENU_NEW_GAME;
    if (wide_button(loc.label("Exit"))) r.action = MENU_EXIT;
    ImGui::TextDisabled("%s", version_text.c_str());
  }
  ImGui::End();
  return r;
}

MenuResult new_game_draw(Localizer loc, std::span<const MapEntry> maps, std::string& selected) {
  MenuResult r;
  bool known = false;
  for (const MapEntry& m : maps) known = known || m.name == selected;
  if (!known) selected = maps.empty() ? std::string() : maps.front().name;
  if (begin_panel("##new_game")) {
    title(loc("New Game"));
    if (maps.empty()) ImGui::TextUnformatted(loc("No maps are installed."));
    for (const MapEntry& m : maps) {
      if (ImGui::Selectable((m.title + "##" + m.name).c_str(), m.name == selected, 0, ImVec2(280.0f, 0.0f))) {
        selected = m.name;
      }
    }
    ImGui::Separator();
    ImGui::BeginDisabled(maps.empty());
    if (ImGui::Button(loc.label("Start"), ImVec2(135.0f, 0.0f))) r.action = MENU_START;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(loc.label("Back"), ImVec2(135.0f, 0.0f))) r.action = MENU_BACK;
  }
  ImGui::End();
  return r;
}

MenuResult pause_menu_draw(Localizer loc) {
  MenuResult r;
  if (begin_panel("##pause_menu")) {
    title(loc("Paused"));
    if (wide_button(loc.label("Resume"))) r.action = MENU_RESUME;
    if (wide_button(loc.label("Main menu"))) r.action = MENU_MAIN_MENU;
    if (wide_button(loc.label("Exit"))) r.action = MENU_EXIT;
  }
  ImGui::End();
  return r;
}

MenuResult character_menu_draw(Localizer loc) {
  MenuResult r;
  if (begin_panel("##character_menu")) {
    title(loc("Characters"));
    ImGui::TextUnformatted(loc("Choosing a body for each side comes later."));
    if (wide_button(loc.label("Close"))) r.action = MENU_CLOSE;
  }
  ImGui::End();
  return r;
}

MenuResult chat_line_draw(Localizer loc, char (&text)[CHAT_INPUT_BYTES], bool team, bool& focus) {
  MenuResult r;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(16.0f, display.y * 0.7f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.4f, 0.0f), ImGuiCond_Always);
  if (ImGui::Begin("##chat_line", nullptr, PANEL_FLAGS & ~ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(team ? loc("Say to your side:") : loc("Say:"));
    ImGui::SameLine();
    if (focus) {
      ImGui::SetKeyboardFocusHere();
      focus = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText("##chat_text", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue)) {
      r.action = MENU_CHAT_SEND;
    } else if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGuiKey_Escape)) {
      r.action = MENU_CHAT_DROP;
    }
  }
  ImGui::End();
  return r;
}

}  // namespace qm
