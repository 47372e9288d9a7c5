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
// away first. The backup and each folder in it are opened one from another,
// never through a link, and what is kept there, or put back from there, is
// reached from those descriptors alone.
//
// The backup is the given folder when it is on the install's file system,
// else UPDATE_BACKUP_NAME in the root: neither a link nor a rename crosses
// file systems, and a copy of the whole install would double the update.
// Either is a folder the update makes for itself, with its mark in it
// (UPDATE_BACKUP_MARK_NAME): where anything stands at its name already, it
// is left as it is; where something stands at both, nothing is updated. It
// is made whole beside its name and renamed there by a rename that never
// replaces; where the file system takes no such rename, it is made at its
// name and the mark written in it after.
//
// "journal.txt" in the backup folder, locked while the update runs, every
// line tab-separated and ended by '\n', each synced before the change it
// announces:
//   "install", the root's device and inode in decimal, and its canonical
//   path (empty where it holds a line feed): the install whose update it is;
//   where the plan puts "release.json" and the install holds one: "old",
//   "release.json", its size, SHA-512 hex and "1" or "0" (executable);
//   the whole plan in the order its steps go, one line per entry: "new",
//   the release path, its size and SHA-512 hex, "1" or "0"; or "gone" and
//   the path;
//   then "begin";
//   then one record per step as it starts: "put" or "del", the path, and "1"
//   when the old target is kept in the backup, else "0".
// A journal left unlocked means the updater was killed midway, and
// journal_rollback ends that update one way or the other. One that can't be
// read is renamed "journal.unreadable": it keeps its first line beside the
// backup it leaves, until its own install's next download clears both. The backup in the
// user folder is shared by every install of the player's: a journal there
// is ended only by the install it names (see journal_rollback).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "online/update_cause.h"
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
// The updater program's result where a copy of the game started from the
// install held it past the wait.
constexpr const char* UPDATE_OTHERS_STAYED_TEXT =
    "QM-UPD-04 another copy of Quellmar didn't quit in time, so nothing was updated";
// The updater program's result where its own start ended an interrupted
// update: the plan, worked out over the files before that, isn't laid over
// what the way back changed.
constexpr const char* UPDATE_ENDED_FIRST_TEXT =
    "QM-UPD-04 an interrupted update was ended first, so this one wasn't applied: Quellmar looks for it anew";
// The start's result where the player unpacked another release over an
// interrupted update; the game adds the version that stands, held to its
// label by a no-break space, so that a wrap never leaves it alone on a row.
constexpr const char* UPDATE_UNPACKED_TEXT = "QM-UPD-10 the interrupted update was ended and the release unpacked "
                                             "over it stays:\xC2\xA0";
// The start's put-back replaced the running program, which couldn't become
// the one now at its path; followed by the system's reason.
constexpr const char* UPDATE_RESTART_FAILED_TEXT =
    "QM-UPD-09 the put-back changed Quellmar's program, but it couldn't be started anew (quit Quellmar and start it "
    "again): ";
// The work folder's lock, beside the backup folder the game names: a start
// of the game holds it alone while it clears backups that hold no journal,
// an updater program (shared with others) from picking its backup until its
// journal stands there, so no backup goes while its journal is being made.
constexpr const char* UPDATE_LOCK_NAME = "lock";
// How long an updater program waits to share that lock before it gives the
// update up: a start holds it alone only while it walks the folder.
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

// The mark an update writes first in each backup folder it makes, before the
// folder has its name (or, where no rename can be told not to replace, right
// after it made the folder at its name): a folder at a backup's name is an
// update's own only with it (see update_backup_made). Its name holds a ':', which no release
// path does, so no old file kept in the backup ever stands at it.
constexpr const char* UPDATE_BACKUP_MARK_NAME = "quellmar:backup";
constexpr const char* UPDATE_BACKUP_MARK_TEXT =
    "Quellmar made this folder for an update, to keep the files it replaced.\n";
// Said after the path that stands where no backup can be made, and "stands"
// (or the paths, and "stand").
constexpr const char* UPDATE_BACKUP_TAKEN_END =
    " already, and an update keeps what it replaces only in a folder it makes, so nothing was updated";

// Whether the folder at backup (itself, never where a link at its name
// leads) holds an update's mark whole: a backup an update made, and all a
// start or a download may clear. Anything else at the name is left as it is.
bool update_backup_made(const std::string& backup);

