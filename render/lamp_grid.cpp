#include "render/lamp_grid.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// World units added round every lamp's reach, and the share of a cell's size
// added round the cell: the GPU finds a pixel's point and its cell with
// other roundings than this code, and a lamp left out of a cell it reaches
// would show as a seam.
constexpr float GRID_MARGIN = 1.0f;
constexpr float GRID_CELL_SLACK = 0.02f;
// Clip space beyond the screen's edge that the outer tiles still take: the
// shader holds a point a rounding off the screen to the edge tile.
constexpr float GRID_EDGE_SLACK = 0.5f;
// The last slice runs past the far plane by this share.
constexpr float GRID_FAR_SLACK = 1.05f;

constexpr int LATTICE_X = LAMP_GRID_ACROSS + 1;
constexpr int LATTICE_Y = LAMP_GRID_DOWN + 1;
constexpr int LATTICE_Z = LAMP_GRID_SLICES + 1;

struct CellBox {
  float lo[3];
  float hi[3];
};

// What a lamp can light: its sphere's box cut by its room box, and the sphere.
struct LampReach {
  CellBox box;
  float centre[3];
  float radius;
};

// The block's count as every reader takes it: rounded, 0..32; NaN gives 0.
int grid_lamp_count(const LampFrame& lamps) {
  const float c = lamps.count;
  if (!(c >= 0.5f)) return 0;
  return c >= static_cast<float>(LAMP_SLOTS) ? LAMP_SLOTS : static_cast<int>(c + 0.5f);
}

uint32_t grid_bits_below(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// False for a lamp that lights nothing: no overlap of sphere and room, or
// values that are not numbers.
bool grid_lamp_reach(const LampFrame& lamps, int i, LampReach* out) {
  const float r = std::max(lamps.position[i][3], 1.0f);
  if (!std::isfinite(r)) return false;
  out->radius = r + GRID_MARGIN;
  for (int a = 0; a < 3; ++a) {
    const float c = lamps.position[i][a];
    out->centre[a] = c;
    out->box.lo[a] = std::max(c - out->radius, lamps.room_min[i][a] - GRID_MARGIN);
    out->box.hi[a] = std::min(c + out->radius, lamps.room_max[i][a] + GRID_MARGIN);
    if (!(out->box.lo[a] <= out->box.hi[a]) || !std::isfinite(out->box.lo[a]) || !std::isfinite(out->box.hi[a])) {
      return false;
    }
  }
  return true;
}

// Whether the lamp's sphere meets the part of its box inside the cell.
bool grid_reach_meets(const LampReach& reach, const CellBox& cell) {
  float d2 = 0.0f;
  for (int a = 0; a < 3; ++a) {
    const float lo = std::max(reach.box.lo[a], cell.lo[a]);
    const float hi = std::min(reach.box.hi[a], cell.hi[a]);
    if (lo > hi) return false;
    const float d = reach.centre[a] - std::clamp(reach.centre[a], lo, hi);
    d2 += d * d;
  }
  return d2 <= reach.radius * reach.radius;
}

void grid_copy_row(const Mat4& m, int row, float out[4]) {
  for (int col = 0; col < 4; ++col) out[col] = m.m[col * 4 + row];
}

// The inverse of the 3 x 3 matrix whose rows are the xyz of across, down and
// depth: a clip position and distance back to a world point. False when
// there is none.
bool grid_view_inverse(const LampViewCells& g, float inv[3][3]) {
  const float* r[3] = {g.across, g.down, g.depth};
  const float c00 = r[1][1] * r[2][2] - r[1][2] * r[2][1];
  const float c01 = r[1][2] * r[2][0] - r[1][0] * r[2][2];
  const float c02 = r[1][0] * r[2][1] - r[1][1] * r[2][0];
  const float det = r[0][0] * c00 + r[0][1] * c01 + r[0][2] * c02;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return false;
  const float k = 1.0f / det;
  inv[0][0] = c00 * k;
  inv[1][0] = c01 * k;
  inv[2][0] = c02 * k;
  inv[0][1] = (r[0][2] * r[2][1] - r[0][1] * r[2][2]) * k;
  inv[1][1] = (r[0][0] * r[2][2] - r[0][2] * r[2][0]) * k;
  inv[2][1] = (r[0][1] * r[2][0] - r[0][0] * r[2][1]) * k;
  inv[0][2] = (r[0][1] * r[1][2] - r[0][2] * r[1][1]) * k;
  inv[1][2] = (r[0][2] * r[1][0] - r[0][0] * r[1][2]) * k;
  inv[2][2] = (r[0][0] * r[1][1] - r[0][1] * r[1][0]) * k;
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(inv[i / 3][i % 3])) return false;
  }
  return true;
}

