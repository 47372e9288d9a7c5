// One frame's 3D scene from a running map: the other players' bodies as
// skinned characters or grey boxes, the corpse pool, the stored cameras and
// the lists that keep their room from frame to frame.
#include "session/scene_assembly.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

#include "presentation/hex_props.h"
#include "presentation/map_spinners.h"
#include "presentation/wildlife.h"
#include "render/creature_model.h"
#include "render/night_look.h"
#include "render/prop_instance.h"
#include "session/game_session.h"
#include "tests/session_fixture.h"

namespace qm::scene_assembly_test {
namespace {

TEST(SceneEye, BetweenTheTicksAheadOrSinking) {
  auto s = std::make_unique<GameSession>();
  s->previous_move.origin = Vec3{0, 0, 36};
  s->previous_move.view_height = 17.0f;
  s->current_move.origin = Vec3{20, 0, 36};
  s->current_move.velocity = Vec3{320, 0, 0};
  s->current_move.view_height = 12.0f;
  s->server.tick = 1000;
  CharacterAnimSettings anim;
  anim.death_fall = 0.7f;
  struct Case {
    const char* what;
    float alpha;
    bool ahead;
    uint32_t dead_ticks;  // 0: alive
    uint8_t ducked;
    Vec3 eye;
  };
  const Case cases[] = {
      {"blended", 0.25f, false, 0, 0, {5, 0, 36 + 15.75f}},
      {"ahead by a quarter tick of velocity", 0.25f, true, 0, 0, {20.8f, 0, 36 + 12}},
      {"ahead by a whole tick at most", 1.0f, true, 0, 0, {23.2f, 0, 36 + 12}},
      {"dead for the whole fall, standing", 0.0f, false, 100, 0, {0, 0, 36 - 36 + 10}},
      {"dead for the whole fall, ducked", 0.0f, false, 100, 1, {0, 0, 36 - 18 + 10}},
      {"half the fall: a quarter of the way", 0.0f, false, 35, 0, {0, 0, 36 + 17 + 0.25f * (10 - 36 - 17)}},
  };
  for (const Case& c : cases) {
    s->server.player_vitals.dead = c.dead_ticks > 0;
    s->server.player_vitals.death_tick = s->server.tick - c.dead_ticks;
    s->current_move.ducked = c.ducked;
    const Vec3 eye = scene_own_eye(*s, c.alpha, c.ahead, anim);
    EXPECT_NEAR(eye.x, c.eye.x, 1e-3f) << c.what;
    EXPECT_NEAR(eye.y, c.eye.y, 1e-3f) << c.what;
    EXPECT_NEAR(eye.z, c.eye.z, 1e-3f) << c.what;
  }
}

TEST(SceneLights, PropTimesAndFireflyLamps) {
  struct Mask {
    uint8_t weather;
    bool night;
    uint8_t time;
  };
  const Mask masks[] = {{0, false, 3}, {255, true, 3}, {1, false, 1}, {1, true, 2}, {8, true, 2}, {4, false, 1}};
  for (const Mask& m : masks) EXPECT_EQ(scene_time_mask(m.weather, m.night), m.time) << int(m.weather) << m.night;

  FireflyMote motes[6];
  const float glow[6] = {0.9f, 0.1f, 0.5f, 0.5f, 1.0f, 0.3f};
  const float dist[6] = {300, 10, 200, 200, 800, 650};
  for (int i = 0; i < 6; ++i) {
    motes[i].pos = Vec3{static_cast<float>(i), 0, 0};
    motes[i].glow = glow[i];
    motes[i].distance = dist[i];
  }
  struct Case {
    int take, max;
    std::vector<int> order;  // motes taken, in slot order
  };
  // Too dim (1) and too far (4) never light; of equal distances the earlier first.
  const Case cases[] = {{8, 32, {2, 3, 0, 5}}, {2, 32, {2, 3}}, {0, 32, {}}, {8, 2, {2, 3}}};
  for (const Case& c : cases) {
    LampFrame frame;
    EXPECT_EQ(scene_firefly_lights(frame, motes, 6, c.take, c.max), static_cast<int>(c.order.size())) << c.take;
    ASSERT_EQ(static_cast<size_t>(frame.count), c.order.size());
    for (size_t k = 0; k < c.order.size(); ++k) {
      const FireflyMote& m = motes[c.order[k]];
      EXPECT_EQ(frame.position[k][0], m.pos.x) << c.take;
      EXPECT_EQ(frame.position[k][3], 64.0f);
      EXPECT_NEAR(frame.color[k][1], 0.9f * m.glow, 1e-5f);
      EXPECT_NEAR(frame.color[k][0], 0.7f * 0.9f * m.glow, 1e-5f);
      EXPECT_NEAR(frame.color[k][2], 0.3f * 0.9f * m.glow, 1e-5f);
    }
  }
}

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
  EXPECT_FLOAT_EQ(s.camera.eye.z, s.camera_pre.eye.z + options.cl_fp_eye_lift) << "standing: the whole eye lift";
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

// What 100 steady steps, ten of them drawn, may add to the resident memory:
// the address sanitizer holds freed blocks back for a while, so it counts the
// driver's per-frame scratch too. gcc names the sanitizer with a macro, clang
// only through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QM_TEST_ASAN)
constexpr uint64_t FRAMES_MAY_KEEP = uint64_t{96} << 20;
#else
constexpr uint64_t FRAMES_MAY_KEEP = uint64_t{24} << 20;
#endif

// The process's resident memory in bytes (0 where /proc is missing).
uint64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%llu %llu", &pages, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Skinned bots and the wildlife at its defaults, frame after frame: the lists
// keep their blocks, and neither we nor the GPU driver keep anything per
// frame (a shader the driver compiled again for every skinned draw once made
// a connected game grow by 100 MB a second, about 90 MB a drawn frame here).
// Every measured step lists what a frame draws; every tenth is drawn: the
// driver's work, most of a drawn frame under the sanitizers, is needed only
// for what it keeps, and ten frames that each kept that much are far past
// the bound.
TEST_F(SceneAssembly, ASteadyStateNeverGrowsOrMovesTheListsNorKeepsMemory) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_with_bots());
  ViewOptions options;
  const WildlifeCounts wild = WILDLIFE_DEFAULT_COUNTS;
  int32_t* counts[] = {&options.cl_fish,     &options.cl_birds,     &options.cl_rabbits,        &options.cl_turtles,
                       &options.cl_squirrels, &options.cl_iguanas,   &options.cl_butterflies,    &options.cl_rats,
                       &options.cl_spiders,  &options.cl_bats,      &options.cl_drips,          &options.cl_perched_birds,
                       &options.cl_hole_squirrels, &options.cl_fireflies};
  for (size_t i = 0; i < std::size(counts); ++i) *counts[i] = wild.n[i];
  auto step = [&](bool drawn) {
    advance_ms(16);
    update();
    options.clock_ns = now_ns_;
    if (drawn) {
      frame(160, 90, nullptr, options);
    } else {
      assemble(160, 90, options);
    }
  };
  // Drawn whole before the measure: the driver's first frames, and the
  // sanitizer's hold on freed blocks, grow until they settle.
  for (int i = 0; i < 20; ++i) step(true);
  const GameSession& s = *session_;
  ASSERT_GT(s.character_draws.size(), 0u);
  ASSERT_GT(s.creature_draws.size(), 0u) << "the yard has its creatures";
  const void* characters = s.character_draws.data();
  const void* held = s.held_draws.data();
  const void* bodies = s.body_draws.data();
  const void* creatures = s.creature_draws.data();
  const size_t character_room = s.character_draws.capacity();
  const size_t held_room = s.held_draws.capacity();
  const size_t body_room = s.body_draws.capacity();
  const size_t creature_room = s.creature_draws.capacity();
  const uint64_t resident = resident_bytes();
  for (int i = 1; i <= 100; ++i) step(i % 10 == 0);
  EXPECT_EQ(s.character_draws.data(), characters);
  EXPECT_EQ(s.held_draws.data(), held);
  EXPECT_EQ(s.body_draws.data(), bodies);
  EXPECT_EQ(s.creature_draws.data(), creatures);
  EXPECT_EQ(s.character_draws.capacity(), character_room);
  EXPECT_EQ(s.held_draws.capacity(), held_room);
  EXPECT_EQ(s.body_draws.capacity(), body_room);
  EXPECT_EQ(s.creature_draws.capacity(), creature_room);
  EXPECT_GT(s.frame_ns, 0u);
  if (resident > 0) {
    EXPECT_LT(resident_bytes(), resident + FRAMES_MAY_KEEP) << "the steady steps kept memory";
  }
}


