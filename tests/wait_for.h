// Waiting in a test for something another thread, process or device does.
// The deadline is in seconds of the clock, never a count of tries: a loaded
// 2-core machine under a sanitizer takes many times what an idle one does, and
// a wait that is cut short fails by chance.
#pragma once

#include <chrono>
#include <thread>

namespace qm::test {

// The generous deadline the tests' waits share.
constexpr double WAIT_SECONDS = 30.0;

// Calls `step` (which polls, pumps frames, steps a server: whatever moves the
// awaited thing on) until `done` holds or `seconds` pass; true when it held.
template <typename Step, typename Done>
bool wait_for(double seconds, Step step, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    step();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

template <typename Done>
bool wait_for(double seconds, Done done) {
  return wait_for(seconds, [] {}, done);
}

}  // namespace qm::test
