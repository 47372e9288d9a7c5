// The demo library on real files in a temporary folder (listing order by the
// modification times set through the filesystem library, pruning), and the
// name, path, title, pattern and queue rules as tables.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/demo_library.h"

namespace qm::demo_library_test {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, made by mkdtemp so parallel runs never share one, and removed with
// everything in it when the test ends.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qm_demo_library_XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place in the string's own buffer, so the path is read back
    // from pattern afterwards; with no folder no test can run, hence the abort.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path, ec);
  }
  // The library takes folders as strings ending in a slash, as in dir.folder() + "missing/".
  std::string folder() const { return path.string() + "/"; }
  void put(const std::string& file, int64_t seconds_ago, size_t size = 10) {
    // The stream is a temporary, so the file is written and closed before its time is set; a later
    // close could move the time back to now.
    std::ofstream(path / file, std::ios::binary) << std::string(size, 'x');
    // Backdating by seconds_ago gives each file a chosen age: put("old.qmdemo", 500) makes it 500
    // s older than now.
    const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago);
    fs::last_write_time(path / file, when);
  }
};

// Only regular .qmdemo files with a non-empty stem count, matched case-sensitively: notes.txt,
// upper.QMDEMO, .qmdemo and the folder are left out, while the symlink is listed.
TEST(DemoLibrary, ListsNewestFirstThenByStemDescending) {
  TempDir dir;
  dir.put("old.qmdemo", 500, 3);
  dir.put("b.qmdemo", 100);
  dir.put("ab.qmdemo", 100);
  dir.put("a.qmdemo", 100);
  dir.put("new.qmdemo", 10, 7);
  dir.put("notes.txt", 0);
  dir.put("upper.QMDEMO", 0);
  dir.put(".qmdemo", 0);
  fs::create_directory(dir.path / "folder.qmdemo");
  fs::create_symlink(dir.path / "new.qmdemo", dir.path / "link.qmdemo");
  // The link shares new's time, so that tie and the three files at 100 s are settled by stem,
  // descending: new before link, and b, ab, a.
  fs::last_write_time(dir.path / "link.qmdemo", fs::last_write_time(dir.path / "new.qmdemo"));
  std::vector<std::string> stems;
  for (const DemoEntry& e : demo_list(dir.folder())) stems.push_back(e.stem);
  const std::vector<std::string> want = {"new", "link", "b", "ab", "a", "old"};
  EXPECT_EQ(stems, want);
  const std::vector<DemoEntry> entries = demo_list(dir.folder());
  EXPECT_EQ(entries.front().size, 7u);
  EXPECT_EQ(entries.back().size, 3u);
  // The ages are 500 and 10 s, so modified holds whole seconds: 500 - 10 = 490.
  EXPECT_EQ(entries.front().modified - entries.back().modified, 490);
  // A folder that isn't there lists as empty rather than failing.
  EXPECT_TRUE(demo_list(dir.folder() + "missing/").empty());
}

// The auto_ files are 1000 s down to 890 s old, auto_100 the oldest; the kept_ files are older
// still but aren't auto_, so no count removes them.
TEST(DemoLibrary, PruneKeepsTheNewestAutomaticDemosAndEveryNamedOne) {
  TempDir dir;
  for (int i = 0; i < 12; ++i) dir.put("auto_" + std::to_string(100 + i) + ".qmdemo", 1000 - i * 10);
  for (int i = 0; i < 3; ++i) dir.put("kept_" + std::to_string(i) + ".qmdemo", 5000 + i);
  // 12 automatic demos with 10 kept means the two oldest go, 15 - 2 = 13 remain; with 0 kept all
  // 10 left go, leaving the 3 named ones.
  EXPECT_EQ(demo_prune(dir.folder(), 10), 2);
  EXPECT_FALSE(fs::exists(dir.path / "auto_100.qmdemo"));
  EXPECT_FALSE(fs::exists(dir.path / "auto_101.qmdemo"));
  EXPECT_TRUE(fs::exists(dir.path / "auto_102.qmdemo"));
  EXPECT_TRUE(fs::exists(dir.path / "kept_0.qmdemo"));
  EXPECT_EQ(demo_list(dir.folder()).size(), 13u);
  EXPECT_EQ(demo_prune(dir.folder(), 0), 10);
  EXPECT_EQ(demo_list(dir.folder()).size(), 3u);
}

