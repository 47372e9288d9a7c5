// The second half of the placement: walkers, climbers, butterflies, cave
// life, the marked creatures and the fireflies, in that order.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/draw_math.h"
#include "presentation/wildlife.h"
#include "presentation/wildlife_spots.h"

namespace qm {

namespace {

constexpr uint32_t kSolidOrWater = CONTENTS_SOLID | CONTENTS_WATER;

bool wet(const CollisionWorld& world, Vec3 p) { return (point_contents(world, p) & CONTENTS_WATER) != 0; }

// Tests 2 units above the hit, so a floor lying under water is not taken as dry.
bool dry_above(const CollisionWorld& world, Vec3 end) { return !wet(world, Vec3{end.x, end.y, end.z + 2.0f}); }

// Sweeps straight to to_z; this also traces upward when to_z is above from, as the cave's ceiling
// search does.
TraceResult down(const CollisionWorld& world, Vec3 from, float to_z, uint32_t mask) {
  return trace_box(world, from, Vec3{from.x, from.y, to_z}, POINT_HALF, mask);
}

// A level floor to stand on: hit, facing up, no water over it.
bool floor_hit(const CollisionWorld& world, const TraceResult& t) {
  // A normal z of at least 0.7 rejects slopes steeper than about 45°.
  return wildlife_trace_hits(t) && t.normal.z >= 0.7f && dry_above(world, t.endpos);
}

// Runs the placement with its streams and the site it works on.
struct Placer {
  Wildlife& w;
  const WildlifeSite& site;
  const CollisionWorld& world;

  // world is taken from *s.world, so the site must carry a world.
  Placer(Wildlife& wl, const WildlifeSite& s) : w(wl), site(s), world(*s.world) {}

  // A negative count places none of that group.
  int32_t count(int group) const { return std::max(w.counts.n[group], 0); }

  float draw() { return wildlife_draw(w.rng); }

  // A uniform point in the site's box inset by 32 on each side, using two draws, x first.
  void ground_position(float* x, float* y) {
    const float lx = site.lo.x + 32.0f;
    const float ly = site.lo.y + 32.0f;
    *x = lx + ((site.hi.x - 32.0f) - lx) * draw();
    *y = ly + ((site.hi.y - 32.0f) - ly) * draw();
  }

  struct Cave {
    float z = 0.0f;
    float floor = 0.0f;  // a floor well below the ground level, maybe a water surface
    TraceResult ceiling;
  };

  // An open hollow well under the main ground, with a floor and a ceiling
  // within 400 units.
  bool cave(uint32_t& rng, float x, float y, Cave* out) {
    // Picks a depth 108..500 below the ground level and requires open air there.
    const float z = site.ground - (108.0f + 392.0f * wildlife_draw(rng));
    if (point_contents(world, Vec3{x, y, z}) & kSolidOrWater) return false;
    const TraceResult floor = down(world, Vec3{x, y, z}, z - 400.0f, kSolidOrWater);
    // The mask includes water, so a water surface can be the floor, but it must lie at least 100
    // below the ground level.
    if (!wildlife_trace_hits(floor) || floor.endpos.z > site.ground - 100.0f) return false;
    // The same sweep goes upward, against solid only, to find the ceiling.
    const TraceResult ceiling = down(world, Vec3{x, y, z}, z + 400.0f, CONTENTS_SOLID);
    if (!wildlife_trace_hits(ceiling)) return false;
    out->z = z;
    out->floor = floor.endpos.z;
    out->ceiling = ceiling;
    return true;
  }

  // The draws every walker ends with: heading, rest, pose, gait.
  void finish(WildlifeWalker& k) {
    // Uses the same pose choice as arrival_pose, without the look. The walker starts partway into
    // a rest of up to rest_max. The draw order is yaw, rest, u3, u4 for birds only, then gait.
    const WalkerKind& kind = walker_kind(k.species);
    k.yaw = 360.0f * draw() - 180.0f;
    k.rest = kind.rest_max * draw();
    const float u3 = draw();
    switch (k.species) {
      case CREATURE_TURTLE: k.pose = u3 < 0.5f ? 2 : 1; break;
      case CREATURE_SQUIRREL: k.pose = u3 < 0.5f ? 3 : 1; break;
      case CREATURE_IGUANA: k.pose = u3 < 0.5f ? 4 : 1; break;
      case CREATURE_SPIDER: k.pose = 1; break;
      case CREATURE_TOUCAN:
      case CREATURE_TANAGER: {
        const float u4 = draw();
        k.pose = u3 < 0.5f ? 5 : (u4 < 0.6f ? 6 : 7);
        break;
      }
      default: k.pose = u3 >= 0.5f ? 1 : 0; break;
    }
    k.gait = draw();
    w.walkers.push_back(k);
  }

