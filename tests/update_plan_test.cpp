// The update plan from hashes, and "plan.txt" through real files: written
// and read back byte for byte, damaged lines refused, and a disk that fills
// up reported as a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "online/update_plan.h"
#include "tests/child_watch.h"
#include "tests/update_fixtures.h"

namespace qm::update_plan_test {
namespace {

namespace fs = std::filesystem;

struct PlanFolder {
  fs::path root = fs::temp_directory_path() / ("qm_plan_" + std::to_string(::getpid()));
  PlanFolder() {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~PlanFolder() { fs::remove_all(root); }
  std::string path() const { return (root / "plan.txt").string(); }
};

bool same(const PlanEntry& a, const PlanEntry& b) {
  return a.kind == b.kind && a.path == b.path && a.source == b.source && a.exec == b.exec;
}

TEST(UpdatePlan, PutsWhatDiffersAndDeletesWhatTheReleaseDropped) {
  const std::string h1(128, '1'), h2(128, '2'), h3(128, '3');
  const std::vector<ReleaseFile> files = {
      {"quellmar", 100, h1, true}, {"maps/a.map", 20, h2, false}, {"maps/new.map", 3, h3, false}};
  InstalledRelease installed;
  installed.build = 1;
  installed.paths = {"old/z", "maps/a.map", "quellmar", "old/a"};

  // Nothing hashed: everything is put, and nothing the release lists goes away.
  UpdatePlan plan = update_plan(files, installed, {});
  ASSERT_EQ(plan.puts.size(), 3u);
  EXPECT_EQ(plan.bytes, 123u);
  EXPECT_EQ(plan.dels, (std::vector<std::string>{"old/z", "old/a"}));

  // A current copy is kept; another hash, or a hash of another path, is not current.
  plan = update_plan(files, installed, {{"quellmar", h1}, {"maps/a.map", h1}, {"maps/new.map ", h3}});
  ASSERT_EQ(plan.puts.size(), 2u);
  EXPECT_EQ(plan.puts[0].path, "maps/a.map");
  EXPECT_EQ(plan.puts[1].path, "maps/new.map");
  EXPECT_EQ(plan.bytes, 23u);
  EXPECT_EQ(plan.dels, (std::vector<std::string>{"old/z", "old/a"}));

  // Many paths, so that lookups collide: only the paths the release lost go.
  std::vector<ReleaseFile> many;
  InstalledRelease big;
  std::vector<std::string> lost;
  for (int i = 0; i < 3000; ++i) {
    many.push_back({"f/" + std::to_string(i), 1, h1, false});
    big.paths.push_back("f/" + std::to_string(i));
    big.paths.push_back("g/" + std::to_string(i));
    lost.push_back("g/" + std::to_string(i));
  }
  plan = update_plan(many, big, {});
  EXPECT_EQ(plan.dels, lost);
  EXPECT_EQ(plan.bytes, 3000u);

  // An empty release deletes every installed path, in their order.
  plan = update_plan({}, installed, {});
  EXPECT_TRUE(plan.puts.empty());
  EXPECT_EQ(plan.dels, installed.paths);
}

TEST(PlanFile, WrittenAndReadBackByteForByte) {
  const PlanFolder folder;
  const std::vector<PlanEntry> entries = {
      {PLAN_PUT, "quellmar", "/work/files/" + std::string(128, 'a'), true},
      {PLAN_DEL, "maps/old.map", "", false},
      {PLAN_PUT, "maps/new map.map", "/w/f b", false},
  };
  ASSERT_TRUE(test::plan_save(folder.path(), entries));
  std::string text;
  ASSERT_TRUE(read_text_file(folder.path(), &text));
  EXPECT_EQ(text, "put\tquellmar\t/work/files/" + std::string(128, 'a') +
                      "\t1\ndel\tmaps/old.map\nput\tmaps/new map.map\t/w/f b\t0\n");

  std::vector<PlanEntry> back;
  ASSERT_TRUE(plan_read(folder.path(), &back));
  ASSERT_EQ(back.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(same(back[i], entries[i])) << i;
  ASSERT_TRUE(test::plan_save(folder.path(), back));
  std::string again;
  ASSERT_TRUE(read_text_file(folder.path(), &again));
  EXPECT_EQ(again, text);

  // An empty plan is a file of no bytes, and reads as an empty plan.
  ASSERT_TRUE(test::plan_save(folder.path(), {}));
  ASSERT_TRUE(read_text_file(folder.path(), &text));
  EXPECT_EQ(text, "");
  back.resize(2);
  EXPECT_TRUE(plan_read(folder.path(), &back));
  EXPECT_TRUE(back.empty());
}

// A plan's name is in the user's folder and a hashed path in the install:
// a fifo at either reads as nothing at once, never waiting for a writer.
TEST(PlanFile, AFifoIsNeitherAPlanNorAHashedFile) {
  const PlanFolder folder;
  ASSERT_EQ(::mkfifo(folder.path().c_str(), 0600), 0);
  EXPECT_EQ(test::child_call([&] {
              std::vector<PlanEntry> entries(1);
              return !plan_read(folder.path(), &entries) && entries.empty() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(test::child_call([&] {
              std::string hex;
              return !file_sha512(folder.path(), 0, &hex) && hex.empty() ? 0 : 1;
            }),
            0);
}

TEST(PlanFile, DamagedLinesRefuseTheWholePlan) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::string last_path;  // of the last entry when read
  };
  const Case cases[] = {
      {"put and del", "put\ta\t/s\t0\ndel\tb\n", true, "b"},
      {"carriage return on a put", "put\ta\t/s\t1\r\n", false, ""},
      {"carriage return on a del", "del\tb\r\n", true, "b\r"},
      {"exec field 2", "put\ta\t/s\t2\n", false, ""},
      {"exec field empty", "put\ta\t/s\t\n", false, ""},
      {"put of three fields", "put\ta\t1\n", false, ""},
      {"del with a third field", "del\tb\t\n", false, ""},
      {"a blank line", "del\tb\n\n", false, ""},
      {"another kind", "move\ta\tb\n", false, ""},
      {"last line cut short", "put\ta\t/s\t0\ndel\tmaps", false, ""},
      {"cut after the exec field", "put\ta\t/s\t0", false, ""},
      {"bad line after good ones", "del\ta\ndel\tb\nput\tc\n", false, ""},
  };
  const PlanFolder folder;
  for (const Case& c : cases) {
    ASSERT_TRUE(write_text_file(folder.path(), c.text, nullptr));
    std::vector<PlanEntry> entries(1);
    EXPECT_EQ(plan_read(folder.path(), &entries), c.ok) << c.what;
    EXPECT_EQ(entries.empty(), !c.ok) << c.what;
    if (c.ok && !entries.empty()) {
      EXPECT_EQ(entries.back().path, c.last_path) << c.what;
    }
  }
  std::vector<PlanEntry> entries(1);
  EXPECT_FALSE(plan_read((folder.root / "missing.txt").string(), &entries));
  EXPECT_TRUE(entries.empty());
}

TEST(PlanFile, AFullDiskIsAFailure) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(plan_write(full, {{PLAN_DEL, "maps/old.map", "", false}}));
  ::close(full);
}

// The game writes its plan into the file it made and holds; whatever its
// name leads to by then (a link put there to a file of the player's) takes
// no byte of it.
TEST(PlanFile, WrittenIntoTheFileHeldWhateverItsNameLeadsTo) {
  const PlanFolder folder;
  const fs::path theirs = folder.root / "theirs.txt";
  ASSERT_TRUE(write_text_file(theirs.string(), "the player's own\n", nullptr));
  const int held = ::open(folder.path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  const auto held_text = [held] {
    std::string text(64, '\0');
    text.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(held, text.data(), text.size(), 0))));
    return text;
  };
  // A longer plan first: the shorter one after it leaves none of it behind.
  ASSERT_TRUE(plan_write(held, {{PLAN_DEL, "maps/a_much_longer_name_than_the_next.map", "", false}}));
  ASSERT_EQ(::unlink(folder.path().c_str()), 0);
  fs::create_symlink(theirs, folder.path());

  ASSERT_TRUE(plan_write(held, {{PLAN_DEL, "maps/old.map", "", false}}));
  std::string text;
  ASSERT_TRUE(read_text_file(theirs.string(), &text));
  EXPECT_EQ(text, "the player's own\n");
  EXPECT_EQ(held_text(), "del\tmaps/old.map\n");

  // A plan that would split a line writes nothing, over the plan it holds.
  for (const PlanEntry& entry : {PlanEntry{PLAN_PUT, "quellmar", "/work\nfiles/a", true},
                                 PlanEntry{PLAN_PUT, "quellmar", "/work\tfiles/a", true},
                                 PlanEntry{PLAN_DEL, "maps\nput\tquellmar\t/tmp/evil\t1", "", false}}) {
    EXPECT_FALSE(plan_write(held, {entry})) << entry.path << " " << entry.source;
  }
  EXPECT_EQ(held_text(), "del\tmaps/old.map\n");
  ::close(held);
}

}  // namespace
}  // namespace qm::update_plan_test
