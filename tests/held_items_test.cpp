/*
 * Checks the session's held-item rules: action timings and the item-to-model table, which item
 * shows in the hand during an action, where the third-person model sits in a posed hand, the cases
 * that refuse to draw, which teams hear of firework launches, and where a rocket is along its
 * flight. Characters and held models come from the held fixtures without a GPU. posed() samples a
 * clip into a joint palette, and held_item_third_person reads the hand fits against that palette.
 */
#include "session/held_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "presentation/character_pose.h"
#include "session/view_model.h"
#include "tests/held_fixtures.h"

namespace qm::held_items_test {
namespace {

using test::point_through;

// Each axis is checked on its own, so a failure names the axis along with the case text in `what`.
void expect_near(Vec3 got, Vec3 want, float tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(HeldItems, TimingAndModelIndex) {
  const struct {
    uint8_t action;
    float seconds;
    float release;
  } timings[] = {{0, 0, 0}, {1, 0.45f, 1e9f}, {2, 0.6f, 0.3f}, {3, 2.8f, 1e9f}, {4, 0.6f, 0.3f}, {5, 0, 0}, {7, 0, 0}};
  for (const auto& t : timings) {
    EXPECT_EQ(item_action_seconds(t.action), t.seconds) << int(t.action);
    EXPECT_EQ(item_action_release(t.action), t.release) << int(t.action);
  }
  // Item values 1 to 4 take model rows 0 to 3. Value 0, value 5 and anything out of range such as
  // 200 give -1.
  const int32_t want[] = {-1, 0, 1, 2, 3, -1};
  for (int item = 0; item <= 5; ++item) EXPECT_EQ(held_model_index(static_cast<ItemType>(item)), want[item]) << item;
  EXPECT_EQ(held_model_index(static_cast<ItemType>(200)), -1);
}

TEST(HeldItems, ItemInHandThroughAnAction) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    ItemType held;
    uint8_t action;
    ItemType used;
    float seconds;
    ItemType want;
  } cases[] = {
      {ITEM_HANDS, 2, ITEM_SMOKE, 0.2f, ITEM_SMOKE},      // the bomb before its release
      {ITEM_HANDS, 2, ITEM_SMOKE, 0.35f, ITEM_HANDS},     // thrown: an empty hand
      {ITEM_MEDICINE, 2, ITEM_SMOKE, 0.35f, ITEM_HANDS},  // empty even with another item held
      {ITEM_MEDICINE, 2, ITEM_SMOKE, 0.6f, ITEM_MEDICINE},
      {ITEM_STICK, 1, ITEM_STICK, 0.3f, ITEM_STICK},  // a swing never lets go
      {ITEM_HANDS, 3, ITEM_MEDICINE, 2.79f, ITEM_MEDICINE},
      {ITEM_HANDS, 3, ITEM_MEDICINE, 2.8f, ITEM_HANDS},
      {ITEM_HANDS, 4, ITEM_FIREWORK, 0.29f, ITEM_FIREWORK},
      {ITEM_HANDS, 4, ITEM_FIREWORK, 0.3f, ITEM_HANDS},
      {ITEM_STICK, 0, ITEM_SMOKE, 0.1f, ITEM_STICK},   // no action
      {ITEM_STICK, 2, ITEM_SMOKE, -0.1f, ITEM_STICK},  // not begun
      {ITEM_STICK, 2, ITEM_SMOKE, nan, ITEM_STICK},
      {ITEM_STICK, 5, ITEM_SMOKE, 0.1f, ITEM_STICK},  // unknown action
  };
  // Traced for action 2 (length 0.6, release 0.3): at 0.2 the used smoke shows, from 0.3 the hand
  // is empty, and at 0.6 the held item is back. A negative or NaN time, or an unknown action,
  // leaves the held item alone.
  for (const auto& c : cases) {
    EXPECT_EQ(item_in_hand(c.held, c.action, c.used, c.seconds), c.want)
        << int(c.held) << " action " << int(c.action) << " at " << c.seconds;
  }
}

// A generated character posed by one of its clips somewhere in the world.
struct PosedCharacter {
  WorldCharacter character;
  // A palette of 64 joint transforms. The tests index it with the hand fits' joint numbers.
  PropInstance joints[64];
};

// The clip is sampled at 0.2 seconds, and the character is placed away from the origin with a
// turn, so the grip checks don't pass by way of an identity transform. When the clip is missing
// the pose stays default and EXPECT_GE fails the case.
PosedCharacter posed(const WorldCharacter& c, const char* clip) {
  PosedCharacter p{c, {}};
  CharacterPose pose;
  const int32_t k = character_find_clip(c.model, clip);
  EXPECT_GE(k, 0) << clip;
  if (k >= 0) character_sample(c.model, c.model.clips[static_cast<size_t>(k)], 0.2f, &pose);
  character_palette(c.model, pose, prop_instance({100, -50, 20}, 0, 30, 0, 1), p.joints, nullptr);
  return p;
}

TEST(HeldItems, ThirdPersonGripsTheItemInThePosedHand) {
  const std::vector<WorldCharacter> characters = test::generated_characters();
  const std::vector<WorldHeldModel> held = test::generated_held_models();
  ASSERT_EQ(characters.size(), 4u);
  for (const WorldCharacter& c : characters) {
    const PosedCharacter p = posed(c, "swing");
    for (int item = ITEM_STICK; item <= ITEM_SMOKE; ++item) {
      for (bool left : {false, true}) {
        const std::string what = c.name + " item " + std::to_string(item) + (left ? " left" : " right");
        const HandFit& hand = left ? c.hands.left : c.hands.right;
        const WorldHeldModel& m = held[static_cast<size_t>(item - 1)];
        // The grip point sits GRIP_SHARE of the way up the model's z bounds. For example, bounds
        // from z 0 to 10 with a share of 0.3 put it at d = 3.
        const float d = m.bounds_min.z + (m.bounds_max.z - m.bounds_min.z) * GRIP_SHARE[static_cast<size_t>(item - 1)];
        HeldDraw draw;
        ASSERT_TRUE(held_item_third_person(held, c, p.joints, static_cast<ItemType>(item), left, &draw, false))
            << what;
        EXPECT_EQ(draw.index, static_cast<uint32_t>(item - 1)) << what;
        // Each case expects that grip point to land on the hand fit's centre, taken through the
        // hand's posed joint.
        const Vec3 hand_grip_world = point_through(p.joints[hand.joint], hand.centre);
        expect_near(point_through(draw.transform, {0, 0, d}), hand_grip_world, 1e-3f, what);

        HeldDraw up;
        ASSERT_TRUE(held_item_third_person(held, c, p.joints, static_cast<ItemType>(item), left, &up, true)) << what;
        EXPECT_EQ(up.index, draw.index) << what;
        expect_near(point_through(up.transform, {0, 0, d}), hand_grip_world, 1e-3f, what + " upright");
        // Upright drawing keeps the same grip point, sets the model's z axis to world up, keeps
        // its x axis horizontal (m[8] is 0), and gives that x axis unit length in the ground
        // plane.
        expect_near({up.transform.m[2], up.transform.m[6], up.transform.m[10]}, {0, 0, 1}, 1e-6f, what + " z up");
        EXPECT_EQ(up.transform.m[8], 0.0f) << what;
        EXPECT_NEAR(std::hypot(up.transform.m[0], up.transform.m[4]), 1.0f, 1e-5f) << what;
      }
    }
  }
}

TEST(HeldItems, ThirdPersonRefusals) {
  const std::vector<WorldCharacter> characters = test::generated_characters();
  std::vector<WorldHeldModel> held = test::generated_held_models();
  ASSERT_FALSE(characters.empty());
  const PosedCharacter p = posed(characters[0], "idle");
  // A prop at (1, 2, 3) has an x translation m[3] of 1. Each refusal must return false and leave
  // both this value and the index 77 as they were.
  const HeldDraw untouched{77, prop_instance({1, 2, 3}, 0, 0, 0, 1)};
  const auto refused = [&](const WorldCharacter& c, std::span<const WorldHeldModel> models, int item, bool left) {
    HeldDraw out = untouched;
    const bool ok = held_item_third_person(models, c, p.joints, static_cast<ItemType>(item), left, &out, false);
    return !ok && out.index == 77 && out.transform.m[3] == 1.0f;
  };
  EXPECT_TRUE(refused(p.character, held, ITEM_HANDS, false));
  EXPECT_TRUE(refused(p.character, held, ITEM_NONE, false));
  EXPECT_TRUE(refused(p.character, held, 200, false));
  // Taking only the first three models leaves the smoke's row, index 3, outside the span.
  EXPECT_TRUE(refused(p.character, std::span<const WorldHeldModel>(held).first(3), ITEM_SMOKE, false));

  WorldCharacter no_left = p.character;
  no_left.hands.left = HandFit{};
  EXPECT_TRUE(refused(no_left, held, ITEM_STICK, true)) << "the right hand is fitted, the left one is asked for";
  EXPECT_FALSE(refused(no_left, held, ITEM_STICK, false));
  WorldCharacter no_right = p.character;
  no_right.hands.right = HandFit{};
  EXPECT_TRUE(refused(no_right, held, ITEM_STICK, false));

  // Only the row of the item asked for matters: with the firework's row at -1 the firework is
  // refused and the medicine is still drawn.
  held[1].model_row = -1;  // the firework did not load; the others keep their places
  EXPECT_TRUE(refused(p.character, held, ITEM_FIREWORK, false));
  EXPECT_FALSE(refused(p.character, held, ITEM_MEDICINE, false));
}

TEST(HeldItems, UprightWithoutAHeadingFacesAlongX) {
  const std::vector<WorldCharacter> characters = test::generated_characters();
  const std::vector<WorldHeldModel> held = test::generated_held_models();
  ASSERT_FALSE(characters.empty());
  const WorldCharacter& c = characters[0];
  // Every joint turned so that the stick's long axis points straight up.
  const float d = held[0].bounds_min.z + (held[0].bounds_max.z - held[0].bounds_min.z) * GRIP_SHARE[0];
  const PropInstance grip = hand_grip(c.hands.right, d);
  // The turn maps the grip's x axis onto world up. That leaves upright mode no horizontal heading
  // to keep.
  PropInstance turn = affine_turn({grip.m[0], grip.m[4], grip.m[8]}, {0, 0, 1});
  // The translation keeps the grip point away from the origin, so the grip comparison below checks
  // the position for real.
  turn.m[3] = 5.0f;
  PropInstance joints[64];
  for (PropInstance& j : joints) j = turn;
  HeldDraw plain;
  HeldDraw up;
  ASSERT_TRUE(held_item_third_person(held, c, joints, ITEM_STICK, false, &plain, false));
  ASSERT_TRUE(held_item_third_person(held, c, joints, ITEM_STICK, false, &up, true));
  EXPECT_NEAR(plain.transform.m[8], 1.0f, 1e-5f);
  // With no heading, the upright transform falls back to facing along world x with y along world
  // y, exactly, since the tolerance is 0.
  expect_near({up.transform.m[0], up.transform.m[4], up.transform.m[8]}, {1, 0, 0}, 0, "x");
  expect_near({up.transform.m[1], up.transform.m[5], up.transform.m[9]}, {0, 1, 0}, 0, "y");
  expect_near(point_through(up.transform, {0, 0, d}), point_through(plain.transform, {0, 0, d}), 1e-4f, "grip");
}

// The mark moves to one past the latest launch tick: 500 gives 501 and 620 gives 621. The result
// is true only for hunters when a launch is at or past the old mark. Trolls are told nothing but
// still move the mark, and with no fireworks the mark stays where it was.
TEST(HeldItems, FireworkNews) {
  ItemWorld items;
  items.firework_count = 2;
  items.fireworks[0].launch_tick = 500;
  items.fireworks[1].launch_tick = 500;
  uint32_t mark = 0;
  EXPECT_TRUE(firework_news(items, TEAM_HUNTERS, &mark));
  EXPECT_EQ(mark, 501u);
  EXPECT_FALSE(firework_news(items, TEAM_HUNTERS, &mark)) << "nothing new";
  EXPECT_EQ(mark, 501u);

  items.firework_count = 3;
  items.fireworks[2].launch_tick = 620;
  EXPECT_FALSE(firework_news(items, TEAM_TROLLS, &mark)) << "Trolls are not told";
  EXPECT_EQ(mark, 621u) << "but the mark moves on";
  EXPECT_FALSE(firework_news(items, TEAM_HUNTERS, &mark));

  items.firework_count = 0;
  uint32_t fresh = 0;
  EXPECT_FALSE(firework_news(items, TEAM_HUNTERS, &fresh));
  EXPECT_EQ(fresh, 0u);
}

TEST(HeldItems, FireworkRocketFlight) {
  Firework f;
  f.spot = {100, 200, 10};
  f.burst = {300, 600, 1030};
  f.launch_tick = 1000;
  f.burst_tick = 1130;
  const Vec3 bmin{-2, -2, -4};
  const Vec3 bmax{2, 2, 30};
  const Vec3 far_camera{-5000, 0, 0};
  // The start height is the spot's z (10), plus 20, plus the 4 the box reaches below its origin
  // (-bmin.z).
  const float base_z = 10 + 20 + 4;
  const struct {
    float now;
    bool drawn;
    Vec3 at;
  } cases[] = {
      {1029.9f, false, {}},
      {1030.0f, true, {100, 200, base_z}},  // the release: at the launch spot
      {1080.0f, true, {200, 400, base_z + 0.5f * (1030 - base_z)}},
      {1129.0f, true, {298, 596, base_z + 0.99f * (1030 - base_z)}},
      {1130.0f, false, {}},  // burst
  };
  // The rocket shows from launch_tick + 30 (1030) up to but not including burst_tick (1130). At
  // 1080, halfway through those 100 ticks, x is 100 + 0.5 × 200 = 200 and y is 200 + 0.5 × 400 =
  // 400.
  for (const auto& c : cases) {
    Vec3 at{-1, -1, -1};
    EXPECT_EQ(firework_rocket_place(f, c.now, bmin, bmax, far_camera, 8, &at), c.drawn) << c.now;
    if (c.drawn) expect_near(at, c.at, 1e-2f, std::to_string(c.now));
  }
  Vec3 at{-1, -1, -1};
  // A camera inside the padded box (the rocket's own start) hides it; just outside the padding it shows.
  EXPECT_FALSE(firework_rocket_place(f, 1030, bmin, bmax, {100, 200 + 2 + 7.9f, base_z}, 8, &at));
  EXPECT_EQ(at.x, -1.0f);
  EXPECT_TRUE(firework_rocket_place(f, 1030, bmin, bmax, {100, 200 + 2 + 8.1f, base_z}, 8, &at));
  // A burst no higher than the rocket's start is no flight.
  Firework low = f;
  low.burst.z = base_z;
  // With the burst at exactly the start height there is no climb, so nothing is drawn even in the
  // middle of the flight.
  EXPECT_FALSE(firework_rocket_place(low, 1080, bmin, bmax, far_camera, 8, &at));
}

}  // namespace
}  // namespace qm::held_items_test
