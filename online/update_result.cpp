#include "online/update_result.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/config_files.h"
#include "core/file_open.h"
#include "core/leftovers.h"
#include "core/platform.h"
#include "online/process.h"
#include "online/update_backup.h"
#include "online/update_steps.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A file of the work folder that is the install's at root alone, named by
// the root's device and inode: prefix + "<device>-<inode>" + suffix; empty
// where root can't be seen.
std::string install_file_path(const std::string& work_dir, const std::string& root, const char* prefix,
                              const char* suffix) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return std::string();
  return work_dir + "/" + prefix + std::to_string(static_cast<uint64_t>(st.st_dev)) + "-" +
         std::to_string(static_cast<uint64_t>(st.st_ino)) + suffix;
}

// What a claim's name ends in (see the rules atop update_result.h).
constexpr const char* RESULT_CLAIMED = ".claimed";

bool result_named(const std::string& name) {
  return name == "result.txt" || (name.starts_with("result.") && name.ends_with(".txt"));
}

// For a claimed name: the result's name.
bool result_claim_of(const std::string& name, std::string* result) {
  if (!name.ends_with(RESULT_CLAIMED)) return false;
  const std::string rest = name.substr(0, name.size() - std::strlen(RESULT_CLAIMED));
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos || dot + 1 == rest.size() ||
      rest.find_first_not_of("0123456789", dot + 1) != std::string::npos || !result_named(rest.substr(0, dot))) {
    return false;
  }
  *result = rest.substr(0, dot);
  return true;
}

std::string result_claim_name(const std::string& result) {
  return result + "." + std::to_string(process_id()) + RESULT_CLAIMED;
}

// The claim open as fd held by this descriptor alone, never waiting: false
// with *busy where another holds it; false with *busy clear where the file
// system keeps no locks.
bool claim_hold(int fd, bool* busy) {
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  *busy = errno == EAGAIN || errno == EACCES;
#else
  // The lock of an open file description there.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  *busy = errno == EWOULDBLOCK;
#endif
  return false;
}

// A descriptor this process has of the file st is of (made before its start
// anew, or by the launcher that started it): -1 where it has none.
int claim_held_here(const struct stat& st) {
#ifdef __APPLE__
  DIR* dir = ::opendir("/dev/fd");
#else
  DIR* dir = ::opendir("/proc/self/fd");
#endif
  if (!dir) return -1;
  int held = -1;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    struct stat open {};
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir) || ::fstat(static_cast<int>(fd), &open) != 0) {
      continue;
    }
    if (open.st_dev == st.st_dev && open.st_ino == st.st_ino) {
      held = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(dir);
  return held;
}

// A result of the install at root in the work folder, claimed or not.
struct ResultFound {
  std::string path;
  // The result's own name, where path is a claim of it.
  std::string claimed;
  std::string shown;
};

// The text at path when it is a result of the install at root: *shown, and
// true. logged: a name that isn't a regular file is said in the log.
bool result_read(const std::string& root, const std::string& path, std::string* shown, bool logged) {
  // A result is a line and its install's: a file far larger is none, and is
  // not read whole at every start.
  constexpr size_t RESULT_MOST_BYTES = 65536;
  std::string text;
  if (!file_read_regular(path, &text, false, RESULT_MOST_BYTES)) {
    const int why = errno;
    if (logged && why != ENOENT) {
      const std::string failure = why == EFBIG ? " holds more than a result may" : file_open_failure(why);
      platform_log("Updates: " + path + failure + ": passed over");
    }
    return false;
  }
  return update_result_for(root, text, shown) && !shown->empty();
}

