#include "online/install_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/file_open.h"
#include "core/platform.h"
#include "online/apply_update.h"
#include "online/process.h"

namespace qm {

namespace {

// Where an update put another program at this one's path and it can't be
// started there; followed by the system's reason.
constexpr const char* UPDATE_PLACED_RESTART_FAILED_TEXT =
    "QM-UPD-09 an update changed Quellmar's program, but it couldn't be started anew (quit Quellmar and start it "
    "again): ";
// Between two looks at who holds the install's lock.
constexpr int LOCK_LOOK_MS = 10;

void log_line(const std::string& text) { platform_log("Updates: " + text); }

struct StartMark {
  int restarts = 0;
  bool result_logged = false;
  int log_fd = -1;
};

// A mark's fields, each after one blank (an empty one where two meet).
std::vector<std::string> mark_fields(const std::string& text) {
  std::vector<std::string> fields;
  for (size_t at = 0;; ++at) {
    const size_t end = std::min(text.find(' ', at), text.size());
    fields.push_back(text.substr(at, end - at));
    if (end == text.size()) break;
    at = end;
  }
  return fields;
}

// A field of one to `most` decimal digits.
bool digits(const std::string& field, size_t most) {
  return !field.empty() && field.size() <= most && field.find_first_not_of("0123456789") == std::string::npos;
}

// The mark as UPDATE_RESTART_VARIABLE holds it. It names the process it was
// set for, which keeps its id as it becomes the program at its path; one
// another process left (a launcher that starts the game as its child) says
// nothing of this start, but the log it kept open. Its fields, each after
// one blank: the id, then as an older release may leave off the rest, the
// starts anew so far (1 to 9), 1 or 0, and the log's descriptor (-1 or up
// to nine digits). Anything else is no mark.
StartMark start_mark_of(const char* mark) {
  StartMark out;
  if (!mark) return out;
  const std::vector<std::string> fields = mark_fields(mark);
  if (fields.size() > 4 || !digits(fields[0], std::string::npos)) return out;
  if (fields.size() >= 2 && (fields[1].size() != 1 || fields[1][0] < '1' || fields[1][0] > '9')) return out;
  if (fields.size() >= 3 && fields[2] != "0" && fields[2] != "1") return out;
  if (fields.size() == 4 && fields[3] != "-1" && !digits(fields[3], 9)) return out;
  if (fields.size() == 4) out.log_fd = std::atoi(fields[3].c_str());
  if (fields[0] != std::to_string(process_id())) return out;
  out.restarts = fields.size() == 1 ? 1 : fields[1][0] - '0';
  out.result_logged = fields.size() >= 3 && fields[2] == "1";
  return out;
}

// The install's hold that the start before this one kept open through its
// start anew, as mark (UPDATE_RESTART_HOLD_VARIABLE's value) names it: set
// for this process, a descriptor open here of the install's folder at root,
// close-on-exec once more. -1 for none; one of this process's that leads to
// another folder (the install's path named another meanwhile) is closed.
int start_kept_hold(const char* mark, const std::string& root) {
  const int fd = install_start_kept_hold_number(mark);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return -1;
  if (file_named_by(root, fd)) return fd;
  ::close(fd);
  return -1;
}

// Whether the file at path is another one than the one this process runs.
bool program_replaced(const std::string& path) {
  if (path.empty()) return false;
  const int image = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (image < 0) return false;
  const bool replaced = !file_named_by(path, image);
  ::close(image);
  return replaced;
}

enum Taken { TAKEN_HELD, TAKEN_PLACING, TAKEN_UNHELD };

// The lock at fd held shared, with the install one release (as far as a
// way back could make it): an update's record that stands is ended under
// the lock held whole, by this start or another one, whichever takes it
// first; the others wait for it. A start never holds the lock shared while
// it waits to hold it whole, so that starts together never wait on each
// other. TAKEN_PLACING past the wait for an update put in place (fd let
// go), TAKEN_UNHELD where no lock can be had here (*err says why).
Taken install_take(const UpdaterSetup& setup, int fd, int32_t wait_ms, JournalEnd* end, std::string* said,
                   std::string* err) {
  const std::string backup = setup.work_dir + "/backup";
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(wait_ms);
  Clock::time_point readers_since{};
  bool waited = false;
  for (;;) {
    const bool record = journal_stands(setup.app_root, backup);
    bool busy = false;
    if (install_lock_within(fd, record, 0, &busy)) {
      if (!record) {
        // Held shared, the install can't change until this copy quits.
        if (!journal_stands(setup.app_root, backup)) break;
        // An updater was stopped midway since the look above.
        install_lock_drop(fd);
        continue;
      }
      // Held whole: no other copy runs over the install, none changes it.
      // One try a start: a way back that fails leaves its record for the
      // next start, and this one goes on held.
      *end = updater_rollback(setup, said);
      // A flock comes down to shared in no one step: an updater waiting to
      // hold it whole may take it between, and then this start waits for
      // it round the loop, as any other start does.
      if (install_lock_within(fd, false, 0, &busy)) break;
      continue;
    }
    if (!busy) {
      *err = setup.app_root + " can't be locked (" + std::string(std::strerror(errno)) + ")";
      return TAKEN_UNHELD;
    }
    const Clock::time_point now = Clock::now();
    if (record && !install_lock_changing(fd)) {
      // Held shared only, by copies that run over the install as it stands
      // (their start couldn't end the record), or by a start for the moment
      // it looks for it. Nothing may change the install under them.
      if (readers_since == Clock::time_point{}) readers_since = now;
      if (now - readers_since >= std::chrono::milliseconds(std::min(wait_ms, INSTALL_RUNNING_COPIES_MS)) &&
          install_lock_within(fd, false, 0, &busy)) {
        log_line("another copy of Quellmar runs over the interrupted update: it is ended once every copy has quit");
        break;
      }
    } else {
      readers_since = Clock::time_point{};
      if (!waited) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "an update of this install is being put in place: waiting for it, %g s at most",
                      wait_ms / 1000.0);
        log_line(text);
        waited = true;
      }
      if (now >= until) return TAKEN_PLACING;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_LOOK_MS));
  }
  if (waited) log_line("the update of this install was put in place: going on");
  return TAKEN_HELD;
}

