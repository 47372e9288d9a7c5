/*
 * Builds a uniform xy grid over the box-shaped brushes among a world's leading brushes, and turns
 * box or swept queries into candidate sets. brush_grid_build walks each box's cells twice, once to
 * count and once to fill, so each cell's slice of cell_brushes comes out ascending; brushes that
 * are not boxes go to loose. near_start and the swept callers start from near_all and let
 * near_fill narrow it. near_fill picks either one cell's list, borrowed from the grid, or a bitset
 * that merges several cells and drops duplicates. Any path that cannot use the grid leaves the
 * full linear scan in place.
 */
#include "sim/brush_grid.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Starting cell side in world units; the build doubles it until the grid is small enough.
constexpr float FIRST_CELL_SIZE = 128.0f;
// Cells double until neither side has this many.
constexpr float MAX_CELLS_PER_SIDE = 1024.0f;
// Cell entries beyond this would cost more memory than scanning every brush
// costs time (a map of many huge overlapping brushes); such worlds get no
// grid, which changes no query's answer.
constexpr uint64_t MAX_CELL_ENTRIES = uint64_t{1} << 24;

// Boxes get cells; anything else is tested on every query. A brush counts as
// a box when it faces along all six axis directions within half a unit of
// its bounds, so its solid lies inside the bounds grown by that much.
bool brush_is_box(const CollisionBrush& b) {
  // Non-finite bounds would give meaningless cells, and a brush with no planes has no faces to
  // check, so both stay loose.
  if (!vec3_finite(b.mins) || !vec3_finite(b.maxs) || b.planes.empty()) return false;
  for (int axis = 0; axis < 3; ++axis) {
    bool low = false;
    bool high = false;
    for (const Plane& p : b.planes) {
      float along = vec3_axis(p.normal, axis);
      // Only exact axis normals count here: a plane with any other non-zero component is oblique
      // and bounds nothing on this axis. Negative zero compares equal to zero, so it passes.
      bool off_axis_zero = (axis == 0 || p.normal.x == 0.0f) && (axis == 1 || p.normal.y == 0.0f) &&
                           (axis == 2 || p.normal.z == 0.0f);
      if (!off_axis_zero) continue;
      // A -axis plane holds points with coordinate >= -dist, so requiring -dist >= mins - 0.5
      // keeps that face within half a unit of the low bound. For mins.x = 10, dist -9.6 passes and
      // dist -9.4 does not.
      if (along == -1.0f && p.dist <= 0.5f - vec3_axis(b.mins, axis)) low = true;
      if (along == 1.0f && p.dist <= vec3_axis(b.maxs, axis) + 0.5f) high = true;
    }
    if (!low || !high) return false;
  }
  return true;
}

// Maps a coordinate to a clamped cell index. Anything before the origin, and NaN (through the
// negated test), gives 0; anything past the last cell gives count - 1. Callers therefore never
// index outside the grid. With origin 0 and cell 128, v = 300 gives t = 2.34 and cell 2.
int32_t cell_of(float v, float origin, float inv_cell, int32_t count) {
  float t = (v - origin) * inv_cell;
  if (!(t > 0.0f)) return 0;
  if (t >= static_cast<float>(count)) return count - 1;
  return static_cast<int32_t>(t);
}

}  // namespace

