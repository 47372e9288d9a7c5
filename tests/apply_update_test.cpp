// Putting an update plan in place: in-process for the plan's cases, and the
// real updater program under injected faults (a blocked folder, a full disk,
// a kill mid-copy, a kill before any of its changes of the disk, an install
// on a file system of its own), after each of which the install holds one
// release whole and a game that starts.
#include "online/apply_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "core/file_open.h"
#include "core/platform.h"
#include "online/updater.h"
#include "tests/release_fixtures.h"
#include "tests/update_fixtures.h"

namespace qm::apply_update_test {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::tree_of;
using test::tree_put;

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
  }
  void TearDown() override { fs::remove_all(base); }

  PlanEntry put(const std::string& path, const std::string& bytes, bool exec = false) {
    const fs::path source = files / std::to_string(sources_++);
    put_file(source, bytes);
    return {PLAN_PUT, path, source.string(), exec};
  }
  static PlanEntry del(const std::string& path) { return {PLAN_DEL, path, "", false}; }
  // A put whose source is named, as the game names it, by the SHA-512 of
  // `checked` but holds `now`.
  PlanEntry changed_download(const std::string& path, const std::string& checked, const std::string& now) {
    const fs::path source = files / test::sha512_hex_of(checked);
    put_file(source, now);
    return {PLAN_PUT, path, source.string(), false};
  }

  // A plan over the whole fixture, from 1.0 to 1.1: the program replaced, a
  // file and a data file (damaged in this install) replaced, one put where
  // nothing stood, a folder made for it, one deleted, one deleted whose
  // folder it empties, and the release file last; written as plan.txt.
  // *after is the install it leaves.
  std::vector<PlanEntry> release_plan(std::map<std::string, std::string>* after) {
    put_file(root / "quellmar", "#!/bin/sh\nexit 0\n", true);
    put_file(root / "release.json", "{\"version\":\"1.0\"}");
    put_file(root / "data/d.bin", "d of 1.0, damaged");
    put_file(root / "publisher/notes-1.0.txt", "notes of 1.0");
    const std::string program = "#!/bin/sh\nexit 1\n";
    const std::vector<PlanEntry> plan = {put("quellmar", program, true),   put("a.txt", "new a"),
                                         put("data/d.bin", "d of 1.1"),      put("new/deep/n.txt", "n"),
                                         del("gone.txt"),                    del("publisher/notes-1.0.txt"),
                                         put("release.json", "{\"version\":\"1.1\"}")};
    EXPECT_TRUE(test::plan_save((base / "plan.txt").string(), plan));
    *after = tree_of(root);
    (*after)["quellmar"] = "493:" + program;
    (*after)["a.txt"] = "420:new a";
    (*after)["data/d.bin"] = "420:d of 1.1";
    (*after)["new"] = "d";
    (*after)["new/deep"] = "d";
    (*after)["new/deep/n.txt"] = "420:n";
    (*after)["release.json"] = "420:{\"version\":\"1.1\"}";
    after->erase("gone.txt");
    after->erase("publisher");
    after->erase("publisher/notes-1.0.txt");
    return plan;
  }

  // An updater program on base's plan.txt, as the game starts it: with
  // kill_before >= 0 the tests' own build, which ends itself right before
  // that change of the disk; else the one the game ships, given env.
  pid_t updater_start(const fs::path& at_root, const fs::path& at_backup, int64_t kill_before = -1,
                      const fs::path& result = fs::path(), const test::ChildFaults& env = {}) {
    const std::string program = resource_dir() + (kill_before >= 0 ? "qm_updater_killable" : "quellmar_updater");
    EXPECT_TRUE(fs::exists(program)) << program;
    test::ChildFaults faults = env;
    if (kill_before >= 0) faults.env.push_back({"QM_UPDATER_KILL_BEFORE", std::to_string(kill_before)});
    return test::program_start(program,
                               {"--root", at_root.string(), "--plan", (base / "plan.txt").string(), "--backup",
                                at_backup.string(), "--wait", std::to_string(gone_), "--result",
                                (result.empty() ? base / "result.txt" : result).string(), "--relaunch", "/bin/true"},
                               faults);
  }
  int updater_run(const fs::path& at_root, const fs::path& at_backup, int64_t kill_before = -1,
                  const fs::path& result = fs::path(), const test::ChildFaults& env = {}) {
    return test::program_wait(updater_start(at_root, at_backup, kill_before, result, env));
  }

  int sources_ = 0;
  // One process that is gone serves every run: a fork of this process costs
  // more than a run of the updater.
  uint64_t gone_ = test::gone_pid();
};

using test::journal_new_line;

// The tree without the backup kept in the install.
std::map<std::string, std::string> install_of(const fs::path& at) {
  std::map<std::string, std::string> tree = tree_of(at);
  std::erase_if(tree, [](const auto& e) { return e.first.rfind(UPDATE_BACKUP_NAME, 0) == 0; });
  return tree;
}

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

  // Again before a start cleared that backup: this run keeps its replaced
  // copies in a folder of its own, the install's, and the first one's stay.
  const std::vector<PlanEntry> again = {put("a.txt", "newer a")};
  ASSERT_TRUE(apply_update(root.string(), again, backup.string(), &err)) << err;
  EXPECT_EQ(tree_of(backup), saved);
  EXPECT_EQ(tree_of(root / UPDATE_BACKUP_NAME).at("a.txt"), "420:new a");
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:newer a");
}

