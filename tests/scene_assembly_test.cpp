// One frame's 3D scene from a running map: the other players' bodies as
// skinned characters or grey boxes, the corpse pool, the stored cameras and
// the lists that keep their room from frame to frame.
#include "session/scene_assembly.h"

#include <gtest/gtest.h>

#include "session/game_session.h"
#include "tests/session_fixture.h"

namespace qm {
namespace {

class SceneAssembly : public test::SessionFixture {
 protected:
  // The bot yard with two bots on each side, spawned and standing.
  bool start_with_bots() {
    if (!start(test_map("bot_yard.map"))) return false;
    command_execute(commands_, "bot_add_seeker 2");
    command_execute(commands_, "bot_add_runner 2");
    for (int i = 0; i < 30; ++i) {
      advance_ms(50);
      update();
    }
    return session_->server.bots.size() == 4;
  }
  size_t playing() const {
    size_t n = 0;
    for (const ServerBot& b : session_->server.bots) n += b.team != TEAM_NONE;
    return n;
  }
};

TEST_F(SceneAssembly, EveryOtherPlayerIsASkinnedCharacterWithTheCamerasStored) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_with_bots());
  ASSERT_GT(playing(), 0u);
  ViewOptions options;
  options.clock_ns = now_ns_;
  ASSERT_FALSE(frame(1280, 720, nullptr, options).empty());
  const GameSession& s = *session_;
  EXPECT_TRUE(s.body_draws.empty()) << "every side has its character here";
  ASSERT_EQ(s.character_draws.size(), playing());
  for (const CharacterDraw& d : s.character_draws) {
    EXPECT_LT(d.index, s.world.characters.size());
    EXPECT_GT(d.joint_count, 0u);
    EXPECT_NE(d.joints, nullptr);
  }
  EXPECT_FLOAT_EQ(s.camera.aspect, 1280.0f / 720.0f);
  EXPECT_FLOAT_EQ(s.camera_pre.eye.z, s.camera.eye.z);
}

TEST_F(SceneAssembly, NothingIsListedWithoutARenderer) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_with_bots());
  session_release_render(*session_);
  session_render_world(*session_, 320, 180, view_, ViewOptions{});
  EXPECT_TRUE(session_->character_draws.empty());
  EXPECT_TRUE(session_->body_draws.empty());
  EXPECT_EQ(session_->frame_ns, 0u);
}

TEST_F(SceneAssembly, AGreyBoxStandsOnlyAsLongAsADeathWouldPlay) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  props_.characters_dir = resource_dir() + "no_such_characters/";
  ASSERT_TRUE(start_with_bots());
  ViewOptions options;
  options.cl_anim_death_fall = 0.5f;
  options.cl_anim_death_hold = 0.25f;
  options.cl_anim_death_sink = 0.25f;
  options.clock_ns = now_ns_;
  frame(160, 90, nullptr, options);
  const size_t alive = playing();
  ASSERT_EQ(session_->body_draws.size(), alive);
  for (size_t i = 0; i < alive; ++i) {
    const BodyDraw& d = session_->body_draws[i];
    EXPECT_LT(d.origin.z, session_->server.bots[i].move.origin.z) << "at the feet, below the hull centre";
  }
  // Killed now: the box stays through the second of its death, then goes.
  ASSERT_GE(session_->server.tick, 140u);
  ServerBot& victim = session_->server.bots[0];
  ASSERT_NE(victim.team, TEAM_NONE);
  struct Case {
    uint32_t ticks_dead;
    size_t boxes;
  };
  for (const Case c : {Case{0, alive}, Case{99, alive}, Case{100, alive - 1}, Case{140, alive - 1}}) {
    victim.vitals.dead = 1;
    victim.vitals.death_tick = session_->server.tick - c.ticks_dead;
    session_->accumulator_ns = 0;
    frame(160, 90, nullptr, options);
    EXPECT_EQ(session_->body_draws.size(), c.boxes) << c.ticks_dead;
  }
}

TEST_F(SceneAssembly, ASteadyStateNeverGrowsOrMovesTheLists) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_with_bots());
  ViewOptions options;
  auto step = [&] {
    advance_ms(16);
    update();
    options.clock_ns = now_ns_;
    frame(160, 90, nullptr, options);
  };
  step();
  const GameSession& s = *session_;
  const void* characters = s.character_draws.data();
  const void* held = s.held_draws.data();
  const size_t character_room = s.character_draws.capacity();
  const size_t held_room = s.held_draws.capacity();
  for (int i = 0; i < 100; ++i) step();
  EXPECT_EQ(s.character_draws.data(), characters);
  EXPECT_EQ(s.held_draws.data(), held);
  EXPECT_EQ(s.character_draws.capacity(), character_room);
  EXPECT_EQ(s.held_draws.capacity(), held_room);
  EXPECT_GT(s.frame_ns, 0u);
}

}  // namespace
}  // namespace qm
