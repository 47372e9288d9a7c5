// The updater as the main menu shows it: one status line, an optional
// progress bar and at most one button, in the player's language. English
// players read the updater's messages in full; other languages get one fixed
// sentence per error code, or per cause the game adds beside a code's own,
// since the details come from the system in English.
//
//   const UpdateView view = update_view(app.updater, loc);
//   ... the menu draws view.text, view.progress and view.button ...
//   updater_menu_act(app.updater, update_button_code(view));  // on a press
#pragma once

#include <cstdint>
#include <string>

#include "core/localizer.h"
#include "online/updater.h"

namespace qm {

// The main menu's update button codes.
constexpr int32_t MENU_UPDATE_DOWNLOAD = 30;
constexpr int32_t MENU_UPDATE_RETRY = 31;
constexpr int32_t MENU_UPDATE_CANCEL = 32;

struct UpdateView {
  uint8_t stage = UPDATER_OFF;  // a copy of the updater's
  bool updated = false;         // result reports a finished update
  bool visible = false;         // show the update block at all
  // The last update's result, a line of its own above text, whatever the
  // check says below it; empty for none.
  std::string result;
  bool result_error = false;    // draw the result as a failure
  std::string text;
  bool error = false;           // draw the text as a failure
  std::string button;           // empty: no button
  float progress = -1.0f;       // -1: no bar, else 0 to 1
};

UpdateView update_view(const Updater& updater, Localizer loc);
// "N KB" (rounded up) below 1 MiB, else "N.N MB".
std::string update_size_text(uint64_t bytes);
// What a press of the view's button means: download in stage 4, cancel in 5,
// else try again.
int32_t update_button_code(const UpdateView& view);
// Carries out an update code from the main menu; false for any other code.
bool updater_menu_act(Updater& updater, int32_t code);

}  // namespace qm
