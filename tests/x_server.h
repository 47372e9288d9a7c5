// A private X server for a test program: Xvfb at 1280x720, on a display
// number it picks itself, so that no other test's window can cover the
// test's windows, take their focus or hold the pointer.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qm::test {

struct XServer {
  pid_t pid = -1;
  std::string display;  // ":N"
};

// Starts it unless it runs; false when Xvfb can't be started.
inline bool x_server_start(XServer& x) {
  if (x.pid > 0) return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts clients. Without
  // -noreset it would restart whenever its last client left, refusing
  // whoever connects in that moment.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  x.pid = pid;
  x.display = ":" + number;
  return true;
}

inline void x_server_stop(XServer& x) {
  if (x.pid <= 0) return;
  kill(x.pid, SIGTERM);
  waitpid(x.pid, nullptr, 0);
  x = XServer{};
}

// A test suite's own X server made the display its windows open on, the
// display given before taken back at its stop. Without Xvfb, the display
// given is used.
struct OwnDisplay {
  XServer x;
  std::string given;  // DISPLAY before; empty where none was set
};

inline void own_display_start(OwnDisplay& d) {
  if (!x_server_start(d.x)) return;
  const char* given = getenv("DISPLAY");
  d.given = given ? given : "";
  setenv("DISPLAY", d.x.display.c_str(), 1);
}

inline void own_display_stop(OwnDisplay& d) {
  if (d.x.pid <= 0) return;
  if (d.given.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", d.given.c_str(), 1);
  }
  x_server_stop(d.x);
}

}  // namespace qm::test
