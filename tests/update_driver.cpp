// Plays the game's part of an update for the end-to-end test: hold the
// install as every running copy does, begin, check, hash, download and hand
// over, then exit as the game would. It trusts the tests' release key in
// place of the game's.
//
//   qm_update_driver URL ROOT WORK UPDATER RELAUNCH REPORT [HOLD]
//   qm_update_driver --running|--running-looking|--running-clicked|--running-anew ROOT WORK HOLD [URL]
//   qm_update_driver --start ROOT WORK
//   qm_update_driver --begin ROOT WORK [HOLD]
//
// Every mode but "--start" starts as the game does (game_start below), its
// lines on stderr. Exit 0 once handed over, with "fetches <most at once>" in
// REPORT (not on stdout: the updater program it starts keeps that open long
// after). With HOLD, a fifo, the game goes on running after the hand-over
// until the test closes its end of HOLD (at most two minutes), as a game
// slow to quit. An Update refused at the click ends it with 3 and the
// refusal in REPORT, the game still running until then. "--running" is
// another copy of the install; with URL its check runs to its end at that
// service first. It opens HOLD once it has started, and quits when the test
// closes its end. "--running-looking" then opens the install's folder by its
// path and closes it again, as anything in a running game may;
// "--running-clicked" clicks Update in it once its check found one, and
// runs on once the update ended as far as it went; "--running-anew" puts
// its program anew right before its start looks at it, once, so that the
// start becomes the program now at its path, as after an update. "--start"
// takes the install as the game's start does (install_start) where the
// program at its path is put anew, a copy of itself, each time the start is
// about to look at it: a start that follows it for ever would never end. It
// exits 0 once the start goes on, and says on stderr at each start anew
// whether the install was held as it began ("started anew held"). "--begin" starts up to its menu, with HOLD
// opened once it has taken the install and held until the test closes its
// end, before its updater begins, and says on stdout "result: " and the
// result that its menu shows (empty for none).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "online/install_lock.h"
#include "online/install_start.h"
#include "online/process.h"
#include "online/updater.h"
#include "tests/release_fixtures.h"

