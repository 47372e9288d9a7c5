// Poses of skinned characters: a clip sampled at a moment, two poses blended,
// and a pose turned into the joint matrices a skinned draw takes.
//
//   CharacterPose pose;
//   character_sample(model, model.clips[walk], seconds, &pose);
//   PropInstance joints[kPoseMaxJoints];
//   character_palette(model, pose, prop_instance(origin, 0, yaw, 0, 1), joints, &animator);
//
// Pure arithmetic on the caller's memory: nothing allocates, nothing fails.
// Model space has z up and x forward; only the palette applies the body's
// placement in the world.
#pragma once

#include <array>
#include <cstdint>

#include "render/character_model.h"
#include "render/prop_instance.h"

namespace qm {

struct CharacterAnimator;

// Poses and palettes hold at most this many joints; the joints of a larger
// model beyond them get no key and no matrix.
constexpr uint32_t kPoseMaxJoints = 64;

// The local transforms of one skeleton at one moment, indexed like the
// model's joints. A plain value: byte copies are fine.
struct CharacterPose {
  std::array<CharacterKey, kPoseMaxJoints> keys;
  uint32_t count = 0;  // valid keys, at most 64 and at most the model's joints
};

// Translation linear; rotation normalised linear along the shorter arc (q and
// -q are one rotation). `out` may be `a` or `b`.
void blend_key(const CharacterKey& a, const CharacterKey& b, float w, CharacterKey* out);

// Samples `clip` at `t` seconds into *out (count = min(joints, 64)). A looping
// clip's last frame is the same moment as its first; a non-looping clip holds
// its ends. A clip whose keys don't cover its frames gives identity keys.
void character_sample(const CharacterModel& model, const CharacterClip& clip, float t, CharacterPose* out);

// Key-wise blend: w = 0 gives a, 1 gives b; count is the smaller of the two.
// `out` may be `a` or `b`.
void character_blend(const CharacterPose& a, const CharacterPose& b, float w, CharacterPose* out);

// Euclidean length of three consecutive floats.
float length3(const float* v);

// One matrix per joint (world x inverse bind) for the first min(pose count,
// joints) joints into out[] (room for 64). With an animator, its head look
// turns the spine and neck towards the view and its pelvis drop lowers the
// hips while the feet stay planted; with none the pose is drawn as it is
// (dead bodies, corpses, creatures).
void character_palette(const CharacterModel& model, const CharacterPose& pose, const PropInstance& placement,
                       PropInstance* out, const CharacterAnimator* animator);

// a x b: b's transform first, then a's.
PropInstance affine_multiply(const PropInstance& a, const PropInstance& b);

// A key's local transform: its quaternion's rotation, its translation.
PropInstance character_key_matrix(const CharacterKey& key);

// The rotation part of m as a unit quaternion x, y, z, w (identity when it
// degenerates).
void matrix_quat(const PropInstance& m, float q[4]);

}  // namespace qm
