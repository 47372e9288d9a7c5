#include "online/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/file_open.h"

namespace qm {

namespace {

// Each holder's record lock covers the folder's first byte, and the updater
// program's the second too, which no start takes: a start kept out past
// its wait tells from it an update being put in place (the updater starts
// the game once done) from another start putting one back. A folder has no
// bytes: these are only the lock's own numbers.
constexpr off_t HELD_BYTE = 0;
constexpr off_t PLACING_BYTE = 1;

struct flock record_of(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return lock;
}

struct flock hold_record(bool placing) {
  return record_of(F_RDLCK, HELD_BYTE, (placing ? PLACING_BYTE : HELD_BYTE) + 1 - HELD_BYTE);
}

// Sets (or asks about) a record lock of fd's open file description where
// the system has them: it goes only with the last descriptor of that one
// open, the hold, never where the process (its own code, a library, a
// dialog) opens the folder by another and closes it, and the description's
// own never stands in its way. A process's record lock, the only one
// elsewhere, goes with any descriptor of the folder the process closes.
bool record_fcntl(int fd, bool set, struct flock* lock) {
#ifdef F_OFD_SETLK
  if (::fcntl(fd, set ? F_OFD_SETLK : F_OFD_GETLK, lock) == 0) return true;
  // Only a kernel older than these locks refuses the command itself.
  if (errno != EINVAL) return false;
#endif
  return ::fcntl(fd, set ? F_SETLK : F_GETLK, lock) == 0;
}

bool hold_within(int fd, bool whole, bool placing, int32_t wait_ms, bool* busy) {
  if (!file_lock_within(fd, whole ? LOCK_EX : LOCK_SH, wait_ms, busy)) return false;
  // Shared, it waits for nobody (a folder takes no other): only a file
  // system without record locks refuses it.
  struct flock lock = hold_record(placing);
  if (record_fcntl(fd, true, &lock)) return true;
  const int why = errno;
  ::flock(fd, LOCK_UN);
  errno = why;
  *busy = false;
  return false;
}

// Whether a record lock that another holder keeps covers the bytes from
// start on (length 0: to the end); *pid, when given, the process the system
// says keeps it, 0 where it names none (a lock of an open file description).
bool record_held_elsewhere(int fd, off_t start, off_t length, uint64_t* pid) {
  struct flock lock = record_of(F_WRLCK, start, length);
  if (!record_fcntl(fd, false, &lock) || lock.l_type == F_UNLCK) return false;
  if (pid) *pid = lock.l_pid > 0 ? static_cast<uint64_t>(lock.l_pid) : 0;
  return true;
}

// The number that text, every byte of it, writes in base; false where it
// writes none or one past 64 bits.
bool number_of(std::string_view text, int base, uint64_t* out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

bool install_lock_listed_whole(const std::string& listing, uint64_t major, uint64_t minor, uint64_t inode,
                               uint64_t* pid) {
  for (size_t at = 0; at < listing.size();) {
    const size_t end = std::min(listing.find('\n', at), listing.size());
    const std::vector<std::string_view> f = fields_of(std::string_view(listing).substr(at, end - at));
    at = end + 1;
    if (f.size() != 8 || f[0].size() < 2 || f[0].back() != ':' || f[1] != "FLOCK" || f[3] != "WRITE") continue;
    uint64_t n = 0;
    uint64_t holder = 0;
    if (!number_of(f[0].substr(0, f[0].size() - 1), 10, &n) || !number_of(f[4], 10, &holder) || holder == 0) {
      continue;
    }
    const size_t first = f[5].find(':');
    const size_t second = first == std::string_view::npos ? first : f[5].find(':', first + 1);
    if (second == std::string_view::npos) continue;
    uint64_t file_major = 0;
    uint64_t file_minor = 0;
    uint64_t file_inode = 0;
    if (number_of(f[5].substr(0, first), 16, &file_major) &&
        number_of(f[5].substr(first + 1, second - first - 1), 16, &file_minor) &&
        number_of(f[5].substr(second + 1), 10, &file_inode) && file_major == major && file_minor == minor &&
        file_inode == inode) {
      *pid = holder;
      return true;
    }
  }
  return false;
}

uint64_t install_lock_whole_holder(int fd) {
#ifdef F_OFD_GETLK
  // Where the system has locks of an open file, an updater program's own
  // says it is at work (install_lock_placing): the list is asked only where
  // there are none.
  struct flock probe = record_of(F_WRLCK, HELD_BYTE, 1);
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 || errno != EINVAL) return 0;
#endif
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  // No more than a machine's locks fill: a listing past that, or none,
  // names no holder.
  std::string listing;
  if (!file_read_regular("/proc/locks", &listing, false, 16u << 20)) return 0;
  uint64_t pid = 0;
  return install_lock_listed_whole(listing, major(st.st_dev), minor(st.st_dev), st.st_ino, &pid) ? pid : 0;
}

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
  return hold_within(fd, whole, false, wait_ms, busy);
}

bool install_lock_placing_within(int fd, int32_t wait_ms, bool* busy) {
  return hold_within(fd, true, true, wait_ms, busy);
}

void install_lock_renew(int fd, bool placing) {
  struct flock lock = hold_record(placing);
  record_fcntl(fd, true, &lock);
}

void install_lock_drop(int fd) {
  struct flock lock = record_of(F_UNLCK, 0, 0);
  record_fcntl(fd, true, &lock);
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

bool install_lock_placing(int fd, uint64_t* pid) {
  *pid = 0;
  return record_held_elsewhere(fd, PLACING_BYTE, 1, pid);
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
  // Asked of the record lock beside it, which tells another holder's from
  // this one's: whoever holds the folder holds that too.
  const bool busy = record_held_elsewhere(fd, 0, 0, nullptr);
  if (fd != held) ::close(fd);
  return busy;
}

}  // namespace qm
