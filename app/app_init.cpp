#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/config_files.h"
#include "core/file_open.h"
#include "core/game_rule_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "imgui.h"
#include "online/api_request.h"
#include "online/process.h"
#include "online/updater.h"

namespace qm {

namespace {

// Configurations older than this get the one-time upgrades.
constexpr float CONFIG_VERSION = 49.0f;
// Where an update put another program at this one's path and it can't be
// started there; followed by the system's reason.
constexpr const char* UPDATE_PLACED_RESTART_FAILED_TEXT =
    "QM-UPD-09 an update changed Quellmar's program, but it couldn't be started anew (quit Quellmar and start it "
    "again): ";

std::string path_text(const std::filesystem::path& path) {
  const std::string text = path.string();
  return text.substr(0, text.find('\0'));
}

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

// The folders and programs of the updater: the resource folder is the
// executable's, the updater program sits beside the game, and the game
// relaunches itself.
UpdaterSetup updater_setup_paths() {
  std::filesystem::path resources(resource_dir());
  if (resources.filename().empty()) resources = resources.parent_path();
  UpdaterSetup setup;
  setup.app_root = path_text(resources);
  setup.release_dir = resource_dir();
  setup.work_dir = user_dir() + "update";
  setup.updater_program = path_text(resources / "quellmar_updater");
  setup.relaunch_app = path_text(resources / "quellmar");
  return setup;
}

}  // namespace

namespace {

int32_t install_wait_ms() {
  const char* text = std::getenv(INSTALL_WAIT_VARIABLE);
  char* end = nullptr;
  const long ms = text ? std::strtol(text, &end, 10) : -1;
  return text && *text != '\0' && *end == '\0' && ms >= 0 && ms < INSTALL_PLACING_WAIT_MS ? static_cast<int32_t>(ms)
                                                                                        : INSTALL_PLACING_WAIT_MS;
}

// Whether the file at path is another one than the one this process runs:
// an update put it there since this program was loaded.
bool program_replaced(const std::string& path) {
  if (path.empty()) return false;
  const int image = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (image < 0) return false;
  const bool replaced = !file_named_by(path, image);
  ::close(image);
  return replaced;
}

// How many times this start began anew as the program an update put at its
// path: the mark names the process it was set for, which keeps its id as
// it becomes that program; one another process left says nothing of it.
// An older release's program marks its one start anew with the id alone.
int update_restarts_of(const char* mark) {
  if (!mark) return 0;
  const std::string own = std::to_string(process_id()) + " ";
  const std::string text(mark);
  if (text + " " == own) return 1;
  if (text.size() != own.size() + 1 || text.compare(0, own.size(), own) != 0) return 0;
  const char count = text.back();
  return count >= '1' && count <= '9' ? count - '0' : 0;
}

// Held before anything of the install is read, its way back too: an update
// being put in place is waited for, a while, and the updater program waits
// in turn for this copy to quit before the next one. One still being put in
// place past the wait is no install to run over: this copy says so and
// leaves the start to the updater program, which starts the game once it is
// done (*leave). A work folder where no lock can be made is passed over, as
// before there was a lock. This program was loaded before the lock was had:
// where an update put another one at its path meanwhile (waited for, or
// ended just before), this process becomes that one, with the same
// arguments, as a copy started after the update would be; a second update
// put in place while that one waited is followed once more, and never
// further, so that no start loops where the program at the path never
// seems to be the one that runs. Returns what the menu is to hold where the
// start anew failed, else empty.
std::string install_hold_take(App& app, char** argv, bool* leave) {
  *leave = false;
  const int restarts = update_restarts_of(std::getenv(UPDATE_RESTART_VARIABLE));
  if (restarts > 0) SDL_Log("Updates: %s", "started anew as the program the update put in place");
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  const UpdaterSetup setup = updater_setup_paths();
  const std::string lock = install_lock_path(setup.work_dir, setup.app_root);
  bool busy = false;
  std::string err;
  app.install_hold = install_lock_take(lock, false, 0, &busy, &err);
  if (app.install_hold < 0 && busy) {
    const int32_t wait_ms = install_wait_ms();
    char text[128];
    std::snprintf(text, sizeof text, "an update of this install is being put in place: waiting for it, %g s at most",
                  wait_ms / 1000.0);
    platform_log("Updates: " + std::string(text));
    app.install_hold = install_lock_take(lock, false, wait_ms, &busy, &err);
    if (app.install_hold < 0 && busy) {
      SDL_Log("Updates: %s", UPDATE_STILL_PLACING_TEXT);
      *leave = true;
      return std::string();
    }
    if (app.install_hold >= 0) platform_log("Updates: the update of this install was put in place: going on");
  }
  if (app.install_hold < 0) platform_log("Updates: " + err + ": passed over");
  const std::string running = process_image_path();
  if (!program_replaced(running)) return std::string();
  if (restarts >= UPDATE_RESTARTS_MAX) {
    SDL_Log("Updates: %s",
            "the program at Quellmar's path still isn't the one that runs after starting anew: going on");
    return std::string();
  }
  SDL_Log("Updates: %s", "the update changed the program: starting it anew");
  const std::string mark = std::to_string(process_id()) + " " + std::to_string(restarts + 1);
  ::setenv(UPDATE_RESTART_VARIABLE, mark.c_str(), 1);
  process_become(running, argv, &err);
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  const std::string text = UPDATE_PLACED_RESTART_FAILED_TEXT + err;
  SDL_Log("Updates: %s", text.c_str());
  return text;
}

}  // namespace

std::string start_rollback(char** argv, bool* result_logged) {
  *result_logged = false;
  // The mark names the process it was set for, which keeps its id as it
  // becomes the program at the path. One left by another process (a game
  // that never clears it, a launcher starting this one as its child) says
  // nothing of this start, and the put-back it may owe.
  const std::string own_id = std::to_string(process_id());
  const char* mark = std::getenv(PUT_BACK_RESTART_VARIABLE);
  const bool restarted = mark && own_id == mark;
  // Nothing started later (the updater program, the game it starts) inherits it.
  ::unsetenv(PUT_BACK_RESTART_VARIABLE);
  if (restarted) {
    // Started anew by this start's put-back, tried already: a way back
    // that keeps failing is tried once per start, and a program that starts
    // another (a launcher) never loops.
    SDL_Log("Updates: %s", "started anew as the program the put-back put in place");
    // The start before said what its put-back did, in this same log.
    *result_logged = true;
    return std::string();
  }
  const UpdaterSetup setup = updater_setup_paths();
  std::string said;
  std::vector<std::string> changed;
  if (updater_rollback(setup, &said, &changed) == JOURNAL_NONE) return std::string();
  // The menu's line may give way to a failed check; the log keeps it.
  SDL_Log("Updates: %s", said.c_str());
  *result_logged = true;
  // Only a put-back that changed the file this process runs calls for a
  // start anew: the game that goes on must be that one, or it would run
  // over files of another release.
  const std::string running = process_image_path();
  bool replaced = false;
  for (const std::string& path : changed) {
    // The path the put-back changed itself, not where a link it put back
    // there leads: the running file stood at that path.
    const std::filesystem::path at(setup.app_root + "/" + path);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(at.parent_path(), ec);
    replaced = replaced || (!ec && !running.empty() && (folder / at.filename()).string() == running);
  }
  if (!replaced) return std::string();
  SDL_Log("Updates: %s", "the put-back changed the program: starting it anew");
  std::string err;
  ::setenv(PUT_BACK_RESTART_VARIABLE, own_id.c_str(), 1);
  process_become(running, argv, &err);
  ::unsetenv(PUT_BACK_RESTART_VARIABLE);
  const std::string text = std::string(UPDATE_RESTART_FAILED_TEXT) + err;
  SDL_Log("Updates: %s", text.c_str());
  return text;
}

void start_updater(App& app, const std::string& held, bool result_logged) {
  UpdaterSetup setup = updater_setup_paths();
  std::string url = app.cvars.cl_update_url ? app.cvars.cl_update_url->text : std::string();
  while (!url.empty() && url.back() == '/') url.pop_back();
  setup.update_url = url;
  setup.user_agent = api_user_agent();
  setup.relaunch_options = app.window_options;
  setup.install_hold = app.install_hold;
  if (app.cvars.cl_api_timeout) setup.timeout_ms = static_cast<int32_t>(app.cvars.cl_api_timeout->value * 1000.0f);
  updater_begin(app.updater, setup);
  if (!held.empty() && app.updater.stage != UPDATER_OFF) updater_hold(app.updater, held);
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
  const std::string not_restarted = install_hold_take(app, argv, &app.left_to_update);
  if (app.left_to_update) return false;
  bool result_logged = false;
  std::string held = start_rollback(argv, &result_logged);
  if (held.empty()) held = not_restarted;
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
  ui_sounds_start(app.sounds, resource_dir() + "ui/sounds/");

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

  start_updater(app, held, result_logged);

  if (!app.windowed && app.cvars.r_mode) app.windowed = app.cvars.r_mode->text == "windowed";
  app.window_mode = app.cvars.r_mode ? app.cvars.r_mode->text : std::string();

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
