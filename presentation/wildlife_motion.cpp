/*
 * Advances every creature list of a Wildlife by one frame. wildlife_update clamps dt, advances the
 * clock, then hands each list to its mover in a fixed order: fish, walkers, peekers, butterflies
 * and bats, fireflies (only at night), drips, flock birds. All of them share w.rng, so this order
 * and the number of draws each mover makes decide every later creature's choices. Walkers and
 * fliers alternate between resting and travelling along their spot graphs, picking the next spot
 * with next_spot. Peekers and drips are timer cycles, and birds circle while switching between
 * flapping and gliding.
 */
#include "presentation/wildlife_motion.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"
#include "presentation/wildlife_spots.h"
#include "sim/brush.h"

namespace qm {

namespace {

// The cap wildlife_update puts on dt.
constexpr float kWildlifeLongestFrame = 0.1f;

// Fish.
constexpr float kFishArrive = 6.0f;
// The radius around the fish's current position that pick_spot searches for its next target.
constexpr float kFishWander = 160.0f;
constexpr float kFishTurn = 120.0f;  // degrees a second, yaw and pitch alike
constexpr float kFishMaxPitch = 25.0f;
// The half extents of the box tested against solid at the fish's nose.
constexpr Vec3 kFishHalf = {3.0f, 3.0f, 2.0f};

// Walkers face their target within this many degrees before they step.
constexpr float kWalkCone = 30.0f;
// The distance at which a walker or flier counts as arrived and is snapped onto its spot.
constexpr float kArrive = 0.01f;

// Wraps into (-180, 180]. Example: 190 gives -170, and -540 gives -180 from fmod, which becomes
// 180.
float heading_wrap180(float a) {
  float r = std::fmod(a, 360.0f);
  if (r <= -180.0f) {
    r += 360.0f;
  } else if (r > 180.0f) {
    r -= 360.0f;
  }
  return r;
}

Vec3 add_scaled(Vec3 a, Vec3 d, float k) { return {a.x + d.x * k, a.y + d.y * k, a.z + d.z * k}; }
float len3(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float len2(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

bool inside_box(Vec3 p, Vec3 lo, Vec3 hi) {
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// The next spot of a spot graph of `spots` spots: the set bit of links
// ranked by one raw step of the stream; `current` itself when it has no
// links. Bits past the graph's spots are not links.
uint8_t next_spot(uint8_t links, uint32_t spots, uint8_t current, uint32_t& rng) {
  // Masks off bits at and above `spots`. With 8 spots the mask is 255 and every bit is kept; with
  // 6 it is 63. Example: links 0b1011 has 3 links; a rank of 1 skips bit 0 and returns spot 1.
  links = static_cast<uint8_t>(links & ((1u << spots) - 1u));
  const uint32_t n = static_cast<uint32_t>(__builtin_popcount(links));
  if (n == 0) return current;
  // The stream advances only when there is at least one link, because of the early return above.
  uint32_t rank = wildlife_step(rng) % n;
  for (uint8_t bit = 0; bit < 8; ++bit) {
    if (!(links & (1u << bit))) continue;
    if (rank == 0) return bit;
    --rank;
  }
  return current;
}

void move_fish(Wildlife& w, WildlifeFish& f, float dt) {
  // The caller has already checked that f.water indexes w.waters.
  const WildlifeWater& water = w.waters[f.water];
  Vec3 d = vec3_sub(f.target, f.pos);
  const float dist = len3(d);
  f.timer -= dt;
  // A new target is chosen when the fish is within 6 units of the old one or its 4..9 s timer has
  // run out. If pick_spot finds nothing, the old target stays but the timer still restarts.
  if (dist < kFishArrive || f.timer <= 0.0f) {
    Vec3 spot;
    if (pick_spot(water.world, water, f.pos, kFishWander, w.rng, &spot)) f.target = spot;
    f.timer = 4.0f + 5.0f * wildlife_draw(w.rng);
    // d is recomputed so this frame steers toward the new target, while dist keeps the distance
    // measured before the pick.
    d = vec3_sub(f.target, f.pos);
  }
  const float want_yaw = std::atan2(d.y, d.x) * kDeg;
  // Pitch is the negated climb angle, because forward.z below is -sin(pitch), so a positive pitch
  // points down. The horizontal length is floored at 1 so a target straight above or below gives a
  // finite angle before the ±25° clamp.
  const float want_pitch =
      clamp_range(-std::atan2(d.z, std::max(len2(d), 1.0f)) * kDeg, -kFishMaxPitch, kFishMaxPitch);
  const float diff = heading_wrap180(want_yaw - f.yaw);
  const float turn = kFishTurn * dt;
  f.yaw = heading_wrap180(f.yaw + clamp_range(diff, -turn, turn));
  // Pitch is not wrapped; it moves by at most the same 120°/s as yaw.
  f.pitch += clamp_range(want_pitch - f.pitch, -turn, turn);

  // Example: cruise 20 at 10 units away gives 10/40 = 0.25, raised to 0.3, so 6. If the fish must
  // still turn more than 60°, it wants 3.
  const float want = f.cruise * clamp_range(dist / 40.0f, 0.3f, 1.0f) * (std::fabs(diff) > 60.0f ? 0.5f : 1.0f);
  // The speed eases toward the wanted speed at a rate of 2 a second. The factor is capped at 1 so
  // it can never overshoot; with dt at most 0.1 it is at most 0.2.
  f.speed += (want - f.speed) * std::min(2.0f * dt, 1.0f);

  const float cy = std::cos(f.yaw * kRad), sy = std::sin(f.yaw * kRad);
  const float cp = std::cos(f.pitch * kRad), sp = std::sin(f.pitch * kRad);
  const Vec3 forward = {cy * cp, sy * cp, -sp};
  const Vec3 next = add_scaled(f.pos, forward, f.speed * dt);
  const Vec3 nose = add_scaled(next, forward, 4.0f * f.size);
  // A step is taken only if the new position stays in the water's box, the point 4·size ahead is
  // water, and a box there touches no solid.
  if (inside_box(next, water.mins, water.maxs) && (point_contents(water.world, nose) & CONTENTS_WATER) &&
      !box_touches(water.world, CONTENTS_SOLID, nose, kFishHalf)) {
    f.pos = next;
  } else {
    // Blocked: slow down and pick another spot next frame.
    f.speed *= 0.5f;
    // With the timer at 0, the next frame's countdown goes to 0 or below, which forces a new pick.
    f.timer = 0.0f;
  }
  // The tail phase runs at speed/14 + 1.2 cycles a second: 2.2 at a speed of 14, 1.2 when still.
  f.tail = std::fmod(f.tail + kTwoPi * dt * (f.speed / 14.0f + 1.2f), kTwoPi);
}

bool is_climber(uint8_t species) { return species == CREATURE_IGUANA || species == CREATURE_SPIDER; }
bool is_percher(uint8_t species) { return species == CREATURE_TOUCAN || species == CREATURE_TANAGER; }

// The pose variant of a walker that just arrived.
void arrival_pose(WildlifeWalker& wk, uint32_t& rng) {
  // Every arrival uses one draw; perching birds use two more, for the variant and the look.
  const float u3 = wildlife_draw(rng);
  switch (wk.species) {
    case CREATURE_TURTLE:
      wk.pose = u3 < 0.5f ? 2 : 1;
      break;
    case CREATURE_SQUIRREL:
      wk.pose = u3 < 0.5f ? 3 : 1;
      break;
    case CREATURE_IGUANA:
      wk.pose = u3 < 0.5f ? 4 : 1;
      break;
    case CREATURE_SPIDER:
      wk.pose = 1;
      break;
    case CREATURE_TOUCAN:
    case CREATURE_TANAGER: {
      const float u4 = wildlife_draw(rng);
      wk.pose = u3 < 0.5f ? 5 : (u4 < 0.6f ? 6 : 7);
      // The look lands within ±50° of the perch's watch direction.
      wk.look = heading_wrap180(wk.watch + 100.0f * wildlife_draw(rng) - 50.0f);
      break;
    }
    default:
      wk.pose = u3 >= 0.5f ? 1 : 0;
      break;
  }
}

// A walker is either resting, counting down rest, or travelling to wk.target. It only steps once
// it faces within kWalkCone of the target.
void move_walker(WildlifeWalker& wk, float dt, uint32_t& rng) {
  const WalkerKind& k = walker_kind(wk.species);
  if (wk.rest > 0.0f) {
    wk.rest -= dt;
    wk.clock += dt;
    if (is_percher(wk.species)) {
      // While resting, a percher turns toward its look at half its walking turn rate.
      const float most = 0.5f * k.turn * dt;
      wk.yaw = heading_wrap180(wk.yaw + clamp_range(heading_wrap180(wk.look - wk.yaw), -most, most));
    }
    if (wk.rest <= 0.0f) {
      // All 8 bits count. With no links the target stays current, and a fresh rest is drawn, so
      // the walker rests again.
      wk.target = next_spot(wk.links[wk.current], 8, wk.current, rng);
      // The speed is drawn even when the walker stays, so the number of draws does not depend on
      // the links.
      wk.speed = k.speed_min + (k.speed_max - k.speed_min) * wildlife_draw(rng);
      if (wk.target == wk.current) wk.rest = k.rest_min + (k.rest_max - k.rest_min) * wildlife_draw(rng);
    }
    return;
  }
  const Vec3 from = wk.spots[wk.current], to = wk.spots[wk.target];
  const Vec3 d = vec3_sub(to, wk.pos);
  float want = std::atan2(d.y, d.x) * kDeg;
  // A normal with z at most 0.9 counts as a wall. There, yaw is measured in the wall's plane: t is
  // the normal turned 90° about the vertical, and atan2 of height against distance along t gives
  // 90 for straight up.
  if (wk.normal.z <= 0.9f) {
    // On a wall: an angle in its plane, 0 along the level tangent, 90 up.
    const Vec3 t = {-wk.normal.y, wk.normal.x, 0.0f};
    want = std::atan2(d.z, d.x * t.x + d.y * t.y) * kDeg;
  }
  const float diff = heading_wrap180(want - wk.yaw);
  const float most = k.turn * dt;
  wk.yaw = heading_wrap180(wk.yaw + clamp_range(diff, -most, most));
  // Turning in place shuffles at half the step rate.
  const float gait = wk.gait + (std::fabs(diff) > kWalkCone ? 0.5f : 1.0f) * k.steps * dt;
  wk.gait = gait - std::floor(gait);
  if (std::fabs(diff) > kWalkCone) return;

  const bool climber = is_climber(wk.species);
  // Climbers measure full 3D distance; ground walkers measure only level distance and have their
  // height set by interpolation below.
  const float remaining = climber ? len3(d) : len2(d);
  // The floor of 0.001 keeps a zero-length segment from dividing by zero.
  const float segment = std::max(climber ? len3(vec3_sub(to, from)) : len2(vec3_sub(to, from)), 0.001f);
  const float step = std::min(wk.speed * dt, remaining);
  if (remaining > 0.001f) wk.pos = add_scaled(wk.pos, d, step / remaining);
  if (!climber) {
    // Straight between the spots, whatever the ground between them does.
    wk.pos.z = from.z + (to.z - from.z) * clamp_range(1.0f - (remaining - step) / segment, 0.0f, 1.0f);
  }
  // On arrival the walker snaps onto the spot, draws a rest, restarts its clock and draws a pose.
  if (remaining - step <= kArrive) {
    wk.pos = to;
    wk.current = wk.target;
    wk.rest = k.rest_min + (k.rest_max - k.rest_min) * wildlife_draw(rng);
    wk.clock = 0.0f;
    arrival_pose(wk, rng);
  }
}

// Cycles through four phases: hide counts down, rising brings out from 0 to 1 over 0.35 s, stay
// counts down while shown counts up, and then out sinks at 4 a second before a 4..14 s hide
// begins.
void move_peeker(WildlifePeeker& p, float dt, uint32_t& rng) {
  if (p.hide > 0.0f) {
    p.hide -= dt;
    if (p.hide <= 0.0f) {
      p.rising = 1;
      // The lean and the 2..6 s stay are drawn at the moment the squirrel starts rising.
      p.lean = 1.2f + 2.2f * wildlife_draw(rng);
      p.stay = 2.0f + 4.0f * wildlife_draw(rng);
      p.shown = 0.0f;
    }
  } else if (p.rising) {
    p.out += dt / 0.35f;
    if (p.out >= 1.0f) {
      p.out = 1.0f;
      p.rising = 0;
    }
  } else if (p.stay > 0.0f) {
    p.stay -= dt;
    p.shown += dt;
  } else {
    p.out = std::max(p.out - 4.0f * dt, 0.0f);
    if (p.out <= 0.0f) p.hide = 4.0f + 10.0f * wildlife_draw(rng);
  }
}

void flutter(WildlifeButterfly& f, float dt, uint32_t& rng, const FlightKind& k) {
  // The bob runs all the time, resting or gliding included.
  f.bob += k.bob_rate * dt;
  if (f.glide > 0.0f) {
    f.glide -= dt;
  } else {
    f.wing = std::fmod(f.wing + kTwoPi * k.beats * dt, kTwoPi);
    // A glide starts with a chance of 0.4 a second.
    if (wildlife_draw(rng) < 0.4f * dt) f.glide = 0.2f + (k.glide - 0.2f) * wildlife_draw(rng);
  }
  if (f.rest > 0.0f) {
    f.rest -= dt;
    if (f.rest <= 0.0f) {
      // 6 matches the most spots flier_spots ever gives a flier.
      f.target = next_spot(f.links[f.current], 6, f.current, rng);
      f.speed = k.speed_min + (k.speed_max - k.speed_min) * wildlife_draw(rng);
      if (f.target == f.current) {
        // A flier with no links takes the longer lone rest rather than the usual one.
        f.rest = k.lone_rest_min + (k.lone_rest_max - k.lone_rest_min) * wildlife_draw(rng);
      }
    }
    return;
  }
  const Vec3 d = vec3_sub(f.spots[f.target], f.pos);
  const float dist = len3(d);
  const float step = std::min(f.speed * dt, dist);
  if (dist > 0.001f) {
    f.pos = add_scaled(f.pos, d, step / dist);
    // The heading changes only while there is distance left, so a flier sitting on its spot keeps
    // the last one.
    f.heading = std::atan2(d.y, d.x) * kDeg;
  }
  if (dist - step <= kArrive) {
    f.pos = f.spots[f.target];
    f.current = f.target;
    f.rest = k.rest_min + (k.rest_max - k.rest_min) * wildlife_draw(rng);
  }
}

void move_drip(WildlifeDrip& d, float dt, uint32_t& rng) {
  if (d.wait > 0.0f) {
    d.wait -= dt;
    return;
  }
  d.fall += dt;
  const float h = std::max(d.top - d.floor, 0.0f);
  // One cycle is the hang time, plus the free-fall time sqrt(2h/g) for the drop height h, plus the
  // splash. Then the drop waits 0.5..3.5 s.
  if (d.fall >= d.hang + std::sqrt(2.0f * h / WILDLIFE_DRIP_GRAVITY) + WILDLIFE_SPLASH) {
    d.fall = 0.0f;
    d.wait = 0.5f + 3.0f * wildlife_draw(rng);
  }
}

void move_bird(const Wildlife& w, WildlifeBird& b, float dt, uint32_t& rng) {
  // A flock index out of range turns the bird at direction 1.
  const float direction = b.flock < w.flocks.size() ? w.flocks[b.flock].direction : 1.0f;
  b.angle = std::fmod(b.angle + dt * direction * b.turn_rate, kTwoPi);
  // A positive flap_timer counts down 0.8..2.5 s of flapping. A negative one counts up through
  // 1.5..4 s of gliding. The flap phase advances only while flapping.
  if (b.flap_timer > 0.0f) {
    b.flap_timer -= dt;
    if (b.flap_timer <= 0.0f) b.flap_timer = -(1.5f + 2.5f * wildlife_draw(rng));
    b.flap = std::fmod(b.flap + 7.0f * kPi * dt, kTwoPi);  // 3.5 beats a second
  } else {
    b.flap_timer += dt;
    if (b.flap_timer >= 0.0f) b.flap_timer = 0.8f + 1.7f * wildlife_draw(rng);
  }
}

}  // namespace

void wildlife_update(Wildlife& w, float dt) {
  // !(dt >= 0) is also true for NaN.
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
  dt = std::min(dt, kWildlifeLongestFrame);
  w.clock += dt;
  for (WildlifeFish& f : w.fish) {
    // A fish whose water index is out of range does not move.
    if (f.water < w.waters.size()) move_fish(w, f, dt);
  }
  for (WildlifeWalker& wk : w.walkers) move_walker(wk, dt, w.rng);
  for (WildlifePeeker& p : w.peekers) move_peeker(p, dt, w.rng);
  for (WildlifeButterfly& f : w.fliers) {
    flutter(f, dt, w.rng, f.species == CREATURE_BAT ? BAT_FLIGHT : BUTTERFLY_FLIGHT);
  }
  // By day, firefly positions and blink phases stay where they were.
  if (w.night) {
    for (WildlifeFirefly& f : w.fireflies) {
      flutter(f.flier, dt, w.rng, FIREFLY_FLIGHT);
      // A zero period would make the phase NaN for good; the glow reads it
      // on a cycle of at least 0.1 s as well.
      f.blink = std::fmod(f.blink + dt, std::max(f.period, 0.1f));
    }
  }
  for (WildlifeDrip& d : w.drips) move_drip(d, dt, w.rng);
  for (WildlifeBird& b : w.birds) move_bird(w, b, dt, w.rng);
}

}  // namespace qm
