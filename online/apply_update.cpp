#include "online/apply_update.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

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

// One entry of the plan as the journal names it: what a put leaves at its
// path, or a path a del empties.
struct Planned {
  int kind = PLAN_PUT;
  std::string path;
  uint64_t size = 0;
  std::string sha512;
  bool exec = false;
};

struct Done {
  int kind = PLAN_PUT;
  std::string target;
  std::string saved;  // empty: nothing stood at the target
};

void note(UpdateWatch* w, const char* what, const std::string& path, const std::string& to = std::string()) {
  if (w) w->steps.push_back(std::string(what) + " " + path + (to.empty() ? "" : " " + to));
}

// Every call that changes the disk passes here first, so that a test can end
// the process right before any one of them.
void before_change(UpdateWatch* w) {
  if (!w) return;
  if (w->kill_before >= 0 && w->changes == w->kill_before) ::raise(SIGKILL);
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

std::error_code errno_code() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

bool exists_at(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

fs::file_type type_at(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

std::string parent_of(const std::string& path) { return fs::path(path).parent_path().string(); }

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

// from's bytes as to (made or truncated) with exactly mode, on the disk
// before this returns. An error leaves to for the caller to remove.
bool copy_synced(const std::string& from, const std::string& to, mode_t mode, UpdateWatch* w, std::error_code& ec) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ec = errno_code();
    return false;
  }
  before_change(w);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ec = errno_code();
    ::close(in);
    return false;
  }
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(COPY_CHUNK);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), COPY_CHUNK);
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
  if (ok) note(w, "sync", to);
  return ok;
}

bool file_hash(const std::string& path, uint64_t* size, std::string* hex) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(COPY_CHUNK);
  Sha512 ctx;
  sha512_start(ctx);
  uint64_t total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), COPY_CHUNK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    sha512_add(ctx, buffer.get(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
  if (!ok) return false;
  uint8_t digest[SHA512_BYTES];
  sha512_finish(ctx, digest);
  *size = total;
  *hex = sha512_hex(digest);
  return true;
}

bool remove_noted(const std::string& path, UpdateWatch* w) {
  if (!exists_at(path)) return false;
  before_change(w);
  std::error_code ec;
  if (fs::remove_all(path, ec) == 0 || ec) return false;
  note(w, "remove", path);
  return true;
}

bool rename_noted(const std::string& from, const std::string& to, UpdateWatch* w, std::error_code& ec) {
  before_change(w);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    ec = errno_code();
    return false;
  }
  note(w, "rename", from, to);
  return true;
}

// The old file at target kept as saved too, target untouched: a second link,
// or where the file system has none for it, a copy that is whole on the disk
// before it takes its name.
bool keep_old(const std::string& target, const std::string& saved, bool regular, UpdateWatch* w,
              std::error_code& ec) {
  before_change(w);
  if (::link(target.c_str(), saved.c_str()) == 0) {
    note(w, "link", target, saved);
    return true;
  }
  ec = errno_code();
  struct stat st {};
  if (!regular || ::lstat(target.c_str(), &st) != 0) return false;
  ec.clear();
  const std::string part = saved + ".part";
  if (copy_synced(target, part, st.st_mode & 07777, w, ec) && rename_noted(part, saved, w, ec)) return true;
  remove_noted(part, w);
  return false;
}

// target into the backup as saved, leaving its path empty.
bool move_away(const std::string& target, const std::string& saved, UpdateWatch* w, std::error_code& ec) {
  if (rename_noted(target, saved, w, ec)) return true;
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

// saved back at target. Over a file that is one rename, so the path is never
// without a whole one; a folder on either side has to go first.
void restore(const std::string& saved, const std::string& target, UpdateWatch* w) {
  const fs::file_type from = type_at(saved);
  if (from == fs::file_type::directory || type_at(target) == fs::file_type::directory) remove_noted(target, w);
  std::error_code ec;
  folders_make(parent_of(target), w, nullptr, ec);
  ec.clear();
  if (rename_noted(saved, target, w, ec) || ec.value() != EXDEV || from != fs::file_type::regular) return;
  struct stat st {};
  if (::lstat(saved.c_str(), &st) != 0) return;
  const std::string part = target + ".part";
  ec.clear();
  if (!copy_synced(saved, part, st.st_mode & 07777, w, ec) || !rename_noted(part, target, w, ec)) {
    remove_noted(part, w);
  }
}

// Empty folders on the way to release path `path` under root, deepest
// first, go: those a put onto an empty place made.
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

// saved's own folder, whose entries just changed, and the parent of each
// folder made on the way to it: the kept file is found by its name after a
// power cut before anything is put over the original.
bool backup_sync(const std::string& saved, const std::vector<std::string>& made, UpdateWatch* w) {
  if (!path_sync(parent_of(saved), true, w)) return false;
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!path_sync(parent_of(*it), true, w)) return false;
  }
  return true;
}