// Edges of tiles and slices: tile i of n spans clip -1 + 2i/n to -1 + 2(i+1)/n,
// the outer edges pushed out past the screen.
float grid_tile_edge(int i, int n) {
  if (i == 0) return -1.0f - GRID_EDGE_SLACK;
  if (i == n) return 1.0f + GRID_EDGE_SLACK;
  return -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n);
}

float grid_slice_edge(int k) {
  if (k == 0) return 0.0f;
  if (k == LAMP_GRID_SLICES) return WORLD_FAR * GRID_FAR_SLACK;
  return LAMP_GRID_FIRST_DEPTH * std::exp2(static_cast<float>(k - 1) / LAMP_GRID_SLICES_PER_DOUBLING);
}

void grid_whole_cells(const LampFrame& lamps, LampGrid* out) {
  const uint32_t all = grid_bits_below(grid_lamp_count(lamps));
  for (uint32_t& cell : out->view.cells) cell = all;
  for (uint32_t& cell : out->columns.cells) cell = all;
}

int grid_column_of(float v, float corner, float scale) {
  const float g = std::floor((v - corner) * scale);
  if (!(g >= 0.0f)) return 0;
  return g >= static_cast<float>(LAMP_COLUMNS_SIDE - 1) ? LAMP_COLUMNS_SIDE - 1 : static_cast<int>(g);
}

// The columns over the plan of every reach; a column holds a lamp whose
// reach meets it at any height.
void grid_columns(const LampReach* reach, uint32_t lit, LampColumnCells* out) {
  float lo_x = INFINITY;
  float lo_y = INFINITY;
  float hi_x = -INFINITY;
  float hi_y = -INFINITY;
  for (uint32_t left = lit; left != 0; left &= left - 1) {
    const LampReach& r = reach[__builtin_ctz(left)];
    lo_x = std::min(lo_x, r.box.lo[0]);
    lo_y = std::min(lo_y, r.box.lo[1]);
    hi_x = std::max(hi_x, r.box.hi[0]);
    hi_y = std::max(hi_y, r.box.hi[1]);
  }
  out->corner[0] = lo_x - GRID_MARGIN;
  out->corner[1] = lo_y - GRID_MARGIN;
  const float width = std::max(hi_x - lo_x + 2.0f * GRID_MARGIN, 1.0f);
  const float depth = std::max(hi_y - lo_y + 2.0f * GRID_MARGIN, 1.0f);
  out->scale[0] = static_cast<float>(LAMP_COLUMNS_SIDE) / width;
  out->scale[1] = static_cast<float>(LAMP_COLUMNS_SIDE) / depth;
  const float step_x = width / static_cast<float>(LAMP_COLUMNS_SIDE);
  const float step_y = depth / static_cast<float>(LAMP_COLUMNS_SIDE);
  for (uint32_t left = lit; left != 0; left &= left - 1) {
    const int i = __builtin_ctz(left);
    const LampReach& r = reach[i];
    const int x_first = grid_column_of(r.box.lo[0] - GRID_MARGIN, out->corner[0], out->scale[0]);
    const int x_last = grid_column_of(r.box.hi[0] + GRID_MARGIN, out->corner[0], out->scale[0]);
    const int y_first = grid_column_of(r.box.lo[1] - GRID_MARGIN, out->corner[1], out->scale[1]);
    const int y_last = grid_column_of(r.box.hi[1] + GRID_MARGIN, out->corner[1], out->scale[1]);
    for (int cy = y_first; cy <= y_last; ++cy) {
      const float y0 = out->corner[1] + static_cast<float>(cy) * step_y - GRID_MARGIN;
      for (int cx = x_first; cx <= x_last; ++cx) {
        const float x0 = out->corner[0] + static_cast<float>(cx) * step_x - GRID_MARGIN;
        const CellBox column{{x0, y0, -INFINITY}, {x0 + step_x + 2.0f * GRID_MARGIN, y0 + step_y + 2.0f * GRID_MARGIN, INFINITY}};
        if (grid_reach_meets(r, column)) out->cells[cy * LAMP_COLUMNS_SIDE + cx] |= 1u << i;
      }
    }
  }
}

}  // namespace

void lamp_grid_whole(const LampFrame& lamps, const Mat4& view_projection, LampGrid* out) {
  *out = LampGrid{};
  grid_copy_row(view_projection, 0, out->view.across);
  grid_copy_row(view_projection, 1, out->view.down);
  grid_copy_row(view_projection, 3, out->view.depth);
  grid_whole_cells(lamps, out);
}

