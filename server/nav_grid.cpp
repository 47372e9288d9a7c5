/*
 * Moves grids and answers the basic lookups on them: a node's feet height, the cell under a point,
 * and the nearest node around a point. Grids cannot be copied. Moving hands every member over and
 * resets the source to its default values, so a moved-from grid is empty again with cell size 32.
 * The nearest-node searches rank nodes by a height-weighted squared distance through
 * nav_best_within, which uses nav_cell_of to reject points off the grid.
 */
#include "server/nav_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "sim/move_state.h"

namespace qm {

// The members start at their defaults, then move assignment does the real work, so the two moves
// cannot drift apart.
NavGrid::NavGrid(NavGrid&& other) noexcept { *this = std::move(other); }

NavGrid& NavGrid::operator=(NavGrid&& other) noexcept {
  // A self-move returns at once; without this, the exchanges would empty the grid into itself.
  if (this == &other) return *this;
  // std::exchange with fresh values, so the source is a default grid again
  // and not merely "valid but unspecified".
  nodes = std::exchange(other.nodes, {});
  links = std::exchange(other.links, {});
  ladders = std::exchange(other.ladders, {});
  cell_size = std::exchange(other.cell_size, 32.0f);
  origin_x = std::exchange(other.origin_x, 0.0f);
  origin_y = std::exchange(other.origin_y, 0.0f);
  columns = std::exchange(other.columns, 0);
  rows = std::exchange(other.rows, 0);
  cell_first = std::exchange(other.cell_first, {});
  spots = std::exchange(other.spots, {});
  node_spot = std::exchange(other.node_spot, {});
  link_failures = std::exchange(other.link_failures, {});
  area_exit_from = std::exchange(other.area_exit_from, {});
  area_exit_toward = std::exchange(other.area_exit_toward, {});
  area_ledges = std::exchange(other.area_ledges, {});
  path_g = std::exchange(other.path_g, {});
  path_parent = std::exchange(other.path_parent, {});
  path_open = std::exchange(other.path_open, {});
  path_closed = std::exchange(other.path_closed, {});
  path_h = std::exchange(other.path_h, {});
  // The stamp goes back to 0 together with the emptied scratch vectors, so the next search starts
  // from a clean slate.
  path_stamp = std::exchange(other.path_stamp, 0u);
  path_heap = std::exchange(other.path_heap, {});
  path_budget_on = std::exchange(other.path_budget_on, uint8_t{0});
  path_starved = std::exchange(other.path_starved, uint8_t{0});
  path_budget = std::exchange(other.path_budget, 0);
  path_tick = std::exchange(other.path_tick, 0u);
  path_asker = std::exchange(other.path_asker, 0u);
  path_costs = std::exchange(other.path_costs, 0u);
  path_failures = std::exchange(other.path_failures, {});
  path_failure_next = std::exchange(other.path_failure_next, 0u);
  path_results = std::exchange(other.path_results, {});
  path_result_next = std::exchange(other.path_result_next, 0u);
  path_job = std::exchange(other.path_job, {});
  area_number = std::exchange(other.area_number, {});
  area_next_first = std::exchange(other.area_next_first, {});
  area_next = std::exchange(other.area_next, {});
  area_seen = std::exchange(other.area_seen, {});
  area_queue = std::exchange(other.area_queue, {});
  area_stamp = std::exchange(other.area_stamp, 0u);
  return *this;
}

float nav_node_feet(const NavNode& node) {
  // With the half heights the header gives (36 standing, 18 ducked), a standing node at z 100 has
  // its feet at 64, and a ducked one at 82.
  const float half = (node.flags & NAV_DUCK) != 0 ? HULL_HALF[HULL_DUCK].z : HULL_HALF[HULL_STAND].z;
  return node.pos.z - half;
}

bool nav_cell_of(const NavGrid& grid, float x, float y, int32_t* column, int32_t* row) {
  // A grid that was never built has no cells, so every point lies outside it.
  if (grid.columns <= 0 || grid.rows <= 0) return false;
  // Floor, not truncation, so points just left of or below the origin land in cell -1 and are
  // rejected. With cell size 32 and origin 0, x = -5 gives -0.16, which floors to -1; truncation
  // would have wrongly given 0.
  const float fc = std::floor((x - grid.origin_x) / grid.cell_size);
  const float fr = std::floor((y - grid.origin_y) / grid.cell_size);
  // Compared as floats first: a far-off or NaN point must not overflow the
  // conversion to int.
  if (!(fc >= 0.0f && fc < static_cast<float>(grid.columns))) return false;
  if (!(fr >= 0.0f && fr < static_cast<float>(grid.rows))) return false;
  *column = static_cast<int32_t>(fc);
  *row = static_cast<int32_t>(fr);
  return true;
}

uint32_t nav_nearest_within(const NavGrid& grid, Vec3 p, int radius) {
  return nav_best_within(grid, p, radius, 1e9f, [p](const NavNode& node) {
    const Vec3 q = node.pos;
    const float dz = q.z - p.z;
    // More than 40 units of height apart scores infinity, which never beats the 1e9 worst and so
    // never wins.
    if (std::fabs(dz) > 40.0f) return std::numeric_limits<float>::infinity();
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    // Height counts four times over. A node 10 units above scores 400, the same as one 20 units
    // away on the flat.
    return 4.0f * dz * dz + dx * dx + dy * dy;
  });
}

// Searches only p's own cell and its eight neighbours.
uint32_t nav_nearest(const NavGrid& grid, Vec3 p) { return nav_nearest_within(grid, p, 1); }

}  // namespace qm
