// test labels: threads
// The headless console program's run: its options, and ticks that wait for
// the bots' navigation build (a thread of its own) rather than run a match of
// bots standing still.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/headless_console.h"
#include "tests/test_paths.h"

namespace qm::headless_console_test {
namespace {

struct Printed {
  int status = -1;
  std::vector<std::string> out;
  std::string err;

  // The index of the first line starting with `prefix`, or -1.
  int line(const std::string& prefix) const {
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
};

std::string read_back(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// Runs the program's arguments (after its name) with `input` as standard input.
Printed run(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<const char*> argv{"qm_console"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Printed r;
  if (out == nullptr || err == nullptr) return r;
  r.status = headless_console_run(static_cast<int>(argv.size()), argv.data(), in, out, err);
  std::istringstream lines(read_back(out));
  for (std::string l; std::getline(lines, l);) r.out.push_back(l);
  r.err = read_back(err);
  return r;
}

std::string yard() { return test_source_dir() + "/tests/maps/bot_yard.map"; }

TEST(HeadlessConsole, HelpShowsHowToUseTheProgramAndRunsNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"}, {"-h"}, {"echo ran", "--help"}, {"--map", yard(), "--help", "bot_add_seeker 1"}};
  for (const std::vector<std::string>& args : cases) {
    const Printed r = run(args, "echo ran too\n");
    const std::string at = args.front() + " ... " + args.back();
    EXPECT_EQ(r.status, 0) << at;
    ASSERT_FALSE(r.out.empty()) << at;
    EXPECT_EQ(r.out.front(), "usage: qm_console [--map PATH] [console line]...") << at;
    EXPECT_GE(r.line("  --map PATH"), 0) << at;
    EXPECT_GE(r.line("    tick [n]"), 0) << at;
    EXPECT_EQ(r.line("Unknown command"), -1) << at;
    EXPECT_EQ(r.line("ran"), -1) << at;
    EXPECT_EQ(r.line("added BOT"), -1) << at;
  }
}

TEST(HeadlessConsole, BadMapOptionsFailWithALineOfTheirOwn) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--map"}, "qm_console: --map needs a map file"},
      {{"--map", yard() + ".missing"}, "qm_console: can't read the map file"},
  };
  for (const Case& c : cases) {
    const Printed r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
  }
}

// Runs the program on a thread of its own with its navigation build held,
// reading what it prints as it comes: the build is let go once a line
// beginning with `release_at` shows (when none does, the program's stop at
// its end ends the build). Whatever the machine's speed, the build is under
// way until then.
Printed run_held(const std::vector<std::string>& args, const std::string& input, const std::string& release_at) {
  Printed r;
  int fds[2];
  std::FILE* err = std::tmpfile();
  if (err == nullptr || pipe(fds) != 0) return r;
  std::FILE* out = fdopen(fds[1], "w");
  std::vector<const char*> argv{"qm_console"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::atomic<uint8_t> hold{1};
  std::thread program([&] {
    r.status = headless_console_run(static_cast<int>(argv.size()), argv.data(), in, out, err, &hold);
    std::fclose(out);
  });
  // A program that waits for the build without saying so would wait for
  // good: after a minute of silence the build is let go, and the case fails.
  std::string line;
  for (;;) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      ADD_FAILURE() << "a minute without a line while the navigation build was held";
      hold.store(0, std::memory_order_release);
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    for (const char* c = buffer; c < buffer + n; ++c) {
      if (*c != '\n') {
        line += *c;
        continue;
      }
      if (line.rfind(release_at, 0) == 0) hold.store(0, std::memory_order_release);
      r.out.push_back(std::move(line));
      line.clear();
    }
  }
  hold.store(0, std::memory_order_release);
  program.join();
  close(fds[0]);
  r.err = read_back(err);
  return r;
}

constexpr const char* WAITING = "tick: the bots' navigation is still being built; waiting for it";

// A tick while the bots' grid is being built waits for it, saying so, and
// then runs with it: the grid's line comes with that tick, before anything
// after it.
TEST(HeadlessConsole, TickWaitsForTheBotsNavigationThenRunsWithIt) {
  const Printed r =
      run_held({"--map", yard(), "bot_add_seeker 1", "bot_add_runner 1", "tick 1"}, "tick 1\necho done\n", WAITING);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string all;
  for (const std::string& l : r.out) all += l + "\n";
  const int added = r.line("added BOT");
  const int waiting = r.line(WAITING);
  const int ready = r.line("bots: navigation ready");
  EXPECT_GE(added, 0) << all;
  EXPECT_GT(waiting, added) << all;
  EXPECT_EQ(ready, waiting + 1) << all;
  EXPECT_EQ(r.line("done"), static_cast<int>(r.out.size()) - 1) << all;
  int waits = 0;
  for (const std::string& l : r.out) waits += l.rfind("tick: the bots' navigation", 0) == 0 ? 1 : 0;
  EXPECT_EQ(waits, 1) << "a finished build is not waited for again\n" << all;

  // Without bots there is no build to wait for.
  const Printed alone = run({"--map", yard(), "tick 5", "echo done"});
  EXPECT_EQ(alone.line("tick: the bots' navigation"), -1);
  EXPECT_GE(alone.line("done"), 0);
}

}  // namespace
}  // namespace qm::headless_console_test
