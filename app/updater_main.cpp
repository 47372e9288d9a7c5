// quellmar_updater: started by the game from a copy in its work folder once
// an update is downloaded. It waits for the game to quit, puts the plan in
// place (or leaves everything as it was), writes the result the game shows
// at its next start and starts the game again, as the player had it open
// (windowed or not). A game that never quit is left to run alone.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef QM_UPDATER_KILL_HOOK
#include <signal.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_open.h"
#include "online/apply_update.h"
#include "online/process.h"
#include "online/update_plan.h"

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
// ... and stops once the game is gone, before it looks at the disk, until
// the test closes its end of the fifo this names: the moment in which
// another copy of the game may be clearing the work folder.
constexpr const char* STOP_VARIABLE = "QM_UPDATER_STOP";

void kill_self() { ::raise(SIGKILL); }

void stop_until_let_go() {
  const char* path = std::getenv(STOP_VARIABLE);
  if (!path) return;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[64];
  for (ssize_t n = 1; n > 0 || (n < 0 && errno == EINTR);) n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
}
#endif

// The descriptors this process has (beyond the standard three) on the file
// that path leads to: those the game handed over.
std::vector<int> descriptors_on(const std::string& path) {
  std::vector<int> held;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/fd", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const int fd = std::atoi(it->path().filename().c_str());
    if (fd > 2 && qm::file_named_by(path, fd)) held.push_back(fd);
  }
  return held;
}

// The game hands its plan over with the lock it has held on it since the
// download began (inherited here): while any process holds it, no copy of
// the game clears the downloads the plan names. Once the plan was put in
// place or given up, it goes before the game starts again, which would
// otherwise inherit it and hold it for its whole run.
void plan_lock_release(const std::string& plan) {
  for (const int fd : descriptors_on(plan)) ::close(fd);
}

// The game starts this program from a copy of its own in the work folder
// and hands it over with the lock it took on it at its creation, so that no
// start removes the copy as a dead updater's. Once done, the copy goes (the
// running program keeps its file): nobody else uses its name. Its lock is
// kept to the end but never reaches the game started again. Started any
// other way (by hand, from the install) no lock was handed over, and the
// program's file stays.
void own_copy_remove() {
  const std::vector<int> held = descriptors_on("/proc/self/exe");
  if (held.empty()) return;
  for (const int fd : held) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const std::string path = qm::process_image_path();
  struct stat named {};
  if (!path.empty() && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
      qm::file_named_by(path, held[0])) {
    ::unlink(path.c_str());
  }
}

struct Args {
  std::string root, plan, backup, result, relaunch;
  std::vector<std::string> relaunch_options;  // each of RELAUNCH_OPTIONS at most once
  uint64_t wait = 0;
  bool wait_set = false;
};

bool relaunch_option_known(const std::string& option) {
  for (const char* known : RELAUNCH_OPTIONS) {
    if (option == known) return true;
  }
  return false;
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
         !out->result.empty() && !out->relaunch.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!args_read(argc, argv, &args)) {
    std::fprintf(stderr,
                 "usage: quellmar_updater --root DIR --plan FILE --backup DIR --wait PID --result FILE "
                 "--relaunch PROGRAM [--relaunch-option --windowed]\n");
    return 2;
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
  bool ok = false;
  std::string err;
  qm::JournalEnd ended = qm::JOURNAL_NONE;
  // A game still running is the player's: another one started beside it
  // would be a second copy, on files it didn't start with.
  const bool game_quit = qm::process_wait_gone(args.wait, quit_wait_ms);
#ifdef QM_UPDATER_KILL_HOOK
  if (game_quit) stop_until_let_go();
#endif
  if (!game_quit) {
    text = "QM-UPD-04 Quellmar didn't quit in time, so nothing was updated";
  } else if ((ended = qm::journal_rollback(args.root, args.backup, watched, &err)) != qm::JOURNAL_NONE) {
    // An earlier run killed midway comes first, and ends this run: the plan
    // was worked out from the files before its way back changed them, and
    // laid over these it would leave one release's files under another's
    // release.json. The game's next start works out a plan anew. While the
    // way back can't end, its journal and backup stay.
    if (ended == qm::JOURNAL_PUT_BACK_FAILED) {
      text = std::string(qm::UPDATE_UNDO_FAILED_TEXT) + err + qm::UPDATE_UNDO_FAILED_END;
    } else if (ended == qm::JOURNAL_UNREADABLE) {
      text = qm::UPDATE_JOURNAL_UNREADABLE_TEXT;
    } else {
      text = qm::UPDATE_ENDED_FIRST_TEXT;
    }
  } else {
    std::vector<qm::PlanEntry> entries;
    if (!qm::plan_read(args.plan, &entries)) {
      text = "QM-UPD-04 the update plan couldn't be read";
    } else if (!qm::apply_update(args.root, entries, args.backup, &err, watched)) {
      text = "QM-UPD-04 " + err;
    } else {
      text = qm::UPDATE_DONE_TEXT;
      ok = true;
    }
  }
  if (!qm::update_result_write(args.result, args.root, text, watched)) {
    std::fprintf(stderr, "the result couldn't be written to %s\n", args.result.c_str());
  }
  plan_lock_release(args.plan);
  own_copy_remove();
  if (game_quit && !qm::process_relaunch(args.relaunch, args.relaunch_options, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
  }
  return ok ? 0 : 1;
}