  bool near_water(float x, float y, float z) const {
    for (const CollisionBrush* b : site.water_brushes) {
      const float dx = x < b->mins.x ? b->mins.x - x : (x > b->maxs.x ? x - b->maxs.x : 0.0f);
      const float dy = y < b->mins.y ? b->mins.y - y : (y > b->maxs.y ? y - b->maxs.y : 0.0f);
      // 102400 is 320 squared: the point must lie within 320 units horizontally of a water brush's
      // box, with that brush's top within 64 units of z.
      if (dx * dx + dy * dy < 102400.0f && std::fabs(b->maxs.z - z) < 64.0f) return true;
    }
    return false;
  }

  // Attempt j of n for creature i of a ground species.
  bool place_ground(uint8_t species, float x, float y, int32_t i, int32_t j, int32_t n) {
    const WalkerKind& kind = walker_kind(species);
    float z = 0.0f;
    // Only every third squirrel (i % 3 == 0), and only in the first half of its attempts, is tried
    // on open ground. The others go up into trees and onto roofs.
    const bool open = species != CREATURE_SQUIRREL || (i % 3 == 0 && j < n / 2);
    if (open) {
      const TraceResult t = down(world, Vec3{x, y, site.hi.z - 1.0f}, site.lo.z, CONTENTS_SOLID);
      if (!floor_hit(world, t)) return false;
      z = t.endpos.z;
      // Open-ground creatures must stand between 40 below and 72 above the site's ground level.
      if (z < site.ground - 40.0f || z > site.ground + 72.0f) return false;
    } else {
      // Squirrels up in the trees and on the roofs.
      const float z0 = j >= n / 2 ? site.ground + 136.0f + 664.0f * draw()
                                  : site.ground + (i % 3 == 1 ? 136.0f : 468.0f) + 332.0f * draw();
      // The drop point must be open; the surface found must be at least 120 above the ground
      // level.
      if (point_contents(world, Vec3{x, y, z0}) & CONTENTS_SOLID) return false;
      const TraceResult t = down(world, Vec3{x, y, z0}, z0 - 400.0f, CONTENTS_SOLID);
      if (!floor_hit(world, t) || t.endpos.z < site.ground + 120.0f) return false;
      z = t.endpos.z;
    }
    // Turtles are placed only near water.
    if (species == CREATURE_TURTLE && !near_water(x, y, z)) return false;
    const Vec3 p{x, y, z};
    WildlifeWalker k;
    k.species = species;
    k.scale = kind.scale_min + (kind.scale_max - kind.scale_min) * draw();
    const CollisionWorld local = near_world(world, p, kind.range + 64.0f, 160.0f);
    const Vec3 half{kind.half_length * k.scale, kind.half_width * k.scale, kind.half_height * k.scale};
    // The creature's body box, set 1 unit above the floor, must not touch solid.
    if (box_touches(local, CONTENTS_SOLID, Vec3{x, y, z + half.z + 1.0f}, half)) return false;
    // walker_ground fills the spot graph. If it fails, the attempt is rejected, but the draws it
    // made stay consumed.
    if (!walker_ground(local, kind, p, k.scale, w.rng, &k)) return false;
    k.pos = p;
    finish(k);
    return true;
  }

