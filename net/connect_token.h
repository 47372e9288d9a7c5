// Connect tokens: what a client needs to join a dedicated server.
//
// The online service hands out a token as base64url text. The client decodes
// and reads it, copies its public fields into the connect request and keeps
// the two session keys; the private part is sealed under a token key only the
// server holds, which opens it to learn who connects and get the same keys.
// A test server on this machine makes its own tokens with token_make.
//
//   uint8_t bytes[TOKEN_MAX_BYTES];
//   size_t n = 0;
//   ConnectToken token;
//   if (!base64url_decode(text, bytes, sizeof bytes, &n) || !token_read(bytes, n, &token)) refuse();
//   ...
//   secret_wipe(&token, sizeof token);
//
// Nothing here reports why it failed: the callers word it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

constexpr size_t TOKEN_ID_BYTES = 16;
constexpr size_t TOKEN_SEALED_MAX = 100;
constexpr size_t TOKEN_FIXED_BYTES = 123;  // the stored form without the sealed part
constexpr size_t TOKEN_MAX_BYTES = TOKEN_FIXED_BYTES + TOKEN_SEALED_MAX;
constexpr size_t TOKEN_NAME_MAX = 25;
constexpr uint8_t RANK_NONE = 255;

// Secret: owners wipe it after use.
struct ConnectToken {
  uint32_t value = 0;   // the issuer's; 0 for the game's own tokens
  uint64_t expiry = 0;  // Unix seconds; the client never looks at it
  std::array<uint8_t, TOKEN_ID_BYTES> token_id{};
  std::array<uint8_t, 32> client_key{};  // seals what the client sends
  std::array<uint8_t, 32> server_key{};  // seals what the server sends
  std::array<uint8_t, 12> token_nonce{};
  uint16_t sealed_length = 0;  // 0..100
  std::array<uint8_t, TOKEN_SEALED_MAX> sealed{};
  std::array<uint8_t, 16> tag{};
};

// The private part in the clear.
struct TokenSecrets {
  uint64_t user_id = 0;  // 0 for the game's own tokens
  char name[TOKEN_NAME_MAX + 1] = {};
  std::array<uint8_t, 32> client_key{};
  std::array<uint8_t, 32> server_key{};
  // 0..8 or RANK_NONE; division 1..3 below rank 8, 0 exactly at rank 8.
  uint8_t rank = RANK_NONE;
  uint8_t division = 0;
};

// Reads the stored form: version 1, sealed part at most 100 bytes, and
// exactly 123 + that many bytes. *out is cleared first.
bool token_read(const uint8_t* bytes, size_t length, ConnectToken* out);

// The stored form; its length, or 0 when the sealed part is too long or the
// buffer too small.
size_t token_write(const ConnectToken& token, uint8_t* buffer, size_t size);

// Seals the secrets into a new token. False for a name longer than 25 bytes
// or a standing that breaks the rank and division rule.
bool token_make(ConnectToken* out, const TokenSecrets& secrets, uint32_t value, uint64_t expiry,
                const uint8_t* token_id, const uint8_t* token_key, const uint8_t* token_nonce);

// The server side: opens a private part under the token key and checks it.
bool token_open(uint32_t value, uint64_t expiry, const uint8_t* token_id, const uint8_t* token_nonce,
                const uint8_t* sealed, size_t sealed_length, const uint8_t* tag, const uint8_t* token_key,
                TokenSecrets* out);

// The URL-safe base64 alphabet without padding. False on any other character
// (the padding '=' included), a full buffer, or an end that leaves 6 bits or
// more, or non-zero bits, over.
bool base64url_decode(std::string_view text, uint8_t* buffer, size_t size, size_t* written);

// The same alphabet, unpadded. The game only decodes; the release maker and
// the test services, which sign and issue, encode.
std::string base64url_encode(const uint8_t* bytes, size_t length);

}  // namespace qm
