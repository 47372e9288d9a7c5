// Static questions about a collision world: contents at a point, boxes
// touching brushes, entity extents and soft landings.
#include <cmath>

#include "sim/collision.h"

namespace qm {

namespace {

// Cheap inclusive box check that rejects a point before the plane tests; a point lying exactly on
// a bound passes.
bool within_bounds(const CollisionBrush& b, Vec3 p) {
  return p.x >= b.mins.x && p.x <= b.maxs.x && p.y >= b.mins.y && p.y <= b.maxs.y && p.z >= b.mins.z &&
         p.z <= b.maxs.z;
}

// Points on a face count as inside.
bool brush_contains(const CollisionBrush& b, Vec3 p) {
  for (const Plane& pl : b.planes) {
    // The negated test also rejects a point whose product is NaN, so such a point is inside no
    // brush; a brush with no planes contains every point within its bounds.
    if (!(pl.normal.x * p.x + pl.normal.y * p.y + pl.normal.z * p.z <= pl.dist)) return false;
  }
  return true;
}

}  // namespace

uint32_t point_contents(const CollisionWorld& world, Vec3 point) {
  NearBrushes near;
  // A box shrunk to the point limits the visit to the brushes the grid holds near it, plus the
  // appended brushes that no cell holds.
  near_start(world.grid, world.brushes.size(), point, point, &near);
  uint32_t contents = 0;
  const CollisionBrush* brushes = world.brushes.data();
  near_visit(near, [&](uint32_t i) {
    const CollisionBrush& b = brushes[i];
    if (within_bounds(b, point) && brush_contains(b, point)) contents |= b.contents;
    // Returning true keeps the visit going, so every near brush is checked and the contents of
    // overlapping brushes are ORed together.
    return true;
  });
  return contents;
}

int32_t find_touching_brush(const CollisionWorld& world, uint32_t mask, Vec3 centre, Vec3 half) {
  Vec3 lo{centre.x - half.x, centre.y - half.y, centre.z - half.z};
  Vec3 hi{centre.x + half.x, centre.y + half.y, centre.z + half.z};
  NearBrushes near;
  near_start(world.grid, world.brushes.size(), lo, hi, &near);
  int32_t found = -1;
  const CollisionBrush* brushes = world.brushes.data();
  near_visit(near, [&](uint32_t i) {
    const CollisionBrush& b = brushes[i];
    // Returning false ends the visit at the first match; because brushes are visited in ascending
    // index, that match is the lowest one.
    if ((b.contents & mask) == 0 || !box_touches_brush(b, centre, half)) return true;
    found = static_cast<int32_t>(i);
    return false;
  });
  return found;
}

bool box_touches(const CollisionWorld& world, uint32_t mask, Vec3 centre, Vec3 half) {
  return find_touching_brush(world, mask, centre, half) >= 0;
}

bool box_touches_brush(const CollisionBrush& brush, Vec3 centre, Vec3 half) {
  for (const Plane& p : brush.planes) {
    Vec3 n = p.normal;
    // Moves the plane out by the box's reach along its normal, the sum of |n|·half on each axis,
    // so that one test of the centre decides the whole box. Example: with normal (0,0,1), dist 64
    // and half z 36, reach is 100, so a centre at z 100 still touches.
    float reach = p.dist + std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z;
    if (!(n.x * centre.x + n.y * centre.y + n.z * centre.z <= reach)) return false;
  }
  return true;
}

bool entity_bounds(const CollisionWorld& world, int32_t entity, uint32_t mask, Vec3* mins, Vec3* maxs) {
  bool found = false;
  Vec3 lo;
  Vec3 hi;
  for (const CollisionBrush& b : world.brushes) {
    // Walks every brush rather than the grid, so the weather-bound brushes appended after the grid
    // count too.
    if (b.entity != entity || (b.contents & mask) == 0) continue;
    if (!found) {
      lo = b.mins;
      hi = b.maxs;
      found = true;
      continue;
    }
    lo = Vec3{std::fmin(lo.x, b.mins.x), std::fmin(lo.y, b.mins.y), std::fmin(lo.z, b.mins.z)};
    hi = Vec3{std::fmax(hi.x, b.maxs.x), std::fmax(hi.y, b.maxs.y), std::fmax(hi.z, b.maxs.z)};
  }
  if (!found) return false;
  *mins = lo;
  *maxs = hi;
  return true;
}

bool soft_landing_at(const CollisionWorld& world, Vec3 point) {
  for (const SoftLanding& s : world.soft_landings) {
    // Landings that share no weather bit with the world's active set are skipped.
    if ((s.weathers & world.weathers) == 0) continue;
    if (within_bounds(s.brush, point) && brush_contains(s.brush, point)) return true;
  }
  return false;
}

}  // namespace qm
