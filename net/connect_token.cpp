/*
 * Converts connect tokens between their fixed little-endian stored form, a ConnectToken and
 * base64url text, and seals or opens the token's private part with the AEAD from net/crypto.
 * token_make lays the secrets out as user id, name length, name, both keys and an optional rank
 * and division pair, then seals them with associated data built from the public value, expiry and
 * token id. token_open rebuilds that associated data, so a change to any of those public fields
 * makes the tag fail, and only then checks the layout. token_read and token_write only move bytes.
 */
#include "net/connect_token.h"

#include <sodium.h>

#include <cstring>

#include "net/crypto.h"

namespace qm {

namespace {

constexpr uint8_t TOKEN_VERSION = 1;
constexpr char TOKEN_CONTEXT[] = "QMAR-TOKEN-1";
constexpr size_t CONTEXT_BYTES = sizeof TOKEN_CONTEXT - 1;
// The associated data is the 12 context bytes, the 4-byte value, the 8-byte expiry and the 16-byte
// id, 40 bytes in all, filled by token_ad in that order.
constexpr size_t AD_BYTES = CONTEXT_BYTES + 4 + 8 + TOKEN_ID_BYTES;
// user id, name length, two keys; two more bytes with a standing.
constexpr size_t PLAIN_BASE = 8 + 1 + 32 + 32;

void put_le(uint8_t* out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_le(const uint8_t* in, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return v;
}

// Rank 3 with division 2 passes; rank 8 with division 1 and rank 3 with division 0 fail. RANK_NONE
// fails as well, so callers test for it before calling this.
bool token_standing_valid(uint8_t rank, uint8_t division) {
  if (rank > 8 || division > 3) return false;
  return rank == 8 ? division == 0 : division != 0;
}

// The private part is bound to the public value, expiry and id through this.
void token_ad(uint32_t value, uint64_t expiry, const uint8_t* token_id, uint8_t* out) {
  std::memcpy(out, TOKEN_CONTEXT, CONTEXT_BYTES);
  put_le(out + CONTEXT_BYTES, value, 4);
  put_le(out + CONTEXT_BYTES + 4, expiry, 8);
  std::memcpy(out + CONTEXT_BYTES + 12, token_id, TOKEN_ID_BYTES);
}

bool name_byte_printable(uint8_t c) { return c >= 32 && c != 127; }

}  // namespace

// The offsets are: version 0, value 1, expiry 5, id 13, client key 29, server key 61, nonce 93,
// sealed length 105, sealed bytes 107, then the 16-byte tag, which gives 107 + 16 = 123 fixed
// bytes. On any failure *out stays the cleared token.
bool token_read(const uint8_t* bytes, size_t length, ConnectToken* out) {
  *out = ConnectToken{};
  if (bytes == nullptr || length < TOKEN_FIXED_BYTES || bytes[0] != TOKEN_VERSION) return false;
  const size_t sealed_length = static_cast<size_t>(get_le(bytes + 105, 2));
  // The length must match exactly, so a 100-byte sealed part needs 223 bytes in all. A trailing
  // extra byte is refused just as a short read is.
  if (sealed_length > TOKEN_SEALED_MAX || length != TOKEN_FIXED_BYTES + sealed_length) return false;
  out->value = static_cast<uint32_t>(get_le(bytes + 1, 4));
  out->expiry = get_le(bytes + 5, 8);
  std::memcpy(out->token_id.data(), bytes + 13, TOKEN_ID_BYTES);
  std::memcpy(out->client_key.data(), bytes + 29, 32);
  std::memcpy(out->server_key.data(), bytes + 61, 32);
  std::memcpy(out->token_nonce.data(), bytes + 93, 12);
  out->sealed_length = static_cast<uint16_t>(sealed_length);
  std::memcpy(out->sealed.data(), bytes + 107, sealed_length);
  std::memcpy(out->tag.data(), bytes + 107 + sealed_length, 16);
  return true;
}

size_t token_write(const ConnectToken& token, uint8_t* buffer, size_t size) {
  const size_t n = token.sealed_length;
  if (n > TOKEN_SEALED_MAX || buffer == nullptr || size < TOKEN_FIXED_BYTES + n) return 0;
  buffer[0] = TOKEN_VERSION;
  put_le(buffer + 1, token.value, 4);
  put_le(buffer + 5, token.expiry, 8);
  std::memcpy(buffer + 13, token.token_id.data(), TOKEN_ID_BYTES);
  std::memcpy(buffer + 29, token.client_key.data(), 32);
  std::memcpy(buffer + 61, token.server_key.data(), 32);
  std::memcpy(buffer + 93, token.token_nonce.data(), 12);
  put_le(buffer + 105, n, 2);
  std::memcpy(buffer + 107, token.sealed.data(), n);
  std::memcpy(buffer + 107 + n, token.tag.data(), 16);
  return TOKEN_FIXED_BYTES + n;
}

bool token_make(ConnectToken* out, const TokenSecrets& secrets, uint32_t value, uint64_t expiry,
                const uint8_t* token_id, const uint8_t* token_key, const uint8_t* token_nonce) {
  // strnlen stops at the array's 26 bytes, so a name with no terminator counts as 26 and the next
  // check refuses it.
  const size_t name_length = strnlen(secrets.name, sizeof secrets.name);
  if (name_length > TOKEN_NAME_MAX) return false;
  // Without a standing the private part is two bytes shorter, and token_open tells the two forms
  // apart by length alone.
  const bool standing = secrets.rank != RANK_NONE;
  if (standing && !token_standing_valid(secrets.rank, secrets.division)) return false;

  // At most 73 + 25 + 2 = 100 bytes, the same as TOKEN_SEALED_MAX, so any private part built here
  // fits the sealed array.
  uint8_t plain[PLAIN_BASE + TOKEN_NAME_MAX + 2];
  put_le(plain, secrets.user_id, 8);
  plain[8] = static_cast<uint8_t>(name_length);
  std::memcpy(plain + 9, secrets.name, name_length);
  std::memcpy(plain + 9 + name_length, secrets.client_key.data(), 32);
  std::memcpy(plain + 41 + name_length, secrets.server_key.data(), 32);
  size_t length = PLAIN_BASE + name_length;
  if (standing) {
    plain[length++] = secrets.rank;
    plain[length++] = secrets.division;
  }

  *out = ConnectToken{};
  out->value = value;
  out->expiry = expiry;
  std::memcpy(out->token_id.data(), token_id, TOKEN_ID_BYTES);
  out->client_key = secrets.client_key;
  out->server_key = secrets.server_key;
  std::memcpy(out->token_nonce.data(), token_nonce, 12);
  uint8_t ad[AD_BYTES];
  token_ad(value, expiry, token_id, ad);
  // The ciphertext has the plaintext's length, so sealed_length is 73 + name length, plus 2 with a
  // standing.
  aead_seal(out->sealed.data(), out->tag.data(), token_key, token_nonce, ad, sizeof ad, plain, length);
  out->sealed_length = static_cast<uint16_t>(length);
  secret_wipe(plain, sizeof plain);
  return true;
}

bool token_open(uint32_t value, uint64_t expiry, const uint8_t* token_id, const uint8_t* token_nonce,
                const uint8_t* sealed, size_t sealed_length, const uint8_t* tag, const uint8_t* token_key,
                TokenSecrets* out) {
  if (sealed_length > TOKEN_SEALED_MAX) return false;
  uint8_t ad[AD_BYTES];
  token_ad(value, expiry, token_id, ad);
  uint8_t plain[TOKEN_SEALED_MAX];
  bool ok = aead_open(plain, tag, token_key, token_nonce, ad, sizeof ad, sealed, sealed_length);
  // plain[8] is read only after the tag checked out and the opened part reaches byte 8. Otherwise
  // the name length is taken as 0 and the test below refuses the part.
  const size_t name_length = ok && sealed_length > 8 ? plain[8] : 0;
  // The length must match the name byte exactly: with a 5-byte name only 78 (no standing) or 80
  // (standing) pass.
  ok = ok && sealed_length > 8 && name_length <= TOKEN_NAME_MAX &&
       (sealed_length == PLAIN_BASE + name_length || sealed_length == PLAIN_BASE + name_length + 2);
  // Each name byte must be 32 or above and not 127.
  for (size_t i = 0; ok && i < name_length; ++i) ok = name_byte_printable(plain[9 + i]);
  TokenSecrets secrets;
  if (ok) {
    secrets.user_id = get_le(plain, 8);
    std::memcpy(secrets.name, plain + 9, name_length);
    secrets.name[name_length] = '\0';
    std::memcpy(secrets.client_key.data(), plain + 9 + name_length, 32);
    std::memcpy(secrets.server_key.data(), plain + 41 + name_length, 32);
    if (sealed_length == PLAIN_BASE + name_length + 2) {
      secrets.rank = plain[PLAIN_BASE + name_length];
      secrets.division = plain[PLAIN_BASE + name_length + 1];
      ok = token_standing_valid(secrets.rank, secrets.division);
    }
  }
  if (ok) *out = secrets;
  // Both copies are wiped whether or not the open succeeded.
  secret_wipe(&secrets, sizeof secrets);
  secret_wipe(plain, sizeof plain);
  return ok;
}

bool base64url_decode(std::string_view text, uint8_t* buffer, size_t size, size_t* written) {
  *written = 0;
  // Without an end pointer the decoder refuses anything after the last
  // character it takes, the padding '=' included; it also refuses an end that
  // leaves 6 bits, or non-zero bits, over, and a buffer too short.
  uint8_t empty = 0;
  size_t n = 0;
  // A null buffer is replaced by a one-byte dummy with room 0, so only text that decodes to no
  // bytes succeeds.
  if (sodium_base642bin(buffer != nullptr ? buffer : &empty, buffer != nullptr ? size : 0, text.data(), text.size(),
                        nullptr, &n, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return false;
  }
  *written = n;
  return true;
}

std::string base64url_encode(const uint8_t* bytes, size_t length) {
  constexpr int VARIANT = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The size includes room for the terminating NUL the encoder writes, and the resize drops it; 3
  // input bytes come back as 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(length, VARIANT), '\0');
  const uint8_t empty = 0;
  sodium_bin2base64(out.data(), out.size(), length != 0 ? bytes : &empty, length, VARIANT);
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace qm
