// The two-dimensional grid over a collision world's box-shaped brushes, and
// the candidate sets that every collision query draws its brushes from.
//
// This is the machinery under sim/collision.h; callers outside the collision
// code use that header instead. A query fills a NearBrushes on its own stack
// and visits it:
//
//   NearBrushes near;
//   near_start(world.grid, brush_total, lo, hi, &near);
//   near_visit(near, [&](uint32_t i) { ...; return true; });  // false stops
//
// Candidates always come in ascending brush index, each at most once; brushes
// past the grid's brush_count (added after the grid was built) always follow.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "sim/brush.h"

namespace qm {

// The most brushes a grid covers; larger worlds are scanned whole.
constexpr uint32_t BRUSH_GRID_MAX_BRUSHES = 65536;

struct BrushGrid {
  float origin_x = 0.0f;  // lower corner
  float origin_y = 0.0f;
  float cell = 0.0f;      // side of a square cell
  float inv_cell = 0.0f;
  int32_t cols = 0;
  int32_t rows = 0;
  // How many leading brushes the grid was built for; 0: no grid.
  uint32_t brush_count = 0;
  // Cell k (column k / rows, row k % rows) lists cell_brushes[cell_start[k]]
  // up to cell_brushes[cell_start[k + 1]], ascending.
  std::vector<uint32_t> cell_start;
  std::vector<uint32_t> cell_brushes;
  // Covered brushes that are not boxes and so live in no cell, ascending.
  std::vector<uint32_t> loose;
  // Per covered brush: 1 when it is stored in cells.
  std::vector<uint8_t> in_grid;
};

// Which cells a query covers: a fixed row range per column for a box, or for
// a swept query the rows that the segment, widened by the margins, crosses in
// each column.
struct CellQuery {
  int32_t col_first = 0;
  int32_t col_last = -1;
  bool swept = false;
  int32_t row_first = 0;
  int32_t row_last = -1;
  Vec3 start;
  Vec3 delta;
  float margin_x = 0.0f;
  float margin_y = 0.0f;
};

// A candidate set. Mode 0 visits every index in [linear_begin, linear_end);
// mode 1 the one list, then the linear range; mode 2 the set bits, then the
// linear range. The bits are left uninitialised except for the words in use.
struct NearBrushes {
  static constexpr uint32_t WORDS = BRUSH_GRID_MAX_BRUSHES / 64;
  uint8_t mode = 0;
  uint32_t linear_begin = 0;
  uint32_t linear_end = 0;
  const uint32_t* list = nullptr;
  uint32_t list_count = 0;
  uint32_t word_first = 0;
  uint32_t word_last = 0;
  uint64_t bits[WORDS];
};

// Builds the grid over the first n brushes; n of 0 or above
// BRUSH_GRID_MAX_BRUSHES leaves no grid.
void brush_grid_build(const std::vector<CollisionBrush>& brushes, uint64_t n, BrushGrid* grid);

// Whether queries may use the grid of a world holding brush_total brushes
// (the query's own numbers must be finite as well).
bool brush_grid_usable(const BrushGrid& grid, uint64_t brush_total);

int32_t brush_grid_col(const BrushGrid& grid, float x);
int32_t brush_grid_row(const BrushGrid& grid, float y);

// The slab test of the segment start + delta * [0, 1] against a box, bounds
// included.
bool segment_meets_box(Vec3 start, Vec3 delta, Vec3 bmin, Vec3 bmax);

// Rows of one column that a query covers; false when none.
bool column_rows(const BrushGrid& grid, const CellQuery& query, int32_t col, int32_t* row_first,
                 int32_t* row_last);

// Every brush, in index order.
void near_all(uint64_t brush_total, NearBrushes* near);

// Narrows a mode-0 set to the query's cells, unless they hold more than half
// of the grid's brushes, in which case scanning everything is cheaper.
void near_fill(const BrushGrid& grid, uint64_t brush_total, const CellQuery& query, NearBrushes* near);

// The candidates for a box query from lo to hi.
void near_start(const BrushGrid& grid, uint64_t brush_total, Vec3 lo, Vec3 hi, NearBrushes* near);

// Calls visit(index) for each candidate in ascending order until it returns
// false.
template <typename Visit>
void near_visit(const NearBrushes& near, Visit&& visit) {
  if (near.mode == 1) {
    for (uint32_t k = 0; k < near.list_count; ++k) {
      if (!visit(near.list[k])) return;
    }
  } else if (near.mode == 2) {
    for (uint32_t w = near.word_first; w <= near.word_last; ++w) {
      uint64_t word = near.bits[w];
      while (word != 0) {
        uint32_t bit = static_cast<uint32_t>(std::countr_zero(word));
        word &= word - 1;
        if (!visit(w * 64 + bit)) return;
      }
    }
  }
  for (uint32_t i = near.linear_begin; i < near.linear_end; ++i) {
    if (!visit(i)) return;
  }
}

}  // namespace qm
