/*
 * Builds air currents from polylines, links currents whose ends meet, and finds where a point lies
 * in them. make_air_current checks the points and stores cumulative lengths and a bounding box
 * grown by the radius. join_air_currents then sets the joined flags. air_current_at prunes by
 * weather, box and end caps, finds the nearest segment within the radius, and blends the direction
 * across corners. air_current_point walks the cumulative lengths to a given distance.
 */
#include "sim/air_current.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qm {

namespace {

// Consecutive points closer than this make a segment with no usable direction.
constexpr float MIN_SEGMENT = 0.01f;
// Ends closer than half a unit (squared) count as one point when joining.
constexpr float JOIN_DIST_SQ = 0.25f;
// The end and start directions must agree to a dot above 0.99, within about 8 degrees.
constexpr float JOIN_MIN_DOT = 0.99f;

Vec3 sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Divides by the length; a zero vector stays zero.
Vec3 unit(Vec3 v) {
  float len = std::sqrt(dot(v, v));
  if (!(len > 0.0f)) return v;
  return Vec3{v.x / len, v.y / len, v.z / len};
}

bool within(Vec3 p, Vec3 lo, Vec3 hi) {
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

Vec3 segment_dir(const AirCurrent& c, size_t k) { return unit(sub(c.points[k], c.points[k - 1])); }

}  // namespace

bool make_air_current(std::span<const Vec3> points, float radius, AirCurrent* out) {
  // Written as !(radius > 0) so a NaN radius is rejected too.
  if (points.size() < 2 || !(radius > 0.0f)) return false;
  std::vector<float> lengths(points.size(), 0.0f);
  for (size_t k = 1; k < points.size(); ++k) {
    Vec3 d = sub(points[k], points[k - 1]);
    float seg = std::sqrt(dot(d, d));
    // The negated test also rejects NaN coordinates, whose length compares false.
    if (!(seg >= MIN_SEGMENT)) return false;
    // Cumulative lengths: for the points (0,0,0), (100,0,0), (100,100,0) they are 0, 100, 200.
    lengths[k] = lengths[k - 1] + seg;
  }
  Vec3 lo = points[0];
  Vec3 hi = points[0];
  for (Vec3 p : points) {
    lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  AirCurrent c;
  c.points.assign(points.begin(), points.end());
  c.length = lengths.back();
  c.lengths = std::move(lengths);
  c.radius = radius;
  c.weathers = 255;
  c.density = 1.0f;
  c.joined_in = 0;
  c.joined_out = 0;
  c.mins = Vec3{lo.x - radius, lo.y - radius, lo.z - radius};
  c.maxs = Vec3{hi.x + radius, hi.y + radius, hi.z + radius};
  *out = std::move(c);
  return true;
}

void join_air_currents(std::span<AirCurrent> currents) {
  // Every ordered pair is tried, including a current with itself, so a closed loop whose end meets
  // its start with the same heading marks itself both ways.
  for (AirCurrent& p : currents) {
    if (p.points.size() < 2) continue;
    size_t last = p.points.size() - 1;
    Vec3 end_dir = unit(sub(p.points[last], p.points[last - 1]));
    for (AirCurrent& q : currents) {
      if (q.points.size() < 2) continue;
      Vec3 start_dir = unit(sub(q.points[1], q.points[0]));
      Vec3 gap = sub(p.points[last], q.points[0]);
      // Joining needs the ends within 0.5 units, nearly the same heading, and at least one shared
      // weather bit.
      if (dot(gap, gap) < JOIN_DIST_SQ && dot(end_dir, start_dir) > JOIN_MIN_DOT && (p.weathers & q.weathers) != 0) {
        p.joined_out = 1;
        q.joined_in = 1;
      }
    }
  }
}

bool air_current_at(std::span<const AirCurrent> currents, Vec3 x, AirCurrentSpot* spot, uint8_t weathers) {
  const AirCurrent* best = nullptr;
  size_t best_k = 0;
  float best_t = 0.0f;
  float best_d2 = 0.0f;
  Vec3 best_q;

  for (const AirCurrent& c : currents) {
    if ((c.weathers & weathers) == 0 || !within(x, c.mins, c.maxs)) continue;
    size_t n = c.points.size();
    if (n < 2) continue;
    // Points behind the first point or beyond the last along the end segments are skipped, so the
    // tube has flat ends rather than round caps.
    if (dot(sub(x, c.points[0]), sub(c.points[1], c.points[0])) < 0.0f) continue;
    if (dot(sub(x, c.points[n - 1]), sub(c.points[n - 1], c.points[n - 2])) > 0.0f) continue;
    float r2 = c.radius * c.radius;
    for (size_t k = 1; k < n; ++k) {
      Vec3 a = c.points[k - 1];
      Vec3 v = sub(c.points[k], a);
      // Projection onto the segment, clamped to its ends. dot(v, v) is nonzero for currents built
      // by make_air_current.
      float t = dot(sub(x, a), v) / dot(v, v);
      if (t < 0.0f) t = 0.0f;
      if (t > 1.0f) t = 1.0f;
      Vec3 q{a.x + v.x * t, a.y + v.y * t, a.z + v.z * t};
      Vec3 off = sub(x, q);
      float d2 = dot(off, off);
      // Strict < keeps the earlier current and segment on equal distances.
      if (d2 <= r2 && (best == nullptr || d2 < best_d2)) {
        best = &c;
        best_k = k;
        best_t = t;
        best_d2 = d2;
        best_q = q;
      }
    }
  }
  if (best == nullptr) return false;

  const AirCurrent& c = *best;
  size_t k = best_k;
  Vec3 dir_k = segment_dir(c, k);
  spot->point = best_q;
  spot->dir = dir_k;
  spot->turn = Vec3{};

  // Round corners: the direction turns linearly over a stretch reaching up to
  // half a segment, and at most one radius, to each side of the corner.
  float seg = c.lengths[k] - c.lengths[k - 1];
  float along = best_t * seg;
  // The blend reaches half the segment or one radius into it, whichever is less.
  float half = std::min(seg / 2.0f, c.radius);
  float span = 0.0f;
  float position = 0.0f;
  Vec3 from;
  Vec3 to;
  // Near the start of a segment that has a predecessor, the direction blends from the previous
  // heading. Two 100-unit segments with radius 32 give a 64-unit span, and a point 16 into the
  // second segment sits at 48, m = 0.75.
  if (k >= 2 && along < half) {
    float prev_half = std::min((c.lengths[k - 1] - c.lengths[k - 2]) / 2.0f, c.radius);
    span = half + prev_half;
    position = along + prev_half;
    from = segment_dir(c, k - 1);
    to = dir_k;
  } else if (k + 1 < c.points.size() && seg - along < half) {
    float next_half = std::min((c.lengths[k + 1] - c.lengths[k]) / 2.0f, c.radius);
    span = half + next_half;
    // Near the end, position counts from where the blend starts. 16 units before the corner gives
    // 16 of 64, m = 0.25, meeting the other side's 0.5 at the corner.
    position = half - (seg - along);
    from = dir_k;
    to = segment_dir(c, k + 1);
  } else {
    return true;
  }
  if (!(span > 0.0f)) return true;
  float m = position / span;
  Vec3 change = sub(to, from);
  spot->dir = unit(Vec3{from.x + change.x * m, from.y + change.y * m, from.z + change.z * m});
  // turn is the direction change per unit along the line, constant over the span.
  spot->turn = Vec3{change.x / span, change.y / span, change.z / span};
  return true;
}

AirCurrentSpot air_current_point(const AirCurrent& c, float distance) {
  if (c.points.size() < 2 || c.lengths.size() != c.points.size()) return AirCurrentSpot{};
  size_t last = c.points.size() - 1;
  // upper_bound gives the first cumulative length above distance, and k is kept within 1..last.
  // With lengths 0, 100, 200: 150 gives k = 2, t = 0.5; -5 gives k = 1, t clamped to 0; 250 gives
  // k = 2, t clamped to 1.
  size_t found = static_cast<size_t>(std::upper_bound(c.lengths.begin(), c.lengths.end(), distance) -
                                     c.lengths.begin());
  size_t k = found == 0 ? 1 : std::min(found, last);
  Vec3 a = c.points[k - 1];
  Vec3 v = sub(c.points[k], a);
  float t = (distance - c.lengths[k - 1]) / (c.lengths[k] - c.lengths[k - 1]);
  // A NaN distance is below no length, so the search runs past the end and
  // k is the last segment; t is then clamped to 0: it lands on the start of
  // the last segment, heading along it, rather than spreading NaN.
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  AirCurrentSpot spot;
  spot.point = Vec3{a.x + v.x * t, a.y + v.y * t, a.z + v.z * t};
  spot.dir = unit(v);
  return spot;
}

}  // namespace qm
