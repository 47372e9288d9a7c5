// The front end's frame: decides which screen and overlays this frame shows,
// draws them, and carries out what they returned. The screens only draw; what
// they choose acts on the whole application, so it is carried out here. The
// console is drawn last in every frame.
#include <algorithm>
#include <cctype>
#include <string>

#include "app/app.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "online/update_view.h"
#include "session/buy_menu.h"
#include "session/hud_blocks.h"
#include "session/hud_feeds.h"
#include "session/hud_layout.h"
#include "session/scoreboard.h"
#include "ui/overlay.h"
#include "ui/settings_screen.h"

namespace qm {

namespace {

// What the frame shows over the game: the view a demo started with
// (cl_demo_hud), as its H key stepped it since; the REC mark of a recording
// made by hand; the chat input line the game screen draws over the HUD (the
// settings hide it).
DemoHudPlan hud_plan(const App& app) {
  DemoHudPlan plan = session_demo_hud_plan(*app.session, app.demo_hud);
  plan.rec_mark = session_recording(*app.session) && !app.recording_auto;
  plan.chat_input = app.chat_open && app.screen == SCREEN_GAME && !app.settings_open;
  return plan;
}

bool hud_drawn(const App& app, const DemoHudPlan& plan) {
  return plan.show_hud && !(app.cvars.hud_draw && app.cvars.hud_draw->value == 0.0f);
}

int cvar_int(const Cvar* cvar) { return cvar ? static_cast<int>(cvar->value) : 0; }

// Front-end cvar writes are plain player choices: never cheat-protected or
// start-up-only, and the outcome is not looked at.
void set_cvar(App& app, const char* name, const std::string& value) {
  cvar_set(app.commands.cvars, name, value, CvarSetOptions{});
}

void write_back(App& app, const Cvar* cvar, const char* name, int value) {
  if (value != cvar_int(cvar)) set_cvar(app, name, std::to_string(value));
}

void main_menu_frame(App& app, Localizer loc) {
  const bool blocks = updater_blocks_play(app.updater);
  const MainMenuArt art = menu_art(app);
  const MenuResult r = draw_main_menu(loc, app.version_text, art, update_view(app.updater, loc), blocks);
  if (updater_menu_act(app.updater, r.action)) return;
  switch (r.action) {
    case MENU_SETTINGS:
      open_settings(app);
      break;
    case MENU_EXIT:
      app.running = false;
      break;
    case MENU_NEW_GAME:
      if (blocks) break;
      app.maps = list_installed_maps();
      app.screen = SCREEN_NEW_GAME;
      break;
    case MENU_RANKED:
      if (!blocks) open_ranked(app);
      break;
    default:
      break;
  }
}

void new_game_frame(App& app, Localizer loc) {
  NewGameSetup setup;
  setup.map = 0;
  for (size_t i = 0; i < app.maps.size(); ++i) {
    if (app.maps[i].name == app.new_game_map) setup.map = static_cast<int32_t>(i);
  }
  setup.side = cvar_int(app.cvars.cl_team);
  setup.troll_bots = cvar_int(app.cvars.bot_runners);
  setup.hunter_bots = cvar_int(app.cvars.bot_seekers);
  const MenuResult r = draw_new_game(loc, app.maps, setup);
  if (setup.map >= 0 && static_cast<size_t>(setup.map) < app.maps.size()) app.new_game_map = app.maps[setup.map].name;
  write_back(app, app.cvars.cl_team, "cl_team", setup.side);
  write_back(app, app.cvars.bot_seekers, "bot_seekers", setup.hunter_bots);
  write_back(app, app.cvars.bot_runners, "bot_runners", setup.troll_bots);
  if (r.action == MENU_START && r.index >= 0 && static_cast<size_t>(r.index) < app.maps.size()) {
    const MapEntry chosen = app.maps[r.index];
    start_map(app, chosen);
  } else if (r.action == MENU_BACK) {
    app.screen = SCREEN_MAIN_MENU;
  }
}

// Where the HUD's layout keeps the chat input line: above a demo's bar,
// below the HUD's parts at the top while the HUD is drawn.
void chat_line(App& app, Localizer loc) {
  const DemoHudPlan plan = hud_plan(app);
  const OverlayPlace place = hud_layout_chat_input(*app.session, app.cvars, loc, plan, hud_drawn(app, plan));
  if (!draw_chat_input(loc, place, app.chat_team, app.chat_text, sizeof app.chat_text, &app.chat_focus)) return;
  const ChatLink& link = session_chat(*app.session);
  if (chat_should_send(app.chat_text) && link.send && link.send(link.context, app.chat_text, app.chat_team) == 2) {
    session_toast(*app.session, loc("You're sending chat lines too fast"), game_clock_now_ns(app.clock));
  }
  app.chat_open = false;
}

void buy_menu(App& app) {
  if (!app.cvars.hud_draw || app.cvars.hud_draw->value == 0.0f) return;
  int keys[2] = {-1, -1};
  std::string label;
  if (bind_keys_for(app.binds, "buyall", keys) > 0) {
    label = key_name(keys[0]);
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  session_draw_buy_menu(*app.session, app.cvars, label);
}

bool female_look(const Cvar* cvar) { return cvar && cvar->text.rfind("female_", 0) == 0; }

void character_menu(App& app, Localizer loc) {
  const Team team = session_player_team(*app.session);
  const int side = team == TEAM_TROLLS ? 1 : team == TEAM_HUNTERS ? 2 : 0;
  portraits_load(app.portraits, resource_dir() + "ui/portraits/");
  CharacterMenuLooks looks;
  looks.troll_female = female_look(app.cvars.cl_character_troll);
  looks.hunter_female = female_look(app.cvars.cl_character_hunter);
  const uint8_t worn = session_player_looks(*app.session);
  looks.wearing_troll_female = worn & 1;
  looks.wearing_hunter_female = (worn >> 1) & 1;
  looks.in_match = session_in_match(*app.session);
  looks.colorblind = cvar_int(app.cvars.cl_colorblind);
  for (int i = 0; i < 4; ++i) looks.has_portrait[i] = portrait_ref(app.portraits, i, &looks.portraits[i]);
  const DemoHudPlan plan = hud_plan(app);
  looks.top = hud_layout_top_parts_bottom(*app.session, app.cvars, loc, plan, hud_drawn(app, plan)) -
              ImGui::GetMainViewport()->Pos.y;
  const MenuResult r = draw_character_menu(loc, side, looks);
  if (r.action == MENU_BACK) {
    app.character_menu = false;
  } else if (r.action == MENU_PICK_LOOK) {
    // Cards 0 and 1 are the troll bodies, 2 and 3 the hunter bodies; odd
    // cards are the female ones. The menu stays open for the other side's
    // pick, and the choice is saved with the configuration at exit.
    const int card = static_cast<int>(r.value);
    if (card >= -1 && card <= 1) {
      set_cvar(app, "cl_character_troll", card == 1 ? "female_troll" : "male_troll");
    } else {
      set_cvar(app, "cl_character_hunter", card > 0 && card % 2 == 1 ? "female_hunter" : "male_hunter");
    }
  }
}

// The scoreboard lies under the windows drawn after it in the frame, the
// chat line and the menus. Dear ImGui never brings the full-window screens
// to the front, so that they stay under what opens over them, and puts a
// window newer than theirs on top of them: left to it, a menu opened over the
// board would lie under it, its buttons unreadable.
void board_under_later_windows() {
  ImGuiWindow* board = ImGui::FindWindowByName(SCOREBOARD_WINDOW);
  if (!board || !board->Active) return;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {  // from the back
    if (w == board) return;
    if (w->Active && w->RootWindow == w && w->BeginOrderWithinContext > board->BeginOrderWithinContext) {
      ImGui::BringWindowToDisplayBehind(board, w);
      return;
    }
  }
}

void game_frame(App& app, Localizer loc) {
  draw_hud(app);
  if (!app.session) return;
  if (app.buy_menu) buy_menu(app);
  const bool board = app.scores_held || session_match_end(*app.session);
  if (board) session_draw_scoreboard(*app.session, hud_size(app.cvars, app.cvars.hud_scoreboard_scale));
  if (app.chat_open) chat_line(app, loc);
  if (app.character_menu) character_menu(app, loc);
  if (app.pause_menu) {
    const MenuResult r = draw_pause_menu(loc, session_map_display_name(*app.session));
    if (r.action == MENU_RESUME) {
      app.pause_menu = false;
    } else if (r.action == MENU_MAIN_MENU) {
      leave_map(app);
    } else if (r.action == MENU_SETTINGS) {
      open_settings(app);
    } else if (r.action == MENU_EXIT) {
      app.running = false;
    }
  }
  if (board) board_under_later_windows();
}

}  // namespace

void draw_hud(App& app) {
  if (!app.session) return;
  const DemoHudPlan plan = hud_plan(app);
  const uint64_t now_ns = game_clock_now_ns(app.clock);
  if (hud_drawn(app, plan)) {
    // The crosshair, names and labels show only while the game has the input.
    const bool in_play = app_game_input(app);
    session_draw_hud(*app.session, app.cvars, app.frame_stats, in_play, now_ns, plan);
    if (!app.session) return;
  }
  // The bar and the mark stay with hud_draw 0: they are the demo's controls
  // and the warning that the player is being recorded, not part of the HUD.
  const Localizer loc = app_localizer(app);
  if (const DemoPlayback* demo = session_demo(*app.session); demo && plan.show_bar) {
    DemoBarState bar;
    bar.time = demo_playback_time(*demo);
    bar.length = demo_playback_length(*demo);
    bar.round = session_demo_round(*app.session);
    bar.speed = demo->speed;
    bar.paused = demo->paused;
    bar.done = demo->done;
    draw_demo_bar(loc, demo_bar_layout(app.cvars, loc).scale, bar);
  }
  // Over every window in play; the settings screen drawn over the game
  // covers it as it covers the rest of the HUD.
  if (plan.rec_mark) draw_rec_mark(loc, rec_mark_layout(app.cvars, loc), now_ns, !app.settings_open);
}

MainMenuArt menu_art(App& app) {
  if (!app.menu_art_tried) {
    app.menu_art_tried = true;
    app.menu_background = ui_image_load(resource_dir() + "ui/menu/background.jpg", "QM-UI-04", "the menu wallpaper");
    app.menu_logo = ui_image_load(resource_dir() + "ui/menu/logo.png", "QM-UI-04", "the menu logo");
  }
  MainMenuArt art;
  if (app.menu_background) {
    art.background = ui_texture_ref(app.menu_background);
    art.background_size = ImVec2(static_cast<float>(app.menu_background->Width),
                                 static_cast<float>(app.menu_background->Height));
    art.has_background = true;
  }
  if (app.menu_logo) {
    art.logo = ui_texture_ref(app.menu_logo);
    art.logo_size = ImVec2(static_cast<float>(app.menu_logo->Width), static_cast<float>(app.menu_logo->Height));
    art.has_logo = true;
  }
  return art;
}

void draw_ui(App& app) {
  const Localizer loc = app_localizer(app);
  if (app.settings_open) {
    // Over a game the HUD stays visible under the screen's background; no
    // other screen or overlay is drawn while it is open.
    if (app.screen == SCREEN_GAME) draw_hud(app);
    settings_do(app, draw_settings(loc, app.settings, app.screen == SCREEN_GAME));
    if (draw_console(app.console, app.commands)) settings_after_console(app, loc);
    return;
  }
  account_poll(app);
  if (app.screen != SCREEN_RANKED && app.lobby.opened) close_lobby(app);
  switch (app.screen) {
    case SCREEN_MAIN_MENU:
      main_menu_frame(app, loc);
      break;
    case SCREEN_NEW_GAME:
      new_game_frame(app, loc);
      break;
    case SCREEN_GAME:
      game_frame(app, loc);
      break;
    case SCREEN_RANKED:
      ranked_frame(app);
      break;
    default:
      break;
  }
  draw_console(app.console, app.commands);
}

}  // namespace qm
