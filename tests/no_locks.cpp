// A file system without locks, laid on a program the tests start
// (LD_PRELOAD): every record lock, every question about one, and every
// flock fails with ENOLCK, as the system says it where the file system keeps
// none. Every other fcntl goes to the system's. With QM_NO_LOCKS_OF_OPEN_FILES
// set, only the locks of an open file description are refused (EINVAL, as a
// system without them says it), and everything else goes to the system's.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

bool open_file_lock(int cmd) { return cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK; }

bool record_lock(int cmd) { return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || open_file_lock(cmd); }

bool open_file_locks_only() { return std::getenv("QM_NO_LOCKS_OF_OPEN_FILES") != nullptr; }

using Fcntl = int (*)(int, int, ...);
using Flock = int (*)(int, int);

int pass_on(const char* name, int fd, int cmd, void* arg) {
  if (open_file_lock(cmd) && open_file_locks_only()) {
    errno = EINVAL;
    return -1;
  }
  if (record_lock(cmd) && !open_file_locks_only()) {
    errno = ENOLCK;
    return -1;
  }
  const Fcntl real = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, name));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return pass_on("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  return pass_on("fcntl64", fd, cmd, arg);
}

extern "C" int flock(int fd, int operation) {
  if (open_file_locks_only()) {
    const Flock real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    if (real) return real(fd, operation);
  }
  errno = ENOLCK;
  return -1;
}