// A folder that stands at the backup's name before the update (the player's,
// holding a file named as one the update replaces) is never taken for the
// update's backup: nothing in it changes, and the old files are kept in a
// folder the update makes in the install, from which a failed update puts
// them back. Where one stands there too, the update is refused in one line
// and nothing changes.
TEST_F(ApplyFolder, AFolderStandingAtTheBackupsNameIsNeverTaken) {
  const fs::path near = root / UPDATE_BACKUP_NAME;
  struct Case {
    const char* name;
    bool fails;        // at the last rename, and goes back
    bool near_stands;  // a folder stands in the install at its backup's name too
    std::string err;
  };
  const Case cases[] = {
      {"an update", false, false, ""},
      {"an update that goes back", true, false, "couldn't put in place a.txt: Operation not permitted"},
      {"both names taken", false, true,
       near.string() + " stands already, and an update keeps what it replaces only in a folder it makes, so nothing "
                       "was updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::remove_all(backup);
    put_file(root / "a.txt", "old a");
    put_file(root / "gone.txt", "gone");
    put_file(backup / "a.txt", "the player's a");
    put_file(backup / "gone.txt", "the player's gone");
    put_file(backup / "notes.txt", "the player's notes");
    if (c.near_stands) put_file(near / "a.txt", "the player's a in the install");
    const auto theirs = tree_of(backup);
    const auto before = tree_of(root);
    UpdateWatch watch;
    watch.fail_rename = c.fails ? (root / "a.txt").string() : "";
    std::string err;
    EXPECT_EQ(apply_update(root.string(), {del("gone.txt"), put("a.txt", "new a")}, backup.string(), &err, &watch),
              c.err.empty());
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(tree_of(backup), theirs);
    if (c.near_stands) {
      EXPECT_EQ(tree_of(root), before);
    } else if (c.fails) {
      EXPECT_EQ(install_of(root), before);
    } else {
      const auto after = install_of(root);
      EXPECT_EQ(after.at("a.txt"), "420:new a");
      EXPECT_EQ(after.count("gone.txt"), 0u);
      const auto kept = tree_of(near);
      EXPECT_EQ(kept.at("a.txt"), "420:old a");
      EXPECT_EQ(kept.at("gone.txt"), "420:gone");
    }
  }
}

// A link at the backup's name (a player's, to a folder of their own) is
// never followed: the old files would be kept where it leads, over the
// player's files at their names. It stays as the player put it, and the
// backup is a folder of the update's own in the install.
TEST_F(ApplyFolder, TheBackupIsNeverKeptThroughALink) {
  const fs::path elsewhere = base / "elsewhere";
  put_file(elsewhere / "a.txt", "the player's a");
  put_file(elsewhere / "notes.txt", "the player's notes");
  const auto before = tree_of(elsewhere);
  const fs::path link = base / "linked_backup";
  fs::create_symlink(elsewhere, link);
  std::string err;
  ASSERT_TRUE(apply_update(root.string(), {put("a.txt", "new a")}, link.string(), &err)) << err;
  EXPECT_EQ(tree_of(elsewhere), before);
  EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
  EXPECT_EQ(tree_of(root / UPDATE_BACKUP_NAME).at("a.txt"), "420:old a");
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:new a");
}

// A start stopped while it keeps the work folder's lock (a debugger, a
// terminal's Ctrl+Z) holds no update for good: without the lock that start
// could take the backup for a spare one once it goes on, so the update is
// given up, the install as it was.
TEST_F(ApplyFolder, AStartKeepingTheWorkLockHoldsNoUpdateForGood) {
  const int held = ::open((base / UPDATE_LOCK_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  UpdateWatch watch;
  watch.lock_wait_ms = 50;
  const auto before = tree_of(root);
  std::string err;
  EXPECT_FALSE(apply_update(root.string(), {put("a.txt", "new a")}, backup.string(), &err, &watch));
  EXPECT_EQ(err, "another copy of Quellmar keeps " + (base / UPDATE_LOCK_NAME).string() +
                     " and doesn't let it go (stopped?), so nothing was updated");
  EXPECT_EQ(tree_of(root), before);
  EXPECT_FALSE(fs::exists(backup / "journal.txt"));
  EXPECT_EQ(watch.changes, 0);
  // Let go, the same update goes in.
  ::close(held);
  ASSERT_TRUE(apply_update(root.string(), {put("a.txt", "new a")}, backup.string(), &err, &watch)) << err;
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:new a");
}

// Another run's journal in the same backup, held for good (a run stopped
// midway), holds this update a while only: it is given up, the install and
// the other's record as they were.
TEST_F(ApplyFolder, AJournalHeldForGoodHoldsNoUpdateForGood) {
  const fs::path journal = backup / "journal.txt";
  test::backup_mark(backup);
  put_file(journal, journal_owner_text(root.string()));
  const int held = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  UpdateWatch watch;
  watch.journal_wait_ms = 50;
  const auto before = tree_of(root);
  std::string err;
  EXPECT_FALSE(apply_update(root.string(), {put("a.txt", "new a")}, backup.string(), &err, &watch));
  EXPECT_EQ(err, "another update keeps " + journal.string() + " and doesn't let it go (stopped?), so nothing was updated");
  EXPECT_EQ(tree_of(root), before);
  std::string record;
  EXPECT_TRUE(read_text_file(journal.string(), &record));
  EXPECT_EQ(record, journal_owner_text(root.string()));
  ::close(held);
}

// What a player (or another program) may do in the moment between a look at
// a name and an act on it: the folder at `at` moved aside (where `aside` is
// given) and a link to `to` put at its name. Run once, as the hook before a
// change of the disk.
struct NameSwap {
  std::string at;
  std::string aside;
  std::string to;
};
NameSwap name_swap_planned;
void name_swap() {
  const NameSwap& s = name_swap_planned;
  if (!s.aside.empty()) ::rename(s.at.c_str(), s.aside.c_str());
  if (::symlink(s.to.c_str(), s.at.c_str()) != 0) ::_exit(3);
}

// The backup folder an update makes, and the one whose journal a start
// ends, are worked on as the folder that was opened, never by the name
// again: a link put at the name right at the first change (as the backup
// is made; as the journal goes or is kept as unreadable; as the first file
// goes back) leads nothing of the update to or from the folder it leads to.
TEST_F(ApplyFolder, ALinkPutAtTheBackupsNameMeanwhileTakesNothingThere) {
  const fs::path elsewhere = base / "elsewhere";
  const fs::path aside = base / "aside";
  const std::string owner = journal_owner_text(root.string());
  struct Case {
    const char* name;
    std::string journal;  // empty: none, the update makes its backup
    JournalEnd end;
    const char* a_after;  // what the install's a.txt holds after
  };
  const Case cases[] = {
      {"an update making its backup", "", JOURNAL_NONE, "420:new a"},
      {"a journal cut before it began", owner + test::journal_new_line("a.txt", "new a"), JOURNAL_PUT_BACK,
       "420:old a"},
      {"a journal that can't be read", owner + "what no updater writes\n", JOURNAL_UNREADABLE, "420:old a"},
      {"a journal whose file goes back",
       owner + test::journal_new_line("a.txt", "new a") + test::journal_new_line("b.txt", "new b") +
           "begin\nput\ta.txt\t1\n",
       JOURNAL_PUT_BACK, "420:old a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : {backup, elsewhere, aside}) fs::remove_all(p);
    put_file(elsewhere / "journal.txt", "the player's journal");
    put_file(elsewhere / "a.txt", "the player's a");
    const auto before = tree_of(elsewhere);
    UpdateWatch watch;
    watch.kill = name_swap;
    watch.kill_before = 0;
    if (c.journal.empty()) {
      name_swap_planned = {backup.string(), "", elsewhere.string()};
      std::string err;
      ASSERT_TRUE(apply_update(root.string(), {put("a.txt", "new a")}, backup.string(), &err, &watch)) << err;
      EXPECT_EQ(fs::symlink_status(backup).type(), fs::file_type::symlink);
      EXPECT_EQ(tree_of(root / UPDATE_BACKUP_NAME).at("a.txt"), "420:old a");
    } else {
      put_file(backup / "journal.txt", c.journal);
      put_file(backup / "a.txt", "old a");
      put_file(root / "a.txt", c.journal.find("begin") != std::string::npos ? "new a" : "old a");
      name_swap_planned = {backup.string(), aside.string(), elsewhere.string()};
      EXPECT_EQ(journal_rollback(root.string(), backup.string(), &watch), c.end);
      EXPECT_FALSE(fs::exists(aside / "journal.txt"));
    }
    EXPECT_EQ(tree_of(root).at("a.txt"), c.a_after);
    EXPECT_EQ(tree_of(elsewhere), before);
  }
}

// name_swap inside a backup that may not be made yet: nothing happens until
// the folder holding the name stands, and a link that can't be put is left.
void name_swap_inside() {
  const NameSwap& s = name_swap_planned;
  if (!fs::is_directory(fs::path(s.at).parent_path())) return;
  ::rename(s.at.c_str(), s.aside.c_str());
  ::symlink(s.to.c_str(), s.at.c_str());
}

// The folders inside the backup are opened one from another as the update
// keeps its old files and a start puts them back, and worked on from there:
// a link put at one of them (the folder moved aside) right before any one
// change takes nothing in or out of where it leads, and the install ends as
// one release. One that stood there before a start hides the kept file: the
// record stays, and nothing is taken through the link.
TEST_F(ApplyFolder, ALinkPutAtAFolderInsideTheBackupTakesNothingThere) {
  const fs::path elsewhere = base / "elsewhere";
  const fs::path aside = base / "aside";
  const auto old_release = tree_of(root);
  auto new_release = old_release;
  new_release["dir/x.txt"] = "420:new x";
  new_release["a.txt"] = "420:new a";
  const std::vector<PlanEntry> plan = {put("dir/x.txt", "new x"), put("a.txt", "new a")};
  struct Case {
    const char* name;
    bool start;   // a start's way back, else an update
    bool fails;   // the update fails at its last rename, and goes back
    bool linked;  // the link stands there before anything runs
    JournalEnd end;
  };
  const Case cases[] = {
      {"an update", false, false, false, JOURNAL_NONE},
      {"an update that goes back", false, true, false, JOURNAL_NONE},
      {"a start's way back", true, false, false, JOURNAL_PUT_BACK},
      {"a start's way back past a link", true, false, true, JOURNAL_PUT_BACK_FAILED},
  };
  for (const Case& c : cases) {
    // Each change of the run in turn, until the run makes no more.
    for (int64_t k = 0;; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", swapped before change " + std::to_string(k));
      for (const fs::path& p : {root, backup, elsewhere, aside}) fs::remove_all(p);
      tree_put(root, old_release);
      put_file(elsewhere / "x.txt", "the player's x");
      const auto players = tree_of(elsewhere);
      name_swap_planned = {(backup / "dir").string(), aside.string(), elsewhere.string()};
      UpdateWatch watch;
      watch.kill = name_swap_inside;
      watch.kill_before = c.linked ? -1 : k;
      auto expected = c.start || c.fails ? old_release : new_release;
      if (c.start) {
        put_file(backup / "journal.txt", journal_owner_text(root.string()) + journal_new_line("dir/x.txt", "new x") +
                                             journal_new_line("a.txt", "new a") + "begin\nput\tdir/x.txt\t1\n");
        put_file(backup / "dir/x.txt", "in a folder");
        put_file(root / "dir/x.txt", "new x");
        if (c.linked) {
          name_swap_inside();
          expected["dir/x.txt"] = "420:new x";
        }
        EXPECT_EQ(journal_rollback(root.string(), backup.string(), &watch), c.end);
      } else {
        watch.fail_rename = c.fails ? (root / "a.txt").string() : "";
        std::string err;
        EXPECT_EQ(apply_update(root.string(), plan, backup.string(), &err, &watch), !c.fails) << err;
      }
      EXPECT_EQ(install_of(root), expected);
      EXPECT_EQ(tree_of(elsewhere), players);
      if (c.linked || watch.changes <= k) break;
    }
  }
}

TEST_F(ApplyFolder, FailuresLeaveTheInstallAsItWas) {
  struct Case {
    const char* name;
    std::vector<PlanEntry> plan;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a path out of the root", {put("a.txt", "x"), put("../evil", "x")}, "a path outside the game: ../evil"},
      // The updater's own name beside a.txt: a put of a.txt would take it.
      {"a put at a put's temporary", {put("a.txt.part", "x"), put("a.txt", "x")},
       "a.txt.part is a name the updater keeps for its own files, so nothing was updated"},
      {"no download", {put("a.txt", "x"), {PLAN_PUT, "b.txt", (files / "none").string(), false}},
       "no downloaded file for b.txt: No such file or directory"},
      {"third entry under a file", {put("a.txt", "x"), del("gone.txt"), put("blocker/x.bin", "x")},
       "couldn't put in place blocker/x.bin: Not a directory"},
      {"a download changed since its check", {put("a.txt", "x"), changed_download("b.txt", "b of 1.1", "b of 1.0")},
       "the download for b.txt changed since it was checked"},
      // The second put would keep the first one's file as the old one.
      {"the release file put twice", {put("release.json", "1.1"), put("a.txt", "x"), put("release.json", "1.2")},
       "a path named twice in the plan: release.json"},
      {"a path put and deleted", {put("a.txt", "x"), del("a.txt")}, "a path named twice in the plan: a.txt"},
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

// No plan puts or deletes a path any part of which is a name the updater
// makes for itself: refused in one line before anything changes, the
// look-alikes put in place.
TEST_F(ApplyFolder, APlanAtAnUpdatersNameChangesNothing) {
  for (const test::ReservedPath& r : test::release_reserved_paths()) {
    SCOPED_TRACE(r.path);
    fs::remove_all(backup);
    const auto before = tree_of(root);
    const bool ok = r.refused == nullptr;
    for (const PlanEntry& e : {put(r.path, "x"), del(r.path)}) {
      fs::remove_all(backup);
      std::string err;
      EXPECT_EQ(apply_update(root.string(), {put("a.txt", "new a"), e}, backup.string(), &err), ok) << err;
      EXPECT_EQ(err, ok ? "" : std::string(r.path) + " is a name the updater keeps for its own files, so nothing "
                                                      "was updated");
      if (!ok) {
        EXPECT_EQ(tree_of(root), before);
      }
      fs::remove_all(root);
      tree_put(root, before);
    }
  }
}

// What a player may leave at a name the update uses in the game's folder:
// a link or a fifo at a put's temporary beside its file, a link at a folder
// a put or a delete goes into. Nothing is written where a link leads, no
// fifo is waited on, and a folder reached through a link is no update's:
// the update is refused there, the install as it was.
TEST_F(ApplyFolder, WhatAPlayerLeftInTheFolderTakesNothingOutsideIt) {
  const fs::path elsewhere = base / "elsewhere";
  struct Case {
    const char* name;
    enum { PART_LINK, PART_FIFO, PART_FOLDER, FOLDER_LINK } left;
    std::string err;  // empty: the update goes in
  };
  const Case cases[] = {
      {"a link at a put's temporary", Case::PART_LINK, ""},
      {"a fifo at a put's temporary", Case::PART_FIFO, ""},
      // Never the update's, which makes only a file there: it stays whole.
      {"a folder at a put's temporary", Case::PART_FOLDER, "couldn't put in place a.txt: File exists"},
      {"a link at a folder of the plan", Case::FOLDER_LINK,
       (root / "dir").string() + " is a link: the update puts no file through it, so nothing was updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::remove_all(backup);
    fs::remove_all(elsewhere);
    put_file(root / "a.txt", "old a");
    put_file(elsewhere / "x.txt", "the player's x");
    put_file(elsewhere / "a.txt.part", "the player's part");
    const auto theirs = tree_of(elsewhere);
    const fs::path part = root / "a.txt.part";
    if (c.left == Case::PART_LINK) fs::create_symlink(elsewhere / "a.txt.part", part);
    // The fifo has a reader all along, so that an update opening it to
    // write never waits: what it wrote there, and the fifo renamed to a.txt,
    // show that it was opened.
    int reader = -1;
    if (c.left == Case::PART_FIFO) {
      ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
      reader = ::open(part.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    }
    if (c.left == Case::FOLDER_LINK) fs::create_symlink(elsewhere, root / "dir");
    if (c.left == Case::PART_FOLDER) put_file(part / "notes.txt", "the player's notes");
    // Read only for the folder: a read of the fifo would wait on it.
    const auto before = c.left == Case::PART_FOLDER ? tree_of(root) : std::map<std::string, std::string>();
    const std::vector<PlanEntry> plan = {put("a.txt", "new a"), put("dir/x.txt", "new x"), del("dir/y.txt")};
    std::string err;
    const bool applied = apply_update(root.string(), plan, backup.string(), &err);
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the update wrote into the fifo";
      ::close(reader);
    }
    EXPECT_EQ(tree_of(elsewhere), theirs);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(applied, c.err.empty());
    // Read only where a regular file stands: a fifo put at a.txt would hold the read.
    const auto text_at = [](const fs::path& path) {
      std::string text = "not a file";
      if (fs::symlink_status(path).type() == fs::file_type::regular) (void)file_read_regular(path.string(), &text);
      return text;
    };
    EXPECT_EQ(text_at(root / "a.txt"), c.err.empty() ? "new a" : "old a");
    if (c.err.empty()) {
      EXPECT_EQ(text_at(root / "dir/x.txt"), "new x");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)) && c.err.empty());
    if (c.left == Case::PART_FOLDER) {
      EXPECT_EQ(tree_of(root), before);
    }
    EXPECT_FALSE(fs::exists(backup / "journal.txt"));
  }
}

TEST_F(ApplyFolder, JournalRollsBackWhatAKilledRunLeft) {
  // As a run killed during its fifth step leaves it: a.txt replaced (the old
  // one kept), new.txt put onto an empty place, dir/x.txt recorded but never
  // moved, gone.txt moved away with its new copy not yet in place, and a last
  // record cut short.
  const auto killed_run = [&] {
    fs::create_directories(backup);
    fs::create_hard_link(root / "a.txt", backup / "a.txt");
    put_file(root / "a.txt.part", "new a");
    fs::rename(root / "a.txt.part", root / "a.txt");
    put_file(root / "new.txt", "put");
    put_file(root / "gone.txt.part", "new gone");
    fs::rename(root / "gone.txt", backup / "gone.txt");
    put_file(backup / "journal.txt", journal_owner_text(root.string()) + journal_new_line("a.txt", "new a") +
                                         journal_new_line("new.txt", "put") + "gone\tdir/x.txt\n" + journal_new_line("gone.txt", "new gone") +
                                         journal_new_line("bin/run", "newer", true) +
                                         "begin\nput\ta.txt\t1\nput\tnew.txt\t0\ndel\tdir/x.txt\t1\nput\tgone.txt\t1\n"
                                         "put\tbin/ru");
  };
  const auto before = tree_of(root);
  killed_run();

  // A journal still locked belongs to an updater at work.
  const int fd = ::open((backup / "journal.txt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_NONE);
  ::close(fd);

  // In a backup that isn't the install's own, a journal that names another
  // install, or none (as the updater wrote before it named its install), is
  // left whole with its backup.
  std::string killed_journal;
  ASSERT_TRUE(read_text_file((backup / "journal.txt").string(), &killed_journal));
  const std::string owner = journal_owner_text(root.string());
  const std::string plan_and_steps = killed_journal.substr(owner.size());
  const auto broken = tree_of(root);
  const auto kept = tree_of(backup);
  for (const std::string& other : {journal_owner_text(base.string()), std::string()}) {
    put_file(backup / "journal.txt", other + plan_and_steps);
    std::map<std::string, std::string> kept_now = kept;
    kept_now["journal.txt"] = "420:" + other + plan_and_steps;
    EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_NONE) << other;
    EXPECT_EQ(tree_of(root), broken);
    EXPECT_EQ(tree_of(backup), kept_now);
  }
  put_file(backup / "journal.txt", killed_journal);

  // Put back whole: the backup and the folders made for it go too.
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_PUT_BACK);
  EXPECT_EQ(tree_of(root), before);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_NONE);

  // One cut inside its first line did nothing yet, whoever wrote it: in a
  // folder an update made it goes with it, in any other it is no update's.
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made);
    fs::remove_all(backup);
    if (made) test::backup_mark(backup);
    put_file(backup / "journal.txt", owner.substr(0, owner.size() / 2));
    const auto standing = tree_of(backup);
    EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_NONE);
    if (made) {
      EXPECT_FALSE(fs::exists(backup));
    } else {
      EXPECT_EQ(tree_of(backup), standing);
    }
    EXPECT_EQ(tree_of(root), before);
  }
  fs::remove_all(backup);

  // A plan cut short was never acted on: the journal just goes.
  put_file(backup / "journal.txt", journal_owner_text(root.string()) + journal_new_line("a.txt", "new a") + "new\tgone.t");
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_PUT_BACK);
  EXPECT_EQ(tree_of(root), before);
  EXPECT_FALSE(fs::exists(backup));

  // A whole line no updater writes: nothing of the journal is trusted, and
  // nothing is said to be put back. The backup stays as it is, with the
  // journal under another name, whose first line tells whose it is.
  for (const char* bad : {"begin\nput\ta.txt\t1\nnonsense\nput\tnew.txt\t0\n", "no plan\nbegin\n"}) {
    SCOPED_TRACE(bad);
    fs::remove_all(root);
    tree_put(root, before);
    killed_run();
    const auto broken = tree_of(root);
    put_file(backup / "journal.txt", journal_owner_text(root.string()) + journal_new_line("a.txt", "new a") +
                                         journal_new_line("new.txt", "put") + bad);
    const auto kept = tree_of(backup);
    EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_UNREADABLE);
    EXPECT_EQ(tree_of(root), broken);
    std::map<std::string, std::string> kept_after = kept;
    kept_after["journal.unreadable"] = kept_after["journal.txt"];
    kept_after.erase("journal.txt");
    EXPECT_EQ(tree_of(backup), kept_after);
    EXPECT_FALSE(backup_of_another_install(root.string(), backup.string()));
    EXPECT_TRUE(backup_of_another_install(base.string(), backup.string()));
    fs::remove_all(backup);
  }
}

