/*
 * Carries out an actor's selected item each tick. use_item tracks the attack button and sends the
 * stick to a swing while the button is held; a firework, medicine or smoke needs a fresh press.
 * Before a swing, stick_ready picks the shorter wait after a hit or when a visible enemy is near.
 * stick_target then cuts the reach at the first wall or ladder, clips the ray against each enemy's
 * body grown by stick_width, finds the nearest point on the body by ternary search, and keeps the
 * nearest enemy with a clear line. A hit pays, marks and damages the victim, and a kill also
 * credits the death. The other items are used up by spend_item, which sets next_use_tick from
 * mp_item_rate.
 */
#include "server/item_use.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/angles.h"
#include "server/bot_senses.h"
#include "server/death_credit.h"
#include "sim/collision.h"
#include "sim/item_world.h"
#include "sim/move_state.h"
#include "sim/round_pay.h"
#include "sim/vitals.h"
#include "server/tick_actors.h"

namespace qm {

namespace {

constexpr float NEAR_SKIP = 48.0f;  // leaves this close to the swinger's eye do not hide an enemy
// At most 16 ladder brushes are gathered for one segment; any further ladders are not tested.
constexpr uint32_t LADDERS_MAX = 16;
constexpr int SEARCH_ROUNDS = 40;
constexpr float SEARCH_SPAN = 0.01f;
constexpr char FULL_HEALTH[] = "QM-ITEM-06 Full health: the medicine stays in the bag";

// Motions the client animates for a use.
enum UseMotion : uint8_t {
  USE_MOTION_STICK = 1,
  USE_MOTION_SMOKE = 2,
  USE_MOTION_MEDICINE = 3,
  USE_MOTION_FIREWORK = 4,
};

struct Box {
  Vec3 mins;
  Vec3 maxs;
};

// The box is BODY_HALF_XY across on x and y; its half-height comes from HULL_HALF, and any nonzero
// hull picks the second entry.
Box body_box(const MoveState& m) {
  const float hh = HULL_HALF[m.hull != 0 ? 1 : 0].z;
  return Box{Vec3{m.origin.x - BODY_HALF_XY, m.origin.y - BODY_HALF_XY, m.origin.z - hh},
             Vec3{m.origin.x + BODY_HALF_XY, m.origin.y + BODY_HALF_XY, m.origin.z + hh}};
}

bool box_holds(const Box& b, Vec3 p) {
  return p.x >= b.mins.x && p.x <= b.maxs.x && p.y >= b.mins.y && p.y <= b.maxs.y && p.z >= b.mins.z &&
         p.z <= b.maxs.z;
}

// Index 0 gives x, 1 gives y, and any other value gives z.
float axis(Vec3 v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

Vec3 along(Vec3 from, Vec3 dir, float t) { return Vec3{from.x + dir.x * t, from.y + dir.y * t, from.z + dir.z * t}; }

Vec3 nearest_in_box(const Box& b, Vec3 p) {
  return Vec3{std::clamp(p.x, b.mins.x, b.maxs.x), std::clamp(p.y, b.mins.y, b.maxs.y),
              std::clamp(p.z, b.mins.z, b.maxs.z)};
}

float distance_sq(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float dz = b.z - a.z;
  return (dx * dx + dy * dy) + dz * dz;
}

// A rival of actor k: alive, on a side, and not on k's side.
bool is_enemy(const ActorTable& actors, uint32_t k, uint32_t j) {
  // An actor is never its own enemy, and dead or teamless actors are never enemies.
  if (j == k) return false;
  const Actor& a = actors.actors[j];
  if (a.vitals->dead != 0 || a.team == TEAM_NONE) return false;
  return a.team != actors.actors[k].team;
}

// Clips the ray eye + t x dir (t from 0) against the box, slab by slab;
// false when it misses. An axis the ray runs along needs the eye inside
// that slab.
bool clip_ray(const Box& b, Vec3 eye, Vec3 dir, float* t_in, float* t_out) {
  float tmin = 0.0f;
  float tmax = FLT_MAX;
  for (int a = 0; a < 3; ++a) {
    const float d = axis(dir, a);
    const float e = axis(eye, a);
    const float lo = axis(b.mins, a);
    const float hi = axis(b.maxs, a);
    // A direction component this small counts as parallel to the slab, so only the eye's position
    // decides that axis.
    if (std::fabs(d) < 1e-8f) {
      if (e < lo || e > hi) return false;
      continue;
    }
    // tmin starts at 0, so a box wholly behind the eye is missed, and an eye inside the box enters
    // at t 0.
    float t1 = (lo - e) / d;
    float t2 = (hi - e) / d;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
  }
  // For example, with the eye at 0, dir (1,0,0) and a box spanning x 10..20 and y, z -1..1, the x
  // slab gives 10..20 and the y and z slabs pass, so t_in is 10 and t_out is 20.
  if (tmin > tmax) return false;
  *t_in = tmin;
  *t_out = tmax;
  return true;
}

// The t in [lo, hi] whose ray point comes nearest the box, by ternary search.
float closest_approach(const Box& b, Vec3 eye, Vec3 dir, float lo, float hi) {
  // An interval no wider than SEARCH_SPAN returns lo at once; the negated test also does this when
  // hi - lo is NaN.
  if (!(hi - lo > SEARCH_SPAN)) return lo;
  for (int round = 0; round < SEARCH_ROUNDS && hi - lo > SEARCH_SPAN; ++round) {
    const float third = (hi - lo) / 3.0f;
    const float m1 = lo + third;
    const float m2 = hi - third;
    const Vec3 p1 = along(eye, dir, m1);
    const Vec3 p2 = along(eye, dir, m2);
    // The distance to a box is convex along a line, so dropping the third on the farther side
    // keeps the minimum. On a tie the top third is dropped.
    if (distance_sq(p2, nearest_in_box(b, p2)) < distance_sq(p1, nearest_in_box(b, p1))) {
      lo = m1;
    } else {
      hi = m2;
    }
  }
  return lo;
}

void print_refusal(LocalServer& server, const Actor& user, const ItemHands& hands, const ItemVars& vars) {
  // Ticks are divided by 100 to give the seconds shown.
  const float since = static_cast<float>(server.tick - hands.last_swing_tick) / 100.0f;
  // snprintf cuts the line at 199 bytes plus the closing zero, so a long name cannot overrun the
  // buffer.
  char line[200];
  std::snprintf(line, sizeof line,
                "QM-ITEM-10 %s: swing refused, %.2f s after the last (%s; waits %.2f s, %.2f s near or after a hit)",
                user.name->c_str(), static_cast<double>(since),
                hands.last_swing_hit != 0 ? "a hit" : "a miss", static_cast<double>(vars.stick_rate),
                static_cast<double>(vars.stick_rate_near));
  server_print(server, line);
}

void note_use(ItemHands& hands, uint8_t motion, uint8_t item, uint32_t tick) {
  hands.use_motion = motion;
  hands.used_item = item;
  hands.use_tick = tick;
  // use_count grows on every use, so two equal uses in a row still differ.
  ++hands.use_count;
}

// An item used up: the next one waits mp_item_rate.
void spend_item(Actor& user, ItemType item, uint8_t motion, const ItemVars& vars, uint32_t tick) {
  inventory_take(*user.inventory, item);
  user.hands->next_use_tick = tick + ticks_after(vars.item_rate);
  note_use(*user.hands, motion, item, tick);
}

void swing_stick(LocalServer& server, ActorTable& actors, uint32_t k, bool fresh, Vec3 eye, Vec3 forward,
                 const ItemVars& vars, ServerTickResult& result) {
  Actor& user = actors.actors[k];
  ItemHands& hands = *user.hands;
  const uint32_t tick = server.tick;
  // A refusal is printed only on a fresh press and only once in a run of refusals; the next swing
  // that goes through clears refusal_shown.
  if (!stick_ready(server, actors, k, vars)) {
    if (fresh && hands.refusal_shown == 0) {
      hands.refusal_shown = 1;
      print_refusal(server, user, hands, vars);
    }
    return;
  }
  // swung makes stick_ready check the wait from now on, and last_swing_hit stays at a miss unless
  // a target is found below.
  hands.swung = 1;
  hands.last_swing_hit = 0;
  hands.refusal_shown = 0;
  hands.last_swing_tick = tick;
  note_use(hands, USE_MOTION_STICK, ITEM_STICK, tick);

  // A miss still counts as a swing: last_swing_tick and the use have already been recorded.
  const int32_t target = stick_target(server, actors, k, eye, forward, vars);
  if (target < 0) return;
  Actor& victim = actors.actors[static_cast<uint32_t>(target)];
  hands.last_swing_hit = 1;
  hitters_add(*victim.hitters, user.id);
  ++user.stats->hits;
  // The roll comes from the swinger's seed and the tick, and feeds both the hit mark and the
  // streak sound.
  const uint32_t roll = user.seed ^ (tick * ROLL_MUL);
  const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, HULL_HALF[victim.move->hull != 0 ? 1 : 0].z};
  item_world_mark_hit(server.items, victim.move->origin, half, forward, tick, roll);
  const float damage = health_damage(*victim.vitals, vars.stick_damage, DAMAGE_STICK, tick, victim.seed);
  inventory_pay(*user.inventory, vars.reward_hit, vars.rules);

  // A hit slows the hitter down, so a chase is not one swing after another;
  // a hit from the air counts from the landing.
  if (user.move->ground_entity != -1) {
    hands.slow_until = tick + ticks_after(vars.stick_slow_time);
    hands.slow_on_landing = 0;
  } else {
    hands.slow_on_landing = 1;
  }
  // Actor 0 is the local player; only its hits and damage go into the tick's result.
  if (k == 0) result.hit_given = 1;
  if (target == 0) result.damage_taken += damage;
  // A victim that survives ends the swing here: no kill pay and no death credit.
  if (victim.vitals->dead == 0) return;

  // The kill reward comes on top of the hit reward already paid.
  inventory_pay(*user.inventory, vars.reward_kill, vars.rules);
  on_death(victim);
  DeathNotice& entry = death_notice_add(server.death_notices, tick, DAMAGE_STICK, user.id, user.team, *user.name,
                                        victim.id, victim.team, *victim.name);
  // Only a Hunter killing a Troll adds to the streak, which stops at 0xFFFF. The first such kill
  // is flagged to streak_sound until first_kill_done is set.
  if (user.team == TEAM_HUNTERS && victim.team == TEAM_TROLLS) {
    uint16_t& streak = *user.streak_counter;
    if (streak < 0xFFFF) ++streak;
    entry.sound = streak_sound(streak, server.first_kill_done == 0, (roll * SEED_MUL) >> 16);
    entry.streak = streak;
    server.first_kill_done = 1;
  }
  // The swinger is passed as the killer, so it gets the kill and is skipped when the assists are
  // paid.
  credit_death(server, *victim.stats, *victim.hitters, user.id, vars);
  server_print(server, *user.name + " killed " + *victim.name + " with a stick");
  if (target == 0) {
    result.player_died = 1;
    result.center_text = "You died: " + *user.name + "'s stick";
  }
}

void take_medicine(LocalServer& server, Actor& user, uint32_t k, const ItemVars& vars, ServerTickResult& result) {
  const bool local = k == 0;
  // Written as a negated less-than, so a NaN hp also counts as full health.
  if (!(user.vitals->hp < user.vitals->max_hp)) {
    // A bot that tries anyway stays silent: nobody would read it.
    if (local) {
      server_print(server, FULL_HEALTH);
      result.player_text = FULL_HEALTH;
    } else if (user.message_slot != nullptr) {
      server_print(server, *user.name + ": " + FULL_HEALTH);
      *user.message_slot = FULL_HEALTH;
    }
    return;
  }
  const float healed = health_heal(*user.vitals, vars.medicine_heal);
  spend_item(user, ITEM_MEDICINE, USE_MOTION_MEDICINE, vars, server.tick);
  // The healed amount is rounded to a whole number for the text, for example 24.6 gives "+25 HP".
  const std::string text = "+" + std::to_string(std::lround(healed)) + " HP";
  if (local) {
    result.player_text = text;
  } else if (user.message_slot != nullptr) {
    *user.message_slot = text;
  }
}

}  // namespace

void use_item(LocalServer& server, ActorTable& actors, uint32_t k, uint16_t buttons, const ItemVars& vars,
              ServerTickResult& result) {
  Actor& user = actors.actors[k];
  ItemHands& hands = *user.hands;
  const bool attack = (buttons & IN_ATTACK) != 0;
  // fresh is true only on the tick the button goes down. attack_held is updated before the early
  // return, so a press made while dead or waiting is not taken as fresh afterwards.
  const bool fresh = attack && hands.attack_held == 0;
  hands.attack_held = attack ? 1 : 0;
  const uint32_t tick = server.tick;
  if (user.vitals->dead != 0 || tick < hands.next_use_tick) return;

  const MoveState& m = *user.move;
  const Vec3 eye = move_state_eye(m);
  Vec3 forward;
  // The forward vector comes from pitch and yaw alone; the other axes are not needed.
  angle_vectors(ViewAngles{m.pitch, m.yaw}, &forward, nullptr, nullptr);
  const CollisionWorld& solid = server.world.solid;
  switch (user.inventory->selected) {
    case ITEM_STICK:
      if (attack) swing_stick(server, actors, k, fresh, eye, forward, vars, result);
      break;
    case ITEM_FIREWORK:
      if (!fresh) break;
      item_world_launch_firework(server.items, solid, eye, vars, tick, user.seed ^ tick);
      // The newest firework always sits last.
      server.items.fireworks[server.items.firework_count - 1].launcher = user.id;
      spend_item(user, ITEM_FIREWORK, USE_MOTION_FIREWORK, vars, tick);
      server_print(server, *user.name + " launched a firework: a Troll was seen there");
      break;
    case ITEM_MEDICINE:
      if (fresh) take_medicine(server, user, k, vars, result);
      break;
    case ITEM_SMOKE:
      if (!fresh) break;
      // The smoke takes the user's velocity as well as the aim direction.
      item_world_throw_smoke(server.items, solid, eye, forward, m.velocity, vars, tick);
      spend_item(user, ITEM_SMOKE, USE_MOTION_SMOKE, vars, tick);
      break;
    default:
      break;
  }
}

bool stick_ready(const LocalServer& server, const ActorTable& actors, uint32_t k, const ItemVars& vars) {
  const Actor& user = actors.actors[k];
  const ItemHands& hands = *user.hands;
  // Before the first swing the stick is always ready.
  if (hands.swung == 0) return true;
  // After a hit the near wait applies outright. Otherwise an enemy must be within
  // stick_near_range, within half of stick_near_fov of the yaw, and seen along a clear line.
  bool near = hands.last_swing_hit != 0;
  if (!near) {
    BotSenseWorld senses;
    senses.solid = &server.world.solid;
    senses.foliage = &server.world.leaves;
    senses.items = &server.items;
    senses.tick = server.tick;
    const MoveState& m = *user.move;
    const Vec3 eye = move_state_eye(m);
    for (uint32_t j = 0; j < actors.count && !near; ++j) {
      if (!is_enemy(actors, k, j)) continue;
      const MoveState& o = *actors.actors[j].move;
      if (std::sqrt(distance_sq(m.origin, o.origin)) > vars.stick_near_range) continue;
      if (yaw_offset_deg(o.origin.x - m.origin.x, o.origin.y - m.origin.y, m.yaw) > vars.stick_near_fov / 2.0f) {
        continue;
      }
      // The feet point lies 6 units above the bottom of the enemy's hull.
      const Vec3 feet{o.origin.x, o.origin.y, o.origin.z - HULL_HALF[o.hull != 0 ? 1 : 0].z + 6.0f};
      // A clear line to any of three points counts: the enemy's eye, its centre or its feet.
      near = sight_line_clear(senses, eye, move_state_eye(o), NEAR_SKIP) ||
             sight_line_clear(senses, eye, o.origin, NEAR_SKIP) || sight_line_clear(senses, eye, feet, NEAR_SKIP);
    }
  }
  // The unsigned tick difference is compared with the chosen wait converted to ticks.
  return server.tick - hands.last_swing_tick >= ticks_after(near ? vars.stick_rate_near : vars.stick_rate);
}

int32_t stick_target(const LocalServer& server, const ActorTable& actors, uint32_t k, Vec3 eye, Vec3 forward,
                     const ItemVars& vars) {
  const CollisionWorld& solid = server.world.solid;
  const Box own = body_box(*actors.actors[k].move);
  // mins above maxs makes an empty box that never holds a point, so the wall-side ladder check
  // skips only the swinger's own body.
  const Box none{Vec3{1.0f, 1.0f, 1.0f}, Vec3{-1.0f, -1.0f, -1.0f}};
  const float range = vars.stick_range;
  const Vec3 tip = along(eye, forward, range);
  const TraceResult wall = trace_box(solid, eye, tip, POINT_HALF, CONTENTS_SOLID);
  // An eye already inside a wall gets a reach of 0.
  const float f = wall.startsolid != 0 ? 0.0f : wall.fraction;
  const float g = ladder_clear(solid.brushes, eye, tip, own.mins, own.maxs, none.mins, none.maxs);
  // The reach is cut by whichever comes first, a wall or a ladder. For example, a range of 64 with
  // a wall at 0.5 and no ladder gives 32.
  const float reach = range * std::min(f, g);

  // best starts at the reach, so an enemy is taken only if the ray enters its grown box no farther
  // than that. best then shrinks to the nearest entry, and an enemy entering at the same distance
  // still replaces the earlier one.
  float best = reach;
  int32_t hit = -1;
  const float w = vars.stick_width;
  for (uint32_t j = 0; j < actors.count; ++j) {
    if (!is_enemy(actors, k, j)) continue;
    const Box body = body_box(*actors.actors[j].move);
    const Box grown{Vec3{body.mins.x - w, body.mins.y - w, body.mins.z - w},
                    Vec3{body.maxs.x + w, body.maxs.y + w, body.maxs.z + w}};
    float tmin = 0.0f;
    float tmax = 0.0f;
    if (!clip_ray(grown, eye, forward, &tmin, &tmax)) continue;
    if (tmin > best) continue;

    // Where the ray leaves the grown box, walked in whole units and never
    // past the reach.
    float exit = reach;
    // If the ray never leaves the grown box before the reach, exit stays at the reach.
    for (float t = tmin; t <= reach; t += 1.0f) {
      if (!box_holds(grown, along(eye, forward, t))) {
        exit = t;
        break;
      }
    }
    // The search runs on the ungrown body, between the entry into the grown box and the exit.
    const float t = closest_approach(body, eye, forward, tmin, std::max(tmin, exit));
    const Vec3 q = nearest_in_box(body, along(eye, forward, t));
    const float d = std::sqrt(distance_sq(eye, q));
    // A nearest point practically at the eye needs no line checks and counts as a hit.
    if (d > 0.001f) {
      // The wall trace ends 2 units short of q: at d 50, s is 0.96, so it stops 48 units out.
      const float s = std::max(d - 2.0f, 0.0f) / d;
      const Vec3 short_of_q{eye.x + (q.x - eye.x) * s, eye.y + (q.y - eye.y) * s, eye.z + (q.z - eye.z) * s};
      const TraceResult line = trace_box(solid, eye, short_of_q, POINT_HALF, CONTENTS_SOLID);
      if (line.startsolid != 0 || line.fraction < 1.0f) continue;
      // The ladder check skips points inside the swinger's box and inside the victim's body box.
      if (ladder_clear(solid.brushes, eye, q, own.mins, own.maxs, body.mins, body.maxs) < 1.0f) continue;
    }
    best = tmin;
    hit = static_cast<int32_t>(j);
  }
  return hit;
}

float ladder_clear(std::span<const CollisionBrush> brushes, Vec3 start, Vec3 end, Vec3 a_min, Vec3 a_max,
                   Vec3 b_min, Vec3 b_max) {
  // The segment's bounds are grown by 2 units, the probe's half-size, so a ladder that only the
  // probe would touch is still gathered.
  const Vec3 lo{std::min(start.x, end.x) - 2.0f, std::min(start.y, end.y) - 2.0f, std::min(start.z, end.z) - 2.0f};
  const Vec3 hi{std::max(start.x, end.x) + 2.0f, std::max(start.y, end.y) + 2.0f, std::max(start.z, end.z) + 2.0f};
  std::array<const CollisionBrush*, LADDERS_MAX> ladders{};
  uint32_t count = 0;
  for (const CollisionBrush& b : brushes) {
    if (count == LADDERS_MAX) break;
    if ((b.contents & CONTENTS_LADDER) == 0) continue;
    if (b.mins.x > hi.x || b.maxs.x < lo.x || b.mins.y > hi.y || b.maxs.y < lo.y || b.mins.z > hi.z ||
        b.maxs.z < lo.z) {
      continue;
    }
    ladders[count++] = &b;
  }
  // With no ladder near the segment, the line is wholly clear.
  if (count == 0) return 1.0f;

  const Vec3 d{end.x - start.x, end.y - start.y, end.z - start.z};
  const float len = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
  // Stick lines are a few hundred units; the cap only keeps a wild segment
  // from running for ever.
  const int64_t n = (len < 65536.0f ? static_cast<int64_t>(len) : 65536) + 1;
  const Box a{a_min, a_max};
  const Box b{b_min, b_max};
  constexpr Vec3 PROBE{2.0f, 2.0f, 2.0f};
  for (int64_t i = 0; i <= n; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(n);
    const Vec3 p = along(start, d, f);
    // Sample points inside either box are skipped, so a body standing on a ladder does not block
    // the line to itself.
    if (box_holds(a, p) || box_holds(b, p)) continue;
    for (uint32_t c = 0; c < count; ++c) {
      // The result is the fraction of the first sample that touches any gathered ladder.
      if (box_touches_brush(*ladders[c], p, PROBE)) return f;
    }
  }
  return 1.0f;
}

}  // namespace qm
