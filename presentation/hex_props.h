// The cursed models of a Hex round: a jittered grid over the map, one column
// probe per cell for a flat, dry floor with head room, and a seeded random
// stream so every client plans the same models for the same Hex. Planning is
// spread over frames; a model rises out of the ground once the closing circle
// has passed it.
//
//   HexPropPlan plan;  (large: keep it in its owner)
//   hex_props_begin(plan, id, bounds, vars);
//   each frame: if (!done) done = hex_props_continue(plan, hex_ground, &ground_map, 16);
//   if (hex_prop_hexed(plan.spots[i], now)) ... z -= (1 - hex_prop_risen(t - hexed_at, rise)) * (height + 2);
//
// Pure functions; nothing allocates.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "sim/hex.h"

namespace qm {

struct CollisionWorld;
struct GameWorld;

constexpr int HEX_PROP_SPOTS = 512;
constexpr int HEX_PROP_MODELS = 5;  // obelisk, runestone, candle shrine, bonfire, skull ruins
constexpr int HEX_GROUND_SURFACES = 7;

struct HexPropSpot {
  Vec3 position;  // the floor point
  float yaw = 0.0f;  // degrees, 0..360
  uint8_t model = 0;  // 0..4
};

struct HexPropPlan {
  uint32_t id = 0;  // the Hex this plan was made for; 0 nothing planned
  int32_t count = 0;
  std::array<HexPropSpot, HEX_PROP_SPOTS> spots{};
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min y, max x, max y
  float cell = 0.0f;
  float share = 0.0f;
  int32_t nx = 0;
  int32_t ny = 0;
  int32_t next_cell = 0;
  uint32_t random = 0;  // xorshift32 state, never 0
};

struct HexPropVars {
  float spacing = 160.0f;  // cl_hex_prop_spacing
  float share = 1.0f;      // cl_hex_prop_share
  float rise = 1.2f;       // seconds
};

// What hex_ground probes: the running world's solid brushes below a top.
struct HexGroundMap {
  const CollisionWorld* world = nullptr;
  float top = 0.0f;
};

using HexGroundFn = int (*)(const void* map, float x, float y, Vec3* out, int max);

// 0 for a Hex of level 0; else a hash of its level and the centres of its
// three circles, never 0 or 1. The Hex sounds notice a new Hex by it too.
uint32_t hex_sound_plan_id(const Hex& hex);

// The world's solid brushes, topped 1200 units over its highest spawn point
// (1200 with none).
HexGroundMap hex_ground_map(const GameWorld& world);

// The standing spots of one vertical column at (x, y), top to bottom: at
// most `max` and at most 7 surfaces looked at. map is a HexGroundMap.
int hex_ground(const void* map, float x, float y, Vec3* out, int max);

// Starts a plan; an id of 0 or empty bounds give an empty plan that is
// complete at once.
void hex_props_begin(HexPropPlan& plan, uint32_t id, const float bounds[4], const HexPropVars& vars);

// Visits at most `budget` more cells; true once every cell has been visited.
bool hex_props_continue(HexPropPlan& plan, HexGroundFn ground, const void* ctx, int budget);

// The whole plan at once.
bool hex_props_plan(HexPropPlan& plan, uint32_t id, const float bounds[4], const HexPropVars& vars, HexGroundFn ground,
                    const void* ctx);

// The Hex is active and the spot lies more than 48 units outside its circle.
bool hex_prop_hexed(const HexPropSpot& spot, const HexNow& now);

// How far a model has risen t seconds into a rise of `rise` seconds, 0..1.
float hex_prop_risen(float t, float rise);

}  // namespace qm
