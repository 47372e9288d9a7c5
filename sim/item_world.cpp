#include "sim/item_world.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qm {

namespace {

constexpr uint32_t MASK_SOLID = 1;
constexpr Vec3 BOMB_HALF{2.0f, 2.0f, 2.0f};

// 1 - 0.6 as single precision computes it, one ulp under the float nearest
// 0.4: the density ramp must meet 0 at the radius with the same bits everywhere.
constexpr float CORE_RAMP = std::bit_cast<float>(0x3ECCCCCCu);
static_assert(CORE_RAMP == 1.0f - 0.6f);

// Adding a span to a tick saturates rather than wraps, so a tick plus any
// span is never before the tick.
uint32_t tick_plus(uint32_t tick, uint32_t span) {
  return span > std::numeric_limits<uint32_t>::max() - tick ? std::numeric_limits<uint32_t>::max() : tick + span;
}

// The full-array rule: a full array loses slot 0 to the copy of slot 191 and
// the newcomer takes the last slot.
template <typename T>
T& take_slot(std::array<T, ITEM_WORLD_CAPACITY>& entries, uint32_t& count) {
  if (count >= ITEM_WORLD_CAPACITY) {
    count = ITEM_WORLD_CAPACITY;
    entries[0] = entries[ITEM_WORLD_CAPACITY - 1];
    entries[ITEM_WORLD_CAPACITY - 1] = T{};
    return entries[ITEM_WORLD_CAPACITY - 1];
  }
  T& slot = entries[count];
  slot = T{};
  ++count;
  return slot;
}

template <typename T>
void remove_slot(std::array<T, ITEM_WORLD_CAPACITY>& entries, uint32_t& count, uint32_t i) {
  entries[i] = entries[count - 1];
  --count;
}

// Drops every entry whose end_tick has come; removal refills the slot, so
// the same slot is looked at again.
template <typename T>
void drop_ended(std::array<T, ITEM_WORLD_CAPACITY>& entries, uint32_t& count, uint32_t tick) {
  count = std::min(count, ITEM_WORLD_CAPACITY);
  uint32_t i = 0;
  while (i < count) {
    if (entries[i].end_tick <= tick) {
      remove_slot(entries, count, i);
    } else {
      ++i;
    }
  }
}

void make_cloud(ItemWorld& w, Vec3 centre, const ItemVars& vars, uint32_t tick) {
  SmokeCloud& c = take_slot(w.clouds, w.cloud_count);
  const uint32_t life = std::max(item_world_ticks(vars.smoke_time), 1u);
  const uint32_t spread = item_world_ticks(vars.smoke_spread);
  const uint32_t fade = item_world_ticks(vars.smoke_fade);
  c.centre = centre;
  c.radius = vars.smoke_radius;
  c.start_tick = tick;
  c.end_tick = tick_plus(tick, life);
  c.spread_end_tick = std::min(tick_plus(tick, spread), c.end_tick);
  c.fade_start_tick = std::max(c.spread_end_tick, c.end_tick - std::min(life, fade));
}

// Reflects v off the plane normal n and keeps the share b of it.
Vec3 bounce(Vec3 v, Vec3 n, float b) {
  const float k = 2.0f * ((n.x * v.x + n.y * v.y) + n.z * v.z);
  return Vec3{b * (v.x - n.x * k), b * (v.y - n.y * k), b * (v.z - n.z * k)};
}

// A bounce off something floor-like slower than `rest` ends the flight.
bool comes_to_rest(SmokeBomb& bomb, Vec3 n, float rest) {
  const Vec3 v = bomb.velocity;
  if (n.z > 0.7f && std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z) < rest) {
    bomb.velocity = Vec3{};
    bomb.at_rest = 1;
    return true;
  }
  return false;
}

void settle(SmokeBomb& bomb) {
  bomb.velocity = Vec3{};
  bomb.at_rest = 1;
}

