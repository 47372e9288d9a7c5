// Map text from any bytes: parse_map must give entities or one error line,
// and the key readers must cope with whatever values it kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::MapFile map;
  std::string err;
  const bool ok = qm::parse_map(text, &map, &err);
  if (!ok && (err.rfind("line ", 0) != 0)) __builtin_trap();
  if (ok && !err.empty()) __builtin_trap();
  // One printable line whatever bytes the file held.
  for (const char c : err) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }

  std::vector<qm::Vec3> points;
  for (const qm::MapEntity& entity : map.entities) {
    for (const qm::MapBrush& brush : entity.brushes) {
      if (brush.faces.size() < 4 || brush.line < 1) __builtin_trap();
      for (const qm::MapFace& face : brush.faces) {
        if (face.texture.empty()) __builtin_trap();
      }
    }
    for (const auto& pair : entity.pairs) {
      if (entity.value(pair.first).data() == nullptr) __builtin_trap();
      qm::Vec3 v;
      entity.vec3(pair.first, &v);
      entity.vec3_list(pair.first, &points);
      entity.number(pair.first, 0.0f);
    }
  }
  return 0;
}
