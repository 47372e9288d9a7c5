#include <algorithm>
#include <string>

#include "app/app.h"

namespace qm {

namespace {

constexpr int DEMO_SEEK_SECONDS = 10;
constexpr float DEMO_SPEED_MIN = 0.25f;
constexpr float DEMO_SPEED_MAX = 4.0f;

}  // namespace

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
  const bool game_input = app_game_input(app);
  DemoPlayback* demo = app.session && app.screen == SCREEN_GAME ? session_demo(*app.session) : nullptr;
  const DemoControl control = demo ? demo_control_of(key) : DEMO_CONTROL_NONE;
  if (control != DEMO_CONTROL_NONE) {
    // The camera keys act while held: a press under a menu or the chat line
    // doesn't raise a flag, a release always clears it.
    if (control == DEMO_CONTROL_CAMERA_UP) demo->camera_up = down && (demo->camera_up || game_input);
    if (control == DEMO_CONTROL_CAMERA_DOWN) demo->camera_down = down && (demo->camera_down || game_input);
    if (game_input && down) {
      switch (control) {
        case DEMO_CONTROL_PAUSE: demo->paused = !demo->paused; break;
        case DEMO_CONTROL_BACK: session_demo_seek(*app.session, -DEMO_SEEK_SECONDS); break;
        case DEMO_CONTROL_FORWARD: session_demo_seek(*app.session, DEMO_SEEK_SECONDS); break;
        case DEMO_CONTROL_FASTER: demo->speed = std::clamp(demo->speed * 2.0f, DEMO_SPEED_MIN, DEMO_SPEED_MAX); break;
        case DEMO_CONTROL_SLOWER: demo->speed = std::clamp(demo->speed * 0.5f, DEMO_SPEED_MIN, DEMO_SPEED_MAX); break;
        case DEMO_CONTROL_FREE_CAMERA: session_demo_free_toggle(*app.session); break;
        case DEMO_CONTROL_HUD: app.demo_hud = static_cast<DemoHud>(demo_hud_next(app.demo_hud)); break;
        default: break;
      }
    } else if (!down) {
      // A demo key never runs its bind while a demo plays, but lets go of one.
      binds_key_event(app.commands, app.binds, key, false);
    }
    return;
  }
  // Outside play a press does nothing, but a release still goes through, so
  // a button held when a menu opened lets go.
  if (game_input || !down) binds_key_event(app.commands, app.binds, key, down);
}

}  // namespace qm
