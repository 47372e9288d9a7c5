// The updater tests' folder: the releases 1.0 and 1.1 as the release maker
// writes them, signed with the tests' key and served by the local HTTP
// service, an install of 1.0 and its user folder's work folder; and the
// processes the cases run beside the game (another copy of it running or
// stopped, the programs a case starts). Shared by the updater's tests and
// those of the game's start after an update.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "online/apply_update.h"
#include "online/updater.h"
#include "tests/http_service.h"
#include "tests/lock_holder.h"
#include "tests/log_catch.h"
#include "tests/release_fixtures.h"
#include "tests/update_fixtures.h"
#include "tools/release_maker/release_maker.h"

namespace qm::test::updater_folder {

namespace fs = std::filesystem;

constexpr const char* PLATFORM = "linux-x64";

// The bytes of the regular file at path (a link followed), "" for anything
// else or none. One read into a string of the file's size: the game's
// program, read whole by the cases that start it, grew a string in small
// steps, which took a fifth of the file's time under the address sanitizer.
inline std::string file_text(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string();
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  return text;
}

// Whether the regular files at a and b hold the same bytes, compared a
// piece at a time: the game's program is tens of megabytes.
inline bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec_a;
  std::error_code ec_b;
  if (!fs::is_regular_file(a, ec_a) || !fs::is_regular_file(b, ec_b) || fs::file_size(a) != fs::file_size(b)) {
    return false;
  }
  const int fd_a = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int fd_b = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fd_a >= 0 && fd_b >= 0;
  std::vector<char> piece_a(1 << 20);
  std::vector<char> piece_b(piece_a.size());
  while (same) {
    const ssize_t n = ::read(fd_a, piece_a.data(), piece_a.size());
    same = n >= 0 && ::read(fd_b, piece_b.data(), static_cast<size_t>(n)) == n &&
           std::memcmp(piece_a.data(), piece_b.data(), static_cast<size_t>(n)) == 0;
    if (n <= 0) break;
  }
  if (fd_a >= 0) ::close(fd_a);
  if (fd_b >= 0) ::close(fd_b);
  return same;
}

// How often text stands in the file at path.
inline size_t count_in(const fs::path& path, const std::string& text) {
  const std::string all = file_text(path);
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// How many names in folder begin with prefix.
inline size_t names(const fs::path& folder, const std::string& prefix) {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    n += it->path().filename().string().starts_with(prefix);
  }
  return n;
}

// The result file in the work folder that names the install at root, as
// the updater program or a start's put-back wrote it; empty where none does.
// Only the results are read: the cases poll this while the updater program's
// copy of itself, tens of megabytes, stands in the same folder.
inline std::string result_text(const fs::path& work, const fs::path& root) {
  const std::string owner = journal_owner_text(root.string());
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(work, ec)) {
    const std::string name = e.path().filename().string();
    // A writer's temporary holds the whole text before its rename: no start
    // finds it as a result yet, so neither does a case that goes on to one.
    if (!name.starts_with("result") || name.ends_with(".tmp")) continue;
    const std::string text = file_text(e.path());
    if (text.ends_with("\n" + owner)) return text;
  }
  return std::string();
}

inline void release_of(const fs::path& folder, const fs::path& service, const std::string& version, uint64_t build) {
  ReleaseMake make;
  make.seed = test::release_test_seed();
  make.version = version;
  make.build = build;
  make.released_at = "2026-12-01T10:00:00Z";
  make.platforms.push_back({PLATFORM, folder.string()});
  std::string err;
  ASSERT_TRUE(release_installed_write(make, PLATFORM, folder.string(), &err)) << err;
  ASSERT_TRUE(release_make(make, service.string(), &err)) << err;
}

// A copy of the game stopped while it holds the lock at path (a debugger, a
// terminal's Ctrl+Z), killed however the test ends.
struct StoppedCopy {
  test::LockHolder holder;
  ~StoppedCopy() { test::lock_holder_kill(holder); }
  bool hold(const fs::path& path) {
    return test::lock_holder_start(holder, path.string()) && ::kill(holder.pid, SIGSTOP) == 0;
  }
};

struct UpdaterFolder : ::testing::Test {
  fs::path base = fs::temp_directory_path() / ("qm_updater_" + std::to_string(::getpid()));
  fs::path install = base / "install";
  fs::path work = base / "work";
  fs::path v2 = base / "v2";
  HttpService service;
  std::string list_path;  // the new release's file list on the service
  LogCatch log;

