#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/config_files.h"
#include "core/game_rule_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "imgui.h"
#include "online/api_request.h"
#include "online/install_start.h"
#include "online/updater.h"

namespace qm {

namespace {

// Configurations older than this get the one-time upgrades.
constexpr float CONFIG_VERSION = 49.0f;

}  // namespace

std::string build_plus_line(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (arg[0] == '+') {
      if (!line.empty()) line += ';';
      line += arg + 1;
    } else if (!line.empty() && arg[0] != '-') {
      line += " \"";
      line += arg;
      line += '"';
    }
  }
  return line;
}

namespace {

// The updater's install is the resource folder, the executable's.
UpdaterSetup updater_setup_paths() { return updater_setup_at(resource_dir(), user_dir() + "update", QM_UPDATER_NAME); }

}  // namespace

void app_install_start(char** argv, int32_t wait_ms, int log_fd, InstallStart* start) {
  install_start(updater_setup_paths(), std::min(wait_ms, INSTALL_PLACING_WAIT_MS), argv, start, nullptr, log_fd);
}

std::string app_install_root() { return updater_setup_paths().app_root; }

void start_updater(App& app, const std::string& held, UpdateCause held_cause, bool result_logged) {
  UpdaterSetup setup = updater_setup_paths();
  std::string url = app.cvars.cl_update_url ? app.cvars.cl_update_url->text : std::string();
  while (!url.empty() && url.back() == '/') url.pop_back();
  setup.update_url = url;
  setup.user_agent = api_user_agent();
  setup.relaunch_options = app.window_options;
  setup.install_hold = app.install_hold;
  setup.install_unheld = app.install_unheld;
  if (app.cvars.cl_api_timeout) setup.timeout_ms = static_cast<int32_t>(app.cvars.cl_api_timeout->value * 1000.0f);
  setup.lock_wait_ms = std::min(app.install_wait_ms, setup.lock_wait_ms);
  updater_begin(app.updater, setup);
  if (!held.empty() && app.updater.stage != UPDATER_OFF) updater_hold(app.updater, held, held_cause);
  const Updater& u = app.updater;
  if (u.stage != UPDATER_OFF) {
    app.version_text = u.installed.version + " (build " + std::to_string(u.installed.build) + ")";
    // What the menu shows: the last update's result, which the game started
    // by the updater program has in no other log, and why nothing is looked
    // for. A result that this start's put-back (or the one before its start
    // anew) wrote, and the hold that follows from it, are in the log already;
    // a refused address beside a result the updater logged itself.
    if (!u.result.empty() && !result_logged) SDL_Log("Updates: %s", u.result.c_str());
    const bool refused = u.stage == UPDATER_CHECK_FAILED && u.message.rfind("QM-UPD-01", 0) == 0;
    if (!u.message.empty() && u.message != u.result && (refused ? u.result.empty() : !result_logged)) {
      SDL_Log("Updates: %s", u.message.c_str());
    }
    if (u.stage == UPDATER_CHECKING) SDL_Log("Updates: %s", ("checking " + setup.update_url).c_str());
  } else {
    app.version_text = APP_VERSION;
    const std::string off = u.message.empty() ? std::string("off (a build from the repo)") : "off: " + u.message;
    SDL_Log("Updates: %s", off.c_str());
  }
}

bool init(App& app, int argc, char** argv) {
  InstallStart start;
  app_install_start(argv, app.install_wait_ms, app.log_fd, &start);
  app.install_hold = start.hold;
  app.install_unheld = start.unheld;
  app.left_to_update = start.still_placing;
  app.left_to_update_said = start.still_placing_said;
  if (app.left_to_update) return false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], "--windowed") == 0) app.windowed = true;
  }
  if (app.windowed) app.window_options = {"--windowed"};
  SDL_SetAppMetadata("Quellmar", APP_VERSION, "org.morvandel.quellmar");
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    SDL_Log("QM-BOOT-01 SDL_Init failed: %s", SDL_GetError());
    return false;
  }
  display_loss_watch(app);
  game_clock_start(app.clock);
  (void)menu_music_start(app.music, resource_dir() + "ui/menu/music.mp3");
  ui_sounds_start(app.sounds, app.load_sounds ? resource_dir() + "ui/sounds/" : std::string());

  command_system_init(app.commands);
  app.commands.exec_loader = [](std::string_view name, std::string* text) { return read_config_file(name, text); };
  app.cvars = register_client_cvars(app.commands);
  register_game_rule_cvars(app.commands.cvars);
  app.mp_thirdperson = cvar_find(app.commands.cvars, "mp_thirdperson");
  binds_register_commands(app.commands, app.binds);
  buttons_register_commands(app.commands, app.buttons);
  register_placeholder_commands(app.commands);
  register_app_commands(app);
  app.maps = list_installed_maps();

  // Saves that a killed copy never finished; a running copy's stay.
  text_file_leftovers_remove(user_dir() + "config.cfg");
  // Startup-only cvars may be set by these files and nothing else.
  app.commands.startup = true;
  command_execute(app.commands, "exec client/default.cfg");
  {
    const Binds default_binds = app.binds;
    command_execute(app.commands, "exec config.cfg");
    if (app.cvars.cl_cfg_version && app.cvars.cl_cfg_version->value < CONFIG_VERSION) {
      upgrade_config(app, default_binds);
      command_execute(app.commands, "cl_cfg_version " + std::to_string(static_cast<int>(CONFIG_VERSION)));
    }
  }
  command_execute(app.commands, "exec autoexec.cfg");
  app.commands.startup = false;
  app.config_loaded = true;

  start_updater(app, start.held, start.held_cause, start.result_logged);

  if (!app.windowed && app.cvars.r_mode) app.windowed = app.cvars.r_mode->text == "windowed";
  // The mode the window opens in, which --windowed may have chosen against
  // r_mode; only a later set of r_mode changes it (app_frame).
  app.window_mode = app.windowed ? "windowed" : "fullscreen";
  app.window_mode_sets = app.cvars.r_mode ? app.cvars.r_mode->sets : 0;

  IMGUI_CHECKVERSION();
  ImGui::CreateContext(nullptr);
  ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  // The frame loop hands Dear ImGui its events in order and ends a frame's
  // intake after a press itself; Dear ImGui's own spreading of events over
  // frames would hold typed text back a frame per key.
  ImGui::GetIO().ConfigInputTrickleEventQueue = false;

  if (!start_renderer(app)) return false;

  console_print(app.commands, std::string("Quellmar ") + APP_VERSION + " \xE2\x80\x94 ` toggles this console");
  console_print(app.commands, std::string("Renderer: ") + render_backend_display_name(app.renderer.backend) + " on " +
                                  app.renderer.gpu_name);

  const std::string plus_line = build_plus_line(argc, argv);
  if (!plus_line.empty()) {
    const uint32_t backend_changes = app.cvars.r_backend ? app.cvars.r_backend->changes : 0;
    command_execute(app.commands, plus_line);
    if (app.cvars.r_backend && app.cvars.r_backend->changes != backend_changes) app.renderer_restart = true;
  }
  app.last_frame_ns = game_clock_now_ns(app.clock);
  return true;
}

}  // namespace qm
