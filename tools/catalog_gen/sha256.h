// The catalogue's label ids: the first 8 bytes of the SHA-256 digest of each
// English key (libsodium's hash). Only the build tool hashes; the game reads
// the finished ids from the table.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The first 8 digest bytes as 16 lower-case hexadecimal digits.
std::string sha256_label_id(std::string_view bytes);

}  // namespace qm