  // Places rabbits, then turtles, then squirrels. A creature that fits nowhere in its attempts is
  // skipped, so a group can end up smaller than its count.
  void ground_walkers() {
    const struct {
      uint8_t species;
      int group;
      int32_t attempts;
    } groups[] = {{CREATURE_RABBIT, WILD_RABBITS, 60}, {CREATURE_TURTLE, WILD_TURTLES, 180},
                  {CREATURE_SQUIRREL, WILD_SQUIRRELS, 180}};
    for (const auto& g : groups) {
      const int32_t n = count(g.group);
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < g.attempts; ++j) {
          float x = 0.0f;
          float y = 0.0f;
          ground_position(&x, &y);
          // The attempt count is passed as n, which place_ground splits into halves for squirrels.
          if (place_ground(g.species, x, y, i, j, g.attempts)) break;
        }
      }
    }
  }

  // A wall within `reach` of p along a drawn level direction; *n its unit
  // level normal.
  bool find_wall(Vec3 p, float reach, TraceResult* hit, Vec3* n) {
    // The direction is drawn in [-π, π), and the trace runs level from p.
    const float a = kTwoPi * draw() - kPi;
    const TraceResult t =
        trace_box(world, p, Vec3{p.x + reach * std::cos(a), p.y + reach * std::sin(a), p.z}, POINT_HALF, CONTENTS_SOLID);
    // Only near-vertical walls count: |normal.z| must be at most 0.1.
    if (!wildlife_trace_hits(t) || std::fabs(t.normal.z) > 0.1f) return false;
    const float len = std::sqrt(t.normal.x * t.normal.x + t.normal.y * t.normal.y);
    *n = Vec3{t.normal.x / len, t.normal.y / len, 0.0f};
    *hit = t;
    return true;
  }

