#include "online/update_backup.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/file_open.h"
#include "core/platform.h"
#include "net/crypto.h"
#include "online/release.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr size_t JOURNAL_MAX_BYTES = size_t{64} << 20;
// The journal's sizes: decimal without a leading zero, at most 15 digits,
// which no downloaded file comes near.
constexpr size_t SIZE_DIGITS_MAX = 15;
constexpr std::string_view OWNER_WORD = "install\t";
// The owner line's words and numbers, and a path as long as a system allows.
constexpr size_t OWNER_LINE_MAX = 4200;

// The mark, whole and on the disk, in the folder open as folder.
bool mark_write(int folder, UpdateWatch* w) {
  update_step_before(w);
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

std::string journal_new_text(const JournalEntry& p) {
  return p.path + "\t" + std::to_string(p.size) + "\t" + p.sha512 + "\t" + (p.exec ? "1" : "0") + "\n";
}

// A decimal number of at most max_digits digits, no leading zero, that
// fits 64 bits.
bool digits_read(std::string_view text, size_t max_digits, uint64_t* out) {
  if (text.empty() || text.size() > max_digits || (text.size() > 1 && text[0] == '0')) return false;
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

// One line before "begin": a "new", "gone" or (once, first) "old" line.
bool plan_line_read(std::string_view line, Journal* j) {
  const std::vector<std::string_view> f = tab_fields(line);
  JournalEntry p;
  if (f.size() == 5 && (f[0] == "new" || f[0] == "old") && release_path_ok(f[1]) &&
      digits_read(f[2], SIZE_DIGITS_MAX, &p.size) && journal_sha512_ok(f[3]) && (f[4] == "0" || f[4] == "1")) {
    p.path = std::string(f[1]);
    p.sha512 = std::string(f[3]);
    p.exec = f[4] == "1";
    if (f[0] == "new") {
      j->plan.push_back(std::move(p));
      return true;
    }
    if (j->had_release || !j->plan.empty() || p.path != PLAN_RELEASE_FILE) return false;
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
  const JournalEntry& p = j->plan[index];
  if (f[0] != (p.kind == PLAN_DEL ? "del" : "put") || f[1] != p.path) return false;
  j->steps.emplace_back(index, f[2] == "1");
  return true;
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
    ec = update_errno_code();
    return -1;
  }
  const std::string name = fs::path(backup).filename().string();
  update_step_before(w);
  if (::mkdirat(above, name.c_str(), 0700) != 0) {
    ec = update_errno_code();
    ::close(above);
    return -1;
  }
  update_step_note(w, "mkdir", backup);
  int folder = file_folder_open_at(above, name);
  if (folder >= 0 && !file_names_at(folder).empty()) {
    ::close(folder);
    folder = -1;
  }
  bool marked = folder >= 0 && ::fchmod(folder, 0755) == 0 && mark_write(folder, w) &&
                update_step_folder_sync(folder, backup, w);
  if (marked && !file_named_at(above, name, folder)) {
    errno = EEXIST;
    marked = false;
  }
  if (!marked) {
    ec = folder < 0 ? std::make_error_code(std::errc::file_exists) : update_errno_code();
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
  if (!update_step_folders_make(path_folder(backup), w, made, ec)) return -1;
  if (update_path_exists(backup)) {
    ec = std::make_error_code(std::errc::file_exists);
    return -1;
  }
  update_step_before(w);
  std::string temporary = backup + ".XXXXXX";
  if (!::mkdtemp(temporary.data())) {
    ec = update_errno_code();
    return -1;
  }
  update_step_note(w, "mkdir", temporary);
  const int folder = update_folder_open(temporary);
  bool named = folder >= 0 && ::fchmod(folder, 0755) == 0 && mark_write(folder, w) &&
               update_step_folder_sync(folder, temporary, w);
  bool refused = false;
  if (named) {
    update_step_before(w);
    named = rename_no_replace(temporary, backup, &refused);
    if (named) update_step_note(w, "rename", temporary, backup);
  }
  if (!named) {
    ec = update_errno_code();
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
  const int folder = update_folder_open(backup);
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
  const int standing = update_folder_open(backup);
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

// The backup is in the work folder, or in the install where that is on
// another file system. One that still holds its journal is the way back of
// an update not yet ended (a file that didn't go back, a folder whose sync
// failed), and maybe the only copy of the old program: it stays. So does the
// one in the work folder that another install's unreadable journal left:
// that install's own download clears it.
bool backup_stays(const std::string& work_dir, const std::string& root, const std::string& backup) {
  std::error_code ec;
  if (fs::symlink_status(backup + "/journal.txt", ec).type() != fs::file_type::not_found) return true;
  return backup == backup_places(work_dir, root).shared && backup_of_another_install(root, backup);
}

// The folder at path, itself: its parent may be reached through links (the
// work folder where the player keeps it), its own name not. -1 with errno.
int backup_parent_open(const std::string& path) {
  return ::open(path_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The first bytes (no more than a mark's and a few) of the regular file at
// the mark's name in the folder open as folder; false where none stands.
bool mark_bytes_in(int folder, std::string* bytes) {
  const int fd = file_open_regular_at(folder, UPDATE_BACKUP_MARK_NAME, O_RDONLY);
  if (fd < 0) return false;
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
  bytes->assign(buffer, got);
  return true;
}

// Whether the folder at name in the folder open as at (itself, never where
// a link leads) is what an updater stopped as it made its backup leaves:
// nothing in it, or the mark cut short and nothing else.
bool backup_left_unmarked(int at, const std::string& name) {
  const int folder = file_folder_open_at(at, name);
  if (folder < 0) return false;
  const std::vector<std::string> held = file_names_at(folder);
  std::string bytes;
  const std::string_view mark = UPDATE_BACKUP_MARK_TEXT;
  const bool left = held.empty() || (held.size() == 1 && held[0] == UPDATE_BACKUP_MARK_NAME &&
                                     mark_bytes_in(folder, &bytes) && bytes.size() < mark.size() &&
                                     mark.starts_with(bytes));
  ::close(folder);
  return left;
}

// Whether name is a backup's own name beside the backup named backup_name:
// "backup.XXXXXX", as mkdtemp makes it.
bool backup_unnamed_named(const std::string& name, const std::string& backup_name) {
  const std::string prefix = backup_name + ".";
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
         name.find_first_not_of(UPDATE_NAME_LETTERS, prefix.size()) == std::string::npos;
}

}  // namespace

// Whether the folder open as folder holds the mark an update writes first in
// each backup it makes: a regular file of its own (never a link, a folder or
// a fifo at the name) holding the mark's bytes whole. A mark cut short, or
// anything else at its name, is no update's.
bool backup_mark_in(int folder) {
  std::string bytes;
  return mark_bytes_in(folder, &bytes) && bytes == UPDATE_BACKUP_MARK_TEXT;
}

// The journal in the backup folder open as folder (backup its path). The
// removal is synced too, so a finished update is not undone by a journal
// that a power cut brought back.
void journal_remove(int folder, const std::string& backup, UpdateWatch* w) {
  update_step_before(w);
  if (::unlinkat(folder, "journal.txt", 0) == 0) update_step_note(w, "remove", backup + "/journal.txt");
  update_step_folder_sync(folder, backup, w);
}

bool journal_add(int fd, const std::string& line, UpdateWatch* w) {
  update_step_before(w);
  return fd_write_all(fd, line) && ::fsync(fd) == 0;
}

std::string journal_plan_text(const Journal& j) {
  std::string text = j.owner;
  if (j.had_release) text += "old\t" + journal_new_text(j.old_release);
  for (const JournalEntry& p : j.plan) {
    text += p.kind == PLAN_DEL ? "gone\t" + p.path + "\n" : "new\t" + journal_new_text(p);
  }
  return text + "begin\n";
}

std::string journal_step_text(int kind, const std::string& path, bool kept) {
  return std::string(kind == PLAN_DEL ? "del" : "put") + '\t' + path + '\t' + (kept ? '1' : '0') + '\n';
}

bool journal_sha512_ok(std::string_view text) {
  if (text.size() != SHA512_BYTES * 2) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The root's device and inode decide, as they follow the folder wherever it
// is renamed on its drive and tell a copy from it; where a drive comes back
// under another device number, its path and inode still tell.
JournalOwner journal_owner(const std::string& root, std::string_view text) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || !text.starts_with(OWNER_WORD)) return JOURNAL_OWNER_NONE;
  const std::string_view line = text.substr(OWNER_WORD.size(), end - OWNER_WORD.size());
  const size_t tab1 = line.find('\t');
  const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
  uint64_t dev = 0;
  uint64_t ino = 0;
  if (tab2 == std::string_view::npos || !digits_read(line.substr(0, tab1), 20, &dev) ||
      !digits_read(line.substr(tab1 + 1, tab2 - tab1 - 1), 20, &ino)) {
    return JOURNAL_OWNER_NONE;
  }
  const std::string_view path = line.substr(tab2 + 1);
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return JOURNAL_OWNER_OTHER;
  const bool same = static_cast<uint64_t>(st.st_ino) == ino &&
                    (static_cast<uint64_t>(st.st_dev) == dev || (!path.empty() && path == root_canonical(root)));
  return same ? JOURNAL_OWNER_THIS : JOURNAL_OWNER_OTHER;
}

// The owner of the journal in the folder open as folder (or of the file
// named so there), from its first line alone. What isn't a regular file
// there names no install.
JournalOwner journal_owner_in(const std::string& root, int folder, const char* name) {
  const int fd = file_open_regular_at(folder, name, O_RDONLY);
  if (fd < 0) return JOURNAL_OWNER_NONE;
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

// An update that ended one way or the other needs none of its backup: the
// journal's removal is on the disk first, so a power cut in between leaves
// at worst some of the backup, never a journal without it. Emptied from
// the folder open as folder, never by its name; the name goes last, and
// only while it still leads to that folder: rmdir takes no folder that
// holds anything, so nothing another program put there meanwhile goes.
void backup_clear(int folder, const std::string& backup, UpdateWatch* w) {
  journal_remove(folder, backup, w);
  update_step_before(w);
  bool all = true;
  for (const std::string& name : file_names_at(folder)) all = file_tree_remove_at(folder, name) && all;
  const int above = ::open(path_folder(backup).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string name = fs::path(backup).filename().string();
  const bool same = above >= 0 && file_named_at(above, name, folder);
  if (same && all && ::unlinkat(above, name.c_str(), AT_REMOVEDIR) == 0) update_step_note(w, "remove", backup);
  if (above >= 0) ::close(above);
}

std::string journal_read_locked(int fd, bool* whole) {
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
    update_step_before(w);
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
  started = started && journal_add(fd, journal_plan_text(j), w) && update_step_folder_sync(at, backup, w) &&
            update_step_sync(path_folder(backup), true, w);
  for (auto it = made.rbegin(); started && it != made.rend(); ++it) {
    started = update_step_sync(path_folder(*it), true, w);
  }
  if (started) {
    *folder = at;
    return fd;
  }
  ec = update_errno_code();
  if (fd >= 0) ::close(fd);
  ::close(at);
  return -1;
}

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
  if (update_path_type(backup) != fs::file_type::not_found && !(update_backup_made(backup) && journal_in(backup))) {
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

bool backup_of_another_install(const std::string& root, const std::string& backup) {
  // A link at the backup's name is nobody's backup: an update goes on past it.
  const int folder = update_folder_open(backup);
  if (folder < 0) return false;
  struct stat st {};
  const char* name = ::fstatat(folder, "journal.txt", &st, AT_SYMLINK_NOFOLLOW) == 0 ? "journal.txt"
                     : ::fstatat(folder, UPDATE_JOURNAL_UNREADABLE_NAME, &st, AT_SYMLINK_NOFOLLOW) == 0
                         ? UPDATE_JOURNAL_UNREADABLE_NAME
                         : nullptr;
  const bool other = name && journal_owner_in(root, folder, name) != JOURNAL_OWNER_THIS;
  ::close(folder);
  return other;
}

bool update_backup_made(const std::string& backup) {
  const int folder = update_folder_open(backup);
  if (folder < 0) return false;
  const bool made = backup_mark_in(folder);
  ::close(folder);
  return made;
}

bool journal_stands(const std::string& root, const std::string& backup) {
  // As journal_rollback finds them: a regular file in a folder at either
  // name, never one a link there leads to, which no start would ever end.
  const int near = update_folder_open(root + "/" + UPDATE_BACKUP_NAME);
  const int own = near >= 0 ? file_open_regular_at(near, "journal.txt", O_RDONLY) : -1;
  if (own >= 0) ::close(own);
  if (near >= 0) ::close(near);
  if (own >= 0) return true;
  const int shared = update_folder_open(backup);
  if (shared < 0) return false;
  const bool stands = journal_owner_in(root, shared) == JOURNAL_OWNER_THIS;
  ::close(shared);
  return stands;
}

BackupPlaces backup_places(const std::string& work_dir, const std::string& root) {
  return {work_dir + "/backup", root + "/" + UPDATE_BACKUP_NAME};
}

// Of the two places an update of this install keeps its backup, those that
// hold one that may go. Only a folder an update made, with its mark, is a
// backup: anything else at a backup's name (a player's folder, file or link)
// is theirs and stays as it is, and no update uses the name meanwhile.
std::vector<std::string> backups_spare(const std::string& work_dir, const std::string& root) {
  std::vector<std::string> spare;
  const BackupPlaces places = backup_places(work_dir, root);
  for (const std::string& backup : {places.shared, places.near}) {
    if (update_backup_made(backup) && !backup_stays(work_dir, root, backup)) spare.push_back(backup);
  }
  return spare;
}

// Where no backup can be made for an update of this install (something
// that no update made stands at each name it may take), what stands there
// and "stand(s)"; else empty.
std::string backups_taken(const std::string& work_dir, const std::string& root) {
  const auto [shared, near] = backup_places(work_dir, root);
  std::error_code ec;
  if (update_backup_folder(root, shared) != near ||
      fs::symlink_status(near, ec).type() == fs::file_type::not_found) {
    return std::string();
  }
  return fs::symlink_status(shared, ec).type() == fs::file_type::not_found ? near + " stands"
                                                                          : shared + " and " + near + " stand";
}

// Under the work lock, which an updater program shares from the moment it
// picks its backup until its journal stands there: a backup is never taken
// for one no journal holds while its journal is being made.
void backups_remove(const std::string& work_dir, const std::string& root) {
  for (const std::string& backup : backups_spare(work_dir, root)) {
    const int parent = backup_parent_open(backup);
    if (parent < 0) continue;
    file_tree_remove_at(parent, fs::path(backup).filename().string());
    ::close(parent);
  }
}

// Under the work lock, which no updater program between making a backup
// and naming it lets go: a backup made whole under a name of its own beside
// its name ("backup.XXXXXX") and never named, its updater killed in between,
// holds the mark and nothing else, and goes; anything else named so stays.
void backups_unnamed_remove(const std::string& work_dir, const std::string& root) {
  const BackupPlaces places = backup_places(work_dir, root);
  for (const std::string& backup : {places.shared, places.near}) {
    const int parent = backup_parent_open(backup);
    if (parent < 0) continue;
    for (const std::string& name : file_names_at(parent)) {
      if (!backup_unnamed_named(name, fs::path(backup).filename().string())) continue;
      const int folder = file_folder_open_at(parent, name);
      if (folder < 0) continue;
      const std::vector<std::string> held = file_names_at(folder);
      if (held.size() == 1 && held[0] == UPDATE_BACKUP_MARK_NAME &&
          update_backup_made(path_folder(backup) + "/" + name) && ::unlinkat(folder, UPDATE_BACKUP_MARK_NAME, 0) == 0) {
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      }
      ::close(folder);
    }
    ::close(parent);
  }
}

// Under the work lock, which an updater program shares from picking its
// backup until its journal stands: none is making one meanwhile, so such a
// folder is one a stopped updater left (or the player's, as empty), which
// no start may tell from the player's and so never removes.
void backups_unmarked_log(const std::string& work_dir, const std::string& root) {
  const BackupPlaces places = backup_places(work_dir, root);
  for (const std::string& backup : {places.shared, places.near}) {
    const std::string backup_name = fs::path(backup).filename().string();
    const int parent = backup_parent_open(backup);
    if (parent < 0) continue;
    for (const std::string& name : file_names_at(parent)) {
      if ((name == backup_name || backup_unnamed_named(name, backup_name)) && backup_left_unmarked(parent, name)) {
        platform_log("Updates: " + backup_unmarked_text(path_folder(backup) + "/" + name));
      }
    }
    ::close(parent);
  }
}

std::string backup_unmarked_text(const std::string& path) {
  // The command is the player's to paste into a shell: a quote in the path
  // (a drive named "Bob's") would end the quoting early, and what follows
  // it would be other names for rm.
  std::string named = "'";
  for (const char c : path) named += c == '\'' ? std::string("'\\''") : std::string(1, c);
  named += "'";
  return "QM-UPD-12 " + path +
         " holds no update's whole mark (an updater stopped as it made its backup leaves it so), so Quellmar "
         "leaves it: quit Quellmar and remove it (rm -r " + named + ")";
}

}  // namespace qm
