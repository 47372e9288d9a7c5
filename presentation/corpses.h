// Deaths and the corpse pool. A dead body falls (its death clip, or a rigid
// topple), lies a while, then sinks up to 48 units into the ground and is
// gone; the timing comes from the death settings of CharacterAnimSettings.
// Bodies whose players respawn before that ends go on in the pool:
//
//   Corpses pool;  corpses_init(&pool, 32);          // once per running map
//   corpses_add(&pool, body);                         // at a respawn
//   corpses_update(&pool, dt, settings);              // once a frame
//   for (uint32_t i = 0; i < pool.count; ++i) corpse_palette(&pool.records[i], model, settings);
//
// Times are seconds since death less the body's offset; depths in units.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "presentation/character_animator.h"
#include "presentation/character_pose.h"
#include "render/prop_instance.h"
#include "sim/collision.h"
#include "sim/team.h"

namespace qm {

// Deepest a body sinks; also the floor depth that means "no limit".
constexpr float kDeathSinkDepth = 48.0f;

// Topple codes of death_place: bits 0..1 the way down, bit 2 the side.
enum DeathTopple : uint8_t {
  TOPPLE_FORWARD = 0,  // face down
  TOPPLE_BACK = 1,     // onto the back
  TOPPLE_SIDE = 2,     // 2 or 3: onto a side, the right one with TOPPLE_RIGHT
  TOPPLE_RIGHT = 4,
};

// One dead body of the pool.
struct Corpse {
  int32_t character = -1;  // loaded character model to draw; -1 = empty record
  CharacterPose pose;      // the last pose, frozen
  Vec3 origin;             // where the body died
  float yaw = 0.0f;        // degrees it faced
  uint8_t topple = 0;      // death_place's code
  float age = 0.0f;        // seconds since death
  float floor = kDeathSinkDepth;  // solid floor below the body (death_floor_depth)
  uint8_t has_clip = 0;    // played a death clip: it does not topple
  // How far its death clip outlasts the fall and hold: max(0, clip - fall -
  // hold). The timeline runs on age - offset, so the clip plays out before
  // the body sinks.
  float offset = 0.0f;
  std::array<PropInstance, kPoseMaxJoints> palette{};  // rewritten each frame for drawing
};

// The first `count` records are in use; records.size() is the capacity.
struct Corpses {
  std::vector<Corpse> records;
  uint32_t count = 0;
};

// The character model of a side: the Trolls' when team is 1, else the
// Hunters'; bit 0 of looks picks the female troll, bit 1 the female hunter.
std::string_view team_body(Team team, uint8_t looks);

// Units sunk at t: 0 until the fall and the hold are over, then linearly to
// 48 over the sink time (at least 0.05 s).
float death_sink_depth(float t, const CharacterAnimSettings& s);

// The whole timeline has run.
bool death_done(float t, const CharacterAnimSettings& s);

// The body is to go: its timeline has run, or it has sunk as deep as the
// floor under it (48 or more: no limit), before it would show underneath.
bool death_gone(float t, float floor, const CharacterAnimSettings& s);

// How deep solid floor reaches under p, probed at odd depths: 48 when p - 1
// is open (in the air) or solid all the way down to 47, else 1..45.
float death_floor_depth(const CollisionWorld& world, Vec3 p);

// The placement of a dead body at t: lowered by the sink, and with no_clip
// toppled over by up to 85 degrees during the fall, which way by `topple`.
PropInstance death_place(Vec3 origin, float yaw, float t, uint8_t topple, const CharacterAnimSettings& s,
                         bool no_clip);

// n empty records, none in use. Allocates; call once per map.
void corpses_init(Corpses* c, uint32_t n);

// Copies a dead body into the pool. A full pool replaces its oldest body
// (the first of the oldest); a pool of no records takes nothing.
void corpses_add(Corpses* c, const Corpse& body);

// Ages every body by dt (negative or not finite counts as 0) and removes
// the ones that are gone, moving the last in use into the hole.
void corpses_update(Corpses* c, float dt, const CharacterAnimSettings& s);

// The record's palette for drawing with `model`, the model its character
// index names.
void corpse_palette(Corpse* corpse, const CharacterModel& model, const CharacterAnimSettings& s);

}  // namespace qm