// The removal is synced too, so a finished update is not undone by a
// journal that a power cut brought back.
void journal_remove(const std::string& journal, const std::string& backup, UpdateWatch* w) {
  before_change(w);
  if (::unlink(journal.c_str()) == 0) note(w, "remove", journal);
  path_sync(backup, true, w);
}

bool journal_add(int fd, const std::string& line, UpdateWatch* w) {
  before_change(w);
  return fd_write_all(fd, line) && ::fsync(fd) == 0;
}

std::string journal_plan_text(const std::vector<Planned>& plan) {
  std::string text;
  for (const Planned& p : plan) {
    if (p.kind == PLAN_DEL) {
      text += "gone\t" + p.path + "\n";
    } else {
      text += "new\t" + p.path + "\t" + std::to_string(p.size) + "\t" + p.sha512 + "\t" + (p.exec ? "1" : "0") + "\n";
    }
  }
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

bool hex512_ok(std::string_view text) {
  if (text.size() != SHA512_BYTES * 2) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool plan_line_read(std::string_view line, Planned* out) {
  const std::vector<std::string_view> f = tab_fields(line);
  if (f.size() == 5 && f[0] == "new" && release_path_ok(f[1]) && size_read(f[2], &out->size) && hex512_ok(f[3]) &&
      (f[4] == "0" || f[4] == "1")) {
    out->kind = PLAN_PUT;
    out->path = std::string(f[1]);
    out->sha512 = std::string(f[3]);
    out->exec = f[4] == "1";
    return true;
  }
  if (f.size() == 2 && f[0] == "gone" && release_path_ok(f[1])) {
    out->kind = PLAN_DEL;
    out->path = std::string(f[1]);
    return true;
  }
  return false;
}

// The plan up to "begin" into plan (false when it is cut short or bad), then
// the step records that match the plan in order into steps, as (entry, kept).
bool journal_parse(std::string_view text, std::vector<Planned>* plan, std::vector<std::pair<size_t, bool>>* steps) {
  size_t at = 0;
  bool begun = false;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!begun) {
      if (line == "begin") {
        begun = true;
        continue;
      }
      Planned p;
      if (!plan_line_read(line, &p)) return false;
      plan->push_back(std::move(p));
      continue;
    }
    const size_t index = steps->size();
    const std::vector<std::string_view> f = tab_fields(line);
    if (index >= plan->size() || f.size() != 3 || (f[2] != "0" && f[2] != "1")) break;
    const Planned& p = (*plan)[index];
    if (f[0] != (p.kind == PLAN_DEL ? "del" : "put") || f[1] != p.path) break;
    steps->emplace_back(index, f[2] == "1");
  }
  return begun;
}

// Every file the plan puts stands with its size, bytes and executable bit.
// What it deletes may still stand: unpacking an archive over an install
// leaves the files the new release dropped.
bool release_whole(const std::string& root, const std::vector<Planned>& plan) {
  for (const Planned& p : plan) {
    if (p.kind == PLAN_DEL) continue;
    const std::string target = root + "/" + p.path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != p.size ||
        (p.exec && (st.st_mode & S_IXUSR) == 0)) {
      return false;
    }
    uint64_t size = 0;
    std::string hex;
    if (!file_hash(target, &size, &hex) || size != p.size || hex != p.sha512) return false;
  }
  return true;
}

// Newest first; what each record left is looked at on the disk, since a
// step may have been cut anywhere after its record.
void undo(const std::string& root, const std::vector<Done>& done, UpdateWatch* w) {
  for (size_t i = done.size(); i-- > 0;) {
    const Done& d = done[i];
    if (!d.saved.empty()) {
      // Not in the backup: never kept, so the target is still the original.
      if (exists_at(d.saved)) restore(d.saved, d.target, w);
    } else if (d.kind == PLAN_PUT && remove_noted(d.target, w)) {
      empty_folders_remove(root, d.target.substr(root.size() + 1), w);
    }
  }
}

