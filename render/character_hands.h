// What the renderer derives from a loaded character: the model as a skinned
// prop for the GPU, a joint's bind-pose transform, and the fitted hands that
// held items sit in.
//
//   PropModel gpu = character_prop_model(character);
//   HandFrame hands = character_hands_build(character);      // once, at load
//   if (hands.complete) stick = hand_grip(hands.right, 2.0f);  // every frame
//
// Everything works on the bind pose; no clip is involved. The hands are fitted
// from the vertices skinned to the "righthand" and "lefthand" joints (names
// compared in lower case), so any rig with those joints gets usable frames.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "render/character_model.h"
#include "render/prop_instance.h"
#include "render/prop_model.h"

namespace qm {

// One fitted hand, in bind-pose model space; all zero with joint -1 when the
// hand could not be fitted.
struct HandFit {
  int32_t joint = -1;
  Vec3 centre;  // mean position of the hand's vertices
  Vec3 axis;    // unit, along the hand, away from the wrist
  Vec3 across;  // unit, perpendicular to axis, pointing to +x as far as it can
  float reach = 0.0f;  // farthest hand vertex from the joint along axis, >= 0
};

struct HandFrame {
  HandFit right;
  HandFit left;
  int32_t right_shoulder = -1;  // joint indices, -1 when the rig lacks them
  int32_t right_arm = -1;
  int32_t right_forearm = -1;
  int32_t left_arm = -1;
  int32_t left_forearm = -1;
  Vec3 head_point;  // a little in front of and above the head joint; 0 without one
  // Both hands fitted and the rig has a right arm, right forearm and head:
  // enough to place every held item.
  bool complete = false;
};

// The character as one skinned prop: one material (its texture, cut-out at
// 0.5), one variant "character" of one submesh over all indices.
PropModel character_prop_model(const CharacterModel& model);

// The joint's transform in bind pose (the inverse of its inverse bind); the
// identity when that matrix is singular. `joint` must be a valid index.
PropInstance character_bind_pose(const CharacterModel& model, uint32_t joint);

HandFrame character_hands_build(const CharacterModel& model);

// Where an item held in `hand` sits: x along the hand, z across it, the origin
// `distance` units from the hand's centre against `across`.
PropInstance hand_grip(const HandFit& hand, float distance);

}  // namespace qm
