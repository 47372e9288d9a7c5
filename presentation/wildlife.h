// The living map: fish, flocks, walkers, climbers, fliers, cave creatures,
// perched birds, peeking squirrels and fireflies. Client-side only; nothing
// here exists on the server.
//
//   Wildlife w;                                   // counts all -1: the first frame builds
//   WildlifeCounts counts = ...;                  // from the 14 wildlife cvars
//   if (counts.n != w.counts.n) wildlife_build(w, world.solid, wildlife_seed(name), counts, &marks);
//
// Placement is a pure function of the collision world, the seed, the counts
// and the marks, so every client on a map starts with the same creatures in
// the same places. Every draw of the random streams happens in a fixed
// order, also where the drawn value goes unused: a later creature depends
// on every earlier draw. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "presentation/wildlife_marks.h"
#include "render/creature_model.h"
#include "render/prop_instance.h"
#include "sim/collision.h"

namespace qm {

// The groups of WildlifeCounts, in the order of the cl_ cvars that fill them.
enum WildlifeGroup : int {
  WILD_FISH = 0,
  WILD_BIRDS,
  WILD_RABBITS,
  WILD_TURTLES,
  WILD_SQUIRRELS,
  WILD_IGUANAS,
  WILD_BUTTERFLIES,
  WILD_RATS,
  WILD_SPIDERS,
  WILD_BATS,
  WILD_DRIPS,
  WILD_PERCHED_BIRDS,
  WILD_HOLE_SQUIRRELS,
  WILD_FIREFLIES,
  WILD_GROUPS
};

// Wanted creatures per group; negative counts as 0.
struct WildlifeCounts {
  std::array<int32_t, WILD_GROUPS> n{};
};

// A drip's fall (units/s^2) and how long its splash shows (seconds): the
// motion times the fall, the drawing places the drop and the splash by them.
constexpr float WILDLIFE_DRIP_GRAVITY = 800.0f;
constexpr float WILDLIFE_SPLASH = 0.15f;

// The 14 cvars' defaults, cl_fish to cl_fireflies.
constexpr WildlifeCounts WILDLIFE_DEFAULT_COUNTS = {{120, 48, 36, 54, 72, 72, 144, 16, 16, 12, 32, 48, 24, 200}};

// A volume fish swim in, with copies of the brushes around it for every
// query a fish makes.
struct WildlifeWater {
  Vec3 mins;
  Vec3 maxs;
  CollisionWorld world;
};

struct WildlifeFish {
  Vec3 pos;
  Vec3 target;          // the spot it swims to
  float yaw = 0.0f;     // degrees
  float pitch = 0.0f;   // degrees
  float speed = 0.0f;
  float cruise = 0.0f;  // top speed
  float tail = 0.0f;    // radians, tail-beat phase
  float size = 0.0f;
  float timer = 0.0f;   // seconds until it picks a new spot
  uint16_t water = 0;   // index into waters
  uint8_t species = 0;  // silver or orange
};

struct WildlifeFlock {
  Vec3 centre;  // z is the flight height
  float radius = 0.0f;
  float direction = 1.0f;  // +1 or -1, the sense of circling
};

struct WildlifeBird {
  uint16_t flock = 0;
  float angle = 0.0f;       // radians, its place on the circle
  float radius = 0.0f;
  float height = 0.0f;      // above or below the flock's height
  float turn_rate = 0.0f;   // radians a second
  float flap = 0.0f;        // radians, wing phase
  float flap_timer = 0.0f;  // > 0: seconds of flapping left; <= 0: gliding, counted up to 0
  float size = 0.0f;
  uint8_t species = CREATURE_DARK_BIRD;
};

// Ground walkers, wall climbers and perched birds: a creature that walks
// between up to 8 spots joined by links (bit j of links[i]: i and j are
// joined both ways).
struct WildlifeWalker {
  std::array<Vec3, 8> spots{};
  std::array<uint8_t, 8> links{};
  uint8_t count = 0;
  uint8_t current = 0;
  uint8_t target = 0;
  Vec3 pos;
  Vec3 normal{0.0f, 0.0f, 1.0f};  // up for walkers, the wall's level normal for climbers
  float yaw = 0.0f;               // degrees; within the wall's plane for climbers
  float rest = 0.0f;              // seconds of rest left; moving at 0 or less
  float clock = 0.0f;             // seconds since it last arrived
  float gait = 0.0f;              // step cycle 0..1
  float speed = 0.0f;             // current leg speed
  float scale = 1.0f;
  float watch = 0.0f;             // degrees, a perched bird's facing
  float look = 0.0f;              // degrees, where a resting perched bird turns to
  uint8_t species = CREATURE_RABBIT;
  uint8_t pose = 0;               // pose variant
};

// Butterflies and bats: up to 6 spots in the air.
struct WildlifeButterfly {
  std::array<Vec3, 6> spots{};
  std::array<uint8_t, 6> links{};
  uint8_t count = 0;
  uint8_t current = 0;
  uint8_t target = 0;
  Vec3 pos;
  float heading = 0.0f;  // degrees
  float speed = 0.0f;
  float rest = 0.0f;     // seconds; moving at 0 or less
  float wing = 0.0f;     // radians, wing-beat phase
  float glide = 0.0f;    // seconds of gliding left
  float bob = 0.0f;      // an ever-growing body phase
  float size = 0.0f;
  uint8_t species = CREATURE_BUTTERFLY;
};

struct WildlifeFirefly {
  WildlifeButterfly flier;  // its species byte is unused
  float blink = 0.0f;       // seconds into the blink cycle
  float period = 0.0f;      // cycle length
  float flash = 0.0f;       // flash length
  uint8_t pulse = 0;        // 1: soft sine glow, 0: short flash
  uint8_t level = 0;        // 0 caves, 1..3 the height band it was placed in
};

// A drop of water that forms on a cave ceiling and falls to its floor.
struct WildlifeDrip {
  float x = 0.0f;
  float y = 0.0f;
  float top = 0.0f;    // where it hangs
  float floor = 0.0f;  // where it lands
  float fall = 0.0f;   // seconds since it started hanging
  float hang = 0.0f;   // seconds it hangs before falling
  float wait = 0.0f;   // seconds until it forms again
  float size = 0.0f;
};

// A squirrel in a tree hole.
struct WildlifePeeker {
  Vec3 pos;
  Vec3 facing;         // unit, level
  float out = 0.0f;    // 0..1, how far it has come out
  float lean = 0.0f;   // units past its resting depth this time
  float hide = 0.0f;   // seconds until it comes out
  float stay = 0.0f;   // seconds it stays out
  float shown = 0.0f;  // seconds it has been out
  float scale = 0.0f;
  uint8_t rising = 0;
};

// One map's population, held by the game session.
struct Wildlife {
  Wildlife() { counts.n.fill(-1); }  // any real counts differ: the first frame builds
  Wildlife(Wildlife&&) = default;
  Wildlife& operator=(Wildlife&&) = default;
  Wildlife(const Wildlife&) = delete;
  Wildlife& operator=(const Wildlife&) = delete;

