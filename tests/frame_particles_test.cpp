// test labels: threads
// The frame's particles: the pool and its lists, the vertex layout and quad
// building, the far-first order, smoke clouds of a real item world thrown on
// the yard map and ticked by its server, the splash and leaf rings and the
// fireflies; and frames on the Vulkan renderer with smoke and a campfire drawn.
#include "session/frame_particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "presentation/air_wisps.h"
#include "presentation/fires.h"
#include "presentation/rain.h"
#include "presentation/waterfalls.h"
#include "session/game_session.h"
#include "sim/air_current.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "tests/session_fixture.h"
#include "tests/test_paths.h"

namespace qm::frame_particles_test {
namespace {

// A session's server on the yard map, without a renderer.
class FrameParticles : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    s_ = std::make_unique<GameSession>();
    s_->commands = &commands_;
    s_->server.seed_override = 7;
    std::string text;
    ASSERT_TRUE(read_text_file(test_source_dir() + "/tests/maps/bot_yard.map", &text));
    std::string err;
    ASSERT_TRUE(local_server_start(s_->server, commands_, text, &err)) << err;
    s_->mp_smoke_troll_clear = cvar_find(commands_.cvars, "mp_smoke_troll_clear");
    ASSERT_NE(s_->mp_smoke_troll_clear, nullptr);
    s_->server.player_team = TEAM_HUNTERS;
    view_.eye = Vec3{0.0f, 0.0f, 48.0f};
  }
  void TearDown() override {
    if (s_) local_server_stop(s_->server);
  }

  // Bombs thrown from above the yard's middle, spread in a ring of the
  // given radius; the server ticks until every one has become a cloud.
  void throw_smokes(int count, float ring = 0.0f) {
    const ItemVars vars = item_vars_from_cvars(server_cvars(s_->server));
    const uint32_t before = s_->server.items.cloud_count;
    for (int i = 0; i < count; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(std::max(count, 1));
      const Vec3 from{ring * std::cos(a), ring * std::sin(a), 40.0f};
      item_world_throw_smoke(s_->server.items, s_->server.world.solid, from, Vec3{0.0f, 0.0f, -1.0f}, Vec3{}, vars,
                             s_->server.tick);
    }
    for (int t = 0; t < 400 && s_->server.items.cloud_count < before + static_cast<uint32_t>(count); ++t) {
      local_server_tick(s_->server, MoveInput{});
    }
    ASSERT_EQ(s_->server.items.cloud_count, before + static_cast<uint32_t>(count));
  }

  // A frame at the server's tick, and some ticks later.
  void build(float density = 1.0f, float ticks_later = 0.0f) {
    build_smoke_particles(*s_, view_, static_cast<float>(s_->server.tick) + ticks_later, density);
  }

  size_t quads() const { return s_->smoke_vertices.size() / 6; }
  // A quad's centre: halfway between its first and third corners.
  Vec3 centre(size_t q) const {
    const SmokeVertex& a = s_->smoke_vertices[q * 6];
    const SmokeVertex& c = s_->smoke_vertices[q * 6 + 2];
    return Vec3{(a.x + c.x) * 0.5f, (a.y + c.y) * 0.5f, (a.z + c.z) * 0.5f};
  }
  // Looking from `eye` at `target`.
  void look(Vec3 eye, Vec3 target) {
    view_.eye = eye;
    const float dx = target.x - eye.x;
    const float dy = target.y - eye.y;
    const float dz = target.z - eye.z;
    view_.yaw = std::atan2(dy, dx) * 57.29578f;
    view_.pitch = -std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * 57.29578f;
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  std::unique_ptr<GameSession> s_;
  CameraView view_;
};

TEST(UnitHash, GivesTheValuesOfItsMixing) {
  struct Case {
    uint32_t n;
    uint32_t bits;  // the low 24 bits of the mixed number
  };
  const Case cases[] = {{0u, 0u},           {1u, 9015488u},          {2u, 1253761u},
                        {12345u, 3079415u}, {0x9e3779b1u, 5388048u}, {0xFFFFFFFFu, 6849098u}};
  for (const Case& c : cases) EXPECT_EQ(unit_hash(c.n), static_cast<float>(c.bits) / 16777216.0f) << c.n;
}

TEST(SmokeVertexLayout, ElevenFloatsInTheShadersOrder) {
  EXPECT_EQ(sizeof(SmokeVertex), 44u);
  EXPECT_EQ(offsetof(SmokeVertex, x), 0u);
  EXPECT_EQ(offsetof(SmokeVertex, z), 8u);
  EXPECT_EQ(offsetof(SmokeVertex, u), 12u);
  EXPECT_EQ(offsetof(SmokeVertex, v), 16u);
  EXPECT_EQ(offsetof(SmokeVertex, param), 20u);
  EXPECT_EQ(offsetof(SmokeVertex, r), 24u);
  EXPECT_EQ(offsetof(SmokeVertex, b), 32u);
  EXPECT_EQ(offsetof(SmokeVertex, alpha), 36u);
  EXPECT_EQ(offsetof(SmokeVertex, kind), 40u);
}

TEST_F(FrameParticles, ThePoolAndListsAreSizedOnceAndNeverMove) {
  build();
  EXPECT_TRUE(s_->smoke_vertices.empty());  // nothing in the world to draw
  ASSERT_EQ(s_->smoke_particles.size(), SMOKE_POOL_SIZE);
  EXPECT_EQ(SMOKE_POOL_SIZE, 22992u);
  EXPECT_GE(s_->smoke_vertices.capacity(), 233952u);
  EXPECT_GE(s_->smoke_order.capacity(), 22992u);
  const SmokeParticle* pool = s_->smoke_particles.data();
  const SmokeVertex* vertices = s_->smoke_vertices.data();
  const SmokeOrder* order = s_->smoke_order.data();
  const size_t vertex_room = s_->smoke_vertices.capacity();
  const size_t order_room = s_->smoke_order.capacity();

  // 100 frames of clouds, splashes and fireflies coming and going, seen
  // from an eye that moves and turns.
  throw_smokes(24, 300.0f);
  size_t most = 0;
  for (int frame = 0; frame < 100; ++frame) {
    ParticleBurst& splash = s_->water_splashes[s_->water_splash_count++ % 16];
    splash = ParticleBurst{Vec3{static_cast<float>(frame), 0.0f, -16.0f}, s_->server.tick, 0.6f + 0.01f * frame};
    s_->firefly_count = frame % 2 ? FIREFLY_MOTES_MAX : frame;
    for (int i = 0; i < s_->firefly_count; ++i) {
      s_->firefly_motes[i] = FireflyMote{Vec3{100.0f + i, 50.0f, 60.0f}, 0.5f, 10.0f * i, 100.0f + i};
    }
    view_.eye = Vec3{-400.0f + 8.0f * frame, 0.0f, 48.0f};
    view_.yaw = 3.6f * frame;
    local_server_tick(s_->server, MoveInput{});
    build(0.5f + 0.005f * frame, 0.5f);
    most = std::max(most, s_->smoke_vertices.size());
    ASSERT_EQ(s_->smoke_vertices.size() % 6, 0u);
  }
  EXPECT_GT(most, 0u);
  EXPECT_EQ(s_->smoke_particles.size(), SMOKE_POOL_SIZE);
  EXPECT_EQ(s_->smoke_particles.data(), pool);
  EXPECT_EQ(s_->smoke_vertices.data(), vertices);
  EXPECT_EQ(s_->smoke_order.data(), order);
  EXPECT_EQ(s_->smoke_vertices.capacity(), vertex_room);
  EXPECT_EQ(s_->smoke_order.capacity(), order_room);
}

TEST_F(FrameParticles, QuadsFaceTheCameraOrStretchAlongTheirAxis) {
  // One firefly straight ahead: its halo and core face the camera, its
  // body is a streak along its heading.
  const Vec3 mote{200.0f, 0.0f, 48.0f};
  s_->firefly_count = 1;
  s_->firefly_motes[0] = FireflyMote{mote, 1.0f, 90.0f, 200.0f};
  look(Vec3{0.0f, 0.0f, 48.0f}, mote);
  view_.yaw = 0.0f;
  view_.pitch = 0.0f;
  build();
  ASSERT_EQ(quads(), 3u);
  for (size_t q = 0; q < 3; ++q) {
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_EQ(s_->smoke_vertices[q * 6 + k].u, CORNERS[k][0]);
      EXPECT_EQ(s_->smoke_vertices[q * 6 + k].v, CORNERS[k][1]);
    }
  }
  Vec3 right;
  angle_vectors(ViewAngles{0.0f, 0.0f}, nullptr, &right, nullptr);
  // The halo (the biggest quad): from corner (-1, -1) to (1, -1) runs along
  // the camera's right, twice its size.
  size_t halo = 0;
  for (size_t q = 0; q < 3; ++q) {
    if (s_->smoke_vertices[q * 6].r == 0.72f) halo = q;
  }
  const SmokeVertex& a = s_->smoke_vertices[halo * 6];
  const SmokeVertex& b = s_->smoke_vertices[halo * 6 + 1];
  const float size = 5.0f;
  EXPECT_NEAR(b.x - a.x, 2.0f * size * right.x, 1e-4f);
  EXPECT_NEAR(b.y - a.y, 2.0f * size * right.y, 1e-4f);
  EXPECT_NEAR(b.z - a.z, 2.0f * size * right.z, 1e-4f);

