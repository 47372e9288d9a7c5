// Handshake packets and sealed frames: each written packet reads back, and a
// table of faults, each made by changing a valid packet, is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/bit_stream.h"
#include "net/client_payload.h"
#include "net/crypto.h"
#include "net/packets.h"
#include "tests/net_fixtures.h"

namespace qm::packets_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The tests seal with one key and open with the other and expect failure, so CLIENT_KEY and
// SERVER_KEY must differ.
const auto CLIENT_KEY = test::counting_bytes<32>(1);
const auto SERVER_KEY = test::counting_bytes<32>(101);
const auto RANDOM8 = test::counting_bytes<8>(0xC0);
const auto CLIENT_RANDOM = test::counting_bytes<8>(0xD0);

// sealed_length 100 is the largest the writer takes; RoundTripsAndSizes shows 101 refused on write
// and MadeFaultsAreRefused shows it refused on read.
ConnectRequest sample_request() {
  ConnectRequest q;
  q.appearance = 5;
  q.token_value = 0xA1B2C3D4;
  q.token_expiry = 0x0102030405060708ull;
  q.token_id = test::counting_bytes<16>(0x30);
  q.token_nonce = test::counting_bytes<12>(0x50);
  q.sealed_length = 100;
  for (size_t i = 0; i < q.sealed.size(); ++i) q.sealed[i] = static_cast<uint8_t>(0xFF - i);
  q.tag = test::counting_bytes<16>(0x70);
  return q;
}

// Fills the first length bytes with i * 7 + 3 (3, 10, 17, ...), wrapping past 255, and leaves the
// rest of bytes as Challenge's default.
Challenge sample_challenge(uint16_t length) {
  Challenge c;
  c.length = length;
  for (size_t i = 0; i < length; ++i) c.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return c;
}

// Slot 63 and a nonempty map are accepted; slot 64 and an empty map are refused in
// RoundTripsAndSizes.
ConnectAccept sample_accept(const char* map = "bot_yard") {
  ConnectAccept a;
  a.slot = 63;
  a.accept_word = 0xBEEF;
  a.accept_number = 0xCAFEF00D;
  // snprintf cuts the name to the map buffer and always ends it with NUL, so an empty argument
  // gives an empty map.
  std::snprintf(a.map, sizeof a.map, "%s", map);
  return a;
}

// Gives the writer a 2048-byte buffer and keeps only the bytes it reports; a writer that returns 0
// leaves an empty vector, which FaultsAreRefused asserts against.
template <typename Writer>
Bytes written(Writer write) {
  Bytes out(2048);
  out.resize(write(out.data(), out.size()));
  return out;
}

// A handshake packet around any plaintext, sealed the way the server seals.
Bytes handshake_around(uint8_t kind, const Bytes& plain, const uint8_t* key) {
  // Layout: kind byte, four magic bytes and eight random bytes make 13 head bytes, then the
  // ciphertext and a TAG_BYTES tag. Because the seal is correct, a reader that refuses such a
  // packet must do so on the plaintext's content, not on authentication.
  Bytes p(13 + plain.size() + TAG_BYTES);
  p[0] = kind;
  std::memcpy(p.data() + 1, "QMAR", 4);
  std::memcpy(p.data() + 5, RANDOM8.data(), 8);
  uint8_t nonce[NONCE_BYTES];
  nonce_from_random(RANDOM8.data(), nonce);
  // The tag goes right after the ciphertext, and all 13 head bytes are the associated data, so
  // changing the kind, magic or random bytes also breaks the tag.
  aead_seal(p.data() + 13, p.data() + 13 + plain.size(), key, nonce, p.data(), 13, plain.data(), plain.size());
  return p;
}

// A sealed frame with any sequence bytes (shortest or not) and payload.
Bytes frame_around(uint8_t kind, const Bytes& sequence_bytes, uint64_t sequence, const Bytes& plain,
                   const uint8_t* key) {
  // The nonce comes from sequence, not from the bytes given, so a non-shortest or overlong
  // encoding still carries a valid seal and only the reader's form check can refuse it.
  const size_t head = 5 + sequence_bytes.size();
  Bytes p(head + plain.size() + TAG_BYTES);
  p[0] = kind;
  std::memcpy(p.data() + 1, "QMAR", 4);
  std::memcpy(p.data() + 5, sequence_bytes.data(), sequence_bytes.size());
  uint8_t nonce[NONCE_BYTES];
  nonce_from_sequence(sequence, nonce);
  aead_seal(p.data() + head, p.data() + head + plain.size(), key, nonce, p.data(), head, plain.data(), plain.size());
  return p;
}

