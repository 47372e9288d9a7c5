// Water, ladders and air currents in movement: not simulated yet.
//
// Until they are, the tick sees every player as dry, finds no ladder (as
// with mp_ladders 0) and feels no air current, so water and ladder brushes
// are empty space and currents still air. The moves that only run in water,
// on a ladder or inside a current are therefore never reached and do
// nothing. A water jump can only arrive from outside (a snapshot); it ends at
// once because the player is out of water.
#include "sim/pmove.h"
#include "sim/pmove_steps.h"

// Every movement operation must stay single precision to agree across builds.
#pragma GCC diagnostic error "-Wdouble-promotion"
#pragma GCC diagnostic error "-Wfloat-conversion"

namespace qm {

void pm_check_water(Pm& pm) { pm.state->water_level = 0; }

bool pm_in_water(const Pm& pm) { return pm.state->water_level > 1; }

void pm_water_move(Pm&) {}

void pm_check_water_jump(Pm&) {}

void pm_water_jump_move(Pm& pm) {
  MoveState& s = *pm.state;
  // Bounded so a corrupt timer cannot hold a player for long.
  if (s.water_jump_ms > 10000.0f) s.water_jump_ms = 10000.0f;
  s.water_jump_ms -= 10.0f;
  if (s.water_jump_ms < 0.0f || s.water_level == 0) s.water_jump_ms = 0.0f;
  s.velocity.x = s.water_jump_dir.x;
  s.velocity.y = s.water_jump_dir.y;
}

int32_t pm_find_ladder(const Pm&) { return -1; }

void pm_ladder_move(Pm&) {}

bool pm_air_riding(Pm&, AirCurrentSpot*) { return false; }

void pm_note_jump_in_current(Pm&) {}

void pm_air_current_move(Pm&, const AirCurrentSpot&) {}

}  // namespace qm
