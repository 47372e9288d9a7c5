#include "online/apply_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "online/release.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

struct Done {
  int kind = PLAN_PUT;
  std::string target;
  std::string saved;  // empty: nothing stood at the target
};

// Appends one record and syncs it, so the record is on the disk before the
// step it describes touches anything.
bool journal_add(int fd, int kind, const std::string& path, bool saved) {
  const std::string line = std::string(kind == PLAN_DEL ? "del" : "put") + '\t' + path + '\t' + (saved ? '1' : '0') + '\n';
  return fd_write_all(fd, line) && ::fsync(fd) == 0;
}

void step_note(std::vector<std::string>* steps, const char* what, const std::string& path,
               const std::string& to = std::string()) {
  if (steps) steps->push_back(std::string(what) + " " + path + (to.empty() ? "" : " " + to));
}

bool path_sync(const std::string& path, bool folder, std::vector<std::string>* steps) {
  const bool ok = disk_sync(path, folder);
  const int saved_errno = errno;
  step_note(steps, "sync", path);
  errno = saved_errno;
  return ok;
}

void rename_noted(const std::string& from, const std::string& to, std::error_code& ec,
                  std::vector<std::string>* steps) {
  fs::rename(from, to, ec);
  if (!ec) step_note(steps, "rename", from, to);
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
// their names; until then the journal can put the old release back.
// False with the first folder that failed and errno set by it.
bool folders_sync(const std::set<std::string>& folders, std::vector<std::string>* steps, std::string* failed) {
  int first_errno = 0;
  // Deepest first: a new folder's own entries before its entry in its parent.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!path_sync(*it, true, steps) && first_errno == 0) {
      first_errno = errno != 0 ? errno : EIO;
      *failed = *it;
    }
  }
  errno = first_errno;
  return first_errno == 0;
}

// The removal is synced too, so a finished update is not undone by a
// journal that a power cut brought back.
void journal_remove(const std::string& journal, const std::string& backup, std::vector<std::string>* steps) {
  std::error_code ec;
  if (fs::remove(journal, ec)) step_note(steps, "remove", journal);
  path_sync(backup, true, steps);
}

bool exists_at(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void undo(const std::vector<Done>& done, std::vector<std::string>* steps) {
  for (size_t i = done.size(); i-- > 0;) {
    const Done& d = done[i];
    std::error_code ec;
    if (d.kind == PLAN_PUT && fs::remove_all(d.target, ec) > 0 && !ec) step_note(steps, "remove", d.target);
    if (!d.saved.empty()) {
      fs::create_directories(fs::path(d.target).parent_path(), ec);
      rename_noted(d.saved, d.target, ec, steps);
    }
  }
}

std::string reason_of(const std::error_code& ec) { return ec.message(); }

}  // namespace

