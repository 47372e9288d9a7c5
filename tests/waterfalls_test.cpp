// Waterfall feet from map brushes with a "dev/waterfall" face, and the
// splashes and particles at a foot as functions of keys and the clock.
#include "presentation/waterfalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/map_file.h"

namespace qm::waterfalls_test {
namespace {

// Writes one axis-aligned brush from (x0,y0,z0) to (x1,y1,z1) as six planes of three points each.
// The first plane, in x = x0, carries `tex`, and the other five carry `side`. Swapping x0 and x1
// turns the box inside out, and the no-volume case below relies on that.
std::string box(float x0, float y0, float z0, float x1, float y1, float z1, const char* tex, const char* side) {
  char t[1024];
  std::snprintf(t, sizeof t,
                "{\n( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n}\n",
                x0, y0, z0, x0, y0 + 1, z0, x0, y0, z0 + 1, tex, x1, y1, z1, x1, y1, z1 + 1, x1, y1 + 1, z1, side, x0, y0, z0,
                x0, y0, z0 + 1, x0 + 1, y0, z0, side, x1, y1, z1, x1 + 1, y1, z1, x1, y1, z1 + 1, side, x0, y0, z0, x0 + 1,
                y0, z0, x0, y0 + 1, z0, side, x1, y1, z1, x1, y1 + 1, z1, x1 + 1, y1, z1, side);
  return t;
}

// Wraps the brushes in one entity of class `cls` and fails the test if the text does not parse. It
// returns the feet the map yields and adds any warnings to `warnings`.
std::vector<WaterfallFoot> feet(const std::string& brushes, const char* cls, std::vector<std::string>* warnings) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(std::string("{ \"classname\" \"") + cls + "\"\n" + brushes + "}", &map, &err)) << err;
  return waterfall_feet_from_map(map, warnings);
}

