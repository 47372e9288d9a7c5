// The wildlife drawn: which creatures are collected and where their joint
// slots go, the procedural poses read back from the joint matrices, the
// fireflies' motes and glow, and the rest pose.
#include "presentation/wildlife_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "presentation/wildlife_marks.h"
#include "presentation/wildlife_motion.h"
#include "render/prop_image.h"
#include "render/prop_instance.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace qm::wildlife_draw_test {
namespace {

// Builds one model per species on the first call and hands out the same vector after that. The
// prop image each builder fills is dropped, since only the skeleton matters here.
const std::vector<CharacterModel>& creatures() {
  static const std::vector<CharacterModel>* models = [] {
    auto* out = new std::vector<CharacterModel>(kCreatureSpeciesCount);
    for (uint32_t s = 0; s < kCreatureSpeciesCount; ++s) {
      PropImage image;
      creature_model(static_cast<CreatureSpecies>(s), &(*out)[s], &image);
    }
    return out;
  }();
  return *models;
}

// Sees every sphere.
PropFrustum everything() {
  PropFrustum f;
  // A huge offset on every plane puts any sphere of sane size and place inside, so only the
  // distance limit decides what is drawn.
  for (auto& plane : f.planes) plane[3] = 1e9f;
  return f;
}

// Output room for what the wildlife holds, as a build sizes it.
void size_output(Wildlife& w) {
  // Seven joint slots per creature of the six drawn groups. Fireflies are not counted because they
  // come out as motes, not skinned models.
  const size_t n = w.fish.size() + w.birds.size() + w.walkers.size() + w.fliers.size() + w.drips.size() + w.peekers.size();
  w.joints.assign(7 * n, PropInstance{});
  w.drawn_species.assign(n, 0);
  w.drawn_first.assign(n, 0);
}

WildlifeFish fish_at(Vec3 pos) {
  WildlifeFish f;
  f.pos = pos;
  f.size = 1.0f;
  f.cruise = 20.0f;
  return f;
}

// A joint's local transform read back from the palette: its world matrix
// (palette x bind) relative to its parent's, or to the placement for a root.
PropInstance local_of(const CharacterModel& m, const PropInstance* palette, uint32_t j, const PropInstance& placement) {
  // World matrix of joint i: its palette entry times the bind pose, which is the inverse of the
  // stored inverse bind.
  auto world = [&](uint32_t i) {
    PropInstance ib;
    std::copy(m.joints[i].inverse_bind.begin(), m.joints[i].inverse_bind.end(), ib.m);
    return affine_multiply(palette[i], affine_inverse(ib));
  };
  const int32_t p = m.joints[j].parent;
  // A root's parent is the placement itself, so the result is the joint's transform relative to
  // where the creature stands.
  return affine_multiply(affine_inverse(p >= 0 ? world(static_cast<uint32_t>(p)) : placement), world(j));
}

// Each reads the angle from one column of the rotation, which holds only while the rotation is
// about that single axis.
float angle_about_z(const PropInstance& r) { return std::atan2(r.m[4], r.m[0]); }
float angle_about_x(const PropInstance& r) { return std::atan2(r.m[9], r.m[5]); }

TEST(WildlifeCollect, DistanceLimitAndSlots) {
  const CharacterModel* models = creatures().data();
  Wildlife w;
  // One fish at 2000 and one just past it bracket the draw distance: the first is kept, the second
  // is not.
  w.fish.push_back(fish_at({2000, 0, 0}));
  w.fish.push_back(fish_at({0, 2000.5f, 0}));  // a little farther
  w.fish.push_back(fish_at({0, 0, -100}));
  w.flocks.push_back(WildlifeFlock{{0, 0, 300}, 100, 1});
  WildlifeBird bird;
  bird.size = 1;
  w.birds.push_back(bird);
  WildlifeWalker rabbit;
  rabbit.species = CREATURE_RABBIT;
  rabbit.pos = {100, 0, 0};
  rabbit.rest = 1;
  w.walkers.push_back(rabbit);
  WildlifeDrip waiting, falling;
  waiting.top = 100;
  waiting.wait = 1;
  waiting.size = 1;
  falling = waiting;
  falling.wait = 0;
  falling.hang = 1;
  w.drips = {waiting, falling};
  WildlifePeeker hidden, out;
  hidden.scale = 1;
  hidden.facing = {1, 0, 0};
  out = hidden;
  out.out = 0.5f;
  w.peekers = {hidden, out};
  size_output(w);
  // Six are drawn: two fish, the bird, the rabbit, one of the two drips and one of the two
  // peekers.
  wildlife_collect(w, models, everything(), {0, 0, 0});
  ASSERT_EQ(w.drawn, 6u);
  const uint32_t species[] = {CREATURE_SILVER_FISH, CREATURE_SILVER_FISH, CREATURE_DARK_BIRD, CREATURE_RABBIT,
                              CREATURE_DROP, CREATURE_SQUIRREL};
  // Slots pack by each model's joint count, not by the stride of seven: three per fish, five for
  // the bird, seven for the rabbit and one for the drop.
  const uint32_t first[] = {0, 3, 6, 11, 18, 19};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(w.drawn_species[i], species[i]) << i;
    EXPECT_EQ(w.drawn_first[i], first[i]) << i;
  }
  // Out of view: nothing.
  PropFrustum none = everything();
  // Flipping one plane's offset puts every sphere outside it.
  none.planes[0][3] = -1e9f;
  wildlife_collect(w, models, none, {0, 0, 0});
  EXPECT_EQ(w.drawn, 0u);
  // A Wildlife never built draws nothing and writes nowhere.
  Wildlife empty;
  empty.fish.push_back(fish_at({0, 0, 0}));
  wildlife_collect(empty, models, everything(), {0, 0, 0});
  EXPECT_EQ(empty.drawn, 0u);
}

