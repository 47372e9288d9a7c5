// The map probe over small authored maps: what it keeps of a map, the rays,
// zones and location lines it answers, and the places it reads back.
#include "session/map_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "sim/map_file.h"
#include "tests/brush_fixtures.h"
#include "tests/test_paths.h"

namespace qm::map_probe_test {
namespace {

// Reads a map from tests/maps under the source directory. Binary mode keeps \r\n unchanged for the
// parser. A parse failure is recorded on the calling test, and whatever was parsed is still
// returned.
MapFile load_map(const std::string& name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text.str(), &map, &err)) << name << ": " << err;
  return map;
}

// Built once, on first use, by a function-local static. Every test that calls this shares the same
// probe and only reads it.
const MapProbe& zones_probe() {
  static const MapProbe probe = [] {
    MapProbe p;
    map_probe_build(load_map("probe_zones.map"), &p);
    return p;
  }();
  return probe;
}

TEST(MapProbeBuild, KeepsVisibleBrushesAndZoneBoxes) {
  const MapProbe& probe = zones_probe();
  // Floor, east wall, the mixed brush, the block, the west wall and the
  // func_wall; not the tool-only brush, the tool-only trigger nor any zone.
  ASSERT_EQ(probe.brushes.size(), 6u);
  // Textures are listed in order of first use. face_textures holds indices into this list.
  const std::vector<std::string> textures = {"rock", "brick", "dev/ladder", "wood", "stone", "plank"};
  EXPECT_EQ(probe.textures, textures);

  const ProbeBrush& wall = probe.brushes[1];
  ASSERT_EQ(wall.planes.size(), 6u);
  // The east wall's first face is brick (index 1) and its other five are rock (index 0).
  EXPECT_EQ(wall.face_textures, (std::vector<int32_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(wall.mins.x, 256.0f);
  EXPECT_FLOAT_EQ(wall.maxs.z, 128.0f);
  // The mixed brush has one wood face (index 3) among tool faces (index 2): tool faces stay on a
  // brush that also has a visible one.
  EXPECT_EQ(probe.brushes[2].face_textures, (std::vector<int32_t>{2, 2, 3, 2, 2, 2}));

  // One box per zone brush, the two-brush Yard giving two.
  ASSERT_EQ(probe.zones.size(), 7u);
  // Zones keep map order. The fifth has no name, and Yard's two brushes give two boxes with the
  // same name.
  const char* names[] = {"Lobby", "Hall", "Cellar A", "Cellar B", "", "Yard", "Yard"};
  for (size_t i = 0; i < probe.zones.size(); ++i) EXPECT_EQ(probe.zones[i].name, names[i]) << i;
  // Hall is 256 by 256 by 128 units, 8388608 cubic units, which is what the smallest-zone choice
  // compares.
  EXPECT_FLOAT_EQ(probe.zones[1].volume, 256.0f * 256.0f * 128.0f);
  EXPECT_FLOAT_EQ(probe.zones[6].mins.y, 200.0f);
}

TEST(MapProbeBuild, BrushesWithoutFacesOrVolumeAreLeftOut) {
  MapFile map = load_map("probe_zones.map");
  MapBrush empty;
  // Its +x face stands west of its -x face: the brush encloses nothing.
  const MapBrush inside_out = test::box_map_brush(Vec3{0, 0, 0}, Vec3{-10, 10, 10});
  // An empty brush and an inside-out one are added to the world entity, and another inside-out one
  // to the Lobby zone. Neither list grows, so brushes without faces or volume are dropped from
  // both.
  map.entities[0].brushes.push_back(empty);
  map.entities[0].brushes.push_back(inside_out);
  map.entities[4].brushes.push_back(inside_out);  // the Lobby zone
  MapProbe probe;
  map_probe_build(map, &probe);
  EXPECT_EQ(probe.brushes.size(), 6u);
  EXPECT_EQ(probe.zones.size(), 7u);
}

TEST(MapProbeBuild, MoveHandsOverAndEmptiesTheSource) {
  MapProbe a;
  map_probe_build(load_map("probe_zones.map"), &a);
  MapProbe b;
  map_probe_build(load_map("camera_room.map"), &b);
  const ProbeBrush* first = a.brushes.data();
  // Move assignment passes the vector's buffer on (same data pointer) and leaves every list of the
  // source empty.
  b = std::move(a);
  EXPECT_EQ(b.brushes.size(), 6u);
  EXPECT_EQ(b.brushes.data(), first);
  EXPECT_EQ(b.zones.size(), 7u);
  EXPECT_TRUE(a.brushes.empty());
  EXPECT_TRUE(a.textures.empty());
  EXPECT_TRUE(a.zones.empty());

  // Building over a probe replaces all of it.
  map_probe_build(load_map("camera_room.map"), &b);
  // camera_room.map has four brushes and no zones. Nothing from the earlier probe_zones build is
  // left.
  EXPECT_EQ(b.brushes.size(), 4u);
  EXPECT_TRUE(b.zones.empty());

  MapProbe c(std::move(b));
  EXPECT_EQ(c.brushes.size(), 4u);
  EXPECT_TRUE(b.brushes.empty());
  EXPECT_TRUE(b.textures.empty());
}

TEST(MapProbeRay, NearestVisibleFace) {
  struct Case {
    const char* what;
    Vec3 start;
    Vec3 dir;
    float max_dist;
    bool hit;
    float distance;
    const char* texture;
  };
  // Distance is measured in lengths of dir: from z = 50 going (0,0,-2), the floor at z = 0 is 25
  // steps away. A miss reports max_dist as the distance, with no texture.
  const Case cases[] = {
      {"down onto the floor", {0, 0, 50}, {0, 0, -1}, 8192, true, 50, "rock"},
      {"distance counts lengths of dir", {0, 0, 50}, {0, 0, -2}, 8192, true, 25, "rock"},
      {"floor beyond the reach", {0, 0, 50}, {0, 0, -1}, 40, false, 40, nullptr},
      {"a tool-only brush is not there", {0, 0, 32}, {1, 0, 0}, 8192, true, 256, "brick"},
      {"a tool face of a mixed brush", {0, 116, 32}, {1, 0, 0}, 8192, true, 100, "dev/ladder"},
      {"the mixed brush's own face", {108, 0, 32}, {0, 1, 0}, 8192, true, 100, "wood"},
      {"from inside a block to the wall beyond", {-168, 0, 32}, {-1, 0, 0}, 8192, true, 344, "rock"},
      {"parallel to a face and outside it", {0, -300, 8}, {1, 0, 0}, 8192, false, 8192, nullptr},
      {"up into the sky", {0, 0, 50}, {0, 0, 1}, 8192, false, 8192, nullptr},
      {"a zero direction", {0, 0, 50}, {0, 0, 0}, 8192, false, 8192, nullptr},
      {"starting on a face going in", {256, 0, 32}, {1, 0, 0}, 8192, true, 0, "brick"},
  };
  for (const Case& c : cases) {
    // Every case uses the shared probe, so a ray that hits from inside a brush's own volume must
    // report the far wall and not that brush.
    const ProbeHit hit = map_probe_ray(zones_probe(), c.start, c.dir, c.max_dist);
    EXPECT_EQ(hit.hit, c.hit) << c.what;
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.what;
    // On a miss the point is left at zero, not at the reach limit.
    if (c.texture == nullptr) {
      EXPECT_EQ(hit.texture, nullptr) << c.what;
      EXPECT_EQ(hit.point.x, 0.0f) << c.what;
      EXPECT_EQ(hit.point.z, 0.0f) << c.what;
    } else {
      ASSERT_NE(hit.texture, nullptr) << c.what;
      EXPECT_EQ(*hit.texture, c.texture) << c.what;
      EXPECT_NEAR(hit.point.x, c.start.x + c.dir.x * c.distance, 1e-3f) << c.what;
      EXPECT_NEAR(hit.point.y, c.start.y + c.dir.y * c.distance, 1e-3f) << c.what;
      EXPECT_NEAR(hit.point.z, c.start.z + c.dir.z * c.distance, 1e-3f) << c.what;
    }
  }
}

TEST(MapProbeZone, SmallestHoldingZoneFirstOnTies) {
  struct Case {
    const char* what;
    Vec3 point;
    const char* zone;  // null: none
  };
  // Points on a zone's face or corner count as inside it, while 256.01 falls outside Hall. Among
  // holding zones the smallest volume wins, and for equal volumes the earlier one wins.
  const Case cases[] = {
      {"only the big zone", {-100, -100, 10}, "Lobby"},
      {"nested: the smaller", {100, 0, 10}, "Hall"},
      {"on the inner zone's face", {256, 0, 10}, "Hall"},
      {"on the inner zone's corner", {0, -128, 0}, "Hall"},
      {"just outside the inner zone", {256.01f, 0, 10}, "Lobby"},
      {"equal volumes: the earlier", {-320, 280, 10}, "Cellar A"},
      {"only the later of the two", {-260, 340, 10}, "Cellar B"},
      {"a zone without a name", {420, 420, 10}, ""},
      {"second brush of one zone", {650, 250, 50}, "Yard"},
      {"outside every zone", {0, 0, 300}, nullptr},
      {"between the Yard's boxes", {650, 150, 50}, nullptr},
  };
  for (const Case& c : cases) {
    const ProbeZone* zone = map_probe_zone(zones_probe(), c.point);
    if (c.zone == nullptr) {
      EXPECT_EQ(zone, nullptr) << c.what;
    } else {
      ASSERT_NE(zone, nullptr) << c.what;
      EXPECT_EQ(zone->name, c.zone) << c.what;
    }
  }
  // A NaN coordinate makes every box comparison false, so no zone holds the point.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(map_probe_zone(zones_probe(), Vec3{nan, 0, 10}), nullptr);
}

TEST(MapProbeDescribe, LocationLines) {
  MapProbe plain;
  map_probe_build(load_map("camera_room.map"), &plain);
  // first is what the first formatting step writes: map name, own zone, position and view angles.
  // aim is the second step, naming the zone one unit past the hit point and the texture that was
  // hit.
  const std::string first = "yard | me Hall (100 0 36) look 0 0";
  const std::string aim = " | aim Lobby (256 0 53) brick";
  const std::string full = first + aim;
  struct Case {
    const char* what;
    const MapProbe* probe;
    Vec3 position;
    Vec3 eye;
    float pitch;
    float yaw;
    size_t size;
    std::string line;
    size_t count;  // of the last formatting step
  };
  // count is the length of the last step that ran, not of the whole line. " | aim sky" is 10
  // characters, and " | aim Lobby (0 0 0) rock" is 7 + 5 + 8 + 5 = 25.
  const Case cases[] = {
      {"aim at a wall, one unit past it another zone", &zones_probe(), {100, 0, 36}, {100, 0, 53}, 0, 0, 512, full,
       aim.size()},
      {"aim at the sky", &zones_probe(), {-100, -100, 36}, {-100, -100, 53}, -90, 0, 512,
       "yard | me Lobby (-100 -100 36) look -90 0 | aim sky", 10},
      {"standing outside every zone", &zones_probe(), {0, 0, 300}, {0, 0, 300}, 90, 0, 512,
       "yard | me - (0 0 300) look 90 0 | aim Lobby (0 0 0) rock", 25},
      {"a map without zones", &plain, {10, 20, 36}, {10, 20, 53}, 0, 180, 512,
       "yard | me - (10 20 36) look 0 180 | aim - (-64 20 53) brick", 26},
      {"cut at size - 1 in the aim part", &zones_probe(), {100, 0, 36}, {100, 0, 53}, 0, 0, 48, full.substr(0, 47),
       aim.size()},
      {"first part cut: no aim part", &zones_probe(), {100, 0, 36}, {100, 0, 53}, 0, 0, first.size(),
       first.substr(0, first.size() - 1), first.size()},
      {"first part just fits: the aim part is cut to nothing", &zones_probe(), {100, 0, 36}, {100, 0, 53}, 0, 0,
       first.size() + 1, first, aim.size()},
      {"a very short buffer", &zones_probe(), {100, 0, 36}, {100, 0, 53}, 0, 0, 8, "yard | ", first.size()},
  };
  for (const Case& c : cases) {
    char buf[600];
    // Filling with x shows any byte written at or past size: buf[size] must still be x.
    std::memset(buf, 'x', sizeof buf);
    // Output is cut at size - 1 plus a terminator. If the first part does not fit, the aim step is
    // skipped and count is the length the first part wanted. If it exactly fits, the aim step runs
    // with no room and count is aim.size().
    const int count = map_probe_describe(*c.probe, "yard", c.position, c.eye, c.pitch, c.yaw, buf, c.size);
    EXPECT_EQ(std::string(buf), c.line) << c.what;
    EXPECT_EQ(count, static_cast<int>(c.count)) << c.what;
    EXPECT_EQ(buf[c.size], 'x') << c.what << ": wrote past the size";
  }
}

TEST(MapProbeDescribe, NoBufferWritesNothing) {
  // With no buffer and size 0, the call still returns a length, that of the first part; the origin
  // lies in Hall.
  EXPECT_EQ(map_probe_describe(zones_probe(), "yard", {}, {}, 0, 0, nullptr, 0),
            static_cast<int>(std::strlen("yard | me Hall (0 0 0) look 0 0")));
}

TEST(MapProbeMarks, PlacesFromText) {
  struct Expected {
    const char* name;
    Vec3 at;
  };
  struct Case {
    const char* text;
    const char* map_name;
    std::vector<Expected> marks;
  };
  // Text before the first '|' becomes the map name when a later part holds a place. Each bracketed
  // triple is one mark, named by the words around it, with "look 5 90" and "looking" dropped.
  // Three leading plain numbers also make a mark, named by the rest of the text or "mark" when
  // nothing follows. Inner spacing of a name is kept and its ends trimmed.
  const Case cases[] = {
      {"mymap | me Lobby (10 20 30) look 5 90 | aim Lobby (40 20 30) dev/rock",
       "mymap",
       {{"me Lobby", {10, 20, 30}}, {"aim Lobby dev/rock", {40, 20, 30}}}},
      {"mymap | me - (1 2 3) look 0 0 | aim sky", "mymap", {{"me -", {1, 2, 3}}}},
      {"100 200 -50 window", "", {{"window", {100, 200, -50}}}},
      {"100 200 -50", "", {{"mark", {100, 200, -50}}}},
      {" \t5 6 7 \t", "", {{"mark", {5, 6, 7}}}},
      {"1.5 -2e2 3 far  corner ", "", {{"far  corner", {1.5f, -200, 3}}}},
      {"(1 2)", "", {}},
      {"(1 2 3)", "", {{"", {1, 2, 3}}}},
      {"here (1 2 3) there", "", {{"here there", {1, 2, 3}}}},
      {"here (1 2 3) looking", "", {{"here", {1, 2, 3}}}},
      {"  mymap  |\t(4 5 6)\t| ", "mymap", {{"", {4, 5, 6}}}},
      {"(1 2 3) | later", "", {{"", {1, 2, 3}}}},
      {"x (1 2 3", "", {}},
      {"", "", {}},
      {"|||", "", {}},
      {"no numbers here", "", {}},
      // Non-finite positions are no places, in a part or as plain numbers.
      {"a (nan 2 3) | b (1 2 3)", "", {{"b", {1, 2, 3}}}},
      {"a (1 inf 3)", "", {}},
      {"(1 2 1e39)", "", {}},
      {"1e39 2 3 far", "", {}},
      {"nan nan nan", "", {}},
      {"-infinity 0 0", "", {}},
  };
  for (const Case& c : cases) {
    // Starts as "stale" so each case shows the map name is always overwritten, with an empty
    // string when there is none.
    std::string map_name = "stale";
    const std::vector<ProbeMark> marks = map_probe_parse_marks(c.text, &map_name);
    EXPECT_EQ(map_name, c.map_name) << c.text;
    ASSERT_EQ(marks.size(), c.marks.size()) << c.text;
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].name, c.marks[i].name) << c.text;
      EXPECT_FLOAT_EQ(marks[i].position.x, c.marks[i].at.x) << c.text;
      EXPECT_FLOAT_EQ(marks[i].position.y, c.marks[i].at.y) << c.text;
      EXPECT_FLOAT_EQ(marks[i].position.z, c.marks[i].at.z) << c.text;
    }
  }
}

TEST(MapProbeMarks, DescribedLineReadsBack) {
  char line[512];
  // A line written by map_probe_describe must read back: the map name, the player's place and the
  // aim point with its zone and texture as two marks.
  map_probe_describe(zones_probe(), "probe_zones", {100, 0, 36}, {100, 0, 53}, 0, 0, line, sizeof line);
  std::string map_name;
  const std::vector<ProbeMark> marks = map_probe_parse_marks(line, &map_name);
  EXPECT_EQ(map_name, "probe_zones");
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].name, "me Hall");
  EXPECT_FLOAT_EQ(marks[0].position.z, 36.0f);
  EXPECT_EQ(marks[1].name, "aim Lobby brick");
  EXPECT_FLOAT_EQ(marks[1].position.x, 256.0f);
}

}  // namespace
}  // namespace qm::map_probe_test