// A bot that respawns before its death has played out leaves its body where
// it fell: the corpse is drawn with its own joints until it has sunk.
TEST_F(SceneAssembly, ARespawnLeavesTheUnfinishedDeathLyingInTheFrame) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_with_bots());
  GameSession& s = *session_;
  ViewOptions options;
  options.clock_ns = now_ns_;
  frame(160, 90, nullptr, options);
  const size_t alive = playing();
  ASSERT_EQ(s.character_draws.size(), alive);
  ServerBot& victim = s.server.bots[0];
  ASSERT_NE(victim.team, TEAM_NONE);
  const Vec3 fell_at = s.bodies[0].current.origin;
  victim.vitals.dead = 1;
  victim.vitals.death_tick = s.server.tick - 100;  // a second into a death of 10.7
  s.accumulator_ns = 0;
  options.clock_ns += 16'000'000;
  frame(160, 90, nullptr, options);
  EXPECT_EQ(s.character_draws.size(), alive) << "dying, still drawn";
  EXPECT_EQ(s.corpses.count, 0u);

  victim.vitals.dead = 0;
  options.clock_ns += 16'000'000;
  frame(160, 90, nullptr, options);
  ASSERT_EQ(s.corpses.count, 1u);
  const Corpse& corpse = s.corpses.records[0];
  EXPECT_NEAR(corpse.origin.x, fell_at.x, 1e-3f);
  EXPECT_NEAR(corpse.origin.y, fell_at.y, 1e-3f);
  ASSERT_EQ(s.character_draws.size(), alive + 1) << "the living bot and its corpse";
  EXPECT_EQ(s.character_draws.back().joints, corpse.palette.data());
  EXPECT_NE(s.character_draws.back().joints, s.bodies[0].body.joints.data());

  // Ten seconds on it has sunk away.
  for (int i = 0; i < 12; ++i) {
    options.clock_ns += 1'000'000'000;
    frame(160, 90, nullptr, options);
  }
  EXPECT_EQ(s.corpses.count, 0u);
  EXPECT_EQ(s.character_draws.size(), alive);
}

