// Putting an update plan in place: in-process for the plan's cases, and the
// real updater program under injected faults (a blocked folder, a full disk,
// a kill mid-copy), after each of which the install must read byte for byte
// as before.
#include "online/apply_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "core/platform.h"
#include "tests/update_fixtures.h"

namespace qm::apply_update_test {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::tree_of;

struct ApplyFolder : ::testing::Test {
  fs::path base = fs::temp_directory_path() / ("qm_apply_" + std::to_string(::getpid()));
  fs::path root = base / "root";
  fs::path backup = base / "backup";
  fs::path files = base / "files";

  void SetUp() override {
    fs::remove_all(base);
    put_file(root / "a.txt", "old a");
    put_file(root / "gone.txt", "gone");
    put_file(root / "dir/x.txt", "in a folder");
    put_file(root / "blocker", "a file where a folder is needed");
    put_file(root / "bin/run", "old program", true);
    fs::create_directories(backup);
  }
  void TearDown() override { fs::remove_all(base); }

  PlanEntry put(const std::string& path, const std::string& bytes, bool exec = false) {
    const fs::path source = files / std::to_string(sources_++);
    put_file(source, bytes);
    return {PLAN_PUT, path, source.string(), exec};
  }
  static PlanEntry del(const std::string& path) { return {PLAN_DEL, path, "", false}; }

