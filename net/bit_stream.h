// Bit cursors over a caller's buffer: every packet of the game protocol is
// packed and unpacked with these. Bit p of the stream is bit (p % 8) of byte
// (p / 8); values go least significant bit first.
//
//   uint8_t buf[64];
//   BitWriter w = bit_writer(buf, sizeof buf);
//   write_count(w, players, 64);
//   write_text(w, "yard", 31);
//   if (w.overflow) return 0;
//
//   BitReader r = bit_reader(buf, bytes_written(w));
//   uint32_t players = read_count(r, 64);
//   char map[32];
//   read_text(r, map, sizeof map, 31);
//   if (!bit_reader_finished(r)) return false;  // a fault anywhere, or bytes left over
//
// Failure is one sticky flag: writes after it do nothing, reads give 0. The
// cursors own nothing and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

struct BitWriter {
  uint8_t* data = nullptr;
  size_t capacity = 0;  // bytes
  uint64_t bit_pos = 0;
  bool overflow = false;
};

struct BitReader {
  const uint8_t* data = nullptr;
  size_t size = 0;  // bytes
  uint64_t bit_pos = 0;
  bool overflow = false;
};

// Bits that hold every value 0..max: 1 to 32.
uint32_t bits_for(uint32_t max);

// Zero-fills the buffer: writes set only the bits they need, so the fill is
// what keeps every other bit clear.
BitWriter bit_writer(uint8_t* buffer, size_t capacity);

// The low n bits (1..32) of value; any other n fails.
void write_bits(BitWriter& w, uint32_t value, uint32_t n);
void write_bool(BitWriter& w, bool b);
// Low half first.
void write_u64(BitWriter& w, uint64_t v);
void write_f32(BitWriter& w, float x);
// min(value, max) in bits_for(max) bits.
void write_count(BitWriter& w, uint32_t value, uint32_t max);
// The two's complement value in n bits; read_signed sign-extends it back.
void write_signed(BitWriter& w, int32_t value, uint32_t n);
// A count(max) of the length (clamped to max), then the bytes unchanged:
// senders clean their texts, the reader is the one that checks.
void write_text(BitWriter& w, std::string_view text, uint32_t max);
// Rewrites a count written earlier at bit position pos. It can only patch
// bits already written: a count reaching past bit_pos fails. It ignores an
// earlier overflow, so a fitted writer can patch after rewinding.
void write_count_at(BitWriter& w, uint64_t pos, uint32_t value, uint32_t max);
// Bytes that hold the bits written.
size_t bytes_written(const BitWriter& w);
// Clears every bit from pos up to bit_pos, moves back to pos when that is
// earlier, and clears the overflow.
void bit_writer_rewind(BitWriter& w, uint64_t pos);

// A null pointer reads as no bytes.
BitReader bit_reader(const uint8_t* bytes, size_t size);

uint32_t read_bits(BitReader& r, uint32_t n);
bool read_bool(BitReader& r);
uint64_t read_u64(BitReader& r);
// Infinities and NaNs fail.
float read_f32(BitReader& r);
// A value above max fails.
uint32_t read_count(BitReader& r, uint32_t max);
int32_t read_signed(BitReader& r, uint32_t n);
// Reads a text(max) into buffer, NUL-terminated. Fails, leaving the empty
// text, when the buffer cannot hold max + 1 bytes, the length is above max or
// a byte is below 32 or 127 (bytes 128..255 pass: texts are UTF-8). Returns
// true when the reader has not failed.
bool read_text(BitReader& r, char* buffer, size_t buffer_size, uint32_t max);

// The end of every packet: nothing failed, no byte beyond the one holding
// the last bit read, and the padding bits of that byte all zero.
bool bit_reader_finished(const BitReader& r);

}  // namespace qm
