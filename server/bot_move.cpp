#include "server/bot_move.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/vec3.h"
#include "server/bot_brain.h"
#include "server/bot_plan.h"
#include "server/nav_cover.h"
#include "server/nav_move.h"
#include "server/nav_path.h"
#include "server/nav_steer.h"
#include "sim/move_state.h"
#include "server/tick_actors.h"

namespace qm {
namespace {

// Key-hold quarters by key: forward, back, left, right; 4 is the whole tick.
constexpr int KEY_FORWARD = 0;
constexpr int KEY_BACK = 1;
constexpr int KEY_LEFT = 2;
constexpr int KEY_RIGHT = 3;
constexpr uint8_t HELD = 4;

// Speeds in units a second.
constexpr float STILL_SPEED = 20.0f;  // below this a body counts as stopped (or stuck)
constexpr float PLAIN_TURN_SPEED = 140.0f;  // up to this a walker turns on the spot

// Charging: the view turns twice as fast, leads the Troll by at most 0.4 s
// and stops pressing forward within 40 units.
constexpr float CHARGE_LEAD_MAX = 0.4f;
constexpr float CHARGE_LEAD_SPEED = 250.0f;
constexpr float CHARGE_CLOSE = 40.0f;
constexpr int32_t CHARGE_STUCK_MAX = 99;
constexpr uint32_t CHARGE_PAUSE_TICKS = 200;

// Runs that stall jump every other tick after this many slow ticks.
constexpr int32_t STUCK_JUMP_AFTER = 30;

// How far the chased Troll may stray from the path's end.
constexpr float CHASE_PATH_SLACK = 96.0f;

// Backing off: back pedal while the count is at least this, then turn.
constexpr int32_t BACK_OFF_PEDAL_FROM = 36;
constexpr float BACK_OFF_TURN_STEP = 8.0f;

// Wandering: a new heading every 50 ticks; 150 ticks of it at a time.
constexpr int32_t WANDER_TURN_EVERY = 50;
constexpr int32_t WANDER_TICKS = 150;

// Walking home gives up after this many ticks and wanders instead.
constexpr int32_t HOME_WALK_MAX = 401;
constexpr int HOME_SEARCH_CELLS = 8;
constexpr float HOME_MAX_RISE = 24.0f;

// Planning that fails waits this long; the third failure in a row wanders.
constexpr int32_t PLAN_RETRY_TICKS = 50;
constexpr int32_t PLAN_FAILURES_MAX = 3;

// Path following.
constexpr float FELL_BELOW = 64.0f;  // the next node this far above: the bot fell off the way
constexpr uint32_t SLOW_CHECK_EVERY = 100;
constexpr float SLOW_DISTANCE = 16.0f;
constexpr uint32_t SLOW_CHECKS_MAX = 2;
constexpr float PROGRESS_DISTANCE = 64.0f;
constexpr uint32_t PROGRESS_TICKS = 600;
constexpr uint32_t JUMP_LINK_TICKS = NAV_PROOF_TICKS;
constexpr float TURN_RELEASE = 60.0f;  // view this far off the target: let go of forward
constexpr float DRIFT_WALK = 25.0f;    // velocity this far off the target: slow down
constexpr float SHARP_TURN = 40.0f;
constexpr float TURN_ROOM = 40.0f;     // a node nearer than this is too near to run at
constexpr float LADDER_STILL = 5.0f;
constexpr int32_t LADDER_STUCK_MAX = 49;

// Arriving: how long and how widely a bot looks round.
constexpr float SEARCH_ARC = 180.0f;
constexpr int32_t SPOT_WAIT_MIN = 500;
constexpr uint32_t SPOT_WAIT_SPREAD = 1500;
constexpr float CORNER_ARC = 60.0f;
constexpr float SPOT_ARC = 120.0f;
constexpr int32_t STOP_WAIT_MIN = 100;
constexpr uint32_t STOP_WAIT_SPREAD = 200;
constexpr float STOP_ARC = 70.0f;

// Looking round: about one sweep every five seconds, bots out of step.
constexpr uint32_t LOOK_PHASE_PER_ID = 37;
constexpr float LOOK_RADIANS_PER_TICK = 0.012f;
constexpr double DEGREES_PER_RADIAN = 57.295779513082320876798;
constexpr float LOOK_TURN_STEP = 3.0f;

// Lining up.
constexpr float LINE_UP_AT = NAV_PROOF_OFFSET;
constexpr int32_t LINE_UP_TICKS_MAX = 150;
constexpr float LINE_UP_OFF_LINE = 4.0f;
constexpr float LINE_UP_COSINE = 0.9659258f;  // 15 degrees
constexpr float LINE_UP_NEAR = 40.0f;
constexpr float LINE_UP_WALK = 80.0f;

// Hops and ladder jumps look this far for ground.
constexpr float HOP_REACH = 96.0f;
constexpr float PROBE_EVERY = 32.0f;

// Getting off a ladder.
constexpr float LADDER_NEAR = 96.0f;
constexpr int32_t LADDER_MOVE_TICKS = 40;
constexpr float LADDER_DOWN_PITCH = 70.0f;
constexpr float LADDER_LOOK_BACK = 256.0f;

// What one tick of movement works with.
struct Turn {
  ServerBot& bot;
  NavGrid& grid;
  const BotSettings& settings;
  uint32_t now;
  const BotSenseWorld* senses;
  uint32_t node;  // nearest node of the origin, or NAV_NO_SPOT
  bool on_ground;
  bool supported;  // on the ground or swimming
  float speed;     // across
};

float speed_across(const MoveState& m) {
  return std::sqrt(m.velocity.x * m.velocity.x + m.velocity.y * m.velocity.y);
}

float distance_across(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

float yaw_to(Vec3 from, Vec3 to) {
  return static_cast<float>(det_atan2_deg(static_cast<double>(to.y - from.y), static_cast<double>(to.x - from.x)));
}

float yaw_of(Vec3 v) { return static_cast<float>(det_atan2_deg(static_cast<double>(v.y), static_cast<double>(v.x))); }

bool even(uint32_t tick) { return (tick & 1u) == 0; }

// Seconds as ticks, truncated, never negative.
int32_t seconds_ticks(float seconds) {
  const float ticks = seconds * 100.0f;
  if (!(ticks > 0.0f)) return 0;
  if (ticks >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ticks);
}

// The standing input with the bot's view as it is now.
MoveInput stand(const ServerBot& bot, uint32_t now) { return standing_input(bot, now); }

MoveInput with_keys(const ServerBot& bot, uint32_t now, uint16_t buttons, int key) {
  MoveInput in = standing_input(bot, now);
  in.buttons = buttons;
  in.key_quarters[key] = HELD;
  return in;
}

MoveInput forward(const ServerBot& bot, uint32_t now) { return with_keys(bot, now, IN_FORWARD, KEY_FORWARD); }

void release_forward(MoveInput& in) {
  in.buttons = static_cast<uint16_t>(in.buttons & ~IN_FORWARD);
  in.key_quarters[KEY_FORWARD] = 0;
}

bool plain_walk(const NavLink* link) { return link != nullptr && link->kind == NAV_LINK_WALK && link->simulated == 0; }

// A bot on anything but a plain walk link, or lining up for one, is in the
// middle of something a new plan must not cut short.
bool committed(const BotBrain& b, const NavLink* link) {
  return !plain_walk(link) || b.lined_up != 0 || b.line_up_ticks > 0;
}

MoveInput give_up_standing(Turn& t, const NavLink* link) {
  give_up(t.bot, t.grid, link, t.now);
  return stand(t.bot, t.now);
}

// Straight at the Troll, aiming a little ahead of where it runs; jumps when
// the run stalls and, stalled too long, gives charging a rest.
MoveInput charge(Turn& t) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  const MoveState& m = bot.move;
  const float lead = std::min(static_cast<float>(t.now - b.target_tick) * 0.01f, CHARGE_LEAD_MAX);
  const Vec3 p{b.target_pos.x + b.target_vel.x * lead, b.target_pos.y + b.target_vel.y * lead, b.target_pos.z};
  const float d = distance_across(m.origin, p);
  const float lead2 = std::min(d / CHARGE_LEAD_SPEED, CHARGE_LEAD_MAX);
  const Vec3 aim{p.x + b.target_vel.x * lead2, p.y + b.target_vel.y * lead2, p.z};
  turn_toward(bot.view, ViewAngles{0.0f, wrap_degrees(yaw_to(m.origin, aim))},
              t.settings.turn_speed * 2.0f * 0.01f);

  MoveInput in = stand(bot, t.now);
  if (d > CHARGE_CLOSE && t.on_ground) {
    in = forward(bot, t.now);
    if (t.speed >= STILL_SPEED) {
      b.stuck_jump_ticks = 0;
    } else {
      ++b.stuck_jump_ticks;
      if (b.stuck_jump_ticks >= STUCK_JUMP_AFTER && even(t.now)) in.buttons |= IN_JUMP;
      if (b.stuck_jump_ticks > CHARGE_STUCK_MAX) {
        b.stuck_jump_ticks = 0;
        b.charge = 0;
        b.charge_after = t.now + CHARGE_PAUSE_TICKS;
      }
    }
  } else {
    if (d > CHARGE_CLOSE) in = forward(bot, t.now);
    b.stuck_jump_ticks = 0;
  }
  b.on_path = 0;
  b.slow_check_pos = m.origin;
  b.slow_check_ticks = 0;
  b.progress_pos = m.origin;
  b.progress_tick = t.now;
  return in;
}

// Where the bot arrived at the end of its path, by mood: a chase or flight
// goes on at once, a search looks round, a calm bot rests (a runner at its
// spot for long, facing the open side).
MoveInput path_done(Turn& t, uint32_t n) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  const bool runner = bot.role == BOT_ROLE_RUNNER;
  if (b.going_home != 0) {
    b.going_home = 0;
    b.wait_ticks = 0;
  } else if (b.mood == BOT_MOOD_CHASE || b.mood == BOT_MOOD_FLEE) {
    b.wait_ticks = 0;
  } else if (b.mood == BOT_MOOD_SEARCH) {
    b.searching_here = 1;
    b.wait_ticks = seconds_ticks(t.settings.search_time);
    b.look_yaw = bot.view.yaw;
    b.look_arc = SEARCH_ARC;
    b.wait_crouched = 0;
    maybe_dance(bot, t.settings.dance_chance, t.now);
  } else {
    const NavSpot* spot = nullptr;
    if (runner && b.spot < t.grid.spots.size() && t.grid.spots[b.spot].node == n) spot = &t.grid.spots[b.spot];
    if (spot != nullptr) {
      b.wait_ticks = SPOT_WAIT_MIN + static_cast<int32_t>(random_below(b, SPOT_WAIT_SPREAD));
      b.look_yaw = spot->facing;
      b.look_arc = spot->kind == NAV_COVER_CORNER ? CORNER_ARC : SPOT_ARC;
      b.wait_crouched = spot->kind >= NAV_COVER_CROUCH && spot->kind <= NAV_COVER_ROOF ? 1 : 0;
    } else {
      b.wait_ticks = STOP_WAIT_MIN + static_cast<int32_t>(random_below(b, STOP_WAIT_SPREAD));
      b.look_yaw = bot.view.yaw;
      b.look_arc = STOP_ARC;
    }
    if (spot == nullptr || spot->kind == NAV_COVER_CORNER) {
      const bool ducked_place = n < t.grid.nodes.size() && (t.grid.nodes[n].flags & NAV_DUCK) != 0;
      b.wait_crouched = runner && ducked_place ? 1 : 0;
    }
    maybe_dance(bot, t.settings.dance_chance, t.now);
  }
  return stand(bot, t.now);
}

// Turns the steering of a plain walk link into a runner's turns: the view
// swings round at the bot's turn speed, and forward lets go while the view
// is far off the way or a sharp turn comes up at speed.
void steer_plain_walk(Turn& t, uint32_t n, ViewAngles target, MoveInput& in) {
  ServerBot& bot = t.bot;
  const BotBrain& b = bot.brain;
  const MoveState& m = bot.move;
  if (m.move_type == MOVE_TYPE_LADDER) {
    bot.view = target;
    return;
  }
  if (!t.supported) {
    // Air control: keep looking where the bot looks, push toward the way.
    nav_mouse_move(in, bot.view.yaw, target.yaw);
    return;
  }
  turn_toward(bot.view, target, t.settings.turn_speed * 0.01f);
  const float delta = std::fabs(wrap_degrees(target.yaw - bot.view.yaw));
  if (t.speed <= PLAIN_TURN_SPEED) {
    if (delta > TURN_RELEASE) release_forward(in);
    return;
  }
  if (std::fabs(wrap_degrees(yaw_of(m.velocity) - target.yaw)) > DRIFT_WALK) in.buttons |= IN_WALK;
  const Vec3 at = t.grid.nodes[n].pos;
  const bool has_next = b.path_step + 1 < b.path.size();
  float turn = 0.0f;
  if (has_next && b.path[b.path_step + 1] < t.grid.nodes.size()) {
    const Vec3 from = t.grid.nodes[b.path_from].pos;
    const Vec3 next = t.grid.nodes[b.path[b.path_step + 1]].pos;
    turn = std::fabs(wrap_degrees(yaw_to(at, next) - yaw_to(from, at)));
  }
  if (!has_next || turn > SHARP_TURN) {
    if (!(delta <= TURN_RELEASE && distance_across(m.origin, at) >= TURN_ROOM)) release_forward(in);
  } else if (delta > TURN_RELEASE) {
    release_forward(in);
  }
}

MoveInput follow_path(Turn& t) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  const MoveState& m = bot.move;
  NavGrid& grid = t.grid;
  if (b.path_step >= b.path.size()) {
    b.on_path = 0;
    return path_done(t, b.path_from);
  }
  uint32_t n = b.path[b.path_step];
  if (n >= grid.nodes.size() || b.path_from >= grid.nodes.size()) {
    b.on_path = 0;
    b.wait_ticks = 0;
    b.slow_count = 0;
    return stand(bot, t.now);
  }
  if (nav_reached(grid, m, n)) {
    b.path_from = n;
    ++b.path_step;
    b.link_ticks = 0;
    b.lined_up = 0;
    b.line_up_ticks = 0;
    if (b.path_step >= b.path.size()) {
      b.on_path = 0;
      return path_done(t, n);
    }
    n = b.path[b.path_step];
    if (n >= grid.nodes.size()) {
      b.on_path = 0;
      b.wait_ticks = 0;
      b.slow_count = 0;
      return stand(bot, t.now);
    }
  }

