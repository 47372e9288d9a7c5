// Each frame's prop lists: the map's props that can be seen, then the dynamic
// models of the frame, written into the scene's fixed frame lists.
//
//   PropView view{eye, view_proj, options.distance_scale, weather_bit, time_bit};
//   if (props_on && !scene.placements.empty()) prop_scene_cull(&scene, view);
//   else prop_scene_clear_frame(&scene);
//   prop_scene_add_dynamic(&scene, body_model, stance, bodies, body_count);
//   prop_scene_add_skinned(&scene, character, joints, joint_count);
//
// The frustum is also the client's test for anything else it may skip
// drawing (bodies, particles, creatures).
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "render/prop_instance.h"
#include "render/prop_scene.h"

namespace qm {

struct PropView {
  Vec3 eye;
  // The frame's view-projection as it goes to the GPU: (row r, column c) at
  // 4c + r, clip depth 0..1.
  float view_proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float distance_scale = 1.0f;  // multiplies every model's draw distance
  uint8_t weather = 1;          // the current weather's bit: 1 summer, 2 wind, 4 winter, 8 rain
  uint8_t time = 1;             // 1 day, 2 night
};

// Left, right, bottom, top, near, far; each (a, b, c, d) with a point inside
// when a x + b y + c z + d >= 0. Normalised where the plane allows it.
struct PropFrustum {
  float planes[6][4] = {};
};

PropFrustum prop_frustum(const float view_proj[16]);

// False only when the sphere lies wholly outside some plane; touching counts as seen.
bool prop_frustum_sees(const PropFrustum& frustum, Vec3 centre, float radius);

// Rewrites the frame lists with the placements that pass the weather, time,
// distance and frustum tests: one draw per submesh per group that has any.
void prop_scene_cull(PropScene* scene, const PropView& view);

// Empties the frame lists.
void prop_scene_clear_frame(PropScene* scene);

// Appends instances of a model's variant and its draws. Transforms beyond the
// free instance slots are dropped; nothing is added when the variant's draws
// don't fit or the model or variant doesn't exist.
void prop_scene_add_dynamic(PropScene* scene, uint32_t model, uint32_t variant, const PropInstance* transforms,
                            uint32_t count);

// Appends one skinned body of 1..64 joint matrices, drawn with variant 0's
// submeshes. Each body gets room for 64 matrices however many it has, since
// the draw reads 64; nothing is added without that room or without skin.
void prop_scene_add_skinned(PropScene* scene, uint32_t model, const PropInstance* joints, uint32_t joint_count);

}  // namespace qm
