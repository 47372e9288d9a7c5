/*
 * Follows one player's movement tick by tick to recognise jump techniques, measure each jump's
 * flight and grade the result. jumpstats_tick takes the tick's input, resulting state and movement
 * events, and compares them with the prev_* fields it saved at the end of the last call to spot
 * landings and takeoffs. At a takeoff, takeoff reads the running chain (its kind, duck and jump
 * counts, reference heights) to pick a jump type, and begin_flight opens a JumpResult for measured
 * types. flight_tick then gathers strafes, speeds and height on each airborne tick, and finish
 * computes distance, sync and edge figures at the landing. The tier, sound and name functions
 * afterwards rate a finished result against tier tables and turn enum values into text.
 */
#include "sim/jumpstats.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/angles.h"

namespace qm {

namespace {

// Indexed by jump type value; jump_type_name reads only 1 through JUMP_LADDER, so the order must
// follow that enum, with slot 0 unused.
constexpr std::string_view JUMP_TYPE_NAMES[] = {
    "",
    "LongJump",
    "HighJump",
    "CountJump",
    "Double CountJump",
    "Multi CountJump",
    "StandUp CountJump",
    "Double StandUp CountJump",
    "Multi StandUp CountJump",
    "BhopJump",
    "StandUp BhopJump",
    "Bhop In Duck",
    "Duck BhopJump",
    "WeirdJump",
    "LadderJump",
};
// Short forms, indexed exactly like JUMP_TYPE_NAMES.
constexpr std::string_view JUMP_TYPE_SHORTS[] = {
    "", "LJ", "HJ", "CJ", "DCJ", "MCJ", "SCJ", "DSCJ", "MSCJ", "BJ", "SBJ", "BID", "Duck BJ", "WJ", "LDJ",
};
// Indexed by takeoff kind, 0 through TAKEOFF_FALL, as takeoff_kind_name checks.
constexpr std::string_view TAKEOFF_KIND_NAMES[] = {"jump", "duck",     "dd",     "bhop", "sbj",
                                                   "bid",  "duckbhop", "ladder", "fall"};
// Indexed by the FOG_ quality value; slot 0 (no rating) shows nothing.
constexpr std::string_view FOG_TAGS[] = {"", "[P]", "[G]", "[B]", "[VB]"};

// Announcer clips grouped by sound level: level L owns FIRST[L-1]..FIRST[L]-1.
constexpr std::array<int, 10> SOUND_FIRST = {0, 3, 6, 8, 11, 12, 13, 14, 16, 17};

// A chain ends when the player stands this many ticks before taking off.
constexpr int32_t CHAIN_GROUND_TICKS = 11;
// Caps the standing counter so a player who never moves cannot overflow it; any value at or above
// CHAIN_GROUND_TICKS already ends a chain.
constexpr int32_t GROUND_TICKS_MAX = 1000000;


// The landing spot is reported at standing-box centre height.
constexpr float STAND_HALF_Z = 36.0f;

// Bunny hops and ladder jumps are shorter by nature and have their own
// shortest shown distance.
bool is_short_distance_type(uint8_t type) {
  // Written as a negation, so every type outside long-through-multi-standup-count and weird, type
  // 0 included, uses the short minimum.
  return !((type >= JUMP_LONG && type <= JUMP_MULTI_STANDUP_COUNT) || type == JUMP_WEIRD);
}

bool any_event(const MoveEvents& events, MoveEventKind kind) {
  // Never reads past the fixed array even if count claims more events than it holds.
  const int32_t count = std::min<int32_t>(events.count, MoveEvents::CAPACITY);
  for (int32_t i = 0; i < count; ++i) {
    if (events.events[static_cast<size_t>(i)].kind == kind) return true;
  }
  return false;
}

// cos(yaw) vx + sin(yaw) vy over the level speed, in double precision: how
// much the motion points along the view.
double view_cos(float yaw, float vx, float vy, float speed) {
  // Zero speed gives 0, which avoids a division by zero and counts as neither along nor against
  // the view in finish's ±0.5 and 0.8 tests.
  if (speed == 0.0f) return 0.0;
  double s = 0.0;
  double c = 0.0;
  det_sincos_deg(static_cast<double>(yaw), &s, &c);
  return (c * static_cast<double>(vx) + s * static_cast<double>(vy)) / static_cast<double>(speed);
}

// Starts the measured flight of a new jump; the caller fills what differs.
void begin_flight(JumpTracker& t, uint8_t type, float prestrafe) {
  // ground_ticks is copied here because jumpstats_tick zeroes it right after a reported takeoff;
  // takeoff is prev_origin, the last position on the ground.
  t.result = JumpResult{};
  t.result.type = type;
  t.result.prestrafe = prestrafe;
  t.result.ground_ticks = t.ground_ticks;
  t.result.takeoff = t.prev_origin;
  t.result.max_speed = prestrafe;
  t.flight_speed = prestrafe;
  t.takeoff_z = t.prev_feet_z;
  // The flight probes belong to one jump: a stale key or height class would
  // swallow the first strafe or turn this jump into a high jump.
  t.strafe_key = 0;
  t.height_class = 0;
  t.ldj_risen = 0;
  t.in_flight = 1;
}

// Chain kinds as the callers use them: 1 plain jump, 2 jump out of a duck, 3 duck tap, 4 walk-off
// after standing, 5 ladder. Both reference heights start at the takeoff feet height.
void start_chain(JumpTracker& t, uint8_t kind, int32_t ducks, int32_t jumps, float speed) {
  t.chain_active = 1;
  t.chain_kind = kind;
  t.chain_ducks = ducks;
  t.chain_jumps = jumps;
  t.chain_speed = speed;
  t.chain_z = t.prev_feet_z;
  t.chain_duck_z = t.prev_feet_z;
  t.chain_ducked = 0;
}

// Finds the takeoff edge and the gap to the next block along the main axis
// of travel, from three lines just under the feet: the player's centre and
// 18 units to either side.
void detect_block(JumpTracker& t, const CollisionWorld& world, Vec3 velocity) {
  float dx = 0.0f;
  float dy = 0.0f;
  // The larger velocity component picks the axis, ties going to x; if x is zero there, y is zero
  // too and there is nothing to probe.
  if (std::fabs(velocity.y) <= std::fabs(velocity.x)) {
    if (velocity.x == 0.0f) return;
    dx = velocity.x < 0.0f ? -1.0f : 1.0f;
  } else {
    dy = velocity.y <= 0.0f ? -1.0f : 1.0f;
  }
  // The side axis is the other level axis, so the three lines sit across the direction of travel.
  const float sx = dy != 0.0f ? 1.0f : 0.0f;  // the side axis
  const float sy = dx != 0.0f ? 1.0f : 0.0f;
  const Vec3 o = t.prev_origin;
  // Just below the feet, so the lines run inside the top of the takeoff block and leave it at its
  // front face.
  const float z = t.prev_feet_z - 0.1f;
  JumpResult& r = t.result;

  for (const float offset : {-18.0f, 0.0f, 18.0f}) {
    const Vec3 p{o.x + sx * offset, o.y + sy * offset, z};
    const Vec3 behind{p.x - 16.0f * dx, p.y - 16.0f * dy, z};
    const Vec3 ahead{p.x + 100.0f * dx, p.y + 100.0f * dy, z};
    // Back from ahead: the first face met is the front of the takeoff block.
    const TraceResult edge = trace_box(world, ahead, behind, POINT_HALF, CONTENTS_SOLID);
    // Starting inside solid means there is no gap within 100 units ahead; missing everything means
    // there is no block under this line.
    if (edge.startsolid || edge.fraction >= 1.0f) continue;
    const Vec3 hit = edge.endpos;
    // Level distance from the point 16 units behind the line's start to the face, less 1/32; the z
    // term is multiplied by zero. A face 40 units from behind gives 39.96875. The smallest over
    // the lines wins, -1 meaning none found yet.
    const float e = (((hit.x - behind.x) * dx + (hit.y - behind.y) * dy) + (hit.z - behind.z) * 0.0f) - 1.0f / 32.0f;
    if (r.edge == -1.0f || e < r.edge) r.edge = e;

    // Looks up to 291 units past the edge for the face of the landing block.
    const Vec3 far{hit.x + 291.0f * dx, hit.y + 291.0f * dy, hit.z};
    const TraceResult gap = trace_box(world, hit, far, POINT_HALF, CONTENTS_SOLID);
    if (gap.fraction >= 1.0f) continue;
    const Vec3 hit2 = gap.endpos;
    // A downward trace from 17 above to 1 below the gap's height, 2 units into the far block,
    // confirms it has a top near the takeoff level.
    const Vec3 top{hit2.x + 2.0f * dx, hit2.y + 2.0f * dy, hit2.z + 17.0f};
    const Vec3 bottom{top.x, top.y, hit2.z - 1.0f};
    const TraceResult floor = trace_box(world, top, bottom, POINT_HALF, CONTENTS_SOLID);
    if (floor.fraction >= 1.0f) continue;
    // Both ends stop 1/32 short of their faces; floor + 1 gives whole units.
    const float b = std::floor((hit2.x - hit.x) * dx + (hit2.y - hit.y) * dy) + 1.0f;
    if (r.block == 0.0f || b < r.block) r.block = b;
  }
}

// Closes the measured jump: distance, strafe totals, direction flags, the high-jump upgrade and
// whether it is shown, then hands a copy to out and ends the flight.
void finish(JumpTracker& t, const JumpstatsVars& jv, Vec3 landing, float yaw, Vec3 velocity, JumpTickOutput* out) {
  JumpResult& r = t.result;
  r.landing = landing;
  const float lx = r.takeoff.x - landing.x;
  const float ly = r.takeoff.y - landing.y;
  const float level = std::sqrt(lx * lx + ly * ly);
  const bool ladder_jump = r.type == JUMP_LADDER;
  // Adds 32 to the gap between the two centres for every type but the ladder jump.
  r.distance = ladder_jump ? level : level + 32.0f;

  int32_t good = 0;
  int32_t bad = 0;
  int32_t forward_back = 0;
  int32_t sideways_keys = 0;
  for (int32_t i = 0; i < r.strafe_count; ++i) {
    const JumpStrafe& s = r.strafes[static_cast<size_t>(i)];
    good += s.good_ticks;
    bad += s.bad_ticks;
    r.gain_total += s.gain;
    if (s.loss > 200.0f) r.bugged = 1;  // lost speed to a hit, not to strafing
    if (s.key == 'W' || s.key == 'S') {
      ++forward_back;
    } else {
      ++sideways_keys;
    }
  }
  // Integer percent of keyed ticks that gained speed: 30 good and 10 bad give 75.
  r.sync = (r.strafe_count > 0 && good + bad > 0) ? 100 * good / (good + bad) : 0;

  if (ladder_jump) {
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    const double o = view_cos(yaw, velocity.x, velocity.y, speed);
    const double r0 = static_cast<double>(t.takeoff_view_cos);
    const bool strafed = r.strafe_count >= 1;
    // On a ladder jump, sideways means the view stayed well across the motion at both ends with no
    // A/D strafe; backwards means it faced against the motion at both ends with no W/S strafe.
    r.sideways = (sideways_keys == 0 && std::fabs(r0) < 0.8 && std::fabs(o) < 0.8 && strafed) ? 1 : 0;
    r.backwards = (strafed && o < -0.5 && r0 < -0.5 && forward_back == 0) ? 1 : 0;
  } else {
    // Otherwise sideways when W/S strafes outnumber A/D strafes.
    r.sideways = sideways_keys < forward_back ? 1 : 0;
  }

  // height_class 2 means flight_tick found no floor down to 69 units below the takeoff height.
  if (r.type == JUMP_LONG && t.height_class == 2) r.type = JUMP_HIGH;
  // How far past the landing block's near face the jump reached: distance 260, block 240, edge 5
  // give 15.
  if (r.block > 0.0f && r.edge >= 0.0f && r.edge < 100.0f && r.distance > r.block + r.edge) {
    r.land_edge = r.distance - r.block - r.edge;
  }
  const float shortest = is_short_distance_type(r.type) ? jv.min_distance_short : jv.min_distance;
  // Both bounds are inclusive.
  r.shown = (r.distance <= jv.max_distance && r.distance >= shortest) ? 1 : 0;

  out->has_result = 1;
  out->result = r;
  t.in_flight = 0;
}

// The letter of the one movement key held, with how many of the four are.
uint8_t held_key_letter(uint16_t buttons, int* held) {
  // With several keys down the letter is the last of W, S, A, D held; callers use it only when
  // exactly one is held.
  static constexpr struct {
    uint16_t bit;
    uint8_t letter;
  } KEYS[] = {{IN_FORWARD, 'W'}, {IN_BACK, 'S'}, {IN_MOVELEFT, 'A'}, {IN_MOVERIGHT, 'D'}};
  *held = 0;
  uint8_t letter = 0;
  for (const auto& k : KEYS) {
    if ((buttons & k.bit) == 0) continue;
    ++*held;
    letter = k.letter;
  }
  return letter;
}

// Values of the current tick, worked out once in jumpstats_tick and shared by takeoff and
// flight_tick.
struct TickView {
  float yaw = 0.0f;
  float speed = 0.0f;  // level
  float feet_z = 0.0f;
};

// One airborne tick of a measured jump.
void flight_tick(JumpTracker& t, const JumpstatsVars& jv, const CollisionWorld& world, const MoveInput& input,
                 const MoveState& state, const MoveEvents& events, const TickView& v, bool takeoff_tick,
                 JumpTickOutput* out) {
  JumpResult& r = t.result;
  // Riding something abandons the jump with no result.
  if (events.riding) {
    t.in_flight = 0;
    return;
  }
  const int32_t count = std::min<int32_t>(events.count, MoveEvents::CAPACITY);
  for (int32_t i = 0; i < count; ++i) {
    const MoveEvent& e = events.events[static_cast<size_t>(i)];
    if (e.kind != MOVE_EVENT_STEEP) continue;
    if (e.value >= 0.1f) {  // a slope carries the player: nothing to measure
      t.in_flight = 0;
      return;
    }
    // A weaker steep contact is counted as a wall hit: the jump keeps being measured but is marked
    // bugged.
    r.bugged = 1;
    r.wall = 1;
  }

  ++r.air_ticks;
  r.last_speed = v.speed;
  r.max_speed = std::max(r.max_speed, v.speed);
  r.max_height = std::max(r.max_height, v.feet_z - t.takeoff_z);

  int held = 0;
  const uint8_t letter = held_key_letter(input.buttons, &held);
  // A strafe starts when one key is held, the view turned (or on a ladder jump's takeoff tick) and
  // the key differs from the current one; once JUMP_MAX_STRAFES is reached, further ticks add to
  // the last strafe.
  if (held == 1) {
    if (v.yaw != t.prev_yaw || (takeoff_tick && r.type == JUMP_LADDER)) {
      if (letter != t.strafe_key && r.strafe_count < JUMP_MAX_STRAFES) {
        JumpStrafe& s = r.strafes[static_cast<size_t>(r.strafe_count++)];
        s = JumpStrafe{};
        s.key = letter;
      }
      t.strafe_key = letter;
    }
  } else if (held >= 2) {
    // Clearing the key lets the same key count as a new strafe after an overlap.
    t.strafe_key = 0;
  }
  // Speed change goes to the newest strafe: 280 to 283 adds 3 to gain and, with a key held, one
  // good tick; keyless ticks count neither good nor bad.
  if (r.strafe_count > 0) {
    JumpStrafe& s = r.strafes[static_cast<size_t>(r.strafe_count - 1)];
    const float delta = v.speed - t.flight_speed;
    ++s.ticks;
    if (held > 0) {
      if (delta > 0.0f) {
        ++s.good_ticks;
      } else {
        ++s.bad_ticks;
      }
    }
    if (delta > 0.0f) s.gain += delta;
    if (delta < 0.0f) s.loss += -delta;
    s.end_speed = v.speed;
  }
  t.flight_speed = v.speed;

  // Runs until the class is decided; the trace spans from 64 above to 69 below the takeoff height.
  // A floor more than 0.5 below takeoff gives class 1, a floor higher than that leaves 0 to probe
  // again next tick.
  if (r.type == JUMP_LONG && t.height_class == 0) {
    const Vec3 top{state.origin.x, state.origin.y, t.takeoff_z + 64.0f};
    const Vec3 bottom{top.x, top.y, top.z - 133.0f};
    const TraceResult tr = trace_box(world, top, bottom, POINT_HALF, CONTENTS_SOLID);
    if (!tr.startsolid) {
      if (tr.fraction >= 1.0f) {
        t.height_class = 2;
      } else if (top.z - tr.endpos.z > 64.5f) {
        t.height_class = 1;
      }
    }
  }

  if (r.type == JUMP_LADDER && !t.ldj_risen) {
    // A ladder jump only counts down from the moment it is back above its takeoff.
    t.ldj_risen = t.takeoff_z <= v.feet_z ? 1 : 0;
    return;
  }

  if (v.feet_z < t.takeoff_z - 0.01f) {
    // Fell below the takeoff height: the jump ends where it crossed it.
    float k = 1.0f;
    if (t.prev_feet_z > v.feet_z) {
      // Interpolates the crossing: takeoff 0, previous feet 4, now -6 gives k = 0.4 of the way to
      // the current origin.
      k = (t.prev_feet_z - t.takeoff_z) / (t.prev_feet_z - v.feet_z);
      k = std::clamp(k, 0.0f, 1.0f);
    }
    const Vec3 landing{t.prev_origin.x + (state.origin.x - t.prev_origin.x) * k,
                       t.prev_origin.y + (state.origin.y - t.prev_origin.y) * k, t.takeoff_z + STAND_HALF_Z};
    // A landing found by interpolation is never a clean one.
    r.bugged = 1;
    finish(t, jv, landing, v.yaw, state.velocity, out);
  }
}

// The ground time before a chained jump, rated.
uint8_t jump_quality(int32_t ground_ticks) {
  // 0 or 1 ticks on the ground rate perfect, 2 good, 3 bad, more very bad.
  if (ground_ticks < 2) return FOG_PERFECT;
  if (ground_ticks == 2) return FOG_GOOD;
  if (ground_ticks == 3) return FOG_BAD;
  return FOG_VERY_BAD;
}

// What one takeoff tells jumpstats_tick for its output; reported false leaves the output's takeoff
// fields unset.
struct Report {
  bool reported = false;
  uint8_t kind = 0;
  int32_t ground_ticks = 0;
  uint8_t quality = 0;
  bool ladder = false;
  float prestrafe = 0.0f;
};

// The player just left the ground: recognise the technique, start the
// measured flight when it is one, and say what kind of takeoff it was.
Report takeoff(JumpTracker& t, const MoveVars& mv, const CollisionWorld& world, const MoveInput& input,
               const MoveState& state, const MoveEvents& events, const TickView& v) {
  Report rep;
  // A takeoff continues the chain only if the player stood fewer than 11 ticks.
  const bool continuing = t.chain_active && t.ground_ticks < CHAIN_GROUND_TICKS;
  // Default prestrafe is the level speed of the last ground tick.
  float prestrafe = t.prev_speed;

  if (t.prev_move_type == MOVE_TYPE_LADDER) {
    const bool jumped = (input.buttons & IN_JUMP) != 0;
    if (jumped) prestrafe = v.speed;
    // A ladder always starts a fresh chain (kind 5, one jump) and a measured ladder jump; jumping
    // off uses this tick's speed instead.
    start_chain(t, 5, 0, 1, 0.0f);
    begin_flight(t, JUMP_LADDER, prestrafe);
    if (!jumped) {
      // Stepped off: the takeoff height is the floor beside the ladder, if any.
      static constexpr Vec3 SIDE_PROBES[] = {{-16, 0, -28}, {16, 0, -28}, {0, -16, -28}, {0, 16, -28}};
      const Vec3 o = t.prev_origin;
      for (const Vec3& d : SIDE_PROBES) {
        const TraceResult tr =
            trace_box(world, o, Vec3{o.x + d.x, o.y + d.y, o.z + d.z}, Vec3{16, 16, 18}, CONTENTS_SOLID);
        if (!tr.startsolid && tr.fraction < 1.0f && tr.normal.z >= 0.7f) {
          t.takeoff_z = tr.endpos.z - 18.0f;
          break;
        }
      }
    }
    // Stored for finish's sideways and backwards tests.
    t.takeoff_view_cos = static_cast<float>(view_cos(v.yaw, state.velocity.x, state.velocity.y, v.speed));
    rep = Report{true, TAKEOFF_LADDER, 0, FOG_NONE, true};
  } else if (any_event(events, MOVE_EVENT_JUMP)) {
    if (!continuing) {
      // A duck at the jump makes kind 2, which later turns the chain's bhops into duck bhops.
      start_chain(t, t.prev_ducked ? 2 : 1, 0, 1, 0.0f);
      t.chain_back = t.back_run;
      // A jump out of a duck is not measured.
      if (!t.prev_ducked) {
        begin_flight(t, JUMP_LONG, prestrafe);
        t.result.backwards = t.back_run;
        detect_block(t, world, state.velocity);
      }
      rep = Report{true, TAKEOFF_JUMP, 0, FOG_NONE, false};
    } else {
      // Remembers any ducked landing in the chain; it turns count jumps into their standup forms
      // (type + 3 in the names table).
      t.chain_ducked |= t.landing_ducked;
      uint8_t kind = TAKEOFF_BHOP;
      if (t.chain_kind == 2) {
        kind = TAKEOFF_DUCK_BHOP;
      } else if (t.prev_ducked) {
        kind = TAKEOFF_BHOP_IN_DUCK;
      } else if (t.landing_ducked) {
        kind = TAKEOFF_STANDUP_BHOP;
      }
      uint8_t quality = jump_quality(t.ground_ticks);
      // A hop taken faster than the bhop cap allows is rated bad whatever its timing.
      if (mv.bhop_cap == 1 && prestrafe > mv.bhop_cap_factor * std::min(mv.max_speed, mv.player_max_speed)) {
        quality = FOG_BAD;  // the cap cut this hop's speed
      }
      rep = Report{true, kind, t.ground_ticks, quality, false};

      // Ducks in the chain give a count jump measured from the first duck's height; a walk-off
      // chain with no jump gives a weird jump; only the first jump after a chain start gives a
      // bhop type. Type 0 is not measured.
      uint8_t type = 0;
      float reference = t.chain_z;
      if (t.chain_ducks >= 1) {
        type = t.chain_ducks == 1 ? JUMP_COUNT : t.chain_ducks == 2 ? JUMP_DOUBLE_COUNT : JUMP_MULTI_COUNT;
        if (t.chain_ducked) type = static_cast<uint8_t>(type + 3);
        reference = t.chain_duck_z;
      } else if (t.chain_kind == 4 && t.chain_jumps == 0) {
        type = JUMP_WEIRD;
      } else if (t.chain_jumps == 1) {
        type = t.chain_kind == 2  ? JUMP_DUCK_BHOP
               : t.prev_ducked    ? JUMP_BHOP_IN_DUCK
               : t.landing_ducked ? JUMP_STANDUP_BHOP
                                  : JUMP_BHOP;
      }
      if (type != 0) {
        begin_flight(t, type, prestrafe);
        JumpResult& r = t.result;
        r.duck_count = t.chain_ducks;
        r.chain_speed = t.chain_speed;
        r.backwards = t.chain_back;
        // More than 4 units above or below the chain's reference height marks an up or drop jump.
        const float diff = t.takeoff_z - reference;
        if (t.chain_kind == 5) {
          r.ladder = (type >= JUMP_BHOP && type <= JUMP_DUCK_BHOP) ? 1 : 0;
          if (r.ladder) r.drop = diff < -4.0f ? 1 : 0;
        } else if (t.chain_kind >= 1 && t.chain_kind <= 3 && type != JUMP_WEIRD) {
          r.up = diff > 4.0f ? 1 : 0;
          r.drop = diff < -4.0f ? 1 : 0;
        }
        detect_block(t, world, state.velocity);
      }
      ++t.chain_jumps;
    }
  } else if (any_event(events, MOVE_EVENT_DUCK_TAP)) {
    if (!continuing) {
      // A fresh duck tap starts kind 3 with one duck and the takeoff speed as chain speed.
      start_chain(t, 3, 1, 0, prestrafe);
      t.chain_back = t.back_run;
      rep = Report{true, TAKEOFF_DUCK, 0, FOG_NONE, false};
    } else {
      t.chain_ducked |= t.landing_ducked;
      // The first duck of a running chain sets its speed and reference height.
      if (t.chain_ducks == 0) {
        t.chain_speed = prestrafe;
        t.chain_duck_z = t.prev_feet_z;
      }
      ++t.chain_ducks;
      // A ducked landing needs one tick more to tap again.
      const int32_t n = t.landing_ducked ? 3 : 2;
      const int32_t g = t.ground_ticks;
      // For a standing landing (n = 2): 2 ticks or fewer perfect, 3 good, 4 bad, more very bad.
      const uint8_t quality = g <= n ? FOG_PERFECT : g == n + 1 ? FOG_GOOD : g == n + 2 ? FOG_BAD : FOG_VERY_BAD;
      rep = Report{true, TAKEOFF_DOUBLE_DUCK, g, quality, false};
    }
  } else if (state.velocity.z > 0.0f) {
    // Leaving the ground upward without a jump or duck event ends the chain and reports nothing.
    t.chain_active = 0;  // thrown up by something else
  } else if (t.ground_ticks >= CHAIN_GROUND_TICKS) {
    // Walking off after a long stand starts kind 4, which lets the next jump be a weird jump;
    // walking off sooner leaves the chain as it is.
    start_chain(t, 4, 0, 0, 0.0f);
    t.chain_back = t.back_run;
    rep = Report{true, TAKEOFF_FALL, t.ground_ticks, FOG_NONE, false};
  }
  rep.prestrafe = prestrafe;
  return rep;
}

}  // namespace

void jumpstats_reset(JumpTracker& tracker) { tracker = JumpTracker{}; }

void jumpstats_tick(JumpTracker& tracker, const JumpstatsVars& jv, const MoveVars& mv, const CollisionWorld& world,
                    const MoveInput& input, const MoveState& state, const MoveEvents& events, JumpTickOutput* out) {
  // A local scratch lets callers pass null when they need no output.
  JumpTickOutput scratch;
  if (out == nullptr) out = &scratch;
  *out = JumpTickOutput{};
  JumpTracker& t = tracker;

  // Noclip clears all tracking, prev_* included.
  if (state.move_type == MOVE_TYPE_NOCLIP) {
    jumpstats_reset(t);
    return;
  }

  TickView v;
  v.yaw = dequantize_angle(input.yaw);
  v.speed = std::sqrt(state.velocity.x * state.velocity.x + state.velocity.y * state.velocity.y);
  // Feet height is the origin less the current hull's half height.
  v.feet_z = state.origin.z - HULL_HALF[state.hull].z;
  const bool on_ladder = state.move_type == MOVE_TYPE_LADDER;
  // A ladder counts as ground for ground counting and takeoffs.
  const bool on_ground = on_ladder || state.ground_entity >= 0;

  // The first call only seeds the ground count; nothing can be detected without a previous tick.
  if (!t.started) {
    t.started = 1;
    t.ground_ticks = on_ground ? 1 : 0;
  } else {
    bool flight_done = false;
    if (t.in_flight) {
      // Deep water or grabbing a ladder abandons the jump with no result.
      if (state.water_level > 1 || on_ladder) {
        t.in_flight = 0;
      } else if (state.ground_entity >= 0) {
        // A landing below the takeoff height is measured but marked bugged.
        if (v.feet_z < t.takeoff_z - 0.01f) t.result.bugged = 1;
        finish(t, jv, Vec3{state.origin.x, state.origin.y, v.feet_z + STAND_HALF_Z}, v.yaw, state.velocity, out);
      } else {
        flight_tick(t, jv, world, input, state, events, v, false, out);
        flight_done = true;
      }
    }

    if (flight_done) {
      // Still in the air: nothing else to learn this tick.
    } else if (on_ground) {
      // The first ground tick restarts the count and records the landing speed and duck for the
      // next takeoff.
      if (!t.prev_on_ground) {
        t.ground_ticks = 1;
        t.landing_speed = v.speed;
        t.landing_ducked = state.ducked;
      } else if (t.ground_ticks < GROUND_TICKS_MAX) {
        ++t.ground_ticks;
      }
      const bool forward = (input.buttons & IN_FORWARD) != 0;
      const bool back = (input.buttons & IN_BACK) != 0;
      // back_run sticks: back alone sets it, forward clears it, neither leaves it.
      if (back && !forward) t.back_run = 1;
      if (forward) t.back_run = 0;
    } else if (t.prev_on_ground && state.water_level <= 1 && state.move_type == MOVE_TYPE_WALK) {
      const Report rep = takeoff(t, mv, world, input, state, events, v);
      if (rep.reported) {
        out->has_takeoff = 1;
        out->takeoff_kind = rep.kind;
        out->takeoff_ground_ticks = rep.ground_ticks;
        out->takeoff_quality = rep.quality;
        out->takeoff_landing_speed = rep.ladder ? 0.0f : t.landing_speed;
        out->takeoff_prestrafe = rep.prestrafe;
        // The edge is reported only when the takeoff started a measured flight.
        out->takeoff_edge = t.in_flight ? t.result.edge : -1.0f;
        // Only a reported takeoff resets the count; an unreported walk-off keeps the standing
        // time.
        t.ground_ticks = 0;
      }
      // The takeoff tick is itself measured, with takeoff_tick set so a ladder jump opens its
      // first strafe.
      if (t.in_flight) flight_tick(t, jv, world, input, state, events, v, true, out);
    } else if (t.in_flight) {
      flight_tick(t, jv, world, input, state, events, v, false, out);
    }
  }

  // Saved last, after everything above has read the previous tick's values.
  t.prev_origin = state.origin;
  t.prev_feet_z = v.feet_z;
  t.prev_speed = v.speed;
  t.prev_yaw = v.yaw;
  t.prev_on_ground = on_ground ? 1 : 0;
  t.prev_ducked = state.ducked;
  t.prev_move_type = state.move_type;
}

// Count, standup count and bhop types are grouped by their enum ranges; a bhop off a ladder or
// down a drop has its own table.
JumpTierTable jump_tier_table(const JumpResult& r) {
  if (r.type == JUMP_LONG || r.type == JUMP_HIGH) return JUMP_TABLE_LJ;
  if (r.type >= JUMP_COUNT && r.type <= JUMP_MULTI_STANDUP_COUNT) return JUMP_TABLE_CJ;
  if (r.type >= JUMP_BHOP && r.type <= JUMP_DUCK_BHOP) {
    if (r.ladder) return JUMP_TABLE_LADDERBJ;
    if (r.drop) return JUMP_TABLE_DROPBJ;
    return JUMP_TABLE_BJ;
  }
  if (r.type == JUMP_WEIRD) return JUMP_TABLE_WJ;
  if (r.type == JUMP_LADDER) return JUMP_TABLE_LDJ;
  return JUMP_TABLE_NONE;
}

namespace {

// The tier distances of the result's table; null when the result earns none.
const float* rated_tiers(const JumpResult& r, const JumpTierVars& tv) {
  const JumpTierTable table = jump_tier_table(r);
  // Bugged, hidden or untabled results earn no tier or sound.
  if (r.bugged || r.shown != 1 || table == JUMP_TABLE_NONE) return nullptr;
  return tv.tiers[table];
}

}  // namespace

JumpTier jump_tier(const JumpResult& r, const JumpTierVars& tv) {
  const float* tiers = rated_tiers(r, tv);
  if (tiers == nullptr) return JUMP_TIER_NONE;
  const float d = r.distance;
  // Checked from the top: tiers[2] leet, tiers[1] pro, tiers[0] good.
  if (d >= tiers[2]) return JUMP_TIER_LEET;
  if (d >= tiers[1]) return JUMP_TIER_PRO;
  if (d >= tiers[0]) return JUMP_TIER_GOOD;
  return JUMP_TIER_NONE;
}

int jump_sound_level(const JumpResult& r, const JumpTierVars& tv) {
  const float* tiers = rated_tiers(r, tv);
  if (tiers == nullptr) return 0;
  const float d = r.distance;
  const float good = tiers[0];
  // The level is the highest step index plus 1 whose threshold above the good distance is met; the
  // loop does not stop early, so the last met step wins.
  int level = d >= good + tv.sound_steps[0] ? 1 : 0;
  for (int i = 1; i < JUMP_SOUND_STEP_COUNT; ++i) {
    if (d >= good + tv.sound_steps[i]) level = i + 1;
  }
  return level;
}

bool jump_sound_public(const JumpResult& r, const JumpTierVars& tv) {
  const float* tiers = rated_tiers(r, tv);
  if (tiers == nullptr) return false;
  // Heard by everyone at pro distance or more.
  return r.distance >= tiers[2] || r.distance >= tiers[1];
}

int jump_sound_pick(int level, uint32_t random) {
  if (level < 1 || level > 9) return -1;
  // Level 3 owns clips 6 and 7, so random % 2 picks one; levels outside 1 to 9 give -1.
  const int first = SOUND_FIRST[static_cast<size_t>(level - 1)];
  const int size = SOUND_FIRST[static_cast<size_t>(level)] - first;
  return first + static_cast<int>(random % static_cast<uint32_t>(size));
}

std::string_view jump_type_name(int type) {
  // Out-of-range values give an empty view.
  if (type < 1 || type > JUMP_LADDER) return {};
  return JUMP_TYPE_NAMES[type];
}

std::string_view jump_type_short(int type) {
  if (type < 1 || type > JUMP_LADDER) return {};
  return JUMP_TYPE_SHORTS[type];
}

std::string_view takeoff_kind_name(int kind) {
  if (kind < 0 || kind > TAKEOFF_FALL) return {};
  return TAKEOFF_KIND_NAMES[kind];
}

std::string_view fog_quality_tag(int quality) {
  if (quality < 1 || quality > FOG_VERY_BAD) return {};
  return FOG_TAGS[quality];
}

}  // namespace qm
