#include "server/bot_brain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/angles.h"
#include "core/vec3.h"
#include "server/bot_move.h"
#include "server/nav_grid.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/item_world.h"
#include "sim/move_state.h"
#include "sim/team.h"
#include "server/tick_actors.h"

namespace qm {
namespace {


// Ticks between sense steps: quicker while something is going on.
constexpr uint32_t SENSE_EVERY_BUSY = 5;
constexpr uint32_t SENSE_EVERY_CALM = 10;
// A seeker that saw nobody for this long starts a new hunt, with a new
// firework delay.
constexpr uint32_t HUNT_GAP_TICKS = 300;
// Beyond this a runner only counts a seeker that could see it back.
constexpr float RUNNER_SEES_BACK_BEYOND = 256.0f;
// A search that outlived this is old news next to a fresh sound.
constexpr uint32_t OLD_NEWS_TICKS = 300;
constexpr float SOUND_ELSEWHERE = 256.0f;
// How long a lost Troll keeps a seeker ready to call with a firework.
constexpr uint32_t SEARCH_FIREWORK_TICKS = 200;
// A runner that heard or escaped a seeker sneaks this long.
constexpr uint32_t SNEAK_TICKS = 2000;
// The bot chooses an item and takes it in hand this many ticks before use.
constexpr uint32_t ITEM_READY_TICKS = 20;
// A firework under a roof waits this many ticks before asking again.
constexpr uint32_t ROOF_RETRY_TICKS = 5;
// Smoke is thrown at the feet.
constexpr float SMOKE_PITCH = 89.0f;
// How far below a Troll in the air a seeker looks for the floor it lands on.
constexpr float LANDING_REACH = 256.0f;

// Charging: straight runs only on about level ground, not too far.
constexpr float CHARGE_REACH = 600.0f;
constexpr float CHARGE_RISE = 40.0f;
constexpr float CHARGE_SHORT = 24.0f;  // the hull may stop this short of the target
constexpr float CHARGE_GROUND_EVERY = 32.0f;
constexpr float CHARGE_GROUND_DEPTH = 40.0f;  // below the feet
constexpr float CHARGE_TRIGGER_EVERY = 16.0f;

// Seconds x 100 as a tick span: truncated, never negative, saturating.
uint32_t span_ticks(float ticks) {
  if (!(ticks > 0.0f)) return 0;
  if (ticks >= 4294967040.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ticks);
}

bool on_real_team(uint8_t team) { return team == TEAM_TROLLS || team == TEAM_HUNTERS; }

bool is_seeker(const ServerBot& bot) { return bot.role == BOT_ROLE_SEEKER; }

MoveInput remember(ServerBot& bot, const MoveInput& input) {
  bot.input = input;
  return input;
}

// Holds the stick when the side has one, else nothing.
void put_items_away(ServerBot& bot) {
  inventory_select(bot.inventory, bot.team == TEAM_HUNTERS ? ITEM_STICK : ITEM_HANDS);
}

// Could the seeker with its eye at `from` see the runner back? No leaves are
// skipped on these lines, so a runner in a bush ignores seekers that only it
// can see through its own cover.
bool seen_back(const BotSenseWorld& w, Vec3 from, const MoveState& runner) {
  const Vec3 o = runner.origin;
  const float feet_up = HULL_HALF[runner.hull != 0 ? 1 : 0].z - 6.0f;
  return sight_line_clear(w, from, move_state_eye(runner), 0.0f) || sight_line_clear(w, from, o, 0.0f) ||
         sight_line_clear(w, from, Vec3{o.x, o.y, o.z - feet_up}, 0.0f);
}

// The firework with the latest launch after `since`, or null.
const Firework* new_firework(uint32_t since, const ItemWorld* items) {
  if (items == nullptr) return nullptr;
  const Firework* best = nullptr;
  const uint32_t n = std::min(items->firework_count, ITEM_WORLD_CAPACITY);
  for (uint32_t i = 0; i < n; ++i) {
    const Firework& f = items->fireworks[i];
    if (f.launch_tick <= since) continue;
    if (best == nullptr || f.launch_tick > best->launch_tick) best = &f;
  }
  return best;
}

// The item the bot wants to use now, or hands (0) for none. A firework
// under a low roof puts the next try off a little.
uint8_t item_to_use(ServerBot& bot, const BotSettings& s, const ItemVars& vars, uint32_t now,
                    const BotSenseWorld* senses) {
  BotBrain& b = bot.brain;
  const Inventory& inv = bot.inventory;
  const float max_hp = bot.vitals.max_hp;
  if (inv.count[ITEM_MEDICINE] > 0 && bot.vitals.hp <= std::max(max_hp - vars.medicine_heal, max_hp * 0.5f) &&
      b.mood != BOT_MOOD_CHASE) {
    return ITEM_MEDICINE;
  }
  if (senses == nullptr || senses->solid == nullptr || now < b.item_wait_until) return ITEM_HANDS;
  const Vec3 origin = bot.move.origin;
  const float d = vec3_distance(origin, b.target_pos);
  if (!is_seeker(bot)) {
    if (inv.count[ITEM_SMOKE] == 0 || b.mood != BOT_MOOD_FLEE) return ITEM_HANDS;
    const bool smoke_here = senses->items != nullptr && item_world_smoke_at(*senses->items, origin, now) > 0.0f;
    if (b.target_seen != 0 && d <= s.smoke_range && bot.move.ground_entity != -1 && !smoke_here) return ITEM_SMOKE;
    return ITEM_HANDS;
  }
  const bool wants = (b.mood == BOT_MOOD_CHASE && b.target_seen != 0 && d >= s.firework_range) ||
                     (b.mood == BOT_MOOD_SEARCH && now < b.search_until);
  if (inv.count[ITEM_FIREWORK] == 0 || now < b.firework_after || !wants) return ITEM_HANDS;
  if (senses->items != nullptr && senses->items->firework_count > 0) return ITEM_HANDS;
  const Vec3 eye = move_state_eye(bot.move);
  const Vec3 up{eye.x, eye.y, eye.z + vars.firework_height / 2.0f};
  if (trace_hits(*senses->solid, CONTENTS_SOLID, eye, up, Vec3{})) {
    b.item_wait_until = now + ROOF_RETRY_TICKS;
    return ITEM_HANDS;
  }
  return ITEM_FIREWORK;
}

bool noticed(const ServerBot& bot, const BotTarget& t, float d, const BotSettings& s, const BotSenseWorld& w) {
  const Vec3 eye = move_state_eye(bot.move);
  if (is_seeker(bot)) return bot_notices(w, eye, bot.view, t, s.sense, true);
  if (!bot_notices(w, eye, bot.view, t, s.sense, false)) return false;
  if (d <= RUNNER_SEES_BACK_BEYOND) return true;
  return d <= s.sense.sight_range && seen_back(w, target_eye(t), bot.move);
}

// Ticks from `now` to the bot's sense phase: one of the ten, set by its id
// and the tick it spawned.
uint32_t sense_phase_wait(const ServerBot& bot, uint32_t now) {
  const uint32_t phase = (bot.spawn_tick + bot.id) % SENSE_EVERY_CALM;
  return (phase + SENSE_EVERY_CALM - now % SENSE_EVERY_CALM) % SENSE_EVERY_CALM;
}

// Where a seen target is chased: a Troll in the air counts where it will
// land, standing on the floor under it and moving only across. Taken at the
// top of a hop it would lie out of a straight run's rise and above every
// place of the grid, and the chase would be given up as out of reach.
void chase_point(const BotSenseWorld& w, const BotTarget& t, Vec3* where, Vec3* velocity) {
  *where = t.origin;
  *velocity = t.velocity;
  if (t.on_ground != 0 || w.solid == nullptr) return;
  const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, HULL_HALF[t.ducked != 0 ? 1 : 0].z};
  const Vec3 down{t.origin.x, t.origin.y, t.origin.z - LANDING_REACH};
  const TraceResult tr = trace_box(*w.solid, t.origin, down, half, CONTENTS_SOLID);
  if (tr.startsolid != 0 || !(tr.fraction < 1.0f)) return;
  *where = tr.endpos;
  velocity->z = 0.0f;
}

void start_search(BotBrain& b, uint32_t id, Vec3 where, uint32_t now) {
  b.mood = BOT_MOOD_SEARCH;
  b.target_id = id;
  b.target_pos = where;
  b.target_vel = Vec3{};
  b.target_tick = now;
}

void sense_step(ServerBot& bot, NavGrid* grid, const BotSettings& s, uint32_t now, const BotSenseWorld& w) {
  BotBrain& b = bot.brain;
  const bool seeker = is_seeker(bot);
  const bool busy = b.mood == BOT_MOOD_CHASE || b.mood == BOT_MOOD_FLEE;
  b.next_sense_tick = now + (busy ? SENSE_EVERY_BUSY : SENSE_EVERY_CALM);

  const Vec3 origin = bot.move.origin;
  const Vec3 eye = move_state_eye(bot.move);
  const BotTarget* seen = nullptr;
  const BotTarget* heard = nullptr;
  float seen_d = std::numeric_limits<float>::infinity();
  float heard_d = seen_d;
  for (uint64_t i = 0; i < w.target_count; ++i) {
    const BotTarget& t = w.targets[i];
    if (t.alive == 0 || !on_real_team(t.team) || t.team == bot.team || t.id == bot.id) continue;
    const float d = vec3_distance(origin, t.origin);
    if (d < seen_d && noticed(bot, t, d, s, w)) {
      seen = &t;
      seen_d = d;
    }
    if (d < heard_d && bot_hears(w, eye, t, s.sense)) {
      heard = &t;
      heard_d = d;
    }
  }

  if (seen != nullptr) {
    const uint8_t wanted = seeker ? BOT_MOOD_CHASE : BOT_MOOD_FLEE;
    const bool change = !(b.target_seen != 0 && b.target_id == seen->id && b.mood == wanted);
    if (seeker) {
      if (b.hunt_tick == 0 || now - b.hunt_tick > HUNT_GAP_TICKS) {
        b.firework_after = now + span_ticks(s.firework_chase * (1.0f + rand01(b.rng)) * 100.0f);
      }
      b.hunt_tick = now;
    }
    b.target_id = seen->id;
    b.target_pos = seen->origin;
    b.target_vel = seen->velocity;
    if (seeker) chase_point(w, *seen, &b.target_pos, &b.target_vel);
    b.target_tick = now;
    b.target_seen = 1;
    if (change) {
      b.mood = wanted;
      b.replan_tick = 0;
      drop_path(bot, grid);
    }
    if (seeker) b.charge = charge_possible(bot, b.target_pos, w, now) ? 1 : 0;
    return;
  }

  b.target_seen = 0;
  b.charge = 0;
  if (seeker) {
    const Firework* fw = nullptr;
    if (b.mood == BOT_MOOD_CHASE) {
      b.mood = BOT_MOOD_SEARCH;
      b.search_until = now + SEARCH_FIREWORK_TICKS;
      b.target_pos.x = b.target_pos.x + b.target_vel.x * 0.5f;
      b.target_pos.y = b.target_pos.y + b.target_vel.y * 0.5f;
      b.target_pos.z = b.target_pos.z + b.target_vel.z * 0.5f;
      drop_path(bot, grid);
    } else if (b.mood == BOT_MOOD_CALM && s.use_items &&
               (fw = new_firework(b.firework_seen_tick, w.items)) != nullptr) {
      b.firework_seen_tick = fw->launch_tick;
      start_search(b, b.target_id, fw->spot, now);
      drop_path(bot, grid);
    } else if (heard != nullptr &&
               (b.mood == BOT_MOOD_CALM ||
                (now - b.target_tick >= OLD_NEWS_TICKS && vec3_distance(heard->origin, b.target_pos) > SOUND_ELSEWHERE))) {
      start_search(b, heard->id, heard->origin, now);
      change_course(bot, grid);
    }
    return;
  }
  if (heard != nullptr) b.calm_until = now + SNEAK_TICKS;
  if (b.mood == BOT_MOOD_FLEE && static_cast<float>(now - b.target_tick) > s.calm_time * 100.0f) {
    b.mood = BOT_MOOD_CALM;
    b.calm_until = now + SNEAK_TICKS;
    drop_path(bot, grid);
  }
}

}  // namespace

