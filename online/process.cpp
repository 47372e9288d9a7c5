#include "online/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace qm {

namespace {

// The program path a process's "exe" link names; empty where it can't be read.
std::string program_link_read(const std::string& link) {
  char buffer[4096];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  // The system's mark of a file that no longer has its name.
  const std::string gone = " (deleted)";
  if (path.ends_with(gone)) path.resize(path.size() - gone.size());
  return path;
}

// A process that has ended but that its parent hasn't reaped yet (a
// launcher that never waits for the game) keeps its id, and a null signal
// still reaches it; yet it runs no more and its files are closed.
bool process_ended(pid_t pid) {
#if defined(__linux__)
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  // "pid (name) state ...": the name may hold anything, ')' too, so the
  // state follows the last ')'.
  const std::string_view line(text, static_cast<size_t>(n));
  const size_t name_end = line.rfind(')');
  if (name_end == std::string_view::npos || name_end + 2 >= line.size()) return false;
  const char state = line[name_end + 2];
  return state == 'Z' || state == 'X';
#elif defined(__APPLE__)
  // Not tried on a Mac by the tests, which run on Linux.
  int query[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
  struct kinfo_proc info {};
  size_t size = sizeof info;
  if (::sysctl(query, 4, &info, &size, nullptr, 0) != 0 || size == 0) return false;
  return info.kp_proc.p_stat == SZOMB;
#else
  (void)pid;
  return false;
#endif
}

}  // namespace

uint64_t process_id() { return static_cast<uint64_t>(getpid()); }

bool process_spawn(const std::string& program, const std::vector<std::string>& arguments, std::string* err,
                   const std::vector<int>& kept) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // Whatever a library of the game left open across exec (a pipe of its
  // own) would be the child's for its whole run: it gets the standard three
  // and what it is handed, nothing else. Closing a number nothing has open
  // is no fault of the spawn's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int highest = STDERR_FILENO;
  for (const int fd : kept) highest = std::max(highest, fd);
  for (int fd = STDERR_FILENO + 1; fd < highest; ++fd) {
    if (std::find(kept.begin(), kept.end(), fd) == kept.end()) posix_spawn_file_actions_addclose(&actions, fd);
  }
#if defined(__linux__)
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
#endif
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (err) *err = "starting " + program + " failed: " + std::strerror(rc);
    return false;
  }
  return true;
}

bool process_wait_gone(uint64_t pid, int32_t timeout_ms) {
  if (timeout_ms <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    if (process_ended(static_cast<pid_t>(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool process_alive(uint64_t pid) {
  if (pid == 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return false;
  return !process_ended(static_cast<pid_t>(pid));
}

std::string process_image_path_of(uint64_t pid) {
  return program_link_read("/proc/" + std::to_string(pid) + "/exe");
}

bool process_relaunch(const std::string& app_path, const std::vector<std::string>& options, std::string* err) {
  return process_spawn(app_path, options, err);
}

std::string process_image_path() { return program_link_read("/proc/self/exe"); }

bool process_become(const std::string& program, char** argv, std::string* err) {
  ::execv(program.c_str(), argv);
  if (err) *err = "starting " + program + " failed: " + std::strerror(errno);
  return false;
}

}  // namespace qm
