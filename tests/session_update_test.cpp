// The session's fixed-step driver: how much game time becomes ticks, the
// input that counts only while allowed, a demo's speed, and a whole match
// of bots played through session_update alone.
#include "session/game_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "net/demo.h"
#include "server/match_flow.h"
#include "tests/session_fixture.h"
#include "tests/tick_fixture.h"

namespace qm::session_update_test {
namespace {

using test::TICK_MS;

class SessionUpdate : public test::TickFixture {
 protected:
  bool wait_for_grid() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (s().server.nav_ready->load(std::memory_order_acquire) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

TEST_F(SessionUpdate, WholeTicksOfTheElapsedTimeAndAStallCutAt25) {
  struct Step {
    uint64_t frame_ms;
    uint32_t ticks;
    uint64_t left_ms;  // in the accumulator after the frame
  };
  const Step steps[] = {
      {1000, 25, 0},  // a stall: 25 ticks and the rest dropped
      {9, 0, 9},      // not yet a tick: kept
      {1, 1, 0},
      {25, 2, 5},
      {260, 25, 0},   // the kept 5 ms count against the cap too
  };
  for (const Step& st : steps) {
    const uint32_t before = s().session_tick;
    now_ += st.frame_ms * TICK_MS;
    update();
    EXPECT_EQ(s().session_tick - before, st.ticks) << st.frame_ms;
    EXPECT_EQ(s().accumulator_ns, st.left_ms * TICK_MS) << st.frame_ms;
  }
  EXPECT_EQ(s().server.tick, s().session_tick) << "one server step a tick";
}

TEST_F(SessionUpdate, WithoutInputThePlayerStandsWhileTheWorldGoesOn) {
  run(test::TICK_SHORT_MATCH);
  run("bot_add_seeker 1");
  run("bot_add_runner 2");
  ASSERT_TRUE(wait_for_grid());
  // Land first.
  now_ += 500 * TICK_MS;
  update(false);
  kbutton_down(buttons_.buttons[BUTTON_FORWARD], 26);
  kbutton_down(buttons_.buttons[BUTTON_JUMP], 27);
  const Vec3 player = s().server.player_move.origin;
  std::vector<Vec3> bots;
  for (const ServerBot& b : s().server.bots) bots.push_back(b.move.origin);
  const uint32_t tick = s().server.tick;
  const uint8_t phase = s().server.rounds.phase;
  for (int frame = 0; frame < 40; ++frame) {
    now_ += 100 * TICK_MS;
    update(false);
  }
  EXPECT_EQ(s().server.player_move.origin.x, player.x);
  EXPECT_EQ(s().server.player_move.origin.y, player.y);
  EXPECT_EQ(s().server.player_move.origin.z, player.z);
  EXPECT_EQ(s().server.tick, tick + 400);
  EXPECT_NE(s().server.rounds.phase, phase) << "the round clock ran";
  float moved = 0.0f;
  for (size_t i = 0; i < bots.size() && i < s().server.bots.size(); ++i) {
    moved += vec3_distance(bots[i], s().server.bots[i].move.origin);
  }
  EXPECT_GT(moved, 100.0f) << "the bots went on";
}

TEST_F(SessionUpdate, AMatchOfBotsAlonePlaysToItsEnd) {
  run(test::TICK_SHORT_MATCH);
  run("bot_add_seeker 2");
  run("bot_add_runner 2");
  ASSERT_TRUE(wait_for_grid());
  int frames = 0;
  while (!console_has("the match is over: ") && frames < 2400) {
    now_ += 250 * TICK_MS;  // every frame a stall: 25 ticks each
    update();
    ++frames;
  }
  EXPECT_TRUE(console_has("the match is over: "));
  EXPECT_TRUE(console_has(" win ("));
  ASSERT_EQ(s().bodies.size(), s().server.bots.size());
  for (size_t i = 0; i < s().bodies.size(); ++i) EXPECT_EQ(s().bodies[i].id, s().server.bots[i].id);
  EXPECT_GE(s().handoff.notices_seen, 1u) << "the kills were handled";
}

// A bot's line the chat refuses (past its burst, or nothing left after
// cleaning) leaves one QM-CHAT-01 line naming the bot and the game goes on;
// a line it takes is stored and says nothing.
TEST_F(SessionUpdate, ARefusedBotLineIsSaidOnTheConsole) {
  run("sv_chat_burst 2; sv_chat_interval 10");
  struct Case {
    uint32_t sender;
    const char* name;
    const char* text;
    bool stored;
  };
  const Case cases[] = {
      {3, "Ada", "hi", true},       {3, "Ada", "again", true}, {3, "Ada", "a third", false},
      {4, "Bo", " \t ", false},      {4, "Bo", "fine", true},
  };
  for (const Case& c : cases) {
    commands_.log.clear();
    const uint32_t sent = s().chat.sent;
    BotLine line;
    line.sender = c.sender;
    line.team = TEAM_TROLLS;
    line.name = c.name;
    line.text = c.text;
    session_bot_line(s(), line);
    EXPECT_EQ(s().chat.sent, sent + (c.stored ? 1u : 0u)) << c.text;
    if (c.stored) {
      EXPECT_TRUE(commands_.log.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(commands_.log.size(), 1u) << c.text;
    EXPECT_EQ(commands_.log.front(),
              std::string("QM-CHAT-01 chat: ") + c.name + "'s line refused (sv_chat_burst, sv_chat_interval)");
  }
}

// A demo's time is the clock's times its speed; a speed that is negative,
// not a number or paused adds nothing, and a huge one is cut at the cap
// before it becomes a count (the stand-in playback then ends the frame).
TEST_F(SessionUpdate, ADemosSpeedScalesItsTimeAndABrokenSpeedCountsAsNone) {
  struct Case {
    const char* what;
    float speed;
    uint8_t paused;
    uint64_t left_ms;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{"double", 2.0f, 0, 8},   {"half", 0.5f, 0, 2}, {"paused", 1.0f, 1, 0},
                        {"backwards", -1.0f, 0, 0}, {"nan", nan, 0, 0},  {"infinite", inf, 0, 0}};
  for (const Case& c : cases) {
    auto net = std::make_unique<NetPlay>();
    demo_playback_net(*net);
    s().net = std::move(net);
    s().demo = std::make_unique<DemoPlayback>();
    s().demo->speed = c.speed;
    s().demo->paused = c.paused != 0;
    s().accumulator_ns = 0;
    now_ += 4 * TICK_MS;
    update();
    EXPECT_EQ(s().accumulator_ns, c.left_ms * TICK_MS) << c.what;
  }
}

class SessionUpdateStarted : public test::SessionFixture {};

TEST_F(SessionUpdateStarted, TheFirstFrameRunsTheTicksSinceTheStart) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("bot_yard.map")));
  advance_ms(57);
  update();
  EXPECT_EQ(session_->session_tick, 5u);
  EXPECT_EQ(session_->accumulator_ns, 7 * TICK_MS);
}

}  // namespace
}  // namespace qm::session_update_test