  // A body whose streak points straight at the eye has no width: the
  // corners at v -1 and +1 meet.
  s_->firefly_motes[0] = FireflyMote{mote, 1.0f, 0.0f, 200.0f};
  view_.eye = Vec3{400.0f, 0.0f, 48.0f};
  view_.yaw = 180.0f;
  build();
  bool found = false;
  for (size_t q = 0; q < quads(); ++q) {
    const SmokeVertex* v = &s_->smoke_vertices[q * 6];
    if (v[0].r != 0.1f) continue;
    found = true;
    EXPECT_EQ(v[0].x, v[5].x);  // (-1, -1) and (-1, 1)
    EXPECT_EQ(v[0].y, v[5].y);
    EXPECT_EQ(v[0].z, v[5].z);
    EXPECT_EQ(v[1].x, v[2].x);  // (1, -1) and (1, 1)
    EXPECT_NE(v[0].x, v[1].x);  // still its length
  }
  EXPECT_TRUE(found);
}

TEST_F(FrameParticles, FirefliesThreeSpritesWhenSeenTheBodyOnlyNear) {
  look(Vec3{0.0f, 0.0f, 48.0f}, Vec3{300.0f, 0.0f, 48.0f});
  struct Case {
    Vec3 pos;
    float glow;
    float distance;
    size_t quads;
  };
  const Case cases[] = {
      {{300, 0, 48}, 0.0f, 300.0f, 3},   // no alpha floor: a dark halo still counts
      {{300, 0, 48}, 1.0f, 449.0f, 3},
      {{300, 0, 48}, 1.0f, 450.0f, 2},   // the body only nearer than 450
      {{-300, 0, 48}, 1.0f, 300.0f, 0},  // behind the eye
  };
  for (const Case& c : cases) {
    s_->firefly_count = 1;
    s_->firefly_motes[0] = FireflyMote{c.pos, c.glow, 0.0f, c.distance};
    build();
    EXPECT_EQ(quads(), c.quads) << c.pos.x << " " << c.glow << " " << c.distance;
  }
  // Far first: of two fireflies the farther one's sprites come first.
  s_->firefly_count = 2;
  s_->firefly_motes[0] = FireflyMote{Vec3{200, 0, 48}, 1.0f, 0.0f, 200.0f};
  s_->firefly_motes[1] = FireflyMote{Vec3{600, 0, 48}, 1.0f, 0.0f, 600.0f};
  build();
  ASSERT_EQ(quads(), 5u);
  for (size_t q = 1; q < quads(); ++q) {
    EXPECT_GE(vec3_distance(centre(q - 1), view_.eye) + 1.0f, vec3_distance(centre(q), view_.eye)) << q;
  }
  EXPECT_GT(centre(0).x, 590.0f);
}

TEST(PuffAlpha, FewerPuffsAreEachMoreOpaque) {
  EXPECT_NEAR(puff_alpha(1.0f), 0.42f, 1e-6f);
  EXPECT_NEAR(puff_alpha(0.5f), 1.0f - 0.58f * 0.58f, 1e-6f);
  EXPECT_EQ(puff_alpha(0.2f), puff_alpha(0.5f));  // the least share
  EXPECT_EQ(puff_alpha(3.0f), puff_alpha(1.0f));
}

