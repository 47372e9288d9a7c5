#include "server/bot_senses.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/item_world.h"

namespace qm::bot_senses_test {
namespace {

CollisionWorld world_of(std::initializer_list<CollisionBrush> brushes) {
  CollisionWorld w;
  for (const CollisionBrush& b : brushes) w.brushes.push_back(b);
  build_brush_grid(w, w.brushes.size());
  return w;
}

BotTarget target_at(Vec3 origin) {
  BotTarget t;
  t.id = 7;
  t.team = 1;
  t.alive = 1;
  t.origin = origin;
  return t;
}

// A wall across x = 100..110 up to z 200, and a bush across x = 20..30.
struct BotSensesWorld : ::testing::Test {
  CollisionWorld solid = world_of({make_box_brush(Vec3{100, -500, -100}, Vec3{110, 500, 200}, CONTENTS_SOLID)});
  CollisionWorld leaves = world_of({make_box_brush(Vec3{20, -500, -100}, Vec3{30, 500, 200}, CONTENTS_SOLID)});
  CollisionWorld open = world_of({});
  ItemWorld items;
  BotSenseWorld senses;
  BotSenseSettings settings;

  void SetUp() override {
    senses.solid = &open;
    senses.foliage = nullptr;
    senses.items = nullptr;
  }
};

TEST_F(BotSensesWorld, WallsBlockSightAndTheCloseSense) {
  senses.solid = &solid;
  EXPECT_FALSE(sight_line_clear(senses, Vec3{0, 0, 0}, Vec3{200, 0, 0}, 48.0f));
  EXPECT_TRUE(sight_line_clear(senses, Vec3{0, 0, 0}, Vec3{90, 0, 0}, 48.0f));
  // Within the sense radius a wall still hides the target.
  EXPECT_FALSE(bot_notices(senses, Vec3{0, 0, 0}, ViewAngles{0, 0}, target_at(Vec3{120, 0, 0}), settings, true));
  senses.solid = nullptr;  // no world: walls block nothing
  EXPECT_TRUE(bot_notices(senses, Vec3{0, 0, 0}, ViewAngles{0, 0}, target_at(Vec3{120, 0, 0}), settings, true));
}

TEST_F(BotSensesWorld, FoliageNearTheViewerDoesNotBlock) {
  senses.foliage = &leaves;
  // The bush stands 20..30 units out: inside the skipped first 48 units.
  EXPECT_TRUE(sight_line_clear(senses, Vec3{0, 0, 0}, Vec3{200, 0, 0}, 48.0f));
  // Seen from farther back the same bush is beyond the skip.
  EXPECT_FALSE(sight_line_clear(senses, Vec3{-100, 0, 0}, Vec3{200, 0, 0}, 48.0f));
  // A line no longer than the skip ignores foliage altogether.
  EXPECT_TRUE(sight_line_clear(senses, Vec3{-10, 0, 0}, Vec3{38, 0, 0}, 48.0f));
  // An empty foliage world blocks nothing.
  senses.foliage = &open;
  EXPECT_TRUE(sight_line_clear(senses, Vec3{-100, 0, 0}, Vec3{200, 0, 0}, 48.0f));
}

TEST_F(BotSensesWorld, SmokeHidesTheLine) {
  SmokeCloud& c = items.clouds[0];
  c.centre = Vec3{300, 0, 0};
  c.radius = 200.0f;
  c.start_tick = 0;
  c.spread_end_tick = 0;
  c.fade_start_tick = 10000;
  c.end_tick = 20000;
  items.cloud_count = 1;
  senses.items = &items;
  senses.tick = 100;
  EXPECT_FALSE(sight_line_clear(senses, Vec3{0, 0, 0}, Vec3{600, 0, 0}, 48.0f));
  EXPECT_TRUE(sight_line_clear(senses, Vec3{0, 600, 0}, Vec3{600, 600, 0}, 48.0f));
  senses.tick = 20000;  // the cloud is gone
  EXPECT_TRUE(sight_line_clear(senses, Vec3{0, 0, 0}, Vec3{600, 0, 0}, 48.0f));
}

TEST_F(BotSensesWorld, SenseRadiusIgnoresTheViewCone) {
  // Right behind the bot, exactly at the radius: sensed; one unit further the
  // cone decides.
  const Vec3 eye{0, 0, 0};
  const ViewAngles ahead{0, 0};
  EXPECT_TRUE(bot_notices(senses, eye, ahead, target_at(Vec3{-128, 0, 0}), settings, true));
  EXPECT_FALSE(bot_notices(senses, eye, ahead, target_at(Vec3{-129, 0, 0}), settings, true));
  EXPECT_TRUE(bot_notices(senses, eye, ahead, target_at(Vec3{-129, 0, 0}), settings, false));
}

TEST_F(BotSensesWorld, ViewConeEdges) {
  struct Case {
    float yaw;
    bool noticed;
  };
  // The target lies due +y (90 degrees) at 500 units; the cone is 120 wide.
  const Case cases[] = {{30.0f, true}, {29.0f, false}, {150.0f, true}, {151.0f, false}, {90.0f, true}, {-90.0f, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(bot_notices(senses, Vec3{0, 0, 0}, ViewAngles{0, c.yaw}, target_at(Vec3{0, 500, 0}), settings, true),
              c.noticed)
        << "yaw " << c.yaw;
  }
}

TEST_F(BotSensesWorld, RangeAndDeath) {
  BotTarget t = target_at(Vec3{2000, 0, 0});
  EXPECT_TRUE(bot_notices(senses, Vec3{0, 0, 0}, ViewAngles{}, t, settings, true));
  t.origin.x = 2001.0f;
  EXPECT_FALSE(bot_notices(senses, Vec3{0, 0, 0}, ViewAngles{}, t, settings, true));
  t = target_at(Vec3{10, 0, 0});
  t.alive = 0;
  EXPECT_FALSE(bot_notices(senses, Vec3{0, 0, 0}, ViewAngles{}, t, settings, true));
}

TEST_F(BotSensesWorld, LowWallLeavesOnlyTheFeetLine) {
  // A crouching target at x = 600 (origin z 0, feet + 6 at z -12) behind a
  // wall hanging down to z = -8: its eye and origin are hidden from a bot
  // whose eye is at z -12, the line to its feet passes under the wall.
  CollisionWorld curtain = world_of({make_box_brush(Vec3{300, -500, -8}, Vec3{310, 500, 200}, CONTENTS_SOLID)});
  senses.solid = &curtain;
  BotTarget t = target_at(Vec3{600, 0, 0});
  t.ducked = 1;
  const Vec3 eye{0, 0, -12};
  ASSERT_FALSE(sight_line_clear(senses, eye, target_eye(t), 48.0f));
  ASSERT_FALSE(sight_line_clear(senses, eye, t.origin, 48.0f));
  EXPECT_TRUE(bot_notices(senses, eye, ViewAngles{}, t, settings, true));
  // A wall reaching below the feet point hides all three lines.
  CollisionWorld low = world_of({make_box_brush(Vec3{300, -500, -13}, Vec3{310, 500, 200}, CONTENTS_SOLID)});
  senses.solid = &low;
  EXPECT_FALSE(bot_notices(senses, eye, ViewAngles{}, t, settings, true));
}

TEST(BotHears, FootstepsOfRunnersOnTheGround) {
  BotSenseWorld senses;
  senses.footstep_speed = 150.0f;
  BotSenseSettings settings;
  struct Case {
    float vx, vy;
    uint8_t on_ground, alive;
    float x;
    bool heard;
  };
  const Case cases[] = {
      {200, 0, 1, 1, 700, true},    // running, at the very edge of hearing
      {200, 0, 1, 1, 701, false},   // beyond it
      {150, 0, 1, 1, 100, false},   // walking: exactly the footstep speed makes no sound
      {106.1f, 106.1f, 1, 1, 100, true},  // diagonal run, 150.05 across
      {0, 0, 1, 1, 100, false},
      {400, 0, 0, 1, 100, false},   // airborne
      {400, 0, 1, 0, 100, false},   // dead
  };
  for (const Case& c : cases) {
    BotTarget t = target_at(Vec3{c.x, 0, 0});
    t.velocity = Vec3{c.vx, c.vy, -500.0f};  // falling speed never counts
    t.on_ground = c.on_ground;
    t.alive = c.alive;
    EXPECT_EQ(bot_hears(senses, Vec3{0, 0, 0}, t, settings), c.heard) << c.vx << " " << c.x;
  }
}

TEST(BotSenses, TargetEye) {
  BotTarget t;
  t.origin = Vec3{1, 2, 3};
  t.view_height = 12.0f;
  const Vec3 e = target_eye(t);
  EXPECT_EQ(e.x, 1.0f);
  EXPECT_EQ(e.y, 2.0f);
  EXPECT_EQ(e.z, 15.0f);
}

}  // namespace
}  // namespace qm::bot_senses_test
