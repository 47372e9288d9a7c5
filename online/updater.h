// The self-updater as the shell starts and ticks it: read the installed
// release, ask the update service for the signed manifest, hash the installed
// files off the main thread, download what changed (at most four at once) and
// hand over to the separate updater program, after which the game quits.
//
//   UpdaterSetup setup;  ... fill from the cvars and folders ...
//   updater_begin(app.updater, setup);
//   each frame: updater_tick(app.updater);
//   if (app.updater.stage == UPDATER_HANDED_OVER) quit;
//   if (updater_blocks_play(app.updater)) refuse to start a game;
//
// Everything here runs on the main thread; requests run on HTTP workers and
// the hash on one asynchronous task, each collected without waiting.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "online/apply_update.h"
#include "online/http.h"
#include "online/install_lock.h"
#include "online/release.h"
#include "online/update_cause.h"
#include "online/update_plan.h"
#include "online/update_result.h"

namespace qm {

enum UpdaterStage : uint8_t {
  UPDATER_OFF = 0,
  UPDATER_CHECKING = 1,
  UPDATER_COMPARING = 2,
  UPDATER_UP_TO_DATE = 3,
  UPDATER_READY = 4,
  UPDATER_DOWNLOADING = 5,
  UPDATER_HANDED_OVER = 6,  // the updater program took over: the game quits
  UPDATER_CHECK_FAILED = 7,
  UPDATER_FAILED = 8,
};

constexpr size_t UPDATER_MAX_FETCHES = 4;
constexpr int UPDATER_FILE_TRIES = 3;
constexpr int32_t UPDATER_FILE_TIMEOUT_MS = 120000;
// How long a start or a download's start waits for the work folder's lock
// that another copy holds: a copy that holds it only walks the folder, one
// that holds it longer is stopped, and nobody waits for that.
constexpr int32_t UPDATER_LOCK_WAIT_MS = 3000;

struct UpdaterSetup {
  std::string update_url;       // without a trailing '/'
  std::string app_root;         // the install root: release paths are relative to it
  std::string release_dir;      // ends in "/"; the installed "release.json" lies there
  std::string work_dir;         // the user folder + "update"
  std::string updater_program;  // "quellmar_updater" beside the game
  std::string relaunch_app;     // what the updater program starts when it is done
  // The player's options that the game started again keeps: "--windowed"
  // where this game was started with it.
  std::vector<std::string> relaunch_options;
  std::string user_agent;
  int32_t timeout_ms = 15000;   // for the manifest and the file list
  // For the work folder's lock; past it a start leaves its clean-up for a
  // later one, and a download doesn't start.
  int32_t lock_wait_ms = UPDATER_LOCK_WAIT_MS;
  // The key whose manifests are believed; start-up gives RELEASE_PUBLIC_KEY,
  // tests their own.
  std::array<uint8_t, 32> release_key = RELEASE_PUBLIC_KEY;
  // This process's hold on its install's lock (InstallStart::hold, as the
  // start took it), or -1 where it holds none: the Update button asks
  // through it whether another copy runs, and whether the install's path
  // still leads to its folder.
  int install_hold = -1;
  // Where install_hold is -1 because the start couldn't take the lock: what
  // stood in its way. Nobody can tell then whether another copy runs, so
  // the Update is refused with it.
  std::string install_unheld;
};

using UpdaterHashes = std::unordered_map<std::string, std::string>;

// The work folder ("files", the backup, the updater program's copy) is the
// user's, shared by every install of the game and every copy running. A
// download's plan is its own file there, "plan.XXXXXX.txt", written at the
// download's start and locked (shared) from then on: by the game until it
// ends, and through the descriptor it hands over, by the updater program
// until it is done. A start that clears the folder takes every plan no
// process holds and every download no held plan names, and nothing else.
// The work folder itself is wherever the player put it, a link included;
// no name in it that a clean-up clears is followed: a link there goes as a
// link, or is passed over and logged.
// Each install's updates end in a result file of its own (see hand_over).
struct UpdaterPlanFile {
  std::string path;
  int fd = -1;  // holds the lock; closed, never unlocked, so an updater program keeps it

  UpdaterPlanFile() = default;
  ~UpdaterPlanFile();
  UpdaterPlanFile(const UpdaterPlanFile&) = delete;
  UpdaterPlanFile& operator=(const UpdaterPlanFile&) = delete;
};

struct Updater {
  struct Fetch {
    uint64_t index = 0;  // into plan.puts
    int tries = 1;
    HttpCall call;
  };

