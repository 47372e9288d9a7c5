// The items that outlive their use: thrown smoke bombs, the smoke clouds they
// leave, launched fireworks and a ring of stick hit marks.
//
//   ItemWorld items;                                         // every count 0
//   item_world_throw_smoke(items, solid, eye, forward, velocity, iv, tick);
//   item_world_tick(items, solid, move_vars.gravity, iv, tick);  // once per server tick
//   if (item_world_smoke_hides(items, eye, target, tick)) { ... }
//
// The server owns one ItemWorld (it is large: keep it in the owner, not on
// the stack). Everything is single precision in a fixed order so every
// machine sees the same smoke; times are 10 ms ticks.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "sim/collision.h"
#include "sim/items.h"

namespace qm {

constexpr uint32_t ITEM_WORLD_CAPACITY = 192;
constexpr uint32_t HIT_MARK_RING = 32;

struct SmokeBomb {
  Vec3 origin;
  Vec3 velocity;            // units per second
  uint32_t burst_tick = 0;  // turns into a cloud when the tick reaches this
  uint8_t at_rest = 0;      // lies still until it bursts
};

// start_tick <= spread_end_tick <= fade_start_tick <= end_tick.
struct SmokeCloud {
  Vec3 centre;
  float radius = 0.0f;           // full radius
  uint32_t start_tick = 0;
  uint32_t spread_end_tick = 0;  // full radius from here
  uint32_t fade_start_tick = 0;  // thins out from here
  uint32_t end_tick = 0;         // gone from here
};

struct Firework {
  Vec3 spot;   // launched here
  Vec3 burst;  // bursts here
  uint32_t launch_tick = 0;
  uint32_t burst_tick = 0;
  uint32_t end_tick = 0;  // the burst has faded
  uint32_t launcher = 0;  // the player's id: its light's colour
  uint32_t seed = 0;      // only the drawing uses it
};

struct HitMark {
  Vec3 point;  // where the hit shows on the struck body
  Vec3 dir;    // the hitter's view forward
  float feet_z = 0.0f;
  uint32_t tick = 0;
  uint32_t serial = 0;  // hit_count right after this mark was added
  uint32_t seed = 0;
};

struct ItemWorld {
  // The live entries are the first count of each array, in no order. Adding
  // to a full array copies slot 191 over slot 0 and puts the new entry in
  // slot 191; removing slot i moves the last live entry into it.
  std::array<SmokeBomb, ITEM_WORLD_CAPACITY> bombs{};
  std::array<SmokeCloud, ITEM_WORLD_CAPACITY> clouds{};
  std::array<Firework, ITEM_WORLD_CAPACITY> fireworks{};
  uint32_t bomb_count = 0;
  uint32_t cloud_count = 0;
  uint32_t firework_count = 0;
  // Mark number k (from 1) sits in slot (k - 1) mod 32 with serial k; the
  // 33rd mark overwrites the first. A reader follows hit_count.
  std::array<HitMark, HIT_MARK_RING> hits{};
  uint32_t hit_count = 0;
};

// Ticks of a span of seconds as the item world counts them: seconds / 0.01
// + 0.5, truncated; never negative, saturating past the u32 range.
uint32_t item_world_ticks(float seconds);

// dir: the thrower's unit view direction; base_velocity: the thrower's own.
void item_world_throw_smoke(ItemWorld& w, const CollisionWorld& world, Vec3 eye, Vec3 dir, Vec3 base_velocity,
                            const ItemVars& vars, uint32_t tick);

void item_world_launch_firework(ItemWorld& w, const CollisionWorld& world, Vec3 spot, const ItemVars& vars,
                                uint32_t tick, uint32_t seed);

// Bursts due bombs into clouds, flies the rest, drops what has ended.
// gravity: the movement settings' sv_gravity.
void item_world_tick(ItemWorld& w, const CollisionWorld& world, float gravity, const ItemVars& vars, uint32_t tick);

// origin, half_extents: the struck player's box; dir: the hitter's forward.
void item_world_mark_hit(ItemWorld& w, Vec3 origin, Vec3 half_extents, Vec3 dir, uint32_t tick, uint32_t seed);

// Removes bombs, clouds and fireworks. The hit ring and hit_count stay, so a
// reader that follows hit_count never sees an old mark again.
void item_world_clear(ItemWorld& w);

// Density 0..1 of one cloud at a point and tick.
float item_world_cloud_at(const SmokeCloud& cloud, Vec3 point, uint32_t tick);

// The densest cloud at a point; 0 without clouds.
float item_world_smoke_at(const ItemWorld& w, Vec3 point, uint32_t tick);

// Whether smoke of density 0.5 or more lies on the line, sampled every 32
// units or so; the end points are never sampled, so lines under 32 units
// are never hidden.
bool item_world_smoke_hides(const ItemWorld& w, Vec3 from, Vec3 to, uint32_t tick);

}  // namespace qm
