#include "render/prop_image.h"

#include <SDL3/SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "core/picture_bytes.h"

namespace qm {

namespace {

// The alpha scale of a coverage-kept level is searched in [0, kMaxAlphaScale]
// with this many halvings; a level that can't reach its target even then is
// scaled by the maximum.
constexpr float kMaxAlphaScale = 8.0f;
constexpr int kScaleSteps = 16;

using AlphaCounts = std::array<uint64_t, 256>;

std::string decoder_reason() {
  // Some of the decoder's refusals leave no reason, an empty one or stray
  // bytes; the line keeps only printable text.
  std::string text;
  for (const char* p = stbi_failure_reason(); p != nullptr && *p != '\0' && text.size() < 80; ++p) {
    if (*p >= ' ' && *p <= '~') text += *p;
  }
  return text.empty() ? "can't decode" : text;
}

// stb_image takes an int length and a readable pointer even for no bytes,
// and sizes buffers from lengths the file declares before reading them.
bool decode_bytes_ok(const uint8_t* bytes, size_t size, std::string_view file, std::string* err) {
  if (size > static_cast<size_t>(INT_MAX)) {
    *err = std::string(file) + ": too large to decode";
    return false;
  }
  std::string why;
  if (picture_bytes_fit(bytes, size, &why)) return true;
  *err = std::string(file) + ": " + why;
  return false;
}

const uint8_t* readable(const uint8_t* bytes) {
  static const uint8_t kNothing = 0;
  return bytes != nullptr ? bytes : &kNothing;
}

// Reads folder + file whole; on failure the reason line is in *err.
uint8_t* load_file(const std::string& folder, const std::string& file, size_t* size, std::string* err) {
  void* bytes = SDL_LoadFile((folder + file).c_str(), size);
  if (bytes == nullptr) *err = "can't read " + file + ": " + SDL_GetError();
  return static_cast<uint8_t*>(bytes);
}

AlphaCounts alpha_counts(const uint8_t* pixels, size_t pixel_count) {
  AlphaCounts counts = {};
  for (size_t i = 0; i < pixel_count; ++i) ++counts[pixels[i * 4 + 3]];
  return counts;
}

// The share of pixels whose alpha, scaled by `scale` and capped at 255,
// reaches `threshold` (already x 255).
float scaled_share(const AlphaCounts& counts, size_t pixel_count, float scale, float threshold) {
  uint64_t passing = 0;
  for (int a = 0; a < 256; ++a) {
    if (std::min(scale * static_cast<float>(a), 255.0f) >= threshold) passing += counts[static_cast<size_t>(a)];
  }
  return static_cast<float>(passing) / static_cast<float>(pixel_count);
}

// Scales the level's alphas so that as many pixels pass the alpha test as the
// target share says, by bisection on the scale.
void keep_coverage(uint8_t* pixels, size_t pixel_count, float target, float threshold) {
  const AlphaCounts counts = alpha_counts(pixels, pixel_count);
  float low = 0.0f;
  float high = kMaxAlphaScale;
  for (int step = 0; step < kScaleSteps; ++step) {
    const float mid = (low + high) / 2.0f;
    if (scaled_share(counts, pixel_count, mid, threshold) < target) {
      low = mid;
    } else {
      high = mid;
    }
  }
  std::array<uint8_t, 256> scaled;
  for (int a = 0; a < 256; ++a) {
    scaled[static_cast<size_t>(a)] =
        static_cast<uint8_t>(std::min(std::round(high * static_cast<float>(a)), 255.0f));
  }
  for (size_t i = 0; i < pixel_count; ++i) pixels[i * 4 + 3] = scaled[pixels[i * 4 + 3]];
}

uint32_t level_side(uint32_t side, uint32_t level) { return level >= 32 ? 1 : std::max(side >> level, 1u); }

// half_level written to `dst`, which has room for the halved level; `dst`
// may not overlap the source.
void half_level_into(const uint8_t* pixels, uint32_t* width, uint32_t* height, uint8_t* dst) {
  const uint32_t w = *width;
  const uint32_t h = *height;
  const uint32_t nw = std::max(w / 2, 1u);
  const uint32_t nh = std::max(h / 2, 1u);
  const size_t stride = static_cast<size_t>(w) * 4;
  for (uint32_t y = 0; y < nh; ++y) {
    const uint8_t* row0 = pixels + std::min(2 * y, h - 1) * stride;
    const uint8_t* row1 = pixels + std::min(2 * y + 1, h - 1) * stride;
    for (uint32_t x = 0; x < nw; ++x) {
      const size_t c0 = static_cast<size_t>(std::min(2 * x, w - 1)) * 4;
      const size_t c1 = static_cast<size_t>(std::min(2 * x + 1, w - 1)) * 4;
      for (size_t c = 0; c < 4; ++c) {
        const uint32_t sum = row0[c0 + c] + row0[c1 + c] + row1[c0 + c] + row1[c1 + c];
        *dst++ = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  *width = nw;
  *height = nh;
}

// The bytes of a w x h picture and all its levels down to 1 x 1.
size_t chain_bytes(uint32_t w, uint32_t h) {
  size_t total = 0;
  for (;; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
    total += static_cast<size_t>(w) * h * 4;
    if (w == 1 && h == 1) break;
  }
  return total;
}

}  // namespace

bool prop_image_decode(const uint8_t* bytes, size_t size, std::string_view file, PropImage* out,
                       std::string* err) {
  if (!decode_bytes_ok(bytes, size, file, err)) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(readable(bytes), static_cast<int>(size), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    *err = std::string(file) + ": " + decoder_reason();
    return false;
  }
  // The decoder hands back a picture of 0 x 0 for a PNM header that says so.
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    *err = std::string(file) + ": the picture has no pixels";
    return false;
  }
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->pixels.clear();
  out->pixels.reserve(chain_bytes(out->width, out->height));
  out->pixels.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  out->levels.clear();
  stbi_image_free(pixels);
  return true;
}

bool prop_image_apply_alpha(const uint8_t* bytes, size_t size, std::string_view file, PropImage* image,
                            std::string* err) {
  if (!decode_bytes_ok(bytes, size, file, err)) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* alpha = stbi_load_from_memory(readable(bytes), static_cast<int>(size), &w, &h, &channels, 1);
  if (alpha == nullptr) {
    *err = std::string(file) + ": " + decoder_reason();
    return false;
  }
  const bool same_size = static_cast<uint32_t>(w) == image->width && static_cast<uint32_t>(h) == image->height &&
                         image->pixels.size() >= static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (same_size) {
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i) image->pixels[i * 4 + 3] = alpha[i];
  } else {
    *err = std::string(file) + " isn't the size of its colour texture";
  }
  stbi_image_free(alpha);
  return same_size;
}

bool decode_texture(const std::string& folder, const PropMaterial& material, PropImage* out, std::string* err) {
  size_t size = 0;
  uint8_t* bytes = load_file(folder, material.texture, &size, err);
  if (bytes == nullptr) return false;
  const bool decoded = prop_image_decode(bytes, size, material.texture, out, err);
  SDL_free(bytes);
  if (!decoded || material.alpha_texture.empty()) return decoded;

  bytes = load_file(folder, material.alpha_texture, &size, err);
  if (bytes == nullptr) return false;
  const bool applied = prop_image_apply_alpha(bytes, size, material.alpha_texture, out, err);
  SDL_free(bytes);
  return applied;
}

std::vector<uint8_t> half_level(const uint8_t* pixels, uint32_t* width, uint32_t* height) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(*width / 2, 1u)) * std::max(*height / 2, 1u) * 4);
  half_level_into(pixels, width, height, out.data());
  return out;
}

