#include "online/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_open.h"

namespace qm {

int install_lock_open(const std::string& root, std::string* err) {
  if (root.empty()) {
    *err = "the install's folder has no name";
    return -1;
  }
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) *err = root + file_open_failure(errno);
  return fd;
}

bool install_lock_within(int fd, bool whole, int32_t wait_ms, bool* busy) {
  if (!file_lock_within(fd, whole ? LOCK_EX : LOCK_SH, wait_ms, busy)) return false;
  bool record_busy = false;
  // Only a file system without record locks refuses a shared one here.
  if (file_record_lock_within(fd, F_RDLCK, 0, &record_busy)) return true;
  const int why = errno;
  ::flock(fd, LOCK_UN);
  errno = why;
  *busy = false;
  return false;
}

void install_lock_drop(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_SETLK, &lock);
  ::flock(fd, LOCK_UN);
}

int install_lock_take(const std::string& root, bool whole, int32_t wait_ms, bool* busy, std::string* err) {
  *busy = false;
  const int fd = install_lock_open(root, err);
  if (fd < 0) return -1;
  if (install_lock_within(fd, whole, wait_ms, busy)) return fd;
  *err = *busy ? root + " is held by another process"
               : root + " can't be locked (" + std::string(std::strerror(errno)) + ")";
  ::close(fd);
  return -1;
}

bool install_lock_changing(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

uint64_t install_lock_holder(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK || probe.l_pid <= 0) return 0;
  return static_cast<uint64_t>(probe.l_pid);
}

std::string install_lock_untaken(const std::string& root, int held) {
  if (root.empty()) return "the install's folder has no name";
  if (file_named_by(root, held)) return std::string();
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return root + " is gone since it was locked";
  return root + " leads to another folder now than the one locked";
}

bool install_lock_busy(const std::string& root, int held) {
  std::string err;
  const int fd = held >= 0 ? held : install_lock_open(root, &err);
  if (fd < 0) return false;
  // Asked of the record lock beside it, which says another process's
  // alone: whoever holds the folder holds that too.
  const bool busy = file_record_lock_elsewhere(fd, F_WRLCK);
  if (fd != held) ::close(fd);
  return busy;
}

}  // namespace qm
