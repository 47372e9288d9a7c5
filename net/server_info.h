// The server info query, outside any connection and never sealed: an asker
// sends a 256-byte request with a nonce of its choice, the server answers
// with its versions, counts, name and map, echoing the nonce.
//
//   uint8_t req[INFO_REQUEST_BYTES];
//   send(write_info_request(req, sizeof req, nonce));
//   ...
//   ServerInfo info;
//   if (read_server_info(bytes, n, &info) && info.nonce == nonce) ...
//
// The request is larger than any answer, so a server that answers no more
// bytes than it was sent cannot be used to flood a third party.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/packets.h"

namespace qm {

constexpr size_t INFO_REQUEST_BYTES = 256;
constexpr size_t SERVER_INFO_MAX = 255;
constexpr size_t SERVER_NAME_MAX = 47;

struct ServerInfo {
  uint32_t nonce = 0;
  uint8_t version = 1;
  uint16_t protocol = PROTOCOL_VERSION;
  uint16_t movement = MOVEMENT_VERSION;
  uint8_t humans = 0;
  uint8_t bots = 0;
  uint8_t max_players = 0;
  char name[SERVER_NAME_MAX + 1] = {};
  char map[MAP_NAME_MAX + 1] = {};
};

// 256, or 0 when the buffer is smaller.
size_t write_info_request(uint8_t* buffer, size_t size, uint32_t nonce);
// Exactly 256 bytes: kind, magic, nonce and zeros.
bool read_info_request(const uint8_t* bytes, size_t length, uint32_t* nonce);

// The packet's length in at most min(size, 255) bytes, or 0 when it does not
// fit or the name (up to 47 bytes) or map (up to 31) is too long or holds a
// control byte.
size_t write_server_info(uint8_t* buffer, size_t size, const ServerInfo& info);
// Version 1, printable texts within their limits, no byte after the map, and
// room for every player counted.
bool read_server_info(const uint8_t* bytes, size_t length, ServerInfo* info);

}  // namespace qm
