// The quit watch when the process is ended under it.
// test labels: threads
#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace

}  // namespace qm::quit_watch_test
