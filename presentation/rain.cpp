/*
 * Builds a per-map grid of 32-unit columns, each holding the highest top of any solid or water
 * brush over its centre. Each frame, every drop or flake index is hashed into a spot within a
 * square tile that repeats around the eye, and into a height in a span that slides down with the
 * clock. Pieces under their column's cover height have landed: near the eye they briefly show a
 * splash or a settling puff, and elsewhere they are dropped. Pieces are written into the caller's
 * array up to max, and the same index, time and settings always give the same piece.
 */
#include "presentation/rain.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"

namespace qm {

namespace {

constexpr float kCell = 32.0f;
// A cover larger than this (a 131072-unit square map) is not built: the map
// gets no rain cover rather than a grid the size of its numbers.
constexpr double kMaxCells = 16777216.0;
constexpr double kDegToRadWide = 3.14159265358979323846 / 180.0;

// The lowbias32 mix mapped to 0 <= u < 1.
float drop_hash(uint32_t k) {
  uint32_t x = k;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  // Taking the low 24 bits and scaling by 2^-24 keeps u below 1, and every such value fits a float
  // exactly.
  return static_cast<float>(x & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// The copy of a drop's tile nearest the eye.
float nearest_copy(float base, float eye, float tile) {
  const double b = base;
  // Moves the base by whole tiles; base 10 with the eye at 2000 and a tile of 1800 gives 1810, so
  // each axis ends up within half a tile of the eye.
  return static_cast<float>(b + std::round((static_cast<double>(eye) - b) / tile) * tile);
}

// Where in the falling span a drop is: its own offset moved down by the
// fall, wrapped into 0..span.
float fall_place(float span, float offset, double fall, float z0) {
  // Subtracting z0 ties the drop to world height rather than to the eye, so climbing or falling
  // does not drag the rain along.
  double u = std::fmod(static_cast<double>(span) * offset - fall - z0, static_cast<double>(span));
  if (u < 0.0) u += span;
  return static_cast<float>(u);
}

// The number of tries a share of a count makes.
uint32_t tries(float share, float count) {
  // The count is held to 0..8000 and the share to at most 1: a share of 0.5 of 5000 makes 2500
  // tries.
  const float n = std::round(std::min(share, 1.0f) * std::clamp(count, 0.0f, 8000.0f));
  return n > 0.0f ? static_cast<uint32_t>(n) : 0u;
}

}  // namespace

void rain_cover_build(const CollisionWorld& world, RainCover* out) {
  *out = RainCover{};
  Vec3 lo{1e30f, 1e30f, 1e30f};
  Vec3 hi{-1e30f, -1e30f, -1e30f};
  bool any = false;
  for (const CollisionBrush& b : world.brushes) {
    if ((b.contents & (CONTENTS_SOLID | CONTENTS_WATER)) == 0) continue;
    any = true;
    lo.x = std::min(lo.x, b.mins.x);
    lo.y = std::min(lo.y, b.mins.y);
    hi.x = std::max(hi.x, b.maxs.x);
    hi.y = std::max(hi.y, b.maxs.y);
  }
  if (!any) return;
  // The grid's corner is snapped down to a multiple of 32, and one spare column is added; lo.x
  // -100 and hi.x 100 give x0 -128 and 9 columns.
  const double x0 = std::floor(static_cast<double>(lo.x) / kCell) * kCell;
  const double y0 = std::floor(static_cast<double>(lo.y) / kCell) * kCell;
  const double cols = std::ceil((hi.x - x0) / kCell) + 1.0;
  const double rows = std::ceil((hi.y - y0) / kCell) + 1.0;
  // The negated test also rejects NaN bounds.
  if (!(cols >= 1.0 && rows >= 1.0 && cols * rows <= kMaxCells)) return;
  out->x0 = static_cast<float>(x0);
  out->y0 = static_cast<float>(y0);
  out->cols = static_cast<int>(cols);
  out->rows = static_cast<int>(rows);
  out->heights.assign(static_cast<size_t>(out->cols) * static_cast<size_t>(out->rows), RAIN_NO_COVER);
  for (const CollisionBrush& b : world.brushes) {
    // A brush without planes still widened the grid's bounds but gives no heights.
    if ((b.contents & (CONTENTS_SOLID | CONTENTS_WATER)) == 0 || b.planes.empty()) continue;
    // The columns whose centres lie within the brush's bounds.
    const int c0 = static_cast<int>(std::max(std::ceil((b.mins.x - out->x0) / kCell - 0.5f), 0.0f));
    const int c1 = static_cast<int>(std::min(std::floor((b.maxs.x - out->x0) / kCell - 0.5f), out->cols - 1.0f));
    const int r0 = static_cast<int>(std::max(std::ceil((b.mins.y - out->y0) / kCell - 0.5f), 0.0f));
    const int r1 = static_cast<int>(std::min(std::floor((b.maxs.y - out->y0) / kCell - 0.5f), out->rows - 1.0f));
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0; col <= c1; ++col) {
        const float cx = out->x0 + (static_cast<float>(col) + 0.5f) * kCell;
        const float cy = out->y0 + (static_cast<float>(row) + 0.5f) * kCell;
        float top = 1e30f;
        float bottom = -1e30f;
        bool misses = false;
        for (const Plane& p : b.planes) {
          const float w = p.dist - p.normal.x * cx - p.normal.y * cy;
          // For a near-vertical plane, the column is inside when w is at least 0; below -0.01 the
          // column centre lies outside the brush.
          if (std::fabs(p.normal.z) < 0.000001f) {
            if (w < -0.01f) {
              misses = true;
              break;
            }
          } else if (p.normal.z > 0.0f) {
            // Planes facing up bound the brush's top at that column; planes facing down (dividing
            // by a negative z) bound its bottom.
            top = std::min(top, w / p.normal.z);
          } else {
            bottom = std::max(bottom, w / p.normal.z);
          }
        }
        // A top is kept only if some plane bounded it from above and it does not lie below the
        // bottom.
        if (misses || !(top <= 1e29f) || !(top >= bottom)) continue;
        float& h = out->heights[static_cast<size_t>(row) * static_cast<size_t>(out->cols) + static_cast<size_t>(col)];
        // Overlapping brushes keep the highest top.
        h = std::max(h, top);
      }
    }
  }
}

float rain_cover_at(const RainCover& cover, float x, float y) {
  if (cover.cols <= 0 || cover.rows <= 0) return RAIN_NO_COVER;
  const float col = std::floor((x - cover.x0) / cover.cell);
  const float row = std::floor((y - cover.y0) / cover.cell);
  // The negated test also sends NaN coordinates to no cover.
  if (!(col >= 0.0f && col < static_cast<float>(cover.cols) && row >= 0.0f && row < static_cast<float>(cover.rows))) {
    return RAIN_NO_COVER;
  }
  return cover.heights[static_cast<size_t>(row) * static_cast<size_t>(cover.cols) + static_cast<size_t>(col)];
}

uint32_t rain_build(const RainCover& cover, const RainVars& v, Vec3 eye, float seconds, RainPiece* out, uint32_t max) {
  if (cover.cols == 0 || max == 0 || !(v.share > 0.0f)) return 0;
  const uint32_t n = tries(v.share, v.count);
  // The streak's length is taken off the span; with the defaults that is 700 + 400 - 40 = 1060
  // units.
  const float span = std::max(v.above + v.below - v.length, 1.0f);
  const float z0 = eye.z - v.below;
  const float z1 = z0 + span;
  const float tile = 2.0f * v.radius;
  const double yaw = v.wind_yaw * kDegToRadWide;
  const float wx = static_cast<float>(std::cos(yaw));
  const float wy = static_cast<float>(std::sin(yaw));
  Vec3 dir{wx * v.slant, wy * v.slant, -1.0f};
  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  dir = Vec3{dir.x / len, dir.y / len, dir.z / len};
  const Vec3 hv{dir.x * v.length / 2.0f, dir.y * v.length / 2.0f, dir.z * v.length / 2.0f};
  // The horizontal drift matches the slanted fall: a slant of 0.2 at 1100 units a second moves the
  // pattern 220 units a second along the wind.
  const float drift = v.slant * v.speed * seconds;
  const float dx = wx * drift;
  const float dy = wy * drift;
  const float r2 = v.radius * v.radius;
  const float near2 = v.splash_near * v.splash_near;
  uint32_t count = 0;
  for (uint32_t i = 0; i < n && count < max; ++i) {
    // Each index is spread by one multiplier, and each piece's attribute is then hashed with its
    // own xor constant, so the attributes vary independently.
    const uint32_t k = i * 0x9E3779B1u;
    const float px = nearest_copy(dx + drop_hash(k ^ 0x68E31DA4u) * tile, eye.x, tile);
    const float py = nearest_copy(dy + drop_hash(k ^ 0xB5297A4Du) * tile, eye.y, tile);
    const float q = (px - eye.x) * (px - eye.x) + (py - eye.y) * (py - eye.y);
    // Tiles repeat as squares; this test trims them to a circle of the given radius.
    if (q > r2) continue;
    const float z = z0 + fall_place(span, drop_hash(k ^ 0x1B56C4E9u), static_cast<double>(seconds) * v.speed, z0);
    const float h = rain_cover_at(cover, px, py);
    // Drops over open ground, or outside the grid, are not drawn at all.
    if (h <= RAIN_NO_COVER) continue;
    // The slot is filled in place, but count only advances for a kept piece, so a rejected piece
    // is overwritten by the next one.
    RainPiece& p = out[count];
    if (h > z) {
      // Landed a seconds ago: a short splash on what it hit.
      const float a = (h - z) / v.speed;
      if (q <= near2 && a < v.splash_time) {
        p.centre = Vec3{px, py, h + 1.0f};
        p.half = Vec3{};
        // With a splash_time of 0.08, a splash at a = 0.04 is 3 units wide at half its starting
        // alpha; it grows from 1.5 to 4.5 units as it fades.
        p.width = a / v.splash_time * 3.0f + 1.5f;
        p.alpha = (1.0f - a / v.splash_time) * std::min(v.alpha * 1.6f, 1.0f);
        p.splash = true;
        ++count;
      }
      continue;
    }
    // z marks the streak's lower end, and the centre lies half a length back up along the fall.
    p.centre = Vec3{px - hv.x, py - hv.y, z - hv.z};
    p.half = hv;
    // Far streaks widen with distance (2000 units gives 1.4), and the alpha below is scaled by
    // width/p.width, so a widened streak is drawn fainter.
    p.width = std::max(v.width, 0.0007f * vec3_distance(eye, Vec3{px, py, z}));
    // Drops fade in over the top fifth of above and out over the bottom fifth of below; with an
    // above of 700 that is 140 units.
    const float fade = std::clamp(std::min((z1 - z) / std::max(0.2f * v.above, 1.0f), (z - z0) / std::max(0.2f * v.below, 1.0f)),
                                  0.0f, 1.0f);
    p.alpha = fade * (1.0f - q / r2) * v.alpha * (v.width / p.width);
    p.splash = false;
    if (p.alpha > 0.002f) ++count;
  }
  return count;
}

uint32_t snow_build(const RainCover& cover, const SnowVars& v, Vec3 eye, float seconds, SnowPiece* out, uint32_t max) {
  // Flakes need a speed of at least 1, since the settle age divides by it.
  if (cover.cols == 0 || max == 0 || !(v.share > 0.0f) || v.speed < 1.0f) return 0;
  const uint32_t n = tries(v.share, v.count);
  const float span = std::max(v.above + v.below, 1.0f);
  const float z0 = eye.z - v.below;
  const float z1 = z0 + span;
  const float tile = std::max(2.0f * v.radius, 2.0f);
  const double yaw = v.wind_yaw * kDegToRadWide;
  const float dx = static_cast<float>(std::cos(yaw)) * v.drift * seconds;
  const float dy = static_cast<float>(std::sin(yaw)) * v.drift * seconds;
  const float r2 = v.radius * v.radius;
  const float near2 = v.settle_near * v.settle_near;
  uint32_t count = 0;
  for (uint32_t i = 0; i < n && count < max; ++i) {
    const uint32_t k = i * 0x9E3779B1u;
    const float f1 = drop_hash(k ^ 0x68E31DA4u) * kTwoPi;
    const float f2 = drop_hash(k ^ 0xB5297A4Du) * kTwoPi;
    // Each flake gets its own sway rate of 0.55..1.6 and an amplitude of 0.55..1.45 times wobble,
    // so flakes do not sway together.
    const float rate = drop_hash(k ^ 0x1B56C4E9u) * 1.05f + 0.55f;
    const float weave = (drop_hash(k ^ 0x27D4EB2Fu) * 0.9f + 0.55f) * v.wobble;
    const float bx = dx + drop_hash(k ^ 0xA5A5A5A5u) * tile + std::sin(seconds * rate + f1) * weave;
    const float by = dy + drop_hash(k ^ 0x5A5A5A5Au) * tile + std::cos(0.73f * rate * seconds + f2) * weave;
    const float px = nearest_copy(bx, eye.x, tile);
    const float py = nearest_copy(by, eye.y, tile);
    const float q = (px - eye.x) * (px - eye.x) + (py - eye.y) * (py - eye.y);
    if (q > r2) continue;
    const float z = z0 + fall_place(span, drop_hash(k ^ 0xC3C3C3C3u), static_cast<double>(seconds) * v.speed, z0);
    const float h = rain_cover_at(cover, px, py);
    if (h <= RAIN_NO_COVER) continue;
    // Flake size is 0.65..1.35 times size, and never under 0.4.
    const float s = std::max((drop_hash(k ^ 0x1234ABCDu) * 0.7f + 0.65f) * v.size, 0.4f);
    SnowPiece& p = out[count];
    // A flake has landed once its bottom is within its own size of the cover.
    if (s + h > z) {
      const float a = (s + h - z) / v.speed;
      // A settle_time of 0 turns puffs off and avoids dividing by zero; a puff grows from 2 to 8
      // units as it fades.
      if (q <= near2 && v.settle_time > 0.0f && a < v.settle_time) {
        p.pos = Vec3{px, py, h + 1.0f};
        p.size = a / v.settle_time * 6.0f + 2.0f;
        p.alpha = (1.0f - a / v.settle_time) * std::min(v.alpha * 1.3f, 1.0f);
        p.settle = true;
        ++count;
      }
      continue;
    }
    p.pos = Vec3{px, py, z};
    p.size = s;
    p.alpha = (1.0f - q / r2) * v.alpha *
              std::clamp(std::min((z1 - z) / std::max(0.25f * v.above, 1.0f), (z - z0) / std::max(0.25f * v.below, 1.0f)),
                         0.0f, 1.0f);
    p.settle = false;
    if (p.alpha > 0.002f) ++count;
  }
  return count;
}

}  // namespace qm
