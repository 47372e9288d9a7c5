// The game program end to end: the real quellmar on an X server of its own
// (Xvfb, 1280x720, so no other test's window can cover it or take its
// focus), SDL's disk audio driver and a fresh user folder. The screen's
// picture comes from the X server itself; the program is ended with SIGTERM
// as a player's desktop would, and killed past a deadline so that an error
// box can never hang the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "net/demo_reader.h"
#include "net/net_play.h"
#include "online/process.h"
#include "tests/test_game_server.h"
#include "tests/update_fixtures.h"
#include "tests/wait_for.h"
#include "tests/x_server.h"

// Last: its macros (None, Bool, Status) would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The root window's picture: what a player would see.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Waits for a child process to end; its exit status (128 + signal when a
// signal ended it), -1 when it still runs past the limit.
int wait_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The private X server of this test program, shared by its tests.
qm::test::XServer g_x;

bool grab_screen(Screen* out) {
  Display* display = XOpenDisplay(g_x.display.c_str());
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  XImage* image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  bool ok = false;
  if (image) {
    out->width = attrs.width;
    out->height = attrs.height;
    out->pixels.resize(static_cast<size_t>(attrs.width) * attrs.height);
    for (int y = 0; y < attrs.height; ++y) {
      for (int x = 0; x < attrs.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        out->pixels[static_cast<size_t>(y) * attrs.width + x] = {static_cast<int>((p & image->red_mask) >> 16),
                                                                static_cast<int>((p & image->green_mask) >> 8),
                                                                static_cast<int>(p & image->blue_mask)};
      }
    }
    XDestroyImage(image);
    ok = true;
  }
  XCloseDisplay(display);
  return ok;
}

// The samples of 16-bit little-endian sound louder than a whisper.
size_t audible_samples(const std::string& audio) {
  size_t audible = 0;
  for (size_t i = 0; i + 1 < audio.size(); i += 2) {
    const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(audio[i]) | (static_cast<uint8_t>(audio[i + 1]) << 8));
    audible += v > 300 || v < -300;
  }
  return audible;
}

// The share of the rows [y0, y1) whose pixels are within `tolerance` of c.
double share_near(const Screen& s, int y0, int y1, Rgb c, int tolerance) {
  size_t near = 0;
  size_t total = 0;
  for (int y = y0; y < y1; y += 2) {
    for (int x = 0; x < s.width; x += 2) {
      const Rgb& p = s.at(x, y);
      near += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
      ++total;
    }
  }
  return total ? static_cast<double>(near) / static_cast<double>(total) : 0.0;
}

// The day sky: (0.53, 0.68, 0.84).
constexpr Rgb DAY_SKY = {135, 173, 214};

// A game's main thread run one system call at a time under ptrace, so that
// a test can hold it right at a chosen call while another copy goes on.
// Only the main thread is traced (the game saves on it); the rest run free.
struct TracedCall {
  bool entry = false;   // at the call's entry, else at its return
  bool open = false;    // open or openat: path is the file's
  bool write = false;   // opened for writing
  bool rename = false;  // a rename: path is the new name
  std::string path;
  int64_t result = 0;   // at the return
};

struct Tracee {
  pid_t pid = -1;
  int status = -1;  // the exit status once it ended under the trace, for a message
  TracedCall call;
};

// The NUL-ended text at addr in the tracee, at most 4096 bytes.
std::string tracee_text(pid_t pid, uint64_t addr) {
  std::string text;
  while (text.size() < 4096) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(addr + text.size()), nullptr);
    if (errno != 0) break;
    const char* bytes = reinterpret_cast<const char*>(&word);
    for (size_t i = 0; i < sizeof word; ++i) {
      if (bytes[i] == '\0') return text;
      text += bytes[i];
    }
  }
  return text;
}

TracedCall traced_call_of(pid_t pid, uint64_t nr, const uint64_t* args) {
  TracedCall call;
  call.entry = true;
  int64_t path_arg = -1;
  int64_t flags_arg = -1;
#ifdef SYS_open
  if (nr == SYS_open) {
    path_arg = 0;
    flags_arg = 1;
  }
#endif
  if (nr == SYS_openat) {
    path_arg = 1;
    flags_arg = 2;
  }
  if (path_arg >= 0) {
    call.open = true;
    call.write = (args[flags_arg] & O_ACCMODE) != O_RDONLY;
  }
#ifdef SYS_rename
  if (nr == SYS_rename) path_arg = 1;
#endif
  if (nr == SYS_renameat || nr == SYS_renameat2) path_arg = 3;
  call.rename = !call.open && path_arg >= 0;
  if (path_arg >= 0) call.path = tracee_text(pid, args[path_arg]);
  return call;
}

// Waits for the trace's first stop (the exec) and sets it up.
bool tracee_begin(Tracee& t) {
  int status = 0;
  if (waitpid(t.pid, &status, 0) != t.pid || !WIFSTOPPED(status)) return false;
  const intptr_t options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
  return ptrace(PTRACE_SETOPTIONS, t.pid, nullptr, reinterpret_cast<void*>(options)) == 0;
}

// Lets the tracee's main thread go on until `hold` takes a call's entry or
// return; it stays stopped there. False when it ended first.
bool tracee_run_to(Tracee& t, const std::function<bool(const TracedCall&)>& hold) {
  int pass_on = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, t.pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass_on))) != 0) {
      return false;
    }
    pass_on = 0;
    int status = 0;
    if (waitpid(t.pid, &status, __WALL) != t.pid) return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      t.pid = -1;
      return false;
    }
    if (!WIFSTOPPED(status)) continue;
    // A signal for the game is handed on.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, t.pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) return false;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      t.call = traced_call_of(t.pid, info.entry.nr, info.entry.args);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      t.call.entry = false;
      t.call.result = info.exit.rval;
    } else {
      continue;
    }
    if (hold(t.call)) return true;
  }
}

// Ends the trace; the game goes on from where it was held.
void tracee_let_go(Tracee& t) {
  if (t.pid > 0) ptrace(PTRACE_DETACH, t.pid, nullptr, nullptr);
}