  const NavLink* link = nav_link(grid, b.path_from, n);
  const NavNode& to = grid.nodes[n];
  const bool falls_or_climbs = link != nullptr && (link->kind == NAV_LINK_DROP || link->kind == NAV_LINK_LADDER);
  if (t.on_ground && to.pos.z - m.origin.z > FELL_BELOW && !falls_or_climbs) return give_up_standing(t, link);
  if (link == nullptr) {
    b.on_path = 0;
    b.wait_ticks = 0;
    b.slow_count = 0;
    return stand(bot, t.now);
  }

  if (++b.slow_check_ticks >= SLOW_CHECK_EVERY) {
    b.slow_check_ticks = 0;
    // Measured across: hopping on the spot is no headway.
    const bool slow = distance_across(m.origin, b.slow_check_pos) < SLOW_DISTANCE;
    b.slow_check_pos = m.origin;
    b.slow_count = slow ? b.slow_count + 1 : 0;
    if (b.slow_count >= SLOW_CHECKS_MAX) return give_up_standing(t, link);
  }

  if (vec3_distance(m.origin, b.progress_pos) <= PROGRESS_DISTANCE) {
    if (t.now - b.progress_tick > PROGRESS_TICKS && m.move_type != MOVE_TYPE_LADDER) {
      return give_up_standing(t, link);
    }
  } else {
    b.progress_pos = m.origin;
    b.progress_tick = t.now;
  }

