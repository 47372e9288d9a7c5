/*
 * Turns the frame's particle sources into one list of quads for the smoke pass.
 * build_smoke_particles sizes the session's pool once, clears the vertex and order lists, and
 * fills a Frame with the eye, the camera axes and the frustum. The pool sources then run in a
 * fixed order, each taking slots through particle_at and recording the ones worth drawing in
 * smoke_order with a squared-distance key. After that list is sorted far first, rain and snow
 * write their quads straight into smoke_vertices, and the sorted pool particles are appended as
 * quads after them. Frame.slots is the state the pool sources share, so a source that spends the
 * pool leaves nothing for the sources after it.
 */
#include "session/frame_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/angles.h"
#include "core/draw_math.h"
#include "render/prop_cull.h"
#include "session/game_session.h"
#include "sim/item_world.h"

namespace qm {

namespace {

constexpr uint32_t GOLDEN = 0x9e3779b1u;
// A piece at or below this alpha is not put in the draw order, or is not added at all.
constexpr float ALPHA_FLOOR = 0.004f;
// Lives in seconds; burst_age frees a ring slot once its age reaches its life.
constexpr float SPLASH_LIFE = 1.2f;
constexpr float LEAF_LIFE = 2.4f;
// Only the nearest few sources within their reach in units are drawn, which keeps these sources'
// share of the pool bounded.
constexpr int WATERFALL_FEET_DRAWN = 4;
constexpr float WATERFALL_REACH = 3000.0f;
constexpr int FIRES_DRAWN = 24;
constexpr float FIRE_REACH = 3500.0f;
// The flames' clock wraps, so that late in a long session the flicker's
// sines are still taken of small arguments.
constexpr float FIRE_CLOCK_WRAP = 1000.0f;
// Fireflies whose stored distance is below this also get a dark body streak.
constexpr float FIREFLY_BODY_NEAR = 450.0f;

// Draw keys only order particles, so the square root is skipped.
float squared_distance(Vec3 a, Vec3 b) {
  const Vec3 d = vec3_sub(a, b);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}
// Zero stays zero.
Vec3 normalised(Vec3 a) {
  const float l = vec3_length(a);
  return l > 0.0f ? vec3_scale(a, 1.0f / l) : Vec3{};
}

// A float position as a seed: truncated, negative values giving 0.
uint32_t seed_of(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(x);
}

// One frame's builder: the pool's slot counter and what the sources share.
struct Frame {
  // slots is the index of the next free pool slot. After the pool sources have run, it is the
  // count stored in smoke_particles_used.
  GameSession& s;
  Vec3 eye;
  Vec3 forward;
  Vec3 right;
  Vec3 up;
  PropFrustum frustum;
  float time = 0.0f;  // ticks
  float seconds = 0.0f;
  float density = 1.0f;  // r_smoke_density
  uint32_t tick = 0;
  uint32_t slots = 0;
};

// Takes the next pool slot; null when the pool is spent (a neighbouring
// builder gave more than its cap).
SmokeParticle* particle_at(Frame& f) {
  if (f.slots >= f.s.smoke_particles.size()) return nullptr;
  SmokeParticle* p = &f.s.smoke_particles[f.slots];
  ++f.slots;
  *p = SmokeParticle{};
  return p;
}

// The index comes from the slot's place in the pool. A slot that never reaches draw gets no quad.
void draw(Frame& f, const SmokeParticle* p, float key) {
  f.s.smoke_order.push_back(SmokeOrder{key, static_cast<uint32_t>(p - f.s.smoke_particles.data())});
}

// A plain sprite or streak, added and drawn with the plain key.
void add_plain(Frame& f, Vec3 position, float size, const float rgb[3], float alpha, float param, Vec3 axis) {
  // rotation stays 0, so a camera-facing sprite here is never turned in its plane.
  SmokeParticle* p = particle_at(f);
  if (!p) return;
  p->position = position;
  p->size = size;
  p->r = rgb[0];
  p->g = rgb[1];
  p->b = rgb[2];
  p->alpha = alpha;
  p->param = param;
  p->kind = SPRITE_PLAIN;
  p->axis = axis;
  draw(f, p, squared_distance(position, f.eye));
}

// A fire's particle, always drawn; the glow's key bias sorts it behind its
// fire.
void add_fire_particle(Frame& f, Vec3 position, float size, const float rgb[3], float alpha, Vec3 axis, float kind,
                       float param, float key_bias) {
  SmokeParticle* p = particle_at(f);
  if (!p) return;
  p->position = position;
  p->size = size;
  p->r = rgb[0];
  p->g = rgb[1];
  p->b = rgb[2];
  p->alpha = alpha;
  p->param = param;
  p->kind = kind;
  p->axis = axis;
  // The bias is added to the distance before squaring: at 100 units a bias of 20 gives a key of
  // 14400 instead of 10000, and a larger key is drawn earlier.
  const float d = vec3_distance(position, f.eye) + key_bias;
  draw(f, p, d * d);
}

// A spark streaks along its motion: its level drift and its rise, which the
// fire gives as the streak's length; half of that either side of it.
Vec3 mote_axis(const FireMote& m) {
  // Example: drift (3, 4) and streak 12 give the direction (3, 4, 12)/13 scaled to 6, about (1.38,
  // 1.85, 5.54). The quad then spans 12 units along the motion.
  if (m.streak <= 0.0f) return Vec3{};
  return vec3_scale(normalised(Vec3{m.drift[0], m.drift[1], m.streak}), 0.5f * m.streak);
}

void add_mote(Frame& f, const FireMote& m, float kind, float param, float key_bias) {
  add_fire_particle(f, m.pos, m.size, m.color, m.alpha, mote_axis(m), kind, param, key_bias);
}

void smoke_clouds(Frame& f) {
  GameSession& s = f.s;
  const ItemWorld& items = s.server.items;
  float clear = 1.0f;
  // Only the trolls' view is thinned, and only when the cvar holds a number: a value of 0.7 leaves
  // 30 percent of the alpha.
  if (s.server.player_team == TEAM_TROLLS && s.mp_smoke_troll_clear && s.mp_smoke_troll_clear->has_number) {
    clear = 1.0f - std::clamp(s.mp_smoke_troll_clear->value, 0.0f, 1.0f);
  }
  // q scales the puff count and puff_alpha raises each puff's opacity to match.
  const float q = std::clamp(f.density, 0.5f, 1.0f);
  const float alpha_of_puff = puff_alpha(q);
  // The count is capped by the list's size, so a stale cloud_count never reads past clouds.
  const uint32_t count = std::min<uint32_t>(items.cloud_count, static_cast<uint32_t>(items.clouds.size()));
  int drawn = 0;
  // Clouds are taken in list order, not by distance; once 24 live clouds are found, the later ones
  // are skipped.
  for (uint32_t i = 0; i < count && drawn < SMOKE_CLOUDS_DRAWN; ++i) {
    const SmokeCloud& cloud = items.clouds[i];
    const Vec3 c = cloud.centre;
    // The density at the centre decides whether the cloud shows at all, and it scales every puff's
    // alpha.
    const float density = item_world_cloud_at(cloud, c, f.tick);
    if (density <= 0.0f) continue;
    ++drawn;
    const float radius = cloud.radius;
    // A cloud with no spread time uses a span of 1 tick, which avoids a division by zero and makes
    // it full-grown after a tick.
    const float spread = cloud.spread_end_tick > cloud.start_tick
                             ? static_cast<float>(cloud.spread_end_tick - cloud.start_tick)
                             : 1.0f;
    // The ticks are widened to signed 64 bits so a start after the frame's tick gives a negative
    // count instead of wrapping.
    const float since = static_cast<float>(static_cast<int64_t>(f.tick) - static_cast<int64_t>(cloud.start_tick));
    const float grown = std::min(since / spread, 1.0f);
    // The seed depends only on the cloud's start tick and centre, so its puffs are the same from
    // frame to frame.
    const uint32_t seed = cloud.start_tick * GOLDEN ^ seed_of(c.x * 7.0f);
    const float share = radius / 160.0f;
    // Example: a 160-unit cloud at q 1 gets 48 puffs, at q 0.5 it gets 24, and a 320-unit cloud at
    // q 1 would get 192 but is capped at 160.
    const int puffs = std::clamp(static_cast<int>(std::lround(q * share * share * 48.0f)), 8, 160);
    const float rc = std::min(radius, 160.0f);
    for (int k = 0; k < puffs; ++k) {
      const uint32_t h = seed + static_cast<uint32_t>(k) * 7919u;
      // Each puff has its own phase and a period of 5 to 9 seconds. With phase 0.3 and period 5,
      // at 12 s x is 2.7: life 2, and the puff is 70 percent through its life.
      const float x = unit_hash(h + 1) + f.seconds / (5.0f + 4.0f * unit_hash(h));
      const float life = std::floor(x);
      const float fr = x - life;
      // Mixing the life count into the hash moves each rebirth of a puff to a new place.
      const uint32_t hg = h + seed_of(life) * 104729u;
      const float a = kTwoPi * unit_hash(hg + 2);
      // The square root spreads puffs evenly over the disc's area. The disc grows from 0.35 to
      // 0.85 of the radius as the cloud spreads.
      const float rr = std::sqrt(unit_hash(hg + 3)) * radius * (0.35f + 0.5f * grown);
      const float b = kTwoPi * unit_hash(hg + 5);
      const float height = (0.1f + 0.75f * unit_hash(hg + 4)) * radius * 0.8f *
                           (1.0f - 0.55f * rr / std::max(radius, 1.0f)) * (0.5f + 0.5f * grown);
      // Over one life a puff drifts 14 units sideways, in its own direction b, and 18 units up.
      const Vec3 position{c.x + rr * std::cos(a) + 14.0f * fr * std::cos(b),
                          c.y + rr * std::sin(a) + 14.0f * fr * std::sin(b), c.z + height + 18.0f * fr};
      const float size = (0.8f + 0.4f * fr) * rc * (0.26f + 0.2f * unit_hash(hg + 6)) * (0.6f + 0.4f * grown);
      float grey = 0.6f + 0.3f * unit_hash(hg + 9);
      // About one puff in five is darker.
      if (unit_hash(hg + 10) < 0.2f) grey *= 0.55f;
      const float tint = (unit_hash(hg + 11) - 0.5f) * 0.05f;
      // A puff fades in over the first 20 percent of its life and out over the last 30 percent.
      const float fade_in = std::clamp(fr / 0.2f, 0.0f, 1.0f);
      const float fade_out = std::clamp((1.0f - fr) / 0.3f, 0.0f, 1.0f);
      const float distance = vec3_distance(position, f.eye);
      // This fades a puff as the eye enters it: with size 50, alpha is 0 at 30 units or nearer and
      // full from 80 units.
      const float near = size > 0.0f ? std::clamp((distance - 0.6f * size) / size, 0.0f, 1.0f) : 1.0f;
      // Where a newer cloud is thick this one gives way, so overlapping
      // clouds don't stack.
      float newer = 0.0f;
      for (uint32_t j = 0; j < count; ++j) {
        const SmokeCloud& other = items.clouds[j];
        // A cloud counts as newer if it starts on a later tick, or on the same tick with a later
        // index, so of any two clouds only one gives way.
        if (j == i || other.start_tick < cloud.start_tick || (other.start_tick == cloud.start_tick && j < i)) continue;
        newer = std::max(newer, item_world_cloud_at(other, position, f.tick));
        if (newer >= 1.0f) break;  // wholly given way
      }
      // A spent pool ends the whole function, so no later cloud gets puffs either.
      SmokeParticle* p = particle_at(f);
      if (!p) return;
      p->position = position;
      p->size = size;
      p->rotation = kTwoPi * unit_hash(hg + 7) + 0.5f * f.seconds * (unit_hash(hg + 8) - 0.5f);
      p->r = grey + tint;
      p->g = grey;
      p->b = grey - tint;
      p->alpha = alpha_of_puff * density * fade_in * fade_out * clear * (1.0f - newer) * near;
      p->param = 10.0f * unit_hash(hg + 12);
      p->kind = SPRITE_SMOKE;
      if (p->alpha > ALPHA_FLOOR) draw(f, p, distance * distance);
    }
  }
}

// Age in seconds of a ring slot this frame, or a negative value when the
// slot is empty, lies ahead of the frame, or has just ended (and is freed).
float burst_age(const Frame& f, ParticleBurst& slot, float life) {
  // age is in seconds: the time in ticks times 0.01.
  if (slot.strength <= 0.0f) return -1.0f;
  const float age = (f.time - static_cast<float>(slot.tick)) * 0.01f;
  if (age < 0.0f) return -1.0f;
  // Example: a slot from tick 1000 is 0.9 s old at time 1090. At 1120 it reaches the splash's 1.2
  // s, and its strength is zeroed so later frames skip it.
  if (age >= life) {
    slot.strength = 0.0f;
    return -1.0f;
  }
  return age;
}

void water_splashes(Frame& f) {
  static constexpr float DROP[3] = {0.62f, 0.8f, 0.95f};
  static constexpr float RING[3] = {0.78f, 0.89f, 0.97f};
  static constexpr float MIST[3] = {0.86f, 0.93f, 0.98f};
  for (ParticleBurst& slot : f.s.water_splashes) {
    const float age = burst_age(f, slot, SPLASH_LIFE);
    if (age < 0.0f) continue;
    const float st = slot.strength;
    const float share = age / SPLASH_LIFE;
    const Vec3 at = slot.position;
    const uint32_t seed = slot.tick * GOLDEN ^ seed_of(at.x * 13.0f) ^ seed_of(at.y * 7.0f);
    const float drop_alpha = 0.9f * (1.0f - share);
    for (uint32_t i = 0; i < 36; ++i) {
      const uint32_t h = seed + i * 7919u;
      // A drop rises and falls back: with strength 1 and an upward speed of 140, the rise returns
      // to zero at 0.35 s, and the drop is hidden from then on.
      const float rise = age * st * (140.0f + 220.0f * unit_hash(h + 2)) - 400.0f * age * age;
      if (rise < 0.0f || drop_alpha <= ALPHA_FLOOR) continue;
      const float angle = kTwoPi * unit_hash(h);
      const float reach = st * (30.0f + 110.0f * unit_hash(h + 1)) * age;
      add_plain(f, Vec3{at.x + std::cos(angle) * reach, at.y + std::sin(angle) * reach, at.z + rise},
                (0.8f + 0.3f * st) * (1.2f + 2.2f * unit_hash(h + 3)), DROP, drop_alpha, 0.0f, Vec3{});
    }
    const float ring_alpha = 0.55f * (1.0f - share);
    if (ring_alpha > ALPHA_FLOOR) {
      // The square root makes the ring spread fast at first and then slow down.
      const float ring = st * (10.0f + 70.0f * std::sqrt(share));
      for (uint32_t i = 0; i < 14; ++i) {
        // Each of the 14 points is jittered only inside its own fourteenth of the circle, so the
        // ring has no gaps.
        const float angle = (unit_hash(seed + 101 + i) + static_cast<float>(i)) * kTwoPi / 14.0f;
        add_plain(f, Vec3{at.x + std::cos(angle) * ring, at.y + std::sin(angle) * ring, at.z + 1.0f}, 7.0f * st, RING,
                  ring_alpha, 0.0f, Vec3{});
      }
    }
    // The mist is gone after 0.72 s, before the splash's life ends.
    const float mist = 0.3f * std::max(1.0f - age / 0.72f, 0.0f);
    if (mist > ALPHA_FLOOR) {
      for (uint32_t j = 0; j < 6; ++j) {
        const uint32_t h = seed + 211 + 31 * j;
        const float angle = kTwoPi * unit_hash(h);
        add_plain(f,
                  Vec3{at.x + 14.0f * st * std::cos(angle), at.y + 14.0f * st * std::sin(angle),
                       at.z + st * (12.0f + 40.0f * age)},
                  (age + 0.6f) * st * (10.0f + 8.0f * unit_hash(h + 1)), MIST, mist, 0.0f, Vec3{});
      }
    }
  }
}

void leaf_bursts(Frame& f) {
  for (ParticleBurst& slot : f.s.leaf_bursts) {
    const float age = burst_age(f, slot, LEAF_LIFE);
    if (age < 0.0f) continue;
    const Vec3 at = slot.position;
    const uint32_t seed = slot.tick * GOLDEN ^ seed_of(at.x * 13.0f);
    // A burst's key adds its y to the seed, so bursts at the same tick and x still differ.
    const uint32_t key = seed ^ seed_of(at.y * 7.0f);
    for (int i = 0; i < LEAVES_PER_BURST; ++i) {
      const FallingLeaf leaf = leaf_at(key, i, age, slot.strength);
      if (leaf.alpha <= ALPHA_FLOOR) continue;
      // A nonzero edge is passed as the axis, so such a leaf is drawn as a streak instead of a
      // camera-facing sprite.
      add_plain(f, vec3_add(at, leaf.offset), leaf.width, leaf.color, leaf.alpha, 0.0f, leaf.edge);
    }
  }
}

// The nearest `most` of a list by distance, at most `reach` away, into
// kept[] (list indices) in keeping order: a nearer one replaces the kept one
// farthest away (the later one on a tie); an equal one replaces nothing.
template <typename Wanted, typename Distance>
int keep_nearest(size_t count, int most, float reach, Wanted wanted, Distance distance, int* kept, float* kept_distance) {
  int n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!wanted(i)) continue;
    const float d = distance(i);
    // Written as a negated test so a NaN distance is rejected as well.
    if (!(d <= reach)) continue;
    if (n < most) {
      kept[n] = static_cast<int>(i);
      kept_distance[n] = d;
      ++n;
      continue;
    }
    // Kept entries are not sorted, so the entry to replace is found anew for each candidate.
    int worst = 0;
    for (int k = 1; k < n; ++k) {
      if (kept_distance[k] > kept_distance[worst] ||
          (kept_distance[k] == kept_distance[worst] && kept[k] > kept[worst])) {
        worst = k;
      }
    }
    // The test is strict, so a candidate no nearer than the worst kept one is dropped.
    if (d < kept_distance[worst]) {
      kept[worst] = static_cast<int>(i);
      kept_distance[worst] = d;
    }
  }
  return n;
}

