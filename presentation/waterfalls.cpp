/*
 * Finds where each waterfall brush meets the ground, then derives splashes and their particles
 * from integer keys and the clock, with no state kept between calls. waterfall_feet_from_map runs
 * over a loaded map and returns a flat box under each tall, thin dev/waterfall brush.
 * waterfall_splash turns a foot, a slot and a time into one life of a splash whose key changes
 * from life to life. waterfall_splash_particle spreads that splash into droplets, foam or mist by
 * particle index.
 */
#include "presentation/waterfalls.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/draw_math.h"
#include "core/hash_mix.h"
#include "core/text.h"
#include "sim/brush.h"

namespace qm {

namespace {

// True when any face carries the dev/waterfall texture; a brush with no faces is never a
// waterfall.
bool waterfall_brush(const MapBrush& b) {
  for (const MapFace& f : b.faces) {
    if (f.texture == "dev/waterfall") return true;
  }
  return false;
}

// Goes through int64_t so that a negative count wraps modulo 2^32 instead of converting float to
// unsigned directly; magnitudes of 9e18 or more, and NaN, give 0 because the int64_t cast could
// not hold them.
uint32_t whole(float v) {
  // Clocks far beyond any match wrap like the counter would.
  return std::fabs(v) < 9e18f ? static_cast<uint32_t>(static_cast<int64_t>(v)) : 0u;
}

}  // namespace

std::vector<WaterfallFoot> waterfall_feet_from_map(const MapFile& map, std::vector<std::string>* warnings) {
  std::vector<WaterfallFoot> feet;
  for (const MapEntity& e : map.entities) {
    for (const MapBrush& b : e.brushes) {
      if (!waterfall_brush(b)) continue;
      Vec3 lo;
      Vec3 hi;
      // A false return means the planes enclose no volume; the brush then gets a warning naming
      // its entity's classname and is skipped.
      if (!windings_bounds(brush_windings(brush_planes(b)), &lo, &hi)) {
        warnings->push_back("a dev/waterfall brush in a " + one_line(e.value("classname")) + " has no volume");
        continue;
      }
      // A tall thin sheet; anything else is passed over.
      if (hi.z - lo.z >= 32.0f && std::min(hi.x - lo.x, hi.y - lo.y) <= 16.0f) {
        // The foot spans the brush's full horizontal extent at its bottom. For example, a brush 8
        // wide, 64 deep and 128 tall passes: its height is 128, which is at least 32, and its
        // thinnest side is 8, which is at most 16.
        feet.push_back(WaterfallFoot{Vec3{lo.x, lo.y, lo.z}, Vec3{hi.x, hi.y, lo.z}});
      }
    }
  }
  return feet;
}

WaterfallSplash waterfall_splash(const WaterfallFoot& foot, int foot_index, int slot, float seconds) {
  // The unsigned products wrap, so any foot index and slot give a key.
  const uint32_t k0 = static_cast<uint32_t>(foot_index) * 7919u + static_cast<uint32_t>(slot) * 104729u;
  WaterfallSplash s;
  s.life = 0.6f + 0.3f * hash_unit(k0);
  // l counts the lives elapsed, shifted by a per-slot phase so the slots of one foot restart at
  // different times. Example: phase 0.25, life 0.8 and seconds 2.0 give l = 2.75, lives = 2 and
  // age = 0.8 × 0.75 = 0.6.
  const float l = hash_unit(k0 + 1) + seconds / s.life;
  const float lives = std::floor(l);
  // Each life of the slot lands elsewhere.
  s.key = k0 ^ (whole(lives) * 0x9E3779B1u);
  s.age = std::clamp(s.life * (l - lives), 0.0f, s.life);
  // The splash lands on a key-hashed point of the foot's horizontal box, one unit above its floor.
  s.pos = Vec3{foot.min.x + hash_unit(s.key + 3) * (foot.max.x - foot.min.x),
               foot.min.y + hash_unit(s.key + 5) * (foot.max.y - foot.min.y), foot.min.z + 1.0f};
  return s;
}

SplashMote waterfall_splash_particle(const WaterfallSplash& splash, int index) {
  SplashMote m;
  // A zero life counts as finished, so left becomes 0 and every mote gets alpha 0.
  const float f = splash.life > 0.0f ? splash.age / splash.life : 1.0f;
  const float left = std::max(1.0f - f, 0.0f);
  const Vec3 p = splash.pos;
  const float age = splash.age;
  if (index < 8) {
    // A droplet thrown out that falls back under a pull of 800.
    const uint32_t k = splash.key + static_cast<uint32_t>(index) * 7919u;
    // Launch speed 90..220 minus 400·t², which is half of the 800 pull. Once the droplet is back
    // below the splash, an empty mote is returned. Example: a speed of 160 lands at t = 0.4 s.
    const float h = age * (90.0f + 130.0f * hash_unit(k + 2)) - 400.0f * age * age;
    if (h < 0.0f) return SplashMote{};
    const float a = hash_unit(k) * kTwoPi;
    const float out = (20.0f + 50.0f * hash_unit(k + 1)) * age;
    m.pos = Vec3{p.x + std::cos(a) * out, p.y + std::sin(a) * out, p.z + h};
    m.size = 1.2f + 1.8f * hash_unit(k + 3);
    m.color[0] = 0.62f;
    m.color[1] = 0.80f;
    m.color[2] = 0.95f;
    m.alpha = left * 0.85f;
  } else if (index <= 10) {
    // Foam spreading in a ring, a third of a turn apart.
    const int j = index - 8;
    const uint32_t k = splash.key + static_cast<uint32_t>(j);
    // The radius follows the square root of progress, so the ring spreads fast at first: 6 units
    // at the start, 40 at the end.
    const float r = std::sqrt(f) * 34.0f + 6.0f;
    const float a = (static_cast<float>(j) + hash_unit(k + 101)) * kTwoPi / 3.0f;
    m.pos = Vec3{p.x + r * std::cos(a), p.y + r * std::sin(a), p.z + 1.0f};
    m.size = 8.0f + 4.0f * hash_unit(k + 131);
    m.color[0] = 0.78f;
    m.color[1] = 0.89f;
    m.color[2] = 0.97f;
    m.alpha = left * 0.5f;
  } else {
    // Mist that rises and grows.
    const uint32_t k = splash.key + 31u * static_cast<uint32_t>(index);
    const float a = hash_unit(k - 130) * kTwoPi;
    m.pos = Vec3{p.x + 10.0f * std::cos(a), p.y + 10.0f * std::sin(a), p.z + 60.0f * age + 10.0f};
    // The mist grows with age, from 0.7 times its base size at the start.
    m.size = (age + 0.7f) * (14.0f + 8.0f * hash_unit(k - 129));
    m.color[0] = 0.86f;
    m.color[1] = 0.93f;
    m.color[2] = 0.98f;
    m.alpha = left * 0.22f;
  }
  return m;
}

}  // namespace qm