TEST_F(FrameParticles, ACloudsPuffsFollowItsRadiusAndTakeSlotsDrawnOrNot) {
  throw_smokes(1);
  SmokeCloud& cloud = s_->server.items.clouds[0];
  struct Case {
    float radius;
    float density;
    uint32_t puffs;
  };
  const Case cases[] = {{20, 1.0f, 8}, {160, 1.0f, 48}, {400, 1.0f, 160}, {400, 0.5f, 150}, {400, 0.2f, 150}};
  look(Vec3{-2000.0f, 0.0f, 200.0f}, cloud.centre);
  for (const Case& c : cases) {
    cloud.radius = c.radius;
    build(c.density, 200.0f);  // long after the cloud spread
    EXPECT_EQ(s_->smoke_particles_used, c.puffs) << c.radius << " " << c.density;
    EXPECT_LE(quads(), c.puffs);
    for (const SmokeVertex& v : s_->smoke_vertices) EXPECT_EQ(v.kind, SPRITE_SMOKE);
  }
  // Cleared away for a Troll no puff shows, yet each still holds its slot.
  cloud.radius = 400.0f;
  s_->server.player_team = TEAM_TROLLS;
  command_execute(commands_, "mp_smoke_troll_clear 1");
  build(1.0f, 200.0f);
  EXPECT_EQ(s_->smoke_particles_used, 160u);
  EXPECT_EQ(quads(), 0u);
}

TEST_F(FrameParticles, AtMostTwentyFourCloudsCountingOnlyThoseWithSmoke) {
  throw_smokes(25, 200.0f);
  ItemWorld& items = s_->server.items;
  for (uint32_t i = 0; i < items.cloud_count; ++i) items.clouds[i].radius = 160.0f;  // 48 puffs each
  look(Vec3{-3000.0f, 0.0f, 300.0f}, Vec3{});
  build(1.0f, 200.0f);
  EXPECT_EQ(s_->smoke_particles_used, 24u * 48u);  // the 25th draws nothing, however near
  // A cloud whose time is over no longer counts: the 25th takes its place.
  items.clouds[3].end_tick = items.clouds[3].start_tick + 1;
  build(1.0f, 200.0f);
  EXPECT_EQ(s_->smoke_particles_used, 24u * 48u);
  items.clouds[4].end_tick = items.clouds[4].start_tick + 1;
  build(1.0f, 200.0f);
  EXPECT_EQ(s_->smoke_particles_used, 23u * 48u);
}

// Each puff's alpha by its slot, for one frame.
std::vector<float> puff_alphas(const GameSession& s) {
  std::vector<float> out;
  for (uint32_t i = 0; i < s.smoke_particles_used; ++i) out.push_back(s.smoke_particles[i].alpha);
  return out;
}

TEST_F(FrameParticles, TrollsSeeThinnerSmokeAndNearPuffsFade) {
  throw_smokes(1);
  look(Vec3{-2500.0f, 0.0f, 300.0f}, s_->server.items.clouds[0].centre);
  build(1.0f, 200.0f);
  const std::vector<float> whole = puff_alphas(*s_);
  ASSERT_FALSE(whole.empty());
  float most = 0.0f;
  for (float a : whole) most = std::max(most, a);
  EXPECT_LE(most, 0.42f + 1e-6f);
  EXPECT_GT(most, 0.3f);

  struct Case {
    Team team;
    const char* clear;
    float share;
  };
  const Case cases[] = {
      {TEAM_TROLLS, "0.2", 0.8f},  {TEAM_TROLLS, "0", 1.0f},    {TEAM_TROLLS, "1", 0.0f},
      {TEAM_HUNTERS, "0.9", 1.0f},  // Hunters always see it whole
  };
  for (const Case& c : cases) {
    s_->server.player_team = c.team;
    command_execute(commands_, std::string("mp_smoke_troll_clear ") + c.clear);
    build(1.0f, 200.0f);
    const std::vector<float> seen = puff_alphas(*s_);
    ASSERT_EQ(seen.size(), whole.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], whole[i] * c.share, 1e-6f) << c.clear << " " << i;
  }
  // Out of range the value is clamped: a registered cvar refuses it, a
  // hand-set one is taken as 0..1.
  s_->server.player_team = TEAM_TROLLS;
  s_->mp_smoke_troll_clear->value = 1.5f;
  build(1.0f, 200.0f);
  for (float a : puff_alphas(*s_)) EXPECT_EQ(a, 0.0f);
  EXPECT_TRUE(s_->smoke_vertices.empty());
  s_->mp_smoke_troll_clear->value = -0.5f;
  build(1.0f, 200.0f);
  EXPECT_EQ(puff_alphas(*s_), whole);
  s_->server.player_team = TEAM_HUNTERS;

  // Puffs sit where they sit whatever the eye; from the cloud's middle each
  // fades by how near it is: nothing inside 0.6 of its size, whole past 1.6.
  const Vec3 eye = s_->server.items.clouds[0].centre;
  view_.eye = eye;
  build(1.0f, 200.0f);
  const std::vector<float> inside = puff_alphas(*s_);
  ASSERT_EQ(inside.size(), whole.size());
  for (size_t i = 0; i < inside.size(); ++i) {
    const SmokeParticle& p = s_->smoke_particles[i];
    const float near = std::clamp((vec3_distance(p.position, eye) - 0.6f * p.size) / p.size, 0.0f, 1.0f);
    EXPECT_NEAR(inside[i], whole[i] * near, 1e-5f) << i;
  }
}

TEST_F(FrameParticles, AnOlderCloudGivesWayInsideANewerOne) {
  throw_smokes(1);
  look(Vec3{-2500.0f, 0.0f, 300.0f}, s_->server.items.clouds[0].centre);
  for (int t = 0; t < 150; ++t) local_server_tick(s_->server, MoveInput{});
  throw_smokes(1);  // the same spot, later
  build();
  const std::vector<float> both = puff_alphas(*s_);
  s_->server.items.cloud_count = 1;  // the older one as it looks alone
  build();
  const std::vector<float> alone = puff_alphas(*s_);
  s_->server.items.cloud_count = 2;
  ASSERT_GT(both.size(), alone.size());
  const ItemWorld& items = s_->server.items;
  const uint32_t tick = s_->server.tick;
  float faded = 0.0f;
  for (size_t i = 0; i < alone.size(); ++i) {
    const float newer = item_world_cloud_at(items.clouds[1], s_->smoke_particles[i].position, tick);
    faded = std::max(faded, newer);
    EXPECT_NEAR(both[i], alone[i] * (1.0f - newer), 1e-5f) << i;
  }
  EXPECT_GT(faded, 0.5f);
  // The newer cloud's puffs don't give way to the older one.
  const float newer_peak = *std::max_element(both.begin() + static_cast<std::ptrdiff_t>(alone.size()), both.end());
  EXPECT_GT(newer_peak, 0.0f);
}

