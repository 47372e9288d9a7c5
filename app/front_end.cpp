// The front end's frame: draws the screen and overlays the state asks for and
// carries out what the player chose. The screens themselves live in ui/; what
// they choose acts on the whole application, so it is carried out here.
#include <string>

#include "app/app.h"
#include "imgui.h"

namespace qm {

namespace {

Localizer app_loc(const App& app) {
  return app.cvars.cl_language ? Localizer(app.cvars.cl_language->text) : Localizer("en");
}

void send_chat(App& app) {
  const std::string text = app.chat_text;
  if (!text.empty() && app.session) {
    console_print(app.commands, app.session->server.player_name + (app.chat_team ? " (team): " : ": ") + text);
  }
  app.chat_open = false;
  app.chat_text[0] = '\0';
}

}  // namespace

void open_settings(App&) {}

void front_end_do(App& app, const MenuResult& r) {
  switch (r.action) {
    case MENU_NEW_GAME:
      app.maps = list_installed_maps();
      app.screen = SCREEN_NEW_GAME;
      break;
    case MENU_EXIT:
      app.running = false;
      break;
    case MENU_BACK:
      app.screen = SCREEN_MAIN_MENU;
      break;
    case MENU_START:
      for (const MapEntry& entry : app.maps) {
        if (entry.name == app.new_game_map) {
          const MapEntry chosen = entry;
          start_map(app, chosen);
          break;
        }
      }
      break;
    case MENU_RESUME:
      app.pause_menu = false;
      break;
    case MENU_MAIN_MENU:
      leave_map(app);
      break;
    case MENU_CLOSE:
      app.character_menu = false;
      break;
    case MENU_CHAT_SEND:
      send_chat(app);
      break;
    case MENU_CHAT_DROP:
      app.chat_open = false;
      break;
    default:
      break;
  }
}

void draw_ui(App& app) {
  const Localizer loc = app_loc(app);
  MenuResult r;
  account_poll(app);
  switch (app.screen) {
    case SCREEN_MAIN_MENU:
      r = main_menu_draw(loc, app.version_text);
      break;
    case SCREEN_NEW_GAME:
      r = new_game_draw(loc, app.maps, app.new_game_map);
      break;
    case SCREEN_GAME:
      if (app.session) session_draw_hud(*app.session, loc, game_clock_now_ns(app.clock));
      if (app.pause_menu) {
        r = pause_menu_draw(loc);
      } else if (app.character_menu) {
        r = character_menu_draw(loc);
      } else if (app.chat_open) {
        r = chat_line_draw(loc, app.chat_text, app.chat_team, app.chat_focus);
      }
      break;
    default:
      break;
  }
  front_end_do(app, r);
  draw_console(app.console, app.commands);
}

}  // namespace qm
