/*
 * Builds and checks every datagram of the protocol. Every packet starts with a 5-byte head, the
 * kind byte and then the magic low byte first; put_head writes it and read_packet_type checks it.
 * Handshake packets carry 8 random bytes that give the nonce, and the whole 13-byte head is the
 * associated data. Data and disconnect frames carry a varint sequence that gives the nonce, and
 * their head is also associated data. The connect request and the denial are plain, and the
 * challenge response is its own bytes plus a tag. Every reader fills a local record and copies it
 * out only on success.
 */
#include "net/packets.h"

#include <cstring>

#include "net/bit_stream.h"
#include "net/crypto.h"

namespace qm {

namespace {

// "QMAR" read as a little-endian 32-bit number.
constexpr uint32_t PACKET_MAGIC = 0x52414D51u;
constexpr size_t HANDSHAKE_HEAD = 13;  // kind, magic, 8 random bytes
constexpr size_t ACCEPT_PAYLOAD_MAX = 64;
// Ten 7-bit groups cover 64 bits: nine give 63, and the tenth may add only the top bit.
constexpr size_t SEQUENCE_BYTES_MAX = 10;

// False as well for a packet too short to hold the kind and the magic.
bool kind_and_magic(const uint8_t* bytes, size_t length, uint8_t kind) {
  PacketType type;
  return read_packet_type(bytes, length, &type) && type == kind;
}

void put_head(uint8_t* buffer, uint8_t kind) {
  buffer[0] = kind;
  for (int i = 0; i < 4; ++i) buffer[1 + i] = static_cast<uint8_t>(PACKET_MAGIC >> (8 * i));
}

// Counts the bytes put_varint writes: 127 takes 1, and 300 takes 2.
size_t varint_bytes(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// The low 7-bit group goes first, with 0x80 marking that more follow: 300 becomes 0xAC 0x02.
size_t put_varint(uint8_t* out, uint64_t v) {
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<uint8_t>(v);
  return n;
}

// The sequence of a sealed frame, from byte 5: only the shortest form, at
// most 10 bytes, and no bits beyond 64.
bool read_varint(const uint8_t* bytes, size_t length, uint64_t* value, size_t* used) {
  uint64_t v = 0;
  for (size_t i = 0; i < SEQUENCE_BYTES_MAX; ++i) {
    if (5 + i >= length) return false;
    const uint8_t b = bytes[5 + i];
    // By the tenth byte 63 bits are in, so only 0 or 1 fits; this also rules out a continuation
    // bit on that byte.
    if (i == SEQUENCE_BYTES_MAX - 1 && b > 1) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      // A trailing zero group adds nothing, so this rejects padded forms; each sequence then has
      // one encoding, and the head length matches varint_bytes as seal_frame wrote it.
      if (i > 0 && b == 0) return false;
      *value = v;
      *used = i + 1;
      return true;
    }
  }
  return false;
}

size_t seal_frame(uint8_t* buffer, size_t size, uint8_t kind, uint64_t sequence, const uint8_t* key,
                  size_t payload_length) {
  const size_t head = 5 + varint_bytes(sequence);
  // The buffer must hold head, payload and tag; 0 means nothing was written.
  if (buffer == nullptr || payload_length > DATA_PAYLOAD_MAX || size < head + payload_length + TAG_BYTES) return 0;
  put_head(buffer, kind);
  put_varint(buffer + 5, sequence);
  uint8_t nonce[NONCE_BYTES];
  nonce_from_sequence(sequence, nonce);
  // The head, sequence included, is associated data, so a changed sequence fails to open. The
  // nonce comes from the sequence, so a sequence must not repeat under one key.
  aead_seal(buffer + head, buffer + head + payload_length, key, nonce, buffer, head, buffer + head, payload_length);
  return head + payload_length + TAG_BYTES;
}

bool open_frame(const uint8_t* bytes, size_t length, uint8_t kind, const uint8_t* key, uint8_t* plaintext,
                size_t* plaintext_length, uint64_t* sequence) {
  if (!kind_and_magic(bytes, length, kind)) return false;
  uint64_t seq = 0;
  size_t seq_bytes = 0;
  if (!read_varint(bytes, length, &seq, &seq_bytes)) return false;
  const size_t head = 5 + seq_bytes;
  // Checked before the subtraction below so that it cannot wrap.
  if (length < head + TAG_BYTES) return false;
  const size_t payload = length - head - TAG_BYTES;
  // Keeps the opened payload within the caller's DATA_PAYLOAD_MAX buffer.
  if (payload > DATA_PAYLOAD_MAX) return false;
  uint8_t nonce[NONCE_BYTES];
  nonce_from_sequence(seq, nonce);
  if (!aead_open(plaintext, bytes + length - TAG_BYTES, key, nonce, bytes, head, bytes + head, payload)) return false;
  *plaintext_length = payload;
  *sequence = seq;
  return true;
}

// A handshake packet sealed under a random nonce: head, sealed plain, tag.
size_t seal_handshake(uint8_t* buffer, size_t size, uint8_t kind, const uint8_t* key, const uint8_t* random8,
                      const uint8_t* plain, size_t plain_length) {
  if (buffer == nullptr || size < HANDSHAKE_HEAD + plain_length + TAG_BYTES) return 0;
  put_head(buffer, kind);
  // The random bytes travel in the head so that the reader can rebuild the same nonce.
  std::memcpy(buffer + 5, random8, 8);
  uint8_t nonce[NONCE_BYTES];
  nonce_from_random(random8, nonce);
  aead_seal(buffer + HANDSHAKE_HEAD, buffer + HANDSHAKE_HEAD + plain_length, key, nonce, buffer, HANDSHAKE_HEAD,
            plain, plain_length);
  return HANDSHAKE_HEAD + plain_length + TAG_BYTES;
}

bool open_handshake(const uint8_t* bytes, size_t length, uint8_t kind, const uint8_t* key, uint8_t* plain,
                    size_t* plain_length) {
  // Length is checked first so that n cannot wrap and fits the caller's DATA_PAYLOAD_MAX buffer.
  if (length < HANDSHAKE_HEAD + TAG_BYTES || length - HANDSHAKE_HEAD - TAG_BYTES > DATA_PAYLOAD_MAX) return false;
  if (!kind_and_magic(bytes, length, kind)) return false;
  const size_t n = length - HANDSHAKE_HEAD - TAG_BYTES;
  uint8_t nonce[NONCE_BYTES];
  nonce_from_random(bytes + 5, nonce);
  if (!aead_open(plain, bytes + length - TAG_BYTES, key, nonce, bytes, HANDSHAKE_HEAD, bytes + HANDSHAKE_HEAD, n)) {
    return false;
  }
  *plain_length = n;
  return true;
}

void write_byte_array(BitWriter& w, const uint8_t* bytes, size_t n) {
  // Eight bits at a time through the bit writer, so an array need not start on a byte boundary.
  for (size_t i = 0; i < n; ++i) write_bits(w, bytes[i], 8);
}

void read_byte_array(BitReader& r, uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(read_bits(r, 8));
}

// The connect request pads to its full size: every bit after its last field is zero.
bool rest_is_zero(const BitReader& r) {
  // Overflow means the fields ran past the end of the packet.
  if (r.overflow) return false;
  const uint64_t total = static_cast<uint64_t>(r.size) * 8;
  uint64_t p = r.bit_pos;
  // Finishes the partial byte bit by bit; for bit_pos 13 it checks bits 13 to 15 of byte 1, then
  // whole bytes from byte 2.
  for (; p < total && (p & 7) != 0; ++p) {
    if ((r.data[p >> 3] >> (p & 7)) & 1u) return false;
  }
  for (size_t i = static_cast<size_t>(p >> 3); i < r.size; ++i) {
    if (r.data[i] != 0) return false;
  }
  return true;
}

// The bytes of a challenge response before its proof.
size_t response_head(uint8_t* out, const uint8_t* challenge, size_t length, const uint8_t* client_random) {
  put_head(out, PACKET_CHALLENGE_RESPONSE);
  out[5] = static_cast<uint8_t>(length);
  out[6] = static_cast<uint8_t>(length >> 8);
  // The guard lets a null challenge of length 0 through.
  if (length != 0) std::memcpy(out + 7, challenge, length);
  std::memcpy(out + 7 + length, client_random, 8);
  // 5 head bytes, 2 length bytes and 8 random bytes, plus the challenge.
  return 15 + length;
}

}  // namespace

bool read_packet_type(const uint8_t* bytes, size_t length, PacketType* type) {
  BitReader r = bit_reader(bytes, length);
  const uint32_t kind = read_bits(r, 8);
  const uint32_t magic = read_bits(r, 32);
  // 6 has no PacketType and anything above 9 is unknown.
  if (r.overflow || magic != PACKET_MAGIC || kind > PACKET_INFO || kind == 6) return false;
  *type = static_cast<PacketType>(kind);
  return true;
}

size_t write_connect_request(uint8_t* buffer, size_t size, const ConnectRequest& request) {
  // A sealed_length beyond the array would read past it.
  if (buffer == nullptr || size < CONNECT_REQUEST_BYTES || request.sealed_length > request.sealed.size()) return 0;
  // Bounded to the fixed size even when the buffer is larger.
  BitWriter w = bit_writer(buffer, CONNECT_REQUEST_BYTES);
  write_bits(w, PACKET_CONNECT_REQUEST, 8);
  write_bits(w, PACKET_MAGIC, 32);
  write_bits(w, request.protocol, 16);
  write_bits(w, request.movement, 16);
  write_bits(w, request.appearance, 8);
  write_bits(w, request.token_value, 32);
  write_u64(w, request.token_expiry);
  write_byte_array(w, request.token_id.data(), request.token_id.size());
  write_byte_array(w, request.token_nonce.data(), request.token_nonce.size());
  write_count(w, request.sealed_length, static_cast<uint32_t>(request.sealed.size()));
  write_byte_array(w, request.sealed.data(), request.sealed_length);
  write_byte_array(w, request.tag.data(), request.tag.size());
  // A success always reports the fixed size, whatever the fields took.
  return w.overflow ? 0 : CONNECT_REQUEST_BYTES;
}

bool read_connect_request(const uint8_t* bytes, size_t length, ConnectRequest* request) {
  if (length != CONNECT_REQUEST_BYTES || !kind_and_magic(bytes, length, PACKET_CONNECT_REQUEST)) return false;
  BitReader r = bit_reader(bytes, length);
  // Skips the kind and magic that kind_and_magic already checked.
  read_bits(r, 8);
  read_bits(r, 32);
  ConnectRequest q;
  q.protocol = static_cast<uint16_t>(read_bits(r, 16));
  q.movement = static_cast<uint16_t>(read_bits(r, 16));
  q.appearance = static_cast<uint8_t>(read_bits(r, 8));
  q.token_value = read_bits(r, 32);
  q.token_expiry = read_u64(r);
  read_byte_array(r, q.token_id.data(), q.token_id.size());
  read_byte_array(r, q.token_nonce.data(), q.token_nonce.size());
  // read_count keeps the length within sealed, so the copy below stays inside the array.
  q.sealed_length = static_cast<uint16_t>(read_count(r, static_cast<uint32_t>(q.sealed.size())));
  read_byte_array(r, q.sealed.data(), q.sealed_length);
  read_byte_array(r, q.tag.data(), q.tag.size());
  // Rejects overflow and any set padding bit, so a request has one valid encoding.
  if (!rest_is_zero(r)) return false;
  *request = q;
  return true;
}

size_t write_challenge(uint8_t* buffer, size_t size, const Challenge& challenge, const uint8_t* server_key,
                       const uint8_t* random8) {
  if (challenge.length > CHALLENGE_MAX) return 0;
  uint8_t plain[2 + CHALLENGE_MAX];
  plain[0] = static_cast<uint8_t>(challenge.length);
  plain[1] = static_cast<uint8_t>(challenge.length >> 8);
  std::memcpy(plain + 2, challenge.bytes.data(), challenge.length);
  // The plain is a little-endian 2-byte length followed by the challenge bytes.
  return seal_handshake(buffer, size, PACKET_CHALLENGE, server_key, random8, plain, 2u + challenge.length);
}

bool read_challenge(const uint8_t* bytes, size_t length, const uint8_t* server_key, Challenge* challenge) {
  uint8_t plain[DATA_PAYLOAD_MAX];
  size_t n = 0;
  // Fewer than 2 bytes leave no room for the length field.
  if (!open_handshake(bytes, length, PACKET_CHALLENGE, server_key, plain, &n) || n < 2) return false;
  const size_t stated = plain[0] | (static_cast<size_t>(plain[1]) << 8);
  // 13 head + 2 length + stated + 16 tag is stated + 31, so the plain holds exactly the length and
  // the challenge; 40 stated bytes need 71.
  if (stated > CHALLENGE_MAX || length != stated + 31) return false;
  Challenge c;
  c.length = static_cast<uint16_t>(stated);
  std::memcpy(c.bytes.data(), plain + 2, stated);
  *challenge = c;
  return true;
}

size_t write_challenge_response(uint8_t* buffer, size_t size, const uint8_t* challenge, size_t challenge_length,
                                const uint8_t* client_key, const uint8_t* client_random) {
  // The buffer must hold 15 + length of head and a 16-byte tag, which is length + 31.
  if (buffer == nullptr || challenge_length > CHALLENGE_MAX || size < challenge_length + 31) return 0;
  if (challenge == nullptr && challenge_length != 0) return 0;
  const size_t head = response_head(buffer, challenge, challenge_length, client_random);
  uint8_t nonce[NONCE_BYTES];
  nonce_from_random(client_random, nonce);
  // With no plaintext the tag alone is the proof: it authenticates the head under client_key.
  aead_seal(nullptr, buffer + head, client_key, nonce, buffer, head, nullptr, 0);
  return head + TAG_BYTES;
}

bool read_challenge_response(const uint8_t* bytes, size_t length, ChallengeResponse* response) {
  // The floor of 31 keeps bytes 5 and 6 readable before the stated length is known.
  if (length <= 30 || !kind_and_magic(bytes, length, PACKET_CHALLENGE_RESPONSE)) return false;
  const size_t stated = bytes[5] | (static_cast<size_t>(bytes[6]) << 8);
  if (stated > CHALLENGE_MAX || length != stated + 31) return false;
  ChallengeResponse r;
  r.length = static_cast<uint16_t>(stated);
  std::memcpy(r.challenge.data(), bytes + 7, stated);
  std::memcpy(r.client_random.data(), bytes + 7 + stated, 8);
  // The proof sits at 15 + stated and ends exactly at length.
  std::memcpy(r.proof.data(), bytes + 15 + stated, 16);
  *response = r;
  return true;
}

bool challenge_response_proven(const ChallengeResponse& response, const uint8_t* client_key) {
  if (response.length > CHALLENGE_MAX) return false;
  uint8_t head[15 + CHALLENGE_MAX];
  const size_t n = response_head(head, response.challenge.data(), response.length, response.client_random.data());
  uint8_t nonce[NONCE_BYTES];
  nonce_from_random(response.client_random.data(), nonce);
  // response_head rebuilds the same bytes the writer authenticated, so the tag checks the echoed
  // challenge and random bytes.
  return aead_open(nullptr, response.proof.data(), client_key, nonce, head, n, nullptr, 0);
}

size_t write_connect_accept(uint8_t* buffer, size_t size, const ConnectAccept& accept, const uint8_t* server_key,
                            const uint8_t* random8) {
  // strnlen stops at the array's size, so a map without a terminator counts at most 32 bytes.
  const size_t map_length = strnlen(accept.map, sizeof accept.map);
  // The slot must fit write_count's bound of 63, and the map must be 1 to 31 bytes.
  if (accept.slot > 63 || map_length == 0 || map_length > MAP_NAME_MAX) return 0;
  uint8_t plain[ACCEPT_PAYLOAD_MAX];
  BitWriter w = bit_writer(plain, sizeof plain);
  write_count(w, accept.slot, 63);
  write_bits(w, accept.accept_word, 16);
  write_bits(w, accept.accept_number, 32);
  write_text(w, std::string_view(accept.map, map_length), MAP_NAME_MAX);
  // Zero when the 64-byte plain overflowed or nothing was written.
  if (w.overflow || bytes_written(w) == 0) return 0;
  return seal_handshake(buffer, size, PACKET_CONNECT_ACCEPT, server_key, random8, plain, bytes_written(w));
}

bool read_connect_accept(const uint8_t* bytes, size_t length, const uint8_t* server_key, ConnectAccept* accept) {
  uint8_t plain[DATA_PAYLOAD_MAX];
  size_t n = 0;
  if (!open_handshake(bytes, length, PACKET_CONNECT_ACCEPT, server_key, plain, &n)) return false;
  BitReader r = bit_reader(plain, n);
  ConnectAccept a;
  a.slot = static_cast<uint8_t>(read_count(r, 63));
  a.accept_word = static_cast<uint16_t>(read_bits(r, 16));
  a.accept_number = read_bits(r, 32);
  read_text(r, a.map, sizeof a.map, MAP_NAME_MAX);
  // An empty map is rejected, as the writer never sends one.
  if (!bit_reader_finished(r) || a.map[0] == '\0') return false;
  *accept = a;
  return true;
}

size_t write_connect_denied(uint8_t* buffer, size_t size, const ConnectDenied& denied) {
  if (denied.reason != DENY_VERSION && denied.reason != DENY_FULL) return 0;
  if (buffer == nullptr || size < 10) return 0;
  // 8 + 32 + 8 + 16 + 16 bits make exactly 10 bytes.
  BitWriter w = bit_writer(buffer, 10);
  write_bits(w, PACKET_CONNECT_DENIED, 8);
  write_bits(w, PACKET_MAGIC, 32);
  write_bits(w, denied.reason, 8);
  write_bits(w, denied.protocol, 16);
  write_bits(w, denied.movement, 16);
  return w.overflow ? 0 : bytes_written(w);
}

bool read_connect_denied(const uint8_t* bytes, size_t length, ConnectDenied* denied) {
  if (!kind_and_magic(bytes, length, PACKET_CONNECT_DENIED)) return false;
  BitReader r = bit_reader(bytes, length);
  read_bits(r, 8);
  read_bits(r, 32);
  ConnectDenied d;
  d.reason = static_cast<uint8_t>(read_bits(r, 8));
  d.protocol = static_cast<uint16_t>(read_bits(r, 16));
  d.movement = static_cast<uint16_t>(read_bits(r, 16));
  // A denial is not sealed; only the two known reasons are accepted.
  if (!bit_reader_finished(r) || (d.reason != DENY_VERSION && d.reason != DENY_FULL)) return false;
  *denied = d;
  return true;
}

size_t write_disconnect(uint8_t* buffer, size_t size, uint64_t sequence, const uint8_t* key) {
  // An empty payload: the packet is the head and the tag.
  return seal_frame(buffer, size, PACKET_DISCONNECT, sequence, key, 0);
}

bool read_disconnect(const uint8_t* bytes, size_t length, const uint8_t* key, uint64_t* sequence) {
  uint8_t plain[DATA_PAYLOAD_MAX];
  size_t n = 0;
  uint64_t seq = 0;
  // A disconnect with any payload is rejected.
  if (!open_frame(bytes, length, PACKET_DISCONNECT, key, plain, &n, &seq) || n != 0) return false;
  *sequence = seq;
  return true;
}

bool open_data(const uint8_t* bytes, size_t length, const uint8_t* key, uint8_t* plaintext, size_t* plaintext_length,
               uint64_t* sequence) {
  return open_frame(bytes, length, PACKET_DATA, key, plaintext, plaintext_length, sequence);
}

// The same head length seal_frame uses, so a payload written here lines up with the frame.
size_t data_payload_offset(uint64_t sequence) { return 5 + varint_bytes(sequence); }

size_t data_payload_room(size_t size, uint64_t sequence) {
  const size_t frame = data_payload_offset(sequence) + TAG_BYTES;
  if (size < frame) return 0;
  // Capped because seal_frame refuses longer payloads; a 1500-byte buffer at sequence 300 leaves
  // 1477 after 7 head and 16 tag bytes, so the room is 1200.
  return size - frame < DATA_PAYLOAD_MAX ? size - frame : DATA_PAYLOAD_MAX;
}

size_t data_packet_seal(uint8_t* buffer, size_t size, uint64_t sequence, const uint8_t* key, size_t payload_length) {
  // The payload must already sit at data_payload_offset(sequence) for the same sequence.
  return seal_frame(buffer, size, PACKET_DATA, sequence, key, payload_length);
}

}  // namespace qm