// Each creature is drawn with its own model's joint count; a species whose
// model the renderer lacks takes none, and the others live and draw on.
TEST_F(SceneAssembly, CreaturesTakeTheModelsAsTheyAre) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_with_bots());
  GameSession& s = *session_;
  ViewOptions options;
  options.cl_birds = 48;
  options.cl_butterflies = 144;
  options.cl_rats = 16;
  options.clock_ns = now_ns_;
  frame(160, 90, nullptr, options);
  ASSERT_GT(s.creature_draws.size(), 0u);
  bool birds = false;
  for (const CharacterDraw& d : s.creature_draws) {
    ASSERT_LT(d.index, kCreatureSpeciesCount);
    EXPECT_EQ(d.joint_count, s.world.creatures[d.index].model.joints.size()) << d.index;
    birds = birds || d.index == CREATURE_DARK_BIRD || d.index == CREATURE_MACAW;
  }
  ASSERT_TRUE(birds) << "the yard's birds are in view";
  // The birds' models missing (copied again, as a restore does).
  s.world.creatures[CREATURE_DARK_BIRD].model = CharacterModel{};
  s.world.creatures[CREATURE_MACAW].model = CharacterModel{};
  s.creature_models.clear();
  options.clock_ns += 16'000'000;
  frame(160, 90, nullptr, options);
  size_t others = 0;
  for (const CharacterDraw& d : s.creature_draws) {
    const bool bird = d.index == CREATURE_DARK_BIRD || d.index == CREATURE_MACAW;
    EXPECT_EQ(d.joint_count, bird ? 0u : s.world.creatures[d.index].model.joints.size()) << d.index;
    others += !bird;
  }
  EXPECT_GT(others, 0u) << "the other creatures are still drawn";
}

