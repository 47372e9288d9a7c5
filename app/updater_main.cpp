// quellmar_updater: started by the game from a copy in its work folder once
// an update is downloaded. It waits for the game, and every other copy of
// the same install, to quit, puts the plan in
// place (or leaves everything as it was), writes the result the game shows
// at its next start and starts the game again, as the player had it open
// (windowed or not). A game that never quit is left to run alone.
#include <fcntl.h>
#ifdef QM_UPDATER_KILL_HOOK
#include <signal.h>
#endif
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_open.h"
#include "online/apply_update.h"
#include "online/process.h"
#include "online/update_plan.h"
#include "online/updater.h"

namespace {

// The game quits right after starting us; a minute covers a slow shutdown.
constexpr int32_t GAME_QUIT_WAIT_MS = 60000;
// What "--relaunch-option" may pass on to the game started again: how the
// player had its window open. Nothing that the game runs as console text
// ("+map", "+connect") is replayed.
constexpr const char* RELAUNCH_OPTIONS[] = {"--windowed"};
#ifdef QM_UPDATER_KILL_HOOK
// Only the tests' own build of this program (never the one that ships) ends
// itself right before its n-th change of the disk, to show that no such
// moment leaves a game that can't start.
constexpr const char* KILL_BEFORE_VARIABLE = "QM_UPDATER_KILL_BEFORE";
// ... waits this many milliseconds for the game, not a minute, to show
// what becomes of a game that never quits.
constexpr const char* WAIT_MS_VARIABLE = "QM_UPDATER_WAIT_MS";
// ... and stops once the game and every other copy of the install are
// gone, before it looks at the disk, until the test closes its end of the
// fifo this names: the moment in which a copy of the game of another
// install may be clearing the work folder.
constexpr const char* STOP_VARIABLE = "QM_UPDATER_STOP";
// ... or once the update is in place (a whole one's result already
// written): the last moment in which a start finds it at work.
constexpr const char* STOP_PLACED_VARIABLE = "QM_UPDATER_STOP_PLACED";

void kill_self() { ::raise(SIGKILL); }

void stop_until_let_go(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path) return;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[64];
  for (ssize_t n = 1; n > 0 || (n < 0 && errno == EINTR);) n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
}
#endif

// The code every refusal of the line starts with: nothing was updated.
constexpr const char* REFUSED = "QM-UPD-04 ";
// The name this program is installed under, which the game's copy of it
// is named after (see program_copy_named).
constexpr const char* PROGRAM_NAME = QM_UPDATER_NAME;