TEST_F(FrameParticles, SplashSlotsAgeFromTheirTickAndFreeThemselves) {
  look(Vec3{-300.0f, 0.0f, 100.0f}, Vec3{0.0f, 0.0f, -16.0f});
  const float start = 1000.0f;
  s_->water_splashes[0] = ParticleBurst{Vec3{0.0f, 0.0f, -16.0f}, 1000u, 1.0f};
  struct Case {
    float time;          // the frame's, in ticks
    bool drawn;
    bool kept;           // the slot still holds its burst afterwards
  };
  const Case cases[] = {
      {start - 10.0f, false, true},  // ahead of the frame: skipped, not freed
      {start + 50.0f, true, true},
      {start + 119.0f, true, true},
      {start + 121.0f, false, false},  // past 1.2 s: freed
      {start + 50.0f, false, false},   // and stays free
  };
  for (const Case& c : cases) {
    build_smoke_particles(*s_, view_, c.time, 1.0f);
    EXPECT_EQ(!s_->smoke_vertices.empty(), c.drawn) << c.time;
    EXPECT_EQ(s_->water_splashes[0].strength > 0.0f, c.kept) << c.time;
  }

  // Half a second in: the 14 ring pieces lie on their circle just above the
  // water, 6 mist puffs, and only drops still above the splash height.
  s_->water_splashes[0] = ParticleBurst{Vec3{0.0f, 0.0f, -16.0f}, 1000u, 1.0f};
  build_smoke_particles(*s_, view_, start + 50.0f, 1.0f);
  int ring = 0;
  int mist = 0;
  int drops = 0;
  const float f = 0.5f / 1.2f;
  for (size_t q = 0; q < quads(); ++q) {
    const SmokeVertex& v = s_->smoke_vertices[q * 6];
    const Vec3 c = centre(q);
    EXPECT_EQ(v.kind, SPRITE_PLAIN);
    EXPECT_EQ(v.param, 0.0f);
    if (v.r == 0.78f) {
      ++ring;
      EXPECT_NEAR(std::hypot(c.x, c.y), 10.0f + 70.0f * std::sqrt(f), 1e-3f);
      EXPECT_NEAR(c.z, -15.0f, 1e-4f);
      EXPECT_NEAR(v.alpha, 0.55f * (1.0f - f), 1e-6f);
    } else if (v.r == 0.86f) {
      ++mist;
      EXPECT_NEAR(std::hypot(c.x, c.y), 14.0f, 1e-3f);
      EXPECT_NEAR(c.z, -16.0f + 12.0f + 40.0f * 0.5f, 1e-3f);
      EXPECT_NEAR(v.alpha, 0.3f * (1.0f - 0.5f / 0.72f), 1e-6f);
    } else {
      ++drops;
      EXPECT_EQ(v.r, 0.62f);
      EXPECT_GE(c.z, -16.0f);
      EXPECT_NEAR(v.alpha, 0.9f * (1.0f - f), 1e-6f);
    }
  }
  EXPECT_EQ(ring, 14);
  EXPECT_EQ(mist, 6);
  EXPECT_GT(drops, 0);
  EXPECT_LT(drops, 36);  // some have fallen back below the splash

  // Late in a weak splash every drop is back down and the mist is gone:
  // only the ring is left.
  s_->water_splashes[0] = ParticleBurst{Vec3{0.0f, 0.0f, -16.0f}, 1000u, 0.6f};
  build_smoke_particles(*s_, view_, start + 110.0f, 1.0f);
  EXPECT_EQ(quads(), 14u);
}

TEST_F(FrameParticles, LeafSlotsLiveTwoPointFourSeconds) {
  // The ring frees a burst's slot once its leaves have fallen.
  s_->leaf_bursts[2] = ParticleBurst{Vec3{0.0f, 0.0f, 32.0f}, 500u, 0.8f};
  struct Case {
    float time;
    bool kept;
  };
  const Case cases[] = {{400.0f, true}, {739.0f, true}, {741.0f, false}};
  for (const Case& c : cases) {
    build_smoke_particles(*s_, view_, c.time, 1.0f);
    EXPECT_EQ(s_->leaf_bursts[2].strength > 0.0f, c.kept) << c.time;
  }
}

bool is_glow(const SmokeVertex& v) { return v.r == 1.0f && v.g == 0.55f && v.b == 0.18f && v.kind == SPRITE_PLAIN; }

bool is_glow(const SmokeParticle& p) {
  return p.r == 1.0f && p.g == 0.55f && p.b == 0.18f && p.kind == SPRITE_PLAIN;
}

// The fires whose glows took pool slots, in slot order (the order the fires
// were kept), as indices into the session's list; the glow's record is the
// fire's own at the wrapped clock.
std::vector<int> fires_in_the_pool(const GameSession& s, float clock) {
  std::vector<int> order;
  for (uint32_t i = 0; i < s.smoke_particles_used; ++i) {
    const SmokeParticle& p = s.smoke_particles[i];
    if (!is_glow(p)) continue;
    int found = -1;
    for (size_t k = 0; k < s.fires.size(); ++k) {
      const FireMote glow = fire_glow(s.fires[k], static_cast<int>(k), clock);
      if (glow.pos.x == p.position.x && glow.pos.y == p.position.y && glow.pos.z == p.position.z &&
          glow.alpha == p.alpha) {
        found = static_cast<int>(k);
      }
    }
    order.push_back(found);
  }
  return order;
}

struct ParticleCounts {
  int glows = 0;
  int fireflies = 0;  // halos, cores and bodies
  int wisps = 0;
};

