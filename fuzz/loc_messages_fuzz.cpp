// Fuzzes the translation of server and connection lines, which arrive from
// the network: any bytes, in every language.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/catalog.h"
#include "core/loc_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int32_t language = 0; language < qm::CATALOG_LANGUAGES; ++language) {
    qm::Localizer loc;
    loc.language = language;
    qm::localise_system_message(loc, text);
    qm::localise_connection_message(loc, text);
  }
  return 0;
}