TEST(WildlifeCollect, FishTailAndBirdWings) {
  const CharacterModel* models = creatures().data();
  const CharacterModel& fish_model = models[CREATURE_SILVER_FISH];
  struct Case {
    float speed;
    float amp;
  };
  // Tail swing grows with speed from 0.15 at rest to 0.4 at the fish's cruise of 20, and stays
  // there above it. Speed 10 is half way: 0.15 + 0.125 = 0.275.
  const Case cases[] = {{0, 0.15f}, {10, 0.275f}, {20, 0.4f}, {60, 0.4f}};
  for (const Case& c : cases) {
    Wildlife w;
    WildlifeFish f = fish_at({0, 0, 0});
    f.speed = c.speed;
    // With the tail phase at a quarter turn, the first tail joint swings to half the amplitude.
    // The second lags by 1.1 radians, giving amp × sin(pi/2 - 1.1).
    f.tail = 3.14159265f / 2;
    w.fish.push_back(f);
    size_output(w);
    wildlife_collect(w, models, everything(), {0, 0, 0});
    ASSERT_EQ(w.drawn, 1u);
    const PropInstance at = prop_instance(f.pos, 0, 0, 0, 1);
    EXPECT_NEAR(angle_about_z(local_of(fish_model, w.joints.data(), 1, at)), 0.5f * c.amp, 1e-4f) << c.speed;
    EXPECT_NEAR(angle_about_z(local_of(fish_model, w.joints.data(), 2, at)), c.amp * std::sin(1.5707963f - 1.1f),
                1e-4f)
        << c.speed;
  }

  const CharacterModel& bird_model = models[CREATURE_DARK_BIRD];
  Wildlife w;
  w.flocks.push_back(WildlifeFlock{{0, 0, 300}, 100, 1});
  WildlifeBird b;
  b.size = 1;
  b.radius = 100;
  b.flap_timer = -1;  // gliding
  w.birds.push_back(b);
  size_output(w);
  wildlife_collect(w, models, everything(), {0, 0, 0});
  ASSERT_EQ(w.drawn, 1u);
  // The placement the joints are measured against, on the flock's circle at radius 100 on the +x
  // side of its centre.
  const PropInstance at = prop_instance({100, 0, 300}, 0, 90, -22, 1);
  // Gliding wings hold fixed angles, mirrored between the sides: the inner joints 1 and 3 tilt by
  // 0.12 either way, the tips 2 and 4 by 0.05 the other way.
  const float want[5] = {0, 0.12f, -0.05f, -0.12f, 0.05f};
  for (uint32_t j = 1; j < 5; ++j) {
    EXPECT_NEAR(angle_about_x(local_of(bird_model, w.joints.data(), j, at)), want[j], 1e-4f) << j;
  }
}

