// Steering along one navigation link: the view and the move input that take
// a player from one node to the next, and the test that it has arrived.
//
//   for (int tick = 0; !nav_reached(grid, state, to); ++tick) {
//     MoveInput in = nav_steer(grid, state, from, to, link, tick, false);
//     pmove_tick(vars, world, in, state, events, bodies);
//   }
//
// The navigation build proves its links with exactly these inputs, so a link
// that passed the build is followed at run time the same way. All of these
// only read the grid.
#pragma once

#include <cstdint>

#include "core/angles.h"
#include "server/nav_grid.h"
#include "sim/move_input.h"
#include "sim/move_state.h"

namespace qm {

// The view (pitch, yaw in degrees) for following the link from node `from`
// to node `to` from where the state is now.
ViewAngles nav_steer_view(const NavGrid& grid, const MoveState& state, uint32_t from, uint32_t to,
                          const NavLink& link);

// The input of one tick on the link; `tick` counts the ticks since the
// player started on it (0 first) and is not written into the input.
// `careful` walks a walk link slowly.
MoveInput nav_steer(const NavGrid& grid, const MoveState& state, uint32_t from, uint32_t to,
                    const NavLink& link, int tick, bool careful);

// Whether the state stands (or swims) at the node.
bool nav_reached(const NavGrid& grid, const MoveState& state, uint32_t node);

}  // namespace qm