ParticleCounts count_quads(const std::vector<SmokeVertex>& vertices) {
  ParticleCounts n;
  for (size_t q = 0; q < vertices.size() / 6; ++q) {
    const SmokeVertex& v = vertices[q * 6];
    if (v.kind != SPRITE_PLAIN) continue;
    if (v.r == 1.0f && v.g == 0.55f && v.b == 0.18f) {
      ++n.glows;
    } else if (v.r == v.g && v.g == v.b && v.param == 1.0f) {
      ++n.wisps;
    } else if ((v.g == 1.0f && v.param == 1.0f) || (v.r == 0.1f && v.g == 0.08f && v.b == 0.05f)) {
      ++n.fireflies;
    }
  }
  return n;
}

// A swarm of fireflies just ahead of the eye, near enough to show bodies.
void swarm(GameSession& s, Vec3 eye) {
  s.firefly_count = FIREFLY_MOTES_MAX;
  for (int i = 0; i < FIREFLY_MOTES_MAX; ++i) {
    FireflyMote& m = s.firefly_motes[static_cast<size_t>(i)];
    m.pos = Vec3{eye.x + 200.0f + static_cast<float>(i % 16) * 4.0f, eye.y - 32.0f + static_cast<float>(i / 16) * 4.0f,
                 eye.z};
    m.glow = 0.5f;
    m.heading = static_cast<float>(i) * 10.0f;
    m.distance = vec3_distance(m.pos, eye);
  }
}

// Of the fires that burn, the 24 nearest the eye that the view sees within
// 3500 units are drawn; the list fills in order, and a nearer fire then takes
// the place of the farthest one kept. Their flames run on a clock that wraps
// every 1000 s.
TEST_F(FrameParticles, TheNearestFiresInSight) {
  look(Vec3{0.0f, 0.0f, 48.0f}, Vec3{1000.0f, 0.0f, 48.0f});
  const auto fire_at = [](float x, uint8_t time) { return Fire{Vec3{x, 0.0f, 0.0f}, 40.0f, FIRE_TORCH, 15, time}; };
  std::vector<Fire>& list = s_->fires;
  list.push_back(fire_at(-300.0f, 3));  // 0: behind the eye
  list.push_back(fire_at(3700.0f, 3));  // 1: beyond reach
  for (int j = 0; j < 20; ++j) list.push_back(fire_at(3000.0f - 100.0f * static_cast<float>(j), 3));  // 2..21
  list.push_back(fire_at(-200.0f, 3));  // 22: behind
  list.push_back(fire_at(3490.0f, 3));  // 23: just within reach
  for (int j = 0; j < 5; ++j) list.push_back(fire_at(400.0f + 100.0f * static_cast<float>(j), 2));  // 24..28: by night
  list.push_back(fire_at(5000.0f, 3));  // 29: beyond reach
  ASSERT_EQ(list.size(), 30u);
  ASSERT_TRUE(fire_burns(list[0], s_->server.world.solid.weathers, false));
  ASSERT_FALSE(fire_burns(list[24], s_->server.world.solid.weathers, false));

  // Fireflies and wisps come after the fires and lose nothing to them.
  swarm(*s_, view_.eye);
  const Vec3 line[2] = {Vec3{100.0f, 0.0f, 120.0f}, Vec3{1500.0f, 0.0f, 120.0f}};
  AirCurrent current;
  ASSERT_TRUE(make_air_current(line, 64.0f, &current));
  s_->server.world.solid.air_currents.push_back(current);

  const float ticks = 123456.0f;
  const float clock = std::fmod(ticks * 0.01f, 1000.0f);
  int wisps_alone = 0;
  {
    const std::vector<Fire> lit = list;
    list.clear();
    build_smoke_particles(*s_, view_, ticks, 1.0f);
    wisps_alone = count_quads(s_->smoke_vertices).wisps;
    list = lit;
  }
  ASSERT_GT(wisps_alone, 0);

  std::vector<int> by_day;
  for (int i = 2; i <= 21; ++i) by_day.push_back(i);
  by_day.push_back(23);
  // By night 24, 25 and 26 fill the list; 27 takes 23's place, 28 then 2's.
  std::vector<int> by_night = by_day;
  by_night.insert(by_night.end(), {24, 25, 26});
  by_night[20] = 27;
  by_night[0] = 28;
  struct Case {
    bool night;
    std::vector<int> kept;
  };
  const Case cases[] = {{false, by_day}, {true, by_night}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.night ? "night" : "day");
    view_.night = c.night;
    build_smoke_particles(*s_, view_, ticks, 1.0f);
    EXPECT_EQ(fires_in_the_pool(*s_, clock), c.kept);
    const ParticleCounts n = count_quads(s_->smoke_vertices);
    EXPECT_EQ(n.glows, static_cast<int>(c.kept.size()));
    EXPECT_EQ(n.fireflies, 3 * FIREFLY_MOTES_MAX);
    EXPECT_EQ(n.wisps, wisps_alone);
  }
  EXPECT_NE(fire_glow(list[2], 2, clock).alpha, fire_glow(list[2], 2, ticks * 0.01f).alpha)
      << "the case tells the wrapped clock from the seconds";

  // Under a weather mask of 0 no fire burns.
  s_->server.world.solid.weathers = 0;
  build_smoke_particles(*s_, view_, ticks, 1.0f);
  EXPECT_EQ(count_quads(s_->smoke_vertices).glows, 0);
}

// The pool has room for every source at its most at once, fires included,
// however many burn: a crowd of campfires ahead takes nothing from the
// fireflies or from the wisps of a thick current, which fill their buffer.
TEST_F(FrameParticles, ACrowdOfFiresLeavesTheOthersTheirRoom) {
  look(Vec3{0.0f, 0.0f, 48.0f}, Vec3{1000.0f, 0.0f, 48.0f});
  swarm(*s_, view_.eye);
  const Vec3 line[2] = {Vec3{100.0f, 0.0f, 120.0f}, Vec3{1500.0f, 0.0f, 120.0f}};
  AirCurrent current;
  ASSERT_TRUE(make_air_current(line, 160.0f, &current));
  current.density = 1000.0f;
  s_->server.world.solid.air_currents.push_back(current);
  build(1.0f, 300.0f);
  const ParticleCounts alone = count_quads(s_->smoke_vertices);
  ASSERT_EQ(alone.wisps, static_cast<int>(AIR_WISPS_MAX));

  for (int i = 0; i < 480; ++i) {
    const float x = 300.0f + static_cast<float>(i % 40) * 60.0f;
    const float y = static_cast<float>(i / 40) * 60.0f - 330.0f;
    s_->fires.push_back(Fire{Vec3{x, y, 0.0f}, 48.0f, FIRE_CAMPFIRE});
  }
  build(1.0f, 300.0f);
  const ParticleCounts n = count_quads(s_->smoke_vertices);
  EXPECT_EQ(n.glows, 24);
  EXPECT_EQ(n.fireflies, 3 * FIREFLY_MOTES_MAX);
  EXPECT_EQ(n.wisps, alone.wisps);
  EXPECT_LE(s_->smoke_particles_used, SMOKE_POOL_SIZE);
}

