// The install's start as copies of the game take it together: a lock that
// can't be taken, and the one copy that says what became of the last update.
// test labels: threads
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "online/apply_update.h"
#include "online/updater.h"
#include "tests/update_fixtures.h"
#include "tests/updater_folder.h"

namespace qm::install_start_test {
namespace {

using namespace test::updater_folder;
using test::put_file;
using test::tree_of;
using InstallStartCopies = UpdaterFolder;

// Whatever keeps the install's lock from being taken (something else than a
// regular file at its name, a file that can't be opened, a file system
// without record locks) is never a lock that nobody holds. A copy of the
// install runs, taken as the game's start takes it, and says what it
// couldn't take; Update clicked in another copy (the driver, which plays the
// game's part) is refused in one line that names the cause, nothing
// downloaded or handed over, the install as it was. Without record locks in
// the updater program alone (the copy holds the install), it puts nothing
// in place and its result names the cause.
TEST_F(InstallStartCopies, ALockThatCantBeTakenIsNeverOneNobodyHolds) {
  enum Kind { FOLDER, FIFO, LINK, UNOPENABLE, NO_LOCKS, UPDATER_WITHOUT_LOCKS };
  struct Case {
    const char* name;
    Kind kind;
    std::string cause;  // after the lock's path
  };
  const std::string unopenable = std::strerror(::geteuid() == 0 ? EPERM : EACCES);
  const std::string unlocked = std::string(" can't be locked (") + std::strerror(ENOLCK) + ")";
  const Case cases[] = {
      {"a folder", FOLDER, " is a folder"},
      {"a fifo", FIFO, " isn't a regular file"},
      {"a link to a regular file", LINK, " is a link"},
      {"a file that can't be opened", UNOPENABLE, " can't be opened (" + unopenable + ")"},
      {"a file system without record locks", NO_LOCKS, unlocked},
      {"no record locks for the updater program", UPDATER_WITHOUT_LOCKS, unlocked},
  };
  const std::string driver = resource_dir() + "qm_update_driver";
  test::ChildFaults no_locks;
  no_locks.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_locks.so"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::remove_all(install);
    fs::copy(base / "v1", install, fs::copy_options::recursive);
    fs::create_directories(work);
    const auto before = tree_of(install);
    const std::string lock = install_lock_path(work.string(), install.string());
    const std::string cause = lock + c.cause;
    test::ChildFaults env = c.kind == NO_LOCKS ? no_locks : test::ChildFaults{};
    env.errors_to_output = true;
    int fd = -1;
    int flags = 0;
    if (c.kind == FOLDER) fs::create_directories(fs::path(lock) / "inside");
    if (c.kind == FIFO) {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    }
    if (c.kind == LINK) {
      put_file(base / "elsewhere.lock", "");
      fs::create_symlink(base / "elsewhere.lock", lock);
    }
    if (c.kind == UNOPENABLE) {
      // No permission for the player; root is stopped by the immutable flag.
      put_file(lock, "");
      ::chmod(lock.c_str(), 0);
      fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      int set = 0;
      if (::geteuid() == 0 && (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
                               (set = flags | FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &set) != 0))) {
        std::printf("skipped: root opens any file here, and the immutable flag can't be set\n");
        if (fd >= 0) ::close(fd);
        continue;
      }
    }
    const fs::path fifo = base / "running.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int said_fd = -1;
    ProcessesEnded ended;
    ended.child = test::program_start(driver, {"--running", install.string(), work.string(), fifo.string()}, env,
                                      &said_fd);
    ASSERT_GT(ended.child, 0);
    const int running = fifo_writer_when_read(fifo);
    ASSERT_GE(running, 0) << "the running copy never went on";
    const fs::path report = base / "report.txt";
    int status = -1;
    if (c.kind == UPDATER_WITHOUT_LOCKS) {
      const fs::path plan = work / "plan.placed.txt";
      ASSERT_TRUE(test::plan_save(plan.string(), {{PLAN_PUT, "data/b.bin", (v2 / "data/b.bin").string(), false}}));
      status = test::run_program_within(
          resource_dir() + "qm_updater_killable",
          {"--root", install.string(), "--plan", plan.string(), "--backup", (work / "backup").string(), "--wait",
           std::to_string(test::gone_pid()), "--result", updater_result_path(work.string(), install.string()),
           "--relaunch", "/bin/true", "--install-lock", lock},
          60, no_locks);
    } else {
      status = test::run_program_within(driver,
                                        {http_service_url(service), install.string(), work.string(),
                                         resource_dir() + "quellmar_updater", "/bin/true", report.string()},
                                        60, env);
      // Handed over (the fault): the updater program's end, at most 20 s.
      for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
           WIFEXITED(status) && WEXITSTATUS(status) == 0 && result_text(work, install).empty() &&
           std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ::close(running);
    test::program_wait(ended.child);
    ended.child = -1;
    std::string said;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(said_fd, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(said_fd);
    if (fd >= 0) {
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      ::close(fd);
    }
    EXPECT_EQ(tree_of(install), before);
    if (c.kind == UPDATER_WITHOUT_LOCKS) {
      EXPECT_EQ(result_text(work, install),
                update_result_text(UPDATE_LOCK_UNTAKEN_TEXT + cause, UPDATE_CAUSE_LOCK_UNTAKEN) + "\n" +
                    journal_owner_text(install.string()));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
      EXPECT_EQ(file_text(report), UPDATE_LOCK_UNTAKEN_TEXT + cause + "\n");
      EXPECT_NE(said.find("Updates: " + cause + ": the install's lock can't be taken"), std::string::npos) << said;
      EXPECT_EQ(file_requests(), 0u);
    }
    fs::remove_all(work);
  }
}

// Copies started together after an updater killed once its release was
// whole: the first to hold the install ends the update and says so at its
// start, and shows it only later, in its menu. A copy of the game that
// starts in between (the first held there, by the tests' driver that starts
// as the game does) finds the result the first's and says nothing of it.
TEST_F(InstallStartCopies, OnlyTheFirstOfCopiesStartedTogetherSaysWhatBecameOfTheUpdate) {
  const fs::path user = base / "user";
  game_install(install, v2, user, http_service_url(service));
  put_file(user / "update/backup/journal.txt",
           journal_owner_text(install.string()) +
               test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
  const fs::path fifo = base / "first.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test::ChildFaults errors;
  errors.errors_to_output = true;
  int first_out = -1;
  ProcessesEnded first;
  first.child = test::program_start(resource_dir() + "qm_update_driver",
                                    {"--begin", install.string(), (user / "update").string(), fifo.string()}, errors,
                                    &first_out);
  ASSERT_GT(first.child, 0);
  const int hold = fifo_writer_when_read(fifo);
  ASSERT_GE(hold, 0) << "the first copy never went on past its start";
  test::ChildFaults env = game_env(user, base / "mark.txt");
  env.errors_to_output = true;
  std::string other;
  const int status =
      test::run_program_within((install / "quellmar").string(), {"--windowed", "+quit"}, 60, env, &other);
  EXPECT_TRUE(WIFEXITED(status)) << status << other;
  ::close(hold);
  std::string said;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(first_out, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(first_out);
  EXPECT_EQ(test::program_wait_within(first.child, 60), 0);
  first.child = -1;
  EXPECT_EQ(other.find("Updated to"), std::string::npos) << other;
  EXPECT_NE(said.find("Updates: Updated to 1.1\n"), std::string::npos) << said;
  EXPECT_NE(said.find("result: Updated to 1.1\n"), std::string::npos) << said;
}

// The log of the game that clicked Update goes on through the start that
// follows while anything of that update stands for a start to end or say:
// its record, where the updater program was killed, or its result. A start
// after nothing of the kind begins it anew.
TEST_F(InstallStartCopies, TheLogGoesOnWhileAnUpdatesRecordOrResultStands) {
  enum Left { RECORD, RESULT, NOTHING };
  struct Case {
    const char* name;
    Left left;
  };
  const Case cases[] = {
      {"an updater killed midway", RECORD},
      {"an update's result", RESULT},
      {"nothing of an update", NOTHING},
  };
  const fs::path user = base / "user";
  const std::string line = "[1] Updates: the clicking game's line\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_install(install, v2, user, http_service_url(service));
    if (c.left == RECORD) {
      put_file(user / "update/backup/journal.txt",
               journal_owner_text(install.string()) +
                   test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
    }
    if (c.left == RESULT) {
      fs::create_directories(user / "update");
      ASSERT_TRUE(update_result_write(updater_result_path((user / "update").string(), install.string()),
                                      install.string(), update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED)));
    }
    put_file(user / "quellmar.log", line);
    std::string out;
    const int status = test::run_program_within((install / "quellmar").string(), {"--windowed", "+quit"}, 60,
                                                game_env(user, base / "mark.txt"), &out);
    EXPECT_TRUE(WIFEXITED(status)) << status << out;
    const std::string log = file_text(user / "quellmar.log");
    EXPECT_EQ(log.starts_with(line), c.left != NOTHING) << log;
    EXPECT_EQ(count_in(user / "quellmar.log", "Updates: Updated to 1.1\n"), c.left == NOTHING ? 0u : 1u) << log;
  }
}

}  // namespace
}  // namespace qm::install_start_test