float rand01(uint32_t& state) { return static_cast<float>(xorshift32_next(state) >> 8) / 16777216.0f; }

uint32_t random_below(BotBrain& brain, uint32_t n) {
  const uint32_t x = xorshift32_next(brain.plan_rng);
  return n == 0 ? 0 : x % n;
}

MoveInput standing_input(const ServerBot& bot, uint32_t now) {
  MoveInput in;
  in.tick = now;
  in.pitch = quantize_angle(bot.view.pitch);
  in.yaw = quantize_angle(bot.view.yaw);
  return in;
}

void bot_init(ServerBot& bot) {
  BotBrain& b = bot.brain;
  b = BotBrain{};
  b.path.reserve(BOT_PATH_CAPACITY);
  const uint32_t id = bot.id;
  b.plan_rng = id * SEED_MUL + 1u;
  b.wait_ticks = static_cast<int32_t>((id % 7u) * 20u + 50u);
  b.next_sense_tick = bot.spawn_tick + sense_phase_wait(bot, bot.spawn_tick);
  b.look_yaw = bot.view.yaw;
  b.rng = ((id * ROLL_MUL + 3u) ^ (bot.spawn_tick * SEED_MUL)) | 1u;
  xorshift32_next(b.rng);
  b.buy_moment = static_cast<float>(b.rng >> 8) / 16777216.0f * 0.5f + 0.5f;
}