// One command and one chat action give client data a nonempty payload to seal.
ClientCommands sample_commands() {
  ClientCommands c;
  c.command_count = 1;
  c.commands[0].tick = 1000;
  c.commands[0].buttons = IN_FORWARD | IN_JUMP;
  c.action_count = 1;
  c.actions[0].seq = 3;
  c.actions[0].kind = ACTION_CHAT;
  std::snprintf(c.actions[0].text, sizeof c.actions[0].text, "gg");
  return c;
}

// A valid packet and the reader that must accept it; reads is true only when the packet parses
// and, where there is one, its seal or proof checks.
struct Packet {
  const char* what;
  Bytes bytes;
  std::function<bool(const Bytes&)> reads;
  size_t sealed_from;  // first byte under the seal or the proof; SIZE_MAX: none
};

// sealed_from is 13 after the handshake head, 5 for the challenge response, and 7 and 6 for the
// frames whose head holds a two-byte and a one-byte sequence. FaultsAreRefused only checks it
// against SIZE_MAX and flips bits from byte 5 on either way.
std::vector<Packet> valid_packets() {
  std::vector<Packet> out;
  out.push_back({"connect request", written([](uint8_t* b, size_t n) { return write_connect_request(b, n, sample_request()); }),
                 [](const Bytes& p) { ConnectRequest q; return read_connect_request(p.data(), p.size(), &q); },
                 SIZE_MAX});
  out.push_back({"challenge",
                 written([](uint8_t* b, size_t n) {
                   return write_challenge(b, n, sample_challenge(40), SERVER_KEY.data(), RANDOM8.data());
                 }),
                 [](const Bytes& p) { Challenge c; return read_challenge(p.data(), p.size(), SERVER_KEY.data(), &c); },
                 13});
  // The lambdas capture ch and h by reference; written calls them at once, while both are still
  // alive.
  const Challenge ch = sample_challenge(40);
  out.push_back({"challenge response",
                 written([&](uint8_t* b, size_t n) {
                   return write_challenge_response(b, n, ch.bytes.data(), ch.length, CLIENT_KEY.data(),
                                                   CLIENT_RANDOM.data());
                 }),
                 [](const Bytes& p) {
                   ChallengeResponse r;
                   // The response counts as read only if it parses and proves CLIENT_KEY, so a
                   // flipped bit anywhere past the magic must break one of the two.
                   return read_challenge_response(p.data(), p.size(), &r) &&
                          challenge_response_proven(r, CLIENT_KEY.data());
                 },
                 5});
  out.push_back({"accept",
                 written([](uint8_t* b, size_t n) {
                   return write_connect_accept(b, n, sample_accept(), SERVER_KEY.data(), RANDOM8.data());
                 }),
                 [](const Bytes& p) {
                   ConnectAccept a;
                   return read_connect_accept(p.data(), p.size(), SERVER_KEY.data(), &a);
                 },
                 13});
  // The default ConnectDenied is written and read back here, so its reason must be 1 or 2, the
  // only reasons the reader takes.
  out.push_back({"denial", written([](uint8_t* b, size_t n) { return write_connect_denied(b, n, ConnectDenied{}); }),
                 [](const Bytes& p) { ConnectDenied d; return read_connect_denied(p.data(), p.size(), &d); },
                 SIZE_MAX});
  DataHeader h;
  // 300 needs two varint bytes, 0xAC then 0x02, so the head is 5 + 2 = 7; 127 in the disconnect
  // needs one, giving 6.
  h.sequence = 300;
  out.push_back({"client data",
                 written([&](uint8_t* b, size_t n) {
                   return write_client_data(b, n, h, sample_commands(), CLIENT_KEY.data());
                 }),
                 [](const Bytes& p) {
                   DataHeader hh;
                   ClientCommands c;
                   return read_client_data(p.data(), p.size(), CLIENT_KEY.data(), &hh, &c);
                 },
                 7});
  out.push_back({"disconnect",
                 written([](uint8_t* b, size_t n) { return write_disconnect(b, n, 127, SERVER_KEY.data()); }),
                 [](const Bytes& p) {
                   uint64_t s;
                   return read_disconnect(p.data(), p.size(), SERVER_KEY.data(), &s);
                 },
                 6});
  return out;
}