  const Vec3 from_pos = grid.nodes[b.path_from].pos;
  if (b.lined_up == 0) {
    const bool simulated_walk_or_drop =
        link->simulated != 0 && (link->kind == NAV_LINK_WALK || link->kind == NAV_LINK_DROP);
    const bool ladder_from_ground = link->kind == NAV_LINK_LADDER && m.move_type != MOVE_TYPE_LADDER;
    if (link->kind == NAV_LINK_JUMP || simulated_walk_or_drop || ladder_from_ground) {
      if (line_up(bot, from_pos, to.pos, simulated_walk_or_drop, t.now)) {
        b.slow_check_pos = m.origin;
        b.slow_check_ticks = 0;
        b.slow_count = 0;
        return bot.input;
      }
      b.lined_up = 1;
      b.link_ticks = 0;
    }
  }

  if (link->kind == NAV_LINK_JUMP && b.link_ticks >= JUMP_LINK_TICKS && t.on_ground) {
    return give_up_standing(t, link);
  }

  const bool careful =
      b.careful != 0 || ((grid.nodes[b.path_from].flags | to.flags) & NAV_LEDGE) != 0;
  MoveInput in = nav_steer(grid, m, b.path_from, n, *link, static_cast<int>(b.link_ticks), careful);
  in.tick = t.now;
  ++b.link_ticks;
  const ViewAngles target = nav_steer_view(grid, m, b.path_from, n, *link);
  const bool plain = plain_walk(link);
  if (plain) {
    steer_plain_walk(t, n, target, in);
  } else {
    bot.view = target;
  }
  in.pitch = quantize_angle(bot.view.pitch);
  in.yaw = quantize_angle(bot.view.yaw);