// A frame whose 3D view is drawn at another size than its target: the
// swapchain may report a height of 0 while minimised.
class SceneFrames : public test::SessionFixture {
 protected:
  // As the fixture's frame, but the 3D view is told another size.
  void world_only(uint32_t width, uint32_t height, const ViewOptions& options) {
    Renderer& r = renderer();
    SDL_GPUDevice* device = r.gpu.device;
    SDL_GPUTexture* target = test::test_texture(device, r.gpu.swapchain_format, 64, 36);
    ASSERT_NE(target, nullptr);
    renderer_imgui_new_frame(r);
    ImGui::GetIO().DisplaySize = ImVec2(64.0f, 36.0f);
    ImGui::NewFrame();
    ImGui::Render();
    r.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    r.frame_target = target;
    r.frame_width = 64;
    r.frame_height = 36;
    session_render_world(*session_, width, height, view_, options);
    renderer_draw_ui(r, ImGui::GetDrawData(), nullptr);
    renderer_end_frame(r);
    test::texture_read(device, target, r.gpu.swapchain_format, 64, 36);
    SDL_ReleaseGPUTexture(device, target);
  }

  // The player stands still at `at` (hull centre), looking along `yaw`.
  void stand(Vec3 at, float yaw) {
    MoveState m = session_->server.player_move;
    m.origin = at;
    m.velocity = Vec3{};
    m.ducked = 0;
    m.hull = HULL_STAND;
    m.view_height = 17.0f;
    session_->previous_move = m;
    session_->current_move = m;
    session_->accumulator_ns = 0;
    view_ = ViewAngles{0.0f, yaw};
  }

  static double mean(const std::vector<uint8_t>& rgba) {
    double sum = 0.0;
    for (size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum / static_cast<double>(rgba.size() / 4 * 3);
  }

  static int block_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width, int x,
                              int y) {
    int d = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const size_t at = (static_cast<size_t>(y + dy) * width + static_cast<size_t>(x + dx)) * 4;
        for (int c = 0; c < 3; ++c) d += std::abs(int(a[at + c]) - int(b[at + c]));
      }
    }
    return d;
  }
};

TEST_F(SceneFrames, AFrameOfHeightZeroIsSquare) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("camera_room.map")));
  ViewOptions options;
  options.clock_ns = now_ns_;
  world_only(320, 0, options);
  EXPECT_EQ(session_->camera.aspect, 1.0f);
  EXPECT_EQ(session_->camera_pre.aspect, 1.0f);
  EXPECT_EQ(session_->frame_ns, now_ns_) << "the frame ran";
  world_only(320, 180, options);
  EXPECT_FLOAT_EQ(session_->camera.aspect, 320.0f / 180.0f);
}

TEST_F(SceneFrames, GreyBoxesStandWhereTheirTicksMeet) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  props_.characters_dir = resource_dir() + "no_such_characters/";
  ASSERT_TRUE(start(test_map("camera_room.map")));
  GameSession& s = *session_;
  // One other player between the eye and the west wall, half-way from its
  // last tick's place to this one's.
  ServerBot bot;
  bot.id = 77;
  bot.team = TEAM_TROLLS;
  s.server.bots.push_back(bot);
  BodyRecord record;
  record.id = 77;
  record.previous.origin = Vec3{0, -60, 36};
  record.current.origin = Vec3{0, 60, 36};
  s.bodies.push_back(record);
  stand(Vec3{200, 0, 36}, 180.0f);
  s.accumulator_ns = SESSION_TICK_NS / 2;
  ViewOptions options;
  options.cl_viewmodel = false;
  options.clock_ns = now_ns_;
  constexpr uint32_t W = 320, H = 180;
  const std::vector<uint8_t> with_body = frame(W, H, nullptr, options);
  ASSERT_EQ(s.body_draws.size(), 1u);
  EXPECT_NEAR(s.body_draws[0].origin.y, 0.0f, 1e-3f);
  EXPECT_NEAR(s.body_draws[0].origin.z, 0.0f, 1e-3f) << "at the feet";
  s.server.bots[0].team = TEAM_NONE;
  const std::vector<uint8_t> wall = frame(W, H, nullptr, options);
  ASSERT_TRUE(s.body_draws.empty());
  ASSERT_EQ(with_body.size(), W * H * 4u);
  ASSERT_EQ(wall.size(), W * H * 4u);
  // The eye is 63 units up and 200 away: the body's middle sits below the
  // centre; its last two places lie 36 pixels to either side.
  EXPECT_GT(block_difference(with_body, wall, W, W / 2, 106), 200) << "the body stands in front of the wall";
  EXPECT_EQ(block_difference(with_body, wall, W, W / 2 - 36, 106), 0) << "nothing where it was";
  EXPECT_EQ(block_difference(with_body, wall, W, W / 2 + 36, 106), 0) << "nothing where it is going";
}

