#include "server/bot_plan.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/vec3.h"
#include "server/bot_brain.h"
#include "server/bot_move.h"
#include "server/nav_path.h"
#include "sim/collision.h"
#include "sim/move_state.h"

namespace qm {
namespace {

// The Hex circle counts as reached this far inside its edge.
constexpr float HEX_MARGIN = 64.0f;

// Escaping the Hex that found no way in tries again after this.
constexpr uint32_t HEX_RETRY_TICKS = 100;

// Fleeing: a few tries of a handful of random places in the area, far
// enough to matter, near enough to reach, and not toward the Hunter.
constexpr int FLEE_ATTEMPTS = 3;
constexpr int FLEE_DRAWS = 80;
constexpr int FLEE_ACCEPTED = 20;
constexpr float FLEE_NEAREST = 300.0f;
constexpr float FLEE_FARTHEST = 1500.0f;
constexpr float FLEE_MAX_COSINE = 0.2f;  // about 78 degrees off the threat
constexpr float FLEE_DISTANCE_WEIGHT = 0.3f;
constexpr float FLEE_HIDDEN_BONUS = 500.0f;
constexpr float FLEE_EYE_RISE = 17.0f;  // the Hunter's eye over its origin

// Hiding spots: a few random ones near enough to be in the area but not
// right here, kept in order of distance.
constexpr int SPOT_DRAWS = 96;
constexpr size_t SPOT_CANDIDATES = 6;
constexpr int SPOT_AVOID_DRAWS = 48;  // draws that also shun the given-up direction
constexpr int SPOT_SNEAK_DRAWS = 72;  // draws that also shun the Hunter's last place
constexpr float SPOT_NEAREST = 192.0f;
constexpr float SPOT_FROM_HUNTER = 600.0f;
constexpr size_t SPOT_SHORT_PATH = 49;  // a path shorter than this is taken at once

// Random places: strict draws first, then any place with a way home.
constexpr int PLACE_DRAWS = 48;
constexpr int PLACE_STRICT_DRAWS = 24;
constexpr int PLACE_AVOID_DRAWS = 12;
constexpr float SEEKER_PLACE_NEAREST = 384.0f;

// Directions within 60 degrees of the given-up link are shunned.
constexpr float AVOID_COSINE = 0.5f;

// A bot on the ground steps back from a link it gave up for this long.
constexpr int32_t BACK_OFF_TICKS = 60;

// A calm runner that no longer sneaks still goes carefully this often.
constexpr float CAREFUL_CHANCE = 0.35f;

bool is_runner(const ServerBot& bot) { return bot.role == BOT_ROLE_RUNNER; }

std::span<const uint32_t> avoid_span(const AvoidList& list) {
  return std::span<const uint32_t>(list.links.data(), list.count);
}

// Whether the x/y direction from `from` to `to` lies within 60 degrees of
// the bot's given-up direction. Too short a step has no direction.
bool toward_avoided(const BotBrain& b, Vec3 from, Vec3 to) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 1.0f)) return false;
  return (dx / len) * b.avoid_dir.x + (dy / len) * b.avoid_dir.y > AVOID_COSINE;
}

// Out of the Hex: a random home place inside the circle on the bot's island
// (every qualifying node equally likely), if a path leads there.
bool plan_hex_escape(ServerBot& bot, NavGrid& grid, uint32_t node, uint32_t now) {
  BotBrain& b = bot.brain;
  const uint32_t island = grid.nodes[node].island;
  uint32_t chosen = NAV_NO_SPOT;
  uint32_t k = 0;
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    if (i == node || n.island != island || (n.flags & NAV_HOME) == 0 || nav_node_swims(n) ||
        !inside_hex(b, n.pos.x, n.pos.y)) {
      continue;
    }
    ++k;
    if (random_below(b, k) == 0) chosen = i;
  }
  if (chosen != NAV_NO_SPOT && plan_to(bot, grid, node, chosen, now)) {
    if (is_runner(bot)) bot_leave(bot, &grid);
    return true;
  }
  // Waiting for path budget is no failure to wait out.
  if (grid.path_starved == 0) b.hex_plan_tick = now + HEX_RETRY_TICKS;
  return false;
}