// Resetting the grid first means each early return leaves brush_count 0, so queries fall back to
// scanning. The new grid is built in a local and moved in only when it is complete.
void brush_grid_build(const std::vector<CollisionBrush>& brushes, uint64_t n, BrushGrid* grid) {
  *grid = BrushGrid{};
  n = std::min<uint64_t>(n, brushes.size());
  // The limit keeps every index within NearBrushes' fixed bitset of BRUSH_GRID_MAX_BRUSHES bits.
  if (n == 0 || n > BRUSH_GRID_MAX_BRUSHES) return;

  BrushGrid g;
  g.in_grid.assign(n, 0);
  // With no box at all, the bounds stay 0 and give a one-cell grid with empty cells that still
  // serves the loose list.
  bool any_box = false;
  float lo_x = 0.0f;
  float lo_y = 0.0f;
  float hi_x = 0.0f;
  float hi_y = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    const CollisionBrush& b = brushes[i];
    if (!brush_is_box(b)) {
      // Indices are pushed in increasing order, so loose stays ascending, as near_fill and the
      // candidate order need.
      g.loose.push_back(i);
      continue;
    }
    g.in_grid[i] = 1;
    // The extent takes each box grown by one unit in x and y, the same span cells_of lists it
    // under.
    float bx0 = b.mins.x - 1.0f;
    float by0 = b.mins.y - 1.0f;
    float bx1 = b.maxs.x + 1.0f;
    float by1 = b.maxs.y + 1.0f;
    if (!any_box) {
      lo_x = bx0;
      lo_y = by0;
      hi_x = bx1;
      hi_y = by1;
      any_box = true;
    } else {
      lo_x = std::min(lo_x, bx0);
      lo_y = std::min(lo_y, by0);
      hi_x = std::max(hi_x, bx1);
      hi_y = std::max(hi_y, by1);
    }
  }

  float width = hi_x - lo_x;
  float height = hi_y - lo_y;
  // Bounds at the ends of the float range can overflow the extent; such a
  // world is scanned whole rather than gridded.
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  // Doubling keeps both sides under 1024 cells. A 5000-unit width stays at 128 (39.06 cells, so 40
  // columns); a 300000-unit width needs 512 (585.9 cells, so 586 columns). The + 1 below keeps the
  // far edge inside the last column.
  g.cell = FIRST_CELL_SIZE;
  while (width / g.cell >= MAX_CELLS_PER_SIDE || height / g.cell >= MAX_CELLS_PER_SIDE) g.cell *= 2.0f;
  g.inv_cell = 1.0f / g.cell;
  g.cols = static_cast<int32_t>(width / g.cell) + 1;
  g.rows = static_cast<int32_t>(height / g.cell) + 1;
  g.origin_x = lo_x;
  g.origin_y = lo_y;

  // The cells a brush is listed in (its bounds grown by a unit on each side);
  // counting and filling must agree on them.
  struct CellSpan {
    int32_t c0, c1, r0, r1;
  };
  const auto cells_of = [&g](const CollisionBrush& b) {
    return CellSpan{brush_grid_col(g, b.mins.x - 1.0f), brush_grid_col(g, b.maxs.x + 1.0f),
                    brush_grid_row(g, b.mins.y - 1.0f), brush_grid_row(g, b.maxs.y + 1.0f)};
  };
  // Cells are numbered column-major, k = c * rows + r, so one column's rows are contiguous and a
  // column's run can be read from cell_start alone.
  uint64_t cell_count = static_cast<uint64_t>(g.cols) * static_cast<uint64_t>(g.rows);
  std::vector<uint32_t> counts(cell_count, 0);
  uint64_t entries = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (g.in_grid[i] == 0) continue;
    const CellSpan span = cells_of(brushes[i]);
    // A brush counts once per cell it spans. Checking the running total before touching counts
    // bounds the work, and returning here drops g, leaving the reset empty grid.
    entries += static_cast<uint64_t>(span.c1 - span.c0 + 1) * static_cast<uint64_t>(span.r1 - span.r0 + 1);
    if (entries > MAX_CELL_ENTRIES) return;
    for (int32_t c = span.c0; c <= span.c1; ++c) {
      for (int32_t r = span.r0; r <= span.r1; ++r) ++counts[static_cast<uint64_t>(c) * g.rows + r];
    }
  }

  // cell_start is the prefix sum of counts, with one extra slot so that cell k spans cell_start[k]
  // to cell_start[k + 1]. Counts 2, 0, 3 give 0, 2, 2, 5.
  g.cell_start.resize(cell_count + 1);
  g.cell_start[0] = 0;
  for (uint64_t k = 0; k < cell_count; ++k) g.cell_start[k + 1] = g.cell_start[k] + counts[k];
  g.cell_brushes.resize(entries);
  // counts becomes the next free slot of each cell.
  for (uint64_t k = 0; k < cell_count; ++k) counts[k] = g.cell_start[k];
  // Filling in increasing brush index makes each cell's slice ascending, which lets near_fill read
  // only a slice's first and last entry.
  for (uint32_t i = 0; i < n; ++i) {
    if (g.in_grid[i] == 0) continue;
    const CellSpan span = cells_of(brushes[i]);
    for (int32_t c = span.c0; c <= span.c1; ++c) {
      for (int32_t r = span.r0; r <= span.r1; ++r) g.cell_brushes[counts[static_cast<uint64_t>(c) * g.rows + r]++] = i;
    }
  }
  // Set last, because brush_grid_usable takes a nonzero brush_count to mean a finished grid.
  g.brush_count = static_cast<uint32_t>(n);
  *grid = std::move(g);
}

