// Map fires: the reader's warnings and records, when a fire burns, and the
// flame tongues, sparks, smoke and glow as functions of fire, index and clock.
#include "presentation/fires.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "sim/map_file.h"

namespace qm::fires_test {
namespace {

// Wraps the given keys in one env_fire entity and parses that text; a parse failure is a non-fatal
// test failure. It returns the fires read, and warnings collects the refusals.
std::vector<Fire> read_fires(const std::string& keys, std::vector<std::string>* warnings) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map("{ \"classname\" \"env_fire\" " + keys + " }", &map, &err)) << err;
  return fires_from_map(map, warnings);
}

TEST(FiresFromMap, WarningsForRejectedFires) {
  struct Case {
    const char* keys;
    const char* warning;
  };
  // Each rejected fire gives exactly one warning, which quotes the origin and the raw value of the
  // key at fault, with "" for a key that is absent. Sizes are tested just past both ends: 3.9 is
  // below 4 and 161 is above 160, and "nan" is refused too. _kind must match exactly, so "Torch"
  // and "camp fire" fail.
  const Case cases[] = {
      {R"("_size" "40")", R"(an env_fire at "" with _size "40": needs an origin and a flame height of 4..160)"},
      {R"("origin" "1 2 3" "_size" "3.9")",
       R"(an env_fire at "1 2 3" with _size "3.9": needs an origin and a flame height of 4..160)"},
      {R"("origin" "1 2 3" "_size" "161")",
       R"(an env_fire at "1 2 3" with _size "161": needs an origin and a flame height of 4..160)"},
      {R"("origin" "1 2 3")", R"(an env_fire at "1 2 3" with _size "": needs an origin and a flame height of 4..160)"},
      {R"("origin" "1 2 3" "_size" "nan")",
       R"(an env_fire at "1 2 3" with _size "nan": needs an origin and a flame height of 4..160)"},
      {R"("origin" "1 2 3" "_size" "40" "_kind" "Torch")",
       R"(an env_fire at "1 2 3" with _kind "Torch": not torch or campfire)"},
      {R"("origin" "1 2 3" "_size" "40" "_kind" "camp fire")",
       R"(an env_fire at "1 2 3" with _kind "camp fire": not torch or campfire)"},
      {R"("origin" "1 2 3" "_size" "40" "weather" "fog")",
       R"(an env_fire at "1 2 3" with weather "fog": not weather names)"},
      {R"("origin" "1 2 3" "_size" "40" "time" "dusk")", R"(an env_fire at "1 2 3" with time "dusk": not day or night)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    // A rejected fire produces no record at all.
    EXPECT_TRUE(read_fires(c.keys, &warnings).empty()) << c.keys;
    ASSERT_EQ(warnings.size(), 1u) << c.keys;
    EXPECT_EQ(warnings[0], c.warning);
  }
}

TEST(FiresFromMap, RecordsOfAcceptedFires) {
  struct Case {
    const char* keys;
    float size;
    uint8_t kind, weather, time;
  };
  // When keys are absent or empty, the results are torch, weather 15 and time 3. Sizes 4 and 160
  // are both accepted, so the range 4..160 is inclusive. "snow" reads as 4, "rain winter" as 12
  // and "night" as 2.
  const Case cases[] = {
      {R"("origin" "1 2 3" "_size" "4")", 4, FIRE_TORCH, 15, 3},
      {R"("origin" "1 2 3" "_size" "160" "_kind" "campfire")", 160, FIRE_CAMPFIRE, 15, 3},
      {R"("origin" "1 2 3" "_size" "40" "_kind" "torch" "weather" "snow")", 40, FIRE_TORCH, 4, 3},
      {R"("origin" "1 2 3" "_size" "40" "weather" "rain winter" "time" "night")", 40, FIRE_TORCH, 12, 2},
      {R"("origin" "1 2 3" "_size" "40" "_kind" "" "weather" "" "time" "")", 40, FIRE_TORCH, 15, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const std::vector<Fire> fires = read_fires(c.keys, &warnings);
    EXPECT_TRUE(warnings.empty()) << c.keys;
    ASSERT_EQ(fires.size(), 1u) << c.keys;
    // Origin "1 2 3" is read in order, so y is the second number.
    EXPECT_EQ(fires[0].origin.y, 2.0f);
    EXPECT_EQ(fires[0].size, c.size) << c.keys;
    EXPECT_EQ(fires[0].kind, c.kind) << c.keys;
    EXPECT_EQ(fires[0].weather, c.weather) << c.keys;
    EXPECT_EQ(fires[0].time, c.time) << c.keys;
  }
  // Other classes, and other spellings of this one, are not fires.
  MapFile map;
  std::string err;
  // "Env_Fire" differs only in case, and it is skipped without a warning even though its _size of
  // 2 is out of range. "light" is another class.
  ASSERT_TRUE(parse_map(R"({ "classname" "Env_Fire" "origin" "1 2 3" "_size" "2" } { "classname" "light" })", &map,
                        &err));
  std::vector<std::string> warnings;
  EXPECT_TRUE(fires_from_map(map, &warnings).empty());
  EXPECT_TRUE(warnings.empty());
}

TEST(FireBurns, ByWeatherAndTime) {
  struct Case {
    uint8_t fire_weather, fire_time, weather;
    bool night, burns;
  };
  // Each row holds the fire's weather and time, the current weather, the night flag and the
  // expected result. For example, time 2 with weather 1 burns only at night, and weather 0 never
  // burns for these fires.
  const Case cases[] = {
      {15, 2, 1, true, true},    {15, 2, 1, false, false}, {15, 2, 255, false, true}, {15, 1, 255, true, true},
      {15, 3, 0, true, false},   {15, 3, 0, false, false}, {4, 3, 1, true, false},    {4, 3, 4, false, true},
      {12, 1, 8, false, true},   {12, 1, 8, true, false},
  };
  for (const Case& c : cases) {
    Fire f;
    f.weather = c.fire_weather;
    f.time = c.fire_time;
    EXPECT_EQ(fire_burns(f, c.weather, c.night), c.burns)
        << int(c.fire_weather) << " " << int(c.fire_time) << " " << int(c.weather) << " " << c.night;
  }
}

// Compares the fields that vary from mote to mote: position, size, alpha, green, the first drift
// component and streak.
bool same(const FireMote& a, const FireMote& b) {
  return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z && a.size == b.size && a.alpha == b.alpha &&
         a.color[1] == b.color[1] && a.drift[0] == b.drift[0] && a.streak == b.streak;
}

TEST(FireParts, CountsAndDeterminism) {
  Fire camp;
  camp.origin = Vec3{10, 20, 30};
  camp.size = 48;
  camp.kind = FIRE_CAMPFIRE;
  Fire torch = camp;
  torch.kind = FIRE_TORCH;
  // The arrays are sized for the campfire's counts, the largest asked for here.
  FlameTongue tongues[7];
  FireMote sparks[6];
  FireMote smoke[3];
  // The arguments are the fire, an index and the clock, and the return value is the count written.
  EXPECT_EQ(fire_tongues(camp, 0, 1.5f, tongues), 7);
  EXPECT_EQ(fire_sparks(camp, 0, 1.5f, sparks), 6);
  EXPECT_EQ(fire_smoke(camp, 0, 1.5f, smoke), 3);
  EXPECT_EQ(fire_tongues(torch, 0, 1.5f, tongues), 3);
  EXPECT_EQ(fire_sparks(torch, 0, 1.5f, sparks), 3);
  // A torch makes no smoke: it returns 0 and leaves the output alone, which the 77 sentinel
  // checks.
  FireMote untouched[3];
  untouched[0].size = 77.0f;
  EXPECT_EQ(fire_smoke(torch, 0, 1.5f, untouched), 0);
  EXPECT_EQ(untouched[0].size, 77.0f);

  FlameTongue a[7];
  FlameTongue b[7];
  FlameTongue other[7];
  // The same index and clock give identical output. Changing only the index, from 3 to 4, changes
  // every tongue's phase.
  fire_tongues(camp, 3, 2.25f, a);
  fire_tongues(camp, 3, 2.25f, b);
  fire_tongues(camp, 4, 2.25f, other);
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(a[j].axis.z, b[j].axis.z);
    EXPECT_EQ(a[j].phase, b[j].phase);
    EXPECT_NE(a[j].phase, other[j].phase);
    EXPECT_GT(a[j].axis.z, 0.0f);
    // The first tongue is brighter than the others.
    EXPECT_EQ(a[j].brightness, j == 0 ? 0.95f : 0.85f);
  }
  EXPECT_EQ(a[0].base.x, camp.origin.x);  // the middle tongue stands on the fire's foot
  FireMote s1[6];
  FireMote s2[6];
  FireMote s3[6];
  fire_sparks(camp, 3, 2.25f, s1);
  fire_sparks(camp, 3, 2.25f, s2);
  fire_sparks(camp, 4, 2.25f, s3);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(same(s1[i], s2[i]));
    EXPECT_FALSE(same(s1[i], s3[i]));
  }
  FireMote p1[3];
  FireMote p2[3];
  fire_smoke(camp, 3, 2.25f, p1);
  fire_smoke(camp, 3, 2.25f, p2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(same(p1[i], p2[i]));
    // Smoke stays between 0.9 and 3.1 fire heights above the origin, which for size 48 at z 30 is
    // 73.2 to 178.8.
    EXPECT_GE(p1[i].pos.z, camp.origin.z + 0.9f * camp.size);
    EXPECT_LE(p1[i].pos.z, camp.origin.z + 3.1f * camp.size);
  }
  EXPECT_TRUE(same(fire_glow(camp, 3, 2.25f), fire_glow(camp, 3, 2.25f)));
  EXPECT_NE(fire_glow(camp, 3, 2.25f).alpha, fire_glow(camp, 4, 2.25f).alpha);
  // Glow size is 0.95 of the fire size for a campfire (45.6) and 0.8 for a torch (38.4). The torch
  // glow sits 0.38 sizes up, at z 48.24.
  EXPECT_EQ(fire_glow(camp, 3, 2.25f).size, 48.0f * 0.95f);
  EXPECT_EQ(fire_glow(torch, 3, 2.25f).size, 48.0f * 0.8f);
  EXPECT_EQ(fire_glow(torch, 3, 2.25f).pos.z, 30.0f + 0.38f * 48.0f);
}

