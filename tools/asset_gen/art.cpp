/*
 * Procedural art helpers for the asset generator, in four layers. An integer hash feeds art_unit,
 * which feeds periodic value noise and fractal sums, so every pattern repeats exactly and is
 * reproducible from a seed. Images are flat byte buffers of 1, 3 or 4 channels that art_set and
 * art_get index row by row; encoders write into memory through stb and then to disk in one write.
 * The swatch atlas paints up to 64 patterned cells on an 8 by 8 grid, and art_cell gives the
 * matching inset UV rectangle to the mesh builders. Those builders append quads, triangles, boxes,
 * tubes, balls and rocks to an ArtMesh, while 3x4 transforms move every vertex from a given first
 * index on.
 */
#include "tools/asset_gen/art.h"

#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace qm {

namespace {

constexpr float kPi = 3.14159265f;

// stb calls this once per chunk it encodes; each chunk is appended to the vector passed as
// context, so the whole file is built up in memory.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// The negated test also sends NaN to 0; values are rounded half up, so 127.6 becomes 128.
uint8_t clamp_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

// Smoothstep: 0, 0.5 and 1 map to themselves, and the slope is zero at both ends, so noise shows
// no creases along lattice lines.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// The double modulo wraps negative coordinates as well: x = -1 with period 8 gives ((-1 % 8) + 8)
// % 8 = 7, which makes the noise tile with the period.
float lattice(int x, int y, int period_x, int period_y, uint32_t seed) {
  const int px = ((x % period_x) + period_x) % period_x;
  const int py = ((y % period_y) + period_y) % period_y;
  return art_unit(static_cast<uint32_t>(px), static_cast<uint32_t>(py), seed);
}

// One pixel of a swatch's painted texture: a brightness factor around 1.
float pattern_shade(ArtPattern pattern, int x, int y, uint32_t seed) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  // Each pattern is a base brightness plus noise at its own stretch, so that grain and streaks run
  // along one axis; kGlow returns 1 because art_atlas replaces its shade.
  switch (pattern) {
    case ArtPattern::kFlat:
      return 0.96f + 0.08f * art_noise(fx / 8.0f, fy / 8.0f, 1024, seed);
    case ArtPattern::kGrain:
      return 0.82f + 0.3f * art_noise(fx / 2.0f, fy / 16.0f, 1024, seed) +
             0.06f * std::sin(fx * 0.9f + 3.0f * art_noise(fx / 8.0f, fy / 8.0f, 1024, seed + 1));
    case ArtPattern::kSpeckle:
      return 0.85f + 0.2f * art_noise(fx / 4.0f, fy / 4.0f, 1024, seed) +
             (art_unit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed + 7) > 0.92f ? -0.2f : 0.0f);
    case ArtPattern::kStreaks:
      return 0.78f + 0.4f * art_noise(fx / 1.5f, fy / 12.0f, 1024, seed);
    case ArtPattern::kCloth:
      // (x + y) % 4 < 2 lights diagonal bands two pixels wide out of every four.
      return 0.92f + 0.08f * (((x + y) % 4 < 2) ? 1.0f : 0.0f) + 0.06f * art_noise(fx / 6.0f, fy / 6.0f, 1024, seed);
    case ArtPattern::kGlow:
      return 1.0f;
    case ArtPattern::kScales:
      return 0.88f + 0.16f * std::fabs(std::sin(fx * 0.8f) * std::sin(fy * 0.8f));
  }
  // Reached only for a value outside the listed patterns.
  return 1.0f;
}

}  // namespace

// --- numbers -----------------------------------------------------------------

