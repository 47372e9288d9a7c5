// The wildlife's seed and marks, and its placement: on Jungle Village every
// group is placed by its rule, the same inputs give the same creatures, and
// small box worlds pin the water, fish, flock and ground-level rules.
#include "presentation/wildlife.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "presentation/wildlife_marks.h"
#include "presentation/wildlife_spots.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "tests/box_world.h"
#include "tests/test_paths.h"

namespace qm::wildlife_test {
namespace {

using test::Box;
using test::world_of;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

MapFile parse(const std::string& text) {
  MapFile map;
  std::string err;
  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value. A bad map shows as a failure and an empty MapFile.
  EXPECT_TRUE(parse_map(text, &map, &err)) << err;
  return map;
}

// Only the named group gets a count; the others keep WildlifeCounts' defaults.
WildlifeCounts only(int group, int32_t n) {
  WildlifeCounts c;
  c.n[group] = n;
  return c;
}

TEST(WildlifeSeed, FnvOfTheName) {
  // Empty and null names both give the FNV-1a 32-bit offset basis. One letter shows the hash
  // itself, and names one character apart differ.
  EXPECT_EQ(wildlife_seed(""), 2166136261u);
  EXPECT_EQ(wildlife_seed(nullptr), 2166136261u);
  EXPECT_EQ(wildlife_seed("a"), 0xE40C292Cu);
  EXPECT_NE(wildlife_seed("jungle_village"), wildlife_seed("jungle_villagf"));
}

TEST(WildlifeMarks, ReadsAcceptsAndWarns) {
  struct Case {
    const char* entity;
    const char* warning;  // null: accepted
  };
  // A perch needs an origin of three numbers and a reach from 0 to 256, both ends included; its
  // angle may be left out but must be finite when given. A hole needs an origin, and any angle it
  // has must be finite. An area needs mins strictly below maxs on every axis and squirrels from 1
  // to 2.
  const Case cases[] = {
      {R"("classname" "info_bird_perch" "origin" "1 2 3" "angle" "90" "reach" "0")", nullptr},
      {R"("classname" "info_bird_perch" "origin" "1 2 3" "reach" "256")", nullptr},
      {R"("classname" "info_bird_perch" "origin" "1 2 3" "reach" "256.5")",
       R"(an info_bird_perch at "1 2 3": needs an origin, an angle and a reach 0..256)"},
      {R"("classname" "info_bird_perch" "origin" "1 2 3")",
       R"(an info_bird_perch at "1 2 3": needs an origin, an angle and a reach 0..256)"},
      {R"("classname" "info_bird_perch" "origin" "1 2 3" "reach" "-1")",
       R"(an info_bird_perch at "1 2 3": needs an origin, an angle and a reach 0..256)"},
      {R"("classname" "info_bird_perch" "reach" "10")",
       R"(an info_bird_perch at "": needs an origin, an angle and a reach 0..256)"},
      {R"("classname" "info_bird_perch" "origin" "1 2" "reach" "10")",
       R"(an info_bird_perch at "1 2": needs an origin, an angle and a reach 0..256)"},
      {R"("classname" "info_bird_perch" "origin" "1 2 3" "angle" "1e999" "reach" "10")",
       R"(an info_bird_perch at "1 2 3": needs an origin, an angle and a reach 0..256)"},
      {R"("classname" "info_squirrel_hole" "origin" "4 5 6" "angle" "45")", nullptr},
      {R"("classname" "info_squirrel_hole" "angle" "45")",
       R"(an info_squirrel_hole at "": needs an origin and an angle)"},
      {R"("classname" "info_squirrel_hole" "origin" "4 5 6" "angle" "-1e999")",
       R"(an info_squirrel_hole at "4 5 6": needs an origin and an angle)"},
      {R"("classname" "info_wildlife_area" "mins" "0 0 0" "maxs" "10 10 10" "squirrels" "1.5")", nullptr},
      {R"("classname" "info_wildlife_area" "mins" "0 0 0" "maxs" "10 0 10" "squirrels" "1.5")",
       R"(an info_wildlife_area "0 0 0" .. "10 0 10": needs mins under maxs and squirrels 1..2)"},
      {R"("classname" "info_wildlife_area" "mins" "0 0 0" "maxs" "10 10 10")",
       R"(an info_wildlife_area "0 0 0" .. "10 10 10": needs mins under maxs and squirrels 1..2)"},
      {R"("classname" "info_wildlife_area" "mins" "0 0 0" "maxs" "10 10 10" "squirrels" "2.5")",
       R"(an info_wildlife_area "0 0 0" .. "10 10 10": needs mins under maxs and squirrels 1..2)"},
      {R"("classname" "info_wildlife_area" "maxs" "10 10 10" "squirrels" "2")",
       R"(an info_wildlife_area "" .. "10 10 10": needs mins under maxs and squirrels 1..2)"},
      // A value with a line break stays one warning line.
      {"\"classname\" \"info_bird_perch\" \"origin\" \"1\n2\t3\"",
       R"(an info_bird_perch at "1?2?3": needs an origin, an angle and a reach 0..256)"},
      // Other spellings are other classes: skipped without a word.
      {R"("classname" "info_bird_perch " "reach" "-5")", ""},
      {R"("classname" "Info_Bird_Perch" "reach" "-5")", ""},
      {R"("classname" "INFO_SQUIRREL_HOLE")", ""},
  };
  // A null warning means the mark is kept silently, an empty one that it is dropped silently, and
  // anything else the single warning expected.
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    // Each entity is wrapped in braces to make a one-entity map.
    const WildlifeMarks m = wildlife_marks_from_map(parse(std::string("{ ") + c.entity + " }"), &warnings);
    const size_t kept = m.perches.size() + m.holes.size() + m.areas.size();
    if (!c.warning) {
      EXPECT_EQ(kept, 1u) << c.entity;
      EXPECT_TRUE(warnings.empty()) << c.entity;
    } else if (c.warning[0] == '\0') {
      EXPECT_EQ(kept, 0u) << c.entity;
      EXPECT_TRUE(warnings.empty()) << c.entity;
    } else {
      EXPECT_EQ(kept, 0u) << c.entity;
      ASSERT_EQ(warnings.size(), 1u) << c.entity;
      EXPECT_EQ(warnings[0], c.warning) << c.entity;
    }
  }
}

TEST(WildlifeMarks, KeepValuesAndMapOrder) {
  std::vector<std::string> warnings;
  // Marks keep map order within each list, and a missing angle reads as 0.
  const WildlifeMarks m = wildlife_marks_from_map(
      parse(R"({ "classname" "worldspawn" }
{ "classname" "info_bird_perch" "origin" "1 2 3" "angle" "90" "reach" "12" }
{ "classname" "info_wildlife_area" "mins" "0 0 0" "maxs" "10 10 10" "squirrels" "1.5" }
{ "classname" "info_bird_perch" "origin" "4 5 6" "reach" "0" }
{ "classname" "info_squirrel_hole" "origin" "7 8 9" })"),
      &warnings);
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(m.perches.size(), 2u);
  EXPECT_EQ(m.perches[0].origin.x, 1.0f);
  EXPECT_EQ(m.perches[0].angle, 90.0f);
  EXPECT_EQ(m.perches[0].reach, 12.0f);
  EXPECT_EQ(m.perches[1].origin.z, 6.0f);
  EXPECT_EQ(m.perches[1].angle, 0.0f);
  ASSERT_EQ(m.holes.size(), 1u);
  EXPECT_EQ(m.holes[0].angle, 0.0f);
  ASSERT_EQ(m.areas.size(), 1u);
  EXPECT_EQ(m.areas[0].squirrels, 1.5f);
  EXPECT_EQ(m.areas[0].maxs.y, 10.0f);

  // A map with only worldspawn gives no marks and no warnings.
  const WildlifeMarks none = wildlife_marks_from_map(parse(R"({ "classname" "worldspawn" })"), &warnings);
  EXPECT_TRUE(none.perches.empty() && none.holes.empty() && none.areas.empty() && warnings.empty());
}

// Jungle Village as every client places it: the world, the name's seed and
// the map's marks.
struct Village {
  MapFile map;
  GameWorld world;
  WildlifeMarks marks;
  uint32_t seed = 0;
};

const Village& village() {
  // Built once on the first call and shared by every later case. The shipped map is expected to
  // give no warnings.
  static const Village* v = [] {
    auto* out = new Village;
    std::string err;
    const std::string text = read_text(resource_dir() + "maps/jungle_village.map");
    EXPECT_TRUE(parse_map(text, &out->map, &err)) << err;
    EXPECT_TRUE(build_game_world(out->map, &out->world, &err)) << err;
    std::vector<std::string> warnings;
    out->marks = wildlife_marks_from_map(out->map, &warnings);
    EXPECT_TRUE(warnings.empty());
    out->seed = wildlife_seed("jungle_village");
    return out;
  }();
  return *v;
}

bool inside_box(Vec3 p, Vec3 lo, Vec3 hi) {
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

TEST(WildlifeBuild, JungleVillageEveryGroupByItsRule) {
  const Village& v = village();
  Wildlife w;
  wildlife_build(w, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  const float g = w.ground;

  int walkers[16] = {};
  // Masked to 15 so any species value indexes one of the 16 counters.
  for (const WildlifeWalker& k : w.walkers) ++walkers[k.species & 15];
  int fliers[16] = {};
  for (const WildlifeButterfly& f : w.fliers) ++fliers[f.species & 15];
  EXPECT_GT(w.fish.size(), 0u);
  EXPECT_GT(w.birds.size(), 0u);
  // Every walker species must show up at least once on this map.
  for (uint8_t s : {CREATURE_RABBIT, CREATURE_TURTLE, CREATURE_SQUIRREL, CREATURE_IGUANA, CREATURE_RAT,
                    CREATURE_SPIDER}) {
    EXPECT_GT(walkers[s], 0) << "species " << int(s);
  }
  EXPECT_GT(walkers[CREATURE_TOUCAN] + walkers[CREATURE_TANAGER], 0);
  EXPECT_GT(fliers[CREATURE_BUTTERFLY] + fliers[CREATURE_BUTTERFLY_2], 0);
  EXPECT_GT(fliers[CREATURE_BAT], 0);
  EXPECT_GT(w.drips.size(), 0u);
  EXPECT_GT(w.peekers.size(), 0u);
  EXPECT_GT(w.fireflies.size(), 0u);

  for (const WildlifeFish& f : w.fish) {
    ASSERT_LT(f.water, w.waters.size());
    EXPECT_TRUE(inside_box(f.pos, w.waters[f.water].mins, w.waters[f.water].maxs));
  }
  for (const WildlifeBird& b : w.birds) EXPECT_LT(b.flock, w.flocks.size());

  // The world's own water brushes, for the turtle check below.
  std::vector<const CollisionBrush*> waters;
  for (const CollisionBrush& b : v.world.solid.brushes) {
    if (b.contents & CONTENTS_WATER) waters.push_back(&b);
  }
  // Each walker's first spot must lie in its species' band. Rabbits and turtles sit from 40 below
  // to 72 above the ground, squirrels there or from 120 up, rats and spiders more than 15 below,
  // and perched birds on a perch's x and y.
  for (const WildlifeWalker& k : w.walkers) {
    const Vec3 p = k.spots[0];
    EXPECT_GE(k.count, 1);
    switch (k.species) {
      case CREATURE_RABBIT:
      case CREATURE_TURTLE:
        EXPECT_GE(p.z, g - 40.0f);
        EXPECT_LE(p.z, g + 72.0f);
        break;
      case CREATURE_SQUIRREL:
        EXPECT_TRUE((p.z >= g - 40.0f && p.z <= g + 72.0f) || p.z >= g + 120.0f) << p.z;
        break;
      case CREATURE_RAT:
      case CREATURE_SPIDER: EXPECT_LT(p.z, g - 15.0f); break;
      case CREATURE_TOUCAN:
      case CREATURE_TANAGER: {
        bool at_perch = false;
        for (const WildlifePerch& perch : v.marks.perches) at_perch |= perch.origin.x == p.x && perch.origin.y == p.y;
        EXPECT_TRUE(at_perch) << p.x << " " << p.y;
        break;
      }
      default: break;
    }
    if (k.species == CREATURE_TURTLE) {
      bool near = false;
      // A turtle counts as by water when it is within 320 horizontally of some water brush's
      // footprint and within 64 of that brush's top.
      for (const CollisionBrush* b : waters) {
        const float dx = std::fmax(std::fmax(b->mins.x - p.x, p.x - b->maxs.x), 0.0f);
        const float dy = std::fmax(std::fmax(b->mins.y - p.y, p.y - b->maxs.y), 0.0f);
        near |= dx * dx + dy * dy < 320.0f * 320.0f && std::fabs(b->maxs.z - p.z) < 64.0f;
      }
      EXPECT_TRUE(near) << p.x << " " << p.y << " " << p.z;
    }
  }
  for (const WildlifeButterfly& f : w.fliers) {
    if (f.species == CREATURE_BAT) {
      // Bats start below the ground level.
      EXPECT_LT(f.spots[0].z, g) << f.spots[0].z;
    }
  }
  for (const WildlifeDrip& d : w.drips) {
    // Drips hang from at least 40 under the ground and fall at least 30.
    EXPECT_LE(d.top, g - 40.0f);
    EXPECT_GE(d.top - d.floor, 30.0f);
  }
  for (const WildlifePeeker& p : w.peekers) {
    bool at_hole = false;
    for (const WildlifeHole& h : v.marks.holes) {
      at_hole |= h.origin.x == p.pos.x && h.origin.y == p.pos.y && h.origin.z == p.pos.z;
    }
    EXPECT_TRUE(at_hole);
  }
  // Every firefly found room on this map, so firefly k was meant for band
  // k mod 4: the caves, then three heights. One that found no room in its
  // band for 90 tries went to a random height band instead.
  ASSERT_EQ(w.fireflies.size(), static_cast<size_t>(WILDLIFE_DEFAULT_COUNTS.n[WILD_FIREFLIES]));
  // in_band counts the fireflies that landed in the band meant for them.
  int in_band[4] = {};
  for (size_t k = 0; k < w.fireflies.size(); ++k) {
    const WildlifeFirefly& f = w.fireflies[k];
    if (f.level == k % 4) ++in_band[k % 4];
    // A firefly outside its intended band can only be in height band 1 to 3, the fallback.
    EXPECT_TRUE(f.level == k % 4 || (f.level >= 1 && f.level <= 3)) << k;
    if (f.level == 0) {
      // Cave fireflies start under g - 10; the others at least 18 above their band's floor.
      EXPECT_LT(f.flier.spots[0].z, g - 100.0f + 90.0f) << k;
    } else {
      EXPECT_GE(f.flier.spots[0].z, g + FIREFLY_LEVELS[f.level][0] + 18.0f) << k;
    }
  }
  for (int band = 0; band < 4; ++band) EXPECT_GT(in_band[band], 0) << band;

  // Seven joint slots for each drawn creature, and one drawn entry for each member of the six
  // groups, fireflies left out.
  EXPECT_EQ(w.joints.size(), 7 * w.drawn_species.size());
  EXPECT_EQ(w.drawn_species.size(), w.fish.size() + w.birds.size() + w.walkers.size() + w.fliers.size() +
                                        w.drips.size() + w.peekers.size());
}

TEST(WildlifeBuild, SameInputsSameCreatures) {
  const Village& v = village();
  Wildlife a;
  Wildlife b;
  wildlife_build(a, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  wildlife_build(b, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  // Two builds from the same world, seed, counts and marks give the same digest and the same
  // walkers.
  EXPECT_EQ(wildlife_digest(a), wildlife_digest(b));
  ASSERT_EQ(a.walkers.size(), b.walkers.size());
  for (size_t i = 0; i < a.walkers.size(); ++i) {
    EXPECT_EQ(a.walkers[i].pos.x, b.walkers[i].pos.x);
    EXPECT_EQ(a.walkers[i].yaw, b.walkers[i].yaw);
  }

  Wildlife other;
  wildlife_build(other, v.world.solid, v.seed + 1, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  // A seed one higher gives different creatures, down to the first fish's x.
  EXPECT_NE(wildlife_digest(other), wildlife_digest(a));
  ASSERT_FALSE(other.fish.empty());
  EXPECT_NE(other.fish[0].pos.x, a.fish[0].pos.x);

  // A second build replaces the first completely.
  wildlife_build(b, v.world.solid, v.seed + 1, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  // Rebuilding b with the other seed leaves nothing of its first build.
  EXPECT_EQ(wildlife_digest(b), wildlife_digest(other));
}

TEST(WildlifeBuild, NoCountsNoCreaturesButAGround) {
  const Village& v = village();
  Wildlife full;
  wildlife_build(full, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  // Zero and negative counts both mean none. The ground level is computed anyway, and the counts
  // are stored as given.
  for (int32_t n : {0, -5}) {
    WildlifeCounts counts;
    counts.n.fill(n);
    Wildlife w;
    wildlife_build(w, v.world.solid, v.seed, counts, &v.marks);
    EXPECT_TRUE(w.fish.empty() && w.birds.empty() && w.walkers.empty() && w.fliers.empty() && w.drips.empty() &&
                w.peekers.empty() && w.fireflies.empty());
    EXPECT_TRUE(w.joints.empty() && w.drawn_species.empty() && w.drawn_first.empty());
    EXPECT_EQ(w.ground, full.ground);
    EXPECT_EQ(w.counts.n[0], n);
  }
  Wildlife fresh;
  // A Wildlife never built holds a firefly count of -1 and an rng of 1.
  EXPECT_EQ(fresh.counts.n[WILD_FIREFLIES], -1);
  EXPECT_EQ(fresh.rng, 1u);
}

TEST(WildlifeBuild, MarkedCreaturesIgnoreTheMainStream) {
  const Village& v = village();
  Wildlife a;
  wildlife_build(a, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  WildlifeCounts fewer = WILDLIFE_DEFAULT_COUNTS;
  // Changing other groups' counts moves the main random stream; perched birds and peekers must not
  // move with it.
  fewer.n[WILD_RABBITS] = 3;
  fewer.n[WILD_BUTTERFLIES] = 0;
  fewer.n[WILD_SQUIRRELS] = 0;
  Wildlife b;
  wildlife_build(b, v.world.solid, v.seed, fewer, &v.marks);
  auto perched = [](const Wildlife& w) {
    std::vector<Vec3> out;
    for (const WildlifeWalker& k : w.walkers) {
      if (k.species == CREATURE_TOUCAN || k.species == CREATURE_TANAGER) out.push_back(k.spots[0]);
    }
    return out;
  };
  const std::vector<Vec3> pa = perched(a);
  const std::vector<Vec3> pb = perched(b);
  ASSERT_EQ(pa.size(), pb.size());
  ASSERT_FALSE(pa.empty());
  for (size_t i = 0; i < pa.size(); ++i) EXPECT_TRUE(pa[i].x == pb[i].x && pa[i].y == pb[i].y);
  ASSERT_EQ(a.peekers.size(), b.peekers.size());
  for (size_t i = 0; i < a.peekers.size(); ++i) {
    EXPECT_EQ(a.peekers[i].pos.x, b.peekers[i].pos.x);
    EXPECT_EQ(a.peekers[i].hide, b.peekers[i].hide);
  }
  // More wanted than marked: one a mark.
  EXPECT_EQ(a.peekers.size(), v.marks.holes.size());
  // Without squirrels the marked area adds none either.
  int squirrels = 0;
  for (const WildlifeWalker& k : b.walkers) squirrels += k.species == CREATURE_SQUIRREL;
  EXPECT_EQ(squirrels, 0);
}

// The village's marked area raises the squirrels standing in it by its
// factor: 1 adds none, 1.5 half as many again (rounded), 2 doubles them.
TEST(WildlifeBuild, AnAreasSquirrelFactorRaisesItsSquirrels) {
  const Village& v = village();
  ASSERT_EQ(v.marks.areas.size(), 1u);
  const WildlifeArea& area = v.marks.areas[0];
  // Builds with the area's factor swapped in and counts the squirrels whose first spot lies inside
  // the area.
  auto squirrels_inside = [&](float factor) {
    WildlifeMarks marks = v.marks;
    marks.areas[0].squirrels = factor;
    Wildlife w;
    wildlife_build(w, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &marks);
    int n = 0;
    for (const WildlifeWalker& k : w.walkers) {
      n += k.species == CREATURE_SQUIRREL && inside_box(k.spots[0], area.mins, area.maxs);
    }
    return n;
  };
  const int plain = squirrels_inside(1.0f);
  ASSERT_GT(plain, 2) << "the area holds squirrels of its own";
  ASSERT_LE(2 * plain, WILDLIFE_DEFAULT_COUNTS.n[WILD_SQUIRRELS]) << "room in the budget to double them";
  // A factor of 1.5 adds half again, rounded up: 5 inside become 5 + 3 = 8.
  EXPECT_EQ(squirrels_inside(1.5f), plain + (plain + 1) / 2);
  EXPECT_EQ(squirrels_inside(2.0f), 2 * plain);
}

TEST(WildlifeBuild, JungleVillageGoldenDigest) {
  const Village& v = village();
  Wildlife w;
  wildlife_build(w, v.world.solid, v.seed, WILDLIFE_DEFAULT_COUNTS, &v.marks);
  char line[64];
  // The digest as 16 hex digits, looked up anywhere in the golden file's text.
  std::snprintf(line, sizeof line, "digest %016" PRIx64, wildlife_digest(w));
  const std::string golden = read_text(test_source_dir() + "/tests/golden/wildlife/jungle_village.txt");
  // Every client must place the same creatures: when the placement changes
  // on purpose, print the new digest with qm_wildlife_digest.
  EXPECT_NE(golden.find(line), std::string::npos) << line << " is not in\n" << golden;
}

// A floor of 2000 x 2000 at z 0 and a pillar in one corner that lifts the
// map's top to 1500.
std::vector<Box> open_floor(float side = 2000.0f) {
  // A floor slab 16 thick with its top at z 0, and an 8 by 8 pillar at the origin corner.
  return {{{0, 0, -16}, {side, side, 0}}, {{0, 0, 0}, {8, 8, 1500}}};
}

TEST(WildlifeBuild, WatersFromWaterBrushes) {
  struct Case {
    Vec3 size;
    bool water;
  };
  // A water brush must be at least 40 by 40 across and 12 deep; one unit less on any axis and no
  // water is made.
  const Case cases[] = {{{40, 40, 12}, true}, {{39, 40, 12}, false}, {{40, 39, 12}, false}, {{40, 40, 11}, false}};
  for (const Case& c : cases) {
    std::vector<Box> boxes = open_floor();
    boxes.push_back({{100, 100, 0}, {100 + c.size.x, 100 + c.size.y, c.size.z}, CONTENTS_WATER});
    Wildlife w;
    wildlife_build(w, world_of(boxes), 7, only(WILD_FISH, 1), nullptr);
    ASSERT_EQ(w.waters.size(), c.water ? 1u : 0u) << c.size.x << " " << c.size.y << " " << c.size.z;
    if (!c.water) continue;
    // The swim box is inset 8 on each side across, so 100..140 becomes 108..132, and a depth of 12
    // leaves 4.
    EXPECT_EQ(w.waters[0].mins.x, 108.0f);
    EXPECT_EQ(w.waters[0].maxs.x - w.waters[0].mins.x, 24.0f);
    EXPECT_EQ(w.waters[0].maxs.y - w.waters[0].mins.y, 24.0f);
    EXPECT_EQ(w.waters[0].maxs.z - w.waters[0].mins.z, 4.0f);
    // The water's own world: its brush and the floor it touches, not the pillar.
    EXPECT_EQ(w.waters[0].world.brushes.size(), 2u);
    ASSERT_EQ(w.fish.size(), 1u);
  }
}

TEST(WildlifeBuild, FishGoToSmallWatersFirstAndLargeOnesByArea) {
  std::vector<Box> boxes = open_floor();
  // Three 64 by 64 pools, and a single fish goes to the first.
  for (float x : {100.0f, 300.0f, 500.0f}) boxes.push_back({{x, 100, 0}, {x + 64, 164, 32}, CONTENTS_WATER});
  Wildlife one;
  wildlife_build(one, world_of(boxes), 7, only(WILD_FISH, 1), nullptr);
  ASSERT_EQ(one.fish.size(), 1u);
  EXPECT_EQ(one.fish[0].water, 0);

  // One lake of 1000 x 1000 (984 x 984 to swim in): its share is never below
  // 6, so it fills by area, up to max(5, area / 6400) + 1 fish.
  std::vector<Box> lake = open_floor();
  lake.push_back({{500, 500, 0}, {1500, 1500, 64}, CONTENTS_WATER});
  Wildlife w;
  wildlife_build(w, world_of(lake), 7, only(WILD_FISH, 400), nullptr);
  // 984 × 984 / 6400 is 151.29, so 151, plus one: 152 fish even though 400 are asked for.
  const int cap = static_cast<int>(984.0f * 984.0f / 6400.0f);
  EXPECT_EQ(static_cast<int>(w.fish.size()), cap + 1);
  Wildlife few;
  wildlife_build(few, world_of(lake), 7, only(WILD_FISH, 20), nullptr);
  // When fewer are wanted than the cap, exactly that many are placed.
  EXPECT_EQ(few.fish.size(), 20u);
}

TEST(WildlifeBuild, FlocksOfSixAndTheRest) {
  Wildlife w;
  // Seven birds make one flock of six and one of the bird left over.
  wildlife_build(w, world_of(open_floor()), 99, only(WILD_BIRDS, 7), nullptr);
  ASSERT_EQ(w.flocks.size(), 2u);
  ASSERT_EQ(w.birds.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(w.birds[i].flock, i < 6 ? 0 : 1);
  for (const WildlifeFlock& f : w.flocks) {
    // Flock centres sit at least 160 up and at least 54 under the map's top.
    EXPECT_GE(f.centre.z, 160.0f);
    EXPECT_LE(f.centre.z + 54.0f, 1500.0f);
  }

  // Narrower than 2 x 254 on one axis: no room to circle.
  std::vector<Box> narrow = {{{0, 0, -16}, {2000, 507, 0}}, {{0, 0, 0}, {8, 8, 1500}}};
  Wildlife none;
  wildlife_build(none, world_of(narrow), 99, only(WILD_BIRDS, 7), nullptr);
  EXPECT_TRUE(none.flocks.empty() && none.birds.empty());
}

TEST(WildlifeBuild, GroundLevel) {
  Wildlife flat;
  // With no creatures, only the ground level is found.
  wildlife_build(flat, world_of(open_floor()), 5, WildlifeCounts{}, nullptr);
  EXPECT_NEAR(flat.ground, 0.0f, 0.05f);

  // A low strip holding under 5 % of the floor does not count: the next band does.
  std::vector<Box> pit = {{{0, 0, -16}, {2000, 2000, 0}}, {{0, 0, -300}, {60, 2000, -200}}, {{0, 0, 0}, {8, 8, 1500}}};
  // The floor starts at x 60, so the strip, 60 of 2000 wide (3 %), is the only floor there.
  pit[0].mins.x = 60;
  Wildlife w;
  wildlife_build(w, world_of(pit), 5, WildlifeCounts{}, nullptr);
  EXPECT_NEAR(w.ground, 0.0f, 0.05f);

  // With a fifth of the floor low, the low band sets the level.
  pit[1].maxs.x = 400;
  pit[0].mins.x = 400;
  Wildlife low;
  wildlife_build(low, world_of(pit), 5, WildlifeCounts{}, nullptr);
  EXPECT_NEAR(low.ground, -200.0f, 0.05f);
}

TEST(WildlifeSpots, KeepReachable) {
  // links[i] is a bitmask of the spots that spot i leads to.
  std::array<Vec3, 8> spots{};
  std::array<uint8_t, 8> links{};
  for (int i = 0; i < 4; ++i) spots[i] = Vec3{static_cast<float>(i), 0, 0};
  links[0] = 2;
  links[1] = 1;
  links[2] = 8;
  links[3] = 4;
  // From spot 0 only 0 and 1 are reachable. Spots 2 and 3 link only to each other, so they are
  // zeroed along with their links.
  EXPECT_EQ(keep_reachable(spots, links, 4), 2);
  EXPECT_EQ(spots[1].x, 1.0f);
  EXPECT_EQ(spots[2].x, 0.0f);
  EXPECT_EQ(spots[3].x, 0.0f);
  EXPECT_EQ(links[0], 2);
  EXPECT_EQ(links[1], 1);
  EXPECT_EQ(links[2], 0);
  EXPECT_EQ(links[3], 0);

  // A chain 0-2-1 keeps all three, renumbered in their old order.
  std::array<Vec3, 6> chain{};
  std::array<uint8_t, 6> chain_links{};
  for (int i = 0; i < 4; ++i) chain[i] = Vec3{static_cast<float>(i), 0, 0};
  // Only spot 3, which has no links, goes. The others keep their indexes, so the links come back
  // unchanged and spot 3 is zeroed.
  chain_links[0] = 4;
  chain_links[2] = 1 | 2;
  chain_links[1] = 4;
  EXPECT_EQ(keep_reachable(chain, chain_links, 4), 3);
  EXPECT_EQ(chain_links[0], 4);
  EXPECT_EQ(chain_links[2], 3);
  EXPECT_EQ(chain[3].x, 0.0f);
  // A count of 0 keeps nothing.
  EXPECT_EQ(keep_reachable(chain, chain_links, 0), 0);
}

}  // namespace
}  // namespace qm::wildlife_test