void bot_leave(ServerBot& bot, NavGrid* grid) {
  BotBrain& b = bot.brain;
  if (grid != nullptr && b.spot < grid->spots.size() && grid->spots[b.spot].holder == bot.id) {
    grid->spots[b.spot].holder = 0;
  }
  b.spot = NAV_NO_SPOT;
}

MoveInput bot_stand(ServerBot& bot, const BotSettings& settings, uint32_t now) {
  BotBrain& b = bot.brain;
  if (now >= b.next_frozen_thought && now >= b.dance_until) {
    if (b.next_frozen_thought == 0) {
      // The first thought comes at a random moment, so a frozen team does
      // not start dancing in step.
      b.next_frozen_thought = now + xorshift32_next(b.rng) % 1000u + 1u;
      b.dance_request = 0;
    } else {
      b.dance_request = rand01(b.rng) < settings.dance_chance ? 1 : 0;
      b.next_frozen_thought = now + 1000u;
    }
  }
  return remember(bot, standing_input(bot, now));
}

void bot_shop(ServerBot& bot, const BotSettings& settings, const ItemRules& rules, float buy_left, uint32_t now) {
  BotBrain& b = bot.brain;
  if (b.bought != 0 || !(buy_left > 0.0f) || !settings.use_items) return;
  const float since_spawn = static_cast<float>(now - bot.spawn_tick) / 100.0f;
  if (buy_left > 0.5f && since_spawn < settings.buy_wait * b.buy_moment) return;
  b.bought = 1;
  inventory_buy_all(bot.inventory, bot.team, rules, nullptr);
}

