#include <SDL3/SDL.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/config_files.h"
#include "core/file_open.h"
#include "core/line_breaks.h"
#include "core/platform.h"
#include "core/quit_watch.h"
#include "diagnostics/diagnostics.h"
#include "imgui.h"
#include "session/game_session.h"

namespace qm {

namespace {

// The widest line of a message box's text, in characters. The system's box
// (X11's, as SDL draws it) breaks its text only at the text's own line ends:
// it is as wide as its widest line, and one wider than the screen is cut at
// both ends (seen at 1280 and 800 pixels, in Latin and Cyrillic text). This
// many fit a 640-pixel screen in its font.
constexpr size_t MESSAGE_BOX_COLUMNS = 60;

// How long a start waits for another start to have begun the log anew: as
// long as that takes, a truncation of a file.
constexpr int LOG_HOLD_TRIES = 1000;

// The log at path opened to add to: never through a link (it would write
// wherever the link leads), never waiting on a fifo for a reader, nothing
// but a regular file. -1 and *why when it can't be.
int log_open_regular(const std::string& path, std::string* why) {
  const int fd = file_open_regular(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd >= 0) return fd;
  const int error = errno;
  *why = file_not_regular(error) ? "not a regular file" : std::strerror(error);
  return -1;
}

// Holds the log shared for the run, which tells a later start that this
// copy writes there. A start beginning the log anew holds it alone for the
// moment of its truncation; past a second, whatever holds it so is no start
// of the game, and this copy writes unheld.
void log_hold_shared(int fd) {
  for (int tries = 0; tries < LOG_HOLD_TRIES; ++tries) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void log_frame_stats(App& app) {
  if (app.frame_stats.count == 0) return;
  SDL_Log("Frame stats: %s %ux%u, %.0f fps, median %.2f ms, p99 %.2f ms (%u frames)",
          render_backend_display_name(app.renderer.backend), app.renderer.frame_width, app.renderer.frame_height,
          static_cast<double>(app.frame_stats.fps), static_cast<double>(app.frame_stats.median_ms),
          static_cast<double>(app.frame_stats.p99_ms), app.frame_stats.count);
}

}  // namespace

const char* app_mode_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (std::strcmp(argv[i], "--selftest") == 0) return "--selftest";
    if (std::strcmp(argv[i], "--gpubench") == 0) return "--gpubench";
  }
  return nullptr;
}

void log_to_file(void* user_data, int category, SDL_LogPriority priority, const char* message) {
  // The writes below may replace the platform's error text, which the code
  // that logged may still want to read. It is put back only when it changed:
  // setting it gives the thread an error buffer of its own, which a thread
  // the platform didn't start (the watchdog's report) leaves behind when it
  // ends.
  const std::string error = SDL_GetError();
  const LogFile* log = static_cast<const LogFile*>(user_data);
  if (log->file >= 0) {
    // One write a line, to the end of the file whoever wrote there last:
    // the lines of copies of the game sharing the log lie whole, one after
    // another. There is nowhere to report a failure to.
    iovec line[3] = {{const_cast<char*>(log->copy.data()), log->copy.size()},
                     {const_cast<char*>(message), std::strlen(message)},
                     {const_cast<char*>("\n"), 1}};
    (void)::writev(log->file, line, 3);
  }
  if (log->previous) log->previous(log->previous_data, category, priority, message);
  if (error != SDL_GetError()) SDL_SetError("%s", error.c_str());
}

namespace {

void save_for_watchdog(void* data) {
  App& app = *static_cast<App*>(data);
  app_save_on_quit(app);
  if (app.session) log_frame_stats(app);
}

void log_watchdog_line(const char* text) { SDL_Log("%s", text); }

void report_stuck_frame(void* data, double seconds, void (*line)(const char* text)) {
  App& app = *static_cast<App*>(data);
  char text[120];
  std::snprintf(text, sizeof text, "QM-REN-37 a frame has been on the GPU for %.1f s; what it drew:", seconds);
  line(text);
  if (app.session) {
    world_renderer_describe(app.session->world, line);
  } else {
    line("  no map: the menus only");
  }
}

}  // namespace

