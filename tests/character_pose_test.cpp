/*
 * Tests the path from clip to skinning palette. character_sample turns a clip and a time into one
 * key per joint, and blend_key and character_blend mix keys and whole poses along the short arc.
 * character_palette composes each joint's local key down the parent chain onto a placement and
 * multiplies by the inverse bind. A bound CharacterAnimator can reshape that palette with look
 * turns and a pelvis drop that bends the legs. The palette checks rebuild world matrices
 * independently with the mul, local_of and world_of helpers and compare them against the result.
 */
#include "presentation/character_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "presentation/character_animator.h"
#include "tests/skeleton_fixture.h"

namespace qm::character_pose_test {
namespace {

constexpr float kPi = 3.14159265f;

// Each key of frame f, joint j carries f and j in its translation, so a
// sampled key tells which frames it came from.
CharacterClip numbered_clip(size_t joints, int32_t frames, bool loops) {
  // The rate is 10, and the loop flag is bit 0. Keys are frame-major, so frame f's joints start at
  // key f × joints.
  CharacterClip c;
  c.name = "numbered";
  c.frame_count = frames;
  c.rate = 10.0f;
  c.flags = loops ? 1u : 0u;
  for (int32_t f = 0; f < frames; ++f) {
    for (size_t j = 0; j < joints; ++j) {
      CharacterKey k;
      k.translation = {static_cast<float>(f) * 100.0f + static_cast<float>(j), 0, 0};
      c.keys.push_back(k);
    }
  }
  return c;
}

// Compares exactly against zero translation and the unit quaternion (0, 0, 0, 1).
bool is_identity(const CharacterKey& k) {
  return k.translation.x == 0 && k.translation.y == 0 && k.translation.z == 0 && k.rotation[0] == 0 &&
         k.rotation[1] == 0 && k.rotation[2] == 0 && k.rotation[3] == 1;
}

TEST(CharacterSample, TimeWrapsOnLoopsAndClampsOtherwise) {
  const CharacterModel m = fixture_skeleton();
  // Three frames at 10 a second: 0.2 s long; frame x-translations 0, 100, 200 (+ joint).
  struct Case {
    const char* what;
    bool loops;
    float t;
    float frame;  // expected position in frames
  };
  const float inf = std::numeric_limits<float>::infinity();
  // With a duration of 0.2 s, looping wraps t into [0, 0.2). So −0.05 becomes 0.15, which is frame
  // 1.5, and 0.25 becomes 0.05, which is frame 0.5. Holding clamps to frames 0 to 2. Non-finite
  // times land on frame 0 either way.
  const Case cases[] = {
      {"loop at its duration is frame 0", true, 0.2f, 0.0f},
      {"loop halfway", true, 0.05f, 0.5f},
      {"loop at a negative time wraps back", true, -0.05f, 1.5f},
      {"loop a whole cycle and more", true, 0.25f, 0.5f},
      {"hold past the end", false, 5.0f, 2.0f},
      {"hold before the start", false, -1.0f, 0.0f},
      {"hold at the end", false, 0.2f, 2.0f},
      {"infinite time", true, inf, 0.0f},
      {"NaN time", false, std::nanf(""), 0.0f},
      // rate x t overflows to infinity: the first frame, not an undefined index.
      {"time so large the frame overflows", true, 3e38f, 0.0f},
      {"time so large the frame overflows, held", false, -3e38f, 0.0f},
  };
  for (const Case& c : cases) {
    const CharacterClip clip = numbered_clip(m.joints.size(), 3, c.loops);
    CharacterPose pose;
    character_sample(m, clip, c.t, &pose);
    ASSERT_EQ(pose.count, m.joints.size()) << c.what;
    for (uint32_t j = 0; j < pose.count; ++j) {
      // Translations are interpolated linearly between neighbouring frames, so frame 1.5 reads 150
      // + j.
      EXPECT_NEAR(pose.keys[j].translation.x, c.frame * 100.0f + static_cast<float>(j), 1e-3f) << c.what;
    }
  }
}

TEST(CharacterSample, ClipsThatDontFitGiveIdentityOrFrameZero) {
  const CharacterModel m = fixture_skeleton();
  CharacterClip empty = numbered_clip(m.joints.size(), 0, true);
  CharacterClip short_by_one = numbered_clip(m.joints.size(), 3, true);
  short_by_one.keys.pop_back();
  // Zero frames, or one key fewer than frames × joints, leave every joint at identity. That
  // includes key 3, which was set to nines first, so stale output cannot pass.
  for (const CharacterClip* clip : {&empty, &short_by_one}) {
    CharacterPose pose;
    pose.keys[3].translation = {9, 9, 9};
    character_sample(m, *clip, 0.05f, &pose);
    ASSERT_EQ(pose.count, m.joints.size());
    for (uint32_t j = 0; j < pose.count; ++j) EXPECT_TRUE(is_identity(pose.keys[j])) << clip->keys.size() << " " << j;
  }
  CharacterClip one = numbered_clip(m.joints.size(), 1, false);
  one.keys[2].rotation = fixture_quat({0, 0, 1}, 30);
  // A single frame comes back exactly, rotation bits untouched, at every time tried: zero, past
  // the end and before the start.
  for (float t : {0.0f, 7.0f, -3.0f}) {
    CharacterPose pose;
    character_sample(m, one, t, &pose);
    ASSERT_EQ(pose.count, m.joints.size());
    for (uint32_t j = 0; j < pose.count; ++j) {
      EXPECT_EQ(pose.keys[j].translation.x, one.keys[j].translation.x);
      EXPECT_EQ(pose.keys[j].rotation, one.keys[j].rotation);
    }
  }
}

TEST(CharacterSample, LargeModelPosesItsFirst64JointsStridingFramesByAll) {
  CharacterModel m;
  // 70 joints in one chain are more than a pose holds.
  for (int32_t j = 0; j < 70; ++j) {
    CharacterJoint joint;
    joint.name = "bone" + std::to_string(j);
    joint.parent = j - 1;
    m.joints.push_back(joint);
  }
  const CharacterClip clip = numbered_clip(70, 3, false);
  CharacterPose pose;
  // 0.15 s at rate 10 is frame 1.5. Frame 1 starts at key 70, not 64, so x reads 150 + j only if
  // sampling strides by all 70 joints.
  character_sample(m, clip, 0.15f, &pose);  // halfway between frames 1 and 2
  ASSERT_EQ(pose.count, 64u);
  for (uint32_t j = 0; j < 64; ++j) EXPECT_NEAR(pose.keys[j].translation.x, 150.0f + static_cast<float>(j), 1e-3f) << j;
  PropInstance palette[kPoseMaxJoints];
  // The marker in the last slot shows that all 64 entries get written.
  palette[63].m[3] = 12345.0f;
  character_palette(m, pose, PropInstance{}, palette, nullptr);
  EXPECT_NE(palette[63].m[3], 12345.0f);  // written: all 64 matrices
}

TEST(CharacterBlend, TakesTheShortArcAndMayWriteOverAnInput) {
  CharacterKey a, b;
  a.rotation = fixture_quat({0, 0, 1}, 40);
  // Negating all four parts gives the same rotation, so blending a with b must stay on a at every
  // weight instead of swinging the long way round.
  b.rotation = {-a.rotation[0], -a.rotation[1], -a.rotation[2], -a.rotation[3]};  // the same rotation
  a.translation = {0, 2, 4};
  b.translation = {10, 2, -4};
  for (float w : {0.0f, 0.3f, 1.0f}) {
    CharacterKey out;
    blend_key(a, b, w, &out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out.rotation[k], a.rotation[k], 1e-6f) << w;
    // Translation blends linearly, x = 10w and z = 4 − 8w; for example, w = 0.3 gives 3 and 1.6.
    EXPECT_NEAR(out.translation.x, 10.0f * w, 1e-5f);
    EXPECT_NEAR(out.translation.z, 4.0f - 8.0f * w, 1e-5f);
  }
  // Halfway between 0 and 90 degrees about z is 45 degrees, also written over `a`.
  CharacterKey c;
  c.rotation = fixture_quat({0, 0, 1}, 90);
  CharacterKey d;
  // d is both input and output. It starts as a default key, and the blend with c must still land
  // on 45 degrees.
  blend_key(d, c, 0.5f, &d);
  const std::array<float, 4> half = fixture_quat({0, 0, 1}, 45);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(d.rotation[k], half[k], 1e-6f);

  // Whole poses: q against -q, out aliasing either input, count the smaller.
  CharacterPose p, q;
  p.count = 5;
  q.count = 4;
  for (uint32_t j = 0; j < 5; ++j) {
    p.keys[j].rotation = fixture_quat({1, 0, 0}, 10.0f * static_cast<float>(j));
    q.keys[j].rotation = {-p.keys[j].rotation[0], -p.keys[j].rotation[1], -p.keys[j].rotation[2], -p.keys[j].rotation[3]};
  }
  const CharacterPose p_before = p;
  // p is both first input and output. The count becomes min(5, 4) = 4, and each rotation stays p's
  // own because q holds the negated copies.
  character_blend(p, q, 0.5f, &p);
  EXPECT_EQ(p.count, 4u);
  for (uint32_t j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.keys[j].rotation[k], p_before.keys[j].rotation[k], 1e-6f) << j;
  }
  CharacterPose r = q;
  // Here the output aliases the second input, with weight 0.25.
  character_blend(p_before, r, 0.25f, &r);
  EXPECT_EQ(r.count, 4u);
  for (uint32_t j = 0; j < 4; ++j) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.keys[j].rotation[k], p_before.keys[j].rotation[k], 1e-6f) << j;
  }
}