// Where an update keeps its backup, as above: also the root's own
// UPDATE_BACKUP_NAME where backup is another install's (see
// backup_of_another_install), which stays for that one, or where anything
// stands at its name but a backup an update made with its journal in it (a
// player's folder, file or link, an ended update's backup not cleared yet).
// backup and root without a trailing '/'.
std::string update_backup_folder(const std::string& root, const std::string& backup);

// The journal's first line naming the install at root, '\n' included.
std::string journal_owner_text(const std::string& root);

// root and backup without a trailing '/'. The entries go in their order but
// for the release file, which goes last (plan_release_last); a plan naming a
// path twice changes nothing. False with *err naming the step, the path and
// the system's reason; then every change was undone, or where a file
// couldn't go back, *err says so too and the journal stays for the next
// start. Every placed file and every folder whose entries changed is synced
// before the journal is removed, so at any moment of a power cut either the
// journal can end the update or the new release is whole on the disk. Where
// a folder's sync fails on the way back, the journal stays for the next
// start.
// *cause, when given: what *err says, as the game's view tells it.
bool apply_update(const std::string& root, const std::vector<PlanEntry>& entries, const std::string& backup,
                  std::string* err, UpdateWatch* watch = nullptr, UpdateCause* cause = nullptr);

enum JournalEnd : int {
  JOURNAL_NONE = 0,             // no journal, or one still locked by an updater at work
  JOURNAL_PUT_BACK = 1,         // the old release was put back (or nothing had changed yet)
  JOURNAL_KEPT_NEW = 2,         // a whole release stands: the new one, or one unpacked by hand
  JOURNAL_PUT_BACK_FAILED = 3,  // a file didn't go back: the journal and backup stay
  JOURNAL_UNREADABLE = 4,       // nothing could be put back by it: the backup stays
  JOURNAL_KEPT_UNPACKED = 5,    // another release unpacked over it stands
};

// Ends an update killed midway, from an unlocked journal in backup or in the
// root's UPDATE_BACKUP_NAME, so that every path holds one release's file. A
// journal in backup is ended only when it names this install; one that names
// another, or none (as the updater wrote before it named its install), is
// left with its backup as it is: nothing tells whose it is, and another
// install's backup put over this one would break a whole release. The one in
// the root's own folder is this install's, as a copy of the install carries
// it along.
// - Where every file the plan puts stands with its bytes (and its
//   executable bit), the install is kept and what the plan deletes goes.
// - Where "release.json" is neither the one the update found nor its new
//   one, the player unpacked another release over the folder: it is kept as
//   it stands.
// - Otherwise the old release is put back, newest record first, but only
//   where a path still holds what the update left there (its new file, or
//   nothing): what the player unpacked over it since stays. A put onto an
//   empty place is removed; every ".part" of the plan goes.
// - Over another release unpacked, a file the update put where nothing stood
//   goes where it still holds the update's bytes and that release's
//   "release.json" doesn't list it; a file the update didn't make stays.
// Once one release is whole and its folders synced, the journal and the
// backup go. A line cut short at the end was never acted on; any other line
// that doesn't read makes the journal unreadable. *err, when given, names
// the path that didn't go back and why; *changed, when given, gets every
// release path whose file this put back or removed, never one whose step
// failed.
JournalEnd journal_rollback(const std::string& root, const std::string& backup, UpdateWatch* watch = nullptr,
                            std::string* err = nullptr, std::vector<std::string>* changed = nullptr);

// Whether backup is another install's (or an unknown one's) to keep: it holds
// a journal not ended yet that doesn't name the install at root, or the
// backup that an unreadable journal of another install left, which may be
// the only copy of that install's old program.
bool backup_of_another_install(const std::string& root, const std::string& backup);

// Whether a journal of the install at root stands in backup (or in the
// root's own UPDATE_BACKUP_NAME), locked or not: its update isn't ended yet.
bool journal_stands(const std::string& root, const std::string& backup);

// Writes text and a '\n', then the line naming the install at root, as the
// whole of the file at path (the result the game shows at its next start):
// whole under a temporary name beside it, synced, then renamed over it, and
// the folder synced, so that the result of an update that is on the disk is
// there too, and a reader never finds it cut. The text comes first so that a
// game of an older release, which shows the whole file, still reads a
// success as one.
bool update_result_write(const std::string& path, const std::string& root, const std::string& text,
                         UpdateWatch* watch = nullptr);

// The result text (trailing line ends stripped) for the install at root:
// false where its last line names another install, whose start is to show
// and clear it; otherwise *shown is the text less that line. A text without
// the line (an older updater's) is every install's.
bool update_result_for(const std::string& root, const std::string& text, std::string* shown);

}  // namespace qm