  int sources_ = 0;
};

TEST_F(ApplyFolder, PutsDeletesAndKeepsEveryOldFileInTheBackup) {
  const std::vector<PlanEntry> plan = {put("a.txt", "new a"), del("missing.txt"), put("dir", "a file now"),
                                       del("gone.txt"), put("new/deep/n.txt", "n"), put("bin/run", "new program", true)};
  std::string err;
  ASSERT_TRUE(apply_update(root.string(), plan, backup.string(), &err)) << err;
  const auto tree = tree_of(root);
  EXPECT_EQ(tree.at("a.txt"), "420:new a");
  EXPECT_EQ(tree.at("dir"), "420:a file now");
  EXPECT_EQ(tree.count("gone.txt"), 0u);
  EXPECT_EQ(tree.at("new/deep/n.txt"), "420:n");
  EXPECT_EQ(tree.at("bin/run"), "493:new program");
  const auto saved = tree_of(backup);
  EXPECT_EQ(saved.at("a.txt"), "420:old a");
  EXPECT_EQ(saved.at("dir/x.txt"), "420:in a folder");
  EXPECT_EQ(saved.at("gone.txt"), "420:gone");
  EXPECT_EQ(saved.count("missing.txt"), 0u);
  EXPECT_EQ(saved.count("journal.txt"), 0u);

  // The same plan again: the backup now holds this run's replaced copies.
  const std::vector<PlanEntry> again = {put("a.txt", "newer a")};
  ASSERT_TRUE(apply_update(root.string(), again, backup.string(), &err)) << err;
  EXPECT_EQ(tree_of(backup).at("a.txt"), "420:new a");
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:newer a");
}

TEST_F(ApplyFolder, FailuresLeaveTheInstallAsItWas) {
  struct Case {
    const char* name;
    std::vector<PlanEntry> plan;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a path out of the root", {put("a.txt", "x"), put("../evil", "x")}, "a path outside the game: ../evil"},
      {"no download", {put("a.txt", "x"), {PLAN_PUT, "b.txt", (files / "none").string(), false}},
       "no downloaded file for b.txt: No such file or directory"},
      {"third entry under a file", {put("a.txt", "x"), del("gone.txt"), put("blocker/x.bin", "x")},
       "couldn't put in place blocker/x.bin: Not a directory"},
  };
  for (const Case& c : cases) {
    const auto before = tree_of(root);
    std::string err;
    EXPECT_FALSE(apply_update(root.string(), c.plan, backup.string(), &err)) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(tree_of(root), before) << c.name;
    EXPECT_FALSE(fs::exists(backup / "journal.txt")) << c.name;
  }
}

TEST_F(ApplyFolder, JournalRollsBackWhatAKilledRunLeft) {
  // As a run killed during its fourth step leaves it: a.txt moved away and
  // replaced, new.txt put onto an empty place, dir/x.txt recorded but never
  // moved, and a last record cut short.
  fs::create_directories(backup);
  fs::rename(root / "a.txt", backup / "a.txt");
  put_file(root / "a.txt", "half new");
  put_file(root / "new.txt", "put");
  put_file(root / "gone.txt.part", "half copied");
  fs::rename(root / "gone.txt", backup / "gone.txt");
  put_file(backup / "journal.txt",
           "put\ta.txt\t1\nput\tnew.txt\t0\ndel\tdir/x.txt\t1\nput\tgone.txt\t1\nput\tbin/ru");
  put_file(root / "bin/run", "old program", true);
  std::map<std::string, std::string> expected = tree_of(root);
  expected.erase("new.txt");
  expected.erase("gone.txt.part");
  expected["a.txt"] = "420:old a";
  expected["gone.txt"] = "420:gone";

  // A journal still locked belongs to an updater at work.
  const int fd = ::open((backup / "journal.txt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_FALSE(journal_rollback(root.string(), backup.string()));
  ::close(fd);

  EXPECT_TRUE(journal_rollback(root.string(), backup.string()));
  EXPECT_EQ(tree_of(root), expected);
  EXPECT_FALSE(fs::exists(backup / "journal.txt"));
  EXPECT_FALSE(journal_rollback(root.string(), backup.string()));
}

// What a power cut leaves follows from the order of the steps: every file
// put in place is synced, and so is every folder under the root that a
// rename or removal changed (and each folder on the way to it), after that
// change and before the journal is removed; the removal itself is synced.
void expect_on_disk_before_the_journal_goes(const std::vector<std::string>& steps, const fs::path& root,
                                            const fs::path& backup) {
  const std::string journal_gone = "remove " + (backup / "journal.txt").string();
  const auto at = [&](const std::string& line, size_t from) {
    return std::find(steps.begin() + static_cast<std::ptrdiff_t>(from), steps.end(), line) - steps.begin();
  };
  const size_t end = static_cast<size_t>(at(journal_gone, 0));
  ASSERT_LT(end, steps.size()) << "the journal is never removed";
  EXPECT_LT(static_cast<size_t>(at("sync " + backup.string(), end)), steps.size()) << "the removal isn't synced";
  const std::string under = root.string() + "/";
  for (size_t i = 0; i < end; ++i) {
    std::istringstream words(steps[i]);
    std::string what, from, to;
    words >> what >> from >> to;
    if (what == "sync") continue;
    if (what == "rename" && to.size() > 5 && from == to + ".part") {
      EXPECT_LT(static_cast<size_t>(at("sync " + to, i)), end) << to << " isn't synced before the journal goes";
    }
    for (const std::string& path : {from, to}) {
      if (path.rfind(under, 0) != 0) continue;
      for (fs::path folder = fs::path(path).parent_path(); folder.string().size() >= root.string().size();
           folder = folder.parent_path()) {
        EXPECT_LT(static_cast<size_t>(at("sync " + folder.string(), i)), end)
            << folder << " isn't synced after " << steps[i];
      }
    }
  }
}

TEST_F(ApplyFolder, PlacedFilesAndFoldersAreOnTheDiskBeforeTheJournalGoes) {
  std::vector<std::string> steps;
  std::string err;
  ASSERT_TRUE(apply_update(root.string(),
                           {put("a.txt", "new a"), del("gone.txt"), put("new/deep/n.txt", "n"),
                            put("bin/run", "new program", true)},
                           backup.string(), &err, &steps))
      << err;
  expect_on_disk_before_the_journal_goes(steps, root, backup);
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.rfind("rename", 0) == 0; }),
            6);

