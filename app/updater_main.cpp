// quellmar_updater: started by the game from a copy in its work folder once
// an update is downloaded. It waits for the game to quit, puts the plan in
// place (or leaves everything as it was), writes the result the game shows
// at its next start and starts the game again.
#ifdef QM_UPDATER_KILL_HOOK
#include <signal.h>
#endif
#include <unistd.h>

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
#ifdef QM_UPDATER_KILL_HOOK
// Only the tests' own build of this program (never the one that ships) ends
// itself right before its n-th change of the disk, to show that no such
// moment leaves a game that can't start.
constexpr const char* KILL_BEFORE_VARIABLE = "QM_UPDATER_KILL_BEFORE";

void kill_self() { ::raise(SIGKILL); }
#endif

// The game hands its plan over with the lock it has held on it since the
// download began (inherited here): while any process holds it, no copy of
// the game clears the downloads the plan names. Once the plan was put in
// place or given up, it goes before the game starts again, which would
// otherwise inherit it and hold it for its whole run.
void plan_lock_release(const std::string& plan) {
  std::vector<int> held;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/fd", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const int fd = std::atoi(it->path().filename().c_str());
    if (fd > 2 && qm::file_named_by(plan, fd)) held.push_back(fd);
  }
  for (const int fd : held) ::close(fd);
}

struct Args {
  std::string root, plan, backup, result, relaunch;
  uint64_t wait = 0;
  bool wait_set = false;
};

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
                 "--relaunch PROGRAM\n");
    return 2;
  }
  qm::UpdateWatch* watched = nullptr;
#ifdef QM_UPDATER_KILL_HOOK
  qm::UpdateWatch watch;
  if (const char* kill = std::getenv(KILL_BEFORE_VARIABLE)) {
    char* end = nullptr;
    watch.kill_before = std::strtoll(kill, &end, 10);
    watch.kill = kill_self;
    if (*kill != '\0' && *end == '\0' && watch.kill_before >= 0) watched = &watch;
  }
#endif
  std::string text;
  bool ok = false;
  std::string err;
  qm::JournalEnd ended = qm::JOURNAL_NONE;
  if (!qm::process_wait_gone(args.wait, GAME_QUIT_WAIT_MS)) {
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
  if (!qm::process_relaunch(args.relaunch, &err)) std::fprintf(stderr, "%s\n", err.c_str());
  return ok ? 0 : 1;
}