// A fire's clock wraps every 1000 s: the flames at 1500 s are those at
// 500 s, and at 10000 s those at 0.
TEST_F(FrameParticles, AFiresClockWrapsEveryThousandSeconds) {
  look(Vec3{0.0f, 0.0f, 48.0f}, Vec3{500.0f, 0.0f, 48.0f});
  const Fire fire{Vec3{500.0f, 0.0f, 0.0f}, 40.0f, FIRE_TORCH};
  s_->fires.push_back(fire);
  struct Case {
    float ticks;
    float clock;  // seconds
  };
  const Case cases[] = {{50000.0f, 500.0f}, {150000.0f, 500.0f}, {1000000.0f, 0.0f}, {123450.0f, 234.5f}};
  for (const Case& c : cases) {
    build_smoke_particles(*s_, view_, c.ticks, 1.0f);
    const FireMote glow = fire_glow(fire, 0, c.clock);
    int found = 0;
    for (size_t q = 0; q < quads(); ++q) {
      const SmokeVertex& v = s_->smoke_vertices[q * 6];
      if (!is_glow(v)) continue;
      ++found;
      EXPECT_FLOAT_EQ(v.alpha, glow.alpha) << c.ticks;
    }
    EXPECT_EQ(found, 1) << c.ticks;
  }
  EXPECT_GT(std::fabs(fire_glow(fire, 0, 500.0f).alpha - fire_glow(fire, 0, 1500.0f).alpha), 1e-3f)
      << "the case tells the two apart";
}

TEST_F(FrameParticles, AFiresGlowSortsBehindItsFlames) {
  look(Vec3{0.0f, 0.0f, 48.0f}, Vec3{500.0f, 0.0f, 48.0f});
  s_->fires.push_back(Fire{Vec3{500.0f, 0.0f, 0.0f}, 40.0f, FIRE_CAMPFIRE});
  build(1.0f, 123.0f);
  ASSERT_GT(quads(), 8u);
  const SmokeVertex& first = s_->smoke_vertices[0];
  EXPECT_TRUE(is_glow(first));
  EXPECT_EQ(first.param, 1.0f);
  int tongues = 0;
  for (size_t q = 1; q < quads(); ++q) {
    const SmokeVertex& v = s_->smoke_vertices[q * 6];
    EXPECT_FALSE(is_glow(v));
    if (v.kind == SPRITE_FLAME) {
      ++tongues;
      EXPECT_EQ(v.r, 1.0f);
      EXPECT_GT(v.alpha, 0.8f);
    }
    if (v.kind == SPRITE_SMOKE) {
      EXPECT_GE(v.param, 1.3f);  // 1.3, 5 and 8.7 for the puffs in turn
    }
  }
  EXPECT_EQ(tongues, 7);
}

TEST_F(FrameParticles, LeavesFallFromTheirBurstAndFadeIn) {
  look(Vec3{-400.0f, 0.0f, 100.0f}, Vec3{0.0f, 0.0f, 32.0f});
  const Vec3 at{0.0f, 0.0f, 32.0f};
  s_->leaf_bursts[1] = ParticleBurst{at, 500u, 1.0f};
  build_smoke_particles(*s_, view_, 500.0f, 1.0f);
  EXPECT_TRUE(s_->smoke_vertices.empty());  // at the burst every leaf is still faded out

  build_smoke_particles(*s_, view_, 550.0f, 1.0f);
  const size_t leaves = quads();
  EXPECT_GT(leaves, 24u);
  EXPECT_LE(leaves, static_cast<size_t>(LEAVES_PER_BURST));
  for (size_t q = 0; q < leaves; ++q) {
    const SmokeVertex& v = s_->smoke_vertices[q * 6];
    const Vec3 c = centre(q);
    EXPECT_EQ(v.kind, SPRITE_PLAIN);
    EXPECT_GT(v.r, v.g);  // autumn colours: red over green over blue
    EXPECT_GT(v.g, v.b);
    // Thrown out at most 1.6 x 220 x 0.45 and swaying 18 at most.
    EXPECT_LE(std::hypot(c.x - at.x, c.y - at.y), 1.6f * 220.0f * 0.45f + 18.0f + 12.0f);
  }
  // A leaf is a function of the burst and the clock: the same frame again
  // gives the same vertices.
  const std::vector<SmokeVertex> first = s_->smoke_vertices;
  build_smoke_particles(*s_, view_, 550.0f, 1.0f);
  ASSERT_EQ(s_->smoke_vertices.size(), first.size());
  EXPECT_EQ(std::memcmp(s_->smoke_vertices.data(), first.data(), first.size() * sizeof(SmokeVertex)), 0);
}

bool is_waterfall_mote(const SmokeVertex& v) {
  return (v.r == 0.62f && v.g == 0.80f) || (v.r == 0.78f && v.g == 0.89f) || (v.r == 0.86f && v.g == 0.93f);
}

