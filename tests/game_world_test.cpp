/*
 * Builds game worlds from map text written by small helpers, and checks what `build_game_world`
 * and the world queries make of them. Each fixture is parsed with `parse_map` first, and a parse
 * failure counts as a broken fixture rather than a refused map. The tests cover refused maps and
 * their exact first error, the worldspawn keys and spawn lists, how brushes are sorted by class
 * and by first-face texture, teleports, soft landings and air currents, and weather switching that
 * moves weather brushes in and out of `solid` and back.
 */
#include "sim/game_world.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "sim/map_file.h"
#include "tests/test_paths.h"

namespace qm::game_world_test {
namespace {

std::string num(float v) {
  std::string s = std::to_string(v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The trailing blank lets points be joined straight into a face line.
std::string pt(float x, float y, float z) { return "( " + num(x) + " " + num(y) + " " + num(z) + " ) "; }

// An axis-aligned box brush; `first` is the texture of its first face.
std::string box(Vec3 lo, Vec3 hi, const char* tex = "rock", const char* first = nullptr) {
  // Each pair of lines is one axis: the low face runs through `lo`, the high face through `hi`.
  // The pair lists its three points in opposite turns, so the two planes face opposite ways. The
  // order is x, then y, then z.
  const float a = lo.x, b = lo.y, c = lo.z, d = hi.x, e = hi.y, f = hi.z;
  // Only the first face may carry a different texture (`first`); every other face takes `tex`. The
  // foliage test depends on this.
  const std::string t = std::string(" ") + tex + " 0 0 0 1 1\n";
  std::string s = "{\n";
  s += pt(a, b, c) + pt(a, b + 1, c) + pt(a, b, c + 1) + (first ? first : tex) + " 0 0 0 1 1\n";
  s += pt(d, e, f) + pt(d, e, f + 1) + pt(d, e + 1, f) + t;
  s += pt(a, b, c) + pt(a, b, c + 1) + pt(a + 1, b, c) + t;
  s += pt(d, e, f) + pt(d + 1, e, f) + pt(d, e, f + 1) + t;
  s += pt(a, b, c) + pt(a + 1, b, c) + pt(a, b + 1, c) + t;
  s += pt(d, e, f) + pt(d, e + 1, f) + pt(d + 1, e, f) + t;
  return s + "}\n";
}

using Keys = std::initializer_list<std::pair<const char*, const char*>>;

// Every key is written, even one with an empty value. The worldspawn cases use this to show that
// an empty value acts like a missing key.
std::string entity(Keys keys, const std::string& brushes = "") {
  std::string s = "{\n";
  for (const auto& [k, v] : keys) s += std::string("\"") + k + "\" \"" + v + "\"\n";
  return s + brushes + "}\n";
}

// A 512 by 512 slab, 16 deep, with its top at z = 0. START stands 40 above it, so a box traced
// down from above lands on the floor.
const std::string FLOOR = entity({{"classname", "worldspawn"}}, box({-256, -256, -16}, {256, 256, 0}));
const std::string START = entity({{"classname", "info_player_start"}, {"origin", "0 0 40"}, {"angle", "90"}});

// Only build failures come back through `err`. A fixture that does not parse is reported as a test
// failure here, so the two cannot be confused.
bool build(const std::string& text, GameWorld* world, std::string* err) {
  MapFile map;
  std::string parse_err;
  if (!parse_map(text, &map, &parse_err)) {
    ADD_FAILURE() << "fixture does not parse: " << parse_err;
    return false;
  }
  return build_game_world(map, world, err);
}

// EXPECT rather than ASSERT: the world is returned even when the build fails, and the caller's own
// checks then fail too.
GameWorld built(const std::string& text) {
  GameWorld world;
  std::string err;
  EXPECT_TRUE(build(text, &world, &err)) << err;
  return world;
}

// Expected error texts are matched whole, so each must match the build's message byte for byte.
const std::string MAP06 =
    "QM-MAP-06 worldspawn: `night` is \"0\" or \"1\", and `weather` lists real weathers (summer wind winter "
    "rain), summer among them (the rotation's odd rounds are sunny)";

// `i` counts entities in file order from 0. With FLOOR (0) + START (1) + a bad current, the
// current is entity 2, so the message reads map03(2).
std::string map03(int i) {
  return "QM-MAP-03 info_air_current (entity " + std::to_string(i) +
         "): needs points \"x y z x y z ...\" (two or more, apart), a radius, and any weather key to name "
         "weathers (summer wind winter rain)";
}

// `code` differs by class: func_wall and func_water report QM-MAP-05, func_soft_landing QM-MAP-04.
std::string bad_weather(const char* code, const char* cls, int i) {
  return std::string(code) + " " + cls + " (entity " + std::to_string(i) +
         "): its weather key names a weather that doesn't exist (summer wind winter rain)";
}

// Each case must fail with exactly one message, and must leave the output world untouched.
TEST(GameWorldBuild, RefusesBadMapsWithTheFirstFault) {
  const std::string air_ok =
      entity({{"classname", "info_air_current"}, {"points", "0 0 0 100 0 0"}, {"radius", "32"}});
  struct Case {
    const char* name;
    std::string text;
    std::string err;
  };
  // The accepted weather words are summer, wind, winter and rain; "snow" also passes elsewhere.
  // "fog", "storm", "hail", "Rain" and all-blank values are refused.
  const Case cases[] = {
      {"no spawn at all", FLOOR + entity({{"classname", "info_player_seeker"}}), "map has no info_player_start"},
      {"empty map", "", "map has no info_player_start"},
      {"weather without summer", entity({{"classname", "worldspawn"}, {"weather", "wind rain"}}) + START, MAP06},
      {"weather word unknown", entity({{"classname", "worldspawn"}, {"weather", "summer fog"}}) + START, MAP06},
      {"night not 0 or 1", entity({{"classname", "worldspawn"}, {"night", "yes"}}) + START, MAP06},
      {"night with a blank", entity({{"classname", "worldspawn"}, {"night", "1 "}}) + START, MAP06},
      {"wall weather", FLOOR + START + entity({{"classname", "func_wall"}, {"weather", "storm"}}),
       bad_weather("QM-MAP-05", "func_wall", 2)},
      {"water weather of blanks", FLOOR + entity({{"classname", "func_water"}, {"weather", "  "}}) + START,
       bad_weather("QM-MAP-05", "func_water", 1)},
      {"soft landing weather", FLOOR + START + entity({{"classname", "func_soft_landing"}, {"weather", "Rain"}}),
       bad_weather("QM-MAP-04", "func_soft_landing", 2)},
      {"air current without radius",
       FLOOR + START + entity({{"classname", "info_air_current"}, {"points", "0 0 0 100 0 0"}}), map03(2)},
      {"air current radius 0",
       FLOOR + START + air_ok +
           entity({{"classname", "info_air_current"}, {"points", "0 0 0 1 0 0"}, {"radius", "0"}}),
       map03(3)},
      {"air current one point",
       FLOOR + entity({{"classname", "info_air_current"}, {"points", "0 0 0"}, {"radius", "8"}}) + START,
       map03(1)},
      {"air current points too close",
       FLOOR + entity({{"classname", "info_air_current"}, {"points", "0 0 0 0 0 0.001"}, {"radius", "8"}}) + START,
       map03(1)},
      {"air current stray number",
       FLOOR + entity({{"classname", "info_air_current"}, {"points", "0 0 0 9 0 0 1"}, {"radius", "8"}}) + START,
       map03(1)},
      {"air current weather",
       FLOOR +
           entity({{"classname", "info_air_current"},
                   {"points", "0 0 0 9 0 0"},
                   {"radius", "8"},
                   {"weather", "snow hail"}}) +
           START,
       map03(1)},
      // The first faulty entity in file order decides, even before the spawn check.
      {"first fault wins",
       FLOOR + entity({{"classname", "func_soft_landing"}, {"weather", "x"}}) +
           entity({{"classname", "worldspawn"}, {"night", "2"}}),
       bad_weather("QM-MAP-04", "func_soft_landing", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWorld world;
    world.night = 7;  // a marker: failure must leave the output alone
    std::string err;
    EXPECT_FALSE(build(c.text, &world, &err));
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(world.night, 7);
    // A refused map adds no starts, so a failed build never leaves a half-filled world.
    EXPECT_TRUE(world.starts.empty());
    MapFile map;
    // Parsing must succeed, so the build alone is what refuses the map. The second build passes a
    // null error pointer, which must still just return false.
    ASSERT_TRUE(parse_map(c.text, &map, &err));
    EXPECT_FALSE(build_game_world(map, &world, nullptr));
  }
}

// With no worldspawn keys, `night` is 0 and `weathers` is 255, which allows every weather. Both
// `solid` and `leaves` start in summer, bit 1.
TEST(GameWorldBuild, SmallestMap) {
  GameWorld w = built(FLOOR + START);
  EXPECT_EQ(w.night, 0);
  EXPECT_EQ(w.weathers, 255);
  EXPECT_EQ(w.solid.weathers, 1);
  EXPECT_EQ(w.leaves.weathers, 1);
  EXPECT_EQ(w.base_brushes, 1u);
  EXPECT_EQ(w.solid.brushes.size(), 1u);
  EXPECT_EQ(w.solid.grid.brush_count, 1u);
  EXPECT_TRUE(w.weather_solids.empty());
  EXPECT_TRUE(w.active_weather_solids.empty());
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].origin.z, 40.0f);
  EXPECT_EQ(w.starts[0].angle, 90.0f);
  // z = -8 lies inside the floor slab (-16 to 0).
  EXPECT_EQ(point_contents(w.solid, Vec3{0, 0, -8}), CONTENTS_SOLID);
  // A box 16 wide and 36 high, dropped from 100 to -100, must stop on the floor before its end.
  TraceResult tr = trace_box(w.solid, Vec3{0, 0, 100}, Vec3{0, 0, -100}, Vec3{16, 16, 36}, CONTENTS_SOLID);
  EXPECT_LT(tr.fraction, 1.0f);
}

TEST(GameWorldBuild, WorldspawnKeysAndSpawns) {
  struct Case {
    const char* night;
    const char* weather;
    uint8_t want_night;
    uint8_t want_weathers;
  };
  // The bits come from these cases: summer 1, wind 2, winter 4, rain 8. "snow" adds 4, so "summer
  // snow" gives 5. An empty value gives 255 (every weather). Extra blanks around the words are
  // ignored.
  const Case cases[] = {
      {"", "", 0, 255},
      {"0", "summer", 0, 1},
      {"1", "", 1, 255},
      {"1", "summer snow", 1, 5},
      {"0", " rain  summer wind winter ", 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.night) + "/" + c.weather);
    GameWorld w = built(entity({{"classname", "worldspawn"}, {"night", c.night}, {"weather", c.weather}}) + START);
    EXPECT_EQ(w.night, c.want_night);
    EXPECT_EQ(w.weathers, c.want_weathers);
    EXPECT_EQ(w.solid.weathers, 1);  // every map starts in summer
  }
  // A later worldspawn overwrites both.
  GameWorld later = built(entity({{"classname", "worldspawn"}, {"night", "1"}, {"weather", "summer rain"}}) +
                          START + entity({{"classname", "worldspawn"}}));
  // A worldspawn without keys resets both fields to their defaults, so the last worldspawn in the
  // file decides both.
  EXPECT_EQ(later.night, 0);
  EXPECT_EQ(later.weathers, 255);

  // Only hiders: the first hider becomes the start. Unreadable origins and
  // angles fall back to zero.
  GameWorld h = built(FLOOR + entity({{"classname", "info_player_seeker"}, {"origin", "5 5 5"}}) +
                      entity({{"classname", "info_player_hider"}, {"origin", "1 2 3"}, {"angle", "45"}}) +
                      entity({{"classname", "info_player_hider"}, {"origin", "x"}, {"angle", "east"}}));
  // With no info_player_start, the first hider becomes the only start. Seekers are never used as
  // starts.
  ASSERT_EQ(h.starts.size(), 1u);
  EXPECT_EQ(h.starts[0].origin.y, 2.0f);
  EXPECT_EQ(h.starts[0].angle, 45.0f);
  ASSERT_EQ(h.hiders.size(), 2u);
  // An origin of "x" and an angle of "east" both read as 0, and the entity is still kept.
  EXPECT_EQ(h.hiders[1].origin.x, 0.0f);
  EXPECT_EQ(h.hiders[1].angle, 0.0f);
  ASSERT_EQ(h.seekers.size(), 1u);
  EXPECT_EQ(h.seekers[0].origin.z, 5.0f);
  // Class names are matched byte for byte.
  std::string err;
  GameWorld x;
  // "Info_Player_Start" is not a start, so the map has none and is refused.
  EXPECT_FALSE(build(FLOOR + entity({{"classname", "Info_Player_Start"}}), &x, &err));
}

// Entity indices: ladder 0, FLOOR 1, water 2, START 3, wall 4, door 5, illusionary 6.
TEST(GameWorldBuild, BrushesByClassInEntityOrder) {
  const std::string text =
      entity({{"classname", "func_ladder"}, {"weather", "rain"}}, box({0, 0, 0}, {8, 8, 128})) + FLOOR +
      entity({{"classname", "func_water"}}, box({-64, -64, 0}, {0, 0, 32}) + box({100, 100, 0}, {120, 120, 32})) +
      START + entity({{"classname", "func_wall"}}, box({200, 0, 0}, {216, 16, 64})) +
      entity({{"classname", "func_door"}}, box({-200, 0, 0}, {-190, 16, 64})) +
      entity({{"classname", "func_illusionary"}},
             box({50, 50, 50}, {60, 60, 60}, "rock", "dev/leaves") +
                 box({70, 70, 50}, {80, 80, 60}, "dev/leaves", "bark") +
                 box({90, 90, 50}, {99, 99, 60}, "dev/leaves_old", "dev/leaves_old"));
  GameWorld w = built(text);
  // Five brushes: the ladder, the floor, two water brushes and the wall. The door adds none, and
  // the ladder's `weather` key does not keep it out of the summer list.
  ASSERT_EQ(w.solid.brushes.size(), 5u);
  const uint32_t contents[] = {CONTENTS_LADDER, CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_WATER, CONTENTS_SOLID};
  const int32_t entities[] = {0, 1, 2, 2, 4};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(w.solid.brushes[i].contents, contents[i]) << i;
    EXPECT_EQ(w.solid.brushes[i].entity, entities[i]) << i;
  }
  // The floor's top and the water's bottom meet at z = 0, so both contents bits are reported
  // together.
  EXPECT_EQ(point_contents(w.solid, Vec3{-32, -32, 0}),
            CONTENTS_SOLID | CONTENTS_WATER);  // the water's bottom face
  // Only the brush whose first face is the leaves texture is foliage.
  ASSERT_EQ(w.leaves.brushes.size(), 1u);
  EXPECT_EQ(w.leaves.brushes[0].entity, 6);
  EXPECT_EQ(w.leaves.brushes[0].contents, CONTENTS_SOLID);
  EXPECT_EQ(w.leaves.grid.brush_count, 1u);
  EXPECT_EQ(point_contents(w.leaves, Vec3{55, 55, 55}), CONTENTS_SOLID);
  // The foliage brush lives only in `leaves`, so the solid world sees nothing at its centre.
  EXPECT_EQ(point_contents(w.solid, Vec3{55, 55, 55}), 0u);
}

TEST(GameWorldBuild, TeleportsSoftLandingsAndAirCurrents) {
  const std::string text =
      FLOOR + START +
      entity({{"classname", "trigger_teleport"}, {"target", "roof"}, {"message", "Up you go"}},
             box({0, 0, 0}, {16, 16, 16}) + box({32, 0, 0}, {48, 16, 16})) +
      entity({{"classname", "info_teleport_destination"},
              {"targetname", "roof"},
              {"origin", "1 2 300"},
              {"angle", "180"},
              {"message", "first"}}) +
      entity({{"classname", "info_teleport_destination"}, {"targetname", "roof"}, {"message", "second"}}) +
      entity({{"classname", "func_soft_landing"}, {"weather", "rain"}}, box({-100, -100, 0}, {-50, -50, 50})) +
      entity({{"classname", "func_soft_landing"}}, box({100, 100, 0}, {150, 150, 50})) +
      entity({{"classname", "info_air_current"},
              {"points", "0 0 100 200 0 100"},
              {"radius", "40"},
              {"density", "20"},
              {"weather", "wind"}}) +
      entity({{"classname", "info_air_current"},
              {"points", "200 0 100 400 0 100"},
              {"radius", "40"},
              {"density", "0.1"}});
  // Entity indices: FLOOR 0, START 1, trigger 2, destinations 3 and 4, soft landings 5 and 6, air
  // currents 7 and 8.
  GameWorld w = built(text);
  ASSERT_EQ(w.teleports.size(), 2u);
  // Each brush of the trigger entity becomes its own teleport, and every one shares the entity's
  // target and message. Its brush has no contents.
  for (const TeleportTrigger& t : w.teleports) {
    EXPECT_EQ(t.target, "roof");
    EXPECT_EQ(t.message, "Up you go");
    EXPECT_EQ(t.brush.contents, 0u);
    EXPECT_EQ(t.brush.entity, 2);
  }
  EXPECT_EQ(w.teleports[1].brush.mins.x, 32.0f);
  EXPECT_EQ(w.solid.brushes.size(), 1u);  // triggers and soft landings block nothing

  // With two destinations named "roof", the first in file order is returned.
  const TeleportDestination* d = find_destination(w, "roof");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->message, "first");
  EXPECT_EQ(d->origin.z, 300.0f);
  EXPECT_EQ(d->angle, 180.0f);
  // A destination with no origin sits at 0.
  EXPECT_EQ(w.destinations[1].origin.z, 0.0f);
  // Names are matched case for case, and an empty name never matches, not even a destination
  // without a `targetname`.
  EXPECT_EQ(find_destination(w, "Roof"), nullptr);
  EXPECT_EQ(find_destination(w, ""), nullptr);