// One try at fleeing: the best of up to FLEE_ACCEPTED acceptable random
// places, far from the Hunter and, better still, out of its sight.
bool flee_attempt(ServerBot& bot, NavGrid& grid, uint32_t node, const BotSenseWorld* senses, uint32_t now) {
  BotBrain& b = bot.brain;
  const NavNode& here = grid.nodes[node];
  const uint32_t count = static_cast<uint32_t>(grid.nodes.size());
  const float tx = b.target_pos.x - here.pos.x;
  const float ty = b.target_pos.y - here.pos.y;
  const float threat_len = std::max(std::sqrt(tx * tx + ty * ty), 1.0f);
  const CollisionWorld* solid = senses != nullptr ? senses->solid : nullptr;
  const Vec3 hunter_eye{b.target_pos.x, b.target_pos.y, b.target_pos.z + FLEE_EYE_RISE};

  uint32_t best = NAV_NO_SPOT;
  float best_score = 0.0f;
  int accepted = 0;
  for (int draw = 0; draw < FLEE_DRAWS && accepted < FLEE_ACCEPTED; ++draw) {
    const uint32_t c = random_below(b, count);
    const NavNode& n = grid.nodes[c];
    if (n.area != here.area || nav_node_swims(n) || !inside_hex(b, n.pos.x, n.pos.y)) continue;
    const float cx = n.pos.x - here.pos.x;
    const float cy = n.pos.y - here.pos.y;
    const float d = std::sqrt(cx * cx + cy * cy);
    if (d < FLEE_NEAREST || d > FLEE_FARTHEST) continue;
    if ((cx * tx + cy * ty) / (d * threat_len) > FLEE_MAX_COSINE) continue;
    ++accepted;
    float score = vec3_distance(b.target_pos, n.pos) - FLEE_DISTANCE_WEIGHT * d;
    if (solid != nullptr && trace_box(*solid, hunter_eye, n.pos, Vec3{}, CONTENTS_SOLID).fraction < 1.0f) {
      score += FLEE_HIDDEN_BONUS;
    }
    if (best == NAV_NO_SPOT || score > best_score) {
      best = c;
      best_score = score;
    }
  }
  if (best == NAV_NO_SPOT || !plan_to(bot, grid, node, best, now)) return false;
  b.replan_tick = now + FLEE_REPLAN_TICKS;
  return true;
}

struct SpotCandidate {
  uint32_t spot = NAV_NO_SPOT;
  float distance = 0.0f;
};

// A runner's hiding spot: a free one in its area, not right here, inside the
// Hex, away from where it gave up a link and (while sneaking) from the
// Hunter. The nearest with a short path wins, else the shortest path.
bool plan_spot(ServerBot& bot, NavGrid& grid, uint32_t node, uint32_t now) {
  BotBrain& b = bot.brain;
  // An open map may have no hiding spot at all.
  if (grid.spots.empty()) return false;
  const NavNode& here = grid.nodes[node];
  const uint32_t spot_count = static_cast<uint32_t>(grid.spots.size());
  std::array<SpotCandidate, SPOT_CANDIDATES> cand{};
  size_t n_cand = 0;
  for (int draw = 0; draw < SPOT_DRAWS && n_cand < SPOT_CANDIDATES; ++draw) {
    const uint32_t s = random_below(b, spot_count);
    const NavSpot& spot = grid.spots[s];
    if (spot.holder != 0 || spot.node >= grid.nodes.size()) continue;
    const NavNode& at = grid.nodes[spot.node];
    if (at.area != here.area) continue;
    const float d = vec3_distance(here.pos, at.pos);
    if (d < SPOT_NEAREST || !inside_hex(b, at.pos.x, at.pos.y)) continue;
    if (draw < SPOT_AVOID_DRAWS && toward_avoided(b, here.pos, at.pos)) continue;
    if (draw < SPOT_SNEAK_DRAWS && now < b.calm_until && vec3_distance(at.pos, b.target_pos) < SPOT_FROM_HUNTER) {
      continue;
    }
    if (spot.grade == 2 && rand01(b.plan_rng) < 0.5f) continue;
    // Sorted by distance; an equal distance goes after those already there.
    size_t at_index = n_cand;
    while (at_index > 0 && cand[at_index - 1].distance > d) {
      cand[at_index] = cand[at_index - 1];
      --at_index;
    }
    cand[at_index] = SpotCandidate{s, d};
    ++n_cand;
  }

  const AvoidList avoid = avoid_list(b, now);
  size_t best = SPOT_CANDIDATES;
  size_t best_len = 0;
  size_t in_path = SPOT_CANDIDATES;  // whose path b.path holds now
  for (size_t i = 0; i < n_cand; ++i) {
    if (!nav_path(grid, node, grid.spots[cand[i].spot].node, &b.path, avoid_span(avoid))) {
      // The whole choice waits for the searches still to come.
      if (grid.path_starved != 0) return false;
      in_path = SPOT_CANDIDATES;
      continue;
    }
    in_path = i;
    if (best == SPOT_CANDIDATES || b.path.size() < best_len) {
      best = i;
      best_len = b.path.size();
    }
    if (b.path.size() < SPOT_SHORT_PATH) break;
  }
  if (best == SPOT_CANDIDATES) return false;
  if (in_path != best) nav_path(grid, node, grid.spots[cand[best].spot].node, &b.path, avoid_span(avoid));
  grid.spots[cand[best].spot].holder = bot.id;
  b.spot = cand[best].spot;
  set_off(bot, node, now);
  return true;
}