void prop_image_finish(PropImage* image, uint32_t max_side, bool keep_coverage_on, float alpha_cutoff) {
  uint32_t w = image->width;
  uint32_t h = image->height;
  image->levels.assign(1, 0);
  if (w == 0 || h == 0) {
    image->width = image->height = 0;
    image->pixels.clear();
    return;
  }
  // Anything past level 0 is a stale chain; a short buffer reads as black.
  std::vector<uint8_t> level = std::move(image->pixels);
  level.resize(static_cast<size_t>(w) * h * 4);
  const uint32_t side = std::max(max_side, 1u);
  while (w > side || h > side) level = half_level(level.data(), &w, &h);

  image->width = w;
  image->height = h;
  // Every level written straight into its place in one buffer (the decoder
  // leaves room for them): each level in a vector of its own, appended, then
  // the buffer grown once more, took as much work with memory as the halving.
  const size_t count0 = static_cast<size_t>(w) * h;
  level.resize(chain_bytes(w, h));
  image->pixels = std::move(level);

  const float threshold = alpha_cutoff * 255.0f;
  float target = 0.0f;
  if (keep_coverage_on) {
    target = scaled_share(alpha_counts(image->pixels.data(), count0), count0, 1.0f, threshold);
  }
  const bool keeping = keep_coverage_on && target > 0.0f;

  size_t offset = 0;
  size_t end = count0 * 4;
  while (w > 1 || h > 1) {
    uint8_t* next = image->pixels.data() + end;
    half_level_into(image->pixels.data() + offset, &w, &h, next);
    if (keeping) keep_coverage(next, static_cast<size_t>(w) * h, target, threshold);
    offset = end;
    end += static_cast<size_t>(w) * h * 4;
    image->levels.push_back(static_cast<uint32_t>(offset));
  }
}

float prop_image_coverage(const PropImage& image, uint32_t level, float cutoff) {
  if (level >= image.levels.size()) return 0.0f;
  const size_t count = static_cast<size_t>(level_side(image.width, level)) * level_side(image.height, level);
  const size_t first = image.levels[level];
  if (image.width == 0 || image.height == 0 || first + count * 4 > image.pixels.size()) return 0.0f;
  return scaled_share(alpha_counts(image.pixels.data() + first, count), count, 1.0f, cutoff * 255.0f);
}

}  // namespace qm
