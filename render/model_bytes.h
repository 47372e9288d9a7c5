// Little-endian byte helpers shared by the model file readers and writers.
// The files are packed and little-endian whatever the host is.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "render/prop_model.h"

namespace qm {

// Every name in a model file sits in a field of this many bytes: the name, a
// zero byte, then anything (our writers put zeros).
constexpr size_t kModelNameField = 48;

inline uint32_t model_bytes_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float model_bytes_f32(const uint8_t* p) {
  const uint32_t bits = model_bytes_u32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The bytes before the field's first zero byte; false when the field has none.
inline bool model_bytes_name(const uint8_t* field, std::string* out) {
  const void* nul = std::memchr(field, 0, kModelNameField);
  if (nul == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(field),
              static_cast<size_t>(static_cast<const uint8_t*>(nul) - field));
  return true;
}

// A 32-byte vertex: position, normal, uv. False when a value is NaN or
// infinite, or the position lies farther out than max_coordinate on an axis.
inline bool model_bytes_vertex(const uint8_t* p, float max_coordinate, PropVertex* v) {
  float f[8];
  for (int k = 0; k < 8; ++k) f[k] = model_bytes_f32(p + 4 * k);
  v->position = {f[0], f[1], f[2]};
  v->normal = {f[3], f[4], f[5]};
  v->uv[0] = f[6];
  v->uv[1] = f[7];
  bool ok = true;
  for (int k = 0; k < 3; ++k) ok = ok && std::isfinite(f[k]) && std::fabs(f[k]) <= max_coordinate;
  for (int k = 3; k < 8; ++k) ok = ok && std::isfinite(f[k]);
  return ok;
}

inline void model_bytes_put_u32(std::vector<uint8_t>* out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  out->insert(out->end(), b, b + 4);
}

inline void model_bytes_put_f32(std::vector<uint8_t>* out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  model_bytes_put_u32(out, bits);
}

inline void model_bytes_put_vertex(std::vector<uint8_t>* out, const PropVertex& v) {
  for (float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.uv[0], v.uv[1]}) {
    model_bytes_put_f32(out, f);
  }
}

// The name's first 48 bytes, padded with zeros. A name of 48 bytes or more
// keeps no terminator, so the readers refuse the file.
inline void model_bytes_put_name(std::vector<uint8_t>* out, std::string_view name) {
  const size_t n = name.size() < kModelNameField ? name.size() : kModelNameField;
  out->insert(out->end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
  out->insert(out->end(), kModelNameField - n, uint8_t{0});
}

}  // namespace qm
