/*
 * Opens, reads, compares and removes files by name without following links or blocking on fifos.
 * open_regular is the common opener: it adds O_NONBLOCK and O_CLOEXEC, then keeps the descriptor
 * only when fstat shows a regular file, turning anything else into EISDIR or EINVAL. The
 * file_named_* checks compare a name's device and inode with an open descriptor's,
 * file_folder_open_at and file_names_at let file_tree_remove_at descend one opened folder at a
 * time, and lock_within retries a non-blocking flock until a deadline.
 */
#include "core/file_open.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace qm {

namespace {

int open_regular(int folder, const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK keeps a fifo from holding the open until a peer appears.
  const int fd = ::openat(folder, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  // When fstat itself fails st stays zeroed, so the reason given is EINVAL.
  const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  ::close(fd);
  // Set after close, which may change errno itself.
  errno = why;
  return -1;
}

// How often a bounded wait for a lock tries it again.
constexpr int LOCK_TRY_MS = 10;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }


// try_once() until it takes the lock, for at most wait_ms: false with errno
// set, and *busy where the lock was still held when the time ran out.
template <typename Try>
bool lock_within(int32_t wait_ms, bool* busy, const Try& try_once) {
  *busy = false;
  // A negative wait counts as 0: one try, then failure.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  for (;;) {
    if (try_once()) return true;
    const int why = errno;
    // Any error but EWOULDBLOCK or EINTR ends the wait at once with *busy false; those two are
    // retried every LOCK_TRY_MS until the deadline.
    if ((why != EWOULDBLOCK && why != EINTR) || std::chrono::steady_clock::now() >= until) {
      *busy = why == EWOULDBLOCK || why == EINTR;
      errno = why;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_TRY_MS));
  }
}

}  // namespace

int file_open_regular(const std::string& path, int flags, mode_t mode) {
  // Both public openers add O_NOFOLLOW; only file_read_regular can open through a link.
  return open_regular(AT_FDCWD, path, flags | O_NOFOLLOW, mode);
}

int file_open_regular_at(int folder, const std::string& name, int flags, mode_t mode) {
  return open_regular(folder, name, flags | O_NOFOLLOW, mode);
}

// ELOOP is what O_NOFOLLOW gives for a link, EISDIR and EINVAL come from open_regular's own check,
// and ENXIO from a fifo opened for writing with no reader.
bool file_not_regular(int err) { return err == ELOOP || err == EISDIR || err == EINVAL || err == ENXIO; }

std::string file_open_failure(int err) {
  if (err == ELOOP) return " is a link";
  if (err == EISDIR) return " is a folder";
  // Coming after the ELOOP and EISDIR tests, this gives the general text for EINVAL and ENXIO.
  if (file_not_regular(err)) return " isn't a regular file";
  return " can't be opened (" + std::string(std::strerror(err)) + ")";
}

std::string path_folder(const std::string& path) {
  // "a/b" gives "a", "/x" gives "/", "x" gives ".".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool file_read_regular(const std::string& path, std::string* text, bool through_link, size_t most) {
  const int fd = open_regular(AT_FDCWD, path, through_link ? O_RDONLY : O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  std::string data;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // n == 0 is the end of the file and leaves ok true.
    if (n <= 0) break;
    // data.size() never exceeds most, so the subtraction can't wrap; with most 10 and 8 bytes
    // held, a read of 3 bytes fails with EFBIG.
    if (static_cast<size_t>(n) > most - data.size()) {
      ok = false;
      errno = EFBIG;
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  // Saved across close so the caller sees the read's reason, not close's.
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  if (!ok) return false;
  *text = std::move(data);
  return true;
}

bool file_named_by(const std::string& path, int fd, struct stat* held) {
  struct stat named {};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return false;
  // *held is filled even when the name turns out to lead elsewhere.
  if (held) *held = opened;
  // stat follows a link at path, so a link to the open file counts as naming it.
  return ::stat(path.c_str(), &named) == 0 && same_file(named, opened);
}

bool file_named_by_nofollow(const std::string& path, int fd, struct stat* held) {
  return file_named_at(AT_FDCWD, path, fd, held);
}

bool file_named_at(int at, const std::string& name, int fd, struct stat* held) {
  struct stat named {};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return false;
  if (held) *held = opened;
  // A link is a file of its own here: it never has the inode of the file it
  // leads to.
  return ::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, opened);
}

bool file_same(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  // False also when either fstat fails.
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && same_file(sa, sb);
}

std::vector<std::string> file_names_at(int fd) {
  std::vector<std::string> names;
  // A duplicate, because closedir closes the descriptor it wraps and the caller's fd must stay
  // open.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!dir) {
    if (own >= 0) ::close(own);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

int file_folder_open_at(int at, const std::string& name) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // Linux says ENOTDIR for a link too: the link is told apart, to say so.
  if (fd < 0 && errno == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    errno = ELOOP;
  }
  return fd;
}

bool file_tree_remove_at(int at, const std::string& name) {
  if (::unlinkat(at, name.c_str(), 0) == 0) return true;
  // A name already gone counts as removed.
  if (errno == ENOENT) return true;
  // Unlinking a folder fails with EISDIR on Linux and EPERM on other POSIX systems; any other
  // error is final.
  if (errno != EISDIR && errno != EPERM) return false;
  const int fd = file_folder_open_at(at, name);
  if (fd < 0) return false;
  bool all = true;
  // The recursive call stands left of && so every entry is tried even after one fails.
  for (const std::string& inner : file_names_at(fd)) all = file_tree_remove_at(fd, inner) && all;
  ::close(fd);
  // The folder goes only once emptied; anything left inside makes this fail and the result false.
  return ::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 && all;
}

std::string file_link_on_way(const std::string& root, const std::string& rel, bool with_last) {
  // Root "/u" and rel "a/b/c" check "/u/a" and "/u/a/b", then "/u/a/b/c" only with with_last; the
  // last substr takes the whole of rel.
  for (size_t end = rel.find('/');; end = rel.find('/', end + 1)) {
    if (end == std::string::npos && !with_last) return "";
    const std::string at = root + "/" + rel.substr(0, end);
    struct stat st {};
    // lstat sees a link itself rather than its target; a name that is missing ends the walk with
    // no link found.
    if (::lstat(at.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) return at;
    if (end == std::string::npos) return "";
  }
}

bool file_lock_within(int fd, int operation, int32_t wait_ms, bool* busy) {
  // LOCK_NB makes each try return at once, with EWOULDBLOCK while another holds the lock.
  return lock_within(wait_ms, busy, [&] { return ::flock(fd, operation | LOCK_NB) == 0; });
}

}  // namespace qm