// Somewhere random: at first a place in the bot's own area inside the Hex
// (a Hunter's well away, and not back where a link failed), later any place
// with a way home.
bool plan_random_place(ServerBot& bot, NavGrid& grid, uint32_t node, uint32_t now) {
  BotBrain& b = bot.brain;
  const NavNode& here = grid.nodes[node];
  const uint32_t count = static_cast<uint32_t>(grid.nodes.size());
  const AvoidList avoid = avoid_list(b, now);
  for (int draw = 0; draw < PLACE_DRAWS; ++draw) {
    const uint32_t c = random_below(b, count);
    const NavNode& n = grid.nodes[c];
    if (c == node || n.island != here.island || nav_node_swims(n)) continue;
    if (draw < PLACE_STRICT_DRAWS) {
      if (n.area != here.area || !inside_hex(b, n.pos.x, n.pos.y)) continue;
      if (!is_runner(bot) && vec3_distance(here.pos, n.pos) < SEEKER_PLACE_NEAREST) continue;
      if (draw < PLACE_AVOID_DRAWS && toward_avoided(b, here.pos, n.pos)) continue;
    } else if ((n.flags & NAV_HOME) == 0) {
      continue;
    }
    if (nav_path(grid, node, c, &b.path, avoid_span(avoid))) {
      set_off(bot, node, now);
      return true;
    }
    if (grid.path_starved != 0) return false;
  }
  return false;
}

}  // namespace

AvoidList avoid_list(const BotBrain& brain, uint32_t now) {
  AvoidList list;
  for (int i = 0; i < BOT_AVOID_RING; ++i) {
    if (brain.avoid_until[i] > now) list.links[list.count++] = brain.avoid_links[i];
  }
  return list;
}

bool inside_hex(const BotBrain& brain, float x, float y) {
  if (brain.hex_on == 0) return true;
  const float dx = x - brain.hex_x;
  const float dy = y - brain.hex_y;
  return std::sqrt(dx * dx + dy * dy) <= std::max(brain.hex_radius - HEX_MARGIN, 0.0f);
}

uint32_t node_near(const NavGrid& grid, Vec3 p) {
  const uint32_t n = nav_nearest(grid, p);
  return n != NAV_NO_SPOT ? n : nav_nearest_within(grid, p, 3);
}

