// How the program ends when it is asked to, also when its main thread can't
// answer (a frame that never finishes on the GPU holds it inside the driver).
//
//   QuitWatchSetup setup;                      // once, on the main thread
//   setup.save = save_everything; setup.save_data = &app;
//   quit_watch_start(setup);
//   ... frame loop: if (quit_watch_requested()) running = false; ...
//   quit_watch_request();                      // the loop ended: the deadline runs
//   save_everything(&app); quit_watch_saved(); // then the slow teardown
//   quit_watch_stop();
//
// SIGINT and SIGTERM only raise a flag, which the main loop reads like a
// window close. A watchdog thread holds the deadline from the moment a quit
// is asked for: when the main thread has not ended the run within the grace
// period, the watchdog takes the state lock, runs the save callback unless
// the main thread already saved, writes one line saying so and ends the
// process itself; when it can't have the lock by the deadline it ends the
// process without saving, also with one line.
//
// The state lock belongs to the main thread, which lets go of it only while
// it waits on the GPU (quit_watch_gpu_wait_begin / _end, nested freely) or
// on the player's OK in the system's message box (quit_watch_box_begin /
// _end): the only times another thread may touch the game's state.
#pragma once

#include <cstdint>

namespace qm {

struct QuitWatchSetup {
  // How the watchdog's line starts: "QM-BOOT-09 Quellmar", "GPUBENCH" ...
  const char* name = "Quellmar";
  // What the main thread has to end the run on its own, then when the
  // watchdog gives up on the state lock and ends the process anyway (and
  // on a teardown stuck on the GPU after the main thread saved). 1.5 s
  // short of the promised 5 s: the end of a process of a few GB, its memory
  // given back, took over a second on a loaded machine under a sanitizer.
  uint32_t grace_ms = 2500;
  uint32_t deadline_ms = 3500;
  // The process's status when the watchdog ends it after saving (or with
  // nothing to save), and when it could not save.
  int saved_status = 0;
  int unsaved_status = 1;
  // What a quit must not lose, run on the watchdog's thread while it holds
  // the state lock; null when there is nothing to keep.
  void (*save)(void* data) = nullptr;
  void* save_data = nullptr;
  // Where the watchdog's line goes (the log, standard output); null: stderr.
  void (*line)(const char* text) = nullptr;
  // Once a single wait on the GPU has lasted stuck_ms, the watchdog calls
  // this once for that wait, holding the state lock, to tell what the frame
  // drew through `line`; null for no report. The lines are gathered and
  // written after the lock is let go: writing a log line may take the disk
  // milliseconds, and the main thread must not wait that long to hear a quit.
  uint32_t stuck_ms = 5000;
  void (*stuck_report)(void* data, double seconds, void (*line)(const char* text)) = nullptr;
  // The run's log, -1 for none: a child forked during the run (see
  // quit_watch_start) writes nothing through it and doesn't hold it.
  int log_fd = -1;
};

// Installs the SIGINT / SIGTERM handlers and starts the watchdog; the
// calling thread owns the state lock from now on. Once per run. A process
// ended by exit() meanwhile has the watchdog stopped first. A child forked
// while the watch runs (the system's message box is shown from one) is no
// part of the run: it ends on SIGINT and SIGTERM as any program does, is
// killed when this process ends, and lets go of the log.
void quit_watch_start(const QuitWatchSetup& setup);

// The run ended: the watchdog leaves, the handlers go back to the system's,
// the state lock is let go.
void quit_watch_stop();

// A signal (or quit_watch_request) asked the program to end.
bool quit_watch_requested();

// The signal that asked, 0 when none did.
int quit_watch_signal();

// The program is ending for a reason of its own (window closed, quit
// command): the watchdog's deadline runs from here.
void quit_watch_request();

// The main thread has kept what must not be lost: the watchdog needn't.
void quit_watch_saved();

// Around every wait on the GPU on the thread that owns the state lock; no-ops
// on other threads and when no watch runs.
void quit_watch_gpu_wait_begin();
void quit_watch_gpu_wait_end();

// As quit_watch_gpu_wait_begin for a wait the owner spreads over many short
// sleeps, polling a fence between them: `began_ns` (quit_watch_clock_ns) is
// when the awaited work went to the GPU, so the stuck report counts from
// there and comes once for that work however many sleeps it takes.
void quit_watch_gpu_wait_begin_at(int64_t began_ns);

// The clock of quit_watch_gpu_wait_begin_at: steady, in ns.
int64_t quit_watch_clock_ns();

// Around the system's message box on the thread that owns the state lock:
// SDL shows it from a child it forks, and waits for that child, signals or
// not, until the player clicks OK. The owner lets go of the state meanwhile,
// and a quit asked while the box waits is the watchdog's to end at once,
// since the owner won't come back to it: it saves (unless the main thread
// has), says so in one line and ends the process with `status`, the box
// with it. No-ops on other threads and when no watch runs.
void quit_watch_box_begin(int status);
void quit_watch_box_end();

// For a path that ends the run from wherever the owner happens to be (a
// handler that must not return): true when the calling thread owns the
// state, which it holds again from here even when it was inside waits on
// the GPU, and when no watch runs; false on any other thread.
bool quit_watch_take_state();

}  // namespace qm