TEST_F(FrameParticles, OnlyTheFourNearestWaterfallFeetSplash) {
  look(Vec3{0.0f, 0.0f, 200.0f}, Vec3{2000.0f, 0.0f, 0.0f});
  // Six feet ahead at 300 .. 1800, listed farthest first.
  for (int i = 5; i >= 0; --i) {
    const float x = 300.0f + 300.0f * static_cast<float>(i);
    s_->waterfall_feet.push_back(WaterfallFoot{Vec3{x - 16.0f, -32.0f, 0.0f}, Vec3{x + 16.0f, 32.0f, 4.0f}});
  }
  bool near_foot[6] = {};
  int motes = 0;
  for (float t : {1000.0f, 1037.0f, 1081.0f}) {  // splashes come and go: a few moments
    build_smoke_particles(*s_, view_, t, 1.0f);
    for (size_t q = 0; q < quads(); ++q) {
      ASSERT_TRUE(is_waterfall_mote(s_->smoke_vertices[q * 6]));
      const Vec3 c = centre(q);
      const int foot = static_cast<int>(std::lround((c.x - 300.0f) / 300.0f));
      ASSERT_GE(foot, 0);
      ASSERT_LE(foot, 5);
      near_foot[foot] = true;
      ++motes;
    }
  }
  EXPECT_GT(motes, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(near_foot[i], i < 4) << "the foot at " << 300 + 300 * i;
  // Beyond 3000 units none splashes.
  look(Vec3{-4000.0f, 0.0f, 200.0f}, Vec3{0.0f, 0.0f, 0.0f});
  build();
  EXPECT_TRUE(s_->smoke_vertices.empty());
}

struct WeatherQuads {
  int rain = 0;
  int snow = 0;
};

// A streak or a splash.
bool is_rain(const SmokeVertex& v) {
  return v.kind == SPRITE_PLAIN && ((v.r == 0.72f && v.g == 0.78f) || (v.r == 0.82f && v.g == 0.88f));
}
// A falling or a settling flake.
bool is_snow(const SmokeVertex& v) {
  return v.kind == SPRITE_PLAIN && ((v.r == 0.94f && v.g == 0.96f) || (v.r == 0.97f && v.g == 0.98f));
}

WeatherQuads weather_quads(const std::vector<SmokeVertex>& vertices) {
  WeatherQuads w;
  for (size_t q = 0; q < vertices.size() / 6; ++q) {
    w.rain += is_rain(vertices[q * 6]);
    w.snow += is_snow(vertices[q * 6]);
  }
  return w;
}

// A smoke cloud round the eye puts the pool's puffs in every frame, nearer
// and farther than the weather's pieces.
TEST_F(FrameParticles, RainOnlyInTheWindAndSnowOnlyInWinterBeforeThePoolsParticles) {
  throw_smokes(1);
  rain_cover_build(s_->server.world.solid, &s_->rain_cover);
  s_->rain_pieces.assign(RAIN_PIECES_MAX, RainPiece{});
  s_->snow_pieces.assign(RAIN_PIECES_MAX, SnowPiece{});
  look(Vec3{0.0f, 0.0f, 48.0f}, Vec3{300.0f, 0.0f, 48.0f});
  struct Case {
    uint8_t mask;
    bool rain, snow;
  };
  const Case cases[] = {{0, false, false}, {1, false, false}, {2, true, false}, {4, false, true},
                        {6, true, true},   {8, false, false}, {255, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mask));
    s_->server.world.solid.weathers = c.mask;
    build(1.0f, 250.0f);
    const WeatherQuads w = weather_quads(s_->smoke_vertices);
    EXPECT_EQ(w.rain > 0, c.rain);
    EXPECT_EQ(w.snow > 0, c.snow);
    // Rain, then snow, then every one of the pool's particles: the cloud's
    // puffs, far first among themselves but after the weather whatever
    // their distance.
    const size_t weather = static_cast<size_t>(w.rain + w.snow);
    const size_t pool = s_->smoke_order.size();
    ASSERT_GT(pool, 0u);
    ASSERT_EQ(quads(), weather + pool);
    const auto far = [&](size_t q) {
      const Vec3 p = centre(q);
      return std::hypot(p.x - view_.eye.x, p.y - view_.eye.y, p.z - view_.eye.z);
    };
    float nearest_weather = 1e9f;
    for (size_t q = 0; q < weather; ++q) {
      const SmokeVertex& v = s_->smoke_vertices[q * 6];
      ASSERT_TRUE(q < static_cast<size_t>(w.rain) ? is_rain(v) : is_snow(v)) << q;
      nearest_weather = std::min(nearest_weather, far(q));
    }
    float farthest_puff = 0.0f;
    for (size_t q = weather; q < quads(); ++q) {
      ASSERT_EQ(s_->smoke_vertices[q * 6].kind, SPRITE_SMOKE) << q;
      farthest_puff = std::max(farthest_puff, far(q));
    }
    if (weather > 0) {
      EXPECT_GT(farthest_puff, nearest_weather);
    }
  }
}

TEST_F(FrameParticles, WispsFollowACurrentOfTheWeather) {
  const Vec3 line[2] = {Vec3{0.0f, 0.0f, 200.0f}, Vec3{1200.0f, 0.0f, 200.0f}};
  AirCurrent current;
  ASSERT_TRUE(make_air_current(line, 64.0f, &current));
  current.weathers = 2;
  s_->server.world.solid.air_currents.push_back(current);
  look(Vec3{-200.0f, 0.0f, 200.0f}, Vec3{600.0f, 0.0f, 200.0f});
  struct Case {
    uint8_t weather;
    bool wisps;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(static_cast<int>(c.weather));
    s_->server.world.solid.weathers = c.weather;
    build(1.0f, 500.0f);
    int grey = 0;
    for (size_t q = 0; q < quads(); ++q) {
      const SmokeVertex& v = s_->smoke_vertices[q * 6];
      const Vec3 p = centre(q);
      ASSERT_TRUE(v.r == v.g && v.g == v.b && v.param == 1.0f) << q;  // the wisps' grey
      EXPECT_NEAR(std::hypot(p.y, p.z - 200.0f), 32.0f, 32.0f);       // within the tube
      ++grey;
    }
    EXPECT_EQ(grey > 0, c.wisps);
  }
}

// Smoke drawn by the game's own frame: a cloud between the eye and the
// yard's far wall greys what was there.
class FrameParticlesOnScreen : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
  }

  // The fire yard's frame from its player's eye without its fire and with
  // it, by day or at night, the smoke at full or half size.
  struct FireFrames {
    ViewOptions options;
    std::vector<uint8_t> yard;
    std::vector<uint8_t> burning;
  };
  FireFrames fire_frames(uint32_t w, uint32_t h, bool night, bool half_size) {
    GameSession& s = *session_;
    s.server.night = night ? 1 : 0;
    FireFrames f;
    f.options.r_smoke_halfres = half_size;
    f.options.r_night_brightness = 0.6f;
    f.options.r_night_blue = 0.4f;
    advance_ms(10);
    update(false);
    view_ = ViewAngles{25.0f, s.server.player_move.yaw};
    std::vector<Fire> fires;
    fires.swap(s.fires);
    f.yard = frame(w, h, nullptr, f.options);
    fires.swap(s.fires);
    f.burning = frame(w, h, nullptr, f.options);
    return f;
  }
};