// One tick of flight: at most two sweeps, the second bounce's leftover
// movement is dropped.
void fly_bomb(SmokeBomb& bomb, const CollisionWorld& world, float gdt, float rest, float b) {
  Vec3& v = bomb.velocity;
  Vec3& p = bomb.origin;
  v.z = v.z - gdt;
  const Vec3 d{v.x * 0.01f, v.y * 0.01f, v.z * 0.01f};
  if (!(d.z * d.z + (d.x * d.x + d.y * d.y) > 0.0f)) return;

  const TraceResult tr = trace_box(world, p, Vec3{p.x + d.x, p.y + d.y, p.z + d.z}, BOMB_HALF, MASK_SOLID);
  if (tr.startsolid) return settle(bomb);
  p = tr.endpos;
  if (tr.fraction >= 1.0f) return;
  const Vec3 n = tr.normal;
  v = bounce(v, n, b);
  if (comes_to_rest(bomb, n, rest)) return;

  const float left = 1.0f - tr.fraction;
  const Vec3 m = bounce(Vec3{d.x * left, d.y * left, d.z * left}, n, b);
  if (!((m.x * m.x + m.y * m.y) + m.z * m.z > 0.0f)) return;

  const TraceResult tr2 = trace_box(world, p, Vec3{p.x + m.x, p.y + m.y, p.z + m.z}, BOMB_HALF, MASK_SOLID);
  if (tr2.startsolid) return settle(bomb);
  p = tr2.endpos;
  if (tr2.fraction >= 1.0f) return;
  v = bounce(v, tr2.normal, b);
  comes_to_rest(bomb, tr2.normal, rest);
}

}  // namespace

uint32_t item_world_ticks(float seconds) {
  if (!(seconds > 0.0f)) seconds = 0.0f;  // negative and NaN
  const float ticks = seconds / 0.01f + 0.5f;
  // 2^32 is exact in float; a count at or past it does not fit.
  if (ticks >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ticks);
}

void item_world_throw_smoke(ItemWorld& w, const CollisionWorld& world, Vec3 eye, Vec3 dir, Vec3 base_velocity,
                            const ItemVars& vars, uint32_t tick) {
  SmokeBomb& bomb = take_slot(w.bombs, w.bomb_count);
  // Out of the hand 16 units ahead, or short of a wall that is nearer.
  const Vec3 hand{eye.x + dir.x * 16.0f, eye.y + dir.y * 16.0f, eye.z + dir.z * 16.0f};
  const TraceResult tr = trace_box(world, eye, hand, BOMB_HALF, MASK_SOLID);
  bomb.origin = tr.startsolid ? eye : tr.endpos;
  const float s = vars.smoke_throw;
  bomb.velocity = Vec3{base_velocity.x + dir.x * s, base_velocity.y + dir.y * s, base_velocity.z + dir.z * s};
  bomb.burst_tick = tick_plus(tick, item_world_ticks(vars.smoke_fuse));
  bomb.at_rest = 0;
}

void item_world_launch_firework(ItemWorld& w, const CollisionWorld& world, Vec3 spot, const ItemVars& vars,
                                uint32_t tick, uint32_t seed) {
  Firework& fw = take_slot(w.fireworks, w.firework_count);
  fw.spot = spot;
  // Straight up to its height, or to the ceiling above it.
  const TraceResult tr =
      trace_box(world, spot, Vec3{spot.x, spot.y, spot.z + vars.firework_height}, POINT_HALF, MASK_SOLID);
  fw.burst = tr.startsolid ? spot : tr.endpos;
  const float speed = vars.firework_speed < 1.0f ? 1.0f : vars.firework_speed;
  const float rise = (fw.burst.z - spot.z) / speed;
  fw.launch_tick = tick;
  fw.burst_tick = tick_plus(tick, std::max(item_world_ticks(rise), 1u));
  fw.end_tick = tick_plus(fw.burst_tick, std::max(item_world_ticks(vars.firework_time), 1u));
  fw.seed = seed;
}

