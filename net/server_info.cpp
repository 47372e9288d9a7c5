/*
 * Encodes and decodes the connectionless server info exchange: a fixed-size request holding kind,
 * magic and nonce, and a variable-size answer holding versions, player counts and two
 * length-prefixed texts. Both directions go through the shared bit stream; the writers return the
 * byte count, or 0 when anything does not fit. The readers reject any packet whose kind, magic,
 * version, text, length or player counts break the format.
 */
#include "net/server_info.h"

#include <cstring>

#include "net/bit_stream.h"

namespace qm {

namespace {

constexpr uint32_t INFO_MAGIC = 0x52414D51u;  // "QMAR" read little-endian
constexpr uint8_t INFO_VERSION = 1;
constexpr size_t INFO_REQUEST_HEAD = 9;  // kind, magic, nonce

// Measures the text within its array and refuses it when it is longer than max or holds a control
// byte (below 32, or 127), so the writer can never emit a text the reader would reject.
bool info_text_fits(const char* text, size_t capacity, size_t max, size_t* length) {
  const size_t n = strnlen(text, capacity);
  if (n > max) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) return false;
  }
  *length = n;
  return true;
}

// The text up to its first NUL must be printable; bytes after a NUL are
// never shown.
bool read_info_text(BitReader& r, char* out, size_t max) {
  // The length byte is checked before any byte is stored, so out needs room for max bytes plus the
  // NUL it gets.
  const uint32_t n = read_bits(r, 8);
  if (n > max) return false;
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<char>(read_bits(r, 8));
  out[n] = '\0';
  for (size_t i = 0; out[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 32 || c == 127) return false;
  }
  // A short packet makes read_bits overflow rather than fail at once, so the overflow flag is only
  // trusted here, after all the reads.
  return !r.overflow;
}

}  // namespace

size_t write_info_request(uint8_t* buffer, size_t size, uint32_t nonce) {
  if (buffer == nullptr || size < INFO_REQUEST_BYTES) return 0;
  // The writer is limited to the request size, so only the 9 head bytes are written here; the
  // reader accepts the packet only if every byte after them is zero.
  BitWriter w = bit_writer(buffer, INFO_REQUEST_BYTES);
  write_bits(w, PACKET_INFO_REQUEST, 8);
  write_bits(w, INFO_MAGIC, 32);
  write_bits(w, nonce, 32);
  return w.overflow ? 0 : INFO_REQUEST_BYTES;
}

bool read_info_request(const uint8_t* bytes, size_t length, uint32_t* nonce) {
  if (bytes == nullptr || length != INFO_REQUEST_BYTES) return false;
  BitReader r = bit_reader(bytes, length);
  const uint32_t kind = read_bits(r, 8);
  const uint32_t magic = read_bits(r, 32);
  const uint32_t n = read_bits(r, 32);
  if (r.overflow || kind != PACKET_INFO_REQUEST || magic != INFO_MAGIC) return false;
  for (size_t i = INFO_REQUEST_HEAD; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  *nonce = n;
  return true;
}

size_t write_server_info(uint8_t* buffer, size_t size, const ServerInfo& info) {
  size_t name_length = 0;
  size_t map_length = 0;
  if (buffer == nullptr || !info_text_fits(info.name, sizeof info.name, SERVER_NAME_MAX, &name_length) ||
      !info_text_fits(info.map, sizeof info.map, MAP_NAME_MAX, &map_length)) {
    return 0;
  }
  // The writer is capped at 255 bytes so no answer can reach the 256-byte request size, however
  // large the caller's buffer is.
  BitWriter w = bit_writer(buffer, size < SERVER_INFO_MAX ? size : SERVER_INFO_MAX);
  write_bits(w, PACKET_INFO, 8);
  write_bits(w, INFO_MAGIC, 32);
  write_bits(w, info.nonce, 32);
  write_bits(w, INFO_VERSION, 8);
  write_bits(w, info.protocol, 16);
  write_bits(w, info.movement, 16);
  write_bits(w, info.humans, 8);
  write_bits(w, info.bots, 8);
  write_bits(w, info.max_players, 8);
  write_bits(w, static_cast<uint32_t>(name_length), 8);
  for (size_t i = 0; i < name_length; ++i) write_bits(w, static_cast<unsigned char>(info.name[i]), 8);
  write_bits(w, static_cast<uint32_t>(map_length), 8);
  for (size_t i = 0; i < map_length; ++i) write_bits(w, static_cast<unsigned char>(info.map[i]), 8);
  return w.overflow ? 0 : bytes_written(w);
}

bool read_server_info(const uint8_t* bytes, size_t length, ServerInfo* info) {
  PacketType type;
  // read_packet_type vets the kind byte; the two reads that follow only step past the kind and
  // magic.
  if (!read_packet_type(bytes, length, &type) || type != PACKET_INFO) return false;
  BitReader r = bit_reader(bytes, length);
  read_bits(r, 8);
  read_bits(r, 32);
  ServerInfo s;
  s.nonce = read_bits(r, 32);
  s.version = static_cast<uint8_t>(read_bits(r, 8));
  if (s.version != INFO_VERSION) return false;
  s.protocol = static_cast<uint16_t>(read_bits(r, 16));
  s.movement = static_cast<uint16_t>(read_bits(r, 16));
  s.humans = static_cast<uint8_t>(read_bits(r, 8));
  s.bots = static_cast<uint8_t>(read_bits(r, 8));
  s.max_players = static_cast<uint8_t>(read_bits(r, 8));
  if (!read_info_text(r, s.name, SERVER_NAME_MAX) || !read_info_text(r, s.map, MAP_NAME_MAX)) return false;
  // bit_reader_finished rejects bytes after the map text. The player sum is computed in int, so
  // 200 humans and 100 bots give 300, which fails against any max_players.
  if (!bit_reader_finished(r) || s.max_players < s.humans + s.bots) return false;
  *info = s;
  return true;
}

}  // namespace qm
