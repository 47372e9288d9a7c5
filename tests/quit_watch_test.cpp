// The quit watch when the process is ended under it.
// test labels: threads
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/quit_watch.h"

namespace qm::quit_watch_test {

namespace {

// A library that ends the process with exit() while the watch runs (the X
// library does on an error it can't get over) ends it with its own status,
// whether or not a quit was asked for: the watchdog's thread is not left
// joinable for the runtime, which would abort on it.
TEST(QuitWatch, AnExitUnderItEndsWithItsOwnStatus) {
  for (const bool asked : {false, true}) {
    EXPECT_EXIT(
        {
          QuitWatchSetup setup;
          setup.grace_ms = 60'000;
          setup.deadline_ms = 60'000;
          quit_watch_start(setup);
          if (asked) quit_watch_request();
          std::exit(7);
        },
        ::testing::ExitedWithCode(7), "")
        << (asked ? "after a quit was asked for" : "with no quit asked for");
  }
}

void save_said(void*) { std::fprintf(stderr, "state saved\n"); }

// The system's message box waits in a child SDL forks until the player
// clicks OK, the owner in SDL's wait for it whatever signal comes (here a
// sleep that never ends). A SIGTERM then is the watchdog's to end at once,
// long before its deadline: saved, with its one line and the box's status.
// A box closed first gives the owner its state back, and the run ends as
// any other.
TEST(QuitWatch, AQuitWhileTheSystemsBoxWaitsEndsTheRunAtOnce) {
  QuitWatchSetup setup;
  setup.name = "QM-TEST";
  setup.save = save_said;
  setup.grace_ms = 2'000;
  setup.deadline_ms = 3'000;
  EXPECT_EXIT(
      {
        quit_watch_start(setup);
        quit_watch_box_begin(5);
        std::raise(SIGTERM);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      },
      ::testing::ExitedWithCode(5), "state saved\nQM-TEST ended on SIGTERM while its message box waited for OK: saved");
  EXPECT_EXIT(
      {
        quit_watch_start(setup);
        quit_watch_box_begin(5);
        quit_watch_box_end();
        std::raise(SIGTERM);
        quit_watch_saved();
        quit_watch_stop();
        std::exit(quit_watch_requested() ? 0 : 9);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace qm::quit_watch_test
