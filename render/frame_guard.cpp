/*
 * Checks a frame's uniforms, lamp grid, particles and float arrays before they are drawn, and
 * counts each draw a caller refuses. The checks only read their inputs and return a verdict. A
 * caller that gets false calls frame_guard_refuse, which bumps that cause's count and logs its
 * line only while the cause's bit in guard.logged is unset.
 */
#include "render/frame_guard.h"

#include <cmath>

#include "render/night_look.h"
#include "render/render_log.h"

namespace qm {

namespace {

// Indexed by FrameGuardCause, so the order must match the enum.
const char* const CAUSE_LINES[GUARD_CAUSES] = {
    "QM-REN-30 the frame's camera or light values are not finite or out of range: the world is left out",
    "QM-REN-31 a world range runs past the map's vertices: it is left out",
    "QM-REN-32 the frame's particles are not finite or far out: they are left out",
    "QM-REN-33 a prop draw runs past the indices or instances uploaded for it: it is left out",
    "QM-REN-34 a prop draw's transforms are not finite or far out: it is left out",
    "QM-REN-35 a skinned draw runs past the indices or joints uploaded for it: it is left out",
    "QM-REN-36 a skinned draw's joints are not finite or far out: it is left out",
};

}  // namespace

bool guard_floats_ok(const float* values, size_t count, float limit) {
  // One pass without early exit: NaN fails the comparison, infinity the limit.
  bool ok = true;
  for (size_t i = 0; i < count; ++i) ok &= std::fabs(values[i]) <= limit;
  return ok;
}

bool guard_uniforms_ok(const WorldVertexUniforms& vertex, const WorldFragmentUniforms& fragment) {
  if (!guard_floats_ok(vertex.view_projection.m, 16, GUARD_WORLD_LIMIT)) return false;
  static_assert(sizeof(WorldFragmentUniforms) % sizeof(float) == 0, "a block of floats");
  // The whole fragment block is read as floats, so any non-finite member fails, lamps.count
  // included.
  const float* f = reinterpret_cast<const float*>(&fragment);
  if (!guard_floats_ok(f, sizeof fragment / sizeof(float), 1.0e9f)) return false;
  const float lamps = fragment.lamps.count;
  // NaN was already rejected above, so these tests only see finite values.
  return lamps >= 0.0f && lamps <= static_cast<float>(LAMP_SLOTS) && lamps == std::floor(lamps) &&
         fragment.grade[0] > 0.0f;
}

bool guard_lamp_grid_ok(const LampGrid& grid, const LampFrame& lamps) {
  if (!guard_floats_ok(grid.view.across, 4, 1.0e9f) || !guard_floats_ok(grid.view.down, 4, 1.0e9f) ||
      !guard_floats_ok(grid.view.depth, 4, 1.0e9f) || !guard_floats_ok(grid.columns.corner, 2, 1.0e9f) ||
      !guard_floats_ok(grid.columns.scale, 2, 1.0e9f)) {
    return false;
  }
  const float count = lamps.count;
  // Written negated so that a NaN count also fails.
  if (!(count >= 0.0f && count <= static_cast<float>(LAMP_SLOTS))) return false;
  const int n = static_cast<int>(count + 0.5f);
  // For a count of 3, n is 3 and beyond is ~0b111, so any cell naming slot 3 or higher fails. When
  // n reaches LAMP_SLOTS, every slot is allowed, so no bits are forbidden and no shift is done.
  const uint32_t beyond = n >= LAMP_SLOTS ? 0u : ~((1u << n) - 1u);
  uint32_t named = 0;
  for (uint32_t cell : grid.view.cells) named |= cell;
  for (uint32_t cell : grid.columns.cells) named |= cell;
  return (named & beyond) == 0;
}

bool guard_particles_ok(const WorldVertex* vertices, uint32_t count) {
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    const WorldVertex& v = vertices[i];
    const float position[3] = {v.position.x, v.position.y, v.position.z};
    // Normals, colours and pattern only need to be finite and below 1e9, while positions must stay
    // within the world limit.
    const float rest[8] = {v.normal.x, v.normal.y, v.normal.z, v.c[0], v.c[1], v.c[2], v.c[3], v.pattern};
    ok &= guard_floats_ok(position, 3, GUARD_WORLD_LIMIT) && guard_floats_ok(rest, 8, 1.0e9f);
  }
  return ok;
}

void frame_guard_refuse(FrameGuard& guard, FrameGuardCause cause, const char* detail) {
  // An out-of-range cause would index past left_out and CAUSE_LINES, so it is dropped.
  if (cause >= GUARD_CAUSES) return;
  ++guard.left_out[cause];
  const uint32_t bit = 1u << cause;
  if ((guard.logged & bit) != 0) return;
  guard.logged |= bit;
  render_log("%s (%s)", CAUSE_LINES[cause], detail);
}

}  // namespace qm