// --- palette ---

// 3x4 row-major product, written out apart from the code under test.
PropInstance mul(const PropInstance& a, const PropInstance& b) {
  PropInstance o;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      float v = 0.0f;
      // Treats each matrix as 3x4 row-major affine with an implied bottom row (0, 0, 0, 1). The
      // rotation parts multiply, and a's translation column is added to the last column.
      for (int k = 0; k < 3; ++k) v += a.m[r * 4 + k] * b.m[k * 4 + c];
      o.m[r * 4 + c] = v + (c == 3 ? a.m[r * 4 + 3] : 0.0f);
    }
  }
  return o;
}

PropInstance local_of(const CharacterKey& k) {
  const float x = k.rotation[0], y = k.rotation[1], z = k.rotation[2], w = k.rotation[3];
  PropInstance m;
  // Standard unit-quaternion to rotation matrix, with the key's translation written into elements
  // 3, 7 and 11.
  const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                      2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                      2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) m.m[row * 4 + c] = r[row * 3 + c];
  }
  m.m[3] = k.translation.x;
  m.m[7] = k.translation.y;
  m.m[11] = k.translation.z;
  return m;
}

PropInstance translate(Vec3 t) {
  PropInstance m;
  m.m[3] = t.x;
  m.m[7] = t.y;
  m.m[11] = t.z;
  return m;
}

