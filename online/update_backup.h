// Where an update keeps what it replaces, how that place is told to be an
// update's own (its mark), and the journal that says what the update does,
// so that a failure, or a start after a kill, can put the install back.
//
//   const std::string backup = update_backup_folder(root, asked);
//   int folder = -1;
//   const int journal = journal_start(backup, lock, plan, w, ec, &taken, &busy, &folder);
//   ... journal_add(journal, journal_step_text(...), w) before each step ...
//   journal_remove(folder, backup, w);  // the update is whole on the disk
//
// The backup is the given folder when it is on the install's file system,
// else UPDATE_BACKUP_NAME in the root: neither a link nor a rename crosses
// file systems, and a copy of the whole install would double the update.
// Either is a folder the update makes for itself, with its mark in it
// (UPDATE_BACKUP_MARK_NAME): where anything stands at its name already, it
// is left as it is; where something stands at both, nothing is updated. It
// is made whole beside its name and renamed there by a rename that never
// replaces; where the file system takes no such rename, it is made at its
// name and the mark written in it after. Only a folder with the mark whole
// is ever cleared, by a start or a download; anything else at a backup's
// name is the player's and stays.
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
// backup it leaves, until its own install's next download clears both. The
// backup in the user folder is shared by every install of the player's: a
// journal there is ended only by the install it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "online/update_plan.h"
#include "online/update_steps.h"

namespace qm {

// The work folder's lock, beside the backup folder the game names: a start
// of the game holds it alone while it clears backups that hold no journal,
// an updater program (shared with others) from picking its backup until its
// journal stands there, so no backup goes while its journal is being made.
constexpr const char* UPDATE_LOCK_NAME = "lock";

// What the part of a name of the update's own past its fixed part is made
// of: a backup's beside its name ("backup.XXXXXX", as mkdtemp makes it), a
// copy of the updater program's, a download's being saved, the write
// check's. A start tells them by it.
constexpr char UPDATE_NAME_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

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
// Whether the folder open as folder holds the mark whole.
bool backup_mark_in(int folder);

// Where an update keeps its backup, as above: also the root's own
// UPDATE_BACKUP_NAME where backup is another install's (see
// backup_of_another_install), which stays for that one, or where anything
// stands at its name but a backup an update made with its journal in it (a
// player's folder, file or link, an ended update's backup not cleared yet).
// backup and root without a trailing '/'.
std::string update_backup_folder(const std::string& root, const std::string& backup);

// Whether backup is another install's (or an unknown one's) to keep: it holds
// a journal not ended yet that doesn't name the install at root, or the
// backup that an unreadable journal of another install left, which may be
// the only copy of that install's old program.
bool backup_of_another_install(const std::string& root, const std::string& backup);

// Whether a journal of the install at root stands in backup (or in the
// root's own UPDATE_BACKUP_NAME), locked or not: its update isn't ended yet.
bool journal_stands(const std::string& root, const std::string& backup);

// Empties the backup open as folder (at path backup) and removes it, the
// journal first, as an ended update needs none of it.
void backup_clear(int folder, const std::string& backup, UpdateWatch* w);

// The two places an update of an install keeps its backup: the work
// folder's, shared by every install of the player's, and the install's own.
struct BackupPlaces {
  std::string shared;
  std::string near;
};
BackupPlaces backup_places(const std::string& work_dir, const std::string& root);
// Of the two places an update of the install at root keeps its backup,
// those that hold one that may go: a backup an update made whose journal
// is ended, and not the one another install's unreadable journal left.
std::vector<std::string> backups_spare(const std::string& work_dir, const std::string& root);
// Where no backup can be made for an update of the install at root
// (something that no update made stands at each name it may take), what
// stands there and "stand(s)"; else empty.
std::string backups_taken(const std::string& work_dir, const std::string& root);
// Under the work folder's lock: removes backups_spare's backups.
void backups_remove(const std::string& work_dir, const std::string& root);
// Under the work folder's lock: removes a backup made under a name of its
// own beside its name and never named (its updater killed in between).
void backups_unnamed_remove(const std::string& work_dir, const std::string& root);
// Under the work folder's lock: the folders at a backup's names, or beside
// them under a name of their own, that an updater stopped as it made its
// backup left (holding nothing, or its mark cut short), each said in the
// log with the way to remove it, as no start removes them.
void backups_unmarked_log(const std::string& work_dir, const std::string& root);
// That line for the folder at path.
std::string backup_unmarked_text(const std::string& path);

// One entry of the plan as the journal names it: what a put leaves at its
// path, or a path a del empties.
struct JournalEntry {
  int kind = PLAN_PUT;
  std::string path;
  uint64_t size = 0;
  std::string sha512;
  bool exec = false;
};

// What the journal holds: the plan, and the steps begun as (plan index,
// whether the old target is kept in the backup).
struct Journal {
  std::string owner;  // the first line as written, '\n' included
  std::vector<JournalEntry> plan;
  std::vector<std::pair<size_t, bool>> steps;
  bool had_release = false;  // the install held a release file before the update
  JournalEntry old_release;  // ... that one
};

// The journal's first line naming the install at root, '\n' included.
std::string journal_owner_text(const std::string& root);

// Whose journal (or result) a text is, by its first line: NONE where it
// names no install (cut, missing or not one an updater writes).
enum JournalOwner : int { JOURNAL_OWNER_NONE = 0, JOURNAL_OWNER_THIS = 1, JOURNAL_OWNER_OTHER = 2 };
JournalOwner journal_owner(const std::string& root, std::string_view text);
// The owner of the journal in the folder open as folder (or of the file
// named so there), from its first line alone.
JournalOwner journal_owner_in(const std::string& root, int folder, const char* name = "journal.txt");

enum JournalRead : int {
  JOURNAL_READ_WHOLE = 0,  // the plan and the records of the steps begun
  JOURNAL_READ_CUT = 1,    // the plan cut short: nothing was changed yet
  JOURNAL_READ_BAD = 2,    // a whole line that no updater writes
};
// The plan and the steps of a journal's text (its owner line passed over).
JournalRead journal_parse(std::string_view text, Journal* j);
// The text of the journal open and locked as fd; *whole false where it
// couldn't be read whole or is larger than any journal.
std::string journal_read_locked(int fd, bool* whole);
// Whether text is SHA-512 hex as the journal and the downloads' names hold it.
bool journal_sha512_ok(std::string_view text);

// The journal's lines: the plan up to "begin", and one step's record.
std::string journal_plan_text(const Journal& j);
std::string journal_step_text(int kind, const std::string& path, bool kept);
// A line added to the journal open as fd, on the disk before this returns.
bool journal_add(int fd, const std::string& line, UpdateWatch* w);
// The journal gone from the backup open as folder, its removal synced.
void journal_remove(int folder, const std::string& backup, UpdateWatch* w);

// The backup folder made for this run and the journal in it, locked, holding
// j's plan and on the disk before the first change of the install; -1 with
// ec when it can't be, else the journal, and the backup open as *folder.
// *taken: something stands at the backup's name, or another updater took
// it in the same moment: pick it again. lock_path: the work folder's lock,
// shared until the journal stands; -1 with *busy where it can't be shared
// in time.
int journal_start(const std::string& backup, const std::string& lock_path, const Journal& j, UpdateWatch* w,
                  std::error_code& ec, bool* taken, bool* busy, int* folder);

}  // namespace qm
