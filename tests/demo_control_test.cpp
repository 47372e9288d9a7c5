// test labels: threads
// Demos from the player's side on a real game window: recording a local
// match into the user folder's demos (names, numbering, refusals, the demo
// key), the demos listing and the recording's mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/text.h"
#include "imgui.h"
#include "tests/demo_control.h"

namespace qm::demo_control_test {
namespace {

using namespace test::demo;

TEST_F(DemoControlTest, RecordingALocalMatch) {
  // Nothing to record yet, and names that aren't names.
  run("stop");
  EXPECT_EQ(last(), "stop: not recording");
  run("record moss");
  EXPECT_EQ(last(), "QM-DEMO-03 record: no game to record (start New Game or connect to a server first)");
  start_map(*app_, map("open_field"));
  ASSERT_TRUE(app_->session);
  for (const char* bad : {"a/b", "moss.x", "\"two words\"", "x0123456789012345678901234567890123456789012345678"}) {
    run(std::string("record ") + bad);
    EXPECT_EQ(last(), "QM-DEMO-03 record: a name is letters, digits, - and _ (at most 48)") << bad;
  }
  EXPECT_FALSE(session_recording(*app_->session));
  // An automatic start in a local game: not a word, no file.
  app_->commands.log.clear();
  start_recording(*app_, "", true);
  EXPECT_TRUE(app_->commands.log.empty());
  EXPECT_FALSE(session_recording(*app_->session));
  EXPECT_TRUE(demo_files().empty());

  // Within one minute, the same map and name get the next number. A minute
  // that turns between the two is tried again.
  std::string first, second;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const std::string& stem : demo_files()) fs::remove(demos_dir() + stem + ".qmdemo");
    app_->commands.log.clear();
    run("record moss");
    first = last();
    ASSERT_TRUE(starts(first, "recording " + demos_dir())) << console_text(app_->commands);
    EXPECT_NE(first.find("_open_field_newgame_moss.qmdemo; `stop` ends it, then `playdemo "), std::string::npos)
        << first;
    EXPECT_FALSE(app_->recording_auto);
    EXPECT_EQ(app_->session->toast, "Recording a demo: F9 saves it");
    // The session refuses a second one; the name it would have had is not left behind.
    run("record moss");
    EXPECT_TRUE(starts(last(), "QM-DEMO-03 record: already recording " + demos_dir())) << last();
    EXPECT_EQ(demo_files().size(), 1u);
    frames(20);
    run("stop");
    const std::string path = first.substr(10, first.find("; ") - 10);
    EXPECT_TRUE(starts(last(), "demo saved: " + path + " (")) << last();
    EXPECT_EQ(app_->session->toast, "Demo saved (Ranked & PvP > Demos)");
    EXPECT_GT(fs::file_size(path), 100u);
    run("record moss");
    second = last();
    run("stop");
    const std::string base = path.substr(0, path.size() - 7);
    if (starts(second, "recording " + base + "_2.qmdemo; ")) break;
  }
  const std::string base = first.substr(10, first.find(".qmdemo") - 10);
  const std::string name = base.substr(demos_dir().size());
  EXPECT_EQ(second, "recording " + base + "_2.qmdemo; `stop` ends it, then `playdemo " + name + "_2` plays it");
  run("stop");
  EXPECT_EQ(last(), "stop: not recording");

  // The name the record and stop lines give is the one playdemo takes.
  const auto named = [](const std::string& line) {
    const size_t at = line.find("`playdemo ");
    return at == std::string::npos ? std::string() : line.substr(at + 10, line.find('`', at + 10) - at - 10);
  };