// The offset is added to the UTC time: 13:07 plus 3600 s gives 14:07.
TEST(DemoLibrary, StemsNamesAndPaths) {
  // 2024-03-05 14:07 local, one hour east of UTC.
  const int64_t t = 1709644020;  // 13:07 UTC
  // The automatic prefix comes first, the map's space becomes an underscore, and a non-empty name
  // is joined with one more underscore.
  EXPECT_EQ(demo_file_stem(t, 3600, "ice-cave 2", "final", true), "auto_2024-03-05_14-07_ice-cave_2_final");
  EXPECT_EQ(demo_file_stem(0, 0, "a.b", "", false), "1970-01-01_00-00_a_b");
  // A time before the epoch still counts down into the day before: -60 s is 23:59 on 1969-12-31.
  EXPECT_EQ(demo_file_stem(-60, 0, "m", "", false), "1969-12-31_23-59_m");
  // The leap day formats as Feb 29, and a 40-character map is cut to 32.
  EXPECT_EQ(demo_file_stem(951782400, 0, std::string(40, 'm'), "", false),
            "2000-02-29_00-00_" + std::string(32, 'm'));

  struct Name {
    std::string name;
    bool ok;
  };
  // A name holds 1 to 48 characters of letters, digits, underscore and hyphen; a dot or a space
  // fails.
  const Name names[] = {{std::string(48, 'a'), true}, {std::string(49, 'a'), false}, {"", false},
                        {"a.b", false},               {"a b", false},              {"Az09_-", true}};
  for (const Name& n : names) EXPECT_EQ(demo_name_ok(n.name), n.ok) << n.name;

  struct Path {
    std::string name;
    std::string path;
  };
  // Without the extension .qmdemo is added; refused are an empty name, a leading dot, any slash or
  // backslash, "..", a NUL byte and more than 128 characters.
  const Path paths[] = {{"match_1.qmdemo", "d/match_1.qmdemo"},
                        {"match_1", "d/match_1.qmdemo"},
                        {".qmdemo", ""},
                        {"../x", ""},
                        {"a/b", ""},
                        {"..", ""},
                        {std::string(128, 'n'), "d/" + std::string(128, 'n') + ".qmdemo"},
                        {std::string(129, 'n'), ""},
                        {"", ""},
                        // A file a player was sent keeps its name, console
                        // syntax and all; only a way out of the folder is refused.
                        {"x\";bind w quit;\"", "d/x\";bind w quit;\".qmdemo"},
                        {"a b\nc $d.qmdemo", "d/a b\nc $d.qmdemo"},
                        {"a\\b", ""},
                        {".hidden", ""},
                        {"a..b", ""},
                        {std::string("a\0b", 3), ""}};
  for (const Path& p : paths) EXPECT_EQ(demo_path("d/", p.name), p.path) << p.name;
  // A listed stem leads back to its own file, one that ends like the
  // extension too, never to the file it would name with it cut.
  const Path stems[] = {{"match_1", "d/match_1.qmdemo"}, {"x.qmdemo", "d/x.qmdemo.qmdemo"}};
  // A stem that already ends in .qmdemo keeps it inside the name, so its path gains a second
  // extension.
  for (const Path& p : stems) EXPECT_EQ(demo_path("d/", demo_name_of_stem(p.name)), p.path) << p.name;
  EXPECT_EQ(demo_folder("/home/u/"), "/home/u/demos/");

  // Back from a file to the name that finds it again.
  const Path files[] = {{"/home/u/demos/2026-12-13_06-43_test_newgame_mydemo.qmdemo",
                         "2026-12-13_06-43_test_newgame_mydemo"},
                        {"x.qmdemo", "x"},
                        {"/home/u/demos/.qmdemo", ""},
                        {"/home/u/demos/a b.qmdemo", ""},
                        {"/home/u/demos/x.qmdemo.bak", ""},
                        {"/home/u/demos/x.dem", ""}};
  // demo_name_of strips the folder and one .qmdemo; a space, an empty stem or another extension
  // give an empty name.
  for (const Path& f : files) {
    EXPECT_EQ(demo_name_of(f.name), f.path) << f.name;
    // Only absolute paths with a name are turned back into a path, which must give back the same
    // file.
    if (!f.path.empty() && f.name.starts_with("/")) {
      EXPECT_EQ(demo_path("/home/u/demos/", f.path), f.name);
    }
  }
}

// A stem with a date splits into an optional auto_ prefix, the date shown as "YYYY-MM-DD HH:MM",
// the map when it matches the given one (a space counting as an underscore) and the rest as name;
// an unmatched map takes the whole rest, and without a date the whole stem is the name, auto_ or
// not.
TEST(DemoLibrary, TitlesOfStems) {
  struct Case {
    std::string stem, map, date, title_map, name;
    bool automatic;
  };
  const Case cases[] = {
      {"auto_2024-03-05_14-07_ice_cave_final", "ice_cave", "2024-03-05 14:07", "ice_cave", "final", true},
      {"auto_2024-03-05_14-07_ice_cave_final", "ice", "2024-03-05 14:07", "ice", "cave_final", true},
      {"auto_2024-03-05_14-07_ice_cave_final", "icy", "2024-03-05 14:07", "ice_cave_final", "", true},
      {"2024-03-05_14-07_ice_cave", "ice_cave", "2024-03-05 14:07", "ice_cave", "", false},
      {"2024-03-05_14-07_ice_cave", "ice cave", "2024-03-05 14:07", "ice_cave", "", false},
      {"mydemo", "", "", "", "mydemo", false},
      {"auto_mydemo", "", "", "", "auto_mydemo", false},
  };
  for (const Case& c : cases) {
    const DemoTitle t = demo_title(c.stem, c.map);
    EXPECT_EQ(t.date, c.date) << c.stem << " / " << c.map;
    EXPECT_EQ(t.map, c.title_map) << c.stem << " / " << c.map;
    EXPECT_EQ(t.name, c.name) << c.stem << " / " << c.map;
    EXPECT_EQ(t.automatic, c.automatic) << c.stem << " / " << c.map;
  }
}

