// Any byte string given to the number reader must get a defined answer, and
// whatever it accepts must survive a write and a read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  float value = 0.0f;
  if (!qm::parse_number(text, &value)) return 0;
  if (value != value) std::abort();  // the reader can never make a NaN
  const std::string written = qm::format_number(value);
  float back = 0.0f;
  if (value - value == 0.0f) {  // finite values must read back bit for bit
    if (!qm::parse_number(written, &back)) std::abort();
    if (std::memcmp(&back, &value, sizeof back) != 0) std::abort();
  }
  return 0;
}
