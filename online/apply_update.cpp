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
#include "online/update_result.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Read and written a piece at a time; left unfilled, as every byte of it is
// read into before use.
constexpr size_t COPY_CHUNK = 1048576;
// The installed release's own file, a release path like any other but for
// its place, last, in the order of the steps.
constexpr const char* RELEASE_FILE = PLAN_RELEASE_FILE;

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

struct Done {
  int kind = PLAN_PUT;
  std::string target;
  std::string saved;                 // its kept copy's path; empty: nothing stood at the target
  const JournalEntry* planned = nullptr;  // its entry of the plan, whose path the copy has in the backup
};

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

// Flags for a name at p: one in a folder opened as itself (the backup's)
// is never followed through a link.
int place_flags(const UpdatePlace& p, int flags) { return p.in == AT_FDCWD ? flags : flags | O_NOFOLLOW; }

bool remove_noted(const std::string& path, UpdateWatch* w) {
  if (!update_path_exists(path)) return false;
  update_step_before(w);
  std::error_code ec;
  if (fs::remove_all(path, ec) == 0 || ec) return false;
  update_step_note(w, "remove", path);
  return true;
}

// Whatever stands at p, as itself (a folder with all it holds); false
// where nothing did or something stays.
bool place_remove(const UpdatePlace& p, UpdateWatch* w) {
  if (p.in == AT_FDCWD) return remove_noted(p.path, w);
  struct stat st {};
  if (::fstatat(p.in, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  update_step_before(w);
  if (!file_tree_remove_at(p.in, p.name)) return false;
  update_step_note(w, "remove", p.path);
  return true;
}

// What stands at a temporary's name (UPDATE_PART_SUFFIX) of the update's,
// as itself: a run's leftover, or a link or a fifo a player left there. A
// folder there is never the update's, which makes only files at such a
// name, and stays whole with all it holds (the player's, or a release's of
// an older maker's): false then, as where nothing went.
bool part_remove(const UpdatePlace& p, UpdateWatch* w) {
  struct stat st {};
  if (::fstatat(p.in, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return false;
  update_step_before(w);
  if (::unlinkat(p.in, p.name.c_str(), 0) != 0) return false;
  update_step_note(w, "remove", p.path);
  return true;
}

bool part_remove(const std::string& path, UpdateWatch* w) { return part_remove(update_place_of(path), w); }

// from's bytes as to, a temporary of the update's own, made anew with
// exactly mode, on the disk before this returns. Whatever stood at its name
// (a link or a fifo a player left beside a file of the game, a run's
// leftover) goes as itself first: nothing is written where a link leads,
// and no fifo is waited on. A folder there stays, and the copy fails
// (EEXIST). An error leaves to for the caller to remove (part_remove).
bool copy_synced(const UpdatePlace& from, const UpdatePlace& to, mode_t mode, UpdateWatch* w, std::error_code& ec) {
  const int in = ::openat(from.in, from.name.c_str(), place_flags(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in < 0) {
    ec = update_errno_code();
    return false;
  }
  part_remove(to, w);
  update_step_before(w);
  // Exclusive: one put at the name since it was cleared is refused, not followed.
  const int out = ::openat(to.in, to.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ec = update_errno_code();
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
    update_step_before(w);
    if (!bytes_write(out, buffer.get(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (ok) update_step_before(w);
  ok = ok && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
  if (!ok) ec = update_errno_code();
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    ec = update_errno_code();
  }
  if (ok) update_step_note(w, "sync", to.path);
  return ok;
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
      update_step_before(w);
      if (::unlinkat(above, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
      update_step_note(w, "remove", path);
    } else if (errno != ENOENT) {
      return -1;
    }
    update_step_before(w);
    if (::mkdirat(above, name.c_str(), 0755) == 0) {
      update_step_note(w, "mkdir", path);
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
UpdatePlace backup_place(BackupFolders& b, const std::string& path, bool make, UpdateWatch* w) {
  const size_t slash = path.rfind('/');
  UpdatePlace p;
  p.in = backup_folder_at(b, slash == std::string::npos ? std::string() : path.substr(0, slash), make, w);
  p.name = slash == std::string::npos ? path : path.substr(slash + 1);
  p.path = b.path + "/" + path;
  return p;
}

UpdatePlace part_of(const UpdatePlace& p) { return {p.in, p.name + UPDATE_PART_SUFFIX, p.path + UPDATE_PART_SUFFIX}; }

// The old file at target kept as saved too, target untouched: a second link,
// or where the file system has none for it, a copy that is whole on the disk
// before it takes its name.
bool keep_old(const std::string& target, const UpdatePlace& saved, bool regular, UpdateWatch* w, std::error_code& ec) {
  update_step_before(w);
  if (::linkat(AT_FDCWD, target.c_str(), saved.in, saved.name.c_str(), 0) == 0) {
    update_step_note(w, "link", target, saved.path);
    return true;
  }
  ec = update_errno_code();
  struct stat st {};
  if (!regular || ::lstat(target.c_str(), &st) != 0) return false;
  ec.clear();
  const UpdatePlace part = part_of(saved);
  if (copy_synced(update_place_of(target), part, st.st_mode & 07777, w, ec) && update_step_rename(part, saved, w, ec)) {
    return true;
  }
  part_remove(part, w);
  return false;
}

// target into the backup as saved, leaving its path empty.
bool move_away(const std::string& target, const UpdatePlace& saved, UpdateWatch* w, std::error_code& ec) {
  if (update_step_rename(update_place_of(target), saved, w, ec)) return true;
  if (ec.value() != EXDEV || update_path_type(target) != fs::file_type::regular) return false;
  // A release path on a mount of its own: a copy, then the original goes.
  ec.clear();
  if (!keep_old(target, saved, true, w, ec)) return false;
  update_step_before(w);
  if (::unlink(target.c_str()) != 0) {
    ec = update_errno_code();
    return false;
  }
  update_step_note(w, "remove", target);
  return true;
}

// The path and everything under it gone, or nothing there to begin with;
// false with ec when something stays.
bool path_remove(const std::string& path, UpdateWatch* w, std::error_code& ec) {
  if (!update_path_exists(path)) return true;
  update_step_before(w);
  fs::remove_all(path, ec);
  if (ec) return false;
  update_step_note(w, "remove", path);
  return true;
}

// What stands at d's saved copy, never followed through a link, and where;
// false where nothing does.
bool saved_stat(BackupFolders& b, const Done& d, UpdatePlace* saved, struct stat* st) {
  *saved = backup_place(b, d.planned->path, false, nullptr);
  return saved->in >= 0 && ::fstatat(saved->in, saved->name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// d's saved copy back at its target. Over a file that is one rename, so the
// path is never without a whole file; a folder on either side has to go
// first. False with ec when the target doesn't end holding the saved file.
bool restore(BackupFolders& b, const Done& d, UpdateWatch* w, std::error_code& ec) {
  const std::string& target = d.target;
  UpdatePlace saved;
  struct stat st {};
  const bool there = saved_stat(b, d, &saved, &st);
  const int unreached = errno;
  if (((there && S_ISDIR(st.st_mode)) || update_path_type(target) == fs::file_type::directory) &&
      !path_remove(target, w, ec)) {
    return false;
  }
  if (!update_step_folders_make(path_folder(target), w, nullptr, ec)) return false;
  if (saved.in < 0) {
    ec = std::error_code(unreached, std::generic_category());
    return false;
  }
  if (update_step_rename(saved, update_place_of(target), w, ec)) return true;
  if (ec.value() != EXDEV || !there || !S_ISREG(st.st_mode)) return false;
  const std::string part = target + UPDATE_PART_SUFFIX;
  ec.clear();
  if (copy_synced(saved, update_place_of(part), st.st_mode & 07777, w, ec) && update_step_rename(part, target, w, ec)) {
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
    if (update_path_type(folder) == fs::file_type::not_found) continue;
    std::error_code ec;
    if (update_path_type(folder) != fs::file_type::directory || !fs::is_empty(folder, ec) || ec) return;
    update_step_before(w);
    if (::rmdir(folder.c_str()) != 0) return;
    update_step_note(w, "remove", folder);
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
    if (update_path_type(*it) != fs::file_type::directory) continue;
    if (!update_step_sync(*it, true, w) && first_errno == 0) {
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
bool backup_sync(BackupFolders& b, const UpdatePlace& saved, UpdateWatch* w) {
  if (!update_step_folder_sync(saved.in, path_folder(saved.path), w)) return false;
  for (auto it = b.made_in.rbegin(); it != b.made_in.rend(); ++it) {
    if (!update_step_folder_sync(backup_folder_at(b, *it, false, w), it->empty() ? b.path : b.path + "/" + *it, w)) {
      return false;
    }
  }
  b.made_in.clear();
  return true;
}

// Whether path holds exactly the file p names (its size and bytes, and its
// executable bit where p has one).
bool holds_file(const std::string& path, const JournalEntry& p) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || (p.exec && (st.st_mode & S_IXUSR) == 0)) return false;
  std::string hex;
  return file_sha512(path, p.size, &hex) && hex == p.sha512;
}

// Every file the plan puts stands with its size, bytes and executable bit.
// What it deletes may still stand: unpacking an archive over an install
// leaves the files the new release dropped.
bool release_whole(const std::string& root, const Journal& j) {
  for (const JournalEntry& p : j.plan) {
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
  if (!update_path_exists(path) || holds_file(path, j.old_release)) return false;
  for (const JournalEntry& p : j.plan) {
    if (p.kind == PLAN_PUT && p.path == RELEASE_FILE) return !holds_file(path, p);
  }
  return false;
}

// Whether the path at target still holds what the interrupted update left
// there: the new file of p (for a put), or nothing (a path it emptied, or a
// put cut before its rename). Anything else was put there since, by the
// player unpacking a release over the folder, and stays.
bool holds_update(const std::string& target, const JournalEntry& p) {
  if (!update_path_exists(target)) return true;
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
      UpdatePlace saved;
      struct stat st {};
      touched = saved_stat(kept, d, &saved, &st);
      if (touched) {
        back = restore(kept, d, w, ec);
      } else if (saved.in < 0 && errno != ENOENT) {
        back = false;
        ec = update_errno_code();
      }
    } else if (d.kind == PLAN_PUT && update_path_exists(d.target)) {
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
void parts_remove(const std::string& root, const std::vector<JournalEntry>& plan, UpdateWatch* w) {
  for (const JournalEntry& p : plan) {
    if (p.kind != PLAN_PUT) continue;
    part_remove(root + "/" + p.path + UPDATE_PART_SUFFIX, w);
    empty_folders_remove(root, p.path, w);
  }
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
    const JournalEntry& p = j.plan[index];
    const std::string target = root + "/" + p.path;
    if (kept || p.kind != PLAN_PUT || listed.count(p.path) || !holds_file(target, p)) continue;
    std::error_code ec;
    if (!path_remove(target, w, ec)) continue;
    if (changed) changed->push_back(p.path);
    empty_folders_remove(root, p.path, w);
  }
}

// Right before the journal goes, with the end it came to.
void journal_said(const JournalSay* say, JournalEnd end) {
  if (say && say->before_gone) say->before_gone(say->data, end);
}

// near: backup is the root's own UPDATE_BACKUP_NAME, whose journal is always
// this install's.
JournalEnd journal_end(const std::string& root, const std::string& backup, bool near, UpdateWatch* w,
                       std::string* err, std::vector<std::string>* changed, const JournalSay* say) {
  const std::string journal = backup + "/journal.txt";
  // An updater makes its backup as a folder, and its journal as a regular
  // file in it: a link at either name is no update's, and nothing is read,
  // put back or removed through it. Anything else is passed over too, never
  // waited on. The journal and the backup are worked on from the folder
  // opened here, never by its name again, which may lead elsewhere by then.
  const int folder = update_folder_open(backup);
  if (folder < 0) return JOURNAL_NONE;
  const int fd = file_open_regular_at(folder, "journal.txt", O_RDONLY);
  // A locked journal belongs to an updater still at work.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    ::close(folder);
    return JOURNAL_NONE;
  }
  bool read_whole = false;
  const std::string text = journal_read_locked(fd, &read_whole);
  if (!near && journal_owner(root, text) != JOURNAL_OWNER_THIS) {
    // Cut before its first line was whole, it changed nothing yet, whoever
    // wrote it, and would stand in the shared folder for ever; where the
    // folder holds no mark of an update's, it is no update's own.
    if (read_whole && text.find('\n') == std::string::npos && backup_mark_in(folder)) backup_clear(folder, backup, w);
    ::close(fd);
    ::close(folder);
    return JOURNAL_NONE;
  }
  Journal j;
  const JournalRead read = read_whole ? journal_parse(text, &j) : JOURNAL_READ_BAD;
  JournalEnd end = JOURNAL_PUT_BACK;
  std::set<std::string> folders;
  for (const JournalEntry& p : j.plan) folders_of(root, p.path, &folders);
  std::string failed;
  const bool whole = read == JOURNAL_READ_WHOLE && release_whole(root, j);
  const bool unpacked_other = read == JOURNAL_READ_WHOLE && !whole && release_unpacked_other(root, j);
  if (read == JOURNAL_READ_BAD) {
    // Nothing can be put back by it: the backup stays as it is, and only
    // the journal gives way, so that the next update can begin. Its first
    // line stays beside the backup, maybe the only copy of the old program,
    // which another install sharing the folder then leaves alone.
    end = JOURNAL_UNREADABLE;
    journal_said(say, end);
    update_step_before(w);
    if (::renameat(folder, "journal.txt", folder, UPDATE_JOURNAL_UNREADABLE_NAME) == 0) {
      update_step_note(w, "rename", journal, backup + "/" + UPDATE_JOURNAL_UNREADABLE_NAME);
      update_step_folder_sync(folder, backup, w);
    } else {
      journal_remove(folder, backup, w);
    }
  } else if (read == JOURNAL_READ_CUT) {
    // The plan is whole on the disk before the first change: nothing was done.
    journal_said(say, end);
    backup_clear(folder, backup, w);
  } else if (whole || unpacked_other) {
    // A whole release stands, the new one or one the player unpacked:
    // nothing of the old comes back. What the new one drops goes too, where
    // it is the new one, and what the update added to the unpacked one.
    parts_remove(root, j.plan, w);
    for (const JournalEntry& p : j.plan) {
      if (!whole || p.kind != PLAN_DEL) continue;
      if (remove_noted(root + "/" + p.path, w) && changed) changed->push_back(p.path);
      // Also where the run itself deleted the path and was killed before
      // the folder it emptied went.
      empty_folders_remove(root, p.path, w);
    }
    if (unpacked_other) added_remove(root, j, w, changed);
    end = whole ? JOURNAL_KEPT_NEW : JOURNAL_KEPT_UNPACKED;
    if (folders_sync(folders, w, &failed)) {
      journal_said(say, end);
      backup_clear(folder, backup, w);
    }
  } else {
    std::vector<Done> done;
    for (const auto& [index, kept] : j.steps) {
      const JournalEntry& p = j.plan[index];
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
      journal_said(say, end);
      backup_clear(folder, backup, w);
    }
  }
  ::close(fd);
  ::close(folder);
  return end;
}

// The place in the backup for an old target: its folders, and no copy an
// earlier run kept there, gone for good before the record that would have it
// put back. in is -1 with errno where the place can't be made.
UpdatePlace backup_place_make(BackupFolders& b, const std::string& path, UpdateWatch* w) {
  const UpdatePlace saved = backup_place(b, path, true, w);
  if (saved.in < 0) return saved;
  const bool stale = place_remove(saved, w);
  if (part_remove(part_of(saved), w) || stale) update_step_folder_sync(saved.in, path_folder(saved.path), w);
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
bool entry_apply(Run& run, const PlanEntry& e, const JournalEntry& p, const char** what, std::error_code& ec) {
  const std::string target = run.root + "/" + e.path;
  const std::string part = target + UPDATE_PART_SUFFIX;
  folders_of(run.root, e.path, &run.folders);
  // The new file whole beside the old one before anything else.
  *what = "couldn't put in place";
  if (e.kind == PLAN_PUT &&
      (!update_step_folders_make(path_folder(target), run.w, nullptr, ec) ||
       !copy_synced(update_place_of(e.source), update_place_of(part), e.exec ? 0755 : 0644, run.w, ec))) {
    part_remove(part, run.w);
    return false;
  }
  const fs::file_type type = update_path_type(target);
  const bool occupied = type != fs::file_type::not_found && type != fs::file_type::none;
  UpdatePlace saved;
  if (occupied) {
    saved = backup_place_make(run.kept, e.path, run.w);
    if (saved.in < 0) {
      *what = "couldn't move away";
      ec = update_errno_code();
      return false;
    }
  }
  *what = "couldn't write the journal for";
  if (!journal_add(run.journal, journal_step_text(e.kind, e.path, occupied), run.w)) {
    ec = update_errno_code();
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
      ec = update_errno_code();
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
  return update_step_rename(part, target, run.w, ec);
}

}  // namespace

bool apply_update(const std::string& root, const std::vector<PlanEntry>& given, const std::string& backup_asked,
                  std::string* err, UpdateWatch* w, UpdateCause* cause, const std::string& result, bool* said) {
  if (cause) *cause = UPDATE_CAUSE_INSTALL;
  if (said) *said = false;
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
    JournalEntry p;
    p.kind = e.kind;
    p.path = e.path;
    p.exec = e.exec;
    if (e.kind == PLAN_PUT) {
      struct stat st {};
      errno = ENOENT;
      if (::stat(e.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          !file_sha512(e.source, static_cast<uint64_t>(st.st_size), &p.sha512)) {
        if (err) *err = "no downloaded file for " + e.path + ": " + update_errno_code().message();
        return false;
      }
      // The game saves each download, checked, under its SHA-512: bytes that
      // no longer have the hash of their name changed after the check (a
      // second install's download of the same file over them, a bad disk),
      // and put in place they would make a mix of releases.
      const std::string name = fs::path(e.source).filename().string();
      if (name != p.sha512 && journal_sha512_ok(name)) {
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
      const bool written =
          !result.empty() &&
          update_result_write(result, root, update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED), w);
      if (said) *said = written;
      if (result.empty() || written) journal_remove(run.backup_folder, run.backup, w);
      backup_folders_close(&run.kept);
      ::close(run.journal);
      ::close(run.backup_folder);
      return true;
    }
    // The files are in place but not surely on the disk: the old release is
    // put back rather than left to chance.
    failure = update_errno_code();
    what = "couldn't put in place";
    failed_path = failed_folder == root ? std::string(".") : failed_folder.substr(root.size() + 1);
  }
  std::string back_path;
  std::error_code back_failure;
  const bool back = undo(root, run.kept, run.done, w, &back_path, back_failure);
  parts_remove(root, j.plan, w);
  std::string failed = what + " " + failed_path + ": " + failure.message();
  if (!back) failed += "; " + back_path + " didn't go back (" + back_failure.message() + ")";
  // A file that didn't go back, or a folder not surely on the disk, keeps
  // the journal for the next start to finish the way back; else what went
  // wrong is said before the journal goes.
  if (back && folders_sync(run.folders, w, &failed_folder)) {
    const bool written =
        !result.empty() &&
        update_result_write(result, root, update_result_text("QM-UPD-04 " + failed, UPDATE_CAUSE_INSTALL), w);
    if (said) *said = written;
    if (result.empty() || written) journal_remove(run.backup_folder, run.backup, w);
  }
  backup_folders_close(&run.kept);
  ::close(run.journal);
  ::close(run.backup_folder);
  if (err) *err = failed;
  return false;
}

JournalEnd journal_rollback(const std::string& root, const std::string& backup, UpdateWatch* watch,
                            std::string* err, std::vector<std::string>* changed, const JournalSay* say) {
  const std::string near = root + "/" + UPDATE_BACKUP_NAME;
  JournalEnd end = journal_end(root, backup, backup == near, watch, err, changed, say);
  // Where one journal's way back failed, that is what the start reports.
  if (near != backup && end != JOURNAL_PUT_BACK_FAILED) {
    const JournalEnd other = journal_end(root, near, true, watch, err, changed, say);
    if (other != JOURNAL_NONE) end = other;
  }
  return end;
}

}  // namespace qm