  void iguanas() {
    const WalkerKind& kind = WALKER_IGUANA;
    const int32_t n = count(WILD_IGUANAS);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < 60; ++j) {
        float x = 0.0f;
        float y = 0.0f;
        ground_position(&x, &y);
        // Example: i % 3 of 0, 1, 2 gives bands from 40, 260 and 480 above ground. The first 30
        // tries stay in the band's 220; later ones range over 40..700.
        const float band = 40.0f + 220.0f * static_cast<float>(i % 3);
        const float z = j < 30 ? site.ground + band + 220.0f * draw() : site.ground + 40.0f + 660.0f * draw();
        if (point_contents(world, Vec3{x, y, z}) & kSolidOrWater) continue;
        TraceResult hit;
        Vec3 normal;
        if (!find_wall(Vec3{x, y, z}, 160.0f, &hit, &normal)) continue;
        WildlifeWalker k;
        k.species = CREATURE_IGUANA;
        k.scale = kind.scale_min + (kind.scale_max - kind.scale_min) * draw();
        k.normal = normal;
        const float r = kind.range + 64.0f;
        const CollisionWorld local = near_world(world, hit.endpos, r, r);
        Vec3 wall;
        if (!on_wall(local, hit.endpos, normal, &wall)) continue;
        if (!climber_ground(local, kind, wall, normal, site.ground, k.scale, w.rng, &k)) continue;
        // The climber starts on its first spot.
        k.pos = k.spots[0];
        finish(k);
        break;
      }
    }
  }

  // Spots round spot 0 for a flier: up to 24 tries (three draws each) while
  // fewer than 6 exist, joined where a box of `box` half-size sweeps clear;
  // true when at least 2 stay reachable.
  static bool flier_spots(const CollisionWorld& local, float floor, float d0, float d1, float z0, float z1, float box,
                          uint32_t& rng, WildlifeButterfly* f) {
    const Vec3 half{box, box, box};
    const Vec3 s0 = f->spots[0];
    // Stops after 24 tries or at 6 spots, counting spot 0. Each try makes three draws whether it
    // is kept or not.
    for (int tries = 0; tries < 24 && f->count < 6; ++tries) {
      const float a = kTwoPi * wildlife_draw(rng) - kPi;
      const float d = d0 + d1 * wildlife_draw(rng);
      const float z = floor + z0 + z1 * wildlife_draw(rng);
      const Vec3 s{s0.x + d * std::cos(a), s0.y + d * std::sin(a), z};
      if (box_touches(local, CONTENTS_SOLID, s, half) || wet(local, s)) continue;
      f->spots[f->count++] = s;
    }
    for (uint32_t i = 0; i < f->count; ++i) {
      for (uint32_t j = i + 1; j < f->count; ++j) {
        // A link is added both ways, only where the box sweeps between the two spots without
        // hitting solid.
        if (trace_hits(local, CONTENTS_SOLID, f->spots[i], f->spots[j], half)) continue;
        f->links[i] |= static_cast<uint8_t>(1u << j);
        f->links[j] |= static_cast<uint8_t>(1u << i);
      }
    }
    f->count = keep_reachable(f->spots, f->links, f->count);
    return f->count >= 2;
  }

  void butterflies() {
    const int32_t n = count(WILD_BUTTERFLIES);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < 60; ++j) {
        float x = 0.0f;
        float y = 0.0f;
        ground_position(&x, &y);
        // The first 30 tries layer butterflies by i % 3 in 300-unit bands; later tries use
        // anywhere up to 900 above ground.
        const float z = j < 30 ? site.ground + 300.0f * static_cast<float>(i % 3) + 300.0f * draw()
                               : site.ground + 900.0f * draw();
        if (point_contents(world, Vec3{x, y, z}) & CONTENTS_SOLID) continue;
        const TraceResult t = down(world, Vec3{x, y, z}, z - 500.0f, CONTENTS_SOLID);
        if (!floor_hit(world, t)) continue;
        const float floor = t.endpos.z;
        WildlifeButterfly f;
        // Spot 0 lies 24..96 above the floor found below the drawn point.
        f.spots[0] = Vec3{x, y, floor + 24.0f + 72.0f * draw()};
        f.count = 1;
        const CollisionWorld local = near_world(world, f.spots[0], 164.0f, 194.0f);
        if (box_touches(local, CONTENTS_SOLID, f.spots[0], Vec3{10.0f, 10.0f, 10.0f}) || wet(local, f.spots[0])) {
          continue;
        }
        // Further spots lie 30..100 out from spot 0 and 16.8..130 above the floor, tested with a
        // box of half-size 10.
        if (!flier_spots(local, floor, 30.0f, 70.0f, 16.8f, 113.2f, 10.0f, w.rng, &f)) continue;
        f.species = draw() < 0.5f ? CREATURE_BUTTERFLY : CREATURE_BUTTERFLY_2;
        f.size = 0.8f + 0.4f * draw();
        f.wing = kTwoPi * draw();
        f.bob = kTwoPi * draw();
        f.rest = 2.0f * draw();
        f.pos = f.spots[0];
        w.fliers.push_back(f);
        break;
      }
    }
  }

  bool rat(float x, float y, const Cave& c) {
    const WalkerKind& kind = WALKER_RAT;
    WildlifeWalker k;
    k.species = CREATURE_RAT;
    k.scale = 0.8f + 0.3f * draw();
    const TraceResult t = down(world, Vec3{x, y, c.z}, c.z - 400.0f, CONTENTS_SOLID);
    // No water over the floor: the floor the cave test found is this one.
    if (!floor_hit(world, t) || std::fabs(t.endpos.z - c.floor) > 1.0f) return false;
    const CollisionWorld local = near_world(world, Vec3{x, y, c.floor}, 324.0f, 160.0f);
    const Vec3 half{kind.half_length * k.scale, kind.half_width * k.scale, kind.half_height * k.scale};
    if (box_touches(local, CONTENTS_SOLID, Vec3{x, y, c.floor + half.z + 1.0f}, half)) return false;
    if (!walker_ground(local, kind, Vec3{x, y, c.floor}, k.scale, w.rng, &k)) return false;
    k.pos = Vec3{x, y, c.floor};
    finish(k);
    return true;
  }

  bool spider(float x, float y, const Cave& c) {
    const WalkerKind& kind = WALKER_SPIDER;
    WildlifeWalker k;
    k.species = CREATURE_SPIDER;
    k.scale = 0.8f + 0.4f * draw();
    // The spider starts searching for a wall 30..100 above the cave floor.
    const float z2 = c.floor + 30.0f + 70.0f * draw();
    if (point_contents(world, Vec3{x, y, z2}) & kSolidOrWater) return false;
    TraceResult hit;
    Vec3 normal;
    if (!find_wall(Vec3{x, y, z2}, 120.0f, &hit, &normal)) return false;
    k.normal = normal;
    const CollisionWorld local = near_world(world, hit.endpos, 164.0f, 164.0f);
    Vec3 wall;
    if (!on_wall(local, hit.endpos, normal, &wall)) return false;
    // Its spots keep at least 15 above the cave floor.
    if (!climber_ground(local, kind, wall, normal, c.floor - 5.0f, k.scale, w.rng, &k)) return false;
    k.pos = k.spots[0];
    finish(k);
    return true;
  }

  void cave_walkers() {
    // All rats are placed before any spider, each creature getting up to 160 attempts.
    for (int group : {static_cast<int>(WILD_RATS), static_cast<int>(WILD_SPIDERS)}) {
      const int32_t n = count(group);
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < 160; ++j) {
          float x = 0.0f;
          float y = 0.0f;
          ground_position(&x, &y);
          Cave c;
          if (!cave(w.rng, x, y, &c)) continue;
          if (group == WILD_RATS ? rat(x, y, c) : spider(x, y, c)) break;
        }
      }
    }
  }

  void bats() {
    const int32_t n = count(WILD_BATS);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < 160; ++j) {
        float x = 0.0f;
        float y = 0.0f;
        ground_position(&x, &y);
        Cave c;
        if (!cave(w.rng, x, y, &c)) continue;
        WildlifeButterfly f;
        f.spots[0] = Vec3{x, y, c.floor + 36.0f + 64.0f * draw()};
        f.count = 1;
        const CollisionWorld local = near_world(world, f.spots[0], 304.0f, 164.0f);
        if (box_touches(local, CONTENTS_SOLID, f.spots[0], Vec3{14.0f, 14.0f, 14.0f}) || wet(local, f.spots[0])) {
          continue;
        }
        // Bat spots lie 72..240 out and 36..100 above the cave floor, tested with a box of
        // half-size 14.
        if (!flier_spots(local, c.floor, 72.0f, 168.0f, 36.0f, 64.0f, 14.0f, w.rng, &f)) continue;
        f.species = CREATURE_BAT;
        f.size = 0.9f + 0.3f * draw();
        f.wing = kTwoPi * draw();
        f.bob = kTwoPi * draw();
        draw();  // once a rest; kept so that later creatures stay where they are
        f.pos = f.spots[0];
        w.fliers.push_back(f);
        break;
      }
    }
  }

  void drips() {
    const int32_t n = count(WILD_DRIPS);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < 160; ++j) {
        float x = 0.0f;
        float y = 0.0f;
        ground_position(&x, &y);
        Cave c;
        if (!cave(w.rng, x, y, &c)) continue;
        const float ceiling = c.ceiling.endpos.z;
        // The ceiling must face down (normal z at most -0.7), stand at least 40 above the floor,
        // and sit at least 40 below the ground level.
        if (c.ceiling.normal.z > -0.7f || ceiling - c.floor < 40.0f || ceiling > site.ground - 40.0f) continue;
        WildlifeDrip d;
        const float d1 = draw();
        const float d2 = draw();
        const float d3 = draw();
        d.size = 0.8f + 0.4f * d1;
        // The hang is 0.6..1.6 s and the first wait 0..3.5 s; both feed move_drip's cycle.
        d.hang = 0.6f + d2;
        d.wait = 3.5f * d3;
        d.x = x;
        d.y = y;
        // The drop hangs 1.6·size below the ceiling.
        d.top = ceiling - 1.6f * d.size;
        d.floor = c.floor;
        w.drips.push_back(d);
        break;
      }
    }
  }

  static bool inside(const WildlifeArea& a, Vec3 p) {
    return p.x >= a.mins.x && p.x <= a.maxs.x && p.y >= a.mins.y && p.y <= a.maxs.y && p.z >= a.mins.z &&
           p.z <= a.maxs.z;
  }

  void area_squirrels() {
    // One budget, the squirrel count, is shared by all areas and goes down with each squirrel
    // added.
    int32_t budget = count(WILD_SQUIRRELS);
    for (const WildlifeArea& area : site.marks->areas) {
      int32_t in = 0;
      for (const WildlifeWalker& k : w.walkers) {
        // Squirrels added for earlier areas count here too when their first spot falls inside this
        // one.
        if (k.species == CREATURE_SQUIRREL && inside(area, k.spots[0])) ++in;
      }
      // Example: a factor of 1.5 with 5 squirrels inside gives floor(0.5·5 + 0.5) = 3 extra. The
      // extra is then capped by the remaining budget; the 1e9 cap keeps the float-to-int
      // conversion in range.
      const float want = std::floor((std::fmin(area.squirrels, 2.0f) - 1.0f) * static_cast<float>(in) + 0.5f);
      const int32_t extra = want >= 1.0f ? std::min(budget, static_cast<int32_t>(std::fmin(want, 1e9f))) : 0;
      if (extra < 1) continue;
      const float x0 = std::fmax(site.lo.x + 32.0f, area.mins.x);
      const float x1 = std::fmin(site.hi.x - 32.0f, area.maxs.x);
      const float y0 = std::fmax(site.lo.y + 32.0f, area.mins.y);
      const float y1 = std::fmin(site.hi.y - 32.0f, area.maxs.y);
      // The area is intersected with the inset site box; an empty intersection, or a NaN edge,
      // skips the area.
      if (!(x1 > x0) || !(y1 > y0)) continue;
      for (int32_t e = 0; e < extra; ++e) {
        for (int32_t j = 0; j < 180; ++j) {
          const float x = x0 + (x1 - x0) * draw();
          const float y = y0 + (y1 - y0) * draw();
          const size_t before = w.walkers.size();
          // e stands in the creature-index slot, so e % 3 decides open ground or trees, and the
          // 180 tries are split into halves.
          if (!place_ground(CREATURE_SQUIRREL, x, y, e, j, 180)) continue;
          if (inside(area, w.walkers.back().spots[0])) {
            --budget;
            break;
          }
          // A squirrel that landed outside the area is removed and the search continues; the draws
          // it used stay consumed.
          w.walkers.resize(before);
        }
      }
    }
  }

  // An order of 0..n-1 from the given stream.
  static std::vector<uint32_t> shuffled(uint32_t n, uint32_t& rng) {
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Fisher–Yates from the top, one draw per swap. An n of 0 or 1 returns the identity order
    // without drawing.
    for (uint32_t k = n; k >= 2; --k) {
      const uint32_t state = wildlife_step(rng);
      std::swap(order[k - 1], order[state % k]);
    }
    return order;
  }

  // A bird on perch p, or nothing when the perch has no dry level spot.
  void perch_bird(const WildlifePerch& p, uint32_t& rng) {
    WildlifeWalker k;
    // About 34% of perched birds are toucans; the rest are tanagers.
    k.species = wildlife_draw(rng) < 0.34f ? CREATURE_TOUCAN : CREATURE_TANAGER;
    const WalkerKind& kind = walker_kind(k.species);
    k.scale = k.species == CREATURE_TOUCAN ? 0.9f + 0.2f * wildlife_draw(rng) : 1.0f + 0.3f * wildlife_draw(rng);
    const Vec3 o = p.origin;
    const CollisionWorld local = near_world(world, o, p.reach + 64.0f, 96.0f);
    // The perch origin must be within 4 units of a dry level floor.
    const TraceResult t = down(local, Vec3{o.x, o.y, o.z + 4.0f}, o.z - 4.0f, CONTENTS_SOLID);
    if (!floor_hit(local, t)) return;
    const float floor = t.endpos.z;
    const Vec3 half{kind.half_length * k.scale, kind.half_width * k.scale, kind.half_height * k.scale};
    if (box_touches(local, CONTENTS_SOLID, Vec3{o.x, o.y, floor + half.z + 1.0f}, half)) return;
    k.spots[0] = Vec3{o.x, o.y, floor};
    k.count = 1;
    // A reach of 0 leaves the bird a single spot with no links, so it never walks.
    if (p.reach > 0.0f) {
      // (rx, ry) is the level direction 90° to the left of the perch angle, that is, along the
      // rim.
      const float rx = -std::sin(p.angle * kRad);
      const float ry = std::cos(p.angle * kRad);
      for (int step = 1; step <= 3; ++step) {
        for (float side : {1.0f, -1.0f}) {
          // Example: a reach of 90 puts step 1 at 15..30 and step 3 at 75..90 out on each side.
          // The draw is made even for a candidate that is rejected.
          const float d = side * (static_cast<float>(step) - 0.5f * wildlife_draw(rng)) * p.reach / 3.0f;
          if (k.count >= 8) continue;
          const float cx = o.x + d * rx;
          const float cy = o.y + d * ry;
          const TraceResult c = down(local, Vec3{cx, cy, floor + 4.0f}, floor - 4.0f, CONTENTS_SOLID);
          // Rim spots must be level with the perch floor to within 1 unit.
          if (!floor_hit(local, c) || std::fabs(c.endpos.z - floor) > 1.0f) continue;
          if (box_touches(local, CONTENTS_SOLID, Vec3{cx, cy, c.endpos.z + half.z + 1.0f}, half)) continue;
          k.spots[k.count++] = Vec3{cx, cy, c.endpos.z};
        }
      }
      walker_links(local, half, &k);
      k.count = keep_reachable(k.spots, k.links, k.count);
    }
    k.pos = k.spots[0];
    k.watch = p.angle;
    // The look is wrapped into (-180, 180] before it becomes both the start yaw and the resting
    // look.
    float look = std::fmod(p.angle + 100.0f * wildlife_draw(rng) - 50.0f, 360.0f);
    if (look > 180.0f) look -= 360.0f;
    if (look <= -180.0f) look += 360.0f;
    k.yaw = look;
    k.look = look;
    k.rest = kind.rest_max * wildlife_draw(rng);
    const float u3 = wildlife_draw(rng);
    const float u4 = wildlife_draw(rng);
    k.pose = u3 < 0.5f ? 5 : (u4 < 0.6f ? 6 : 7);
    k.gait = wildlife_draw(rng);
    w.walkers.push_back(k);
  }

  // Perched birds and hole squirrels draw from a stream of their own, so
  // the marks chosen don't depend on what the main stream did before.
  void marked(uint32_t seed) {
    const WildlifeMarks& marks = *site.marks;
    uint32_t rng = wildlife_stream_start(seed ^ 0x51ED27C3u);
    const std::vector<uint32_t> perches = shuffled(static_cast<uint32_t>(marks.perches.size()), rng);
    // The count is capped by the number of marks; the shuffle decides which marks are left over.
    const size_t birds = std::min(perches.size(), static_cast<size_t>(count(WILD_PERCHED_BIRDS)));
    // perch_bird can add nothing, so there may be fewer birds than chosen perches.
    for (size_t i = 0; i < birds; ++i) perch_bird(marks.perches[perches[i]], rng);
    const std::vector<uint32_t> holes = shuffled(static_cast<uint32_t>(marks.holes.size()), rng);
    const size_t peekers = std::min(holes.size(), static_cast<size_t>(count(WILD_HOLE_SQUIRRELS)));
    for (size_t i = 0; i < peekers; ++i) {
      const WildlifeHole& h = marks.holes[holes[i]];
      WildlifePeeker p;
      p.pos = h.origin;
      p.facing = Vec3{std::cos(h.angle * kRad), std::sin(h.angle * kRad), 0.0f};
      p.scale = 0.8f + 0.2f * wildlife_draw(rng);
      // Each peeker first appears within 0..14 s.
      p.hide = 14.0f * wildlife_draw(rng);
      w.peekers.push_back(p);
    }
  }

  void fireflies(uint32_t seed) {
    const int32_t n = count(WILD_FIREFLIES);
    // The site must be wider and deeper than 64, or the 32-unit inset would leave no area.
    if (n < 1 || site.hi.x - site.lo.x <= 64.0f || site.hi.y - site.lo.y <= 64.0f) return;
    uint32_t rng = wildlife_stream_start(seed ^ 0x5F1EF1E5u);
    // Example: n 10 gives g 4 and 16 shuffled cells. Firefly k takes cells[k % 16], so the
    // fireflies spread over different cells.
    const uint32_t g = std::max(1u, static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(n)))));
    const std::vector<uint32_t> cells = shuffled(g * g, rng);
    const float lx = site.lo.x + 32.0f;
    const float ly = site.lo.y + 32.0f;
    const float gf = static_cast<float>(g);
    const float cw = ((site.hi.x - 32.0f) - lx) / gf;
    const float ch = ((site.hi.y - 32.0f) - ly) / gf;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t cell = cells[static_cast<uint32_t>(k) % (g * g)];
      const float cx = static_cast<float>(cell % g);
      const float cy = static_cast<float>(cell / g);
      // The level cycles 0..3 with k; level 0 means a cave.
      uint8_t level = static_cast<uint8_t>(k % 4);
      for (int32_t j = 0; j < 120; ++j) {
        float x = 0.0f;
        float y = 0.0f;
        // The first 60 tries stay in the firefly's own cell and the next 30 range over the whole
        // site. The last 30 also redraw the level from 1..3 on each try, never a cave.
        if (j < 60) {
          x = lx + cw * (cx + wildlife_draw(rng));
          y = ly + ch * (cy + wildlife_draw(rng));
        } else {
          if (j >= 90) level = static_cast<uint8_t>(1 + wildlife_step(rng) % 3);
          x = lx + cw * gf * wildlife_draw(rng);
          y = ly + ch * gf * wildlife_draw(rng);
        }
        float floor = 0.0f;
        if (level == 0) {
          Cave c;
          if (!cave(rng, x, y, &c)) continue;
          floor = c.floor;
        } else {
          const float lo = FIREFLY_LEVELS[level][0];
          const float hi = FIREFLY_LEVELS[level][1];
          // The start height is ground + lo + 120 plus up to hi - lo. The floor found must lie
          // lo..hi above the ground level, with hi excluded.
          const float z = site.ground + lo + 120.0f + (hi - lo) * wildlife_draw(rng);
          if (point_contents(world, Vec3{x, y, z}) & CONTENTS_SOLID) continue;
          const TraceResult t = down(world, Vec3{x, y, z}, site.ground + lo - 1.0f, CONTENTS_SOLID);
          if (!floor_hit(world, t)) continue;
          const float above = t.endpos.z - site.ground;
          if (above < lo || above >= hi) continue;
          floor = t.endpos.z;
        }
        WildlifeFirefly f;
        f.flier.spots[0] = Vec3{x, y, floor + 18.0f + 72.0f * wildlife_draw(rng)};
        f.flier.count = 1;
        const CollisionWorld local = near_world(world, f.flier.spots[0], 204.0f, 184.0f);
        if (box_touches(local, CONTENTS_SOLID, f.flier.spots[0], Vec3{6.0f, 6.0f, 6.0f}) ||
            wet(local, f.flier.spots[0])) {
          continue;
        }
        if (!flier_spots(local, floor, 42.0f, 98.0f, 14.0f, 106.0f, 6.0f, rng, &f.flier)) continue;
        // Eight draws are always made, in this order, once the spots succeed.
        float d[8];
        for (float& v : d) v = wildlife_draw(rng);
        f.flier.wing = kTwoPi * d[0];
        f.flier.bob = kTwoPi * d[1];
        f.flier.rest = 4.0f * d[2];
        f.flier.size = 0.8f + 0.4f * d[3];
        // About 20% pulse. The others flash.
        f.pulse = d[4] < 0.2f ? 1 : 0;
        // Pulsing periods are 3..6 s and flashing ones 2.2..5.5 s. The starting blink phase is
        // drawn over 0..3 or 0..3.3 s.
        f.period = f.pulse ? 3.0f + 3.0f * d[5] : 2.2f + 3.3f * d[5];
        f.flash = 0.3f + 0.3f * d[6];
        f.blink = d[7] * (f.pulse ? 3.0f : 3.3f);
        f.level = level;
        f.flier.species = CREATURE_BUTTERFLY;
        f.flier.pos = f.flier.spots[0];
        w.fireflies.push_back(f);
        break;
      }
    }
  }
};

}  // namespace

// The order of these calls fixes which draws of w.rng each group gets. The marked creatures (only
// when the site has marks) and the fireflies run last, and fireflies are placed whether or not
// there are marks.
void wildlife_place_creatures(Wildlife& w, const WildlifeSite& site) {
  Placer p(w, site);
  p.ground_walkers();
  p.iguanas();
  p.butterflies();
  p.cave_walkers();
  p.bats();
  p.drips();
  if (site.marks) {
    p.area_squirrels();
    p.marked(site.seed);
  }
  p.fireflies(site.seed);
}

}  // namespace qm