  // The releases each case starts from, made once for the suite into a
  // folder that each case's is a copy of: the release maker's writes, each
  // made durable, and its archives were most of a short case's time.
  static fs::path made() { return fs::temp_directory_path() / ("qm_updater_made_" + std::to_string(::getpid())); }
  static void SetUpTestSuite() {
    const fs::path at = made();
    fs::remove_all(at);
    const fs::path v1 = at / "v1";
    put_file(v1 / "quellmar", "#!/bin/sh\nexit 0\n", true);
    put_file(v1 / "data/a.bin", std::string(3000, 'a'));
    put_file(v1 / "data/b.bin", "bbbb");
    put_file(v1 / "data/same.bin", "same");
    put_file(v1 / "data/gone.bin", "gone");
    release_of(v1, at / "service_v1", "1.0", 100);
    fs::copy(v1, at / "install", fs::copy_options::recursive);

    const fs::path v2 = at / "v2";
    put_file(v2 / "quellmar", "#!/bin/sh\necho marked > \"$QM_UPDATE_MARK\"\n", true);
    put_file(v2 / "data/a.bin", std::string(3000, 'A'));  // same size, other bytes
    put_file(v2 / "data/b.bin", "bbbbb");
    put_file(v2 / "data/same.bin", "same");
    for (char c = 'c'; c <= 'f'; ++c) put_file(v2 / "data" / (std::string(1, c) + ".bin"), std::string(50, c));
    release_of(v2, at / "service", "1.1", 110);
  }
  static void TearDownTestSuite() { fs::remove_all(made()); }

  void SetUp() override {
    log_catch_start(log);
    fs::remove_all(base);
    ASSERT_TRUE(fs::exists(made() / "service/latest.json")) << "the suite's releases weren't made";
    fs::copy(made(), base, fs::copy_options::recursive);
    ReleaseInfo info;
    std::string err;
    ASSERT_TRUE(release_read(file_text(base / "service/latest.json"), test::release_test_key().data(), &info, &err));
    list_path = info.platforms.at(PLATFORM).files;

    std::string start_err;
    ASSERT_TRUE(http_service_start(service, &start_err)) << start_err;
    http_service_folder(service, "/", (base / "service").string());
  }
  void TearDown() override {
    http_service_stop(service);
    fs::remove_all(base);
    log_catch_stop(log);
  }

  // How often the updater logged the message.
  size_t logged(const std::string& message) const {
    return static_cast<size_t>(std::count(log.lines.begin(), log.lines.end(), "Updates: " + message));
  }

  UpdaterSetup setup(const std::string& program = "/bin/true") const { return setup_of(install, program); }
  // Another install of the player's, sharing the user folder's work folder.
  UpdaterSetup setup_of(const fs::path& root, const std::string& program = "/bin/true") const {
    UpdaterSetup s;
    s.update_url = http_service_url(service);
    s.app_root = root.string();
    s.release_dir = root.string() + "/";
    s.work_dir = work.string();
    s.updater_program = program;
    s.relaunch_app = (root / "quellmar").string();
    s.user_agent = "updater test";
    s.timeout_ms = 5000;
    s.release_key = test::release_test_key();
    return s;
  }

