// The game's start after an update: the put-back of an update killed
// midway, in-process and in the game started at an install (the build's own
// program), what such a start logs and shows, how it waits for an update
// being put in place, and what a player left in the user folder takes from
// it.
// test labels: threads
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "online/apply_update.h"
#include "online/install_start.h"
#include "online/updater.h"
#include "tests/update_fixtures.h"
#include "tests/updater_folder.h"

namespace qm::update_start_test {
namespace {

using namespace test::updater_folder;
using test::put_file;
using test::tree_of;
using UpdateStart = UpdaterFolder;

// What a killed updater program leaves: the new program (and with two
// steps release.json) in place, the old ones in the backup, and the journal
// that says so, less its first line naming the install.
struct KilledUpdate {
  std::vector<ReleaseFile> files;  // the plan's puts, in the order of its records
  std::string journal;
  size_t steps = 2;
};

KilledUpdate killed_update_of(const fs::path& v2, size_t steps = 2) {
  KilledUpdate k;
  k.steps = steps;
  std::string err;
  EXPECT_TRUE(release_folder_list(v2.string(), &k.files, &err)) << err;
  // The program and release.json first.
  std::stable_partition(k.files.begin(), k.files.end(),
                        [](const ReleaseFile& f) { return f.path == "quellmar" || f.path == "release.json"; });
  // The release.json the update found (1.0's, beside 1.1's folder).
  k.journal = "old" + test::journal_new_line("release.json", file_text(v2.parent_path() / "v1/release.json")).substr(3);
  for (const ReleaseFile& f : k.files) k.journal += test::journal_new_line(f.path, file_text(v2 / f.path), f.exec);
  k.journal += "gone\tdata/gone.bin\nbegin\n";
  for (size_t i = 0; i < steps; ++i) k.journal += "put\t" + k.files[i].path + "\t1\n";
  return k;
}

void killed_update_put(const KilledUpdate& k, const fs::path& v1, const fs::path& v2, const fs::path& install,
                       const fs::path& work) {
  fs::remove_all(install);
  fs::remove_all(work);
  fs::copy(v1, install, fs::copy_options::recursive);
  test::backup_mark(work / "backup");
  for (size_t i = 0; i < k.steps; ++i) {
    fs::create_hard_link(install / k.files[i].path, work / "backup" / k.files[i].path);
    fs::copy_file(v2 / k.files[i].path, install / (k.files[i].path + ".part"));
    fs::rename(install / (k.files[i].path + ".part"), install / k.files[i].path);
  }
  put_file(work / "backup/journal.txt", journal_owner_text(install.string()) + k.journal);
}

// Stops a rename over file: the immutable flag, which stops even root, or
// where the file system has none, a folder without write permission, which
// stops anyone else. Cleared however the test ends, so that a failed
// ASSERT leaves no file in the temporary folder that no one can delete.
struct RenameFault {
  fs::path file;
  fs::path folder;
  int fd = -1;
  int flags = 0;
  bool immutable = false;
  bool held = false;  // a rename over file fails now