// A star matches any run, none included; matching is case-sensitive and covers the whole text.
TEST(DemoLibrary, PatternsAndQueueSelection) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {{"*", "anything", true},
                        {"*", "", true},
                        {"auto_*_dust", "auto_2024-03-05_14-07_dust", true},
                        {"auto_*_dust", "auto_2024-03-05_14-07_dust_2", false},
                        {"a*b*c", "abc", true},
                        {"a*b*c", "aXbYc", true},
                        {"a*b*c", "aXbYcZ", false},
                        {"ABC", "abc", false},
                        {"a**", "a", true},
                        {"", "", true},
                        {"", "a", false},
                        // A name's own star, written as its code, is that byte alone.
                        {"s\\x2Ar", "s*r", true},
                        {"s\\x2Ar", "sXr", false},
                        {"s\\x2a*", "s*r", true},
                        {"*\\x2A", "ab*", true},
                        {"\\x61b", "ab", true},
                        {"\\x6", "\\x6", true}};
  for (const Case& c : cases) EXPECT_EQ(demo_pattern_matches(c.pattern, c.text), c.match) << c.pattern << " " << c.text;

  // Each pattern's matches come out in ascending order, with the extension dropped before
  // matching; firstperson makes the following entries 1 and theircamera -1, the last thirdperson
  // precedes nothing, and an unmatched pattern goes to missing.
  const std::vector<std::string> available = {"b2", "a2", "c1", "a1", "b1"};
  std::vector<std::string> missing;
  std::vector<int> views;
  const auto names = demo_queue_names({"firstperson", "a*", "theircamera", "b*.qmdemo", "zz*", "a1", "thirdperson"},
                                      available, &missing, &views);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a2", "b1", "b2", "a1"}));
  EXPECT_EQ(views, (std::vector<int>{1, 1, -1, -1, -1}));
  EXPECT_EQ(missing, (std::vector<std::string>{"zz*"}));
  // Null out-pointers are allowed.
  EXPECT_EQ(demo_queue_names({"*"}, available, nullptr, nullptr).size(), 5u);
}

TEST(DemoLibrary, QueueStepsOnTheGivenClockAndTimeText) {
  // next = 1 means the second demo is playing; once next reaches the size of names the queue is
  // finished.
  DemoQueue q;
  q.names = {"a", "b"};
  q.next = 1;
  constexpr uint64_t S = 1000000000ull;
  EXPECT_EQ(demo_queue_step(q, false, 5 * S, 1.0f), DEMO_QUEUE_PLAYING);
  // The first done step only notes the time; the next demo comes one gap later: at 10 s, 11 s
  // minus 1 ns still plays and 11 s moves on.
  EXPECT_EQ(demo_queue_step(q, true, 10 * S, 1.0f), DEMO_QUEUE_PLAYING) << "the wait begins";
  EXPECT_TRUE(q.waiting);
  EXPECT_EQ(demo_queue_step(q, true, 11 * S - 1, 1.0f), DEMO_QUEUE_PLAYING);
  EXPECT_EQ(demo_queue_step(q, true, 11 * S, 1.0f), DEMO_QUEUE_NEXT);
  EXPECT_FALSE(q.waiting);
  // A gap of zero or less moves on at once.
  EXPECT_EQ(demo_queue_step(q, true, 20 * S, 0.0f), DEMO_QUEUE_NEXT) << "no gap: at once";
  EXPECT_EQ(demo_queue_step(q, true, 20 * S, -3.0f), DEMO_QUEUE_NEXT);
  q.next = 2;
  EXPECT_EQ(demo_queue_step(q, true, 30 * S, 1.0f), DEMO_QUEUE_FINISHED);

  // Under an hour as m:ss, from an hour as h:mm:ss; nanoseconds are cut, never rounded, so a hair
  // under 3600 s is 59:59.
  const std::pair<uint64_t, const char*> times[] = {
      {0, "0:00"}, {754 * S, "12:34"}, {3599 * S + S - 1, "59:59"}, {3600 * S, "1:00:00"}, {3725 * S, "1:02:05"}};
  for (const auto& [ns, text] : times) EXPECT_EQ(demo_queue_time(ns), text) << ns;
}

}  // namespace
}  // namespace qm::demo_library_test