void waterfall_splashes(Frame& f) {
  const std::vector<WaterfallFoot>& feet = f.s.waterfall_feet;
  int kept[WATERFALL_FEET_DRAWN];
  float kept_distance[WATERFALL_FEET_DRAWN];
  const int n = keep_nearest(
      feet.size(), WATERFALL_FEET_DRAWN, WATERFALL_REACH, [](size_t) { return true; },
      [&](size_t i) {
        // A foot is measured from the middle of its box. There is no frustum test, only the reach.
        const Vec3 centre = vec3_scale(vec3_add(feet[i].min, feet[i].max), 0.5f);
        return vec3_distance(centre, f.eye);
      },
      kept, kept_distance);
  for (int k = 0; k < n; ++k) {
    const WaterfallFoot& foot = feet[static_cast<size_t>(kept[k])];
    for (int slot = 0; slot < WATERFALL_SPLASHES; ++slot) {
      const WaterfallSplash splash = waterfall_splash(foot, kept[k], slot, f.seconds);
      for (int i = 0; i < WATERFALL_SPLASH_PARTICLES; ++i) {
        const SplashMote m = waterfall_splash_particle(splash, i);
        if (m.alpha <= ALPHA_FLOOR) continue;
        add_plain(f, m.pos, m.size, m.color, m.alpha, 0.0f, Vec3{});
      }
    }
  }
}

