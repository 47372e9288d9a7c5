// test labels: threads
// Demos from the player's side on a real game window: recording a local
// match into the user folder's demos (names, numbering, refusals, the demo
// key), the playdemos queue through the frame loop, the demos listing and the
// recording's mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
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

TEST_F(DemoControlTest, PlaydemosQueuesTheDemosOneAfterAnother) {
  demo_copy("qa");
  demo_copy("qb", "no_such_map");
  demo_copy("qc");
  // The queue's demos are played through at 16 times their speed: what the
  // queue does between them is the same. (The gap stays a second: a shorter
  // one is no longer than a demo's start takes, and its hold went unseen.)

  run("playdemos");
  EXPECT_TRUE(starts(last(), "usage: playdemos <name or pattern> ...")) << last();
  // An argument that matches nothing says so; the rest plays.
  app_->commands.log.clear();
  clear_lines();
  app_->demo_hud = DEMO_HUD_PLAYER;
  run("cl_demo_queue_gap 1; cl_demo_hud 0; playdemos nothing* qa qc");
  ASSERT_GE(console().size(), 3u) << console_text(app_->commands);
  EXPECT_EQ(console()[0], "QM-DEMO-02 playdemos: no demo matches \"nothing*\" (`demos` lists them)");
  EXPECT_EQ(console()[1], "playdemos 1/2 at 0:00: qa");
  EXPECT_GT(said_at("playing qa: open_field on New Game, "), 1) << console_text(app_->commands);
  EXPECT_TRUE(logged("playdemos 1/2 at 0:00: qa"));
  EXPECT_EQ(app_->demo_hud, DEMO_HUD_ALL);
  // The ended demo holds its last frame for cl_demo_queue_gap before the
  // next starts; the last one ends the queue with the done line.
  ASSERT_TRUE(until_demo_done(16.0f));
  const uint64_t ended = game_clock_now_ns(app_->clock);
  for (int i = 0; i < 2000 && demo() && demo()->name == "qa"; ++i) app_frame(*app_);
  ASSERT_NE(demo(), nullptr);
  EXPECT_EQ(demo()->name, "qc");
  EXPECT_GE(game_clock_now_ns(app_->clock) - ended, 1'000'000'000u);
  ASSERT_TRUE(until_demo_done(16.0f));
  frames(2);
  EXPECT_TRUE(app_->demo_queue.names.empty());
  const int done = said_at("playdemos: done, 2 demos in ");
  ASSERT_GE(done, 0) << console_text(app_->commands);
  EXPECT_TRUE(logged(console()[done]));
  EXPECT_NE(demo(), nullptr);  // the last demo stays on the screen

  // Three with the second's map missing: past the first, the second's line
  // and failure and the third's start come in one frame.
  run("cl_demo_queue_gap 0; playdemos qa qb thirdperson qc");
  ASSERT_NE(demo(), nullptr);
  EXPECT_EQ(demo()->name, "qa");
  ASSERT_TRUE(until_demo_done(16.0f));
  app_->commands.log.clear();
  for (int i = 0; i < 20 && demo() && demo()->name == "qa"; ++i) app_frame(*app_);
  ASSERT_NE(demo(), nullptr);
  EXPECT_EQ(demo()->name, "qc");
  EXPECT_EQ(demo()->view_override, 2);
  // In this order, all in the frame that left qa.
  const int second = said_at("playdemos 2/3 at ");
  ASSERT_GE(second, 0) << console_text(app_->commands);
  EXPECT_TRUE(ends(console()[second], ": qb")) << console()[second];
  EXPECT_EQ(console()[second + 1], "QM-DEMO-02 playdemo: the demo's map no_such_map isn't in this game");
  const int third = said_at("playdemos 3/3 at ", second);
  ASSERT_GE(third, 0) << console_text(app_->commands);
  EXPECT_TRUE(ends(console()[third], ": qc (third person)")) << console()[third];
  EXPECT_GT(said_at("playing qc: ", third), third) << console_text(app_->commands);
  ASSERT_TRUE(until_demo_done(16.0f));
  frames(2);
  EXPECT_GE(said_at("playdemos: done, 3 demos in "), 0) << console_text(app_->commands);

  // Leaving for the main menu stops the queue in the next frame.
  clear_lines();
  run("playdemos qa qb qc");
  leave_map(*app_);
  frames(1);
  EXPECT_TRUE(said("playdemos: stopped at 1/3")) << console_text(app_->commands);
  EXPECT_TRUE(logged("playdemos: stopped at 1/3"));
  EXPECT_TRUE(app_->demo_queue.names.empty());

  // A single playdemo empties a running queue, also when it fails.
  run("playdemos qa qc");
  EXPECT_EQ(app_->demo_queue.names.size(), 2u);
  run("playdemo nothing");
  EXPECT_TRUE(app_->demo_queue.names.empty());
  EXPECT_EQ(app_->demo_queue.next, 0u);
  run("playdemos qa qc");
  run("playdemo qc");
  EXPECT_TRUE(app_->demo_queue.names.empty());
  EXPECT_EQ(demo()->view_override, -1);
  // A playdemos with nothing to play leaves the running queue alone.
  app_->commands.log.clear();
  run("playdemos qa firstperson qc");
  EXPECT_GE(said_at("playdemos 1/2 at 0:00: qa"), 0) << console_text(app_->commands);
  run("playdemos nothing");
  EXPECT_EQ(app_->demo_queue.names, (std::vector<std::string>{"qa", "qc"}));
  EXPECT_EQ(app_->demo_queue.views, (std::vector<int>{-1, 1}));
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
