// Hex rounds: while the Trolls keep winning, later rounds close the playable
// area in on a circle in three stages, each announced by a warning, each
// circle inside the one before; a living player outside the circle is hurt at
// a fixed interval.
//
//   HexCvars hc = hex_cvars_find(cs.cvars);  // once, when the server starts
//   HexVars hv = hex_vars(hc);               // on every use
//   hex_plan(hex, hv, hex_level(trolls_streak, hv), min_x, min_y, max_x, max_y, seed);  // round start
//   hex_start(hex, tick);                                                              // chase start
//   const HexNow now = hex_at(hex, hv, static_cast<float>(tick));
//   hex_tick(clock, vitals, position, now, counts, tick, seed);                         // each player
//
// Only the horizontal distance counts; heights are ignored. The timeline
// counts ticks from the chase start.
#pragma once

#include <array>
#include <cstdint>

#include "core/cvar.h"
#include "core/vec3.h"
#include "sim/vitals.h"

namespace qm {

constexpr int HEX_STAGES = 3;

// Each null when its cvar is not registered. Found once; never owned.
struct HexCvars {
  const Cvar* mp_hex = nullptr;
  const Cvar* mp_hex_streak = nullptr;
  const Cvar* mp_hex_delay = nullptr;
  const Cvar* mp_hex_warn = nullptr;
  const Cvar* mp_hex_sooner = nullptr;
  const Cvar* mp_hex_hit = nullptr;
  const Cvar* mp_hex_shrink_1 = nullptr;
  const Cvar* mp_hex_shrink_2 = nullptr;
  const Cvar* mp_hex_shrink_3 = nullptr;
  const Cvar* mp_hex_radius_1 = nullptr;
  const Cvar* mp_hex_radius_2 = nullptr;
  const Cvar* mp_hex_radius_3 = nullptr;
  const Cvar* mp_hex_interval_1 = nullptr;
  const Cvar* mp_hex_interval_2 = nullptr;
  const Cvar* mp_hex_interval_3 = nullptr;
};

// Hex settings of one use; the defaults are the fallbacks of missing cvars
// and equal the registered defaults.
struct HexVars {
  uint8_t on = 1;
  int32_t streak = 2;  // Trolls' wins in a row that bring level 1
  uint32_t delay_ticks = 3000;   // chase start to the first warning, at level 1
  uint32_t warn_ticks = 1000;    // warning before each closing
  uint32_t sooner_ticks = 1500;  // each level past 1 starts this much sooner
  std::array<uint32_t, HEX_STAGES> shrink_ticks{7500, 5000, 3000};
  std::array<float, HEX_STAGES> radius{1580.0f, 1260.0f, 1120.0f};
  float hit = 3.0f;  // hit points per hit
  std::array<uint32_t, HEX_STAGES> interval_ticks{540, 270, 135};  // each at least 1
};

struct HexCircle {
  float x = 0.0f;
  float y = 0.0f;
  float radius = 0.0f;
};

// One planned Hex round. Level 0 is inert: no closing, no damage.
struct Hex {
  uint8_t level = 0;  // 1 to 3 when planned
  uint8_t armed = 0;  // the chase began and the timeline runs
  uint32_t start_tick = 0;
  std::array<HexCircle, HEX_STAGES + 1> circles{};  // 0: around the map's bounds; 1 to 3: the stages
};

// A planned Hex at one moment.
struct HexNow {
  uint8_t active = 0;     // the first closing has begun
  uint8_t shrinking = 0;  // the current stage is closing
  int32_t stage = 0;      // 1 to 3; 0 before the first closing
  HexCircle current;      // where players must be now; the bounds circle before the first closing
  uint8_t next_pending = 0;  // a closing is announced or under way
  int32_t next_stage = 0;
  HexCircle next;  // that stage's final circle
  float next_seconds = 0.0f;  // until that closing begins; 0 once it has
  float hit = 0.0f;           // 0 before the first closing
  uint32_t hit_interval = 1;  // ticks between hits in the current stage
};

// Ticks a player has spent outside the circle since its last hit. The server
// zeroes it when a Hex is planned or cleared and while the player is dead.
struct HexClock {
  uint32_t ticks = 0;
};

HexCvars hex_cvars_find(const CvarRegistry& registry);

// A cvar counts when it is registered and its text is a number; seconds
// become ticks as seconds x 100 + 0.5, never negative; whole numbers
// truncate toward zero. The Hex is on unless mp_hex reads as 0.
HexVars hex_vars(const HexCvars& cvars);
HexVars hex_vars_from_cvars(const CvarRegistry& registry);

// 0 below the vars' streak (or with Hex rounds off), then 1, 2 and 3 for
// each further win in a row.
uint8_t hex_level(int32_t streak, const HexVars& vars);

// Plans the three circles of a Hex round inside the map's horizontal bounds
// from a seed (0 stands for a fixed seed), or clears the Hex at level 0. The
// same seed and bounds always give the same circles.
void hex_plan(Hex& hex, const HexVars& vars, uint8_t level, float min_x, float min_y, float max_x, float max_y,
              uint32_t seed);

// Starts the timeline of a planned Hex; nothing for level 0.
void hex_start(Hex& hex, uint32_t tick);

// The Hex at a server tick; a fraction asks for a moment between ticks.
HexNow hex_at(const Hex& hex, const HexVars& vars, float tick);

// Horizontal distance from p to the circle's edge: negative inside.
float hex_distance_out(const HexCircle& circle, Vec3 p);

// Strictly farther from the centre than the radius; the edge is inside.
bool hex_outside(const HexCircle& circle, Vec3 p);

// One tick of a player against the current circle: counts the ticks outside
// and deals a hit each time they reach the stage's interval. Returns the
// damage dealt this tick. A player stepping back inside keeps its count.
// `counts` is false for a player the Hex leaves alone (off the sides, the
// round over, noclip, sitting the round out).
float hex_tick(HexClock& clock, Vitals& vitals, Vec3 position, const HexNow& now, bool counts, uint32_t tick,
               uint32_t seed);

}  // namespace qm
