// Ways out of the areas a bot could be stuck in: areas that no link leaves
// toward home. For such an area the build lists its ledges and finds, by
// running the movement tick, a ledge from which walking off lands in home or
// in an area that already has a way out.
//
//   nav_find_exits(grid, world, vars, nav_worker_count());  // after nav_mark_home
//   uint32_t a = grid.nodes[n].area;
//   if (grid.area_exit_from[a] != NAV_NO_SPOT) walk_to_then_off(grid.area_exit_from[a], grid.area_exit_toward[a]);
#pragma once

#include <cstdint>

#include "server/nav_grid.h"
#include "sim/game_world.h"
#include "sim/move_vars.h"

namespace qm {

// One way an area might be left: walk off ledge node `from` toward home node
// `to`.
struct Exit {
  float cost = 0.0f;  // a quarter of the drop plus the distance across
  uint32_t from = NAV_NO_SPOT;
  uint32_t to = NAV_NO_SPOT;
};

// Fills area_ledges, area_exit_from and area_exit_toward (one entry per
// node, as area ids are node indices) and returns the number of walk-offs
// simulated. `workers` threads (at least 1) share the work, the caller's
// included; the result does not depend on their number.
uint64_t nav_find_exits(NavGrid& grid, const GameWorld& world, const MoveVars& vars, uint32_t workers);

}  // namespace qm
