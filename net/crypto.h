// The few cryptographic primitives the game uses, over caller buffers: the
// IETF ChaCha20-Poly1305 sealing of packets and connect tokens, the two nonce
// forms of the protocol, wiping of secrets, Ed25519 signatures and SHA-512.
// This is the only file that talks to the crypto library.
//
//   uint8_t nonce[NONCE_BYTES];
//   nonce_from_sequence(seq, nonce);
//   aead_seal(packet + head, tag, key, nonce, packet, head, payload, length);
//   if (!aead_open(plain, tag, key, nonce, packet, head, packet + head, length)) drop();
//
// Sizes: keys 32 bytes, nonces 12, tags 16, Ed25519 seeds and public keys 32,
// signatures 64, SHA-512 digests 64, SHA-256 digests 32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

constexpr size_t KEY_BYTES = 32;
constexpr size_t NONCE_BYTES = 12;
constexpr size_t TAG_BYTES = 16;
constexpr size_t ED25519_SEED_BYTES = 32;
constexpr size_t ED25519_PUBLIC_BYTES = 32;
constexpr size_t ED25519_SIGNATURE_BYTES = 64;
constexpr size_t SHA512_BYTES = 64;
constexpr size_t SHA256_BYTES = 32;

// A SHA-512 hash in progress. The bytes are the library's state, aligned for it.
struct Sha512 {
  alignas(16) uint8_t state[208];
};

// Encrypts length bytes with associated data: the ciphertext has the same
// length, the tag authenticates both. Every call is a single message under
// (key, nonce). cipher and plain may be the same buffer.
void aead_seal(uint8_t* cipher, uint8_t* tag, const uint8_t* key, const uint8_t* nonce, const uint8_t* ad,
               size_t ad_length, const uint8_t* plain, size_t length);

// True when the tag is authentic; then plain holds the decrypted bytes. On
// failure plain is left all zero. plain and cipher may be the same buffer.
bool aead_open(uint8_t* plain, const uint8_t* tag, const uint8_t* key, const uint8_t* nonce, const uint8_t* ad,
               size_t ad_length, const uint8_t* cipher, size_t length);

// Zeroes in a way the compiler keeps.
void secret_wipe(void* bytes, size_t length);

// Sealed data and disconnects: 4 zero bytes, then the sequence little-endian.
void nonce_from_sequence(uint64_t sequence, uint8_t* out);
// Handshake packets: 4 bytes 0xFF, then the 8 given bytes. The first four
// bytes keep the two forms apart.
void nonce_from_random(const uint8_t* random8, uint8_t* out);

// A null message counts as empty.
bool ed25519_verify(const uint8_t* signature, const uint8_t* public_key, const uint8_t* message, size_t length);
void ed25519_public_key(const uint8_t* seed, uint8_t* public_out);
void ed25519_sign(const uint8_t* seed, const uint8_t* message, size_t length, uint8_t* signature_out);

// A null pointer counts as empty.
void sha512(const uint8_t* bytes, size_t length, uint8_t* out);
void sha512_start(Sha512& context);
void sha512_add(Sha512& context, const uint8_t* bytes, size_t length);
void sha512_finish(Sha512& context, uint8_t* out);
// 128 lower-case hex digits, high nibble first.
std::string sha512_hex(const uint8_t* digest);

// Only the release maker's download entry uses it; the game keeps to SHA-512.
void sha256(const uint8_t* bytes, size_t length, uint8_t* out);
// 64 lower-case hex digits.
std::string sha256_hex(const uint8_t* digest);

}  // namespace qm