TEST_F(SceneFrames, LampsFireworksAndLightningLightTheNight) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("session_effects.map")));
  GameSession& s = *session_;
  s.server.night = 1;
  stand(Vec3{0, 0, 36}, 0.0f);
  view_.pitch = 30.0f;  // down at the floor the lamp ahead lights
  ViewOptions options;
  options.clock_ns = now_ns_;
  options.r_lamps = 0;
  const double dark = mean(frame(160, 90, nullptr, options));
  EXPECT_EQ(s.lamp_frame.count, 0.0f);
  options.r_lamps = 32;
  const double lit = mean(frame(160, 90, nullptr, options));
  EXPECT_GE(s.lamp_frame.count, 1.0f);
  EXPECT_GT(lit, dark + 1.0f) << "the lamp lights the floor";
  EXPECT_EQ(s.camera.lamps, &s.lamp_frame);

  // A firework bursting now takes the first slot and tints the light.
  Firework fw;
  fw.spot = Vec3{200, 0, 0};
  fw.burst = Vec3{200, 0, 300};
  fw.launch_tick = s.server.tick;
  fw.burst_tick = s.server.tick;
  fw.end_tick = s.server.tick + 300;
  fw.launcher = 7;  // the third colour: green
  fw.seed = 5;      // the burst's pattern, not its light's colour
  s.server.items.fireworks[0] = fw;
  s.server.items.firework_count = 1;
  const float lamps_before = s.lamp_frame.count;
  frame(160, 90, nullptr, options);
  EXPECT_EQ(s.lamp_frame.count, lamps_before + 1.0f);
  EXPECT_EQ(s.lamp_frame.position[0][0], 200.0f);
  EXPECT_EQ(s.lamp_frame.position[0][2], 300.0f);
  EXPECT_EQ(s.lamp_frame.position[0][3], options.r_firework_light_reach);
  EXPECT_NEAR(s.lamp_frame.color[0][1], 1.0f, 1e-3f);
  EXPECT_NEAR(s.lamp_frame.color[0][0], 0.471f, 1e-3f);
  EXPECT_NEAR(s.camera.flash[1], 0.2f, 1e-3f);
  options.r_firework_light = 0.0f;
  frame(160, 90, nullptr, options);
  EXPECT_EQ(s.lamp_frame.count, lamps_before);
  EXPECT_EQ(s.camera.flash[1], 0.0f);

  // A strike at this moment flashes in full.
  session_lightning(s, options.clock_ns, 12345);
  frame(160, 90, nullptr, options);
  EXPECT_NEAR(s.camera.flash[0], 0.75f, 1e-5f);
  EXPECT_NEAR(s.camera.flash[1], 0.82f, 1e-5f);
  EXPECT_NEAR(s.camera.flash[2], 1.0f, 1e-5f);
  options.r_lightning = 0.0f;
  frame(160, 90, nullptr, options);
  EXPECT_EQ(s.camera.flash[2], 0.0f);
}

float translation_z(const PropInstance& p) { return p.m[11]; }

