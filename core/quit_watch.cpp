#include "core/quit_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

// Plain lock-free atomics: the only things the signal handler touches.
std::atomic<bool> g_requested{false};
std::atomic<int> g_signal{0};
// When the quit was first asked for (steady clock, ns), 0 before: the
// deadlines count from there, not from when the watchdog got to it.
std::atomic<int64_t> g_requested_ns{0};

std::atomic<bool> g_running{false};
// The process the watch runs in, for a child forked from it.
std::atomic<long> g_process{0};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_saved{false};
std::timed_mutex g_state;
std::thread g_thread;
QuitWatchSetup g_setup;

// When the owner's current wait on the GPU began (steady clock, ns), 0
// outside one; and which wait was reported stuck already.
std::atomic<int64_t> g_gpu_wait_since{0};
int64_t g_reported_wait = 0;

// Whether the owner waits on the system's message box, with the state let
// go, and the status a quit then ends the process with.
std::atomic<bool> g_box{false};
std::atomic<int> g_box_status{0};

thread_local bool tl_owner = false;
thread_local int tl_gpu_depth = 0;
thread_local bool tl_box = false;

constexpr auto SLICE = std::chrono::milliseconds(20);

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Safe in a signal handler: the steady clock is a plain clock_gettime.
void note_request() {
  int64_t none = 0;
  g_requested_ns.compare_exchange_strong(none, now_ns());
  g_requested.store(true);
}

extern "C" void quit_watch_on_signal(int sig) {
  g_signal.store(sig);
  note_request();
}