  if (b.slow_count == 1 && plain && even(t.now) && t.on_ground &&
      (t.settings.world == nullptr || hop_lands(bot, *t.settings.world, t.settings.max_drop))) {
    in.buttons |= IN_JUMP;
  }

  const float speed3 = std::sqrt(m.velocity.x * m.velocity.x + m.velocity.y * m.velocity.y +
                                 m.velocity.z * m.velocity.z);
  if (m.move_type == MOVE_TYPE_LADDER && speed3 < LADDER_STILL) {
    if (++b.ladder_stuck_ticks > LADDER_STUCK_MAX) {
      const bool known = link->kind == NAV_LINK_LADDER && link->ladder < grid.ladders.size();
      give_up(bot, grid, link, t.now);
      b.ladder_yaw_known = known ? 1 : 0;
      b.ladder_yaw = known ? grid.ladders[link->ladder].yaw : bot.view.yaw;
      b.ladder_stuck_ticks = 0;
      b.ladder_leave_ticks = 0;
      return leave_ladder(bot, grid, t.now, t.settings);
    }
  } else {
    b.ladder_stuck_ticks = 0;
  }
  return in;
}

// Standing where it arrived: brakes first, rests through a dance, else
// sweeps its view to and fro about look_yaw, crouched when hiding so.
MoveInput waiting(Turn& t) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  --b.wait_ticks;
  if (t.speed > STILL_SPEED && t.on_ground) {
    bot.view.yaw = yaw_of(bot.move.velocity);
    return with_keys(bot, t.now, IN_BACK, KEY_BACK);
  }
  if (t.now < b.dance_until) return stand(bot, t.now);
  const float phase = static_cast<float>(t.now + bot.id * LOOK_PHASE_PER_ID) * LOOK_RADIANS_PER_TICK;
  const float sweep = static_cast<float>(det_sin_deg(static_cast<double>(phase) * DEGREES_PER_RADIAN));
  const float yaw = wrap_degrees(b.look_yaw + b.look_arc * sweep);
  turn_toward(bot.view, ViewAngles{0.0f, yaw}, LOOK_TURN_STEP);
  MoveInput in = stand(bot, t.now);
  in.buttons = b.wait_crouched != 0 ? IN_DUCK : 0;
  return in;
}