MoveInput bot_think(ServerBot& bot, NavGrid* grid, const BotSettings& settings, uint32_t now,
                    const BotSenseWorld* senses) {
  if (grid == nullptr || grid->nodes.empty()) return remember(bot, standing_input(bot, now));
  BotBrain& b = bot.brain;
  b.hex_on = settings.hex_on;
  b.hex_x = settings.hex_x;
  b.hex_y = settings.hex_y;
  b.hex_radius = settings.hex_radius;
  if (senses != nullptr && senses->solid != nullptr && now >= b.next_sense_tick) {
    // A bot that missed its sense tick (frozen, or waiting for the grid)
    // waits for its own phase, so a whole side does not sense in one tick.
    const uint32_t wait = sense_phase_wait(bot, now);
    if (now > b.next_sense_tick && wait != 0) {
      b.next_sense_tick = now + wait;
    } else {
      sense_step(bot, grid, settings, now, *senses);
    }
  }
  return remember(bot, bot_move(bot, *grid, settings, now, senses));
}

MoveInput bot_use_items(ServerBot& bot, MoveInput input, const BotSettings& settings, const ItemVars& vars,
                        uint32_t now, const BotSenseWorld* senses) {
  if (!settings.use_items) return input;
  BotBrain& b = bot.brain;
  const uint32_t wait = span_ticks(settings.item_wait * 100.0f);
  if (b.item_wait_until == 0) b.item_wait_until = now + wait;
  if (b.pending_item == ITEM_HANDS) {
    const uint8_t item = item_to_use(bot, settings, vars, now, senses);
    if (item != ITEM_HANDS &&
        (bot.inventory.selected == item || inventory_select(bot.inventory, static_cast<ItemType>(item)))) {
      b.pending_item = item;
      b.use_at = now + ITEM_READY_TICKS;
    }
  } else if (b.item_used != 0) {
    b.pending_item = ITEM_HANDS;
    b.item_used = 0;
    put_items_away(bot);
  } else if (now >= b.use_at && now >= bot.hands.next_use_tick && bot.hands.attack_held == 0) {
    // The attack must be a fresh press, so the stick held down for a swing
    // last tick counts as a use still in progress.
    const uint8_t item = item_to_use(bot, settings, vars, now, senses);
    if (item == b.pending_item) {
      b.item_used = 1;
      input.buttons = static_cast<uint16_t>(input.buttons | IN_ATTACK);
      if (item == ITEM_SMOKE) input.pitch = quantize_angle(SMOKE_PITCH);
      if (item == ITEM_SMOKE || item == ITEM_FIREWORK) b.item_wait_until = now + wait;
      if (item == ITEM_FIREWORK) b.firework_seen_tick = now;
    } else {
      b.pending_item = ITEM_HANDS;
      b.item_used = 0;
      put_items_away(bot);
    }
  }
  return remember(bot, input);
}

