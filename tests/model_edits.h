// Broken model files for the reader tests: edit a good file in place, then
// check the reader refuses it with the one line expected (or still reads it).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qm {

inline void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
inline void put_f32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(b, at, v);
}
// A 48-byte name field, zero-padded; a name of 48 bytes or more keeps no terminator.
inline void put_name(std::vector<uint8_t>& b, size_t at, const std::string& name) {
  std::memset(&b[at], 0, 48);
  std::memcpy(&b[at], name.data(), name.size() < 48 ? name.size() : 48);
}

// One edit to the good file; the reason is what follows the reader's prefix,
// or empty when the edited file must still be read.
struct ModelEdit {
  const char* what;
  void (*apply)(std::vector<uint8_t>&);
  std::string reason;
};

template <typename Model>
void model_edits_check(const std::vector<uint8_t>& file,
                       bool (*decode)(const uint8_t*, size_t, Model*, std::string*), const std::string& prefix,
                       const ModelEdit* edits, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ModelEdit& e = edits[i];
    std::vector<uint8_t> b = file;
    e.apply(b);
    Model out;
    std::string err;
    const bool ok = decode(b.empty() ? nullptr : b.data(), b.size(), &out, &err);
    if (e.reason.empty()) {
      EXPECT_TRUE(ok) << e.what << ": " << err;
    } else {
      EXPECT_FALSE(ok) << e.what;
      EXPECT_EQ(err, prefix + e.reason) << e.what;
    }
  }
}

}  // namespace qm
