// The sign-in token file on a real file system: what a load accepts, what a
// save leaves behind (46 bytes, owner only, no ".tmp") whether it succeeds or
// fails, and forgetting. Failures are provoked without permission bits, as the
// tests may run as root.
#include "online/token_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/platform.h"
#include "tests/child_watch.h"

namespace qm::token_file_test {
namespace {

namespace fs = std::filesystem;

const std::string TOKEN = "qm_" + std::string(40, 'k') + "_-9";
const std::string OTHER = "qm_" + std::string(43, 'o');

class TokenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = user_dir() + "token_file/";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& bytes) { std::ofstream(path(), std::ios::binary) << bytes; }
  std::string path() const { return folder_ + "account.token"; }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int mode() const {
    struct stat st {};
    return stat(path().c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  bool tmp_left() const { return fs::exists(fs::symlink_status(path() + ".tmp")); }

  std::string folder_;
};

TEST_F(TokenFile, LoadAcceptsOnlyTheTokenWithATrailingLineEnd) {
  SavedToken none = token_load(folder_);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "");  // never signed in: nothing to say

  struct Case { std::string bytes; bool ok; };
  const Case cases[] = {
      {TOKEN, true},
      {TOKEN + "\r\n", true},
      {TOKEN + " \n \r", true},
      {TOKEN + "\t", false},
      {" " + TOKEN, false},
      {"\n" + TOKEN, false},
      {TOKEN.substr(0, 45), false},
      {TOKEN.substr(0, 45) + "+", false},
      {TOKEN + "a", false},
      {"", false},
      {TOKEN + "\n" + std::string(5000 - 47, 'x'), false},
      {std::string(5000, 'a'), false},
      {TOKEN + std::string(5000 - 46, ' '), true},  // only the first 4096 bytes are looked at
      {std::string("qm_") + std::string(42, 'a') + '\0', false},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    const SavedToken saved = token_load(folder_);
    EXPECT_EQ(saved.ok, c.ok) << c.bytes.substr(0, 60);
    EXPECT_EQ(saved.token, c.ok ? TOKEN : "") << c.bytes.substr(0, 60);
    EXPECT_EQ(saved.error, c.ok ? "" : path() + " isn't a Quellmar sign-in") << c.bytes.substr(0, 60);
  }

  fs::remove(path());
  fs::create_directory(path());
  const SavedToken folder = token_load(folder_);
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.error, path() + " isn't a Quellmar sign-in");
}

TEST_F(TokenFile, SaveWritesTheTokenForTheOwnerOnly) {
  // A stale temporary file with wide permissions from an earlier crash.
  std::ofstream(path() + ".tmp") << "stale and much longer than any token will ever be";
  chmod((path() + ".tmp").c_str(), 0666);
  write(OTHER);
  chmod(path().c_str(), 0644);

  std::string err;
  ASSERT_TRUE(token_save(folder_, TOKEN, &err)) << err;
  EXPECT_EQ(read(), TOKEN);
  EXPECT_EQ(read().size(), 46u);
  EXPECT_EQ(mode(), 0600);
  EXPECT_FALSE(tmp_left());
  EXPECT_TRUE(token_load(folder_).ok);

  // A malformed token touches nothing.
  for (const std::string& bad : {std::string(), TOKEN + "\n", TOKEN.substr(1), std::string("qm_") + std::string(43, '+')}) {
    err.clear();
    EXPECT_FALSE(token_save(folder_, bad, &err));
    EXPECT_EQ(err, "not a session token");
    EXPECT_EQ(read(), TOKEN);
    EXPECT_FALSE(tmp_left());
  }
}

TEST_F(TokenFile, FailedSavesSayWhyAndLeaveNoTemporaryFile) {
  std::string err;
  // The folder is a file: nothing can be created in it.
  const std::string not_a_folder = folder_ + "plain/";
  std::ofstream(folder_ + "plain") << "x";
  EXPECT_FALSE(token_save(not_a_folder, TOKEN, &err));
  EXPECT_EQ(err, "can't create " + not_a_folder + "account.token.tmp");

  // A folder stands where the file goes: the rename fails.
  fs::create_directories(path() + "/inside");
  err.clear();
  EXPECT_FALSE(token_save(folder_, TOKEN, &err));
  EXPECT_EQ(err.rfind("can't replace " + path() + ": ", 0), 0u) << err;
  EXPECT_GT(err.size(), ("can't replace " + path() + ": ").size());
  EXPECT_FALSE(tmp_left());
  EXPECT_TRUE(fs::is_directory(path()));
  fs::remove_all(path());

  // A short write: the child may write only 10 bytes into any file.
  write(OTHER);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string child_err;
    const bool saved = token_save(folder_, TOKEN, &child_err);
    const std::string report = (saved ? "saved" : "failed: ") + child_err;
    const ssize_t n = ::write(pipe_fds[1], report.data(), report.size());
    _exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report, "failed: can't write " + path() + ".tmp");
  EXPECT_FALSE(tmp_left());
  EXPECT_EQ(read(), OTHER);  // the old sign-in is still whole
}

// The user folder is the player's, and anything may stand at the two names:
// a fifo would hold the game (a load when the lobby opens, a save at sign-in)
// until something came through it, and a link would be read, or truncated
// and written, at wherever it leads. Neither is waited on nor followed.
TEST_F(TokenFile, AFifoOrALinkAtItsNamesIsNeitherWaitedOnNorFollowed) {
  const std::string elsewhere = folder_ + "elsewhere";
  const auto plant = [&](const std::string& at, bool fifo) {
    fs::remove_all(at);
    std::ofstream(elsewhere, std::ios::binary) << TOKEN;
    if (fifo) {
      ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
    } else {
      fs::create_symlink(elsewhere, at);
    }
  };
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a fifo" : "a link to a sign-in");
    plant(path(), fifo);
    EXPECT_EQ(test::child_call([&] {
                const SavedToken saved = token_load(folder_);
                return !saved.ok && saved.error == path() + " isn't a Quellmar sign-in" ? 0 : 1;
              }),
              0);
    fs::remove(path());
    plant(path() + ".tmp", fifo);
    EXPECT_EQ(test::child_call([&] {
                std::string err;
                return !token_save(folder_, OTHER, &err) && err == "can't create " + path() + ".tmp" ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(fs::exists(path()));
    std::ifstream in(elsewhere, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), TOKEN);
    fs::remove(path() + ".tmp");
  }
}

TEST_F(TokenFile, ForgetDeletesAndForgettingTwiceIsHarmless) {
  std::string err;
  ASSERT_TRUE(token_save(folder_, TOKEN, &err));
  token_forget(folder_);
  EXPECT_FALSE(fs::exists(path()));
  token_forget(folder_);
  EXPECT_FALSE(fs::exists(path()));
  const SavedToken after = token_load(folder_);
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.error, "");
}

}  // namespace
}  // namespace qm::token_file_test
