// The self-test's main check for one started backend: on the test map it
// draws fixed world views, every installed character standing and
// crouch-walking, eight of the creatures, the four items in every
// character's hands (third and first person), the five cursed models and a
// wall of smoke puffs, prints one line per measure (the caller flushes) and
// returns whether everything showed. With QM_SELFTEST_SHOTS set it also
// saves a shot of each model picture it measured.
//
//   bool ok = world_check(renderer, test_map, "vulkan");
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "render/renderer.h"
#include "render/world_mesh.h"
#include "sim/map_file.h"

namespace qm {

constexpr uint32_t SMOKE_PUFFS = 24;
constexpr uint32_t SMOKE_PUFF_VERTICES = SMOKE_PUFFS * 6;

// The smoke check's puffs in front of a camera: 24 squares of two triangles
// each, spread across and away from the eye, in the particle layout (corner,
// puff number x 0.37, grey at 0.6 alpha, particle kind 21).
void smoke_puff_vertices(Vec3 eye, float pitch, float yaw,
                         WorldVertex out[SMOKE_PUFF_VERTICES]);

bool world_check(Renderer &renderer, const MapFile &test_map, const char *tag);

} // namespace qm
