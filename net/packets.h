// The datagrams of the game protocol: the common frame, the handshake and the
// sealed frame of data packets and disconnects. Every packet starts with its
// kind byte and the magic "QMAR"; after the connect request everything of a
// connection is authenticated under one of the token's two session keys (the
// client_key for what the client sends, the server_key for the server's).
//
// Client side of a handshake:
//   send write_connect_request                 until a challenge reads
//   send write_challenge_response(challenge)   until an accept or a denial reads
//   then data packets (write_client_data / open_data) both ways; a disconnect ends it.
//
// Writers return the packet length, 0 when it cannot be made; readers return
// true with the record filled. A record is meant only after a true result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm {

constexpr uint16_t PROTOCOL_VERSION = 18;
constexpr uint16_t MOVEMENT_VERSION = 5;
constexpr size_t CONNECT_REQUEST_BYTES = 1100;
constexpr size_t CHALLENGE_MAX = 192;
constexpr size_t DATA_PAYLOAD_MAX = 1200;
// Kind, magic, the longest sequence and the tag: a data packet's bytes around its payload.
constexpr size_t DATA_FRAME_MAX = 5 + 10 + 16;
constexpr size_t MAP_NAME_MAX = 31;

enum PacketType : uint8_t {
  PACKET_CONNECT_REQUEST = 0,
  PACKET_CHALLENGE = 1,
  PACKET_CHALLENGE_RESPONSE = 2,
  PACKET_CONNECT_ACCEPT = 3,
  PACKET_CONNECT_DENIED = 4,
  PACKET_DATA = 5,
  PACKET_DISCONNECT = 7,
  PACKET_INFO_REQUEST = 8,
  PACKET_INFO = 9,
};

enum DenyReason : uint8_t {
  DENY_VERSION = 1,
  DENY_FULL = 2,
};

struct ConnectRequest {
  uint16_t protocol = PROTOCOL_VERSION;
  uint16_t movement = MOVEMENT_VERSION;
  uint8_t appearance = 0;  // the client's looks
  // Copied unchanged from the connect token.
  uint32_t token_value = 0;
  uint64_t token_expiry = 0;
  std::array<uint8_t, 16> token_id{};
  std::array<uint8_t, 12> token_nonce{};
  uint16_t sealed_length = 0;  // 0..100
  std::array<uint8_t, 100> sealed{};
  std::array<uint8_t, 16> tag{};
};

struct Challenge {
  uint16_t length = 0;  // 0..192; the bytes are the server's own
  std::array<uint8_t, CHALLENGE_MAX> bytes{};
};

struct ChallengeResponse {
  uint16_t length = 0;
  std::array<uint8_t, CHALLENGE_MAX> challenge{};
  std::array<uint8_t, 8> client_random{};
  std::array<uint8_t, 16> proof{};
};

struct ConnectAccept {
  uint8_t slot = 0;  // 0..63
  uint16_t accept_word = 0;
  uint32_t accept_number = 0;
  char map[MAP_NAME_MAX + 1] = {};  // 1..31 bytes
};

struct ConnectDenied {
  uint8_t reason = DENY_VERSION;
  uint16_t protocol = PROTOCOL_VERSION;  // the server's versions
  uint16_t movement = MOVEMENT_VERSION;
};

// The kind of a datagram: true when it has the kind byte and the magic, and
// the kind is one of 0..9 other than 6.
bool read_packet_type(const uint8_t* bytes, size_t length, PacketType* type);

size_t write_connect_request(uint8_t* buffer, size_t size, const ConnectRequest& request);
bool read_connect_request(const uint8_t* bytes, size_t length, ConnectRequest* request);

// Keys are 32 bytes, random8 the packet's 8 nonce bytes.
size_t write_challenge(uint8_t* buffer, size_t size, const Challenge& challenge, const uint8_t* server_key,
                       const uint8_t* random8);
bool read_challenge(const uint8_t* bytes, size_t length, const uint8_t* server_key, Challenge* challenge);

// Echoes the challenge with a proof that the client holds the client_key.
size_t write_challenge_response(uint8_t* buffer, size_t size, const uint8_t* challenge, size_t challenge_length,
                                const uint8_t* client_key, const uint8_t* client_random);
// The layout only; challenge_response_proven checks the proof.
bool read_challenge_response(const uint8_t* bytes, size_t length, ChallengeResponse* response);
bool challenge_response_proven(const ChallengeResponse& response, const uint8_t* client_key);

size_t write_connect_accept(uint8_t* buffer, size_t size, const ConnectAccept& accept, const uint8_t* server_key,
                            const uint8_t* random8);
bool read_connect_accept(const uint8_t* bytes, size_t length, const uint8_t* server_key, ConnectAccept* accept);

size_t write_connect_denied(uint8_t* buffer, size_t size, const ConnectDenied& denied);
bool read_connect_denied(const uint8_t* bytes, size_t length, ConnectDenied* denied);

// Sealed with the sender's key.
size_t write_disconnect(uint8_t* buffer, size_t size, uint64_t sequence, const uint8_t* key);
bool read_disconnect(const uint8_t* bytes, size_t length, const uint8_t* key, uint64_t* sequence);

// Opens a data packet: plaintext must hold DATA_PAYLOAD_MAX bytes.
bool open_data(const uint8_t* bytes, size_t length, const uint8_t* key, uint8_t* plaintext, size_t* plaintext_length,
               uint64_t* sequence);

// For the payload writers: where a data packet's payload starts and how many
// bytes it may take in a buffer of this size (0: none).
size_t data_payload_offset(uint64_t sequence);
size_t data_payload_room(size_t size, uint64_t sequence);
// Frames and seals, in place, a payload already written at
// buffer + data_payload_offset(sequence); returns the packet length.
size_t data_packet_seal(uint8_t* buffer, size_t size, uint64_t sequence, const uint8_t* key, size_t payload_length);

}  // namespace qm