// A put-back that fails at one path (nothing can be renamed onto it)
// names as changed only the paths that went back: the one that failed still
// holds the update's file. The next try puts that one back too.
// A run killed right after its record for a.txt, and a folder at a.txt's
// temporary made since (the player's): the way back clears the update's
// temporaries, and that folder, never one of them, stays whole.
TEST_F(ApplyFolder, TheWayBackLeavesAFolderAtAPutsTemporary) {
  put_file(root / "a.txt.part/notes.txt", "the player's notes");
  const auto before = tree_of(root);
  put_file(backup / "journal.txt",
           journal_owner_text(root.string()) + journal_new_line("a.txt", "new a") + "begin\nput\ta.txt\t0\n");
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_PUT_BACK);
  EXPECT_EQ(tree_of(root), before);
  EXPECT_FALSE(fs::exists(backup / "journal.txt"));
}

TEST_F(ApplyFolder, APathCountsAsChangedOnlyWhereItWentBack) {
  const auto before = tree_of(root);
  // Each old file kept by a second link, as the updater keeps it.
  for (const std::string path : {"a.txt", "bin/run"}) {
    fs::create_directories((backup / path).parent_path());
    fs::create_hard_link(root / path, backup / path);
    fs::remove(root / path);
  }
  put_file(root / "a.txt", "new a");
  put_file(root / "bin/run", "new program", true);
  put_file(root / "new.txt", "put");
  put_file(backup / "journal.txt", journal_owner_text(root.string()) + journal_new_line("bin/run", "new program", true) +
                                       journal_new_line("a.txt", "new a") + journal_new_line("new.txt", "put") +
                                       journal_new_line("release.json", "1.1") +
                                       "begin\nput\tbin/run\t1\nput\ta.txt\t1\nput\tnew.txt\t0\n");
  UpdateWatch watch;
  watch.fail_rename = (root / "bin/run").string();
  std::string err;
  std::vector<std::string> changed;
  EXPECT_EQ(journal_rollback(root.string(), backup.string(), &watch, &err, &changed), JOURNAL_PUT_BACK_FAILED);
  EXPECT_EQ(err, "bin/run: Operation not permitted");
  EXPECT_EQ(changed, (std::vector<std::string>{"new.txt", "a.txt"}));
  EXPECT_EQ(tree_of(root).at("bin/run"), "493:new program");
  changed.clear();
  EXPECT_EQ(journal_rollback(root.string(), backup.string(), nullptr, &err, &changed), JOURNAL_PUT_BACK);
  EXPECT_EQ(changed, std::vector<std::string>{"bin/run"});
  EXPECT_EQ(tree_of(root), before);
}