uint32_t art_hash(uint32_t a, uint32_t b, uint32_t c) {
  // Mixes the three inputs with multiplies and xors, then runs shift-xor and multiply rounds so
  // that each input bit spreads across the result.
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

float art_unit(uint32_t a, uint32_t b, uint32_t c) {
  // The top 24 bits are scaled by 2^-24, which gives a value in [0, 1) that a float holds exactly.
  return static_cast<float>(art_hash(a, b, c) >> 8) * (1.0f / 16777216.0f);
}

float art_noise(float x, float y, int period, uint32_t seed) { return art_noise2(x, y, period, period, seed); }

// Bilinear value noise: the four lattice values around the point are blended with smoothstep
// weights, so at integer points the result is the lattice value itself and x = 2.5 weights both
// columns by 0.5.
float art_noise2(float x, float y, int period_x, int period_y, uint32_t seed) {
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  // Flooring before the cast makes -0.3 fall in cell -1 and not 0.
  const int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  const float tx = smooth(x - fx);
  const float ty = smooth(y - fy);
  const float a = lattice(ix, iy, period_x, period_y, seed);
  const float b = lattice(ix + 1, iy, period_x, period_y, seed);
  const float c = lattice(ix, iy + 1, period_x, period_y, seed);
  const float d = lattice(ix + 1, iy + 1, period_x, period_y, seed);
  const float top = a + (b - a) * tx;
  const float bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

// Each octave doubles frequency and period and halves weight, so the sum still tiles with the base
// period; dividing by the summed weights keeps the result in the lattice range.
float art_fbm(float x, float y, int period, int octaves, uint32_t seed) {
  float sum = 0.0f;
  float weight = 0.5f;
  float total = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    // Seeds step by 101 per octave so the octaves aren't copies of one another.
    sum += weight * art_noise(x, y, period, seed + static_cast<uint32_t>(o) * 101u);
    total += weight;
    x *= 2.0f;
    y *= 2.0f;
    period *= 2;
    weight *= 0.5f;
  }
  return sum / total;
}

Vec3 art_add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 art_sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 art_scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 art_cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float art_dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 art_normalize(Vec3 a) {
  const float len = std::sqrt(art_dot(a, a));
  // A near-zero vector returns +z instead of dividing by its length.
  if (len <= 1e-12f) return {0, 0, 1};
  return art_scale(a, 1.0f / len);
}

// --- pictures ------------------------------------------------------------------

ArtImage art_image(int width, int height, int channels, ArtColor fill) {
  // The fill goes through art_set, so a one-channel image stores the fill's alpha.
  ArtImage image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) art_set(&image, x, y, fill);
  }
  return image;
}

void art_set(ArtImage* image, int x, int y, ArtColor c) {
  // Writes outside the image are dropped, so shapes may run past its edges.
  if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
  uint8_t* p = &image->pixels[(static_cast<size_t>(y) * image->width + x) * image->channels];
  // A one-channel image stores only alpha; three channels drop it.
  if (image->channels == 1) {
    p[0] = c.a;
    return;
  }
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  if (image->channels == 4) p[3] = c.a;
}

// Unlike art_set this has no bounds check, so x and y must lie inside the image. One channel is
// returned in all four parts, and three channels report an alpha of 255.
ArtColor art_get(const ArtImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
  if (image.channels == 1) return {p[0], p[0], p[0], p[0]};
  return {p[0], p[1], p[2], image.channels == 4 ? p[3] : uint8_t{255}};
}

// The byte differences are computed as ints and can be negative; t = 0 gives a, t = 1 gives b, and
// clamp_byte limits any t outside that range.
ArtColor art_mix(ArtColor a, ArtColor b, float t) {
  return {clamp_byte(a.r + (b.r - a.r) * t), clamp_byte(a.g + (b.g - a.g) * t), clamp_byte(a.b + (b.b - a.b) * t),
          clamp_byte(a.a + (b.a - a.a) * t)};
}

ArtColor art_shade(ArtColor c, float f) {
  return {clamp_byte(c.r * f), clamp_byte(c.g * f), clamp_byte(c.b * f), c.a};
}

// The rectangle is half-open: x1 and y1 are not drawn.
void art_fill_rect(ArtImage* image, int x0, int y0, int x1, int y1, ArtColor c) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) art_set(image, x, y, c);
  }
}

bool art_write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* err) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *err = "can't write " + path;
    return false;
  }
  // A short write, like a failed close, is reported with the same message as a failed open.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    *err = "can't write " + path;
    return false;
  }
  return true;
}

bool art_write_png(const std::string& path, const ArtImage& image, std::string* err) {
  std::vector<uint8_t> bytes;
  // Rows are packed, so the stride is width * channels.
  if (stbi_write_png_to_func(append_bytes, &bytes, image.width, image.height, image.channels, image.pixels.data(),
                             image.width * image.channels) == 0) {
    *err = "can't encode " + path;
    return false;
  }
  return art_write_bytes(path, bytes, err);
}

bool art_write_jpg(const std::string& path, const ArtImage& image, int quality, std::string* err) {
  std::vector<uint8_t> bytes;
  if (stbi_write_jpg_to_func(append_bytes, &bytes, image.width, image.height, image.channels, image.pixels.data(),
                             quality) == 0) {
    *err = "can't encode " + path;
    return false;
  }
  return art_write_bytes(path, bytes, err);
}