void fires(Frame& f, bool night) {
  const std::vector<Fire>& list = f.s.fires;
  const uint8_t weather = f.s.server.world.solid.weathers;
  // Only the nearest fires in sight: the pool has room for this many and
  // no more, whatever the map lights.
  int kept[FIRES_DRAWN];
  float kept_distance[FIRES_DRAWN];
  const int n = keep_nearest(
      list.size(), FIRES_DRAWN, FIRE_REACH,
      [&](size_t i) {
        const Fire& fire = list[i];
        const Vec3 middle{fire.origin.x, fire.origin.y, fire.origin.z + fire.size};
        // The sight test uses a sphere around a point one fire size above the origin, with a
        // radius of twice the size.
        return fire_burns(fire, weather, night) && prop_frustum_sees(f.frustum, middle, 2.0f * fire.size);
      },
      [&](size_t i) { return vec3_distance(list[i].origin, f.eye); }, kept, kept_distance);
  const float clock = std::fmod(f.seconds, FIRE_CLOCK_WRAP);
  for (int k = 0; k < n; ++k) {
    const int index = kept[k];
    const Fire& fire = list[static_cast<size_t>(index)];
    // The glow goes first, with a key bias of the fire's size.
    add_mote(f, fire_glow(fire, index, clock), SPRITE_PLAIN, 1.0f, fire.size);
    // One array holds the smoke and then the sparks. The smoke is drawn before fire_sparks writes
    // over it.
    FireMote motes[FIRE_MAX_SPARKS];
    const int smoke = std::min(fire_smoke(fire, index, clock, motes), FIRE_MAX_SMOKE);
    for (int j = 0; j < smoke; ++j) {
      // Each smoke mote gets a different param, stepping by 3.7 from 1.3.
      if (motes[j].alpha > ALPHA_FLOOR) add_mote(f, motes[j], SPRITE_SMOKE, 1.3f + 3.7f * static_cast<float>(j), 0.0f);
    }
    FlameTongue tongues[FIRE_MAX_TONGUES];
    const int tongue_count = std::min(fire_tongues(fire, index, clock, tongues), FIRE_MAX_TONGUES);
    for (int j = 0; j < tongue_count; ++j) {
      static constexpr float WHITE[3] = {1.0f, 1.0f, 1.0f};
      const FlameTongue& t = tongues[j];
      // The quad is centred halfway along the tongue, with half its length as the axis, so it
      // spans from the base to the tip.
      const Vec3 half = vec3_scale(t.axis, 0.5f);
      add_fire_particle(f, vec3_add(t.base, half), t.half_width, WHITE, t.brightness, half, SPRITE_FLAME, t.phase, 0.0f);
    }
    const int sparks = std::min(fire_sparks(fire, index, clock, motes), FIRE_MAX_SPARKS);
    for (int j = 0; j < sparks; ++j) {
      if (motes[j].alpha > ALPHA_FLOOR) add_mote(f, motes[j], SPRITE_PLAIN, 1.0f, 0.0f);
    }
  }
}

