// Prop models: the in-memory model every producer fills (prop files, the
// grey-box body, characters, creatures) and the ".qmprop" file that stores a
// static prop.
//
//   PropModel model;  std::string err;
//   if (!prop_model_decode(bytes.data(), bytes.size(), &model, &err)) log(err);
//   std::vector<uint8_t> file = prop_model_encode(model);  // the tools' writer
//
// The file is little-endian and packed: a 32-byte header ("QMRP", version 1,
// the five counts and the draw distance), then materials, variants,
// submeshes, vertices and indices back to back. A model read from a file has
// been checked completely; nothing downstream checks it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/vec3.h"

namespace qm {

struct PropMaterial {
  std::string texture;         // colour texture, a file beside the model
  std::string alpha_texture;   // single-channel file replacing the alpha; empty for none
  uint32_t flags = 0;          // bit 0: alpha-tested (cut-out); bit 1: handed to the shader as 1.0
  float alpha_cutoff = 0.5f;   // 0..1
};

// A named alternative of the model; its submeshes are a run of the model's.
struct PropVariant {
  std::string name;
  Vec3 bounds_min;  // model-space box
  Vec3 bounds_max;
  uint32_t first_submesh = 0;
  uint32_t submesh_count = 0;
  uint32_t triangle_count = 0;  // x 3 = the index counts of its submeshes together
};

// A run of the index list drawn with one material.
struct PropSubmesh {
  uint32_t material = 0;
  uint32_t first_index = 0;
  uint32_t index_count = 0;
};

// Also the GPU vertex layout: 32 bytes, no padding.
struct PropVertex {
  Vec3 position;
  Vec3 normal;
  float uv[2] = {0.0f, 0.0f};
};
static_assert(sizeof(PropVertex) == 32, "PropVertex is the GPU vertex layout");

// Also the GPU skin layout: four joint indices, then four weights adding up to 255.
struct PropSkinVertex {
  uint8_t joints[4] = {0, 0, 0, 0};
  uint8_t weights[4] = {255, 0, 0, 0};
};
static_assert(sizeof(PropSkinVertex) == 8, "PropSkinVertex is the GPU skin layout");

struct PropModel {
  float draw_distance = 2048.0f;  // world units; 64..16384 in a file
  std::vector<PropMaterial> materials;
  std::vector<PropVariant> variants;
  std::vector<PropSubmesh> submeshes;
  std::vector<PropVertex> vertices;     // shared by all variants
  std::vector<uint32_t> indices;        // triangle list
  std::vector<PropSkinVertex> skin;     // empty for a static prop, else one per vertex; never in a file
};

// The one rule for model, variant, texture, character and clip names: 1 to 47
// characters of a-z, 0-9, '-', '.', '_', not starting with '.'.
bool prop_name_ok(std::string_view name);

// Reads a whole .qmprop file image. On success every field but `skin` is
// replaced. On failure *err (which must be given) gets one line
// "QM-PROP-02 malformed prop model: <reason>" naming the first broken thing,
// and *out is partly filled: the caller discards it. Never reads outside
// [data, data + size).
bool prop_model_decode(const uint8_t* data, size_t size, PropModel* out, std::string* err);

// The file image of a model, unchecked. A model within the limits comes back
// unchanged through prop_model_decode (but for `skin`); a name of 48 bytes or
// more is cut to 48 and loses its terminator, which the reader refuses.
std::vector<uint8_t> prop_model_encode(const PropModel& model);

}  // namespace qm
