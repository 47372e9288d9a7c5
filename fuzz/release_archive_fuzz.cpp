// A download archive as the release maker opens it, any bytes: the reader of
// its gzip and tar layers never crashes, and it finds one release.json
// within its bound or gives a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/release_maker/release_maker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  std::string err;
  const bool ok = qm::release_archive_installed(std::string_view(reinterpret_cast<const char*>(data), size),
                                                "release.json", &text, &err);
  if (ok ? text.size() > (size_t{16} << 20) : (!text.empty() || err.empty())) std::abort();
  return 0;
}
