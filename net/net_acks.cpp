/*
 * Numbers outgoing packets and keeps a 32-packet receive window. netacks_receive slides
 * received_bits when a newer sequence arrives and marks older ones still within reach. Acks carry
 * only the low 16 bits, which sequence_newer compares across wrap.
 */
#include "net/net_acks.h"

namespace qm {

uint64_t netacks_next(NetAcks& acks) { return acks.next_sequence++; }

bool netacks_receive(NetAcks& acks, uint64_t sequence) {
  if (!acks.has_received) {
    acks.has_received = true;
    acks.newest_received = sequence;
    acks.received_bits = 0;
    return true;
  }
  if (sequence > acks.newest_received) {
    const uint64_t d = sequence - acks.newest_received;
    if (d <= 31) {
      // Example: newest 10 with bits 0b1 (9 seen), then 14 arrives: d = 4, bits = 0b10000 | 0b1000
      // = 0b11000, marking 9 and 10.
      acks.received_bits = (acks.received_bits << d) | (1u << (d - 1));
    } else if (d == 32) {
      // At d == 32 only the old newest stays in reach, at bit 31. Shifting a 32-bit value by 32 is
      // undefined in C++.
      acks.received_bits = 1u << 31;
    } else {
      acks.received_bits = 0;
    }
    acks.newest_received = sequence;
    return true;
  }
  if (sequence == acks.newest_received) return false;
  const uint64_t d = acks.newest_received - sequence;
  if (d > 32) return false;
  const uint32_t bit = 1u << (d - 1);
  if (acks.received_bits & bit) return false;
  acks.received_bits |= bit;
  return true;
}

uint16_t netacks_ack(const NetAcks& acks) { return static_cast<uint16_t>(acks.newest_received); }

bool netacks_acked(uint16_t ack, uint32_t ack_bits, uint64_t sequence) {
  const uint16_t low = static_cast<uint16_t>(sequence);
  if (ack == low) return true;
  // The wrapped 16-bit distance back from ack. A sequence ahead of ack wraps to a large d and
  // fails the test.
  const uint16_t d = static_cast<uint16_t>(ack - low);
  return d <= 32 && ((ack_bits >> (d - 1)) & 1u) != 0;
}

bool sequence_newer(uint16_t a, uint16_t b) {
  return a != b && static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0;
}

}  // namespace qm
