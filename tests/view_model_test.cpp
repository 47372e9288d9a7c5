/*
 * Tests the first-person view-model update by driving view_model_update one frame at a time
 * through the Arm harness and checking what it draws. Each test sets up one generated character
 * and the generated held models, then sets input and settings and advances frames. It then
 * compares the solved joints with positions that Arm works out on its own: solved() maps a joint
 * through the palette and removes the item's shrink, and reached() clamps a two-bone reach from
 * the shoulder. The last test calls the key-path and turn helpers directly.
 */
#include "session/view_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "session/held_items.h"
#include "tests/held_fixtures.h"

namespace qm::view_model_test {
namespace {

using test::bind_position;
using test::point_through;

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Compares each component separately, so a failure reports which axis is off, labelled with what.
void expect_near(Vec3 got, Vec3 want, float tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// A view at the origin looking along +x: the view transform is then a plain
// scale by the item's shrink, and a joint's solved place is its palette
// image divided by it.
struct Arm {
  // Kept across frames: every frame() passes the same ViewModel, so timers, the shown item and the
  // action carry over from one call to the next.
  ViewModel vm;
  std::vector<WorldCharacter> characters;
  std::vector<WorldHeldModel> held = test::generated_held_models();
  ViewModelInput input;
  ViewModelSettings settings;
  CharacterDraw draw;
  HeldDraw item;
  // draw, item, item_drawn and drawn are all overwritten by the latest frame() and describe only
  // that frame.
  bool item_drawn = false;
  bool drawn = false;

  // Starts on the ground so the character counts as standing unless a test changes it.
  explicit Arm(std::vector<WorldCharacter> c) : characters(std::move(c)) { input.on_ground = true; }

  bool frame(float dt) {
    input.dt = dt;
    // Always asks for character 0; tests that need another index call view_model_update
    // themselves.
    drawn = view_model_update(vm, characters, held, 0, input, settings, &draw, &item, &item_drawn);
    return drawn;
  }
  void frames(int n, float dt) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  // Where a joint's bind position went, in view-model space.
  Vec3 solved(int32_t joint) const {
    // Item numbers start at 1, so shown_item - 1 selects that item's shrink; dividing by it undoes
    // the uniform scale that the origin-facing-+x view reduces to.
    const float k = VIEW_MODEL_SHRINK[vm.shown_item - 1];
    const Vec3 p = point_through(vm.palette[joint], bind_position(characters[0].model, joint));
    return {p.x / k, p.y / k, p.z / k};
  }
  Vec3 hand() const { return solved(characters[0].hands.right.joint); }
  // Measured from head_point, the same origin that reached() uses for view-model space.
  Vec3 shoulder() const { return sub(bind_position(characters[0].model, characters[0].hands.right_arm),
                                     characters[0].hands.head_point); }
  // Where the hand ends up for a target: on it when the arm reaches, else as
  // far toward it as the arm goes (the generated arms are short of most holds).
  Vec3 reached(Vec3 target, bool left = false) const {
    const CharacterModel& m = characters[0].model;
    const HandFrame& h = characters[0].hands;
    // Shoulder, elbow and wrist bind positions are all taken relative to head_point, so the bone
    // lengths below come from the bind pose.
    const Vec3 s = sub(bind_position(m, left ? h.left_arm : h.right_arm), h.head_point);
    const Vec3 e = sub(bind_position(m, left ? h.left_forearm : h.right_forearm), h.head_point);
    const Vec3 w = sub(bind_position(m, left ? h.left.joint : h.right.joint), h.head_point);
    const float upper = length(sub(e, s));
    const float lower = length(sub(w, e));
    const Vec3 d = sub(target, s);
    // Clamps the shoulder-to-target distance to between |upper - lower| + 0.01 and 0.999 of the
    // full arm length. For example, bones of 6 and 6 and a target 22.8 away give min(max(22.8,
    // 0.01), 11.988) = 11.988.
    const float reach = std::fmin(std::fmax(length(d), std::fabs(upper - lower) + 0.01f), 0.999f * (upper + lower));
    // Scales the shoulder-to-target line so the hand stops reach units out along it; for the
    // example above, f = 11.988 / 22.8 ≈ 0.526.
    const float f = reach / length(d);
    return {s.x + d.x * f, s.y + d.y * f, s.z + d.z * f};
  }
};

// Keeps only the first generated character, so index 0 is the only valid character index in these
// tests.
std::vector<WorldCharacter> first_generated() {
  std::vector<WorldCharacter> all = test::generated_characters();
  EXPECT_FALSE(all.empty());
  all.resize(1);
  return all;
}

// Goes through each way the update can refuse to draw: empty hands, settings.draw off, an index
// past the one character, a negative index, and hands that are not fitted.
TEST(ViewModel, NothingDrawnWithoutAnItemOrACharacter) {
  Arm arm(first_generated());
  arm.vm.still_time = 3.0f;
  EXPECT_FALSE(arm.frame(0.1f)) << "empty hands";
  EXPECT_FALSE(arm.item_drawn);
  // A frame with nothing in hand also clears still_time.
  EXPECT_EQ(arm.vm.still_time, 0.0f);

  arm.input.item = ITEM_STICK;
  EXPECT_TRUE(arm.frame(0.1f));
  EXPECT_EQ(arm.draw.index, 0u);
  // The draw points straight at vm.palette and covers every joint of the model.
  EXPECT_EQ(arm.draw.joints, arm.vm.palette.data());
  EXPECT_EQ(arm.draw.joint_count, static_cast<uint32_t>(arm.characters[0].model.joints.size()));

  arm.settings.draw = false;
  EXPECT_FALSE(arm.frame(0.1f)) << "cl_viewmodel 0";
  arm.settings.draw = true;
  EXPECT_FALSE(view_model_update(arm.vm, arm.characters, arm.held, 1, arm.input, arm.settings, &arm.draw, &arm.item,
                                 &arm.item_drawn))
      << "no such character";
  EXPECT_FALSE(view_model_update(arm.vm, arm.characters, arm.held, -1, arm.input, arm.settings, &arm.draw, &arm.item,
                                 &arm.item_drawn));
  arm.characters[0].hands.complete = false;
  EXPECT_FALSE(arm.frame(0.1f)) << "hands not fitted";
}

TEST(ViewModel, FrameTimesAreCappedAndCleaned) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float dt;
    float counted;
  } cases[] = {{0.1f, 0.1f}, {0.5f, 0.25f}, {0.25f, 0.25f}, {-0.2f, 0.0f}, {nan, 0.0f}, {inf, 0.0f}};
  for (const auto& c : cases) {
    Arm arm(first_generated());
    arm.input.item = ITEM_STICK;
    arm.frame(c.dt);
    EXPECT_FLOAT_EQ(arm.vm.draw_time, c.counted) << c.dt;
  }
}

TEST(ViewModel, StickDrawsInFromBelow) {
  Arm arm(first_generated());
  arm.input.item = ITEM_STICK;
  ASSERT_TRUE(arm.frame(0.0f));
  const Vec3 hold = HOLD[0].position;
  // At t = 0 the hand starts 6 forward and 14 below the hold, and the arm reach still clamps it.
  expect_near(arm.hand(), arm.reached({hold.x + 6, hold.y, hold.z - 14}), 1e-3f, "taken out");
  EXPECT_TRUE(arm.item_drawn);
  EXPECT_EQ(arm.item.index, 0u);
  // Seven frames of 0.0625 s take the draw past its 0.35 s, so the hand sits on the hold.
  arm.frames(7, 0.0625f);  // 0.4375 s
  expect_near(arm.hand(), arm.reached(hold), 1e-3f, "drawn in");
  // The forearm's twist lays the item's long axis (its z) along the hold's
  // direction, as far as the forearm's line allows.
  ASSERT_TRUE(arm.item_drawn);
  const HandFrame& hands = arm.characters[0].hands;
  // Vector from the solved elbow to the solved hand: the line that the forearm's twist turns
  // about.
  const Vec3 f = sub(arm.hand(), arm.solved(hands.right_forearm));
  // Removes the component along the forearm and normalises the rest, so only the part of a
  // direction the twist can set is compared.
  const auto across_forearm = [&](Vec3 v) {
    const float along = (v.x * f.x + v.y * f.y + v.z * f.z) / (f.x * f.x + f.y * f.y + f.z * f.z);
    const Vec3 a{v.x - f.x * along, v.y - f.y * along, v.z - f.z * along};
    const float l = length(a);
    return Vec3{a.x / l, a.y / l, a.z / l};
  };
  // Row-major 3x4 transform: column 2 is the item's z axis, and m[3], m[7], m[11] hold the
  // translation.
  const Vec3 item_z{arm.item.transform.m[2], arm.item.transform.m[6], arm.item.transform.m[10]};
  expect_near(across_forearm(item_z), across_forearm(HOLD[0].direction), 1e-3f, "item axis");
  // Halfway the hand is on its way, no further than where it began.
  Arm half(first_generated());
  half.input.item = ITEM_STICK;
  half.frame(0.175f);
  // 0.175 s is half of 0.35 s. The smoothstep weight 1 - 0.5²·(3 - 1) = 0.5 halves the start
  // offset to (+3, 0, -7).
  expect_near(half.hand(), half.reached({hold.x + 3, hold.y, hold.z - 7}), 1e-3f, "halfway");
}

TEST(ViewModel, SmokeBombThrow) {
  Arm arm(first_generated());
  arm.input.item = ITEM_SMOKE;
  arm.frames(8, 0.0625f);
  ASSERT_TRUE(arm.item_drawn);
  // Held model 3 is the smoke bomb's; model 2, checked later, is the medicine's.
  EXPECT_EQ(arm.item.index, 3u);
  // Thrown; the inventory moves on to the medicine at once.
  arm.input.action = ITEM_ACTION_THROW;
  arm.input.action_item = ITEM_SMOKE;
  arm.input.action_serial = 1;
  // The inventory switches in the same frame as the throw, yet shown_item stays the smoke bomb
  // until the throw ends.
  arm.input.item = ITEM_MEDICINE;
  for (int step = 1; step <= 9; ++step) {
    ASSERT_TRUE(arm.frame(0.0625f)) << step;
    const float t = static_cast<float>(step) * 0.0625f;
    EXPECT_EQ(arm.vm.shown_item, ITEM_SMOKE) << t;
    // The bomb shows for steps 1 to 4 (0.0625 to 0.25 s) and is gone from 0.3125 s, when it has
    // left the hand.
    EXPECT_EQ(arm.item_drawn, t < 0.3f) << t;
    if (arm.item_drawn) {
      EXPECT_EQ(arm.item.index, 3u) << t;
    }
  }
  // 0.5625 s: on the way to the last key, low out of sight.
  const Hold smoke{HOLD[3].position, HOLD[3].direction};
  // Samples the three-key THROW path at 0.5625 s so the empty hand can be checked against it.
  const Vec3 going = along(smoke, THROW.data(), 3, 0.5625f).position;
  EXPECT_LT(going.z, -20.0f);
  expect_near(arm.hand(), arm.reached(going), 1e-3f, "the empty hand going down");
  ASSERT_TRUE(arm.frame(0.0625f));  // 0.625 s: over
  EXPECT_EQ(arm.vm.shown_item, ITEM_MEDICINE);
  EXPECT_EQ(arm.vm.action, 0);
  // draw_time equals one frame, so the medicine's draw-in began on the frame the throw ended.
  EXPECT_FLOAT_EQ(arm.vm.draw_time, 0.0625f);
  EXPECT_TRUE(arm.item_drawn);
  EXPECT_EQ(arm.item.index, 2u);
  // s = 0.0625 / 0.35 ≈ 0.179 gives w = 1 - s²(3 - 2s) ≈ 0.916, so the offset is about (5.49, 0,
  // -12.82).
  const float s = 0.0625f / 0.35f;
  const float w = 1 - s * s * (3 - 2 * s);
  const Vec3 hold = HOLD[2].position;
  expect_near(arm.hand(), arm.reached({hold.x + 6 * w, hold.y, hold.z - 14 * w}), 1e-3f, "the medicine drawing in");
}

TEST(ViewModel, SwingKeepsTheStickOut) {
  Arm arm(first_generated());
  arm.input.item = ITEM_STICK;
  arm.frames(8, 0.0625f);
  arm.input.action = ITEM_ACTION_SWING;
  arm.input.action_item = ITEM_STICK;
  // A serial unlike any earlier one marks this as a new action.
  arm.input.action_serial = 9;
  arm.frames(2, 0.0625f);  // 0.125 s: between the second and third key
  EXPECT_TRUE(arm.item_drawn);
  const Vec3 swung = along_and_back(HOLD[0], SWING.data(), 0.45f, 0.125f).position;
  EXPECT_GT(swung.y, 2.0f) << "swung across";
  expect_near(arm.hand(), arm.reached(swung), 1e-3f, "swung across");
  arm.frames(6, 0.0625f);  // 0.5 s: over, and no draw-in after a swing
  EXPECT_EQ(arm.vm.action, 0);
  // After a swing, draw_time is not restarted, so the stick stays fully out with no draw-in.
  EXPECT_GT(arm.vm.draw_time, 0.35f);
  expect_near(arm.hand(), arm.reached(HOLD[0].position), 1e-3f, "back at the hold");
}

TEST(ViewModel, InspectStartsWhenStillAndStopsOnMoving) {
  Arm arm(first_generated());
  arm.input.item = ITEM_FIREWORK;
  arm.input.inspect_delay = 8.0f;
  // With bob off, a standing hand sits exactly on the hold, so the final check can be tight.
  arm.settings.bob = 0.0f;
  arm.frames(32, 0.25f);  // 8 s standing: not above the delay yet
  // An inspect_time at or above VIEW_MODEL_INSPECT_SECONDS means no inspection is running; 8 s of
  // standing only reaches the delay.
  EXPECT_GE(arm.vm.inspect_time, VIEW_MODEL_INSPECT_SECONDS);
  arm.input.velocity[0] = 9.9f;  // slower than 10 counts as standing
  arm.frame(0.25f);
  // The frame that starts the inspection also advances it by its own dt.
  EXPECT_FLOAT_EQ(arm.vm.inspect_time, 0.25f) << "started and advanced in the same frame";
  arm.frames(3, 0.25f);  // 1 s in
  EXPECT_GT(length(sub(arm.hand(), arm.reached(HOLD[1].position))), 0.5f) << "the hand turns the item over";
  arm.input.velocity[0] = 10.0f;
  arm.frame(0.25f);
  // A speed of 10 ends the inspection in that frame, putting inspect_time back to its idle value.
  EXPECT_EQ(arm.vm.inspect_time, VIEW_MODEL_INSPECT_SECONDS) << "walking stops it at once";
  expect_near(arm.hand(), arm.reached(HOLD[1].position), 1e-3f, "back at the hold");

  Arm never(first_generated());
  never.input.item = ITEM_FIREWORK;
  // Across 200 frames of 0.25 s (50 s standing), a delay of 0 never starts an inspection.
  never.input.inspect_delay = 0.0f;
  never.frames(200, 0.25f);
  EXPECT_GE(never.vm.inspect_time, VIEW_MODEL_INSPECT_SECONDS) << "a delay of 0 never inspects";
}

TEST(ViewModel, ArmAtFullAndMinimumReach) {
  // Bones of 6 and 6 from a shoulder 22.8 units from the stick's hold: out of reach.
  {
    // Shoulder at (0, -10, 52); 22.8 units from the hold, beyond the 12 of reach.
    Arm arm({test::armless_left_rig({0, -10, 52}, 6, 6)});
    arm.input.item = ITEM_STICK;
    arm.frames(8, 0.0625f);
    ASSERT_TRUE(arm.drawn);
    const Vec3 s = arm.shoulder();
    const Vec3 to_hold = sub(HOLD[0].position, s);
    const Vec3 hand = arm.hand();
    // The hand reaches 0.999 · 12 = 11.988, the same cap that reached() uses.
    EXPECT_NEAR(length(sub(hand, s)), 0.999f * 12, 1e-3f);
    const Vec3 along = sub(hand, s);
    const float cosine = (along.x * to_hold.x + along.y * to_hold.y + along.z * to_hold.z) /
                         (length(along) * length(to_hold));
    EXPECT_NEAR(cosine, 1.0f, 1e-5f) << "straight toward the target";
    EXPECT_NEAR(length(sub(arm.solved(test::kRigForeArm), s)), 6.0f, 1e-3f) << "the upper arm keeps its length";
  }
  // Bones of 12 and 8 with the shoulder on the hold: bent to |12 - 8| + 0.01.
  {
    const Vec3 hold = HOLD[0].position;
    // Adding the rig's head point to the hold puts the shoulder, which is measured from
    // head_point, exactly on the target.
    const Vec3 shoulder{test::kRigHeadPoint.x + hold.x, test::kRigHeadPoint.y + hold.y,
                        test::kRigHeadPoint.z + hold.z};
    Arm arm({test::armless_left_rig(shoulder, 12, 8)});
    arm.input.item = ITEM_STICK;
    arm.frames(8, 0.0625f);
    ASSERT_TRUE(arm.drawn);
    const Vec3 s = arm.shoulder();
    expect_near(s, hold, 1e-4f, "shoulder on the target");
    // Zero distance to the target raises the reach to |12 - 8| + 0.01 = 4.01, while both bones
    // keep their lengths.
    EXPECT_NEAR(length(sub(arm.hand(), s)), 4.01f, 1e-3f);
    const Vec3 elbow = arm.solved(test::kRigForeArm);
    EXPECT_NEAR(length(sub(elbow, s)), 12.0f, 1e-3f);
    EXPECT_NEAR(length(sub(arm.hand(), elbow)), 8.0f, 1e-3f);
  }  // A rig whose elbow sits on its shoulder has no upper arm to turn: nothing
  // is drawn rather than a palette of NaN.
  {
    // An upper arm of length 0 leaves the hands complete but produces no draw.
    Arm arm({test::armless_left_rig({0, -10, 52}, 0, 12)});
    ASSERT_TRUE(arm.characters[0].hands.complete);
    arm.input.item = ITEM_STICK;
    arm.frames(8, 0.0625f);
    EXPECT_FALSE(arm.drawn);
    EXPECT_FALSE(arm.item_drawn);
  }
}

TEST(ViewModel, LeftHandMirrorsOrFallsBackToTheRightArm) {
  Arm arm(first_generated());
  arm.input.item = ITEM_STICK;
  arm.settings.left_hand = true;
  arm.frames(8, 0.0625f);
  ASSERT_TRUE(arm.drawn);
  const HandFrame& hands = arm.characters[0].hands;
  const Vec3 hold = HOLD[0].position;
  // The left hand aims at the hold mirrored across y = 0.
  expect_near(arm.solved(hands.left.joint), arm.reached({hold.x, -hold.y, hold.z}, true), 1e-3f,
              "the left hand, mirrored");
  const Vec3 left_shoulder = point_through(arm.vm.palette[hands.left_arm],
                                           bind_position(arm.characters[0].model, hands.left_arm));
  const PropInstance& right = arm.vm.palette[hands.right.joint];
  // The unused right hand's translation collapses onto the left shoulder.
  expect_near({right.m[3], right.m[7], right.m[11]}, left_shoulder, 1e-4f, "the right hand folded away");
  EXPECT_TRUE(arm.item_drawn);

  Arm rig({test::armless_left_rig()});
  rig.input.item = ITEM_STICK;
  rig.settings.left_hand = true;
  rig.frames(8, 0.0625f);
  ASSERT_TRUE(rig.drawn);
  expect_near(rig.hand(), rig.reached(hold), 1e-3f, "no left arm: the right one, unmirrored");
  // With no left arm, the right arm is used and the hand stays on the unmirrored, negative-y side.
  EXPECT_LT(rig.hand().y, 0.0f);
  EXPECT_TRUE(rig.item_drawn);
}

TEST(ViewModel, PaletteFoldsTheBodyOntoTheShoulder) {
  // Turned to yaw 90 at an eye somewhere, shrunk to the smallest size toward a
  // screen corner.
  Arm arm(first_generated());
  arm.input.item = ITEM_MEDICINE;
  arm.input.eye = {100, 200, 50};
  arm.input.yaw = 90.0f;
  // last_yaw matches yaw, so the frames start with no change in turn.
  arm.vm.last_yaw = 90.0f;
  arm.settings.size = 0.5f;  // used as 0.7
  arm.settings.zoom = 1.5f;  // used as 1.2
  view_model_corner(90.0f, 16.0f / 9.0f, arm.input);
  // At a field of view of 90 the vertical corner is 0.75, and the horizontal corner is scaled by
  // the 16:9 aspect.
  EXPECT_NEAR(arm.input.corner_y, 0.75f, 1e-6f);
  EXPECT_NEAR(arm.input.corner_x, 0.75f * 16 / 9, 1e-6f);
  arm.frames(8, 0.0625f);
  ASSERT_TRUE(arm.drawn);
  const CharacterModel& model = arm.characters[0].model;
  const HandFrame& hands = arm.characters[0].hands;
  const Vec3 h = arm.reached(HOLD[2].position);  // the solved hand in view-model space
  // k scales the view-model x axis and s scales the other two; both fold in the shrink and the
  // zoom as used.
  const float k = VIEW_MODEL_SHRINK[2] / 1.2f;
  const float s = 0.7f * 1.2f * k;
  // forward (0, 1, 0), right (1, 0, 0), up (0, 0, 1) at yaw 90.
  const float cx = arm.input.corner_x;
  const float cy = arm.input.corner_y;
  // View-model x runs forward (world +y) and is pushed toward the corner: with cx ≈ 1.333 and cy =
  // 0.75 it is (0.4k, k, -0.225k).
  const Vec3 x_axis{k * 0.3f * cx, k, -k * 0.3f * cy};
  // View-model y maps to world -x and z to world +z, both scaled by s, added to the eye.
  const Vec3 want{100 + x_axis.x * h.x - s * h.y, 200 + x_axis.y * h.x, 50 + x_axis.z * h.x + s * h.z};
  expect_near(point_through(arm.vm.palette[hands.right.joint], bind_position(model, hands.right.joint)), want, 1e-3f,
              "the hand's bind position lands on the solved hand");
  const Vec3 fold = point_through(arm.vm.palette[hands.right_arm], bind_position(model, hands.right_arm));
  for (size_t j = 0; j < model.joints.size(); ++j) {
    if (static_cast<int32_t>(j) == hands.right_arm || static_cast<int32_t>(j) == hands.right_forearm ||
        static_cast<int32_t>(j) == hands.right.joint) {
      continue;
    }
    const PropInstance& p = arm.vm.palette[j];
    // Joints outside the right arm have a zero linear part and a translation at the upper arm's
    // transformed bind position.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_EQ(p.m[i], 0.0f) << model.joints[j].name;
    expect_near({p.m[3], p.m[7], p.m[11]}, fold, 1e-4f, model.joints[j].name);
  }
}

TEST(ViewModel, KeyPathsAndTurns) {
  const Hold hold{{10, 0, 0}, {0, 0, 2}};
  // Keys give a time, a position, a direction and a final flag; the test only relies on the second
  // key easing out.
  const HoldKey keys[2] = {{1.0f, {20, 0, 0}, {2, 0, 0}, 0}, {2.0f, {20, 10, 0}, {0, 3, 0}, 1}};
  const struct {
    float t;
    Vec3 position;
  } cases[] = {{-1, {10, 0, 0}}, {0, {10, 0, 0}}, {0.5f, {15, 0, 0}}, {1, {20, 0, 0}},
               {1.5f, {20, 7.5f, 0}},  // the second key eases out: 1 - 0.5^2
               {2, {20, 10, 0}},      {5, {20, 10, 0}}};
  for (const auto& c : cases) {
    const Hold got = along(hold, keys, 2, c.t);
    expect_near(got.position, c.position, 1e-5f, std::to_string(c.t));
    // The directions come out unit length even though the inputs have lengths 2 and 3.
    EXPECT_NEAR(length(got.direction), 1.0f, 1e-5f) << c.t;
  }
  const Hold back = along_and_back(HOLD[0], SWING.data(), 0.45f, 0.31f);  // halfway from the last key home
  // At 0.31 s the expected point is the midpoint of the two positions shown; at the full 0.45 s it
  // is home.
  expect_near(back.position, {(22 + 18) / 2.0f, (3.5f - 9.5f) / 2, (-11.5f - 10) / 2}, 1e-4f, "and back");
  expect_near(along_and_back(HOLD[0], SWING.data(), 0.45f, 0.45f).position, HOLD[0].position, 1e-5f, "home");

  // Includes opposite pairs such as +x and -x, and each direction paired with itself.
  const Vec3 dirs[] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0.6f, 0.8f, 0}, {0, -1, 0}};
  for (const Vec3& from : dirs) {
    for (const Vec3& to : dirs) {
      const PropInstance r = affine_turn(from, to);
      expect_near(point_through(r, from), to, 1e-5f, "turn");
      EXPECT_EQ(r.m[3], 0.0f);
      // The vector (0.3, -0.4, 0.5) has length √0.5, and a rotation must keep that length.
      EXPECT_NEAR(length(point_through(r, {0.3f, -0.4f, 0.5f})), std::sqrt(0.5f), 1e-5f) << "a rotation";
    }
  }
}

}  // namespace
}  // namespace qm::view_model_test