// Whether the one that holds the lock at fd whole is an updater program at
// work: the one that starts the game once it is done.
bool holder_is_updater(const UpdaterSetup& setup, int fd) {
  uint64_t holder = 0;
  if (install_lock_placing(fd, &holder)) {
    // The lock of an open file says no process: only an updater program
    // takes it so.
    if (holder == 0) return true;
  } else {
    // An updater's record lock that is its process's own went with the
    // first descriptor of the folder its steps closed; its flock stays, and
    // the system names who holds that.
    holder = install_lock_whole_holder(fd);
    if (holder == 0) return false;
  }
  // A process's (an older release's, or where the system has no other):
  // its program says, the one the game names or a copy of it.
  if (setup.updater_program.empty()) return false;
  const std::string image = process_image_path_of(holder);
  const std::string name = image.substr(image.rfind('/') + 1);
  const std::string program = setup.updater_program.substr(setup.updater_program.rfind('/') + 1);
  return name == program || program_copy_named(name, program);
}

}  // namespace

int install_start_kept_log(const char* mark) { return start_mark_of(mark).log_fd; }

int install_start_kept_hold_number(const char* mark) {
  if (!mark) return -1;
  const std::vector<std::string> fields = mark_fields(mark);
  if (fields.size() != 2 || fields[0] != std::to_string(process_id()) || !digits(fields[1], 9)) return -1;
  return std::atoi(fields[1].c_str());
}

