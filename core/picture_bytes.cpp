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

bool png_chunks_fit(const uint8_t* bytes, size_t size, std::string* why) {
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

// The PNM header as the decoder reads it: the byte in hand, then the next;
// 0 past the end, where the decoder stops.
struct PnmReader {
  const uint8_t* bytes;
  size_t size;
  size_t next;
  uint8_t c;
};

bool pnm_at_end(const PnmReader& r) { return r.next >= r.size; }

void pnm_step(PnmReader& r) { r.c = pnm_at_end(r) ? 0 : r.bytes[r.next++]; }

bool pnm_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void pnm_skip_space(PnmReader& r) {
  for (;;) {
    while (!pnm_at_end(r) && pnm_space(r.c)) pnm_step(r);
    if (pnm_at_end(r) || r.c != '#') return;
    while (!pnm_at_end(r) && r.c != '\n' && r.c != '\r') pnm_step(r);
  }
}

// Digits up to the first other byte; saturates, as only "above 255" matters.
uint32_t pnm_number(PnmReader& r) {
  uint32_t value = 0;
  while (!pnm_at_end(r) && r.c >= '0' && r.c <= '9') {
    value = value > 100000 ? value : value * 10 + static_cast<uint32_t>(r.c - '0');
    pnm_step(r);
  }
  return value;
}

// A grey or colour PNM whose largest value is above 255 holds 16 bits a
// channel, which the decoder's conversion to other channel counts reads past
// its own buffer for: such files are refused before it sees them.
bool pnm_depth_fits(const uint8_t* bytes, size_t size, std::string* why) {
  PnmReader r{bytes, size, 2, 0};
  pnm_step(r);
  pnm_skip_space(r);
  pnm_number(r);
  pnm_skip_space(r);
  pnm_number(r);
  pnm_skip_space(r);
  if (pnm_number(r) <= 255) return true;
  *why = "a PNM picture of 16 bits a channel isn't read";
  return false;
}

}  // namespace

bool picture_bytes_fit(const uint8_t* bytes, size_t size, std::string* why) {
  if (bytes == nullptr) return true;
  if (size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6')) return pnm_depth_fits(bytes, size, why);
  if (size < sizeof PNG_SIGNATURE) return true;
  for (size_t i = 0; i < sizeof PNG_SIGNATURE; ++i) {
    if (bytes[i] != PNG_SIGNATURE[i]) return true;
  }
  return png_chunks_fit(bytes, size, why);
}

}  // namespace qm
