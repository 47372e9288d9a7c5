// The install's start as copies of the game take it together: a lock that
// can't be taken, a copy running whatever becomes of its user folder, and
// the one copy that says what became of the last update.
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
#include "online/install_start.h"
#include "online/updater.h"
#include "tests/update_fixtures.h"
#include "tests/updater_folder.h"

namespace qm::install_start_test {
namespace {

using namespace test::updater_folder;
using test::put_file;
using test::tree_of;
using InstallStartCopies = UpdaterFolder;

// Whatever keeps the install's lock from being taken (an install folder
// that can't be opened, a file system without locks) is never a lock that
// nobody holds. A copy of the install runs, taken as the game's start takes
// it, and says what it couldn't take; Update clicked in another copy (the
// driver, which plays the game's part) is refused in one line that names the
// cause, nothing downloaded or handed over, the install as it was. Without
// locks in the updater program alone (the copy holds the install), it puts
// nothing in place and its result names the cause.
TEST_F(InstallStartCopies, ALockThatCantBeTakenIsNeverOneNobodyHolds) {
  enum Kind { UNOPENABLE, NO_LOCKS, UPDATER_WITHOUT_LOCKS };
  struct Case {
    const char* name;
    Kind kind;
    std::string cause;  // after the install's path
  };
  const std::string unlocked = std::string(" can't be locked (") + std::strerror(ENOLCK) + ")";
  const Case cases[] = {
      {"an install folder that can't be opened", UNOPENABLE,
       std::string(" can't be opened (") + std::strerror(EACCES) + ")"},
      {"a file system without locks", NO_LOCKS, unlocked},
      {"no locks for the updater program", UPDATER_WITHOUT_LOCKS, unlocked},
  };
  const std::string driver = resource_dir() + "qm_update_driver";
  test::ChildFaults no_locks;
  no_locks.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_locks.so"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == UNOPENABLE && ::geteuid() == 0) {
      // Files in it are opened by name; the folder itself only by a player.
      std::printf("skipped: root opens any folder\n");
      continue;
    }
    fs::remove_all(work);
    fs::remove_all(install);
    fs::copy(base / "v1", install, fs::copy_options::recursive);
    fs::create_directories(work);
    const auto before = tree_of(install);
    const std::string cause = install.string() + c.cause;
    test::ChildFaults env = c.kind == NO_LOCKS ? no_locks : test::ChildFaults{};
    env.errors_to_output = true;
    if (c.kind == UNOPENABLE) ::chmod(install.c_str(), 0311);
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
      status = test::run_program_within(resource_dir() + "qm_updater_killable",
                                        test::updater_line(install.string(), work.string(), plan.string()), 60,
                                        no_locks);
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
    const std::string said = test::fd_read_all(said_fd);
    if (c.kind == UNOPENABLE) ::chmod(install.c_str(), 0755);
    EXPECT_TRUE(tree_of(install) == before) << "the install changed";
    if (c.kind == UPDATER_WITHOUT_LOCKS) {
      EXPECT_EQ(result_text(work, install),
                update_result_text(UPDATE_LOCK_UNTAKEN_TEXT + cause, UPDATE_CAUSE_LOCK_UNTAKEN) + "\n" +
                    journal_owner_text(install.string()));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
      EXPECT_EQ(file_text(report), UPDATE_LOCK_UNTAKEN_TEXT + cause + "\n");
      EXPECT_NE(said.find("Updates: QM-UPD-04 " + cause + ": this copy runs without holding the install"),
                std::string::npos)
          << said;
      EXPECT_EQ(file_requests(), 0u);
    }
    fs::remove_all(work);
  }
}