bool art_make_folder(const std::string& path, std::string* err) {
  std::error_code ec;
  // Existing folders aren't an error, and missing parents are made too.
  std::filesystem::create_directories(path, ec);
  if (ec) {
    *err = "can't make " + path + ": " + ec.message();
    return false;
  }
  return true;
}

// --- swatch atlases ------------------------------------------------------------

ArtImage art_atlas(const std::vector<ArtSwatch>& swatches, int size, uint32_t seed) {
  // Grey shows in unused cells and in any strip left over when size isn't a multiple of 8.
  ArtImage image = art_image(size, size, 3, {128, 128, 128, 255});
  const int cell = size / 8;
  // Swatch i sits at column i % 8 and row i / 8; swatches past 64 are ignored.
  for (size_t i = 0; i < swatches.size() && i < 64; ++i) {
    const int cx = static_cast<int>(i % 8) * cell;
    const int cy = static_cast<int>(i / 8) * cell;
    const ArtSwatch& s = swatches[i];
    for (int y = 0; y < cell; ++y) {
      for (int x = 0; x < cell; ++x) {
        // Pattern coordinates are atlas pixels and each swatch's seed is offset by its index, so
        // no two cells repeat each other.
        float f = pattern_shade(s.pattern, cx + x, cy + y, seed + static_cast<uint32_t>(i));
        if (s.pattern == ArtPattern::kGlow) {
          // Brightest in the middle of the swatch, where the faces sample it.
          const float dx = (static_cast<float>(x) + 0.5f) / cell - 0.5f;
          const float dy = (static_cast<float>(y) + 0.5f) / cell - 0.5f;
          // dx and dy run from -0.5 to 0.5, so f is 1.15 at the centre and about 1.15 - 0.6 *
          // 0.707, roughly 0.73, at the corners.
          f = 1.15f - 0.6f * std::sqrt(dx * dx + dy * dy);
        }
        art_set(&image, cx + x, cy + y, art_shade(s.color, f));
      }
    }
  }
  return image;
}

// Returns the cell's UV rectangle pulled in by 12% of a cell on each side: index 9 gives u and v
// from 0.14 to 0.235.
ArtUv art_cell(int index) {
  const float step = 1.0f / 8.0f;
  const float inset = step * 0.12f;
  const float u = static_cast<float>(index % 8) * step;
  const float v = static_cast<float>(index / 8) * step;
  return {u + inset, v + inset, u + step - inset, v + step - inset};
}

// --- meshes --------------------------------------------------------------------

ArtXform art_rotate_x(float degrees) {
  // Transforms are row-major 3x4 matrices of a rotation beside a translation column.
  const float r = degrees * kPi / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return {{1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0}};
}

ArtXform art_rotate_y(float degrees) {
  const float r = degrees * kPi / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return {{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0}};
}

ArtXform art_rotate_z(float degrees) {
  const float r = degrees * kPi / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  return {{c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0}};
}

// The result applies b first and then a: its translation column is a's rotation of b's translation
// plus a's own.
ArtXform art_mul(const ArtXform& a, const ArtXform& b) {
  ArtXform out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      float v = a.m[r * 4 + 0] * b.m[0 * 4 + c] + a.m[r * 4 + 1] * b.m[1 * 4 + c] + a.m[r * 4 + 2] * b.m[2 * 4 + c];
      if (c == 3) v += a.m[r * 4 + 3];
      out.m[r * 4 + c] = v;
    }
  }
  return out;
}

ArtXform art_translate(Vec3 t) { return {{1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z}}; }

Vec3 art_apply(const ArtXform& m, Vec3 p) {
  return {m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z + m.m[3], m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z + m.m[7],
          m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z + m.m[11]};
}

// Directions skip the translation column.
Vec3 art_apply_dir(const ArtXform& m, Vec3 d) {
  return {m.m[0] * d.x + m.m[1] * d.y + m.m[2] * d.z, m.m[4] * d.x + m.m[5] * d.y + m.m[6] * d.z,
          m.m[8] * d.x + m.m[9] * d.y + m.m[10] * d.z};
}

// Only vertices from first on move, so a part just appended can be placed without touching earlier
// ones; normals are normalised again after the matrix is applied.
void art_transform(ArtMesh* mesh, size_t first, const ArtXform& m) {
  for (size_t i = first; i < mesh->vertices.size(); ++i) {
    PropVertex& v = mesh->vertices[i];
    v.position = art_apply(m, v.position);
    v.normal = art_normalize(art_apply_dir(m, v.normal));
  }
}

