/*
 * Drives the console's built-in commands through command_execute on a fresh CommandSystem and
 * compares the log lines each command adds. Exec reads files only through the exec_loader callback
 * and is bounded twice: by nesting depth and by a file budget for each outermost exec. Toggle,
 * cvarlist, find and help read and write the cvar table that cvar_register fills.
 * command_system_init must run first: after it, cvarlist already lists developer and sv_cheats.
 */
#include "core/builtin_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/command.h"

namespace qm::builtin_commands_test {
namespace {

// Remembers the log's size before the command and returns only the lines added after it, so
// earlier output in cs.log doesn't leak into a later expectation.
std::vector<std::string> run(CommandSystem& cs, const std::string& text) {
  const size_t before = cs.log.size();
  command_execute(cs, text);
  return std::vector<std::string>(cs.log.begin() + static_cast<std::ptrdiff_t>(before), cs.log.end());
}

using Lines = std::vector<std::string>;

TEST(Exec, RunsFilesThroughTheLoader) {
  CommandSystem cs;
  command_system_init(cs);
  std::map<std::string, std::string> files = {
      {"a.cfg", "echo in a; exec b.cfg; echo back in a"},
      {"b.cfg", "echo in b"},
      {"self.cfg", "echo depth; exec self.cfg; echo after"},
  };
  std::vector<std::string> asked;
  // The loader records every name it is asked for; returning false for an unknown name is what
  // exec reports as "couldn't exec".
  cs.exec_loader = [&](std::string_view name, std::string* text) {
    asked.emplace_back(name);
    auto found = files.find(std::string(name));
    if (found == files.end()) return false;
    *text = found->second;
    return true;
  };

  // Words after the file name are ignored; b.cfg runs nested inside a, and a resumes after it.
  EXPECT_EQ(run(cs, "exec a.cfg ignored words"), (Lines{"in a", "in b", "back in a"}));
  EXPECT_EQ(run(cs, "exec"), Lines{"usage: exec <file.cfg>"});
  // The name reaches the loader as typed, case kept, and the failure doesn't stop the rest of the
  // line.
  EXPECT_EQ(run(cs, "exec Missing.CFG; echo still runs"), (Lines{"couldn't exec Missing.CFG", "still runs"}));
  EXPECT_EQ(asked.back(), "Missing.CFG");

  // Eight files deep, the ninth exec is refused once and every level finishes.
  Lines expected(8, "depth");
  // Each of the eight nested levels echoes "depth", the ninth exec is refused, then all eight
  // unwind and echo "after"; exec_depth back at 0 shows that every level undid its count.
  expected.push_back("exec: max depth reached, stopping at self.cfg");
  expected.insert(expected.end(), 8, "after");
  EXPECT_EQ(run(cs, "exec self.cfg"), expected);
  EXPECT_EQ(cs.exec_depth, 0);

  // Without a loader every exec fails as if the file were missing.
  cs.exec_loader = nullptr;
  EXPECT_EQ(run(cs, "exec a.cfg"), Lines{"couldn't exec a.cfg"});
}

// A file that runs itself several times would load n^8 files within the
// depth limit (30 times: never ending). One outermost exec loads at most 64,
// says so once, and every file already running finishes; the next exec has a
// fresh budget.
TEST(Exec, OneCommandLoadsABoundedNumberOfFiles) {
  // For 2, 10 and 30 copies per file the count is 64 each time, so the budget, not the depth or
  // the fan-out, ends the loading.
  for (int n : {2, 10, 30}) {
    CommandSystem cs;
    command_system_init(cs);
    std::string self;
    for (int i = 0; i < n; ++i) self += "exec fan.cfg\n";
    int loads = 0;
    cs.exec_loader = [&](std::string_view, std::string* text) {
      ++loads;
      *text = self;
      return true;
    };
    const Lines lines = run(cs, "exec fan.cfg; echo done");
    EXPECT_EQ(loads, 64) << n;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QM-CFG-04 exec: 64 files loaded by one exec, stopping at fan.cfg"),
              1)
        << n;
    EXPECT_EQ(lines.back(), "done") << n;
    EXPECT_EQ(cs.exec_depth, 0) << n;
    // A second outermost exec loads 64 again: the budget is per outermost exec, not per
    // CommandSystem.
    loads = 0;
    run(cs, "exec fan.cfg");
    EXPECT_EQ(loads, 64) << n;
  }
}

TEST(Toggle, CyclesThroughValues) {
  struct Case { const char* start; const char* line; const char* result; };
  const Case cases[] = {
      {"1", "toggle v", "0"},          {"0", "toggle v", "1"},           {"7", "toggle v", "0"},
      {"3", "toggle v 1 2 3", "1"},    {"2.0", "toggle v 1 2 3", "3"},   {"1", "toggle V 5", "0"},
      {"0", "toggle v 5", "1"},        {"b", "toggle v a b c", "c"},     {"z", "toggle v a b c", "a"},
      // Numbers match by value, other texts byte for byte.
      {"1", "toggle v 01 x", "x"},     {"1", "toggle v 1.5 1 x", "x"},   {"x", "toggle v 1 x", "1"},
      {"X", "toggle v 1 x", "1"},
      {"", "toggle v \"\" on", "on"},
  };
  // Each case starts from a fresh system. With no values, nonzero becomes 0 and 0 becomes 1 ("7"
  // gives "0"), and one value acts like none. With a list, the value after the match is taken,
  // wrapping: "2.0" matches "2", so "3"; "z" matches nothing, so the first, "a". The cvar name is
  // found regardless of case ("V").
  for (const Case& c : cases) {
    CommandSystem cs;
    command_system_init(cs);
    cvar_register(cs.cvars, {"v", c.start, 1.0f, 0.0f, 0, nullptr, nullptr});
    // A successful toggle prints nothing.
    EXPECT_EQ(run(cs, c.line), Lines{}) << c.start << " / " << c.line;
    EXPECT_EQ(cvar_find(cs.cvars, "v")->text, c.result) << c.start << " / " << c.line;
  }
}

TEST(Toggle, ReportsMisuseAndProtection) {
  CommandSystem cs;
  command_system_init(cs);
  cvar_register(cs.cvars, {"r_props", "1", 0.0f, 1.0f, CVAR_CHEAT, nullptr, nullptr});
  cvar_register(cs.cvars, {"ranged", "0", 0.0f, 5.0f, 0, nullptr, nullptr});
  EXPECT_EQ(run(cs, "toggle"), Lines{"usage: toggle <cvar> [values...]"});
  EXPECT_EQ(run(cs, "toggle No_Such"), Lines{"toggle: unknown cvar No_Such"});
  // The cheat-flagged cvar is refused while sv_cheats is 0, and its text stays "1".
  EXPECT_EQ(run(cs, "toggle r_props"), Lines{"r_props is cheat protected (needs sv_cheats 1)"});
  EXPECT_EQ(cvar_find(cs.cvars, "r_props")->text, "1");
  // From 0 the next value is 9, and only the clamp message for 5 is printed.
  EXPECT_EQ(run(cs, "toggle ranged 0 9"), Lines{"QM-CFG-01 ranged clamped to 5"});
}

TEST(Cvarlist, SortsByNameAndCounts) {
  CommandSystem cs;
  command_system_init(cs);
  // Arguments are ignored; the count line comes last.
  EXPECT_EQ(run(cs, "cvarlist anything"), (Lines{"developer 0", "sv_cheats 0", "2 cvars"}));
  cvar_register(cs.cvars, {"b_secret", "pw", 1.0f, 0.0f, CVAR_HIDDEN, nullptr, nullptr});
  cvar_register(cs.cvars, {"a_name", "Two Words", 1.0f, 0.0f, 0, nullptr, nullptr});
  // Sorted by name whatever the registration order; the hidden cvar's value shows as "***", and a
  // value with a space is printed as it is.
  EXPECT_EQ(run(cs, "cvarlist"),
            (Lines{"a_name Two Words", "b_secret ***", "developer 0", "sv_cheats 0", "4 cvars"}));
}

TEST(Find, SearchesCvarNamesAndHelpButOnlyCommandNames) {
  CommandSystem cs;
  command_system_init(cs);
  cvar_register(cs.cvars, {"m_yaw", "0.022", 1.0f, 0.0f, 0, "Mouse Yaw scale", nullptr});
  // The search ignores case and matches the cvar's help text as well as its name.
  EXPECT_EQ(run(cs, "find MOUSE"), Lines{"\"m_yaw\" is \"0.022\" - Mouse Yaw scale"});
  // "prints" only occurs in echo's help text; the word as typed.
  EXPECT_EQ(run(cs, "find Prints"), Lines{"find: nothing matches Prints"});
  // Command names match by substring: "xec" finds exec.
  EXPECT_EQ(run(cs, "find xec"), Lines{"exec - runs a .cfg file"});
  EXPECT_EQ(run(cs, "find"), Lines{"usage: find <text>"});
  // The empty needle lists every cvar in registration order, then every command.
  const Lines all = run(cs, "find \"\"");
  // Three cvars and six commands; sv_cheats comes first, so it was registered before developer,
  // and m_yaw, registered last, comes third.
  ASSERT_EQ(all.size(), 3u + 6u);
  EXPECT_EQ(all[0].rfind("\"sv_cheats\"", 0), 0u);
  EXPECT_EQ(all[2].rfind("\"m_yaw\"", 0), 0u);
}

TEST(Help, DescribesCvarsBeforeCommands) {
  CommandSystem cs;
  command_system_init(cs);
  // Lookup ignores case.
  EXPECT_EQ(run(cs, "help EXEC"), Lines{"exec - runs a .cfg file"});
  EXPECT_EQ(run(cs, "help sv_cheats"),
            Lines{"\"sv_cheats\" is \"0\" - enables cheat cvars/commands (practice and testing only)"});
  EXPECT_EQ(run(cs, "help Nothing"), Lines{"help: nothing called Nothing"});
  EXPECT_EQ(run(cs, "help"), Lines{"usage: help <cvar or command>"});
  cvar_register(cs.cvars, {"echo", "1", 1.0f, 0.0f, 0, "a cvar", nullptr});
  // A cvar named like a command wins, since cvars are looked up first.
  EXPECT_EQ(run(cs, "help echo"), Lines{"\"echo\" is \"1\" - a cvar"});
}

}  // namespace
}  // namespace qm::builtin_commands_test
