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
// Where the backup is kept, its mark and the journal that records each step
// before it is taken: see update_backup.h. A journal left unlocked means the
// updater was killed midway, and journal_rollback ends that update one way
// or the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "online/update_backup.h"
#include "online/update_cause.h"
#include "online/update_plan.h"
#include "online/update_steps.h"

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
// result, when given: once the journal began, the result is written there
// (as update_result_write does: the success, or "QM-UPD-04 " and *err once
// everything went back) before the journal goes, so that an updater killed
// anywhere after leaves either the journal, whose end at the next start
// says what became of the update, or its result; where it can't be written
// the journal stays, and the next start ends the update and says it so.
// *said, when given: whether it was written (else the caller writes it).
bool apply_update(const std::string& root, const std::vector<PlanEntry>& entries, const std::string& backup,
                  std::string* err, UpdateWatch* watch = nullptr, UpdateCause* cause = nullptr,
                  const std::string& result = std::string(), bool* said = nullptr);

enum JournalEnd : int {
  JOURNAL_NONE = 0,             // no journal, or one still locked by an updater at work
  JOURNAL_PUT_BACK = 1,         // the old release was put back (or nothing had changed yet)
  JOURNAL_KEPT_NEW = 2,         // a whole release stands: the new one, or one unpacked by hand
  JOURNAL_PUT_BACK_FAILED = 3,  // a file didn't go back: the journal and backup stay
  JOURNAL_UNREADABLE = 4,       // nothing could be put back by it: the backup stays
  JOURNAL_KEPT_UNPACKED = 5,    // another release unpacked over it stands
};

// Told right before a journal that was ended goes, with the end it came to:
// what a start or an updater says of it, written to the disk before the
// record that would have the next start end it again, is never lost to a
// process killed in between. Not told where the journal stays.
struct JournalSay {
  void (*before_gone)(void* data, JournalEnd end) = nullptr;
  void* data = nullptr;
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
// failed. say, when given, is told before each journal goes.
JournalEnd journal_rollback(const std::string& root, const std::string& backup, UpdateWatch* watch = nullptr,
                            std::string* err = nullptr, std::vector<std::string>* changed = nullptr,
                            const JournalSay* say = nullptr);

}  // namespace qm
