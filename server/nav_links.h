// The links of the navigation grid: which neighbouring place a player can
// reach from a node, and how. Plain cases are settled by traces; doubtful ones
// are proven by running the movement tick itself, steered as the bots steer,
// from the node and from four starts 3 units around it.
//
//   NavLinkTest test{&grid, &world, &block_world, &vars, settings.max_drop, &simulations};
//   std::vector<NavLink> links;
//   nav_node_links(test, node, &links);
//
// Everything here only reads the grid's nodes and cells and the worlds, so
// the build's workers may test the nodes of different blocks at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "server/nav_grid.h"
#include "sim/collision.h"
#include "sim/game_world.h"
#include "sim/move_vars.h"

namespace qm {

// How far beyond its block (or ladder) a local world reaches. A link spans at
// most one cell past the block; a run that strays further than this has lost
// the link anyway, and there the local world is empty space it falls through.
constexpr float NAV_LOCAL_MARGIN = 160.0f;

struct NavLinkTest {
  const NavGrid* grid = nullptr;          // sorted nodes, cell_first, grid numbers
  const GameWorld* world = nullptr;       // its teleport triggers
  const CollisionWorld* local = nullptr;  // the block-local or ladder-local world
  const MoveVars* vars = nullptr;
  float max_drop = 210.0f;
  std::atomic<uint64_t>* simulations = nullptr;  // one more per link simulated
};

// Fills *out with copies of every brush of `source` (any contents) whose x/y
// bounds overlap the rectangle, in source order, a brush grid over them when
// they are many (a few are scanned whole), and all of the source's air
// currents and active weathers.
void nav_local_world(const CollisionWorld& source, float x0, float y0, float x1, float y1,
                     CollisionWorld* out);

// Appends the links of `node` to the nodes of the eight cells around its own,
// by row offset, then column offset, then node index.
void nav_node_links(const NavLinkTest& test, uint32_t node, std::vector<NavLink>* out);

// Whether the movement, steered along `link`, takes a player from node
// `from` to node `to`: from the node itself, and (except for swimming) from
// every offset start that is free.
bool nav_simulate(const NavLinkTest& test, uint32_t from, uint32_t to, const NavLink& link);

// Adds a NavLadder per climbable ladder entity of the world's solid world and
// the ladder links that its foot and top nodes prove, appended to those
// nodes' lists (`lists` holds one per node). Counts in stats.simulations and
// stats.ladder_links.
void nav_add_ladders(NavGrid& grid, const GameWorld& world, const MoveVars& vars, float max_drop,
                     std::vector<std::vector<NavLink>>& lists, NavBuildStats& stats);

}  // namespace qm
