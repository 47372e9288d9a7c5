// The front end's screens as the game draws them today: main menu, New Game,
// pause and character menus and the chat line. Each draws one Dear ImGui
// window and returns what the player chose; the application carries it out.
//
//   ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");  // once, after CreateContext
//   each frame, inside the Dear ImGui frame:
//     MenuResult r = main_menu_draw(loc, version_text);
//     if (r.action == MENU_NEW_GAME) ...
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/localizer.h"
#include "session/map_entry.h"

namespace qm {

enum MenuAction : int32_t {
  MENU_NONE = 0,
  MENU_NEW_GAME = 1,   // main menu: to the New Game screen
  MENU_EXIT = 2,       // quit the game
  MENU_BACK = 3,       // New Game: back to the main menu
  MENU_START = 4,      // New Game: start the selected map
  MENU_RESUME = 5,     // pause menu: back into the game
  MENU_MAIN_MENU = 6,  // pause menu: leave the map
  MENU_CLOSE = 7,      // character menu: close it
  MENU_CHAT_SEND = 8,  // chat line: Enter
  MENU_CHAT_DROP = 9,  // chat line: ESC
};

struct MenuResult {
  int32_t action = MENU_NONE;
};

// Bytes of the chat input, the terminating NUL included.
constexpr int CHAT_INPUT_BYTES = 128;

// The character menu's settings screen key capture as the frame loop sees it.
struct SettingsMenu {
  int32_t capture_row = -1;   // the bind row being edited, -1 none
  int32_t captured_key = -1;  // -1 waiting, -2 cancelled, else a key code
};

// Menu pictures (none are loaded yet); freeing them is safe at any time.
struct Portraits {
  bool loaded = false;
};
void portraits_free(Portraits& portraits);
void ui_image_free(void*& texture);

// No ini or log file, the font (Dear ImGui's own when the file does not load),
// the dark style and the game's sizes and colours.
void ui_apply_style(const std::string& font_path);

MenuResult main_menu_draw(Localizer loc, const std::string& version_text);
// Lists the maps by title; `selected` holds the chosen map's name (the first
// map when it names none).
MenuResult new_game_draw(Localizer loc, std::span<const MapEntry> maps, std::string& selected);
MenuResult pause_menu_draw(Localizer loc);
MenuResult character_menu_draw(Localizer loc);
// The chat input line; `focus` gives it the keyboard at this draw and clears.
MenuResult chat_line_draw(Localizer loc, char (&text)[CHAT_INPUT_BYTES], bool team, bool& focus);

}  // namespace qm