class GameRun : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { qm::test::x_server_stop(g_x); }

  void SetUp() override {
    ASSERT_TRUE(qm::test::x_server_start(g_x)) << "Xvfb didn't start (it comes with the xvfb package)";
    root_ = fs::temp_directory_path() / ("qm_game_e2e_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "user");
  }

  void TearDown() override {
    stop(std::chrono::seconds(0));
    if (!HasFailure()) fs::remove_all(root_);
  }

  fs::path user() const { return root_ / "user"; }
  fs::path audio_file() const { return root_ / "audio.raw"; }
  std::string output() const {
    std::string text = read_file(root_ / "output.txt");
    std::istringstream stacks(read_file(root_ / "stacks.txt"));
    for (std::string line; std::getline(stacks, line) && line != "---- every thread";) {
      if (line.rfind("#", 0) == 0 || line.find("Thread ") != std::string::npos) text += "[ stacks ] " + line + "\n";
    }
    return text;
  }
  // The log's lines as written, each after its copy's "[<process id>] ".
  std::vector<std::string> log_lines_marked() const { return lines_of(read_file(user() / "quellmar.log")); }
  // The same without that mark, as the game logged them.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines = log_lines_marked();
    for (std::string& line : lines) {
      const size_t end = line.find("] ");
      if (line.rfind("[", 0) == 0 && end != std::string::npos) line.erase(0, end + 2);
    }
    return lines;
  }

  // The program start runs: the game, or the tests' build of it
  // ("qm_game_waits"), whose start's waits QM_TEST_INSTALL_WAIT_MS bounds.
  const char* program_ = "quellmar";
  // The folder the program runs from: the build's own, or an install of
  // the test's own (see own_install).
  fs::path install_ = bin_dir();

  // An install of this test's own, its program a copy and everything else
  // the build's (linked): the install's lock is the folder's, so a test
  // that holds it whole keeps out no other test's game.
  void own_install() {
    install_ = root_ / "install";
    fs::remove_all(install_);
    fs::create_directories(install_);
    for (const fs::directory_entry& e : fs::directory_iterator(bin_dir())) {
      if (e.path().filename() == program_) {
        fs::copy_file(e.path(), install_ / program_);
      } else {
        fs::create_symlink(e.path(), install_ / e.path().filename());
      }
    }
  }

  void start(const std::vector<std::string>& args) {
    ASSERT_TRUE(fs::exists(install_ / program_)) << install_ / program_;
    pid_ = launch(args, root_ / "output.txt", false);
    ASSERT_GE(pid_, 0);
  }

  // Starts the game with args, its output in `out`. With `traced` it is
  // stopped at its start, for this thread to trace with ptrace.
  pid_t launch(const std::vector<std::string>& args, const fs::path& out, bool traced) {
    const fs::path game = install_ / program_;
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("DISPLAY", display_ ? display_ : g_x.display.c_str(), 1);
    setenv("QM_USER_DIR", user().c_str(), 1);
    setenv("SDL_AUDIO_DRIVER", "disk", 1);
    setenv("SDL_AUDIO_DISK_OUTPUT_FILE", audio_file().c_str(), 1);
    // Whatever else the game might write beside it stays in the test's folder.
    if (chdir(root_.c_str()) != 0) _exit(125);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
    std::vector<char*> argv;
    std::string program = game.string();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(124);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  // Waits for the program to end by itself; -1 when it still runs.
  int wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const int status = wait_child(pid_, limit);
    if (status != -1) pid_ = -1;
    return status;
  }

  // The one demo the run left in the player's folder, opened.
  void open_only_demo(fs::path* path, qm::DemoReader* reader, qm::DemoHeader* header) {
    std::vector<fs::path> demos;
    for (const auto& entry : fs::directory_iterator(user() / "demos")) demos.push_back(entry.path());
    ASSERT_EQ(demos.size(), 1u);
    *path = demos[0];
    const std::string bytes = read_file(demos[0]);
    std::string err;
    ASSERT_TRUE(qm::demo_open(*reader, std::vector<uint8_t>(bytes.begin(), bytes.end()), header, &err)) << err;
  }

  // Waits until the map's session said how many fires it has (it does when
  // it starts), or the game ended, or the deadline passed; whether it did.
  bool wait_map_open(std::chrono::seconds limit) {
    const auto by = Clock::now() + limit;
    while (Clock::now() < by && count_starting(log_lines(), "Fires: ") == 0) {
      if (wait_exit(std::chrono::milliseconds(0)) != -1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return count_starting(log_lines(), "Fires: ") == 1;
  }

  // SIGTERM, then SIGKILL past the grace; the exit status (128 + signal when
  // a signal ended it). A program that ignored the quit has its threads'
  // stacks kept first, to say where it was stuck.
  int stop(std::chrono::seconds grace) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = wait_exit(grace);
    if (status == -1 && pid_ > 0) {
      if (grace.count() > 0) keep_stacks();
      kill(pid_, SIGKILL);
      status = wait_exit(std::chrono::seconds(10));
    }
    return status;
  }

  // The main thread's stack and every thread's place, by gdb when the machine
  // has it, each line marked "[ stacks ]" in output() so that the check's
  // summary shows them; every thread's stack stays in the test's folder.
  // At most a minute.
  void keep_stacks() {
    const std::string pid = std::to_string(pid_);
    const fs::path out = root_ / "stacks.txt";
    const pid_t gdb = fork();
    if (gdb < 0) return;
    if (gdb == 0) {
      if (!freopen(out.c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "set pagination off", "-ex", "thread 1", "-ex",
             "bt 30", "-ex", "info threads", "-ex", "echo ---- every thread\\n", "-ex", "thread apply all bt 12",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    if (wait_child(gdb, std::chrono::seconds(60)) == -1) {
      kill(gdb, SIGKILL);
      waitpid(gdb, nullptr, 0);
    }
  }

  // Once the renderer runs, grabs the screen until `good` holds or the
  // deadline passes.
  template <class Pred>
  bool poll_screen(std::chrono::seconds limit, Pred good, Screen* last) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (pid_ <= 0 || wait_exit(std::chrono::milliseconds(0)) != -1) return false;
      const bool drawing = count_starting(log_lines(), "Renderer: ") > 0;
      if (drawing && grab_screen(last) && good(*last)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
  }

  // Until the map's first frame is on the screen (some day sky shows),
  // 90 s at most: before it the main thread builds what it draws with, on a
  // busy machine for longer than the game's watchdog gives a quit.
  bool wait_first_frame() {
    Screen s;
    return poll_screen(
        std::chrono::seconds(90), [](const Screen& sc) { return share_near(sc, 0, sc.height, DAY_SKY, 3) > 0.01; },
        &s);
  }

  fs::path root_;
  pid_t pid_ = -1;
  // The game's DISPLAY when not the tests' shared X server.
  const char* display_ = nullptr;
};

// The top of the generated menu wallpaper, the dusk sky above the logo.
constexpr Rgb WALLPAPER_TOP = {24, 18, 38};
// Its bottom, the ground below the huts.
constexpr Rgb WALLPAPER_GROUND = {39, 23, 33};

TEST_F(GameRun, MenusWithoutAMap) {
  start({"+snd_mute_losefocus", "0"});
  Screen s;
  const bool menus = poll_screen(
      std::chrono::seconds(60),
      [](const Screen& sc) {
        return share_near(sc, 0, sc.height / 32, WALLPAPER_TOP, 6) > 0.9;  // the sky's top band, above the logo
      },
      &s);
  EXPECT_TRUE(menus) << "wallpaper share " << share_near(s, 0, s.height / 32, WALLPAPER_TOP, 6) << "\n" << output();
  EXPECT_EQ(count_starting(log_lines(), "QM-UI-"), 0) << output();
  // Time for the menu music to fade in and reach the disk.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(stop(std::chrono::seconds(20)), 0) << output();
  const std::vector<std::string> log = log_lines();
  EXPECT_EQ(count_starting(log, "Window: 1280 x 720 pixels (fullscreen)"), 1) << output();
  EXPECT_EQ(count_starting(log, "Renderer: Vulkan on "), 1) << output();
  EXPECT_EQ(count_starting(log, "Updates: off (a build from the repo)"), 1) << output();
  EXPECT_EQ(count_starting(log, "Frame stats"), 0) << output();
  EXPECT_TRUE(fs::exists(user() / "config.cfg"));
  // The device's output: 16-bit samples; the music makes a good part of
  // them audible (the other streams are silent in the menus).
  const std::string audio = read_file(audio_file());
  const size_t audible = audible_samples(audio);
  EXPECT_GT(audible, 48000u / 2) << audio.size() << " bytes of output";
}

TEST_F(GameRun, LocalMatchAgainstBots) {
  // The player walks from its spawn (a house and a tree above it) across
  // open ground into a post, where it stays. On a busy machine the first
  // frames can come after the walk, or after a Hunter bot has caught the
  // player, whose view then looks down at its body. So the Hunters stay where
  // they spawned, and any of the three views will do: some day sky in the top
  // half (a fifth at the spawn, two fifths at the post, more on the way) and
  // little in the bottom half.
  start({"+snd_mute_losefocus", "0", "+mp_freezetime_hunters", "600", "+mp_weather_rotation", "0", "+bot_seekers",
         "2", "+bot_runners", "2", "+map", "jungle_village", "++forward"});
  Screen s;
  const bool sky = poll_screen(
      std::chrono::seconds(90),
      [](const Screen& sc) {
        return share_near(sc, 0, sc.height / 2, DAY_SKY, 3) > 0.1 && share_near(sc, sc.height / 2, sc.height, DAY_SKY, 3) < 0.2;
      },
      &s);
  EXPECT_TRUE(sky) << "sky above " << share_near(s, 0, s.height / 2, DAY_SKY, 3) << ", below "
                   << share_near(s, s.height / 2, s.height, DAY_SKY, 3) << "\n"
                   << output();
  // Enough frames for the statistics and enough sound on the disk, then a
  // desktop's quit. The world and its props on a software rasteriser take
  // from a tenth of a second a frame to a second under a sanitizer on a
  // loaded machine: the screen is watched until it has changed 20 times (each
  // change is a frame drawn), and the sound until what reaches the disk is
  // heard, 90 s at most.
  const auto by = Clock::now() + std::chrono::seconds(90);
  int changes = 0;
  Screen seen = s;
  while (Clock::now() < by && (changes < 20 || audible_samples(read_file(audio_file())) <= 48000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Screen now;
    if (changes < 20 && grab_screen(&now) && now.pixels != seen.pixels) {
      ++changes;
      seen = std::move(now);
    }
  }
  std::printf("[ info ] %d changes of the screen seen\n", changes);
  EXPECT_EQ(stop(std::chrono::seconds(20)), 0) << output();
  const std::vector<std::string> log = log_lines();
  ASSERT_EQ(count_starting(log, "Frame stats: Vulkan 1280x720, "), 1) << read_file(user() / "quellmar.log");
  for (const std::string& line : log) {
    if (line.rfind("Frame stats: ", 0) != 0) continue;
    const size_t open = line.rfind('(');
    const unsigned frames = static_cast<unsigned>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    EXPECT_GE(frames, 20u) << line;
    std::printf("[ info ] %s\n", line.c_str());
  }
  const std::string config = read_file(user() / "config.cfg");
  EXPECT_NE(config.find("bot_seekers \"2\""), std::string::npos) << config;
  // The game is heard: no music plays in a game, so what reaches the disk is
  // the forest around the player and the steps of its walk.
  const std::string audio = read_file(audio_file());
  const size_t audible = audible_samples(audio);
  std::printf("[ info ] %zu of %zu samples audible\n", audible, audio.size() / 2);
  EXPECT_GT(audible, 48000u) << audio.size() << " bytes of output";
}

// The program joins a game server on this machine that takes its own
// tokens, plays there, and is back in the menus when the server stops.
TEST_F(GameRun, JoinsAServerAndReturnsWhenItStops) {
  auto host = std::make_unique<qm::TestGameServer>();
  std::string err;
  const std::string map = read_file(bin_dir() / "maps" / "jungle_village.map");
  ASSERT_FALSE(map.empty());
  ASSERT_TRUE(qm::test_server_start(*host, map, "jungle_village", qm::OPEN_TOKEN_KEY, &err)) << err;
  qm::test_server_run(*host);
  start({"--windowed", "+snd_mute_losefocus", "0", "+connect", "127.0.0.1:" + std::to_string(host->port)});
  if (!wait_map_open(std::chrono::seconds(90))) {
    qm::test_server_stop(*host);  // its thread ends before the host goes
    FAIL() << "no map opened\n" << read_file(user() / "quellmar.log") << output();
  }
  // Frames of the online game, then the server goes.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  qm::test_server_stop(*host);
  // Back in the menus: the session's statistics are written, then the
  // wallpaper shows. Its pictures are read when the menus first show, on a
  // slow machine for longer than the game's watchdog gives a quit, so the
  // quit waits for them.
  const auto back_by = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < back_by && count_starting(log_lines(), "Frame stats") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // The console opens over the menus' top with what happened; the window
  // fills the test screen, and the wallpaper's ground shows between the
  // buttons and its darker foot.
  const auto ground = [](const Screen& sc) {
    return share_near(sc, sc.height * 11 / 12, sc.height * 15 / 16, WALLPAPER_GROUND, 6);
  };
  Screen s;
  const bool menus = poll_screen(
      std::chrono::seconds(60), [&ground](const Screen& sc) { return ground(sc) > 0.5; }, &s);
  EXPECT_TRUE(menus) << "wallpaper share " << ground(s) << "\n" << output();
  EXPECT_EQ(stop(std::chrono::seconds(20)), 0) << output();
  const std::vector<std::string> log = log_lines();
  EXPECT_EQ(count_starting(log, "Frame stats: Vulkan "), 1) << read_file(user() / "quellmar.log");
}

// A local match recorded from the command line is a finished demo after a
// desktop's quit, and the next run plays it through the queue.
TEST_F(GameRun, RecordsALocalMatchAndPlaysItBack) {
  start({"--windowed", "+snd_mute_losefocus", "0", "+map", "jungle_village", "+record", "e2e"});
  ASSERT_TRUE(wait_map_open(std::chrono::seconds(60))) << read_file(user() / "quellmar.log") << output();
  EXPECT_TRUE(wait_first_frame()) << "no frame of the map on the screen\n" << output();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  // A busy machine's software rasteriser may still be in one of the first,
  // long frames: the quit is taken when that frame ends.
  ASSERT_EQ(stop(std::chrono::seconds(60)), 0) << output();
  fs::path demo;
  qm::DemoReader reader;
  qm::DemoHeader header;
  open_only_demo(&demo, &reader, &header);
  if (HasFatalFailure()) return;
  const std::string stem = demo.stem().string();
  EXPECT_NE(stem.find("_jungle_village_newgame_e2e"), std::string::npos) << stem;
  EXPECT_FALSE(reader.truncated);
  EXPECT_EQ(header.map, "jungle_village");

  start({"--windowed", "+snd_mute_losefocus", "0", "+playdemos", "*e2e*"});
  const auto done_by = Clock::now() + std::chrono::seconds(100);
  while (Clock::now() < done_by && count_starting(log_lines(), "playdemos: done, ") == 0) {
    if (wait_exit(std::chrono::milliseconds(0)) != -1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(stop(std::chrono::seconds(60)), 0) << output();
  const std::vector<std::string> log = log_lines();
  const std::string all = read_file(user() / "quellmar.log");
  EXPECT_EQ(count_starting(log, "playdemos 1/1 at 0:00: " + stem), 1) << all;
  EXPECT_EQ(count_starting(log, "playing " + stem + ": jungle_village on New Game, "), 1) << all;
  EXPECT_EQ(count_starting(log, "playdemos: done, 1 demos in "), 1) << all;
  EXPECT_EQ(count_starting(log, "Frame stats: Vulkan "), 1) << all;
}

// The names of the process's threads, for a failure's message.
std::string thread_names(pid_t pid) {
  std::string names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name = read_file(entry.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names += entry.path().filename().string() + ":" + name + " ";
  }
  return names;
}

// The software rasteriser's worker threads of the game, stopped where they
// are (each on its own, by ptrace: the rest of the game runs on): from then
// on no frame finishes on the GPU, as when a draw never ends. Their ids.
std::vector<pid_t> stop_rasteriser(pid_t pid) {
  std::vector<pid_t> stopped;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    if (read_file(entry.path() / "comm").rfind("llvmpipe", 0) != 0) continue;
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;
    stopped.push_back(tid);
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0) waitpid(tid, nullptr, __WALL);
  }
  return stopped;
}

// The top-level window of the process (by its _NET_WM_PID), 0 when it has none.
Window window_of(Display* display, pid_t pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (pid_atom != 0 && XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success &&
          data && format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
  }
  return found;
}

// Asks the program's window to close, as a desktop's close button does:
// WM_DELETE_WINDOW to the top-level window of the process. False when the
// process has no such window.
bool close_window_of(pid_t pid) {
  Display* display = XOpenDisplay(g_x.display.c_str());
  if (!display) return false;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(display, "WM_DELETE_WINDOW", False);
  bool sent = false;
  if (const Window window = window_of(display, pid)) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(del);
    event.xclient.data.l[1] = CurrentTime;
    sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

// Destroys the program's window from outside, as a window tool can.
bool destroy_window_of(const std::string& display_name, pid_t pid) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  const Window window = window_of(display, pid);
  if (window != 0) XDestroyWindow(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  return window != 0;
}

enum class Ask { SIGNAL, WINDOW_CLOSE };

// How soon after it is asked the game must be gone: its watchdog acts 3.5 s
// after the quit (its log line says so, and is checked); the rest is the
// machine's, the watchdog thread's turn on a processor and the process's
// exit, which took up to 5 s more under a sanitizer with two full checks to
// every two cores.
constexpr double ENDED_WITHIN_S = 12.0;

class StuckGame : public GameRun {
 protected:
  // Until the log tells what the stuck frame drew (60 s at most).
  void wait_stuck_report() {
    const auto by = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < by && count_starting(log_lines(), "QM-REN-37 ") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // A local game being recorded, its rasteriser stopped once the map runs:
  // the frame on the GPU then never finishes.
  void start_stalled(std::vector<pid_t>* stopped) {
    start({"--windowed", "+snd_mute_losefocus", "0", "+bot_seekers", "3", "+map", "jungle_village", "+record",
           "stuck"});
    ASSERT_TRUE(wait_map_open(std::chrono::seconds(90))) << read_file(user() / "quellmar.log") << output();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Once in a full check no rasteriser thread could be stopped at the first
    // look: a game that has ended has none (its task folder lasts until it is
    // reaped), so whether it still runs is looked at first and said.
    std::string seen;
    const auto by = Clock::now() + std::chrono::seconds(30);
    while ((*stopped = stop_rasteriser(pid_)).empty() && Clock::now() < by) {
      const int status = wait_exit(std::chrono::milliseconds(0));
      ASSERT_EQ(status, -1) << "the game ended with status " << status << " before its rasteriser was stopped\n"
                            << read_file(user() / "quellmar.log") << output();
      seen = thread_names(pid_);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!seen.empty()) std::printf("[ info ] no rasteriser thread at first; the threads were: %s\n", seen.c_str());
    ASSERT_FALSE(stopped->empty()) << "no rasteriser thread of the software driver to stop in 30 s; threads: " << seen
                                   << "\n" << read_file(user() / "quellmar.log") << output();
  }

  void ask(Ask how) {
    if (how == Ask::SIGNAL) {
      kill(pid_, SIGTERM);
    } else {
      ASSERT_TRUE(close_window_of(pid_)) << "no window of the game to close";
    }
  }

  // Waits up to 20 s for the game to end: its exit status, -1 when it still
  // runs. The stopped threads are this test's to reap before the game's end
  // is reported; they end with it.
  int wait_end(const std::vector<pid_t>& stopped, Clock::time_point asked) {
    int status = -1;
    while (status == -1 && Clock::now() < asked + std::chrono::seconds(20)) {
      for (pid_t tid : stopped) waitpid(tid, nullptr, __WALL | WNOHANG);
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        pid_ = -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::printf("[ info ] the game ended %.2f s after it was asked\n",
                std::chrono::duration<double>(Clock::now() - asked).count());
    return status;
  }

  // The settings were written and the demo being recorded is whole.
  void expect_kept() {
    const std::string config = read_file(user() / "config.cfg");
    EXPECT_NE(config.find("bot_seekers \"3\""), std::string::npos) << config;
    fs::path demo;
    qm::DemoReader reader;
    qm::DemoHeader header;
    open_only_demo(&demo, &reader, &header);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(reader.truncated);
  }

  // A game whose frame is stuck on the GPU still ends when asked, within its
  // deadline, with what must not be lost kept.
  void ask_and_check(Ask how) {
    std::vector<pid_t> stopped;
    start_stalled(&stopped);
    if (HasFatalFailure()) return;
    // After 5 s the log tells what the frame drew.
    wait_stuck_report();
    const auto asked = Clock::now();
    ask(how);
    if (HasFatalFailure()) return;
    const int status = wait_end(stopped, asked);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    ASSERT_EQ(status, 0) << "the game did not end within 20 s\n" << output() << read_file(user() / "quellmar.log");
    EXPECT_LT(seconds, ENDED_WITHIN_S);
    const std::vector<std::string> log = log_lines();
    const std::string all = read_file(user() / "quellmar.log");
    EXPECT_EQ(count_starting(log, "QM-REN-37 a frame has been on the GPU for "), 1) << all;
    EXPECT_EQ(count_starting(log, "  camera: eye "), 1) << all;
    EXPECT_GE(count_starting(log, "  prop draw "), 1) << all;
    // The main thread heard the quit and saved; only the teardown, which
    // waits for the GPU, is left to the watchdog.
    const std::string why = how == Ask::SIGNAL ? "SIGTERM" : "the quit";
    EXPECT_EQ(count_starting(log, "QM-BOOT-09 Quellmar saved but didn't end within 3.5 s of " + why +
                                      " (stuck on the GPU or busy): ended by its watchdog"),
              1)
        << all;
    expect_kept();
  }
};

TEST_F(StuckGame, ASignalEndsIt) { ask_and_check(Ask::SIGNAL); }

TEST_F(StuckGame, ClosingTheWindowEndsIt) { ask_and_check(Ask::WINDOW_CLOSE); }

// A frame that is merely slow when the window closes: the game waits for it
// and ends as usual, its teardown its own. It is slow enough to be reported
// from the watchdog's thread first, whose logging must leave nothing behind
// (the sanitized build checks for leaks at the end).
TEST_F(StuckGame, ASlowFrameAtTheCloseEndsAsUsual) {
  std::vector<pid_t> stopped;
  start_stalled(&stopped);
  if (HasFatalFailure()) return;
  wait_stuck_report();
  ASSERT_EQ(count_starting(log_lines(), "QM-REN-37 "), 1) << read_file(user() / "quellmar.log");
  const auto asked = Clock::now();
  ask(Ask::WINDOW_CLOSE);
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (pid_t tid : stopped) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  const int status = wait_end({}, asked);
  const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
  ASSERT_EQ(status, 0) << "the game did not end within 20 s\n" << output() << read_file(user() / "quellmar.log");
  EXPECT_LT(seconds, ENDED_WITHIN_S);
  const std::vector<std::string> log = log_lines();
  // The frame loop took the close and saved. Whether the teardown after it
  // ends before the watchdog's deadline depends on how busy the machine is:
  // a watchdog line that says "saved but" is no fault here.
  EXPECT_EQ(count_starting(log, "QM-BOOT-09 Quellmar didn't end"), 0) << read_file(user() / "quellmar.log");
  EXPECT_EQ(count_starting(log, "Frame stats: Vulkan "), 1) << read_file(user() / "quellmar.log");
  expect_kept();
}

// However small the game's frame cap (0.00001 is a valid value), a frame is
// never held for long and a quit ends the program as usual.
TEST_F(GameRun, ATinyFrameCapStillQuits) {
  start({"--windowed", "+snd_mute_losefocus", "0", "+fps_max", "0.00001", "+map", "jungle_village"});
  ASSERT_TRUE(wait_map_open(std::chrono::seconds(90))) << read_file(user() / "quellmar.log") << output();
  EXPECT_TRUE(wait_first_frame()) << "no frame of the map on the screen\n" << output();
  // Frames of the game, each held by the cap.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(stop(std::chrono::seconds(20)), 0) << output();
  const std::vector<std::string> log = log_lines();
  EXPECT_EQ(count_starting(log, "Quit: SIGTERM"), 1) << read_file(user() / "quellmar.log");
  // The frame loop heard the quit and saved; on a machine loaded enough the
  // teardown after it may still be left to the watchdog, which says "saved
  // but", and that is not what this test is about.
  EXPECT_EQ(count_starting(log, "QM-BOOT-09 Quellmar didn't end"), 0) << read_file(user() / "quellmar.log");
  EXPECT_NE(read_file(user() / "config.cfg").find("fps_max \"1e-05\""), std::string::npos)
      << read_file(user() / "config.cfg");
  ASSERT_EQ(count_starting(log, "Frame stats: "), 1) << read_file(user() / "quellmar.log");
  for (const std::string& line : log) {
    if (line.rfind("Frame stats: ", 0) == 0) std::printf("[ info ] %s\n", line.c_str());
  }
}

// The window system goes away under a recorded local match: the game's own
// X server ends, or another program destroys its window. The game ends by
// itself as on a quit, with the status that says so, and its log names the
// detector that heard it. A window another program destroys is heard by the
// X errors of the game's next requests on it: SDL sends no window-destroyed
// event for it, only hidden, minimised and focus lost (the event's detector
// is for windows SDL itself destroys).
enum class Loss { SERVER_ENDS, WINDOW_DESTROYED };

class LostDisplay : public GameRun, public ::testing::WithParamInterface<Loss> {
 protected:
  void TearDown() override {
    qm::test::x_server_stop(own_x_);
    GameRun::TearDown();
  }
  qm::test::XServer own_x_;
};

TEST_P(LostDisplay, SavesAndEnds) {
  ASSERT_TRUE(qm::test::x_server_start(own_x_)) << "Xvfb didn't start";
  display_ = own_x_.display.c_str();
  start({"--windowed", "+snd_mute_losefocus", "0", "+bot_seekers", "1", "+map", "test", "+sensitivity", "2.5", "+bind",
         "k", "dance", "+record", "lost"});
  ASSERT_TRUE(wait_map_open(std::chrono::seconds(90))) << read_file(user() / "quellmar.log") << output();
  // Frames recorded past the first of the file's buffered blocks: what the
  // writer still holds when the display goes is then more than nothing.
  const auto demo_bytes = [&] {
    std::error_code ec;
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(user() / "demos", ec)) bytes += entry.file_size(ec);
    return bytes;
  };
  const bool recorded = qm::test::wait_for(
      90.0, [&] { return demo_bytes() > 8192 || wait_exit(std::chrono::milliseconds(0)) != -1; });
  ASSERT_TRUE(recorded && pid_ > 0)
      << demo_bytes() << " bytes of demo\n" << read_file(user() / "quellmar.log") << output();
  const bool server_ends = GetParam() == Loss::SERVER_ENDS;
  if (server_ends) {
    qm::test::x_server_stop(own_x_);
  } else {
    ASSERT_TRUE(destroy_window_of(own_x_.display, pid_)) << "no window of the game to destroy";
  }
  const int status = wait_exit(std::chrono::seconds(10));
  const std::string all = read_file(user() / "quellmar.log");
  ASSERT_EQ(status, qm::APP_STATUS_DISPLAY_LOST) << output() << all;
  EXPECT_EQ(output().find("terminate called"), std::string::npos) << output();
  const std::vector<std::string> log = log_lines();
  const std::string why = server_ends ? "the connection to the X server was lost"
                                      : "the game's window was destroyed by another program";
  EXPECT_EQ(count_starting(log, "QM-BOOT-10 the display went away (" + why + ")"), 1) << all;
  const std::string heard = server_ends ? "the X library's handler of a broken connection"
                                        : "an X error on the game's window (Bad";
  EXPECT_EQ(count_starting(log, "Display loss heard by "), 1) << all;
  EXPECT_EQ(count_starting(log, "Display loss heard by " + heard), 1) << all;
  const std::string config = read_file(user() / "config.cfg");
  EXPECT_NE(config.find("sensitivity \"2.5\""), std::string::npos) << config;
  EXPECT_NE(config.find("bind \"k\" \"dance\""), std::string::npos) << config;
  fs::path demo;
  qm::DemoReader reader;
  qm::DemoHeader header;
  open_only_demo(&demo, &reader, &header);
  if (HasFatalFailure()) return;
  EXPECT_EQ(count_starting(log, "demo saved: " + demo.string() + " ("), 1) << all;
  // Every byte is a whole frame, and each plays.
  EXPECT_FALSE(reader.truncated);
  EXPECT_EQ(reader.frames_end, reader.bytes.size());
  qm::DemoFrame frame;
  uint32_t played = 0;
  uint32_t last = 0;
  while (qm::demo_next(reader, &frame)) {
    ++played;
    last = frame.tick;
  }
  EXPECT_FALSE(reader.truncated);
  EXPECT_EQ(played, reader.frames);
  EXPECT_EQ(last, reader.last_tick);
}

INSTANTIATE_TEST_SUITE_P(GameRun, LostDisplay, ::testing::Values(Loss::SERVER_ENDS, Loss::WINDOW_DESTROYED),
                         [](const ::testing::TestParamInfo<Loss>& info) {
                           return info.param == Loss::SERVER_ENDS ? "ServerEnds" : "WindowDestroyed";
                         });

// A start that fails before the player's config.cfg was read (no display
// here) must not replace that file with the defaults.
TEST_F(GameRun, AStartThatFailsEarlyLeavesTheConfigAsItWas) {
  const std::string mine = "// mine\r\nsensitivity \"7.25\"\nbind \"k\" \"dance\"\n\xff";
  std::ofstream(user() / "config.cfg", std::ios::binary) << mine;
  display_ = "";
  start({"--windowed", "+sensitivity", "2.5"});
  EXPECT_EQ(wait_exit(std::chrono::seconds(60)), 1) << output();
  EXPECT_EQ(count_starting(log_lines(), "QM-BOOT-01 SDL_Init failed: "), 1) << read_file(user() / "quellmar.log");
  EXPECT_EQ(read_file(user() / "config.cfg"), mine);
}

// Closes the top-level window named name, as a desktop's close button does
// (WM_DELETE_WINDOW); false where none stands.
bool close_window_named(const std::string& name) {
  Display* display = XOpenDisplay(g_x.display.c_str());
  if (!display) return false;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool sent = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !sent; ++i) {
      // As the window's own bytes: SDL names its windows in UTF-8, which
      // XFetchName doesn't return.
      XTextProperty title = {};
      if (XGetWMName(display, children[i], &title) && title.value &&
          name == std::string(reinterpret_cast<const char*>(title.value), title.nitems)) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(del);
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
      }
      if (title.value) XFree(title.value);
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

// A go-between for a game's X connections, which shows what it draws: it
// takes the connections of display 127.0.0.1:N (TCP port 6000 + N) and
// carries each to the test's X server, keeping the requests the game sent.
class XTap {
 public:
  ~XTap() { stop(); }

  // False when no port or no X server could be had.
  bool start(const std::string& x_display) {
    server_path_ = "/tmp/.X11-unix/X" + x_display.substr(x_display.find(':') + 1);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int n = 40; listener_ >= 0 && n < 100 && display_.empty(); ++n) {
      sockaddr_in at = {};
      at.sin_family = AF_INET;
      at.sin_port = htons(static_cast<uint16_t>(6000 + n));
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(listener_, 4) == 0) {
        display_ = "127.0.0.1:" + std::to_string(n);
      }
    }
    if (display_.empty()) {
      if (listener_ >= 0) close(listener_);
      return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() {
    if (!thread_.joinable()) return;
    quit_ = true;
    thread_.join();
  }

  const std::string& display() const { return display_; }

  // The texts of the text-drawing requests the game sent, in order; call
  // after stop().
  std::vector<std::string> drawn_texts() const {
    std::vector<std::string> texts;
    for (const std::string& stream : sent_) drawn_texts_of(stream, &texts);
    return texts;
  }

 private:
  struct Pair {
    int client;
    int server;
    size_t stream;  // index into sent_
  };

  void run() {
    std::vector<Pair> pairs;
    while (!quit_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      // A pair taken on below was not polled this round.
      const size_t polled = pairs.size();
      if (fds[0].revents & POLLIN) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at = {};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "%s", server_path_.c_str());
        if (client >= 0 && server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
          sent_.emplace_back();
          pairs.push_back({client, server, sent_.size() - 1});
        } else {
          if (client >= 0) close(client);
          if (server >= 0) close(server);
        }
      }
      for (size_t i = 0; i < polled; ++i) {
        const short from_client = fds[1 + 2 * i].revents;
        const short from_server = fds[2 + 2 * i].revents;
        bool open = carry(pairs[i].client, pairs[i].server, from_client, &sent_[pairs[i].stream]);
        open = open && carry(pairs[i].server, pairs[i].client, from_server, nullptr);
        if (!open) {
          close(pairs[i].client);
          close(pairs[i].server);
          pairs[i].client = pairs[i].server = -1;
        }
      }
      std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (const Pair& p : pairs) {
      close(p.client);
      close(p.server);
    }
    close(listener_);
  }

  // Hands on what `from` has for `to`; false once either end is gone.
  static bool carry(int from, int to, short events, std::string* kept) {
    if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (kept) kept->append(buffer, static_cast<size_t>(n));
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) return false;
      done += w;
    }
    return true;
  }

  // The strings of PolyText8/16 and ImageText8/16 in one client's stream:
  // the connection set-up, then requests of 4-byte units.
  static void drawn_texts_of(const std::string& s, std::vector<std::string>* texts) {
    const auto byte = [&](size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0u; };
    const bool lsb = byte(0) == 'l';
    const auto card16 = [&](size_t i) { return lsb ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1); };
    const auto card32 = [&](size_t i) {
      return lsb ? card16(i) | static_cast<uint32_t>(card16(i + 2)) << 16
                 : static_cast<uint32_t>(card16(i)) << 16 | card16(i + 2);
    };
    const auto padded = [](size_t n) { return (n + 3) / 4 * 4; };
    size_t at = 12 + padded(card16(6)) + padded(card16(8));
    while (at + 4 <= s.size()) {
      const uint8_t opcode = byte(at);
      size_t length = static_cast<size_t>(card16(at + 2)) * 4;
      size_t head = 4;
      if (length == 0) {  // BIG-REQUESTS
        length = static_cast<size_t>(card32(at + 4)) * 4;
        head = 8;
      }
      if (length < head || at + length > s.size()) break;
      const size_t body = at + head + 12;  // past drawable, gc, x and y
      const size_t end = at + length;
      std::string text;
      // n characters from i, each of width bytes (a 2-byte one's low byte last).
      const auto take = [&](size_t i, size_t n, size_t width) {
        for (size_t c = 0; c < n && i + (c + 1) * width <= end; ++c) {
          text += static_cast<char>(byte(i + c * width + width - 1));
        }
      };
      if (opcode == 74 || opcode == 75) {  // PolyText8, PolyText16: items of a length, a delta and the string
        const size_t width = opcode == 74 ? 1 : 2;
        for (size_t i = body; i + 2 <= end;) {
          const size_t n = byte(i);
          if (n == 255) {  // a font change
            i += 5;
            continue;
          }
          take(i + 2, n, width);
          i += 2 + n * width;
        }
      } else if (opcode == 76 || opcode == 77) {  // ImageText8, ImageText16: the length in the second byte
        take(body, byte(at + 1), opcode == 76 ? 1 : 2);
      }
      if (!text.empty()) texts->push_back(text);
      at += length;
    }
  }

  std::string server_path_;
  std::string display_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::vector<std::string> sent_;  // per connection, what the client sent
};

// The updater program (the tests' build, copied into folder under the
// name of the game's updater program) at work on the install at path: the
// game it waits for gone, it holds the install whole, as it does from then
// until it is done, and is stopped there until the test closes *stop, the
// write end of the fifo it reads. Its process id once it holds the install;
// -1 where it never did (it is gone then).
pid_t updater_at_work(const fs::path& folder, const std::string& path, int* stop) {
  *stop = -1;
  const fs::path program = folder / "quellmar_updater";
  const fs::path fifo = folder / "updater.stop";
  const fs::path work = folder / "updater_work";
  std::error_code ec;
  fs::copy_file(bin_dir() / "qm_updater_killable", program, fs::copy_options::overwrite_existing, ec);
  fs::remove(fifo);
  fs::create_directories(work, ec);
  // Stopped before its plan is read: any file will do.
  std::ofstream(work / "plan.txt").close();
  if (ec || mkfifo(fifo.c_str(), 0600) != 0) return -1;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  if (gone < 0 || waitpid(gone, nullptr, 0) != gone) return -1;
  const std::string args[] = {"--root",   path,
                              "--plan",   (work / "plan.txt").string(),
                              "--backup", (work / "backup").string(),
                              "--wait",   std::to_string(gone),
                              "--result", (work / "result.txt").string(),
                              "--relaunch", "/bin/true"};
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QM_UPDATER_STOP", fifo.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>("quellmar_updater")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  // It opens the fifo to read once it holds the install.
  for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
    if (*stop < 0) *stop = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (*stop >= 0 && qm::install_lock_busy(path, -1)) return pid;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A start of the game (program, at the install at install, with the
// player's folder user) stopped in its put-back of an update interrupted
// once it put a.bin, before b.bin (files of the install's own: the rest of
// it is the build's, linked), right before it puts a.bin back. It holds the
// install whole, as a start putting an update back does, until it is
// killed with this; pid is -1 where it never got there (it is gone then).
struct StoppedStart {
  pid_t pid = -1;
  StoppedStart(const fs::path& install, const fs::path& program, const fs::path& user, const fs::path& out) {
    qm::test::put_file(install / "a.bin", "new a");
    const fs::path backup = user / "update/backup";
    qm::test::put_file(backup / "a.bin", "old a");
    qm::test::put_file(backup / "journal.txt", qm::journal_owner_text(install.string()) +
                                                   qm::test::journal_new_line("a.bin", "new a") +
                                                   qm::test::journal_new_line("b.bin", "new b") + "begin\nput\ta.bin\t1\n");
    pid = fork();
    if (pid == 0) {
      setenv("QM_USER_DIR", user.c_str(), 1);
      setenv("LD_PRELOAD", (bin_dir() / "libqm_kill_at_change.so").c_str(), 1);
      setenv("QM_TEST_STOP_AT_CHANGE_OF", "a.bin", 1);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
      // Past the stop it would start and quit at once.
      execl(program.c_str(), program.c_str(), "--windowed", "+quit", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid > 0 && (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))) pid = -1;
  }
  ~StoppedStart() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  StoppedStart(const StoppedStart&) = delete;
  StoppedStart& operator=(const StoppedStart&) = delete;
};

// Text as the X server is asked to draw it in a Latin-1 font: each
// character of the UTF-8 text by its code, which this text keeps under 256.
std::string latin1_of(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80 || i + 1 == utf8.size()) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>((b & 0x1F) << 6 | (static_cast<uint8_t>(utf8[++i]) & 0x3F));
    }
  }
  return out;
}

// A start that finds its install kept by another process past its wait
// (the wait cut short) ends there, and a player who started it from a
// desktop is told why: a message box, which stays until it is closed, and
// the line the log has. Where an updater program keeps the install, the
// start says it starts once the update is done; where another holds it
// (a start of the game stopped in its put-back), it says nothing starts
// it. The start ends before it reads its configuration, yet the box
// speaks the language the player saved, the log its English line. What the
// box says is read from the requests the game sends its X server.
TEST_F(GameRun, AStartLeftToAnUpdateSaysWhyInAMessageBox) {
  struct Case {
    const char* name;
    const char* config;  // the player's config.cfg; null: none saved
    bool updater;        // an updater program keeps the install, not a start putting an update back
    const char* language;
  };
  const Case cases[] = {
      {"no config saved", nullptr, false, "en"},
      {"German saved, an updater at work", "unbindall\nbind \"w\" \"+forward\"\ncl_language \"de\"\n", true, "de"},
      {"French saved", "cl_language \"fr\"\nsensitivity \"2\"\n", false, "fr"},
      {"Spanish saved as typed, an updater at work", "CL_LANGUAGE es-ES\n", true, "es-ES"},
      {"no language of the game saved, an updater at work", "cl_language \"xx\"\n", true, "en"},
  };
  program_ = "qm_game_waits";
  own_install();
  const std::string lock = install_.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(user() / "config.cfg");
    fs::remove(user() / "quellmar.log");
    fs::remove_all(user() / "update");
    if (c.config) std::ofstream(user() / "config.cfg") << c.config;
    pid_t updater = -1;
    int stop = -1;
    struct Ender {
      pid_t* pid;
      int* stop;
      ~Ender() {
        if (*pid > 0) {
          kill(*pid, SIGKILL);
          waitpid(*pid, nullptr, 0);
        }
        if (*stop >= 0) close(*stop);
      }
    } ender{&updater, &stop};
    std::unique_ptr<StoppedStart> putting_back;
    if (c.updater) {
      fs::create_directories(user() / "update");
      updater = updater_at_work(root_, lock, &stop);
      ASSERT_GT(updater, 0) << "the updater program never came to hold " << lock;
    } else {
      putting_back = std::make_unique<StoppedStart>(install_, install_ / program_, user(), root_ / "put_back.txt");
      ASSERT_GT(putting_back->pid, 0) << "the start never came to its put-back\n" << read_file(root_ / "put_back.txt");
    }
    const qm::UpdateLeftSaid& left = c.updater ? qm::UPDATE_STILL_PLACING : qm::UPDATE_HELD_BY_ANOTHER;
    XTap tap;
    ASSERT_TRUE(tap.start(g_x.display)) << "no port for display 127.0.0.1:40 to 99";
    display_ = tap.display().c_str();
    setenv("QM_TEST_INSTALL_WAIT_MS", "100", 1);
    start({"--windowed"});
    unsetenv("QM_TEST_INSTALL_WAIT_MS");
    // Until the box is there, or the start ended without one (a minute at
    // most, past which TearDown ends it).
    bool closed = false;
    int status = -1;
    for (const auto until = Clock::now() + std::chrono::seconds(60); !closed && Clock::now() < until;) {
      if ((status = wait_exit(std::chrono::milliseconds(0))) != -1) break;
      closed = close_window_named("Quellmar");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(closed) << "the start ended without a box\n" << output();
    if (closed) status = wait_exit(std::chrono::seconds(60));
    EXPECT_EQ(status, 1) << output();
    EXPECT_EQ(count_starting(log_lines(), std::string("Updates: ") + left.text), 1)
        << read_file(user() / "quellmar.log");
    tap.stop();
    display_ = nullptr;
    // The box draws its text (line by line, a line's words as it likes) and
    // then its button, again at each exposure.
    std::string drawn;
    for (const std::string& text : tap.drawn_texts()) drawn += text;
    const qm::Localizer loc(c.language);
    std::string said = left.text;
    if (loc.language != 0) {
      const std::string line = loc(left.line);
      EXPECT_NE(line, left.line) << "not translated";
      said = std::string(qm::UPDATE_LEFT_CODE) + " " + line;
    }
    // Its lines, each drawn on its own, lose the blanks at their breaks.
    std::erase(said, '\n');
    std::erase(said, ' ');
    std::erase(drawn, ' ');
    said = latin1_of(said);
    EXPECT_EQ(drawn.substr(0, said.size() + 2), said + "OK") << "the box said:\n" << drawn;
  }
}

// The processes whose parent is pid, by their /proc/<n>/stat.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(it->path() / "stat");
    // "pid (name) state ppid ...": the name may hold anything, so the
    // fields are read after its last ')'.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// Whether process pid has the file at path open.
bool holds_open(pid_t pid, const fs::path& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (stat(it->path().c_str(), &st) == 0 && st.st_ino == file.st_ino && st.st_dev == file.st_dev) return true;
  }
  return false;
}

