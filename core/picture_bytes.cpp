#include "core/picture_bytes.h"

namespace qm {

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length and type before each chunk's data, check sum after it.
constexpr size_t PNG_CHUNK_HEAD = 8;
constexpr size_t PNG_CHUNK_FRAME = 12;

uint32_t big_endian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

bool picture_bytes_fit(const uint8_t* bytes, size_t size, std::string* why) {
  if (bytes == nullptr || size < sizeof PNG_SIGNATURE) return true;
  for (size_t i = 0; i < sizeof PNG_SIGNATURE; ++i) {
    if (bytes[i] != PNG_SIGNATURE[i]) return true;
  }
  size_t at = sizeof PNG_SIGNATURE;
  // The decoder acts on a chunk as soon as its head is read, so a head
  // without all of its data and check sum behind it is refused too.
  while (size - at >= PNG_CHUNK_HEAD) {
    const size_t length = big_endian(bytes + at);
    if (size - at < PNG_CHUNK_FRAME || length > size - at - PNG_CHUNK_FRAME) {
      *why = "a PNG chunk runs past the end of the file";
      return false;
    }
    const bool end = bytes[at + 4] == 'I' && bytes[at + 5] == 'E' && bytes[at + 6] == 'N' && bytes[at + 7] == 'D';
    at += PNG_CHUNK_FRAME + length;
    // Whatever follows the end chunk is never read.
    if (end) return true;
  }
  // Fewer bytes than a chunk head declare no length: the decoder refuses
  // them by itself.
  return true;
}

}  // namespace qm
