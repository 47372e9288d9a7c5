// A small humanoid skeleton built in code for the pose, mirror and animator
// tests: hips (root) > spine > spine1 > spine2 > neck > head, both legs with
// toes under the hips, both hands under spine2. The bind pose is pure
// translations, symmetric through y = 0; the knees sit a little forward, so
// the legs are bent unless a test asks for straight ones.
#pragma once

#include <cmath>
#include <string>

#include "render/character_model.h"

namespace qm {

enum FixtureJoint : int32_t {
  FX_HIPS, FX_SPINE, FX_SPINE1, FX_SPINE2, FX_NECK, FX_HEAD,
  FX_L_UPLEG, FX_L_LEG, FX_L_FOOT, FX_L_TOE,
  FX_R_UPLEG, FX_R_LEG, FX_R_FOOT, FX_R_TOE,
  FX_L_HAND, FX_R_HAND,
  FX_JOINTS
};

struct FixtureJointDef {
  const char* name;
  int32_t parent;
  Vec3 at;  // bind position in model space
};

inline FixtureJointDef fixture_joint(int32_t j, bool straight_legs) {
  const float knee_x = straight_legs ? 0.0f : 2.0f;
  const FixtureJointDef defs[FX_JOINTS] = {
      {"hips", -1, {0, 0, 40}},          {"spine", FX_HIPS, {0, 0, 44}},
      {"spine1", FX_SPINE, {0, 0, 50}},  {"spine2", FX_SPINE1, {0, 0, 56}},
      {"neck", FX_SPINE2, {0, 0, 62}},   {"head", FX_NECK, {0, 0, 66}},
      {"LeftUpLeg", FX_HIPS, {0, 6, 38}}, {"LeftLeg", FX_L_UPLEG, {knee_x, 6, 21}},
      {"LeftFoot", FX_L_LEG, {0, 6, 6}},  {"LeftToeBase", FX_L_FOOT, {4, 6, 1}},
      {"RightUpLeg", FX_HIPS, {0, -6, 38}}, {"RightLeg", FX_R_UPLEG, {knee_x, -6, 21}},
      {"RightFoot", FX_R_LEG, {0, -6, 6}},  {"RightToeBase", FX_R_FOOT, {4, -6, 1}},
      {"LeftHand", FX_SPINE2, {0, 14, 50}}, {"RightHand", FX_SPINE2, {0, -14, 50}},
  };
  return defs[j];
}

inline CharacterModel fixture_skeleton(bool straight_legs = false) {
  CharacterModel m;
  for (int32_t j = 0; j < FX_JOINTS; ++j) {
    const FixtureJointDef d = fixture_joint(j, straight_legs);
    CharacterJoint joint;
    joint.name = d.name;
    joint.parent = d.parent;
    joint.inverse_bind = {1, 0, 0, -d.at.x, 0, 1, 0, -d.at.y, 0, 0, 1, -d.at.z};
    m.joints.push_back(joint);
  }
  return m;
}

// The bind pose's local keys: each joint's offset from its parent.
inline CharacterKey fixture_bind_key(int32_t j, bool straight_legs = false) {
  const FixtureJointDef d = fixture_joint(j, straight_legs);
  CharacterKey k;
  k.translation = d.at;
  if (d.parent >= 0) {
    const Vec3 p = fixture_joint(d.parent, straight_legs).at;
    k.translation = {d.at.x - p.x, d.at.y - p.y, d.at.z - p.z};
  }
  return k;
}

// A rotation of `degrees` about a unit axis, as a key's quaternion.
inline std::array<float, 4> fixture_quat(Vec3 axis, float degrees) {
  const float h = degrees * 0.5f * 3.14159265f / 180.0f;
  const float s = std::sin(h);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

// A clip whose every frame is the bind pose; tests then edit single keys.
inline CharacterClip fixture_clip(const CharacterModel& m, const std::string& name, int32_t frames, bool loops,
                                  bool straight_legs = false) {
  CharacterClip c;
  c.name = name;
  c.frame_count = frames;
  c.rate = 10.0f;
  c.flags = loops ? 1u : 0u;
  for (int32_t f = 0; f < frames; ++f) {
    for (size_t j = 0; j < m.joints.size(); ++j) c.keys.push_back(fixture_bind_key(static_cast<int32_t>(j), straight_legs));
  }
  return c;
}

// For the benchmarks: the test skeleton with 48 finger bones, four chains of
// six under each hand.
inline CharacterModel fixture_body64() {
  CharacterModel m = fixture_skeleton();
  for (int32_t hand : {FX_L_HAND, FX_R_HAND}) {
    const float side = hand == FX_L_HAND ? 1.0f : -1.0f;
    for (int finger = 0; finger < 4; ++finger) {
      int32_t parent = hand;
      for (int bone = 0; bone < 6; ++bone) {
        CharacterJoint j;
        j.name = std::string(hand == FX_L_HAND ? "LeftFinger" : "RightFinger") + std::to_string(finger * 6 + bone);
        j.parent = parent;
        const float x = static_cast<float>(finger) - 1.5f, y = side * (15.0f + static_cast<float>(bone)), z = 49.0f;
        j.inverse_bind = {1, 0, 0, -x, 0, 1, 0, -y, 0, 0, 1, -z};
        parent = static_cast<int32_t>(m.joints.size());
        m.joints.push_back(j);
      }
    }
  }
  return m;
}

// A looping clip that sways every joint a little, differently per seed.
inline CharacterClip fixture_moving_clip(const CharacterModel& m, int32_t frames, int seed) {
  CharacterClip c;
  c.name = "clip" + std::to_string(seed);
  c.frame_count = frames;
  c.rate = 30.0f;
  c.flags = 1;
  for (int32_t f = 0; f < frames; ++f) {
    for (size_t j = 0; j < m.joints.size(); ++j) {
      CharacterKey k;
      if (m.joints[j].parent >= 0) {
        const float* ib = m.joints[j].inverse_bind.data();
        const float* pb = m.joints[m.joints[j].parent].inverse_bind.data();
        k.translation = {pb[3] - ib[3], pb[7] - ib[7], pb[11] - ib[11]};
      } else {
        k.translation = {0, 0, 40};
      }
      const float a = 0.1f * static_cast<float>(f + seed) + 0.3f * static_cast<float>(j);
      k.rotation = fixture_quat({0.6f, 0.0f, 0.8f}, 10.0f * std::sin(a));
      c.keys.push_back(k);
    }
  }
  return c;
}

}  // namespace qm