  ASSERT_EQ(w.solid.soft_landings.size(), 2u);
  // "rain" is bit 8; a landing with no weather key gets 255.
  EXPECT_EQ(w.solid.soft_landings[0].weathers, 8);
  EXPECT_EQ(w.solid.soft_landings[1].weathers, 255);
  EXPECT_EQ(w.solid.soft_landings[0].brush.entity, 5);
  // The world starts in summer, so the rain-only landing does nothing until rain is set.
  EXPECT_FALSE(soft_landing_at(w.solid, Vec3{-75, -75, 25}));
  EXPECT_TRUE(soft_landing_at(w.solid, Vec3{125, 125, 25}));
  set_world_weather(w, WEATHER_RAIN);
  EXPECT_TRUE(soft_landing_at(w.solid, Vec3{-75, -75, 25}));

  ASSERT_EQ(w.solid.air_currents.size(), 2u);
  const AirCurrent& a = w.solid.air_currents[0];
  const AirCurrent& b = w.solid.air_currents[1];
  EXPECT_EQ(a.radius, 40.0f);
  // A density of 20 comes back as 8, and 0.1 as 0.25, so the build holds density between those two
  // ends.
  EXPECT_EQ(a.density, 8.0f);
  EXPECT_EQ(a.weathers, 2);
  EXPECT_EQ(b.density, 0.25f);
  EXPECT_EQ(b.weathers, 255);
  // The first current flows straight on into the second: they were joined.
  EXPECT_EQ(a.joined_out, 1);
  EXPECT_EQ(b.joined_in, 1);
  EXPECT_TRUE(w.leaves.air_currents.empty());
  EXPECT_TRUE(w.leaves.soft_landings.empty());
}

TEST(GameWorldWeather, SwitchingSwapsWeatherBrushes) {
  const std::string text =
      FLOOR + START +
      entity({{"classname", "func_wall"}, {"weather", "winter"}},
             box({0, 0, 0}, {16, 16, 64}) + box({32, 0, 0}, {48, 16, 64})) +
      entity({{"classname", "func_water"}, {"weather", "rain snow"}}, box({-64, -64, 0}, {-32, -32, 32})) +
      entity({{"classname", "func_wall"}}, box({100, 100, 0}, {116, 116, 64}));
  // Entity indices: FLOOR 0, START 1, winter walls 2, water 3, plain wall 4. The base is the floor
  // and the plain wall.
  GameWorld w = built(text);
  ASSERT_EQ(w.base_brushes, 2u);
  ASSERT_EQ(w.weather_solids.size(), 3u);
  EXPECT_EQ(w.weather_solids[0].weathers, 4);
  // "rain snow" gives 8 | 4 = 12, so the water is active in both winter and rain.
  EXPECT_EQ(w.weather_solids[2].weathers, 12);
  EXPECT_EQ(w.weather_solids[2].brush.contents, CONTENTS_WATER);
  EXPECT_EQ(w.weather_solids[2].brush.entity, 3);
  EXPECT_EQ(w.solid.brushes.size(), 2u);  // summer: none of them
  EXPECT_EQ(point_contents(w.solid, Vec3{8, 8, 32}), 0u);

  // Kept so the test can later show that switching never reallocated the brush list.
  const CollisionBrush* storage = w.solid.brushes.data();
  const Vec3 half{4, 4, 4};
  // A mask of 4 (winter) turns on every weather solid, since all three carry bit 4. They are
  // appended after the base in `weather_solids` order, so brushes[3] is the second winter wall.
  set_world_weathers(w, 4);
  ASSERT_EQ(w.solid.brushes.size(), 5u);
  EXPECT_EQ(w.solid.weathers, 4);
  EXPECT_EQ((w.active_weather_solids), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(w.solid.brushes[3].mins.x, 32.0f);
  EXPECT_EQ(point_contents(w.solid, Vec3{8, 8, 32}), CONTENTS_SOLID);
  EXPECT_EQ(point_contents(w.solid, Vec3{-48, -48, 16}), CONTENTS_WATER);
  EXPECT_TRUE(box_touches(w.solid, CONTENTS_SOLID, Vec3{40, 8, 32}, half));
  // The ray enters the first winter wall (x from 0 to 16) at x = -4, so the hit names entity 2.
  TraceResult tr = trace_box(w.solid, Vec3{-40, 8, 32}, Vec3{40, 8, 32}, half, CONTENTS_SOLID);
  EXPECT_LT(tr.fraction, 1.0f);
  EXPECT_EQ(tr.entity, 2);

  // Rain is bit 8, so only the water (12) stays in. The two winter walls go back to
  // `weather_solids`.
  set_world_weather(w, WEATHER_RAIN);
  ASSERT_EQ(w.solid.brushes.size(), 3u);
  EXPECT_EQ((w.active_weather_solids), (std::vector<uint32_t>{2}));
  EXPECT_EQ(point_contents(w.solid, Vec3{8, 8, 32}), 0u);
  EXPECT_EQ(point_contents(w.solid, Vec3{-48, -48, 16}), CONTENTS_WATER);
  EXPECT_TRUE(w.weather_solids[2].brush.planes.empty());  // lent to the world
  EXPECT_FALSE(w.weather_solids[0].brush.planes.empty());

  // Summer alone returns every weather brush. Each one gets its planes back, so later switches can
  // lend them again.
  set_world_weathers(w, 1);
  EXPECT_EQ(w.solid.brushes.size(), w.base_brushes);
  EXPECT_TRUE(w.active_weather_solids.empty());
  EXPECT_EQ(point_contents(w.solid, Vec3{-48, -48, 16}), 0u);
  EXPECT_FALSE(trace_box(w.solid, Vec3{-40, 8, 32}, Vec3{40, 8, 32}, half, CONTENTS_SOLID).fraction < 1.0f);
  for (const GameWorld::WeatherSolid& ws : w.weather_solids) EXPECT_FALSE(ws.brush.planes.empty());
  // Room for every weather brush was made up front.
  EXPECT_EQ(w.solid.brushes.data(), storage);

  // Switching in a copy leaves the original alone.
  GameWorld copy = w;
  set_world_weathers(copy, 255);
  EXPECT_EQ(copy.solid.brushes.size(), 5u);
  EXPECT_EQ(w.solid.brushes.size(), 2u);
  EXPECT_FALSE(w.weather_solids[0].brush.planes.empty());
}

// A whole small map as the game would load it, through the parser.
TEST(GameWorldBuild, YardMap) {
  // The yard map is read from the source tree's corpus, so it passes through the same parser as
  // the game's maps.
  std::ifstream in(test_source_dir() + "/tests/corpus/game_world/yard.map");
  std::stringstream text;
  text << in.rdbuf();
  GameWorld w = built(text.str());
  EXPECT_EQ(w.night, 1);
  EXPECT_EQ(w.weathers, 1 | 4 | 8);
  EXPECT_EQ(w.base_brushes, 4u);  // three worldspawn brushes and the ladder
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].origin.x, -400.0f);
  ASSERT_EQ(w.seekers.size(), 1u);
  EXPECT_EQ(w.seekers[0].angle, 180.0f);
  ASSERT_EQ(w.teleports.size(), 1u);
  const TeleportDestination* roof = find_destination(w, w.teleports[0].target);
  ASSERT_NE(roof, nullptr);
  EXPECT_EQ(roof->origin.z, 300.0f);
  // The trigger brush is found from the player-sized box at a point inside it, not from the
  // world's contents.
  EXPECT_TRUE(box_touches_brush(w.teleports[0].brush, Vec3{-280, 220, 36}, Vec3{16, 16, 36}));
  ASSERT_EQ(w.solid.air_currents.size(), 1u);
  EXPECT_EQ(w.solid.air_currents[0].weathers, 3);
  EXPECT_EQ(w.solid.air_currents[0].density, 2.0f);
  EXPECT_TRUE(soft_landing_at(w.solid, Vec3{-150, -150, 8}));
  EXPECT_EQ(w.leaves.brushes.size(), 1u);
  EXPECT_EQ(point_contents(w.solid, Vec3{-478, 0, 100}), CONTENTS_LADDER);

  const Vec3 wall{0, 0, 48};
  const Vec3 pond{192, 192, 12};
  struct Step { Weather weather; uint32_t wall; uint32_t pond; };
  // Winter returns at the end to show that brushes given back in summer can be lent out again.
  const Step steps[] = {{WEATHER_WINTER, CONTENTS_SOLID, 0},
                        {WEATHER_RAIN, 0, CONTENTS_WATER},
                        {WEATHER_SUMMER, 0, 0},
                        {WEATHER_WINTER, CONTENTS_SOLID, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(weather_name(s.weather));
    set_world_weather(w, s.weather);
    EXPECT_EQ(point_contents(w.solid, wall), s.wall);
    EXPECT_EQ(point_contents(w.solid, pond), s.pond);
    // In this map each active weather adds exactly one brush at these two points. Summer adds
    // none.
    EXPECT_EQ(w.solid.brushes.size(), w.base_brushes + ((s.wall | s.pond) != 0 ? 1u : 0u));
  }
}

}  // namespace
}  // namespace qm::game_world_test
