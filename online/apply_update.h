// The updater program's side of an update: put the plan's files in place
// under the install root, keeping everything replaced or deleted in the
// backup folder, so that a failure can put the install back as it was.
//
//   std::vector<PlanEntry> entries;
//   if (!plan_read(plan_path, &entries)) ...
//   if (!apply_update(root, entries, backup, &err)) write err as the result;
//
// A put never leaves its path without a whole file: the new one is made
// whole beside it as ".part" (bytes and mode, synced), the old one is kept in
// the backup by a second link (or a synced copy), and one rename puts the new
// one over the old. Only a folder that stands where a file goes is moved
// away first.
//
// The backup is the given folder when it is on the install's file system,
// else UPDATE_BACKUP_NAME in the root: neither a link nor a rename crosses
// file systems, and a copy of the whole install would double the update.
//
// "journal.txt" in the backup folder, locked while the update runs, every
// line tab-separated and ended by '\n', each synced before the change it
// announces:
//   where the plan puts "release.json" and the install holds one: "old",
//   "release.json", its size, SHA-512 hex and "1" or "0" (executable);
//   the whole plan, one line per entry: "new", the release path, its size
//   and SHA-512 hex, "1" or "0"; or "gone" and the path;
//   then "begin";
//   then one record per step as it starts: "put" or "del", the path, and "1"
//   when the old target is kept in the backup, else "0".
// A journal left unlocked means the updater was killed midway, and
// journal_rollback ends that update one way or the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "online/update_plan.h"

namespace qm {

// The updater program's result when the plan is in place.
constexpr const char* UPDATE_DONE_TEXT = "QM-UPD-03 Quellmar was updated";
constexpr const char* UPDATE_INTERRUPTED_TEXT =
    "QM-UPD-04 the update was interrupted: Quellmar was put back as it was";
// Followed by the release path and the system's reason.
constexpr const char* UPDATE_UNDO_FAILED_TEXT = "QM-UPD-07 the interrupted update couldn't be undone yet: ";
constexpr const char* UPDATE_UNDO_FAILED_END = "; Quellmar tries again when it next starts";
constexpr const char* UPDATE_JOURNAL_UNREADABLE_TEXT =
    "QM-UPD-08 the record of the interrupted update can't be read, so nothing was put back: download Quellmar "
    "again and unpack it over its folder";
constexpr const char* UPDATE_BACKUP_NAME = ".update_backup";

// What a test sees of a run, and the faults it lays on one. A run without a
// watch neither notes nor fails anything on purpose.
struct UpdateWatch {
  // Each sync, new folder, link, rename and removal once done: "sync PATH",
  // "mkdir PATH", "link FROM TO", "rename FROM TO", "remove PATH".
  std::vector<std::string> steps;
  std::string fail_sync;     // a path whose sync is taken as failed (EIO)
  int64_t changes = 0;       // calls so far that change the disk
  int64_t kill_before = -1;  // >= 0: the process ends by SIGKILL right before that change
};

// Where an update keeps its backup, as above. backup and root without a
// trailing '/'.
std::string update_backup_folder(const std::string& root, const std::string& backup);

// root and backup without a trailing '/'. False with *err naming the step,
// the path and the system's reason; then every change was undone, or where
// a file couldn't go back, *err says so too and the journal stays for the
// next start. Every
// placed file and every folder whose entries changed is synced before the
// journal is removed, so at any moment of a power cut either the journal can
// end the update or the new release is whole on the disk. Where a folder's
// sync fails on the way back, the journal stays for the next start.
bool apply_update(const std::string& root, const std::vector<PlanEntry>& entries, const std::string& backup,
                  std::string* err, UpdateWatch* watch = nullptr);

enum JournalEnd : int {
  JOURNAL_NONE = 0,             // no journal, or one still locked by an updater at work
  JOURNAL_PUT_BACK = 1,         // the old release was put back (or nothing had changed yet)
  JOURNAL_KEPT_NEW = 2,         // a whole release stands: the new one, or one unpacked by hand
  JOURNAL_PUT_BACK_FAILED = 3,  // a file didn't go back: the journal and backup stay
  JOURNAL_UNREADABLE = 4,       // nothing could be put back by it: the backup stays
};

// Ends an update killed midway, from an unlocked journal in backup or in the
// root's UPDATE_BACKUP_NAME, so that every path holds one release's file:
// - Where every file the plan puts stands with its bytes (and its
//   executable bit), the install is kept and what the plan deletes goes.
// - Where "release.json" is neither the one the update found nor its new
//   one, the player unpacked another release over the folder: it is kept as
//   it stands.
// - Otherwise the old release is put back, newest record first, but only
//   where a path still holds what the update left there (its new file, or
//   nothing): what the player unpacked over it since stays. A put onto an
//   empty place is removed; every ".part" of the plan goes.
// Once one release is whole and its folders synced, the journal and the
// backup go. A line cut short at the end was never acted on; any other line
// that doesn't read makes the journal unreadable. *err, when given, names
// the path that didn't go back and why.
JournalEnd journal_rollback(const std::string& root, const std::string& backup, UpdateWatch* watch = nullptr,
                            std::string* err = nullptr);

// Writes text and a '\n' as the whole of the file at path (the result the game
// shows at its next start), then syncs the file and its folder, so that the
// result of an update that is on the disk is there too.
bool update_result_write(const std::string& path, const std::string& text, UpdateWatch* watch = nullptr);

}  // namespace qm
