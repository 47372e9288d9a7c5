/*
 * Carries dead bodies through a fall, a hold and a sink, and keeps them in a fixed pool. The three
 * phase times come from the settings through fall_time, hold_time and sink_time, which clamp them,
 * and death_sink_depth, death_done and death_gone are all built on them. corpses_update ages each
 * body in use and removes the gone ones by moving the last one into the hole. corpse_palette
 * places a body with death_place and passes its frozen pose to character_palette with no animator.
 * A floor depth from death_floor_depth lets a body go once it has sunk to the solid below it.
 */
#include "presentation/corpses.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The tilt a body without a clip reaches at the end of its fall.
constexpr float kToppleDegrees = 85.0f;
constexpr float kShortestSink = 0.05f;  // seconds; a zero sink would divide by 0
constexpr float kShortestFall = 0.05f;
constexpr uint32_t kSolid = 1;

// A negative fall or hold counts as 0. The sink has a lower bound because death_sink_depth divides
// by it.
float fall_time(const CharacterAnimSettings& s) { return std::max(s.death_fall, 0.0f); }
float hold_time(const CharacterAnimSettings& s) { return std::max(s.death_hold, 0.0f); }
float sink_time(const CharacterAnimSettings& s) { return std::max(s.death_sink, kShortestSink); }

bool solid_at(const CollisionWorld& world, Vec3 p, float below) {
  return (point_contents(world, {p.x, p.y, p.z - below}) & kSolid) != 0;
}

}  // namespace

std::string_view team_body(Team team, uint8_t looks) {
  if (team == TEAM_TROLLS) return (looks & 1u) ? "female_troll" : "male_troll";
  return (looks & 2u) ? "female_hunter" : "male_hunter";
}

float death_sink_depth(float t, const CharacterAnimSettings& s) {
  // Example: fall 1, hold 2, sink 4 and t = 5 give k = (5 - 3) / 4 = 0.5, so the body has sunk 24
  // units.
  const float k = (t - fall_time(s) - hold_time(s)) / sink_time(s);
  return std::clamp(k, 0.0f, 1.0f) * kDeathSinkDepth;
}

bool death_done(float t, const CharacterAnimSettings& s) { return t >= fall_time(s) + hold_time(s) + sink_time(s); }

bool death_gone(float t, float floor, const CharacterAnimSettings& s) {
  if (death_done(t, s)) return true;
  // A floor of 48 or more sets no limit, so only death_done can end such a body.
  if (floor >= kDeathSinkDepth) return false;
  return death_sink_depth(t, s) >= floor;
}

float death_floor_depth(const CollisionWorld& world, Vec3 p) {
  if (!solid_at(world, p, 1.0f)) return kDeathSinkDepth;
  // Probes at 3, 5, ... 47 below p. The first open depth k returns k - 2, the last depth found
  // solid. For example, solid at 1 and 3 but open at 5 gives 3.
  for (int k = 3; k <= 47; k += 2) {
    if (!solid_at(world, p, static_cast<float>(k))) return static_cast<float>(k - 2);
  }
  return kDeathSinkDepth;
}

PropInstance death_place(Vec3 origin, float yaw, float t, uint8_t topple, const CharacterAnimSettings& s,
                         bool no_clip) {
  float pitch = 0.0f, roll = 0.0f;
  if (no_clip) {
    // p runs from 0 to 1 over the fall. The angle grows as p squared, so the topple speeds up:
    // halfway through the fall it is 85 x 0.25 = 21.25 degrees.
    const float p = std::clamp(t / std::max(s.death_fall, kShortestFall), 0.0f, 1.0f);
    const float a = kToppleDegrees * p * p;
    // Bits 0..1 choose the way down. 2 and 3 both fall to a side, and bit 2 makes the roll
    // positive.
    switch (topple & 3u) {
      case TOPPLE_FORWARD:
        pitch = a;
        break;
      case TOPPLE_BACK:
        pitch = -a;
        break;
      default:
        roll = (topple & TOPPLE_RIGHT) ? a : -a;
        break;
    }
  }
  const Vec3 at = {origin.x, origin.y, origin.z - death_sink_depth(t, s)};
  return prop_instance(at, pitch, yaw, roll, 1.0f);
}

void corpses_init(Corpses* c, uint32_t n) {
  Corpse empty;
  // The pool's records start with default keys, and character = -1 marks them empty.
  for (CharacterKey& k : empty.pose.keys) k = CharacterKey{};
  c->records.assign(n, empty);
  c->count = 0;
}

void corpses_add(Corpses* c, const Corpse& body) {
  const size_t capacity = c->records.size();
  if (capacity == 0) return;
  if (c->count < capacity) {
    c->records[c->count++] = body;
    return;
  }
  // A strict > keeps the first of several equally old bodies.
  size_t oldest = 0;
  for (size_t i = 1; i < capacity; ++i) {
    if (c->records[i].age > c->records[oldest].age) oldest = i;
  }
  c->records[oldest] = body;
}

void corpses_update(Corpses* c, float dt, const CharacterAnimSettings& s) {
  // A NaN age would never be gone: the body would lie there for good.
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
  uint32_t i = 0;
  while (i < c->count) {
    Corpse& r = c->records[i];
    r.age += dt;
    // The timeline runs on age less offset, so a body's death clip finishes before it starts to
    // sink.
    if (death_gone(r.age - r.offset, r.floor, s)) {
      // The moved record has not aged this frame: look at this index again.
      --c->count;
      // Removal does not keep the records in order.
      if (i != c->count) r = c->records[c->count];
      continue;
    }
    ++i;
  }
}

void corpse_palette(Corpse* corpse, const CharacterModel& model, const CharacterAnimSettings& s) {
  const PropInstance at =
      death_place(corpse->origin, corpse->yaw, corpse->age - corpse->offset, corpse->topple, s, !corpse->has_clip);
  character_palette(model, corpse->pose, at, corpse->palette.data(), nullptr);
}

}  // namespace qm
