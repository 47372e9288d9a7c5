// The server payload: a Snapshot packed into the sealed body of a data
// packet, once per tick per client. Dedicated servers and tests write it with
// the writers here; the game reads it.
//
//   uint8_t packet[DATA_PAYLOAD_MAX + DATA_FRAME_MAX];
//   int sent = 0;
//   size_t n = write_server_data_fitted(packet, sizeof packet, header, snap, 8, server_key, &sent);
//
//   // client: open_data, then
//   Snapshot snap;                 // default-constructed: absent fields keep their defaults
//   if (!read_server_payload(plain, length, &header, &snap)) count_decode_failure();
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/client_payload.h"
#include "net/snapshot.h"

namespace qm {

// Payload bytes, or 0 when a count is past its capacity, a message kind is
// not 1..3 or the buffer is too small.
size_t write_server_payload(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot);

// Keeps as many leading players as fit with the whole tail after them, and
// reports how many. 0 when fewer than min(player_count, min_players) fit, or
// the rest does not fit at all.
size_t write_server_payload_fitted(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot,
                                   int min_players, int* players_written);

// Strict: the first fault anywhere refuses the whole payload. Pass a
// default-constructed snapshot; fields the payload leaves out keep their
// defaults. header->sequence is left alone.
bool read_server_payload(const uint8_t* bytes, size_t length, DataHeader* header, Snapshot* snapshot);

// The whole data packet, sealed with the server_key under header.sequence.
size_t write_server_data(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot,
                         const uint8_t* server_key);
size_t write_server_data_fitted(uint8_t* buffer, size_t size, const DataHeader& header, const Snapshot& snapshot,
                                int min_players, const uint8_t* server_key, int* players_written);
// Opens and reads a server's data packet; the header's sequence comes from the frame.
bool read_server_data(const uint8_t* bytes, size_t length, const uint8_t* server_key, DataHeader* header,
                      Snapshot* snapshot);

// World units to 1/16 units, ties to even, within +-524287 (20 signed bits).
// A jump report on the wire and back: the message's jump block from the
// tracker's output (the message's other fields are left alone), and the output
// a received block stands for.
void net_message_set_jump(NetMessage& message, const JumpTickOutput& jump);
JumpTickOutput net_message_jump(const NetMessage& message);

int32_t net_quantize_position(float x);
float net_dequantize_position(int32_t q);
// Eye heights to 1/8 units, ties to even, within +-511 (10 signed bits).
int16_t net_quantize_eye(float x);
// An air-current riding amount (0..1) as 1..255, halves away from zero; NaN counts as 0.
uint8_t net_ride_of(float amount);
float net_ride_up(uint8_t ride);
// The sound kinds whose voice travels: 6, 10 and 11.
bool net_heard_voiced(uint8_t kind);

}  // namespace qm
