// How a bot moves once it knows its mood: it charges a Troll in plain view,
// follows its path link by link (lining up before jumps, drops and ladders,
// backing off from a link that fails), waits and looks round where it
// arrived, wanders when nothing can be planned, walks out of dead ends
// toward home, heads into the Hex circle and gets off ladders it has no use
// for. bot_think calls it after the sense step.
//
//   MoveInput in = bot_move(bot, grid, settings, now, senses);  // the tick's command
//
// Besides the command it leaves in the brain what the server reports: a
// given-up link (failed_link) and a dead end (dead_end).
#pragma once

#include <cstdint>

#include "core/angles.h"
#include "core/vec3.h"
#include "server/bot_senses.h"
#include "server/bot_settings.h"
#include "server/local_server.h"
#include "server/nav_grid.h"
#include "sim/collision.h"
#include "sim/move_input.h"

namespace qm {

// How often a chasing and a fleeing bot look at their path again.
constexpr uint32_t CHASE_REPLAN_TICKS = 50;
constexpr uint32_t FLEE_REPLAN_TICKS = 150;

// The command of a free bot on a non-empty grid, after the sense step; the
// bot's view turns with it. `senses` may be null.
MoveInput bot_move(ServerBot& bot, NavGrid& grid, const BotSettings& settings, uint32_t now,
                   const BotSenseWorld* senses);

// --- The movement tricks, for the planner and for tests ---------------------

// An angle in degrees brought into (-180, 180].
float wrap_degrees(float degrees);

// Turns the view toward the target by at most `step` degrees in yaw (the
// short way round) and in pitch.
void turn_toward(ViewAngles& view, ViewAngles target, float step);

// Before a link that needs a clean start: brings the bot to a stop at `from`
// (walking the last 80 units, braking when it runs past), or lets it go
// when it already runs along the line to `to` and `moving_ok`. True when it
// set the bot's input and view for this tick; false to take the link, also
// after 150 ticks of trying or while airborne.
bool line_up(ServerBot& bot, Vec3 from, Vec3 to, bool moving_ok, uint32_t now);

// Whether a hop here lands safely: in every direction the body could move
// up to 96 units there is ground within max_drop below the feet.
bool hop_lands(const ServerBot& bot, const CollisionWorld& world, float max_drop);

// The command for getting off a ladder, one of four moves that take turns
// every 40 ticks: climb down, jump off backwards (climbing down instead
// when the jump would fall too far), strafe left, strafe right.
MoveInput leave_ladder(ServerBot& bot, const NavGrid& grid, uint32_t now, const BotSettings& settings);

}  // namespace qm
