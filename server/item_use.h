// Using the item in hand inside the server tick: the Hunters' wooden stick
// hits the nearest enemy along the view, a firework rises from the eye,
// medicine heals, a smoke bomb is thrown.
//
//   // after the participant's movement of the tick:
//   use_item(server, actors, k, command.buttons, item_vars, result);
//
// A stick swings whenever attack is held and its cool-down allows; every
// other item needs a fresh press.
#pragma once

#include <cstdint>
#include <span>

#include "core/vec3.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "server/tick_actors.h"
#include "sim/brush.h"
#include "sim/items.h"

namespace qm {

void use_item(LocalServer& server, ActorTable& actors, uint32_t k, uint16_t buttons, const ItemVars& vars,
              ServerTickResult& result);

// The stick's cool-down: mp_stick_rate_near after a hit or while a living
// enemy stands close in front in sight, else mp_stick_rate. The first swing
// is always ready.
bool stick_ready(const LocalServer& server, const ActorTable& actors, uint32_t k, const ItemVars& vars);

// The actor a swing from `eye` along the unit `forward` hits, or -1: the one
// whose box, grown by mp_stick_width, the ray enters first within the reach
// that walls and ladders leave, with a clear line to its body.
int32_t stick_target(const LocalServer& server, const ActorTable& actors, uint32_t k, Vec3 eye, Vec3 forward,
                     const ItemVars& vars);

// How far (0..1) along the segment the first ladder brush stands, ignoring
// points inside box A or box B (bounds included); 1 when no ladder is in the
// way. Ladders are not solid, yet a stick does not reach through one. An
// empty box has a min above its max.
float ladder_clear(std::span<const CollisionBrush> brushes, Vec3 start, Vec3 end, Vec3 a_min, Vec3 a_max,
                   Vec3 b_min, Vec3 b_max);

}  // namespace qm
