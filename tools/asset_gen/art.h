#pragma once
// Shared pieces of the prop, character and weather generators: pictures
// painted from seeded noise, low-poly mesh building, and writing files.
//
//   ArtMesh mesh;
//   art_box(&mesh, {-20, -20, 0}, {20, 20, 40}, art_cell(kWood));
//   art_transform(&mesh, first_vertex, art_rotate_z(30), {0, 0, 8});
//
// Nothing here reads a clock or a random device: the same calls give the same
// bytes on every build.
#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render/prop_model.h"

namespace qm {

// An 8-bit picture, rows top to bottom, `channels` bytes a pixel (1, 3 or 4).
struct ArtImage {
  int width = 0;
  int height = 0;
  int channels = 4;
  std::vector<uint8_t> pixels;
};

struct ArtColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A rectangle of texture space (u0, v0) .. (u1, v1).
struct ArtUv {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

struct ArtMesh {
  std::vector<PropVertex> vertices;
  std::vector<uint32_t> indices;
};

// Rotation rows and translation, as the models' 3x4 matrices.
struct ArtXform {
  float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

// --- numbers -----------------------------------------------------------------

// A well-mixed 32-bit hash of three integers; the generators' only randomness.
uint32_t art_hash(uint32_t a, uint32_t b, uint32_t c);
// Uniform in [0, 1) from a hash.
float art_unit(uint32_t a, uint32_t b, uint32_t c);
// Smooth value noise in [0, 1), tileable with the given period in lattice cells.
float art_noise(float x, float y, int period, uint32_t seed);
// The same with its own period along each axis.
float art_noise2(float x, float y, int period_x, int period_y, uint32_t seed);
// Several octaves of art_noise, each twice the frequency; still tileable.
float art_fbm(float x, float y, int period, int octaves, uint32_t seed);

Vec3 art_add(Vec3 a, Vec3 b);
Vec3 art_sub(Vec3 a, Vec3 b);
Vec3 art_scale(Vec3 a, float s);
Vec3 art_cross(Vec3 a, Vec3 b);
float art_dot(Vec3 a, Vec3 b);
Vec3 art_normalize(Vec3 a);

// --- pictures ------------------------------------------------------------------

ArtImage art_image(int width, int height, int channels, ArtColor fill);
void art_set(ArtImage* image, int x, int y, ArtColor c);
ArtColor art_get(const ArtImage& image, int x, int y);
ArtColor art_mix(ArtColor a, ArtColor b, float t);
// Multiplies the colour by `f` (1 keeps it), clamped.
ArtColor art_shade(ArtColor c, float f);
void art_fill_rect(ArtImage* image, int x0, int y0, int x1, int y1, ArtColor c);

// Encoded files, written through stb_image_write; false with a line in *err.
bool art_write_png(const std::string& path, const ArtImage& image, std::string* err);
bool art_write_jpg(const std::string& path, const ArtImage& image, int quality, std::string* err);
bool art_write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* err);
bool art_make_folder(const std::string& path, std::string* err);

// --- swatch atlases ------------------------------------------------------------
// Props and characters colour their faces from an atlas of 8 x 8 swatches,
// each a flat colour with a little painted texture; a face's texture
// coordinates stay inside its swatch.

enum class ArtPattern : uint8_t { kFlat, kGrain, kSpeckle, kStreaks, kCloth, kGlow, kScales };

struct ArtSwatch {
  ArtColor color;
  ArtPattern pattern = ArtPattern::kFlat;
};

// Paints `size` x `size` pixels (size a multiple of 8) from up to 64 swatches.
ArtImage art_atlas(const std::vector<ArtSwatch>& swatches, int size, uint32_t seed);
// The texture rectangle of swatch `index`, a little inside its edges.
ArtUv art_cell(int index);

// --- meshes --------------------------------------------------------------------

ArtXform art_rotate_x(float degrees);
ArtXform art_rotate_y(float degrees);
ArtXform art_rotate_z(float degrees);
ArtXform art_mul(const ArtXform& a, const ArtXform& b);  // a after b
ArtXform art_translate(Vec3 t);
Vec3 art_apply(const ArtXform& m, Vec3 p);
Vec3 art_apply_dir(const ArtXform& m, Vec3 d);

// Moves the vertices from `first` on by `m` (normals turned with it).
void art_transform(ArtMesh* mesh, size_t first, const ArtXform& m);

// One flat quad p0 p1 p2 p3 (counter-clockwise seen from its front).
void art_quad(ArtMesh* mesh, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, ArtUv uv);
// The same quad drawn from both sides (leaves, fronds, sails).
void art_card(ArtMesh* mesh, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, ArtUv uv);
void art_tri(ArtMesh* mesh, Vec3 p0, Vec3 p1, Vec3 p2, ArtUv uv);
// Axis-aligned box with flat faces.
void art_box(ArtMesh* mesh, Vec3 lo, Vec3 hi, ArtUv uv);
// A faceted tube from `a` to `b` with radii ra, rb (a cone when one is 0),
// capped at both ends; `sides` >= 3.
void art_tube(ArtMesh* mesh, Vec3 a, Vec3 b, float ra, float rb, int sides, ArtUv uv);
// A faceted ellipsoid round `c` with the given radii.
void art_ball(ArtMesh* mesh, Vec3 c, Vec3 radii, int slices, int stacks, ArtUv uv);
// A lumpy ball: each vertex pushed in or out by up to `lump` of its radius.
void art_rock(ArtMesh* mesh, Vec3 c, Vec3 radii, float lump, uint32_t seed, ArtUv uv);

// The model-space box of vertices [first, last).
void art_bounds(const ArtMesh& mesh, size_t first, size_t last, Vec3* lo, Vec3* hi);

}  // namespace qm