void fireflies(Frame& f) {
  static constexpr float BODY[3] = {0.1f, 0.08f, 0.05f};
  static constexpr float HALO[3] = {0.72f, 1.0f, 0.32f};
  // The count is clamped to 0..FIREFLY_MOTES_MAX so a bad count never indexes outside
  // firefly_motes.
  const int count = std::clamp(f.s.firefly_count, 0, FIREFLY_MOTES_MAX);
  for (int i = 0; i < count; ++i) {
    const FireflyMote& m = f.s.firefly_motes[static_cast<size_t>(i)];
    if (!prop_frustum_sees(f.frustum, m.pos, 7.0f)) continue;
    const float glow = std::clamp(m.glow, 0.0f, 1.0f);
    // The halo grows from 2.75 to 5 units and its alpha from 0 to 0.32 as the glow rises from 0 to
    // 1.
    add_plain(f, m.pos, 5.0f * (0.55f + 0.45f * glow), HALO, 0.32f * glow, 1.0f, Vec3{});
    const float core[3] = {0.85f + 0.15f * glow, 1.0f, 0.45f + 0.35f * glow};
    add_plain(f, m.pos, 0.55f, core, 0.35f + 0.65f * glow, 1.0f, Vec3{});
    if (m.distance < FIREFLY_BODY_NEAR) {
      // heading is in degrees. The body sits 0.9 units along it, as a streak 1.6 units long.
      const float heading = m.heading * (kTwoPi / 360.0f);
      const float c = std::cos(heading);
      const float sn = std::sin(heading);
      add_plain(f, Vec3{m.pos.x + 0.9f * c, m.pos.y + 0.9f * sn, m.pos.z}, 0.45f, BODY, 0.9f, 0.0f,
                Vec3{0.8f * c, 0.8f * sn, 0.0f});
    }
  }
}

