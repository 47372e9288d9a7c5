#include <SDL3/SDL.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "core/platform.h"

namespace qm {

namespace {

// How long the game's sounds take to fade when a map ends.
constexpr float GAME_SOUND_FADE_S = 0.3f;

int32_t cvar_whole(const Cvar* cvar) { return cvar ? static_cast<int32_t>(cvar->value) : 0; }

}  // namespace

PropLoadOptions prop_load_options(const App& app) {
  PropLoadOptions o;
  if (app.load_models) {
    o.props_dir = resource_dir() + "props/";
    o.characters_dir = resource_dir() + "characters/";
  }
  if (app.cvars.r_prop_texture_size) {
    o.max_texture_side = static_cast<uint32_t>(std::max(0.0f, app.cvars.r_prop_texture_size->value));
  }
  if (app.cvars.r_anisotropy) o.anisotropy = app.cvars.r_anisotropy->value;
  return o;
}

bool open_map(App& app, const MapEntry& entry) {
  // The old session and its GPU side are gone before the new one is built,
  // whether the new one starts or not.
  if (app.session) {
    app_log_frame_stats(app);
    ui_sounds_silence_game(app.sounds, GAME_SOUND_FADE_S);
    app.session.reset();
  }
  std::string reason;
  app.session = session_start(entry, app.commands, app.renderer, prop_load_options(app), game_clock_now_ns(app.clock),
                              &reason);
  if (!app.session) {
    // A game that ran is gone: a screen left in it would show nothing and
    // answer Escape with a pause menu that has no game to draw over.
    if (app.screen == SCREEN_GAME) leave_map(app);
    console_print(app.commands, "QM-MAP-01 couldn't start " + entry.name + ": " + reason);
    console_open(app.console);
    return false;
  }
  app.session->binds = &app.binds;
  app.screen = SCREEN_GAME;
  app.pause_menu = false;
  app.character_menu = false;
  app.buy_menu = false;
  app.console.open = false;
  for (int i = 0; i < 12; ++i) session_set_round_voice_seconds(*app.session, i, ui_sound_seconds(app.sounds, i + 4));
  app.view = ViewAngles{0.0f, 0.0f};
  buttons_release_all(app.buttons);
  return true;
}

void start_map(App& app, const MapEntry& entry) {
  if (!open_map(app, entry)) return;
  const int32_t seekers = cvar_whole(app.cvars.bot_seekers);
  const int32_t runners = cvar_whole(app.cvars.bot_runners);
  if (seekers >= 1) command_execute(app.commands, "bot_add_seeker " + std::to_string(seekers));
  if (runners >= 1) command_execute(app.commands, "bot_add_runner " + std::to_string(runners));
  command_execute(app.commands, cvar_whole(app.cvars.cl_team) == 2 ? "jointeam 2" : "jointeam 1");
}

void leave_map(App& app) {
  if (app.session) {
    app_log_frame_stats(app);
    app.session.reset();
  }
  ui_sounds_silence_game(app.sounds, GAME_SOUND_FADE_S);
  app.screen = SCREEN_MAIN_MENU;
  app.pause_menu = false;
  app.character_menu = false;
  app.buy_menu = false;
  app.settings_open = false;
  buttons_release_all(app.buttons);
}

}  // namespace qm