// Runs at a node, jumping now and then once the run has stalled.
MoveInput run_toward(Turn& t, uint32_t node, uint16_t buttons) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  bot.view = ViewAngles{0.0f, yaw_to(bot.move.origin, t.grid.nodes[node].pos)};
  MoveInput in = with_keys(bot, t.now, buttons, KEY_FORWARD);
  if (t.on_ground && t.speed < STILL_SPEED) {
    ++b.stuck_jump_ticks;
  } else {
    b.stuck_jump_ticks = 0;
  }
  if (b.stuck_jump_ticks >= STUCK_JUMP_AFTER && even(t.now)) in.buttons |= IN_JUMP;
  ++b.home_walk_ticks;
  return in;
}

// Out of a place with no way home by links: first along a path to the
// area's exit ledge (or, without one, some ledge of it), then off it toward
// home. False when there is nowhere to go: the caller plans instead.
bool walk_home(Turn& t, MoveInput* out) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  NavGrid& grid = t.grid;
  const Vec3 origin = bot.move.origin;
  if (t.node == NAV_NO_SPOT) {
    uint32_t target = nav_nearest_within(grid, origin, 3);
    if (target == NAV_NO_SPOT) target = nav_nearest_home(grid, origin, HOME_SEARCH_CELLS, HOME_MAX_RISE);
    if (target == NAV_NO_SPOT) return false;
    *out = run_toward(t, target, IN_FORWARD | IN_WALK);
    return true;
  }
  const uint32_t area = grid.nodes[t.node].area;
  const bool has_exit = area < grid.area_exit_from.size() && grid.area_exit_from[area] != NAV_NO_SPOT;
  const bool first = b.home_walk_ticks == 0;
  uint32_t e = has_exit ? grid.area_exit_from[area] : NAV_NO_SPOT;
  const uint32_t draws = b.plan_rng;
  // An area may have neither an exit nor a ledge; then there is no ledge to
  // pick and the bot runs toward home directly.
  if (e == NAV_NO_SPOT && first && area < grid.area_ledges.size() && !grid.area_ledges[area].empty()) {
    const std::vector<uint32_t>& ledges = grid.area_ledges[area];
    e = ledges[random_below(b, static_cast<uint32_t>(ledges.size()))];
  }
  grid.path_asker = bot.id;
  grid.path_starved = 0;
  if (first && e != NAV_NO_SPOT && e != t.node && nav_path(grid, t.node, e, &b.path, {})) {
    b.dead_end = b.home_reported == 0 ? 1 : 0;
    b.home_reported = 1;
    set_off(bot, t.node, t.now);
    b.going_home = 1;
    *out = stand(bot, t.now);
    return true;
  }
  if (grid.path_starved != 0) {
    // The way to the ledge waits for path budget: stand and ask again, with
    // the same ledge drawn.
    b.plan_rng = draws;
    *out = stand(bot, t.now);
    return true;
  }
  uint32_t target = NAV_NO_SPOT;
  if (has_exit && area < grid.area_exit_toward.size()) {
    target = grid.area_exit_toward[area];
  } else {
    target = nav_nearest_home(grid, origin, HOME_SEARCH_CELLS, HOME_MAX_RISE);
  }
  if (target >= grid.nodes.size()) return false;
  if (b.home_reported == 0) {
    b.dead_end = 1;
    b.home_reported = 1;
  }
  *out = run_toward(t, target, IN_FORWARD);
  return true;
}

void start_wandering(BotBrain& b) {
  b.wander_ticks = WANDER_TICKS;
  b.look_yaw = rand01(b.plan_rng) * 360.0f - 180.0f;
  b.dead_end = 1;
}