// World matrix of a fixture joint from its palette entry: undo the inverse bind.
PropInstance world_of(const PropInstance* palette, int32_t j, bool straight = false) {
  // This holds only while the fixture joint's inverse bind is the translation by −at.
  return mul(palette[j], translate(fixture_joint(j, straight).at));
}

Vec3 position(const PropInstance& m) { return {m.m[3], m.m[7], m.m[11]}; }
float distance(Vec3 a, Vec3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

void expect_near(const PropInstance& a, const PropInstance& b, float tolerance, const std::string& what) {
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(a.m[k], b.m[k], tolerance) << what << " element " << k;
}

// A pose with some turn in every joint, sampled from a one-frame clip.
CharacterPose bent_pose(const CharacterModel& m, bool straight = false) {
  // Joint j turns 3 + j degrees about the unit axis (0.6, 0, 0.8), so no joint sits at identity
  // and a wrong multiply order shows.
  CharacterClip clip = fixture_clip(m, "bent", 1, false, straight);
  for (size_t j = 0; j < m.joints.size(); ++j) {
    clip.keys[j].rotation = fixture_quat({0.6f, 0.0f, 0.8f}, 3.0f + static_cast<float>(j));
  }
  CharacterPose pose;
  character_sample(m, clip, 0.0f, &pose);
  return pose;
}

const PropInstance kPlacement = prop_instance({100, 50, 10}, 0, 30, 0, 1.0f);

TEST(CharacterPalette, WithoutAnAnimatorIsForwardKinematicsTimesInverseBind) {
  const CharacterModel m = fixture_skeleton();
  const CharacterPose pose = bent_pose(m);
  PropInstance out[kPoseMaxJoints];
  character_palette(m, pose, kPlacement, out, nullptr);
  // hips > spine > spine1 > spine2 > LeftHand, composed by hand.
  const PropInstance hips = mul(kPlacement, local_of(pose.keys[FX_HIPS]));
  const PropInstance spine = mul(hips, local_of(pose.keys[FX_SPINE]));
  const PropInstance spine1 = mul(spine, local_of(pose.keys[FX_SPINE1]));
  const PropInstance spine2 = mul(spine1, local_of(pose.keys[FX_SPINE2]));
  const PropInstance hand = mul(spine2, local_of(pose.keys[FX_L_HAND]));
  const PropInstance toe = mul(
      mul(mul(mul(hips, local_of(pose.keys[FX_R_UPLEG])), local_of(pose.keys[FX_R_LEG])), local_of(pose.keys[FX_R_FOOT])),
      local_of(pose.keys[FX_R_TOE]));
  auto inverse_bind = [&](int32_t j) {
    PropInstance ib;
    std::copy(m.joints[j].inverse_bind.begin(), m.joints[j].inverse_bind.end(), ib.m);
    return ib;
  };
  // Each palette entry must equal world × inverse bind. This is checked at the root, mid-chain and
  // at two leaves.
  expect_near(out[FX_HIPS], mul(hips, inverse_bind(FX_HIPS)), 1e-4f, "hips");
  expect_near(out[FX_SPINE2], mul(spine2, inverse_bind(FX_SPINE2)), 1e-4f, "spine2");
  expect_near(out[FX_L_HAND], mul(hand, inverse_bind(FX_L_HAND)), 1e-4f, "left hand");
  expect_near(out[FX_R_TOE], mul(toe, inverse_bind(FX_R_TOE)), 1e-4f, "right toe");

  // An animator with nothing to do changes nothing.
  CharacterAnimator idle{};
  character_animator_bind(&idle, m);
  PropInstance with[kPoseMaxJoints];
  character_palette(m, pose, kPlacement, with, &idle);
  // Zero tolerance: a freshly bound animator with zero weights must reproduce the plain palette
  // bit for bit.
  for (int32_t j = 0; j < FX_JOINTS; ++j) expect_near(with[j], out[j], 0.0f, m.joints[j].name);
}

float yaw_of(const PropInstance& m) { return std::atan2(m.m[4], m.m[0]) * 180.0f / kPi; }

TEST(CharacterPalette, LookSplitsBetweenSpineAndNeckAndMovesNoTurnedJoint) {
  const CharacterModel m = fixture_skeleton();
  CharacterPose pose;
  character_sample(m, fixture_clip(m, "bind", 1, false), 0.0f, &pose);
  PropInstance plain[kPoseMaxJoints];
  character_palette(m, pose, PropInstance{}, plain, nullptr);

  CharacterAnimator a{};
  character_animator_bind(&a, m);
  ASSERT_EQ(a.head_chain_count, 5);
  ASSERT_EQ(a.spine_count, 3);
  a.look_weight = 0.5f;
  a.look_yaw = 80.0f;  // 40 with the weight: 30 over three spine joints, 10 over neck and head
  a.neck_yaw = 20.0f;
  PropInstance out[kPoseMaxJoints];
  character_palette(m, pose, PropInstance{}, out, &a);
  const struct {
    int32_t joint;
    float yaw;
  } turns[] = {{FX_HIPS, 0}, {FX_SPINE, 10}, {FX_SPINE1, 20}, {FX_SPINE2, 30}, {FX_NECK, 35}, {FX_HEAD, 40},
               {FX_L_HAND, 30}, {FX_L_UPLEG, 0}, {FX_R_FOOT, 0}};
  // The expected yaws add up along the chain. Each spine joint adds 10 and neck and head add 5
  // each. The hand inherits spine2's 30, and hips and legs stay at 0.
  for (const auto& t : turns) {
    const PropInstance w = world_of(out, t.joint);
    EXPECT_NEAR(yaw_of(w), t.yaw, 1e-3f) << m.joints[t.joint].name;
  }
  // Each turned joint pivots about its own origin, so its world position matches the plain
  // palette.
  for (int32_t j : {FX_SPINE, FX_SPINE1, FX_SPINE2, FX_NECK, FX_HEAD}) {
    const Vec3 turned = position(world_of(out, j)), straight = position(world_of(plain, j));
    EXPECT_NEAR(distance(turned, straight), 0.0f, 1e-4f) << m.joints[j].name;
  }
  // The hands hang off spine2 and swing with it.
  EXPECT_GT(distance(position(world_of(out, FX_L_HAND)), position(world_of(plain, FX_L_HAND))), 1.0f);

  // Pitch: the neck takes at most its limit; the rest bends the spine about
  // the view's sideways axis. View yaw 90 makes that axis -x.
  CharacterAnimator p{};
  character_animator_bind(&p, m);
  p.look_weight = 1.0f;
  p.look_pitch = 30.0f;
  p.neck_pitch_limit = 10.0f;
  p.view_yaw = 90.0f;
  character_palette(m, pose, PropInstance{}, out, &p);
  // The neck takes its 10-degree limit, and the spine takes the remaining 20, which is 20/3 per
  // spine joint, in radians here.
  const float spine_share = 20.0f / 3.0f * kPi / 180.0f;
  const PropInstance spine = world_of(out, FX_SPINE);
  // A turn by b about -x: row 1 is (0, cos b, sin b), row 2 (0, -sin b, cos b).
  EXPECT_NEAR(spine.m[5], std::cos(spine_share), 1e-5f);
  EXPECT_NEAR(spine.m[6], std::sin(spine_share), 1e-5f);
  EXPECT_NEAR(spine.m[9], -std::sin(spine_share), 1e-5f);
  const PropInstance head = world_of(out, FX_HEAD);
  // The head reads the full 30 degrees. Spine2 reads three spine shares, which is 20.
  EXPECT_NEAR(std::atan2(head.m[6], head.m[5]) * 180.0f / kPi, 30.0f, 1e-3f);
  const PropInstance spine2 = world_of(out, FX_SPINE2);
  EXPECT_NEAR(std::atan2(spine2.m[6], spine2.m[5]) * 180.0f / kPi, 20.0f, 1e-3f);
  EXPECT_NEAR(distance(position(spine), position(world_of(plain, FX_SPINE))), 0.0f, 1e-5f);

  // Without a neck/spine split every chain joint takes an even share.
  CharacterAnimator even{};
  character_animator_bind(&even, m);
  // Setting spine_count to the whole five-joint chain leaves no neck. Each joint then takes 50 / 5
  // = 10, and the head reaches 50.
  even.spine_count = 5;
  even.look_weight = 1.0f;
  even.look_yaw = 50.0f;
  even.neck_yaw = 40.0f;  // ignored: no neck joints
  character_palette(m, pose, PropInstance{}, out, &even);
  EXPECT_NEAR(yaw_of(world_of(out, FX_SPINE)), 10.0f, 1e-3f);
  EXPECT_NEAR(yaw_of(world_of(out, FX_HEAD)), 50.0f, 1e-3f);
}

TEST(CharacterPalette, PelvisDropBendsTheKneesAndKeepsTheFeetPlanted) {
  const CharacterModel m = fixture_skeleton();
  CharacterPose bind;
  character_sample(m, fixture_clip(m, "bind", 1, false), 0.0f, &bind);
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  const struct {
    float drop;
    bool turned;   // every joint turned a little, else the bind pose
    bool clamped;  // the hip comes nearer the foot than the leg can fold
  } cases[] = {{3.0f, true, false}, {12.0f, true, false}, {12.0f, false, false}, {31.0f, false, true}};
  for (const auto& c : cases) {
    const CharacterPose pose = c.turned ? bent_pose(m) : bind;
    PropInstance plain[kPoseMaxJoints];
    character_palette(m, pose, kPlacement, plain, nullptr);
    a.pelvis_drop = c.drop;
    PropInstance out[kPoseMaxJoints];
    character_palette(m, pose, kPlacement, out, &a);
    const std::string what = "drop " + std::to_string(c.drop) + (c.turned ? " turned" : " bind");
    // Feet must match the plain palette exactly and toes within 1e-4. The drop moves the body
    // while the feet stay planted.
    for (int32_t foot : {FX_L_FOOT, FX_R_FOOT}) expect_near(out[foot], plain[foot], 0.0f, what + " foot");
    for (int32_t toe : {FX_L_TOE, FX_R_TOE}) expect_near(out[toe], plain[toe], 1e-4f, what + " toe");
    for (int32_t j : {FX_HIPS, FX_SPINE, FX_HEAD, FX_L_HAND}) {
      const Vec3 was = position(world_of(plain, j)), now = position(world_of(out, j));
      // Everything above the legs only drops: z falls by exactly the drop, and x stays.
      EXPECT_NEAR(now.z, was.z - c.drop, 1e-4f) << what << " " << m.joints[j].name;
      EXPECT_NEAR(now.x, was.x, 1e-4f) << what;
    }
    for (int side = 0; side < 2; ++side) {
      const int32_t hip_j = side ? FX_R_UPLEG : FX_L_UPLEG, knee_j = hip_j + 1, foot_j = hip_j + 2;
      const Vec3 h0 = position(world_of(plain, hip_j)), k0 = position(world_of(plain, knee_j));
      const Vec3 f = position(world_of(plain, foot_j));
      const Vec3 h = position(world_of(out, hip_j)), k = position(world_of(out, knee_j));
      const float l1 = distance(h0, k0), l2 = distance(k0, f);
      EXPECT_NEAR(h.z, h0.z - c.drop, 1e-4f) << what;
      // The leg solve keeps the thigh's length and, unless clamped, makes the shin reach the foot.
      EXPECT_NEAR(distance(h, k), l1, 1e-3f) << what << " thigh keeps its length";
      const float reach = distance(h, f);
      if (!c.clamped) {
        EXPECT_NEAR(distance(k, f), l2, 1e-3f) << what << " shin reaches the foot";
      } else {
        // Folded as far as it goes: the knee sits where the shortest reach puts it.
        const float shortest = std::fabs(l1 - l2) + 0.01f;
        ASSERT_LT(reach, shortest) << what;
        const Vec3 dn = {(f.x - h.x) / reach, (f.y - h.y) / reach, (f.z - h.z) / reach};
        const Vec3 end = {h.x + dn.x * shortest, h.y + dn.y * shortest, h.z + dn.z * shortest};
        EXPECT_NEAR(distance(k, end), l2, 1e-3f) << what;
      }
      // The thigh still points down its bone after the turn.
      const PropInstance hip = world_of(out, hip_j);
      const Vec3 bone = {fixture_joint(knee_j, false).at.x - fixture_joint(hip_j, false).at.x,
                         fixture_joint(knee_j, false).at.y - fixture_joint(hip_j, false).at.y,
                         fixture_joint(knee_j, false).at.z - fixture_joint(hip_j, false).at.z};
      // The thigh's bind-time offset to the knee, carried through the new hip matrix, must land on
      // the solved knee.
      const PropInstance rotated = mul(hip, translate(bone));
      EXPECT_NEAR(distance(position(rotated), k), 0.0f, 1e-2f) << what;
    }
  }
}

TEST(CharacterPalette, StraightLegIsLoweredNotBent) {
  const CharacterModel m = fixture_skeleton(true);
  CharacterPose pose;
  character_sample(m, fixture_clip(m, "stand", 1, false, true), 0.0f, &pose);
  PropInstance plain[kPoseMaxJoints], out[kPoseMaxJoints];
  character_palette(m, pose, kPlacement, plain, nullptr);
  CharacterAnimator a{};
  character_animator_bind(&a, m);
  a.pelvis_drop = 4.0f;
  character_palette(m, pose, kPlacement, out, &a);
  // Every world matrix equals the plain one with only element 11, the z translation, lowered by 4.
  for (int32_t j = 0; j < FX_JOINTS; ++j) {
    const PropInstance was = world_of(plain, j, true), now = world_of(out, j, true);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(now.m[k], was.m[k] - (k == 11 ? 4.0f : 0.0f), 1e-4f) << m.joints[j].name;
  }
  // A rig missing a leg bone gets the plain palette, drop or not.
  CharacterModel one_legged = fixture_skeleton();
  // Renaming the shin leaves legs[LEG_RIGHT] at kNoBone. The palette with a drop must then equal
  // the plain one exactly.
  one_legged.joints[FX_R_LEG].name = "RightShin";
  CharacterAnimator b{};
  character_animator_bind(&b, one_legged);
  EXPECT_EQ(b.legs[LEG_RIGHT], kNoBone);
  b.pelvis_drop = 4.0f;
  const CharacterPose bent = bent_pose(one_legged);
  character_palette(one_legged, bent, kPlacement, plain, nullptr);
  character_palette(one_legged, bent, kPlacement, out, &b);
  for (int32_t j = 0; j < FX_JOINTS; ++j) expect_near(out[j], plain[j], 0.0f, one_legged.joints[j].name);
}

TEST(CharacterPalette, MatrixQuatReadsBackEveryBranch) {
  // Turns chosen so each branch of the trace rule runs: small, and near 180
  // degrees about each axis.
  const struct {
    Vec3 axis;
    float degrees;
  } cases[] = {{{0, 0, 1}, 30}, {{1, 0, 0}, 179}, {{0, 1, 0}, 179}, {{0, 0, 1}, 179}, {{0.6f, 0.0f, 0.8f}, 120}};
  for (const auto& c : cases) {
    CharacterKey k;
    k.rotation = fixture_quat(c.axis, c.degrees);
    float q[4];
    matrix_quat(character_key_matrix(k), q);
    // q and −q are the same rotation, so the readback's sign is flipped to agree with the original
    // before comparing. The sign is judged from the w and x parts.
    const float sign = q[3] * k.rotation[3] + q[0] * k.rotation[0] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i] * sign, k.rotation[i], 1e-5f) << c.degrees;
  }
  PropInstance broken;
  for (float& v : broken.m) v = std::nanf("");
  float q[4];
  // A matrix of NaNs reads back as the identity quaternion instead of passing NaN on.
  matrix_quat(broken, q);
  EXPECT_EQ(q[3], 1.0f);
  EXPECT_EQ(q[0], 0.0f);
}

}  // namespace
}  // namespace qm::character_pose_test