// The system's box runs in a process of its own, which the game forks and
// waits for until the player clicks OK. It is no part of the run: it never
// holds the game's log (nor, through it, the log's lock, which tells a
// later start that a copy writes there), and it ends with the game. Here
// the game is asked to quit (SIGTERM, as a desktop's log-out) while its box
// waits; the game ends, and so does its box, at once: the game waits for no
// deadline it can't meet, and its line says what happened (no main thread
// kept busy, no state that couldn't be saved).
TEST_F(GameRun, TheBoxOfAStartEndsWithItAndHoldsNoLog) {
  program_ = "qm_game_waits";
  own_install();
  StoppedStart putting_back(install_, install_ / program_, user(), root_ / "put_back.txt");
  ASSERT_GT(putting_back.pid, 0) << "the start never came to its put-back\n" << read_file(root_ / "put_back.txt");
  setenv("QM_TEST_INSTALL_WAIT_MS", "100", 1);
  start({"--windowed"});
  unsetenv("QM_TEST_INSTALL_WAIT_MS");
  const pid_t game = pid_;
  std::vector<pid_t> box;
  for (const auto until = Clock::now() + std::chrono::seconds(60); box.empty() && Clock::now() < until;) {
    if (wait_exit(std::chrono::milliseconds(0)) != -1) break;
    box = children_of(game);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(box.size(), 1u) << "no box\n" << output();
  const fs::path log = user() / "quellmar.log";
  EXPECT_TRUE(holds_open(game, log));
  EXPECT_FALSE(holds_open(box[0], log)) << "the box holds the log";
  EXPECT_EQ(stop(std::chrono::seconds(10)), 1) << output();
  bool ended = false;
  for (const auto until = Clock::now() + std::chrono::seconds(5); !ended && Clock::now() < until;) {
    ended = !qm::process_alive(static_cast<uint64_t>(box[0]));
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended) << "the box outlived the game";
  if (!ended) kill(box[0], SIGKILL);
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(count_starting(lines, "QM-BOOT-09 Quellmar "), 1) << read_file(log);
  EXPECT_EQ(count_starting(lines, "QM-BOOT-09 Quellmar ended on SIGTERM while its message box waited for OK: saved"), 1)
      << read_file(log);
}

TEST_F(GameRun, AQuitOnTheCommandLineEndsBeforeTheFirstFrame) {
  start({"--windowed", "+quit"});
  EXPECT_EQ(wait_exit(std::chrono::seconds(60)), 0) << output();
  const std::vector<std::string> log = log_lines();
  // The default 1600 x 900 would stick out of the 1280 x 720 test screen: it is fitted to it.
  EXPECT_EQ(count_starting(log, "Window: 1280 x 720 pixels (windowed)"), 1) << output();
  EXPECT_EQ(count_starting(log, "Frame stats"), 0);
  EXPECT_TRUE(fs::exists(user() / "config.cfg"));
}

// Two copies of the game share the player's folder and quit together, as
// two clients of a LAN game tried on one machine do. Each is held before its
// quit (so no quit deadline runs); then A's save is held right after it
// opened the file it writes, B saves whole meanwhile, and A goes on. Both
// saves succeed, and config.cfg is one whole config: A's, renamed last. B's
// is the longer, so a save that wrote over the other's file would leave a
// tail of B's behind A's.
TEST_F(GameRun, TwoCopiesQuittingTogetherBothSaveWhole) {
  const std::string marker = "/user/hold_here.cfg";
  const std::string config = (user() / "config.cfg").string();
  const std::string b_bind = "echo " + std::string(300, 'b');
  Tracee a;
  Tracee b;
  a.pid = launch({"--windowed", "+sensitivity", "2.5", "+exec", "hold_here.cfg", "+quit"}, root_ / "a.txt", true);
  b.pid = launch({"--windowed", "+sensitivity", "7.25", "+bind", "k", b_bind, "+exec", "hold_here.cfg", "+quit"},
                 root_ / "b.txt", true);
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  struct Ender {
    std::vector<pid_t*> pids;
    ~Ender() {
      for (pid_t* pid : pids) {
        if (*pid <= 0) continue;
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, __WALL);
      }
    }
  } ender{{&a.pid, &b.pid}};
  const auto outputs = [&] {
    return "A (" + std::to_string(a.status) + "):\n" + read_file(root_ / "a.txt") + "B (" + std::to_string(b.status) +
           "):\n" + read_file(root_ / "b.txt");
  };
  const auto at_marker = [&](const TracedCall& c) { return c.entry && c.open && c.path.ends_with(marker); };
  const auto save_opened = [&](const TracedCall& c) {
    return !c.entry && c.open && c.write && c.result >= 0 && c.path.starts_with(config);
  };
  const auto save_renamed = [&](const TracedCall& c) { return !c.entry && c.rename && c.path == config; };
  ASSERT_TRUE(tracee_begin(a) && tracee_begin(b));
  ASSERT_TRUE(tracee_run_to(a, at_marker)) << outputs();
  ASSERT_TRUE(tracee_run_to(b, at_marker)) << outputs();
  ASSERT_TRUE(tracee_run_to(a, save_opened)) << outputs();
  ASSERT_TRUE(tracee_run_to(b, save_renamed)) << outputs();
  tracee_let_go(b);
  tracee_let_go(a);
  std::swap(pid_, a.pid);
  EXPECT_EQ(wait_exit(std::chrono::seconds(60)), 0) << outputs();
  std::swap(pid_, b.pid);
  EXPECT_EQ(wait_exit(std::chrono::seconds(60)), 0) << outputs();
  EXPECT_EQ(outputs().find("QM-BOOT-03"), std::string::npos) << outputs();

  const std::string text = read_file(config);
  EXPECT_EQ(text.find('\0'), std::string::npos) << text;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << text;
  EXPECT_EQ(text.rfind("// Written by Quellmar on exit.", 0), 0u) << text;
  EXPECT_NE(text.find("\nsensitivity \"2.5\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("7.25"), std::string::npos) << text;
  EXPECT_EQ(text.find("bbb"), std::string::npos) << text;
  // Every line one of the writer's own.
  for (const std::string& line : lines_of(text)) {
    const bool known = line.rfind("//", 0) == 0 || line == "unbindall" || line.rfind("bind \"", 0) == 0 ||
                       (line.find(" \"") != std::string::npos && line.back() == '"' && line[0] != ' ');
    EXPECT_TRUE(known) << line << "\n" << text;
  }
  for (const auto& entry : fs::directory_iterator(user())) {
    EXPECT_NE(entry.path().filename().string().rfind("config.cfg.", 0), 0u) << entry.path() << " left behind";
  }
}

// A second copy of the game started and quit beside one on a map: the log a
// player sends stays text, every line whole, with the second start's lines
// in it and the first copy's before and after them.
TEST_F(GameRun, ASecondCopyBesideTheFirstKeepsTheLogWhole) {
  start({"--windowed", "+snd_mute_losefocus", "0", "+map", "test"});
  ASSERT_TRUE(wait_map_open(std::chrono::seconds(90))) << read_file(user() / "quellmar.log") << output();
  const pid_t first = pid_;
  const pid_t second = launch({"--windowed", "+quit"}, root_ / "second.txt", false);
  ASSERT_GT(second, 0);
  const int second_status = wait_child(second, std::chrono::seconds(60));
  if (second_status == -1) {
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
  }
  EXPECT_EQ(second_status, 0) << read_file(root_ / "second.txt");
  // The first copy writes on: what its quit says.
  EXPECT_EQ(stop(std::chrono::seconds(20)), 0) << output();

  const std::string all = read_file(user() / "quellmar.log");
  EXPECT_EQ(std::count(all.begin(), all.end(), '\0'), 0) << all.size() << " bytes";
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n') << all;
  const std::vector<std::string> log = log_lines();
  const auto first_at = [&](const std::string& prefix, size_t from) {
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i].rfind(prefix, 0) == 0) return i;
    }
    return log.size();
  };
  // Each start's lines are there, whole: none begins within another line.
  for (const std::string prefix : {"Window: ", "Renderer: ", "Fires: ", "Quit: ", "Frame stats: "}) {
    const auto within = std::count_if(log.begin(), log.end(), [&](const std::string& line) {
      return line.find(prefix) != std::string::npos && line.rfind(prefix, 0) != 0;
    });
    EXPECT_EQ(within, 0) << prefix << " within a line\n" << all;
  }
  EXPECT_EQ(count_starting(log, "Window: 1280 x 720 pixels (windowed)"), 2) << all;
  EXPECT_EQ(count_starting(log, "Renderer: "), 2) << all;
  // The first copy's map, before the second started, and its quit after the
  // second ended.
  const size_t map = first_at("Fires: ", 0);
  const size_t second_renderer = first_at("Renderer: ", first_at("Renderer: ", 0) + 1);
  const size_t quit = first_at("Quit: SIGTERM", 0);
  EXPECT_LT(map, second_renderer) << all;
  EXPECT_LT(second_renderer, quit) << all;
  EXPECT_LT(quit, log.size()) << all;
  // Each line names the copy that wrote it, so the two copies' alike lines
  // are told apart.
  const std::string first_mark = "[" + std::to_string(first) + "] ";
  const std::string second_mark = "[" + std::to_string(second) + "] ";
  const std::vector<std::string> marked = log_lines_marked();
  for (const std::string& line : marked) {
    EXPECT_TRUE(line.rfind(first_mark, 0) == 0 || line.rfind(second_mark, 0) == 0) << line << "\n" << all;
  }
  EXPECT_EQ(count_starting(marked, first_mark + "Window: 1280 x 720 pixels (windowed)"), 1) << all;
  EXPECT_EQ(count_starting(marked, second_mark + "Window: 1280 x 720 pixels (windowed)"), 1) << all;
  EXPECT_EQ(count_starting(marked, first_mark + "Quit: SIGTERM"), 1) << all;
  EXPECT_EQ(count_starting(log, "Frame stats: "), 1) << all;
}

