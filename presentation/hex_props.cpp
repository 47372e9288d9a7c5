/*
 * Places props on the ground inside a Hex and eases them into view. hex_sound_plan_id hashes the
 * Hex's level and circles 1..3 into a nonzero id. hex_props_begin seeds a xorshift stream from
 * that id and cuts the bounds into square cells. hex_props_continue then walks the cells in order,
 * spreading the work over calls by budget. For each cell it may ask a ground callback for flat,
 * dry, roomy surfaces under a jittered point; that callback is usually hex_ground with a
 * HexGroundMap from hex_ground_map. Every cell draws five numbers, so the same id, bounds and vars
 * always give the same spots.
 */
#include "presentation/hex_props.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/game_world.h"

namespace qm {

namespace {

constexpr uint32_t C1 = 0x85EBCA6Bu;
constexpr uint32_t C2 = 0xC2B2AE35u;
constexpr uint32_t SEED_MUL = 0x9E3779B1u;
constexpr uint32_t SEED_XOR = 0x68E31DA4u;
constexpr uint32_t SEED_ZERO = 0x9E3779B9u;  // the stream must never start at 0
constexpr float MIN_CELL = 32.0f;
constexpr float GROUND_ABOVE_SPAWNS = 1200.0f;
constexpr float GROUND_DEPTH = 2400.0f + 8192.0f;
constexpr float SOLID_STEP = 8.0f;
constexpr int SOLID_STEPS_MAX = 1024;
constexpr float FLAT = 0.7f;
constexpr float FOOT = 24.0f;  // half the square the four corners probe
constexpr float CORNER_REACH = 17.0f;
constexpr float HEAD_ROOM = 56.0f;
constexpr float HEXED_MARGIN = 48.0f;

// memcpy reads the float's bits without breaking aliasing rules.
uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

uint32_t fold(uint32_t h) {
  h ^= h >> 16;
  h *= C1;
  h ^= h >> 13;
  h *= C2;
  return h;
}

// Advances the state in place. A zero state would stay zero, so seeds avoid 0.
uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Uses the top 24 bits, giving a value in [0, 1).
float unit(uint32_t r) { return static_cast<float>(r >> 8) / 16777216.0f; }

// A usable hit started outside solid, struck something within the segment, and has a normal at
// least 0.7 up.
bool flat_hit(const TraceResult& t) { return t.startsolid == 0 && t.fraction < 1.0f && t.normal.z >= FLAT; }

}  // namespace

uint32_t hex_sound_plan_id(const Hex& hex) {
  // Level 0 is reserved for "no Hex".
  if (hex.level == 0) return 0;
  const uint32_t c1x = bits_of(hex.circles[1].x);
  const uint32_t c1y = bits_of(hex.circles[1].y);
  const uint32_t c2x = bits_of(hex.circles[2].x);
  const uint32_t c2y = bits_of(hex.circles[2].y);
  const uint32_t c3x = bits_of(hex.circles[3].x);
  const uint32_t c3y = bits_of(hex.circles[3].y);
  // The hash works on raw float bits, so only identical coordinates give identical ids.
  uint32_t h = (static_cast<uint32_t>(hex.level) ^ (c1x >> 16) ^ c1x) * C1;
  h ^= h >> 13;
  h *= C2;
  h = fold(c1y ^ (h >> 16) ^ c2x ^ h);
  h = fold(c2y ^ (h >> 16) ^ c3x ^ h);
  h = c3y ^ (h >> 16) ^ h;
  // 0 means "no Hex", so a real Hex never hashes to it.
  return std::max(h, 1u);
}

HexGroundMap hex_ground_map(const GameWorld& world) {
  HexGroundMap map;
  map.world = &world.solid;
  bool any = false;
  float highest = 0.0f;
  // Takes the highest origin over all three spawn lists.
  for (const std::vector<SpawnPoint>* list : {&world.starts, &world.hiders, &world.seekers}) {
    for (const SpawnPoint& p : *list) {
      highest = any ? std::max(highest, p.origin.z) : p.origin.z;
      any = true;
    }
  }
  // With no spawns, probing starts at 1200.
  map.top = (any ? highest : 0.0f) + GROUND_ABOVE_SPAWNS;
  return map;
}

int hex_ground(const void* ctx, float x, float y, Vec3* out, int max) {
  const HexGroundMap& map = *static_cast<const HexGroundMap*>(ctx);
  if (!map.world || max <= 0) return 0;
  const CollisionWorld& world = *map.world;
  const float bottom = map.top - GROUND_DEPTH;
  float z = map.top;
  int written = 0;
  int solid_steps = 0;
  for (int surfaces = 0; surfaces < HEX_GROUND_SURFACES;) {
    // Step down out of solid 8 units at a time. The 1024-step cap (8192 units) applies to the
    // whole call, across all surfaces.
    while ((point_contents(world, Vec3{x, y, z}) & CONTENTS_SOLID) != 0) {
      z -= SOLID_STEP;
      if (++solid_steps >= SOLID_STEPS_MAX) return written;
    }
    const TraceResult down = trace_box(world, Vec3{x, y, z}, Vec3{x, y, bottom}, Vec3{}, CONTENTS_SOLID);
    // Nothing solid lies below, so there are no more surfaces.
    if (down.startsolid != 0 || down.fraction >= 1.0f) return written;
    ++surfaces;
    const Vec3 hit = down.endpos;
    // Steep surfaces still count towards HEX_GROUND_SURFACES but are never returned.
    if (down.normal.z >= FLAT) {
      float floor = hit.z;
      bool level = true;
      // All four corners of a 48-unit square must find flat ground within 17 units up or down. The
      // lowest of these hits becomes the floor.
      const float corners[4][2] = {{-FOOT, -FOOT}, {FOOT, -FOOT}, {-FOOT, FOOT}, {FOOT, FOOT}};
      for (const auto& c : corners) {
        const Vec3 from{hit.x + c[0], hit.y + c[1], hit.z + CORNER_REACH};
        const Vec3 to{hit.x + c[0], hit.y + c[1], hit.z - CORNER_REACH};
        const TraceResult t = trace_box(world, from, to, Vec3{}, CONTENTS_SOLID);
        if (!flat_hit(t)) {
          level = false;
          break;
        }
        floor = std::min(floor, t.endpos.z);
      }
      // Water or a ladder 8 units above the floor rules the spot out.
      const bool wet = level && (point_contents(world, Vec3{hit.x, hit.y, floor + 8.0f}) &
                                 (CONTENTS_WATER | CONTENTS_LADDER)) != 0;
      bool room = false;
      if (level && !wet) {
        // The column from just above the hit to 56 units above the floor must be clear.
        const TraceResult up = trace_box(world, Vec3{hit.x, hit.y, hit.z + 1.0f},
                                         Vec3{hit.x, hit.y, floor + HEAD_ROOM}, Vec3{}, CONTENTS_SOLID);
        room = up.startsolid == 0 && up.fraction >= 1.0f;
      }
      if (level && !wet && room) out[written++] = Vec3{hit.x, hit.y, floor};
    }
    if (written >= max) break;
    // Go on below this surface to find lower floors, such as under a bridge.
    z = hit.z - SOLID_STEP;
    if (!(z > bottom)) break;
  }
  return written;
}

void hex_props_begin(HexPropPlan& plan, uint32_t id, const float bounds[4], const HexPropVars& vars) {
  plan.id = id;
  plan.count = 0;
  plan.next_cell = 0;
  plan.nx = 0;
  plan.ny = 0;
  // An id of 0, or empty or NaN bounds, leaves nx = ny = 0, so the plan finishes at once with no
  // spots.
  if (id == 0 || !(bounds[2] > bounds[0]) || !(bounds[3] > bounds[1])) return;
  std::copy(bounds, bounds + 4, plan.bounds);
  plan.cell = std::max(vars.spacing, MIN_CELL);  // also turns a NaN spacing into 32
  plan.share = vars.share;
  // Example: 100 units wide with 32-unit cells gives ceil(3.125) = 4 columns.
  plan.nx = std::max(1, static_cast<int32_t>(std::ceil((bounds[2] - bounds[0]) / plan.cell)));
  plan.ny = std::max(1, static_cast<int32_t>(std::ceil((bounds[3] - bounds[1]) / plan.cell)));
  const uint32_t mixed = id * SEED_MUL;
  // If the XOR would give 0, a fixed nonzero seed is used instead.
  plan.random = mixed == SEED_XOR ? SEED_ZERO : mixed ^ SEED_XOR;
}

bool hex_props_continue(HexPropPlan& plan, HexGroundFn ground, const void* ctx, int budget) {
  const int32_t cells = plan.nx * plan.ny;
  // The budget caps the cells handled per call, and next_cell resumes the walk on the next call.
  for (int visited = 0; visited < budget && plan.next_cell < cells; ++visited) {
    const int32_t i = plan.next_cell;
    // Five draws for every cell, used or not: every client's stream stays in step.
    const uint32_t r1 = xorshift(plan.random);
    const uint32_t r2 = xorshift(plan.random);
    const uint32_t r3 = xorshift(plan.random);
    const uint32_t r4 = xorshift(plan.random);
    const uint32_t r5 = xorshift(plan.random);
    plan.next_cell = i + 1;
    // share is each cell's chance of getting a prop.
    if (!(unit(r1) < plan.share) || !ground || plan.count >= HEX_PROP_SPOTS) continue;
    // The point falls in the middle 60% of its cell along each axis.
    const float x = plan.bounds[0] + (static_cast<float>(i % plan.nx) + 0.2f + 0.6f * unit(r2)) * plan.cell;
    const float y = plan.bounds[1] + (static_cast<float>(i / plan.nx) + 0.2f + 0.6f * unit(r3)) * plan.cell;
    // The last row and column can reach past the bounds, and points that fall outside are skipped.
    if (x > plan.bounds[2] || y > plan.bounds[3]) continue;
    Vec3 found[8];
    const int n = ground(ctx, x, y, found, 8);
    if (n < 1) continue;
    // Chooses one of the returned surfaces. The min guards against a floor equal to n.
    const int pick = std::min(n - 1, static_cast<int>(std::floor(unit(r5) * static_cast<float>(n))));
    // The whole part of m picks the model and its fraction sets the yaw. Example: m = 2.25 gives
    // model 2 at 90 degrees.
    const float m = unit(r4) * static_cast<float>(HEX_PROP_MODELS);
    HexPropSpot& spot = plan.spots[static_cast<size_t>(plan.count++)];
    spot.position = found[pick];
    spot.model = static_cast<uint8_t>(std::min(static_cast<int>(std::floor(m)), HEX_PROP_MODELS - 1));
    spot.yaw = std::fmod(m * 360.0f, 360.0f);
  }
  return plan.next_cell >= cells;
}

bool hex_props_plan(HexPropPlan& plan, uint32_t id, const float bounds[4], const HexPropVars& vars, HexGroundFn ground,
                    const void* ctx) {
  hex_props_begin(plan, id, bounds, vars);
  // Plans the whole grid in one call.
  return hex_props_continue(plan, ground, ctx, plan.nx * plan.ny);
}

bool hex_prop_hexed(const HexPropSpot& spot, const HexNow& now) {
  return now.active != 0 && hex_distance_out(now.current, spot.position) > HEXED_MARGIN;
}

float hex_prop_risen(float t, float rise) {
  // A rise of 0 or less, or NaN, shows the prop fully risen.
  if (!(rise > 0.0f)) return 1.0f;
  const float u = t / rise;
  // A negative or NaN t has not risen at all.
  if (!(u >= 0.0f)) return 0.0f;
  const float left = 1.0f - std::min(u, 1.0f);
  // Cubic ease-out: u = 0.5 gives 1 - 0.125 = 0.875.
  return 1.0f - left * left * left;
}

}  // namespace qm