void bot_dancing(ServerBot& bot, const BotSettings& settings, uint32_t now, bool frozen) {
  BotBrain& b = bot.brain;
  b.dance_request = 0;
  const uint32_t span = span_ticks(settings.dance_time * 100.0f);
  b.dance_until = now + span;
  if (!frozen) {
    const int32_t wait = static_cast<int32_t>(std::min<uint32_t>(span, std::numeric_limits<int32_t>::max()));
    b.wait_ticks = std::max(b.wait_ticks, wait);
  }
}

void drop_path(ServerBot& bot, NavGrid* grid) {
  BotBrain& b = bot.brain;
  if (b.on_path != 0 && (b.lined_up != 0 || b.line_up_ticks > 0)) {
    b.replan_requested = 1;
    return;
  }
  b.replan_requested = 0;
  b.keep_progress = 0;
  b.on_path = 0;
  b.wait_ticks = 0;
  b.back_off_ticks = 0;
  b.wander_ticks = 0;
  b.wait_crouched = 0;
  b.searching_here = 0;
  if (!is_seeker(bot)) bot_leave(bot, grid);
}

void change_course(ServerBot& bot, NavGrid* grid) { drop_path(bot, grid); }

void maybe_dance(ServerBot& bot, float chance, uint32_t now) {
  BotBrain& b = bot.brain;
  b.dance_request = b.wait_crouched == 0 && now >= b.calm_until && rand01(b.rng) < chance ? 1 : 0;
}

Vec3 guess_where(const BotBrain& brain, uint32_t now) {
  const float lead = std::min(static_cast<float>(now - brain.target_tick) * 0.01f, 0.4f);
  return Vec3{brain.target_pos.x + brain.target_vel.x * lead, brain.target_pos.y + brain.target_vel.y * lead,
              brain.target_pos.z + brain.target_vel.z * lead};
}

bool charge_possible(const ServerBot& bot, Vec3 target, const BotSenseWorld& senses, uint32_t now) {
  const MoveState& m = bot.move;
  if (now < bot.brain.charge_after || senses.solid == nullptr) return false;
  const float dx = target.x - m.origin.x;
  const float dy = target.y - m.origin.y;
  const float dxy = std::sqrt(dx * dx + dy * dy);
  if (dxy > CHARGE_REACH || std::fabs(target.z - m.origin.z) > CHARGE_RISE || m.move_type == MOVE_TYPE_LADDER) {
    return false;
  }
  if (dxy <= 1.0f) return true;
  const float half_z = HULL_HALF[m.hull != 0 ? 1 : 0].z;
  const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, half_z};
  const Vec3 end{target.x, target.y, m.origin.z};
  const TraceResult tr = trace_box(*senses.solid, m.origin, end, half, CONTENTS_SOLID);
  if (tr.startsolid != 0 || dxy * (1.0f - tr.fraction) > CHARGE_SHORT) return false;
  const float ux = dx / dxy;
  const float uy = dy / dxy;
  const float floor_z = m.origin.z - half_z - CHARGE_GROUND_DEPTH;
  for (int i = 1; static_cast<float>(i) * CHARGE_GROUND_EVERY <= dxy; ++i) {
    const float s = static_cast<float>(i) * CHARGE_GROUND_EVERY;
    const Vec3 top{m.origin.x + ux * s, m.origin.y + uy * s, m.origin.z};
    const Vec3 bottom{top.x, top.y, floor_z};
    if (!trace_hits(*senses.solid, CONTENTS_SOLID, top, bottom, Vec3{})) return false;
  }
  if (senses.triggers == nullptr) return true;
  for (int i = 0; static_cast<float>(i) * CHARGE_TRIGGER_EVERY <= dxy; ++i) {
    const float s = static_cast<float>(i) * CHARGE_TRIGGER_EVERY;
    const Vec3 at{m.origin.x + ux * s, m.origin.y + uy * s, m.origin.z};
    for (uint64_t t = 0; t < senses.trigger_count; ++t) {
      if (box_touches_brush(senses.triggers[t].brush, at, half)) return false;
    }
  }
  return true;
}

}  // namespace qm
