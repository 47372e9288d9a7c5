/*
 * Checks the corpse presentation code: the death timeline that turns time since death into a sink
 * depth and the done and gone flags, the probe of how deep solid runs under a body, the toppled
 * and lowered placement matrix, the body name for each team and looks, and the fixed-size corpse
 * pool. The pool tests call corpses_init first, because it sizes the records that corpses_add,
 * corpses_update and corpse_palette then work on.
 */
#include "presentation/corpses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/game_world.h"
#include "sim/map_file.h"
#include "tests/skeleton_fixture.h"

namespace qm::corpses_test {
namespace {

// Each case starts from the default settings and overrides only the three phase lengths. The cases
// expect a 48-unit sink spread over death_sink seconds after fall and hold. For example, at 5.7 s
// with fall 0.7 and sink 10: (5.7 - 0.7) / 10 x 48 = 24.
TEST(DeathTimeline, SinkAndGone) {
  const CharacterAnimSettings defaults;
  struct Case {
    const char* what;
    float fall, hold, sink;
    float t, floor;
    float depth;
    bool done, gone;
  };
  // At 48 units per 10 s the body is 5 units down 10 x 5 / 48 ≈ 1.04 s after the 0.7 s fall, so
  // thin ≈ 1.742 s; the two thin-floor rows sit 0.002 s either side of it.
  const float thin = 0.7f + 10.0f * 5.0f / 48.0f;  // 5 units sunk
  // The 5-unit rows show that a body counts as gone once its depth passes its floor value, even
  // while it is not done. The two sink-0 rows expect 24 units at 0.725 s and 48 at 0.75 s.
  const Case cases[] = {
      {"falling", 0.7f, 0, 10, 0.5f, 48, 0, false, false},
      {"sink starts after the fall", 0.7f, 0, 10, 0.7f, 48, 0, false, false},
      {"half sunk", 0.7f, 0, 10, 5.7f, 48, 24, false, false},
      {"deep ground: still there just before 10.7 s", 0.7f, 0, 10, 10.69f, 48, 47.952f, false, false},
      {"deep ground: gone at 10.7 s", 0.7f, 0, 10, 10.7f, 48, 48, true, true},
      {"a 5-unit floor: not yet", 0.7f, 0, 10, thin - 0.002f, 5, 4.99f, false, false},
      {"a 5-unit floor: gone once 5 deep", 0.7f, 0, 10, thin + 0.002f, 5, 5.01f, false, true},
      {"a hold delays the sink", 0.7f, 2, 10, 2.7f, 48, 0, false, false},
      {"sink 0 lasts 0.05 s", 0.7f, 0, 0, 0.725f, 48, 24, false, false},
      {"sink 0 is done at 0.75 s", 0.7f, 0, 0, 0.75f, 48, 48, true, true},
      {"negative fall and hold count as 0", -1, -1, 10, 5, 48, 24, false, false},
  };
  for (const Case& c : cases) {
    CharacterAnimSettings s = defaults;
    s.death_fall = c.fall;
    s.death_hold = c.hold;
    s.death_sink = c.sink;
    EXPECT_NEAR(death_sink_depth(c.t, s), c.depth, 0.01f) << c.what;
    EXPECT_EQ(death_done(c.t, s), c.done) << c.what;
    EXPECT_EQ(death_gone(c.t, c.floor, s), c.gone) << c.what;
  }
}

// A map whose only world brush is the floor slab: its top at z 0, its
// bottom at -thickness.
bool floor_world(float thickness, GameWorld* world) {
  // The cast truncates toward zero, so a fractional thickness is written as a whole number.
  auto num = [](float v) { return std::to_string(static_cast<int>(v)); };
  auto pt = [&](float x, float y, float z) { return "( " + num(x) + " " + num(y) + " " + num(z) + " ) "; };
  // a, b, c is the slab's low corner and d, e, f its high corner, 512 units across in x and y.
  const float a = -256, b = -256, c = -thickness, d = 256, e = 256, f = 0;
  const std::string t = " rock 0 0 0 1 1\n";
  std::string text = "{\n\"classname\" \"worldspawn\"\n{\n";
  // Each line is one plane through three points, followed by the same texture row; three planes
  // pass through each corner and together bound the slab in x, y and z.
  text += pt(a, b, c) + pt(a, b + 1, c) + pt(a, b, c + 1) + t;
  text += pt(d, e, f) + pt(d, e, f + 1) + pt(d, e + 1, f) + t;
  text += pt(a, b, c) + pt(a, b, c + 1) + pt(a + 1, b, c) + t;
  text += pt(d, e, f) + pt(d + 1, e, f) + pt(d, e, f + 1) + t;
  text += pt(a, b, c) + pt(a + 1, b, c) + pt(a, b + 1, c) + t;
  text += pt(d, e, f) + pt(d, e + 1, f) + pt(d + 1, e, f) + t;
  text += "}\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 40\"\n}\n";
  MapFile map;
  std::string err;
  // On failure the error is logged as a non-fatal test failure and false is returned, so the
  // caller skips that case.
  if (!parse_map(text, &map, &err) || !build_game_world(map, world, &err)) {
    ADD_FAILURE() << err;
    return false;
  }
  return true;
}

// The probe runs at x 10, y 20 over a slab whose top is z 0. The cases expect 48 from the air or
// when solid reaches 48 deep, and otherwise no more than the slab's thickness: 10 gives 9 and 46
// gives 45.
TEST(DeathFloorDepth, ProbesTheSolidBelow) {
  struct Case {
    const char* what;
    float thickness;
    float z;
    float want;
  };
  const Case cases[] = {
      {"a 3-unit floor", 3, 0, 3},
      {"a 10-unit floor", 10, 0, 9},
      {"in the air", 10, 1.5f, 48},
      {"solid all the way", 200, 0, 48},
      {"solid to 47 and open at 49", 48, 0, 48},
      {"open at 47: 45", 46, 0, 45},
  };
  for (const Case& c : cases) {
    GameWorld world;
    if (!floor_world(c.thickness, &world)) continue;
    EXPECT_EQ(death_floor_depth(world.solid, {10, 20, c.z}), c.want) << c.what;
  }
}

// Each case is compared on all 12 matrix elements with prop_instance at yaw 40. Forward shows as
// pitch 85, back as -85, and the sides as roll -85 or 85. Half of the 0.7 s fall gives 21.25, a
// quarter of 85, so the angle grows with the square of the fall's progress. With no_clip false the
// body keeps pitch and roll at 0 but still sinks.
TEST(DeathPlace, ToppleAndSink) {
  CharacterAnimSettings s;
  const Vec3 at = {100, -50, 30};
  struct Case {
    const char* what;
    uint8_t topple;
    bool no_clip;
    float t;
    float pitch, roll, sunk;
  };
  const Case cases[] = {
      {"face down", TOPPLE_FORWARD, true, 0.7f, 85, 0, 0},
      {"onto the back", TOPPLE_BACK, true, 0.7f, -85, 0, 0},
      {"onto the left side", TOPPLE_SIDE, true, 0.7f, 0, -85, 0},
      {"onto the right side", TOPPLE_SIDE | TOPPLE_RIGHT, true, 0.7f, 0, 85, 0},
      {"code 3 is a side too", 3 | TOPPLE_RIGHT, true, 0.7f, 0, 85, 0},
      {"the right bit means nothing forwards", TOPPLE_FORWARD | TOPPLE_RIGHT, true, 0.7f, 85, 0, 0},
      {"half way through the fall: a quarter", TOPPLE_FORWARD, true, 0.35f, 21.25f, 0, 0},
      {"before the fall", TOPPLE_BACK, true, -1, 0, 0, 0},
      {"toppled and sinking", TOPPLE_BACK, true, 5.7f, -85, 0, 24},
      {"a death clip does not topple", TOPPLE_FORWARD, false, 5.7f, 0, 0, 24},
  };
  for (const Case& c : cases) {
    const PropInstance got = death_place(at, 40, c.t, c.topple, s, c.no_clip);
    const PropInstance want = prop_instance({at.x, at.y, at.z - c.sunk}, c.pitch, 40, c.roll, 1);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-4f) << c.what << " element " << k;
  }
}

// In these cases trolls with odd looks get the female body and even looks the male. Hunters with
// looks 0 or 1 get the male body and 2 the female. TEAM_NONE and the out-of-range team 9 fall back
// to hunter bodies.
TEST(TeamBody, ByTeamAndLooks) {
  struct Case {
    Team team;
    uint8_t looks;
    const char* want;
  };
  const Case cases[] = {
      {TEAM_TROLLS, 0, "male_troll"},    {TEAM_TROLLS, 1, "female_troll"},  {TEAM_TROLLS, 2, "male_troll"},
      {TEAM_TROLLS, 7, "female_troll"},  {TEAM_HUNTERS, 0, "male_hunter"},  {TEAM_HUNTERS, 1, "male_hunter"},
      {TEAM_HUNTERS, 2, "female_hunter"}, {TEAM_NONE, 2, "female_hunter"},  {static_cast<Team>(9), 0, "male_hunter"},
  };
  for (const Case& c : cases) EXPECT_EQ(team_body(c.team, c.looks), c.want) << int(c.team) << " " << int(c.looks);
}

// Sets only the character and age, leaving every other field at the Corpse defaults.
Corpse body(int32_t character, float age) {
  Corpse c;
  c.character = character;
  c.age = age;
  return c;
}

// After init, an unused record has character -1 and floor 48. An add to a full pool replaces the
// record with the greatest age, taking the lower index on a tie. Index 7 goes first, then 20 once
// 7 holds the new age-0 body. A one-record pool replaces its record, and a zero-record pool drops
// the add.
TEST(Corpses, FullPoolReplacesTheOldest) {
  Corpses pool;
  corpses_init(&pool, 32);
  ASSERT_EQ(pool.records.size(), 32u);
  EXPECT_EQ(pool.count, 0u);
  EXPECT_EQ(pool.records[5].character, -1);
  EXPECT_EQ(pool.records[5].floor, 48.0f);
  for (int i = 0; i < 32; ++i) corpses_add(&pool, body(i, i == 7 || i == 20 ? 9.0f : 1.0f));
  EXPECT_EQ(pool.count, 32u);
  corpses_add(&pool, body(100, 0));
  EXPECT_EQ(pool.count, 32u);
  EXPECT_EQ(pool.records[7].character, 100) << "the first of the two oldest";
  EXPECT_EQ(pool.records[20].character, 20);
  corpses_add(&pool, body(101, 0));
  EXPECT_EQ(pool.records[20].character, 101);

  Corpses one;
  corpses_init(&one, 1);
  corpses_add(&one, body(1, 0));
  corpses_add(&one, body(2, 0));
  EXPECT_EQ(one.count, 1u);
  EXPECT_EQ(one.records[0].character, 2);
  Corpses none;
  corpses_init(&none, 0);
  corpses_add(&none, body(1, 0));
  EXPECT_EQ(none.count, 0u);
}

// The 0.1 s step takes each 10.65 s record to 10.75 s, past the 10.7 s end of the default
// timeline. thin is 0.01 s short of 4 units down over a 4-unit floor, so the step sinks it past
// its floor. late shares the 10.65 s age but has offset 2, and the test expects it to survive.
TEST(Corpses, UpdateRemovesTheGoneAndAgesEveryOtherOnce) {
  CharacterAnimSettings s;
  Corpses pool;
  corpses_init(&pool, 8);
  // Ages just short of 10.7 s go this frame; the last record in use is one of them.
  const float ages[] = {10.65f, 1, 10.65f, 2, 3, 10.65f};
  for (int i = 0; i < 6; ++i) corpses_add(&pool, body(i, ages[i]));
  Corpse thin = body(6, 0.7f + 10.0f * 4.0f / 48.0f - 0.01f);
  thin.floor = 4;
  corpses_add(&pool, thin);
  Corpse late = body(7, 10.65f);
  late.offset = 2;  // its clip outlasts the fall
  corpses_add(&pool, late);
  corpses_update(&pool, 0.1f, s);
  ASSERT_EQ(pool.count, 4u);
  float sum = 0;
  for (uint32_t i = 0; i < pool.count; ++i) {
    const Corpse& r = pool.records[i];
    EXPECT_TRUE(r.character == 1 || r.character == 3 || r.character == 4 || r.character == 7) << r.character;
    sum += r.age;
  }
  EXPECT_NEAR(sum, 1.1f + 2.1f + 3.1f + 10.75f, 1e-4f) << "each survivor aged once";
  // A frame time that is no number does not stop the bodies from going.
  corpses_update(&pool, NAN, s);
  // After the NaN step, a 100 s step takes every remaining body past its end.
  corpses_update(&pool, 100, s);
  EXPECT_EQ(pool.count, 0u);
}

// With the fixture's bind keys, each joint's palette matrix must equal death_place at yaw 90 and
// age 5.7, which means toppled forward and sunk 24.
TEST(Corpses, PaletteFollowsThePlacement) {
  const CharacterModel m = fixture_skeleton();
  CharacterAnimSettings s;
  Corpse c = body(0, 5.7f);
  c.origin = {10, 20, 30};
  c.yaw = 90;
  c.topple = TOPPLE_FORWARD;
  c.pose.count = FX_JOINTS;
  for (int32_t j = 0; j < FX_JOINTS; ++j) c.pose.keys[j] = fixture_bind_key(j);
  corpse_palette(&c, m, s);
  // Bind pose keys: every joint matrix is the placement itself.
  const PropInstance want = death_place(c.origin, 90, 5.7f, TOPPLE_FORWARD, s, true);
  for (int32_t j : {FX_HIPS, FX_HEAD, FX_R_TOE}) {
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(c.palette[j].m[k], want.m[k], 1e-3f) << j << " " << k;
  }
  // Element 11 of the row-major 3x4 matrix is the z translation; with a clip and offset 5 it must
  // stay at the origin's 30.
  c.has_clip = 1;
  c.offset = 5;
  corpse_palette(&c, m, s);
  EXPECT_NEAR(c.palette[FX_HIPS].m[11], 30.0f, 1e-3f) << "upright, not yet sinking";
}

}  // namespace
}  // namespace qm::corpses_test