void air_wisps(Frame& f) {
  GameSession& s = f.s;
  const std::vector<AirCurrent>& currents = s.server.world.solid.air_currents;
  if (currents.empty()) return;
  AirWispVars vars;
  // Each of the four cvars falls back to the default given here.
  vars.density = cvar_number_or(s.air_current_cvars[0], 1.0f);
  vars.flow = cvar_number_or(s.air_current_cvars[1], 105.0f);
  vars.spin = cvar_number_or(s.air_current_cvars[2], 0.055f);
  vars.brightness = cvar_number_or(s.air_current_cvars[3], 1.0f);
  // The builder's count is capped to the list's size before it is read.
  const uint32_t n = std::min<uint32_t>(
      air_wisps_build(currents, s.server.world.solid.weathers, vars, f.eye, f.forward, f.seconds, s.air_wisps, &f.frustum),
      static_cast<uint32_t>(s.air_wisps.size()));
  for (uint32_t i = 0; i < n; ++i) {
    const AirWisp& w = s.air_wisps[i];
    const float grey[3] = {w.shade, w.shade, w.shade};
    add_plain(f, w.pos, w.width, grey, w.alpha, 1.0f, w.streak);
  }
}

void quad(std::vector<SmokeVertex>& out, Vec3 p, Vec3 a, Vec3 b, float param, const float rgb[3], float alpha,
          float kind) {
  // Six vertices per quad, two triangles. a and b are half-extents: the corner (1, -1) lands at p
  // + a - b.
  for (const std::array<float, 2>& c : CORNERS) {
    SmokeVertex v;
    v.x = p.x + a.x * c[0] + b.x * c[1];
    v.y = p.y + a.y * c[0] + b.y * c[1];
    v.z = p.z + a.z * c[0] + b.z * c[1];
    v.u = c[0];
    v.v = c[1];
    v.param = param;
    v.r = rgb[0];
    v.g = rgb[1];
    v.b = rgb[2];
    v.alpha = alpha;
    v.kind = kind;
    out.push_back(v);
  }
}

