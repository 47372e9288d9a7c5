// Fuzzes the catalogue generator's reader. The tool is a build-time program
// outside the qm_ libraries, so its reader is compiled in here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/catalog_gen/catalog_source.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<qm::CatalogSourceEntry> entries;
  std::string err;
  if (!qm::catalog_source_parse(std::string_view(reinterpret_cast<const char*>(data), size), &entries, &err)) {
    if (err.empty() || err.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
