// Player movement: one 10 ms tick of one player.
//
// The one movement code of the game: the server runs it for the local player,
// every bot and every remote player, the navigation build runs it to prove its
// links, and the online client runs it to predict its own player. All of them
// must end on the same bits, so the tick is a pure function of its arguments
// and its arithmetic is single precision in a fixed order (the build forbids
// fused multiply-add).
//
//   MoveState state = pmove_spawn(vars, world, spawn_origin, spawn_yaw);
//   each tick:
//     MoveVars vars = movevars_from_cvars(cvars);
//     MoveEvents events;
//     pmove_tick(vars, world, input, state, events, other_bodies);
//     for (int32_t i = 0; i < events.count; ++i) react(events.events[i]);
//
// Collision: only solid brushes (contents 1) and the other players' body boxes
// stop a player; a body the player already overlaps when the tick starts is
// ignored for that tick, so players stuck inside each other can separate.
#pragma once

#include <cstdint>
#include <span>

#include "core/vec3.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"

namespace qm {

// The most body boxes one tick looks at; the rest of the span is ignored.
constexpr uint32_t PMOVE_MAX_BODIES = 64;

// Advances the player by one tick and appends what happened to `events`
// (the caller empties it first). Allocates nothing.
void pmove_tick(const MoveVars& vars, const CollisionWorld& world, const MoveInput& input, MoveState& state,
                MoveEvents& events, std::span<const CollisionBrush> bodies);

// The state of a player just spawned at `origin`, moved to the nearest free
// spot when it starts in solid and set on the ground when standing on it.
MoveState pmove_spawn(const MoveVars& vars, const CollisionWorld& world, Vec3 origin, float yaw);

// Removes the part of `in` that points into a plane (scaled by overbounce);
// components left below 0.1 in size become 0. Returns 1 for a floor (normal z
// above 0), 2 for a wall (normal z exactly 0), else 0. `out` may alias `in`.
int pm_clip_velocity(Vec3 in, Vec3 normal, Vec3& out, float overbounce);

}  // namespace qm