TEST(FireParts, SparksFadeInThenOutWithTheirAge) {
  Fire camp;
  camp.size = 48;
  camp.kind = FIRE_CAMPFIRE;
  int young = 0;
  int old = 0;
  // 4000 steps of 0.0011 span 4.4 units of clock, so both young and old sparks appear, as the
  // counts at the end require.
  for (int step = 0; step < 4000; ++step) {
    FireMote sparks[6];
    fire_sparks(camp, 1, static_cast<float>(step) * 0.0011f, sparks);
    for (const FireMote& m : sparks) {
      // Green falls from 0.85 by 0.55 over a spark's life: it tells its age.
      const float age = (0.85f - m.color[1]) / 0.55f;
      ASSERT_GE(age, -1e-5f);
      ASSERT_LT(age, 1.0f + 1e-5f);
      // Before an eighth of its life, alpha is the fade-out scaled by 8*age; at age 0.0625 that
      // gives 0.95*0.9375*0.5 ≈ 0.445. At age 0.125 both formulas give 0.83125, so the curve has
      // no jump.
      if (age >= 0.125f) {
        EXPECT_NEAR(m.alpha, 0.95f * (1.0f - age), 1e-5f);
        ++old;
      } else {
        EXPECT_NEAR(m.alpha, 0.95f * (1.0f - age) * 8.0f * age, 1e-5f);
        EXPECT_LE(m.alpha, 0.95f * 8.0f * age + 1e-5f);  // 0 at age 0
        ++young;
      }
    }
  }
  EXPECT_GT(young, 0);
  EXPECT_GT(old, 0);
}

TEST(FiresFromMap, JungleVillageReadsCleanly) {
  // The shipped map must parse and must give at least one fire with no warnings.
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  std::string err;
  ASSERT_TRUE(parse_map(text.str(), &map, &err)) << err;
  std::vector<std::string> warnings;
  const std::vector<Fire> fires = fires_from_map(map, &warnings);
  // The message, and so warnings[0], is evaluated only when the check fails, which is when
  // warnings is non-empty.
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_GT(fires.size(), 0u);
}

}  // namespace
}  // namespace qm::fires_test
