// Bit cursors: every field kind round-trips at its range edges from every bit
// offset, failures stick, and the end-of-packet rule refuses stray bytes and bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "net/bit_stream.h"

namespace qm::bit_stream_test {
namespace {

// One kind for each writer and reader pair that the table below exercises.
enum class Kind { Bits, Bool, Count, F32, U64, Text, Signed };

// One field of the test stream. Only the members that its kind uses are read.
struct Field {
  Kind kind;
  uint32_t n;  // bits, or the max of a count or text
  // Used by Bits, Bool, Count and U64. For Count it must not exceed n, since the reader gives back
  // exactly this value.
  uint64_t value;
  float f;
  const char* text;
  int32_t s;
};

// Values sit at the edges of each range. Bits have all-ones and top-bit patterns. Counts sit at 0,
// at max, at a power of two and just above it. Signed values take both ends of each width, floats
// include -0, the largest finite value and a negative denormal, and text is empty, exactly max
// long, or has bytes above 0x7F.
const Field FIELDS[] = {
    {Kind::Bits, 1, 1, 0, nullptr, 0},
    {Kind::Bits, 8, 0xFF, 0, nullptr, 0},
    {Kind::Bits, 14, 0x3FFF, 0, nullptr, 0},
    {Kind::Bits, 20, 0, 0, nullptr, 0},
    {Kind::Bits, 24, 0xABCDEF, 0, nullptr, 0},
    {Kind::Bits, 32, 0xFFFFFFFFu, 0, nullptr, 0},
    {Kind::Bits, 32, 0x80000001u, 0, nullptr, 0},
    {Kind::Bool, 1, 1, 0, nullptr, 0},
    {Kind::Bool, 1, 0, 0, nullptr, 0},
    {Kind::Count, 0, 0, 0, nullptr, 0},
    {Kind::Count, 1, 1, 0, nullptr, 0},
    {Kind::Count, 63, 63, 0, nullptr, 0},
    {Kind::Count, 64, 64, 0, nullptr, 0},
    {Kind::Count, 400, 0, 0, nullptr, 0},
    {Kind::Count, 1048575, 1048575, 0, nullptr, 0},
    {Kind::Count, 0xFFFFFFFFu, 0xFFFFFFFEu, 0, nullptr, 0},
    {Kind::F32, 0, 0, 0.0f, nullptr, 0},
    {Kind::F32, 0, 0, -0.0f, nullptr, 0},
    {Kind::F32, 0, 0, std::numeric_limits<float>::max(), nullptr, 0},
    {Kind::F32, 0, 0, -std::numeric_limits<float>::denorm_min(), nullptr, 0},
    {Kind::F32, 0, 0, -123.456f, nullptr, 0},
    {Kind::U64, 0, 0, 0, nullptr, 0},
    {Kind::U64, 0, 0xFFFFFFFFFFFFFFFFull, 0, nullptr, 0},
    {Kind::U64, 0, 0x0000000100000002ull, 0, nullptr, 0},
    {Kind::Text, 25, 0, 0, "", 0},
    {Kind::Text, 25, 0, 0, "Ada Lovelace 0123456789xy", 0},
    {Kind::Text, 160, 0, 0, "caf\xC3\xA9 ~ \x7E!", 0},
    {Kind::Text, 1, 0, 0, " ", 0},
    {Kind::Signed, 11, 0, 0, nullptr, -1023},
    {Kind::Signed, 11, 0, 0, nullptr, 1023},
    {Kind::Signed, 11, 0, 0, nullptr, -1024},
    {Kind::Signed, 10, 0, 0, nullptr, -512},
    {Kind::Signed, 20, 0, 0, nullptr, 524287},
    {Kind::Signed, 20, 0, 0, nullptr, -524288},
    {Kind::Signed, 24, 0, 0, nullptr, -1},
    {Kind::Signed, 32, 0, 0, nullptr, std::numeric_limits<int32_t>::min()},
    {Kind::Signed, 1, 0, 0, nullptr, -1},
};

void write_field(BitWriter& w, const Field& f) {
  switch (f.kind) {
    case Kind::Bits: write_bits(w, static_cast<uint32_t>(f.value), f.n); break;
    case Kind::Bool: write_bool(w, f.value != 0); break;
    case Kind::Count: write_count(w, static_cast<uint32_t>(f.value), f.n); break;
    case Kind::F32: write_f32(w, f.f); break;
    case Kind::U64: write_u64(w, f.value); break;
    case Kind::Text: write_text(w, f.text, f.n); break;
    case Kind::Signed: write_signed(w, f.s, f.n); break;
  }
}

// Reads one field back and compares it with the table. The trace names the offset and field index
// so a failure in the long loop can be found.
void expect_field(BitReader& r, const Field& f, int offset, size_t index) {
  SCOPED_TRACE("offset " + std::to_string(offset) + ", field " + std::to_string(index));
  switch (f.kind) {
    case Kind::Bits: EXPECT_EQ(read_bits(r, f.n), f.value); break;
    case Kind::Bool: EXPECT_EQ(read_bool(r), f.value != 0); break;
    case Kind::Count: EXPECT_EQ(read_count(r, f.n), f.value); break;
    case Kind::F32: {
      const float got = read_f32(r);
      // Floats are compared by bit pattern, so -0.0 is told apart from 0.0, which == would call
      // equal.
      uint32_t a = 0, b = 0;
      std::memcpy(&a, &got, 4);
      std::memcpy(&b, &f.f, 4);
      EXPECT_EQ(a, b);
      break;
    }
    case Kind::U64: EXPECT_EQ(read_u64(r), f.value); break;
    case Kind::Text: {
      // The buffer is one longer than max and filled with 'x', so a missing terminator or a stray
      // byte shows up in the string compare.
      std::vector<char> buf(f.n + 1, 'x');
      EXPECT_TRUE(read_text(r, buf.data(), buf.size(), f.n));
      EXPECT_STREQ(buf.data(), f.text);
      break;
    }
    case Kind::Signed: EXPECT_EQ(read_signed(r, f.n), f.s); break;
  }
}

TEST(BitStream, EveryFieldKindRoundTripsFromEveryBitOffset) {
  // Offsets 0 to 7 put every field at each bit alignment within a byte.
  for (int offset = 0; offset < 8; ++offset) {
    uint8_t buf[512];
    std::memset(buf, 0xAA, sizeof buf);  // the writer's zero fill must clear this
    BitWriter w = bit_writer(buf, sizeof buf);
    // A prefix of 0x55 bits shifts where the first field starts.
    if (offset > 0) write_bits(w, 0x55, static_cast<uint32_t>(offset));
    for (const Field& f : FIELDS) write_field(w, f);
    ASSERT_FALSE(w.overflow);
    BitReader r = bit_reader(buf, bytes_written(w));
    if (offset > 0) {
      // Only the low offset bits of 0x55 were written. For offset 3 that reads back 0x5.
      EXPECT_EQ(read_bits(r, static_cast<uint32_t>(offset)), 0x55u & ((1u << offset) - 1));
    }
    for (size_t i = 0; i < std::size(FIELDS); ++i) expect_field(r, FIELDS[i], offset, i);
    // The reader ends on the writer's bit, so each read took exactly the bits its write put down.
    EXPECT_EQ(r.bit_pos, w.bit_pos);
    // Besides using up the bytes, finished requires the padding bits past the last field to be
    // zero, as EndOfPacketRule shows.
    EXPECT_TRUE(bit_reader_finished(r)) << "offset " << offset;
  }
}

TEST(BitStream, BitsForAndByteOrder) {
  // bits_for(max) is the width that holds 0 to max, never less than 1. 1 needs 1 bit, 63 needs 6,
  // 64 needs 7, and 0xFFFFFFFF needs 32.
  const std::pair<uint32_t, uint32_t> widths[] = {{0, 1},  {1, 1},   {2, 2},   {3, 2},       {4, 3},
                                                  {7, 3},  {8, 4},   {63, 6},  {64, 7},      {127, 7},
                                                  {255, 8}, {400, 9}, {0xFFFFF, 20}, {0xFFFFFFFFu, 32}};
  for (const auto& [max, bits] : widths) EXPECT_EQ(bits_for(max), bits) << max;

  uint8_t buf[8];
  BitWriter w = bit_writer(buf, sizeof buf);
  // The low 32 bits go first, each half least significant byte first, so 0x02 lands in byte 0 and
  // 0x01 in byte 4.
  write_u64(w, 0x0000000100000002ull);
  EXPECT_EQ(buf[0], 0x02);
  EXPECT_EQ(buf[4], 0x01);
  // Least significant bit first, straddling a byte.
  w = bit_writer(buf, sizeof buf);
  write_bits(w, 1, 1);
  write_bits(w, 0x1FF, 9);
  // The 1 fills bit 0 and the nine ones fill bits 1 to 9. That makes byte 0 all ones (0xFF) and
  // leaves the low two bits of byte 1 set (0x03).
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0x03);
}

TEST(BitStream, WriterFailuresStick) {
  uint8_t buf[4];
  // The writer is told only one byte is there, so eight bits fit and the ninth fails.
  // bytes_written stays at 1.
  BitWriter w = bit_writer(buf, 1);
  for (int i = 0; i < 8; ++i) write_bool(w, true);
  EXPECT_FALSE(w.overflow);
  write_bool(w, true);
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(bytes_written(w), 1u);

  // Widths 0 and 33 are refused outright. Nothing is written, bit_pos stays 0, and later writes
  // are refused too.
  for (const uint32_t n : {0u, 33u}) {
    w = bit_writer(buf, sizeof buf);
    write_bits(w, 1, n);
    EXPECT_TRUE(w.overflow) << n;
    EXPECT_EQ(w.bit_pos, 0u);
    write_bool(w, true);  // nothing more after a failure
    EXPECT_EQ(w.bit_pos, 0u);
    EXPECT_EQ(buf[0], 0);
  }

  // A u64 whose high half has no room fails as a whole field.
  w = bit_writer(buf, sizeof buf);
  // The four bytes would take the low half, but the whole field fails rather than writing half of
  // it.
  write_u64(w, ~0ull);
  EXPECT_TRUE(w.overflow);

  // A null buffer with a non-zero size fails at the first write.
  w = bit_writer(nullptr, 16);
  write_bool(w, false);
  EXPECT_TRUE(w.overflow);

  // A count clamps to its max.
  w = bit_writer(buf, sizeof buf);
  // 9 is clamped to the max 4 and written in bits_for(4) = 3 bits.
  write_count(w, 9, 4);
  EXPECT_EQ(w.bit_pos, 3u);
  BitReader r = bit_reader(buf, 1);
  EXPECT_EQ(read_count(r, 4), 4u);
  // Above its max in the same width.
  w = bit_writer(buf, sizeof buf);
  // 7 fits the three bits of bits_for(5) but is above 5, so read_count gives 0 and marks the
  // reader failed.
  write_bits(w, 7, 3);
  r = bit_reader(buf, 1);
  EXPECT_EQ(read_count(r, 5), 0u);
  EXPECT_TRUE(r.overflow);
}

TEST(BitStream, PatchingAndRewinding) {
  uint8_t buf[8];
  BitWriter w = bit_writer(buf, sizeof buf);
  write_bits(w, 0x3, 2);
  const uint64_t at = w.bit_pos;
  write_count(w, 64, 64);
  write_bits(w, 0xFFFF, 16);
  // Overwrites the 7-bit count at the saved position without moving bit_pos, so the 16 bits after
  // it are untouched.
  write_count_at(w, at, 10, 64);
  EXPECT_FALSE(w.overflow);
  BitReader r = bit_reader(buf, bytes_written(w));
  read_bits(r, 2);
  EXPECT_EQ(read_count(r, 64), 10u);
  EXPECT_EQ(read_bits(r, 16), 0xFFFFu);

  // Only bits already written can be patched.
  write_count_at(w, w.bit_pos - 6, 1, 64);
  EXPECT_TRUE(w.overflow);

  // Rewind clears the bits and the failure; writing goes on from there.
  const uint64_t keep = at + 7;
  bit_writer_rewind(w, keep);
  EXPECT_FALSE(w.overflow);
  EXPECT_EQ(w.bit_pos, keep);
  EXPECT_EQ(bytes_written(w), 2u);
  EXPECT_EQ(buf[1] >> 1, 0);
  EXPECT_EQ(buf[2], 0);
  write_bool(w, true);
  EXPECT_EQ(w.bit_pos, keep + 1);

  // Beyond bit_pos: the position stays, the failure still clears.
  write_bits(w, 1, 0);
  bit_writer_rewind(w, 60);
  EXPECT_EQ(w.bit_pos, keep + 1);
  EXPECT_FALSE(w.overflow);
}

TEST(BitStream, ReaderFailures) {
  // Lays the four bytes of a 32-bit pattern into a buffer as the host stores them and reports
  // whether read_f32 accepted them.
  const auto read_f32_bits = [](uint32_t bits, bool* ok) {
    uint8_t buf[4];
    std::memcpy(buf, &bits, 4);
    BitReader r = bit_reader(buf, 4);
    const float f = read_f32(r);
    *ok = !r.overflow;
    return f;
  };
  bool ok = false;
  // IEEE infinity and NaN patterns are refused. Negative zero is accepted and keeps its sign.
  read_f32_bits(0x7F800000u, &ok);
  EXPECT_FALSE(ok);
  read_f32_bits(0x7FC00000u, &ok);
  EXPECT_FALSE(ok);
  read_f32_bits(0xFF800001u, &ok);
  EXPECT_FALSE(ok);
  const float minus_zero = read_f32_bits(0x80000000u, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(minus_zero == 0.0f && std::signbit(minus_zero));

  uint8_t one = 0xFF;
  BitReader r = bit_reader(&one, 1);
  // Nine bits from a one-byte packet fail and return 0. Once failed, even a read that would fit
  // returns 0.
  EXPECT_EQ(read_bits(r, 9), 0u);
  EXPECT_TRUE(r.overflow);
  EXPECT_EQ(read_bits(r, 1), 0u);  // sticky
  // A null pointer is taken as an empty packet whatever size is passed.
  r = bit_reader(nullptr, 10);
  EXPECT_EQ(r.size, 0u);
  read_bool(r);
  EXPECT_TRUE(r.overflow);
  r = bit_reader(&one, 1);
  // A zero-width read fails just as a zero-width write does.
  read_bits(r, 0);
  EXPECT_TRUE(r.overflow);
}

TEST(BitStream, TextReading) {
  // Writes one text field with the given max and trims the buffer to the bytes written.
  const auto text_packet = [](std::string_view text, uint32_t max) {
    std::vector<uint8_t> buf(64);
    BitWriter w = bit_writer(buf.data(), buf.size());
    write_text(w, text, max);
    buf.resize(bytes_written(w));
    return buf;
  };
  struct Case {
    const char* what;
    std::string text;
    size_t buffer_size;
    bool ok;
  };
  // Every case is read with max 25. The buffer must hold max + 1 bytes whatever the text's length.
  // Tab and DEL are refused, while bytes above 0x7F pass.
  const Case cases[] = {
      {"buffer one short of max + 1", "abc", 25, false},
      {"buffer of max + 1", std::string(25, 'z'), 26, true},
      {"tab", "a\tb", 26, false},
      {"DEL", "a\x7F", 26, false},
      {"UTF-8 byte", "\xC3\xA9", 26, true},
      {"empty", "", 26, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = text_packet(c.text, 25);
    BitReader r = bit_reader(bytes.data(), bytes.size());
    char out[32];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(read_text(r, out, c.buffer_size, 25), c.ok) << c.what;
    EXPECT_EQ(r.overflow, !c.ok) << c.what;
    // On failure the output is set to an empty string, not left as the 'x' fill.
    EXPECT_EQ(std::string(out), c.ok ? c.text : "") << c.what;
  }
  // Longer than max: the writer sends the first max bytes.
  std::vector<uint8_t> bytes = text_packet("abcdef", 3);
  BitReader r = bit_reader(bytes.data(), bytes.size());
  char out[4];
  EXPECT_TRUE(read_text(r, out, sizeof out, 3));
  EXPECT_STREQ(out, "abc");
  // A length above max.
  bytes = text_packet("abcdef", 6);
  r = bit_reader(bytes.data(), bytes.size());
  char six[8];
  EXPECT_FALSE(read_text(r, six, sizeof six, 5));
  r = bit_reader(bytes.data(), bytes.size());
  EXPECT_FALSE(read_text(r, nullptr, 0, 3));
}

TEST(BitStream, EndOfPacketRule) {
  uint8_t buf[4];
  BitWriter w = bit_writer(buf, sizeof buf);
  write_bits(w, 0x1F, 5);
  write_bits(w, 0x3, 7);
  // 5 + 7 = 12 bits take two bytes. The top four bits of byte 1 are padding.
  const size_t n = bytes_written(w);
  ASSERT_EQ(n, 2u);
  const auto reads_clean = [](const uint8_t* bytes, size_t size) {
    BitReader r = bit_reader(bytes, size);
    read_bits(r, 5);
    read_bits(r, 7);
    return bit_reader_finished(r);
  };
  EXPECT_TRUE(reads_clean(buf, n));
  // The same bits with a zero byte appended are refused, so a packet must end on its last used
  // byte.
  EXPECT_FALSE(reads_clean(buf, n + 1)) << "one zero byte more";
  // Bits 4 to 7 of byte 1 are padding. Any one of them set makes the packet fail the rule.
  for (int bit = 4; bit < 8; ++bit) {
    uint8_t bad[2] = {buf[0], static_cast<uint8_t>(buf[1] | (1u << bit))};
    EXPECT_FALSE(reads_clean(bad, 2)) << "padding bit " << bit;
  }
  // One byte is too few for the 12 bits, so the reads run out.
  EXPECT_FALSE(reads_clean(buf, 1)) << "cut short";
}

}  // namespace
}  // namespace qm::bit_stream_test
