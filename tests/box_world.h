// Worlds of axis-aligned boxes for the movement tests, each box a map brush
// built face by face and the grid built over them all.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "tests/brush_fixtures.h"

namespace qm::test {

struct Box {
  Vec3 mins;
  Vec3 maxs;
  uint32_t contents = CONTENTS_SOLID;
  int32_t entity = 0;
};

inline CollisionWorld world_of(const std::vector<Box>& boxes) {
  CollisionWorld w;
  for (const Box& b : boxes)
    w.brushes.push_back(make_brush_from_map(box_map_brush(b.mins, b.maxs), b.contents, b.entity));
  build_brush_grid(w, w.brushes.size());
  return w;
}

}  // namespace qm::test
