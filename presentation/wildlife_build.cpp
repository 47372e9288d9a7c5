/*
 * Builds one map's whole wildlife population from the collision world, a seed and the wanted
 * counts, and hashes the result so clients can compare what they placed. wildlife_build resets the
 * Wildlife and scans the brushes once for the solid bounds and the fish waters. It then places
 * fish and flocks, both drawing from w.rng, and estimates the ground on a separate stream; only if
 * that estimate succeeds are the remaining creatures handed to wildlife_place_creatures. Last, it
 * sizes the per-frame joint and drawn arrays. Reordering these steps shifts every later draw, so
 * clients would no longer agree. wildlife_digest feeds every placed field, in a fixed order,
 * through a 64-bit FNV-1a.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/draw_math.h"
#include "presentation/wildlife.h"
#include "presentation/wildlife_spots.h"

namespace qm {

namespace {

// A fish keeps its water's index in 16 bits.
constexpr size_t kMaxWaters = 65535;

// Starts inverted, so the first solid brush sets both corners; with no solid brush the bounds stay
// inverted and empty() is true.
struct Bounds {
  Vec3 lo{1e9f, 1e9f, 1e9f};
  Vec3 hi{-1e9f, -1e9f, -1e9f};
  // Also empty when its size is no number: a map of brushes near the float
  // limit would send every placement to infinity.
  bool empty() const {
    // The negated comparison also treats a NaN corner as empty.
    return !(hi.x > lo.x) || !std::isfinite(hi.x - lo.x) || !std::isfinite(hi.y - lo.y) ||
           !std::isfinite(hi.z - lo.z);
  }
};

// The solid bounds, and a water for every water brush roomy enough for a fish.
Bounds scan_brushes(Wildlife& w, const CollisionWorld& world, std::vector<float>* areas) {
  Bounds b;
  // One pass: each solid brush widens the bounds, and each water brush can become a water until
  // kMaxWaters is reached.
  for (const CollisionBrush& brush : world.brushes) {
    if (brush.contents & CONTENTS_SOLID) {
      b.lo = Vec3{std::fmin(b.lo.x, brush.mins.x), std::fmin(b.lo.y, brush.mins.y), std::fmin(b.lo.z, brush.mins.z)};
      b.hi = Vec3{std::fmax(b.hi.x, brush.maxs.x), std::fmax(b.hi.y, brush.maxs.y), std::fmax(b.hi.z, brush.maxs.z)};
    }
    // Solid and water are tested separately, so a brush with both flags widens the bounds and can
    // still become a water.
    if ((brush.contents & CONTENTS_WATER) == 0 || w.waters.size() >= kMaxWaters) continue;
    // Fish keep clear of the water's sides, bed and surface.
    const Vec3 lo{brush.mins.x + 8.0f, brush.mins.y + 8.0f, brush.mins.z + 3.0f};
    const Vec3 hi{brush.maxs.x - 8.0f, brush.maxs.y - 8.0f, brush.maxs.z - 5.0f};
    // Rejects waters left too small after the margins. For example, a 40×40×12 brush leaves
    // 24×24×4 and just passes. The negated test also rejects NaN.
    if (!(hi.x - lo.x >= 24.0f && hi.y - lo.y >= 24.0f && hi.z - lo.z >= 4.0f)) continue;
    // An infinite area would break the area-weighted pick in place_fish.
    if (!std::isfinite((hi.x - lo.x) * (hi.y - lo.y)) || !std::isfinite(hi.z - lo.z)) continue;
    WildlifeWater water;
    water.mins = lo;
    water.maxs = hi;
    // Grown by one unit so that brushes touching the water face to face, such as its bed and
    // banks, land in its own world.
    const Vec3 glo{brush.mins.x - 1.0f, brush.mins.y - 1.0f, brush.mins.z - 1.0f};
    const Vec3 ghi{brush.maxs.x + 1.0f, brush.maxs.y + 1.0f, brush.maxs.z + 1.0f};
    for (const CollisionBrush& other : world.brushes) {
      if ((other.contents & (CONTENTS_SOLID | CONTENTS_WATER)) == 0) continue;
      if (other.mins.x <= ghi.x && other.maxs.x >= glo.x && other.mins.y <= ghi.y && other.maxs.y >= glo.y &&
          other.mins.z <= ghi.z && other.maxs.z >= glo.z) {
        // A copy of the brush, so each water owns the brushes its fish query.
        water.world.brushes.push_back(other);
      }
    }
    // areas stays parallel to w.waters, index for index.
    areas->push_back((hi.x - lo.x) * (hi.y - lo.y));
    w.waters.push_back(std::move(water));
  }
  return b;
}

// Adds one fish at a spot pick_spot finds around the water's centre. On failure nothing is added
// and the five draws below are not made. On success they come in a fixed order: species, size,
// cruise, yaw, tail.
bool add_fish(Wildlife& w, size_t i) {
  const WildlifeWater& water = w.waters[i];
  const Vec3 centre{(water.mins.x + water.maxs.x) * 0.5f, (water.mins.y + water.maxs.y) * 0.5f,
                    (water.mins.z + water.maxs.z) * 0.5f};
  Vec3 spot;
  if (!pick_spot(water.world, water, centre, 1e9f, w.rng, &spot)) return false;
  WildlifeFish f;
  f.pos = spot;
  f.target = spot;
  f.species = wildlife_draw(w.rng) < 0.3f ? CREATURE_ORANGE_FISH : CREATURE_SILVER_FISH;
  // Size is capped by depth. A water 4 deep after margins gives (4 + 8) / 14 ≈ 0.86, so no fish
  // there is larger; 0.4 is the lowest cap.
  const float deep = std::fmax((water.maxs.z - water.mins.z + 8.0f) / 14.0f, 0.4f);
  f.size = std::fmin(deep, 0.7f + 0.6f * wildlife_draw(w.rng));
  f.cruise = 18.0f + 22.0f * wildlife_draw(w.rng);
  f.speed = f.cruise / 2.0f;
  f.yaw = 360.0f * wildlife_draw(w.rng) - 180.0f;
  f.tail = kTwoPi * wildlife_draw(w.rng);
  // This fits in 16 bits because scan_brushes stops at kMaxWaters.
  f.water = static_cast<uint16_t>(i);
  w.fish.push_back(f);
  return true;
}

void place_fish(Wildlife& w, const std::vector<float>& areas) {
  const int32_t n = std::max(w.counts.n[WILD_FISH], 0);
  if (n < 1 || w.waters.empty()) return;
  float total = 0.0f;
  for (float a : areas) total += a;
  std::vector<int32_t> held(w.waters.size(), 0);
  int32_t remaining = n;
  // Small waters first, so that a pond is not left empty by a lake.
  for (size_t i = 0; i < w.waters.size() && remaining > 0; ++i) {
    // share is the water's proportional claim on n. A water whose claim is under 6 fish gets up to
    // six tries in this first pass. Example: n 120, total area 100000 and an area of 4000 give a
    // share of 4.8.
    const float share = areas[i] * static_cast<float>(n) / total;
    if (!(share < 6.0f)) continue;
    for (int k = 0; k < 6 && remaining > 0; ++k) {
      if (add_fish(w, i)) {
        ++held[i];
        --remaining;
      }
    }
  }
  // Also stops when total is NaN.
  if (remaining < 1 || !(total > 0.0f)) return;
  // One area-weighted draw per fish still missing. A capped or failed pick is lost rather than
  // retried, so fewer than n fish may result.
  const int32_t rounds = remaining;
  for (int32_t r = 0; r < rounds; ++r) {
    // Walks the running sum of areas; the last water takes whatever remains, including float
    // rounding past the end.
    float t = total * wildlife_draw(w.rng);
    size_t pick = w.waters.size() - 1;
    for (size_t i = 0; i + 1 < w.waters.size(); ++i) {
      if (t <= areas[i]) {
        pick = i;
        break;
      }
      t -= areas[i];
    }
    // One fish per 6400 square units, and never a cap below 5. held counts first-pass fish too,
    // and a water stops taking fish only once held exceeds cap. Example: an area of 64000 gives
    // cap 10, so up to 11 fish.
    const float per = areas[pick] / 6400.0f;
    const int32_t cap = per > 5.0f ? static_cast<int32_t>(std::fmin(per, 1e9f)) : 5;
    if (held[pick] > cap) continue;
    if (add_fish(w, pick)) ++held[pick];
  }
}

// Nine traces down (the circle every 45 degrees, then the centre) that all
// find ground; *top gets the highest.
bool flock_ground(const CollisionWorld& world, const Bounds& b, float cx, float cy, float r, float* top) {
  // Any ground height exceeds this start.
  float h = -1e30f;
  for (int k = 0; k < 9; ++k) {
    float x = cx;
    float y = cy;
    if (k < 8) {
      const float a = static_cast<float>(k * 45) * kRad;
      x = cx + r * std::cos(a);
      y = cy + r * std::sin(a);
    }
    // Traces run from just under the top of the solid bounds to the bottom. One miss rejects the
    // spot, so a flock only circles where there is ground under its whole circle.
    const TraceResult t = trace_box(world, Vec3{x, y, b.hi.z - 2.0f}, Vec3{x, y, b.lo.z}, POINT_HALF, CONTENTS_SOLID);
    if (!wildlife_trace_hits(t)) return false;
    h = std::fmax(h, t.endpos.z);
  }
  *top = h;
  return true;
}

// Sweeps a 48-unit box along three rings (r0 − 50, r0, r0 + 50) at two heights (z ± 30), each ring
// as 24 chords of 15 degrees: 144 traces, and any solid hit rejects the circle.
bool flight_tube_clear(const CollisionWorld& world, float cx, float cy, float z, float r0) {
  const Vec3 half{24.0f, 24.0f, 24.0f};
  for (float r : {r0 - 50.0f, r0, r0 + 50.0f}) {
    for (float h : {z - 30.0f, z + 30.0f}) {
      for (int i = 0; i < 24; ++i) {
        const float a0 = static_cast<float>(15 * i) * kRad;
        const float a1 = static_cast<float>(15 * (i + 1)) * kRad;
        const Vec3 from{cx + r * std::cos(a0), cy + r * std::sin(a0), h};
        const Vec3 to{cx + r * std::cos(a1), cy + r * std::sin(a1), h};
        if (trace_hits(world, CONTENTS_SOLID, from, to, half)) return false;
      }
    }
  }
  return true;
}

void place_flocks(Wildlife& w, const CollisionWorld& world, const Bounds& b) {
  const int32_t n = std::max(w.counts.n[WILD_BIRDS], 0);
  if (n < 1 || b.empty()) return;
  int32_t remaining = n;
  // One flock per six birds, rounded up; 48 birds give 8 attempts of up to 39 tries each.
  const int32_t attempts = (n + 5) / 6;
  const float ex = b.hi.x - b.lo.x;
  const float ey = b.hi.y - b.lo.y;
  for (int32_t k = 0; k < attempts && remaining > 0; ++k) {
    // The base height cycles through 160, 360 and 560 over the attempts, so successive flocks fly
    // at different heights.
    const float base = 160.0f + 200.0f * static_cast<float>(k % 3);
    for (int tries = 0; tries < 39; ++tries) {
      float r = 180.0f + 240.0f * wildlife_draw(w.rng);
      // m is the margin kept from the bounds' edge. If a drawn radius does not fit, the smallest
      // radius, 180, is tried before giving up.
      float m = r + 74.0f;
      if (ex < 2.0f * m || ey < 2.0f * m) {
        r = 180.0f;
        m = 254.0f;
        if (ex < 2.0f * m || ey < 2.0f * m) break;  // the map is too narrow for any flock
      }
      // The centre is uniform over the bounds shrunk by m on each side.
      const float cx = b.lo.x + m + (b.hi.x - m - (b.lo.x + m)) * wildlife_draw(w.rng);
      const float cy = b.lo.y + m + (b.hi.y - m - (b.lo.y + m)) * wildlife_draw(w.rng);
      float h = 0.0f;
      if (!flock_ground(world, b, cx, cy, r, &h)) continue;
      const float z = h + 200.0f * wildlife_draw(w.rng) + base;
      // The flight band must stay under the top of the solid bounds.
      if (z + 54.0f > b.hi.z) continue;
      if (!flight_tube_clear(world, cx, cy, z, r)) continue;
      WildlifeFlock flock;
      flock.centre = Vec3{cx, cy, z};
      flock.radius = r;
      flock.direction = wildlife_draw(w.rng) < 0.5f ? 1.0f : -1.0f;
      const bool macaw = wildlife_draw(w.rng) < 0.4f;
      const float factor = macaw ? 1.3f : 1.0f;
      const float v = 160.0f + 100.0f * wildlife_draw(w.rng);
      // A flock takes up to six birds, so the last flock may be smaller.
      const int32_t count = std::min(remaining, 6);
      for (int32_t j = 0; j < count; ++j) {
        WildlifeBird bird;
        // Set before the flock is pushed, so it equals the flock's index once pushed.
        bird.flock = static_cast<uint16_t>(w.flocks.size());
        bird.species = macaw ? CREATURE_MACAW : CREATURE_DARK_BIRD;
        // Birds spread over 0.35 of a turn with ±0.1 rad of jitter, forming an arc rather than a
        // full ring.
        bird.angle = static_cast<float>(j) * kTwoPi / static_cast<float>(count) * 0.35f +
                     0.2f * wildlife_draw(w.rng) - 0.1f;
        bird.radius = r + 100.0f * wildlife_draw(w.rng) - 50.0f;
        bird.height = (60.0f * wildlife_draw(w.rng) - 30.0f) * 0.8f;
        // Angular speed from a linear speed of 160..260. Example: radius 200 and v 200 give 1
        // rad/s.
        bird.turn_rate = v / bird.radius;
        bird.flap = kTwoPi * wildlife_draw(w.rng);
        // A timer of −2..2 means some birds start flapping and others gliding.
        bird.flap_timer = 4.0f * wildlife_draw(w.rng) - 2.0f;
        bird.size = factor * (0.9f + 0.5f * wildlife_draw(w.rng));
        w.birds.push_back(bird);
      }
      w.flocks.push_back(flock);
      remaining -= count;
      break;
    }
  }
}

// The map's main ground height: the middle of the lowest 32-unit band that
// holds at least 5 % of the dry floor samples, else their median. False when
// no sample found dry level ground.
bool estimate_ground(const CollisionWorld& world, const Bounds& b, uint32_t seed, float* ground) {
  // A stream of its own from the seed, so ground sampling neither consumes nor depends on w.rng.
  uint32_t rng = wildlife_stream_start(seed ^ 0x9E3779B9u);
  std::vector<float> heights;
  heights.reserve(512);
  for (int i = 0; i < 512; ++i) {
    const float x = b.lo.x + (b.hi.x - b.lo.x) * wildlife_draw(rng);
    const float y = b.lo.y + (b.hi.y - b.lo.y) * wildlife_draw(rng);
    const TraceResult t = trace_box(world, Vec3{x, y, b.hi.z - 1.0f}, Vec3{x, y, b.lo.z}, POINT_HALF, CONTENTS_SOLID);
    // Skips misses and slopes whose normal.z is under 0.7.
    if (!wildlife_trace_hits(t) || t.normal.z < 0.7f) continue;
    // Skips floors under water.
    if (point_contents(world, Vec3{t.endpos.x, t.endpos.y, t.endpos.z + 2.0f}) & CONTENTS_WATER) continue;
    heights.push_back(t.endpos.z);
  }
  if (heights.empty()) return false;
  std::sort(heights.begin(), heights.end());
  const size_t n = heights.size();
  *ground = heights[n / 2];
  // Sorting makes each band floor(z/32) a contiguous run. Example: with 400 samples a band needs
  // 20; the lowest band with at least 20 wins, and its middle sample becomes the ground.
  for (size_t start = 0; start < n;) {
    const float band = std::floor(heights[start] / 32.0f);
    size_t end = start + 1;
    while (end < n && std::floor(heights[end] / 32.0f) == band) ++end;
    const size_t len = end - start;
    if (static_cast<float>(len) >= 0.05f * static_cast<float>(n)) {
      *ground = heights[start + len / 2];
      break;
    }
    start = end;
  }
  return true;
}

// FNV-1a, 64 bits, over raw bytes.
struct Digest {
  uint64_t h = 14695981039346656037ull;
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  // Hashes the float's raw bytes in native order, so 0 and −0, or NaNs with different payloads,
  // give different digests.
  void f(float v) { bytes(&v, sizeof v); }
  void u(uint32_t v) { bytes(&v, sizeof v); }
  void v3(Vec3 v) {
    f(v.x);
    f(v.y);
    f(v.z);
  }
};

template <size_t N>
void digest_spots(Digest& d, const std::array<Vec3, N>& spots, const std::array<uint8_t, N>& links, uint8_t count,
                  uint8_t current, uint8_t target) {
  for (const Vec3& s : spots) d.v3(s);
  // Each link byte is widened to four bytes.
  for (uint8_t l : links) d.u(l);
  d.u(count);
  d.u(current);
  d.u(target);
}

// Shared by fliers and fireflies, so their flier fields hash identically.
void digest_flier(Digest& d, const WildlifeButterfly& b) {
  digest_spots(d, b.spots, b.links, b.count, b.current, b.target);
  d.v3(b.pos);
  for (float v : {b.heading, b.speed, b.rest, b.wing, b.glide, b.bob, b.size}) d.f(v);
  d.u(b.species);
}

}  // namespace

void wildlife_build(Wildlife& w, const CollisionWorld& world, uint32_t seed, const WildlifeCounts& counts,
                    const WildlifeMarks* marks) {
  // Drops everything from any earlier build, including the drawn arrays.
  w = Wildlife();
  // Seeds 0 and 1 both start the main stream at 1; estimate_ground still receives the raw seed.
  w.rng = seed <= 1 ? 1u : seed;
  w.counts = counts;
  std::vector<float> areas;
  const Bounds b = scan_brushes(w, world, &areas);
  place_fish(w, areas);
  place_flocks(w, world, b);
  float ground = 0.0f;
  if (!b.empty() && estimate_ground(world, b, seed, &ground)) {
    w.ground = ground;
    WildlifeSite site;
    site.world = &world;
    site.lo = b.lo;
    site.hi = b.hi;
    site.ground = ground;
    site.marks = marks;
    site.seed = seed;
    for (const CollisionBrush& brush : world.brushes) {
      // These are pointers into world.brushes.
      if (brush.contents & CONTENTS_WATER) site.water_brushes.push_back(&brush);
    }
    wildlife_place_creatures(w, site);
  }
  // Fireflies are not counted because they are drawn as motes. Seven slots per creature matches
  // the largest stride the drawing uses.
  const size_t total =
      w.fish.size() + w.birds.size() + w.walkers.size() + w.fliers.size() + w.drips.size() + w.peekers.size();
  w.joints.resize(7 * total);
  w.drawn_species.resize(total);
  w.drawn_first.resize(total);
}

// w.rng is hashed too, so clients match only if they consumed the same number of draws. Each water
// contributes only the count of its brushes.
uint64_t wildlife_digest(const Wildlife& w) {
  Digest d;
  d.f(w.ground);
  d.u(w.rng);
  d.u(static_cast<uint32_t>(w.waters.size()));
  for (const WildlifeWater& water : w.waters) {
    d.v3(water.mins);
    d.v3(water.maxs);
    d.u(static_cast<uint32_t>(water.world.brushes.size()));
  }
  d.u(static_cast<uint32_t>(w.fish.size()));
  for (const WildlifeFish& f : w.fish) {
    d.v3(f.pos);
    d.v3(f.target);
    for (float v : {f.yaw, f.pitch, f.speed, f.cruise, f.tail, f.size, f.timer}) d.f(v);
    d.u(f.water);
    d.u(f.species);
  }
  d.u(static_cast<uint32_t>(w.flocks.size()));
  for (const WildlifeFlock& f : w.flocks) {
    d.v3(f.centre);
    d.f(f.radius);
    d.f(f.direction);
  }
  d.u(static_cast<uint32_t>(w.birds.size()));
  for (const WildlifeBird& b : w.birds) {
    d.u(b.flock);
    for (float v : {b.angle, b.radius, b.height, b.turn_rate, b.flap, b.flap_timer, b.size}) d.f(v);
    d.u(b.species);
  }
  d.u(static_cast<uint32_t>(w.walkers.size()));
  for (const WildlifeWalker& k : w.walkers) {
    digest_spots(d, k.spots, k.links, k.count, k.current, k.target);
    d.v3(k.pos);
    d.v3(k.normal);
    for (float v : {k.yaw, k.rest, k.clock, k.gait, k.speed, k.scale, k.watch, k.look}) d.f(v);
    d.u(k.species);
    d.u(k.pose);
  }
  d.u(static_cast<uint32_t>(w.fliers.size()));
  for (const WildlifeButterfly& b : w.fliers) digest_flier(d, b);
  d.u(static_cast<uint32_t>(w.drips.size()));
  for (const WildlifeDrip& r : w.drips) {
    for (float v : {r.x, r.y, r.top, r.floor, r.fall, r.hang, r.wait, r.size}) d.f(v);
  }
  d.u(static_cast<uint32_t>(w.peekers.size()));
  for (const WildlifePeeker& p : w.peekers) {
    d.v3(p.pos);
    d.v3(p.facing);
    for (float v : {p.out, p.lean, p.hide, p.stay, p.shown, p.scale}) d.f(v);
    d.u(p.rising);
  }
  d.u(static_cast<uint32_t>(w.fireflies.size()));
  for (const WildlifeFirefly& f : w.fireflies) {
    digest_flier(d, f.flier);
    for (float v : {f.blink, f.period, f.flash}) d.f(v);
    d.u(f.pulse);
    d.u(f.level);
  }
  return d.h;
}

}  // namespace qm