bool brush_grid_usable(const BrushGrid& grid, uint64_t brush_total) {
  // Brushes appended after the build are reached through the linear range. A world with fewer than
  // brush_count brushes would leave cell entries pointing past its end.
  return grid.brush_count != 0 && brush_total >= grid.brush_count;
}

int32_t brush_grid_col(const BrushGrid& grid, float x) { return cell_of(x, grid.origin_x, grid.inv_cell, grid.cols); }

int32_t brush_grid_row(const BrushGrid& grid, float y) { return cell_of(y, grid.origin_y, grid.inv_cell, grid.rows); }

// Narrows the parameter range [0, 1] axis by axis to where the segment lies between both slab
// faces; an empty range is a miss. On an axis with no motion, the start only has to lie within the
// slab.
bool segment_meets_box(Vec3 start, Vec3 delta, Vec3 bmin, Vec3 bmax) {
  float t0 = 0.0f;
  float t1 = 1.0f;
  for (int axis = 0; axis < 3; ++axis) {
    float s = vec3_axis(start, axis);
    float d = vec3_axis(delta, axis);
    float lo = vec3_axis(bmin, axis);
    float hi = vec3_axis(bmax, axis);
    if (d == 0.0f) {
      if (s < lo || s > hi) return false;
      continue;
    }
    float a = (lo - s) / d;
    float b = (hi - s) / d;
    if (a > b) std::swap(a, b);
    if (a > t0) t0 = a;
    if (b < t1) t1 = b;
    if (t0 > t1) return false;
  }
  return true;
}

bool column_rows(const BrushGrid& grid, const CellQuery& query, int32_t col, int32_t* row_first,
                 int32_t* row_last) {
  if (!query.swept) {
    *row_first = query.row_first;
    *row_last = query.row_last;
    return query.row_first <= query.row_last;
  }
  // A swept query clips the segment to this column's x range, widened by margin_x, then takes the
  // rows between the y values at the clipped ends, widened by margin_y. With origin 0, cell 128
  // and margin 18, column 2 covers x from 238 to 402.
  float x_lo = (grid.origin_x + grid.cell * static_cast<float>(col)) - query.margin_x;
  float x_hi = (grid.origin_x + grid.cell * static_cast<float>(col + 1)) + query.margin_x;
  float t0 = 0.0f;
  float t1 = 1.0f;
  if (query.delta.x != 0.0f) {
    float a = (x_lo - query.start.x) / query.delta.x;
    float b = (x_hi - query.start.x) / query.delta.x;
    if (a > b) std::swap(a, b);
    if (a > t0) t0 = a;
    if (b < t1) t1 = b;
    if (t0 > t1) return false;
  } else if (query.start.x < x_lo || query.start.x > x_hi) {
    return false;
  }
  float y0 = query.start.y + query.delta.y * t0;
  float y1 = query.start.y + query.delta.y * t1;
  *row_first = brush_grid_row(grid, std::min(y0, y1) - query.margin_y);
  *row_last = brush_grid_row(grid, std::max(y0, y1) + query.margin_y);
  return true;
}

void near_all(uint64_t brush_total, NearBrushes* near) {
  near->mode = 0;
  near->linear_begin = 0;
  near->linear_end = static_cast<uint32_t>(brush_total);
  near->list = nullptr;
  near->list_count = 0;
  near->word_first = 0;
  near->word_last = 0;
}