// Rain falls in wind weather and snow in winter; a mask of every weather (0
// or 255) is no particular weather and shows neither.
bool weather_has(uint8_t mask, uint8_t bit) { return mask != 0 && mask != 0xFF && (mask & bit) != 0; }

void rain(Frame& f) {
  static constexpr float SPLASH[3] = {0.82f, 0.88f, 0.95f};
  static constexpr float STREAK[3] = {0.72f, 0.78f, 0.86f};
  GameSession& s = f.s;
  if (!weather_has(s.server.world.solid.weathers, 2) || s.rain_pieces.empty()) return;
  // The thirteen defaults, each replaced through cvar_number_or by its rain cvar, are copied in
  // order into RainVars.
  float fields[13] = {1, 5000, 900, 700, 400, 1100, 0.2f, 35, 40, 0.6f, 0.5f, 500, 0.08f};
  for (size_t i = 0; i < 13; ++i) fields[i] = cvar_number_or(s.rain_cvars[i], fields[i]);
  RainVars vars;
  std::memcpy(&vars, fields, sizeof vars);
  // The room is capped by both the list's size and RAIN_PIECES_MAX.
  const uint32_t room = static_cast<uint32_t>(std::min<size_t>(s.rain_pieces.size(), RAIN_PIECES_MAX));
  const uint32_t n = std::min(rain_build(s.rain_cover, vars, f.eye, f.seconds, s.rain_pieces.data(), room), room);
  // Rain pieces skip the pool and the sort: their quads go straight into smoke_vertices, ahead of
  // every pool quad.
  for (uint32_t i = 0; i < n; ++i) {
    const RainPiece& piece = s.rain_pieces[i];
    if (!prop_frustum_sees(f.frustum, piece.centre, piece.width + vec3_length(piece.half) + 1.0f)) continue;
    if (piece.splash) {
      quad(s.smoke_vertices, piece.centre, vec3_scale(f.right, piece.width), vec3_scale(f.up, piece.width), 0.0f, SPLASH,
           piece.alpha, SPRITE_PLAIN);
    } else {
      // The width is laid across both the streak and the line of sight, so a streak shows its
      // width from any side.
      const Vec3 side = vec3_scale(normalised(vec3_cross(piece.half, vec3_sub(f.eye, piece.centre))), piece.width);
      quad(s.smoke_vertices, piece.centre, piece.half, side, 0.0f, STREAK, piece.alpha, SPRITE_PLAIN);
    }
  }
}