MoveInput planning(Turn& t) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  if (b.mood == BOT_MOOD_SEARCH && t.node != NAV_NO_SPOT && node_near(t.grid, b.target_pos) == t.node) {
    // Where the Troll was last known: look round for it.
    b.searching_here = 1;
    b.wait_ticks = seconds_ticks(t.settings.search_time);
    b.look_yaw = bot.view.yaw;
    b.look_arc = SEARCH_ARC;
    b.wait_crouched = 0;
    maybe_dance(bot, t.settings.dance_chance, t.now);
    return stand(bot, t.now);
  }
  // Path work is shared out per tick in bot order; a bot whose plan finds the
  // tick's share spent, or a search carried over, waits for a later tick and
  // counts no failure. It plans again then from the same draws, so the wait
  // changes when it sets off, not where it goes.
  t.grid.path_asker = bot.id;
  if (t.node != NAV_NO_SPOT && !nav_path_budget_left(t.grid)) return stand(bot, t.now);
  t.grid.path_starved = 0;
  const uint32_t draws = b.plan_rng;
  if (t.node != NAV_NO_SPOT && plan_for_mood(bot, t.grid, t.node, t.senses, t.now)) {
    b.plan_failures = 0;
    return follow_path(t);
  }
  if (t.grid.path_starved != 0) {
    b.plan_rng = draws;
    return stand(bot, t.now);
  }
  b.wait_ticks = PLAN_RETRY_TICKS;
  if (t.on_ground && ++b.plan_failures >= PLAN_FAILURES_MAX) {
    b.plan_failures = 0;
    b.wait_ticks = 0;
    start_wandering(b);
  }
  return stand(bot, t.now);
}

// Neither on a path nor waiting: back off, wander, walk home or plan.
MoveInput free_bot(Turn& t) {
  ServerBot& bot = t.bot;
  BotBrain& b = bot.brain;
  if (b.back_off_ticks > 0) {
    const int32_t before = b.back_off_ticks--;
    if (before >= BACK_OFF_PEDAL_FROM) return with_keys(bot, t.now, IN_BACK, KEY_BACK);
    turn_toward(bot.view, ViewAngles{0.0f, b.back_off_yaw}, BACK_OFF_TURN_STEP);
    return stand(bot, t.now);
  }
  if (b.wander_ticks > 0) {
    --b.wander_ticks;
    bot.view = ViewAngles{0.0f, b.look_yaw};
    MoveInput in = forward(bot, t.now);
    if (even(t.now) && t.on_ground && t.speed < STILL_SPEED) in.buttons |= IN_JUMP;
    if (b.wander_ticks % WANDER_TURN_EVERY == 0) b.look_yaw = rand01(b.plan_rng) * 360.0f - 180.0f;
    return in;
  }
  if (b.mood == BOT_MOOD_SEARCH && b.searching_here != 0) {
    b.mood = BOT_MOOD_CALM;
    b.searching_here = 0;
  }
  const bool at_home = t.node != NAV_NO_SPOT && (t.grid.nodes[t.node].flags & NAV_HOME) != 0;
  if (at_home && t.on_ground) {
    b.home_walk_ticks = 0;
    b.home_reported = 0;
  }
  if (!at_home && (t.on_ground || b.home_walk_ticks > 0) && b.home_walk_ticks < HOME_WALK_MAX) {
    MoveInput in;
    if (walk_home(t, &in)) return in;
  }
  if (b.home_walk_ticks >= HOME_WALK_MAX) {
    b.home_walk_ticks = 0;
    start_wandering(b);
  }
  return planning(t);
}

// Whether the Hex circle is to be fled into now: the bot is outside it and
// nothing else has hold of it.
bool hex_escape_due(const Turn& t) {
  const BotBrain& b = t.bot.brain;
  const Vec3 o = t.bot.move.origin;
  return t.on_ground && t.now >= b.hex_plan_tick && !inside_hex(b, o.x, o.y) && b.going_home == 0 &&
         b.home_reported == 0 && b.home_walk_ticks == 0 && b.wander_ticks == 0 && b.back_off_ticks == 0;
}

// Ground a jump off this ladder would land on: looking away from the ladder
// face the bot touches, every 32 units out to where the way is blocked.
bool jump_off_falls_too_far(const ServerBot& bot, const CollisionWorld& world, float max_drop) {
  const MoveState& m = bot.move;
  const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, HULL_HALF[m.hull != 0 ? 1 : 0].z};
  const int32_t brush = find_touching_brush(world, CONTENTS_LADDER, m.origin, half);
  if (brush < 0) return false;
  Vec3 mins;
  Vec3 maxs;
  if (!entity_bounds(world, world.brushes[static_cast<size_t>(brush)].entity, CONTENTS_LADDER, &mins, &maxs)) {
    return false;
  }
  const Vec3 centre{(mins.x + maxs.x) * 0.5f, (mins.y + maxs.y) * 0.5f, m.origin.z};
  const TraceResult face = trace_box(world, m.origin, centre, Vec3{}, CONTENTS_LADDER);
  if (face.startsolid != 0 || !(face.fraction < 1.0f)) return false;
  const float len = std::sqrt(face.normal.x * face.normal.x + face.normal.y * face.normal.y);
  if (len < 0.01f) return false;
  const float nx = face.normal.x / len;
  const float ny = face.normal.y / len;
  const Vec3 far{m.origin.x + nx * LADDER_LOOK_BACK, m.origin.y + ny * LADDER_LOOK_BACK, m.origin.z};
  const float reach = trace_box(world, m.origin, far, Vec3{}, CONTENTS_SOLID).fraction * LADDER_LOOK_BACK;
  if (reach < PROBE_EVERY) return false;
  const float feet = m.origin.z - half.z;
  for (float s = PROBE_EVERY; s <= reach; s += PROBE_EVERY) {
    const float x = m.origin.x + nx * s;
    const float y = m.origin.y + ny * s;
    if (!trace_hits(world, CONTENTS_SOLID, Vec3{x, y, feet + 1.0f}, Vec3{x, y, feet - max_drop}, Vec3{})) {
      return true;
    }
  }
  return false;
}

}  // namespace