void near_fill(const BrushGrid& grid, uint64_t brush_total, const CellQuery& query, NearBrushes* near) {
  // This pass only sizes the result. A brush listed in several cells is counted several times,
  // which can only make the fallback to scanning come sooner.
  uint64_t count = grid.loose.size();
  uint64_t cells = 0;
  uint64_t one_cell = 0;
  for (int32_t col = query.col_first; col <= query.col_last; ++col) {
    int32_t r0 = 0;
    int32_t r1 = 0;
    if (!column_rows(grid, query, col, &r0, &r1)) continue;
    uint64_t base = static_cast<uint64_t>(col) * grid.rows;
    count += grid.cell_start[base + r1 + 1] - grid.cell_start[base + r0];
    cells += static_cast<uint64_t>(r1 - r0 + 1);
    one_cell = base + r0;
  }
  // Returning leaves the caller's mode-0 set from near_all as it was.
  if (count > grid.brush_count / 2) return;

  // Brushes appended after the build have no cells, so every narrowed mode still visits them
  // linearly, after the grid's candidates.
  near->linear_begin = grid.brush_count;
  near->linear_end = static_cast<uint32_t>(brush_total);
  // A single cell's list is ascending and free of duplicates, so it can be visited directly. Lists
  // from several cells may repeat a brush, which the bitset merges away. The list points into
  // grid.cell_brushes, so the grid must not be rebuilt while the set is visited.
  if ((cells <= 1 && grid.loose.empty()) || count == 0) {
    near->mode = 1;
    near->list = nullptr;
    near->list_count = 0;
    if (cells == 1 && count != 0) {
      near->list = grid.cell_brushes.data() + grid.cell_start[one_cell];
      near->list_count = grid.cell_start[one_cell + 1] - grid.cell_start[one_cell];
    }
    return;
  }

  // Each cell's list is ascending, so its ends bound the words to clear.
  uint32_t lowest = UINT32_MAX;
  uint32_t highest = 0;
  if (!grid.loose.empty()) {
    lowest = grid.loose.front();
    highest = grid.loose.back();
  }
  for (int32_t col = query.col_first; col <= query.col_last; ++col) {
    int32_t r0 = 0;
    int32_t r1 = 0;
    if (!column_rows(grid, query, col, &r0, &r1)) continue;
    uint64_t base = static_cast<uint64_t>(col) * grid.rows;
    for (int32_t r = r0; r <= r1; ++r) {
      uint32_t begin = grid.cell_start[base + r];
      uint32_t end = grid.cell_start[base + r + 1];
      if (begin == end) continue;
      lowest = std::min(lowest, grid.cell_brushes[begin]);
      highest = std::max(highest, grid.cell_brushes[end - 1]);
    }
  }
  near->mode = 2;
  // Only the words from lowest / 64 to highest / 64 are cleared and later visited; lowest 70 and
  // highest 200 give words 1 to 3.
  near->word_first = lowest / 64;
  near->word_last = highest / 64;
  for (uint32_t w = near->word_first; w <= near->word_last; ++w) near->bits[w] = 0;
  for (uint32_t i : grid.loose) near->bits[i / 64] |= uint64_t{1} << (i % 64);
  for (int32_t col = query.col_first; col <= query.col_last; ++col) {
    int32_t r0 = 0;
    int32_t r1 = 0;
    if (!column_rows(grid, query, col, &r0, &r1)) continue;
    uint64_t base = static_cast<uint64_t>(col) * grid.rows;
    // A column's rows are contiguous cells, so one run from r0's start to r1's end covers them
    // all.
    uint32_t begin = grid.cell_start[base + r0];
    uint32_t end = grid.cell_start[base + r1 + 1];
    for (uint32_t k = begin; k < end; ++k) {
      uint32_t i = grid.cell_brushes[k];
      near->bits[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
}

void near_start(const BrushGrid& grid, uint64_t brush_total, Vec3 lo, Vec3 hi, NearBrushes* near) {
  // Starting from the full scan means every early return below still leaves a complete candidate
  // set.
  near_all(brush_total, near);
  if (!brush_grid_usable(grid, brush_total) || !vec3_finite(lo) || !vec3_finite(hi)) return;
  // The negated comparisons also reject NaN and reversed boxes.
  if (!(lo.x <= hi.x) || !(lo.y <= hi.y)) return;
  CellQuery query;
  query.col_first = brush_grid_col(grid, lo.x);
  query.col_last = brush_grid_col(grid, hi.x);
  query.swept = false;
  query.row_first = brush_grid_row(grid, lo.y);
  query.row_last = brush_grid_row(grid, hi.y);
  near_fill(grid, brush_total, query, near);
}

}  // namespace qm
