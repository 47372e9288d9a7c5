#include "core/leftovers.h"

#include <cerrno>

#if defined(__unix__) || defined(__APPLE__)
#define QM_LEFTOVERS_POSIX 1
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_open.h"
#else
#define QM_LEFTOVERS_POSIX 0
#endif

namespace qm {

#if QM_LEFTOVERS_POSIX

int leftover_create_held(const std::string& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  // Between the creation and the lock another copy's clean-up may take the
  // file for a dead writer's and remove it: the lock is only worth something
  // on a file that still has the name. A holder now is such a clean-up, about
  // to remove it. A file system without these locks refuses them to the
  // clean-up too, which then removes nothing: the write goes on unheld.
  const bool held_by_another = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (held_by_another || !file_named_by_nofollow(path, fd)) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

bool leftover_remove_if_unheld(const std::string& path) {
  // Only a regular file is opened at all: opening a device can act on it.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  // Without waiting: should a fifo come to stand there since, its open must not
  // wait for a writer. A file the player made unreadable may still open for
  // writing, which changes nothing in it.
  int fd = file_open_regular(path, O_RDONLY);
  if (fd < 0 && errno == EACCES) fd = file_open_regular(path, O_WRONLY);
  if (fd < 0) return false;
  bool removed = false;
  // The lock first, then the name checked again: a path that names another
  // file than the one locked (a writer's new one, or a link put there) is
  // not the unheld temporary.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && file_named_by_nofollow(path, fd)) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

#else

// Where there are no such locks nothing can be told to be unheld, so nothing
// is removed, and no file is made this way.
int leftover_create_held(const std::string&, unsigned) {
  errno = ENOSYS;
  return -1;
}

bool leftover_remove_if_unheld(const std::string&) { return false; }

#endif

}  // namespace qm
