// A writer in a process of its own: a child that makes a temporary as a
// writer does (leftover_create_held) and holds it until it is killed, as a
// copy of the game saving at that moment, then killed mid-save.
//
//   LockHolder writer;
//   ASSERT_TRUE(lock_holder_start(writer, folder + "config.cfg.7-a-0.tmp"));
//   ... the temporary is held ...
//   lock_holder_kill(writer);   // the lock goes with the child, the file stays
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/leftovers.h"

namespace qm::test {

struct LockHolder {
  pid_t pid = -1;
};

inline void lock_holder_kill(LockHolder& h) {
  if (h.pid > 0) {
    ::kill(h.pid, SIGKILL);
    ::waitpid(h.pid, nullptr, 0);
  }
  h = LockHolder{};
}

// Starts the child and waits until it holds path, which it creates; false
// when it couldn't (the child is gone then).
inline bool lock_holder_start(LockHolder& h, const std::string& path) {
  int told[2] = {-1, -1};
  // Close-on-exec: a game the test starts meanwhile keeps no end of it.
  if (::pipe2(told, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(told[0]);
    const int fd = leftover_create_held(path, 0644);
    const char ok = fd >= 0 ? 1 : 0;
    if (::write(told[1], &ok, 1) != 1 || fd < 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(told[1]);
  char ok = 0;
  const bool held = pid > 0 && ::read(told[0], &ok, 1) == 1 && ok == 1;
  ::close(told[0]);
  h.pid = pid;
  if (!held) lock_holder_kill(h);
  return held;
}

}  // namespace qm::test
