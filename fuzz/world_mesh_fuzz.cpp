// Any map text through the world mesh: every parsed map gives a mesh whose
// ranges tile its vertex list, with no NaN from the ridge weights.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "render/world_mesh.h"
#include "sim/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::MapFile map;
  std::string err;
  qm::parse_map(text, &map, &err);
  const qm::WorldMesh mesh = qm::build_world_mesh(map);
  uint32_t next = 0;
  for (const auto& pass : mesh.ranges) {
    for (const qm::WorldRange& range : pass) {
      if (range.first != next) __builtin_trap();
      next += range.count;
    }
  }
  if (next != mesh.vertices.size()) __builtin_trap();
  if (mesh.opaque_count + mesh.cutout_count + mesh.translucent_count != next) __builtin_trap();
  for (const qm::WorldVertex& v : mesh.vertices) {
    if (qm::world_pattern_of(v) == 28 && v.c[1] == 0.0f && std::isnan(v.c[0])) __builtin_trap();
  }
  return 0;
}