void item_world_tick(ItemWorld& w, const CollisionWorld& world, float gravity, const ItemVars& vars, uint32_t tick) {
  const float gdt = gravity * 0.01f;
  const float rest = (gravity + gravity) * 0.01f;
  w.bomb_count = std::min(w.bomb_count, ITEM_WORLD_CAPACITY);
  uint32_t i = 0;
  while (i < w.bomb_count) {
    SmokeBomb& bomb = w.bombs[i];
    if (bomb.burst_tick <= tick) {
      make_cloud(w, bomb.origin, vars, tick);
      remove_slot(w.bombs, w.bomb_count, i);
      continue;
    }
    if (!bomb.at_rest) fly_bomb(bomb, world, gdt, rest, vars.smoke_bounce);
    ++i;
  }
  drop_ended(w.clouds, w.cloud_count, tick);
  drop_ended(w.fireworks, w.firework_count, tick);
}

void item_world_mark_hit(ItemWorld& w, Vec3 origin, Vec3 half_extents, Vec3 dir, uint32_t tick, uint32_t seed) {
  HitMark& mark = w.hits[w.hit_count % HIT_MARK_RING];
  w.hit_count += 1;
  mark.tick = tick;
  mark.serial = w.hit_count;
  mark.seed = seed;
  mark.dir = dir;

  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  float ux = 0.0f;
  float uy = 0.0f;
  if (len > 0.0f) {
    const float inv = 1.0f / len;
    ux = dir.x * inv;
    uy = dir.y * inv;
  }
  const float f = static_cast<float>(seed % 1000u) / 1000.0f;
  // On the side facing the hitter, between the body's centre and 24 above it.
  const float reach = half_extents.x * 0.8f;
  mark.point = Vec3{origin.x - ux * reach, origin.y - uy * reach, std::min(half_extents.z, 24.0f) * f + origin.z};
  mark.feet_z = origin.z - half_extents.z;
}

void item_world_clear(ItemWorld& w) {
  w.bomb_count = 0;
  w.cloud_count = 0;
  w.firework_count = 0;
}

float item_world_cloud_at(const SmokeCloud& c, Vec3 p, uint32_t t) {
  if (t < c.start_tick || t >= c.end_tick) return 0.0f;
  float grow = 1.0f;
  if (c.spread_end_tick > c.start_tick) {
    const float spread = static_cast<float>(t - c.start_tick) / static_cast<float>(c.spread_end_tick - c.start_tick);
    grow = std::min(spread, 1.0f) * 0.7f + 0.3f;
  }
  const float fade = t < c.fade_start_tick
                         ? 1.0f
                         : static_cast<float>(c.end_tick - t) / static_cast<float>(c.end_tick - c.fade_start_tick);
  const float r = grow * c.radius;
  const float dx = p.x - c.centre.x;
  const float dy = p.y - c.centre.y;
  const float dz = p.z - c.centre.z;
  const float dist = std::sqrt((dx * dx + dy * dy) + dz * dz);
  const float core = dist <= r * 0.6f ? 1.0f : std::max((r - dist) / (r * CORE_RAMP), 0.0f);
  return fade * core;
}

float item_world_smoke_at(const ItemWorld& w, Vec3 p, uint32_t tick) {
  const uint32_t n = std::min(w.cloud_count, ITEM_WORLD_CAPACITY);
  float best = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    const float d = item_world_cloud_at(w.clouds[i], p, tick);
    if (d > best) best = d;
  }
  return best;
}

bool item_world_smoke_hides(const ItemWorld& w, Vec3 a, Vec3 b, uint32_t tick) {
  if (w.cloud_count == 0) return false;
  const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  const float len = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
  const float samples = len * 0.03125f;
  if (!(samples >= 1.0f)) return false;  // shorter than 32 units, or not a number
  const int64_t n = samples >= 2147483648.0f ? std::numeric_limits<int32_t>::max() : static_cast<int64_t>(samples);
  const float parts = static_cast<float>(n + 1);
  for (int64_t i = 1; i <= n; ++i) {
    const float f = static_cast<float>(i) / parts;
    const Vec3 s{a.x + d.x * f, a.y + d.y * f, a.z + d.z * f};
    if (item_world_smoke_at(w, s, tick) >= 0.5f) return true;
  }
  return false;
}

}  // namespace qm