TEST(WildlifeCollect, ClimberFacesUpItsWall) {
  const CharacterModel* models = creatures().data();
  Wildlife w;
  WildlifeWalker iguana;
  iguana.species = CREATURE_IGUANA;
  iguana.pos = {50, 20, 100};
  iguana.normal = {0, 1, 0};
  iguana.yaw = 90;
  iguana.scale = 2;
  iguana.rest = 1;
  w.walkers.push_back(iguana);
  size_output(w);
  wildlife_collect(w, models, everything(), {0, 0, 0});
  ASSERT_EQ(w.drawn, 1u);
  // The body's key is a pure translation at rest: its world rotation is the placement's.
  PropInstance ib;
  const auto& src = models[CREATURE_IGUANA].joints[0].inverse_bind;
  std::copy(src.begin(), src.end(), ib.m);
  // Undoing the bind leaves the body's world matrix, whose rotation columns are the model's axes
  // scaled by 2.
  const PropInstance body = affine_multiply(w.joints[0], affine_inverse(ib));
  // Columns of the rotation part, with m taken as rows of four: forward is the model's x, up its
  // z.
  const float forward[3] = {body.m[0], body.m[4], body.m[8]};
  const float up[3] = {body.m[2], body.m[6], body.m[10]};
  EXPECT_NEAR(forward[0], 0, 1e-5f);
  EXPECT_NEAR(forward[1], 0, 1e-5f);
  EXPECT_NEAR(forward[2], 2, 1e-5f) << "x along the wall, straight up";
  EXPECT_NEAR(up[1], 2, 1e-5f) << "z out of the wall";
}

TEST(WildlifeCollect, AModelLargerThanItsStrideWritesOnlyItsSlots) {
  std::vector<CharacterModel> models = creatures();
  CharacterModel& big = models[CREATURE_RABBIT];
  while (big.joints.size() < 10) big.joints.push_back(big.joints.back());
  Wildlife w;
  WildlifeWalker rabbit;
  rabbit.species = CREATURE_RABBIT;
  rabbit.rest = 1;
  w.walkers.push_back(rabbit);
  w.walkers.push_back(rabbit);
  size_output(w);
  // Sizing for two and then dropping one leaves slots 7 to 13 belonging to no creature. A marker
  // in them must survive collect, showing that a model with more joints than the stride is cut off
  // at seven.
  w.walkers.pop_back();  // room for two, one drawn: slots 7..13 stay as they were
  PropInstance marker;
  marker.m[3] = 12345.0f;
  for (size_t i = 7; i < w.joints.size(); ++i) w.joints[i] = marker;
  wildlife_collect(w, models.data(), everything(), {0, 0, 0});
  ASSERT_EQ(w.drawn, 1u);
  for (size_t i = 7; i < w.joints.size(); ++i) EXPECT_EQ(w.joints[i].m[3], 12345.0f) << i;
  // Slot 6, the seventh of the drawn rabbit, is written.
  EXPECT_NE(w.joints[6].m[3], 12345.0f);
}

TEST(WildlifeCollect, JungleVillageMatricesAreFinite) {
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  GameWorld world;
  std::string err;
  ASSERT_TRUE(parse_map(text.str(), &map, &err)) << err;
  ASSERT_TRUE(build_game_world(map, &world, &err)) << err;
  std::vector<std::string> warnings;
  const WildlifeMarks marks = wildlife_marks_from_map(map, &warnings);
  Wildlife w;
  wildlife_build(w, world.solid, wildlife_seed("jungle_village"), WILDLIFE_DEFAULT_COUNTS, &marks);
  ASSERT_FALSE(world.starts.empty());
  const Vec3 eye = world.starts[0].origin;
  uint32_t most = 0;
  // 600 frames at 30 per second: twenty seconds of motion, seen from the first start point.
  for (int frame = 0; frame < 600; ++frame) {
    wildlife_update(w, 1.0f / 30.0f);
    wildlife_collect(w, creatures().data(), everything(), eye);
    most = std::max(most, w.drawn);
    for (uint32_t i = 0; i < w.drawn; ++i) {
      // Only the slots a creature's model fills are checked; the rest of its stride may hold
      // anything.
      const uint32_t n = static_cast<uint32_t>(creatures()[w.drawn_species[i]].joints.size());
      for (uint32_t j = 0; j < n; ++j) {
        for (float v : w.joints[w.drawn_first[i] + j].m) ASSERT_TRUE(std::isfinite(v)) << frame << " " << i;
      }
    }
  }
  // More than 20 at once shows the distance limit still lets a real crowd through.
  EXPECT_GT(most, 20u);
}