  // A failure's undo, and the rollback of a killed run, settle the same way.
  steps.clear();
  EXPECT_FALSE(apply_update(root.string(), {put("a.txt", "x"), del("gone2.txt"), put("blocker/x.bin", "x")},
                            backup.string(), &err, &steps));
  expect_on_disk_before_the_journal_goes(steps, root, backup);

  steps.clear();
  fs::rename(root / "a.txt", backup / "a.txt");
  put_file(root / "a.txt", "half new");
  put_file(root / "fresh/f.txt", "put");
  put_file(backup / "journal.txt", "put\ta.txt\t1\nput\tfresh/f.txt\t0\n");
  ASSERT_TRUE(journal_rollback(root.string(), backup.string(), &steps));
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:new a");
  expect_on_disk_before_the_journal_goes(steps, root, backup);
}

// The game is started again right after the result is written: the line is
// synced, then the folder's entry for it, so a power cut after the update
// doesn't lose what the game is to show of it.
TEST_F(ApplyFolder, TheResultIsOnTheDiskBeforeTheGameStartsAgain) {
  const fs::path result = base / "work" / "result.txt";
  put_file(result, "QM-UPD-04 an older and much longer result of an earlier run");
  std::vector<std::string> steps;
  ASSERT_TRUE(update_result_write(result.string(), "QM-UPD-03 Quellmar was updated", &steps));
  std::string text;
  EXPECT_TRUE(read_text_file(result.string(), &text));
  EXPECT_EQ(text, "QM-UPD-03 Quellmar was updated\n");
  EXPECT_EQ(steps, (std::vector<std::string>{"sync " + result.string(), "sync " + (base / "work").string()}));

  steps.clear();
  EXPECT_FALSE(update_result_write((base / "nowhere" / "result.txt").string(), "x", &steps));
  EXPECT_TRUE(steps.empty());
}

// The real updater program: the plan's third entry fails three ways, and
// every file under the root must read as before.
TEST_F(ApplyFolder, UpdaterProgramRollsBackInjectedFaults) {
  const std::string program = resource_dir() + "quellmar_updater";
  ASSERT_TRUE(fs::exists(program)) << program;
  struct Case {
    const char* name;
    std::string third;
    test::ChildFaults faults;
    bool killed;
  };
  const std::vector<Case> cases = {
      {"a file where a folder is needed", "blocker/x.bin", {}, false},
      {"a full disk", "big.bin", {65536, true, {}}, false},
      {"killed mid-copy", "big.bin", {65536, false, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = tree_of(root);
    const std::vector<PlanEntry> plan = {put("a.txt", "new a"), del("gone.txt"),
                                         put(c.third, std::string(200000, 'b')), put("z.txt", "z")};
    ASSERT_TRUE(plan_write((base / "plan.txt").string(), plan));
    const fs::path result = base / "result.txt";
    fs::remove(result);
    const int status = test::run_program(program,
                                         {"--root", root.string(), "--plan", (base / "plan.txt").string(), "--backup",
                                          backup.string(), "--wait", std::to_string(test::gone_pid()), "--result",
                                          result.string(), "--relaunch", "/bin/true"},
                                         c.faults);
    if (c.killed) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
      EXPECT_TRUE(fs::exists(backup / "journal.txt"));
      EXPECT_FALSE(fs::exists(result));
      EXPECT_TRUE(journal_rollback(root.string(), backup.string()));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      std::string text;
      EXPECT_TRUE(read_text_file(result.string(), &text));
      EXPECT_EQ(text.rfind("QM-UPD-04 couldn't put in place " + c.third + ": ", 0), 0u) << text;
    }
    EXPECT_EQ(tree_of(root), before);
    EXPECT_FALSE(fs::exists(backup / "journal.txt"));
  }
}

}  // namespace
}  // namespace qm::apply_update_test