// Two updaters, of two installs sharing one user folder, in a child each
// that the test holds at one change of the disk: the kill hook, which
// in-process only parks. A pipe from the test lets it go on.
int park_said = -1;  // written to when a child reaches its hook
int park_go = -1;    // read from to go on

void park() {
  const char c = 'p';
  if (::write(park_said, &c, 1) != 1 || ::read(park_go, const_cast<char*>(&c), 1) != 1) ::_exit(3);
}

// Whether process pid has the file with inode `ino` open, as its
// /proc/<pid>/fd shows it: a start that asks for the work folder's lock
// keeps it open while it tries again and again without blocking, which
// /proc/locks doesn't show as a wait.
bool file_open_in(pid_t pid, ino_t ino) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0 && st.st_ino == ino) return true;
  }
  return false;
}

// A child running the update of `at` with `plan`, parked right before its
// change `park_at`: it ends 0 where the update held and its journal was on
// the disk under its name to the end (its removal is noted only then), 2
// where the update held without that, 1 where it failed.
pid_t update_child(const fs::path& at, const std::vector<PlanEntry>& plan, const fs::path& backup, int64_t park_at,
                   int said, int go) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  park_said = said;
  park_go = go;
  UpdateWatch watch;
  watch.kill = park;
  watch.kill_before = park_at;
  std::string err;
  if (!apply_update(at.string(), plan, backup.string(), &err, &watch)) ::_exit(1);
  // In the backup asked for, or in the install's own where that stood already.
  const std::string removed = "remove " + (backup / "journal.txt").string();
  const std::string removed_near = "remove " + (at / UPDATE_BACKUP_NAME / "journal.txt").string();
  ::_exit(std::any_of(watch.steps.begin(), watch.steps.end(),
                      [&](const std::string& step) { return step == removed || step == removed_near; })
              ? 0
              : 2);
}

// Both updaters pick the shared backup before either has made it; one makes
// it and starts its journal while the other finds the folder standing. The
// other never takes it: it waits for the first's journal rather than cut its
// record short, and once the first has ended and removed it, keeps its old
// files and its own record in a folder it makes in its install, so that
// either killed at any moment leaves its start a record to put it back by,
// and no backup holds what another update kept.
TEST_F(ApplyFolder, TwoUpdatersPickingOneBackupAtOnceKeepEachItsRecord) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd to see a lock wait by";
  const fs::path other = base / "other";
  put_file(other / "a.txt", "old a of the other");
  const std::vector<PlanEntry> plan = {put("a.txt", "new a")};
  const std::vector<PlanEntry> other_plan = {put("a.txt", "new a of the other")};
  int said[2];
  int go_first[2];
  int go_second[2];
  ASSERT_EQ(::pipe(said), 0);
  ASSERT_EQ(::pipe(go_first), 0);
  ASSERT_EQ(::pipe(go_second), 0);
  char c = 0;
  // The second, held right before it makes the backup it picked.
  const pid_t second = update_child(other, other_plan, backup, 0, said[1], go_second[0]);
  ASSERT_EQ(::read(said[0], &c, 1), 1);
  // The first, held once its journal is started (after its backup's mkdir,
  // mark and rename, the journal's open and its plan).
  const pid_t first = update_child(root, plan, backup, 5, said[1], go_first[0]);
  ASSERT_EQ(::read(said[0], &c, 1), 1);
  const fs::path journal = backup / "journal.txt";
  struct stat at {};
  ASSERT_EQ(::stat(journal.c_str(), &at), 0);
  ASSERT_EQ(::write(go_second[1], "g", 1), 1);
  // The second waits for the first's lock (or, astray, has ended).
  bool waits = false;
  for (int i = 0; i < 3000 && !waits; ++i) {
    waits = file_open_in(second, at.st_ino);
    if (!waits) ::usleep(10'000);
  }
  EXPECT_TRUE(waits) << "the second updater never waited for the journal's lock";
  std::string record;
  EXPECT_TRUE(read_text_file(journal.string(), &record));
  EXPECT_TRUE(record.starts_with(journal_owner_text(root.string()))) << "the first's journal: \"" << record << "\"";
  ASSERT_EQ(::write(go_first[1], "g", 1), 1);
  const int first_status = test::program_wait(first);
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << first_status;
  const int second_status = test::program_wait(second);
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0)
      << second_status << " (exit 2: its journal was not on the disk under its name)";
  for (const int fd : {said[0], said[1], go_first[0], go_first[1], go_second[0], go_second[1]}) ::close(fd);
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:new a");
  EXPECT_EQ(install_of(other).at("a.txt"), "420:new a of the other");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(tree_of(backup).at("a.txt"), "420:old a");
  EXPECT_EQ(tree_of(other / UPDATE_BACKUP_NAME).at("a.txt"), "420:old a of the other");
}

// The release paths the steps of a run changed, in order: a put's rename
// into place, or a path moved away into the backup (a delete, a folder), or
// on the way back a file put back or removed. Nothing else in the root
// changes what a path holds.
std::vector<std::string> changes_at(const std::vector<std::string>& steps, const fs::path& root,
                                    const fs::path& backup) {
  const std::string under = root.string() + "/";
  const std::string in_backup = backup.string() + "/";
  std::vector<std::string> paths;
  for (const std::string& step : steps) {
    std::istringstream words(step);
    std::string what, from, to;
    words >> what >> from >> to;
    if (what == "rename" && to.rfind(under, 0) == 0 && !to.ends_with(".part")) {
      paths.push_back(to.substr(under.size()));
    } else if ((what == "rename" || what == "remove") && from.rfind(under, 0) == 0 && !from.ends_with(".part") &&
               (what == "remove" || to.rfind(in_backup, 0) == 0)) {
      paths.push_back(from.substr(under.size()));
    }
  }
  return paths;
}