void snow(Frame& f) {
  static constexpr float SETTLING[3] = {0.97f, 0.98f, 0.99f};
  static constexpr float FALLING[3] = {0.94f, 0.96f, 0.99f};
  GameSession& s = f.s;
  // Snow works like rain, with the winter bit 4 and its own defaults and cvars. It shares the
  // rain_cover and RAIN_PIECES_MAX.
  if (!weather_has(s.server.world.solid.weathers, 4) || s.snow_pieces.empty()) return;
  float fields[13] = {1, 4000, 900, 700, 400, 220, 40, 25, 28, 2.4f, 0.8f, 500, 0.45f};
  for (size_t i = 0; i < 13; ++i) fields[i] = cvar_number_or(s.snow_cvars[i], fields[i]);
  SnowVars vars;
  std::memcpy(&vars, fields, sizeof vars);
  const uint32_t room = static_cast<uint32_t>(std::min<size_t>(s.snow_pieces.size(), RAIN_PIECES_MAX));
  const uint32_t n = std::min(snow_build(s.rain_cover, vars, f.eye, f.seconds, s.snow_pieces.data(), room), room);
  for (uint32_t i = 0; i < n; ++i) {
    const SnowPiece& piece = s.snow_pieces[i];
    if (!prop_frustum_sees(f.frustum, piece.pos, piece.size + 1.0f)) continue;
    quad(s.smoke_vertices, piece.pos, vec3_scale(f.right, piece.size), vec3_scale(f.up, piece.size), 0.0f,
         piece.settle ? SETTLING : FALLING, piece.alpha, SPRITE_PLAIN);
  }
}

}  // namespace

