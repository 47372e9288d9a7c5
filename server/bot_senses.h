// What a bot can know of the other players: sight within range and view cone
// along a line that walls, foliage and smoke leave clear, a close-range sense
// that only walls stop, and the footsteps of runners.
//
//   BotSenseWorld sw{&world.solid, &world.leaves, &items, tick, move_vars.footstep_speed,
//                    targets.data(), target_count, world.teleports.data(), world.teleports.size()};
//   if (bot_notices(sw, eye, view, targets[i], settings.senses, true)) chase(targets[i]);
//   if (sight_line_clear(sw, eye, target_eye(targets[i]), 48.0f)) ...
//
// Pure functions of the world of one tick; they change nothing.
#pragma once

#include <cstdint>

#include "core/angles.h"
#include "core/vec3.h"
#include "sim/collision.h"
#include "sim/game_world.h"
#include "sim/item_world.h"

namespace qm {

// One participant as the senses see it.
struct BotTarget {
  uint32_t id = 0;
  uint8_t team = 0;   // Team
  uint8_t alive = 1;
  Vec3 origin;        // hull centre
  Vec3 velocity;
  uint8_t ducked = 0;  // the movement state's hull: selects the HULL_HALF row
  float view_height = 17.0f;
  uint8_t on_ground = 1;
};

// The sense ranges of one tick; the defaults are the fallbacks of missing cvars.
struct BotSenseSettings {
  float sight_range = 2000.0f;  // bot_sight_range
  float fov = 120.0f;           // bot_fov: the full width of the view cone, degrees
  float sense_radius = 128.0f;  // bot_sense_radius
  float hear_range = 700.0f;    // bot_hear_range
};

// What the senses may consult. A null world blocks nothing.
struct BotSenseWorld {
  const CollisionWorld* solid = nullptr;
  const CollisionWorld* foliage = nullptr;  // null or without brushes: leaves block nothing
  const ItemWorld* items = nullptr;         // smoke clouds
  uint32_t tick = 0;                        // for the smoke
  float footstep_speed = 150.0f;            // slower targets make no sound
  const BotTarget* targets = nullptr;
  uint64_t target_count = 0;
  const TeleportTrigger* triggers = nullptr;
  uint64_t trigger_count = 0;
};

Vec3 target_eye(const BotTarget& target);

// Whether walls, foliage further than near_skip from `from`, and smoke leave
// the line clear.
bool sight_line_clear(const BotSenseWorld& world, Vec3 from, Vec3 to, float near_skip);

// Whether the bot with its eye at `eye`, looking along `view`, notices the
// target: always within the sense radius unless a wall is between; otherwise
// within sight range, inside the view cone (when use_fov) and along a clear
// line to the target's eye, origin or feet.
bool bot_notices(const BotSenseWorld& world, Vec3 eye, ViewAngles view, const BotTarget& target,
                 const BotSenseSettings& settings, bool use_fov);

// Whether the bot hears the target run: alive, on ground, faster than the
// footstep speed across, and within hearing range. Walls do not stop sound.
bool bot_hears(const BotSenseWorld& world, Vec3 ear, const BotTarget& target, const BotSenseSettings& settings);

// How far off a view yaw the horizontal direction (dx, dy) lies, 0..180
// degrees; the stick, the bots' melee and their view cone share it.
float yaw_offset_deg(float dx, float dy, float yaw);

}  // namespace qm
