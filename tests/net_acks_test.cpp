// Packet sequences: duplicates and stale packets are refused, the 32-deep map
// follows the newest, and acknowledgements survive the 16-bit wrap of ack.
#include <gtest/gtest.h>

#include <vector>

#include "net/net_acks.h"

namespace qm::net_acks_test {
namespace {

// Each case starts from a fresh NetAcks. The expected bits show that bit k-1 of received_bits
// marks the sequence k behind the newest. So after 10, taking 9 sets bit 0. The later jump from 10
// to 43 leaves 10 at 33 behind, past bit 31, and the map empties.
TEST(NetAcks, ReceiveWindow) {
  struct Step {
    uint64_t seq;
    bool accepted;
    uint32_t bits_after;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Tracing "steps of one": 6 puts 5 in bit 0. 8 then shifts by two, so 5 lands in bit 2 and 6 in
  // bit 1 (0b110). Taking 7 fills bit 0, giving 0b111.
  const Case cases[] = {
      {"duplicate, one behind, then a jump of 33",
       {{10, true, 0}, {10, false, 0}, {9, true, 1}, {9, false, 1}, {43, true, 0}}},
      {"a jump of exactly 32 keeps the old newest in bit 31",
       {{0, true, 0}, {32, true, 1u << 31}, {0, false, 1u << 31}, {1, true, (1u << 31) | (1u << 30)}}},
      {"33 behind is too old", {{100, true, 0}, {67, false, 0}, {68, true, 1u << 31}}},
      {"steps of one fill the map", {{5, true, 0}, {6, true, 1}, {8, true, 0b110}, {7, true, 0b111}}},
      {"above 2^32",
       {{0x100000005ull, true, 0}, {0x100000003ull, true, 0b10}, {0x100000006ull, true, 0b101},
        {5, false, 0b101}}},
  };
  for (const Case& c : cases) {
    NetAcks acks;
    for (const Step& s : c.steps) {
      EXPECT_EQ(netacks_receive(acks, s.seq), s.accepted) << c.what << ", seq " << s.seq;
      EXPECT_EQ(acks.received_bits, s.bits_after) << c.what << ", seq " << s.seq;
    }
  }
}

// The ack sent back is the newest received sequence cut to 16 bits: 70000 - 65536 = 4464, and
// 0x123456789ABC keeps 0x9ABC.
TEST(NetAcks, NextAndAck) {
  NetAcks acks;
  EXPECT_EQ(netacks_next(acks), 0u);
  EXPECT_EQ(netacks_next(acks), 1u);
  EXPECT_EQ(acks.next_sequence, 2u);
  netacks_receive(acks, 70000);
  EXPECT_EQ(netacks_ack(acks), 4464);
  netacks_receive(acks, 0x123456789ABCull);
  EXPECT_EQ(netacks_ack(acks), 0x9ABC);
}

// d is ack minus the low 16 bits of seq, modulo 65536. d = 0 is the ack itself, and d from 1 to 32
// reads bit d-1. For example, ack 3 and seq 65535 give d = 4, which finds bit 3 set.
TEST(NetAcks, AckedFromHeader) {
  struct Case {
    uint16_t ack;
    uint32_t bits;
    uint64_t seq;
    bool acked;
  };
  const Case cases[] = {
      {5, 0b101, 4, true},
      {5, 0b101, 2, true},
      {5, 0b101, 3, false},
      {5, 0, 5, true},
      {5, 0xFFFFFFFFu, 6, false},          // newer than ack
      {40, 0xFFFFFFFFu, 8, true},          // d = 32
      {40, 0xFFFFFFFFu, 7, false},         // d = 33
      {3, 0b1000, 65535, true},            // the window straddles the wrap: d = 4
      {3, 0b1000, 0x10000FFFFull, true},   // only the low 16 bits of ours count
      {1, 1u << 31, 65505, true},          // d = 32 across the wrap
      {1, 1u << 31, 65504, false},
      {0, 0, 0x100000000ull, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(netacks_acked(c.ack, c.bits, c.seq), c.acked) << c.ack << " " << c.bits << " " << c.seq;
  }
}

// The expectations make a newer when a - b, modulo 65536, lies from 1 to 32767. A gap of exactly
// 32768, or equal values, counts as not newer.
TEST(NetAcks, SequenceNewer) {
  EXPECT_TRUE(sequence_newer(0, 65535));
  EXPECT_FALSE(sequence_newer(65535, 0));
  EXPECT_FALSE(sequence_newer(32768, 0));
  EXPECT_TRUE(sequence_newer(32767, 0));
  EXPECT_FALSE(sequence_newer(7, 7));
  EXPECT_TRUE(sequence_newer(10, 9));
}

}  // namespace
}  // namespace qm::net_acks_test
