// Every change an update makes to the disk, as the updater program puts a
// plan in place, takes it back, keeps its backup or writes its result: each
// passes here, so that a test's watch sees it once done and can end the
// process right before any one of them.
//
//   update_step_before(w);            // right before the change
//   if (::mkdir(...) == 0) update_step_note(w, "mkdir", path);
//
// A run without a watch (w null) neither notes nor fails anything on
// purpose. A sync that fails is never noted: a test's order check reads only
// syncs that held.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qm {

// How long an updater program waits to share the work folder's lock
// (UPDATE_LOCK_NAME) before it gives the update up: a start holds it alone
// only while it walks the folder.
constexpr int32_t UPDATE_LOCK_WAIT_MS = 10000;
// How long an updater program waits for the journal of another one that
// picked the same backup (another install's, sharing the user folder) to
// be let go: that one puts a whole update in place meanwhile, and one
// stopped midway holds it for good. A minute, as long as it waits for the
// game to quit: the player sees no game meanwhile. Past it nothing of this
// update is put in place, and its result says so (QM-UPD-04).
constexpr int32_t UPDATE_JOURNAL_WAIT_MS = 60000;

// What a test sees of a run, and the faults it lays on one. A run without a
// watch neither notes nor fails anything on purpose.
struct UpdateWatch {
  // Each sync, new folder, link, rename and removal once done: "sync PATH",
  // "mkdir PATH", "link FROM TO", "rename FROM TO", "remove PATH".
  std::vector<std::string> steps;
  std::string fail_sync;     // a path whose sync is taken as failed (EIO)
  std::string fail_rename;   // a path that nothing is renamed onto (EPERM)
  int64_t changes = 0;       // calls so far that change the disk
  int64_t kill_before = -1;  // >= 0: kill is called right before that change
  // Set only by the tests' own build of the updater program, so the program
  // that ships holds no way to end itself midway.
  void (*kill)() = nullptr;
  int32_t lock_wait_ms = UPDATE_LOCK_WAIT_MS;  // the wait to share UPDATE_LOCK_NAME
  int32_t journal_wait_ms = UPDATE_JOURNAL_WAIT_MS;  // the wait for another run's journal
};

// A name in a folder: in the folder open as in, or (AT_FDCWD) the path
// itself; path is how the notes and the checks of a watch name it.
struct UpdatePlace {
  int in = AT_FDCWD;
  std::string name;
  std::string path;
};

UpdatePlace update_place_of(const std::string& path);

// Notes a change once done: "what path" or "what path to".
void update_step_note(UpdateWatch* w, const char* what, const std::string& path,
                      const std::string& to = std::string());
// Called right before every call that changes the disk.
void update_step_before(UpdateWatch* w);
// The file or folder at path on the disk.
bool update_step_sync(const std::string& path, bool folder, UpdateWatch* w);
// The folder open as fd synced as path's: a folder of the update's that
// was opened once, as itself, is never looked up by its name again.
bool update_step_folder_sync(int fd, const std::string& path, UpdateWatch* w);
// One rename, unless the watch refuses renames onto to (EPERM in ec).
bool update_step_rename(const UpdatePlace& from, const UpdatePlace& to, UpdateWatch* w, std::error_code& ec);
bool update_step_rename(const std::string& from, const std::string& to, UpdateWatch* w, std::error_code& ec);
// The folder and every missing one on the way to it; those made go to made,
// outermost first. A file in the way is ENOTDIR, as the system names it.
bool update_step_folders_make(const std::string& folder, UpdateWatch* w, std::vector<std::string>* made,
                              std::error_code& ec);

// errno as an error code, EIO where errno says nothing.
std::error_code update_errno_code();
// What stands at path, itself (never where a link leads).
std::filesystem::file_type update_path_type(const std::string& path);
bool update_path_exists(const std::string& path);
// The folder at path itself: -1 where a link stands at its name, or
// anything else but a folder. An updater makes each of its folders itself,
// so a link there is the player's, and nothing of an update is read or kept
// through it.
int update_folder_open(const std::string& path);

}  // namespace qm
