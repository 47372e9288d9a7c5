/*
 * Builds one render vertex array from the map's brush entities. For each entity, append_brushes
 * computes every brush's planes and windings, looks each face's texture up in the material table
 * and fan-triangulates the face into a per-pass vertex list. Weather masks choose which bucket, or
 * buckets, receive an entity's triangles. build_world_mesh then concatenates all lists pass by
 * pass, bucket by bucket, and records an offset and count for each pair. Ice slopes get a gradient
 * from the ridges where opposing ice slopes meet, and some patterns get generated planar
 * coordinates instead of a color; the pattern id travels as raw bits in a float vertex field.
 */
#include "render/world_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/weather.h"
#include "sim/brush.h"

namespace qm {

namespace {

// One table row: the exact texture name to match, the base RGBA color, the pattern id sent to the
// shader and the pass whose list receives the face's triangles.
struct MaterialRow {
  const char* name;
  float r, g, b, a;
  int32_t pattern;
  WorldPass pass;
};

// Pattern ids the host acts on: 3 landing ramp; 11, 15, 19, 31 planar
// coordinates; 15 per-face random value; 26 grass floor; 27 dirt-ring floor;
// 28 ice. The shader knows the rest by number.
constexpr int32_t PATTERN_LANDING = 3;
constexpr int32_t PATTERN_SIGN_UP = 11;
constexpr int32_t PATTERN_FERN = 15;
constexpr int32_t PATTERN_SIGN_DISC = 19;
constexpr int32_t PATTERN_KNOTHOLE = 31;
constexpr int32_t PATTERN_GRASS_FLOOR = 26;
constexpr int32_t PATTERN_DIRT_RING = 27;
constexpr int32_t PATTERN_ICE = 28;

// world_material scans these rows in order and returns the first exact match. PASS_NONE rows
// produce no triangles. For the two pattern-15 rows the color is replaced by planar coordinates,
// so only blue matters: fern (blue 0) gets a random value in [0, 0.49) and tallgrass (blue 1) gets
// one in [0.5, 0.99).
constexpr MaterialRow MATERIALS[] = {
    {"dev/grass", 0.3f, 0.47f, 0.19f, 1.0f, 1, PASS_OPAQUE},
    {"dev/asphalt", 0.24f, 0.24f, 0.26f, 1.0f, 2, PASS_OPAQUE},
    {"dev/concrete", 0.56f, 0.55f, 0.52f, 1.0f, 3, PASS_OPAQUE},
    {"dev/concrete_dark", 0.4f, 0.4f, 0.42f, 1.0f, 3, PASS_OPAQUE},
    {"dev/ramp", 0.62f, 0.48f, 0.34f, 1.0f, 3, PASS_OPAQUE},
    {"dev/tile", 0.6f, 0.72f, 0.76f, 1.0f, 9, PASS_OPAQUE},
    {"dev/boundary", 0.3f, 0.31f, 0.34f, 1.0f, 3, PASS_OPAQUE},
    {"dev/wood", 0.42f, 0.29f, 0.17f, 1.0f, 6, PASS_OPAQUE},
    {"dev/wood_moss", 0.42f, 0.29f, 0.17f, 1.0f, 23, PASS_OPAQUE},
    {"dev/dirt", 0.4f, 0.31f, 0.21f, 1.0f, 1, PASS_OPAQUE},
    {"dev/stone", 0.45f, 0.48f, 0.42f, 1.0f, 3, PASS_OPAQUE},
    {"dev/sandstone", 0.66f, 0.56f, 0.42f, 1.0f, 3, PASS_OPAQUE},
    {"dev/rock", 0.36f, 0.35f, 0.32f, 1.0f, 3, PASS_OPAQUE},
    {"dev/rock_moss", 0.36f, 0.35f, 0.32f, 1.0f, 33, PASS_OPAQUE},
    {"dev/rock_dark", 0.07f, 0.07f, 0.06f, 1.0f, 3, PASS_OPAQUE},
    {"dev/bone", 0.84f, 0.8f, 0.68f, 1.0f, 3, PASS_OPAQUE},
    {"dev/plank", 0.55f, 0.4f, 0.24f, 1.0f, 17, PASS_OPAQUE},
    {"dev/thatch", 0.62f, 0.52f, 0.3f, 1.0f, 6, PASS_OPAQUE},
    {"dev/roof_grass", 0.36f, 0.5f, 0.22f, 1.0f, 1, PASS_OPAQUE},
    {"dev/plaster_cream", 0.8f, 0.74f, 0.6f, 1.0f, 18, PASS_OPAQUE},
    {"dev/plaster_ochre", 0.76f, 0.58f, 0.33f, 1.0f, 18, PASS_OPAQUE},
    {"dev/plaster_terracotta", 0.68f, 0.41f, 0.29f, 1.0f, 18, PASS_OPAQUE},
    {"dev/plaster_sage", 0.57f, 0.65f, 0.51f, 1.0f, 18, PASS_OPAQUE},
    {"dev/plaster_white", 1.5f, 1.48f, 1.42f, 1.0f, 9, PASS_OPAQUE},
    {"dev/plaster_sky", 0.85f, 1.12f, 1.28f, 1.0f, 9, PASS_OPAQUE},
    {"dev/ice", 0.78f, 0.95f, 1.12f, 1.0f, 28, PASS_OPAQUE},
    {"dev/plank_moss", 0.55f, 0.4f, 0.24f, 1.0f, 24, PASS_OPAQUE},
    {"dev/plank_autumn", 0.55f, 0.4f, 0.24f, 1.0f, 29, PASS_OPAQUE},
    {"dev/wood_ivy", 0.42f, 0.29f, 0.17f, 1.0f, 30, PASS_OPAQUE},
    {"dev/knothole", 0.42f, 0.29f, 0.17f, 1.0f, 31, PASS_OPAQUE},
    {"dev/plaster_cream_moss", 0.8f, 0.74f, 0.6f, 1.0f, 25, PASS_OPAQUE},
    {"dev/plaster_ochre_moss", 0.76f, 0.58f, 0.33f, 1.0f, 25, PASS_OPAQUE},
    {"dev/plaster_terracotta_moss", 0.68f, 0.41f, 0.29f, 1.0f, 25, PASS_OPAQUE},
    {"dev/plaster_sage_moss", 0.57f, 0.65f, 0.51f, 1.0f, 25, PASS_OPAQUE},
    {"dev/flowers", 0.28f, 0.46f, 0.2f, 1.0f, 12, PASS_CUTOUT},
    {"dev/ivy", 0.21f, 0.43f, 0.16f, 1.0f, 14, PASS_CUTOUT},
    {"dev/fern", 0.0f, 0.0f, 0.0f, 1.0f, 15, PASS_CUTOUT},
    {"dev/tallgrass", 0.0f, 0.0f, 1.0f, 1.0f, 15, PASS_CUTOUT},
    {"dev/bloom_red", 0.86f, 0.2f, 0.28f, 1.0f, 16, PASS_OPAQUE},
    {"dev/bloom_orange", 0.96f, 0.52f, 0.18f, 1.0f, 16, PASS_OPAQUE},
    {"dev/bloom_yellow", 0.96f, 0.82f, 0.24f, 1.0f, 16, PASS_OPAQUE},
    {"dev/bloom_white", 0.94f, 0.93f, 0.88f, 1.0f, 16, PASS_OPAQUE},
    {"dev/bloom_blue", 0.38f, 0.52f, 0.94f, 1.0f, 16, PASS_OPAQUE},
    {"dev/bloom_purple", 0.64f, 0.36f, 0.82f, 1.0f, 16, PASS_OPAQUE},
    {"dev/lilypad", 0.24f, 0.47f, 0.2f, 1.0f, 10, PASS_CUTOUT},
    {"dev/reed", 0.47f, 0.55f, 0.27f, 1.0f, 10, PASS_CUTOUT},
    {"dev/lamp", 1.0f, 0.78f, 0.42f, 1.0f, 13, PASS_OPAQUE},
    {"dev/barrel", 0.42f, 0.27f, 0.15f, 1.0f, 6, PASS_OPAQUE},
    {"dev/iron", 0.28f, 0.28f, 0.3f, 1.0f, 7, PASS_OPAQUE},
    {"dev/sign_up", 0.43f, 0.3f, 0.17f, 1.0f, 11, PASS_OPAQUE},
    {"dev/sign_disc", 0.43f, 0.3f, 0.17f, 1.0f, 19, PASS_OPAQUE},
    {"dev/sign_edge", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
    {"dev/sign_back", 0.43f, 0.3f, 0.17f, 1.0f, 6, PASS_OPAQUE},
    {"dev/rope", 0.7f, 0.6f, 0.4f, 1.0f, 6, PASS_OPAQUE},
    {"dev/rung", 0.33f, 0.34f, 0.37f, 1.0f, 7, PASS_OPAQUE},
    {"dev/rung_green", 0.2f, 0.56f, 0.22f, 1.0f, 7, PASS_OPAQUE},
    {"dev/leaves", 0.2f, 0.45f, 0.16f, 1.0f, 4, PASS_CUTOUT},
    {"dev/leaves_solid", 0.17f, 0.4f, 0.14f, 1.0f, 10, PASS_OPAQUE},
    {"dev/water", 0.16f, 0.42f, 0.7f, 0.55f, 5, PASS_TRANSLUCENT},
    {"dev/waterfall", 0.4f, 0.62f, 0.84f, 0.62f, 32, PASS_TRANSLUCENT},
    {"dev/water_light", 0.4f, 0.72f, 0.94f, 0.6f, 5, PASS_TRANSLUCENT},
    {"dev/cloud", 0.97f, 0.97f, 0.99f, 1.0f, 20, PASS_OPAQUE},
    {"dev/clip", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
    {"dev/trigger", 0.1f, 0.85f, 0.95f, 0.28f, 8, PASS_TRANSLUCENT},
    {"dev/ladder", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
    {"dev/trigger_fail", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
    {"dev/zone", 0.0f, 0.0f, 0.0f, 0.0f, 0, PASS_NONE},
};
// Adding or removing a row means updating this count too.
static_assert(sizeof(MATERIALS) / sizeof(MATERIALS[0]) == 67, "the material table has 67 rows");

// Points this close (3D) are the same corner of two ice slopes.
constexpr float RIDGE_TOUCH = 0.05f;

// An ice face with normal.z in (0.1, 0.7). polygon points into the windings vector passed to
// find_ice_ridges, so that vector must outlive and not resize under these slopes; brush selects
// the matching underside point set.
struct Slope {
  Plane plane;
  const Winding* polygon = nullptr;
  size_t brush = 0;
};

// A ridge edge projected to the xy plane; z is dropped.
struct Ridge {
  float ax, ay, bx, by;
};

// reach is the largest line distance from any slope corner to its nearest ridge. active is set
// only when ridges exist and reach is at least 1, so dividing by reach never divides by less than
// 1.
struct IceRidges {
  std::vector<Ridge> ridges;
  float reach = 0.0f;
  bool active = false;
};

// Compares in 3D against every point; an empty list gives false.
bool near_any(Vec3 p, const std::vector<Vec3>& points) {
  for (const Vec3& q : points) {
    if (vec3_distance(p, q) <= RIDGE_TOUCH) return true;
  }
  return false;
}

// 2D distance from p to the segment (ends clamped).
float segment_distance(const Ridge& r, float px, float py) {
  // Projects p onto the segment, clamping t to [0, 1]; a zero-length segment leaves t at 0, giving
  // the distance to a. Example: ridge (0,0)-(10,0), p (15,3): t = 1.5 clamps to 1, distance to
  // (10,0) is about 5.83.
  const float dx = r.bx - r.ax;
  const float dy = r.by - r.ay;
  const float len2 = dx * dx + dy * dy;
  float t = 0.0f;
  if (len2 > 0.0f) t = std::clamp(((px - r.ax) * dx + (py - r.ay) * dy) / len2, 0.0f, 1.0f);
  const float ex = r.ax + dx * t - px;
  const float ey = r.ay + dy * t - py;
  return std::sqrt(ex * ex + ey * ey);
}

// Uses the unclamped line, so the same p gives 3 here.
float line_distance(const Ridge& r, float px, float py) { return ridge_line_distance(r.ax, r.ay, r.bx, r.by, px, py); }

// The line distance to the nearest ridge (the first of equal distances).
float nearest_ridge_line_distance(const std::vector<Ridge>& ridges, float px, float py) {
  size_t best = 0;
  float best_d = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < ridges.size(); ++i) {
    const float d = segment_distance(ridges[i], px, py);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return line_distance(ridges[best], px, py);
}

IceRidges find_ice_ridges(const MapEntity& entity, const std::vector<std::vector<Plane>>& planes,
                          const std::vector<std::vector<Winding>>& windings) {
  IceRidges out;
  std::vector<Slope> slopes;
  std::vector<std::vector<Vec3>> undersides(entity.brushes.size());
  for (size_t b = 0; b < entity.brushes.size(); ++b) {
    const MapBrush& brush = entity.brushes[b];
    // f stops at the shorter of the face list and that brush's plane list.
    for (size_t f = 0; f < brush.faces.size() && f < planes[b].size(); ++f) {
      if (world_material(brush.faces[f].texture).pattern != PATTERN_ICE) continue;
      const Plane& plane = planes[b][f];
      const Winding& w = windings[b][f];
      // Only moderately sloped ice faces become slopes. Faces pointing down (z < -0.1) add their
      // corners to that brush's underside set, and every other ice face is ignored here.
      if (plane.normal.z > 0.1f && plane.normal.z < 0.7f) {
        slopes.push_back(Slope{plane, &w, b});
      } else if (plane.normal.z < -0.1f) {
        undersides[b].insert(undersides[b].end(), w.points.begin(), w.points.end());
      }
    }
  }
  for (size_t i = 0; i < slopes.size(); ++i) {
    for (size_t j = i + 1; j < slopes.size(); ++j) {
      const Slope& s = slopes[i];
      const Slope& o = slopes[j];
      // Pairs are kept only when their horizontal normals point in opposing directions, e.g.
      // (0.5,0) and (-0.5,0) give a dot of -0.25.
      if (s.plane.normal.x * o.plane.normal.x + s.plane.normal.y * o.plane.normal.y >= 0.0f) continue;
      const std::vector<Vec3>& pts = s.polygon->points;
      for (size_t k = 0; k < pts.size(); ++k) {
        const Vec3 a = pts[k];
        const Vec3 b = pts[(k + 1) % pts.size()];
        // An edge of s counts only if both its ends lie within RIDGE_TOUCH of corners of o, and it
        // is dropped if either end touches an underside of either brush. Each pair is checked once
        // (j > i), using only s's edges.
        if (!near_any(a, o.polygon->points) || !near_any(b, o.polygon->points)) continue;
        if (near_any(a, undersides[s.brush]) || near_any(b, undersides[s.brush]) ||
            near_any(a, undersides[o.brush]) || near_any(b, undersides[o.brush])) {
          continue;
        }
        out.ridges.push_back(Ridge{a.x, a.y, b.x, b.y});
      }
    }
  }
  // No ridges leaves reach at 0 and active false.
  if (out.ridges.empty()) return out;
  for (const Slope& s : slopes) {
    for (const Vec3& p : s.polygon->points) {
      // reach is taken over every slope corner, including corners of slopes that share no ridge.
      out.reach = std::max(out.reach, nearest_ridge_line_distance(out.ridges, p.x, p.y));
    }
  }
  out.active = out.reach >= 1.0f;
  return out;
}

// A coordinate cut toward zero to a 32-bit integer, held at the type's limits
// (a stray face far out must not be undefined behaviour).
int32_t saturating_int(float v) {
  // NaN maps to 0. Values beyond the int32 range hold at the limits, and everything else truncates
  // toward zero.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// True when every point has z >= -1 and lies within a square band around the origin: max(|x|,|y|)
// between 479.5 and 576.5. Example: (500, -20, 0) has r = 500, so it passes. An empty list gives
// true.
bool dirt_ring(const std::vector<Vec3>& points) {
  for (const Vec3& p : points) {
    const float r = std::max(std::fabs(p.x), std::fabs(p.y));
    if (p.z < -1.0f || r < 479.5f || r > 576.5f) return false;
  }
  return true;
}

// Faces with these patterns carry generated coordinates in their color channels instead of the
// table color.
bool planar(int32_t pattern) {
  return pattern == PATTERN_SIGN_UP || pattern == PATTERN_FERN || pattern == PATTERN_SIGN_DISC ||
         pattern == PATTERN_KNOTHOLE;
}

void append_range(std::vector<WorldVertex>& dst, const std::vector<WorldVertex>& src) {
  dst.insert(dst.end(), src.begin(), src.end());
}

}  // namespace

// Perpendicular distance to the infinite line through a and b, computed as the cross product over
// the length. A zero or NaN length falls back to the distance to a. Example: a (0,0), b (4,0), p
// (2,3): |4·3 − 0| / 4 = 3.
float ridge_line_distance(float ax, float ay, float bx, float by, float px, float py) {
  const float dx = bx - ax;
  const float dy = by - ay;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0f)) return std::sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
  return std::fabs(dx * (py - ay) - dy * (px - ax)) / len;
}

// A name that matches no row and does not have the landing form returns m as default-constructed.
WorldMaterial world_material(std::string_view texture) {
  WorldMaterial m;
  for (const MaterialRow& row : MATERIALS) {
    if (texture == row.name) {
      m.color[0] = row.r;
      m.color[1] = row.g;
      m.color[2] = row.b;
      m.color[3] = row.a;
      m.pattern = row.pattern;
      m.pass = row.pass;
      return m;
    }
  }
  // Accepts exactly "dev/landing" plus one digit from 0 to 7; the pass is not set, so it keeps
  // WorldMaterial's default. Both branches give (0.86, 0.74, 0.24) at t = 0.5, so the ramp is
  // continuous. Digit 0 gives (0.26, 0.62, 0.3) and digit 7 gives (0.84, 0.28, 0.22).
  if (texture.size() == 12 && texture.substr(0, 11) == "dev/landing" && texture[11] >= '0' && texture[11] <= '7') {
    // Green through yellow to red as the digit grows.
    const float t = static_cast<float>(texture[11] - '0') / 7.0f;
    if (t < 0.5f) {
      const float s = 2.0f * t;
      m.color[0] = 0.26f + 0.6f * s;
      m.color[1] = 0.62f + 0.12f * s;
      m.color[2] = 0.3f - 0.06f * s;
    } else {
      const float s = 2.0f * (t - 0.5f);
      m.color[0] = 0.86f - 0.02f * s;
      m.color[1] = 0.74f - 0.46f * s;
      m.color[2] = 0.24f - 0.02f * s;
    }
    m.color[3] = 1.0f;
    m.pattern = PATTERN_LANDING;
  }
  return m;
}

// Sums in double, divides by the point count, truncates each centroid coordinate through
// saturating_int and wraps negatives into uint32 before mixing. Faces whose centroids truncate to
// the same integer cell get equal values. The result lies in [blue·0.5, blue·0.5 + 0.4895]. An
// empty list gives 0/0, which saturating_int turns into 0.
float fern_face_random(const std::vector<Vec3>& points, float blue) {
  double sx = 0.0;
  double sy = 0.0;
  double sz = 0.0;
  for (const Vec3& p : points) {
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const float n = static_cast<float>(points.size());
  const uint32_t x = static_cast<uint32_t>(saturating_int(static_cast<float>(sx) / n));
  const uint32_t y = static_cast<uint32_t>(saturating_int(static_cast<float>(sy) / n));
  const uint32_t z = static_cast<uint32_t>(saturating_int(static_cast<float>(sz) / n));
  const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
  return blue * 0.5f + static_cast<float>(h % 1000u) / 1000.0f * 0.49f;
}

// Copies the bits rather than converting the value, so the vertex's float slot holds the integer
// unchanged; world_pattern_of reverses this exactly.
float world_pattern_bits(int32_t pattern) {
  float f;
  std::memcpy(&f, &pattern, sizeof f);
  return f;
}

int32_t world_pattern_of(const WorldVertex& v) {
  int32_t p;
  std::memcpy(&p, &v.pattern, sizeof p);
  return p;
}

// u runs along the horizontal tangent (-n.y, n.x) and v along z, both rescaled to [0, 1] over the
// face's own extent. Example: normal (1,0,0) gives tangent (0,1); corners with y from 2 to 6 and z
// from 0 to 4 get u = (y−2)/4 and v = z/4. A horizontal face has a zero tangent, so all its u
// values are 0.
std::vector<std::array<float, 2>> vertical_face_uvs(const std::vector<Vec3>& points, Vec3 normal) {
  float tx = -normal.y;
  float ty = normal.x;
  const float len = std::sqrt(tx * tx + ty * ty);
  if (len != 0.0f) {
    tx /= len;
    ty /= len;
  }
  std::vector<std::array<float, 2>> uv(points.size());
  if (points.empty()) return uv;
  float umin = std::numeric_limits<float>::infinity();
  float umax = -umin;
  float vmin = umin;
  float vmax = -umin;
  for (size_t i = 0; i < points.size(); ++i) {
    uv[i] = {tx * points[i].x + ty * points[i].y, points[i].z};
    umin = std::min(umin, uv[i][0]);
    umax = std::max(umax, uv[i][0]);
    vmin = std::min(vmin, uv[i][1]);
    vmax = std::max(vmax, uv[i][1]);
  }
  // A zero span is replaced by 1 to avoid dividing by zero; that coordinate then becomes 0 at
  // every corner.
  const float uspan = umax - umin > 0.0f ? umax - umin : 1.0f;
  const float vspan = vmax - vmin > 0.0f ? vmax - vmin : 1.0f;
  for (auto& p : uv) {
    p[0] = (p[0] - umin) / uspan;
    p[1] = (p[1] - vmin) / vspan;
  }
  return uv;
}

// All planes and windings are computed before any face is emitted, because ridge detection
// compares faces across brushes. find_ice_ridges runs only when some face uses ice.
void append_brushes(const MapEntity& entity, PassVertices* out) {
  std::vector<std::vector<Plane>> planes(entity.brushes.size());
  std::vector<std::vector<Winding>> windings(entity.brushes.size());
  bool has_ice = false;
  for (size_t b = 0; b < entity.brushes.size(); ++b) {
    planes[b] = brush_planes(entity.brushes[b]);
    windings[b] = brush_windings(planes[b]);
    for (const MapFace& face : entity.brushes[b].faces) has_ice |= world_material(face.texture).pattern == PATTERN_ICE;
  }
  IceRidges ice;
  if (has_ice) ice = find_ice_ridges(entity, planes, windings);

  for (size_t b = 0; b < entity.brushes.size(); ++b) {
    const MapBrush& brush = entity.brushes[b];
    for (size_t f = 0; f < brush.faces.size() && f < windings[b].size(); ++f) {
      const WorldMaterial mat = world_material(brush.faces[f].texture);
      const std::vector<Vec3>& pts = windings[b][f].points;
      // Skips faces that draw nothing and windings too small to form a triangle.
      if (mat.pass == PASS_NONE || pts.size() < 3) continue;
      const Vec3 n = planes[b][f].normal;
      int32_t pattern = mat.pattern;
      // Upward floor faces switch only the pattern id sent to the shader. Color, pass and the
      // branches below still follow mat.pattern.
      if (n.z > 0.7f) {
        if (brush.faces[f].texture == "dev/grass") {
          pattern = PATTERN_GRASS_FLOOR;
        } else if (brush.faces[f].texture == "dev/dirt" && dirt_ring(pts)) {
          pattern = PATTERN_DIRT_RING;
        }
      }
      std::vector<std::array<float, 4>> channels(pts.size(),
                                                 {mat.color[0], mat.color[1], mat.color[2], mat.color[3]});
      // Ice slopes replace the color with a gradient in red: 1 − d/reach, clamped. Example: reach
      // 8 and d 2 give 0.75; a corner on a ridge line gives 1. Other ice faces, and all ice when
      // no ridge is active, keep the table color.
      if (ice.active && mat.pattern == PATTERN_ICE && n.z > 0.1f && n.z < 0.7f) {
        for (size_t i = 0; i < pts.size(); ++i) {
          const float d = nearest_ridge_line_distance(ice.ridges, pts[i].x, pts[i].y);
          channels[i] = {std::clamp(1.0f - d / ice.reach, 0.0f, 1.0f), 0.0f, 0.0f, 1.0f};
        }
      } else if (planar(mat.pattern)) {
        std::vector<std::array<float, 2>> uv = vertical_face_uvs(pts, n);
        float random = 0.0f;
        if (mat.pattern == PATTERN_FERN) {
          random = fern_face_random(pts, mat.color[2]);
          // A mostly flat fern or grass face shows the plant from above.
          if (std::fabs(n.z) > 0.5f) {
            // Every corner of a nearly horizontal fern face gets the same (0, 2), so the face has
            // no coordinate gradient.
            for (auto& p : uv) p = {0.0f, 2.0f};
          }
        }
        for (size_t i = 0; i < pts.size(); ++i) channels[i] = {uv[i][0], uv[i][1], random, 1.0f};
      }
      // PASS_NONE faces were skipped above, so mat.pass always names a real list here.
      std::vector<WorldVertex>& dst = out->pass[mat.pass];
      const float bits = world_pattern_bits(pattern);
      auto vertex = [&](size_t i) {
        WorldVertex v;
        v.position = pts[i];
        v.normal = n;
        for (int c = 0; c < 4; ++c) v.c[c] = channels[i][c];
        v.pattern = bits;
        dst.push_back(v);
      };
      // Fan triangulation around corner 0 turns n corners into n−2 triangles, e.g. a quad becomes
      // (0,1,2) and (0,2,3); this depends on the winding being convex.
      for (size_t i = 2; i < pts.size(); ++i) {
        vertex(0);
        vertex(i - 1);
        vertex(i);
      }
    }
  }
}

// Bucket 0 takes worldspawn, entities whose weather list fails to parse and entities with an empty
// mask. Any other entity is appended once per set bit, bit k going to bucket k+1; mask 0b101 fills
// buckets 1 and 3. Entities without brushes are skipped.
WorldMesh build_world_mesh(const MapFile& map) {
  PassVertices buckets[WEATHER_BUCKETS];
  for (const MapEntity& entity : map.entities) {
    if (entity.brushes.empty()) continue;
    uint8_t mask = 0;
    const bool worldspawn = entity.value("classname") == "worldspawn";
    if (worldspawn || !weather_set_from_list(entity.value("weather"), &mask) || mask == 0) {
      append_brushes(entity, &buckets[0]);
      continue;
    }
    for (int bucket = 1; bucket < WEATHER_BUCKETS; ++bucket) {
      if (mask & (1u << (bucket - 1))) append_brushes(entity, &buckets[bucket]);
    }
  }
  WorldMesh mesh;
  // The order here, opaque then cutout then translucent, is the order of the pass indices.
  uint32_t* counts[WORLD_PASSES] = {&mesh.opaque_count, &mesh.cutout_count, &mesh.translucent_count};
  for (int pass = 0; pass < WORLD_PASSES; ++pass) {
    for (int bucket = 0; bucket < WEATHER_BUCKETS; ++bucket) {
      const std::vector<WorldVertex>& list = buckets[bucket].pass[pass];
      // The layout is pass-major, bucket-minor. Example: opaque buckets with 30 and 6 vertices
      // give ranges (0,30) and (30,6), and the next pass starts at 36. Each count pointer
      // accumulates its pass total across all buckets.
      mesh.ranges[pass][bucket] = WorldRange{static_cast<uint32_t>(mesh.vertices.size()),
                                             static_cast<uint32_t>(list.size())};
      *counts[pass] += static_cast<uint32_t>(list.size());
      append_range(mesh.vertices, list);
    }
  }
  return mesh;
}

}  // namespace qm
