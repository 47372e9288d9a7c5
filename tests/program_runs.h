// Runs of the real game program in one of its command-line modes, as players
// and build servers run them: no display, an empty user folder, and either
// the build's own resource folder or a copy of it with one thing changed.
// The copy links every entry it leaves alone and copies only what it
// changes, so making one costs next to nothing.
//
//   class MyRun : public test::ProgramRun {};
//   TEST_F(MyRun, X) {
//     copy_resources({"maps"});
//     write_file(resources() / "maps/x.map", "...");
//     const test::Outcome run = run_mode("--selftest", true);
//   }
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

namespace fs = std::filesystem;

// The build's executables folder, which is also its resource folder.
inline fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  // Never through a link: the original belongs to the build or the repository.
  fs::remove(path);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool has_prefix(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// Runs f in this process with standard output caught; returns what it printed.
template <typename F>
std::string printed(F f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The repository this build came from (the note the build writes beside the
// tests), without a trailing separator; empty when the note is missing.
inline std::string source_dir() {
  std::string dir;
  std::ifstream in(bin_dir() / "qm_tests.source");
  std::getline(in, dir);
  return dir;
}

struct Outcome {
  int status = -1;
  std::vector<std::string> out;  // standard output, line by line

  int count(const std::string& prefix) const {
    return static_cast<int>(
        std::count_if(out.begin(), out.end(), [&](const std::string& l) { return has_prefix(l, prefix); }));
  }
  int containing(const std::string& text) const {
    return static_cast<int>(std::count_if(out.begin(), out.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  bool has(const std::string& line) const { return std::find(out.begin(), out.end(), line) != out.end(); }
  std::string text() const {
    std::string all;
    for (const std::string& l : out) all += l + "\n";
    return all;
  }
};

class ProgramRun : public ::testing::Test {
 protected:
  // Each test's folder is named after the prefix, the process and the test.
  explicit ProgramRun(std::string prefix = "qm_run_") : prefix_(std::move(prefix)) {}

  void SetUp() override {
    root_ = fs::temp_directory_path() / (prefix_ + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "user");
  }

  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
  }

  // The copied resource folder (ending in a separator, as the program
  // prints it).
  fs::path resources() const { return root_ / "res"; }
  std::string resources_text() const { return resources().string() + "/"; }

  // Links every entry of the build's resource folder into the copy, except
  // the named top-level folders, which are copied whole so they can be
  // changed.
  void copy_resources(std::initializer_list<const char*> changed) {
    fs::create_directories(resources());
    for (const fs::directory_entry& entry : fs::directory_iterator(bin_dir())) {
      const std::string name = entry.path().filename().string();
      const fs::path to = resources() / name;
      if (std::find_if(changed.begin(), changed.end(), [&](const char* c) { return name == c; }) != changed.end()) {
        // Follows links, so what the test changes is a file of its own.
        fs::copy(entry.path(), to, fs::copy_options::recursive);
      } else {
        fs::create_symlink(entry.path(), to);
      }
    }
  }

  // Starts the game program with the mode argument and no display, its
  // output in `out`. With `copy` the copied resource folder is used, else the
  // build's own; `env` adds variables (name, value) to its environment.
  pid_t start_mode(const char* mode, bool copy, const char* video_driver,
                   const std::vector<std::pair<std::string, std::string>>& env, const fs::path& out) {
    const fs::path game = bin_dir() / "quellmar";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEO_DRIVER");
    if (video_driver) setenv("SDL_VIDEO_DRIVER", video_driver, 1);
    setenv("QM_USER_DIR", (root_ / "user").c_str(), 1);
    if (copy) {
      setenv("QM_RESOURCE_DIR", resources().c_str(), 1);
    } else {
      unsetenv("QM_RESOURCE_DIR");
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(root_.c_str()) != 0) _exit(125);
    if (!freopen(out.c_str(), "w", stdout)) _exit(126);
    const std::string program = game.string();
    execl(program.c_str(), program.c_str(), mode, static_cast<char*>(nullptr));
    _exit(127);
  }

  // Runs the mode to its end (see start_mode).
  Outcome run_mode(const char* mode, bool copy, const char* video_driver = nullptr,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const fs::path out = root_ / "stdout.txt";
    Outcome run;
    const pid_t pid = start_mode(mode, copy, video_driver, env, out);
    if (pid < 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = lines_of(read_file(out));
    return run;
  }

  // Like run_mode with the build's resources, but sends `sig` once a line
  // starting with `after` has been printed, and waits up to `limit` for the
  // end. The status is -1 when the program still ran then (it is killed) or
  // ended before the line; *seconds gets the time from the signal to the end.
  Outcome run_mode_interrupted(const char* mode, bool copy, const std::string& after, int sig,
                               std::chrono::seconds limit, double* seconds) {
    const fs::path out = root_ / "stdout.txt";
    Outcome run;
    const pid_t pid = start_mode(mode, copy, nullptr, {}, out);
    if (pid < 0) return run;
    using Clock = std::chrono::steady_clock;
    int status = 0;
    bool ended = false;
    // The line comes within the mode's first steps; a generous wait for a
    // loaded machine.
    const auto printed_by = Clock::now() + std::chrono::seconds(300);
    bool seen = false;
    while (!seen && !ended && Clock::now() < printed_by) {
      for (const std::string& line : lines_of(read_file(out))) seen = seen || has_prefix(line, after);
      ended = !seen && waitpid(pid, &status, WNOHANG) == pid;
      if (!seen && !ended) usleep(20'000);
    }
    if (seen) {
      kill(pid, sig);
      const auto asked = Clock::now();
      while (!ended && Clock::now() < asked + limit) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(20'000);
      }
      *seconds = std::chrono::duration<double>(Clock::now() - asked).count();
      if (ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    run.out = lines_of(read_file(out));
    return run;
  }

  // The user folder as a diagnostic mode leaves it: nothing in it (the mode
  // runs before the game would open a log file, and the install's lock it
  // holds as every start does is on the game's folder).
  bool user_folder_untouched() const {
    std::error_code ec;
    return fs::directory_iterator(root_ / "user", ec) == fs::directory_iterator();
  }

  fs::path root_;

 private:
  std::string prefix_;
};

}  // namespace qm::test
