/*
 * Carries out each disk change of an update in one place, so that a test's UpdateWatch can count
 * it, refuse it or end the process right before it. A changing call runs update_step_before first,
 * which counts the change and may call kill, then the system call, then update_step_note only
 * where the call held. So the watch's steps list only ever holds what took effect. A fault laid on
 * a path (fail_sync, fail_rename) returns before the system is touched.
 */
#include "online/update_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_open.h"
#include "online/update_plan.h"

namespace qm {

namespace fs = std::filesystem;

// Name and path are the same text, taken from the current folder, so renameat acts as a plain
// rename.
UpdatePlace update_place_of(const std::string& path) { return {AT_FDCWD, path, path}; }

void update_step_note(UpdateWatch* w, const char* what, const std::string& path, const std::string& to) {
  // A rename of "a" onto "b" notes "rename a b"; an empty to notes "mkdir a" with no trailing
  // blank.
  if (w) w->steps.push_back(std::string(what) + " " + path + (to.empty() ? "" : " " + to));
}

void update_step_before(UpdateWatch* w) {
  if (!w) return;
  // Changes are counted from 0 and kill runs before the count moves: with kill_before 2, the third
  // change never happens.
  if (w->kill && w->kill_before >= 0 && w->changes == w->kill_before) w->kill();
  ++w->changes;
}

bool update_step_sync(const std::string& path, bool folder, UpdateWatch* w) {
  // errno is set to EIO as a failed sync would leave it, so a caller building its error code from
  // errno reads a real cause.
  if (w && !w->fail_sync.empty() && path == w->fail_sync) {
    errno = EIO;
    return false;
  }
  if (!disk_sync(path, folder)) return false;
  update_step_note(w, "sync", path);
  return true;
}

bool update_step_folder_sync(int fd, const std::string& path, UpdateWatch* w) {
  if (w && !w->fail_sync.empty() && path == w->fail_sync) {
    errno = EIO;
    return false;
  }
  // A descriptor that doesn't support syncing gives EINVAL, which counts as synced here.
  if (::fsync(fd) != 0 && errno != EINVAL) return false;
  update_step_note(w, "sync", path);
  return true;
}

bool update_step_rename(const UpdatePlace& from, const UpdatePlace& to, UpdateWatch* w, std::error_code& ec) {
  // A refused rename returns before update_step_before, so it neither counts as a change nor can
  // set off kill.
  if (w && !w->fail_rename.empty() && to.path == w->fail_rename) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }
  update_step_before(w);
  if (::renameat(from.in, from.name.c_str(), to.in, to.name.c_str()) != 0) {
    ec = update_errno_code();
    return false;
  }
  update_step_note(w, "rename", from.path, to.path);
  return true;
}

bool update_step_rename(const std::string& from, const std::string& to, UpdateWatch* w, std::error_code& ec) {
  return update_step_rename(update_place_of(from), update_place_of(to), w, ec);
}

bool update_step_folders_make(const std::string& folder, UpdateWatch* w, std::vector<std::string>* made,
                              std::error_code& ec) {
  std::vector<std::string> missing;
  // Walks up to the first name that stands, innermost first: for "a/b/c" where only "a" stands,
  // missing holds "a/b/c" then "a/b".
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
      ec = update_errno_code();
      return false;
    }
    missing.push_back(at.string());
    // The root is its own parent, so an absolute path whose every folder is missing stops here.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    update_step_before(w);
    if (::mkdir(it->c_str(), 0755) != 0) {
      // Another process made it meanwhile: that is no failure, but it was not made here, so it is
      // neither noted nor added to made.
      if (errno == EEXIST) continue;
      ec = update_errno_code();
      return false;
    }
    update_step_note(w, "mkdir", *it);
    if (made) made->push_back(*it);
  }
  return true;
}

std::error_code update_errno_code() {
  // errno 0 would read as no error at all.
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

fs::file_type update_path_type(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

bool update_path_exists(const std::string& path) {
  std::error_code ec;
  // Any error from the lookup, such as a refused permission, counts as nothing there.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

int update_folder_open(const std::string& path) { return file_folder_open_at(AT_FDCWD, path); }

}  // namespace qm
