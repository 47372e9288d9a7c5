// The values that carry player movement between ticks: the body's state, the
// events of one tick, and the two player boxes.
//
//   MoveState state = pmove_spawn(vars, world, origin, yaw);
//   MoveEvents events;                 // emptied by the caller before each tick
//   events.count = 0;
//   pmove_tick(vars, world, input, state, events, bodies);
//   for (int32_t i = 0; i < events.count; ++i) react(events.events[i]);
//
// Times count down in milliseconds, 10 per tick.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"

namespace qm {

enum Hull : uint8_t {
  HULL_STAND = 0,
  HULL_DUCK = 1,
};

// Half extents of the player box by Hull; the box is centred on the origin.
constexpr std::array<Vec3, 2> HULL_HALF = {Vec3{16.0f, 16.0f, 36.0f}, Vec3{16.0f, 16.0f, 18.0f}};

// Directions (not normalised) in which a player stuck in solid looks for a
// free spot, tried in this order at each distance: the nearest spot along the
// cheapest direction wins.
constexpr std::array<Vec3, 26> UNSTICK_OFFSETS = {{
    {0, 0, 1},   {0, 0, -1},  {1, 0, 0},    {-1, 0, 0},  {0, 1, 0},   {0, -1, 0},  {1, 0, 1},
    {-1, 0, 1},  {0, 1, 1},   {0, -1, 1},   {1, 0, -1},  {-1, 0, -1}, {0, 1, -1},  {0, -1, -1},
    {1, 1, 0},   {1, -1, 0},  {-1, 1, 0},   {-1, -1, 0}, {1, 1, 1},   {1, -1, 1},  {-1, 1, 1},
    {-1, -1, 1}, {1, 1, -1},  {1, -1, -1},  {-1, 1, -1}, {-1, -1, -1},
}};

enum MoveType : uint8_t {
  MOVE_TYPE_WALK = 0,
  MOVE_TYPE_LADDER = 1,
  MOVE_TYPE_NOCLIP = 2,  // set and cleared only from outside the movement code
};

struct MoveState {
  Vec3 origin;    // centre of the player box
  Vec3 velocity;  // units per second
  // Velocity of what carries the player: added before a move and taken off
  // after it; the gravity step folds its z into velocity.
  Vec3 base_velocity;
  int32_t ground_entity = -1;  // -1 airborne, else the ground brush's map entity (0 the world)
  uint8_t hull = HULL_STAND;   // HULL_DUCK whenever ducked is 1
  uint8_t ducked = 0;          // the duck is complete
  uint8_t ducking = 0;         // a ground duck is in progress
  float duck_timer_ms = 0.0f;  // 1000 when duck is pressed
  float view_height = 17.0f;   // eyes above origin
  uint8_t water_level = 0;     // 0 dry, 1 feet, 2 waist (origin), 3 eyes
  uint8_t move_type = MOVE_TYPE_WALK;
  uint16_t old_buttons = 0;  // only the jump and duck bits are remembered
  float step_timer_ms = 0.0f;
  float stamina_ms = 0.0f;  // jump stamina penalty left
  float swim_timer_ms = 0.0f;
  float water_jump_ms = 0.0f;  // 0 when no water jump runs
  Vec3 water_jump_dir;         // horizontal velocity a water jump holds
  float fall_speed = 0.0f;     // downward speed while airborne, read on landing
  float pitch = 0.0f;          // degrees, of the last command
  float yaw = 0.0f;
  uint32_t tick = 0;  // of the last command
};

// Where the eyes are: view_height above the origin.
inline Vec3 move_state_eye(const MoveState& m) { return Vec3{m.origin.x, m.origin.y, m.origin.z + m.view_height}; }

enum MoveEventKind : uint8_t {
  MOVE_EVENT_STEP = 0,  // value: volume 0.35..0.65, 1 for a jump's step
  MOVE_EVENT_JUMP = 1,  // value: 0, or the air current's direction z
  MOVE_EVENT_LAND = 2,  // value: the fall speed
  MOVE_EVENT_DUCK = 3,
  MOVE_EVENT_UNDUCK = 4,
  MOVE_EVENT_DUCK_TAP = 5,  // an early unduck on the ground lifted the player
  MOVE_EVENT_STUCK = 6,     // in solid with no free spot near
  MOVE_EVENT_SWIM = 7,
  MOVE_EVENT_WATER_LEVEL = 8,  // value: the new level
  MOVE_EVENT_LADDER_ON = 9,
  MOVE_EVENT_LADDER_OFF = 10,
  MOVE_EVENT_STEEP = 11,  // value: the surface normal's z; at most one a tick
};

struct MoveEvent {
  uint8_t kind = MOVE_EVENT_STEP;
  float value = 0.0f;
};

// What happened during one tick, in order. Full at 16: later events of the
// tick are dropped.
struct MoveEvents {
  static constexpr int32_t CAPACITY = 16;
  std::array<MoveEvent, CAPACITY> events{};
  int32_t count = 0;
  uint8_t riding = 0;         // an air current carried the player this tick
  float riding_value = 0.0f;  // z of the air current's direction at the player
};

// Appends while there is room; a full list drops the event silently.
void move_events_add(MoveEvents& events, MoveEventKind kind, float value);

// A 64-bit fingerprint of everything the next tick depends on; pitch, yaw and
// tick are left out and a zero hashes the same whatever its sign.
uint64_t move_state_hash(const MoveState& state);

}  // namespace qm