  // No name: newgame. The demo key saves a manual recording, and makes one
  // named rec when none runs.
  run("record");
  EXPECT_NE(last().find("_open_field_newgame.qmdemo; `stop` ends it"), std::string::npos) << last();
  run("demo_toggle");
  EXPECT_TRUE(starts(last(), "demo saved: ")) << last();
  EXPECT_FALSE(session_recording(*app_->session));
  run("demo_toggle");
  EXPECT_TRUE(ends(last(), "_open_field_newgame_rec` plays it")) << last();
  const std::string rec = named(last());
  EXPECT_TRUE(session_recording(*app_->session));
  // An automatic recording gives way to one of the player's, named rec: its
  // saved line, no saved toast, then the new recording.
  app_->recording_auto = true;
  app_->commands.log.clear();
  run("demo_toggle");
  ASSERT_EQ(app_->commands.log.size(), 2u) << console_text(app_->commands);
  EXPECT_TRUE(starts(console()[0], "demo saved: ")) << console()[0];
  // The next number within the minute; a minute that turned in between
  // (the names start with it) has its own first name free.
  const std::string rec_next = named(console()[1]);
  const size_t minute = 16;  // "YYYY-MM-DD_HH-MM"
  if (rec_next.compare(0, minute, rec, 0, minute) == 0) {
    EXPECT_EQ(rec_next, rec + "_2") << console()[1];
  } else {
    EXPECT_EQ(rec_next.substr(minute), rec.substr(minute)) << console()[1];
  }
  EXPECT_FALSE(app_->recording_auto);
  EXPECT_EQ(app_->session->toast, "Recording a demo: F9 saves it");
  // Leaving the map saves what still records.
  leave_map(*app_);
  EXPECT_TRUE(starts(last(), "demo saved: ")) << last();

  // The name the record and stop lines give is the one playdemo takes.
  start_map(*app_, map("open_field"));
  run("record mydemo");
  const std::string recorded = named(last());
  frames(20);
  run("stop");
  EXPECT_EQ(named(last()), recorded) << last();
  ASSERT_NE(recorded.find("_open_field_newgame_mydemo"), std::string::npos) << recorded;
  run("playdemo " + recorded);
  ASSERT_NE(demo(), nullptr) << last();
  EXPECT_EQ(demo()->name, recorded);
}

TEST_F(DemoControlTest, AllNinetyNineNamesTakenIsRefusedAndNothingIsOverwritten) {
  start_map(*app_, map("open_field"));
  std::string stem;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const std::string& s : demo_files()) fs::remove(demos_dir() + s + ".qmdemo");
    run("record full");
    ASSERT_TRUE(starts(last(), "recording ")) << last();
    run("stop");
    ASSERT_EQ(demo_files().size(), 1u);
    stem = demo_files()[0];
    for (int i = 2; i <= 99; ++i) write_all(demos_dir() + stem + "_" + std::to_string(i) + ".qmdemo", "mine");
    run("record full");
    if (!starts(last(), "recording ")) break;
    run("stop");  // the minute turned: a fresh stem had room
  }
  EXPECT_EQ(last(), "QM-DEMO-03 record: " + stem + ".qmdemo and " + stem +
                        "_2 to _99 are all taken (give the demo another name)");
  EXPECT_FALSE(session_recording(*app_->session));
  EXPECT_EQ(demo_files().size(), 99u);
  EXPECT_EQ(read_all(demos_dir() + stem + "_99.qmdemo"), "mine");
}

TEST_F(DemoControlTest, DemosListsNewestFirstWithSizes) {
  run("demos");
  EXPECT_EQ(last(), "no demos in " + demos_dir());
  fs::create_directories(demos_dir());
  write_all(demos_dir() + "old.qmdemo", std::string(2'500'000, 'x'));
  write_all(demos_dir() + "new.qmdemo", "x");
  write_all(demos_dir() + "notes.txt", "not a demo");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(demos_dir() + "old.qmdemo", now - std::chrono::hours(2));
  fs::last_write_time(demos_dir() + "new.qmdemo", now - std::chrono::hours(1));
  app_->commands.log.clear();
  run("demos");
  EXPECT_EQ(console(), (std::vector<std::string>{"2 demos in " + demos_dir() + ", newest first:",
                                                  "  new  (0.0 MB)", "  old  (2.5 MB)"}));
}

