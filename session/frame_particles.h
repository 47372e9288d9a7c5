// The frame's particles: smoke clouds, water splashes, leaf bursts,
// waterfall splashes, fires, fireflies, air wisps, rain and snow turned into
// one list of quads for the world renderer's smoke pass. Nothing is
// simulated here: every particle is a function of a seed, an index and an
// age, so the list is rebuilt from scratch each frame.
//
//   build_smoke_particles(session, camera, time_in_ticks, options.r_smoke_density);
//   session.smoke_vertices: rain, then snow, then the pool particles far first
//
// The pool and the lists are sized on the first frame and never again.
// Main thread only, between the session update and the world draw.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "render/world_camera.h"

namespace qm {

struct GameSession;

// Most particles one frame can add: 24 smoke clouds of 160 puffs, 16 water
// splashes of 56 pieces, 8 leaf bursts of 48, 4 waterfall feet of 6 x 13,
// 24 fires of 17, 256 fireflies of 3 and 16384 air wisps.
constexpr uint32_t SMOKE_POOL_SIZE = 22992;
// The pool's quads plus 8000 rain and 8000 snow quads, six vertices each.
constexpr uint32_t SMOKE_VERTEX_RESERVE = (SMOKE_POOL_SIZE + 8000 + 8000) * 6;
constexpr uint32_t AIR_WISPS_MAX = 16384;
constexpr int FIREFLY_MOTES_MAX = 256;  // the nearest fireflies a frame draws
constexpr int SMOKE_CLOUDS_DRAWN = 24;

// Sprite kinds the smoke shader tells apart.
constexpr float SPRITE_SMOKE = 21.0f;
constexpr float SPRITE_PLAIN = 22.0f;
constexpr float SPRITE_FLAME = 34.0f;

struct SmokeParticle {
  Vec3 position;
  float size = 0.0f;      // half-width
  float rotation = 0.0f;  // of a camera-facing quad in its plane, radians
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float alpha = 0.0f;
  float param = 0.0f;  // per-sprite value for the smoke shader
  float kind = SPRITE_SMOKE;
  Vec3 axis;  // half-length of a streak; zero faces the camera
};

// The smoke shader's vertex: the world vertex's 44 bytes.
struct SmokeVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float u = 0.0f;  // corner, -1 or +1
  float v = 0.0f;
  float param = 0.0f;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float alpha = 0.0f;
  float kind = 0.0f;
};
static_assert(sizeof(SmokeVertex) == 44, "the particle vertex is a GPU layout");

struct SmokeOrder {
  float key = 0.0f;  // squared distance from the eye
  uint32_t index = 0;
};

// The six corners of a quad's two triangles.
constexpr std::array<std::array<float, 2>, 6> CORNERS = {{{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}};

// The stateless random number of every source: [0, 1).
float unit_hash(uint32_t n);

// Opacity of one smoke puff at r_smoke_density `density` (0.5..1): fewer
// puffs, each more opaque, so a cloud hides as much.
float puff_alpha(float density);

// Rebuilds the session's smoke_vertices. time: the frame's time in ticks
// (the session tick and the share of the next 10 ms step); density:
// r_smoke_density.
void build_smoke_particles(GameSession& session, const CameraView& view, float time, float density);

}  // namespace qm
