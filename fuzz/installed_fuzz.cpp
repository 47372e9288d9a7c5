// An install's "release.json": read only as a live release of checked paths,
// and otherwise left as "not installed".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::InstalledRelease installed;
  const bool ok = qm::installed_read(std::string_view(reinterpret_cast<const char*>(data), size), &installed);
  if (!ok) {
    if (installed.build != 0 || !installed.paths.empty() || !installed.version.empty()) std::abort();
    return 0;
  }
  if (installed.build == 0 || installed.build > qm::RELEASE_MAX_BUILD || !qm::version_ok(installed.version) ||
      installed.platform.size() > 32 || installed.paths.size() > qm::RELEASE_MAX_FILES) {
    std::abort();
  }
  for (const auto& path : installed.paths) {
    if (!qm::release_path_ok(path)) std::abort();
  }
  return 0;
}
