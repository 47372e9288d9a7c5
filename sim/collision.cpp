/*
 * Sweeps an axis-aligned box along a segment through convex collision brushes and reports the
 * nearest plane it would reach, or only whether anything blocks it. trace_world and trace_hits
 * draw candidates from the brush grid and skip grid boxes the path cannot reach. They then run
 * trace_brush, which clips the segment against each plane pushed out by the box's extent. Every
 * brush traced folds into one TraceResult, which keeps the nearest entry, and trace_finish turns
 * its fraction into an end position. trace_brushes does the same over a plain span, without a
 * grid.
 */
#include "sim/collision.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qm {

namespace {

// Sweeps stop this far (along the plane normal) before a surface, so a box
// that came to rest never starts its next move touching the plane.
constexpr float STOP_SHORT = 1.0f / 32.0f;
// Extra room around the swept box when picking cells and rejecting boxes.
constexpr float CELL_MARGIN = 2.0f;

// The box swept from start to end, grown by one unit on every side.
struct SweepBox {
  Vec3 lo;
  Vec3 hi;
};

// With s = (0, 0, 0), e = (10, 0, 0) and h = (16, 16, 36), lo is (-17, -17, -37) and hi is (27,
// 17, 37).
SweepBox sweep_box(Vec3 s, Vec3 e, Vec3 h) {
  Vec3 lo{std::min(s.x, e.x) - h.x, std::min(s.y, e.y) - h.y, std::min(s.z, e.z) - h.z};
  Vec3 hi{std::max(s.x, e.x) + h.x, std::max(s.y, e.y) + h.y, std::max(s.z, e.z) + h.z};
  return SweepBox{Vec3{lo.x - 1.0f, lo.y - 1.0f, lo.z - 1.0f}, Vec3{hi.x + 1.0f, hi.y + 1.0f, hi.z + 1.0f}};
}

// The comparisons include equality, so bounds that only touch count as overlapping.
bool bounds_overlap(const CollisionBrush& b, const SweepBox& q) {
  return q.lo.x <= b.maxs.x && q.lo.y <= b.maxs.y && q.lo.z <= b.maxs.z && q.hi.x >= b.mins.x &&
         q.hi.y >= b.mins.y && q.hi.z >= b.mins.z;
}

// The cheap reject for grid boxes: the path of the centre must meet the
// brush bounds grown by the box and a unit of slack.
bool path_near_bounds(const CollisionBrush& b, Vec3 s, Vec3 delta, Vec3 h) {
  Vec3 lo{b.mins.x - (h.x + 1.0f), b.mins.y - (h.y + 1.0f), b.mins.z - (h.z + 1.0f)};
  Vec3 hi{b.maxs.x + (h.x + 1.0f), b.maxs.y + (h.y + 1.0f), b.maxs.z + (h.z + 1.0f)};
  return segment_meets_box(s, delta, lo, hi);
}

// Columns span the path's x extent widened by the box and CELL_MARGIN; column_rows later finds
// each column's rows with the same margins.
CellQuery swept_query(const BrushGrid& grid, Vec3 s, Vec3 e, Vec3 h) {
  CellQuery q;
  q.col_first = brush_grid_col(grid, std::min(s.x, e.x) - (h.x + CELL_MARGIN));
  q.col_last = brush_grid_col(grid, std::max(s.x, e.x) + (h.x + CELL_MARGIN));
  q.swept = true;
  q.start = s;
  q.delta = Vec3{e.x - s.x, e.y - s.y, e.z - s.z};
  q.margin_x = h.x + CELL_MARGIN;
  q.margin_y = h.y + CELL_MARGIN;
  return q;
}

// Among the upward map faces behind a bevel, the one facing most towards the
// point where the box stopped, seen from the brush centre in the xy plane.
void pick_edge_plane(const CollisionBrush& b, size_t bevel, Vec3 s, Vec3 e, TraceResult& r) {
  r.edge_hit = 1;
  // Falls back to -2, the no-face value, when the brush has no per-plane floor data.
  r.edge_floor_z = bevel < b.bevel_floor_z.size() ? b.bevel_floor_z[bevel] : -2.0f;
  // px and py are the stop point at r.fraction, taken relative to the brush's xy centre.
  float px = (s.x + (e.x - s.x) * r.fraction) - (b.mins.x + b.maxs.x) / 2.0f;
  float py = (s.y + (e.y - s.y) * r.fraction) - (b.mins.y + b.maxs.y) / 2.0f;
  bool chosen = false;
  float best = 0.0f;
  for (int16_t face : b.bevel_faces[bevel]) {
    // -1 ends the used slots; other out-of-range indices are skipped.
    if (face == -1) break;
    if (face < 0 || static_cast<size_t>(face) >= b.planes.size()) continue;
    const Plane& f = b.planes[static_cast<size_t>(face)];
    float score = px * f.normal.x + py * f.normal.y;
    // The first usable face is taken on any score above -1e30. After that only a strictly higher
    // score replaces it, so ties keep the earlier slot. Stopping at (10, 0) from the centre, a
    // face with normal x 0.7 scores 7 and beats one with -0.7, which scores -7.
    if (chosen ? score > best : score > -1e30f) {
      chosen = true;
      best = score;
      r.edge_plane = f;
    }
  }
}

void trace_brush(const CollisionBrush& b, Vec3 s, Vec3 e, Vec3 h, TraceResult& r) {
  // A brush with no planes is treated as holding the whole path.
  if (b.planes.empty()) {
    r.startsolid = 1;
    r.allsolid = 1;
    r.fraction = 0.0f;
    r.entity = b.entity;
    return;
  }
  float enter = -1.0f;
  float leave = 1.0f;
  size_t hit = SIZE_MAX;
  float hit_dist = 0.0f;
  bool start_out = false;
  bool end_out = false;
  for (size_t i = 0; i < b.planes.size(); ++i) {
    const Plane& p = b.planes[i];
    Vec3 n = p.normal;
    // Pushing each plane out by the box's reach along its normal reduces the box to its centre
    // point. For normal (1, 0, 0), dist 64 and h.x 16, the centre stops at x = 80.
    float moved = p.dist + std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
    float d1 = (n.x * s.x + n.y * s.y + n.z * s.z) - moved;
    float d2 = (n.x * e.x + n.y * e.y + n.z * e.z) - moved;
    // Both ends are outside one plane, so the segment never enters this convex brush, and r is
    // left as it was.
    if (d1 > 0.0f && d2 > 0.0f) return;
    if (d1 > 0.0f) start_out = true;
    if (d2 > 0.0f) end_out = true;
    if (d1 <= 0.0f && d2 <= 0.0f) continue;
    if (d1 > d2) {
      // On an entering plane, the fraction is where the centre is still STOP_SHORT outside it: d1
      // = 8 and d2 = -8 give (8 - 1/32) / 16, about 0.498. The latest entry over all planes is
      // where the box is inside every plane.
      float f = (d1 - STOP_SHORT) / (d1 - d2);
      if (f < 0.0f) f = 0.0f;
      if (f > enter) {
        enter = f;
        hit = i;
        hit_dist = moved;
      }
    } else {
      // On a leaving plane, the exit is moved STOP_SHORT later, and the earliest exit bounds where
      // the segment is still inside.
      float f = (d1 + STOP_SHORT) / (d1 - d2);
      if (f > 1.0f) f = 1.0f;
      if (f < leave) leave = f;
    }
  }

  // Starting inside every pushed-out plane marks startsolid, and allsolid with fraction 0 when the
  // end is inside as well; no hit plane is recorded.
  if (!start_out) {
    r.startsolid = 1;
    if (!end_out) {
      r.allsolid = 1;
      r.fraction = 0.0f;
      r.entity = b.entity;
    }
    return;
  }
  // The entry must come before the exit and be nearer than the best fraction already in r from
  // earlier brushes, so r keeps the closest hit over all brushes.
  if (!(enter < leave) || !(enter > -1.0f) || !(enter < r.fraction) || hit == SIZE_MAX) return;

  r.fraction = std::max(enter, 0.0f);
  r.normal = b.planes[hit].normal;
  // dist is the pushed-out distance, the plane the box centre rests against.
  r.dist = hit_dist;
  r.entity = b.entity;
  // Clearing the edge fields keeps a nearer hit on a plain face from carrying data over from an
  // earlier bevel hit.
  r.edge_hit = 0;
  r.edge_floor_z = 0.0f;
  r.edge_plane = Plane{};
  if (hit < b.bevel_faces.size() && b.bevel_faces[hit][0] != -1) pick_edge_plane(b, hit, s, e, r);
}

void trace_finish(Vec3 s, Vec3 e, TraceResult& r) {
  if (r.startsolid) {
    r.fraction = 0.0f;
    r.endpos = s;
  } else if (r.fraction == 1.0f) {
    // A fraction of exactly 1 copies end, so a full move lands on end with no rounding.
    r.endpos = e;
  } else {
    r.endpos = Vec3{s.x + (e.x - s.x) * r.fraction, s.y + (e.y - s.y) * r.fraction, s.z + (e.z - s.z) * r.fraction};
  }
}

// entity_filter: -1 for every brush, else only that entity's.
TraceResult trace_world(const CollisionWorld& world, Vec3 s, Vec3 e, Vec3 h, uint32_t mask, int32_t entity_filter) {
  TraceResult r;
  SweepBox q = sweep_box(s, e, h);
  const BrushGrid& grid = world.grid;
  uint64_t total = world.brushes.size();
  // The grid path needs finite inputs; otherwise near stays the full scan set by near_all.
  bool usable = brush_grid_usable(grid, total) && vec3_finite(s) && vec3_finite(e) && vec3_finite(h);

  NearBrushes near;
  near_all(total, &near);
  if (usable && vec3_finite(q.lo) && vec3_finite(q.hi)) {
    // A box within two cells each way is cheapest as a box query; a longer
    // path follows its cells so a diagonal does not collect a whole square.
    bool long_path = brush_grid_col(grid, q.hi.x) - brush_grid_col(grid, q.lo.x) >= 2 ||
                     brush_grid_row(grid, q.hi.y) - brush_grid_row(grid, q.lo.y) >= 2;
    if (long_path) {
      near_fill(grid, total, swept_query(grid, s, e, h), &near);
    } else {
      near_start(grid, total, q.lo, q.hi, &near);
    }
  }

  Vec3 delta{e.x - s.x, e.y - s.y, e.z - s.z};
  const CollisionBrush* brushes = world.brushes.data();
  near_visit(near, [&](uint32_t i) {
    const CollisionBrush& b = brushes[i];
    bool matches = (b.contents & mask) != 0;
    // in_grid only covers the grid's brushes, hence the i < brush_count guard. A stored box is
    // skipped when the centre's path misses its bounds grown by the box.
    if (usable && i < grid.brush_count && grid.in_grid[i] == 1 && matches && !path_near_bounds(b, s, delta, h)) {
      return true;
    }
    if (!matches) return true;
    if (entity_filter >= 0 && b.entity != entity_filter) return true;
    if (!bounds_overlap(b, q)) return true;
    trace_brush(b, s, e, h, r);
    // Returning false stops the visit once a brush holds the whole path, since no later brush can
    // beat fraction 0.
    return r.allsolid == 0;
  });
  trace_finish(s, e, r);
  return r;
}

bool brush_blocks(const CollisionBrush& b, uint32_t mask, const SweepBox& q, Vec3 s, Vec3 e, Vec3 h) {
  if ((b.contents & mask) == 0 || !bounds_overlap(b, q)) return false;
  TraceResult r;
  trace_brush(b, s, e, h, r);
  // A fresh TraceResult keeps earlier brushes out of this answer. The brush blocks when the box
  // starts inside it or stops before the end.
  return r.startsolid != 0 || r.fraction < 1.0f;
}

}  // namespace