void art_quad(ArtMesh* mesh, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, ArtUv uv) {
  // The normal is (p1 - p0) x (p2 - p0), so corners wound counter-clockwise seen from outside face
  // outward.
  const Vec3 n = art_normalize(art_cross(art_sub(p1, p0), art_sub(p2, p0)));
  const auto b = static_cast<uint32_t>(mesh->vertices.size());
  mesh->vertices.push_back({p0, n, {uv.u0, uv.v1}});
  mesh->vertices.push_back({p1, n, {uv.u1, uv.v1}});
  mesh->vertices.push_back({p2, n, {uv.u1, uv.v0}});
  mesh->vertices.push_back({p3, n, {uv.u0, uv.v0}});
  // Two triangles, 0-1-2 and 0-2-3, share the diagonal from p0 to p2.
  mesh->indices.insert(mesh->indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

void art_card(ArtMesh* mesh, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, ArtUv uv) {
  art_quad(mesh, p0, p1, p2, p3, uv);
  // The back quad reverses the winding and swaps u0 with u1 and v0 with v1, so each corner keeps
  // the same texture coordinate on both faces.
  art_quad(mesh, p1, p0, p3, p2, {uv.u1, uv.v0, uv.u0, uv.v1});
}

void art_tri(ArtMesh* mesh, Vec3 p0, Vec3 p1, Vec3 p2, ArtUv uv) {
  const Vec3 n = art_normalize(art_cross(art_sub(p1, p0), art_sub(p2, p0)));
  const auto b = static_cast<uint32_t>(mesh->vertices.size());
  mesh->vertices.push_back({p0, n, {uv.u0, uv.v1}});
  mesh->vertices.push_back({p1, n, {uv.u1, uv.v1}});
  // The third corner takes the middle of the rectangle's top edge.
  mesh->vertices.push_back({p2, n, {(uv.u0 + uv.u1) * 0.5f, uv.v0}});
  mesh->indices.insert(mesh->indices.end(), {b, b + 1, b + 2});
}

void art_box(ArtMesh* mesh, Vec3 lo, Vec3 hi, ArtUv uv) {
  const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                     {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  // Corners 0 to 3 form the bottom and 4 to 7 the top; each face's order winds it outward.
  art_quad(mesh, c[0], c[3], c[2], c[1], uv);  // bottom
  art_quad(mesh, c[4], c[5], c[6], c[7], uv);  // top
  art_quad(mesh, c[0], c[1], c[5], c[4], uv);  // -y
  art_quad(mesh, c[1], c[2], c[6], c[5], uv);  // +x
  art_quad(mesh, c[2], c[3], c[7], c[6], uv);  // +y
  art_quad(mesh, c[3], c[0], c[4], c[7], uv);  // -x
}

void art_tube(ArtMesh* mesh, Vec3 a, Vec3 b, float ra, float rb, int sides, ArtUv uv) {
  const Vec3 axis = art_normalize(art_sub(b, a));
  // The helper is switched to +x when the axis is close to z, so the cross product doesn't vanish.
  const Vec3 helper = std::fabs(axis.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  const Vec3 side = art_normalize(art_cross(helper, axis));
  const Vec3 up = art_cross(axis, side);
  std::vector<Vec3> ring_a(sides), ring_b(sides);
  for (int i = 0; i < sides; ++i) {
    const float t = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
    const Vec3 dir = art_add(art_scale(side, std::cos(t)), art_scale(up, std::sin(t)));
    ring_a[i] = art_add(a, art_scale(dir, ra));
    ring_b[i] = art_add(b, art_scale(dir, rb));
  }
  const float du = (uv.u1 - uv.u0) / static_cast<float>(sides);
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    const ArtUv strip = {uv.u0 + du * i, uv.v0, uv.u0 + du * (i + 1), uv.v1};
    // A radius of zero or less collapses that end to a point, giving a cone.
    if (ra <= 0.0f) {
      art_tri(mesh, ring_b[j], ring_b[i], a, strip);
    } else if (rb <= 0.0f) {
      art_tri(mesh, ring_a[i], ring_a[j], b, strip);
    } else {
      art_quad(mesh, ring_a[i], ring_a[j], ring_b[j], ring_b[i], strip);
    }
  }
  // Each cap is a fan from ring vertex 0 with sides - 2 triangles, so 8 sides give 6, and the caps
  // use the whole UV rectangle.
  for (int i = 1; i + 1 < sides; ++i) {
    if (ra > 0.0f) art_tri(mesh, ring_a[0], ring_a[i + 1], ring_a[i], uv);
    if (rb > 0.0f) art_tri(mesh, ring_b[0], ring_b[i], ring_b[i + 1], uv);
  }
}

void art_ball(ArtMesh* mesh, Vec3 c, Vec3 radii, int slices, int stacks, ArtUv uv) {
  // theta runs around z and phi runs from the +z pole at j = 0 to the -z pole.
  auto point = [&](int i, int j) {
    const float theta = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(slices);
    const float phi = kPi * static_cast<float>(j) / static_cast<float>(stacks);
    return Vec3{c.x + radii.x * std::sin(phi) * std::cos(theta), c.y + radii.y * std::sin(phi) * std::sin(theta),
                c.z + radii.z * std::cos(phi)};
  };
  for (int j = 0; j < stacks; ++j) {
    for (int i = 0; i < slices; ++i) {
      const ArtUv cell = {uv.u0 + (uv.u1 - uv.u0) * i / slices, uv.v0 + (uv.v1 - uv.v0) * j / stacks,
                          uv.u0 + (uv.u1 - uv.u0) * (i + 1) / slices, uv.v0 + (uv.v1 - uv.v0) * (j + 1) / stacks};
      const Vec3 p00 = point(i, j), p10 = point(i + 1, j), p01 = point(i, j + 1), p11 = point(i + 1, j + 1);
      // At each pole one edge of the cell collapses to a point, so the first and last stacks are
      // triangles.
      if (j == 0) {
        art_tri(mesh, p01, p11, p00, cell);
      } else if (j == stacks - 1) {
        art_tri(mesh, p00, p01, p10, cell);
      } else {
        art_quad(mesh, p00, p01, p11, p10, cell);
      }
    }
  }
}

void art_rock(ArtMesh* mesh, Vec3 c, Vec3 radii, float lump, uint32_t seed, ArtUv uv) {
  const size_t first = mesh->vertices.size();
  // A unit ball at the origin with 7 slices and 5 stacks is built first and then scaled, lumped
  // and moved to c.
  art_ball(mesh, {0, 0, 0}, {1, 1, 1}, 7, 5, uv);
  // Push each distinct corner by a hash of its rounded position so shared
  // corners of neighbouring faces move together and the rock stays closed.
  for (size_t i = first; i < mesh->vertices.size(); ++i) {
    PropVertex& v = mesh->vertices[i];
    // Rounding to thousandths and adding 5000 turns coordinates in [-1, 1] into non-negative
    // integers from 4000 to 6000, so copies of one corner hash the same.
    const auto qx = static_cast<uint32_t>(static_cast<int>(std::lround(v.position.x * 1000.0f)) + 5000);
    const auto qy = static_cast<uint32_t>(static_cast<int>(std::lround(v.position.y * 1000.0f)) + 5000);
    const auto qz = static_cast<uint32_t>(static_cast<int>(std::lround(v.position.z * 1000.0f)) + 5000);
    // f lies in [1 - lump, 1 + lump) and scales the radius along each corner's own direction.
    const float f = 1.0f + lump * (2.0f * art_unit(qx * 31u + qy, qz, seed) - 1.0f);
    v.position = {c.x + v.position.x * radii.x * f, c.y + v.position.y * radii.y * f, c.z + v.position.z * radii.z * f};
  }
  // Faces were bent: give each triangle its own flat normal again.
  for (size_t k = 0; k < mesh->indices.size(); k += 3) {
    // Triangles of earlier geometry are skipped, since only this rock's vertices moved.
    if (mesh->indices[k] < first) continue;
    PropVertex& a = mesh->vertices[mesh->indices[k]];
    PropVertex& b = mesh->vertices[mesh->indices[k + 1]];
    PropVertex& d = mesh->vertices[mesh->indices[k + 2]];
    const Vec3 n = art_normalize(art_cross(art_sub(b.position, a.position), art_sub(d.position, a.position)));
    a.normal = b.normal = d.normal = n;
  }
}

void art_bounds(const ArtMesh& mesh, size_t first, size_t last, Vec3* lo, Vec3* hi) {
  *lo = {1e30f, 1e30f, 1e30f};
  *hi = {-1e30f, -1e30f, -1e30f};
  for (size_t i = first; i < last; ++i) {
    const Vec3 p = mesh.vertices[i].position;
    lo->x = std::fmin(lo->x, p.x);
    lo->y = std::fmin(lo->y, p.y);
    lo->z = std::fmin(lo->z, p.z);
    hi->x = std::fmax(hi->x, p.x);
    hi->y = std::fmax(hi->y, p.y);
    hi->z = std::fmax(hi->z, p.z);
  }
}

}  // namespace qm
