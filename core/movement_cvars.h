// The movement settings as cvars: gravity, acceleration and friction, speeds,
// jumping and stamina, ducking, ladders, water, falls and air currents.
//
//   register_movement_cvars(commands.cvars);   // at every map start
//   MoveVars vars = movevars_from_cvars(commands.cvars);  // sim/move_vars.h
//
// Registering again keeps every value already set: a name that exists is left
// as it is. None of these cvars is saved to config.cfg and none is a cheat.
#pragma once

#include "core/cvar.h"

namespace qm {

// Registers the 63 rows in their fixed order.
void register_movement_cvars(CvarRegistry& registry);

}  // namespace qm