// A start of the game clears the backups that hold no journal (updates that
// ended) under the work folder's lock, which an updater program shares from
// picking its backup until its journal stands there. Here an updater is held
// in that moment, the backup made and no journal in it yet: the start waits
// for it rather than taking the backup from under it, and then leaves the
// backup, its journal there now, to the update.
TEST_F(ApplyFolder, AStartClearingBackupsNeverTakesOneWhoseJournalIsBeingMade) {
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd to see a lock wait by";
  const fs::path work = base / "work";
  const fs::path kept = work / "backup";
  put_file(root / "release.json", "{\"channel\":\"live\",\"version\":\"1.0\",\"build\":100,\"platform\":"
                                  "\"linux-x64\",\"paths\":[\"a.txt\",\"release.json\"]}");
  // A result to show: the start clears the backups after it.
  put_file(work / "result.txt", std::string(UPDATE_DONE_TEXT) + "\n");
  int said[2];
  int go[2];
  ASSERT_EQ(::pipe(said), 0);
  ASSERT_EQ(::pipe(go), 0);
  char c = 0;
  // Ended however the test ends: a parked child waits for good.
  struct Ended {
    pid_t pid = -1;
    ~Ended() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  };
  // Held right before it opens the journal, its backup made.
  Ended updater{update_child(root, {put("a.txt", "new a")}, kept, 3, said[1], go[0])};
  ASSERT_EQ(::read(said[0], &c, 1), 1);
  ASSERT_TRUE(fs::is_directory(kept));
  ASSERT_FALSE(fs::exists(kept / "journal.txt"));
  Ended start{::fork()};
  ASSERT_GE(start.pid, 0);
  if (start.pid == 0) {
    UpdaterSetup setup;
    setup.app_root = root.string();
    setup.release_dir = root.string() + "/";
    setup.work_dir = work.string();
    // Longer than the test: a start that gives up takes nothing either,
    // but here it is seen waiting.
    setup.lock_wait_ms = 3600000;
    Updater u;
    updater_begin(u, setup);
    ::_exit(0);
  }
  int start_status = 0;
  bool start_ended = false;
  bool waits = false;
  for (int i = 0; i < 3000 && !waits && !start_ended; ++i) {
    start_ended = ::waitpid(start.pid, &start_status, WNOHANG) == start.pid;
    struct stat lock_at {};
    waits = ::stat((work / UPDATE_LOCK_NAME).c_str(), &lock_at) == 0 && file_open_in(start.pid, lock_at.st_ino);
    if (!waits && !start_ended) ::usleep(10'000);
  }
  EXPECT_TRUE(waits) << "the start didn't wait for the updater program";
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  if (!start_ended) start_status = test::program_wait(start.pid);
  start.pid = -1;
  const int updater_status = test::program_wait(updater.pid);
  updater.pid = -1;
  for (const int fd : {said[0], said[1], go[0], go[1]}) ::close(fd);
  EXPECT_TRUE(WIFEXITED(start_status) && WEXITSTATUS(start_status) == 0) << start_status;
  EXPECT_TRUE(WIFEXITED(updater_status) && WEXITSTATUS(updater_status) == 0)
      << updater_status << " (exit 1: it failed; 2: its journal was not on the disk under its name)";
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:new a");
  EXPECT_FALSE(fs::exists(work / "result.txt"));
}

// The install's release file changes last, after every other put and
// delete, in whatever order the plan names it; on the way back it changes
// first. A release.json in a folder is a file like any other.
TEST_F(ApplyFolder, TheReleaseFileGoesInLastAndBackFirst) {
  put_file(root / "release.json", "{\"version\":\"1.0\"}");
  put_file(root / "sub/release.json", "sub of 1.0");
  const auto before = tree_of(root);
  struct Case {
    const char* name;
    std::vector<PlanEntry> plan;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"named first",
       {put("release.json", "1.1"), put("a.txt", "new a"), del("gone.txt"), put("sub/release.json", "sub of 1.1")},
       {"a.txt", "gone.txt", "sub/release.json", "release.json"}},
      {"deleted in the middle",
       {put("a.txt", "new a"), del("release.json"), put("bin/run", "new program", true)},
       {"a.txt", "bin/run", "release.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateWatch watch;
    std::string err;
    ASSERT_TRUE(apply_update(root.string(), c.plan, backup.string(), &err, &watch)) << err;
    EXPECT_EQ(changes_at(watch.steps, root, backup), c.order);
    fs::remove_all(root);
    fs::remove_all(backup);
    tree_put(root, before);

    // Every file in place, then the root's sync fails: all of it goes back,
    // the release file first.
    UpdateWatch failing;
    failing.fail_sync = root.string();
    EXPECT_FALSE(apply_update(root.string(), c.plan, backup.string(), &err, &failing));
    std::vector<std::string> back = changes_at(failing.steps, root, backup);
    ASSERT_GT(back.size(), c.order.size()) << err;
    back.erase(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(c.order.size()));
    std::vector<std::string> reversed(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(back, reversed);
    EXPECT_EQ(tree_of(root), before);
    fs::remove_all(backup);
  }
}

// The real updater program killed right before each of its changes of the
// disk, over a plan in path order, where release.json comes before shaders/
// and ui/ and a delete: wherever the install's release.json is the new one,
// every other path of the plan is the new one too. An install cut short
// keeps the old release's name, and its next check offers the update.
TEST_F(ApplyFolder, AnInstallIsNamedByAReleaseOnlyWhenAllOfItStands) {
  put_file(root / "release.json", "{\"version\":\"1.0\"}");
  put_file(root / "shaders/s.spv", "s of 1.0");
  put_file(root / "ui/menu.txt", "menu of 1.0");
  put_file(root / "zz.txt", "only 1.0 has it");
  const auto before = tree_of(root);
  const std::vector<PlanEntry> plan = {
      put("a.txt", "new a"),         put("bin/run", "new program", true), del("gone.txt"),
      put("release.json", "{\"version\":\"1.1\"}"), put("shaders/s.spv", "s of 1.1"), put("shaders/t.spv", "t of 1.1"),
      put("ui/menu.txt", "menu of 1.1"), del("zz.txt")};
  ASSERT_TRUE(test::plan_save((base / "plan.txt").string(), plan));
  std::map<std::string, std::string> after = before;
  after["a.txt"] = "420:new a";
  after["bin/run"] = "493:new program";
  after.erase("gone.txt");
  after["release.json"] = "420:{\"version\":\"1.1\"}";
  after["shaders/s.spv"] = "420:s of 1.1";
  after["shaders/t.spv"] = "420:t of 1.1";
  after["ui/menu.txt"] = "420:menu of 1.1";
  after.erase("zz.txt");
  const fs::path runs = fs::is_directory("/dev/shm")
                            ? fs::path("/dev/shm") / ("qm_apply_named_" + std::to_string(::getpid()))
                            : base / "named";
  fs::remove_all(runs);
  int64_t named = 0;  // kills after which release.json was the new one
  bool ended = false;
  for (int64_t kill = 0; !ended; ++kill) {
    ASSERT_LT(kill, 500) << "the updater never ends by itself";
    SCOPED_TRACE("killed before change " + std::to_string(kill));
    const fs::path left = runs / std::to_string(kill);
    tree_put(left / "root", before);
    const int status = updater_run(left / "root", left / "backup", kill, left / "result.txt");
    const auto now = install_of(left / "root");
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(now, after);
      ended = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      if (now.count("release.json") && now.at("release.json") == after.at("release.json")) {
        ++named;
        for (const PlanEntry& e : plan) {
          const auto want = after.find(e.path);
          const auto got = now.find(e.path);
          EXPECT_TRUE(want == after.end() ? got == now.end() : got != now.end() && got->second == want->second)
              << e.path << " isn't the new release's under its name";
        }
      }
    }
    fs::remove_all(left);
  }
  EXPECT_GT(named, 0) << "no kill came after release.json was put";
  fs::remove_all(runs);
}

// What a power cut leaves follows from the order of the steps. Each new
// file is on the disk before the rename that puts it in place. Every file
// kept in the backup, and every folder made there, is found by its name
// (its folder synced) before the new file goes over the original, and the
// backup's own name in its parent before anything changes. Every folder
// under the root that a change touched (and each one on the way to it) is
// synced after that change and before the journal is removed; the removal
// itself is synced.
void expect_on_disk_before_the_journal_goes(const std::vector<std::string>& steps, const fs::path& root,
                                            const fs::path& backup, bool journal_made = true) {
  const std::string journal_gone = "remove " + (backup / "journal.txt").string();
  const auto at = [&](const std::string& line, size_t from) {
    return static_cast<size_t>(std::find(steps.begin() + static_cast<std::ptrdiff_t>(from), steps.end(), line) -
                               steps.begin());
  };
  const size_t end = at(journal_gone, 0);
  ASSERT_LT(end, steps.size()) << "the journal is never removed";
  EXPECT_LT(at("sync " + backup.string(), end), steps.size()) << "the removal isn't synced";
  const std::string under = root.string() + "/";
  const std::string in_backup = backup.string() + "/";
  const auto words_of = [&](size_t i, std::string* what, std::string* from, std::string* to) {
    std::istringstream words(steps[i]);
    words >> *what >> *from >> *to;
  };
  // The rename that puts the next new file in place, or the journal's end.
  const auto next_commit = [&](size_t i) {
    for (size_t j = i + 1; j < end; ++j) {
      std::string what, from, to;
      words_of(j, &what, &from, &to);
      if (what == "rename" && from == to + ".part" && to.rfind(under, 0) == 0) return j;
    }
    return end;
  };
  bool root_changed = false;
  for (size_t i = 0; i < end; ++i) {
    std::string what, from, to;
    words_of(i, &what, &from, &to);
    if (what == "sync") continue;
    if (journal_made && !root_changed && (from.rfind(under, 0) == 0 || to.rfind(under, 0) == 0)) {
      root_changed = true;
      EXPECT_LT(at("sync " + backup.parent_path().string(), 0), i) << "the backup's own name isn't synced";
    }
    if (what == "rename" && from == to + ".part") {
      EXPECT_LT(at("sync " + from, 0), i) << from << " isn't on the disk before it is put in place";
    }
    const std::string kept = what == "mkdir" ? from : to;
    if (kept.rfind(in_backup, 0) == 0 && (what == "mkdir" || what == "link" || what == "rename")) {
      const std::string folder = fs::path(kept).parent_path().string();
      EXPECT_LT(at("sync " + folder, i), next_commit(i)) << folder << " isn't synced after " << steps[i];
    }
    for (const std::string& path : {from, to}) {
      if (path.rfind(under, 0) != 0) continue;
      for (fs::path folder = fs::path(path).parent_path(); folder.string().size() >= root.string().size();
           folder = folder.parent_path()) {
        // A folder made and removed again is held by its parent's sync.
        if (!fs::exists(folder)) continue;
        EXPECT_LT(at("sync " + folder.string(), i), end) << folder << " isn't synced after " << steps[i];
      }
    }
  }
}

TEST_F(ApplyFolder, PlacedFilesAndFoldersAreOnTheDiskBeforeTheJournalGoes) {
  fs::remove_all(backup);
  UpdateWatch watch;
  std::string err;
  ASSERT_TRUE(apply_update(root.string(),
                           {put("a.txt", "new a"), del("gone.txt"), put("new/deep/n.txt", "n"),
                            put("bin/run", "new program", true)},
                           backup.string(), &err, &watch))
      << err;
  expect_on_disk_before_the_journal_goes(watch.steps, root, backup);
  const auto count = [&](const char* what) {
    return std::count_if(watch.steps.begin(), watch.steps.end(),
                         [&](const std::string& s) { return s.rfind(what, 0) == 0; });
  };
  // The two replaced files are kept by a second link, the deleted one moves;
  // the backup takes its name once its mark is in it.
  EXPECT_EQ(count("link "), 2);
  EXPECT_EQ(count("rename "), 5);

  // A failure's undo, and the rollback of a killed run, settle the same way.
  fs::remove_all(backup);
  watch = UpdateWatch{};
  EXPECT_FALSE(apply_update(root.string(), {put("a.txt", "x"), del("gone2.txt"), put("blocker/x.bin", "x")},
                            backup.string(), &err, &watch));
  expect_on_disk_before_the_journal_goes(watch.steps, root, backup);

  watch = UpdateWatch{};
  fs::rename(root / "a.txt", backup / "a.txt");
  put_file(root / "a.txt", "newer a");
  put_file(root / "fresh/f.txt", "put");
  put_file(backup / "journal.txt",
           journal_owner_text(root.string()) + journal_new_line("a.txt", "newer a") +
               journal_new_line("fresh/f.txt", "put") +
               journal_new_line("z.txt", "never put") + "begin\nput\ta.txt\t1\nput\tfresh/f.txt\t0\n");
  ASSERT_EQ(journal_rollback(root.string(), backup.string(), &watch), JOURNAL_PUT_BACK);
  EXPECT_EQ(tree_of(root).at("a.txt"), "420:new a");
  EXPECT_EQ(tree_of(root).count("fresh"), 0u);
  expect_on_disk_before_the_journal_goes(watch.steps, root, backup, false);
}

// A delete that leaves its folder empty takes the folder too, and each one
// above that held only it: the old release had nothing else there. A folder
// still holding anything, and an empty one of the player's, stay. Every way
// back (a failure, a start after a kill) makes each folder again with its
// file; a start that keeps the new release removes a folder a kill left
// empty.
TEST_F(ApplyFolder, AFolderTheUpdateEmptiedGoesAndComesBackWithItsFile) {
  put_file(root / "publisher/notes-1.1.txt", "notes of 1.1");
  put_file(root / "deep/er/only.txt", "only");
  put_file(root / "kept/one.txt", "one");
  put_file(root / "kept/two.txt", "two");
  fs::create_directories(root / "mine/empty");
  const auto before = tree_of(root);
  const std::vector<PlanEntry> plan = {put("a.txt", "new a"), del("publisher/notes-1.1.txt"),
                                       del("deep/er/only.txt"), del("kept/one.txt")};
  std::map<std::string, std::string> after = before;
  after["a.txt"] = "420:new a";
  for (const char* gone : {"publisher", "publisher/notes-1.1.txt", "deep", "deep/er", "deep/er/only.txt",
                           "kept/one.txt"}) {
    after.erase(gone);
  }
  std::string err;
  UpdateWatch watch;
  ASSERT_TRUE(apply_update(root.string(), plan, backup.string(), &err, &watch)) << err;
  EXPECT_EQ(tree_of(root), after);
  expect_on_disk_before_the_journal_goes(watch.steps, root, backup);
  fs::remove_all(root);
  fs::remove_all(backup);
  tree_put(root, before);

  std::vector<PlanEntry> failing = plan;
  failing.push_back(put("blocker/x.bin", "x"));
  EXPECT_FALSE(apply_update(root.string(), failing, backup.string(), &err));
  EXPECT_EQ(err, "couldn't put in place blocker/x.bin: Not a directory");
  EXPECT_EQ(tree_of(root), before);
  fs::remove_all(backup);

  // Killed once the delete's file was in the backup, its folder gone or
  // not yet: with a put still to come, the start puts the old release back;
  // with every put in place, it keeps the new one.
  const auto killed = [&](bool folder_gone, const std::string& to_come) {
    fs::remove_all(root);
    fs::remove_all(backup);
    tree_put(root, before);
    fs::create_directories(backup / "publisher");
    fs::create_hard_link(root / "a.txt", backup / "a.txt");
    put_file(root / "a.txt.part", "new a");
    fs::rename(root / "a.txt.part", root / "a.txt");
    fs::rename(root / "publisher/notes-1.1.txt", backup / "publisher/notes-1.1.txt");
    if (folder_gone) fs::remove(root / "publisher");
    put_file(backup / "journal.txt", journal_owner_text(root.string()) + journal_new_line("a.txt", "new a") +
                                         "gone\tpublisher/notes-1.1.txt\n" + to_come +
                                         "begin\nput\ta.txt\t1\ndel\tpublisher/notes-1.1.txt\t1\n");
  };
  killed(true, journal_new_line("z.txt", "never put"));
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_PUT_BACK);
  EXPECT_EQ(tree_of(root), before);
  killed(false, "");
  EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_KEPT_NEW);
  std::map<std::string, std::string> kept_new = before;
  kept_new["a.txt"] = "420:new a";
  kept_new.erase("publisher");
  kept_new.erase("publisher/notes-1.1.txt");
  EXPECT_EQ(tree_of(root), kept_new);
  EXPECT_FALSE(fs::exists(backup));
}