float wrap_degrees(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  if (a > 180.0f) {
    a -= 360.0f;
  } else if (a <= -180.0f) {
    a += 360.0f;
  }
  return a;
}

void turn_toward(ViewAngles& view, ViewAngles target, float step) {
  // A step that is not a positive number turns nothing (and keeps the
  // clamp's bounds in order).
  const float s = step > 0.0f ? step : 0.0f;
  const float dyaw = std::clamp(wrap_degrees(target.yaw - view.yaw), -s, s);
  view.yaw = wrap_degrees(view.yaw + dyaw);
  view.pitch = view.pitch + std::clamp(target.pitch - view.pitch, -s, s);
}

bool line_up(ServerBot& bot, Vec3 from, Vec3 to, bool moving_ok, uint32_t now) {
  BotBrain& b = bot.brain;
  const MoveState& m = bot.move;
  const float l = distance_across(m.origin, from);
  const float v = speed_across(m);
  if (l <= LINE_UP_AT && v <= STILL_SPEED) return false;
  const int32_t before = b.line_up_ticks++;
  if (before >= LINE_UP_TICKS_MAX || m.ground_entity == -1) return false;
  if (moving_ok && v > STILL_SPEED) {
    const float sx = to.x - from.x;
    const float sy = to.y - from.y;
    const float slen = std::sqrt(sx * sx + sy * sy);
    if (slen > 0.0f) {
      const float ux = sx / slen;
      const float uy = sy / slen;
      const float off = std::fabs((m.origin.x - from.x) * uy - (m.origin.y - from.y) * ux);
      const float along = (m.velocity.x * ux + m.velocity.y * uy) / v;
      if (off <= LINE_UP_OFF_LINE && along >= LINE_UP_COSINE) return false;
    }
  }
  MoveInput in = standing_input(bot, now);
  float yaw = 0.0f;
  if (l <= LINE_UP_NEAR && v > STILL_SPEED) {
    yaw = yaw_of(m.velocity);
    in.buttons = IN_BACK;
    in.key_quarters[KEY_BACK] = HELD;
  } else {
    yaw = yaw_to(m.origin, from);
    in.key_quarters[KEY_FORWARD] = l > LINE_UP_NEAR ? HELD : 1;
    in.buttons = l < LINE_UP_WALK ? static_cast<uint16_t>(IN_FORWARD | IN_WALK) : IN_FORWARD;
  }
  bot.view = ViewAngles{0.0f, yaw};
  in.pitch = quantize_angle(0.0f);
  in.yaw = quantize_angle(yaw);
  bot.input = in;
  return true;
}

bool hop_lands(const ServerBot& bot, const CollisionWorld& world, float max_drop) {
  const MoveState& m = bot.move;
  const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, HULL_HALF[m.hull != 0 ? 1 : 0].z};
  const float feet = m.origin.z - half.z;
  for (size_t i = 0; i < RING_X.size(); ++i) {
    const Vec3 end{m.origin.x + RING_X[i] * HOP_REACH, m.origin.y + RING_Y[i] * HOP_REACH, m.origin.z};
    const float reach = trace_box(world, m.origin, end, half, CONTENTS_SOLID).fraction * HOP_REACH;
    if (reach < PROBE_EVERY) continue;
    for (float s = PROBE_EVERY; s <= reach; s += PROBE_EVERY) {
      const float x = m.origin.x + RING_X[i] * s;
      const float y = m.origin.y + RING_Y[i] * s;
      if (!trace_hits(world, CONTENTS_SOLID, Vec3{x, y, feet + 1.0f}, Vec3{x, y, feet - max_drop}, Vec3{})) {
        return false;
      }
    }
  }
  return true;
}