  UpdaterSetup setup;
  uint8_t stage = UPDATER_OFF;
  InstalledRelease installed;
  ReleaseInfo release;
  std::vector<ReleaseFile> files;
  UpdatePlan plan;
  // The check's or the download's own line; in stage 0, why, but in a build
  // from the repository (no release.json at all).
  std::string message;
  UpdateCause cause = UPDATE_CAUSE_NONE;  // what the message says, as the view tells it
  bool error = false;
  // The last update's result as this start found it ("Updated to 1.1", or
  // why it didn't go in): the menu shows it beside what the check says,
  // whatever that is, until a download begins; only this start can show it.
  std::string result;
  UpdateCause result_cause = UPDATE_CAUSE_NONE;
  bool result_error = false;
  HttpCall check;
  HttpCall list;
  std::future<UpdaterHashes> hashing;
  std::vector<Fetch> fetches;
  uint64_t next = 0;
  uint64_t bytes_done = 0;
  uint64_t files_done = 0;
  // Not empty: why no update may be offered this run (an interrupted update
  // of this install not yet ended, a restart that failed); a retry shows it
  // again in stage 8 instead of checking.
  std::string held;
  UpdateCause held_cause = UPDATE_CAUSE_NONE;
  // This run's plan, from its first download on; empty before.
  std::unique_ptr<UpdaterPlanFile> plan_file;
};

// The folders and programs of the install whose files are in resources
// (the game's own folder) as a start takes it and its updater works on it:
// the work folder work_dir, the updater program (named updater_name) beside
// the game, and the game as the program it starts again.
UpdaterSetup updater_setup_at(const std::string& resources, const std::string& work_dir,
                              const std::string& updater_name);

// Start-up, after updater_rollback: reads the installed release (none keeps
// the updater off for the run), keeps the last update's result (the newest
// result file naming this install, or an older updater's "result.txt" that
// names none) as result, and starts the check, unless a journal of this
// install still stands. A check refused at once (an address in clear text)
// is the message then, and is logged here where there is a result.
void updater_begin(Updater& updater, const UpdaterSetup& setup);
// No update is offered for the rest of the run: stage 8 with text, said
// for cause.
void updater_hold(Updater& updater, const std::string& text, UpdateCause cause);
// Asks for the manifest again, from any stage once a release was read.
void updater_retry(Updater& updater);
// The player's update action; only in stage 4. While another copy of this
// install runs it stays there, and says so.
void updater_download(Updater& updater);
// The player's "Cancel"; only in stage 5, back to 4.
void updater_cancel(Updater& updater);
// Once a frame, before the game session is updated.
void updater_tick(Updater& updater);
// True while the stage is neither off nor up to date.
bool updater_blocks_play(const Updater& updater);

// release path -> SHA-512 hex of root/path for every regular file whose size
// is the release's; read 1 MiB at a time.
UpdaterHashes hash_installed(const std::string& root, const std::vector<ReleaseFile>& files);

// Ends an update that the updater program left midway (journal_rollback on
// the work folder's backup and the install's own) and, where there was one,
// writes what became of it as the install's result file, the line
// updater_begin shows: so it outlives a start of the program anew. *said,
// when given, is that line; *changed, the release paths it changed.
JournalEnd updater_rollback(const UpdaterSetup& setup, std::string* said = nullptr,
                            std::vector<std::string>* changed = nullptr);

// Copies the updater program into the work folder and starts it on the plan
// the download's start wrote, with the lock on it; its result goes to
// updater_result_path. The holds it hands over are named on the updater
// program's line: "--plan-hold FD" (the plan's lock), "--copy PATH" and
// "--copy-hold FD" (the copy it runs from and the lock that keeps a start
// from removing it). It takes the install's lock whole once every copy of
// the install has quit. Stage 6 on success, else stage 8 with
// a QM-UPD-04 message.
void hand_over(Updater& updater);

// Whether name (a file name, without its folder) is one hand_over gives a
// copy of the updater program at program (a path or a file name): the
// program's file name, a dot and six letters or digits. The copies a start
// clears, and the one the updater program removes once done, are named so.
bool program_copy_named(const std::string& name, const std::string& program);

// Said in the log, and in a message box, by a start of the game that ends
// there: past its wait an update of its install is still being put in place.
constexpr const char* UPDATE_STILL_PLACING_TEXT =
    "QM-UPD-11 an update of this install is still being put in place: Quellmar didn't start over it, and starts "
    "once the update is done";
// The same where the one that keeps the install to itself is no updater
// program at work, which would start the game when done: another start
// putting an interrupted update back (or stopped while it does).
constexpr const char* UPDATE_HELD_BY_ANOTHER_TEXT =
    "QM-UPD-11 another program kept this install to itself past the wait (a start putting an interrupted update "
    "back, or one stopped there): Quellmar didn't start over it; start it again once that one has gone on";
// What a start left to an update says: its text, as above, in the log (and
// on a diagnostic mode's standard output) and in an English message box; in
// a box in another language, UPDATE_LEFT_CODE, a blank and its catalogue
// line in that language.
struct UpdateLeftSaid {
  const char* text;
  const char* line;
};
constexpr const char* UPDATE_LEFT_CODE = "QM-UPD-11";
constexpr UpdateLeftSaid UPDATE_STILL_PLACING = {
    UPDATE_STILL_PLACING_TEXT,
    "An update of Quellmar is still being put in place, so Quellmar didn't start over it. It starts once the update "
    "is done."};
constexpr UpdateLeftSaid UPDATE_HELD_BY_ANOTHER = {
    UPDATE_HELD_BY_ANOTHER_TEXT,
    "Another program kept Quellmar's folder to itself past the wait (a start putting an interrupted update back, or "
    "one stopped there), so Quellmar didn't start. Start it again once that one has gone on."};
// Said where Update is pressed while another copy of the game runs from the
// same install: the updater program would only wait for it to quit.
constexpr const char* UPDATE_OTHER_COPY_TEXT =
    "QM-UPD-04 another copy of Quellmar is running from this folder: quit it, then update";
// Said where another copy holds the work folder's lock past the wait;
// followed by the lock's path and UPDATE_WORK_BUSY_END.
constexpr const char* UPDATE_WORK_BUSY_TEXT = "QM-UPD-02 another copy of Quellmar keeps the update folder busy (";
constexpr const char* UPDATE_WORK_BUSY_END = "): let it go on or quit it, then try again";
}  // namespace qm