void lamp_grid_build(const LampFrame& lamps, const Mat4& view_projection, LampGrid* out) {
  *out = LampGrid{};
  LampViewCells& view = out->view;
  grid_copy_row(view_projection, 0, view.across);
  grid_copy_row(view_projection, 1, view.down);
  grid_copy_row(view_projection, 3, view.depth);
  const int n = grid_lamp_count(lamps);
  LampReach reach[LAMP_SLOTS];
  uint32_t lit = 0;
  for (int i = 0; i < n; ++i) {
    if (grid_lamp_reach(lamps, i, &reach[i])) lit |= 1u << i;
  }
  if (lit == 0) return;
  grid_columns(reach, lit, &out->columns);
  float inv[3][3];
  if (!grid_view_inverse(view, inv)) {
    // Every column still sorts its lamps.
    for (uint32_t& cell : view.cells) cell = grid_bits_below(n);
    return;
  }
  // The world points at every corner of every cell: clip x and y times w and
  // w itself, less the rows' fourth terms, through the inverse.
  Vec3 lattice[LATTICE_Z][LATTICE_Y][LATTICE_X];
  for (int k = 0; k < LATTICE_Z; ++k) {
    const float w = grid_slice_edge(k);
    for (int j = 0; j < LATTICE_Y; ++j) {
      const float y = grid_tile_edge(j, LAMP_GRID_DOWN) * w - view.down[3];
      for (int i = 0; i < LATTICE_X; ++i) {
        const float x = grid_tile_edge(i, LAMP_GRID_ACROSS) * w - view.across[3];
        const float z = w - view.depth[3];
        lattice[k][j][i] = Vec3{inv[0][0] * x + inv[0][1] * y + inv[0][2] * z,
                                inv[1][0] * x + inv[1][1] * y + inv[1][2] * z,
                                inv[2][0] * x + inv[2][1] * y + inv[2][2] * z};
      }
    }
  }
  for (int s = 0; s < LAMP_GRID_SLICES; ++s) {
    for (int ty = 0; ty < LAMP_GRID_DOWN; ++ty) {
      for (int tx = 0; tx < LAMP_GRID_ACROSS; ++tx) {
        // The cell is the hull of its eight corners: their box holds it.
        CellBox cell{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
        for (int c = 0; c < 8; ++c) {
          const Vec3& p = lattice[s + (c >> 2)][ty + ((c >> 1) & 1)][tx + (c & 1)];
          const float v[3] = {p.x, p.y, p.z};
          for (int a = 0; a < 3; ++a) {
            cell.lo[a] = std::min(cell.lo[a], v[a]);
            cell.hi[a] = std::max(cell.hi[a], v[a]);
          }
        }
        for (int a = 0; a < 3; ++a) {
          const float slack = (cell.hi[a] - cell.lo[a]) * GRID_CELL_SLACK + GRID_MARGIN;
          cell.lo[a] -= slack;
          cell.hi[a] += slack;
        }
        uint32_t bits = 0;
        for (uint32_t left = lit; left != 0; left &= left - 1) {
          const int i = __builtin_ctz(left);
          if (grid_reach_meets(reach[i], cell)) bits |= 1u << i;
        }
        view.cells[(s * LAMP_GRID_DOWN + ty) * LAMP_GRID_ACROSS + tx] = bits;
      }
    }
  }
}

uint32_t lamp_grid_bits(const LampGrid& grid, Vec3 p) {
  const LampViewCells& g = grid.view;
  const float w = std::max(g.depth[0] * p.x + g.depth[1] * p.y + g.depth[2] * p.z + g.depth[3], 1e-3f);
  const float x = (g.across[0] * p.x + g.across[1] * p.y + g.across[2] * p.z + g.across[3]) / w;
  const float y = (g.down[0] * p.x + g.down[1] * p.y + g.down[2] * p.z + g.down[3]) / w;
  auto held = [](float v, int n) {
    const float f = std::floor(v);
    if (!(f >= 0.0f)) return 0;
    return f >= static_cast<float>(n - 1) ? n - 1 : static_cast<int>(f);
  };
  const int tx = held((x * 0.5f + 0.5f) * static_cast<float>(LAMP_GRID_ACROSS), LAMP_GRID_ACROSS);
  const int ty = held((y * 0.5f + 0.5f) * static_cast<float>(LAMP_GRID_DOWN), LAMP_GRID_DOWN);
  const int s = held(std::log2(w / LAMP_GRID_FIRST_DEPTH) * LAMP_GRID_SLICES_PER_DOUBLING + 1.0f, LAMP_GRID_SLICES);
  const LampColumnCells& c = grid.columns;
  const int cx = held((p.x - c.corner[0]) * c.scale[0], LAMP_COLUMNS_SIDE);
  const int cy = held((p.y - c.corner[1]) * c.scale[1], LAMP_COLUMNS_SIDE);
  return g.cells[(s * LAMP_GRID_DOWN + ty) * LAMP_GRID_ACROSS + tx] & c.cells[cy * LAMP_COLUMNS_SIDE + cx];
}

}  // namespace qm