// A hold the game hands over, named on the line: open here, on the very file
// it is said to hold (with nofollow, on the name itself and never through a
// link); else the one line that says why not.
bool hold_check(const char* flag, int fd, const std::string& path, bool nofollow, std::string* err) {
  const std::string named = std::string(REFUSED) + flag + " " + std::to_string(fd);
  if (::fcntl(fd, F_GETFD) < 0) {
    *err = named + " isn't an open descriptor";
    return false;
  }
  if (!(nofollow ? qm::file_named_by_nofollow(path, fd) : qm::file_named_by(path, fd))) {
    *err = named + " doesn't hold " + path;
    return false;
  }
  return true;
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Whether path lies in the update folder, the one the game's plan lies in:
// the same folder, however each of them is reached.
bool in_update_folder(const std::string& path, const std::string& plan) {
  const int update = ::open(qm::path_folder(plan).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (update < 0) return false;
  const bool in = qm::file_named_by(qm::path_folder(path), update);
  ::close(update);
  return in;
}

// The copy this program runs from is all it ever removes, so the line may
// name nothing else: the game's own copy, a regular file named as the game
// names it, in the update folder, locked through the descriptor named beside
// it. A copy named through a link, or outside that folder, is not it.
// *unheld: the file system has no locks to tell it by.
bool copy_check(const std::string& copy, int hold, const std::string& plan, bool* unheld, std::string* err) {
  const std::string named = std::string(REFUSED) + "--copy " + copy;
  if (!qm::program_copy_named(name_of(copy), PROGRAM_NAME)) {
    *err = named + " isn't named as a copy of the updater program";
    return false;
  }
  if (!in_update_folder(copy, plan)) {
    *err = named + " isn't in the update folder, beside " + plan;
    return false;
  }
  const int fd = qm::file_open_regular(copy, O_RDONLY);
  if (fd < 0) {
    *err = named + qm::file_open_failure(errno);
    return false;
  }
  if (!hold_check("--copy-hold", hold, copy, true, err)) {
    ::close(fd);
    return false;
  }
  // A descriptor that only names the file says nothing of whose it is: the
  // game's copy is the one it locked whole on the very descriptor it hands
  // over. So another look at the file must find it locked, and the handed
  // descriptor must be the one that holds it (asked for the lock whole
  // again, it keeps what it has; any other holder stands in its way). A
  // file system without these locks can't tell: the update goes on, and the
  // copy stays, as the game made it unheld.
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  const int why = errno;
  ::close(fd);
  if (locked && why != EWOULDBLOCK) {
    *unheld = true;
    return true;
  }
  if (!locked || ::flock(hold, LOCK_EX | LOCK_NB) != 0) {
    *err = std::string(REFUSED) + "--copy-hold " + std::to_string(hold) + " holds no lock on " + copy;
    return false;
  }
  return true;
}

// The game hands its plan over with the lock it has held on it since the
// download began: while any process holds it, no copy of the game clears
// the downloads the plan names. Once the plan was put in place or given up,
// it goes before the game starts again, which would otherwise inherit it
// and hold it for its whole run.
void plan_lock_release(int plan_hold) {
  if (plan_hold >= 0) ::close(plan_hold);
}

// The game starts this program from a copy of its own in the work folder
// and hands it over with the lock it took on it at its creation, so that no
// start removes the copy as a dead updater's. Once done, the copy goes (the
// running program keeps its file) where its name still leads to the held
// file and not through a link: nobody else uses its name. Started any other
// way (by hand, from the install) no copy was named, and the program's file
// stays.
void own_copy_remove(const std::string& copy, int copy_hold) {
  if (copy_hold < 0) return;
  if (qm::file_named_by_nofollow(copy, copy_hold)) ::unlink(copy.c_str());
}

struct Args {
  std::string root, plan, backup, result, relaunch;
  std::vector<std::string> relaunch_options;  // each of RELAUNCH_OPTIONS at most once
  uint64_t wait = 0;
  bool wait_set = false;
  // The holds the game handed over (-1: none), and the copy this program
  // runs from, which only comes with its hold.
  int plan_hold = -1;
  int copy_hold = -1;
  std::string copy;
};

bool relaunch_option_known(const std::string& option) {
  for (const char* known : RELAUNCH_OPTIONS) {
    if (option == known) return true;
  }
  return false;
}

// A descriptor's number as the game writes it: decimal digits only.
bool descriptor_read(const std::string& value, int* out) {
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::atoi(value.c_str());
  return true;
}

bool args_read(int argc, char** argv, Args* out) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--root") {
      out->root = value;
    } else if (flag == "--plan") {
      out->plan = value;
    } else if (flag == "--backup") {
      out->backup = value;
    } else if (flag == "--result") {
      out->result = value;
    } else if (flag == "--relaunch") {
      out->relaunch = value;
    } else if (flag == "--relaunch-option") {
      if (!relaunch_option_known(value)) return false;
      for (const std::string& option : out->relaunch_options) {
        if (option == value) return false;
      }
      out->relaunch_options.push_back(value);
    } else if (flag == "--plan-hold") {
      if (out->plan_hold >= 0 || !descriptor_read(value, &out->plan_hold)) return false;
    } else if (flag == "--copy-hold") {
      if (out->copy_hold >= 0 || !descriptor_read(value, &out->copy_hold)) return false;
    } else if (flag == "--copy") {
      out->copy = value;
    } else if (flag == "--wait") {
      char* end = nullptr;
      const unsigned long long pid = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || pid == 0) return false;
      out->wait = pid;
      out->wait_set = true;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && out->wait_set && !out->root.empty() && !out->plan.empty() && !out->backup.empty() &&
         !out->result.empty() && !out->relaunch.empty() && out->copy.empty() == (out->copy_hold < 0);
}

