/*
 * Tests the fitting of hand frames on skinned characters, along with the bind-pose, grip and
 * prop-model helpers around it. Each fit test builds a CharacterModel, either loaded from the
 * generated character files or made by rig(), and passes it to character_hands_build. It then
 * checks the HandFrame returned: joint indices, whether the frame is complete, and each hand's
 * centre, axis, across and reach. Small vector helpers and a hand-made rig let the expected
 * numbers be worked out by hand.
 */
#include "render/character_hands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/platform.h"
#include "render/model_files.h"

namespace qm::character_hands_test {
namespace {

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Reads elements 3, 7 and 11, the last column of a row-major 3x4 matrix, which is where the
// translation sits.
Vec3 translation(const PropInstance& t) { return {t.m[3], t.m[7], t.m[11]}; }

void expect_near(Vec3 got, Vec3 want, float tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The inverse bind is the identity with the translation negated, so the joint's bind pose is
// unrotated and sits at `at`. For example, at (0, -10, 30) gives translation entries 0, 10 and
// -30.
CharacterJoint joint_at(const char* name, int32_t parent, Vec3 at) {
  CharacterJoint j;
  j.name = name;
  j.parent = parent;
  j.inverse_bind = {1, 0, 0, -at.x, 0, 1, 0, -at.y, 0, 0, 1, -at.z};
  return j;
}

// Only slot 0 gets a joint; the weights stay at PropSkinVertex's defaults. The tests below rely on
// such a vertex counting as bound to that joint, since 8 of them fit a hand and 7 do not.
PropSkinVertex on(uint8_t joint) {
  PropSkinVertex s;
  s.joints[0] = joint;
  return s;
}

// A small rig: an arm hanging down the right side, the hand joint at z 30,
// its forearm 10 above it, a left hand mirrored and a head. Joint indices:
// 0 hips, 1 RightArm, 2 RightForeArm, 3 RightHand, 4 LeftForeArm, 5 LeftHand,
// 6 Head.
enum { kHips, kRArm, kRForeArm, kRHand, kLForeArm, kLHand, kHead };

void add_vertex(CharacterModel* m, Vec3 p, PropSkinVertex skin) {
  m->vertices.push_back({p, {0, 0, 1}, {0, 0}});
  m->skin.push_back(skin);
}

// Eight vertices round `joint` at `at`: 2 wide in x, 1 thick in y, running
// from 1 to 7 below the joint, so the hand points straight down.
void add_hand(CharacterModel* m, Vec3 at, PropSkinVertex skin) {
  // The z offsets -1 and -7 put the hand's centre 4 below the joint and its far end 7 below it.
  // The spread is 2 in x and 1 in y, so x is the widest direction across the hand.
  for (float x : {-1.0f, 1.0f}) {
    for (float y : {-0.5f, 0.5f}) {
      for (float z : {-1.0f, -7.0f}) add_vertex(m, {at.x + x, at.y + y, at.z + z}, skin);
    }
  }
}

// 17 vertices in all: 8 for each hand and 1 for the head. The joint names use mixed case on
// purpose, so the test also covers how names are matched.
CharacterModel rig() {
  CharacterModel m;
  m.texture = "rig.png";
  m.joints = {joint_at("Hips", -1, {0, 0, 37}),          joint_at("RightArm", 0, {0, -10, 50}),
              joint_at("RightForeArm", 1, {0, -10, 40}), joint_at("RightHand", 2, {0, -10, 30}),
              joint_at("leftforearm", 0, {0, 10, 40}),   joint_at("LEFTHAND", 4, {0, 10, 30}),
              joint_at("Head", 0, {0.5f, 0, 62})};
  add_hand(&m, {0, -10, 30}, on(kRHand));
  add_hand(&m, {0, 10, 30}, on(kLHand));
  add_vertex(&m, {0, 0, 60}, on(kHead));
  // Only full triples become triangles. 17 vertices give 5 triangles over vertices 0 to 14, and
  // the last two vertices are left out of the index list.
  for (uint32_t i = 0; i + 2 < m.vertices.size(); i += 3) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
  return m;
}

// Loads every generated character and checks that both hands fit and stand in a sensible relation
// to their forearms and to the head.
TEST(CharacterHands, GeneratedCharactersHaveCompleteHands) {
  const std::string dir = resource_dir() + "characters/";
  const std::vector<std::string> names = character_index(dir);
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    CharacterModel m;
    PropImage image;
    std::string err;
    ASSERT_TRUE(character_file_load(dir, name, 256, &m, &image, &err)) << err;
    const HandFrame hands = character_hands_build(m);
    EXPECT_TRUE(hands.complete) << name;
    EXPECT_GE(hands.right_shoulder, 0) << name;
    EXPECT_GE(hands.left_arm, 0) << name;
    const struct {
      const char* side;
      const HandFit& fit;
      int32_t forearm;
    } sides[2] = {{"right", hands.right, hands.right_forearm}, {"left", hands.left, hands.left_forearm}};
    for (const auto& side : sides) {
      const std::string what = name + " " + side.side;
      ASSERT_GE(side.fit.joint, 0) << what;
      ASSERT_GE(side.forearm, 0) << what;
      // A vertex counts for a hand when its weights for that joint, summed over all four slots,
      // reach 128. This is the same rule the small-rig cases probe.
      int count = 0;
      for (const PropSkinVertex& s : m.skin) {
        int w = 0;
        for (int k = 0; k < 4; ++k) w += s.joints[k] == side.fit.joint ? s.weights[k] : 0;
        count += w >= 128;
      }
      EXPECT_GE(count, 8) << what;
      const Vec3 p = translation(character_bind_pose(m, static_cast<uint32_t>(side.fit.joint)));
      const Vec3 f = translation(character_bind_pose(m, static_cast<uint32_t>(side.forearm)));
      const Vec3 line = sub(p, f);
      EXPECT_NEAR(length(side.fit.axis), 1.0f, 1e-4f) << what;
      EXPECT_NEAR(length(side.fit.across), 1.0f, 1e-4f) << what;
      EXPECT_NEAR(dot(side.fit.axis, side.fit.across), 0.0f, 1e-4f) << what;
      // The centre has to lie beyond the hand joint along the axis, so the axis points away from
      // the wrist.
      EXPECT_GT(dot(sub(side.fit.centre, p), side.fit.axis), 0.0f) << what << ": the axis points into the hand";
      // 0.906 is about cos 25 degrees, the same limit at which ForearmLineOverridesAStrayFit
      // switches to the forearm line.
      EXPECT_GE(dot(side.fit.axis, line) / length(line), 0.906f) << what << ": within 25 degrees of the forearm";
      EXPECT_GT(side.fit.reach, 0.0f) << what;
    }
    // The head is looked up by the exact name "head", so this test expects the generated files to
    // use lowercase for it.
    const int32_t head = [&] {
      for (size_t j = 0; j < m.joints.size(); ++j) {
        if (m.joints[j].name == "head") return static_cast<int32_t>(j);
      }
      return -1;
    }();
    ASSERT_GE(head, 0) << name;
    const Vec3 h = translation(character_bind_pose(m, static_cast<uint32_t>(head)));
    // The head point is the head's bind position moved by (4, 0, 3.5).
    expect_near(hands.head_point, {h.x + 4, h.y, h.z + 3.5f}, 1e-4f, name + " head point");
  }
}

TEST(CharacterHands, FitOfASmallRig) {
  const CharacterModel m = rig();
  const HandFrame hands = character_hands_build(m);
  EXPECT_TRUE(hands.complete);
  EXPECT_EQ(hands.right.joint, kRHand);
  EXPECT_EQ(hands.left.joint, kLHand);  // "LEFTHAND" in the file
  EXPECT_EQ(hands.right_arm, kRArm);
  EXPECT_EQ(hands.right_forearm, kRForeArm);
  EXPECT_EQ(hands.left_forearm, kLForeArm);
  // The rig has no shoulder joint and no LeftArm joint, so both indices stay -1 while the frame
  // still counts as complete.
  EXPECT_EQ(hands.right_shoulder, -1);
  EXPECT_EQ(hands.left_arm, -1);
  // Centre z is 30 - (1 + 7) / 2 = 26. The reach of 7 is the farthest vertex along the axis, 7
  // below the joint. Across is x because the hand is 2 wide in x against 1 thick in y.
  expect_near(hands.right.centre, {0, -10, 26}, 1e-5f, "centre");
  expect_near(hands.right.axis, {0, 0, -1}, 1e-5f, "axis");
  expect_near(hands.right.across, {1, 0, 0}, 1e-5f, "across");
  EXPECT_NEAR(hands.right.reach, 7.0f, 1e-5f);
  // The head joint at (0.5, 0, 62) plus the offset (4, 0, 3.5).
  expect_near(hands.head_point, {4.5f, 0, 65.5f}, 1e-5f, "head point");
}

TEST(CharacterHands, WhichVerticesAndJointsCount) {
  struct Case {
    const char* what;
    // Applied to the rig before fitting.
    void (*edit)(CharacterModel*);
    bool right_fitted;
    bool complete;
  };
  // The cases show that a hand needs at least 8 vertices weighted 128 or more to it, and that
  // names match without regard to case but keep underscores. A missing head, arm or forearm still
  // lets the hand fit but leaves the frame incomplete.
  const Case cases[] = {
      {"7 hand vertices", [](CharacterModel* m) { m->skin[0] = on(kHips); }, false, false},
      {"127 for the hand and 128 elsewhere doesn't count",
       [](CharacterModel* m) { m->skin[0] = {{kRHand, kHips, 0, 0}, {127, 128, 0, 0}}; }, false, false},
      {"64 + 64 in two hand slots counts",
       [](CharacterModel* m) { m->skin[0] = {{kRHand, kHips, kRHand, 0}, {64, 127, 64, 0}}; }, true, true},
      {"right_hand is not righthand", [](CharacterModel* m) { m->joints[kRHand].name = "right_hand"; }, false, false},
      {"no head", [](CharacterModel* m) { m->joints[kHead].name = "skull"; }, true, false},
      {"no right arm", [](CharacterModel* m) { m->joints[kRArm].name = "upperarm"; }, true, false},
      {"no right forearm, the fit alone", [](CharacterModel* m) { m->joints[kRForeArm].name = "elbow"; }, true, false},
      {"no vertices", [](CharacterModel* m) { m->vertices.clear(), m->skin.clear(), m->indices.clear(); }, false,
       false},
  };
  for (const Case& c : cases) {
    CharacterModel m = rig();
    c.edit(&m);
    const HandFrame hands = character_hands_build(m);
    EXPECT_EQ(hands.right.joint >= 0, c.right_fitted) << c.what;
    EXPECT_EQ(hands.complete, c.complete) << c.what;
    // An unfitted hand leaves its reach, axis and centre at exactly zero, so the comparisons use
    // no tolerance.
    if (!c.right_fitted) {
      EXPECT_EQ(hands.right.reach, 0.0f) << c.what;
      expect_near(hands.right.axis, {0, 0, 0}, 0, c.what);
      expect_near(hands.right.centre, {0, 0, 0}, 0, c.what);
    }
  }
  CharacterModel headless = rig();
  headless.joints[kHead].name = "skull";
  // Without a head joint, the head point stays at the origin.
  expect_near(character_hands_build(headless).head_point, {0, 0, 0}, 0, "no head");
}

TEST(CharacterHands, ForearmLineOverridesAStrayFit) {
  // The forearm moved sideways off the hand's line by 20 degrees keeps the
  // fitted axis; by 30 degrees its line replaces it.
  for (float degrees : {20.0f, 30.0f}) {
    CharacterModel m = rig();
    const float a = degrees * 3.14159265f / 180.0f;
    // The forearm sits 10 from the hand joint, tilted by a in the x-z plane. The line from the
    // forearm to the hand is then (-sin a, 0, -cos a), a away from the fitted axis (0, 0, -1).
    const Vec3 forearm = {10 * std::sin(a), -10, 30 + 10 * std::cos(a)};
    m.joints[kRForeArm] = joint_at("RightForeArm", 1, forearm);
    const HandFit fit = character_hands_build(m).right;
    const Vec3 line = {-std::sin(a), 0, -std::cos(a)};
    // 20 degrees is inside the 25-degree limit, so the fit stands; 30 degrees is beyond it, so the
    // forearm line becomes the axis.
    const Vec3 want = degrees < 25 ? Vec3{0, 0, -1} : line;
    expect_near(fit.axis, want, 1e-5f, std::to_string(degrees) + " degrees: axis");
    // Across stays a unit vector perpendicular to the axis even when the axis is taken from the
    // forearm.
    EXPECT_NEAR(dot(fit.axis, fit.across), 0.0f, 1e-5f) << degrees;
    EXPECT_NEAR(length(fit.across), 1.0f, 1e-5f) << degrees;
  }
  // A forearm joint on top of the hand joint gives no line: the fit stands
  // instead of a zero axis.
  CharacterModel m = rig();
  // The forearm sits on the hand joint, so the forearm line has zero length.
  m.joints[kRForeArm] = joint_at("RightForeArm", 1, {0, -10, 30});
  expect_near(character_hands_build(m).right.axis, {0, 0, -1}, 1e-5f, "forearm on the hand joint");
}

TEST(CharacterHands, AcrossLeansToPlusX) {
  // A hand spread along (1, -1, 0): power iteration from its fixed start lands
  // on (-1, 1, 0), which the fit turns round.
  CharacterModel m = rig();
  for (size_t i = 0; i < 8; ++i) {
    Vec3& p = m.vertices[i].position;
    const float wide = p.x;  // -1 or 1
    const float thick = p.y + 10;  // -0.5 or 0.5
    // wide of ±1 moves a vertex by ±(0.707, -0.707) and thick of ±0.5 adds ±(0.15, 0.15). The hand
    // is then widest along (1, -1, 0), and the expected across is the sign of that direction with
    // positive x.
    p.x = wide * 0.70710678f + thick * 0.3f;
    p.y = -10 - wide * 0.70710678f + thick * 0.3f;
  }
  const HandFit fit = character_hands_build(m).right;
  expect_near(fit.across, {0.70710678f, -0.70710678f, 0}, 1e-4f, "across");
}

TEST(CharacterHands, BindPoseAndSingularJoints) {
  CharacterModel m = rig();
  expect_near(translation(character_bind_pose(m, kRHand)), {0, -10, 30}, 0, "translated joint");
  // A joint turned a quarter about z at (1, 2, 3): its inverse bind turns back
  // and moves to the origin.
  m.joints[kHips].inverse_bind = {0, 1, 0, -2, -1, 0, 0, 1, 0, 0, 1, -3};
  const PropInstance pose = character_bind_pose(m, kHips);
  const float want[12] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(pose.m[i], want[i], 1e-6f) << i;

  // The rotation block is all zero and cannot be inverted, so the bind pose falls back to the
  // default PropInstance.
  m.joints[kHead].inverse_bind = {0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7};
  const PropInstance singular = character_bind_pose(m, kHead);
  const PropInstance identity;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(singular.m[i], identity.m[i]) << i;
  // Its bind position is the origin, so the head point sits at the offset.
  expect_near(character_hands_build(m).head_point, {4, 0, 3.5f}, 0, "singular head");
}

TEST(CharacterHands, GripPlacesTheItemAcrossTheHand) {
  HandFit hand;
  hand.joint = 3;
  hand.centre = {1, 2, 3};
  hand.axis = {0, 0, -1};
  hand.across = {1, 0, 0};
  // Y = across x axis = (0, 1, 0).
  for (float d : {0.0f, 2.5f}) {
    const PropInstance grip = hand_grip(hand, d);
    // Column 0 is the axis, column 1 is across × axis = (0, 1, 0) and column 2 is across. The
    // origin is the centre moved back by d along across, which gives x = 1 - d.
    const float want[12] = {0, 0, 1, 1 - d, 0, 1, 0, 2, -1, 0, 0, 3};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(grip.m[i], want[i]) << "distance " << d << " element " << i;
  }
}

TEST(CharacterHands, PropModelOfACharacter) {
  CharacterModel m;
  m.texture = "hunter.png";
  m.bounds_min = {-10, -20, 0};
  m.bounds_max = {10, 20, 72};
  // 300 vertices whose indices are listed in reverse. They make 100 triangles, and the order shows
  // whether the indices are copied as given.
  for (uint32_t i = 0; i < 300; ++i) {
    m.vertices.push_back({{static_cast<float>(i), 0, 0}, {0, 0, 1}, {0.5f, 0.25f}});
    m.skin.push_back({{static_cast<uint8_t>(i % 3), 1, 0, 0}, {200, 55, 0, 0}});
    m.indices.push_back(299 - i);
  }
  m.joints.resize(3);
  const PropModel p = character_prop_model(m);
  // The draw distance, material and variant values are fixed by character_prop_model for any
  // character and do not come from the model's own fields.
  EXPECT_EQ(p.draw_distance, 16384.0f);
  ASSERT_EQ(p.materials.size(), 1u);
  EXPECT_EQ(p.materials[0].texture, "hunter.png");
  EXPECT_EQ(p.materials[0].alpha_texture, "");
  EXPECT_EQ(p.materials[0].flags, 0u);
  EXPECT_EQ(p.materials[0].alpha_cutoff, 0.5f);
  ASSERT_EQ(p.variants.size(), 1u);
  EXPECT_EQ(p.variants[0].name, "character");
  EXPECT_EQ(p.variants[0].first_submesh, 0u);
  EXPECT_EQ(p.variants[0].submesh_count, 1u);
  EXPECT_EQ(p.variants[0].triangle_count, 100u);
  expect_near(p.variants[0].bounds_min, m.bounds_min, 0, "bounds min");
  expect_near(p.variants[0].bounds_max, m.bounds_max, 0, "bounds max");
  ASSERT_EQ(p.submeshes.size(), 1u);
  EXPECT_EQ(p.submeshes[0].material, 0u);
  EXPECT_EQ(p.submeshes[0].first_index, 0u);
  EXPECT_EQ(p.submeshes[0].index_count, 300u);
  // The indices are copied in their original order, not sorted.
  EXPECT_EQ(p.indices, m.indices);
  ASSERT_EQ(p.vertices.size(), 300u);
  ASSERT_EQ(p.skin.size(), 300u);
  for (size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(p.vertices[i].position.x, m.vertices[i].position.x);
    EXPECT_EQ(p.skin[i].joints[0], m.skin[i].joints[0]);
    EXPECT_EQ(p.skin[i].weights[1], m.skin[i].weights[1]);
  }
}

}  // namespace
}  // namespace qm::character_hands_test
