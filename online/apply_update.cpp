#include "online/apply_update.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "core/config_files.h"
#include "core/file_open.h"
#include "core/leftovers.h"
#include "net/crypto.h"
#include "online/release.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Read and written a piece at a time; left unfilled, as every byte of it is
// read into before use.
constexpr size_t COPY_CHUNK = 1048576;
constexpr size_t JOURNAL_MAX_BYTES = size_t{64} << 20;
// The journal's sizes: decimal without a leading zero, at most 15 digits,
// which no downloaded file comes near.
constexpr size_t SIZE_DIGITS_MAX = 15;
// The installed release's own file, a release path like any other but for
// its place, last, in the order of the steps.
constexpr const char* RELEASE_FILE = PLAN_RELEASE_FILE;
constexpr std::string_view OWNER_WORD = "install\t";
// A journal that can't be read, kept under this name beside the backup it
// leaves: its first line still tells whose the backup is.
constexpr const char* UNREADABLE_JOURNAL = UPDATE_JOURNAL_UNREADABLE_NAME;
// The owner line's words and numbers, and a path as long as a system allows.
constexpr size_t OWNER_LINE_MAX = 4200;

// One entry of the plan as the journal names it: what a put leaves at its
// path, or a path a del empties.
struct Planned {
  int kind = PLAN_PUT;
  std::string path;
  uint64_t size = 0;
  std::string sha512;
  bool exec = false;
};

// What the journal holds: the plan, and the steps begun as (plan index,
// whether the old target is kept in the backup).
struct Journal {
  std::string owner;  // the first line as written, '\n' included
  std::vector<Planned> plan;
  std::vector<std::pair<size_t, bool>> steps;
  bool had_release = false;  // the install held a release file before the update
  Planned old_release;       // ... that one
};

// The backup's folders as one run, or one start's way back, opened them, by
// their path under the backup ("" is the backup itself). Each is opened once
// from the one above it, never through a link, and every later keep and put
// back in it works from that descriptor: a link standing at its name, or put
// there meanwhile, leads nothing of the update in or out of the backup.
struct BackupFolders {
  int backup = -1;  // the backup folder as opened and checked; not owned
  std::string path;  // its path, as the notes and the errors name it
  std::map<std::string, int> opened;
  // Those in which a folder was made since their last sync, outermost first.
  std::vector<std::string> made_in;
};

void backup_folders_close(BackupFolders* b) {
  for (const auto& [rel, fd] : b->opened) ::close(fd);
  b->opened.clear();
}

// A name in a folder: in the folder open as in, or (AT_FDCWD) the path
// itself; path is how the notes and the checks of a watch name it.
struct Place {
  int in = AT_FDCWD;
  std::string name;
  std::string path;
};

Place place_of(const std::string& path) { return {AT_FDCWD, path, path}; }

struct Done {
  int kind = PLAN_PUT;
  std::string target;
  std::string saved;                 // its kept copy's path; empty: nothing stood at the target
  const Planned* planned = nullptr;  // its entry of the plan, whose path the copy has in the backup
};

void note(UpdateWatch* w, const char* what, const std::string& path, const std::string& to = std::string()) {
  if (w) w->steps.push_back(std::string(what) + " " + path + (to.empty() ? "" : " " + to));
}

// Every call that changes the disk passes here first, so that a test can end
// the process right before any one of them.
void before_change(UpdateWatch* w) {
  if (!w) return;
  if (w->kill && w->kill_before >= 0 && w->changes == w->kill_before) w->kill();
  ++w->changes;
}

// A failed sync is never noted: the order check reads only syncs that held.
bool path_sync(const std::string& path, bool folder, UpdateWatch* w) {
  if (w && !w->fail_sync.empty() && path == w->fail_sync) {
    errno = EIO;
    return false;
  }
  if (!disk_sync(path, folder)) return false;
  note(w, "sync", path);
  return true;
}