// A player who can't open the game's folder (another user's install at mode
// 0711, whose files are read by name) starts a copy that can't hold it: the
// game runs unheld and its log says so in one line, with its code and why,
// as the player has it; nothing of the install changes. As root, who opens
// any folder, the game runs as another user, in a user folder of its own.
TEST_F(InstallStartCopies, ACopyThatCantOpenItsFolderSaysInItsLogThatItRunsUnheld) {
  const fs::path user = base / "user";
  game_install(install, v2, user, http_service_url(service));
  const auto before = tree_of(install);
  std::string program = (install / "quellmar").string();
  std::vector<std::string> args = {"--windowed", "+quit"};
  if (::geteuid() == 0) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(user)) {
      ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
    ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(install.c_str(), 0711), 0);
  std::string out;
  const int status = test::run_program_within(program, args, 60, game_env(user, user / "mark.txt"), &out);
  ::chmod(install.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status)) << status << out;
  const std::string line = "] Updates: QM-UPD-04 " + install.string() + " can't be opened (" + std::strerror(EACCES) +
                           "): this copy runs without holding the install: it puts no update in place or back, and "
                           "an update another copy puts in place doesn't wait for it\n";
  EXPECT_EQ(count_in(user / "quellmar.log", line), 1u) << file_text(user / "quellmar.log");
  EXPECT_TRUE(tree_of(install) == before) << "the install changed";
}

// A copy of the install runs, taken as the game's start takes it; whatever
// becomes of what it made in its user folder, and whichever user folder
// another copy uses, Update clicked in that other copy (the driver, which
// plays the game's part and hands over to the updater program) puts nothing
// in place while the first runs: it is refused as another copy running,
// nothing downloaded, the install as it was, no result written.
TEST_F(InstallStartCopies, NoUpdateGoesInBesideARunningCopyWhateverBecameOfItsUserFolder) {
  enum Done { REMOVED, REPLACED, FOLDER_REMOVED, OTHER_USER };
  struct Case {
    const char* name;
    Done done;
  };
  const Case cases[] = {
      {"every file in its update folder removed", REMOVED},
      {"every file in its update folder replaced by another of the same name", REPLACED},
      {"its update folder removed whole", FOLDER_REMOVED},
      {"the other copy with a user folder of its own", OTHER_USER},
  };
  const fs::path other = base / "other/update";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::remove_all(other);
    fs::remove_all(install);
    fs::copy(base / "v1", install, fs::copy_options::recursive);
    fs::create_directories(work);
    const auto before = tree_of(install);
    RunningCopy copy;
    ASSERT_TRUE(copy.start(install, work, base / ("copy" + std::to_string(n++))));
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(work, ec)) {
      if (!e.is_regular_file() || (c.done != REMOVED && c.done != REPLACED)) continue;
      fs::remove(e.path());
      if (c.done == REPLACED) put_file(e.path(), "");
    }
    if (c.done == FOLDER_REMOVED) fs::remove_all(work);
    const fs::path clicking = c.done == OTHER_USER ? other : work;
    fs::create_directories(clicking);
    const fs::path report = base / "report.txt";
    const int status = test::run_program_within(resource_dir() + "qm_update_driver",
                                                {http_service_url(service), install.string(), clicking.string(),
                                                 resource_dir() + "quellmar_updater", "/bin/true", report.string()},
                                                60);
    // Handed over (the fault): the updater program's end, at most 20 s.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         WIFEXITED(status) && WEXITSTATUS(status) == 0 && result_text(clicking, install).empty() &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(tree_of(install) == before) << "the install changed under the running copy";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_EQ(file_text(report), std::string(UPDATE_OTHER_COPY_TEXT) + "\n");
    EXPECT_EQ(result_text(clicking, install), "");
    EXPECT_EQ(::waitpid(copy.pid, nullptr, WNOHANG), 0) << "the running copy ended";
  }
}