// A put cut between its copy and its rename leaves a ".part" beside the
// target, and one cut sooner the folders made for it; the install never had
// either, and a release has no empty folder.
void parts_remove(const std::string& root, const std::vector<Planned>& plan, UpdateWatch* w) {
  for (const Planned& p : plan) {
    if (p.kind != PLAN_PUT) continue;
    remove_noted(root + "/" + p.path + ".part", w);
    empty_folders_remove(root, p.path, w);
  }
}

JournalEnd journal_end(const std::string& root, const std::string& backup, UpdateWatch* w) {
  const std::string journal = backup + "/journal.txt";
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return JOURNAL_NONE;
  // A locked journal belongs to an updater still at work.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return JOURNAL_NONE;
  }
  std::string text;
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
    if (text.size() > JOURNAL_MAX_BYTES) break;
  }
  std::vector<Planned> plan;
  std::vector<std::pair<size_t, bool>> steps;
  if (!journal_parse(text, &plan, &steps)) {
    // The plan is whole on the disk before the first change: nothing was done.
    journal_remove(journal, backup, w);
    ::close(fd);
    return JOURNAL_PUT_BACK;
  }
  std::set<std::string> folders;
  for (const Planned& p : plan) folders_of(root, p.path, &folders);
  std::string failed;
  if (release_whole(root, plan)) {
    parts_remove(root, plan, w);
    // The new release's own files are all there: what it drops goes too,
    // and nothing of the old comes back.
    for (const Planned& p : plan) {
      if (p.kind == PLAN_DEL && remove_noted(root + "/" + p.path, w)) empty_folders_remove(root, p.path, w);
    }
    if (folders_sync(folders, w, &failed)) {
      journal_remove(journal, backup, w);
      remove_noted(backup, w);
    }
    ::close(fd);
    return JOURNAL_KEPT_NEW;
  }
  std::vector<Done> done;
  for (const auto& [index, kept] : steps) {
    const Planned& p = plan[index];
    if (p.kind == PLAN_DEL && !kept) continue;
    done.push_back({p.kind, root + "/" + p.path, kept ? backup + "/" + p.path : std::string()});
  }
  undo(root, done, w);
  parts_remove(root, plan, w);
  if (folders_sync(folders, w, &failed)) journal_remove(journal, backup, w);
  ::close(fd);
  return JOURNAL_PUT_BACK;
}

}  // namespace

std::string update_backup_folder(const std::string& root, const std::string& backup) {
  // The backup may not be made yet: the nearest folder on its way decides.
  struct stat at_backup {};
  fs::path at(backup);
  while (::stat(at.c_str(), &at_backup) != 0) {
    if (!at.has_parent_path() || at == at.parent_path()) return backup;
    at = at.parent_path();
  }
  struct stat at_root {};
  if (::stat(root.c_str(), &at_root) != 0 || at_root.st_dev == at_backup.st_dev) return backup;
  return root + "/" + UPDATE_BACKUP_NAME;
}

