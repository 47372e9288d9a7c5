// Inputs that run a player toward a direction or a node, for bots.
//
//   MoveInput in = ...;                          // keys as the bot chose them
//   nav_mouse_move(in, view_yaw, wanted_yaw);    // air control: move without turning
//   MoveInput out = nav_exit_steer(grid, state, ledge_target, tick);
#pragma once

#include <cstdint>

#include "server/nav_grid.h"
#include "sim/move_input.h"
#include "sim/move_state.h"

namespace qm {

// Turns the input's forward key into analog forward and side moves that push
// toward move_yaw while the view keeps looking along view_yaw. Other fields
// stay as they were.
void nav_mouse_move(MoveInput& input, float view_yaw, float move_yaw);

// Forward, at full speed and level view, straight toward `node` from the
// state's origin. An unknown node gives an input with only the tick set.
MoveInput nav_exit_steer(const NavGrid& grid, const MoveState& state, uint32_t node, uint32_t tick);

}  // namespace qm
