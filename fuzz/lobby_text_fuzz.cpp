// Timestamps and map names in the lobby come from the service and from
// servers: any bytes, any clock and any offset must give a defined text of a
// bounded size, and a map title keeps the name's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "ui/ranked_lobby.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzReader in{data, size};
  const int64_t now = static_cast<int64_t>(in.u64());
  const int32_t offset = static_cast<int32_t>(in.u32());
  const uint8_t language = in.byte();
  const std::string_view text(reinterpret_cast<const char*>(data) + in.pos, size - in.pos);
  qm::Localizer loc;
  loc.language = language % 12;
  const std::string when = qm::lobby_when_text(text, now, offset, loc);
  if (when.size() > 96) std::abort();
  const std::string title = qm::map_title(text);
  if (title.size() != text.size() || title.find('_') != std::string::npos) std::abort();
  return 0;
}