TEST(Packets, RoundTripsAndSizes) {
  uint8_t buf[2048];
  ConnectRequest q;
  // The request needs at least 1100 bytes: a 1099-byte buffer is refused, and MadeFaultsAreRefused
  // sets bit 8799, in byte 1099.
  ASSERT_EQ(write_connect_request(buf, sizeof buf, sample_request()), CONNECT_REQUEST_BYTES);
  ASSERT_TRUE(read_connect_request(buf, CONNECT_REQUEST_BYTES, &q));
  const ConnectRequest want = sample_request();
  // sample_request never sets protocol or movement, yet the read must return the version
  // constants.
  EXPECT_EQ(q.protocol, PROTOCOL_VERSION);
  EXPECT_EQ(q.movement, MOVEMENT_VERSION);
  EXPECT_EQ(q.appearance, want.appearance);
  EXPECT_EQ(q.token_value, want.token_value);
  EXPECT_EQ(q.token_expiry, want.token_expiry);
  EXPECT_EQ(q.token_id, want.token_id);
  EXPECT_EQ(q.token_nonce, want.token_nonce);
  EXPECT_EQ(q.sealed_length, want.sealed_length);
  EXPECT_EQ(q.sealed, want.sealed);
  EXPECT_EQ(q.tag, want.tag);
  ConnectRequest too_long = want;
  too_long.sealed_length = 101;
  EXPECT_EQ(write_connect_request(buf, sizeof buf, too_long), 0u);
  EXPECT_EQ(write_connect_request(buf, 1099, want), 0u);

  // 13 head bytes, 2 length bytes, 192 challenge bytes and a 16-byte tag make 223; a 193-byte
  // challenge or a 222-byte buffer yields 0.
  EXPECT_EQ(write_challenge(buf, sizeof buf, sample_challenge(192), SERVER_KEY.data(), RANDOM8.data()), 223u);
  Challenge big = sample_challenge(192);
  big.length = 193;
  EXPECT_EQ(write_challenge(buf, sizeof buf, big, SERVER_KEY.data(), RANDOM8.data()), 0u);
  EXPECT_EQ(write_challenge(buf, 222, sample_challenge(192), SERVER_KEY.data(), RANDOM8.data()), 0u);
  EXPECT_EQ(write_challenge_response(buf, sizeof buf, big.bytes.data(), 193, CLIENT_KEY.data(), CLIENT_RANDOM.data()),
            0u);
  EXPECT_EQ(write_connect_accept(buf, sizeof buf, sample_accept(""), SERVER_KEY.data(), RANDOM8.data()), 0u);
  ConnectAccept slot64 = sample_accept();
  slot64.slot = 64;
  EXPECT_EQ(write_connect_accept(buf, sizeof buf, slot64, SERVER_KEY.data(), RANDOM8.data()), 0u);
  // Reason 0 is refused on write just as it is on read.
  ConnectDenied zero;
  zero.reason = 0;
  EXPECT_EQ(write_connect_denied(buf, sizeof buf, zero), 0u);
  EXPECT_EQ(write_connect_denied(buf, sizeof buf, ConnectDenied{}), 10u);

  // A challenge answer proves the key, the challenge and the random bytes.
  const Challenge ch = sample_challenge(192);
  // The response to a 192-byte challenge is also 223 bytes.
  const size_t n =
      write_challenge_response(buf, sizeof buf, ch.bytes.data(), ch.length, CLIENT_KEY.data(), CLIENT_RANDOM.data());
  ASSERT_EQ(n, 223u);
  ChallengeResponse r;
  ASSERT_TRUE(read_challenge_response(buf, n, &r));
  EXPECT_TRUE(challenge_response_proven(r, CLIENT_KEY.data()));
  // The key, the client random bytes and every challenge byte feed the proof, so changing any one
  // of them makes it fail.
  EXPECT_FALSE(challenge_response_proven(r, SERVER_KEY.data()));
  ChallengeResponse changed = r;
  changed.client_random[0] ^= 1;
  EXPECT_FALSE(challenge_response_proven(changed, CLIENT_KEY.data()));
  changed = r;
  changed.challenge[191] ^= 1;
  EXPECT_FALSE(challenge_response_proven(changed, CLIENT_KEY.data()));
}

