// The wildlife moving, once a frame: fish swim between spots of their water,
// flock birds circle and switch between flapping and gliding, walkers and
// climbers rest and walk their spot graphs, butterflies, bats and (at night)
// fireflies flutter between their spots, squirrels peek out of tree holes,
// and drops of water form, fall and splash.
//
//   wildlife_update(w, frame_seconds);   // after a rebuild, before drawing
//
// Purely for the eye: nothing reaches the simulation, and creatures never
// meet the players. Only fish query collision, on their water's own world.
#pragma once

#include "presentation/wildlife.h"

namespace qm {

// Moves everything by dt seconds: negative or not finite counts as 0, more
// than 0.1 as 0.1, so a long frame cannot throw creatures past their spots
// or out of their water. w.clock grows by the same dt; every random draw
// comes from w.rng.
void wildlife_update(Wildlife& w, float dt);

}  // namespace qm
