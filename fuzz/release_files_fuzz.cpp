// File lists: the expected hash is the input's own, so every input reaches
// the list reader. A list read holds only unique paths the game may write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "online/release.h"
#include "tests/release_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<qm::ReleaseFile> files;
  std::string err;
  if (!qm::release_files_read(text, qm::test::sha512_hex_of(text), &files, &err)) {
    if (err.empty() || !files.empty()) std::abort();
    return 0;
  }
  if (files.size() > qm::RELEASE_MAX_FILES) std::abort();
  std::set<std::string> paths;
  for (const qm::ReleaseFile& file : files) {
    if (!qm::release_path_ok(file.path) || !paths.insert(file.path).second || file.sha512.size() != 128 ||
        file.size > qm::RELEASE_MAX_FILE_SIZE) {
      std::abort();
    }
  }
  // Another list's hash never passes.
  if (qm::release_files_read(text, qm::test::sha512_hex_of(std::string(text) + " "), &files, &err)) std::abort();
  return 0;
}