namespace {

// Until the writer of the fifo open as hold closes it, at most two minutes.
void held_until_let_go(int hold) {
  char buffer[64];
  for (pollfd p{hold, POLLIN, 0}; hold >= 0;) {
    const int ready = ::poll(&p, 1, 120000);
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t n = ready > 0 ? ::read(hold, buffer, sizeof buffer) : 0;
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
}

// The game's start (app_install_start, then start_updater): the install
// taken and held for the run, then the updater begun over that hold, and
// held where the start says so. With hold (a fifo), it is opened and held
// until the test closes its end between the two. False where the start
// ended there: past its wait, the install was still kept by another.
bool game_start(qm::UpdaterSetup setup, char** argv, qm::Updater* u, const char* hold = nullptr,
                const qm::InstallStartWatch* watch = nullptr) {
  qm::InstallStart start;
  qm::install_start(setup, qm::INSTALL_PLACING_WAIT_MS, argv, &start, watch);
  if (start.still_placing) return false;
  if (hold) held_until_let_go(::open(hold, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  setup.install_hold = start.hold;
  setup.install_unheld = start.unheld;
  qm::updater_begin(*u, setup);
  if (!start.held.empty() && u->stage != qm::UPDATER_OFF) qm::updater_hold(*u, start.held, start.held_cause);
  return true;
}

// The file at this program's path put anew: a copy of it renamed over it.
void program_put_anew(void*) {
  const std::string path = qm::process_image_path();
  const std::string copy = path + ".anew";
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::permissions(copy, std::filesystem::perms::owner_all, ec);
  if (ec || ::rename(copy.c_str(), path.c_str()) != 0) std::fprintf(stderr, "not put anew: %s\n", path.c_str());
}

// The install at root, updated through the work folder work, as the game
// sets it up: its updater program and the game beside it, which the start's
// clean-up and a start kept out by an updater at work go by.
qm::UpdaterSetup setup_of(const char* root, const char* work) {
  return qm::updater_setup_at(root, work, "quellmar_updater");
}

// The same, checked at the service at url, which the tests' key signs.
qm::UpdaterSetup setup_checked(const char* url, const char* root, const char* work) {
  qm::UpdaterSetup setup = setup_of(root, work);
  setup.update_url = url;
  setup.user_agent = "qm_update_driver";
  setup.release_key = qm::test::release_test_key();
  return setup;
}

// Ticks u until its check ended, for at most a minute.
void check_ended(qm::Updater& u) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((u.stage == qm::UPDATER_CHECKING || u.stage == qm::UPDATER_COMPARING) &&
         std::chrono::steady_clock::now() < deadline) {
    qm::updater_tick(u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--start") {
    // The install as a start anew finds it, before it takes anything: a
    // look of its own, by a new open of the folder, which the lock of the
    // hold kept through the start anew stands in the way of.
    if (std::getenv(qm::UPDATE_RESTART_VARIABLE)) {
      std::fprintf(stderr, "started anew %s\n", qm::install_lock_busy(argv[2], -1) ? "held" : "unheld");
    }
    const qm::UpdaterSetup setup = setup_of(argv[2], argv[3]);
    qm::InstallStartWatch watch;
    watch.before_program_check = program_put_anew;
    qm::InstallStart start;
    qm::install_start(setup, qm::INSTALL_PLACING_WAIT_MS, argv, &start, &watch);
    return start.hold >= 0 && start.held.empty() ? 0 : 1;
  }
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--begin") {
    qm::Updater u;
    if (!game_start(setup_of(argv[2], argv[3]), argv, &u, argc == 5 ? argv[4] : nullptr)) return 1;
    std::printf("result: %s\n", u.result.c_str());
    return 0;
  }
  const bool looking = argc >= 2 && std::string(argv[1]) == "--running-looking";
  const bool clicking = argc >= 2 && std::string(argv[1]) == "--running-clicked";
  const bool anew = argc >= 2 && std::string(argv[1]) == "--running-anew";
  if ((argc == 5 || argc == 6) && (std::string(argv[1]) == "--running" || looking || clicking || anew)) {
    // Started as the game starts, which goes on where the install can't be
    // held, and says why.
    qm::Updater u;
    qm::InstallStartWatch watch;
    watch.before_program_check = program_put_anew;
    const bool put_anew = anew && !std::getenv(qm::UPDATE_RESTART_VARIABLE);
    if (!game_start(argc == 6 ? setup_checked(argv[5], argv[2], argv[3]) : setup_of(argv[2], argv[3]), argv, &u,
                    nullptr, put_anew ? &watch : nullptr)) {
      return 1;
    }
    check_ended(u);
    if (clicking && u.stage == qm::UPDATER_READY) {
      qm::updater_download(u);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (u.stage == qm::UPDATER_DOWNLOADING && std::chrono::steady_clock::now() < deadline) {
        qm::updater_tick(u);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      std::fprintf(stderr, "clicked: stage %d: %s\n", u.stage, u.message.c_str());
    }
    const int look = looking ? ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (look >= 0) ::close(look);
    held_until_let_go(::open(argv[4], O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return 0;
  }
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: qm_update_driver URL ROOT WORK UPDATER RELAUNCH REPORT [HOLD]\n");
    return 2;
  }
  qm::UpdaterSetup setup = setup_checked(argv[1], argv[2], argv[3]);
  setup.updater_program = argv[4];
  setup.relaunch_app = argv[5];
  qm::Updater u;
  if (!game_start(setup, argv, &u)) return 1;
  size_t most = 0;
  bool asked = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    qm::updater_tick(u);
    if (u.fetches.size() > most) most = u.fetches.size();
    if (u.stage == qm::UPDATER_READY && !asked) {
      asked = true;
      qm::updater_download(u);
      if (u.fetches.size() > most) most = u.fetches.size();
      if (u.stage == qm::UPDATER_READY) {
        std::FILE* report = std::fopen(argv[6], "wb");
        if (report) std::fprintf(report, "%s\n", u.message.c_str());
        if (report) std::fclose(report);
        return 3;
      }
    }
    if (u.stage == qm::UPDATER_HANDED_OVER) {
      // Open before the report, so the test finds a reader once it has it.
      const int hold = argc == 8 ? ::open(argv[7], O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      std::FILE* report = std::fopen(argv[6], "wb");
      if (!report) return 1;
      std::fprintf(report, "fetches %zu\n", most);
      std::fclose(report);
      held_until_let_go(hold);
      return 0;
    }
    if (u.stage == qm::UPDATER_OFF || u.stage == qm::UPDATER_UP_TO_DATE || u.stage >= qm::UPDATER_CHECK_FAILED) {
      std::fprintf(stderr, "stage %d: %s\n", u.stage, u.message.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "no hand-over in time (stage %d)\n", u.stage);
  return 1;
}
