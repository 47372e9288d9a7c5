#include "online/install_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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
};

// The mark names the process it was set for, which keeps its id as it
// becomes the program at its path; one another process left (a launcher
// that starts the game as its child) says nothing of this start.
StartMark start_mark_of(const char* mark) {
  StartMark out;
  if (!mark) return out;
  const std::string own = std::to_string(process_id());
  const std::string text(mark);
  if (text == own) {
    out.restarts = 1;
    return out;
  }
  if (text.size() <= own.size() + 1 || text.compare(0, own.size() + 1, own + " ") != 0) return out;
  const std::string rest = text.substr(own.size() + 1);
  const bool said = rest.size() == 3 && rest[1] == ' ' && (rest[2] == '0' || rest[2] == '1');
  if ((rest.size() != 1 && !said) || rest[0] < '1' || rest[0] > '9') return out;
  out.restarts = rest[0] - '0';
  out.result_logged = said && rest[2] == '1';
  return out;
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

bool lock_drop(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Whether another process holds the lock whole: it changes the install.
bool lock_changing(int fd) { return file_record_lock_elsewhere(fd, F_RDLCK); }

enum Taken { TAKEN_HELD, TAKEN_PLACING, TAKEN_UNHELD };

// The lock at fd held shared, with the install one release (as far as a
// way back could make it): an update's record that stands is ended under
// the lock held whole, by this start or another one, whichever takes it
// first; the others wait for it. A start never holds the lock shared while
// it waits to hold it whole, so that starts together never wait on each
// other. TAKEN_PLACING past the wait for an update put in place (fd let
// go), TAKEN_UNHELD where no lock can be had here (*err says why).
Taken install_take(const UpdaterSetup& setup, const std::string& lock, int fd, int32_t wait_ms, JournalEnd* end,
                   std::string* said, std::string* err) {
  const std::string backup = setup.work_dir + "/backup";
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(wait_ms);
  Clock::time_point readers_since{};
  bool waited = false;
  for (;;) {
    const bool record = journal_stands(setup.app_root, backup);
    bool busy = false;
    if (file_record_lock_within(fd, record ? F_WRLCK : F_RDLCK, 0, &busy)) {
      if (!record) {
        // Held shared, the install can't change until this copy quits.
        if (!journal_stands(setup.app_root, backup)) break;
        // An updater was stopped midway since the look above.
        lock_drop(fd);
        continue;
      }
      // Held whole: no other copy runs over the install, none changes it.
      // One try a start: a way back that fails leaves its record for the
      // next start, and this one goes on held.
      *end = updater_rollback(setup, said);
      (void)file_record_lock_within(fd, F_RDLCK, 0, &busy);
      break;
    }
    if (!busy) {
      *err = lock + " can't be locked (" + std::string(std::strerror(errno)) + ")";
      return TAKEN_UNHELD;
    }
    const Clock::time_point now = Clock::now();
    if (record && !lock_changing(fd)) {
      // Held shared only, by copies that run over the install as it stands
      // (their start couldn't end the record), or by a start for the moment
      // it looks for it. Nothing may change the install under them.
      if (readers_since == Clock::time_point{}) readers_since = now;
      if (now - readers_since >= std::chrono::milliseconds(std::min(wait_ms, INSTALL_RUNNING_COPIES_MS)) &&
          file_record_lock_within(fd, F_RDLCK, 0, &busy)) {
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

}  // namespace

void install_start(const UpdaterSetup& setup, int32_t wait_ms, char** argv, InstallStart* out,
                   const InstallStartWatch* watch) {
  *out = InstallStart{};
  const StartMark mark = start_mark_of(std::getenv(UPDATE_RESTART_VARIABLE));
  // Nothing started later (the updater program, the game it starts) inherits it.
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  if (mark.restarts > 0) log_line("started anew as the program at Quellmar's path");
  out->result_logged = mark.result_logged;
  JournalEnd end = JOURNAL_NONE;
  std::string said;
  std::string err;
  const std::string lock = install_lock_path(setup.work_dir, setup.app_root);
  int fd = lock.empty() ? -1 : install_lock_file_open(lock, &err);
  if (lock.empty()) err = "the install's lock has no name: its folder can't be seen";
  if (fd >= 0) {
    const Taken taken = install_take(setup, lock, fd, wait_ms, &end, &said, &err);
    if (taken == TAKEN_PLACING) {
      ::close(fd);
      log_line(UPDATE_STILL_PLACING_TEXT);
      out->still_placing = true;
      return;
    }
    if (taken == TAKEN_UNHELD) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    // A work folder where no lock can be made: as before there was one, the
    // way back goes unheld.
    log_line(err + ": passed over");
    end = updater_rollback(setup, &said);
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
  const std::string next = std::to_string(process_id()) + " " + std::to_string(mark.restarts + 1) + " " +
                           (out->result_logged ? "1" : "0");
  ::setenv(UPDATE_RESTART_VARIABLE, next.c_str(), 1);
  process_become(running, argv, &err);
  ::unsetenv(UPDATE_RESTART_VARIABLE);
  out->held = (end != JOURNAL_NONE ? UPDATE_RESTART_FAILED_TEXT : UPDATE_PLACED_RESTART_FAILED_TEXT) + err;
  log_line(out->held);
}

}  // namespace qm