TEST_F(SceneFrames, RocketsBombsAndCursedModelsKeepToTheListsRoom) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("camera_room.map")));
  GameSession& s = *session_;
  stand(Vec3{100, 0, 36}, 0.0f);
  ViewOptions options;
  options.cl_viewmodel = false;
  options.clock_ns = now_ns_;
  s.server.tick = 1000;  // a launch 40 ticks ago
  const uint32_t tick = s.server.tick;
  ItemWorld& items = s.server.items;
  items.bombs[0] = SmokeBomb{Vec3{300, 0, 50}, Vec3{100, 0, 0}, tick + 500, 0};
  items.bombs[1] = SmokeBomb{Vec3{300, 40, 8}, Vec3{}, tick + 500, 1};
  items.bomb_count = 2;
  Firework fw;
  fw.spot = Vec3{400, 0, 0};
  fw.burst = Vec3{400, 0, 600};
  fw.launch_tick = tick - 40;
  fw.burst_tick = tick + 60;
  fw.end_tick = tick + 400;
  items.fireworks[0] = fw;
  items.firework_count = 1;
  s.accumulator_ns = SESSION_TICK_NS / 2;
  frame(160, 90, nullptr, options);
  const float t_ticks = static_cast<float>(tick) + 0.5f;
  int bombs = 0, rockets = 0;
  for (const HeldDraw& d : s.held_draws) {
    if (d.index == 3) {
      ++bombs;
      const PropInstance& m = d.transform;
      if (translation_z(m) > 20.0f) {
        EXPECT_NEAR(m.m[3], 300.5f, 1e-3f) << "half a tick along its flight";
        const PropInstance want = prop_instance(Vec3{300.5f, 0, 50}, 0, std::fmod(t_ticks * 7.0f, 360.0f), 0, 1);
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(m.m[k], want.m[k], 1e-3f) << k;
      } else {
        EXPECT_EQ(m.m[0], 1.0f) << "a bomb at rest doesn't turn";
      }
    }
    if (d.index == 1) {
      ++rockets;
      EXPECT_EQ(d.transform.m[3], 400.0f);
      EXPECT_GT(translation_z(d.transform), 20.0f);
    }
  }
  EXPECT_EQ(bombs, 2);
  EXPECT_EQ(rockets, 1);

  // A flood: every bomb and rocket slot full and 300 cursed models in view.
  // The list keeps its first room; what doesn't fit is left out.
  for (uint32_t i = 0; i < ITEM_WORLD_CAPACITY; ++i) {
    items.bombs[i] = SmokeBomb{Vec3{300.0f + i, 0, 50}, Vec3{}, tick + 500, 0};
    items.fireworks[i] = fw;
  }
  items.bomb_count = ITEM_WORLD_CAPACITY;
  items.firework_count = ITEM_WORLD_CAPACITY;
  s.hex_plan.count = 300;
  for (int i = 0; i < 300; ++i) {
    s.hex_plan.spots[static_cast<size_t>(i)] = HexPropSpot{Vec3{200.0f + i, 0, 0}, 0.0f, static_cast<uint8_t>(i % 5)};
    s.hex_times[static_cast<size_t>(i)] = 0.0f;
  }
  const HeldDraw* first = s.held_draws.data();
  const size_t room = s.held_draws.capacity();
  ASSERT_LT(room, 2u * ITEM_WORLD_CAPACITY + 256u);
  for (int i = 0; i < 10; ++i) {
    advance_ms(16);
    options.clock_ns = now_ns_;
    frame(64, 36, nullptr, options);
  }
  EXPECT_EQ(s.held_draws.size(), room);
  EXPECT_EQ(s.held_draws.capacity(), room);
  EXPECT_EQ(s.held_draws.data(), first);
}

TEST_F(SceneFrames, CursedModelsArePlannedOverFramesAndRiseWhereTheCirclePassed) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("camera_room.map")));
  GameSession& s = *session_;
  stand(Vec3{100, 0, 36}, 0.0f);
  ViewOptions options;
  options.cl_viewmodel = false;
  options.clock_ns = now_ns_;
  LocalServer& sv = s.server;
  sv.tick = 1000;  // room for hexed times before now
  const std::array<float, 4>& b = sv.hex_bounds;
  ASSERT_GT(b[2], b[0]);
  hex_plan(sv.hex, hex_vars(sv.hex_cvars), 1, b[0], b[1], b[2], b[3], 5);
  clear_log();
  frame(64, 36, nullptr, options);
  ASSERT_EQ(s.hex_plan.id, hex_sound_plan_id(sv.hex));
  const int cells = s.hex_plan.nx * s.hex_plan.ny;
  ASSERT_GT(cells, 16);
  EXPECT_EQ(s.hex_plan.next_cell, 16) << "16 cells a frame";
  EXPECT_TRUE(s.hex_planning);
  int frames = 1;
  while (s.hex_planning && frames < 1000) {
    frame(64, 36, nullptr, options);
    ++frames;
  }
  EXPECT_EQ(frames, (cells + 15) / 16);
  EXPECT_EQ(log_count("Hex: "), 1);
  EXPECT_GT(s.hex_plan.count, 0) << "the room's floor takes models";
  frame(64, 36, nullptr, options);
  EXPECT_EQ(log_count("Hex: "), 1) << "one line a plan";

  // 300 spots passed by the circle straight ahead, nearest first: the 256
  // nearest are drawn, each model's together, in spot order within a model.
  s.hex_plan.count = 300;
  for (int i = 0; i < 300; ++i) {
    s.hex_plan.spots[static_cast<size_t>(i)] = HexPropSpot{Vec3{150.0f + i, 0, 0}, 0.0f, static_cast<uint8_t>(i % 5)};
    s.hex_times[static_cast<size_t>(i)] = 0.0f;
  }
  frame(64, 36, nullptr, options);
  const int32_t base = s.cursed_model_base;
  std::vector<const HeldDraw*> cursed;
  for (const HeldDraw& d : s.held_draws) {
    if (static_cast<int32_t>(d.index) >= base) cursed.push_back(&d);
  }
  ASSERT_EQ(cursed.size(), 256u);
  for (size_t k = 0; k < cursed.size(); ++k) {
    const float x = cursed[k]->transform.m[3];
    EXPECT_LT(x, 150.0f + 256.0f) << "one of the nearest";
    if (k == 0) continue;
    const float before = cursed[k - 1]->transform.m[3];
    if (cursed[k]->index == cursed[k - 1]->index) {
      EXPECT_GT(x, before);
    } else {
      EXPECT_GT(cursed[k]->index, cursed[k - 1]->index);
    }
  }

  // One model half-way into its rise: sunk by the rest of its height + 2.
  s.hex_plan.count = 1;
  s.hex_plan.spots[0] = HexPropSpot{Vec3{200, 0, 0}, 0.0f, 1};
  s.accumulator_ns = 0;
  const float t = static_cast<float>(sv.tick) * 0.01f;
  s.hex_times[0] = t - 0.6f;
  frame(64, 36, nullptr, options);
  const WorldHeldModel& model = s.world.held_models[static_cast<size_t>(base + 1)];
  const float height = model.bounds_max.z - model.bounds_min.z;
  ASSERT_GT(height, 0.0f);
  bool found = false;
  for (const HeldDraw& d : s.held_draws) {
    if (static_cast<int32_t>(d.index) != base + 1) continue;
    found = true;
    EXPECT_NEAR(translation_z(d.transform), -(1.0f - 0.875f) * (height + 2.0f), 1e-3f);
  }
  EXPECT_TRUE(found);
}

