// Map lamps: the reader's warnings and records, the fit into rooms with a
// point trace through the solid brushes, the night's pick into the lamp block
// with fades and flicker, the lights added behind and in front, and the
// lamps of Jungle Village.
#include "presentation/lamps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "sim/collision.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace qm::lamps_test {
namespace {

// Wraps the given keys in a single light entity, parses it as a map, and returns whatever
// lamps_from_map accepts from it, so that each case sees exactly one light.
std::vector<Lamp> read_lamps(const std::string& keys, std::vector<std::string>* warnings) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map("{ \"classname\" \"light\" " + keys + " }", &map, &err)) << err;
  return lamps_from_map(map, warnings);
}

TEST(LampsFromMap, WarningsForRejectedLights) {
  // Every rejected light's warning ends with this shared suffix, after the light's origin and its
  // raw _light value quoted as written.
  const char* no_light = "\": needs an origin and \"r g b value\" (value over 0)";
  struct Case {
    const char* keys;
    std::string warning;
  };
  const Case cases[] = {
      {R"("_light" "255 255 255 200")", std::string(R"(a light at "" with _light "255 255 255 200)") + no_light},
      {R"("origin" "1 2 3" "_light" "255 255 255")", std::string(R"(a light at "1 2 3" with _light "255 255 255)") + no_light},
      {R"("origin" "1 2 3" "_light" "255 255 255 0")", std::string(R"(a light at "1 2 3" with _light "255 255 255 0)") + no_light},
      {R"("origin" "1 2 3" "_light" "255 255 255 -1")", std::string(R"(a light at "1 2 3" with _light "255 255 255 -1)") + no_light},
      {R"("origin" "1 2 3")", std::string(R"(a light at "1 2 3" with _light ")") + no_light},
      // Not finite: a NaN colour would spread through the frame, an infinite
      // value sends the room traces to infinity.
      {R"("origin" "1 2 3" "_light" "nan 255 255 200")", std::string(R"(a light at "1 2 3" with _light "nan 255 255 200)") + no_light},
      {R"("origin" "1 2 3" "_light" "255 255 255 inf")", std::string(R"(a light at "1 2 3" with _light "255 255 255 inf)") + no_light},
      {R"("origin" "1e999 2 3" "_light" "255 255 255 200")", std::string(R"(a light at "1e999 2 3" with _light "255 255 255 200)") + no_light},
      {R"("origin" "1 2 3" "_light" "255 255 255 200" "_flicker" "1.01")", R"(a light at "1 2 3" with _flicker "1.01": not 0..1)"},
      {R"("origin" "1 2 3" "_light" "255 255 255 200" "_flicker" "x" "weather" "rain")", R"(a light at "1 2 3" with _flicker "x": not 0..1)"},
      {R"("origin" "1 2 3" "_light" "255 255 255 200" "weather" "fog")", R"(a light at "1 2 3" with weather "fog": not weather names)"},
  };
  // A rejected light yields no lamp and exactly one warning, so a light with several faults must
  // report only the first one found.
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    EXPECT_TRUE(read_lamps(c.keys, &warnings).empty()) << c.keys;
    ASSERT_EQ(warnings.size(), 1u) << c.keys;
    EXPECT_EQ(warnings[0], c.warning);
  }
}

TEST(LampsFromMap, RecordsOfAcceptedLights) {
  struct Case {
    const char* keys;
    float r, g, b, value, flicker;
    uint8_t weather;
  };
  // Colour channels are divided by 255 and held to 0..1, so 300 becomes 1 and -5 becomes 0.
  // Weather defaults to 15, "rain winter" gives 12, and an empty _flicker reads as 0.
  const Case cases[] = {
      {R"("origin" "1 2 3" "_light" "255 128 0 300")", 1, 128.0f / 255.0f, 0, 300, 0, 15},
      {R"("origin" "1 2 3" "_light" "300 -5 0 300")", 1, 0, 0, 300, 0, 15},
      {R"("origin" "1 2 3" "_light" "255 255 255 50" "weather" "rain winter")", 1, 1, 1, 50, 0, 12},
      {R"("origin" "1 2 3" "_light" "255 255 255 50" "_flicker" "1")", 1, 1, 1, 50, 1, 15},
      {R"("origin" "1 2 3" "_light" "255 255 255 50" "_flicker" "")", 1, 1, 1, 50, 0, 15},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const std::vector<Lamp> lamps = read_lamps(c.keys, &warnings);
    EXPECT_TRUE(warnings.empty()) << c.keys;
    ASSERT_EQ(lamps.size(), 1u) << c.keys;
    const Lamp& l = lamps[0];
    EXPECT_EQ(l.origin.z, 3.0f);
    EXPECT_FLOAT_EQ(l.color[0], c.r) << c.keys;
    EXPECT_FLOAT_EQ(l.color[1], c.g) << c.keys;
    EXPECT_FLOAT_EQ(l.color[2], c.b) << c.keys;
    EXPECT_EQ(l.value, c.value) << c.keys;
    EXPECT_EQ(l.flicker, c.flicker) << c.keys;
    EXPECT_EQ(l.weather, c.weather) << c.keys;
    // With no room fitted yet, every accepted lamp's box spans the whole no-room range.
    EXPECT_EQ(l.room_min.x, -LAMP_NO_ROOM);
    EXPECT_EQ(l.room_max.z, LAMP_NO_ROOM);
  }
}

// Each face is written as three points: three faces through the lo corner and three through the hi
// corner, with the other two points offset by 1 along the face's axes.
std::string box_brush(Vec3 lo, Vec3 hi) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "{\n( %g %g %g ) ( %g %g %g ) ( %g %g %g ) stone/grey 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) stone/grey 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) stone/grey 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) stone/grey 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) stone/grey 0 0 0 1 1\n"
                "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) stone/grey 0 0 0 1 1\n}\n",
                lo.x, lo.y, lo.z, lo.x, lo.y + 1, lo.z, lo.x, lo.y, lo.z + 1,  //
                hi.x, hi.y, hi.z, hi.x, hi.y, hi.z + 1, hi.x, hi.y + 1, hi.z,  //
                lo.x, lo.y, lo.z, lo.x, lo.y, lo.z + 1, lo.x + 1, lo.y, lo.z,  //
                hi.x, hi.y, hi.z, hi.x + 1, hi.y, hi.z, hi.x, hi.y, hi.z + 1,  //
                lo.x, lo.y, lo.z, lo.x + 1, lo.y, lo.z, lo.x, lo.y + 1, lo.z,  //
                hi.x, hi.y, hi.z, hi.x, hi.y + 1, hi.z, hi.x + 1, hi.y, hi.z);
  return text;
}

// A closed room, inside 0..256 x 0..256 x 0..128 with walls 16 thick, a
// pillar at 200..216 on x, and the lights given.
struct Room {
  MapFile map;
  GameWorld world;
};

// The six brushes are a floor (z -16..0), a ceiling (128..144) and four walls 16 thick around
// 0..256 on x and y. A hider start is put inside, and the given light entities follow the
// worldspawn.
Room room_with(const std::string& lights) {
  std::string text = "{ \"classname\" \"worldspawn\"\n";
  text += box_brush({-16, -16, -16}, {272, 272, 0});
  text += box_brush({-16, -16, 128}, {272, 272, 144});
  text += box_brush({-16, -16, 0}, {0, 272, 128});
  text += box_brush({256, -16, 0}, {272, 272, 128});
  text += box_brush({0, -16, 0}, {256, 0, 128});
  text += box_brush({0, 256, 0}, {256, 272, 128});
  text += "}\n{ \"classname\" \"info_player_hider\" \"origin\" \"64 64 40\" }\n" + lights;
  Room r;
  std::string err;
  EXPECT_TRUE(parse_map(text, &r.map, &err)) << err;
  EXPECT_TRUE(build_game_world(r.map, &r.world, &err)) << err;
  return r;
}

// The session's trace: a point through the solid brushes, length x fraction.
LampTrace solid_trace(const CollisionWorld& world) {
  // Captures the world by reference, so the CollisionWorld must outlive the returned trace. A
  // zero-size box gives a point trace. The flag is only ever set, never cleared. The result is the
  // distance covered, for example 400 × 0.25 = 100.
  return [&world](Vec3 from, Vec3 dir, float length, bool* startsolid) {
    const Vec3 to{from.x + dir.x * length, from.y + dir.y * length, from.z + dir.z * length};
    const TraceResult t = trace_box(world, from, to, Vec3{}, CONTENTS_SOLID);
    if (t.startsolid) *startsolid = true;
    return length * t.fraction;
  };
}

TEST(LampsFitRooms, RoomsWallsAndShortReach) {
  // Two lamps of value 100 and 10 sit at the room's centre; the third is at x -8, inside the west
  // wall's -16..0.
  const Room r = room_with(R"({ "classname" "light" "origin" "128 128 64" "_light" "255 255 255 100" }
{ "classname" "light" "origin" "-8 128 64" "_light" "255 255 255 100" }
{ "classname" "light" "origin" "128 128 64" "_light" "255 255 255 10" })");
  std::vector<std::string> warnings;
  std::vector<Lamp> lamps = lamps_from_map(r.map, &warnings);
  ASSERT_EQ(lamps.size(), 3u);
  // The returned 1 is the one lamp that starts inside a wall.
  EXPECT_EQ(lamps_fit_rooms(&lamps, solid_trace(r.world.solid)), 1);

  // Reaching past every wall: the room grown by 4 (less the trace's stop
  // 1/32 short of the wall).
  const Lamp& big = lamps[0];
  // The west wall's face is at 0, and the trace stops 1/32 short, so the bound is -(0.03125 + 4) ≈
  // -4.03, which is within the 0.05 tolerance.
  EXPECT_NEAR(big.room_min.x, -4.0f, 0.05f);
  EXPECT_NEAR(big.room_max.x, 260.0f, 0.05f);
  EXPECT_NEAR(big.room_min.y, -4.0f, 0.05f);
  EXPECT_NEAR(big.room_max.y, 260.0f, 0.05f);
  EXPECT_NEAR(big.room_min.z, -4.0f, 0.05f);
  EXPECT_NEAR(big.room_max.z, 132.0f, 0.05f);
  // A tighter bound from below: 256 - 1/32 + 4 = 259.97.
  EXPECT_GT(big.room_max.x, 259.9f);

  // Inside a wall: counted, no room.
  EXPECT_EQ(lamps[1].room_min.x, -LAMP_NO_ROOM);
  EXPECT_EQ(lamps[1].room_max.z, LAMP_NO_ROOM);

  // A reach of 40 meets no wall: the box ends 44 from the lamp.
  const Lamp& small = lamps[2];
  // Value 10 gives a reach of 40, plus the margin of 4: 128 ± 44 = 84..172, and 64 + 44 = 108
  // stays under the ceiling at 128.
  EXPECT_EQ(small.room_min.x, 128.0f - 44.0f);
  EXPECT_EQ(small.room_max.x, 128.0f + 44.0f);
  EXPECT_EQ(small.room_max.z, 64.0f + 44.0f);
}

TEST(LampsFitRooms, TheMiddleOfFiveTraces) {
  // A fake world: along +x the traces from the sides stop at 10, 20, 30, 40
  // and the one from the lamp at 50; the others run their length.
  std::vector<Lamp> lamps(1);
  lamps[0].value = 100;
  int call = 0;
  // Each of the six directions makes five calls, so k % 5 is the trace's place in its group: the
  // lamp's own trace first, then the four side traces.
  const float along_x[5] = {50, 10, 20, 30, 40};
  const LampTrace trace = [&](Vec3, Vec3 dir, float length, bool*) {
    const int k = call++;
    return dir.x > 0 ? along_x[k % 5] : length;
  };
  EXPECT_EQ(lamps_fit_rooms(&lamps, trace), 0);
  EXPECT_EQ(call, 30);
  // The median of 10, 20, 30, 40, 50 is 30, plus 4. On -x every trace runs its full length of 400
  // (value 100 × 4), giving -404.
  EXPECT_EQ(lamps[0].room_max.x, 34.0f);  // sorted 10 20 30 40 50: index 2
  EXPECT_EQ(lamps[0].room_min.x, -404.0f);

  // Side traces starting in solid are left out: of two the larger.
  call = 0;
  // Along +z, traces 0 and 1 stay clear while 2, 3 and 4 start solid; the remaining directions run
  // their full length.
  const LampTrace two = [&](Vec3, Vec3 dir, float length, bool* solid) {
    const int k = call++ % 5;
    if (dir.z > 0 && k >= 2) *solid = true;
    if (dir.z > 0) return static_cast<float>(10 * (k + 1));
    return length;
  };
  // Resets the lamp so the room fitted in the previous pass can't carry over.
  lamps[0] = Lamp{};
  lamps[0].value = 100;
  EXPECT_EQ(lamps_fit_rooms(&lamps, two), 0);
  EXPECT_EQ(lamps[0].room_max.z, 24.0f);  // 10 and 20 kept: the larger
}

// Slot i gets x = i + 1, so a test can tell whether a slot was left alone, moved or overwritten.
LampFrame filled_frame(int n) {
  LampFrame f;
  for (int i = 0; i < n; ++i) f.position[i][0] = static_cast<float>(i + 1);
  f.count = static_cast<float>(n);
  return f;
}

TEST(LampsPick, NearestWithFades) {
  // Lamp i is at distance 40 - i from the eye at the origin, so the 32 nearest are lamps 8..39 at
  // distances 32 down to 1.
  std::vector<Lamp> lamps(40);
  for (int i = 0; i < 40; ++i) {
    lamps[i].origin = Vec3{static_cast<float>(40 - i), 0, 0};  // lamp 0 farthest
    lamps[i].value = 100;
  }
  LampVars vars;
  vars.count = 32;
  vars.brightness = 2.0f;
  vars.reach = 2.0f;
  vars.fade = 200.0f;
  LampFrame f;
  // Arguments: weather bit 1, night, eye at the origin, and time 0, which leaves flicker out.
  lamps_pick(lamps.data(), lamps.size(), 1, true, Vec3{}, vars, &f, 0.0f);
  ASSERT_EQ(f.count, 32.0f);
  for (int j = 1; j <= 32; ++j) {
    EXPECT_EQ(f.position[j - 1][0], static_cast<float>(j));
    // The radius slot holds value × reach = 100 × 2.
    EXPECT_EQ(f.position[j - 1][3], 200.0f);
    // As the expectations show, slot j's colour is brightness × (33 - j) / fade, where 33 is the
    // distance of the nearest lamp left out. Slot 32 gets 2 × 1/200 = 0.01.
    EXPECT_FLOAT_EQ(f.color[j - 1][0], 2.0f * (33.0f - j) / 200.0f) << j;
    EXPECT_EQ(f.room_max[j - 1][0], LAMP_NO_ROOM);
    EXPECT_EQ(f.color[j - 1][3], 0.0f);
  }
  EXPECT_FLOAT_EQ(f.color[31][1], 2.0f * 0.005f);

  // Exactly 32 found: nothing fades.
  lamps_pick(lamps.data() + 8, 32, 1, true, Vec3{}, vars, &f, 0.0f);
  EXPECT_EQ(f.count, 32.0f);
  EXPECT_EQ(f.color[31][0], 2.0f);

  // Equal distances keep map order; another weather's lamps are not seen.
  std::vector<Lamp> pair(3);
  pair[0].origin = Vec3{0, 5, 0};
  pair[0].value = 1;
  pair[1].origin = Vec3{5, 0, 0};
  pair[1].value = 2;
  pair[2].origin = Vec3{1, 0, 0};
  pair[2].weather = 4;
  lamps_pick(pair.data(), 3, 1, true, Vec3{}, vars, &f, 0.0f);
  ASSERT_EQ(f.count, 2.0f);
  EXPECT_EQ(f.position[0][3], 2.0f);
  EXPECT_EQ(f.position[1][3], 4.0f);

  // By day, or with no lamps wanted: count 0 and nothing else written.
  for (bool night : {false, true}) {
    LampVars none = vars;
    none.count = night ? 0 : 32;
    LampFrame g = filled_frame(5);
    lamps_pick(lamps.data(), lamps.size(), 1, night, Vec3{}, none, &g, 0.0f);
    EXPECT_EQ(g.count, 0.0f);
    EXPECT_EQ(g.position[0][0], 1.0f);
  }
}

TEST(LampsPick, Flicker) {
  // A flicker depth of 0 or below leaves full light.
  EXPECT_EQ(lamp_flicker(0.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_EQ(lamp_flicker(-1.0f, 1.0f, 2.0f), 1.0f);
  float lo = 1.0f;
  // Over 10 seconds in steps of 0.01, the light stays within 0..1 and at some point drops below
  // half.
  for (int i = 0; i < 1000; ++i) {
    const float f = lamp_flicker(1.0f, 0.3f, static_cast<float>(i) * 0.01f);
    EXPECT_GE(f, 0.0f);
    EXPECT_LE(f, 1.0f);
    lo = std::fmin(lo, f);
    EXPECT_EQ(lamp_flicker(5.0f, 0.3f, static_cast<float>(i) * 0.01f), f);  // depth held to 1
  }
  EXPECT_LT(lo, 0.5f);
  Lamp lamp;
  lamp.origin = Vec3{100, 200, 0};
  lamp.flicker = 0.5f;
  LampVars vars;
  vars.brightness = 1.0f;
  LampFrame f;
  lamps_pick(&lamp, 1, 1, true, Vec3{}, vars, &f, 3.0f);
  // With one lamp and brightness 1, the colour is just the flicker, whose phase comes from the
  // origin: 100 × 0.0131 + 200 × 0.0173.
  EXPECT_FLOAT_EQ(f.color[0][0], lamp_flicker(0.5f, 100 * 0.0131f + 200 * 0.0173f, 3.0f));
}

TEST(LampsAdd, BackAndFront) {
  const float rgb[3] = {0.5f, 0.25f, 1.0f};
  struct Back {
    int n, max;
    bool added;
  };
  // A light is added behind only while the count is below max: 28 of 32 and 3 of 4 take it; a full
  // 28 of 28, 32 slots with max 40, and a negative max do not.
  for (const Back& c : {Back{28, 32, true}, Back{28, 28, false}, Back{32, 40, false}, Back{0, -1, false}, Back{3, 4, true}}) {
    LampFrame f = filled_frame(c.n);
    EXPECT_EQ(lamps_add_back(&f, c.max, Vec3{9, 8, 7}, rgb, 64.0f), c.added) << c.n << " " << c.max;
    EXPECT_EQ(f.count, static_cast<float>(c.added ? c.n + 1 : c.n));
    if (!c.added) continue;
    EXPECT_EQ(f.position[c.n][0], 9.0f);
    EXPECT_EQ(f.position[c.n][3], 64.0f);
    EXPECT_EQ(f.color[c.n][2], 1.0f);
    EXPECT_EQ(f.room_min[c.n][1], -LAMP_NO_ROOM);
  }
  struct Front {
    int n, max, count;
  };
  // The new light goes to slot 0 and the others move up one, with the count held to max: 5 → 6, 32
  // of 32 drops the last, and 5 with max 3 keeps 3. Max 0 leaves the frame as it was.
  for (const Front& c : {Front{5, 32, 6}, Front{32, 32, 32}, Front{5, 3, 3}, Front{0, 1, 1}, Front{5, 0, 5}}) {
    LampFrame f = filled_frame(c.n);
    lamps_add_front(&f, c.max, Vec3{9, 8, 7}, rgb, 64.0f);
    EXPECT_EQ(f.count, static_cast<float>(c.count)) << c.n << " " << c.max;
    if (c.max <= 0) continue;
    EXPECT_EQ(f.position[0][0], 9.0f);
    EXPECT_EQ(f.room_max[0][2], LAMP_NO_ROOM);
    // Old slot i - 1 held x = i, so after the shift slot i still reads i.
    for (int i = 1; i < c.count; ++i) EXPECT_EQ(f.position[i][0], static_cast<float>(i)) << i;
  }
}

TEST(LampsFromMap, JungleVillageNights) {
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  GameWorld world;
  std::string err;
  ASSERT_TRUE(parse_map(text.str(), &map, &err)) << err;
  ASSERT_TRUE(build_game_world(map, &world, &err)) << err;
  std::vector<std::string> warnings;
  std::vector<Lamp> lamps = lamps_from_map(map, &warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_GT(lamps.size(), 0u);
  // A return of 0 means no lamp of the shipped map starts inside a wall.
  EXPECT_EQ(lamps_fit_rooms(&lamps, solid_trace(world.solid)), 0);
  ASSERT_FALSE(world.hiders.empty());
  // Each single weather bit lights exactly the lamps carrying that bit, up to the frame's slot
  // count, as seen from the first hider's start.
  for (uint8_t weather : {1, 2, 4, 8}) {
    size_t shining = 0;
    for (const Lamp& l : lamps) shining += (l.weather & weather) != 0;
    LampFrame f;
    lamps_pick(lamps.data(), lamps.size(), weather, true, world.hiders[0].origin, LampVars{}, &f, 0.0f);
    EXPECT_EQ(f.count, static_cast<float>(std::min<size_t>(shining, LAMP_SLOTS))) << int(weather);
  }
}

}  // namespace
}  // namespace qm::lamps_test