// A folder whose sync failed may lose its entries to a power cut, so the
// journal that can set them right stays for the next start; and a failed
// sync is never noted as done.
TEST_F(ApplyFolder, AFailedSyncKeepsTheJournal) {
  struct Case {
    const char* name;
    std::vector<PlanEntry> plan;
    fs::path fails;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a failure whose way back can't sync the root", {put("a.txt", "x"), del("gone.txt"), put("blocker/x.bin", "x")},
       root, "couldn't put in place blocker/x.bin: Not a directory"},
      {"an update whose folder can't sync", {put("a.txt", "x"), put("bin/run", "new program", true)}, root / "bin",
       "couldn't put in place bin: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = tree_of(root);
    UpdateWatch watch;
    watch.fail_sync = c.fails.string();
    std::string err;
    EXPECT_FALSE(apply_update(root.string(), c.plan, backup.string(), &err, &watch));
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(tree_of(root), before);
    EXPECT_TRUE(fs::exists(backup / "journal.txt"));
    EXPECT_EQ(std::count(watch.steps.begin(), watch.steps.end(), "sync " + c.fails.string()), 0);

    // The next start's rollback under the same fault keeps it too.
    watch = UpdateWatch{};
    watch.fail_sync = c.fails.string();
    EXPECT_EQ(journal_rollback(root.string(), backup.string(), &watch), JOURNAL_PUT_BACK);
    EXPECT_TRUE(fs::exists(backup / "journal.txt"));
    EXPECT_EQ(std::count(watch.steps.begin(), watch.steps.end(), "sync " + c.fails.string()), 0);

    EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_PUT_BACK);
    EXPECT_EQ(tree_of(root), before);
    EXPECT_FALSE(fs::exists(backup / "journal.txt"));
  }
}

// The game is started again right after the result is written: the line is
// synced, then put in place, then the folder's entry for it, so a power cut
// after the update doesn't lose what the game is to show of it.
TEST_F(ApplyFolder, TheResultIsOnTheDiskBeforeTheGameStartsAgain) {
  const fs::path result = base / "work" / "result.txt";
  put_file(result, "QM-UPD-04 an older and much longer result of an earlier run");
  UpdateWatch watch;
  ASSERT_TRUE(update_result_write(result.string(), base.string(), "QM-UPD-03 Quellmar was updated", &watch));
  std::string text;
  EXPECT_TRUE(read_text_file(result.string(), &text));
  EXPECT_EQ(text, "QM-UPD-03 Quellmar was updated\n" + journal_owner_text(base.string()));
  const std::string written = text_file_temp_name(result.string(), 0);
  EXPECT_EQ(watch.steps, (std::vector<std::string>{"sync " + written, "rename " + written + " " + result.string(),
                                                    "sync " + (base / "work").string()}));

  watch = UpdateWatch{};
  EXPECT_FALSE(update_result_write((base / "nowhere" / "result.txt").string(), base.string(), "x", &watch));
  EXPECT_TRUE(watch.steps.empty());
}

// A disk that fills up while the result is written (here a file size limit
// on the real updater program, shorter than any result): the game finds the
// result of the run before whole, or none, never one cut short that it
// would show, and nothing of the write stays beside it.
TEST_F(ApplyFolder, AResultIsReadWholeOrNotAtAll) {
  const fs::path work = base / "work";
  const std::string earlier = "QM-UPD-04 an earlier run's";
  struct Case {
    const char* name;
    bool stood;  // an earlier run's result stands at the name
  };
  const Case cases[] = {{"over an earlier result", true}, {"where none stood", false}};
  std::map<std::string, std::string> after;
  release_plan(&after);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::create_directories(work);
    if (c.stood) put_file(work / "result.txt", earlier);
    test::ChildFaults faults;
    faults.file_size_limit = 40;
    faults.ignore_sigxfsz = true;
    (void)updater_run(root, backup, -1, work / "result.txt", faults);
    if (c.stood) {
      std::string text;
      EXPECT_TRUE(read_text_file((work / "result.txt").string(), &text));
      EXPECT_EQ(text, earlier);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, c.stood ? std::vector<std::string>{"result.txt"} : std::vector<std::string>{});
  }
}