float unit_hash(uint32_t n) {
  // The hash's low 24 bits divided by 2^24 are exact in a float. The highest value is
  // 16777215/16777216, so the result never reaches 1.
  n ^= n >> 16;
  n *= 0x7feb352du;
  n ^= n >> 15;
  n *= 0x846ca68bu;
  n ^= n >> 16;
  return static_cast<float>(n & 0xFFFFFFu) / 16777216.0f;
}

float puff_alpha(float density) {
  const float q = std::clamp(density, 0.5f, 1.0f);
  // Example: q 1 gives 0.42, and q 0.5 gives 1 - 0.58², which is 0.6636, the opacity of two 0.42
  // puffs stacked. So half the puffs hide as much.
  return 1.0f - std::pow(1.0f - 0.42f, 1.0f / q);
}

void build_smoke_particles(GameSession& s, const CameraView& view, float time, float density) {
  // The pool and lists are sized only on the first call, so later frames keep their storage.
  if (s.smoke_particles.empty()) {
    s.smoke_particles.resize(SMOKE_POOL_SIZE);
    s.smoke_vertices.reserve(SMOKE_VERTEX_RESERVE);
    s.smoke_order.reserve(SMOKE_POOL_SIZE);
    s.air_wisps.resize(AIR_WISPS_MAX);
  }
  s.smoke_vertices.clear();
  s.smoke_order.clear();

  // time is in ticks: seconds is time times 0.01, and tick is time truncated.
  Frame f{s, view.eye, {}, {}, {}, {}, time, time * 0.01f, density, seed_of(time), 0};
  angle_vectors(ViewAngles{view.pitch, view.yaw}, &f.forward, &f.right, &f.up);
  WorldVertexUniforms vertex;
  WorldFragmentUniforms fragment;
  world_uniforms(view, &vertex, &fragment);
  // The frustum comes from the view-projection matrix the world draw uses, so culling matches the
  // drawn view.
  f.frustum = prop_frustum(vertex.view_projection.m);

  // The order matters, because a source that finds the pool spent adds nothing.
  smoke_clouds(f);
  water_splashes(f);
  leaf_bursts(f);
  waterfall_splashes(f);
  fires(f, view.night);
  fireflies(f);
  air_wisps(f);
  // Largest key first: far particles are drawn before near ones, so near ones blend over them.
  std::sort(s.smoke_order.begin(), s.smoke_order.end(),
            [](const SmokeOrder& a, const SmokeOrder& b) { return a.key > b.key; });

  // This counts every slot taken, including slots that were never put in the draw order.
  s.smoke_particles_used = f.slots;

  // Run after the sort, rain and snow quads come before the pool's quads in smoke_vertices.
  rain(f);
  snow(f);
  for (const SmokeOrder& o : s.smoke_order) {
    const SmokeParticle& p = s.smoke_particles[o.index];
    Vec3 a;
    Vec3 b;
    // A zero axis gives a camera-facing quad: right and up turned by the rotation, each scaled to
    // the size.
    if (p.axis.x == 0.0f && p.axis.y == 0.0f && p.axis.z == 0.0f) {
      const float c = std::cos(p.rotation);
      const float sn = std::sin(p.rotation);
      a = vec3_scale(vec3_add(vec3_scale(f.right, c), vec3_scale(f.up, sn)), p.size);
      b = vec3_scale(vec3_sub(vec3_scale(f.up, c), vec3_scale(f.right, sn)), p.size);
    } else {
      // A streak keeps its axis as one half-extent. The other is the size laid across the axis and
      // the line of sight.
      a = p.axis;
      b = vec3_scale(normalised(vec3_cross(p.axis, vec3_sub(f.eye, p.position))), p.size);
    }
    const float rgb[3] = {p.r, p.g, p.b};
    quad(s.smoke_vertices, p.position, a, b, p.param, rgb, p.alpha, p.kind);
  }
}

}  // namespace qm
