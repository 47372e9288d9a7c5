/*
 * Plans and runs the hex, a shrinking circle that hurts players left outside it. hex_vars reads
 * the mp_hex cvars into settings, hex_level turns a streak into a level from 0 to 3, and hex_plan
 * lays out the circles from the map's xy box and a seed. hex_start then arms the hex at a tick;
 * hex_plan resets the hex, so the call order is plan, then start. hex_at derives the current
 * circle and the pending announcement from the tick alone, and hex_tick counts ticks outside and
 * deals damage.
 */
#include "sim/hex.h"

#include <algorithm>
#include <cmath>

#include "core/angles.h"
#include "core/cvar_read.h"

namespace qm {

namespace {

// What a seed of 0 stands for: xorshift32 never leaves 0.
constexpr uint32_t HEX_SEED_ZERO = 0x9E3779B9u;

void hex_read_ticks(const Cvar* cvar, uint32_t* field) {
  // A cvar without a number leaves the field's HexVars default.
  if (cvar_has_number(cvar)) *field = ticks_after(cvar->value);
}

void read_float(const Cvar* cvar, float* field) {
  if (cvar_has_number(cvar)) *field = cvar->value;
}

// A draw in [0, 1) with 24 bits, after one xorshift32 step.
float draw(uint32_t& s) {
  // One xorshift32 step; a nonzero state never becomes 0, which is why seed 0 is replaced.
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  // The top 24 bits are divided by 2^24; a float holds 24-bit integers exactly, so the result
  // stays below 1. Example: s>>8 = 2^23 gives 0.5.
  return static_cast<float>(s >> 8) / 16777216.0f;
}

float horizontal_distance(float ax, float ay, float bx, float by) {
  const float dx = bx - ax;
  const float dy = by - ay;
  return std::sqrt(dx * dx + dy * dy);
}

HexCircle blend(const HexCircle& a, const HexCircle& b, float f) {
  HexCircle c;
  c.x = a.x + (b.x - a.x) * f;
  c.y = a.y + (b.y - a.y) * f;
  c.radius = a.radius + (b.radius - a.radius) * f;
  return c;
}

// Tick marks of the timeline after the arming, in 64 bits so that no sum of
// settings wraps. closing[k] is the start of closing k + 1.
struct Timeline {
  uint64_t first_warning = 0;
  std::array<uint64_t, HEX_STAGES> closing{};
  std::array<uint64_t, HEX_STAGES> length{};
};

Timeline timeline_of(const HexVars& vars, uint8_t level) {
  Timeline tl;
  // Level is at least 1 here, because hex_at returns earlier at level 0. Each level above 1 moves
  // the first warning sooner_ticks earlier, for at most two steps. Example: level 3, delay 3000
  // and sooner 500 give a first warning at 2000.
  const uint64_t sooner = static_cast<uint64_t>(std::min<uint8_t>(level, 3) - 1) * vars.sooner_ticks;
  // Saturates at 0 rather than wrapping when the pull is larger than the delay.
  tl.first_warning = vars.delay_ticks > sooner ? vars.delay_ticks - sooner : 0;
  uint64_t at = tl.first_warning;
  for (int k = 0; k < HEX_STAGES; ++k) {
    // Each stage gets warn_ticks of warning after the previous shrink ends, then shrink_ticks[k]
    // of shrinking. Example: with a first warning at 2000, warn 500 and shrinks of 1000, closings
    // start at 2500, 4000 and 5500.
    tl.closing[k] = at + vars.warn_ticks;
    tl.length[k] = vars.shrink_ticks[k];
    at = tl.closing[k] + tl.length[k];
  }
  return tl;
}

float as_float(uint64_t ticks) { return static_cast<float>(ticks); }

}  // namespace

HexCvars hex_cvars_find(const CvarRegistry& registry) {
  HexCvars c;
  c.mp_hex = cvar_find(registry, "mp_hex");
  c.mp_hex_streak = cvar_find(registry, "mp_hex_streak");
  c.mp_hex_delay = cvar_find(registry, "mp_hex_delay");
  c.mp_hex_warn = cvar_find(registry, "mp_hex_warn");
  c.mp_hex_sooner = cvar_find(registry, "mp_hex_sooner");
  c.mp_hex_hit = cvar_find(registry, "mp_hex_hit");
  c.mp_hex_shrink_1 = cvar_find(registry, "mp_hex_shrink_1");
  c.mp_hex_shrink_2 = cvar_find(registry, "mp_hex_shrink_2");
  c.mp_hex_shrink_3 = cvar_find(registry, "mp_hex_shrink_3");
  c.mp_hex_radius_1 = cvar_find(registry, "mp_hex_radius_1");
  c.mp_hex_radius_2 = cvar_find(registry, "mp_hex_radius_2");
  c.mp_hex_radius_3 = cvar_find(registry, "mp_hex_radius_3");
  c.mp_hex_interval_1 = cvar_find(registry, "mp_hex_interval_1");
  c.mp_hex_interval_2 = cvar_find(registry, "mp_hex_interval_2");
  c.mp_hex_interval_3 = cvar_find(registry, "mp_hex_interval_3");
  return c;
}

HexVars hex_vars(const HexCvars& c) {
  HexVars v;
  // Only an explicit 0 turns the hex off; a missing or non-numeric mp_hex keeps the default.
  if (cvar_has_number(c.mp_hex) && c.mp_hex->value == 0.0f) v.on = 0;
  if (cvar_has_number(c.mp_hex_streak)) v.streak = truncate_i32(c.mp_hex_streak->value);
  hex_read_ticks(c.mp_hex_delay, &v.delay_ticks);
  hex_read_ticks(c.mp_hex_warn, &v.warn_ticks);
  hex_read_ticks(c.mp_hex_sooner, &v.sooner_ticks);
  const Cvar* const shrink[HEX_STAGES] = {c.mp_hex_shrink_1, c.mp_hex_shrink_2, c.mp_hex_shrink_3};
  const Cvar* const radius[HEX_STAGES] = {c.mp_hex_radius_1, c.mp_hex_radius_2, c.mp_hex_radius_3};
  const Cvar* const interval[HEX_STAGES] = {c.mp_hex_interval_1, c.mp_hex_interval_2, c.mp_hex_interval_3};
  for (int k = 0; k < HEX_STAGES; ++k) {
    hex_read_ticks(shrink[k], &v.shrink_ticks[k]);
    read_float(radius[k], &v.radius[k]);
    // The interval is floored at 1 tick, so hex_tick's count can always reach it.
    if (cvar_has_number(interval[k])) v.interval_ticks[k] = std::max(ticks_after(interval[k]->value), 1u);
  }
  read_float(c.mp_hex_hit, &v.hit);
  return v;
}

HexVars hex_vars_from_cvars(const CvarRegistry& registry) { return hex_vars(hex_cvars_find(registry)); }

uint8_t hex_level(int32_t streak, const HexVars& vars) {
  // Example: with a streak setting of 3, streaks of 3, 4 and 5 or more give levels 1, 2 and 3.
  if (vars.on != 1 || vars.streak < 1 || streak < vars.streak) return 0;
  return static_cast<uint8_t>(std::min(streak - vars.streak, 2) + 1);
}

void hex_plan(Hex& hex, const HexVars& vars, uint8_t level, float min_x, float min_y, float max_x, float max_y,
              uint32_t seed) {
  // Resetting first leaves an unarmed, empty hex at level 0 and clears any earlier arming.
  hex = Hex{};
  if (level == 0) return;
  hex.level = std::min<uint8_t>(level, 3);

  const float cx = (min_x + max_x) / 2.0f;
  const float cy = (min_y + max_y) / 2.0f;
  const float hx = std::max((max_x - min_x) / 2.0f, 0.0f);
  const float hy = std::max((max_y - min_y) / 2.0f, 0.0f);
  // Circle 0 circumscribes the map's xy box. Example: a box of 0..600 by 0..800 gives centre (300,
  // 400) and radius 500.
  hex.circles[0] = HexCircle{cx, cy, std::sqrt(hx * hx + hy * hy)};

  // The same seed and settings always give the same plan.
  uint32_t s = seed != 0 ? seed : HEX_SEED_ZERO;
  for (int k = 1; k <= HEX_STAGES; ++k) {
    const HexCircle& p = hex.circles[k - 1];
    const float wanted = vars.radius[k - 1];
    // A wanted radius below 1 becomes 1; otherwise it is capped at the previous radius, so each
    // circle fits inside the one before it.
    const float rk = wanted < 1.0f ? 1.0f : std::min(p.radius, wanted);
    const float room = p.radius - rk;

    const double angle = static_cast<double>(draw(s)) * 360.0;
    double sine = 0.0;
    double cosine = 0.0;
    det_sincos_deg(angle, &sine, &cosine);
    const float dir_x = static_cast<float>(cosine);
    const float dir_y = static_cast<float>(sine);
    // The square root spreads centres evenly over the disc of radius room instead of bunching them
    // near its middle.
    const float d = std::sqrt(draw(s)) * room;
    float qx = p.x + dir_x * d;
    float qy = p.y + dir_y * d;

    // Inside the map's box first...
    const float gx = std::max(hx - rk, 0.0f);
    // Keeps the new circle's centre at least rk inside the map's box on each axis, or at the box
    // centre when the circle is wider than the box.
    const float gy = std::max(hy - rk, 0.0f);
    qx = std::clamp(qx, cx - gx, cx + gx);
    qy = std::clamp(qy, cy - gy, cy + gy);

    // ...then inside the previous circle, which wins.
    const float e = horizontal_distance(p.x, p.y, qx, qy);
    // Clamping to the box can push the centre past room; it is then pulled back along the line to
    // the previous centre. The e > 0 test guards the division.
    if (e > room && e > 0.0f) {
      qx = p.x + (qx - p.x) * room / e;
      qy = p.y + (qy - p.y) * room / e;
    }
    hex.circles[k] = HexCircle{qx, qy, rk};
  }
}

void hex_start(Hex& hex, uint32_t tick) {
  if (hex.level == 0) return;
  hex.armed = 1;
  hex.start_tick = tick;
}

HexNow hex_at(const Hex& hex, const HexVars& vars, float tick) {
  HexNow now;
  now.current = hex.circles[0];
  if (hex.level == 0 || hex.armed == 0) return now;

  // Ticks since arming, kept as a float so that fractional ticks blend smoothly.
  const float t = tick - static_cast<float>(hex.start_tick);
  const Timeline tl = timeline_of(vars, hex.level);

  int announced = 1;
  if (t >= as_float(tl.closing[0])) {
    now.active = 1;
    // The stage is the last closing whose start has passed.
    now.stage = t < as_float(tl.closing[1]) ? 1 : t < as_float(tl.closing[2]) ? 2 : 3;
    const int k = now.stage;
    const float since = t - as_float(tl.closing[k - 1]);
    const float length = as_float(tl.length[k - 1]);
    now.shrinking = since < length ? 1 : 0;
    // Linear blend from the previous circle to this stage's circle; a zero-length shrink jumps
    // straight to the target. Example: 250 ticks into a 1000-tick shrink is a quarter of the way.
    now.current = (now.shrinking && length != 0.0f) ? blend(hex.circles[k - 1], hex.circles[k], since / length)
                                                    : hex.circles[k];
    now.hit = vars.hit;
    // Floored again, for HexVars that did not come from hex_vars.
    now.hit_interval = std::max(vars.interval_ticks[k - 1], 1u);
    // While a stage shrinks, its own circle is the one announced; once it ends, the next stage's
    // circle is; after the third nothing is pending.
    announced = now.shrinking ? k : k + 1;
    if (announced > HEX_STAGES) return now;
  } else if (!(t >= as_float(tl.first_warning))) {
    return now;
  }
  if (announced >= 2) {
    const int before = announced - 2;  // the closing that must have ended
    // The next circle shows only after the closing before it has finished shrinking.
    if (!(t >= as_float(tl.closing[before] + tl.length[before]))) return now;
  }

  now.next_pending = 1;
  now.next_stage = announced;
  now.next = hex.circles[announced];
  // Ticks times 0.01 give seconds, clamped at 0 once that closing is under way. Example: a closing
  // at 2500 with t at 2000 gives 5.
  now.next_seconds = std::max(as_float(tl.closing[announced - 1]) - t, 0.0f) * 0.01f;
  return now;
}

float hex_distance_out(const HexCircle& circle, Vec3 p) {
  // Negative inside the circle and positive outside; z is ignored.
  return horizontal_distance(circle.x, circle.y, p.x, p.y) - circle.radius;
}

bool hex_outside(const HexCircle& circle, Vec3 p) {
  // Strictly outside, so a player exactly on the edge is not hit.
  return horizontal_distance(circle.x, circle.y, p.x, p.y) > circle.radius;
}

float hex_tick(HexClock& clock, Vitals& vitals, Vec3 position, const HexNow& now, bool counts, uint32_t tick,
               uint32_t seed) {
  // Returning here leaves clock.ticks unchanged, so ticks spent outside add up across separate
  // stretches.
  if (!counts || vitals.dead || now.active != 1 || !hex_outside(now.current, position)) return 0.0f;
  clock.ticks += 1;
  if (clock.ticks < now.hit_interval) return 0.0f;
  // Subtracting rather than zeroing keeps the remainder; with an interval of 20, damage lands on
  // every 20th tick counted outside.
  clock.ticks -= now.hit_interval;
  return health_damage(vitals, now.hit, DAMAGE_HEX, tick, seed);
}

}  // namespace qm
