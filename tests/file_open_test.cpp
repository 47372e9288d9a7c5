// Opening a file by its name in a folder others write too, on a real file
// system: every kind of thing that can stand at the name, a fifo with no
// writer or reader among them, each opened (or refused) at once.
#include "core/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/child_watch.h"

namespace qm::file_open_test {
namespace {

namespace fs = std::filesystem;

struct FileOpenFolder : ::testing::Test {
  fs::path base = fs::temp_directory_path() / ("qm_file_open_" + std::to_string(::getpid()));

  void SetUp() override {
    fs::remove_all(base);
    fs::create_directories(base / "folder");
    std::ofstream(base / "file", std::ios::binary) << "bytes";
    ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
    fs::create_symlink(base / "file", base / "link");
    fs::create_symlink(base / "fifo", base / "link_to_fifo");
    fs::create_symlink(base / "nowhere", base / "dangling");
  }
  void TearDown() override { fs::remove_all(base); }
};

// The errno a child saw, or 0 where the open gave a regular file; 255 where
// it gave something else.
int open_errno(const fs::path& path, int flags) {
  return test::child_call([&] {
    errno = 0;
    const int fd = file_open_regular(path.string(), flags, 0644);
    if (fd < 0) return errno;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? 0 : 255;
  });
}

// A fifo with no one at its other end waits for good for a reader or a
// writer opened the usual way; here it is refused at once, as is a link
// (even to a regular file: the name's own file is meant), a folder, a
// socket and a device. Created, only a regular file stands.
TEST_F(FileOpenFolder, OnlyARegularFileOpensAndNothingIsWaitedOn) {
  const sockaddr_un unix_address = [&] {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, (base / "socket").c_str(), sizeof a.sun_path - 1);
    return a;
  }();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&unix_address), sizeof unix_address), 0);
  struct Case {
    const char* name;
    int flags;
    int err;  // 0: a regular file opens
  };
  const Case cases[] = {
      {"file", O_RDONLY, 0},
      {"file", O_RDWR | O_CREAT, 0},
      {"made", O_RDWR | O_CREAT, 0},
      {"fifo", O_RDONLY, EINVAL},
      {"fifo", O_RDWR | O_CREAT, EINVAL},
      {"fifo", O_WRONLY | O_CREAT | O_TRUNC, ENXIO},
      {"link", O_RDONLY, ELOOP},
      {"link_to_fifo", O_RDONLY, ELOOP},
      {"dangling", O_WRONLY | O_CREAT, ELOOP},
      {"folder", O_RDONLY, EISDIR},
      {"socket", O_RDONLY, ENXIO},
      {"missing", O_RDONLY, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " opened with flags " + std::to_string(c.flags));
    EXPECT_EQ(open_errno(base / c.name, c.flags), c.err);
  }
  EXPECT_EQ(open_errno("/dev/null", O_RDONLY), EINVAL);
  ::close(listener);
  EXPECT_TRUE(fs::is_regular_file(base / "made"));
  EXPECT_FALSE(fs::exists(base / "nowhere"));
}

TEST_F(FileOpenFolder, AWholeFileIsReadAndNothingElse) {
  const std::string big(100000, 'q');
  std::ofstream(base / "big", std::ios::binary) << big;
  std::string text = "untouched";
  ASSERT_TRUE(file_read_regular((base / "big").string(), &text));
  EXPECT_EQ(text, big);
  // A file past the most asked for is none: refused, *text as it was.
  text = "untouched";
  errno = 0;
  EXPECT_FALSE(file_read_regular((base / "big").string(), &text, false, big.size() - 1));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(text, "untouched");
  ASSERT_TRUE(file_read_regular((base / "big").string(), &text, false, big.size()));
  EXPECT_EQ(text, big);
  std::ofstream(base / "empty", std::ios::binary).flush();
  ASSERT_TRUE(file_read_regular((base / "empty").string(), &text));
  EXPECT_EQ(text, "");
  for (const char* name : {"fifo", "link", "folder", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::child_call([&] {
                std::string read = "untouched";
                const bool ok = file_read_regular((base / name).string(), &read);
                return !ok && read == "untouched" ? 0 : 1;
              }),
              0);
  }
}

// What a lock holder checks after it got the lock: that no one removed the
// file or put another at its name meanwhile. Not followed, a link is another
// file than the one it leads to.
TEST_F(FileOpenFolder, ANameLeadsToTheHeldFileUntilAnotherIsPutThere) {
  const std::string path = (base / "held").string();
  std::ofstream(path, std::ios::binary) << "held";
  const int fd = file_open_regular(path, O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat held {};
  EXPECT_TRUE(file_named_by(path, fd, &held));
  EXPECT_EQ(held.st_size, 4);
  EXPECT_TRUE(file_named_by_nofollow(path, fd, &held));
  EXPECT_EQ(held.st_size, 4);
  fs::create_hard_link(path, base / "second");
  EXPECT_TRUE(file_named_by((base / "second").string(), fd));
  EXPECT_TRUE(file_named_by_nofollow((base / "second").string(), fd));
  fs::create_symlink(path, base / "to_held");
  EXPECT_TRUE(file_named_by((base / "to_held").string(), fd));
  EXPECT_FALSE(file_named_by_nofollow((base / "to_held").string(), fd));
  std::ofstream(base / "other", std::ios::binary) << "other";
  fs::rename(base / "other", path);
  EXPECT_FALSE(file_named_by(path, fd));
  EXPECT_FALSE(file_named_by_nofollow(path, fd));
  fs::remove(path);
  EXPECT_FALSE(file_named_by(path, fd));
  EXPECT_FALSE(file_named_by_nofollow(path, fd));
  ::close(fd);
}

}  // namespace
}  // namespace qm::file_open_test