bool plan_for_mood(ServerBot& bot, NavGrid& grid, uint32_t node, const BotSenseWorld* senses, uint32_t now) {
  BotBrain& b = bot.brain;
  if (node >= grid.nodes.size()) return false;
  const NavNode& here = grid.nodes[node];
  if (b.hex_on != 0 && !inside_hex(b, here.pos.x, here.pos.y) && now >= b.hex_plan_tick &&
      plan_hex_escape(bot, grid, node, now)) {
    return true;
  }
  if (grid.path_starved != 0) return false;
  if (b.mood == BOT_MOOD_CHASE || b.mood == BOT_MOOD_SEARCH) {
    const Vec3 target = b.mood == BOT_MOOD_CHASE ? guess_where(b, now) : b.target_pos;
    const uint32_t to = node_near(grid, target);
    if (to != NAV_NO_SPOT && plan_to(bot, grid, node, to, now)) {
      b.replan_tick = now + CHASE_REPLAN_TICKS;
      return true;
    }
    if (to == node && b.mood == BOT_MOOD_SEARCH) return false;
    // Not out of reach, only out of this tick's path budget.
    if (grid.path_starved != 0) return false;
    // The Troll is out of reach: forget it and go about calmly.
    b.mood = BOT_MOOD_CALM;
    return plan(bot, grid, node, now);
  }
  if (b.mood == BOT_MOOD_FLEE) {
    for (int attempt = 0; attempt < FLEE_ATTEMPTS; ++attempt) {
      if (flee_attempt(bot, grid, node, senses, now)) return true;
      if (grid.path_starved != 0) return false;
    }
  }
  return plan(bot, grid, node, now);
}

bool plan(ServerBot& bot, NavGrid& grid, uint32_t node, uint32_t now) {
  if (node >= grid.nodes.size()) return false;
  if (is_runner(bot)) {
    bot_leave(bot, &grid);
    if (plan_spot(bot, grid, node, now)) return true;
    if (grid.path_starved != 0) return false;
  }
  return plan_random_place(bot, grid, node, now);
}

bool plan_to(ServerBot& bot, NavGrid& grid, uint32_t from, uint32_t to, uint32_t now) {
  BotBrain& b = bot.brain;
  if (from == to) return false;
  const AvoidList avoid = avoid_list(b, now);
  if (!nav_path(grid, from, to, &b.path, avoid_span(avoid))) return false;
  set_off(bot, from, now);
  b.careful = 0;
  return true;
}

void set_off(ServerBot& bot, uint32_t node, uint32_t now) {
  BotBrain& b = bot.brain;
  if (b.keep_progress == 0) {
    b.progress_pos = bot.move.origin;
    b.slow_check_pos = bot.move.origin;
    b.progress_tick = now;
    b.slow_count = 0;
  }
  b.keep_progress = 0;
  b.avoid_dir = Vec3{};
  b.path_from = node;
  b.path_step = 0;
  b.on_path = 1;
  b.link_ticks = 0;
  b.lined_up = 0;
  b.line_up_ticks = 0;
  if (is_runner(bot) && b.mood == BOT_MOOD_CALM) {
    b.careful = (now < b.calm_until || rand01(b.plan_rng) < CAREFUL_CHANCE) ? 1 : 0;
  } else {
    b.careful = 0;
  }
}

void give_up(ServerBot& bot, const NavGrid& grid, const NavLink* link, uint32_t now) {
  BotBrain& b = bot.brain;
  if (link != nullptr && !grid.links.empty() && link >= grid.links.data() &&
      link < grid.links.data() + grid.links.size()) {
    const uint32_t index = static_cast<uint32_t>(link - grid.links.data());
    b.failed_link = static_cast<int32_t>(index);
    b.failed_from = b.path_from;
    b.avoid_links[b.avoid_next] = index;
    b.avoid_until[b.avoid_next] = now + BOT_AVOID_TICKS;
    b.avoid_next = static_cast<uint8_t>((b.avoid_next + 1) % BOT_AVOID_RING);
    b.avoid_dir = Vec3{};
    if (b.path_from < grid.nodes.size() && link->to < grid.nodes.size()) {
      const Vec3 a = grid.nodes[b.path_from].pos;
      const Vec3 c = grid.nodes[link->to].pos;
      const float dx = c.x - a.x;
      const float dy = c.y - a.y;
      const float len = std::sqrt(dx * dx + dy * dy);
      if (len > 1.0f) b.avoid_dir = Vec3{dx / len, dy / len, 0.0f};
    }
    if (bot.move.ground_entity != -1) {
      b.back_off_ticks = BACK_OFF_TICKS;
      b.back_off_yaw = wrap_degrees(bot.view.yaw + 180.0f + rand01(b.plan_rng) * 80.0f - 40.0f);
    }
  }
  b.on_path = 0;
  b.wait_ticks = 0;
  b.slow_count = 0;
}

}  // namespace qm