void log_file_open(LogFile& log) {
  SDL_GetLogOutputFunction(&log.previous, &log.previous_data);
  const std::string path = user_dir() + "quellmar.log";
  std::string why;
  log.file = log_open_regular(path, &why);
  log.copy = "[" + std::to_string(static_cast<long>(::getpid())) + "] ";
  if (log.file >= 0) {
    // A start that finds no copy holding the log begins it anew, so it is
    // the log of the last start; one beside a running copy adds to it. A
    // start anew after a put-back (or after waiting for an update) goes on
    // with the log of the start before it, the one place that says what it
    // did. Any mark will do: a launcher put back at the program's path may
    // start the game as its child, whose id the mark doesn't hold. Where
    // the file system has no such locks, each start begins it anew.
    // A start that follows an update (or a put-back) whose result no start
    // has shown yet, or an updater stopped midway (its record stands), goes
    // on with the log too: the game the updater program starts follows the
    // game that clicked, and the copies that waited for the update, which no
    // longer hold the log as they quit or start anew.
    const bool another_runs = ::flock(log.file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const char* mark = std::getenv(UPDATE_RESTART_VARIABLE);
    if (!mark && !another_runs && !updater_outcome_stands(user_dir() + "update", app_install_root())) {
      (void)::ftruncate(log.file, 0);
    }
    log_hold_shared(log.file);
    // The start before a start anew kept the log open through it, so that
    // the log had a holder meanwhile; this copy holds it itself now.
    const int kept = install_start_kept_log(mark);
    if (kept >= 0 && kept != log.file && file_same(kept, log.file)) ::close(kept);
  }
  SDL_SetLogOutputFunction(log_to_file, &log);
  if (log.file < 0) SDL_Log("QM-BOOT-04 couldn't open %squellmar.log: %s", user_dir().c_str(), why.c_str());
}

void log_file_close(LogFile& log) {
  SDL_SetLogOutputFunction(log.previous, log.previous_data);
  if (log.file >= 0) ::close(log.file);
  log = LogFile{};
}

void app_write_config(App& app) {
  if (app.config_loaded) write_user_config(app.commands, app.binds);
}

void app_save_on_quit(App& app) {
  app_write_config(app);
  if (app.session && session_recording(*app.session)) {
    const std::string line = session_record_stop(*app.session);
    SDL_Log("%s", line.c_str());
    console_print(app.commands, line);
  }
}

void window_teardown(App& app) {
  if (!app.window) return;
  if (app.windowed) SDL_GetWindowSize(app.window, &app.windowed_w, &app.windowed_h);
  SDL_SetWindowKeyboardGrab(app.window, false);
  SDL_DestroyWindow(app.window);
  app.window = nullptr;
  app.mouse_captured = false;
  app.keyboard_grabbed = false;
}

void shutdown(App& app) {
  app_save_on_quit(app);
  quit_watch_saved();
  if (app.session) {
    log_frame_stats(app);
    app.session.reset();
  }
  if (app.connecting) net_play_close(*app.connecting);
  app.connecting.reset();
  renderer_shutdown(app.renderer);
  portraits_free(app.portraits);
  ui_image_free(app.menu_background);
  ui_image_free(app.menu_logo);
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  window_teardown(app);
  menu_music_stop(app.music);
  ui_sounds_stop(app.sounds);
  game_clock_stop(app.clock);
  display_loss_unwatch();
  SDL_Quit();
}

void app_log_frame_stats(App& app) { log_frame_stats(app); }

int app_run(int argc, char** argv, int32_t wait_ms) {
  if (const char* mode = app_mode_argument(argc, argv)) {
    // They read the install as any start does: held, as one release, and
    // never while an update puts its files in place.
    InstallStart start;
    app_install_start(argv, wait_ms, -1, &start);
    if (start.still_placing) {
      std::printf("%s\n", start.still_placing_said.text);
      std::fflush(stdout);
      return 1;
    }
    const int status = std::strcmp(mode, "--selftest") == 0 ? run_selftest() : run_gpubench();
    if (start.hold >= 0) ::close(start.hold);
    return status;
  }
  LogFile log;
  log_file_open(log);
  int status = 0;
  {
    // Large (the session's server, the bind table): kept off the stack.
    auto app = std::make_unique<App>();
    app->install_wait_ms = wait_ms;
    app->log_fd = log.file;
    // SIGINT and SIGTERM are the watch's, which also ends a run whose frame
    // is stuck on the GPU; SDL's own handlers would only queue an event the
    // stuck frame never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuitWatchSetup watch;
    watch.name = "QM-BOOT-09 Quellmar";
    watch.save = save_for_watchdog;
    watch.save_data = app.get();
    watch.line = log_watchdog_line;
    watch.stuck_report = report_stuck_frame;
    watch.log_fd = log.file;
    quit_watch_start(watch);
    const bool started = init(*app, argc, argv);
    if (!started) {
      // The log says why; a player who started the game from a desktop
      // sees no log, only this. The start that ended for an update being
      // put in place ended before the configuration was read: it reads the
      // saved language alone, and shows in English its line as the log has
      // it, in another language its code and that language's line.
      std::string message;
      if (app->left_to_update) {
        const Localizer saved(user_config_language(user_dir(), resource_dir()));
        const UpdateLeftSaid& left = app->left_to_update_said;
        message = saved.language == 0 ? std::string(left.text) : std::string(UPDATE_LEFT_CODE) + " " + saved(left.line);
        message = line_breaks_wrapped(message, MESSAGE_BOX_COLUMNS);
      } else {
        const Cvar* language = app->cvars.cl_language;
        const Localizer loc(language ? std::string_view(language->text) : std::string_view("en"));
        message = std::string(loc("Quellmar couldn't start. The reason (a QM-BOOT / QM-REN code) is in\n")) +
                  user_dir() + "quellmar.log";
      }
      status = 1;
      quit_watch_box_begin(status);
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quellmar", message.c_str(), nullptr);
      quit_watch_box_end();
    } else {
      while (app->running) app_frame(*app);
      if (display_loss_reason()) display_loss_end(*app);
    }
    if (const int sig = quit_watch_signal()) SDL_Log("Quit: %s", sig == SIGTERM ? "SIGTERM" : "SIGINT");
    quit_watch_request();
    shutdown(*app);
    quit_watch_stop();
    log_file_close(log);
  }
  return status;
}

}  // namespace qm
