// How every start of the game (and of its diagnostic modes) takes its
// install before it reads anything of it: as one whole release, held shared
// for the run, and run as the program that stands at its path.
//
//   InstallStart start;
//   install_start(setup, wait_ms, argv, &start);  // may become another program
//   if (start.still_placing) end the start, and show why;
//   ... hold start.hold for the run; start.held, when not empty, holds updates.
//
// A start that finds an update's record (an updater program killed midway)
// never reads or runs over the install before it is one release again. The
// record is ended under the install's lock held whole, which no other copy
// shares while the install changes: by this start, or by another one
// started with it, which this one waits for. Only then, once, it asks
// whether the program at its path is the one it runs.
#pragma once

#include <cstdint>
#include <string>

#include "online/updater.h"

namespace qm {

// Set in the environment of a start that becomes the program at its path:
// "<process id> <starts anew so far> <1 or 0> <descriptor>", the 1 or 0
// saying whether what became of the update is in the log already, and the
// descriptor the log's that the start kept open (and holding) through it,
// -1 for none. It keeps the log of the start before it. An older release
// marked its start anew with "<id> <n> <1 or 0>", "<id> <n>", or the id
// alone.
constexpr const char* UPDATE_RESTART_VARIABLE = "QM_UPDATE_RESTARTED";
// Set beside it: "<process id> <descriptor>", the install's folder that
// the start kept open, and holding the install, through it: no start anew
// leaves a moment in which another copy's Update finds nobody running, nor
// in which an updater program takes the install under it. A variable of its
// own, so that an older release's reading of the mark above stays as it was.
constexpr const char* UPDATE_RESTART_HOLD_VARIABLE = "QM_UPDATE_RESTARTED_HOLD";
// A start follows the program at its path at most this often, so that none
// loops where the file at that path never seems to be the one that runs.
constexpr int UPDATE_RESTARTS_MAX = 2;
// How long a start waits for an update (or another start's put-back) being
// put in place, before it ends and leaves the start to the updater program.
constexpr int32_t INSTALL_PLACING_WAIT_MS = 30000;
// How long the install's lock may be held shared only, while an update's
// record stands, before this start takes the holders for copies that run
// over the install as it stands (whose start couldn't end the record): a
// start holds it so only for the moment it takes to look for the record.
// A start's wait_ms shorter than this (a test's) bounds this wait too.
constexpr int32_t INSTALL_RUNNING_COPIES_MS = 1000;

struct InstallStart {
  int hold = -1;               // the install's lock, held shared; -1: none to hold
  bool still_placing = false;  // past the wait an update was still put in place: the start ends
  // Then what the start says of it: UPDATE_STILL_PLACING where an updater
  // program keeps the install, else UPDATE_HELD_BY_ANOTHER.
  UpdateLeftSaid still_placing_said = UPDATE_STILL_PLACING;
  bool result_logged = false;  // what became of the last update is in the log already
  std::string held;            // where the start anew failed: why no update is offered this run
  UpdateCause held_cause = UPDATE_CAUSE_NONE;  // held's cause, for the update view
  // Where hold is -1: what kept the start from taking the install's lock
  // (UpdaterSetup::install_unheld).
  std::string unheld;
};

// What a test lays on a start: called right before the start asks whether
// the program at its path is the one it runs.
struct InstallStartWatch {
  void (*before_program_check)(void* data) = nullptr;
  void* data = nullptr;
};

// Takes the install of setup as said above, logging each step as "Updates:
// ..." lines; argv as main got it. Where the program at the install's path
// is another than the one that runs, this process becomes it with the same
// arguments, and returns only where that failed (*out's held says so).
// log_fd: the log, which it keeps open through that, so that no start sees
// the log unheld meanwhile and begins it anew; -1 for none.
void install_start(const UpdaterSetup& setup, int32_t wait_ms, char** argv, InstallStart* out,
                   const InstallStartWatch* watch = nullptr, int log_fd = -1);
// The log's descriptor that the start before this one kept open through
// its start anew, as mark (UPDATE_RESTART_VARIABLE's value) names it; -1
// for none.
int install_start_kept_log(const char* mark);
// The number of the install's hold that the start before this one kept
// open through its start anew, as mark (UPDATE_RESTART_HOLD_VARIABLE's
// value) names it for this process; -1 for none. What stands at that number
// is for the start to look at.
int install_start_kept_hold_number(const char* mark);

}  // namespace qm