// The user folder is the player's: a fifo at the result's name would hold
// the updater program until something read it, and a link there would have
// it write over wherever that leads. Either makes way for the result, and a
// fifo at the journal's name in the shared backup is passed over, never
// waited on: the update is kept beside the install, as for a backup that
// isn't this install's.
TEST_F(ApplyFolder, AFifoOrALinkInTheWorkFolderHoldsNoUpdaterProgram) {
  const fs::path work = base / "work";
  const fs::path theirs = base / "theirs.txt";
  struct Case {
    const char* name;
    fs::path at;
    bool fifo;
  };
  const Case cases[] = {
      {"a fifo at the result's name", work / "result.txt", true},
      {"a link at the result's name", work / "result.txt", false},
      {"a fifo at the journal's name", work / "backup/journal.txt", true},
  };
  std::map<std::string, std::string> after;
  release_plan(&after);
  const auto before = tree_of(root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    tree_put(root, before);
    fs::remove_all(work);
    fs::create_directories(c.at.parent_path());
    put_file(theirs, "the player's own");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(c.at.c_str(), 0600), 0);
    } else {
      fs::create_symlink(theirs, c.at);
    }
    const int status =
        test::program_wait_within(updater_start(root, work / "backup", -1, work / "result.txt"), 60);
    if (status == -1) {
      ADD_FAILURE() << "still waiting after a minute";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(install_of(root), after);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "result.txt")));
    std::string result;
    EXPECT_TRUE(read_text_file((work / "result.txt").string(), &result));
    EXPECT_EQ(result.rfind(UPDATE_DONE_TEXT, 0), 0u) << result;
    std::string kept;
    EXPECT_TRUE(read_text_file(theirs.string(), &kept));
    EXPECT_EQ(kept, "the player's own");
  }
}

// The real updater program over a folder at a put's temporary beside its
// file (a player's, or a release's that an older maker let through), and
// over a plan that puts a file under such a name: nothing of the folder
// goes, and the update is refused with the install as it was.
TEST_F(ApplyFolder, TheUpdaterProgramLeavesAFolderAtItsNamesWhole) {
  struct Case {
    const char* name;
    bool folder_stands;
    bool plan_puts_there;
    std::string said;
  };
  const Case cases[] = {
      {"a folder at a put's temporary", true, false, "QM-UPD-04 couldn't put in place a.txt: File exists"},
      {"a plan putting a file in it", false, true,
       "QM-UPD-04 a.txt.part/notes.txt is a name the updater keeps for its own files, so nothing was updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::remove_all(backup);
    put_file(root / "a.txt", "old a");
    if (c.folder_stands) put_file(root / "a.txt.part/notes.txt", "the player's notes");
    std::vector<PlanEntry> plan = {put("a.txt", "new a")};
    if (c.plan_puts_there) plan.push_back(put("a.txt.part/notes.txt", "a release's notes"));
    ASSERT_TRUE(test::plan_save((base / "plan.txt").string(), plan));
    const auto before = tree_of(root);
    const int status = updater_run(root, backup);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(install_of(root), before);
    std::string said;
    EXPECT_TRUE(read_text_file((base / "result.txt").string(), &said));
    EXPECT_EQ(said, update_result_text(c.said, UPDATE_CAUSE_INSTALL) + "\n" + journal_owner_text(root.string()));
  }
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
    // The last case's backup, as the game's start clears it.
    fs::remove_all(backup);
    const auto before = tree_of(root);
    const std::vector<PlanEntry> plan = {put("a.txt", "new a"), del("gone.txt"),
                                         put(c.third, std::string(200000, 'b')), put("z.txt", "z")};
    ASSERT_TRUE(test::plan_save((base / "plan.txt").string(), plan));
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
      EXPECT_EQ(journal_rollback(root.string(), backup.string()), JOURNAL_PUT_BACK);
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

// The real updater program ended by SIGKILL right before each of its
// changes of the disk, one run per change until a run ends by itself. At
// every point the program stands at its path, executable, and each path of
// the plan holds a whole file, the old one or the new one. Then the player
// may unpack a release's archive over the folder with tar (1.0 again, the
// 1.1 the update was bringing, or a newer 1.2 whose program is new, whose
// a.txt is 1.1's and whose data file is 1.0's), or not, and the game's next
// start ends the update: every path the archive holds is as it unpacked it
// (with no archive, the old release or the new one is whole), the program
// is executable, and neither the journal nor the backup is left. And the
// updater's next run (its steps, here in-process: a start of the program
// costs a tenth of a second) ends with the new release whole.
TEST_F(ApplyFolder, NoKillLeavesAGameThatCantStart) {
  std::map<std::string, std::string> after;
  const std::vector<PlanEntry> plan = release_plan(&after);
  const auto before = tree_of(root);
  // 1.0's archive holds the data file whole.
  std::map<std::string, std::string> older = before;
  older["data/d.bin"] = "420:d of 1.0";
  std::map<std::string, std::string> newer = older;
  newer.erase("gone.txt");
  newer["quellmar"] = "493:#!/bin/sh\nexit 2\n";
  newer["a.txt"] = after.at("a.txt");
  // Its release.json lists its files, as the maker writes it: what the
  // update added where nothing stood (new/deep/n.txt) isn't among them.
  std::string listed;
  for (const auto& [path, entry] : newer) {
    if (entry != "d" && path != "release.json") listed += "\"" + path + "\",";
  }
  newer["release.json"] = "420:{\"channel\":\"live\",\"version\":\"1.2\",\"build\":120,\"platform\":\"linux-x64\","
                          "\"paths\":[" + listed + "\"release.json\"]}";
  // A kill is the same on any file system; a tmpfs, where there is one,
  // keeps the syncs of these many runs cheap.
  const fs::path runs = fs::is_directory("/dev/shm")
                            ? fs::path("/dev/shm") / ("qm_apply_kills_" + std::to_string(::getpid()))
                            : base / "kills";
  const fs::path install = runs / "install";
  const fs::path work = runs / "backup";
  fs::remove_all(runs);
  struct Archive {
    const char* name;
    const std::map<std::string, std::string>* tree;  // null: nothing unpacked
  };
  const Archive archives[] = {
      {"no archive", nullptr}, {"1.0 unpacked again", &older}, {"1.1 unpacked", &after}, {"1.2 unpacked", &newer}};
  const auto same = [](const std::map<std::string, std::string>& tree, const std::string& path,
                       const std::map<std::string, std::string>& now) {
    const auto want = tree.find(path);
    const auto got = now.find(path);
    return want == tree.end() ? got == now.end() : got != now.end() && got->second == want->second;
  };
  // What each kill left, kept to end it every way below. The runs start a
  // few at a time: most of one is the program's own start.
  constexpr int64_t AT_ONCE = 4;
  int64_t kills = -1;  // the first change the updater never reaches, its count
  for (int64_t first = 0; kills < 0; first += AT_ONCE) {
    ASSERT_LT(first, 500) << "the updater never ends by itself";
    std::vector<pid_t> started;
    for (int64_t kill = first; kill < first + AT_ONCE; ++kill) {
      const fs::path left = runs / "left" / std::to_string(kill);
      tree_put(left / "root", before);
      started.push_back(updater_start(left / "root", left / "backup", kill, left / "result.txt"));
    }
    for (int64_t kill = first; kill < first + AT_ONCE; ++kill) {
      SCOPED_TRACE("killed before change " + std::to_string(kill));
      const fs::path left = runs / "left" / std::to_string(kill);
      const int status = test::program_wait(started[static_cast<size_t>(kill - first)]);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(tree_of(left / "root"), after);
        if (kills < 0) kills = kill;
        continue;
      }
      EXPECT_LT(kills, 0) << "killed after a run that ended by itself";
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      const auto now = tree_of(left / "root");
      EXPECT_EQ(::access((left / "root/quellmar").c_str(), X_OK), 0);
      for (const PlanEntry& e : plan) {
        EXPECT_TRUE(same(before, e.path, now) || same(after, e.path, now)) << e.path << " is neither old nor new";
      }

      // The next run, as the program runs it (the real program's own run is
      // the last one of the loop, and the next test's).
      fs::remove_all(install);
      fs::remove_all(work);
      fs::copy(left / "root", install, fs::copy_options::recursive);
      if (fs::exists(left / "backup")) fs::copy(left / "backup", work, fs::copy_options::recursive);
      test::journal_owner_set(work, install);
      journal_rollback(install.string(), work.string());
      // A backup no journal holds any more is cleared before the next
      // download, as the game's start and its download's start clear it.
      if (!fs::exists(work / "journal.txt")) fs::remove_all(work);
      std::vector<PlanEntry> entries;
      std::string err;
      ASSERT_TRUE(plan_read((base / "plan.txt").string(), &entries));
      EXPECT_TRUE(apply_update(install.string(), entries, work.string(), &err)) << err;
      EXPECT_EQ(tree_of(install), after);
    }
  }
  EXPECT_GT(kills, static_cast<int64_t>(plan.size()));

  for (const Archive& a : archives) {
    SCOPED_TRACE(a.name);
    std::vector<std::string> roots;
    fs::remove_all(runs / "ended");
    for (int64_t kill = 0; kill < kills; ++kill) {
      const fs::path at = runs / "ended" / std::to_string(kill);
      fs::create_directories(at);
      fs::copy(runs / "left" / std::to_string(kill), at, fs::copy_options::recursive);
      roots.push_back(std::to_string(kill) + "/root");
    }
    if (a.tree) {
      ASSERT_TRUE(test::tree_unpack(*a.tree, runs / "ended", roots));
    }
    for (int64_t kill = 0; kill < kills; ++kill) {
      SCOPED_TRACE("killed before change " + std::to_string(kill));
      const fs::path at = runs / "ended" / std::to_string(kill);
      const bool journal = fs::exists(at / "backup/journal.txt");
      test::journal_owner_set(at / "backup", at / "root");
      journal_rollback((at / "root").string(), (at / "backup").string());
      const auto ended = tree_of(at / "root");
      if (!a.tree) {
        EXPECT_TRUE(ended == before || ended == after) << "neither the old release nor the new one";
      } else if (a.tree == &older && journal) {
        // The release the update came from: nothing of the new one stays,
        // and nothing of the backup replaces what was unpacked.
        EXPECT_EQ(ended, older);
      } else {
        for (const auto& [path, entry] : *a.tree) {
          EXPECT_TRUE(same(*a.tree, path, ended)) << path << " isn't as unpacked";
        }
        // Beside what was unpacked, only what the install held before: an
        // update still under way when it was killed leaves nothing of its own.
        for (const auto& [path, entry] : ended) {
          EXPECT_TRUE(!journal || a.tree->count(path) || before.count(path)) << path << " of the update stays";
        }
      }
      EXPECT_EQ(::access((at / "root/quellmar").c_str(), X_OK), 0);
      for (const auto& [path, entry] : ended) EXPECT_FALSE(path.ends_with(".part")) << path;
      EXPECT_FALSE(fs::exists(at / "backup/journal.txt"));
      if (journal) {
        EXPECT_FALSE(fs::exists(at / "backup")) << "the backup stays after the update ended";
      }
    }
  }
  fs::remove_all(runs);
}

// Where no rename takes flags (an NFS home or a FUSE file system says
// EINVAL, a kernel older than the call ENOSYS, a sandbox that doesn't know
// the call EPERM, another system's network volume ENOTSUP), the backup takes its name all
// the same, and still never over anything of the player's: an empty folder of
// theirs at update/backup, which a plain rename would take the place of,
// stays, and the backup is the install's; with one there too, the update is
// refused in one line and nothing changes. Over the real updater program.
// Then a run killed before each of its changes until its journal stands: the
// next run puts the update in, and what the killed one left at a backup's
// name is the update's only with its whole mark (which a start clears), or
// else an empty folder, which stays as the player's would.
TEST_F(ApplyFolder, TheBackupTakesItsNameWhereNoRenameTakesFlags) {
  const fs::path near = root / UPDATE_BACKUP_NAME;
  const fs::path result = base / "result.txt";
  const auto refusing = test::child_without_flagged_renames;
  const auto backup_of = [&](const fs::path& at) {
    EXPECT_TRUE(update_backup_made(at.string())) << at;
    std::string kept;
    EXPECT_TRUE(read_text_file((at / "a.txt").string(), &kept)) << at;
    EXPECT_EQ(kept, "old a");
  };
  struct Case {
    const char* name;
    int refused;  // the errno of a rename given flags
    int players;  // empty folders of the player's: 0, at update/backup, or there and in the install
  };
  const Case cases[] = {
      {"EINVAL", EINVAL, 0},         {"ENOSYS", ENOSYS, 0},
      {"EINVAL, a folder", EINVAL, 1}, {"ENOSYS, a folder", ENOSYS, 1},
      {"EINVAL, two folders", EINVAL, 2}, {"ENOSYS, two folders", ENOSYS, 2},
      {"EPERM", EPERM, 0},           {"ENOTSUP", ENOTSUP, 0},
      {"EPERM, a folder", EPERM, 1}, {"ENOTSUP, a folder", ENOTSUP, 1},
  };
  std::map<std::string, std::string> after;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::remove_all(backup);
    fs::remove(result);
    put_file(root / "a.txt", "old a");
    release_plan(&after);
    if (c.players >= 1) fs::create_directories(backup);
    if (c.players >= 2) fs::create_directories(near);
    const auto before = tree_of(root);
    const int status = updater_run(root, backup, -1, result, refusing(c.refused));
    std::string said;
    EXPECT_TRUE(read_text_file(result.string(), &said));
    if (c.players == 2) {
      EXPECT_EQ(said, update_result_text("QM-UPD-04 " + near.string() + " stands" + UPDATE_BACKUP_TAKEN_END,
                                         UPDATE_CAUSE_BACKUP_TAKEN) +
                          "\n" + journal_owner_text(root.string()));
      EXPECT_EQ(tree_of(root), before);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(said, update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED) + "\n" +
                          journal_owner_text(root.string()));
      EXPECT_EQ(install_of(root), after);
      backup_of(c.players == 0 ? backup : near);
    }
    if (c.players >= 1) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(backup)));
      EXPECT_TRUE(fs::is_empty(backup)) << "the player's folder was taken";
    }
  }

  const test::ChildFaults env = refusing(EINVAL);
  bool stood = false;
  bool saw_unmarked = false;  // a kill left a folder at the name without its whole mark
  bool saw_marked = false;    // ... one with it, before its journal
  for (int64_t kill = 0; !stood; ++kill) {
    SCOPED_TRACE("killed before change " + std::to_string(kill));
    ASSERT_LT(kill, 20) << "the journal never stands";
    fs::remove_all(root);
    fs::remove_all(backup);
    put_file(root / "a.txt", "old a");
    release_plan(&after);
    const auto before = tree_of(root);
    const int killed = updater_run(root, backup, kill, result, env);
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    EXPECT_EQ(tree_of(root), before);
    stood = fs::exists(backup / "journal.txt");
    if (stood) break;
    const bool left = fs::exists(fs::symlink_status(backup));
    const bool marked = update_backup_made(backup.string());
    const auto unmarked = left && !marked ? tree_of(backup) : std::map<std::string, std::string>{};
    saw_unmarked = saw_unmarked || (left && !marked);
    saw_marked = saw_marked || marked;
    // Made at its name, killed before its mark was whole in it: nothing
    // else is in it.
    for (const auto& [path, entry] : unmarked) EXPECT_EQ(path, UPDATE_BACKUP_MARK_NAME);
    const int status = updater_run(root, backup, -1, result, env);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(install_of(root), after);
    // What stands at the name is no backup under way: the run keeps its
    // own in the install, and one without the whole mark stays as it was.
    backup_of(left ? near : backup);
    if (left && !marked) {
      EXPECT_FALSE(update_backup_made(backup.string()));
      EXPECT_EQ(tree_of(backup), unmarked);
    }
  }
  EXPECT_TRUE(saw_unmarked);
  EXPECT_TRUE(saw_marked);
}