// Every result with text that is the install's at root in the work folder:
// its own file, found by the install it names rather than by its name,
// which a drive back under another device number changes; or an older
// updater's "result.txt"; each claimed or not.
std::vector<ResultFound> results_found(const std::string& work_dir, const std::string& root, bool logged) {
  std::vector<ResultFound> found;
  const int folder = ::open(work_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::vector<std::string> names = folder >= 0 ? file_names_at(folder) : std::vector<std::string>();
  if (folder >= 0) ::close(folder);
  for (const std::string& name : names) {
    ResultFound result;
    if (!result_claim_of(name, &result.claimed) && !result_named(name)) continue;
    result.path = work_dir + "/" + name;
    if (result_read(root, result.path, &result.shown, logged)) found.push_back(std::move(result));
  }
  return found;
}

// The result found claimed by this process, held: its claim's path, its
// descriptor and what it says. False where another copy holds it, or took it
// first.
bool result_claim(const std::string& work_dir, const std::string& root, const ResultFound& found, std::string* path,
                  int* fd, std::string* shown) {
  struct stat st {};
  if (::lstat(found.path.c_str(), &st) != 0) return false;
  if (!found.claimed.empty()) {
    *fd = claim_held_here(st);
    if (*fd >= 0) {
      *path = found.path;
      *shown = found.shown;
      if (file_named_by_nofollow(*path, *fd)) return true;
      // Another file was put at its name meanwhile: this claim is gone.
      ::close(*fd);
      *fd = -1;
      return false;
    }
  }
  *fd = file_open_regular(found.path, O_RDWR);
  if (*fd < 0) return false;
  const auto refused = [fd] {
    ::close(*fd);
    *fd = -1;
    return false;
  };
  // Another file at its name since the look.
  if (!file_named_by_nofollow(found.path, *fd)) return refused();
  bool busy = false;
  // Another copy holds it. Where the file system keeps no locks, the claim
  // goes on unheld.
  if (!claim_hold(*fd, &busy) && busy) return refused();
  *path = work_dir + "/" + result_claim_name(found.claimed.empty() ? found.path.substr(found.path.rfind('/') + 1)
                                                                        : found.claimed);
  // A claim nobody holds at this process's name already: an earlier start
  // with this id made it (each start in a pid namespace of its own has the
  // same one) and died before it said it. It is taken where it stands.
  const bool at_own_name = found.path == *path;
  struct stat taken {};
  // Another claim stands at this process's name: this process's own, said
  // first (see update_result_take), or one of a copy in another pid
  // namespace, which is never put over.
  if (!at_own_name && ::lstat(path->c_str(), &taken) == 0) return refused();
  // Taken between the look and the lock: the name leads elsewhere now.
  if (!file_named_by_nofollow(found.path, *fd)) return refused();
  // Another start renamed it first.
  if (!at_own_name && ::rename(found.path.c_str(), path->c_str()) != 0) return refused();
  // Taken over from under this one meanwhile (where no lock can be seen).
  if (!file_named_by_nofollow(*path, *fd)) return refused();
  // What it says now is no result of this install.
  if (!result_read(root, *path, shown, true)) return refused();
  return true;
}

// Every claim of the result named result in the work folder that nobody
// holds, but the one at kept.
void claims_unheld_remove(const std::string& work_dir, const std::string& result, const std::string& kept) {
  const int folder = ::open(work_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const std::vector<std::string> names = file_names_at(folder);
  ::close(folder);
  for (const std::string& name : names) {
    std::string of;
    const std::string path = work_dir + "/" + name;
    if (!result_claim_of(name, &of) || of != result || path == kept) continue;
    const int fd = file_open_regular(path, O_RDWR);
    if (fd < 0) continue;
    bool busy = false;
    // Held while it goes, so that no start takes it meanwhile.
    if (claim_hold(fd, &busy) && file_named_by_nofollow(path, fd)) ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace

bool update_result_temporary_named(const std::string& name) {
  const size_t dot = name.size() > 4 ? name.rfind('.', name.size() - 5) : std::string::npos;
  if (dot == std::string::npos) return false;
  const std::string base = name.substr(0, dot);
  return base.starts_with("result.") && (base.ends_with(".txt") || base.ends_with(".claimed")) &&
         text_file_temp_name_of(base, name);
}

std::string update_result_take(const std::string& work_dir, const std::string& root) {
  std::string newest;
  struct timespec newest_at {};
  std::vector<ResultFound> found_all = results_found(work_dir, root, true);
  // This process's own claims first, and one left at its name: their name
  // is free for the others then.
  std::stable_partition(found_all.begin(), found_all.end(), [&work_dir](const ResultFound& found) {
    struct stat st {};
    if (found.claimed.empty() || ::lstat(found.path.c_str(), &st) != 0) return false;
    return claim_held_here(st) >= 0 || found.path == work_dir + "/" + result_claim_name(found.claimed);
  });
  for (const ResultFound& found : found_all) {
    std::string path;
    std::string shown;
    int fd = -1;
    if (!result_claim(work_dir, root, found, &path, &fd, &shown)) continue;
    struct stat st {};
    const bool said = ::fstat(fd, &st) == 0 && file_named_by_nofollow(path, fd) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    if (!said) continue;
    const bool newer = st.st_mtim.tv_sec != newest_at.tv_sec ? st.st_mtim.tv_sec > newest_at.tv_sec
                                                             : st.st_mtim.tv_nsec >= newest_at.tv_nsec;
    if (newest.empty() || newer) {
      newest = std::move(shown);
      newest_at = st.st_mtim;
    }
  }
  return newest;
}

bool updater_outcome_stands(const std::string& work_dir, const std::string& root) {
  return journal_stands(root, work_dir + "/backup") || !results_found(work_dir, root, false).empty();
}

std::string updater_result_path(const std::string& work_dir, const std::string& root) {
  const std::string path = install_file_path(work_dir, root, "result.", ".txt");
  return path.empty() ? work_dir + "/result.txt" : path;
}

void update_result_claim_write(const std::string& work_dir, const std::string& root, const std::string& text) {
  // Its descriptor stays open, through a start anew and into a launcher's
  // child, until the start that says it closes it.
  const std::string result = updater_result_path(work_dir, root);
  const std::string claim = path_folder(result) + "/" + result_claim_name(result.substr(result.rfind('/') + 1));
  if (!update_result_write(claim, root, text)) return;
  // The install's own result, where its updater wrote it and was stopped
  // before its record went, tells of the very update this claim ends: left
  // beside it, a copy started meanwhile would say it too. Nobody writes it
  // while this start holds the install whole, and the claim is whole first.
  ::unlink(result.c_str());
  // So does a claim of it nobody holds: a start that ended this very update
  // wrote it, and was killed before the record went that had this start
  // end it again. (A claim of an earlier update was said at the start that
  // clicked for this one.)
  claims_unheld_remove(work_dir, result.substr(result.rfind('/') + 1), claim);
  const int held = file_open_regular(claim, O_RDWR);
  bool busy = false;
  if (held >= 0 && (!file_named_by_nofollow(claim, held) || (!claim_hold(held, &busy) && busy) ||
                    ::fcntl(held, F_SETFD, 0) != 0)) {
    ::close(held);
  }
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
      update_step_before(w);
      if (leftover_remove_if_unheld(folder + "/" + left)) update_step_note(w, "remove", folder + "/" + left);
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
    update_step_before(w);
    fd = leftover_create_held(temp, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  update_step_before(w);
  bool ok = fd_write_all(fd, text + "\n" + journal_owner_text(root));
  if (ok && w && !w->fail_sync.empty() && path == w->fail_sync) {
    errno = EIO;
    ok = false;
  }
  ok = ok && ::fsync(fd) == 0;
  if (ok) update_step_note(w, "sync", temp);
  std::error_code ec;
  // Renamed while held, so that no clean-up takes it for a killed writer's.
  ok = ok && update_step_rename(temp, path, w, ec);
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  // Its name on the disk too: a power cut after the relaunch finds the
  // whole result or, before its entry is synced, the one before it.
  return ok && update_step_sync(folder, true, w);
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
    if (owner == JOURNAL_OWNER_OTHER) return false;
    if (owner == JOURNAL_OWNER_THIS) {
      left = left.substr(0, cut);
      strip();
    }
  }
  *shown = std::string(left);
  return true;
}

}  // namespace qm
