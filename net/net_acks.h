// Packet sequence numbers and what the other side has received.
//
// Each side numbers the sealed packets it sends with a 64-bit sequence (it is
// also the packet's nonce, so it never repeats under one key), takes in the
// other side's sequences once each, and reports the newest one it has seen
// plus a map of the 32 before it in every payload header.
//
//   NetAcks acks;
//   uint64_t seq = netacks_next(acks);                  // for the packet we send
//   if (!netacks_receive(acks, their_seq)) drop();      // duplicate or too old
//   header.ack = netacks_ack(acks); header.ack_bits = acks.received_bits;
//   if (netacks_acked(their_header.ack, their_header.ack_bits, seq)) { /* arrived */ }
#pragma once

#include <cstdint>

namespace qm {

struct NetAcks {
  uint64_t next_sequence = 0;
  bool has_received = false;
  uint64_t newest_received = 0;
  // Bit i: sequence newest_received - 1 - i was received.
  uint32_t received_bits = 0;
};

// The sequence for the next packet sent.
uint64_t netacks_next(NetAcks& acks);

// True when the sequence is new; false for a duplicate or one more than 32
// behind the newest.
bool netacks_receive(NetAcks& acks, uint64_t sequence);

// The header's ack: the low 16 bits of the newest sequence received.
uint16_t netacks_ack(const NetAcks& acks);

// Whether a header with this ack and ack_bits acknowledges our sequence.
bool netacks_acked(uint16_t ack, uint32_t ack_bits, uint64_t sequence);

// For 16-bit sequences: a is one of the 32767 after b.
bool sequence_newer(uint16_t a, uint16_t b);

}  // namespace qm