// The updater program the game ships takes no orders from the tests'
// variable: given one, it applies the plan whole.
TEST_F(ApplyFolder, TheShippedUpdaterHasNoKillHook) {
  std::map<std::string, std::string> after;
  release_plan(&after);
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATER_KILL_BEFORE", "1"});
  const int status = updater_run(root, backup, -1, fs::path(), env);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tree_of(root), after);
}

// The install on a file system of its own (a tmpfs) and the work folder on
// another: the backup stays beside the install, where a link and a rename
// reach it, and an update killed midway is ended by the next run.
TEST_F(ApplyFolder, AnInstallOnAnotherFileSystemUpdates) {
  const fs::path shm = "/dev/shm";
  struct stat shm_stat {};
  struct stat base_stat {};
  if (::stat(shm.c_str(), &shm_stat) != 0 || ::stat(base.c_str(), &base_stat) != 0 ||
      shm_stat.st_dev == base_stat.st_dev) {
    GTEST_SKIP() << "no tmpfs at /dev/shm apart from the file system of " << base.string();
  }
  const fs::path install = shm / ("qm_apply_install_" + std::to_string(::getpid()));
  fs::remove_all(install);
  std::map<std::string, std::string> after;
  release_plan(&after);
  const auto before = tree_of(root);
  struct Case {
    const char* name;
    int64_t kill_before;
  };
  const Case cases[] = {{"one run", -1}, {"killed midway, then run twice", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install);
    fs::remove_all(backup);
    fs::copy(root, install, fs::copy_options::recursive);
    if (c.kill_before >= 0) {
      const int killed = updater_run(install, backup, c.kill_before);
      ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
      EXPECT_TRUE(fs::exists(install / UPDATE_BACKUP_NAME / "journal.txt"));
      // The next run ends it, and only that: the plan waits for a run over
      // files that no way back changes under it.
      const int ended = updater_run(install, backup);
      EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 1) << ended;
      std::string said;
      EXPECT_TRUE(read_text_file((base / "result.txt").string(), &said));
      EXPECT_EQ(said, update_result_text(UPDATE_ENDED_FIRST_TEXT, UPDATE_CAUSE_ENDED_FIRST) + "\n" +
                          journal_owner_text(install.string()));
      EXPECT_EQ(install_of(install), before);
      EXPECT_FALSE(fs::exists(install / UPDATE_BACKUP_NAME / "journal.txt"));
    }
    const int status = updater_run(install, backup);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string result;
    EXPECT_TRUE(read_text_file((base / "result.txt").string(), &result));
    EXPECT_EQ(result, update_result_text(UPDATE_DONE_TEXT, UPDATE_CAUSE_UPDATED) + "\n" +
                          journal_owner_text(install.string()));
    EXPECT_EQ(install_of(install), after);
    std::string kept;
    EXPECT_TRUE(read_text_file((install / UPDATE_BACKUP_NAME / "a.txt").string(), &kept));
    EXPECT_EQ("420:" + kept, before.at("a.txt"));
  }
  fs::remove_all(install);
}

}  // namespace
}  // namespace qm::apply_update_test
