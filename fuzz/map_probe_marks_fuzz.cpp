// Pasted text from any bytes: the marks read from it always have finite
// positions, and a map name never holds the "|" that separates the parts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/map_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A bar can never survive: the name is cleared first and a part holds none.
  std::string map_name = "stale|name";
  const std::vector<qm::ProbeMark> marks = qm::map_probe_parse_marks(text, &map_name);
  if (map_name.find('|') != std::string::npos) __builtin_trap();
  if (!map_name.empty() && text.find('|') == std::string::npos) __builtin_trap();
  for (const qm::ProbeMark& mark : marks) {
    if (!std::isfinite(mark.position.x) || !std::isfinite(mark.position.y) || !std::isfinite(mark.position.z)) {
      __builtin_trap();
    }
  }
  qm::map_probe_parse_marks(text, nullptr);
  return 0;
}