MoveInput leave_ladder(ServerBot& bot, const NavGrid& grid, uint32_t now, const BotSettings& settings) {
  BotBrain& b = bot.brain;
  const MoveState& m = bot.move;
  if (b.ladder_leave_ticks == 0 && b.ladder_yaw_known == 0) {
    // Face the ladder the grid knows here, if any, so that "back" is away
    // from it.
    b.ladder_yaw = bot.view.yaw;
    float best = std::numeric_limits<float>::infinity();
    for (const NavLadder& l : grid.ladders) {
      const float d = distance_across(m.origin, l.centre);
      if (d <= LADDER_NEAR && d < best) {
        best = d;
        b.ladder_yaw = l.yaw;
      }
    }
  }
  const int32_t t = b.ladder_leave_ticks++;
  int32_t phase = (t / LADDER_MOVE_TICKS + (b.ladder_yaw_known == 0 ? 1 : 0)) % 4;
  if (phase == 1 && settings.world != nullptr && jump_off_falls_too_far(bot, *settings.world, settings.max_drop)) {
    phase = 0;
  }
  switch (phase) {
    case 0:
      bot.view = ViewAngles{LADDER_DOWN_PITCH, b.ladder_yaw};
      return forward(bot, now);
    case 1: {
      bot.view = ViewAngles{0.0f, b.ladder_yaw};
      MoveInput in = stand(bot, now);
      if (even(now)) in.buttons = IN_JUMP;
      return in;
    }
    case 2:
      bot.view = ViewAngles{0.0f, b.ladder_yaw};
      return with_keys(bot, now, IN_MOVELEFT, KEY_LEFT);
    default:
      bot.view = ViewAngles{0.0f, b.ladder_yaw};
      return with_keys(bot, now, IN_MOVERIGHT, KEY_RIGHT);
  }
}

MoveInput bot_move(ServerBot& bot, NavGrid& grid, const BotSettings& settings, uint32_t now,
                   const BotSenseWorld* senses) {
  BotBrain& b = bot.brain;
  const MoveState& m = bot.move;
  const bool on_ground = m.ground_entity != -1;
  Turn t{bot, grid, settings, now, senses, nav_nearest(grid, m.origin), on_ground,
         on_ground || m.water_level > 1, speed_across(m)};

  // A dance lasts only while the bot stands waiting.
  if (!(b.on_path == 0 && b.wait_ticks != 0)) {
    b.dance_request = 0;
    b.dance_until = 0;
  }

  const NavLink* link = nullptr;
  if (b.on_path != 0 && b.path_step < b.path.size()) link = nav_link(grid, b.path_from, b.path[b.path_step]);

  const bool ladder_link = link != nullptr && link->kind == NAV_LINK_LADDER;
  if (!ladder_link && (m.move_type == MOVE_TYPE_LADDER || (b.ladder_leave_ticks >= 1 && !t.supported))) {
    b.on_path = 0;
    return leave_ladder(bot, grid, now, settings);
  }
  if (ladder_link || t.supported) {
    b.ladder_yaw_known = 0;
    b.ladder_leave_ticks = 0;
  }

  if (bot.role == BOT_ROLE_SEEKER && b.mood == BOT_MOOD_CHASE && b.charge != 0 && b.target_seen != 0 &&
      m.move_type != MOVE_TYPE_LADDER && m.water_level < 2) {
    return charge(t);
  }

  // A chase or flight looks at its path again now and then, but never in
  // the middle of a link that must be finished.
  if (b.on_path != 0 && (b.mood == BOT_MOOD_CHASE || b.mood == BOT_MOOD_FLEE) && now >= b.replan_tick &&
      on_ground && !committed(b, link)) {
    bool drop = b.target_seen != 0;
    if (b.mood == BOT_MOOD_CHASE) {
      if (!b.path.empty() && b.path.back() < grid.nodes.size() &&
          vec3_distance(grid.nodes[b.path.back()].pos, guess_where(b, now)) > CHASE_PATH_SLACK) {
        drop = true;
      }
      b.replan_tick = now + CHASE_REPLAN_TICKS;
    } else {
      b.replan_tick = now + FLEE_REPLAN_TICKS;
    }
    if (drop) {
      b.on_path = 0;
      b.wait_ticks = 0;
      b.keep_progress = 1;
    }
  }

  if (b.replan_requested != 0 && (b.on_path == 0 || !(b.lined_up != 0 || b.line_up_ticks > 0))) {
    drop_path(bot, &grid);
  }

  if (hex_escape_due(t)) {
    if (b.on_path == 0 && b.wait_ticks != 0) {
      b.wait_ticks = 0;
    } else if (b.on_path != 0 && !committed(b, link) && !b.path.empty() && b.path.back() < grid.nodes.size()) {
      const Vec3 end = grid.nodes[b.path.back()].pos;
      if (!inside_hex(b, end.x, end.y)) {
        b.on_path = 0;
        b.wait_ticks = 0;
        b.dance_request = 0;
        b.dance_until = 0;
      }
    }
  }

  if (b.on_path != 0) return follow_path(t);
  if (b.wait_ticks >= 1) return waiting(t);
  return free_bot(t);
}

}  // namespace qm