bool apply_update(const std::string& root, const std::vector<PlanEntry>& entries, const std::string& backup,
                  std::string* err, std::vector<std::string>* steps) {
  for (const PlanEntry& e : entries) {
    if (!release_path_ok(e.path)) {
      if (err) *err = "a path outside the game: " + e.path;
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(backup, ec);
  const std::string journal = backup + "/journal.txt";
  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The journal's records are synced one by one; its name must be there too.
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || !path_sync(backup, true, steps)) {
    if (err) *err = "couldn't start the journal " + journal + ": " + std::strerror(errno);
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
    if (e.kind == PLAN_PUT) {
      std::error_code sec;
      if (!fs::is_regular_file(e.source, sec)) {
        what = "no downloaded file for";
        failure = std::make_error_code(std::errc::no_such_file_or_directory);
        failed_path = e.path;
        break;
      }
    }
    const bool occupied = exists_at(target);
    if (occupied) {
      fs::create_directories(fs::path(saved).parent_path(), ec);
      ec.clear();
      fs::remove_all(saved, ec);
    }
    if (!journal_add(fd, e.kind, e.path, occupied)) {
      what = "couldn't write the journal for";
      failure = std::error_code(errno, std::generic_category());
      failed_path = e.path;
      break;
    }
    folders_of(root, e.path, &folders);
    if (occupied) {
      ec.clear();
      rename_noted(target, saved, ec, steps);
      if (ec) {
        what = "couldn't move away";
        failure = ec;
        failed_path = e.path;
        break;
      }
    }
    done.push_back({e.kind, target, occupied ? saved : std::string()});
    if (e.kind == PLAN_DEL) continue;
    const std::string part = target + ".part";
    ec.clear();
    fs::create_directories(fs::path(target).parent_path(), ec);
    if (!ec) fs::copy_file(e.source, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) rename_noted(part, target, ec, steps);
    if (ec) {
      std::error_code ignored;
      fs::remove(part, ignored);
      what = "couldn't put in place";
      failure = ec;
      failed_path = e.path;
      break;
    }
    fs::permissions(target, e.exec ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace, ec);
    if (ec) {
      what = "couldn't set the permissions of";
      failure = ec;
      failed_path = e.path;
      break;
    }
    // The bytes and the mode on the disk, or a power cut could leave an
    // empty file here once the journal is gone.
    if (!path_sync(target, false, steps)) {
      what = "couldn't put in place";
      failure = std::error_code(errno, std::generic_category());
      failed_path = e.path;
      break;
    }
  }
  std::string failed_folder;
  if (what.empty()) {
    if (folders_sync(folders, steps, &failed_folder)) {
      journal_remove(journal, backup, steps);
      ::close(fd);
      return true;
    }
    // The files are in place but not surely on the disk: the old release is
    // put back rather than left to chance.
    failure = std::error_code(errno, std::generic_category());
    what = "couldn't put in place";
    failed_path = failed_folder == root ? std::string(".") : failed_folder.substr(root.size() + 1);
  }
  undo(done, steps);
  folders_sync(folders, steps, &failed_folder);
  journal_remove(journal, backup, steps);
  ::close(fd);
  if (err) *err = what + " " + failed_path + ": " + reason_of(failure);
  return false;
}

bool journal_rollback(const std::string& root, const std::string& backup, std::vector<std::string>* steps) {
  const std::string journal = backup + "/journal.txt";
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A locked journal belongs to an updater still at work.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > (64u << 20)) break;
  }
  std::vector<Done> done;
  std::set<std::string> folders;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) break;
    const std::string_view kind = line.substr(0, t1);
    const std::string_view path = line.substr(t1 + 1, t2 - t1 - 1);
    const std::string_view flag = line.substr(t2 + 1);
    if ((kind != "put" && kind != "del") || (flag != "0" && flag != "1") || !release_path_ok(path)) break;
    folders_of(root, std::string(path), &folders);
    Done d;
    d.kind = kind == "del" ? PLAN_DEL : PLAN_PUT;
    d.target = root + "/" + std::string(path);
    if (flag == "1") {
      const std::string saved = backup + "/" + std::string(path);
      // Never moved: the target is still the original, leave it be.
      if (!exists_at(saved)) continue;
      d.saved = saved;
    } else if (d.kind == PLAN_DEL) {
      continue;
    }
    done.push_back(std::move(d));
  }
  undo(done, steps);
  // A put killed between its copy and the rename leaves a ".part" beside the
  // target; the install never had one.
  for (const Done& d : done) {
    std::error_code ec;
    if (d.kind == PLAN_PUT && fs::remove(d.target + ".part", ec)) step_note(steps, "remove", d.target + ".part");
  }
  std::string failed_folder;
  folders_sync(folders, steps, &failed_folder);
  journal_remove(journal, backup, steps);
  ::close(fd);
  return true;
}

bool update_result_write(const std::string& path, const std::string& text, std::vector<std::string>* steps) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = fd_write_all(fd, text + "\n");
  if (::close(fd) != 0) ok = false;
  const std::string folder = fs::path(path).parent_path().string();
  // The file's bytes first, then its name in the folder: a power cut after
  // the relaunch finds the whole line or, before its entry is synced, none.
  return ok && path_sync(path, false, steps) && path_sync(folder.empty() ? "." : folder, true, steps);
}

}  // namespace qm
