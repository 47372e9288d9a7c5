// The release body behind a good signature: the fuzzer's bytes are signed
// with the tests' release key, so every input reaches the body reader. A
// release read must hold only what the updater may act on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/release.h"
#include "tests/release_fixtures.h"

namespace {

bool lower_hex(const std::string& text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::array<uint8_t, 32> key = qm::test::release_test_key();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  qm::ReleaseInfo release;
  std::string err;
  const bool ok = qm::release_read(qm::test::release_test_signed(body), key.data(), &release, &err);
  if (size > qm::RELEASE_MAX_BODY_BYTES) {
    if (ok) std::abort();
    return 0;
  }
  if (!ok) {
    if (err.empty()) std::abort();
    return 0;
  }
  if (!qm::version_ok(release.version) || release.build == 0 || release.build > qm::RELEASE_MAX_BUILD) std::abort();
  for (const auto& [name, platform] : release.platforms) {
    if (name.size() > 32 || !qm::release_path_ok(platform.files) || !qm::release_path_ok(platform.download_path) ||
        !lower_hex(platform.files_sha512, 128) || !lower_hex(platform.download_sha256, 64) ||
        platform.download_size > qm::RELEASE_MAX_FILE_SIZE) {
      std::abort();
    }
  }
  return 0;
}
