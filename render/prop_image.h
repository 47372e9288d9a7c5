// Model textures: RGBA8 pictures with their whole mip chain built on the CPU,
// which the GPU side uploads level by level unchanged.
//
//   PropImage image;  std::string err;
//   if (!decode_texture(folder, material, &image, &err)) log(err);
//   prop_image_finish(&image, max_side, (material.flags & 1) != 0, material.alpha_cutoff);
//
// A cut-out (alpha-tested) texture keeps the share of pixels that pass the
// alpha test the same on every level; a plain box filter would let thin leaves
// and fences fade away in the distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/prop_model.h"

namespace qm {

struct PropImage {
  uint32_t width = 0;   // level 0
  uint32_t height = 0;
  // Every level's RGBA8 pixels, rows top to bottom without gaps, level 0 first.
  // Level k is max(width >> k, 1) x max(height >> k, 1).
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> levels;  // byte offset of each level in `pixels`; empty or stale before finishing
};

// Reads the material's colour texture (and its alpha texture, when it names
// one) from `folder` (ending in "/") into level 0 of *out. On failure *err gets
// one reason naming the bare file, never the folder:
//   "can't read <file>: <SDL's text>", "<file>: <the decoder's reason>",
//   "<alpha file> isn't the size of its colour texture"
// and *out is to be discarded.
bool decode_texture(const std::string& folder, const PropMaterial& material, PropImage* out, std::string* err);

// The picture file image `bytes` (JPEG or PNG) as level 0 of *out, expanded to
// four channels. `file` names it in the failure line "<file>: <reason>".
bool prop_image_decode(const uint8_t* bytes, size_t size, std::string_view file, PropImage* out,
                       std::string* err);

// Replaces the alpha of level 0 of *image with the single-channel picture
// `bytes`, which must have the same size. Failure lines as decode_texture's;
// *image is to be discarded then.
bool prop_image_apply_alpha(const uint8_t* bytes, size_t size, std::string_view file, PropImage* image,
                            std::string* err);

// Shrinks level 0 until neither side exceeds max(max_side, 1), then builds
// every level down to 1x1. With keep_coverage, each level's alphas are scaled
// so the share reaching alpha_cutoff x 255 stays that of level 0.
void prop_image_finish(PropImage* image, uint32_t max_side, bool keep_coverage, float alpha_cutoff);

// The share (0..1) of a finished image's level whose alpha reaches cutoff x 255.
float prop_image_coverage(const PropImage& image, uint32_t level, float cutoff);

// The next level down of RGBA8 `pixels`: each side halved (at least 1), each
// pixel the rounded average of its 2x2 block (an odd last row or column is
// dropped; a side of 1 repeats its pixel). *width and *height become the new size.
std::vector<uint8_t> half_level(const uint8_t* pixels, uint32_t* width, uint32_t* height);

}  // namespace qm