// One rule for a demo's name: what `demos` and the Demos tab list is what
// playdemo, playdemos, the tab's Play and Delete take, each time for that
// very file; a file whose name the rule refuses is listed nowhere. Files
// whose stems end like the extension stand beside the one they would name
// with it cut. Every console line that names a demo names it as the console
// text that, typed after playdemo, plays that file again.
TEST_F(DemoControlTest, EveryListedDemoPlaysAndIsDeletedAsItselfAndNoOtherIsListed) {
  const std::string longest(128, 'n');
  const std::string longest_like_extension = std::string(121, 'n') + ".qmdemo";
  struct Name {
    std::string stem;    // the file is the stem and ".qmdemo"
    std::string name;    // the name playdemo takes; empty: not listed
    std::string listed;  // as `demos` and every other console line write it
  };
  const Name names[] = {
      {"x", "x", "x"},
      {"x.qmdemo", "x.qmdemo.qmdemo", "x.qmdemo.qmdemo"},
      {"x.qmdemo.qmdemo", "x.qmdemo.qmdemo.qmdemo", "x.qmdemo.qmdemo.qmdemo"},
      {longest, longest, longest},
      {longest_like_extension, longest_like_extension + ".qmdemo", longest_like_extension + ".qmdemo"},
      {"two words", "two words", "\"two words\""},
      {"s;quit", "s;quit", "\"s;quit\""},
      {"\xC3\xA9t\xC3\xA9 \xC5\x82\xC3\xB3" "d\xC5\xBA", "\xC3\xA9t\xC3\xA9 \xC5\x82\xC3\xB3" "d\xC5\xBA",
       "\"\xC3\xA9t\xC3\xA9 \xC5\x82\xC3\xB3" "d\xC5\xBA\""},
      // A quote can't be typed inside console text, nor a line break or a
      // byte of no character shown in a line: each is written as its code.
      {"a\"b\";quit", "a\"b\";quit", "\"a\\x22b\\x22;quit\""},
      {"n\nquit\t\xFF.qmdemo", "n\nquit\t\xFF.qmdemo.qmdemo", "n\\x0Aquit\\x09\\xFF.qmdemo.qmdemo"},
      {"q?", "q?", "q?"},  // and not the name of the one below
      {"q\x01", "q\x01", "q\\x01"},
      // playdemos reads a "*" as any run and these words as its cameras.
      {"s*r", "s*r", "s\\x2Ar"},
      {"sxr", "sxr", "sxr"},
      {"firstperson", "firstperson", "firstperson.qmdemo"},
      {"theircamera", "theircamera", "theircamera.qmdemo"},
      // The longest name whose codes a typed line still holds, and one more.
      {std::string(125, '\x01'), std::string(125, '\x01'), [] {
         std::string codes;
         for (int i = 0; i < 125; ++i) codes += "\\x01";
         return codes;
       }()},
      {std::string(126, '\x01'), "", ""},
      {longest + "n", "", ""},  // too long to type
      {".hidden", "", ""},
      {"a..b", "", ""},
      {"a\\b", "", ""},
  };
  for (const Name& n : names) demo_copy(n.stem);
  // Played from the main menu each time: the played demo's name is its file's stem.
  const auto played = [&](const std::string& line) {
    if (app_->session) leave_map(*app_);
    frames(1);
    app_->commands.log.clear();
    run(line);
    return demo() ? demo()->name : std::string("nothing: ") + console_text(app_->commands);
  };
  app_->commands.log.clear();
  run("demos");
  const std::vector<std::string> listing = console();
  refresh_demos(*app_);
  std::vector<std::string> rows;
  for (const DemoRow& row : app_->demos_menu.rows) rows.push_back(row.name);

  for (const Name& n : names) {
    const std::string what = n.stem.size() > 20 ? std::to_string(n.stem.size()) + " bytes" : text_excerpt(n.stem);
    const std::string shown = n.listed.empty() ? one_line(n.stem) : n.listed;
    const bool in_listing = std::any_of(listing.begin(), listing.end(),
                                        [&](const std::string& line) { return starts(line, "  " + shown + "  ("); });
    EXPECT_EQ(in_listing, !n.listed.empty()) << what << ": `demos`\n" << console_text(app_->commands);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), n.stem), n.listed.empty() ? 0 : 1) << what << ": the tab";
    if (n.listed.empty()) continue;
    EXPECT_EQ(played("playdemo " + n.listed), n.stem) << what << ": playdemo";
    EXPECT_GE(said_at("playing " + n.listed + ": open_field on "), 0) << what << ": playdemo\n"
                                                                    << console_text(app_->commands);
    EXPECT_EQ(played("playdemos " + n.listed), n.stem) << what << ": playdemos";
    EXPECT_EQ(app_->demo_queue.names, std::vector<std::string>{n.name}) << what << ": playdemos";
    EXPECT_TRUE(said("playdemos 1/1 at 0:00: " + n.listed)) << what << ": playdemos\n" << console_text(app_->commands);
    EXPECT_GE(said_at("playing " + n.listed + ": open_field on "), 0) << what << ": playdemos";
    MenuResult play;
    play.action = DEMOS_PLAY;
    play.text = n.stem;
    if (app_->session) leave_map(*app_);
    frames(1);
    demos_do(*app_, play);
    EXPECT_EQ(demo() ? demo()->name : std::string(), n.stem) << what << ": the tab's Play";
  }
  // A pattern queues each stem it matches as the name of that file.
  played("playdemos x*");
  EXPECT_EQ(app_->demo_queue.names, (std::vector<std::string>{"x", "x.qmdemo.qmdemo", "x.qmdemo.qmdemo.qmdemo"}));
  leave_map(*app_);
  frames(1);

  // The tab's Delete of each listed demo, as its row names it.
  const auto delete_listed = [&](const Name& n) {
    MenuResult gone;
    gone.action = DEMOS_DELETE;
    gone.text = n.stem;
    demos_do(*app_, gone);
  };
  // Delete takes each listed file away and no other.
  for (const Name& n : names) {
    if (n.listed.empty()) continue;
    delete_listed(n);
    for (const Name& other : names) {
      const bool deleted = !other.listed.empty() && &other <= &n;
      EXPECT_EQ(fs::exists(demos_dir() + other.stem + ".qmdemo"), !deleted)
          << "after deleting " << text_excerpt(n.stem) << ": " << text_excerpt(other.stem);
    }
  }
  // A demo gone before its Delete is named as playdemo takes it.
  for (const Name& n : names) {
    if (n.listed.empty()) continue;
    delete_listed(n);
    EXPECT_TRUE(said("QM-DEMO-04 the demo " + n.listed + " couldn't be deleted")) << text_excerpt(n.stem);
  }
}

TEST_F(DemoControlTest, TheRecMarkShowsOverTheGameOnlyForARecordingByHand) {
  start_map(*app_, map("open_field"));
  ASSERT_TRUE(app_->session);
  frames(2);
  EXPECT_FALSE(rec_dot_drawn()) << "nothing records";
  run("record moss");
  ASSERT_TRUE(session_recording(*app_->session));
  frames(1);
  EXPECT_TRUE(rec_dot_drawn());
  // The mark warns of the recording: hiding the HUD keeps it.
  run("hud_draw 0");
  frames(1);
  EXPECT_TRUE(rec_dot_drawn());
  app_->recording_auto = true;
  frames(1);
  EXPECT_FALSE(rec_dot_drawn()) << "an automatic recording";
  app_->recording_auto = false;
  run("stop");
  frames(1);
  EXPECT_FALSE(rec_dot_drawn());
}

}  // namespace
}  // namespace qm::demo_control_test