// Two copies of the install, each with a user folder of its own, each
// started as the game starts (its install taken and held, its updater begun
// over that hold), however an earlier run left that folder: whatever a
// start opened and closed of the install's folder on the way (its clean-up
// looks into it, and clears backups there; it ended an updater's record
// holding the install whole; it started anew as the program put at its
// path, as after an update), and whatever the copy's own
// Update did there before it ended short of a hand-over, Update clicked in
// either copy while the other runs is refused in one line as another copy
// running, nothing downloaded, the clicking game still running, the install
// as it was; and so where anything else in the running copy opens the
// folder and closes it again. Each case also runs on a system without the
// locks of an open file, where the copies' record locks are their
// processes' own, which any closed descriptor of the folder lets go of: the
// game's own looks into it take them again (another's look can't, as the
// README says, so that case runs with the locks of an open file alone).
TEST_F(InstallStartCopies, UpdateInOneCopyIsRefusedHoweverTheOtherStarted) {
  enum Left { NOTHING, WORK_FOLDER, BACKUP, BACKUP_KEPT, UNNAMED_BACKUP, UNMARKED_BACKUP, RECORD };
  struct Case {
    const char* name;
    Left left;  // what an earlier run left in its user folder (and the install's)
    bool checked;            // the running copy's check ran to its end
    RunningCopy::Then then;  // ... and then it did this
  };
  const Case cases[] = {
      {"no update folder", NOTHING, false, RunningCopy::RUNS_ON},
      {"an update folder and its lock", WORK_FOLDER, false, RunningCopy::RUNS_ON},
      {"an update folder and its lock, its check run", WORK_FOLDER, true, RunningCopy::RUNS_ON},
      {"an update's result and backups, cleared at the start", BACKUP, true, RunningCopy::RUNS_ON},
      {"a backup left unnamed, cleared at the start", UNNAMED_BACKUP, false, RunningCopy::RUNS_ON},
      {"an updater killed midway, its record ended at the start, the install held whole", RECORD, true,
       RunningCopy::RUNS_ON},
      {"an update folder and its lock, started anew as the program put at its path", WORK_FOLDER, true,
       RunningCopy::ANEW},
      {"no update folder, the install's folder opened and closed later", NOTHING, true, RunningCopy::LOOKS},
      {"backups kept at the start (no result to say), cleared by its own Update, which ended short", BACKUP_KEPT,
       true, RunningCopy::CLICKED},
      {"no update folder, a backup left unmarked said in the log", UNMARKED_BACKUP, false, RunningCopy::RUNS_ON},
  };
  const fs::path near = install / UPDATE_BACKUP_NAME;
  const fs::path unnamed = install / (std::string(UPDATE_BACKUP_NAME) + ".Ab12Cd");
  const auto leave = [&](const fs::path& update, Left left) {
    fs::remove_all(update);
    if (left == UNMARKED_BACKUP) fs::create_directories(near);
    if (left == NOTHING || left == UNMARKED_BACKUP) return;
    put_file(update / UPDATE_LOCK_NAME, "");
    if (left == BACKUP || left == BACKUP_KEPT) {
      if (left == BACKUP) {
        ASSERT_TRUE(update_result_write(updater_result_path(update.string(), install.string()), install.string(),
                                        update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED)));
      }
      put_file(update / "backup/data/a.bin", "old a");
      test::backup_mark(update / "backup");
      put_file(near / "data/b.bin", "old b");
      test::backup_mark(near);
    }
    if (left == UNNAMED_BACKUP) test::backup_mark(unnamed);
    if (left == RECORD) {
      put_file(install / "data/a.bin", "new a");
      put_file(update / "backup/data/a.bin", "old a");
      put_file(update / "backup/journal.txt", journal_owner_text(install.string()) +
                                                  test::journal_new_line("data/a.bin", "new a") +
                                                  "begin\nput\tdata/a.bin\t1\n");
    }
  };
  // The install's own files, which no start changes: its backups aside.
  const auto release = [&] {
    auto tree = tree_of(install);
    std::erase_if(tree, [](const auto& e) { return e.first.rfind(UPDATE_BACKUP_NAME, 0) == 0; });
    return tree;
  };
  const std::string driver = resource_dir() + "qm_update_driver";
  const std::string url = http_service_url(service);
  const fs::path report = base / "report.txt";
  int n = 0;
  for (const bool process_locks : {false, true}) {
    SCOPED_TRACE(process_locks ? "the process's own record locks" : "the locks of an open file");
    test::ChildFaults env;
    if (process_locks) {
      env.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_locks.so"});
      env.env.push_back({"QM_NO_LOCKS_OF_OPEN_FILES", "1"});
    }
    for (const Case& c : cases) {
      if (process_locks && c.then == RunningCopy::LOOKS) continue;
      SCOPED_TRACE(c.name);
      const fs::path users[] = {base / "a/update", base / "b/update"};
      for (int running = 0; running < 2; ++running) {
        SCOPED_TRACE(running == 0 ? "the first runs, the second clicks" : "the second runs, the first clicks");
        const fs::path& clicking = users[1 - running];
        leave(users[running], c.left);
        RunningCopy copy;
        ASSERT_TRUE(copy.start(install, users[running], base / ("copy" + std::to_string(n++)), c.checked ? url : "",
                               env, c.then));
        // Its start went the way the case names.
        if (c.left == BACKUP || c.then == RunningCopy::CLICKED) {
          EXPECT_FALSE(fs::exists(near));
        }
        if (c.left == UNNAMED_BACKUP) {
          EXPECT_FALSE(fs::exists(unnamed));
        }
        if (c.left == RECORD) {
          EXPECT_FALSE(fs::exists(users[running] / "backup/journal.txt"));
        }
        // The clicking copy's own start has no update of its own to put back.
        leave(clicking, c.left == RECORD ? WORK_FOLDER : c.left);
        const auto before = release();
        const size_t asked = file_requests();
        fs::remove(report);
        // The updater program is never started here; were it, this one would
        // hand over and end at once, and put nothing in place.
        const int status =
            test::run_program_within(driver, {url, install.string(), clicking.string(), "/bin/true", "/bin/true",
                                              report.string()},
                                     60, env);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << ": 0 handed over";
        EXPECT_EQ(file_text(report), std::string(UPDATE_OTHER_COPY_TEXT) + "\n");
        EXPECT_EQ(file_requests(), asked);
        EXPECT_TRUE(release() == before) << "the install changed under the running copy";
        EXPECT_EQ(::waitpid(copy.pid, nullptr, WNOHANG), 0) << "the running copy ended";
      }
    }
  }
}