void build_brush_grid(CollisionWorld& world, uint64_t n) { brush_grid_build(world.brushes, n, &world.grid); }

TraceResult trace_box(const CollisionWorld& world, Vec3 start, Vec3 end, Vec3 half, uint32_t mask) {
  return trace_world(world, start, end, half, mask, -1);
}

TraceResult trace_entity(const CollisionWorld& world, int32_t entity, uint32_t mask, Vec3 start, Vec3 end,
                         Vec3 half) {
  // A negative entity becomes 0 rather than trace_world's -1, so it never turns into an unfiltered
  // trace.
  return trace_world(world, start, end, half, mask, entity < 0 ? 0 : entity);
}

TraceResult trace_brushes(std::span<const CollisionBrush> brushes, Vec3 start, Vec3 end, Vec3 half,
                          uint32_t mask) {
  TraceResult r;
  SweepBox q = sweep_box(start, end, half);
  for (const CollisionBrush& b : brushes) {
    if ((b.contents & mask) == 0 || !bounds_overlap(b, q)) continue;
    trace_brush(b, start, end, half, r);
    if (r.allsolid) break;
  }
  trace_finish(start, end, r);
  return r;
}

bool trace_hits(const CollisionWorld& world, uint32_t mask, Vec3 start, Vec3 end, Vec3 half) {
  SweepBox q = sweep_box(start, end, half);
  const BrushGrid& grid = world.grid;
  const std::vector<CollisionBrush>& brushes = world.brushes;
  uint64_t total = brushes.size();
  bool usable = brush_grid_usable(grid, total) && vec3_finite(start) && vec3_finite(end) && vec3_finite(half);
  // Without a usable grid every brush is scanned; the order cannot change a yes-or-no answer.
  if (!usable) {
    for (const CollisionBrush& b : brushes) {
      if (brush_blocks(b, mask, q, start, end, half)) return true;
    }
    return false;
  }

  // Loose brushes and brushes appended after the build have no cells, so the cell walk below would
  // never reach them.
  for (uint32_t i : grid.loose) {
    if (brush_blocks(brushes[i], mask, q, start, end, half)) return true;
  }
  for (uint64_t i = grid.brush_count; i < total; ++i) {
    if (brush_blocks(brushes[i], mask, q, start, end, half)) return true;
  }

  // Walk the cells in the direction of travel: a blocked path is usually
  // found near its start, and the answer does not depend on the order.
  CellQuery query = swept_query(grid, start, end, half);
  if (query.col_first > query.col_last) return false;
  Vec3 delta = query.delta;
  // A delta.x >= 0 walks columns in ascending order and a negative one in descending order; within
  // each column, rows follow the sign of delta.y the same way.
  int32_t col_step = delta.x >= 0.0f ? 1 : -1;
  int32_t col_begin = col_step > 0 ? query.col_first : query.col_last;
  int32_t col_end = col_step > 0 ? query.col_last + 1 : query.col_first - 1;
  for (int32_t col = col_begin; col != col_end; col += col_step) {
    int32_t r0 = 0;
    int32_t r1 = 0;
    if (!column_rows(grid, query, col, &r0, &r1)) continue;
    int32_t row_step = delta.y >= 0.0f ? 1 : -1;
    int32_t row_begin = row_step > 0 ? r0 : r1;
    int32_t row_end = row_step > 0 ? r1 + 1 : r0 - 1;
    for (int32_t row = row_begin; row != row_end; row += row_step) {
      uint64_t cell = static_cast<uint64_t>(col) * grid.rows + row;
      // A brush listed in several cells may be tested more than once; that only costs time.
      for (uint32_t k = grid.cell_start[cell]; k < grid.cell_start[cell + 1]; ++k) {
        const CollisionBrush& b = brushes[grid.cell_brushes[k]];
        if ((b.contents & mask) == 0 || !path_near_bounds(b, start, delta, half)) continue;
        if (brush_blocks(b, mask, q, start, end, half)) return true;
      }
    }
  }
  return false;
}

}  // namespace qm