bool apply_update(const std::string& root, const std::vector<PlanEntry>& entries, const std::string& backup_asked,
                  std::string* err, UpdateWatch* w) {
  for (const PlanEntry& e : entries) {
    if (!release_path_ok(e.path)) {
      if (err) *err = "a path outside the game: " + e.path;
      return false;
    }
  }
  // Every download is there and hashed before anything changes: the journal
  // names what each put leaves, so that a rollback can tell the new release.
  std::vector<Planned> plan;
  for (const PlanEntry& e : entries) {
    Planned p;
    p.kind = e.kind;
    p.path = e.path;
    p.exec = e.exec;
    if (e.kind == PLAN_PUT) {
      std::error_code ec;
      std::error_code why = std::make_error_code(std::errc::no_such_file_or_directory);
      const bool there = fs::is_regular_file(e.source, ec);
      if (there && !file_hash(e.source, &p.size, &p.sha512)) why = errno_code();
      if (!there || p.sha512.empty()) {
        if (err) *err = "no downloaded file for " + e.path + ": " + why.message();
        return false;
      }
    }
    plan.push_back(std::move(p));
  }
  const std::string backup = update_backup_folder(root, backup_asked);
  const std::string journal = backup + "/journal.txt";
  std::error_code ec;
  std::vector<std::string> made;
  int fd = -1;
  bool started = folders_make(backup, w, &made, ec);
  if (started) {
    before_change(w);
    fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The journal's lines are synced one by one; its name, and the backup
    // folder's own name in its parent, must be there too.
    started = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && journal_add(fd, journal_plan_text(plan), w) &&
              path_sync(backup, true, w) && path_sync(parent_of(backup), true, w);
    for (auto it = made.rbegin(); started && it != made.rend(); ++it) started = path_sync(parent_of(*it), true, w);
    if (!started) ec = errno_code();
  }
  if (!started) {
    if (err) *err = "couldn't start the journal " + journal + ": " + ec.message();
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::vector<Done> done;
  std::set<std::string> folders;
  std::string what;
  std::string failed_path;
  std::error_code failure;
  for (const PlanEntry& e : entries) {
    const std::string target = root + "/" + e.path;
    const std::string saved = backup + "/" + e.path;
    const std::string part = target + ".part";
    folders_of(root, e.path, &folders);
    ec.clear();
    // The new file whole beside the old one before anything else.
    if (e.kind == PLAN_PUT && (!folders_make(parent_of(target), w, nullptr, ec) ||
                               !copy_synced(e.source, part, e.exec ? 0755 : 0644, w, ec))) {
      remove_noted(part, w);
      what = "couldn't put in place";
      failure = ec;
      failed_path = e.path;
      break;
    }
    const fs::file_type type = type_at(target);
    const bool occupied = type != fs::file_type::not_found && type != fs::file_type::none;
    made.clear();
    if (occupied) {
      folders_make(parent_of(saved), w, &made, ec);
      ec.clear();
      // A copy an earlier run kept, gone for good before the record that
      // would have it put back.
      const bool stale = remove_noted(saved, w);
      if (remove_noted(saved + ".part", w) || stale) path_sync(parent_of(saved), true, w);
    }
    if (!journal_add(fd, journal_step_text(e.kind, e.path, occupied), w)) {
      what = "couldn't write the journal for";
      failure = errno_code();
      failed_path = e.path;
      break;
    }
    if (!occupied && e.kind == PLAN_DEL) continue;
    done.push_back({e.kind, target, occupied ? saved : std::string()});
    if (occupied) {
      const bool file = type == fs::file_type::regular || type == fs::file_type::symlink;
      bool kept = e.kind == PLAN_PUT && file ? keep_old(target, saved, type == fs::file_type::regular, w, ec)
                                             : move_away(target, saved, w, ec);
      if (kept && !backup_sync(saved, made, w)) {
        kept = false;
        ec = errno_code();
      }
      if (!kept) {
        what = "couldn't move away";
        failure = ec;
        failed_path = e.path;
        break;
      }
    }
    if (e.kind == PLAN_PUT && !rename_noted(part, target, w, ec)) {
      what = "couldn't put in place";
      failure = ec;
      failed_path = e.path;
      break;
    }
  }
  std::string failed_folder;
  if (what.empty()) {
    if (folders_sync(folders, w, &failed_folder)) {
      journal_remove(journal, backup, w);
      ::close(fd);
      return true;
    }
    // The files are in place but not surely on the disk: the old release is
    // put back rather than left to chance.
    failure = errno_code();
    what = "couldn't put in place";
    failed_path = failed_folder == root ? std::string(".") : failed_folder.substr(root.size() + 1);
  }
  undo(root, done, w);
  parts_remove(root, plan, w);
  // A folder not surely on the disk keeps the journal, for the next start to
  // finish the way back.
  if (folders_sync(folders, w, &failed_folder)) journal_remove(journal, backup, w);
  ::close(fd);
  if (err) *err = what + " " + failed_path + ": " + failure.message();
  return false;
}

JournalEnd journal_rollback(const std::string& root, const std::string& backup, UpdateWatch* watch) {
  JournalEnd end = journal_end(root, backup, watch);
  const std::string near = root + "/" + UPDATE_BACKUP_NAME;
  if (near != backup) {
    const JournalEnd other = journal_end(root, near, watch);
    if (other != JOURNAL_NONE) end = other;
  }
  return end;
}

bool update_result_write(const std::string& path, const std::string& text, UpdateWatch* w) {
  before_change(w);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = fd_write_all(fd, text + "\n");
  if (::close(fd) != 0) ok = false;
  const std::string folder = parent_of(path);
  // The file's bytes first, then its name in the folder: a power cut after
  // the relaunch finds the whole line or, before its entry is synced, none.
  return ok && path_sync(path, false, w) && path_sync(folder.empty() ? "." : folder, true, w);
}

}  // namespace qm