void install_handlers(bool ours) {
#if defined(_WIN32)
  std::signal(SIGINT, ours ? quit_watch_on_signal : SIG_DFL);
  std::signal(SIGTERM, ours ? quit_watch_on_signal : SIG_DFL);
#else
  struct sigaction action = {};
  action.sa_handler = ours ? quit_watch_on_signal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

const char* signal_name(int sig) {
  if (sig == SIGTERM) return "SIGTERM";
  if (sig == SIGINT) return "SIGINT";
  return "the quit";
}

void say(const char* text) {
  if (g_setup.line) {
    g_setup.line(text);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// A quit asked while the owner waits on the system's box, which only the
// player's OK ends: the run ends now, saved (the lock is free while the box
// waits), the box with it.
[[noreturn]] void end_for_box() {
  if (g_setup.save && !g_saved.load()) g_setup.save(g_setup.save_data);
  char text[400];
  std::snprintf(text, sizeof text, "%s ended on %s while its message box waited for OK%s", g_setup.name,
                signal_name(g_signal.load()), g_setup.save ? ": saved" : "");
  say(text);
  end_process(g_box_status.load());
}

void end_if_box_waits() {
  if (!g_box.load() || !g_state.try_lock()) return;
  if (g_box.load()) end_for_box();
  g_state.unlock();
}

// Sleeps in short slices until the run ends on its own or the moment comes.
// True when the run ended.
bool wait_for_stop(Clock::time_point until) {
  while (!g_stop.load()) {
    end_if_box_waits();
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(SLICE);
  }
  return true;
}

// The stuck report's lines, gathered under the state lock.
std::string g_report;

void gather_line(const char* text) {
  g_report += text;
  g_report += '\n';
}

// A frame that stays on the GPU is told about once, while the owner still
// waits: it may never come back.
void report_when_stuck() {
  const int64_t since = g_gpu_wait_since.load();
  if (!g_setup.stuck_report || since == 0 || since == g_reported_wait) return;
  const int64_t waited = now_ns() - since;
  if (waited < static_cast<int64_t>(g_setup.stuck_ms) * 1'000'000) return;
  if (!g_state.try_lock()) return;
  g_report.clear();
  // Still the same wait: the lock is free only inside it.
  if (g_gpu_wait_since.load() == since) {
    g_reported_wait = since;
    g_setup.stuck_report(g_setup.save_data, static_cast<double>(waited) * 1e-9, gather_line);
  }
  g_state.unlock();
  for (size_t start = 0; start < g_report.size();) {
    const size_t end = g_report.find('\n', start);
    g_report[end] = '\0';
    say(g_report.c_str() + start);
    start = end + 1;
  }
}

void watchdog() {
  while (!g_requested.load()) {
    if (g_stop.load()) return;
    report_when_stuck();
    std::this_thread::sleep_for(SLICE);
  }
  end_if_box_waits();
  const Clock::time_point asked{std::chrono::nanoseconds(g_requested_ns.load())};
  const Clock::time_point deadline = asked + std::chrono::milliseconds(g_setup.deadline_ms);
  if (wait_for_stop(asked + std::chrono::milliseconds(g_setup.grace_ms))) return;

  const double grace_s = static_cast<double>(g_setup.grace_ms) * 1e-3;
  const char* why = signal_name(g_signal.load());
  char text[400];
  if (!g_setup.save) {
    std::snprintf(text, sizeof text, "%s: %s", g_setup.name, why);
    say(text);
    end_process(g_setup.saved_status);
  }
  if (g_saved.load()) {
    // Only the teardown is left: it gets until the deadline.
    if (wait_for_stop(deadline)) return;
    std::snprintf(text, sizeof text,
                  "%s saved but didn't end within %.1f s of %s (stuck on the GPU or busy): ended by its watchdog",
                  g_setup.name, static_cast<double>(g_setup.deadline_ms) * 1e-3, why);
    say(text);
    end_process(g_setup.saved_status);
  }
  // The lock is free only while the main thread waits on the GPU, where it
  // leaves the game's state alone until it gets the lock back, which it
  // never will.
  while (!g_state.try_lock_until(std::min(deadline, Clock::now() + SLICE))) {
    if (g_stop.load()) return;
    if (Clock::now() >= deadline) {
      std::snprintf(text, sizeof text,
                    "%s didn't end within %.1f s of %s and its state couldn't be saved (the main thread is busy): "
                    "ended by its watchdog",
                    g_setup.name, static_cast<double>(g_setup.deadline_ms) * 1e-3, why);
      say(text);
      end_process(g_setup.unsaved_status);
    }
  }
  if (g_stop.load()) {
    g_state.unlock();
    return;
  }
  if (g_box.load()) end_for_box();
  if (!g_saved.load()) g_setup.save(g_setup.save_data);
  std::snprintf(text, sizeof text,
                "%s didn't end within %.1f s of %s (a frame stuck on the GPU): saved and ended by its watchdog",
                g_setup.name, grace_s, why);
  say(text);
  end_process(g_setup.saved_status);
}

// A library that ends the process with exit() while the watch runs (the X
// library does on an error it can't get over) would leave the watchdog's
// thread joinable for the runtime's own teardown, which aborts on that. The
// watchdog leaves within one slice once told to stop: it holds the state
// lock only to save, and then it ends the process itself.
void stop_at_exit() {
  if (!g_running.load()) return;
  g_stop.store(true);
  if (g_thread.joinable()) {
    if (g_thread.get_id() == std::this_thread::get_id()) {
      g_thread.detach();
    } else {
      g_thread.join();
    }
  }
}

#if !defined(_WIN32)
// In a child forked while the watch runs: SDL shows the system's message
// box from one and waits for its OK. The child keeps this process's
// handlers, which only raise a flag its copy of the main loop never reads,
// and every descriptor: left so, it ignored SIGTERM, outlived the game the
// watchdog ended, and held the log (and the log's lock, which tells a later
// start that a copy writes there) until its OK was clicked. Only what is
// safe between a fork and an exec runs here.
void on_fork_child() {
  if (!g_running.load()) return;
  install_handlers(false);
#if defined(__linux__)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The game may have ended before the line above could see it.
  if (static_cast<long>(::getppid()) != g_process.load()) ::_exit(1);
#endif
  if (g_setup.log_fd >= 0) {
    const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (none >= 0) {
      // The number stays taken, so that nothing the child opens gets it and
      // a line the child logs goes nowhere.
      (void)::dup3(none, g_setup.log_fd, O_CLOEXEC);
      ::close(none);
    }
  }
}
#endif

}  // namespace

void quit_watch_start(const QuitWatchSetup& setup) {
  if (g_running.load()) return;
  static const bool exit_hooked = std::atexit(stop_at_exit) == 0;
  (void)exit_hooked;
#if !defined(_WIN32)
  static const bool fork_hooked = ::pthread_atfork(nullptr, nullptr, on_fork_child) == 0;
  (void)fork_hooked;
  g_process.store(static_cast<long>(::getpid()));
#endif
  g_setup = setup;
  g_requested.store(false);
  g_requested_ns.store(0);
  g_signal.store(0);
  g_stop.store(false);
  g_saved.store(false);
  g_box.store(false);
  g_gpu_wait_since.store(0);
  g_reported_wait = 0;
  g_state.lock();
  tl_owner = true;
  tl_gpu_depth = 0;
  install_handlers(true);
  g_running.store(true);
  g_thread = std::thread(watchdog);
}

void quit_watch_stop() {
  if (!g_running.load() || !tl_owner) return;
  g_stop.store(true);
  tl_owner = false;
  g_state.unlock();
  if (g_thread.joinable()) g_thread.join();
  install_handlers(false);
  g_running.store(false);
}

bool quit_watch_requested() { return g_requested.load(std::memory_order_relaxed); }

int quit_watch_signal() { return g_signal.load(); }

void quit_watch_request() { note_request(); }

void quit_watch_saved() { g_saved.store(true); }

void quit_watch_gpu_wait_begin() { quit_watch_gpu_wait_begin_at(now_ns()); }

void quit_watch_box_begin(int status) {
  if (!tl_owner || tl_box || tl_gpu_depth > 0) return;
  tl_box = true;
  g_box_status.store(status);
  g_box.store(true);
  g_state.unlock();
}

void quit_watch_box_end() {
  if (!tl_owner || !tl_box) return;
  tl_box = false;
  // A watchdog ending the run holds the lock until the process ends.
  g_state.lock();
  g_box.store(false);
}

void quit_watch_gpu_wait_begin_at(int64_t began_ns) {
  if (!tl_owner) return;
  if (tl_gpu_depth++ == 0) {
    // 0 means "no wait" to the watchdog.
    g_gpu_wait_since.store(began_ns != 0 ? began_ns : 1);
    g_state.unlock();
  }
}

int64_t quit_watch_clock_ns() { return now_ns(); }

bool quit_watch_take_state() {
  if (!tl_owner) return !g_running.load();
  if (tl_gpu_depth > 0) {
    tl_gpu_depth = 1;
    quit_watch_gpu_wait_end();
  }
  return true;
}

void quit_watch_gpu_wait_end() {
  if (!tl_owner || tl_gpu_depth == 0) return;
  if (--tl_gpu_depth == 0) {
    g_state.lock();
    g_gpu_wait_since.store(0);
  }
}

}  // namespace qm
