// Picture bytes through the texture decoder and the mip chain, from memory:
// the decoder gives level 0 or one "<file>: <reason>" line, and whatever it
// decodes finishes into a whole chain within the largest side.
//
// Input: byte 0 the largest side (0..31), byte 1 the alpha cut-off x 255,
// byte 2 bit 0 keep coverage, bytes 3..6 the colour file's length (u32, cut
// to what is there), then the colour file, then the alpha file (none when empty).
#include <stb_image.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "render/prop_image.h"

namespace {

// Pictures whose header claims more pixels than this are left alone: the
// decoder would only be asked for gigabytes, which says nothing about our code.
constexpr long long kMaxPixels = 1 << 20;

bool small_enough(std::string_view file) {
  int w = 0, h = 0, n = 0;
  const auto* bytes = reinterpret_cast<const stbi_uc*>(file.data());
  if (stbi_info_from_memory(bytes, static_cast<int>(file.size()), &w, &h, &n) == 0) return true;
  return static_cast<long long>(w) * h <= kMaxPixels;
}

bool one_line_about(const std::string& err, const std::string& file) {
  return err.rfind(file, 0) == 0 && err.size() > file.size() && err.find('\n') == std::string::npos;
}

uint32_t side_at(uint32_t side, size_t level) { return level >= 32 ? 1 : std::max<uint32_t>(side >> level, 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzReader in{data, size};
  const uint32_t max_side = in.byte() & 31u;
  const float cutoff = static_cast<float>(in.byte()) / 255.0f;
  const bool keep = (in.byte() & 1u) != 0;
  const std::string_view colour = in.bytes(in.u32());
  const std::string_view alpha = in.bytes(size);
  if (!small_enough(colour) || !small_enough(alpha)) return 0;

  qm::PropImage image;
  std::string err;
  if (!qm::prop_image_decode(reinterpret_cast<const uint8_t*>(colour.data()), colour.size(), "c.png", &image, &err)) {
    if (!one_line_about(err, "c.png: ")) __builtin_trap();
    return 0;
  }
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    __builtin_trap();
  }
  if (!alpha.empty() &&
      !qm::prop_image_apply_alpha(reinterpret_cast<const uint8_t*>(alpha.data()), alpha.size(), "a.png", &image,
                                  &err)) {
    if (!one_line_about(err, "a.png")) __builtin_trap();
    return 0;
  }

  qm::prop_image_finish(&image, max_side, keep, cutoff);
  const uint32_t side = max_side > 1 ? max_side : 1;
  if (image.width > side || image.height > side || image.levels.empty() || image.levels[0] != 0) __builtin_trap();
  size_t offset = 0;
  for (size_t k = 0; k < image.levels.size(); ++k) {
    if (image.levels[k] != offset) __builtin_trap();
    offset += static_cast<size_t>(side_at(image.width, k)) * side_at(image.height, k) * 4;
    const float share = qm::prop_image_coverage(image, static_cast<uint32_t>(k), cutoff);
    if (!(share >= 0.0f && share <= 1.0f)) __builtin_trap();
  }
  const size_t last = image.levels.size() - 1;
  if (offset != image.pixels.size() || side_at(image.width, last) != 1 || side_at(image.height, last) != 1) {
    __builtin_trap();
  }
  return 0;
}