  RenameFault(const fs::path& at, const fs::path& probe) : file(at), folder(at.parent_path()) {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      const int set = flags | FS_IMMUTABLE_FL;
      immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
    }
    if (!immutable) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    put_file(probe, "probe");
    held = ::rename(probe.c_str(), file.c_str()) != 0;
    std::error_code ec;
    fs::remove(probe, ec);
    if (!held) clear();
  }
  void clear() {
    if (immutable) ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    immutable = false;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~RenameFault() { clear(); }
  RenameFault(const RenameFault&) = delete;
  RenameFault& operator=(const RenameFault&) = delete;
};

// The next start puts the old release back and clears the backup; where the
// new release was unpacked by hand over it since, that one is kept whole;
// where the journal can't be read, nothing is said to be put back and the
// backup stays.
TEST_F(UpdateStart, AnInterruptedUpdateEndsWithOneReleaseAtStart) {
  const KilledUpdate killed = killed_update_of(v2);
  const auto old_install = tree_of(install);
  const auto new_install = tree_of(v2);
  // Another release than either, as the maker writes its release.json.
  auto other_release = new_install;
  std::string listed;
  for (const auto& [path, entry] : new_install) {
    if (entry != "d" && path != "release.json") listed += "\"" + path + "\",";
  }
  other_release["release.json"] = "420:{\"channel\":\"live\",\"version\":\"1.2\",\"build\":120,\"platform\":\"" +
                                  std::string(PLATFORM) + "\",\"paths\":[" + listed + "\"release.json\"]}\n";
  struct Case {
    const char* name;
    const std::map<std::string, std::string>* by_hand;  // unpacked over the install since
    std::string journal_end;  // after the plan, in place of its records
    uint64_t build;
    std::string said;  // the start's line in the log
    std::string message;
    bool error;
    bool backup_kept;
  };
  const std::string unpacked_text = std::string(UPDATE_UNPACKED_TEXT) + "1.2";
  const Case cases[] = {
      {"killed midway", nullptr, "", 100, UPDATE_INTERRUPTED_TEXT, UPDATE_INTERRUPTED_TEXT, true, false},
      {"the new release unpacked by hand since", &new_install, "", 110, "Updated to 1.1", "Updated to 1.1", false,
       false},
      {"another release unpacked by hand since", &other_release, "", 120, unpacked_text, unpacked_text, false, false},
      {"a record no updater writes", nullptr, "begin\nput\tquellmar\t1\nput\tdata/a.bin\n", 110,
       UPDATE_JOURNAL_UNREADABLE_TEXT, UPDATE_JOURNAL_UNREADABLE_TEXT, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    killed_update_put(killed, base / "v1", v2, install, work);
    const auto broken = tree_of(install);
    if (!c.journal_end.empty()) {
      put_file(work / "backup/journal.txt", journal_owner_text(install.string()) +
                                                killed.journal.substr(0, killed.journal.find("begin\n")) +
                                                c.journal_end);
    }
    // A copy cut before its rename: none outlives the start, even where
    // the record can't be read.
    put_file(install / "release.json.part", "{\"chan");
    // Unpacking over the folder adds and replaces, and drops nothing.
    auto unpacked = broken;
    if (c.by_hand) {
      ASSERT_TRUE(test::tree_unpack(*c.by_hand, base, {"install"}));
      for (const auto& [path, entry] : *c.by_hand) unpacked[path] = entry;
    }
    Updater u;
    std::string said;
    updater_rollback(setup(), &said);
    EXPECT_EQ(said, c.said);
    updater_begin(u, setup());
    EXPECT_EQ(tree_of(install), c.by_hand == &new_install ? new_install
                                : c.by_hand                ? unpacked
                                : c.backup_kept            ? broken
                                                           : old_install);
    EXPECT_EQ(u.installed.build, c.build);
    EXPECT_EQ(u.result, c.message);
    EXPECT_EQ(u.result_error, c.error);
    EXPECT_FALSE(fs::exists(work / "backup/journal.txt"));
    EXPECT_EQ(fs::exists(work / "backup/quellmar"), c.backup_kept);
  }
}

// Killed after the new program was put, before release.json: the program
// can't be replaced (immutable, or in a folder this process may not
// change), so the start's way back fails there, says so, and keeps the
// journal and the backup (the only copy of the old program) through the
// start's clean-up. While the journal stands no update is offered, a retry
// neither. A plan worked out meanwhile from the files as they stand (the
// program already the new one's), run once the fault is gone, isn't laid
// over what the way back changes: the install is the old release whole,
// and the next start offers the update anew.
TEST_F(UpdateStart, APutBackThatFailsHoldsEveryUpdateUntilItEnds) {
  const KilledUpdate killed = killed_update_of(v2, 1);
  const auto old_install = tree_of(install);
  killed_update_put(killed, base / "v1", v2, install, work);
  const fs::path program = install / "quellmar";
  RenameFault fault(program, base / "probe");
  if (!fault.held) GTEST_SKIP() << "neither an immutable file nor a read-only folder stops a rename here";
  // The updater program's result of the update: the start's clean-up runs.
  put_file(work / "result.txt", "QM-UPD-04 couldn't put in place data/a.bin: No space left on device");
  Updater u;
  start(u, setup());
  EXPECT_EQ(u.message.rfind(UPDATE_UNDO_FAILED_TEXT, 0), 0u) << u.message;
  EXPECT_TRUE(u.message.ends_with(UPDATE_UNDO_FAILED_END)) << u.message;
  EXPECT_TRUE(u.error);
  EXPECT_TRUE(fs::exists(work / "backup/journal.txt"));
  EXPECT_EQ(file_text(work / "backup/quellmar"), file_text(base / "v1/quellmar"));
  EXPECT_EQ(file_text(program), file_text(v2 / "quellmar"));
  const std::string held = u.message;
  for (int attempt = 0; attempt < 2; ++attempt) {
    settle(u);
    EXPECT_EQ(u.stage, UPDATER_FAILED);
    EXPECT_EQ(u.message, held);
    EXPECT_TRUE(u.plan.puts.empty());
    updater_retry(u);
  }
  EXPECT_TRUE(http_service_requests(service).empty()) << "an update was looked for";
  EXPECT_EQ(logged(held), 0u) << "the start's put-back says it, once";

  // The plan an older game offered here: from the files as they stand.
  InstalledRelease installed;
  ASSERT_TRUE(installed_read(file_text(install / "release.json"), &installed));
  const UpdatePlan plan = update_plan(killed.files, installed, hash_installed(install.string(), killed.files));
  ASSERT_EQ(std::count_if(plan.puts.begin(), plan.puts.end(), [](const ReleaseFile& f) { return f.path == "quellmar"; }),
            0);
  std::vector<PlanEntry> entries;
  for (const ReleaseFile& f : plan.puts) entries.push_back({PLAN_PUT, f.path, (v2 / f.path).string(), f.exec});
  for (const std::string& path : plan.dels) entries.push_back({PLAN_DEL, path, "", false});
  ASSERT_TRUE(test::plan_save((work / "plan.txt").string(), entries));
  const std::vector<std::string> args = {
      "--root",   install.string(), "--plan",   (work / "plan.txt").string(), "--backup",
      (work / "backup").string(), "--wait", std::to_string(test::gone_pid()), "--result",
      (work / "result.txt").string(), "--relaunch", "/bin/true"};
  // Under the fault the program's way back fails too, and the plan waits.
  int status = test::run_program(resource_dir() + "quellmar_updater", args);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(file_text(work / "result.txt").rfind(UPDATE_UNDO_FAILED_TEXT, 0), 0u) << file_text(work / "result.txt");
  EXPECT_TRUE(fs::exists(install / "data/gone.bin"));
  EXPECT_TRUE(fs::exists(work / "backup/journal.txt"));

  fault.clear();
  // The put-back is the start's, tried once: the updater's own start leaves
  // it to that and only holds.
  updater_begin(u, setup());
  EXPECT_TRUE(fs::exists(work / "backup/journal.txt"));
  EXPECT_EQ(u.stage, UPDATER_FAILED);
  status = test::run_program(resource_dir() + "quellmar_updater", args);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(file_text(work / "result.txt"), update_result_text(UPDATE_ENDED_FIRST_TEXT, UPDATE_CAUSE_ENDED_FIRST) +
                                                "\n" + journal_owner_text(install.string()));
  EXPECT_EQ(tree_of(install), old_install);
  start(u, setup());
  EXPECT_EQ(u.result.rfind("Updated to", 0), std::string::npos) << u.result;
  EXPECT_FALSE(fs::exists(work / "backup"));
  settle(u);
  EXPECT_EQ(u.stage, UPDATER_READY) << u.message;
  EXPECT_EQ(u.plan.puts.size(), killed.files.size() - 1);
}

// One user folder, two installs: A's update killed after its program was
// put. B, whole 1.0 and then whole 1.1, starts: A's journal and backup are
// none of its business, and B stays as it was. Then A starts and ends its
// own update: the old release whole.
TEST_F(UpdateStart, AJournalIsEndedOnlyByItsOwnInstall) {
  const KilledUpdate killed = killed_update_of(v2, 1);
  const auto old_install = tree_of(install);
  killed_update_put(killed, base / "v1", v2, install, work);
  const auto backup_kept = tree_of(work / "backup");
  const fs::path other = base / "other";
  const UpdaterSetup b = setup_of(other);
  for (const fs::path& release : {base / "v1", v2}) {
    SCOPED_TRACE(release.filename().string());
    fs::remove_all(other);
    fs::copy(release, other, fs::copy_options::recursive);
    Updater u;
    start(u, b);
    EXPECT_EQ(tree_of(other), tree_of(release));
    EXPECT_TRUE(fs::exists(work / "backup") && tree_of(work / "backup") == backup_kept);
    EXPECT_TRUE(u.result.empty() && u.message.empty()) << u.result << u.message;
    settle(u);
    EXPECT_NE(u.stage, UPDATER_FAILED) << u.message;
  }
  Updater u;
  start(u, setup());
  EXPECT_EQ(tree_of(install), old_install);
  EXPECT_EQ(u.result, UPDATE_INTERRUPTED_TEXT);
  EXPECT_FALSE(fs::exists(work / "backup"));
}

// After A's start found its record unreadable (QM-UPD-08), the backup in
// the shared work folder may hold the only copy of A's old program. Install
// B's start, download, updater program run and next start leave it as it
// is; A's own next download clears it.
TEST_F(UpdateStart, AnUnreadableRecordsBackupStaysForItsOwnInstall) {
  const KilledUpdate killed = killed_update_of(v2, 1);
  killed_update_put(killed, base / "v1", v2, install, work);
  put_file(work / "backup/journal.txt", journal_owner_text(install.string()) +
                                            killed.journal.substr(0, killed.journal.find("begin\n")) +
                                            "begin\nput\tquellmar\t1\nput\tdata/a.bin\n");
  Updater a;
  start(a, setup());
  ASSERT_EQ(a.result, UPDATE_JOURNAL_UNREADABLE_TEXT);
  const auto backup_kept = tree_of(work / "backup");
  ASSERT_EQ(file_text(work / "backup/quellmar"), file_text(base / "v1/quellmar"));

  // B's own old program differs from A's, so that B's backup can't pass
  // for A's.
  const fs::path other = base / "other";
  fs::copy(base / "v1", other, fs::copy_options::recursive);
  put_file(other / "quellmar", "#!/bin/sh\nexit 3\n", true);
  const UpdaterSetup b = setup_of(other);
  Updater u;
  start(u, b);
  ASSERT_NO_FATAL_FAILURE(hand_over(u));
  EXPECT_TRUE(fs::exists(work / "backup") && tree_of(work / "backup") == backup_kept);
  const int status = test::run_program(
      resource_dir() + "quellmar_updater",
      {"--root", other.string(), "--plan", u.plan_file->path, "--backup", (work / "backup").string(),
       "--wait", std::to_string(test::gone_pid()), "--result", (work / "result.txt").string(), "--relaunch",
       "/bin/true"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << file_text(work / "result.txt");
  EXPECT_TRUE(fs::exists(work / "backup") && tree_of(work / "backup") == backup_kept);
  start(u, b);
  EXPECT_EQ(u.result, "Updated to 1.1");
  EXPECT_EQ(tree_of(other), tree_of(v2));
  EXPECT_TRUE(fs::exists(work / "backup") && tree_of(work / "backup") == backup_kept);

  start(a, setup());
  EXPECT_TRUE(fs::exists(work / "backup") && tree_of(work / "backup") == backup_kept);
  settle(a);
  ASSERT_EQ(a.stage, UPDATER_READY) << a.message;
  updater_download(a);
  EXPECT_FALSE(fs::exists(work / "backup"));
}

// A start whose way back put the old program at the game's path goes on as
// that program, once, with the same arguments: here the game built from
// this source stands as the interrupted update's new program. The old one
// leaves a mark of how it was started, or is the game too, which goes on
// with the log of the start that put it back; where it can't be started
// (not executable), the game goes on and its log says so. The game is
// started with a mark of a start anew that names another process (as a
// game that started this one's parent would leave it): the put-back is due
// all the same, and the start anew still happens once.
TEST_F(UpdateStart, AStartWhosePutBackChangedTheProgramRunsTheProgramOnDisk) {
  const fs::path user = base / "user";
  const fs::path backup = user / "update/backup";
  const fs::path game = resource_dir() + "quellmar";
  const fs::path mark = base / "mark.txt";
  const std::string marker = "#!/bin/sh\necho \"$@\" > \"$QM_UPDATE_MARK\"\n";
  // LINKED: the old install's program was a link to a script beside it
  // that leaves the mark, which the update put its program over. HOLDS_LOG:
  // a script that marks whether the log is held as it starts: a start of
  // another copy in that moment would begin the log anew where it isn't.
  enum Old { MARKS, GAME, CANT_START, LINKED, HOLDS_LOG };
  const std::string log_marker = "#!/bin/sh\nif flock -n -x \"$QM_USER_DIR/quellmar.log\" true; then echo unheld; else "
                                 "echo held; fi > \"$QM_UPDATE_MARK\"\n";
  // The update's program at the install, in the journal.
  const std::string put = test::journal_new_line_of("quellmar", game, true);
  ASSERT_FALSE(put.empty());
  for (const Old old : {MARKS, GAME, CANT_START, LINKED, HOLDS_LOG}) {
    const bool old_is_game = old == GAME;
    SCOPED_TRACE(old == GAME         ? "the old program is the game"
                 : old == MARKS      ? "it leaves a mark"
                 : old == LINKED     ? "it is a link to a program that leaves a mark"
                 : old == HOLDS_LOG  ? "it marks whether the log is held"
                                     : "it can't start");
    fs::remove_all(install);
    fs::remove_all(user);
    fs::remove(mark);
    fs::create_directories(install);
    std::error_code ec;
    fs::create_hard_link(game, install / "quellmar", ec);
    if (ec) fs::copy_file(game, install / "quellmar");
    fs::create_directories(backup);
    if (old_is_game) {
      fs::copy_file(game, backup / "quellmar");
    } else if (old == LINKED) {
      put_file(install / "quellmar.bin", marker, true);
      fs::create_symlink("quellmar.bin", backup / "quellmar");
    } else {
      put_file(backup / "quellmar", old == HOLDS_LOG ? log_marker : marker, old == MARKS || old == HOLDS_LOG);
    }
    // The game's bytes are compared a piece at a time below.
    const std::string old_program =
        old_is_game ? std::string() : file_text(old == LINKED ? install / "quellmar.bin" : backup / "quellmar");
    // Killed after the program was put, before release.json.
    put_file(install / "release.json", "{}");
    put_file(backup / "journal.txt", journal_owner_text(install.string()) + put +
                                         test::journal_new_line("release.json", "{\"build\":110}") +
                                         "begin\nput\tquellmar\t1\n");
    test::ChildFaults env = game_env(user, mark);
    if (old_is_game) env.env.push_back({UPDATE_RESTART_VARIABLE, std::to_string(::getpid()) + " 2 1"});
    const int status = test::run_program_within((install / "quellmar").string(), {"--windowed", "+quit"}, 60, env);
    ASSERT_TRUE(WIFEXITED(status)) << (status == -1 ? "still running after a minute" : std::to_string(status));
    if (old_is_game) {
      EXPECT_TRUE(same_bytes(install / "quellmar", game));
    } else {
      EXPECT_EQ(file_text(install / "quellmar"), old_program);
    }
    if (old == LINKED) {
      EXPECT_EQ(fs::read_symlink(install / "quellmar", ec), "quellmar.bin");
    }
    EXPECT_EQ(result_text(user / "update", install),
              update_result_text(UPDATE_INTERRUPTED_TEXT, UPDATE_CAUSE_INTERRUPTED) + "\n" +
                  journal_owner_text(install.string()));
    EXPECT_FALSE(fs::exists(backup));
    const fs::path log = user / "quellmar.log";
    EXPECT_EQ(count_in(log, std::string("Updates: ") + UPDATE_INTERRUPTED_TEXT), 1u) << file_text(log);
    EXPECT_EQ(count_in(log, "starting it anew"), 1u) << file_text(log);
    if (old_is_game) {
      // Two starts in all: the one that put the program back, and it.
      EXPECT_EQ(count_in(log, "started anew as the program at Quellmar's path"), 1u) << file_text(log);
      EXPECT_EQ(count_in(log, "Updates: off"), 1u) << file_text(log);
    } else if (old == MARKS || old == LINKED) {
      EXPECT_EQ(file_text(mark), "--windowed +quit\n");
    } else if (old == HOLDS_LOG) {
      EXPECT_EQ(file_text(mark), "held\n");
    } else {
      EXPECT_EQ(count_in(log, std::string("Updates: ") + UPDATE_RESTART_FAILED_TEXT), 1u) << file_text(log);
      EXPECT_EQ(count_in(log, "Updates: off"), 1u) << file_text(log);
      EXPECT_FALSE(fs::exists(mark));
    }
  }
}

// A launcher script at the game's path that starts the program beside it,
// and a put-back that keeps failing on a data file: the program was never
// put back, so the game goes on without starting anew.
TEST_F(UpdateStart, APutBackThatLeavesTheProgramAloneDoesntStartItAnew) {
  const fs::path user = base / "user";
  const fs::path backup = user / "update/backup";
  const fs::path mark = base / "starts.txt";
  fs::remove_all(install);
  fs::create_directories(install);
  std::error_code ec;
  fs::create_hard_link(resource_dir() + "quellmar", install / "quellmar.bin", ec);
  if (ec) fs::copy_file(resource_dir() + "quellmar", install / "quellmar.bin");
  put_file(install / "quellmar",
           "#!/bin/sh\necho start >> \"$QM_UPDATE_MARK\"\nexec \"$(dirname \"$0\")/quellmar.bin\" \"$@\"\n", true);
  put_file(install / "data/a.bin", "new a");
  put_file(backup / "data/a.bin", "old a");
  put_file(backup / "journal.txt", journal_owner_text(install.string()) + test::journal_new_line("data/a.bin", "new a") +
                                       test::journal_new_line("data/b.bin", "new b") + "begin\nput\tdata/a.bin\t1\n");
  RenameFault fault(install / "data/a.bin", base / "probe");
  if (!fault.held) GTEST_SKIP() << "neither an immutable file nor a read-only folder stops a rename here";
  const test::ChildFaults env = game_env(user, mark);
  const int status = test::run_program_within((install / "quellmar").string(), {"--windowed", "+quit"}, 20, env);
  fault.clear();
  ASSERT_TRUE(WIFEXITED(status)) << (status == -1 ? "still starting after 20 s" : std::to_string(status));
  EXPECT_LE(count_in(mark, "start"), 2u);
  const fs::path log = user / "quellmar.log";
  EXPECT_EQ(count_in(log, std::string("Updates: ") + UPDATE_UNDO_FAILED_TEXT), 1u) << file_text(log);
  EXPECT_EQ(count_in(log, "anew"), 0u) << file_text(log);
  EXPECT_TRUE(fs::exists(backup / "journal.txt"));
}

// The variable the tests' build of the game bounds its start's waits by.
constexpr const char* TEST_WAIT_VARIABLE = "QM_TEST_INSTALL_WAIT_MS";

// Runs the game at install until it ends (it opens no window here); with
// wait_ms (the tests' build), its start waits for other copies that long at
// most.
void game_run(const fs::path& install, const fs::path& user, const fs::path& mark, const char* wait_ms = nullptr) {
  test::ChildFaults env = game_env(user, mark);
  if (wait_ms) env.env.push_back({TEST_WAIT_VARIABLE, wait_ms});
  const int status = test::run_program_within((install / "quellmar").string(), {"--windowed", "+quit"}, 60, env);
  ASSERT_TRUE(WIFEXITED(status)) << (status == -1 ? "still running after a minute" : std::to_string(status));
}

// Killed after the program was put, the program made immutable (or, where
// this isn't root, its folder read-only): the start's way back fails there
// (QM-UPD-07), the game it runs is still the
// update's program, so it goes on as it is: one start, and no line that says
// the program went back or the game started anew. Held, it asks the service
// nothing and never says it checks.
TEST_F(UpdateStart, AProgramThatCantGoBackIsNeitherSaidNorStartedAnew) {
  const fs::path user = base / "user";
  const fs::path backup = user / "update/backup";
  game_install(install, base / "v1", user, http_service_url(service), GAME_COPIED);
  const fs::path game = resource_dir() + "quellmar";
  put_file(backup / "quellmar", "#!/bin/sh\necho old >> \"$QM_UPDATE_MARK\"\n", true);
  put_file(backup / "journal.txt", journal_owner_text(install.string()) +
                                       test::journal_new_line_of("quellmar", game, true) +
                                       test::journal_new_line("release.json", file_text(v2 / "release.json")) +
                                       "begin\nput\tquellmar\t1\n");
  RenameFault fault(install / "quellmar", base / "probe");
  if (!fault.held) {
    // Root passes a folder without write permission; the same failing way
    // back is shown in-process by ApplyFolder.APathCountsAsChangedOnlyWhereItWentBack.
    GTEST_SKIP() << "the immutable flag can't be set on " << install.string()
                 << " (it takes root and a file system that has it), and a folder without write permission doesn't "
                    "stop this process's rename";
  }
  const fs::path mark = base / "mark.txt";
  game_run(install, user, mark);
  fault.clear();
  const fs::path log = user / "quellmar.log";
  EXPECT_EQ(count_in(log, std::string("Updates: ") + UPDATE_UNDO_FAILED_TEXT + "quellmar: "), 1u) << file_text(log);
  EXPECT_EQ(count_in(log, "anew"), 0u) << file_text(log);
  EXPECT_EQ(count_in(log, "put back"), 0u) << file_text(log);
  EXPECT_EQ(count_in(log, "checking"), 0u) << file_text(log);
  // One start: the log of a start anew would go on after this one's.
  EXPECT_EQ(count_in(log, "Updates: "), 1u) << file_text(log);
  EXPECT_FALSE(fs::exists(mark)) << "the old program ran";
  EXPECT_TRUE(same_bytes(install / "quellmar", game));
  EXPECT_TRUE(fs::exists(backup / "journal.txt"));
  EXPECT_TRUE(http_service_requests(service).empty()) << "an update was looked for";
}

// What the menu shows at a start is in that start's log: the release
// unpacked over an interrupted update with its version, and "Updated to"
// and the version in the game the updater program started after its
// update, or after an updater killed once the new release was whole.
TEST_F(UpdateStart, AStartLogsWhatItShows) {
  const fs::path user = base / "user";
  const fs::path mark = base / "mark.txt";
  const std::string url = http_service_url(service);
  const std::string clear = "http://updates.example.org";
  const std::string refusal = "QM-UPD-01 cl_update_url \"" + clear + "\" isn't an https:// address\n";
  struct Case {
    const char* name;
    // The release at the install: "1.1" (updated, or "1.1 whole" with the
    // journal of the killed updater that made it so) or "1.2" (unpacked
    // over an update of 1.0).
    std::string release;
    std::string url;      // cl_update_url
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"another release unpacked over an interrupted update", "1.2", url,
       {std::string(UPDATE_UNPACKED_TEXT) + "1.2\n", "checking " + url + "\n"}},
      {"started by the updater program after its update", "1.1", url,
       {"Updated to 1.1\n", "checking " + url + "\n"}},
      // The check refused at once: the result is still said, and why
      // nothing is looked for.
      {"another release unpacked, an address in clear text", "1.2", clear,
       {std::string(UPDATE_UNPACKED_TEXT) + "1.2\n", refusal}},
      {"after its update, an address in clear text", "1.1", clear, {refusal, "Updated to 1.1\n"}},
      {"after a killed updater whose release was whole", "1.1 whole", url,
       {"Updated to 1.1\n", "checking " + url + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_install(install, c.release.starts_with("1.1") ? v2 : base / "v1", user, c.url);
    if (c.release == "1.1 whole") {
      put_file(user / "update/backup/journal.txt",
               journal_owner_text(install.string()) +
                   test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
    } else if (c.release == "1.2") {
      // 1.0's release.json was there when the update began, 1.1's was
      // coming, and 1.2's stands.
      const std::string before = file_text(install / "release.json");
      // The names alone: tree_of would read the game's program whole.
      std::set<std::string> paths;
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(install)) {
        if (!e.is_directory()) paths.insert(fs::relative(e.path(), install).string());
      }
      std::string listed;
      for (const std::string& path : paths) {
        if (path != "release.json") listed += "\"" + path + "\",";
      }
      put_file(install / "release.json", "{\"channel\":\"live\",\"version\":\"1.2\",\"build\":120,\"platform\":\"" +
                                             std::string(PLATFORM) + "\",\"paths\":[" + listed + "\"release.json\"]}\n");
      put_file(user / "update/backup/journal.txt",
               journal_owner_text(install.string()) + "old" + test::journal_new_line("release.json", before).substr(3) +
                   test::journal_new_line("release.json", file_text(v2 / "release.json")) + "begin\n");
    } else {
      put_file(user / "update/result.txt", std::string(UPDATE_DONE_TEXT) + "\n" + journal_owner_text(install.string()));
    }
    game_run(install, user, mark);
    const fs::path log = user / "quellmar.log";
    const std::string all = file_text(log);
    std::string said;
    for (size_t at = 0, end = 0; at < all.size(); at = end + 1) {
      end = std::min(all.find('\n', at), all.size());
      // Past the "[<process id>] " that names the line's copy.
      const size_t mark_end = all.find("] ", at);
      if (all.compare(at, 1, "[") == 0 && mark_end < end) at = mark_end + 2;
      if (all.compare(at, 9, "Updates: ") == 0) said += all.substr(at + 9, end - at - 9) + "\n";
    }
    std::string want;
    for (const std::string& line : c.lines) want += line;
    EXPECT_EQ(said, want) << file_text(log);
  }
}

// The lines a start that finds an update of its install being put in place
// writes: before it waits (with the wait's bound), and once it goes on.
const std::string WAITING = "Updates: an update of this install is being put in place: waiting for it, ";

const std::string PLACED = "Updates: the update of this install was put in place: going on\n";

const std::string STILL_PLACING = std::string("Updates: ") + UPDATE_STILL_PLACING_TEXT + "\n";

// Until the log at path holds text (times times), at most 30 s.
void log_waited_for(const fs::path& log, const std::string& text, size_t times = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count_in(log, text) < times && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// An updater program put at work on the install (the tests' build, under a
// name of a copy of the game's updater program, and stopped once it holds
// the install whole, or with placed once its plan is in place, before its
// result is written), with a plan of its own; the fifo that stops it is
// stop's, which the caller closes to let it go on. Its process id, -1 where
// it never took the install. With process_locks, on a system without the
// locks of an open file (its record locks are the process's own).
pid_t updater_at_work(const fs::path& base, const fs::path& install, const fs::path& update, const fs::path& v2,
                      int* stop, bool placed = false, bool process_locks = false) {
  const fs::path program = base / "quellmar_updater.Tst001";
  fs::copy_file(resource_dir() + "qm_updater_killable", program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path plan = update / "plan.placed.txt";
  fs::create_directories(update);
  if (!test::plan_save(plan.string(), {{PLAN_PUT, "data/b.bin", (v2 / "data/b.bin").string(), false}})) return -1;
  const fs::path fifo = base / "stop";
  fs::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
  test::ChildFaults env;
  env.env.push_back({placed ? "QM_UPDATER_STOP_PLACED" : "QM_UPDATER_STOP", fifo.string()});
  if (process_locks) {
    env.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_locks.so"});
    env.env.push_back({"QM_NO_LOCKS_OF_OPEN_FILES", "1"});
  }
  const pid_t pid =
      test::program_start(program.string(), test::updater_line(install.string(), update.string(), plan.string()), env);
  // It opens its end once it holds the install whole (and has put the plan
  // in place).
  *stop = pid > 0 ? fifo_writer_when_read(fifo) : -1;
  return pid;
}

// The game at install (the program there) started over the interrupted
// update that user's record names, and stopped in its put-back, right
// before it puts data/a.bin back: it holds the install whole, as a start
// putting an update back does, until the caller lets it go on (SIGCONT) or
// kills it. Its process id, -1 where it never got there (ended).
pid_t start_stopped_in_put_back(const fs::path& install, const fs::path& user, const fs::path& mark) {
  test::ChildFaults env = game_env(user, mark);
  env.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_kill_at_change.so"});
  // The first of the put-back's changes, the one its program's too.
  env.env.push_back({"QM_TEST_STOP_AT_CHANGE_OF", "a.bin"});
  const pid_t pid = test::program_start((install / "quellmar").string(), {"--windowed", "+quit"}, env);
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, WUNTRACED) < 0) {
  }
  return WIFSTOPPED(status) ? pid : -1;
}

// An update at install interrupted once it put data/a.bin, before
// data/b.bin, its record and backup in backup.
void killed_put_of_a(const fs::path& install, const fs::path& backup) {
  put_file(install / "data/a.bin", "new a");
  put_file(backup / "data/a.bin", "old a");
  put_file(backup / "journal.txt", journal_owner_text(install.string()) + test::journal_new_line("data/a.bin", "new a") +
                                       test::journal_new_line("data/b.bin", "new b") + "begin\nput\tdata/a.bin\t1\n");
}

// A copy of the game starting while another process keeps its install to
// itself says so and waits for it, for as long as the test sets (the tests'
// build of the game): let go meanwhile, the copy goes on and says that the
// update was put in place; held past the wait, it ends there, the update's
// files and journal as they were (a start going on would take the update's
// half for an interrupted one and put it back under the updater), and says
// what happened: an updater program at work starts the game once done,
// however far its work went (once it has put its files in place it has
// opened the install's folder by other descriptors and closed them), and
// any other holder (here a start of the game stopped in its put-back)
// starts nothing, which the start doesn't promise then; and so on a
// system without the locks of an open file, where the updater's record
// lock is its process's own, which each descriptor of the install's folder
// its steps closed let go of. (A start
// with nothing put in place says nothing of it: see the start's lines above.)
// The game that ships takes no such bound from its environment.
TEST_F(UpdateStart, AStartWaitsForAnUpdateBeingPutInPlace) {
  const fs::path user = base / "user";
  const fs::path log = user / "quellmar.log";
  const fs::path backup = user / "update/backup";
  struct Case {
    const char* name;
    const char* wait_ms;  // the start's wait, as the test sets it
    bool let_go;          // the holder goes on once the start waits
    bool updater;         // an updater program holds it, not a start putting an update back
    bool placed;          // ... and has put its plan in place
    bool process_locks;   // ... on a system without the locks of an open file
    const char* bound;    // as the waiting line says it
    std::string after;
    // The game that ships, given the waits the tests' build (and an older
    // game) took, as a launcher might set them: it waits as it always does.
    bool shipped;
  };
  const Case cases[] = {
      {"let go while the start waits", "20000", true, false, false, false, "20 s at most\n", PLACED, false},
      {"held by a start in its put-back past the wait", "100", false, false, false, false, "0.1 s at most\n",
       std::string("Updates: ") + UPDATE_HELD_BY_ANOTHER_TEXT + "\n", false},
      {"held by an updater program past the wait", "100", false, true, false, false, "0.1 s at most\n",
       STILL_PLACING, false},
      {"held past the wait by an updater program that put its plan in place", "100", false, true, true, false,
       "0.1 s at most\n", STILL_PLACING, false},
      {"held by an updater program past the wait, without the locks of an open file", "100", false, true, false,
       true, "0.1 s at most\n", STILL_PLACING, false},
      {"held past the wait by an updater program that put its plan in place, without the locks of an open file",
       "100", false, true, true, true, "0.1 s at most\n", STILL_PLACING, false},
      {"the shipped game, let go while it waits", "0", true, false, false, false, "30 s at most\n", PLACED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_install(install, base / "v1", user, http_service_url(service), GAME_LINKED,
                 c.shipped ? "quellmar" : "qm_game_waits");
    ProcessesEnded ended;
    int placing = -1;
    if (c.updater) {
      ended.child = updater_at_work(base, install, user / "update", v2, &placing, c.placed, c.process_locks);
      ASSERT_GE(placing, 0) << "the updater program never took the install";
      if (!c.let_go) killed_put_of_a(install, backup);
    } else {
      killed_put_of_a(install, backup);
      ended.child = start_stopped_in_put_back(install, user, base / "mark.txt");
      ASSERT_GT(ended.child, 0) << "the start never came to its put-back";
    }
    test::ChildFaults env = game_env(user, base / "mark.txt");
    env.env.push_back({TEST_WAIT_VARIABLE, c.wait_ms});
    if (c.process_locks) {
      env.env.push_back({"LD_PRELOAD", resource_dir() + "libqm_no_locks.so"});
      env.env.push_back({"QM_NO_LOCKS_OF_OPEN_FILES", "1"});
    }
    if (c.shipped) env.env.push_back({"QM_INSTALL_WAIT_MS", c.wait_ms});
    const pid_t game = test::program_start((install / "quellmar").string(), {"--windowed", "+quit"}, env);
    ASSERT_GT(game, 0);
    if (c.let_go) {
      log_waited_for(log, WAITING);
      ::kill(ended.child, SIGCONT);
    }
    const int status = test::program_wait_within(game, 60);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (c.let_go) {
      const int put_back = test::program_wait_within(ended.child, 60);
      ended.child = -1;
      EXPECT_TRUE(WIFEXITED(put_back)) << put_back;
      EXPECT_EQ(file_text(install / "data/a.bin"), "old a");
    }
    EXPECT_EQ(count_in(log, WAITING + c.bound), 1u) << file_text(log);
    EXPECT_EQ(count_in(log, c.after), 1u) << file_text(log);
    if (!c.let_go) {
      EXPECT_EQ(file_text(install / "data/a.bin"), "new a");
      EXPECT_TRUE(fs::exists(backup / "journal.txt"));
      EXPECT_EQ(count_in(log, "Updates: "), 2u) << file_text(log);
    }
    // A holder still there is killed before it is let go: an updater let go
    // would go on and start the game, its child meanwhile still running its
    // program, which the next case writes anew.
    if (ended.child > 0) {
      ::kill(ended.child, SIGKILL);
      test::program_wait(ended.child);
      ended.child = -1;
    }
    if (placing >= 0) ::close(placing);
    fs::remove_all(backup);
  }
}

// The self-test and the benchmark read the install as any start does: while
// an update is being put in place (the updater program at work, the tests'
// build, stopped once it holds the install) past their wait, they end with
// the start's line on their standard output, and read nothing of the
// install.
TEST_F(UpdateStart, TheDiagnosticModesWaitForAnUpdateBeingPutInPlace) {
  const fs::path user = base / "user";
  game_install(install, base / "v1", user, http_service_url(service), GAME_LINKED, "qm_game_waits");
  ProcessesEnded ended;
  int placing = -1;
  ended.child = updater_at_work(base, install, user / "update", v2, &placing);
  ASSERT_GE(placing, 0) << "the updater program never took the install";
  for (const char* mode : {"--selftest", "--gpubench"}) {
    SCOPED_TRACE(mode);
    test::ChildFaults env = game_env(user, base / "mark.txt");
    env.env.push_back({TEST_WAIT_VARIABLE, "100"});
    std::string out;
    const int status = test::run_program_within((install / "quellmar").string(), {mode}, 60, env, &out);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_EQ(out, std::string(UPDATE_STILL_PLACING_TEXT) + "\n");
  }
  // Killed before it is let go, so that it starts no game.
  ::kill(ended.child, SIGKILL);
  test::program_wait(ended.child);
  ended.child = -1;
  ::close(placing);
}

// A start anew never loops: here the program at the path is put anew (a copy
// of the driver that starts as the game does) each time the start is about
// to look at it, as a file system whose names never lead to the file that
// runs would have it. The start follows it exactly as often as the bound
// lets it, then goes on and says why; and it holds the install all along,
// so that no start anew leaves a moment in which another copy's Update
// finds nobody running.
TEST_F(UpdateStart, AStartAnewAfterAnUpdateNeverLoops) {
  const fs::path program = install / "quellmar_driver";
  const fs::path said = base / "said.txt";
  fs::copy_file(resource_dir() + "qm_update_driver", program);
  // Bounded from outside: a start that loops is a hang, not a failed case.
  const int status = test::run_program(
      "/bin/sh",
      {"-c", "exec /usr/bin/timeout 30 \"$0\" \"$@\" 2>'" + said.string() + "'", program.string(), "--start",
       install.string(), work.string()});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "124: still starting anew after 30 s\n" << file_text(said);
  EXPECT_EQ(count_in(said, "Updates: the program at Quellmar's path changed: starting it anew\n"),
            static_cast<size_t>(UPDATE_RESTARTS_MAX))
      << file_text(said);
  EXPECT_EQ(count_in(said, "Updates: started anew as the program at Quellmar's path\n"),
            static_cast<size_t>(UPDATE_RESTARTS_MAX))
      << file_text(said);
  EXPECT_EQ(count_in(said, "Updates: the program at Quellmar's path still isn't the one that runs after starting "
                           "anew: going on\n"),
            1u)
      << file_text(said);
  // The install held all along: each program it became found it held before
  // its own start took anything.
  EXPECT_EQ(count_in(said, "started anew held\n"), static_cast<size_t>(UPDATE_RESTARTS_MAX)) << file_text(said);
}

// A copy started from the install while the updater program is about to
// put an update in place (the tests' build, stopped once it holds the
// install) was loaded from the program that the update replaces. Once the
// update is in, that copy runs the program now at its path, the new
// release's, which leaves its mark, and not the one it was started from.
TEST_F(UpdateStart, ACopyStartedWhileAnUpdateIsPutInPlaceRunsTheNewProgram) {
  const fs::path user = base / "user";
  const fs::path update = user / "update";
  const fs::path log = user / "quellmar.log";
  const fs::path mark = base / "mark.txt";
  game_install(install, base / "v1", user, http_service_url(service));
  std::vector<PlanEntry> plan;
  for (const std::string path : {"quellmar", "release.json"}) {
    plan.push_back({PLAN_PUT, path, (v2 / path).string(), path == "quellmar"});
  }
  // Where the game leaves it.
  const fs::path plan_file = update / "plan.placed.txt";
  fs::create_directories(update);
  ASSERT_TRUE(test::plan_save(plan_file.string(), plan));
  ASSERT_EQ(::mkfifo((base / "stop").c_str(), 0600), 0);
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATER_STOP", (base / "stop").string()});
  ProcessesEnded ended;
  ended.child = test::program_start(resource_dir() + "qm_updater_killable",
                                    test::updater_line(install.string(), update.string(), plan_file.string()), env);
  ASSERT_GT(ended.child, 0);
  // It opens its end once it holds the install whole.
  const int stop = fifo_writer_when_read(base / "stop");
  ASSERT_GE(stop, 0) << "the updater program never took the install";
  const pid_t copy = test::program_start((install / "quellmar").string(), {"--windowed", "+quit"}, game_env(user, mark));
  ASSERT_GT(copy, 0);
  log_waited_for(log, WAITING);
  ::close(stop);
  const int copy_status = test::program_wait_within(copy, 60);
  EXPECT_TRUE(WIFEXITED(copy_status) && WEXITSTATUS(copy_status) == 0) << copy_status;
  const int status = test::program_wait(ended.child);
  ended.child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(file_text(install / "quellmar"), file_text(v2 / "quellmar"));
  EXPECT_EQ(file_text(mark), "marked\n") << file_text(log);
  EXPECT_EQ(count_in(log, PLACED), 1u) << file_text(log);
  EXPECT_EQ(count_in(log, "Updates: the program at Quellmar's path changed: starting it anew\n"), 1u) << file_text(log);
}

// An updater program stopped once it had put the new program (the game
// built from this source) and a data file in place, before release.json.
// A start of the game is stopped in its put-back of them, before it
// changes anything, while three copies start together from the install,
// one by a relative path, until all three have loaded the new program and
// wait for it; then it goes on and puts the old release back. Every one of
// the four then runs the program at the install's path, the old
// release's, which leaves its process id as its mark, and the install is
// that release alone.
TEST_F(UpdateStart, CopiesStartedTogetherAfterAnInterruptedUpdateRunOneRelease) {
  const fs::path user = base / "user";
  const fs::path backup = user / "update/backup";
  const fs::path log = user / "quellmar.log";
  const fs::path mark = base / "mark.txt";
  game_install(install, base / "v1", user, http_service_url(service));
  // The old release's program, in place of the game's link.
  fs::remove(install / "quellmar");
  put_file(install / "quellmar", "#!/bin/sh\necho $$ >> \"$QM_UPDATE_MARK\"\n", true);
  const auto release = tree_of(install);
  const std::string old_release = file_text(install / "release.json");
  fs::create_directories(backup / "data");
  fs::rename(install / "quellmar", backup / "quellmar");
  std::error_code ec;
  fs::create_hard_link(resource_dir() + "quellmar", install / "quellmar", ec);
  if (ec) fs::copy_file(resource_dir() + "quellmar", install / "quellmar");
  fs::rename(install / "data/a.bin", backup / "data/a.bin");
  fs::copy_file(v2 / "data/a.bin", install / "data/a.bin");
  put_file(backup / "journal.txt", journal_owner_text(install.string()) + "old" +
                                       test::journal_new_line("release.json", old_release).substr(3) +
                                       test::journal_new_line_of("quellmar", resource_dir() + "quellmar", true) +
                                       test::journal_new_line("data/a.bin", file_text(v2 / "data/a.bin")) +
                                       test::journal_new_line("release.json", file_text(v2 / "release.json")) +
                                       "begin\nput\tquellmar\t1\nput\tdata/a.bin\t1\n");
  ProcessesEnded ended;
  ended.child = start_stopped_in_put_back(install, user, mark);
  ASSERT_GT(ended.child, 0) << "the start never came to its put-back";
  const test::ChildFaults env = game_env(user, mark);
  std::vector<pid_t> copies;
  for (int i = 0; i < 2; ++i) {
    copies.push_back(test::program_start((install / "quellmar").string(), {"--windowed", "+quit"}, env));
  }
  copies.push_back(
      test::program_start("/bin/sh", {"-c", "cd \"$0\" && exec ./quellmar --windowed +quit", install.string()}, env));
  for (const pid_t copy : copies) ASSERT_GT(copy, 0);
  ended.others = copies;
  log_waited_for(log, WAITING, copies.size());
  ASSERT_EQ(count_in(log, WAITING), copies.size()) << file_text(log);
  ::kill(ended.child, SIGCONT);
  copies.insert(copies.begin(), ended.child);
  ended.child = -1;
  ended.others = copies;
  std::string marks;
  for (const pid_t copy : copies) {
    const int status = test::program_wait_within(copy, 60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    marks += std::to_string(copy) + "\n";
  }
  ended.others.clear();
  std::string marked = file_text(mark);
  std::vector<std::string> lines;
  for (size_t at = 0; at < marked.size();) {
    const size_t end = marked.find('\n', at);
    lines.push_back(marked.substr(at, end - at + 1));
    at = end == std::string::npos ? marked.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> want;
  for (const pid_t copy : copies) want.push_back(std::to_string(copy) + "\n");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want) << "the copies, each of which should have left its id: " << marks << file_text(log);
  EXPECT_EQ(tree_of(install), release);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(count_in(log, std::string("Updates: ") + UPDATE_INTERRUPTED_TEXT + "\n"), 1u) << file_text(log);
}

// A copy already running over an interrupted update (here the driver,
// holding the install as the game does, started before the record was
// left) is never changed under: a start beside it leaves the update's files
// and record as they stand and says why. Once no copy runs, a start ends it.
TEST_F(UpdateStart, AStartBesideARunningCopyLeavesTheInterruptedUpdateToALaterStart) {
  const fs::path user = base / "user";
  const fs::path backup = user / "update/backup";
  const fs::path log = user / "quellmar.log";
  const fs::path mark = base / "mark.txt";
  game_install(install, base / "v1", user, http_service_url(service), GAME_LINKED, "qm_game_waits");
  const std::string old_a = file_text(install / "data/a.bin");
  RunningCopy running;
  ASSERT_TRUE(running.start(install, user / "update", base / "running.fifo"));
  put_file(install / "data/a.bin", "new a");
  put_file(backup / "data/a.bin", old_a);
  put_file(backup / "journal.txt", journal_owner_text(install.string()) +
                                       test::journal_new_line("data/a.bin", "new a") +
                                       test::journal_new_line("release.json", file_text(v2 / "release.json")) +
                                       "begin\nput\tdata/a.bin\t1\n");
  game_run(install, user, mark, "100");
  EXPECT_EQ(file_text(install / "data/a.bin"), "new a");
  EXPECT_TRUE(fs::exists(backup / "journal.txt"));
  EXPECT_EQ(count_in(log, "Updates: another copy of Quellmar runs over the interrupted update"), 1u) << file_text(log);
  EXPECT_EQ(count_in(log, UPDATE_INTERRUPTED_TEXT), 0u) << file_text(log);
  running.quit();
  game_run(install, user, mark);
  EXPECT_EQ(file_text(install / "data/a.bin"), old_a);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(count_in(log, std::string("Updates: ") + UPDATE_INTERRUPTED_TEXT), 1u) << file_text(log);
}

// Anything may stand at a name in update/, the player's: a fifo at the
// result's or a plan's name waited for a writer for good, the start's
// clean-up holding update/lock meanwhile, so every other copy's start
// waited too. Neither a fifo there nor at the lock's or the journal's name
// holds a start; the log names each name passed over, and the rest of the
// start (the result shown) goes on.
TEST_F(UpdateStart, AFifoInTheUpdateFolderHoldsNoStart) {
  const fs::path user = base / "user";
  const fs::path update = user / "update";
  const fs::path mark = base / "mark.txt";
  struct Case {
    const char* name;
    fs::path fifo;
    bool result;  // a result is there to show, as the old clean-up needed
    bool passed_over;
  };
  fs::create_directories(update);
  const Case cases[] = {
      {"the install's result", updater_result_path(update.string(), install.string()), false, true},
      {"a plan", update / "plan.fifo01.txt", true, true},
      {"the lock", update / "lock", true, true},
      {"the journal", update / "backup/journal.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_install(install, base / "v1", user, http_service_url(service));
    if (c.result) put_file(update / "result.txt", std::string(UPDATE_DONE_TEXT) + "\n");
    const fs::path fifo = c.fifo;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    game_run(install, user, mark);
    const fs::path log = user / "quellmar.log";
    EXPECT_EQ(count_in(log, "Updates: " + fifo.string() + " isn't a regular file: passed over\n"),
              c.passed_over ? 1u : 0u)
        << file_text(log);
    EXPECT_EQ(count_in(log, "Updates: Updated to 1.0\n"), c.result ? 1u : 0u) << file_text(log);
    EXPECT_TRUE(fs::exists(fs::symlink_status(fifo)));
  }
}

// The game's own start (+quit) over what a player may leave in the user
// folder: a link at update/files, another copy's download holding its plan,
// or at update/backup, takes nothing where it leads; a copy stopped while it
// holds update/lock, or a fifo at the install's release.json, holds no
// start, which says in the log what it left (and never that it is a build
// from the repository).
TEST_F(UpdateStart, TheGamesStartOverWhatAPlayerLeftLosesAndWaitsForNothing) {
  const fs::path user = base / "user";
  const fs::path update = user / "update";
  const fs::path elsewhere = base / "elsewhere";
  const fs::path mark = base / "mark.txt";
  const std::string held(128, '1');
  struct Case {
    const char* name;
    fs::path link;  // to elsewhere; empty for none
    bool stopped;   // a stopped copy holds update/lock
    bool fifo;      // at the install's release.json
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a link at update/files", update / "files", false, false,
       {(update / "files").string() + " is a link: passed over, nothing in it cleared"}},
      {"a link at update/backup", update / "backup", false, false, {}},
      {"a stopped copy holding update/lock", fs::path(), true, false,
       {(update / UPDATE_LOCK_NAME).string() +
        " is held by another copy of Quellmar that doesn't let it go (stopped?): the start's clean-up is left "
        "for later"}},
      {"a fifo at release.json", fs::path(), false, true,
       {(install / "release.json").string() + " isn't a regular file: read as none",
        "off: " + (install / "release.json").string() + " doesn't hold a release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_install(install, base / "v1", user, http_service_url(service), GAME_LINKED, "qm_game_waits");
    fs::remove_all(elsewhere);
    put_file(elsewhere / "notes.txt", "the player's notes");
    put_file(elsewhere / std::string(128, '3'), "named like a download");
    put_file(elsewhere / "journal.txt", "the player's journal");
    const auto before = tree_of(elsewhere);
    put_file(update / "files" / held, "bytes");
    put_file(update / "plan.held01.txt", "put\tdata/a.bin\t" + (update / "files" / held).string() + "\t0\n");
    put_file(update / "result.txt", std::string(UPDATE_DONE_TEXT) + "\n" + journal_owner_text(install.string()));
    const int plan = ::open((update / "plan.held01.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(plan, LOCK_SH), 0);
    if (!c.link.empty()) {
      fs::remove_all(c.link);
      fs::create_symlink(elsewhere, c.link);
    }
    StoppedCopy stopped;
    if (c.stopped) {
      ASSERT_TRUE(stopped.hold(update / UPDATE_LOCK_NAME));
    }
    if (c.fifo) {
      fs::remove(install / "release.json");
      ASSERT_EQ(::mkfifo((install / "release.json").c_str(), 0600), 0);
    }
    // The start's wait for the stopped copy cut short: that it ends, and
    // what it leaves, is the case, not how long the game waits.
    game_run(install, user, mark, "50");
    ::close(plan);
    const fs::path log = user / "quellmar.log";
    EXPECT_EQ(tree_of(elsewhere), before);
    for (const std::string& line : c.said) EXPECT_EQ(count_in(log, "Updates: " + line + "\n"), 1u) << file_text(log);
    EXPECT_EQ(count_in(log, "off (a build from the repo)"), 0u) << file_text(log);
    fs::remove_all(update);
  }
}

// The game the updater program starts once it has put the update in place
// follows the game that clicked, whose log it goes on with: no copy holds
// the log in between, but the update's result waits to be shown.
TEST_F(UpdateStart, TheGameStartedAfterAnUpdateKeepsTheLog) {
  const fs::path user = base / "user";
  const fs::path update = user / "update";
  const fs::path log = user / "quellmar.log";
  const fs::path mark = base / "mark.txt";
  game_install(install, base / "v1", user, http_service_url(service));
  // The game that clicked, as far as its log goes.
  game_run(install, user, mark);
  const std::string clicked = file_text(log);
  ASSERT_NE(clicked.find("Updates: checking"), std::string::npos) << clicked;
  const fs::path plan = update / "plan.placed.txt";
  fs::create_directories(update);
  ASSERT_TRUE(test::plan_save(plan.string(), {{PLAN_PUT, "data/b.bin", (v2 / "data/b.bin").string(), false},
                                              {PLAN_PUT, "release.json", (v2 / "release.json").string(), false}}));
  const fs::path relaunch = base / "relaunch.sh";
  const fs::path done = base / "done.txt";
  put_file(relaunch, "#!/bin/sh\n\"" + (install / "quellmar").string() + "\" --windowed +quit\necho done > \"" +
                         done.string() + "\"\n",
           true);
  const int status = test::run_program_within(
      resource_dir() + "qm_updater_killable",
      test::updater_line(install.string(), update.string(), plan.string(), relaunch.string()), 60,
      game_env(user, mark));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !fs::exists(done) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(done)) << "the game started again never ended";
  const std::string all = file_text(log);
  EXPECT_EQ(all.substr(0, clicked.size()), clicked) << all;
  EXPECT_EQ(count_in(log, "Updates: Updated to 1.1\n"), 1u) << all;
}

// An updater killed right after it made a backup folder, before the mark
// in it was whole, leaves it empty (or its mark cut short): beside the
// backup's name under a name of its own, or, where no rename takes flags,
// at the backup's name. No start may tell it from a folder of the player's,
// so it stays; each start names it in the log with the way to remove it,
// and says nothing of any other folder. The real updater program (the
// tests' build) killed before each of its changes until its journal
// stands.
TEST_F(UpdateStart, ABackupFolderAStoppedUpdaterLeftWithoutItsMarkIsSaidInTheLog) {
  const fs::path plan_file = base / "plan.txt";
  ASSERT_TRUE(test::plan_save(plan_file.string(), {{PLAN_PUT, "data/a.bin", (v2 / "data/a.bin").string(), false},
                                                   {PLAN_PUT, "release.json", (v2 / "release.json").string(), false}}));
  for (const test::RenameFlags& c : test::RENAME_FLAGS_BOTH) {
    SCOPED_TRACE(c.name);
    test::ChildFaults env = test::child_with(c);
    size_t said = 0;
    bool stood = false;
    for (int64_t kill = 0; !stood; ++kill) {
      SCOPED_TRACE("killed before change " + std::to_string(kill));
      ASSERT_LT(kill, 40) << "the journal never stands";
      fs::remove_all(install);
      fs::remove_all(work);
      fs::copy(base / "v1", install, fs::copy_options::recursive);
      fs::create_directories(work);
      env.env.push_back({"QM_UPDATER_KILL_BEFORE", std::to_string(kill)});
      const int status = test::run_program_within(
          resource_dir() + "qm_updater_killable",
          test::updater_line(install.string(), work.string(), plan_file.string()), 60, env);
      env.env.pop_back();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      stood = fs::exists(work / "backup/journal.txt");
      // What the killed run left without the mark whole, at the backup's
      // name or beside it.
      std::vector<fs::path> left;
      for (const fs::directory_entry& e : fs::directory_iterator(work)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("backup") && e.is_directory() && !update_backup_made(e.path().string())) {
          left.push_back(e.path());
        }
      }
      log.lines.clear();
      Updater u;
      updater_begin(u, setup());
      for (const fs::path& at : left) {
        EXPECT_EQ(logged(backup_unmarked_text(at.string())), 1u) << at;
        EXPECT_TRUE(fs::is_directory(at)) << at;
      }
      EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                              [](const std::string& line) { return line.find("QM-UPD-12") != std::string::npos; }),
                static_cast<std::ptrdiff_t>(left.size()));
      said += left.size();
    }
    EXPECT_GT(said, 0u) << "no kill left a backup folder without its mark";
  }
  // A folder of the player's with anything in it is theirs, and no line
  // tells them to remove it.
  fs::remove_all(work);
  put_file(work / "backup/mine.txt", "mine");
  log.lines.clear();
  Updater u;
  updater_begin(u, setup());
  EXPECT_EQ(logged(backup_unmarked_text((work / "backup").string())), 0u);
  EXPECT_TRUE(fs::exists(work / "backup/mine.txt"));
}

// Such a folder in the game's folder (.update_backup, where the user folder
// is on another drive, or its own name was taken) is said by every start of
// that install, whatever its user folder holds: the one the killed update
// ran from, or another player's, where no update ever ran (no update/).
TEST_F(UpdateStart, ABackupFolderWithoutItsMarkInTheGamesFolderIsSaidByEveryStart) {
  const fs::path near = install / UPDATE_BACKUP_NAME;
  const fs::path unnamed = install / (std::string(UPDATE_BACKUP_NAME) + ".Ab12Cd");
  for (const bool has_work : {true, false}) {
    SCOPED_TRACE(has_work ? "update/ in the user folder" : "no update/ in the user folder");
    fs::remove_all(work);
    if (has_work) fs::create_directories(work);
    fs::create_directories(near);
    fs::create_directories(unnamed);
    log.lines.clear();
    Updater u;
    updater_begin(u, setup());
    EXPECT_EQ(logged(backup_unmarked_text(near.string())), 1u);
    EXPECT_EQ(logged(backup_unmarked_text(unnamed.string())), 1u);
    EXPECT_TRUE(fs::is_directory(near));
    EXPECT_TRUE(fs::is_directory(unnamed));
    EXPECT_EQ(fs::exists(work), has_work) << "the start made the user's update folder";
  }
}

// The way to remove such a folder that the line gives is a command for the
// player's shell: run there, it removes that folder and nothing else,
// whatever quotes and blanks the folders above it are named with (a drive
// named "Bob's", a name whose quotes would otherwise end the quoting and
// pass the rest to rm as other names, here ones that stand).
TEST_F(UpdateStart, TheLineAboutABackupWithoutItsMarkRemovesThatFolderAlone) {
  const char* const folders[] = {"plain", "Bob's games", "it's x 's"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    const fs::path at = base / "at";
    fs::remove_all(at);
    const fs::path update = at / folder / "update";
    fs::create_directories(update / "backup");
    // What rm would take for names, were the quotes ended early.
    const fs::path others[] = {at / "its", at / "x", at / "s/update/backup/kept.txt", at / "Bobs"};
    for (const fs::path& other : others) put_file(other, "kept");
    log.lines.clear();
    UpdaterSetup s = setup();
    s.work_dir = update.string();
    Updater u;
    updater_begin(u, s);
    std::string command;
    for (const std::string& line : log.lines) {
      const size_t from = line.find("(rm -r ");
      if (line.find("QM-UPD-12") != std::string::npos && from != std::string::npos && line.ends_with(")")) {
        command = line.substr(from + 1, line.size() - from - 2);
      }
    }
    ASSERT_FALSE(command.empty()) << "no line names " << (update / "backup");
    test::ChildFaults errors;
    errors.errors_to_output = true;
    std::string out;
    const int status =
        test::run_program_within("/bin/sh", {"-c", "cd \"$0\" && " + command, at.string()}, 60, errors, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << command << "\n" << out;
    EXPECT_FALSE(fs::exists(update / "backup")) << command;
    EXPECT_TRUE(fs::is_directory(update)) << command;
    for (const fs::path& other : others) EXPECT_TRUE(fs::exists(other)) << other << " went: " << command;
  }
}

}  // namespace
}  // namespace qm::update_start_test