// A game killed mid-save (as a desktop may end a game that is slow to quit)
// leaves its temporary beside config.cfg; the next start removes it, and only
// what writers that are gone left: a save under way in another copy (one
// stopped right before its rename) keeps its temporary, and whatever else
// stands there stays, however much its name looks like a temporary.
TEST_F(GameRun, AStartRemovesWhatAKilledSaveLeftAndNothingElse) {
  const std::string config = (user() / "config.cfg").string();
  Tracee killed;
  Tracee saving;
  struct Ender {
    Tracee& killed;
    Tracee& saving;
    ~Ender() {
      for (Tracee* t : {&killed, &saving}) {
        if (t->pid <= 0) continue;
        kill(t->pid, SIGKILL);
        waitpid(t->pid, nullptr, __WALL);
      }
    }
  } ender{killed, saving};
  // Each copy runs to the rename of its save and is held there; the one
  // saving is started first, so that no start but the test's comes after
  // the killed one's temporary.
  const auto save_held = [&](Tracee& t, const char* sensitivity, const char* out, std::string* temporary) {
    t.pid = launch({"--windowed", "+sensitivity", sensitivity, "+quit"}, root_ / out, true);
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(tracee_begin(t));
    const bool renaming = tracee_run_to(t, [&](const TracedCall& c) {
      if (!c.entry && c.open && c.write && c.result >= 0 && c.path.starts_with(config + ".")) *temporary = c.path;
      return c.entry && c.rename && c.path == config;
    });
    ASSERT_TRUE(renaming) << read_file(root_ / out);
    ASSERT_FALSE(temporary->empty());
    ASSERT_TRUE(fs::exists(*temporary));
  };
  std::string held;
  ASSERT_NO_FATAL_FAILURE(save_held(saving, "3.5", "saving.txt", &held));
  // Its save is its quit's: held at the rename, the quit's deadline runs on,
  // and its watch would end the process (and the hold on its temporary) a
  // few seconds later, before a slow machine gets to the test's start.
  // Stopped whole, it saves on for as long as the test needs.
  ASSERT_EQ(kill(saving.pid, SIGSTOP), 0);
  std::string temporary;
  ASSERT_NO_FATAL_FAILURE(save_held(killed, "7.25", "killed.txt", &temporary));
  kill(killed.pid, SIGKILL);
  waitpid(killed.pid, nullptr, __WALL);
  killed.pid = -1;
  ASSERT_TRUE(fs::exists(temporary));

  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "the player's";
  const std::string ended = config + ".4242-abc-0.tmp";
  std::ofstream(ended) << "half a config of a game that ended long ago";
  fs::create_symlink(victim, config + ".5-b-0.tmp");
  fs::create_directory(config + ".6-c-0.tmp");
  ASSERT_EQ(mkfifo((config + ".7-d-0.tmp").c_str(), 0644), 0);
  for (const char* name : {"config.cfg.tmp", "config.cfg.1-a-0.tmp.bak", "config.cfg.1-A-0.tmp"}) {
    std::ofstream(user() / name) << "the player's";
  }
  const auto names = [&] {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(user())) all.insert(entry.path().filename().string());
    // What a start writes itself.
    all.erase("quellmar.log");
    all.erase("config.cfg");
    return all;
  };
  std::set<std::string> staying = names();
  staying.erase(fs::path(temporary).filename().string());
  staying.erase(fs::path(ended).filename().string());

  start({"--windowed", "+quit"});
  EXPECT_EQ(wait_exit(std::chrono::seconds(60)), 0) << output();
  EXPECT_EQ(names(), staying) << output();
  EXPECT_TRUE(fs::exists(held)) << "the save under way lost its temporary";
  EXPECT_EQ(read_file(victim), "the player's");
  EXPECT_EQ(read_file(user() / "config.cfg.tmp"), "the player's");
}

TEST_F(GameRun, SelfTestRunsBeforeAnyLogFile) {
  // A video driver that can't start ends the self-test at its first step,
  // so the run is quick; the whole self-test is run by selftest_runs.cpp.
  const char* kept = std::getenv("SDL_VIDEO_DRIVER");
  const std::string previous = kept ? kept : "";
  setenv("SDL_VIDEO_DRIVER", "bogus", 1);
  start({"--selftest"});
  if (kept) {
    setenv("SDL_VIDEO_DRIVER", previous.c_str(), 1);
  } else {
    unsetenv("SDL_VIDEO_DRIVER");
  }
  EXPECT_EQ(wait_exit(std::chrono::seconds(30)), 1) << output();
  EXPECT_NE(output().find("SELFTEST FAIL: SDL_Init: "), std::string::npos) << output();
  EXPECT_FALSE(fs::exists(user() / "quellmar.log"));
}

}  // namespace
