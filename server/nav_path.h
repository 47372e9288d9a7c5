// Path search and link questions on a finished navigation grid.
//
//   std::vector<uint32_t> path;
//   path.reserve(256);                          // never grown by the search
//   if (nav_path(grid, from, to, &path, avoid)) walk(path);  // path[0] is the step after `from`
//   if (const NavLink* l = nav_link(grid, from, path[0])) steer(*l);
//   if (nav_link_failed(grid, link_index)) log("taken only when nothing else is left");
//   uint32_t home = nav_nearest_home(grid, origin, 8, 24.0f);
//
// Everything runs on the server thread. nav_path writes the grid's search
// scratch and nav_link_failed its failure counts, so neither may run beside
// another reader of the same grid. Out-of-range indices answer "none".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vec3.h"
#include "server/nav_grid.h"

namespace qm {

// Nearest home node that is not a swimming place and lies at most max_rise
// above p, among the (2 radius + 1)^2 cells around p's cell; height counts a
// quarter. NAV_NO_SPOT when there is none.
uint32_t nav_nearest_home(const NavGrid& grid, Vec3 p, int radius, float max_rise);

// A* from `from` to `to` over the links, skipping the link indices in
// `avoid`; a link's cost grows with the failures bots reported for it. On
// success *path runs from the first node after `from` up to `to` (empty when
// from == to). False, with *path empty, when the nodes are on different
// islands, no path exists, or the path would not fit path->capacity(): the
// caller's vector is never grown.
bool nav_path(NavGrid& grid, uint32_t from, uint32_t to, std::vector<uint32_t>* path,
              std::span<const uint32_t> avoid);

// Sizes the search scratch for the grid's nodes and links and makes room for
// the kept paths; the build calls it once its links are final.
void nav_path_scratch(NavGrid& grid);

// Once a tick, on the server thread: turns the path budget on (a grid never
// given a tick searches without limit) and gives the tick NAV_PATH_TICK_BUDGET
// places to close, first to the search carried over from earlier ticks. From
// then on a search starts only while budget is left and no search is carried
// over; one that does not end within what is left is carried over for its
// asker (grid.path_asker) and goes on in the next ticks. A refused or carried
// search sets grid.path_starved: its asker should ask again on a later tick,
// and gets the ended search's path at no cost (found paths are kept for
// NAV_PATH_RESULT_TICKS, while no link failure changes the costs). Once a
// carried search ends only its asker searches, until it has taken the answer
// with share left, or for two ticks at most. A search
// that failed between the same places, with the same links avoided, is not
// run again for NAV_PATH_FAILURE_TICKS, and one between areas that no chain
// of links joins fails without closing a place.
void nav_path_budget_tick(NavGrid& grid, uint32_t tick);

// Whether grid.path_asker may plan now: budget is left and no search is
// carried over, or the carried search it asked for has ended and waits for it.
bool nav_path_budget_left(const NavGrid& grid);

// Counts one failure of a link, up to 10. True exactly for the report that
// brings the count to 10; an unknown link or an eleventh report changes
// nothing and answers false.
bool nav_link_failed(NavGrid& grid, uint32_t link);

// The first link of `from` that leads to `to`, or null.
const NavLink* nav_link(const NavGrid& grid, uint32_t from, uint32_t to);

}  // namespace qm