// Sequences are LEB128-style varints: 7 bits per byte, low group first, top bit set when more
// follow, so 128 is 0x80 0x01 and 2^32 is four zero groups then 0x10. A disconnect is 5 head
// bytes, the varint and a 16-byte tag.
TEST(Packets, SequenceForms) {
  struct Case {
    uint64_t sequence;
    Bytes varint;
  };
  const Case cases[] = {{0, {0x00}},
                        {127, {0x7F}},
                        {128, {0x80, 0x01}},
                        {0x100000000ull, {0x80, 0x80, 0x80, 0x80, 0x10}},
                        {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}};
  for (const Case& c : cases) {
    uint8_t buf[64];
    const size_t n = write_disconnect(buf, sizeof buf, c.sequence, CLIENT_KEY.data());
    ASSERT_EQ(n, 5 + c.varint.size() + 16) << c.sequence;
    EXPECT_EQ(Bytes(buf + 5, buf + 5 + c.varint.size()), c.varint) << c.sequence;
    uint64_t got = 1;
    EXPECT_TRUE(read_disconnect(buf, n, CLIENT_KEY.data(), &got));
    EXPECT_EQ(got, c.sequence);
    EXPECT_EQ(data_payload_offset(c.sequence), 5 + c.varint.size());
  }
  // Payload room is capped at 1200; with sequence 128 the overhead is 5 + 2 + 16 = 23, so 100
  // leaves 77 and 22 leaves 0 rather than wrapping.
  EXPECT_EQ(data_payload_room(1231, 0), 1200u);
  EXPECT_EQ(data_payload_room(1300, 0), 1200u);
  EXPECT_EQ(data_payload_room(100, 128), 100u - 23u);
  EXPECT_EQ(data_payload_room(22, 128), 0u);
}

TEST(Packets, FaultsAreRefused) {
  for (const Packet& p : valid_packets()) {
    SCOPED_TRACE(p.what);
    ASSERT_FALSE(p.bytes.empty());
    ASSERT_TRUE(p.reads(p.bytes));
    PacketType type;
    ASSERT_TRUE(read_packet_type(p.bytes.data(), p.bytes.size(), &type));
    // The packet type is the first byte, compared by its number.
    EXPECT_EQ(type, p.bytes[0]);

    for (size_t n = 0; n < p.bytes.size(); ++n) {
      // Every prefix, from empty to one byte short, must be refused.
      EXPECT_FALSE(p.reads(Bytes(p.bytes.begin(), p.bytes.begin() + static_cast<long>(n)))) << "cut to " << n;
    }
    Bytes longer = p.bytes;
    longer.push_back(0);
    EXPECT_FALSE(p.reads(longer)) << "one byte more";

    for (int kind = 0; kind < 256; ++kind) {
      if (kind == p.bytes[0]) continue;
      Bytes other = p.bytes;
      other[0] = static_cast<uint8_t>(kind);
      EXPECT_FALSE(p.reads(other)) << "kind " << kind;
      // read_packet_type knows kinds 0 to 9 except 6, even when the rest of the packet belongs to
      // another kind.
      const bool known = kind <= 9 && kind != 6;
      EXPECT_EQ(read_packet_type(other.data(), other.size(), &type), known) << "kind " << kind;
    }
    // Bytes 1 to 4 are the magic; flipping bit 5 of any one must make both the reader and
    // read_packet_type refuse.
    for (size_t i = 1; i < 5; ++i) {
      Bytes other = p.bytes;
      other[i] ^= 0x20;
      EXPECT_FALSE(p.reads(other)) << "magic byte " << i;
      EXPECT_FALSE(read_packet_type(other.data(), other.size(), &type));
    }
    // Every bit of the authenticated bytes: the head (associated data) and the sealed part.
    if (p.sealed_from != SIZE_MAX) {
      // Only packets with a seal or proof get this; the request and the denial, with SIZE_MAX,
      // skip it. ASSERT stops at the first flip that is still accepted.
      for (size_t i = 5; i < p.bytes.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
          Bytes other = p.bytes;
          other[i] ^= static_cast<uint8_t>(1u << bit);
          ASSERT_FALSE(p.reads(other)) << "byte " << i << " bit " << bit;
        }
      }
    }
  }
}

