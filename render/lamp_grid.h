// Which of the frame's lamps can reach each part of what the camera sees, in
// two grids of one bit per lamp: the view cut into screen tiles and depth
// slices that grow with the distance (small near the eye, where a cell
// covers the most pixels), and the ground plan cut into columns. The world
// and prop shaders take the bits that both the cell and the column of a
// pixel's world point hold and work through only those lamps, in slot order,
// so a pixel sums the same light as when it asks every lamp, at the cost of
// the few that reach it.
//
//   LampGrid grid;
//   lamp_grid_build(fragment.lamps, vertex.view_projection, &grid);  // once a frame
//   push grid.view as the fragment uniform block in slot 1, grid.columns in slot 2
//
// Pure functions, no allocation; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/night_look.h"
#include "render/world_camera.h"

namespace qm {

constexpr int LAMP_GRID_ACROSS = 12;  // screen tiles from left to right
constexpr int LAMP_GRID_DOWN = 8;     // from the bottom of the clip space to its top
constexpr int LAMP_GRID_SLICES = 10;
constexpr int LAMP_GRID_CELLS = LAMP_GRID_ACROSS * LAMP_GRID_DOWN * LAMP_GRID_SLICES;
// Slice 0 runs from the eye to this distance along the view; each later one
// reaches 2^(1 / LAMP_GRID_SLICES_PER_DOUBLING) times farther, the last one
// on to the far plane.
constexpr float LAMP_GRID_FIRST_DEPTH = 64.0f;
constexpr float LAMP_GRID_SLICES_PER_DOUBLING = 1.25f;

// The fragment uniform block in slot 1 of the world and prop shaders: the
// view's cells. For a world point p (with 1 as its fourth coordinate) the
// distance along the view is w = depth . p, the clip position (across . p,
// down . p) / w; tile x = floor((clip x + 1) / 2 x ACROSS), tile y likewise
// with DOWN, slice = floor(log2(w / FIRST_DEPTH) x SLICES_PER_DOUBLING + 1),
// each held to its range; the cell is (slice x DOWN + tile y) x ACROSS +
// tile x. Bit i of a cell: lamp slot i may light something in it.
struct LampViewCells {
  float across[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // row 0 of the view-projection
  float down[4] = {0.0f, 0.0f, 0.0f, 0.0f};    // row 1
  float depth[4] = {0.0f, 0.0f, 0.0f, 1.0f};   // row 3
  uint32_t cells[LAMP_GRID_CELLS] = {};
};
static_assert(LAMP_GRID_CELLS % 4 == 0, "the shaders read the cells as an array of uvec4");
static_assert(sizeof(LampViewCells) == 48 + 4 * LAMP_GRID_CELLS && offsetof(LampViewCells, cells) == 48,
              "LampViewCells is the shaders' block in slot 1");
static_assert(sizeof(LampViewCells) <= 4096, "a uniform block the GPU backends bind whole");

// Columns of the world's ground plan, over the plan of every lamp's reach.
constexpr int LAMP_COLUMNS_SIDE = 31;
constexpr int LAMP_COLUMNS = LAMP_COLUMNS_SIDE * LAMP_COLUMNS_SIDE;
constexpr int LAMP_COLUMN_WORDS = (LAMP_COLUMNS + 3) / 4 * 4;

// The fragment uniform block in slot 2: a point (x, y) lies in column
// floor((x - corner x) x scale x), floor((y - corner y) x scale y), each held
// to 0..SIDE-1; column (cx, cy) is cell cy x SIDE + cx. Bit i: lamp slot i
// may light something in that column. Far wide views have large cells where
// the columns are narrow, near ones the reverse: a pixel takes the lamps
// both its cell and its column name.
struct LampColumnCells {
  float corner[2] = {0.0f, 0.0f};
  float scale[2] = {0.0f, 0.0f};  // columns per world unit
  uint32_t cells[LAMP_COLUMN_WORDS] = {};
};
static_assert(sizeof(LampColumnCells) == 16 + 4 * LAMP_COLUMN_WORDS && offsetof(LampColumnCells, cells) == 16,
              "LampColumnCells is the shaders' block in slot 2");
static_assert(sizeof(LampColumnCells) <= 4096, "a uniform block the GPU backends bind whole");

// With no lamp every cell of both is 0.
struct LampGrid {
  LampViewCells view;
  LampColumnCells columns;
};

// The grid of the block's lamps (count rounded, at most 32) for this view: a
// lamp's bit is set in every cell that holds a point within its radius (at
// least 1, as the shader takes it) and inside its room box, with margins for
// the GPU's rounding; it may be set in a few more. A lamp whose values are
// not finite lights nothing and is in no cell. A view-projection that can't
// be undone puts every lamp in every cell.
void lamp_grid_build(const LampFrame& lamps, const Mat4& view_projection, LampGrid* out);

// Every lamp of the block in every cell: each pixel asks every lamp, the look
// the grid must keep (tests compare against it).
void lamp_grid_whole(const LampFrame& lamps, const Mat4& view_projection, LampGrid* out);

// The lamps of world point p's cell and column, as the shaders find them.
uint32_t lamp_grid_bits(const LampGrid& grid, Vec3 p);

}  // namespace qm