// What this run says where it ended an earlier run's journal first.
void earlier_said(qm::JournalEnd ended, const std::string& err, std::string* text, qm::UpdateCause* cause) {
  if (ended == qm::JOURNAL_PUT_BACK_FAILED) {
    *text = std::string(qm::UPDATE_UNDO_FAILED_TEXT) + err + qm::UPDATE_UNDO_FAILED_END;
    *cause = qm::UPDATE_CAUSE_UNDO_FAILED;
  } else if (ended == qm::JOURNAL_UNREADABLE) {
    *text = qm::UPDATE_JOURNAL_UNREADABLE_TEXT;
    *cause = qm::UPDATE_CAUSE_UNREADABLE;
  } else {
    *text = qm::UPDATE_ENDED_FIRST_TEXT;
    *cause = qm::UPDATE_CAUSE_ENDED_FIRST;
  }
}

// An earlier run's journal ended, and the end whose result was written.
struct EarlierRun {
  const Args* args = nullptr;
  qm::UpdateWatch* watch = nullptr;
  qm::JournalEnd said = qm::JOURNAL_NONE;
};

// Its result, written before the earlier run's journal goes: a kill after
// that leaves it, never nothing, for the next start to say.
void earlier_result_write(void* data, qm::JournalEnd end) {
  EarlierRun& run = *static_cast<EarlierRun*>(data);
  std::string text;
  qm::UpdateCause cause = qm::UPDATE_CAUSE_INSTALL;
  earlier_said(end, std::string(), &text, &cause);
  const bool written =
      qm::update_result_write(run.args->result, run.args->root, qm::update_result_text(text, cause), run.watch);
  run.said = written ? end : qm::JOURNAL_NONE;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!args_read(argc, argv, &args)) {
    std::fprintf(stderr,
                 "usage: quellmar_updater --root DIR --plan FILE --backup DIR --wait PID --result FILE "
                 "--relaunch PROGRAM [--relaunch-option --windowed] [--plan-hold FD] [--copy FILE --copy-hold FD]\n");
    return 2;
  }
  // A line that names anything but this update's own files is refused
  // before anything is waited for, put in place or removed.
  std::string refused;
  bool copy_unheld = false;
  if ((args.plan_hold >= 0 && !hold_check("--plan-hold", args.plan_hold, args.plan, false, &refused)) ||
      (args.copy_hold >= 0 && !copy_check(args.copy, args.copy_hold, args.plan, &copy_unheld, &refused))) {
    std::fprintf(stderr, "quellmar_updater: %s\n", refused.c_str());
    return 2;
  }
  // Held to the end here, never by the game started again.
  for (const int fd : {args.plan_hold, args.copy_hold}) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  qm::UpdateWatch* watched = nullptr;
  int32_t quit_wait_ms = GAME_QUIT_WAIT_MS;
#ifdef QM_UPDATER_KILL_HOOK
  qm::UpdateWatch watch;
  if (const char* kill = std::getenv(KILL_BEFORE_VARIABLE)) {
    char* end = nullptr;
    watch.kill_before = std::strtoll(kill, &end, 10);
    watch.kill = kill_self;
    if (*kill != '\0' && *end == '\0' && watch.kill_before >= 0) watched = &watch;
  }
  if (const char* wait = std::getenv(WAIT_MS_VARIABLE)) {
    char* end = nullptr;
    const long ms = std::strtol(wait, &end, 10);
    if (*wait != '\0' && *end == '\0' && ms > 0 && ms <= GAME_QUIT_WAIT_MS) quit_wait_ms = static_cast<int32_t>(ms);
  }
