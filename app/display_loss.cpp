// When the window system goes away under the game (its X server ends, or
// another program destroys the game's window), the game ends as on a quit:
// the settings written, a demo being recorded closed whole, one line saying
// why, and a status of its own. The X library's own answers to both end the
// process on the spot with exit(), saving nothing.
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "core/quit_watch.h"

#if defined(__has_include)
#if __has_include(<X11/Xlib.h>) && __has_include(<dlfcn.h>)
#define QM_DISPLAY_X11 1
#endif
#endif

#if QM_DISPLAY_X11
#include <dlfcn.h>
// Last: its macros (None, Bool, Status) would rename names in the headers
// above; this file compiles alone for the same reason.
#include <X11/Xlib.h>
#endif

namespace qm {

namespace {

constexpr const char* CONNECTION_LOST = "the connection to the X server was lost";
constexpr const char* WINDOW_DESTROYED = "the game's window was destroyed by another program";

// Set from the window system's handlers, read by the frame loop.
std::atomic<const char*> g_loss_reason{nullptr};
// The run the handlers save; set only while they are installed.
App* g_loss_app = nullptr;

#if QM_DISPLAY_X11

using IoHandler = int (*)(Display*);
using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetIoHandler = IoHandler (*)(IoHandler);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

SetIoHandler g_set_io = nullptr;
SetErrorHandler g_set_error = nullptr;
IoHandler g_previous_io = nullptr;
ErrorHandler g_previous_error = nullptr;
// A write to the connection of an X server that has gone raises SIGPIPE,
// which ends the process before the X library sees the broken connection;
// ignored, the write fails and the I/O handler hears of it.
void (*g_previous_pipe)(int) = SIG_DFL;

unsigned long x_window_of(const App& app) {
  if (!app.window) return 0;
  return static_cast<unsigned long>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(app.window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

// The connection broke. Xlib ends the process once this returns, so it
// never does: the display is not touched again.
int on_x_io_error(Display* display) {
  if (!g_loss_app) return g_previous_io ? g_previous_io(display) : 0;
  display_loss_note(CONNECTION_LOST, "the X library's handler of a broken connection");
  display_loss_end(*g_loss_app);
}

// A request named the game's window after another program destroyed it.
// The error is the news, and the rest of the run's requests on that window
// fail the same way: the frame loop ends the run at its next look. Any
// other error goes where it went before (SDL's own handler, then Xlib's,
// which ends the process).
int on_x_error(Display* display, XErrorEvent* error) {
  const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  const unsigned long window = g_loss_app ? x_window_of(*g_loss_app) : 0;
  if (gone && window != 0 && error->resourceid == window) {
    char heard[96];
    std::snprintf(heard, sizeof heard, "an X error on the game's window (%s from request %d)",
                  error->error_code == BadWindow ? "BadWindow" : "BadDrawable", static_cast<int>(error->request_code));
    display_loss_note(WINDOW_DESTROYED, heard);
    return 0;
  }
  return g_previous_error ? g_previous_error(display, error) : 0;
}

// SDL puts its own error handler in at its start and the one it found back
// at SDL_Quit; the ones found here are put back before that.
void hook_x(bool on) {
  if (on) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // SDL has libX11 loaded already; this only finds it.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    g_set_io = reinterpret_cast<SetIoHandler>(dlsym(x11, "XSetIOErrorHandler"));
    g_set_error = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    dlclose(x11);
    if (!g_set_io || !g_set_error) {
      g_set_io = nullptr;
      g_set_error = nullptr;
      return;
    }
    if (const IoHandler previous = g_set_io(on_x_io_error); previous != on_x_io_error) g_previous_io = previous;
    if (const ErrorHandler previous = g_set_error(on_x_error); previous != on_x_error) g_previous_error = previous;
    if (const auto previous = std::signal(SIGPIPE, SIG_IGN); previous != SIG_ERR) g_previous_pipe = previous;
  } else {
    if (!g_set_io) return;
    // Only where they are still ours.
    if (const IoHandler now = g_set_io(g_previous_io); now != on_x_io_error) g_set_io(now);
    if (const ErrorHandler now = g_set_error(g_previous_error); now != on_x_error) g_set_error(now);
    std::signal(SIGPIPE, g_previous_pipe);
    g_previous_pipe = SIG_DFL;
    g_set_io = nullptr;
    g_set_error = nullptr;
  }
}

#else

void hook_x(bool) {}

#endif

}  // namespace

void display_loss_watch(App& app) {
  g_loss_reason.store(nullptr);
  g_loss_app = &app;
  hook_x(true);
}

void display_loss_unwatch() {
  hook_x(false);
  g_loss_app = nullptr;
}

void display_loss_note(const char* why, const char* heard) {
  const char* none = nullptr;
  const bool first = g_loss_reason.compare_exchange_strong(none, why);
  quit_watch_request();
  if (first) SDL_Log("Display loss heard by %s", heard);
}

void display_loss_note_window_destroyed() { display_loss_note(WINDOW_DESTROYED, "SDL's window-destroyed event"); }

const char* display_loss_reason() { return g_loss_reason.load(std::memory_order_relaxed); }

void display_loss_end(App& app) {
  const char* why = display_loss_reason();
  quit_watch_request();
  if (!quit_watch_take_state()) {
    // Not the thread that owns the game's state: the main thread ends the
    // run when it looks next, or its watchdog does past the deadline.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // The save touches files only, and the watchdog's deadline, running from
  // the request above, bounds it: a disk that hangs has the process ended
  // by the watchdog. The teardown after a quit is left out: it would talk to
  // the display that is gone.
  app_save_on_quit(app);
  quit_watch_saved();
  if (app.session) app_log_frame_stats(app);
  SDL_Log("QM-BOOT-10 the display went away (%s): saved as on a quit, the game ends", why ? why : CONNECTION_LOST);
  quit_watch_stop();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(APP_STATUS_DISPLAY_LOST);
}

}  // namespace qm
