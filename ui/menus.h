// The front end's screens: main menu, New Game, and the pause and character
// menus drawn over a running game. Each draws one full-viewport Dear ImGui window and
// returns what the player chose as a MenuResult; draw_ui carries it out.
//
//   MenuResult r = draw_main_menu(loc, version_text, art, view, blocks);
//   if (r.action == MENU_NEW_GAME) ...
//
// Main thread only, inside a Dear ImGui frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/localizer.h"
#include "online/update_view.h"
#include "session/map_entry.h"
#include "ui/settings_model.h"
#include "ui/ui_style.h"

namespace qm {

// One code space for every screen.
enum MenuAction : int32_t {
  MENU_NONE = 0,
  MENU_NEW_GAME = 1,         // main menu: to New Game
  MENU_RANKED = 2,           // main menu: Ranked & PvP
  MENU_START = 6,            // New Game: start map `index`
  MENU_BACK = 7,             // New Game: back; character menu: close
  MENU_RESUME = 8,           // pause menu
  MENU_MAIN_MENU = 9,        // pause menu: leave the map
  MENU_SETTINGS = 10,        // main and pause menu
  MENU_PICK_LOOK = 15,       // character menu: card `value`
  // 30 to 32: the main menu's update button (online/update_view.h)
  MENU_EXIT = 33,            // main and pause menu
};

struct MenuResult {
  int32_t action = MENU_NONE;
  int32_t index = -1;
  float value = 0.0f;
  std::string text;
  int32_t key = -1;
  int32_t key2 = -1;
  int32_t sound = -1;
  std::string text2;
  bool save = false;
  bool restart = false;
  std::vector<const char*> names;  // borrowed from the screen's static tables
};

// Bytes of the chat input, the terminating NUL included.
constexpr int CHAT_INPUT_BYTES = 128;

// What the character menu shows, filled by the front end for one frame.
struct CharacterMenuLooks {
  int32_t troll_female = 0;  // the chosen look per side, 0/1
  int32_t hunter_female = 0;
  int32_t wearing_troll_female = 0;  // the body worn now per side, 0/1
  int32_t wearing_hunter_female = 0;
  bool in_match = false;
  int32_t colorblind = 0;
  std::array<ImTextureRef, 4> portraits{};
  std::array<bool, 4> has_portrait{};
  // The height, in the window, the menu stands below: the bottom of the
  // HUD's parts at the top of the screen (the round panel), 0 for none.
  float top = 0.0f;
};

// The cards' names in card order: male troll, female troll, male hunter,
// female hunter.
inline constexpr std::array<const char*, 4> CHARACTER_NAMES = {"Grimlo", "Elka", "Ludwin", "Zetta"};

// New Game's edit state for one frame.
struct NewGameSetup {
  int32_t map = -1;  // index into the map list, -1 when there is none
  int32_t side = 0;  // 1 Trolls, 2 Hunters, else neither
  int32_t troll_bots = 0;
  int32_t hunter_bots = 0;
};

// Where the main menu's buttons stand in a viewport of height `h`: the top of
// New Game, Ranked & PvP, Settings and Exit; all are 58 high.
float main_menu_button_y(float viewport_h, int row);
constexpr float MAIN_MENU_BUTTON_H = 58.0f;
// The size of the four buttons' labels, where they fit.
constexpr float MAIN_MENU_FONT = 26.0f;

// The two buttons that need a game are disabled while `blocks` is set.
MenuResult draw_main_menu(Localizer loc, const std::string& version, const MainMenuArt& art,
                          const UpdateView& view, bool blocks);
// Edits `setup` in place; Start reports the setup's map as `index`.
MenuResult draw_new_game(Localizer loc, std::span<const MapEntry> maps, NewGameSetup& setup);
MenuResult draw_pause_menu(Localizer loc, const std::string& map_name);
// The character cards' height in a window of height `window_h` whose row of
// cards may take `row_room` pixels across: 0.36 of the height within
// 130..320, less where four cards that wide and the gaps between them would
// be wider than the room. The width is 5/6 of it.
float character_card_height(float row_room, float window_h);
// `side` is the player's side now: 1 Trolls, 2 Hunters, 0 neither. A card
// click reports MENU_PICK_LOOK with the card (0..3) as `value`.
MenuResult draw_character_menu(Localizer loc, int side, const CharacterMenuLooks& looks);

}  // namespace qm
