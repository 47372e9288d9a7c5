// test labels: threads
// The playdemos queue through the frame loop of a real game window: demos
// played one after another with the gap between them, a missing map skipped
// in the frame that reached it, and what stops or replaces the queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "tests/demo_control.h"

namespace qm::demo_queue_test {
namespace {

using namespace test::demo;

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

}  // namespace
}  // namespace qm::demo_queue_test