// Copies started together after an updater killed once its release was
// whole: the first to hold the install ends the update and says so at its
// start, and shows it only later, in its menu. A copy of the game that
// starts in between (the first held there, by the tests' driver that starts
// as the game does) finds the result the first's and says nothing of it;
// also where the updater (the real program, the tests' build) was killed
// after it wrote its own result and before its record went, which the
// first start's end of that record says for it.
TEST_F(InstallStartCopies, OnlyTheFirstOfCopiesStartedTogetherSaysWhatBecameOfTheUpdate) {
  const fs::path user = base / "user";
  const fs::path work = user / "update";
  struct Case {
    const char* name;
    bool updater_result;  // the killed updater wrote its result
  };
  const Case cases[] = {{"its record alone", false}, {"its record and its result", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.updater_result) {
      game_install(install, v2, user, http_service_url(service));
      put_file(work / "backup/journal.txt",
               journal_owner_text(install.string()) +
                   test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
    } else {
      // The updater killed before each of its changes in turn, until one
      // left both: its result written, its record not yet gone.
      const fs::path plan = base / "plan.txt";
      ASSERT_TRUE(test::plan_save(plan.string(), {{PLAN_PUT, "data/a.bin", (v2 / "data/a.bin").string(), false},
                                                  {PLAN_PUT, "release.json", (v2 / "release.json").string(), false}}));
      bool left = false;
      for (int kill = 0; !left; ++kill) {
        ASSERT_LT(kill, 100) << "no kill left the result beside the record";
        game_install(install, base / "v1", user, http_service_url(service));
        fs::create_directories(work);
        test::ChildFaults killed;
        killed.env.push_back({"QM_UPDATER_KILL_BEFORE", std::to_string(kill)});
        const int status = test::run_program_within(resource_dir() + "qm_updater_killable",
                                                    test::updater_line(install.string(), work.string(), plan.string()),
                                                    60, killed);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the updater ended by itself before its record went";
        // Named by the install's folder, made anew each time.
        const std::string result = updater_result_path(work.string(), install.string());
        left = fs::exists(result) && fs::exists(work / "backup/journal.txt");
      }
    }
    const fs::path fifo = base / "first.fifo";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::ChildFaults errors;
    errors.errors_to_output = true;
    int first_out = -1;
    ProcessesEnded first;
    first.child = test::program_start(resource_dir() + "qm_update_driver",
                                      {"--begin", install.string(), work.string(), fifo.string()}, errors, &first_out);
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
    const std::string said = test::fd_read_all(first_out);
    EXPECT_EQ(test::program_wait_within(first.child, 60), 0);
    first.child = -1;
    EXPECT_EQ(other.find("Updated to"), std::string::npos) << other;
    EXPECT_NE(said.find("Updates: Updated to 1.1\n"), std::string::npos) << said;
    EXPECT_NE(said.find("result: Updated to 1.1\n"), std::string::npos) << said;
  }
}

// The log of the game that clicked Update goes on through the start that
// follows while anything of that update stands for a start to end or say:
// its record, where the updater program was killed, or its result, or a
// claim of it that a start killed before it said it left, also at the very
// id of the next start (in a pid namespace of its own, as a sandboxed
// launcher gives every start the same one). A start after nothing of the
// kind begins it anew, and so does the start after the one that said it.
TEST_F(InstallStartCopies, TheLogGoesOnWhileAnUpdatesRecordOrResultStands) {
  enum Left { RECORD, RESULT, CLAIM_AT_ITS_ID, NOTHING };
  struct Case {
    const char* name;
    Left left;
  };
  const Case cases[] = {
      {"an updater killed midway", RECORD},
      {"an update's result", RESULT},
      {"a claim at the id of every start, each in a pid namespace of its own", CLAIM_AT_ITS_ID},
      {"nothing of an update", NOTHING},
  };
  const fs::path user = base / "user";
  const std::string line = "[1] Updates: the clicking game's line\n";
  const std::string game = (install / "quellmar").string();
  // Root may make a pid namespace as it is; anyone else, with a user
  // namespace around it.
  std::vector<std::string> sandbox = {"--pid", "--fork", "--kill-child"};
  if (::geteuid() != 0) sandbox.insert(sandbox.begin(), {"--user", "--map-root-user"});
  sandbox.insert(sandbox.end(), {game, "--windowed", "+quit"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_install(install, v2, user, http_service_url(service));
    const std::string result = updater_result_path((user / "update").string(), install.string());
    if (c.left == RECORD) {
      put_file(user / "update/backup/journal.txt",
               journal_owner_text(install.string()) +
                   test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
    }
    if (c.left == RESULT || c.left == CLAIM_AT_ITS_ID) {
      fs::create_directories(user / "update");
      // The first process of a pid namespace has the id 1.
      ASSERT_TRUE(update_result_write(c.left == RESULT ? result : result + ".1.claimed", install.string(),
                                      update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED)));
    }
    for (const bool first : {true, false}) {
      SCOPED_TRACE(first ? "the start after it" : "the start after that");
      put_file(user / "quellmar.log", line);
      std::string out;
      const int status = c.left == CLAIM_AT_ITS_ID
                             ? test::run_program_within("/usr/bin/unshare", sandbox, 60,
                                                        game_env(user, base / "mark.txt"), &out)
                             : test::run_program_within(game, {"--windowed", "+quit"}, 60,
                                                        game_env(user, base / "mark.txt"), &out);
      EXPECT_TRUE(WIFEXITED(status)) << status << out;
      const std::string log = file_text(user / "quellmar.log");
      const bool said = first && c.left != NOTHING;
      EXPECT_EQ(log.starts_with(line), said) << log;
      EXPECT_EQ(count_in(user / "quellmar.log", "Updates: Updated to 1.1\n"), said ? 1u : 0u) << log;
    }
  }
}

// The mark a start leaves for the program it becomes names the log it kept
// open in its last field, which any other process's mark may name too; a
// mark that is anything but "<id> <1-9> <0 or 1> <-1 or up to nine digits>"
// (or an older release's shorter one) names none.
TEST(InstallStartMark, TheKeptLogIsReadFromAWholeMarkAlone) {
  const struct {
    const char* mark;
    int log_fd;
  } cases[] = {
      {"12 1 0 7", 7},        {"12 9 1 123456789", 123456789}, {"12 1 1 -1", -1},  {"12 1 0 007", 7},
      {"12 1 0 1234567890", -1}, {"12 10 0 7", -1},            {"12 0 0 7", -1},   {"12 1 2 7", -1},
      {"x2 1 0 7", -1},       {" 1 0 7", -1},                  {"12  1 0 7", -1},  {"12 1 0 7 ", -1},
      {"12 1 0 7 8", -1},     {"12 1 0 -2", -1},               {"12 1 0", -1},     {"12", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(install_start_kept_log(c.mark), c.log_fd) << '"' << c.mark << '"';
  EXPECT_EQ(install_start_kept_log(nullptr), -1);
}

}  // namespace
}  // namespace qm::install_start_test
