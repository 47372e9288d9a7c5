// Character models: a skinned mesh with its skeleton and animation clips, one
// ".qmchar" file per character (procedural creatures fill the same struct
// without a file).
//
//   CharacterModel model;  std::string err;
//   if (!character_model_decode(bytes.data(), bytes.size(), &model, &err)) log(err);
//   int32_t walk = character_find_clip(model, "walk");
//
// The file is little-endian and packed: a 96-byte header ("QMCH", version 1,
// counts, bounds, texture name), then vertices, skin records, indices, joints
// and clips (each a 64-byte header and frame-major keys). A model read from a
// file has been checked completely; nothing downstream checks it again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "render/prop_model.h"

namespace qm {

struct CharacterJoint {
  std::string name;     // non-empty, at most 47 bytes; any bytes but zero
  int32_t parent = -1;  // -1 for a root, else an earlier joint
  // Model space to joint space in bind pose: a 3x4 affine matrix, row-major
  // (three rows of x, y, z, translation).
  std::array<float, 12> inverse_bind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

struct CharacterKey {
  Vec3 translation;
  std::array<float, 4> rotation = {0.0f, 0.0f, 0.0f, 1.0f};  // unit quaternion x, y, z, w
};

struct CharacterClip {
  std::string name;
  int32_t frame_count = 0;  // 1..1024 in a file
  float rate = 30.0f;       // frames a second, 0 < rate <= 240
  uint32_t flags = 0;       // bit 0: loops
  // Ground speed (units a second) at which the clip plays at its own rate; the
  // animator scales playback by the body's speed over it. 0: not speed-matched.
  float speed = 0.0f;
  std::vector<CharacterKey> keys;  // frame_count x joints, frame-major
};

struct CharacterModel {
  std::string texture;  // colour texture beside the model file
  Vec3 bounds_min;      // bind-pose box, within -4096..4096
  Vec3 bounds_max;
  std::vector<PropVertex> vertices;
  std::vector<PropSkinVertex> skin;  // one per vertex
  std::vector<uint32_t> indices;     // triangle list
  std::vector<CharacterJoint> joints;  // 1..64, parents first
  std::vector<CharacterClip> clips;    // 0..64
};

// Reads a whole .qmchar file image. On failure *err gets one line
// "QM-CHAR-02 malformed character model: <reason>" naming the first broken
// thing, and *out is partly filled: the caller discards it. Never reads
// outside [data, data + size).
bool character_model_decode(const uint8_t* data, size_t size, CharacterModel* out, std::string* err);

// The file image of a model, unchecked. A model within the limits comes back
// unchanged through character_model_decode.
std::vector<uint8_t> character_model_encode(const CharacterModel& model);

// Seconds from the first frame to the last: (frames - 1) / rate, 0 below 2 frames.
float character_clip_duration(const CharacterClip& clip);

// The first clip named exactly `name` (case-sensitive), -1 when none.
int32_t character_find_clip(const CharacterModel& model, std::string_view name);

}  // namespace qm