TEST(WaterfallFeet, FromBrushes) {
  struct Case {
    std::string brushes;
    size_t feet;
  };
  // Each case gives the number of feet expected. An 8 by 64 by 100 brush with the waterfall
  // texture on one face gives one foot. None comes from a brush only 24 high, one 20 by 20 across,
  // or a texture name that differs by a suffix or by case. The texture on every face still gives
  // one foot, and two textured brushes give two.
  const Case cases[] = {
      {box(0, 0, 0, 8, 64, 100, "dev/waterfall", "rock"), 1},
      {box(0, 0, 0, 8, 64, 24, "dev/waterfall", "rock"), 0},
      {box(0, 0, 0, 20, 20, 100, "dev/waterfall", "rock"), 0},
      {box(0, 0, 0, 8, 64, 100, "dev/waterfall", "dev/waterfall"), 1},
      {box(0, 0, 0, 8, 64, 100, "dev/waterfall2", "rock"), 0},
      {box(0, 0, 0, 8, 64, 100, "Dev/Waterfall", "rock"), 0},
      {box(0, 0, 0, 8, 64, 100, "dev/waterfall", "rock") + box(100, 0, -50, 164, 6, 50, "rock", "dev/waterfall"), 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const std::vector<WaterfallFoot> f = feet(c.brushes, "worldspawn", &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(f.size(), c.feet) << c.brushes;
    if (c.feet == 0) continue;
    // The foot lies flat at the brush's bottom: min.z and max.z are both its lowest z, 0, and x
    // and y span its footprint. Only f[0], the first brush's foot, is checked.
    EXPECT_EQ(f[0].min.x, 0.0f);
    EXPECT_EQ(f[0].max.x, 8.0f);
    EXPECT_EQ(f[0].max.y, 64.0f);
    EXPECT_EQ(f[0].min.z, 0.0f);
    EXPECT_EQ(f[0].max.z, 0.0f);
  }
  // No volume: its -x face lies beyond its +x face.
  std::vector<std::string> warnings;
  const std::string flat = box(8, 0, 0, 0, 64, 100, "dev/waterfall", "rock");
  EXPECT_TRUE(feet(flat, "func_wall", &warnings).empty());
  // The inside-out brush is not dropped silently: exactly one warning names the texture and the
  // entity class it sits in.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "a dev/waterfall brush in a func_wall has no volume");
}

TEST(WaterfallSplash, LivesAndParticles) {
  const WaterfallFoot foot{Vec3{0, 0, 10}, Vec3{8, 64, 10}};
  int ended = 0;
  // Six slots of foot 2 are sampled every 0.01 s for almost 4 s, which spans several lives of 0.6
  // to 0.9 s each.
  for (int slot = 0; slot < 6; ++slot) {
    WaterfallSplash before = waterfall_splash(foot, 2, slot, 0.0f);
    for (int step = 1; step < 400; ++step) {
      const float t = static_cast<float>(step) * 0.01f;
      const WaterfallSplash s = waterfall_splash(foot, 2, slot, t);
      // Each splash sits one unit above the foot, at z 11 for a foot at 10, and within the foot's
      // y span.
      EXPECT_GE(s.life, 0.6f);
      EXPECT_LE(s.life, 0.9f);
      EXPECT_GE(s.age, 0.0f);
      EXPECT_LE(s.age, s.life);
      EXPECT_EQ(s.pos.z, 11.0f);
      EXPECT_GE(s.pos.y, 0.0f);
      EXPECT_LE(s.pos.y, 64.0f);
      // A new life: another key and another place.
      if (s.age < before.age) {
        EXPECT_NE(s.key, before.key);
        EXPECT_NE(s.pos.y, before.pos.y);
      } else {
        EXPECT_EQ(s.key, before.key);
      }
      before = s;
      // The same foot, slot and time must give the same splash again.
      const WaterfallSplash again = waterfall_splash(foot, 2, slot, t);
      EXPECT_EQ(again.key, s.key);
      EXPECT_EQ(again.pos.x, s.pos.x);
      // Each splash has 13 particles, and the first 8 are droplets that can land and vanish. Two
      // calls for one index must agree.
      for (int k = 0; k < 13; ++k) {
        const SplashMote m = waterfall_splash_particle(s, k);
        const SplashMote n = waterfall_splash_particle(s, k);
        EXPECT_EQ(m.pos.z, n.pos.z);
        EXPECT_EQ(m.alpha, n.alpha);
        if (k < 8 && m.alpha == 0.0f) {
          // A droplet whose flight ended is all zeros.
          ++ended;
          EXPECT_EQ(m.pos.x, 0.0f);
          EXPECT_EQ(m.pos.y, 0.0f);
          EXPECT_EQ(m.pos.z, 0.0f);
          EXPECT_EQ(m.size, 0.0f);
          EXPECT_EQ(m.color[0] + m.color[1] + m.color[2], 0.0f);
        } else if (k < 8) {
          EXPECT_GE(m.pos.z, s.pos.z);  // still above the pool
        }
      }
    }
  }
  EXPECT_GT(ended, 100) << "droplets come down before their splash ends";
  // Setting age equal to life shows that all 13 particles are gone at the end of a splash.
  WaterfallSplash end = waterfall_splash(foot, 0, 0, 0.0f);
  end.age = end.life;
  for (int k = 0; k < 13; ++k) EXPECT_EQ(waterfall_splash_particle(end, k).alpha, 0.0f);
}

// One splash worked out by hand from the formulas, in single precision: foot
// 2, slot 3, 1.1 s into the clock. Values without a sine or cosine agree to
// the last bits or so; positions round a turn allow for the library's trig.
TEST(WaterfallSplash, WorkedOutByHand) {
  const WaterfallFoot foot{Vec3{0, 0, 10}, Vec3{8, 64, 10}};
  const WaterfallSplash s = waterfall_splash(foot, 2, 3, 1.1f);
  EXPECT_FLOAT_EQ(s.life, 0.6483041048049927f);
  EXPECT_FLOAT_EQ(s.age, 0.34575071930885315f);
  EXPECT_EQ(s.key, 1013709387u);  // the third life of the slot: 330025 ^ (2 x 0x9E3779B1)
  EXPECT_FLOAT_EQ(s.pos.x, 2.3541297912597656f);
  EXPECT_FLOAT_EQ(s.pos.y, 34.03852081298828f);
  EXPECT_FLOAT_EQ(s.pos.z, 11.0f);

  struct Mote {
    int index;
    float x, y, z, size, alpha;
  };
  const Mote motes[] = {
      {0, -8.071588516235352f, 47.898292541503906f, 29.275737762451172f, 1.7296792268753052f, 0.39668169617652893f},
      {2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // landed: its flight was shorter than the splash's age
      {5, -0.38938379287719727f, 44.79389953613281f, 37.61164474487305f, 2.706695556640625f, 0.39668169617652893f},
      {9, -27.00720977783203f, 24.637420654296875f, 12.0f, 9.809532165527344f, 0.23334217071533203f},
      {12, 6.095550537109375f, 24.764806747436523f, 41.74504089355469f, 22.13530921936035f, 0.10267055779695511f},
  };
  // x and y go through trig, so they get an absolute tolerance of 1e-4, while z, size and alpha
  // are checked to float precision.
  for (const Mote& want : motes) {
    SCOPED_TRACE(want.index);
    const SplashMote m = waterfall_splash_particle(s, want.index);
    EXPECT_NEAR(m.pos.x, want.x, 1e-4f);
    EXPECT_NEAR(m.pos.y, want.y, 1e-4f);
    EXPECT_FLOAT_EQ(m.pos.z, want.z);
    EXPECT_FLOAT_EQ(m.size, want.size);
    EXPECT_FLOAT_EQ(m.alpha, want.alpha);
  }
}

}  // namespace
}  // namespace qm::waterfalls_test
