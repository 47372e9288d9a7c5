// The generated characters and held-item models as the world renderer keeps
// them, loaded from the build's resource folder without a GPU, and a small
// rig built in place for the cases the generated ones can't show.
//
//   std::vector<WorldCharacter> characters = test::generated_characters();
//   std::vector<WorldHeldModel> held = test::generated_held_models();
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "presentation/character_pose.h"
#include "render/character_hands.h"
#include "render/model_files.h"
#include "render/world_renderer.h"

namespace qm::test {

inline std::vector<WorldCharacter> generated_characters() {
  std::vector<WorldCharacter> out;
  const std::string dir = resource_dir() + "characters/";
  for (const std::string& name : character_index(dir)) {
    WorldCharacter c;
    c.name = name;
    c.model_row = static_cast<uint32_t>(out.size());
    PropImage image;
    std::string err;
    EXPECT_TRUE(character_file_load(dir, name, 64, &c.model, &image, &err)) << err;
    c.hands = character_hands_build(c.model);
    out.push_back(std::move(c));
  }
  return out;
}

// The four item models in the order the session asks for them, with the
// bounds of their first variant.
inline std::vector<WorldHeldModel> generated_held_models() {
  std::vector<WorldHeldModel> out;
  const PropModelSource source = prop_file_source(resource_dir() + "props/", 64);
  for (const char* name : {"item_stick", "item_firework", "item_medicine", "item_smoke"}) {
    WorldHeldModel h;
    h.name = name;
    PropModel model;
    std::vector<PropImage> images;
    std::string err;
    EXPECT_TRUE(source(name, &model, &images, &err)) << err;
    if (!model.variants.empty()) {
      h.model_row = static_cast<int32_t>(out.size());
      h.bounds_min = model.variants[0].bounds_min;
      h.bounds_max = model.variants[0].bounds_max;
    }
    out.push_back(h);
  }
  return out;
}

inline CharacterJoint rig_joint(const char* name, int32_t parent, Vec3 at) {
  CharacterJoint j;
  j.name = name;
  j.parent = parent;
  j.inverse_bind = {1, 0, 0, -at.x, 0, 1, 0, -at.y, 0, 0, 1, -at.z};
  return j;
}

// Eight vertices on `joint`, hanging 1 to 7 units below `at`.
inline void rig_hand(CharacterModel* m, Vec3 at, uint8_t joint) {
  for (float x : {-1.0f, 1.0f}) {
    for (float y : {-0.5f, 0.5f}) {
      for (float z : {-1.0f, -7.0f}) {
        m->vertices.push_back({{at.x + x, at.y + y, at.z + z}, {0, 0, 1}, {0, 0}});
        PropSkinVertex s;
        s.joints[0] = joint;
        m->skin.push_back(s);
      }
    }
  }
}

// A rig with both hands fitted but no left arm or forearm: 0 hips,
// 1 RightArm (shoulder at `shoulder`), 2 RightForeArm `upper` below it, 3
// RightHand `lower` below that, 4 LeftHand, 5 Head. Head point (4.5, 0, 65.5).
enum { kRigHips, kRigArm, kRigForeArm, kRigHand, kRigLeftHand, kRigHead };
constexpr Vec3 kRigHeadPoint{4.5f, 0.0f, 65.5f};
inline WorldCharacter armless_left_rig(Vec3 shoulder = {0, -10, 52}, float upper = 12, float lower = 12) {
  WorldCharacter c;
  c.name = "rig";
  CharacterModel& m = c.model;
  m.texture = "rig.png";
  const Vec3 elbow{shoulder.x, shoulder.y, shoulder.z - upper};
  const Vec3 hand{shoulder.x, shoulder.y, shoulder.z - upper - lower};
  m.joints = {rig_joint("Hips", -1, {0, 0, 37}),      rig_joint("RightArm", 0, shoulder),
              rig_joint("RightForeArm", 1, elbow),    rig_joint("RightHand", 2, hand),
              rig_joint("LeftHand", 0, {0, 10, 30}), rig_joint("Head", 0, {0.5f, 0, 62})};
  rig_hand(&m, hand, kRigHand);
  rig_hand(&m, {0, 10, 30}, kRigLeftHand);
  for (uint32_t i = 0; i + 2 < m.vertices.size(); i += 3) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
  c.hands = character_hands_build(m);
  return c;
}

inline Vec3 point_through(const PropInstance& t, Vec3 p) {
  return {t.m[0] * p.x + t.m[1] * p.y + t.m[2] * p.z + t.m[3], t.m[4] * p.x + t.m[5] * p.y + t.m[6] * p.z + t.m[7],
          t.m[8] * p.x + t.m[9] * p.y + t.m[10] * p.z + t.m[11]};
}

inline Vec3 bind_position(const CharacterModel& m, int32_t joint) {
  const PropInstance b = character_bind_pose(m, static_cast<uint32_t>(joint));
  return {b.m[3], b.m[7], b.m[11]};
}

}  // namespace qm::test