TEST(Packets, MadeFaultsAreRefused) {
  uint8_t buf[2048];
  // Connect request: a one anywhere after the tag.
  ASSERT_EQ(write_connect_request(buf, sizeof buf, sample_request()), CONNECT_REQUEST_BYTES);
  ConnectRequest q;
  // 50 aligned bytes, a 7-bit count, 100 + 16 bytes: the last field bit is bit 1334.
  for (const size_t bit : {1335u, 1336u, 1343u, 8799u}) {
    Bytes p(buf, buf + CONNECT_REQUEST_BYTES);
    p[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(read_connect_request(p.data(), p.size(), &q)) << "bit " << bit;
  }
  Bytes p(buf, buf + CONNECT_REQUEST_BYTES);
  // The 7-bit sealed length starts at bit 400, so it fills the low seven bits of byte 50; 127 and
  // 101 are both over the limit of 100.
  p[50] |= 0x7F;  // sealed length 127
  EXPECT_FALSE(read_connect_request(p.data(), p.size(), &q));
  p[50] = (p[50] & 0x80) | 101;
  EXPECT_FALSE(read_connect_request(p.data(), p.size(), &q));

  // Sealed with the other direction's key.
  Challenge c;
  // Each packet is sealed with the key of the opposite direction, so the reader given the other
  // key must fail to open it.
  size_t n = write_challenge(buf, sizeof buf, sample_challenge(4), CLIENT_KEY.data(), RANDOM8.data());
  EXPECT_FALSE(read_challenge(buf, n, SERVER_KEY.data(), &c));
  ConnectAccept a;
  n = write_connect_accept(buf, sizeof buf, sample_accept(), CLIENT_KEY.data(), RANDOM8.data());
  EXPECT_FALSE(read_connect_accept(buf, n, SERVER_KEY.data(), &a));
  DataHeader h;
  ClientCommands cmds;
  n = write_client_data(buf, sizeof buf, h, sample_commands(), SERVER_KEY.data());
  EXPECT_FALSE(read_client_data(buf, n, CLIENT_KEY.data(), &h, &cmds));
  uint64_t seq = 0;
  n = write_disconnect(buf, sizeof buf, 9, CLIENT_KEY.data());
  EXPECT_FALSE(read_disconnect(buf, n, SERVER_KEY.data(), &seq));

  // Challenge whose length field disagrees with its size, sealed correctly.
  Bytes plain = {10, 0};
  plain.resize(2 + 12, 0x42);
  // Length 10 with 12 bytes after it fills 13 + 14 + 16; the mismatch is refused though the seal
  // is good. 2 + 10 bytes then reads, and a one-byte plaintext, too short for the length field, is
  // refused.
  EXPECT_FALSE(read_challenge(handshake_around(1, plain, SERVER_KEY.data()).data(), 13 + 14 + 16,
                              SERVER_KEY.data(), &c));
  plain.resize(2 + 10);
  Bytes ok = handshake_around(1, plain, SERVER_KEY.data());
  EXPECT_TRUE(read_challenge(ok.data(), ok.size(), SERVER_KEY.data(), &c));
  EXPECT_FALSE(read_challenge(handshake_around(1, {10}, SERVER_KEY.data()).data(), 13 + 1 + 16, SERVER_KEY.data(), &c));

  // Accept: an empty map name, and a one in a padding bit, each sealed correctly.
  const auto accept_plain = [](const char* map, bool pad_bit) {
    uint8_t raw[64];
    // The accept fields go through the bit writer directly instead of write_connect_accept, so an
    // empty map, which that writer refuses, can still be sealed and offered to the reader.
    BitWriter w = bit_writer(raw, sizeof raw);
    write_count(w, 1, 63);
    write_bits(w, 2, 16);
    write_bits(w, 3, 32);
    write_text(w, map, 31);
    Bytes out(raw, raw + bytes_written(w));
    if (pad_bit) out.back() |= 0x80;
    return out;
  };
  // Only the nonempty map without the padding bit reads.
  for (const auto& [map, pad, want] : {std::tuple{"x", false, true}, std::tuple{"", false, false},
                                       std::tuple{"x", true, false}}) {
    const Bytes pk = handshake_around(3, accept_plain(map, pad), SERVER_KEY.data());
    EXPECT_EQ(read_connect_accept(pk.data(), pk.size(), SERVER_KEY.data(), &a), want) << map << pad;
  }

  // Denial reasons 0 and 3.
  n = write_connect_denied(buf, sizeof buf, ConnectDenied{});
  ConnectDenied d;
  for (const uint8_t reason : {0, 1, 2, 3, 255}) {
    // Byte 5 holds the reason; only 1 and 2 read, so 0, 3 and 255 are refused.
    buf[5] = reason;
    EXPECT_EQ(read_connect_denied(buf, n, &d), reason == 1 || reason == 2) << int{reason};
  }

  // Sequence forms: only the shortest, at most ten bytes, no bits past 64.
  struct Form {
    const char* what;
    Bytes varint;
    uint64_t sequence;
    bool ok;
  };
  // Non-shortest forms like 0x80 0x00 for zero are refused even though the nonce matches. Nine
  // full bytes carry 63 bits, so the tenth byte can add only bit 63, and 0x02 there would be bit
  // 64.
  const Form forms[] = {
      {"0", {0x00}, 0, true},
      {"0 in two bytes", {0x80, 0x00}, 0, false},
      {"1 in three bytes", {0x81, 0x80, 0x00}, 1, false},
      {"2^64 - 1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~0ull, true},
      {"tenth byte 2", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, ~0ull, false},
      {"eleven bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00}, ~0ull, false},
  };
  for (const Form& f : forms) {
    // Each form goes into an empty disconnect (kind 7) and a one-byte data frame (kind 5), and
    // both readers must give the same answer.
    const Bytes disconnect = frame_around(7, f.varint, f.sequence, {}, CLIENT_KEY.data());
    EXPECT_EQ(read_disconnect(disconnect.data(), disconnect.size(), CLIENT_KEY.data(), &seq), f.ok) << f.what;
    uint8_t payload[1] = {0};
    const Bytes data = frame_around(5, f.varint, f.sequence, Bytes(payload, payload + 1), CLIENT_KEY.data());
    uint8_t plain_out[DATA_PAYLOAD_MAX];
    size_t plain_length = 0;
    EXPECT_EQ(open_data(data.data(), data.size(), CLIENT_KEY.data(), plain_out, &plain_length, &seq), f.ok) << f.what;
  }

  // A disconnect that opens but carries a payload.
  const Bytes with_payload = frame_around(7, {0x05}, 5, {0x00}, CLIENT_KEY.data());
  // A disconnect must carry no payload, even when its seal is good.
  EXPECT_FALSE(read_disconnect(with_payload.data(), with_payload.size(), CLIENT_KEY.data(), &seq));
  // A data packet whose payload is over 1200 bytes, even when sealed correctly.
  const Bytes huge = frame_around(5, {0x05}, 5, Bytes(1201, 0), CLIENT_KEY.data());
  uint8_t plain_out[DATA_PAYLOAD_MAX];
  size_t plain_length = 0;
  // 1201 payload bytes are refused and 1200 read back whole, matching the 1200 cap in
  // data_payload_room.
  EXPECT_FALSE(open_data(huge.data(), huge.size(), CLIENT_KEY.data(), plain_out, &plain_length, &seq));
  const Bytes full = frame_around(5, {0x05}, 5, Bytes(1200, 0), CLIENT_KEY.data());
  EXPECT_TRUE(open_data(full.data(), full.size(), CLIENT_KEY.data(), plain_out, &plain_length, &seq));
  EXPECT_EQ(plain_length, 1200u);
}

}  // namespace
}  // namespace qm::packets_test
