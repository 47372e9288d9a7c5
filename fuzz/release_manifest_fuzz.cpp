// Whole "latest.json" texts as a service could send them: any text is read
// or refused with one of the reader's messages, without a fault. Seeds are
// manifests signed with the tests' release key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/release.h"
#include "tests/release_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::array<uint8_t, 32> key = qm::test::release_test_key();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::ReleaseInfo release;
  std::string err;
  if (qm::release_read(text, key.data(), &release, &err)) {
    if (!qm::version_ok(release.version) || release.build == 0) std::abort();
    for (const auto& [name, platform] : release.platforms) {
      if (!qm::release_path_ok(platform.files) || !qm::release_path_ok(platform.download_path)) std::abort();
    }
  } else if (err.empty()) {
    std::abort();
  }
  // Under the game's own key nothing the fuzzer makes can pass.
  if (qm::release_read(text, qm::RELEASE_PUBLIC_KEY.data(), &release, &err)) std::abort();
  return 0;
}
