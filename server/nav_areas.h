// How the navigation graph hangs together, worked out once the links exist:
// islands (nodes joined by links either way), areas (nodes that can all reach
// each other), hiding spots (groups of nodes with the same kind of cover),
// home (nodes from which some path leads into the largest area) and, for
// areas a bot cannot leave by links, the ledge to walk off (nav_exits.h).
//
//   std::vector<Cover> covers = ...;                 // one per node, from the first pass
//   nav_organise(grid, world, vars, covers, workers, stats);  // all of it, in order
//
// Every result is a pure function of the nodes, links and covers: ties break
// by node index and link order, never by thread timing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "server/nav_cover.h"
#include "server/nav_grid.h"
#include "sim/game_world.h"
#include "sim/move_vars.h"

namespace qm {

// Sets every node's island and returns the number of islands.
uint64_t nav_find_islands(NavGrid& grid);

// Sets every node's area to the node that names its strongly connected set.
void nav_find_areas(NavGrid& grid);

// Fills spots and node_spot from the nodes' covers (one per node; missing
// entries count as no cover) and adds each spot to by_kind[its kind].
void nav_find_spots(NavGrid& grid, std::span<const Cover> covers, std::array<uint64_t, 5>* by_kind);

// Sets NAV_HOME on the largest area and on every node with a path into it.
// Needs the areas.
void nav_mark_home(NavGrid& grid);

// Islands, areas, spots, home and exits, in that order, the exits' walk-offs
// shared by `workers` threads; sets stats.islands and stats.spots_by_kind and
// adds the walk-offs to stats.simulations.
void nav_organise(NavGrid& grid, const GameWorld& world, const MoveVars& vars, std::span<const Cover> covers,
                  uint32_t workers, NavBuildStats& stats);

}  // namespace qm
