// The wildlife's shared machinery: its random streams, the per-species
// walking and flying tables, and the geometric procedures that placement and
// motion both run (local collision worlds, spot graphs on the ground and on
// walls, reachability, spots in water). Internal to the wildlife code.
//
//   uint32_t rng = seed;
//   float u = wildlife_draw(rng);                  // 0 <= u < 1
//   CollisionWorld local = near_world(world, p, 264.0f, 160.0f);
//   if (walker_ground(local, walker_kind(CREATURE_RABBIT), p, 1.0f, rng, &walker)) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "presentation/wildlife.h"
#include "sim/collision.h"

namespace qm {

// How a walker or climber species moves and where it finds its spots.
struct WalkerKind {
  float half_length;  // body box half-extents at scale 1
  float half_width;
  float half_height;
  float range;        // how far its spots spread
  float step;         // the highest step between a spot and the first
  float speed_min;    // leg speed
  float speed_max;
  float steps;        // steps a second
  float turn;         // degrees a second
  float rest_min;     // seconds
  float rest_max;
  float scale_min;
  float scale_max;
};

constexpr WalkerKind WALKER_RABBIT = {9, 5, 8, 200, 12, 90, 150, 3.2f, 400, 1, 5, 0.7f, 1};
constexpr WalkerKind WALKER_TURTLE = {11, 7, 4, 90, 8, 6, 10, 0.9f, 50, 3, 9, 0.55f, 0.8f};
constexpr WalkerKind WALKER_SQUIRREL = {7, 4, 5, 220, 16, 150, 240, 5, 600, 0.5f, 3.5f, 0.8f, 1.1f};
constexpr WalkerKind WALKER_IGUANA = {4, 4, 4, 120, 0, 18, 40, 1.8f, 120, 4, 15, 0.6f, 0.9f};
constexpr WalkerKind WALKER_RAT = {8, 3, 4, 260, 8, 120, 240, 7, 900, 0.3f, 2.5f, 0.8f, 1.1f};
constexpr WalkerKind WALKER_SPIDER = {4, 4, 4, 100, 0, 15, 45, 3, 200, 3, 12, 0.8f, 1.2f};
constexpr WalkerKind WALKER_TANAGER = {4, 2.5f, 4.5f, 0, 1, 40, 70, 4, 540, 2.5f, 9, 1, 1.3f};
constexpr WalkerKind WALKER_TOUCAN = {7, 3.5f, 6.5f, 0, 1, 30, 50, 3, 360, 3.5f, 12, 0.9f, 1.1f};

// The table of a species; rabbits for any species without one.
const WalkerKind& walker_kind(uint8_t species);

// How a flier flutters.
struct FlightKind {
  float bob_rate;       // added to bob per second
  float beats;          // wing beats a second
  float glide;          // the longest glide, seconds
  float speed_min;
  float speed_max;
  float lone_rest_min;  // rest when its spot has no neighbour
  float lone_rest_max;
  float rest_min;       // rest after arriving at a spot
  float rest_max;
};

constexpr FlightKind BAT_FLIGHT = {7, 8, 0.4f, 140, 240, 0.2f, 0.8f, 0.1f, 0.6f};
constexpr FlightKind BUTTERFLY_FLIGHT = {5, 11, 0.6f, 35, 70, 0.5f, 2, 0.5f, 2.5f};
constexpr FlightKind FIREFLY_FLIGHT = {2.2f, 9, 0.6f, 10, 28, 1, 3.5f, 0.8f, 4};

// Heights above the ground level (low, high) of the firefly bands; band 0
// means the caves and has no heights.
constexpr float FIREFLY_LEVELS[4][2] = {{0, 0}, {-40, 140}, {140, 480}, {480, 1000}};

// One xorshift32 step (13, 17, 5); returns the new state.
uint32_t wildlife_step(uint32_t& state);

// Steps the stream and maps its top 24 bits to 0 <= u < 1.
float wildlife_draw(uint32_t& state);

// A stream's first state: xorshift never leaves 0, so a zero seed starts at 1.
inline uint32_t wildlife_stream_start(uint32_t seed) { return seed == 0 ? 1u : seed; }

// A trace that starts in the open and stops on something before its end.
inline bool wildlife_trace_hits(const TraceResult& t) { return t.startsolid == 0 && t.fraction < 1.0f; }

// A world holding copies, in world order, of every brush (any contents) whose
// bounds overlap or touch centre +- (radius, radius, height).
CollisionWorld near_world(const CollisionWorld& world, Vec3 centre, float radius, float height);

// Whether p lies on a wall facing n: a point trace from p + 8n to p - 6n hits a
// plane within 0.98 of n no more than 2 units off the plane through p. *hit
// gets the trace's end.
bool on_wall(const CollisionWorld& world, Vec3 p, Vec3 n, Vec3* hit);

// Keeps the spots reachable from spot 0 over the links, renumbered in their
// old order; clears everything else and returns how many were kept.
template <size_t N>
uint8_t keep_reachable(std::array<Vec3, N>& spots, std::array<uint8_t, N>& links, uint8_t count);

// Up to 8 ground spots round p joined where the body can walk; true when
// more than one spot remains. Draws from rng.
bool walker_ground(const CollisionWorld& world, const WalkerKind& kind, Vec3 p, float scale, uint32_t& rng,
                   WildlifeWalker* out);

// Links the walker's spots where its body box sweeps clear and ground lies
// under every 8 units of the way (the links of walker_ground).
void walker_links(const CollisionWorld& world, Vec3 half, WildlifeWalker* out);

// Up to 8 spots on the wall with level unit normal n round p, none lower
// than floor_z + 20; true when more than one spot remains.
bool climber_ground(const CollisionWorld& world, const WalkerKind& kind, Vec3 p, Vec3 n, float floor_z, float scale,
                    uint32_t& rng, WildlifeWalker* out);

// A point in the water, within radius of centre where the box allows, where
// a fish of half-extents (3, 3, 2) is free; false after 16 tries, *out
// untouched.
bool pick_spot(const CollisionWorld& water_world, const WildlifeWater& water, Vec3 centre, float radius,
               uint32_t& rng, Vec3* out);

// What the second half of the placement reads of the first.
struct WildlifeSite {
  const CollisionWorld* world = nullptr;
  Vec3 lo;  // the solid bounds
  Vec3 hi;
  float ground = 0.0f;
  std::vector<const CollisionBrush*> water_brushes;  // every brush with water, in world order
  const WildlifeMarks* marks = nullptr;
  uint32_t seed = 1;  // the marks and fireflies start their streams from it
};

// Walkers, climbers, butterflies, cave life, the marked creatures and the
// fireflies, in that order.
void wildlife_place_creatures(Wildlife& w, const WildlifeSite& site);

}  // namespace qm