#endif
  std::string text;
  qm::UpdateCause cause = qm::UPDATE_CAUSE_INSTALL;
  bool ok = false;
  std::string err;
  qm::JournalEnd ended = qm::JOURNAL_NONE;
  bool said = false;
  EarlierRun first{&args, watched};
  const qm::JournalSay ended_first{earlier_result_write, &first};
  // A game still running is the player's: another one started beside it
  // would be a second copy, on files it didn't start with.
  const bool game_quit = qm::process_wait_gone(args.wait, quit_wait_ms);
  // Nor may any other copy of the install run on over the new files: each
  // holds the lock on the install's folder while it runs, whatever its user
  // folder, and the update waits for them all as for the game (one may have
  // started after the click).
  bool others_quit = true;
  std::string untaken;
  int install_fd = -1;
  if (game_quit && (install_fd = qm::install_lock_open(args.root, &untaken)) >= 0) {
    bool busy = false;
    bool held = qm::install_lock_placing_within(install_fd, 0, &busy);
    if (!held && busy) {
      std::fprintf(stderr, "quellmar_updater: waiting for the other copies of Quellmar to quit\n");
      held = qm::install_lock_placing_within(install_fd, quit_wait_ms, &busy);
    }
    others_quit = held;
    // A lock that can't be had here (a file system without them) tells
    // nothing of the copies that run: nothing goes in. Nor where the
    // install's path leads to another folder now than the one locked, whose
    // copies this program never waited for.
    if (!held && !busy) {
      untaken = args.root + " can't be locked (" + std::strerror(errno) + ")";
    } else if (held) {
      untaken = qm::install_lock_untaken(args.root, install_fd);
    }
  }
#ifdef QM_UPDATER_KILL_HOOK
  if (game_quit && others_quit) stop_until_let_go(STOP_VARIABLE);
#endif
  if (!game_quit) {
    text = "QM-UPD-04 Quellmar didn't quit in time, so nothing was updated";
    cause = qm::UPDATE_CAUSE_GAME_STAYED;
  } else if (!untaken.empty()) {
    text = qm::UPDATE_LOCK_UNTAKEN_TEXT + untaken;
    cause = qm::UPDATE_CAUSE_LOCK_UNTAKEN;
  } else if (!others_quit) {
    text = qm::UPDATE_OTHERS_STAYED_TEXT;
    cause = qm::UPDATE_CAUSE_OTHERS_STAYED;
  } else if ((ended = qm::journal_rollback(args.root, args.backup, watched, &err, nullptr, &ended_first)) !=
             qm::JOURNAL_NONE) {
    // An earlier run killed midway comes first, and ends this run: the plan
    // was worked out from the files before its way back changed them, and
    // laid over these it would leave one release's files under another's
    // release.json. The game's next start works out a plan anew. While the
    // way back can't end, its journal and backup stay.
    earlier_said(ended, err, &text, &cause);
    said = first.said == ended;
  } else {
    std::vector<qm::PlanEntry> entries;
    if (!qm::plan_read(args.plan, &entries)) {
      text = "QM-UPD-04 the update plan couldn't be read";
      cause = qm::UPDATE_CAUSE_PLAN_UNREADABLE;
    } else if (!qm::apply_update(args.root, entries, args.backup, &err, watched, &cause, args.result, &said)) {
      text = "QM-UPD-04 " + err;
    } else {
      text = qm::UPDATE_DONE_TEXT;
      cause = qm::UPDATE_CAUSE_UPDATED;
      ok = true;
    }
  }
#ifdef QM_UPDATER_KILL_HOOK
  if (game_quit && others_quit) stop_until_let_go(STOP_PLACED_VARIABLE);
#endif
  // Until this program ends a start finds it at work, whatever its steps
  // opened of the install's folder.
  if (game_quit && others_quit && untaken.empty()) qm::install_lock_renew(install_fd, true);
  // One that went into the journal's update is written already, before the
  // journal went.
  if (!said && !qm::update_result_write(args.result, args.root, qm::update_result_text(text, cause), watched)) {
    std::fprintf(stderr, "the result couldn't be written to %s\n", args.result.c_str());
  }
  plan_lock_release(args.plan_hold);
  if (copy_unheld) {
    std::fprintf(stderr, "quellmar_updater: %s can't be locked here, so it stays\n", args.copy.c_str());
  } else {
    own_copy_remove(args.copy, args.copy_hold);
  }
  // Before the game starts again, or it would wait for this program.
  if (install_fd >= 0) ::close(install_fd);
  if (game_quit && !qm::process_relaunch(args.relaunch, args.relaunch_options, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
  }
  return ok ? 0 : 1;
}
