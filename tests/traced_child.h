// A child process this one traces, held at the entry of a chosen system
// call: the one moment of another program's run in which a test acts (a
// clean-up between a save's creation of its file and its lock, a kill right
// before a rename).
//
//   const pid_t child = test::traced_child_start([&] { return write_text_file(path, text, nullptr) ? 0 : 11; });
//   ASSERT_TRUE(test::traced_run_to(child, [](uint64_t nr) { return nr == SYS_flock; }));
//   ... act while it waits there ...
//   EXPECT_EQ(test::traced_end(child), 0);
//
// Only for test files that start no thread before it: the child runs the
// call after a fork.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace qm::test {

// Starts call (its return value the child's exit status; 10 where the trace
// couldn't begin) in a traced child, stopped before its first step; -1 where
// it couldn't be. A child that execs a program goes on traced in it.
inline pid_t traced_child_start(const std::function<int()>& call) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(10);
    ::raise(SIGSTOP);
    ::_exit(call() & 0xff);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) !=
          0) {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    return -1;
  }
  return child;
}

// Runs the traced child on to the entry of its next system call that
// `wanted` picks by number, where it stays stopped; false where it ended
// before one.
inline bool traced_run_to(pid_t child, const std::function<bool(uint64_t)>& wanted) {
  int pass_on = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass_on))) != 0) {
      return false;
    }
    pass_on = 0;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal for the child is passed on; the trap an exec gives is not.
      pass_on = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <= 0) return false;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && wanted(info.entry.nr)) return true;
  }
}

// Lets the traced child go on untraced; its exit status, or -1 where it
// didn't end by itself.
inline int traced_end(pid_t child) {
  int status = 0;
  if (::ptrace(PTRACE_DETACH, child, nullptr, nullptr) != 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Kills the traced child where it stands, as a program killed at that moment.
inline void traced_kill(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace qm::test
