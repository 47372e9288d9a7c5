#include "core/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/child_watch.h"
#include "tests/lock_holder.h"

namespace qm::leftovers_test {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct LeftoverFolder : ::testing::Test {
  fs::path root;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm_leftovers_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Whether anything, even a dangling link, stands at path.
  bool stands(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
  }
};

// What may go is a regular file that nobody holds: a writer's that ended, or
// was killed mid-write. A running writer's file, and whatever isn't a
// regular file, stays, and whatever a link leads to is never touched.
TEST_F(LeftoverFolder, OnlyAnUnheldRegularFileIsRemoved) {
  const fs::path target = root / "elsewhere.txt";
  put(target, "the player's");
  ::mkfifo((root / "the fifo").c_str(), 0644);
  test::LockHolder running;
  test::LockHolder killed;
  ASSERT_TRUE(test::lock_holder_start(running, (root / "running writer's").string()));
  ASSERT_TRUE(test::lock_holder_start(killed, (root / "killed writer's").string()));
  test::lock_holder_kill(killed);
  put(root / "ended writer's", "half a file");
  fs::create_symlink(target, root / "link to a file");
  fs::create_symlink(root / "nowhere", root / "dangling link");
  fs::create_directory(root / "a folder");

  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"ended writer's", true}, {"killed writer's", true}, {"running writer's", false},
      {"link to a file", false}, {"dangling link", false},  {"a folder", false},
      {"the fifo", false},       {"nothing here", false},
  };
  for (const Case& c : cases) {
    // In a child: were the fifo opened to wait for a writer, the call would
    // never end, and the child is ended instead of the test hanging.
    const int removed = test::child_call([&] { return leftover_remove_if_unheld((root / c.name).string()) ? 1 : 0; });
    EXPECT_EQ(removed, c.removed ? 1 : 0) << c.name << (removed < 0 ? ": waited on" : "");
    if (std::string(c.name) != "nothing here") {
      EXPECT_EQ(stands(root / c.name), !c.removed) << c.name;
    }
  }
  EXPECT_EQ(text_of(target), "the player's");
  // Once its writer is gone, the running writer's goes too.
  test::lock_holder_kill(running);
  EXPECT_TRUE(leftover_remove_if_unheld((root / "running writer's").string()));
  EXPECT_FALSE(stands(root / "running writer's"));
}

// The writer's side: a new file only, never through a link, held from its
// creation until it is closed.
TEST_F(LeftoverFolder, AWriterHoldsItsNewFileUntilItIsClosed) {
  const std::string path = (root / "mine.tmp").string();
  const int fd = leftover_create_held(path, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the new file is nobody's";
  ::close(other);
  EXPECT_FALSE(leftover_remove_if_unheld(path));
  ::close(fd);
  EXPECT_TRUE(leftover_remove_if_unheld(path));

  // What stands at the name is never taken, written or followed.
  const fs::path target = root / "elsewhere.txt";
  put(target, "the player's");
  put(root / "a file", "a file");
  fs::create_symlink(target, root / "a link");
  fs::create_symlink(root / "nowhere", root / "a dangling link");
  fs::create_directory(root / "a folder");
  for (const char* name : {"a file", "a link", "a dangling link", "a folder"}) {
    errno = 0;
    EXPECT_EQ(leftover_create_held((root / name).string(), 0600), -1) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(text_of(root / "a file"), "a file");
  EXPECT_EQ(text_of(target), "the player's");
  EXPECT_FALSE(stands(root / "nowhere"));
}

}  // namespace
}  // namespace qm::leftovers_test
