// A process killed right before one of its changes of the disk, laid on a
// program the tests start (LD_PRELOAD), for a program that has no watch of
// its own steps (a start of the game): with QM_TEST_KILL_AT_CHANGE=n, the
// n-th call (from 0) that renames, removes, makes a folder or syncs, counted
// in the process that loaded it and the children it forks, raises SIGKILL
// in its place (the first process of a pid namespace ends with 137). With
// QM_TEST_STOP_AT_CHANGE_OF=NAME, the first call whose path ends with NAME
// (as the call names it: whole, or within a folder it opened) raises
// SIGSTOP right before it, once, so that a test holds the process there,
// with all it holds, for as long as the case needs, and lets it go on
// (SIGCONT) or kills it (not in the first process of a pid namespace,
// which is spared that signal too). With QM_TEST_CHANGES_NOTED=PATH, each
// such call that went through adds "what path\n" to that file, so that a
// test can tell what the process did before it was killed. Every call goes
// on to the system's.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The status of a first process of a pid namespace killed so (128 + SIGKILL,
// as a shell says a killed program's).
constexpr int KILLED_AT_CHANGE = 137;

long changes_so_far = 0;
bool stopped = false;

// Right before a change of path (null for a sync): SIGSTOP where it is the
// first of the name asked for, SIGKILL where it is the one asked for. The
// first process of a pid namespace is spared the signals it sends itself,
// SIGKILL too: it ends there at once with KILLED_AT_CHANGE, running nothing
// more of its own, which leaves the disk and the locks as the signal does.
void change_before(const char* path) {
  const char* stop_at = std::getenv("QM_TEST_STOP_AT_CHANGE_OF");
  if (!stopped && stop_at && *stop_at != '\0' && path) {
    const size_t path_bytes = std::strlen(path);
    const size_t stop_bytes = std::strlen(stop_at);
    if (path_bytes >= stop_bytes && std::strcmp(path + path_bytes - stop_bytes, stop_at) == 0) {
      stopped = true;
      ::raise(SIGSTOP);
    }
  }
  const char* at = std::getenv("QM_TEST_KILL_AT_CHANGE");
  if (at && *at != '\0' && std::strtol(at, nullptr, 10) == changes_so_far) {
    ::raise(SIGKILL);
    ::_exit(KILLED_AT_CHANGE);
  }
  changes_so_far += 1;
}

// What went through, one line (no allocation: the caller may be anywhere).
void change_note(int result, const char* what, const char* path) {
  const char* notes = std::getenv("QM_TEST_CHANGES_NOTED");
  if (result != 0 || !notes || !path) return;
  const int saved = errno;
  const int fd = ::open(notes, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char line[4200];
    const size_t what_bytes = std::strlen(what);
    size_t path_bytes = std::strlen(path);
    if (path_bytes > sizeof line - what_bytes - 2) path_bytes = sizeof line - what_bytes - 2;
    std::memcpy(line, what, what_bytes);
    line[what_bytes] = ' ';
    std::memcpy(line + what_bytes + 1, path, path_bytes);
    line[what_bytes + 1 + path_bytes] = '\n';
    (void)!::write(fd, line, what_bytes + path_bytes + 2);
    ::close(fd);
  }
  errno = saved;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The system's call of that name made with args, a change of path that is
// noted as what once it went through.
template <typename... Args>
int change(const char* call, const char* what, const char* path, Args... args) {
  change_before(path);
  const int r = real<int (*)(Args...)>(call)(args...);
  change_note(r, what, path);
  return r;
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) noexcept { return change("rename", "rename", from, from, to); }

int renameat(int from_at, const char* from, int to_at, const char* to) noexcept {
  return change("renameat", "rename", from, from_at, from, to_at, to);
}

int renameat2(int from_at, const char* from, int to_at, const char* to, unsigned int flags) noexcept {
  return change("renameat2", "rename", from, from_at, from, to_at, to, flags);
}

int unlink(const char* path) noexcept { return change("unlink", "remove", path, path); }

int unlinkat(int at, const char* path, int flags) noexcept {
  return change("unlinkat", "remove", path, at, path, flags);
}

int rmdir(const char* path) noexcept { return change("rmdir", "remove", path, path); }

int mkdir(const char* path, mode_t mode) noexcept { return change("mkdir", "mkdir", path, path, mode); }

int fsync(int fd) {
  change_before(nullptr);
  return real<int (*)(int)>("fsync")(fd);
}

}  // extern "C"
