// Jump statistics: every player's movement is watched for takeoffs, the
// technique is recognised (long jump, count jumps, bunny hops, weird jump,
// ladder jump), the flight is followed (speed, height, strafes and sync) and a
// landing hands back one measured jump, rated by the tier tables.
//
//   JumpTracker tracker;
//   jumpstats_reset(tracker);                      // at spawn
//   each tick, after pmove_tick:
//     JumpTickOutput out;
//     jumpstats_tick(tracker, jumpstats_vars_from_cvars(cvars), move_vars, world, input, state, events, &out);
//     if (out.has_result) announce(out.result, jump_tier(out.result, tier_vars));
//
// A jump is in flight from a measured takeoff until it lands or falls below
// its takeoff height (both give a result), or until the player swims, grabs a
// ladder, rides an air current or touches a slope (no result). Takeoffs fewer
// than 11 ground ticks apart form one chain.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/vec3.h"
#include "sim/collision.h"
#include "sim/jumpstats_vars.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"

namespace qm {

enum JumpType : uint8_t {
  JUMP_LONG = 1,           // starts a new chain
  JUMP_HIGH = 2,           // a long jump with no floor near below its takeoff height
  JUMP_COUNT = 3,          // after one duck tap
  JUMP_DOUBLE_COUNT = 4,   // after two
  JUMP_MULTI_COUNT = 5,    // after three or more
  JUMP_STANDUP_COUNT = 6,  // 3..5 with a ducked landing in the chain
  JUMP_DOUBLE_STANDUP_COUNT = 7,
  JUMP_MULTI_STANDUP_COUNT = 8,
  JUMP_BHOP = 9,           // the second jump of a chain
  JUMP_STANDUP_BHOP = 10,  // after a ducked landing
  JUMP_BHOP_IN_DUCK = 11,  // jumping while ducked
  JUMP_DUCK_BHOP = 12,     // the chain's first jump was made ducked
  JUMP_WEIRD = 13,         // the first jump after walking off a ledge
  JUMP_LADDER = 14,        // leaving a ladder
};

// What kind of takeoff the tick saw.
enum TakeoffKind : uint8_t {
  TAKEOFF_JUMP = 0,
  TAKEOFF_DUCK = 1,
  TAKEOFF_DOUBLE_DUCK = 2,
  TAKEOFF_BHOP = 3,
  TAKEOFF_STANDUP_BHOP = 4,
  TAKEOFF_BHOP_IN_DUCK = 5,
  TAKEOFF_DUCK_BHOP = 6,
  TAKEOFF_LADDER = 7,
  TAKEOFF_FALL = 8,
};

// How long the player stood before a chained takeoff: perfect, good, bad,
// very bad; 0 none.
enum FogQuality : uint8_t {
  FOG_NONE = 0,
  FOG_PERFECT = 1,
  FOG_GOOD = 2,
  FOG_BAD = 3,
  FOG_VERY_BAD = 4,
};

constexpr int JUMP_MAX_STRAFES = 32;

struct JumpStrafe {
  uint8_t key = 0;         // 'W', 'S', 'A' or 'D'
  int32_t ticks = 0;       // flight ticks in it
  int32_t good_ticks = 0;  // a movement key held and speed gained
  int32_t bad_ticks = 0;   // a movement key held and no gain
  float gain = 0.0f;
  float loss = 0.0f;
  float end_speed = 0.0f;  // horizontal speed at its last tick
};

struct JumpResult {
  uint8_t type = 0;    // JumpType
  uint8_t ladder = 0;  // a bunny hop chained from a ladder jump
  uint8_t up = 0;      // took off more than 4 units above the chain's reference height
  uint8_t drop = 0;    // more than 4 units below it
  uint8_t sideways = 0;
  uint8_t backwards = 0;
  uint8_t bugged = 0;     // not valid for tiers
  uint8_t wall = 0;       // a wall was touched in flight
  uint8_t shown = 0;      // the distance lies within the shown limits
  float distance = 0.0f;  // level takeoff-to-landing distance + 32 (ladder jumps: without)
  float prestrafe = 0.0f;
  float chain_speed = 0.0f;
  int32_t ground_ticks = 0;
  int32_t duck_count = 0;
  float max_speed = 0.0f;
  float last_speed = 0.0f;
  float max_height = 0.0f;  // highest feet height above the takeoff height
  int32_t air_ticks = 0;
  int32_t strafe_count = 0;
  std::array<JumpStrafe, JUMP_MAX_STRAFES> strafes{};  // strafes past the 32nd are not recorded
  int32_t sync = 0;                                    // percent
  float gain_total = 0.0f;
  float block = 0.0f;       // gap to the landing block, 0 when not found
  float edge = -1.0f;       // distance measure to the takeoff edge, -1 when not found
  float land_edge = -1.0f;  // how far the jump went past block and edge, -1 when not found
  Vec3 takeoff;             // origin at takeoff
  Vec3 landing;
};

struct JumpTracker {
  uint8_t started = 0;
  Vec3 prev_origin;
  float prev_feet_z = 0.0f;
  float prev_speed = 0.0f;  // horizontal
  float prev_yaw = 0.0f;
  uint8_t prev_on_ground = 0;
  uint8_t prev_ducked = 0;
  uint8_t prev_move_type = 0;
  int32_t ground_ticks = 0;
  float landing_speed = 0.0f;
  uint8_t landing_ducked = 0;
  uint8_t back_run = 0;
  uint8_t chain_active = 0;
  uint8_t chain_kind = 0;  // 1 jump, 2 ducked jump, 3 duck tap, 4 fall, 5 ladder
  int32_t chain_ducks = 0;
  int32_t chain_jumps = 0;
  float chain_speed = 0.0f;
  float chain_z = 0.0f;
  float chain_duck_z = 0.0f;
  uint8_t chain_ducked = 0;
  uint8_t chain_back = 0;
  uint8_t in_flight = 0;
  JumpResult result;
  float takeoff_z = 0.0f;
  float flight_speed = 0.0f;
  uint8_t strafe_key = 0;
  uint8_t height_class = 0;  // 0 not probed yet, 1 floor found, 2 no floor near: a high jump
  uint8_t ldj_risen = 0;
  float takeoff_view_cos = 0.0f;
};

struct JumpTickOutput {
  uint8_t has_result = 0;
  JumpResult result;
  // Filled by the server after the call.
  uint8_t tier = 0;
  uint8_t sound = 255;  // 255: none
  uint8_t heard_by_all = 0;
  uint8_t has_takeoff = 0;
  uint8_t takeoff_kind = 0;  // TakeoffKind
  int32_t takeoff_ground_ticks = 0;
  uint8_t takeoff_quality = 0;  // FogQuality
  float takeoff_landing_speed = 0.0f;
  float takeoff_prestrafe = 0.0f;
  float takeoff_edge = -1.0f;
};

void jumpstats_reset(JumpTracker& tracker);

// Watches one movement tick: the command, the state after it and its events.
// *out is cleared first, then holds the tick's takeoff report and finished jump.
void jumpstats_tick(JumpTracker& tracker, const JumpstatsVars& jv, const MoveVars& mv, const CollisionWorld& world,
                    const MoveInput& input, const MoveState& state, const MoveEvents& events, JumpTickOutput* out);

JumpTierTable jump_tier_table(const JumpResult& result);
// None for a bugged or hidden jump; else the highest tier whose distance it reaches.
JumpTier jump_tier(const JumpResult& result, const JumpTierVars& tv);
// The announcer's level 0..9: 1 from the table's good distance plus the first
// step, level i + 1 from good plus step i (the last step reached wins).
int jump_sound_level(const JumpResult& result, const JumpTierVars& tv);
// Whether everyone hears the announcement: from the pro distance on.
bool jump_sound_public(const JumpResult& result, const JumpTierVars& tv);
// One of the 17 announcer clips for the level, -1 for a level outside 1..9.
int jump_sound_pick(int level, uint32_t random);

// Names; empty texts outside their ranges.
std::string_view jump_type_name(int type);
std::string_view jump_type_short(int type);
std::string_view takeoff_kind_name(int kind);
std::string_view fog_quality_tag(int quality);

}  // namespace qm
