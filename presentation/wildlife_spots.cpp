/*
 * Builds small graphs of spots that a creature moves between, and picks random points in water.
 * Each builder draws candidate points from an xorshift stream passed by reference, so the order of
 * calls fixes every later draw. Collision traces keep only candidates on dry, gentle ground or on
 * a wall facing a given normal. Pairs are linked where the body box sweeps clear and the path
 * checks out at fixed intervals. keep_reachable then trims the graph to what spot 0 can reach.
 */
#include "presentation/wildlife_spots.h"

#include <cmath>

#include "core/draw_math.h"

namespace qm {

namespace {

// Probes 2 units above the point, so ground lying just under a water surface counts as wet.
bool dry(const CollisionWorld& world, Vec3 end) {
  return (point_contents(world, Vec3{end.x, end.y, end.z + 2.0f}) & CONTENTS_WATER) == 0;
}

bool clear_sweep(const CollisionWorld& world, Vec3 a, Vec3 b, Vec3 half) {
  return !trace_hits(world, CONTENTS_SOLID, a, b, half);
}

// Comparisons are inclusive, so a brush that only touches the box still counts.
bool overlaps(const CollisionBrush& b, Vec3 lo, Vec3 hi) {
  return b.mins.x <= hi.x && b.maxs.x >= lo.x && b.mins.y <= hi.y && b.maxs.y >= lo.y && b.mins.z <= hi.z &&
         b.maxs.z >= lo.z;
}

// Steps along a link: links span a few hundred units at most, so the cap
// only guards against numbers no map should give.
int spot_steps(float v) { return v >= 1.0f ? static_cast<int>(std::fmin(v, 4096.0f)) : 0; }

}  // namespace

const WalkerKind& walker_kind(uint8_t species) {
  switch (species) {
    case CREATURE_TURTLE: return WALKER_TURTLE;
    case CREATURE_SQUIRREL: return WALKER_SQUIRREL;
    case CREATURE_IGUANA: return WALKER_IGUANA;
    case CREATURE_RAT: return WALKER_RAT;
    case CREATURE_SPIDER: return WALKER_SPIDER;
    case CREATURE_TOUCAN: return WALKER_TOUCAN;
    case CREATURE_TANAGER: return WALKER_TANAGER;
    // Covers CREATURE_RABBIT as well as any unlisted species.
    default: return WALKER_RABBIT;
  }
}

// Updates the caller's state in place, so every caller sharing one stream shifts all later draws.
uint32_t wildlife_step(uint32_t& state) {
  uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}

float wildlife_draw(uint32_t& state) {
  // The top 24 bits are at most 16777215, so u peaks at 16777215/16777216 and never reaches 1.
  return static_cast<float>(wildlife_step(state) >> 8) * (1.0f / 16777216.0f);
}

// Callers can run later traces against this smaller copy. A radius of 264 and a height of 160 give
// a 528 by 528 by 320 box.
CollisionWorld near_world(const CollisionWorld& world, Vec3 centre, float radius, float height) {
  const Vec3 lo{centre.x - radius, centre.y - radius, centre.z - height};
  const Vec3 hi{centre.x + radius, centre.y + radius, centre.z + height};
  CollisionWorld local;
  for (const CollisionBrush& b : world.brushes) {
    if (overlaps(b, lo, hi)) local.brushes.push_back(b);
  }
  return local;
}

bool on_wall(const CollisionWorld& world, Vec3 p, Vec3 n, Vec3* hit) {
  const Vec3 from{p.x + 8.0f * n.x, p.y + 8.0f * n.y, p.z + 8.0f * n.z};
  const Vec3 to{p.x - 6.0f * n.x, p.y - 6.0f * n.y, p.z - 6.0f * n.z};
  const TraceResult t = trace_box(world, from, to, POINT_HALF, CONTENTS_SOLID);
  // A start inside solid means p is buried, so it is rejected. The 0.98 bound allows about 11.5
  // degrees between the hit plane and n.
  if (!wildlife_trace_hits(t) || vec3_dot(n, t.normal) < 0.98f) return false;
  const Vec3 off{t.endpos.x - p.x, t.endpos.y - p.y, t.endpos.z - p.z};
  // Rejects surfaces stepped in or out by more than 2 units along n, even when the plane matches.
  if (std::fabs(vec3_dot(n, off)) > 2.0f) return false;
  *hit = t.endpos;
  return true;
}

template <size_t N>
uint8_t keep_reachable(std::array<Vec3, N>& spots, std::array<uint8_t, N>& links, uint8_t count) {
  // The reach mask is 32 bits but links are 8 bits, so in practice N must not exceed 8.
  if (count > N) count = static_cast<uint8_t>(N);
  uint32_t reached = count > 0 ? 1u : 0u;
  // A shortest path has at most N-1 hops, so N passes reach every connected spot.
  for (size_t pass = 0; pass < N; ++pass) {
    for (uint32_t i = 0; i < count; ++i) {
      if (reached & (1u << i)) reached |= links[i];
    }
  }
  // Drops bits of links past count. For count 3 the mask is 0b111, and count 0 keeps nothing.
  reached &= (1u << count) - 1u;
  std::array<int, N> renumber{};
  uint8_t kept = 0;
  // For example, reached 0b1011 with count 4 maps spots 0, 1, 3 to 0, 1, 2 and gives spot 2 the
  // value -1.
  for (uint32_t i = 0; i < count; ++i) renumber[i] = (reached & (1u << i)) ? kept++ : -1;
  std::array<Vec3, N> new_spots{};
  std::array<uint8_t, N> new_links{};
  for (uint32_t i = 0; i < count; ++i) {
    if (renumber[i] < 0) continue;
    new_spots[renumber[i]] = spots[i];
    uint8_t l = 0;
    for (uint32_t j = 0; j < count; ++j) {
      // Drops links to removed spots and moves each remaining bit to the new index.
      if ((links[i] & (1u << j)) && renumber[j] >= 0) l |= static_cast<uint8_t>(1u << renumber[j]);
    }
    new_links[renumber[i]] = l;
  }
  spots = new_spots;
  links = new_links;
  return kept;
}

// The template is defined here, so only these two sizes can be linked from other files.
template uint8_t keep_reachable<6>(std::array<Vec3, 6>&, std::array<uint8_t, 6>&, uint8_t);
template uint8_t keep_reachable<8>(std::array<Vec3, 8>&, std::array<uint8_t, 8>&, uint8_t);

void walker_links(const CollisionWorld& world, Vec3 half, WildlifeWalker* out) {
  // Lifts the swept box so its bottom clears both spots by 2 units.
  const float lift = half.z + 2.0f;
  for (uint32_t i = 0; i < out->count; ++i) {
    for (uint32_t j = i + 1; j < out->count; ++j) {
      const Vec3 a = out->spots[i];
      const Vec3 b = out->spots[j];
      if (!clear_sweep(world, Vec3{a.x, a.y, a.z + lift}, Vec3{b.x, b.y, b.z + lift}, half)) continue;
      const float dx = b.x - a.x;
      const float dy = b.y - a.y;
      // One probe per 8 horizontal units. A gap of 100 gives 12 steps, probed at t = 1 to 11. Gaps
      // under 16 units get no probes, so only the sweep decides.
      const int s = spot_steps(std::sqrt(dx * dx + dy * dy) * 0.125f);
      bool ground = true;
      for (int t = 1; t < s && ground; ++t) {
        const float f = static_cast<float>(t);
        const float fs = static_cast<float>(s);
        const Vec3 q{a.x + dx * f / fs, a.y + dy * f / fs, a.z + (b.z - a.z) * f / fs};
        const TraceResult tr =
            trace_box(world, Vec3{q.x, q.y, q.z + 12.0f}, Vec3{q.x, q.y, q.z - 12.0f}, POINT_HALF, CONTENTS_SOLID);
        // Each probe needs floor with normal z at least 0.7, no water, and a height within 8 of
        // the straight line.
        ground = wildlife_trace_hits(tr) && tr.normal.z >= 0.7f && dry(world, tr.endpos) && std::fabs(tr.endpos.z - q.z) <= 8.0f;
      }
      if (!ground) continue;
      out->links[i] |= static_cast<uint8_t>(1u << j);
      out->links[j] |= static_cast<uint8_t>(1u << i);
    }
  }
}

bool walker_ground(const CollisionWorld& world, const WalkerKind& kind, Vec3 p, float scale, uint32_t& rng,
                   WildlifeWalker* out) {
  const Vec3 half{kind.half_length * scale, kind.half_width * scale, kind.half_height * scale};
  // Clears any earlier graph in out. Spot 0 is p itself and is never checked.
  out->spots = {};
  out->links = {};
  out->spots[0] = p;
  out->count = 1;
  for (int tries = 0; tries < 24 && out->count < 8; ++tries) {
    const float a = kTwoPi * wildlife_draw(rng) - kPi;
    // Distance falls in [0.25, 1) of range. For a rabbit, range 200 gives 50 to 200 units.
    const float d = 0.25f * kind.range + 0.75f * kind.range * wildlife_draw(rng);
    const float x = p.x + d * std::cos(a);
    const float y = p.y + d * std::sin(a);
    const TraceResult t = trace_box(world, Vec3{x, y, p.z + kind.step + 4.0f}, Vec3{x, y, p.z - kind.step - 4.0f},
                                    POINT_HALF, CONTENTS_SOLID);
    // Rejects steep or wet ground, and any height differing from p by more than step.
    if (!wildlife_trace_hits(t) || t.normal.z < 0.7f || !dry(world, t.endpos) || std::fabs(t.endpos.z - p.z) > kind.step) continue;
    // The body box sits half.z + 1 above the ground and must be free of solid.
    if (box_touches(world, CONTENTS_SOLID, Vec3{x, y, t.endpos.z + half.z + 1.0f}, half)) continue;
    out->spots[out->count++] = Vec3{x, y, t.endpos.z};
  }
  walker_links(world, half, out);
  out->count = keep_reachable(out->spots, out->links, out->count);
  // Links are built before pruning, so true means at least one linked spot besides p.
  return out->count > 1;
}

bool climber_ground(const CollisionWorld& world, const WalkerKind& kind, Vec3 p, Vec3 n, float floor_z, float scale,
                    uint32_t& rng, WildlifeWalker* out) {
  const Vec3 half{kind.half_length * scale, kind.half_width * scale, kind.half_height * scale};
  // The body is set off from the wall along n by its half-length plus 1.
  const float stand = kind.half_length * scale + 1.0f;
  const Vec3 off{n.x * stand, n.y * stand, n.z * stand};
  out->spots = {};
  out->links = {};
  out->spots[0] = p;
  out->count = 1;
  for (int tries = 0; tries < 24 && out->count < 8; ++tries) {
    const float t = 2.0f * kind.range * wildlife_draw(rng) - kind.range;
    const float z = p.z - 0.6f * kind.range + 1.6f * kind.range * wildlife_draw(rng);
    // (-n.y, n.x) is horizontal and along the wall, because n is level. t lies in [-range, range)
    // and z in [p.z - 0.6 range, p.z + range).
    const Vec3 c{p.x - n.y * t, p.y + n.x * t, z};
    Vec3 wall;
    // Keeps spots at least 20 units above the floor.
    if (z < floor_z + 20.0f || !on_wall(world, c, n, &wall)) continue;
    if (box_touches(world, CONTENTS_SOLID, Vec3{wall.x + off.x, wall.y + off.y, wall.z + off.z}, half)) continue;
    out->spots[out->count++] = wall;
  }
  for (uint32_t i = 0; i < out->count; ++i) {
    for (uint32_t j = i + 1; j < out->count; ++j) {
      const Vec3 a = out->spots[i];
      const Vec3 b = out->spots[j];
      if (!clear_sweep(world, Vec3{a.x + off.x, a.y + off.y, a.z + off.z}, Vec3{b.x + off.x, b.y + off.y, b.z + off.z},
                       half)) {
        continue;
      }
      // Probes every 6 units so the wall has no gap or corner along the way.
      const int s = spot_steps(vec3_distance(a, b) / 6.0f);
      bool wall = true;
      for (int k = 1; k < s && wall; ++k) {
        const float f = static_cast<float>(k);
        const float fs = static_cast<float>(s);
        const Vec3 q{a.x + (b.x - a.x) * f / fs, a.y + (b.y - a.y) * f / fs, a.z + (b.z - a.z) * f / fs};
        Vec3 unused;
        wall = on_wall(world, q, n, &unused);
      }
      if (!wall) continue;
      out->links[i] |= static_cast<uint8_t>(1u << j);
      out->links[j] |= static_cast<uint8_t>(1u << i);
    }
  }
  out->count = keep_reachable(out->spots, out->links, out->count);
  return out->count > 1;
}

bool pick_spot(const CollisionWorld& water_world, const WildlifeWater& water, Vec3 centre, float radius,
               uint32_t& rng, Vec3* out) {
  const float c[3] = {centre.x, centre.y, centre.z};
  const float bmin[3] = {water.mins.x, water.mins.y, water.mins.z};
  const float bmax[3] = {water.maxs.x, water.maxs.y, water.maxs.z};
  for (int tries = 0; tries < 16; ++tries) {
    float p[3];
    for (int a = 0; a < 3; ++a) {
      float lo = std::fmax(c[a] - radius, bmin[a]);
      float hi = std::fmin(c[a] + radius, bmax[a]);
      // When the centre box misses the water on an axis, the whole water extent is used. For
      // example, centre x 100 with radius 50 and water x from 120 to 300 gives 120 to 150.
      if (hi <= lo) {
        lo = bmin[a];
        hi = bmax[a];
      }
      p[a] = lo + (hi - lo) * wildlife_draw(rng);
    }
    const Vec3 at{p[0], p[1], p[2]};
    // The point must be in water and the fish box must be free of solid.
    if ((point_contents(water_world, at) & CONTENTS_WATER) == 0) continue;
    if (box_touches(water_world, CONTENTS_SOLID, at, Vec3{3.0f, 3.0f, 2.0f})) continue;
    *out = at;
    return true;
  }
  return false;
}

}  // namespace qm