// The map's spinner turns by the game clock: its roll at the frame's time,
// slower outside its weather.
TEST_F(SceneFrames, SpinnersTurnByTheGameClock) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("session_effects.map")));
  GameSession& s = *session_;
  ASSERT_EQ(s.spinners.spinners.size(), 1u) << "the one with a foggy weather is left out";
  const MapSpinner& spinner = s.spinners.spinners[0];
  const uint32_t index = static_cast<uint32_t>(std::size(SESSION_ITEM_MODELS) + spinner.model);
  ASSERT_LT(index, s.world.held_models.size());
  ASSERT_GE(s.world.held_models[index].model_row, 0) << "the sails are loaded";
  stand(Vec3{0, -300, 300}, 90.0f);
  ViewOptions options;
  options.cl_viewmodel = false;
  options.clock_ns = now_ns_;
  const PropInstance* listed = nullptr;
  auto listed_at = [&](uint32_t tick, uint32_t accumulator_ns) {
    s.server.tick = tick;
    s.accumulator_ns = accumulator_ns;
    frame(64, 36, nullptr, options);
    listed = nullptr;
    for (const HeldDraw& d : s.held_draws) {
      if (d.index == index) listed = &d.transform;
    }
  };
  struct Case {
    uint32_t tick;
    uint32_t accumulator_ns;
  };
  for (const Case c : {Case{1000, 0}, Case{1037, 0}, Case{1037, 5'000'000}}) {
    listed_at(c.tick, c.accumulator_ns);
    ASSERT_NE(listed, nullptr) << c.tick;
    const float t = (static_cast<float>(c.tick) + static_cast<float>(c.accumulator_ns) / 1e7f) * 0.01f;
    const uint8_t bits = s.server.weather < 4 ? static_cast<uint8_t>(1u << s.server.weather) : 0;
    const PropInstance want = prop_instance(spinner.origin, spinner.angles.x, spinner.angles.y,
                                            map_spinner_roll(spinner, bits, t), spinner.scale);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(listed->m[k], want.m[k], 1e-4f) << c.tick << " " << k;
  }
  listed_at(1000, 0);
  const PropInstance first = *listed;
  listed_at(1037, 0);
  float moved = 0.0f;
  for (int k = 0; k < 12; ++k) moved += std::fabs(listed->m[k] - first.m[k]);
  EXPECT_GT(moved, 1e-3f) << "the sails turned";
}

}  // namespace
}  // namespace qm::scene_assembly_test

// The test files compile in batches: nothing defined here reaches the next one.
#undef QM_TEST_ASAN
