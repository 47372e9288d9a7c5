// Reads a fuzzer's bytes as a stream of small values. Past the end every
// read gives zeros (or fewer bytes), so a target never has to check lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

struct FuzzReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool empty() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // Little-endian.
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
    return v;
  }
  // Up to n bytes, fewer at the end.
  std::string_view bytes(size_t n) {
    if (n > size - pos) n = size - pos;
    std::string_view out(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return out;
  }
};

}  // namespace qm
