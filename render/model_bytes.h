// Little-endian byte helpers shared by the model file readers and writers.
// The files are packed and little-endian whatever the host is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The name's first 48 bytes, padded with zeros. A name of 48 bytes or more
// keeps no terminator, so the readers refuse the file.
inline void model_bytes_put_name(std::vector<uint8_t>* out, std::string_view name) {
  const size_t n = name.size() < kModelNameField ? name.size() : kModelNameField;
  out->insert(out->end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
  out->insert(out->end(), kModelNameField - n, uint8_t{0});
}

}  // namespace qm
