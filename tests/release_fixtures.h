// The test release key and signed manifests, shared by the release tests, the
// fuzz targets and the benchmarks. The seed is test code's alone: a manifest
// it signs must never pass under the game's own key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/crypto.h"
#include "online/release.h"
#include "tests/net_fixtures.h"

namespace qm::test {

inline std::array<uint8_t, 32> release_test_seed() { return counting_bytes<32>(0x51); }

inline std::array<uint8_t, 32> release_test_key() {
  const std::array<uint8_t, 32> seed = release_test_seed();
  std::array<uint8_t, 32> key{};
  ed25519_public_key(seed.data(), key.data());
  return key;
}

// "latest.json" around body, signed with the test seed.
inline std::string release_test_signed(std::string_view body) {
  const std::array<uint8_t, 32> seed = release_test_seed();
  uint8_t signature[ED25519_SIGNATURE_BYTES];
  ed25519_sign(seed.data(), reinterpret_cast<const uint8_t*>(body.data()), body.size(), signature);
  return "{\"body\":\"" + base64url_encode(reinterpret_cast<const uint8_t*>(body.data()), body.size()) +
         "\",\"signature\":\"" + base64url_encode(signature, sizeof signature) + "\"}";
}

inline std::string sha512_hex_of(std::string_view text) {
  uint8_t digest[SHA512_BYTES];
  sha512(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  return sha512_hex(digest);
}

// A file list of count entries "data/file<i>.bin", written as the release
// maker writes one.
inline std::string release_test_list(size_t count) {
  std::string text = "{\"files\":[";
  const std::string hash = sha512_hex_of("x");
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ",";
    text += "{\"path\":\"data/file" + std::to_string(i) + ".bin\",\"size\":" + std::to_string(i * 7) +
            ",\"sha512\":\"" + hash + "\",\"exec\":" + (i % 5 == 0 ? "true" : "false") + "}";
  }
  return text + "]}";
}

// Paths any part of which the updater names its own, in the install or in
// the backup that mirrors it, each as a file and as a folder on a path's
// way; and paths that merely look like them. refused: the first part of the
// path (from its start) that a release may not hold, as a walk of a folder
// meets it; null where the path is a release's to hold.
struct ReservedPath {
  const char* path;
  const char* refused;
};

inline const std::vector<ReservedPath>& release_reserved_paths() {
  static const std::vector<ReservedPath> paths = {
      // A put's temporary beside its file, in the install and in the backup.
      {"data.txt.part", "data.txt.part"},
      {"data.txt.part/notes.txt", "data.txt.part"},
      {"maps/a.map.part", "maps/a.map.part"},
      {"maps/a.map.part/x", "maps/a.map.part"},
      {".part", ".part"},
      {".part/x", ".part"},
      // The backup beside the files.
      {".update_backup", ".update_backup"},
      {".update_backup/journal.txt", ".update_backup"},
      {"maps/.update_backup", "maps/.update_backup"},
      {"maps/.update_backup/x", "maps/.update_backup"},
      // The check that the player may write in the install.
      {".quellmar_write_check", ".quellmar_write_check"},
      {".quellmar_write_check/x", ".quellmar_write_check"},
      {".quellmar_write_check.AbCdEf", ".quellmar_write_check.AbCdEf"},
      {".quellmar_write_check.AbCdEf/x", ".quellmar_write_check.AbCdEf"},
      {"maps/.quellmar_write_check", "maps/.quellmar_write_check"},
      // The journal at the top of the backup.
      {"journal.txt", "journal.txt"},
      {"journal.txt/x", "journal.txt"},
      {"journal.unreadable", "journal.unreadable"},
      {"journal.unreadable/x", "journal.unreadable"},
      // Look-alikes.
      {"data.part.txt", nullptr},
      {"data.parts/x", nullptr},
      {"partial/x", nullptr},
      {".update_backups/x", nullptr},
      {"update_backup", nullptr},
      {"maps/quellmar_write_check", nullptr},
      {"maps/journal.txt", nullptr},
      {"journal.txt.bak", nullptr},
      {"journal/x", nullptr},
  };
  return paths;
}

}  // namespace qm::test
