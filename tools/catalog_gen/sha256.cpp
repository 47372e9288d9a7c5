/*
 * Hashes the bytes with libsodium's SHA-256 and keeps only the first 8 of the 32 digest bytes.
 */
#include "tools/catalog_gen/sha256.h"

#include <sodium.h>

#include <cstdint>

namespace qm {

std::string sha256_label_id(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string out;
  // Each byte gives two lower-case digits, high nibble first, so the id is always 16 characters
  // long.
  for (size_t i = 0; i < 8; ++i) {
    out += DIGITS[digest[i] >> 4];
    out += DIGITS[digest[i] & 15];
  }
  return out;
}

}  // namespace qm
