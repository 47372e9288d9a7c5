// The steps of the movement tick, shared by the files of the movement module.
// Everything outside sim/pmove*.cpp uses sim/pmove.h instead.
//
// Each step works on the tick's Pm context. Arithmetic rules every step keeps,
// so that all builds agree to the bit:
// - single precision throughout (float literals only; these files turn double
//   promotion into an error), each operation rounded on its own;
// - formulas in the written order and grouping; a dot product is
//   (a.x b.x + a.y b.y) + a.z b.z and a length sqrt((x x + y y) + z z);
// - the frame time is the constant 0.01; timers count milliseconds.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "core/vec3.h"
#include "sim/air_current.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"

namespace qm {

// Seconds per tick.
constexpr float PM_FRAME = 0.01f;

// Everything one call of the tick works on.
struct Pm {
  const MoveVars* vars = nullptr;
  const CollisionWorld* world = nullptr;
  MoveState* state = nullptr;
  MoveEvents* events = nullptr;
  std::span<const CollisionBrush> bodies;  // only the first PMOVE_MAX_BODIES count
  uint64_t skip_bodies = 0;                // bit i: body i overlapped the player at the start
  uint16_t buttons = 0;
  // Wished speeds along the view's forward, right and up, units per second.
  float wish_forward = 0.0f;
  float wish_side = 0.0f;
  float wish_up = 0.0f;
  float max_speed = 0.0f;  // cap of the wished speed
  float friction = 1.0f;   // the player's own friction factor; nothing changes it yet
  int32_t ladder = -1;     // brush index of the ladder touched, -1 none
  Vec3 forward;
  Vec3 right;
  Vec3 up;
};

inline float pm_dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline float pm_length(Vec3 v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }
inline bool pm_on_ground(const Pm& pm) { return pm.state->ground_entity != -1; }
inline bool pm_held(const Pm& pm, uint16_t bit) { return (pm.buttons & bit) != 0; }
inline float pm_hull_half_z(const Pm& pm) { return HULL_HALF[pm.state->hull].z; }

// ---- Position: traces, the ground test, gravity, unsticking --------------

// Sweeps a player box of the given hull through the solid world and the
// bodies not skipped; the earliest stop wins, the world on ties.
TraceResult pm_trace_hull(const Pm& pm, Vec3 start, Vec3 end, uint8_t hull);
// The same with the player's own hull.
TraceResult pm_trace(const Pm& pm, Vec3 start, Vec3 end);
// The box at `at` overlaps something solid.
inline bool pm_starts_in_solid(const Pm& pm, Vec3 at) { return pm_trace(pm, at, at).startsolid != 0; }
// The trace rests on a bevel edge whose real faces there are too steep to
// stand on.
bool pm_on_crest(const Pm& pm, const TraceResult& tr);
// NaN velocity and origin components become 0; velocity is clamped.
void pm_check_velocity(Pm& pm);
// Half a tick of gravity; the tick applies it before and after the move.
void pm_add_gravity_half(Pm& pm);
// Water level, then on ground or airborne; presses a grounded player onto
// the ground.
void pm_categorize_position(Pm& pm);
// Moves a player stuck in solid to the nearest free spot within 16 units;
// false (and a MOVE_EVENT_STUCK) when there is none.
bool unstick(Pm& pm);

// ---- Walking, sliding, ducking and jumping -------------------------------

void pm_friction(Pm& pm);
void pm_walk_move(Pm& pm);
// Moves along the velocity for the rest of the tick, sliding along what it
// meets. Returns blocked bits: 1 floor, 2 wall or step, 4 stuck in solid.
int pm_slide_move(Pm& pm);
int pm_air_move(Pm& pm);
void pm_duck(Pm& pm);
void pm_jump(Pm& pm);

// ---- Water, ladders and air currents -------------------------------------

void pm_check_water(Pm& pm);
bool pm_in_water(const Pm& pm);
void pm_water_move(Pm& pm);
void pm_check_water_jump(Pm& pm);
void pm_water_jump_move(Pm& pm);
int32_t pm_find_ladder(const Pm& pm);
void pm_ladder_move(Pm& pm);
// Ladder grip on the ladder's bounds (mins, maxs) grown by the player's half
// extents: whether both velocities point inward through the nearest vertical
// side, and the level velocity that carries the player round the ladder at
// the given side speed (positive goes round -y, +x, +y, -x in that order).
bool grip_entering(Vec3 origin, Vec3 mins, Vec3 maxs, Vec3 half, Vec3 velocity_before, Vec3 velocity_now);
Vec3 grip_round(Vec3 origin, Vec3 mins, Vec3 maxs, Vec3 half, float side_speed);
bool pm_air_riding(Pm& pm, AirCurrentSpot* spot);
void pm_note_jump_in_current(Pm& pm);
void pm_air_current_move(Pm& pm, const AirCurrentSpot& spot);

}  // namespace qm
