// The prop scene: every model the prop pipelines draw, with its textures, the
// map's static props grouped by model and variant, and the frame lists that
// culling and the dynamic adders (bodies, held items, characters, creatures)
// fill each frame for the GPU side to draw.
//
//   PropScene scene;  std::vector<std::string> warnings;
//   prop_scene_build(map, prop_file_source(props_dir, max_side), &scene, &warnings);
//   uint32_t body = prop_scene_add_model(&scene, "builtin-player", std::move(model), std::move(images));
//   // each frame: prop_scene_cull or prop_scene_clear_frame, then the adders (render/prop_cull.h)
//
// Placements of one (model, variant) group lie together in map order, and
// groups are numbered in order of first use, so a map always builds the same
// scene and culling emits one instanced draw per submesh per visible group.
// The frame lists are sized once, when models are added, so a frame fills
// them without allocating.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render/model_files.h"
#include "render/prop_image.h"
#include "render/prop_instance.h"
#include "render/prop_model.h"
#include "sim/map_file.h"

namespace qm {

// Static placements beyond this many are left out with a warning.
constexpr uint32_t PROP_SCENE_MAX_PLACEMENTS = 16384;
// Spare instances and draws of a frame beyond the map's own: bodies and held items.
constexpr uint32_t PROP_FRAME_SPARE = 385;
// Joint matrices a skinned draw reads from its first joint on.
constexpr uint32_t PROP_SKIN_JOINTS = 64;
// 231 skinned draws of 64 matrices each.
constexpr uint32_t PROP_FRAME_JOINTS = 14784;
constexpr uint32_t PROP_FRAME_SKIN_DRAWS = 1168;

struct PropGroup {
  uint32_t model = 0;
  uint32_t variant = 0;
  uint32_t first = 0;  // its first placement
  uint32_t count = 0;
};

struct PropPlacement {
  uint32_t group = 0;
  Vec3 centre;          // world centre of the bounding sphere
  float radius = 0.0f;
  PropInstance transform;
  uint8_t weather = 255;  // bit per weather (1 summer, 2 wind, 4 winter, 8 rain); 255 every weather
  uint8_t time = 255;     // 1 day, 2 night; 255 always
};

// One submesh of one variant for a run of instances.
struct PropDraw {
  uint32_t model = 0;
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  uint32_t image = 0;  // into `images`
  uint32_t first_instance = 0;
  uint32_t instance_count = 0;
  float alpha_cutoff = 0.0f;  // the material's cut-off when it is alpha-tested, else 0
  float flag1 = 0.0f;         // 1 when the material's flag bit 1 is set
};

struct PropSkinDraw {
  uint32_t model = 0;
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  uint32_t image = 0;
  uint32_t first_joint = 0;  // the draw reads 64 matrices from here
};

struct PropScene {
  std::vector<std::string> names;  // one per model; a bent copy's ends in "+sag"
  std::vector<PropModel> models;
  std::vector<uint32_t> first_image;  // material m of model i uses images[first_image[i] + m]
  std::vector<PropImage> images;
  std::vector<PropGroup> groups;
  std::vector<PropPlacement> placements;  // sorted by group

  // Frame lists: fixed lengths, filled from the front; the counts say how much
  // is in use this frame.
  std::vector<PropInstance> instances;  // placements + 385
  std::vector<PropDraw> draws;          // 385 + every group's submesh count
  std::vector<PropInstance> joints;     // 14784
  std::vector<PropSkinDraw> skin_draws; // 1168
  uint32_t instance_count = 0;
  uint32_t draw_count = 0;
  uint32_t joint_count = 0;
  uint32_t skin_draw_count = 0;

  // The frame's 44-byte particle vertices; only the world renderer's frame sets and reads it.
  const void* particles = nullptr;
  uint32_t left_out = 0;  // prop_static entities not placed
};

// Replaces *scene with the map's prop_static entities, loading each model
// named once through `source`. Never fails: each entity that can't be placed
// (or is placed with a default) appends one warning line, and the ones not
// placed count in left_out.
void prop_scene_build(const MapFile& map, const PropModelSource& source, PropScene* scene,
                      std::vector<std::string>* warnings);

// Appends a model the renderer makes itself, taking over the model and its
// images (one per material; not checked), and resizes the frame lists, which
// empties them. Returns the model's index.
uint32_t prop_scene_add_model(PropScene* scene, const std::string& name, PropModel model,
                              std::vector<PropImage> images);

}  // namespace qm
