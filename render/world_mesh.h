// The map's brushes as one vertex list: every face of every brush becomes a
// fan of flat-shaded triangles whose look comes from its texture name through
// a fixed material table. Vertices are grouped by pass (opaque, cutout,
// translucent) and, inside a pass, by weather bucket, so a frame leaves out
// the brushes of weathers that aren't current by skipping ranges.
//
//   WorldMesh mesh = build_world_mesh(map);
//   upload mesh.vertices once; draw mesh.ranges[pass][bucket] per frame.
//
// Built once per map on the CPU; pure function of the map.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

// Also the GPU vertex layout (and that of particle vertices): 44 bytes.
struct WorldVertex {
  Vec3 position;
  Vec3 normal;  // the face's plane normal
  // Ordinary face: colour r, g, b, a. Planar-coordinate face (patterns 11,
  // 15, 19, 31): u, v, the fern's random value (else 0), 1. Ice near a
  // ridge: the ridge weight, 0, 0, 1.
  float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float pattern = 0.0f;  // the bits of a signed 32-bit pattern id, not its value
};
static_assert(sizeof(WorldVertex) == 44, "WorldVertex is the GPU vertex layout");

enum WorldPass : uint8_t { PASS_OPAQUE = 0, PASS_CUTOUT = 1, PASS_TRANSLUCENT = 2, PASS_NONE = 3 };
constexpr int WORLD_PASSES = 3;
// 0 every weather, 1 summer, 2 wind, 3 winter, 4 rain (weather bits 1, 2, 4, 8).
constexpr int WEATHER_BUCKETS = 5;

struct WorldMaterial {
  float color[4] = {0.8f, 0.3f, 0.8f, 1.0f};
  int32_t pattern = 0;
  WorldPass pass = PASS_OPAQUE;
};

// The material of a texture name (exact match); the landing ramp "dev/landing0"
// to "dev/landing7" gets its colour from the digit; anything else magenta.
WorldMaterial world_material(std::string_view texture);

struct PassVertices {
  std::vector<WorldVertex> pass[WORLD_PASSES];
};

struct WorldRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct WorldMesh {
  std::vector<WorldVertex> vertices;  // by pass, then bucket, then entity order
  uint32_t opaque_count = 0;
  uint32_t cutout_count = 0;
  uint32_t translucent_count = 0;
  std::array<std::array<WorldRange, WEATHER_BUCKETS>, WORLD_PASSES> ranges{};
};

// The pattern id stored in a vertex and read back.
float world_pattern_bits(int32_t pattern);
int32_t world_pattern_of(const WorldVertex& v);

// The whole map. Brush entities with a "weather" key go to the buckets of its
// weathers; the worldspawn's key lists the weathers the map offers, so its
// brushes, like those without a usable key, go to bucket 0.
WorldMesh build_world_mesh(const MapFile& map);

// The triangles of every brush of one entity, by pass.
void append_brushes(const MapEntity& entity, PassVertices* out);

// The per-face random value of a fern or tall-grass face: a hash of its centre
// (each coordinate cut toward zero, held at the 32-bit limits), spread over
// 0..0.49 and raised by half the material's blue (tall grass 0.5..0.99).
float fern_face_random(const std::vector<Vec3>& points, float blue);

// The 2D distance from p to the ridge's infinite line; a ridge whose ends
// share x and y has no line, so the distance to its point stands in.
float ridge_line_distance(float ax, float ay, float bx, float by, float px, float py);

// Planar coordinates of a face's points: u along the face's horizontal
// tangent, v up, each spread over 0..1 across the face.
std::vector<std::array<float, 2>> vertical_face_uvs(const std::vector<Vec3>& points, Vec3 normal);

}  // namespace qm
