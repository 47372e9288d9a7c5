// A session on the bot yard without a renderer, for the tests of what the
// ticks do: the local server started with its generator pinned, the ticks'
// cvars cached as session_start caches them, and a clock the test moves.
//
//   class MyTest : public test::TickFixture {};
//   TEST_F(MyTest, ...) { present(result); EXPECT_EQ(s().toast, ...); }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "server/server_tick.h"
#include "session/game_session.h"
#include "session/tick_presentation.h"
#include "tests/test_paths.h"

namespace qm::test {

constexpr uint64_t TICK_MS = 1'000'000;

// Short rounds on the yard, as the bot match tests play them.
constexpr const char* TICK_SHORT_MATCH =
    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 1; "
    "mp_round_restart_delay 1; mp_match_end_time 1; mp_winlimit 2; mp_maxrounds 3; mp_autoteambalance 0";

class TickFixture : public ::testing::Test {
 protected:
  static constexpr uint64_t START_NS = 5'000'000'000;

  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    session_ = std::make_unique<GameSession>();
    session_->commands = &commands_;
    session_->server.seed_override = 7;
    std::string text;
    ASSERT_TRUE(read_text_file(test_source_dir() + "/tests/maps/bot_yard.map", &text));
    std::string err;
    ASSERT_TRUE(local_server_start(session_->server, commands_, text, &err)) << err;
    tick_presentation_cache(*session_, commands_);
    session_->previous_move = session_->server.player_move;
    session_->current_move = session_->server.player_move;
    session_->last_ns = now_;
  }
  void TearDown() override {
    if (session_) local_server_stop(session_->server);
  }

  GameSession& s() { return *session_; }
  void run(const std::string& line) { command_execute(commands_, line); }
  // One tick's presentation of `r` (the server itself does not step); the
  // session tick moves on as session_update moves it.
  void present(const ServerTickResult& r = ServerTickResult{}) {
    s().session_tick += 1;
    tick_present(s(), r, view_, Localizer(), now_);
  }
  void update(bool input_allowed = true) { session_update(s(), buttons_, view_, input_allowed, now_); }
  bool console_has(const std::string& part) const {
    for (const std::string& line : commands_.log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  std::unique_ptr<GameSession> session_;
  uint64_t now_ = START_NS;
  InputButtons buttons_;
  ViewAngles view_;
};

}  // namespace qm::test