void install_start(const UpdaterSetup& setup, int32_t wait_ms, char** argv, InstallStart* out,
                   const InstallStartWatch* watch, int log_fd) {
  *out = InstallStart{};
  const StartMark mark = start_mark_of(std::getenv(UPDATE_RESTART_VARIABLE));
  int kept = mark.restarts > 0 ? start_kept_hold(std::getenv(UPDATE_RESTART_HOLD_VARIABLE), setup.app_root) : -1;
  // Nothing started later (the updater program, the game it starts) inherits them.
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  ::unsetenv(UPDATE_RESTART_HOLD_VARIABLE);
  if (mark.restarts > 0) log_line("started anew as the program at Quellmar's path");
  out->result_logged = mark.result_logged;
  JournalEnd end = JOURNAL_NONE;
  std::string said;
  std::string err;
  bool busy = false;
  // The start before this one took the install and held it since: it is one
  // release as far as its start could make it, and nothing changed it. Its
  // record lock is set once more, where it is the process's own and this
  // program's loading may have let go of it.
  if (kept >= 0 && !install_lock_within(kept, false, 0, &busy)) {
    ::close(kept);
    kept = -1;
  }
  int fd = kept >= 0 ? kept : install_lock_open(setup.app_root, &err);
  if (fd >= 0 && kept < 0) {
    const Taken taken = install_take(setup, fd, wait_ms, &end, &said, &err);
    if (taken == TAKEN_PLACING) {
      // Only an updater program at work starts the game once done: where
      // another program keeps the install, the start doesn't say so.
      out->still_placing_said = holder_is_updater(setup, fd) ? UPDATE_STILL_PLACING : UPDATE_HELD_BY_ANOTHER;
      ::close(fd);
      log_line(out->still_placing_said.text);
      out->still_placing = true;
      return;
    }
    if (taken == TAKEN_UNHELD) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    // A lock that can't be taken tells nothing of the copies that run: one
    // may run over the install, so nothing changes it. An interrupted
    // update stays as it stands, for a start that can take the lock.
    out->unheld = err;
    // Nor does an update another copy puts in place wait for this one
    // (another user's install the player can't open): the player is told.
    log_line("QM-UPD-04 " + err +
             ": this copy runs without holding the install: it puts no update in place or back, and an update "
             "another copy puts in place doesn't wait for it");
    if (journal_stands(setup.app_root, setup.work_dir + "/backup")) {
      out->held = UPDATE_LOCK_UNTAKEN_TEXT + err;
      out->held_cause = UPDATE_CAUSE_LOCK_UNTAKEN;
    }
  }
  out->hold = fd;
  if (end != JOURNAL_NONE) {
    // The menu's line may give way to a failed check; the log keeps it.
    log_line(said);
    out->result_logged = true;
  }
  if (watch && watch->before_program_check) watch->before_program_check(watch->data);
  // The one look, once the install is one release: this program was loaded
  // before, and an update or a way back (this start's or another's) may
  // have put another at its path meanwhile. The game that goes on must be
  // that one, or it would run over another release's files.
  const std::string running = process_image_path();
  if (!program_replaced(running)) return;
  if (mark.restarts >= UPDATE_RESTARTS_MAX) {
    log_line("the program at Quellmar's path still isn't the one that runs after starting anew: going on");
    return;
  }
  log_line("the program at Quellmar's path changed: starting it anew");
  // The log stays open, and held, through the start anew: a start meanwhile
  // would find no copy holding it and begin it anew.
  const bool log_kept = log_fd >= 0 && ::fcntl(log_fd, F_SETFD, 0) == 0;
  const std::string next = std::to_string(process_id()) + " " + std::to_string(mark.restarts + 1) + " " +
                           (out->result_logged ? "1" : "0") + " " + std::to_string(log_kept ? log_fd : -1);
  ::setenv(UPDATE_RESTART_VARIABLE, next.c_str(), 1);
  // So is the install's hold, the same open folder, and its locks with it.
  const bool hold_kept = fd >= 0 && ::fcntl(fd, F_SETFD, 0) == 0;
  if (hold_kept) {
    ::setenv(UPDATE_RESTART_HOLD_VARIABLE, (std::to_string(process_id()) + " " + std::to_string(fd)).c_str(), 1);
  }
  process_become(running, argv, &err);
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  ::unsetenv(UPDATE_RESTART_HOLD_VARIABLE);
  if (log_kept) ::fcntl(log_fd, F_SETFD, FD_CLOEXEC);
  if (hold_kept) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  out->held = (end != JOURNAL_NONE ? UPDATE_RESTART_FAILED_TEXT : UPDATE_PLACED_RESTART_FAILED_TEXT) + err;
  out->held_cause = UPDATE_CAUSE_RESTART_FAILED;
  log_line(out->held);
}

}  // namespace qm
