// Connect tokens: made, stored, sent as base64url text, read back and opened
// by the server; any change to what the seal binds makes opening fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/connect_token.h"
#include "net/crypto.h"
#include "tests/net_fixtures.h"

namespace qm::connect_token_test {
namespace {

// Fixed key, id and nonce shared by every test, so a token made in one test opens with the same
// key in `open_token` and `token_sealing`.
const auto TOKEN_KEY = test::counting_bytes<32>(0x40);
const auto TOKEN_ID = test::counting_bytes<16>(0xA0);
const auto TOKEN_NONCE = test::counting_bytes<12>(0x10);

TokenSecrets secrets_named(const char* name, uint8_t rank = RANK_NONE, uint8_t division = 0) {
  TokenSecrets s;
  s.user_id = 0x0123456789ABCDEFull;
  // `strncpy` copies at most one byte less than the name field holds, so a longer name is cut
  // short; a shorter one is padded with zero bytes.
  std::strncpy(s.name, name, sizeof s.name - 1);
  s.client_key = test::counting_bytes<32>(1);
  s.server_key = test::counting_bytes<32>(101);
  s.rank = rank;
  s.division = division;
  return s;
}

// Opens a read or made token with the shared TOKEN_KEY; returns `token_open`'s answer and writes
// `out` only as `token_open` does.
bool open_token(const ConnectToken& t, TokenSecrets* out) {
  return token_open(t.value, t.expiry, t.token_id.data(), t.token_nonce.data(), t.sealed.data(), t.sealed_length,
                    t.tag.data(), TOKEN_KEY.data(), out);
}

// Seals any private plaintext the way an issuer would, for the cases a
// well-behaved token_make never makes.
ConnectToken token_sealing(const std::vector<uint8_t>& plain) {
  // Builds the associated data by hand: a 12-byte label, then value (4 bytes), expiry (8) and
  // token id (16), 40 bytes in all. Plaintexts sealed this way open only because this layout
  // matches what `token_open` binds, which the true cases in PrivatePartIsChecked show.
  ConnectToken t;
  t.value = 7;
  t.expiry = 1'900'000'000;
  t.token_id = TOKEN_ID;
  t.token_nonce = TOKEN_NONCE;
  uint8_t ad[40];
  std::memcpy(ad, "QMAR-TOKEN-1", 12);
  // Little-endian: value 7 gives 07 00 00 00 at ad[12..15].
  for (int i = 0; i < 4; ++i) ad[12 + i] = static_cast<uint8_t>(t.value >> (8 * i));
  for (int i = 0; i < 8; ++i) ad[16 + i] = static_cast<uint8_t>(t.expiry >> (8 * i));
  std::memcpy(ad + 24, t.token_id.data(), 16);
  t.sealed_length = static_cast<uint16_t>(plain.size());
  aead_seal(t.sealed.data(), t.tag.data(), TOKEN_KEY.data(), t.token_nonce.data(), ad, sizeof ad, plain.data(),
            plain.size());
  return t;
}

// Layout of a private part: 8 bytes of 0x11, a length byte, the name, 64 bytes of 0x22, then any
// standing bytes. `private_part("Bob", 3)` is 8+1+3+64 = 76 bytes, the same size SizesAndStanding
// expects `token_make` to seal for a 3-byte name without standing. `stated_length` may differ from
// the name's size, to test the length check.
std::vector<uint8_t> private_part(std::string_view name, size_t stated_length, std::vector<uint8_t> standing = {}) {
  std::vector<uint8_t> plain(8, 0x11);
  plain.push_back(static_cast<uint8_t>(stated_length));
  plain.insert(plain.end(), name.begin(), name.end());
  plain.insert(plain.end(), 64, 0x22);
  plain.insert(plain.end(), standing.begin(), standing.end());
  return plain;
}

TEST(ConnectToken, TravelsAsTextAndOpens) {
  struct Case {
    const char* what;
    TokenSecrets secrets;
  };
  const Case cases[] = {
      {"no standing", secrets_named("Ada Lovelace")},
      {"with a standing", secrets_named("Grace", 3, 2)},
      {"top rank", secrets_named("Top", 8, 0)},
      {"empty name", secrets_named("")},
  };
  for (const Case& c : cases) {
    ConnectToken made;
    ASSERT_TRUE(token_make(&made, c.secrets, 0xDEADBEEF, 1'900'000'000, TOKEN_ID.data(), TOKEN_KEY.data(),
                           TOKEN_NONCE.data()))
        << c.what;
    uint8_t stored[TOKEN_MAX_BYTES];
    const size_t n = token_write(made, stored, sizeof stored);
    // A stored token is the fixed header and tag plus the sealed part, with nothing after it.
    ASSERT_EQ(n, TOKEN_FIXED_BYTES + made.sealed_length) << c.what;
    const std::string text = base64url_encode(stored, n);

    uint8_t decoded[TOKEN_MAX_BYTES];
    size_t decoded_length = 0;
    ASSERT_TRUE(base64url_decode(text, decoded, sizeof decoded, &decoded_length)) << c.what;
    ConnectToken read;
    ASSERT_TRUE(token_read(decoded, decoded_length, &read)) << c.what;
    EXPECT_EQ(read.value, 0xDEADBEEFu);
    EXPECT_EQ(read.expiry, 1'900'000'000u);
    EXPECT_EQ(read.token_id, TOKEN_ID);
    EXPECT_EQ(read.token_nonce, TOKEN_NONCE);
    // `token_read` returns public copies of both keys next to the sealed ones.
    EXPECT_EQ(read.client_key, c.secrets.client_key);
    EXPECT_EQ(read.server_key, c.secrets.server_key);

    TokenSecrets opened;
    ASSERT_TRUE(open_token(read, &opened)) << c.what;
    EXPECT_EQ(opened.user_id, c.secrets.user_id) << c.what;
    EXPECT_STREQ(opened.name, c.secrets.name) << c.what;
    EXPECT_EQ(opened.client_key, c.secrets.client_key) << c.what;
    EXPECT_EQ(opened.server_key, c.secrets.server_key) << c.what;
    EXPECT_EQ(opened.rank, c.secrets.rank) << c.what;
    // Without a standing the division is not kept, so a token without a standing always opens with
    // division 0.
    EXPECT_EQ(opened.division, c.secrets.rank == RANK_NONE ? 0 : c.secrets.division) << c.what;
  }
}

TEST(ConnectToken, EveryBoundByteIsChecked) {
  ConnectToken made;
  ASSERT_TRUE(token_make(&made, secrets_named("Ada", 5, 1), 77, 1'900'000'000, TOKEN_ID.data(), TOKEN_KEY.data(),
                         TOKEN_NONCE.data()));
  uint8_t stored[TOKEN_MAX_BYTES];
  const size_t n = token_write(made, stored, sizeof stored);
  // value, expiry, id: 1..28; nonce: 93..104; sealed part and tag: 107 to the end.
  std::vector<size_t> bound;
  for (size_t i = 1; i < 29; ++i) bound.push_back(i);
  for (size_t i = 93; i < 105; ++i) bound.push_back(i);
  for (size_t i = 107; i < n; ++i) bound.push_back(i);
  for (const size_t i : bound) {
    // Both the lowest and the highest bit of each bound byte are tried.
    for (const uint8_t flip : {0x01, 0x80}) {
      uint8_t changed[TOKEN_MAX_BYTES];
      std::memcpy(changed, stored, n);
      changed[i] ^= flip;
      ConnectToken read;
      ASSERT_TRUE(token_read(changed, n, &read)) << i;
      TokenSecrets opened;
      // Sentinel: a failed open must not write into `opened`.
      opened.user_id = 99;
      EXPECT_FALSE(open_token(read, &opened)) << "byte " << i;
      EXPECT_EQ(opened.user_id, 99u) << "a failed open leaves the secrets alone";
    }
  }
  // The public copies of the keys are not bound: the server takes them from the private part.
  uint8_t changed[TOKEN_MAX_BYTES];
  std::memcpy(changed, stored, n);
  // Byte 40 lies among the public key copies (29..92). The token still opens, and the key comes
  // from the sealed part, not from the flipped copy.
  changed[40] ^= 1;
  ConnectToken read;
  ASSERT_TRUE(token_read(changed, n, &read));
  TokenSecrets opened;
  ASSERT_TRUE(open_token(read, &opened));
  EXPECT_EQ(opened.client_key, made.client_key);
  // Another token key.
  auto other = TOKEN_KEY;
  // A single flipped bit in the token key must make opening fail.
  other[0] ^= 1;
  EXPECT_FALSE(token_open(made.value, made.expiry, made.token_id.data(), made.token_nonce.data(), made.sealed.data(),
                          made.sealed_length, made.tag.data(), other.data(), &opened));
}

TEST(ConnectToken, SizesAndStanding) {
  struct Case {
    const char* what;
    size_t name_length;
    uint8_t rank, division;
    bool made;
    size_t sealed_length;
  };
  // Expected sealed sizes are 8+1+name+64, plus 2 with a standing: a 25-byte name with a standing
  // gives 100. As the cases show, rank 8 allows only division 0, ranks 0 to 7 need a division from
  // 1 to 3, rank 9 is refused, and without a standing any division is ignored.
  const Case cases[] = {
      {"no name", 0, RANK_NONE, 0, true, 73},
      {"no name, standing", 0, 0, 1, true, 75},
      {"25 bytes", 25, RANK_NONE, 0, true, 98},
      {"25 bytes, standing", 25, 7, 3, true, 100},
      {"26 bytes", 26, RANK_NONE, 0, false, 0},
      {"rank 8 division 0", 3, 8, 0, true, 78},
      {"rank 8 division 1", 3, 8, 1, false, 0},
      {"rank 3 division 0", 3, 3, 0, false, 0},
      {"division 4", 3, 2, 4, false, 0},
      {"rank 9", 3, 9, 1, false, 0},
      {"no standing ignores the division", 3, RANK_NONE, 9, true, 76},
  };
  for (const Case& c : cases) {
    TokenSecrets s = secrets_named("");
    // Clearing the whole field first leaves exactly `name_length` bytes of name.
    std::memset(s.name, 0, sizeof s.name);
    std::memset(s.name, 'n', c.name_length);  // 26 bytes leave no terminator
    s.rank = c.rank;
    s.division = c.division;
    ConnectToken t;
    EXPECT_EQ(token_make(&t, s, 0, 0, TOKEN_ID.data(), TOKEN_KEY.data(), TOKEN_NONCE.data()), c.made) << c.what;
    if (c.made) {
      EXPECT_EQ(t.sealed_length, c.sealed_length) << c.what;
    }
  }
  // The largest token is the largest text the service sends.
  TokenSecrets s = secrets_named("abcdefghijklmnopqrstuvwxy", 1, 1);
  ConnectToken t;
  ASSERT_TRUE(token_make(&t, s, 0, 0, TOKEN_ID.data(), TOKEN_KEY.data(), TOKEN_NONCE.data()));
  uint8_t stored[TOKEN_MAX_BYTES];
  EXPECT_EQ(token_write(t, stored, sizeof stored), 223u);
  EXPECT_EQ(base64url_encode(stored, 223).size(), 298u);
  // One byte short of room and nothing is written: `token_write` returns 0.
  EXPECT_EQ(token_write(t, stored, 222), 0u);
}

TEST(ConnectToken, StoredFormIsStrict) {
  ConnectToken t;
  // A zeroed header one byte longer than the fixed part: byte 0 is the version, and bytes 105..106
  // carry the little-endian sealed length.
  std::vector<uint8_t> bytes(TOKEN_FIXED_BYTES + 1, 0);
  bytes[0] = 1;
  struct Case {
    const char* what;
    size_t length;
    uint8_t version;
    uint16_t sealed_length;
    bool ok;
  };
  // The length given must equal 123 plus the stated sealed length: trailing bytes, short input and
  // version 2 are refused.
  const Case cases[] = {
      {"122 bytes", 122, 1, 0, false},        {"123 bytes, nothing sealed", 123, 1, 0, true},
      {"124 bytes, nothing sealed", 124, 1, 0, false}, {"version 2", 123, 2, 0, false},
      {"one sealed byte", 124, 1, 1, true},    {"sealed length 101", 124, 1, 101, false},
  };
  for (const Case& c : cases) {
    bytes[0] = c.version;
    bytes[105] = static_cast<uint8_t>(c.sealed_length);
    bytes[106] = static_cast<uint8_t>(c.sealed_length >> 8);
    t.value = 5;
    EXPECT_EQ(token_read(bytes.data(), c.length, &t), c.ok) << c.what;
    // `value` is set to 5 before each read and found 0 afterwards, whether or not the read
    // succeeds.
    EXPECT_EQ(t.value, 0u) << c.what << ": the token is cleared first";
  }
  EXPECT_FALSE(token_read(nullptr, 123, &t));
  t = ConnectToken{};
  // `token_write` refuses a sealed length of 101 even with room to spare.
  t.sealed_length = 101;
  uint8_t out[TOKEN_MAX_BYTES + 10];
  EXPECT_EQ(token_write(t, out, sizeof out), 0u);
}

TEST(ConnectToken, PrivatePartIsChecked) {
  struct Case {
    const char* what;
    std::vector<uint8_t> plain;
    bool ok;
  };
  // Bytes below 0x20 and 0x7F in the name fail; 0xC3 0xA9 passes. The stated length must match the
  // name, names of 26 bytes fail, and standing is either absent or two valid bytes.
  const Case cases[] = {
      {"plain name", private_part("Bob", 3), true},
      {"UTF-8 byte in the name", private_part("B\xC3\xA9", 3), true},
      {"unit separator in the name", private_part("B\x1F", 2), false},
      {"DEL in the name", private_part("B\x7F", 2), false},
      {"name longer than it says", private_part("Bobby", 3), false},
      {"name of 26", private_part(std::string(26, 'x'), 26), false},
      {"one standing byte", private_part("Bob", 3, {8}), false},
      {"standing 8/1", private_part("Bob", 3, {8, 1}), false},
      {"standing 4/3", private_part("Bob", 3, {4, 3}), true},
      {"eight bytes only", std::vector<uint8_t>(8, 0), false},
  };
  for (const Case& c : cases) {
    const ConnectToken t = token_sealing(c.plain);
    TokenSecrets opened;
    EXPECT_EQ(open_token(t, &opened), c.ok) << c.what;
  }
  const ConnectToken t = token_sealing(private_part("Bob", 3));
  TokenSecrets opened;
  // A sealed length of 101 passed straight to `token_open` fails even with the right key and tag.
  EXPECT_FALSE(token_open(t.value, t.expiry, t.token_id.data(), t.token_nonce.data(), t.sealed.data(), 101,
                          t.tag.data(), TOKEN_KEY.data(), &opened));
}

TEST(ConnectToken, Base64url) {
  struct Case {
    const char* text;
    size_t size;
    bool ok;
    std::vector<uint8_t> bytes;
  };
  // Unpadded text over the `-` and `_` alphabet only. A leftover of one character fails, as does
  // any unused low bit set in the last character; `=`, `+`, `/` and blanks are refused, and so is
  // output larger than `size`. After a failure `written` is 0.
  const Case cases[] = {
      {"", 8, true, {}},
      {"AQID", 8, true, {1, 2, 3}},
      {"-_-_", 8, true, {0xFB, 0xFF, 0xBF}},
      {"AQI", 8, true, {1, 2}},
      {"AQJ", 8, false, {}},  // low 2 bits of the last value set
      {"AQ", 8, true, {1}},
      {"AR", 8, false, {}},  // low 4 bits set
      {"A", 8, false, {}},
      {"AAB", 8, false, {}},
      {"AA==", 8, false, {}},
      {"AA", 0, false, {}},
      {"AQID=", 8, false, {}},
      {"AQ==", 8, false, {}},
      {"AQ+D", 8, false, {}},
      {"AQ/D", 8, false, {}},
      {"AQ D", 8, false, {}},
      {"AQIDBA", 8, true, {1, 2, 3, 4}},
      {"AQID", 2, false, {}},
      {"AQID", 3, true, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    uint8_t buf[8] = {};
    size_t written = 99;
    EXPECT_EQ(base64url_decode(c.text, buf, c.size, &written), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(buf, buf + written), c.bytes) << c.text;
    } else {
      EXPECT_EQ(written, 0u) << c.text;
    }
  }
  // Every byte value survives a round trip.
  std::vector<uint8_t> all(256);
  // All 256 byte values, 0 to 255, through encode and decode.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> back(256);
  size_t written = 0;
  ASSERT_TRUE(base64url_decode(base64url_encode(all.data(), all.size()), back.data(), back.size(), &written));
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace qm::connect_token_test