TEST_F(FrameParticlesOnScreen, SmokeShowsInTheFrame) {
  ASSERT_TRUE(start(test_map("bot_yard.map")));
  GameSession& s = *session_;
  constexpr uint32_t W = 64;
  constexpr uint32_t H = 48;
  view_ = ViewAngles{10.0f, s.server.player_move.yaw};
  const std::vector<uint8_t> clear = frame(W, H);
  ASSERT_EQ(clear.size(), W * H * 4u);
  EXPECT_TRUE(s.smoke_vertices.empty());

  Vec3 forward;
  angle_vectors(view_, &forward, nullptr, nullptr);
  const Vec3 eye = s.camera_eye;
  const ItemVars vars = item_vars_from_cvars(server_cvars(s.server));
  item_world_throw_smoke(s.server.items, s.server.world.solid,
                         Vec3{eye.x + forward.x * 200.0f, eye.y + forward.y * 200.0f, eye.z}, Vec3{0.0f, 0.0f, -1.0f},
                         Vec3{}, vars, s.server.tick);
  for (int i = 0; i < 60 && s.server.items.cloud_count == 0; ++i) {
    advance_ms(100);
    update(false);
  }
  ASSERT_EQ(s.server.items.cloud_count, 1u);
  advance_ms(1500);
  update(false);
  view_ = ViewAngles{10.0f, s.server.player_move.yaw};
  const std::vector<uint8_t> smoky = frame(W, H);
  EXPECT_FALSE(s.smoke_vertices.empty());
  ASSERT_EQ(smoky.size(), clear.size());
  int changed = 0;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(test::channel_at(smoky, W, x, y, c) - test::channel_at(clear, W, x, y, c));
      changed += d > 24;
    }
  }
  EXPECT_GT(changed, static_cast<int>(W * H / 4)) << "pixels changed by the smoke";
}

// A campfire drawn by the game's own frame, by day and at night, through the
// full-size particle shading and the half-size smoke target: where its
// flames cover the grey yard the pixels are a fire's colours, red above green
// above blue, and a moment later they have flickered.
TEST_F(FrameParticlesOnScreen, ACampfireBurnsInFireColoursAndFlickers) {
  ASSERT_TRUE(start(test_map("fire_yard.map")));
  GameSession& s = *session_;
  ASSERT_EQ(s.fires.size(), 1u);
  constexpr uint32_t W = 96;
  constexpr uint32_t H = 72;
  struct Case {
    const char* name;
    bool night;
    bool half_size;
  };
  const Case cases[] = {{"day, full size", false, false},
                        {"day, half size", false, true},
                        {"night, full size", true, false},
                        {"night, half size", true, true}};
  for (const Case& c : cases) {
    const FireFrames f = fire_frames(W, H, c.night, c.half_size);
    const std::vector<uint8_t>& yard = f.yard;
    const std::vector<uint8_t>& burning = f.burning;
    advance_ms(90);
    update(false);
    view_ = ViewAngles{25.0f, s.server.player_move.yaw};
    const std::vector<uint8_t> later = frame(W, H, nullptr, f.options);
    ASSERT_EQ(yard.size(), W * H * 4u) << c.name;
    ASSERT_EQ(burning.size(), yard.size()) << c.name;
    ASSERT_EQ(later.size(), yard.size()) << c.name;

    // The fire's pixels: those it changes plainly from the bare yard.
    int fire = 0;
    int flickered = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        int d = 0;
        int moved = 0;
        for (int k = 0; k < 3; ++k) {
          d += std::abs(test::channel_at(burning, W, x, y, k) - test::channel_at(yard, W, x, y, k));
          moved += std::abs(test::channel_at(later, W, x, y, k) - test::channel_at(burning, W, x, y, k));
        }
        if (d < 96) continue;
        ++fire;
        flickered += moved > 30;
        for (int k = 0; k < 3; ++k) sum[k] += test::channel_at(burning, W, x, y, k);
      }
    }
    ASSERT_GT(fire, 60) << c.name;
    const double r = sum[0] / fire;
    const double g = sum[1] / fire;
    const double b = sum[2] / fire;
    EXPECT_GT(r - g, 40.0) << c.name << ": mean " << r << " " << g << " " << b << " over " << fire << " pixels";
    EXPECT_GT(g - b, 40.0) << c.name << ": mean " << r << " " << g << " " << b << " over " << fire << " pixels";
    EXPECT_GT(flickered, fire / 3) << c.name << ": " << flickered << " of " << fire << " pixels changed";
  }
}

// A fire's glow and sparks are lights of their own: at night, when the moon
// dims the yard, the warmth the fire casts over it is no less than by day.
TEST_F(FrameParticlesOnScreen, AFiresGlowIsNoDimmerAtNight) {
  ASSERT_TRUE(start(test_map("fire_yard.map")));
  GameSession& s = *session_;
  ASSERT_EQ(s.fires.size(), 1u);
  constexpr uint32_t W = 96;
  constexpr uint32_t H = 72;
  double warmth[2] = {0.0, 0.0};
  for (int night = 0; night < 2; ++night) {
    const FireFrames f = fire_frames(W, H, night == 1, false);
    const std::vector<uint8_t>& yard = f.yard;
    const std::vector<uint8_t>& burning = f.burning;
    ASSERT_EQ(burning.size(), W * H * 4u);
    ASSERT_EQ(yard.size(), burning.size());
    // Red the fire adds where it adds but a little: the glow round the flames.
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        const int red = test::channel_at(burning, W, x, y, 0) - test::channel_at(yard, W, x, y, 0);
        if (red > 0 && red < 60) warmth[night] += red;
      }
    }
  }
  EXPECT_GT(warmth[0], 0.0);
  EXPECT_GT(warmth[1], 0.8 * warmth[0]) << "by day " << warmth[0] << ", at night " << warmth[1];
}

}  // namespace
}  // namespace qm::frame_particles_test