  std::vector<WildlifeWater> waters;
  std::vector<WildlifeFish> fish;
  std::vector<WildlifeFlock> flocks;
  std::vector<WildlifeBird> birds;
  std::vector<WildlifeWalker> walkers;
  std::vector<WildlifeButterfly> fliers;  // butterflies and bats
  std::vector<WildlifeDrip> drips;
  std::vector<WildlifePeeker> peekers;
  std::vector<WildlifeFirefly> fireflies;
  uint8_t night = 0;  // set each frame: fireflies fly and glow only at night
  uint32_t rng = 1;   // the main random stream
  WildlifeCounts counts;
  float ground = 0.0f;  // the map's main ground height
  float clock = 0.0f;   // seconds of wildlife time
  // What the drawing writes each frame: 7 joints a creature, and per drawn
  // creature its species and first joint.
  std::vector<PropInstance> joints;
  std::vector<uint32_t> drawn_species;
  std::vector<uint32_t> drawn_first;
  uint32_t drawn = 0;
};

// Replaces everything in w with the population of the map whose solid and
// water brushes `world` holds. `marks` may be null (no perched birds, hole
// squirrels or area squirrels). Never fails: where the map has no room,
// fewer creatures (or none) are placed.
void wildlife_build(Wildlife& w, const CollisionWorld& world, uint32_t seed, const WildlifeCounts& counts,
                    const WildlifeMarks* marks);

// A 64-bit FNV-1a over every placed record's fields, bit for bit, and the
// ground level: two clients that place the same creatures give the same value.
uint64_t wildlife_digest(const Wildlife& w);

}  // namespace qm
