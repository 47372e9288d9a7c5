// test labels: threads
// The headless console program's run: its options, and ticks that wait for
// the bots' navigation build (a thread of its own) rather than run a match of
// bots standing still.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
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

// The first tick after the bots came already hands them the finished grid:
// the wait is said before it, and the grid's line comes with that tick.
TEST(HeadlessConsole, TickWaitsForTheBotsNavigationThenRunsWithIt) {
  const Printed r = run({"--map", yard(), "bot_add_seeker 1", "bot_add_runner 1", "tick 1"}, "tick 1\necho done\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const int added = r.line("added BOT");
  const int waiting = r.line("tick: the bots' navigation is still being built; waiting for it");
  const int ready = r.line("bots: navigation ready");
  const int done = r.line("done");
  EXPECT_GE(added, 0);
  EXPECT_GT(waiting, added);
  EXPECT_GT(ready, waiting);
  EXPECT_GT(done, ready);
  int waits = 0;
  for (const std::string& l : r.out) waits += l.rfind("tick: the bots' navigation", 0) == 0 ? 1 : 0;
  EXPECT_EQ(waits, 1) << "a finished build is not waited for again";

  // Without bots there is no build to wait for.
  const Printed alone = run({"--map", yard(), "tick 5", "echo done"});
  EXPECT_EQ(alone.line("tick: the bots' navigation"), -1);
  EXPECT_GE(alone.line("done"), 0);
}

}  // namespace
}  // namespace qm::headless_console_test
