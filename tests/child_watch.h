// A call that may wait for good when a fault is back (a fifo opened without
// O_NONBLOCK), run in a child of its own so that the test fails instead of
// hanging. Only for test files that start no thread before it: the child
// runs the call after a fork.
//
//   EXPECT_EQ(test::child_call([&] { return f(path) ? 0 : 1; }), 0);
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace qm::test {

// What call returned (0 to 255) as the child's exit status; -1 where the
// child still ran after `seconds` (it is killed then) or didn't end by
// itself. The wait is generous: the call ends in well under a second.
inline int child_call(const std::function<int()>& call, int seconds = 30) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(call() & 0xff);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qm::test
