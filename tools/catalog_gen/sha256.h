// SHA-256 for the catalogue generator: the label ids are the first 8 bytes of
// the digest of each English key. Only the build tool hashes; the game reads
// the finished ids from the table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

std::array<uint8_t, 32> sha256(std::string_view bytes);

// The first 8 digest bytes as 16 lower-case hexadecimal digits.
std::string sha256_label_id(std::string_view bytes);

// Hashes the standard test messages and compares them with their published
// digests; the generator refuses to run with a hash that fails them.
bool sha256_self_test(std::string* err);

}  // namespace qm
