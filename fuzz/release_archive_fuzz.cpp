// A download archive as the release maker opens it, any bytes: the reader of
// its gzip and tar layers never crashes, and it gives the install's files
// (release.json among them, once each, at paths the game writes, release.json
// within its bound) or a reason and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/crypto.h"
#include "online/release.h"
#include "tools/release_maker/release_maker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::ReleaseArchive archive;
  std::string err;
  const bool ok = qm::release_archive_read(std::string_view(reinterpret_cast<const char*>(data), size),
                                           "release.json", &archive, &err);
  if (!ok) {
    if (err.empty() || !archive.files.empty() || !archive.installed.empty()) std::abort();
    return 0;
  }
  if (archive.installed.size() > (size_t{16} << 20)) std::abort();
  bool installed_found = false;
  for (size_t i = 0; i < archive.files.size(); ++i) {
    const qm::ReleaseArchiveFile& file = archive.files[i];
    if (!qm::release_path_ok(file.path) || file.mode > 07777) std::abort();
    if (i > 0 && !(archive.files[i - 1].path < file.path)) std::abort();
    if (file.path != "release.json") continue;
    uint8_t digest[qm::SHA512_BYTES];
    qm::sha512(reinterpret_cast<const uint8_t*>(archive.installed.data()), archive.installed.size(), digest);
    if (file.sha512 != qm::sha512_hex(digest) || file.size != archive.installed.size()) std::abort();
    installed_found = true;
  }
  if (!installed_found) std::abort();
  return 0;
}
