/*
 * Tests mirroring of animation clips across the y = 0 plane, which swaps left and right on the
 * fixture skeleton. frame_world rebuilds model-space joint transforms from a clip's keys, and
 * reflected applies the same reflection to a source transform, so mirrored poses can be compared
 * joint by joint. The later tests cover clips that are refused, character_add_left_handed_clips
 * adding "_mirror" companions, and binding and posing those companions on the generated
 * characters.
 */
#include "presentation/character_mirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/platform.h"
#include "presentation/character_animator.h"
#include "presentation/character_pose.h"
#include "render/model_files.h"
#include "tests/skeleton_fixture.h"

namespace qm::character_mirror_test {
namespace {

// Model-space transforms of one frame of a clip, by forward kinematics.
std::vector<PropInstance> frame_world(const CharacterModel& m, const CharacterClip& c, int32_t frame) {
  std::vector<PropInstance> world(m.joints.size());
  for (size_t j = 0; j < m.joints.size(); ++j) {
    // Keys are stored frame-major, at frame * joint count + joint. Each parent's world transform
    // has to be filled in earlier in the loop, so parents must come before their children.
    const PropInstance local = character_key_matrix(c.keys[static_cast<size_t>(frame) * m.joints.size() + j]);
    world[j] = m.joints[j].parent < 0 ? local : affine_multiply(world[m.joints[j].parent], local);
  }
  return world;
}

// The source: frame 0 the bind pose; in frame 1 the left hand reaches out and
// turns, the right hand lifts a little, and the spine turns 20 degrees left.
CharacterClip reach_clip(const CharacterModel& m) {
  // In a two-frame clip, frame 1's key for a joint sits at n + joint.
  CharacterClip c = fixture_clip(m, "reach", 2, false);
  const size_t n = m.joints.size();
  c.keys[n + FX_L_HAND].translation = {5, 11, -4};
  c.keys[n + FX_L_HAND].rotation = fixture_quat({0.48f, 0.6f, 0.64f}, 50);
  c.keys[n + FX_R_HAND].translation = {1, -14, -3};
  c.keys[n + FX_R_HAND].rotation = fixture_quat({1, 0, 0}, -15);
  c.keys[n + FX_SPINE].rotation = fixture_quat({0, 0, 1}, 20);
  return c;
}

// S m S with S = diag(1, -1, 1).
PropInstance reflected(const PropInstance& m) {
  PropInstance r = m;
  // With S = diag(1, -1, 1), the product S m S negates exactly the entries where one of the row
  // and the column is y, but not both. These are indices 1, 4, 6, 9 and the y translation at 7.
  for (int k : {1, 4, 6, 7, 9}) r.m[k] = -r.m[k];
  return r;
}

void expect_near(const PropInstance& a, const PropInstance& b, float tolerance, const std::string& what) {
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(a.m[k], b.m[k], tolerance) << what << " element " << k;
}

TEST(CharacterMirror, HandsSwapThroughTheMirrorAndTurnsChangeSides) {
  const CharacterModel m = fixture_skeleton();
  const CharacterClip source = reach_clip(m);
  CharacterClip mirrored;
  ASSERT_TRUE(character_mirror_clip(m, source, &mirrored));
  EXPECT_EQ(mirrored.name, source.name);
  EXPECT_EQ(mirrored.frame_count, 2);
  EXPECT_EQ(mirrored.keys.size(), source.keys.size());
  for (int32_t f = 0; f < 2; ++f) {
    const std::vector<PropInstance> was = frame_world(m, source, f), now = frame_world(m, mirrored, f);
    const std::string frame = "frame " + std::to_string(f);
    // Each mirrored hand must match the reflected pose of the opposite hand in the source, in both
    // the bind frame and the reach frame.
    expect_near(now[FX_R_HAND], reflected(was[FX_L_HAND]), 1e-4f, frame + " right hand as the left one was");
    expect_near(now[FX_L_HAND], reflected(was[FX_R_HAND]), 1e-4f, frame + " left hand as the right one was");
    expect_near(now[FX_HEAD], reflected(was[FX_HEAD]), 1e-4f, frame + " head");
  }
  // The spine keeps itself as partner: a turn left becomes a turn right.
  const CharacterKey& spine = mirrored.keys[m.joints.size() + FX_SPINE];
  // The spine is its own partner, so reflecting a turn of 20 degrees about z gives a turn of -20
  // degrees.
  const std::array<float, 4> right = fixture_quat({0, 0, 1}, -20);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(spine.rotation[k], right[k], 1e-5f);
}

TEST(CharacterMirror, TwiceGivesTheSourceBackAndInPlaceMatches) {
  const CharacterModel m = fixture_skeleton();
  const CharacterClip source = reach_clip(m);
  CharacterClip once, twice;
  ASSERT_TRUE(character_mirror_clip(m, source, &once));
  ASSERT_TRUE(character_mirror_clip(m, once, &twice));
  for (size_t i = 0; i < source.keys.size(); ++i) {
    const CharacterKey &a = source.keys[i], &b = twice.keys[i];
    EXPECT_NEAR(b.translation.x, a.translation.x, 1e-4f) << i;
    EXPECT_NEAR(b.translation.y, a.translation.y, 1e-4f) << i;
    EXPECT_NEAR(b.translation.z, a.translation.z, 1e-4f) << i;
    // q and -q are the same rotation. The sign of the dot product lines the two quaternions up
    // before their elements are compared.
    const float sign = a.rotation[0] * b.rotation[0] + a.rotation[1] * b.rotation[1] + a.rotation[2] * b.rotation[2] +
                               a.rotation[3] * b.rotation[3] < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(b.rotation[k] * sign, a.rotation[k], 1e-4f) << i;
  }
  CharacterClip in_place = source;
  // Output and input are the same object here, and the result must still equal mirroring into a
  // separate clip.
  ASSERT_TRUE(character_mirror_clip(m, in_place, &in_place));
  EXPECT_EQ(in_place.name, "reach");
  for (size_t i = 0; i < once.keys.size(); ++i) {
    EXPECT_EQ(in_place.keys[i].translation.y, once.keys[i].translation.y);
    EXPECT_EQ(in_place.keys[i].rotation, once.keys[i].rotation);
  }
}

TEST(CharacterMirror, RefusesWhatItCannotMirror) {
  const CharacterModel m = fixture_skeleton();
  CharacterClip empty = fixture_clip(m, "empty", 0, false);
  CharacterClip short_by_one = fixture_clip(m, "short", 3, false);
  short_by_one.keys.pop_back();
  CharacterClip long_by_one = fixture_clip(m, "long", 3, false);
  long_by_one.keys.push_back(CharacterKey{});
  // A far-off inverse bind on one side only: the mirror would carry joints
  // thousands of units away, beyond what any model file may hold.
  CharacterModel lopsided = fixture_skeleton();
  // A uniform scale of 2e-4 with translation 1 inverts to a bind at a scale of 5000, placed at
  // (-5000, -5000, -5000).
  lopsided.joints[FX_L_HAND].inverse_bind = {2e-4f, 0, 0, 1, 0, 2e-4f, 0, 1, 0, 0, 2e-4f, 1};
  const CharacterClip lopsided_clip = fixture_clip(lopsided, "lopsided", 2, false);
  const CharacterModel no_joints;
  const CharacterClip one = fixture_clip(m, "one", 1, false);
  const struct {
    const char* what;
    const CharacterModel* model;
    const CharacterClip* clip;
  } cases[] = {{"0 frames", &m, &empty},
               {"keys short by one", &m, &short_by_one},
               {"keys long by one", &m, &long_by_one},
               {"model without joints", &no_joints, &one},
               {"mirrors far out", &lopsided, &lopsided_clip}};
  for (const auto& c : cases) {
    CharacterClip out;
    out.name = "untouched";
    const CharacterModel& model = *c.model;
    const CharacterClip& clip = *c.clip;
    // A refused clip leaves the output exactly as it was: the name is not changed and no keys are
    // written.
    EXPECT_FALSE(character_mirror_clip(model, clip, &out)) << c.what;
    EXPECT_EQ(out.name, "untouched") << c.what;
    EXPECT_TRUE(out.keys.empty()) << c.what;
  }
}

TEST(CharacterMirror, CompanionsAreAddedOnceAndAuthoredOnesKept) {
  CharacterModel m = fixture_skeleton();
  m.clips.push_back(reach_clip(m));
  m.clips.back().name = "swing";
  CharacterClip authored = fixture_clip(m, "swing_mirror", 2, false);
  authored.keys[3].translation = {7, 7, 7};
  m.clips.push_back(authored);
  m.clips.push_back(fixture_clip(m, "walk", 4, true));
  m.clips.back().speed = 110.0f;
  m.clips.push_back(fixture_clip(m, "broken", 3, true));
  m.clips.back().keys.pop_back();
  m.clips.push_back(fixture_clip(m, "empty", 0, true));
  m.clips.push_back(fixture_clip(m, "pose", 1, false));

  // Companions are appended at the end in the order of their source clips. A clip that already has
  // a "_mirror" partner, or whose keys do not fit its frame count, or that has no frames, gets
  // none.
  character_add_left_handed_clips(&m);
  std::vector<std::string> names;
  for (const CharacterClip& c : m.clips) names.push_back(c.name);
  const std::vector<std::string> expected = {"swing", "swing_mirror", "walk",        "broken",
                                             "empty", "pose",         "walk_mirror", "pose_mirror"};
  EXPECT_EQ(names, expected);
  // The authored companion is kept as it was, not replaced by a computed mirror.
  EXPECT_EQ(m.clips[1].keys[3].translation.x, 7.0f);  // as authored
  const CharacterClip& walk = m.clips[6];
  // The companion keeps the source's frame count, flags, rate and speed.
  EXPECT_EQ(walk.frame_count, 4);
  EXPECT_EQ(walk.flags, 1u);
  EXPECT_EQ(walk.rate, 10.0f);
  EXPECT_EQ(walk.speed, 110.0f);

  // A second call adds nothing, because every clip that can have a companion now has one.
  character_add_left_handed_clips(&m);
  EXPECT_EQ(m.clips.size(), expected.size());
}

TEST(CharacterMirror, GeneratedCharactersGetEveryCompanionAndBind) {
  const std::string dir = resource_dir() + "characters/";
  const std::vector<std::string> names = character_index(dir);
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    CharacterModel m;
    PropImage image;
    std::string err;
    ASSERT_TRUE(character_file_load(dir, name, 64, &m, &image, &err)) << err;
    const size_t authored = m.clips.size();
    size_t without = 0;
    // Counts the clips whose names do not end in "_mirror". Each of them can have at most one
    // companion added, which gives the upper bound checked below.
    for (const CharacterClip& c : m.clips) without += c.name.size() < 7 || c.name.rfind("_mirror") != c.name.size() - 7;
    character_add_left_handed_clips(&m);
    for (size_t i = 0; i < authored; ++i) {
      EXPECT_GE(character_find_clip(m, m.clips[i].name + "_mirror"), 0) << name << " " << m.clips[i].name;
    }
    EXPECT_LE(m.clips.size(), authored + without) << name;

    CharacterAnimator a{};
    character_animator_bind(&a, m);
    // Binding has to find the same head chain, spine and leg bones on every character, and every
    // role with a clip must also get a mirrored clip.
    EXPECT_EQ(a.head_chain_count, 5) << name;
    EXPECT_EQ(a.spine_count, 3) << name;
    for (uint8_t leg : a.legs) EXPECT_NE(leg, kNoBone) << name;
    for (uint32_t r = 0; r < kRoleCount; ++r) {
      if (a.clip[r] >= 0) {
        EXPECT_GE(a.mirror_clip[r], 0) << name << " " << ROLE_NAMES[r];
      }
    }

    // Every companion poses to finite matrices, with the look and a drop.
    a.look_weight = 1.0f;
    a.look_yaw = 30.0f;
    a.look_pitch = -20.0f;
    a.neck_pitch_limit = 10.0f;
    a.pelvis_drop = 6.0f;
    // Only the added companions are posed, sampled at 0.3, with the look and the pelvis drop set
    // above. Every palette value must be finite.
    for (size_t i = authored; i < m.clips.size(); ++i) {
      CharacterPose pose;
      character_sample(m, m.clips[i], 0.3f, &pose);
      PropInstance palette[kPoseMaxJoints];
      character_palette(m, pose, prop_instance({1, 2, 3}, 0, 45, 0, 1.0f), palette, &a);
      for (uint32_t j = 0; j < pose.count; ++j) {
        for (float v : palette[j].m) ASSERT_TRUE(std::isfinite(v)) << name << " " << m.clips[i].name;
      }
    }
  }
}

}  // namespace
}  // namespace qm::character_mirror_test
