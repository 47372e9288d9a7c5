#include <string>

#include "app/app.h"

namespace qm {

bool app_game_input(const App& app) {
  return app.screen == SCREEN_GAME && !app.pause_menu && !app.character_menu && !app.settings_open &&
         !app.console.open && !app.chat_open;
}

void handle_key(App& app, int key, bool down) {
  if (key < 0 || key >= KEY_CODE_COUNT) return;
  const std::string& bind = app.binds[key];
  // The key that opens a menu or the console closes it again in any state;
  // a bind that merely mentions one of these among other commands is no
  // toggle.
  const bool toggle = bind == "togglemenu" || bind == "toggleconsole" ||
                      (bind == "chooseteam" && app.character_menu && !app.console.open);
  if (toggle) {
    if (down) command_execute(app.commands, bind);
    return;
  }
  // Outside play a press does nothing, but a release still goes through, so
  // a button held when a menu opened lets go.
  if (app_game_input(app) || !down) binds_key_event(app.commands, app.binds, key, down);
}

}  // namespace qm