// The folder open as fd synced as path's: a folder of the update's that
// was opened once, as itself, is never looked up by its name again.
bool folder_fd_sync(int fd, const std::string& path, UpdateWatch* w) {
  if (w && !w->fail_sync.empty() && path == w->fail_sync) {
    errno = EIO;
    return false;
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return false;
  note(w, "sync", path);
  return true;
}

std::error_code errno_code() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

bool exists_at(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The folder at path itself: -1 where a link stands at its name, or
// anything else but a folder. An updater makes each of its folders itself,
// so a link there is the player's, and nothing of an update is read or kept
// through it.
int folder_open(const std::string& path) { return file_folder_open_at(AT_FDCWD, path); }

fs::file_type type_at(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

// Whether the folder open as folder holds the mark an update writes first in
// each backup it makes: a regular file of its own (never a link, a folder or
// a fifo at the name) holding the mark's bytes whole. A mark cut short, or
// anything else at its name, is no update's.
bool mark_in(int folder) {
  const int fd = file_open_regular_at(folder, UPDATE_BACKUP_MARK_NAME, O_RDONLY);
  if (fd < 0) return false;
  const std::string_view mark = UPDATE_BACKUP_MARK_TEXT;
  char buffer[256];
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof buffer) break;
  }
  ::close(fd);
  return std::string_view(buffer, got) == mark;
}

// The mark, whole and on the disk, in the folder open as folder.
bool mark_write(int folder, UpdateWatch* w) {
  before_change(w);
  const int fd = file_open_regular_at(folder, UPDATE_BACKUP_MARK_NAME, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const std::string_view mark = UPDATE_BACKUP_MARK_TEXT;
  const bool written = fd_write_all(fd, std::string(mark)) && ::fsync(fd) == 0;
  const int why = errno;
  ::close(fd);
  errno = why;
  return written;
}

// from renamed to to only where nothing stands at to: a rename over an empty
// folder of the player's would take its place. *refused: the file system or
// the system takes no such rename at all (an NFS home and some FUSE file
// systems say EINVAL, a kernel older than the call ENOSYS, a sandbox that
// doesn't know it EPERM, another system's network volume ENOTSUP), and
// nothing was renamed.
bool rename_no_replace(const std::string& from, const std::string& to, bool* refused) {
#ifdef __APPLE__
  const bool renamed = ::renameatx_np(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCL) == 0;
#else
  const bool renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#endif
  const int why = errno;
  switch (renamed ? 0 : why) {
    case EINVAL:
    case ENOSYS:
    case EPERM:
    case ENOTSUP:
      *refused = true;
      break;
    default:
      // One value with ENOTSUP on some systems, another on others.
      *refused = !renamed && why == EOPNOTSUPP;
  }
  errno = why;
  return renamed;
}

bool bytes_write(int fd, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder and every missing one on the way to it; those made go to made,
// outermost first. A file in the way is ENOTDIR, as the system names it.
bool folders_make(const std::string& folder, UpdateWatch* w, std::vector<std::string>* made, std::error_code& ec) {
  std::vector<std::string> missing;
  for (fs::path at(folder); !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return false;
      }
      break;
    }
    if (errno != ENOENT) {
      ec = errno_code();
      return false;
    }
    missing.push_back(at.string());
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    before_change(w);
    if (::mkdir(it->c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      ec = errno_code();
      return false;
    }
    note(w, "mkdir", *it);
    if (made) made->push_back(*it);
  }
  return true;
}

// Flags for a name at p: one in a folder opened as itself (the backup's)
// is never followed through a link.
int place_flags(const Place& p, int flags) { return p.in == AT_FDCWD ? flags : flags | O_NOFOLLOW; }

bool remove_noted(const std::string& path, UpdateWatch* w) {
  if (!exists_at(path)) return false;
  before_change(w);
  std::error_code ec;
  if (fs::remove_all(path, ec) == 0 || ec) return false;
  note(w, "remove", path);
  return true;
}

// Whatever stands at p, as itself (a folder with all it holds); false
// where nothing did or something stays.
bool place_remove(const Place& p, UpdateWatch* w) {
  if (p.in == AT_FDCWD) return remove_noted(p.path, w);
  struct stat st {};
  if (::fstatat(p.in, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  before_change(w);
  if (!file_tree_remove_at(p.in, p.name)) return false;
  note(w, "remove", p.path);
  return true;
}

// What stands at a temporary's name (UPDATE_PART_SUFFIX) of the update's,
// as itself: a run's leftover, or a link or a fifo a player left there. A
// folder there is never the update's, which makes only files at such a
// name, and stays whole with all it holds (the player's, or a release's of
// an older maker's): false then, as where nothing went.
bool part_remove(const Place& p, UpdateWatch* w) {
  struct stat st {};
  if (::fstatat(p.in, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
  before_change(w);
  if (::unlinkat(p.in, p.name.c_str(), 0) != 0) return false;
  note(w, "remove", p.path);
  return true;
}

bool part_remove(const std::string& path, UpdateWatch* w) { return part_remove(place_of(path), w); }

// from's bytes as to, a temporary of the update's own, made anew with
// exactly mode, on the disk before this returns. Whatever stood at its name
// (a link or a fifo a player left beside a file of the game, a run's
// leftover) goes as itself first: nothing is written where a link leads,
// and no fifo is waited on. A folder there stays, and the copy fails
// (EEXIST). An error leaves to for the caller to remove (part_remove).
bool copy_synced(const Place& from, const Place& to, mode_t mode, UpdateWatch* w, std::error_code& ec) {
  const int in = ::openat(from.in, from.name.c_str(), place_flags(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in < 0) {
    ec = errno_code();
    return false;
  }
  part_remove(to, w);
  before_change(w);
  // Exclusive: one put at the name since it was cleared is refused, not followed.
  const int out = ::openat(to.in, to.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ec = errno_code();
    ::close(in);
    return false;
  }
  struct stat st {};
  const size_t chunk =
      ::fstat(in, &st) == 0 && st.st_size >= 0 ? file_chunk_bytes(static_cast<uint64_t>(st.st_size), COPY_CHUNK)
                                               : COPY_CHUNK;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(chunk);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    before_change(w);
    if (!bytes_write(out, buffer.get(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok) before_change(w);
  ok = ok && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
  if (!ok) ec = errno_code();
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    ec = errno_code();
  }
  if (ok) note(w, "sync", to.path);
  return ok;
}

bool rename_noted(const Place& from, const Place& to, UpdateWatch* w, std::error_code& ec) {
  if (w && !w->fail_rename.empty() && to.path == w->fail_rename) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  before_change(w);
  if (::renameat(from.in, from.name.c_str(), to.in, to.name.c_str()) != 0) {
    ec = errno_code();
    return false;
  }
  note(w, "rename", from.path, to.path);
  return true;
}

bool rename_noted(const std::string& from, const std::string& to, UpdateWatch* w, std::error_code& ec) {
  return rename_noted(place_of(from), place_of(to), w, ec);
}

// The folder at rel under the backup ("" the backup itself), opened from the
// one above it as b has it; with make, one missing is made, and whatever
// else stands at its name (a link, a file an earlier run kept there) goes
// as itself first. -1 with errno where no folder of the backup's own stands
// there.
int backup_folder_at(BackupFolders& b, const std::string& rel, bool make, UpdateWatch* w) {
  if (rel.empty()) return b.backup;
  const auto known = b.opened.find(rel);
  if (known != b.opened.end()) return known->second;
  const size_t slash = rel.rfind('/');
  const std::string above_rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  const int above = backup_folder_at(b, above_rel, make, w);
  if (above < 0) return -1;
  const std::string path = b.path + "/" + rel;
  int fd = file_folder_open_at(above, name);
  for (int tries = 0; fd < 0 && make && tries < 4; ++tries) {
    if (errno == ELOOP || errno == ENOTDIR) {
      before_change(w);
      if (::unlinkat(above, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
      note(w, "remove", path);
    } else if (errno != ENOENT) {
      return -1;
    }
    before_change(w);
    if (::mkdirat(above, name.c_str(), 0755) == 0) {
      note(w, "mkdir", path);
      b.made_in.push_back(above_rel);
    } else if (errno != EEXIST) {
      return -1;
    }
    fd = file_folder_open_at(above, name);
  }
  if (fd >= 0) b.opened.emplace(rel, fd);
  return fd;
}

// Where release path `path` is kept in the backup: its name in its folder,
// that folder opened (and with make, made) as backup_folder_at does. in is
// -1 where it can't be.
Place backup_place(BackupFolders& b, const std::string& path, bool make, UpdateWatch* w) {
  const size_t slash = path.rfind('/');
  Place p;
  p.in = backup_folder_at(b, slash == std::string::npos ? std::string() : path.substr(0, slash), make, w);
  p.name = slash == std::string::npos ? path : path.substr(slash + 1);
  p.path = b.path + "/" + path;
  return p;
}

Place part_of(const Place& p) { return {p.in, p.name + UPDATE_PART_SUFFIX, p.path + UPDATE_PART_SUFFIX}; }

// The old file at target kept as saved too, target untouched: a second link,
// or where the file system has none for it, a copy that is whole on the disk
// before it takes its name.
bool keep_old(const std::string& target, const Place& saved, bool regular, UpdateWatch* w, std::error_code& ec) {
  before_change(w);
  if (::linkat(AT_FDCWD, target.c_str(), saved.in, saved.name.c_str(), 0) == 0) {
    note(w, "link", target, saved.path);
    return true;
  }
  ec = errno_code();
  struct stat st {};
  if (!regular || ::lstat(target.c_str(), &st) != 0) return false;
  ec.clear();
  const Place part = part_of(saved);
  if (copy_synced(place_of(target), part, st.st_mode & 07777, w, ec) && rename_noted(part, saved, w, ec)) {
    return true;
  }
  part_remove(part, w);
  return false;
}

// target into the backup as saved, leaving its path empty.
bool move_away(const std::string& target, const Place& saved, UpdateWatch* w, std::error_code& ec) {
  if (rename_noted(place_of(target), saved, w, ec)) return true;
  if (ec.value() != EXDEV || type_at(target) != fs::file_type::regular) return false;
  // A release path on a mount of its own: a copy, then the original goes.
  ec.clear();
  if (!keep_old(target, saved, true, w, ec)) return false;
  before_change(w);
  if (::unlink(target.c_str()) != 0) {
    ec = errno_code();
    return false;
  }
  note(w, "remove", target);
  return true;
}

// The path and everything under it gone, or nothing there to begin with;
// false with ec when something stays.
bool path_remove(const std::string& path, UpdateWatch* w, std::error_code& ec) {
  if (!exists_at(path)) return true;
  before_change(w);
  fs::remove_all(path, ec);
  if (ec) return false;
  note(w, "remove", path);
  return true;
}

// What stands at d's saved copy, never followed through a link, and where;
// false where nothing does.
bool saved_stat(BackupFolders& b, const Done& d, Place* saved, struct stat* st) {
  *saved = backup_place(b, d.planned->path, false, nullptr);
  return saved->in >= 0 && ::fstatat(saved->in, saved->name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// d's saved copy back at its target. Over a file that is one rename, so the
// path is never without a whole file; a folder on either side has to go
// first. False with ec when the target doesn't end holding the saved file.
bool restore(BackupFolders& b, const Done& d, UpdateWatch* w, std::error_code& ec) {
  const std::string& target = d.target;
  Place saved;
  struct stat st {};
  const bool there = saved_stat(b, d, &saved, &st);
  const int unreached = errno;
  if (((there && S_ISDIR(st.st_mode)) || type_at(target) == fs::file_type::directory) &&
      !path_remove(target, w, ec)) {
    return false;
  }
  if (!folders_make(path_folder(target), w, nullptr, ec)) return false;
  if (saved.in < 0) {
    ec = std::error_code(unreached, std::generic_category());
    return false;
  }
  if (rename_noted(saved, place_of(target), w, ec)) return true;
  if (ec.value() != EXDEV || !there || !S_ISREG(st.st_mode)) return false;
  const std::string part = target + UPDATE_PART_SUFFIX;
  ec.clear();
  if (copy_synced(saved, place_of(part), st.st_mode & 07777, w, ec) && rename_noted(part, target, w, ec)) {
    return true;
  }
  part_remove(part, w);
  return false;
}

// Empty folders on the way to release path `path` under root, deepest
// first, go: those a put onto an empty place made, or a delete emptied.
void empty_folders_remove(const std::string& root, const std::string& path, UpdateWatch* w) {
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    const std::string folder = root + "/" + path.substr(0, slash);
    if (type_at(folder) == fs::file_type::not_found) continue;
    std::error_code ec;
    if (type_at(folder) != fs::file_type::directory || !fs::is_empty(folder, ec) || ec) return;
    before_change(w);
    if (::rmdir(folder.c_str()) != 0) return;
    note(w, "remove", folder);
  }
}

// The folders under root, root included, that a change at release path
// `path` may add or drop an entry in: its own folder and every folder made
// on the way to it.
void folders_of(const std::string& root, const std::string& path, std::set<std::string>* folders) {
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    folders->insert(root + "/" + path.substr(0, slash));
  }
  folders->insert(root);
}

// Before the journal goes, every folder whose entries changed is synced, so
// a power cut after it finds the placed files (already synced each) under
// their names; until then the journal can end the update. Where no folder
// stands, one was emptied and removed again, or a put never got past a file
// in its way: the parent's sync holds what changed. False with the first
// folder that failed and errno set by it.
bool folders_sync(const std::set<std::string>& folders, UpdateWatch* w, std::string* failed) {
  int first_errno = 0;
  // Deepest first: a new folder's own entries before its entry in its parent.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (type_at(*it) != fs::file_type::directory) continue;
    if (!path_sync(*it, true, w) && first_errno == 0) {
      first_errno = errno != 0 ? errno : EIO;
      *failed = *it;
    }
  }
  errno = first_errno;
  return first_errno == 0;
}

// The folder a copy was just kept in, whose entries changed, and each one
// a folder was made in on the way to it: the kept file is found by its name
// after a power cut before anything is put over the original.
bool backup_sync(BackupFolders& b, const Place& saved, UpdateWatch* w) {
  if (!folder_fd_sync(saved.in, path_folder(saved.path), w)) return false;
  for (auto it = b.made_in.rbegin(); it != b.made_in.rend(); ++it) {
    if (!folder_fd_sync(backup_folder_at(b, *it, false, w), it->empty() ? b.path : b.path + "/" + *it, w)) {
      return false;
    }
  }
  b.made_in.clear();
  return true;
}

// The journal in the backup folder open as folder (backup its path). The
// removal is synced too, so a finished update is not undone by a journal
// that a power cut brought back.
void journal_remove(int folder, const std::string& backup, UpdateWatch* w) {
  before_change(w);
  if (::unlinkat(folder, "journal.txt", 0) == 0) note(w, "remove", backup + "/journal.txt");
  folder_fd_sync(folder, backup, w);
}


bool journal_add(int fd, const std::string& line, UpdateWatch* w) {
  before_change(w);
  return fd_write_all(fd, line) && ::fsync(fd) == 0;
}

std::string journal_new_text(const Planned& p) {
  return p.path + "\t" + std::to_string(p.size) + "\t" + p.sha512 + "\t" + (p.exec ? "1" : "0") + "\n";
}

std::string journal_plan_text(const Journal& j) {
  std::string text = j.owner;
  if (j.had_release) text += "old\t" + journal_new_text(j.old_release);
  for (const Planned& p : j.plan) text += p.kind == PLAN_DEL ? "gone\t" + p.path + "\n" : "new\t" + journal_new_text(p);
  return text + "begin\n";
}

std::string journal_step_text(int kind, const std::string& path, bool kept) {
  return std::string(kind == PLAN_DEL ? "del" : "put") + '\t' + path + '\t' + (kept ? '1' : '0') + '\n';
}

bool size_read(std::string_view text, uint64_t* out) {
  if (text.empty() || text.size() > SIZE_DIGITS_MAX || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = value;
  return true;
}

// A device or inode number: decimal, no leading zero, at most 20 digits.
bool id_read(std::string_view text, uint64_t* out) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

std::string root_canonical(const std::string& root) {
  std::error_code ec;
  const std::string path = fs::canonical(root, ec).string();
  return ec || path.find('\n') != std::string::npos ? std::string() : path;
}

bool hex512_ok(std::string_view text) {
  if (text.size() != SHA512_BYTES * 2) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// One line before "begin": a "new", "gone" or (once, first) "old" line.
bool plan_line_read(std::string_view line, Journal* j) {
  const std::vector<std::string_view> f = tab_fields(line);
  Planned p;
  if (f.size() == 5 && (f[0] == "new" || f[0] == "old") && release_path_ok(f[1]) && size_read(f[2], &p.size) &&
      hex512_ok(f[3]) && (f[4] == "0" || f[4] == "1")) {
    p.path = std::string(f[1]);
    p.sha512 = std::string(f[3]);
    p.exec = f[4] == "1";
    if (f[0] == "new") {
      j->plan.push_back(std::move(p));
      return true;
    }
    if (j->had_release || !j->plan.empty() || p.path != RELEASE_FILE) return false;
    j->had_release = true;
    j->old_release = std::move(p);
    return true;
  }
  if (f.size() == 2 && f[0] == "gone" && release_path_ok(f[1])) {
    p.kind = PLAN_DEL;
    p.path = std::string(f[1]);
    j->plan.push_back(std::move(p));
    return true;
  }
  return false;
}

// One record after "begin": the next entry of the plan, in plan order.
bool step_line_read(std::string_view line, Journal* j) {
  const size_t index = j->steps.size();
  const std::vector<std::string_view> f = tab_fields(line);
  if (index >= j->plan.size() || f.size() != 3 || (f[2] != "0" && f[2] != "1")) return false;
  const Planned& p = j->plan[index];
  if (f[0] != (p.kind == PLAN_DEL ? "del" : "put") || f[1] != p.path) return false;
  j->steps.emplace_back(index, f[2] == "1");
  return true;
}

// Whose journal the text is, by its first line: OWNER_NONE where it names no
// install (cut, missing or not one an updater writes).
enum JournalOwner : int { OWNER_NONE = 0, OWNER_THIS = 1, OWNER_OTHER = 2 };

// The root's device and inode decide, as they follow the folder wherever it
// is renamed on its drive and tell a copy from it; where a drive comes back
// under another device number, its path and inode still tell.
JournalOwner journal_owner(const std::string& root, std::string_view text) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || !text.starts_with(OWNER_WORD)) return OWNER_NONE;
  const std::string_view line = text.substr(OWNER_WORD.size(), end - OWNER_WORD.size());
  const size_t tab1 = line.find('\t');
  const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
  uint64_t dev = 0;
  uint64_t ino = 0;
  if (tab2 == std::string_view::npos || !id_read(line.substr(0, tab1), &dev) ||
      !id_read(line.substr(tab1 + 1, tab2 - tab1 - 1), &ino)) {
    return OWNER_NONE;
  }
  const std::string_view path = line.substr(tab2 + 1);
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return OWNER_OTHER;
  const bool same = static_cast<uint64_t>(st.st_ino) == ino &&
                    (static_cast<uint64_t>(st.st_dev) == dev || (!path.empty() && path == root_canonical(root)));
  return same ? OWNER_THIS : OWNER_OTHER;
}

// The owner of the journal in the folder open as folder (or of the file
// named so there), from its first line alone. What isn't a regular file
// there names no install.
JournalOwner journal_owner_in(const std::string& root, int folder, const char* name = "journal.txt") {
  const int fd = file_open_regular_at(folder, name, O_RDONLY);
  if (fd < 0) return OWNER_NONE;
  std::string text(OWNER_LINE_MAX, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return journal_owner(root, text);
}

enum JournalRead : int {
  JOURNAL_READ_WHOLE = 0,  // the plan and the records of the steps begun
  JOURNAL_READ_CUT = 1,    // the plan cut short: nothing was changed yet
  JOURNAL_READ_BAD = 2,    // a whole line that no updater writes
};

// Each line is written whole and synced before the change it announces, so
// only the last one can have been cut by a kill (it has no '\n' yet), and
// what it announced was never begun. Any other line that doesn't read is not
// the updater's, and then nothing of the journal can be trusted.
JournalRead journal_parse(std::string_view text, Journal* j) {
  size_t at = 0;
  bool begun = false;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end - at);
    const bool first = at == 0;
    at = end + 1;
    // The owner was judged before: here it is only passed over.
    if (first && line.starts_with(OWNER_WORD)) continue;
    if (!begun && line == "begin") {
      begun = true;
    } else if (!(begun ? step_line_read(line, j) : plan_line_read(line, j))) {
      return JOURNAL_READ_BAD;
    }
  }
  return begun ? JOURNAL_READ_WHOLE : JOURNAL_READ_CUT;
}

// Whether path holds exactly the file p names (its size and bytes, and its
// executable bit where p has one).
bool holds_file(const std::string& path, const Planned& p) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || (p.exec && (st.st_mode & S_IXUSR) == 0)) return false;
  std::string hex;
  return file_sha512(path, p.size, &hex) && hex == p.sha512;
}

// Every file the plan puts stands with its size, bytes and executable bit.
// What it deletes may still stand: unpacking an archive over an install
// leaves the files the new release dropped.
bool release_whole(const std::string& root, const Journal& j) {
  for (const Planned& p : j.plan) {
    if (p.kind == PLAN_PUT && !holds_file(root + "/" + p.path, p)) return false;
  }
  return true;
}

// The install's release file is neither the one the update found nor the
// one it puts: the player has unpacked another release over the folder
// since. A file that this release shares with the update's new one (or with
// the old) reads the same as the update's own, so no path can tell the
// update's files from the player's; the player's release stays whole.
bool release_unpacked_other(const std::string& root, const Journal& j) {
  if (!j.had_release) return false;
  const std::string path = root + "/" + RELEASE_FILE;
  if (!exists_at(path) || holds_file(path, j.old_release)) return false;
  for (const Planned& p : j.plan) {
    if (p.kind == PLAN_PUT && p.path == RELEASE_FILE) return !holds_file(path, p);
  }
  return false;
}

// Whether the path at target still holds what the interrupted update left
// there: the new file of p (for a put), or nothing (a path it emptied, or a
// put cut before its rename). Anything else was put there since, by the
// player unpacking a release over the folder, and stays.
bool holds_update(const std::string& target, const Planned& p) {
  if (!exists_at(target)) return true;
  return p.kind == PLAN_PUT && holds_file(target, p);
}

// Newest first; what each record left is looked at on the disk, since a
// step may have been cut anywhere after its record. False with the release
// path of the first step whose way back failed, and the reason, once every
// other step went back.
bool undo(const std::string& root, BackupFolders& kept, const std::vector<Done>& done, UpdateWatch* w,
          std::string* failed, std::error_code& failure, std::vector<std::string>* changed = nullptr) {
  bool whole = true;
  for (size_t i = done.size(); i-- > 0;) {
    const Done& d = done[i];
    if (!holds_update(d.target, *d.planned)) continue;
    std::error_code ec;
    bool back = true;
    bool touched = false;
    if (!d.saved.empty()) {
      // Not in the backup: never kept, so the target is still the original.
      // A folder of the backup's that isn't one now (a link put there) may
      // hide the kept copy, and nothing is taken from where it leads: that
      // path doesn't go back.
      Place saved;
      struct stat st {};
      touched = saved_stat(kept, d, &saved, &st);
      if (touched) {
        back = restore(kept, d, w, ec);
      } else if (saved.in < 0 && errno != ENOENT) {
        back = false;
        ec = errno_code();
      }
    } else if (d.kind == PLAN_PUT && exists_at(d.target)) {
      touched = true;
      back = path_remove(d.target, w, ec);
      if (back) empty_folders_remove(root, d.planned->path, w);
    }
    // A path counts as changed only where it went back: one whose way back
    // failed may still hold the update's file (the program that runs).
    if (touched && back && changed) changed->push_back(d.planned->path);
    if (!back && whole) {
      whole = false;
      *failed = d.planned->path;
      failure = ec;
    }
  }
  return whole;
}

// A put cut between its copy and its rename leaves a ".part" beside the
// target, and one cut sooner the folders made for it; the install never had
// either, and a release has no empty folder.
void parts_remove(const std::string& root, const std::vector<Planned>& plan, UpdateWatch* w) {
  for (const Planned& p : plan) {
    if (p.kind != PLAN_PUT) continue;
    part_remove(root + "/" + p.path + UPDATE_PART_SUFFIX, w);
    empty_folders_remove(root, p.path, w);
  }
}

// An update that ended one way or the other needs none of its backup: the
// journal's removal is on the disk first, so a power cut in between leaves
// at worst some of the backup, never a journal without it. Emptied from
// the folder open as folder, never by its name; the name goes last, and
// only while it still leads to that folder: rmdir takes no folder that
// holds anything, so nothing another program put there meanwhile goes.
void backup_clear(int folder, const std::string& backup, UpdateWatch* w) {
  journal_remove(folder, backup, w);
  before_change(w);
  bool all = true;
  for (const std::string& name : file_names_at(folder)) all = file_tree_remove_at(folder, name) && all;
  const int above = ::open(path_folder(backup).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string name = fs::path(backup).filename().string();
  const bool same = above >= 0 && file_named_at(above, name, folder);
  if (same && all && ::unlinkat(above, name.c_str(), AT_REMOVEDIR) == 0) note(w, "remove", backup);
  if (above >= 0) ::close(above);
}

std::string text_read_locked(int fd, bool* whole) {
  std::string text;
  std::vector<char> buffer(65536);
  *whole = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *whole = false;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
    if (text.size() > JOURNAL_MAX_BYTES) {
      *whole = false;
      break;
    }
  }
  return text;
}

// Files the interrupted update put where nothing stood, that still hold its
// bytes and that the release unpacked over it doesn't list: nothing else
// made them, and that release has no use for them (a map left so would show
// in the map list). A file of the player's own never has a record of the
// update's making it.
void added_remove(const std::string& root, const Journal& j, UpdateWatch* w, std::vector<std::string>* changed) {
  InstalledRelease unpacked;
  std::string text;
  if (!read_text_file(root + "/" + RELEASE_FILE, &text) || !installed_read(text, &unpacked)) return;
  const std::set<std::string> listed(unpacked.paths.begin(), unpacked.paths.end());
  for (const auto& [index, kept] : j.steps) {
    const Planned& p = j.plan[index];
    const std::string target = root + "/" + p.path;
    if (kept || p.kind != PLAN_PUT || listed.count(p.path) || !holds_file(target, p)) continue;
    std::error_code ec;
    if (!path_remove(target, w, ec)) continue;
    if (changed) changed->push_back(p.path);
    empty_folders_remove(root, p.path, w);
  }
}

// near: backup is the root's own UPDATE_BACKUP_NAME, whose journal is always
// this install's.
JournalEnd journal_end(const std::string& root, const std::string& backup, bool near, UpdateWatch* w,
                       std::string* err, std::vector<std::string>* changed) {
  const std::string journal = backup + "/journal.txt";
  // An updater makes its backup as a folder, and its journal as a regular
  // file in it: a link at either name is no update's, and nothing is read,
  // put back or removed through it. Anything else is passed over too, never
  // waited on. The journal and the backup are worked on from the folder
  // opened here, never by its name again, which may lead elsewhere by then.
  const int folder = folder_open(backup);
  if (folder < 0) return JOURNAL_NONE;
  const int fd = file_open_regular_at(folder, "journal.txt", O_RDONLY);
  // A locked journal belongs to an updater still at work.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    ::close(folder);
    return JOURNAL_NONE;
  }
  bool read_whole = false;
  const std::string text = text_read_locked(fd, &read_whole);
  if (!near && journal_owner(root, text) != OWNER_THIS) {
    // Cut before its first line was whole, it changed nothing yet, whoever
    // wrote it, and would stand in the shared folder for ever; where the
    // folder holds no mark of an update's, it is no update's own.
    if (read_whole && text.find('\n') == std::string::npos && mark_in(folder)) backup_clear(folder, backup, w);
    ::close(fd);
    ::close(folder);
    return JOURNAL_NONE;
  }
  Journal j;
  const JournalRead read = read_whole ? journal_parse(text, &j) : JOURNAL_READ_BAD;
  JournalEnd end = JOURNAL_PUT_BACK;
  std::set<std::string> folders;
  for (const Planned& p : j.plan) folders_of(root, p.path, &folders);
  std::string failed;
  const bool whole = read == JOURNAL_READ_WHOLE && release_whole(root, j);
  const bool unpacked_other = read == JOURNAL_READ_WHOLE && !whole && release_unpacked_other(root, j);
  if (read == JOURNAL_READ_BAD) {
    // Nothing can be put back by it: the backup stays as it is, and only
    // the journal gives way, so that the next update can begin. Its first
    // line stays beside the backup, maybe the only copy of the old program,
    // which another install sharing the folder then leaves alone.
    before_change(w);
    if (::renameat(folder, "journal.txt", folder, UNREADABLE_JOURNAL) == 0) {
      note(w, "rename", journal, backup + "/" + UNREADABLE_JOURNAL);
      folder_fd_sync(folder, backup, w);
    } else {
      journal_remove(folder, backup, w);
    }
    end = JOURNAL_UNREADABLE;
  } else if (read == JOURNAL_READ_CUT) {
    // The plan is whole on the disk before the first change: nothing was done.
    backup_clear(folder, backup, w);
  } else if (whole || unpacked_other) {
    // A whole release stands, the new one or one the player unpacked:
    // nothing of the old comes back. What the new one drops goes too, where
    // it is the new one, and what the update added to the unpacked one.
    parts_remove(root, j.plan, w);
    for (const Planned& p : j.plan) {
      if (!whole || p.kind != PLAN_DEL) continue;
      if (remove_noted(root + "/" + p.path, w) && changed) changed->push_back(p.path);
      // Also where the run itself deleted the path and was killed before
      // the folder it emptied went.
      empty_folders_remove(root, p.path, w);
    }
    if (unpacked_other) added_remove(root, j, w, changed);
    if (folders_sync(folders, w, &failed)) backup_clear(folder, backup, w);
    end = whole ? JOURNAL_KEPT_NEW : JOURNAL_KEPT_UNPACKED;
  } else {
    std::vector<Done> done;
    for (const auto& [index, kept] : j.steps) {
      const Planned& p = j.plan[index];
      if (p.kind == PLAN_DEL && !kept) continue;
      done.push_back({p.kind, root + "/" + p.path, kept ? backup + "/" + p.path : std::string(), &p});
    }
    BackupFolders kept{folder, backup, {}, {}};
    std::error_code failure;
    const bool back = undo(root, kept, done, w, &failed, failure, changed);
    backup_folders_close(&kept);
    parts_remove(root, j.plan, w);
    if (!back) {
      // The journal and the backup (which may hold the only copy of the old
      // program) stay for the next start to finish the way back.
      if (err) *err = failed + ": " + failure.message();
      end = JOURNAL_PUT_BACK_FAILED;
    } else if (folders_sync(folders, w, &failed)) {
      backup_clear(folder, backup, w);
    }
  }
  ::close(fd);
  ::close(folder);
  return end;
}

// Where no rename can be told to leave what stands at its name: the backup
// folder made at its name itself, which mkdir never does where anything
// stands (a folder of the player's, an empty one too, a file, a link), then
// its mark written in it whole and synced. No call makes a folder and opens
// it in one, so the folder found at the name is taken for the one made only
// while it holds nothing, and the name must still lead to it once the mark
// is in: a folder put there in between, or the name taken away meanwhile,
// is left as it is (EEXIST), and the backup is picked again. An updater
// killed before the mark is whole leaves a folder without it, which no start
// clears and no update uses, as anything else at the name.
int backup_folder_make_at_name(const std::string& backup, UpdateWatch* w, std::error_code& ec) {
  const int above = ::open(path_folder(backup).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (above < 0) {
    ec = errno_code();
    return -1;
  }
  const std::string name = fs::path(backup).filename().string();
  before_change(w);
  if (::mkdirat(above, name.c_str(), 0700) != 0) {
    ec = errno_code();
    ::close(above);
    return -1;
  }
  note(w, "mkdir", backup);
  int folder = file_folder_open_at(above, name);
  if (folder >= 0 && !file_names_at(folder).empty()) {
    ::close(folder);
    folder = -1;
  }
  bool marked = folder >= 0 && ::fchmod(folder, 0755) == 0 && mark_write(folder, w) &&
                folder_fd_sync(folder, backup, w);
  if (marked && !file_named_at(above, name, folder)) {
    errno = EEXIST;
    marked = false;
  }
  if (!marked) {
    ec = folder < 0 ? std::make_error_code(std::errc::file_exists) : errno_code();
    if (folder >= 0) {
      // Only what this run made goes: its mark wherever the folder is now,
      // the folder where the name still leads to it.
      ::unlinkat(folder, UPDATE_BACKUP_MARK_NAME, 0);
      if (file_named_at(above, name, folder)) ::unlinkat(above, name.c_str(), AT_REMOVEDIR);
      ::close(folder);
    }
    ::close(above);
    return -1;
  }
  ::close(above);
  return folder;
}

// The backup folder at path, made here for this update and open as itself.
// A folder that stands at its name already (the player's, an earlier
// update's not cleared yet, another run's made in the same moment) is never
// taken: what stands in it would be mixed with the old files, put back as
// theirs and cleared with them. It is made whole under a name of its own
// beside path, with the mark in it, and only then given path's name, where
// nothing stands: so no folder at that name is ever an update's without its
// mark, whenever the updater is cut short. Where the file system takes no
// such rename, it is made at its name (backup_folder_make_at_name). Whatever
// stands at the name (a link included, which the player put there) is left
// as it is. -1 with ec where no folder is made: EEXIST where something else
// stands at the name.
int backup_folder_open(const std::string& backup, UpdateWatch* w, std::vector<std::string>* made,
                       std::error_code& ec) {
  if (!folders_make(path_folder(backup), w, made, ec)) return -1;
  if (exists_at(backup)) {
    ec = std::make_error_code(std::errc::file_exists);
    return -1;
  }
  before_change(w);
  std::string temporary = backup + ".XXXXXX";
  if (!::mkdtemp(temporary.data())) {
    ec = errno_code();
    return -1;
  }
  note(w, "mkdir", temporary);
  const int folder = folder_open(temporary);
  bool named = folder >= 0 && ::fchmod(folder, 0755) == 0 && mark_write(folder, w) &&
               folder_fd_sync(folder, temporary, w);
  bool refused = false;
  if (named) {
    before_change(w);
    named = rename_no_replace(temporary, backup, &refused);
    if (named) note(w, "rename", temporary, backup);
  }
  if (!named) {
    ec = errno_code();
    if (folder >= 0) {
      ::unlinkat(folder, UPDATE_BACKUP_MARK_NAME, 0);
      ::close(folder);
    }
    ::rmdir(temporary.c_str());
    const int at_name = refused ? backup_folder_make_at_name(backup, w, ec) : -1;
    if (at_name >= 0) made->push_back(backup);
    return at_name;
  }
  made->push_back(backup);
  return folder;
}

// Whether anything stands at "journal.txt" in the folder at backup, never
// one a link at its name leads to: the record of some update not ended.
bool journal_in(const std::string& backup) {
  const int folder = folder_open(backup);
  if (folder < 0) return false;
  struct stat st {};
  const bool in = ::fstatat(folder, "journal.txt", &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(folder);
  return in;
}

// Where the backup's name was taken (backup_folder_open's EEXIST), by a run
// at work that keeps its journal there: that run is waited for a while,
// nothing of it opened but to read, and EBUSY where it keeps it past the
// wait; otherwise the backup is picked again.
bool backup_taken_wait(const std::string& backup, UpdateWatch* w, std::error_code& ec) {
  const int standing = folder_open(backup);
  const int other = standing >= 0 ? file_open_regular_at(standing, "journal.txt", O_RDONLY) : -1;
  bool held_long = false;
  if (other >= 0) {
    (void)file_lock_within(other, LOCK_SH, w ? w->journal_wait_ms : UPDATE_JOURNAL_WAIT_MS, &held_long);
    ::close(other);
  }
  if (standing >= 0) ::close(standing);
  if (held_long) ec = std::make_error_code(std::errc::device_or_resource_busy);
  return !held_long;
}

// The backup folder and the journal in it, locked, holding the whole plan and
// on the disk with its name before the first change of the install; -1 with
// ec when it can't be, else the journal, and the backup folder open as
// *folder. The folder is made for this run (backup_folder_open): where
// something stands at its name, or another updater (an older one, which
// takes a folder that stands) opened the journal in it in the same moment,
// -1 with *taken, for the backup to be picked again; the record of that
// other run is never cut short, as nothing is truncated before the lock is
// ours. A run that keeps its journal there is waited for a while only: one
// stopped midway would hold this one for good (EBUSY). lock_path: the work
// folder's lock (UPDATE_LOCK_NAME), shared until the journal stands; -1
// with *busy where it can't be shared in time.
int journal_start(const std::string& backup, const std::string& lock_path, const Journal& j, UpdateWatch* w,
                  std::error_code& ec, bool* taken, bool* busy, int* folder) {
  *taken = false;
  *folder = -1;
  // Shared with other updaters, never with a start clearing backups: see
  // UPDATE_LOCK_NAME. Where there is none to take, the run goes on; where a
  // start keeps it (one stopped midway), nothing is changed: without it
  // that start could take the backup for a spare one once it goes on.
  int lock = file_open_regular(lock_path, O_RDWR | O_CREAT, 0644);
  if (lock >= 0 && !file_lock_within(lock, LOCK_SH, w ? w->lock_wait_ms : UPDATE_LOCK_WAIT_MS, busy)) {
    ::close(lock);
    if (*busy) return -1;
    lock = -1;
  }
  std::vector<std::string> made;
  const int at = backup_folder_open(backup, w, &made, ec);
  int fd = -1;
  if (at >= 0) {
    before_change(w);
    fd = file_open_regular_at(at, "journal.txt", O_WRONLY | O_CREAT, 0644);
  }
  // From here the journal stands, and the backup with it: the lock isn't
  // held while this waits for another run's journal.
  const int saved_errno = errno;
  if (lock >= 0) ::close(lock);
  errno = saved_errno;
  if (at < 0) {
    if (ec.value() == EEXIST) *taken = backup_taken_wait(backup, w, ec);
    return -1;
  }
  bool held_long = false;
  bool started =
      fd >= 0 && file_lock_within(fd, LOCK_EX, w ? w->journal_wait_ms : UPDATE_JOURNAL_WAIT_MS, &held_long);
  if (started) {
    struct stat held {};
    if (!file_named_at(at, "journal.txt", fd, &held) || held.st_size != 0) {
      ::close(fd);
      ::close(at);
      *taken = true;
      return -1;
    }
  }
  if (held_long) errno = EBUSY;
  // The journal's lines are synced one by one; its name, and the backup
  // folder's own name in its parent, must be there too.
  started = started && journal_add(fd, journal_plan_text(j), w) && folder_fd_sync(at, backup, w) &&
            path_sync(path_folder(backup), true, w);
  for (auto it = made.rbegin(); started && it != made.rend(); ++it) started = path_sync(path_folder(*it), true, w);
  if (started) {
    *folder = at;
    return fd;
  }
  ec = errno_code();
  if (fd >= 0) ::close(fd);
  ::close(at);
  return -1;
}

// The place in the backup for an old target: its folders, and no copy an
// earlier run kept there, gone for good before the record that would have it
// put back. in is -1 with errno where the place can't be made.
Place backup_place_make(BackupFolders& b, const std::string& path, UpdateWatch* w) {
  const Place saved = backup_place(b, path, true, w);
  if (saved.in < 0) return saved;
  const bool stale = place_remove(saved, w);
  if (part_remove(part_of(saved), w) || stale) folder_fd_sync(saved.in, path_folder(saved.path), w);
  return saved;
}

// An update under way: where it goes, its journal, what it changed for the
// way back, and the folders whose entries changed.
struct Run {
  std::string root;
  std::string backup;
  int journal = -1;
  int backup_folder = -1;  // the backup, open as the journal was made in it
  BackupFolders kept;      // its folders the old files are kept in
  UpdateWatch* w = nullptr;
  std::vector<Done> done;
  std::set<std::string> folders;
};

// One entry of the plan, recorded in the journal before its first change of
// the install. False with the step that failed in *what, and ec.
bool entry_apply(Run& run, const PlanEntry& e, const Planned& p, const char** what, std::error_code& ec) {
  const std::string target = run.root + "/" + e.path;
  const std::string part = target + UPDATE_PART_SUFFIX;
  folders_of(run.root, e.path, &run.folders);
  // The new file whole beside the old one before anything else.
  *what = "couldn't put in place";
  if (e.kind == PLAN_PUT && (!folders_make(path_folder(target), run.w, nullptr, ec) ||
                             !copy_synced(place_of(e.source), place_of(part), e.exec ? 0755 : 0644, run.w, ec))) {
    part_remove(part, run.w);
    return false;
  }
  const fs::file_type type = type_at(target);
  const bool occupied = type != fs::file_type::not_found && type != fs::file_type::none;
  Place saved;
  if (occupied) {
    saved = backup_place_make(run.kept, e.path, run.w);
    if (saved.in < 0) {
      *what = "couldn't move away";
      ec = errno_code();
      return false;
    }
  }
  *what = "couldn't write the journal for";
  if (!journal_add(run.journal, journal_step_text(e.kind, e.path, occupied), run.w)) {
    ec = errno_code();
    return false;
  }
  if (!occupied && e.kind == PLAN_DEL) return true;
  run.done.push_back({e.kind, target, occupied ? saved.path : std::string(), &p});
  if (occupied) {
    // A file that is put over stays at its path until the rename; a folder,
    // or a deleted path, moves into the backup.
    *what = "couldn't move away";
    const bool file = type == fs::file_type::regular || type == fs::file_type::symlink;
    const bool kept = e.kind == PLAN_PUT && file ? keep_old(target, saved, type == fs::file_type::regular, run.w, ec)
                                                 : move_away(target, saved, run.w, ec);
    if (!kept) return false;
    if (!backup_sync(run.kept, saved, run.w)) {
      ec = errno_code();
      return false;
    }
  }
  if (e.kind == PLAN_DEL) {
    // A folder the delete left empty held nothing but the old release's
    // files, and the new release has none there: it goes too, and each one
    // above it that held only it. The way back makes them again with what
    // goes back into them.
    empty_folders_remove(run.root, e.path, run.w);
    return true;
  }
  *what = "couldn't put in place";
  return rename_noted(part, target, run.w, ec);
}

}  // namespace

std::string journal_owner_text(const std::string& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return std::string();
  std::string path = root_canonical(root);
  if (path.size() + 64 > OWNER_LINE_MAX) path.clear();
  return std::string(OWNER_WORD) + std::to_string(static_cast<uint64_t>(st.st_dev)) + "\t" +
         std::to_string(static_cast<uint64_t>(st.st_ino)) + "\t" + path + "\n";
}

std::string update_backup_folder(const std::string& root, const std::string& backup) {
  const std::string near = root + "/" + UPDATE_BACKUP_NAME;
  // Another install's way back, or one whose install is unknown, stays.
  if (backup_of_another_install(root, backup)) return near;
  // So does anything else at its name but the backup an update at work made
  // and keeps its journal in (a player's folder, file or link, an ended
  // update's backup not cleared yet): a backup is a folder made for its
  // update alone.
  if (type_at(backup) != fs::file_type::not_found && !(update_backup_made(backup) && journal_in(backup))) {
    return near;
  }
  // The backup may not be made yet: the nearest folder on its way decides.
  struct stat at_backup {};
  fs::path at(backup);
  while (::stat(at.c_str(), &at_backup) != 0) {
    if (!at.has_parent_path() || at == at.parent_path()) return backup;
    at = at.parent_path();
  }
  struct stat at_root {};
  if (::stat(root.c_str(), &at_root) != 0 || at_root.st_dev == at_backup.st_dev) return backup;
  return near;
}

bool apply_update(const std::string& root, const std::vector<PlanEntry>& given, const std::string& backup_asked,
                  std::string* err, UpdateWatch* w, UpdateCause* cause) {
  if (cause) *cause = UPDATE_CAUSE_INSTALL;
  std::set<std::string_view> named;
  for (const PlanEntry& e : given) {
    // Its own names are the update's: a put there would be taken by its
    // temporaries or its backup, and a folder there removed whole with them.
    if (release_path_reserved(e.path)) {
      if (err) *err = e.path + " is a name the updater keeps for its own files, so nothing was updated";
      return false;
    }
    if (!release_path_ok(e.path)) {
      if (err) *err = "a path outside the game: " + e.path;
      return false;
    }
    // A second step at a path would keep what the first one put as the
    // path's old file, and the way back would end there, not at the
    // release's file.
    if (!named.insert(e.path).second) {
      if (err) *err = "a path named twice in the plan: " + e.path;
      return false;
    }
  }
  // A link on the way to a release path (a folder of the game's the player
  // moved elsewhere) would lead the update's files, and its way back, out
  // of the game's folder, over whatever stands where it leads.
  for (const PlanEntry& e : given) {
    const std::string link = file_link_on_way(root, e.path, false);
    if (!link.empty()) {
      if (err) *err = link + " is a link: the update puts no file through it, so nothing was updated";
      return false;
    }
  }
  // Whatever order the plan comes in: an updater cut short anywhere leaves
  // the old release's name over any mix of files.
  std::vector<PlanEntry> entries = given;
  plan_release_last(&entries);
  // Every download is there and hashed before anything changes: the journal
  // names what each put leaves, so that a rollback can tell the new release.
  Journal j;
  j.owner = journal_owner_text(root);
  bool puts_release = false;
  for (const PlanEntry& e : entries) {
    Planned p;
    p.kind = e.kind;
    p.path = e.path;
    p.exec = e.exec;
    if (e.kind == PLAN_PUT) {
      struct stat st {};
      errno = ENOENT;
      if (::stat(e.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          !file_sha512(e.source, static_cast<uint64_t>(st.st_size), &p.sha512)) {
        if (err) *err = "no downloaded file for " + e.path + ": " + errno_code().message();
        return false;
      }
      // The game saves each download, checked, under its SHA-512: bytes that
      // no longer have the hash of their name changed after the check (a
      // second install's download of the same file over them, a bad disk),
      // and put in place they would make a mix of releases.
      const std::string name = fs::path(e.source).filename().string();
      if (name != p.sha512 && hex512_ok(name)) {
        if (err) *err = "the download for " + e.path + " changed since it was checked";
        return false;
      }
      p.size = static_cast<uint64_t>(st.st_size);
      puts_release = puts_release || e.path == RELEASE_FILE;
    }
    j.plan.push_back(std::move(p));
  }
  // The release file found, so that a rollback can tell it from one the
  // player unpacked over the folder since.
  struct stat release_st {};
  const std::string release = root + "/" + RELEASE_FILE;
  if (puts_release && ::lstat(release.c_str(), &release_st) == 0 && S_ISREG(release_st.st_mode) &&
      file_sha512(release, static_cast<uint64_t>(release_st.st_size), &j.old_release.sha512)) {
    j.had_release = true;
    j.old_release.path = RELEASE_FILE;
    j.old_release.size = static_cast<uint64_t>(release_st.st_size);
  }
  Run run;
  run.root = root;
  run.w = w;
  std::error_code failure;
  // Each backup taken from under it is another run that ended or was
  // killed in the meantime: a few are picked again, then it gives up.
  bool taken = true;
  bool busy = false;
  const std::string lock = path_folder(backup_asked) + "/" + UPDATE_LOCK_NAME;
  // A backup that stood already is never taken: where it is picked again,
  // there is no other.
  std::string stood;
  for (int tries = 0; taken && tries < 8; ++tries) {
    run.backup = update_backup_folder(root, backup_asked);
    if (run.backup == stood) break;
    run.journal = journal_start(run.backup, lock, j, w, failure, &taken, &busy, &run.backup_folder);
    stood = run.journal < 0 && failure.value() == EEXIST ? run.backup : std::string();
  }
  const std::string journal = run.backup + "/journal.txt";
  if (busy) {
    if (cause) *cause = UPDATE_CAUSE_UPDATE_BUSY;
    if (err) {
      *err = "another copy of Quellmar keeps " + lock + " and doesn't let it go (stopped?), so nothing was updated";
    }
    return false;
  }
  if (run.journal < 0) {
    if (run.backup == stood && cause) *cause = UPDATE_CAUSE_BACKUP_TAKEN;
    if (err && run.backup == stood) {
      *err = stood + " stands" + UPDATE_BACKUP_TAKEN_END;
      return false;
    }
    if (!taken && failure.value() == EBUSY && cause) *cause = UPDATE_CAUSE_UPDATE_BUSY;
    if (err && !taken && failure.value() == EBUSY) {
      *err = "another update keeps " + journal + " and doesn't let it go (stopped?), so nothing was updated";
      return false;
    }
    if (taken) failure = std::make_error_code(std::errc::device_or_resource_busy);
    if (err) *err = "couldn't start the journal " + journal + ": " + failure.message();
    return false;
  }
  run.kept.backup = run.backup_folder;
  run.kept.path = run.backup;
  std::string what;
  std::string failed_path;
  for (size_t i = 0; i < entries.size() && what.empty(); ++i) {
    const char* step = "";
    if (!entry_apply(run, entries[i], j.plan[i], &step, failure)) {
      what = step;
      failed_path = entries[i].path;
    }
  }
  std::string failed_folder;
  if (what.empty()) {
    if (folders_sync(run.folders, w, &failed_folder)) {
      journal_remove(run.backup_folder, run.backup, w);
      backup_folders_close(&run.kept);
      ::close(run.journal);
      ::close(run.backup_folder);
      return true;
    }
    // The files are in place but not surely on the disk: the old release is
    // put back rather than left to chance.
    failure = errno_code();
    what = "couldn't put in place";
    failed_path = failed_folder == root ? std::string(".") : failed_folder.substr(root.size() + 1);
  }
  std::string back_path;
  std::error_code back_failure;
  const bool back = undo(root, run.kept, run.done, w, &back_path, back_failure);
  parts_remove(root, j.plan, w);
  // A file that didn't go back, or a folder not surely on the disk, keeps
  // the journal for the next start to finish the way back.
  if (back && folders_sync(run.folders, w, &failed_folder)) journal_remove(run.backup_folder, run.backup, w);
  backup_folders_close(&run.kept);
  ::close(run.journal);
  ::close(run.backup_folder);
  if (err) {
    *err = what + " " + failed_path + ": " + failure.message();
    if (!back) *err += "; " + back_path + " didn't go back (" + back_failure.message() + ")";
  }
  return false;
}

JournalEnd journal_rollback(const std::string& root, const std::string& backup, UpdateWatch* watch,
                            std::string* err, std::vector<std::string>* changed) {
  const std::string near = root + "/" + UPDATE_BACKUP_NAME;
  JournalEnd end = journal_end(root, backup, backup == near, watch, err, changed);
  // Where one journal's way back failed, that is what the start reports.
  if (near != backup && end != JOURNAL_PUT_BACK_FAILED) {
    const JournalEnd other = journal_end(root, near, true, watch, err, changed);
    if (other != JOURNAL_NONE) end = other;
  }
  return end;
}

bool backup_of_another_install(const std::string& root, const std::string& backup) {
  // A link at the backup's name is nobody's backup: an update goes on past it.
  const int folder = folder_open(backup);
  if (folder < 0) return false;
  struct stat st {};
  const char* name = ::fstatat(folder, "journal.txt", &st, AT_SYMLINK_NOFOLLOW) == 0 ? "journal.txt"
                     : ::fstatat(folder, UNREADABLE_JOURNAL, &st, AT_SYMLINK_NOFOLLOW) == 0 ? UNREADABLE_JOURNAL
                                                                                            : nullptr;
  const bool other = name && journal_owner_in(root, folder, name) != OWNER_THIS;
  ::close(folder);
  return other;
}

bool update_backup_made(const std::string& backup) {
  const int folder = folder_open(backup);
  if (folder < 0) return false;
  const bool made = mark_in(folder);
  ::close(folder);
  return made;
}

bool journal_stands(const std::string& root, const std::string& backup) {
  // As journal_rollback finds them: a regular file in a folder at either
  // name, never one a link there leads to, which no start would ever end.
  const int near = folder_open(root + "/" + UPDATE_BACKUP_NAME);
  const int own = near >= 0 ? file_open_regular_at(near, "journal.txt", O_RDONLY) : -1;
  if (own >= 0) ::close(own);
  if (near >= 0) ::close(near);
  if (own >= 0) return true;
  const int shared = folder_open(backup);
  if (shared < 0) return false;
  const bool stands = journal_owner_in(root, shared) == OWNER_THIS;
  ::close(shared);
  return stands;
}

bool update_result_write(const std::string& path, const std::string& root, const std::string& text,
                         UpdateWatch* w) {
  const std::string folder = path_folder(path);
  const std::string name = fs::path(path).filename().string();
  // What a writer killed before its rename left beside the result: nobody
  // reads it, and nothing else would ever clear it.
  const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at >= 0) {
    for (const std::string& left : file_names_at(at)) {
      if (!text_file_temp_name_of(name, left)) continue;
      before_change(w);
      if (leftover_remove_if_unheld(folder + "/" + left)) note(w, "remove", folder + "/" + left);
    }
    ::close(at);
  }
  // Whole beside it first, then one rename: the game, or a kill anywhere,
  // finds the whole result or the one before it, never a cut one. The
  // rename takes a link or a fifo at the result's name as itself (the
  // link's file stays as it was, and no fifo is waited on); only a folder
  // there stays, and then no result is written.
  std::string temp;
  int fd = -1;
  for (uint32_t attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = text_file_temp_name(path, attempt);
    before_change(w);
    fd = leftover_create_held(temp, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  before_change(w);
  bool ok = fd_write_all(fd, text + "\n" + journal_owner_text(root));
  if (ok && w && !w->fail_sync.empty() && path == w->fail_sync) {
    errno = EIO;
    ok = false;
  }
  ok = ok && ::fsync(fd) == 0;
  if (ok) note(w, "sync", temp);
  std::error_code ec;
  // Renamed while held, so that no clean-up takes it for a killed writer's.
  ok = ok && rename_noted(temp, path, w, ec);
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  // Its name on the disk too: a power cut after the relaunch finds the
  // whole result or, before its entry is synced, the one before it.
  return ok && path_sync(folder, true, w);
}

bool update_result_for(const std::string& root, const std::string& text, std::string* shown) {
  std::string_view left = text;
  const auto strip = [&left] {
    while (!left.empty() && (left.back() == '\n' || left.back() == '\r')) left.remove_suffix(1);
  };
  strip();
  const size_t cut = left.rfind('\n');
  if (cut != std::string_view::npos) {
    const std::string line = std::string(left.substr(cut + 1)) + "\n";
    const JournalOwner owner = journal_owner(root, line);
    // One install's update tells nothing of another's: the other's start
    // shows it and clears its work.
    if (owner == OWNER_OTHER) return false;
    if (owner == OWNER_THIS) {
      left = left.substr(0, cut);
      strip();
    }
  }
  *shown = std::string(left);
  return true;
}

}  // namespace qm
