/*
 * Reads and writes fields of 1 to 32 bits at a running bit position over a byte buffer owned by
 * the caller; wider values, counts, signed values and texts are built from these fields. Every
 * write first checks that the bits fit, and every read checks that they remain. A miss sets the
 * overflow flag, which later write_bits and read_bits calls both honour, so a caller can run a
 * whole packet and test the flag once. A writer zero-fills its buffer up front and a rewind clears
 * what it drops, which keeps padding bits zero for bit_reader_finished on the reading side.
 */
#include "net/bit_stream.h"

#include <cstring>

namespace qm {

namespace {

bool write_fits(const BitWriter& w, uint32_t n) {
  // The limit is taken in 64 bits, so capacity * 8 cannot wrap.
  return !w.overflow && w.data != nullptr && w.bit_pos + n <= static_cast<uint64_t>(w.capacity) * 8;
}

// Sets or clears n bits (1..32) at pos, a byte at a time.
void put_bits(uint8_t* data, uint64_t pos, uint32_t value, uint32_t n) {
  while (n > 0) {
    // Example: pos 5 and n 6 put 3 bits into bits 5..7 of byte 0, then the remaining 3 into bits
    // 0..2 of byte 1.
    const uint32_t shift = static_cast<uint32_t>(pos & 7);
    const uint32_t take = n < 8 - shift ? n : 8 - shift;
    const uint32_t mask = ((1u << take) - 1u) << shift;
    uint8_t& byte = data[pos >> 3];
    byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
    value = take < 32 ? value >> take : 0;
    pos += take;
    n -= take;
  }
}

uint32_t get_bits(const uint8_t* data, uint64_t pos, uint32_t n) {
  uint32_t value = 0;
  uint32_t done = 0;
  while (done < n) {
    const uint32_t shift = static_cast<uint32_t>(pos & 7);
    const uint32_t left = n - done;
    const uint32_t take = left < 8 - shift ? left : 8 - shift;
    // Takes the bits from shift upward in the current byte and ORs them in above the bits already
    // gathered.
    const uint32_t part = (static_cast<uint32_t>(data[pos >> 3]) >> shift) & ((1u << take) - 1u);
    value |= part << done;
    pos += take;
    done += take;
  }
  return value;
}

bool read_fits(BitReader& r, uint32_t n) {
  // Failing here also sets the flag, so reads after a short packet keep returning 0.
  if (r.overflow || r.bit_pos + n > static_cast<uint64_t>(r.size) * 8) {
    r.overflow = true;
    return false;
  }
  return true;
}

}  // namespace

// Example: max 0 gives 1 bit, max 4 gives 3, max 64 gives 7 and max 0xFFFFFFFF gives 32.
uint32_t bits_for(uint32_t max) {
  uint32_t n = 1;
  while (n < 32 && (max >> n) != 0) ++n;
  return n;
}

BitWriter bit_writer(uint8_t* buffer, size_t capacity) {
  BitWriter w;
  w.data = buffer;
  // A null buffer gets capacity 0, so every write through it fails.
  w.capacity = buffer != nullptr ? capacity : 0;
  if (buffer != nullptr && capacity != 0) std::memset(buffer, 0, capacity);
  return w;
}

void write_bits(BitWriter& w, uint32_t value, uint32_t n) {
  if (n < 1 || n > 32 || !write_fits(w, n)) {
    w.overflow = true;
    return;
  }
  put_bits(w.data, w.bit_pos, value, n);
  w.bit_pos += n;
}

void write_bool(BitWriter& w, bool b) { write_bits(w, b ? 1u : 0u, 1); }

void write_u64(BitWriter& w, uint64_t v) {
  write_bits(w, static_cast<uint32_t>(v), 32);
  write_bits(w, static_cast<uint32_t>(v >> 32), 32);
}

void write_f32(BitWriter& w, float x) {
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  write_bits(w, bits, 32);
}

void write_count(BitWriter& w, uint32_t value, uint32_t max) {
  write_bits(w, value < max ? value : max, bits_for(max));
}

void write_signed(BitWriter& w, int32_t value, uint32_t n) { write_bits(w, static_cast<uint32_t>(value), n); }

void write_text(BitWriter& w, std::string_view text, uint32_t max) {
  // A longer text is cut to max bytes, and the count written says the same.
  const size_t length = text.size() < max ? text.size() : max;
  write_count(w, static_cast<uint32_t>(length), max);
  for (size_t i = 0; i < length; ++i) write_bits(w, static_cast<uint8_t>(text[i]), 8);
}

void write_count_at(BitWriter& w, uint64_t pos, uint32_t value, uint32_t max) {
  const uint32_t n = bits_for(max);
  // Checks only against bit_pos, not the overflow flag.
  if (w.data == nullptr || pos + n > w.bit_pos) {
    w.overflow = true;
    return;
  }
  put_bits(w.data, pos, value < max ? value : max, n);
}

// Rounds up: 9 bits need 2 bytes.
size_t bytes_written(const BitWriter& w) { return static_cast<size_t>((w.bit_pos + 7) / 8); }

void bit_writer_rewind(BitWriter& w, uint64_t pos) {
  if (pos < w.bit_pos && w.data != nullptr) {
    // Clears in steps of at most 32 bits because put_bits takes no more than that at once.
    for (uint64_t p = pos; p < w.bit_pos;) {
      const uint32_t n = w.bit_pos - p < 32 ? static_cast<uint32_t>(w.bit_pos - p) : 32;
      put_bits(w.data, p, 0, n);
      p += n;
    }
    w.bit_pos = pos;
  }
  // The flag is cleared even when pos is not earlier than bit_pos.
  w.overflow = false;
}

BitReader bit_reader(const uint8_t* bytes, size_t size) {
  BitReader r;
  r.data = bytes;
  r.size = bytes != nullptr ? size : 0;
  return r;
}

uint32_t read_bits(BitReader& r, uint32_t n) {
  if (n < 1 || n > 32) {
    r.overflow = true;
    return 0;
  }
  if (!read_fits(r, n)) return 0;
  const uint32_t value = get_bits(r.data, r.bit_pos, n);
  r.bit_pos += n;
  return value;
}

bool read_bool(BitReader& r) { return read_bits(r, 1) != 0; }

uint64_t read_u64(BitReader& r) {
  const uint64_t low = read_bits(r, 32);
  const uint64_t high = read_bits(r, 32);
  // On failure the partial halves are dropped and 0 is returned.
  return r.overflow ? 0 : low | (high << 32);
}

float read_f32(BitReader& r) {
  const uint32_t bits = read_bits(r, 32);
  // An exponent field of all ones is an infinity or a NaN in IEEE 754 single precision.
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    r.overflow = true;
    return 0.0f;
  }
  float x = 0.0f;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint32_t read_count(BitReader& r, uint32_t max) {
  const uint32_t value = read_bits(r, bits_for(max));
  if (value > max) {
    r.overflow = true;
    return 0;
  }
  return value;
}

int32_t read_signed(BitReader& r, uint32_t n) {
  const uint32_t raw = read_bits(r, n);
  if (r.overflow) return 0;
  // Sign extension by xor and subtract. Example: n 11 and raw 0x7FF give (2047 ^ 1024) - 1024 =
  // -1.
  const int64_t sign = int64_t{1} << (n - 1);
  return static_cast<int32_t>((static_cast<int64_t>(raw) ^ sign) - sign);
}

bool read_text(BitReader& r, char* buffer, size_t buffer_size, uint32_t max) {
  if (buffer == nullptr || buffer_size == 0) {
    r.overflow = true;
    return false;
  }
  buffer[0] = '\0';
  // Checked before reading, so any length the count allows, up to max, fits with its terminator.
  if (buffer_size < static_cast<size_t>(max) + 1) {
    r.overflow = true;
    return false;
  }
  const uint32_t length = read_count(r, max);
  for (uint32_t i = 0; i < length && !r.overflow; ++i) {
    const uint32_t byte = read_bits(r, 8);
    if (byte < 32 || byte == 127) r.overflow = true;
    if (r.overflow) break;
    buffer[i] = static_cast<char>(byte);
    // The terminator moves along after each byte, so the buffer always holds a valid string.
    buffer[i + 1] = '\0';
  }
  if (r.overflow) buffer[0] = '\0';
  return !r.overflow;
}

bool bit_reader_finished(const BitReader& r) {
  if (r.overflow) return false;
  const uint64_t total = static_cast<uint64_t>(r.size) * 8;
  // Eight or more unread bits mean at least one whole byte is left over. Example: size 3 is 24
  // bits, so bit_pos 17 leaves 7 padding bits, and those must all be zero.
  if (total - r.bit_pos >= 8) return false;
  for (uint64_t p = r.bit_pos; p < total; ++p) {
    if ((r.data[p >> 3] >> (p & 7)) & 1u) return false;
  }
  return true;
}

}  // namespace qm