TEST(FireflyGlow, ByTable) {
  struct Case {
    const char* what;
    uint8_t pulse;
    float period, flash, blink;
    float want;
  };
  // Glow rests at 0.08. A pulse rises to 0.7 at half its period. A flash peaks at 1.0 at 0.3 of
  // its length, with the rise capped at 0.12 s, then eases down by a smoothstep of the fraction of
  // the fall still to come.
  const Case cases[] = {
      {"pulse at the start", 1, 2, 0, 0, 0.08f},
      {"pulse at half the period", 1, 2, 0, 1, 0.7f},
      {"period 0 cycles on 0.1 s", 1, 0, 0, 0.05f, 0.7f},
      {"blink past the period is clamped", 1, 2, 0, 9, 0.08f},
      {"flash: the top at 0.3 of it", 0, 2, 0.4f, 0.12f, 1.0f},
      {"flash: rise capped at 0.12 s", 0, 2, 1.0f, 0.12f, 1.0f},
      {"flash: half way down", 0, 2, 0.4f, 0.26f, 0.54f},
      {"flash over", 0, 2, 0.4f, 0.4f, 0.08f},
      {"a 0.05 s flash lasts 0.1 s", 0, 2, 0.05f, 0.03f, 1.0f},
      {"  still glowing at 0.09", 0, 2, 0.05f, 0.09f, 0.08f + 0.92f * (1 - 6.0f / 7) * (1 - 6.0f / 7) * (3 - 2 * (1 - 6.0f / 7))},
      {"  and over at 0.1", 0, 2, 0.05f, 0.1f, 0.08f},
  };
  for (const Case& c : cases) {
    WildlifeFirefly f;
    f.pulse = c.pulse;
    f.period = c.period;
    f.flash = c.flash;
    f.blink = c.blink;
    // Worked: a 0.4 s flash tops out at 0.12 and falls for 0.28 s, so 0.26 is half way down: 0.08
    // + 0.92 × 0.5 = 0.54. A 0.05 s flash is stretched to 0.1 s: top at 0.03, then a 0.07 s fall,
    // so at 0.09 six sevenths of the fall are gone.
    EXPECT_NEAR(firefly_glow(f), c.want, 1e-4f) << c.what;
  }
}

TEST(FireflyMotes, NightOnlyNearAndCapped) {
  Wildlife w;
  // Headings are set to x so each mote can be matched back to its firefly.
  for (float x : {0.0f, 100.0f, 5000.0f, 200.0f}) {
    WildlifeFirefly f;
    f.flier.pos = {x, 0, 0};
    f.flier.heading = x;
    f.period = 1;
    w.fireflies.push_back(f);
  }
  FireflyMote motes[8];
  // By day none are given, whatever the room.
  EXPECT_EQ(wildlife_firefly_motes(w, {0, 0, 0}, motes, 8), 0) << "by day";
  w.night = 1;
  EXPECT_EQ(wildlife_firefly_motes(w, {0, 0, 0}, motes, 0), 0);
  // Motes follow firefly order with the far one skipped, so the fourth firefly lands at index 2.
  // At blink 0 the glow is the 0.08 rest.
  ASSERT_EQ(wildlife_firefly_motes(w, {0, 0, 0}, motes, 8), 3) << "the one 5000 away is left out";
  EXPECT_EQ(motes[2].heading, 200.0f);
  EXPECT_NEAR(motes[1].distance, 100.0f, 1e-3f);
  EXPECT_NEAR(motes[0].glow, 0.08f, 1e-5f);
  // With room for two, only two are written.
  EXPECT_EQ(wildlife_firefly_motes(w, {0, 0, 0}, motes, 2), 2);
}

TEST(CreatureRestPose, BirdWingTips) {
  const CharacterModel& bird = creatures()[CREATURE_DARK_BIRD];
  CharacterPose pose;
  creature_rest_pose(bird, &pose);
  // Joints 1 and 3 are the inner wing points and 2 and 4 the tips, mirrored in y.
  ASSERT_EQ(pose.count, 5u);
  const Vec3 want[5] = {{0, 0, 0}, {0, 1.2f, 0.6f}, {0, 5.3f, 0}, {0, -1.2f, 0.6f}, {0, -5.3f, 0}};
  for (uint32_t j = 0; j < 5; ++j) {
    EXPECT_NEAR(pose.keys[j].translation.x, want[j].x, 1e-5f) << j;
    EXPECT_NEAR(pose.keys[j].translation.y, want[j].y, 1e-5f) << j;
    EXPECT_NEAR(pose.keys[j].translation.z, want[j].z, 1e-5f) << j;
    EXPECT_EQ(pose.keys[j].rotation[3], 1.0f);
  }
  CharacterModel none;
  // A model with no joints gives an empty pose.
  creature_rest_pose(none, &pose);
  EXPECT_EQ(pose.count, 0u);
}

}  // namespace
}  // namespace qm::wildlife_draw_test
