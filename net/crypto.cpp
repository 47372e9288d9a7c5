/*
 * Wraps libsodium's IETF ChaCha20-Poly1305, Ed25519, SHA-512 and SHA-256 behind fixed-size caller
 * buffers. The static_asserts tie the header's sizes and the Sha512 storage to the library's. Each
 * entry point that needs the library ready calls crypto_ready first. Zero-length inputs are
 * pointed at a one-byte constant, so the library never gets a null pointer for them.
 */
#include "net/crypto.h"

#include <sodium.h>

#include <cstring>

namespace qm {

// Sha512 is a byte array the library's state is cast onto, so its size and alignment must match or
// the build stops here.
static_assert(sizeof(Sha512::state) == sizeof(crypto_hash_sha512_state));
static_assert(alignof(Sha512) >= alignof(crypto_hash_sha512_state));
static_assert(crypto_aead_chacha20poly1305_IETF_KEYBYTES == KEY_BYTES);
static_assert(crypto_aead_chacha20poly1305_IETF_NPUBBYTES == NONCE_BYTES);
static_assert(crypto_aead_chacha20poly1305_IETF_ABYTES == TAG_BYTES);
static_assert(crypto_sign_SEEDBYTES == ED25519_SEED_BYTES);
static_assert(crypto_sign_PUBLICKEYBYTES == ED25519_PUBLIC_BYTES);
static_assert(crypto_sign_BYTES == ED25519_SIGNATURE_BYTES);
static_assert(crypto_hash_sha512_BYTES == SHA512_BYTES);
static_assert(crypto_hash_sha256_BYTES == SHA256_BYTES);

namespace {

// The library picks its fastest routines once; the call is idempotent and
// thread-safe, and a function-local constant keeps it to one call per run.
void crypto_ready() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

std::string hex_of(const uint8_t* bytes, size_t length) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (size_t i = 0; i < length; ++i) {
    // High nibble first, so the byte 0xA5 becomes "a5".
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 15];
  }
  return out;
}

crypto_hash_sha512_state* sha_state(Sha512& context) {
  // This cast holds only because of the size and alignment asserts above.
  return reinterpret_cast<crypto_hash_sha512_state*>(context.state);
}

const uint8_t EMPTY[1] = {0};

}  // namespace

void aead_seal(uint8_t* cipher, uint8_t* tag, const uint8_t* key, const uint8_t* nonce, const uint8_t* ad,
               size_t ad_length, const uint8_t* plain, size_t length) {
  crypto_ready();
  unsigned long long tag_length = 0;
  uint8_t scratch[1];
  // A zero-length seal still writes the tag, which then authenticates the associated data alone;
  // scratch gives the library a real pointer for the empty ciphertext.
  crypto_aead_chacha20poly1305_ietf_encrypt_detached(length != 0 ? cipher : scratch, tag, &tag_length,
                                                     length != 0 ? plain : EMPTY, length,
                                                     ad_length != 0 ? ad : nullptr, ad_length, nullptr, nonce, key);
}

bool aead_open(uint8_t* plain, const uint8_t* tag, const uint8_t* key, const uint8_t* nonce, const uint8_t* ad,
               size_t ad_length, const uint8_t* cipher, size_t length) {
  crypto_ready();
  uint8_t scratch[1];
  const bool ok = crypto_aead_chacha20poly1305_ietf_decrypt_detached(
                      length != 0 ? plain : scratch, nullptr, length != 0 ? cipher : EMPTY, length, tag,
                      ad_length != 0 ? ad : nullptr, ad_length, nonce, key) == 0;
  // The output is zeroed on a bad tag, so no unauthenticated bytes are left for the caller.
  if (!ok && length != 0) sodium_memzero(plain, length);
  return ok;
}

void secret_wipe(void* bytes, size_t length) {
  if (bytes != nullptr && length != 0) sodium_memzero(bytes, length);
}

void nonce_from_sequence(uint64_t sequence, uint8_t* out) {
  std::memset(out, 0, 4);
  // Sequence 258 gives four zero bytes, then 02 01, then six zero bytes.
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<uint8_t>(sequence >> (8 * i));
}

void nonce_from_random(const uint8_t* random8, uint8_t* out) {
  std::memset(out, 0xFF, 4);
  std::memcpy(out + 4, random8, 8);
}

bool ed25519_verify(const uint8_t* signature, const uint8_t* public_key, const uint8_t* message, size_t length) {
  crypto_ready();
  // A null message with a nonzero length is treated as empty rather than read.
  if (message == nullptr) length = 0;
  return crypto_sign_verify_detached(signature, length != 0 ? message : EMPTY, length, public_key) == 0;
}

void ed25519_public_key(const uint8_t* seed, uint8_t* public_out) {
  crypto_ready();
  // The seed is copied locally. The expanded secret key and the copy are wiped before returning,
  // so only the public key leaves.
  uint8_t seed_copy[crypto_sign_SEEDBYTES];
  uint8_t secret[crypto_sign_SECRETKEYBYTES];
  std::memcpy(seed_copy, seed, sizeof seed_copy);
  crypto_sign_seed_keypair(public_out, secret, seed_copy);
  secret_wipe(secret, sizeof secret);
  secret_wipe(seed_copy, sizeof seed_copy);
}

void ed25519_sign(const uint8_t* seed, const uint8_t* message, size_t length, uint8_t* signature_out) {
  crypto_ready();
  if (message == nullptr) length = 0;
  uint8_t seed_copy[crypto_sign_SEEDBYTES];
  uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
  uint8_t secret[crypto_sign_SECRETKEYBYTES];
  std::memcpy(seed_copy, seed, sizeof seed_copy);
  // The key pair is rebuilt from the seed on every call. Only the signature leaves, and both local
  // secrets are wiped.
  crypto_sign_seed_keypair(public_key, secret, seed_copy);
  crypto_sign_detached(signature_out, nullptr, length != 0 ? message : EMPTY, length, secret);
  secret_wipe(secret, sizeof secret);
  secret_wipe(seed_copy, sizeof seed_copy);
}

void sha512(const uint8_t* bytes, size_t length, uint8_t* out) {
  crypto_ready();
  if (bytes == nullptr) length = 0;
  crypto_hash_sha512(out, length != 0 ? bytes : EMPTY, length);
}

void sha512_start(Sha512& context) {
  crypto_ready();
  // sha512_start must come before any sha512_add or sha512_finish on a context, since only it
  // initialises the state and calls crypto_ready.
  crypto_hash_sha512_init(sha_state(context));
}

void sha512_add(Sha512& context, const uint8_t* bytes, size_t length) {
  // Null or empty chunks leave the hash as it was, which is the same as hashing nothing.
  if (bytes == nullptr || length == 0) return;
  crypto_hash_sha512_update(sha_state(context), bytes, length);
}

void sha512_finish(Sha512& context, uint8_t* out) { crypto_hash_sha512_final(sha_state(context), out); }

std::string sha512_hex(const uint8_t* digest) { return hex_of(digest, SHA512_BYTES); }

void sha256(const uint8_t* bytes, size_t length, uint8_t* out) {
  crypto_ready();
  if (bytes == nullptr) length = 0;
  // Empty and null input are handled as in sha512.
  crypto_hash_sha256(out, length != 0 ? bytes : EMPTY, length);
}

std::string sha256_hex(const uint8_t* digest) { return hex_of(digest, SHA256_BYTES); }

}  // namespace qm
