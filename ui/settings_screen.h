// The settings screen: a full-viewport window with the page list on the left,
// the open page beside it and "Back" under them. It edits only its
// SettingsMenu and reports what the player did as a MenuResult, which the
// front end carries out.
//
//   MenuResult r = draw_settings(loc, app.settings, in_game);
//
// Main thread only, inside a Dear ImGui frame.
#pragma once

#include <string>

#include "core/localizer.h"
#include "ui/menus.h"
#include "ui/settings_model.h"

namespace qm {

// The Demos page's lines of a demo's playback keys: each entry a key and
// what it does, three spaces from the next. A row shows whole entries only.
inline constexpr const char* SETTINGS_DEMO_KEYS[] = {
    "Space pause   Left / Right 10 s back / forward   Up / Down faster / slower   C camera   TAB scoreboard   "
    "ESC menu (leave)",
    "F free camera (WASD, E/Q up/down, Shift fast)   Clicks follow a player   H player's view, hide all",
};

// The settings screen's action codes (one space with the other screens').
enum SettingsAction : int32_t {
  SETTINGS_OPEN_DEMOS = 5,
  SETTINGS_BACK = 7,
  SETTINGS_APPLY_BACKEND = 11,
  SETTINGS_RESOLUTION = 12,
  SETTINGS_NICKNAME = 13,
  SETTINGS_SLOTS = 14,
  SETTINGS_BIND = 16,
  SETTINGS_UNBIND = 17,
  SETTINGS_RESET_KEYS = 18,
  SETTINGS_SOUND = 19,
  SETTINGS_RESET_SOUNDS = 20,
  SETTINGS_SET = 21,
  SETTINGS_RESET_PICTURE = 22,
  SETTINGS_RESET_GROUP = 23,
  SETTINGS_PRESET = 24,
  SETTINGS_RESET_CROSSHAIR = 25,
  SETTINGS_RESET_SLOTS = 26,
  SETTINGS_RESET_MOUSE = 27,
  SETTINGS_RESET_HUD_SIZES = 28,
  SETTINGS_RESET_HAND = 29,
};

// `in_game`: the screen lies over a running game, which shows through.
MenuResult draw_settings(Localizer loc, SettingsMenu& menu, bool in_game);

// "r g b" of the three components 0..1, each rounded to a byte.
std::string rgb_text(const float* rgb);

}  // namespace qm
