// The last look at a frame's draws before they go to the GPU. A draw whose
// counts or ranges run past what was uploaded for it, or whose per-frame
// values (camera, light, transforms, joints, particles) are not finite or lie
// far outside any map, is left out: on a GPU such a draw reads memory that
// was never written and can take unbounded time (a software rasteriser may
// never finish the frame). Each cause is logged once per map with its
// QM-REN line; the counts say how many draws each left out.
//
//   if (!guard_floats_ok(joints, 64 * 12, GUARD_WORLD_LIMIT))
//     { frame_guard_refuse(guard, GUARD_SKIN_JOINTS, "model 3"); continue; }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/lamp_grid.h"
#include "render/world_camera.h"
#include "render/world_mesh.h"

namespace qm {

enum FrameGuardCause : uint32_t {
  GUARD_UNIFORMS,        // the frame's camera or light values
  GUARD_WORLD_RANGE,     // a world range past the map's vertices
  GUARD_PARTICLES,       // the frame's particle vertices
  GUARD_PROP_RANGE,      // a prop draw's indices or instances past what was uploaded
  GUARD_PROP_INSTANCES,  // a prop draw's transforms
  GUARD_SKIN_RANGE,      // a skinned draw's indices or joints past what was uploaded
  GUARD_SKIN_JOINTS,     // a skinned draw's joint matrices
  GUARD_CAUSES
};

// Farther out than any map or model reaches: world positions and transform
// terms beyond it are garbage, not a place.
constexpr float GUARD_WORLD_LIMIT = 1.0e6f;

struct FrameGuard {
  uint32_t logged = 0;  // bit per cause
  std::array<uint64_t, GUARD_CAUSES> left_out{};
};

// Every value finite and within +-limit.
bool guard_floats_ok(const float* values, size_t count, float limit);

// The frame's uniform blocks: finite, the projection within reach, the lamp
// count a whole number of slots, the grade's gamma above 0.
bool guard_uniforms_ok(const WorldVertexUniforms& vertex, const WorldFragmentUniforms& fragment);

// The lamp grid of a frame's lamp block: its view rows finite, and no
// cell naming a lamp slot from the block's count on (the shaders read only
// slots below it).
bool guard_lamp_grid_ok(const LampGrid& grid, const LampFrame& lamps);

// Particle vertices: finite, positions within reach.
bool guard_particles_ok(const WorldVertex* vertices, uint32_t count);

// first + count within [0, available], without wrapping.
inline bool guard_range_ok(uint64_t first, uint64_t count, uint64_t available) {
  return first <= available && count <= available - first;
}

// Counts a draw left out; logs the cause's line the first time.
void frame_guard_refuse(FrameGuard& guard, FrameGuardCause cause, const char* detail);

}  // namespace qm