  // Ticks until the stage is none of `passing`, for at most 20 s; returns the
  // most downloads seen running at once.
  static size_t tick_past(Updater& u, std::set<int> passing) {
    size_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (passing.count(u.stage) && std::chrono::steady_clock::now() < deadline) {
      updater_tick(u);
      most = std::max(most, u.fetches.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return most;
  }
  static void settle(Updater& u) { tick_past(u, {UPDATER_CHECKING, UPDATER_COMPARING}); }
  // From a start to the hand-over to the updater program: the check offers
  // the update, and its download ends in the hand-over.
  static void hand_over(Updater& u) {
    settle(u);
    ASSERT_EQ(u.stage, UPDATER_READY) << u.message;
    updater_download(u);
    tick_past(u, {UPDATER_DOWNLOADING});
    ASSERT_EQ(u.stage, UPDATER_HANDED_OVER) << u.message;
  }

  size_t file_requests() {
    size_t n = 0;
    for (const HttpRecord& r : http_service_requests(service)) n += r.target.rfind("/files/", 0) == 0;
    return n;
  }
};

// The game's start: the put-back, then the updater.
inline void start(Updater& u, const UpdaterSetup& setup) {
  updater_rollback(setup);
  updater_begin(u, setup);
}

// Processes that are ended however the test ends, and reaped where they
// are this process's children.
struct ProcessesEnded {
  pid_t child = -1;
  std::vector<pid_t> others;
  ~ProcessesEnded() {
    for (const pid_t pid : others) ::kill(pid, SIGKILL);
    if (child <= 0) return;
    ::kill(child, SIGKILL);
    test::program_wait(child);
  }
};

// The write end of the fifo at path, once a process has opened it to read
// (at most 30 s); -1 where none did.
inline int fifo_writer_when_read(const fs::path& path) {
  int fd = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fd;
}

// Another copy of the game started from the install at root, a process of
// its own that starts as the game does (its install taken and held, its
// updater begun over that hold) and runs until quit.
struct RunningCopy {
  pid_t pid = -1;
  int hold = -1;  // the test's end of the fifo: closed, the copy quits

  ~RunningCopy() {
    if (pid > 0) ::kill(pid, SIGKILL);
    quit();
  }
  // What the copy does once its check ended, before it runs on.
  enum Then {
    RUNS_ON,
    LOOKS,    // opens the install's folder by its path and closes it again, as anything in a running game may
    CLICKED,  // Update clicked in it, which goes as far as it can: the hand-over fails (no updater program)
    ANEW,     // its program put anew as its start looks at it (a copy of it, beside the fifo): it starts anew
  };
  // Once it has started (with url, once its check there ended) and done
  // what then says; false where it never did.
  bool start(const fs::path& root, const fs::path& work, const fs::path& fifo, const std::string& url = "",
             const test::ChildFaults& env = {}, Then then = RUNS_ON) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
    const char* mode = then == LOOKS     ? "--running-looking"
                       : then == CLICKED ? "--running-clicked"
                       : then == ANEW    ? "--running-anew"
                                         : "--running";
    std::vector<std::string> args = {mode, root.string(), work.string(), fifo.string()};
    if (!url.empty()) args.push_back(url);
    std::string program = resource_dir() + "qm_update_driver";
    if (then == ANEW) {
      const fs::path copy = fifo.string() + ".program";
      std::error_code ec;
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ec);
      if (ec) return false;
      program = copy.string();
    }
    pid = test::program_start(program, args, env);
    hold = pid > 0 ? fifo_writer_when_read(fifo) : -1;
    return hold >= 0;
  }
  // Back once it is gone.
  void quit() {
    if (hold >= 0) ::close(hold);
    hold = -1;
    if (pid > 0) test::program_wait(pid);
    pid = -1;
  }
};

// The environment of a game started at the install: its user folder, the
// mark its old program leaves, no window to open, so that it ends, and no
// sound: decoding the game's sounds and music and mixing them on the dummy
// driver took four fifths of such a start under the address sanitizer, for
// nothing these starts are asked about.
inline test::ChildFaults game_env(const fs::path& user, const fs::path& mark) {
  test::ChildFaults env;
  env.env.push_back({"QM_UPDATE_MARK", mark.string()});
  env.env.push_back({"QM_USER_DIR", user.string()});
  env.env.push_back({"SDL_VIDEO_DRIVER", "dummy"});
  env.env.push_back({"SDL_AUDIO_DRIVER", "none"});
  return env;
}

enum GameAt { GAME_LINKED, GAME_COPIED };

// An install of 1.0 (or of the release at `from`) whose program is the game
// built from this source. A link to the build's own where the disk allows,
// as the game is tens of megabytes: nothing writes into it in place (an
// update and a put-back rename over it, and a case that changes the file at
// its path removes it first). A copy where the case lays a flag on the
// program, which must not reach the build's own. Its checks go to the
// test's service.
// program: the build's game, or "qm_game_waits", the tests' build of it,
// whose start waits for other copies as long as QM_TEST_INSTALL_WAIT_MS
// says.
inline void game_install(const fs::path& install, const fs::path& from, const fs::path& user, const std::string& url,
                         GameAt at = GAME_LINKED, const char* program = "quellmar") {
  fs::remove_all(install);
  fs::remove_all(user);
  fs::copy(from, install, fs::copy_options::recursive);
  fs::remove(install / "quellmar");
  std::error_code ec;
  if (at == GAME_LINKED) fs::create_hard_link(resource_dir() + program, install / "quellmar", ec);
  if (at == GAME_COPIED || ec) fs::copy_file(resource_dir() + program, install / "quellmar");
  put_file(user / "config.cfg", "cl_update_url \"" + url + "\"\n");
}

}  // namespace qm::test::updater_folder
