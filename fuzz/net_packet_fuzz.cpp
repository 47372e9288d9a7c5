// Any datagram goes through the kind check and every reader of the handshake
// and sealed frames (with fixed keys); none may fault, and what a reader
// accepts must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/packets.h"

namespace {

// The keys the seed writer seals with.
uint8_t key_from(uint8_t start, size_t i) { return static_cast<uint8_t>(start + i); }

// Holds the two fixed 32-byte keys: the client key runs 1 to 32 and the server key 101 to 132,
// since key_from adds the index to its start byte.
struct Keys {
  uint8_t client[32];
  uint8_t server[32];
  Keys() {
    for (size_t i = 0; i < 32; ++i) {
      client[i] = key_from(1, i);
      server[i] = key_from(101, i);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the keys are built once per process and not once per input.
  static const Keys keys;
  qm::PacketType type;
  // Only the connect-request check below uses the type, to require that the kind check agrees with
  // a reader that accepted the bytes.
  const bool typed = qm::read_packet_type(data, size, &type);
  uint8_t out[2048];

  qm::ConnectRequest request;
  if (qm::read_connect_request(data, size, &request)) {
    if (!typed || type != qm::PACKET_CONNECT_REQUEST) std::abort();
    // The rewrite must match the entire datagram. A reader that accepted trailing bytes it does
    // not keep would fail here.
    if (qm::write_connect_request(out, sizeof out, request) != size || std::memcmp(out, data, size) != 0) std::abort();
  }
  qm::Challenge challenge;
  if (qm::read_challenge(data, size, keys.server, &challenge)) {
    // A challenge datagram is its challenge bytes plus 31 more, so a 24-byte challenge must arrive
    // as exactly 55 bytes.
    if (challenge.length > qm::CHALLENGE_MAX || size != challenge.length + 31u) std::abort();
  }
  qm::ChallengeResponse response;
  if (qm::read_challenge_response(data, size, &response)) {
    // The response is rewritten only when its proof checks out under the client key. It reuses the
    // received challenge and client random, so equal bytes show the writer reproduces the proof.
    if (qm::challenge_response_proven(response, keys.client)) {
      const size_t n = qm::write_challenge_response(out, sizeof out, response.challenge.data(), response.length,
                                                    keys.client, response.client_random.data());
      if (n != size || std::memcmp(out, data, size) != 0) std::abort();
    }
  }
  qm::ConnectAccept accept;
  if (qm::read_connect_accept(data, size, keys.server, &accept)) {
    // An accepted accept must name a non-empty map and a slot from 0 to 63.
    if (accept.map[0] == '\0' || accept.slot > 63) std::abort();
  }
  qm::ConnectDenied denied;
  if (qm::read_connect_denied(data, size, &denied)) {
    if (qm::write_connect_denied(out, sizeof out, denied) != size || std::memcmp(out, data, size) != 0) std::abort();
  }
  uint64_t sequence = 0;
  uint8_t plain[qm::DATA_PAYLOAD_MAX];
  size_t plain_length = 0;
  // Both sealed readers are tried under each side's key, so frames sealed by either end are
  // checked.
  for (const uint8_t* key : {keys.client, keys.server}) {
    if (qm::open_data(data, size, key, plain, &plain_length, &sequence)) {
      // The frame length is the sequence-dependent payload offset, plus the plaintext, plus 16
      // bytes after it.
      if (plain_length > qm::DATA_PAYLOAD_MAX || size != qm::data_payload_offset(sequence) + plain_length + 16) {
        std::abort();
      }
    }
    // Re-sealing with the same key and sequence must give back the same bytes.
    if (qm::read_disconnect(data, size, key, &sequence)) {
      if (qm::write_disconnect(out, sizeof out, sequence, key) != size || std::memcmp(out, data, size) != 0) {
        std::abort();
      }
    }
  }
  return 0;
}
