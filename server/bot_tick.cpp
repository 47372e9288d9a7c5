/*
 * Runs the turn of every bot and remote player inside the server tick, in the order of
 * server.bots, with participant i as actor i + 1. A dead participant only drops its held attack,
 * breath and Hex clock, and respawns once the respawn delay has passed in free play. A living bot
 * shops, then thinks (or stands while frozen), uses items and swings the stick, and reports any
 * link it gave up or dead end it hit. A remote player's received input applies instead, frozen
 * when its side is frozen. Both then share the movement chain, fall, drowning and Hex damage,
 * death bookkeeping, item use, teleports and, for bots, dances.
 */
#include "server/bot_tick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "core/angles.h"
#include "server/bot_brain.h"
#include "server/buying.h"
#include "server/freeze_time.h"
#include "server/item_use.h"
#include "server/nav_grid.h"
#include "server/nav_path.h"
#include "server/server_tick.h"
#include "server/spawns.h"
#include "sim/hex.h"
#include "sim/items.h"
#include "sim/jumpstats.h"
#include "sim/jumpstats_vars.h"
#include "sim/move_input.h"
#include "sim/pmove.h"
#include "sim/rounds.h"
#include "sim/vitals.h"

namespace qm {
namespace {

// A bot swings only at enemies this much beyond the stick's reach and width
// (a body's half width), and inside half its melee cone.
constexpr float MELEE_BODY_MARGIN = 16.0f;

// The bot's stick goes to the first enemy in reach, near its view, that a
// swing aimed at its middle would hit: the command's pitch aims there and
// attack is pressed.
void melee(LocalServer& server, const ActorTable& actors, uint32_t k, ServerBot& p, MoveInput& command,
           const BotSettings& bs, const ItemVars& iv) {
  // Nothing happens while dead, holding anything but the stick, or before the hands' next use
  // tick; stick_ready is a further gate.
  if (p.vitals.dead != 0 || p.inventory.selected != ITEM_STICK || server.tick < p.hands.next_use_tick) return;
  if (!stick_ready(server, actors, k, iv)) return;
  const Vec3 origin = p.move.origin;
  const Vec3 eye{origin.x, origin.y, origin.z + p.move.view_height};
  const float yaw = dequantize_angle(command.yaw);
  // For example, a range of 64 and a width of 16 give a reach of 96 units on the ground plane.
  const float reach = iv.stick_range + iv.stick_width + MELEE_BODY_MARGIN;
  const Team side = actors.actors[k].team;
  for (uint32_t j = 0; j < actors.count; ++j) {
    if (j == k) continue;
    const Actor& other = actors.actors[j];
    // Dead actors, actors not on a side and teammates are never swung at.
    if (other.vitals->dead != 0 || !team_on_a_side(other.team) || other.team == side) continue;
    const Vec3 at = other.move->origin;
    const float dx = at.x - origin.x;
    const float dy = at.y - origin.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > reach) continue;
    // For example, a melee_fov of 90 allows enemies up to 45 degrees either side of the command's
    // yaw.
    if (yaw_offset_deg(dx, dy, yaw) > bs.melee_fov * 0.5f) continue;
    // The pitch aims from the eye at the enemy's origin over the horizontal distance, which is
    // kept at least 1 unit; the sign is flipped for the view angles.
    const float pitch = -static_cast<float>(det_atan2_deg(at.z - eye.z, std::max(d, 1.0f)));
    Vec3 forward;
    angle_vectors(ViewAngles{pitch, yaw}, &forward, nullptr, nullptr);
    // A swing needs stick_target to confirm a hit along this exact aim; the first such enemy in
    // actor order wins, and later ones are not tried.
    if (stick_target(server, actors, k, eye, forward, iv) >= 0) {
      command.pitch = quantize_angle(pitch);
      command.buttons = static_cast<uint16_t>(command.buttons | IN_ATTACK);
      return;
    }
  }
}

// A link the bot gave up this tick counts against the link; the tenth time
// the bots stop taking it unless nothing else is left.
void report_failed_link(LocalServer& server, ServerBot& p, NavGrid* grid) {
  BotBrain& b = p.brain;
  // The field is cleared before any check, so a link index the grid can't hold is dropped rather
  // than reported again next tick.
  if (b.failed_link < 0) return;
  const uint32_t link = static_cast<uint32_t>(b.failed_link);
  b.failed_link = -1;
  if (grid == nullptr || link >= grid->links.size() || b.failed_from >= grid->nodes.size()) return;
  const NavLink& l = grid->links[link];
  if (l.to >= grid->nodes.size()) return;
  // The count is read before nav_link_failed adds this failure, so the message shows before + 1; a
  // link past the failure table counts as 0.
  const int before = link < grid->link_failures.size() ? grid->link_failures[link] : 0;
  // nav_link_failed's answer picks both the QM-BOT-05 code and the note that the bots now take the
  // link only as a last resort.
  const bool capped = nav_link_failed(*grid, link);
  // An unknown link kind is printed with the walk word.
  const char* kind = l.kind < NAV_LINK_WORDS.size() ? NAV_LINK_WORDS[l.kind] : NAV_LINK_WORDS[NAV_LINK_WALK];
  const Vec3 from = grid->nodes[b.failed_from].pos;
  const Vec3 to = grid->nodes[l.to].pos;
  char line[240];
  std::snprintf(line, sizeof line, "%s %s gave up a %s from %.0f %.0f %.0f to %.0f %.0f %.0f (failure %d)%s",
                capped ? "QM-BOT-05" : "QM-BOT-04", p.name.c_str(), kind, static_cast<double>(from.x),
                static_cast<double>(from.y), static_cast<double>(from.z), static_cast<double>(to.x),
                static_cast<double>(to.y), static_cast<double>(to.z), before + 1,
                capped ? ": the bots take it only when no other way is left" : "");
  server_print(server, line);
}

void report_dead_end(LocalServer& server, ServerBot& p) {
  // The flag is one-shot: clearing it here makes each dead end print once.
  if (p.brain.dead_end == 0) return;
  p.brain.dead_end = 0;
  const Vec3 o = p.move.origin;
  char line[200];
  std::snprintf(line, sizeof line,
                "QM-BOT-06 %s is in a dead end at %.0f %.0f %.0f (no way on under bot_max_drop): it heads off it",
                p.name.c_str(), static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.z));
  server_print(server, line);
}

// A remote player's jumps are measured and rated like the local player's,
// drawing the announcer's clip from the server's generator.
void measure_remote_jump(LocalServer& server, ServerBot& p, const MoveVars& mv, const MoveInput& command,
                         const MoveEvents& events) {
  const CvarRegistry& cvars = server_cvars(server);
  jumpstats_tick(p.jumps, jumpstats_vars_from_cvars(cvars), mv, server.world.solid, command, p.move, events,
                 &p.jump_output);
  local_server_rate_jump(server, p.jump_output);
}

void teleport(LocalServer& server, ServerBot& p, const MoveVars& mv) {
  // A null destination means the body touches no teleport.
  const TeleportDestination* dest = touched_teleport(server, p.move, nullptr);
  if (dest == nullptr) return;
  const uint8_t move_type = p.move.move_type;
  // The movement state is rebuilt at the destination; only move_type is carried over, and the view
  // is reset to level pitch and the destination's yaw.
  p.move = pmove_spawn(mv, server.world.solid, dest->origin, dest->angle);
  p.move.move_type = move_type;
  p.view = ViewAngles{0.0f, dest->angle};
  // Bumping lives makes the fall-ride check in the tick loop reset its ride ticks, just as a
  // respawn would.
  p.lives = static_cast<uint8_t>(p.lives + 1);
}

// A bot also waits until it has stood all the way up.
bool can_start_dance(const ServerBot& p) {
  // The hull check is on top of dance_refusal's ducked test.
  return p.move.hull == HULL_STAND && dance_refusal(p.team, p.vitals.dead != 0, p.move) == nullptr;
}

}  // namespace

void bot_targets_fill(const ActorTable& actors, std::array<BotTarget, SERVER_PLAYERS_MAX>& targets) {
  // Every slot up to SERVER_PLAYERS_MAX is written, so slots at or past the actor count hold a
  // fresh default target, never an old one.
  for (uint32_t k = 0; k < SERVER_PLAYERS_MAX; ++k) {
    BotTarget t;
    if (k < actors.count) {
      const Actor& a = actors.actors[k];
      t.id = a.id;
      t.team = a.team;
      t.alive = a.vitals->dead == 0 ? 1 : 0;
      t.origin = a.move->origin;
      t.velocity = a.move->velocity;
      t.ducked = a.move->hull;
      t.view_height = a.move->view_height;
      // A ground_entity of -1 means the body is in the air.
      t.on_ground = a.move->ground_entity != -1 ? 1 : 0;
    }
    targets[k] = t;
  }
}

void tick_bots_and_remotes(LocalServer& server, ActorTable& actors, const TickSettings& settings, NavGrid* grid,
                           ServerTickResult& result) {
  const CvarRegistry& cvars = server_cvars(server);
  const uint32_t tick = server.tick;
  // Bot settings are read from the cvars once per tick and shared by every bot turn.
  const BotSettings bs = bot_settings_from_cvars(cvars, &server.world.solid, settings.hex_now);
  std::array<BotTarget, SERVER_PLAYERS_MAX> targets;
  bot_targets_fill(actors, targets);
  BotSenseWorld world;
  world.solid = &server.world.solid;
  world.foliage = &server.world.leaves;
  world.items = &server.items;
  world.tick = tick;
  world.footstep_speed = settings.move.footstep_speed;
  world.targets = targets.data();
  world.target_count = actors.count;
  world.triggers = server.world.teleports.data();
  world.trigger_count = server.world.teleports.size();
  // With noticing turned off, the bots think and use items with no senses at all.
  const BotSenseWorld* senses = bot_notice_on(cvars) ? &world : nullptr;
  const uint8_t phase = server.rounds.phase;
  // Only the phases up to the chase count as play; the enum order decides this.
  const bool in_play = phase <= ROUND_PHASE_CHASE;
  const bool ends_shown = phase == ROUND_PHASE_OVER || phase == ROUND_PHASE_MATCH_OVER;
  // The path-search budget is refreshed once, before any bot can plan this tick.
  if (grid != nullptr) nav_path_budget_tick(*grid, tick);

  // A command may remove participants only between ticks, yet the length is
  // read afresh for every turn.
  for (size_t i = 0; i < server.bots.size(); ++i) {
    ServerBot& p = server.bots[i];
    // A participant past the actor table still takes its turn, but without items, melee or body
    // collision.
    const uint32_t k = static_cast<uint32_t>(i + 1);
    const bool has_actor = k < actors.count;
    const bool is_bot = p.remote == 0;
    // The per-participant seed goes to the fall, drowning and Hex steps.
    const uint32_t seed = p.id * SEED_MUL;
    MoveEvents events;
    events.count = 0;

    if (p.vitals.dead != 0) {
      p.hands.attack_held = 0;
      p.breath = Breath{};
      p.hex_clock = HexClock{};
      // The unsigned tick difference is widened before the compare; for example, death at tick 500
      // and now tick 800 give 300 ticks, 3 s.
      const int64_t dead_for = static_cast<int64_t>(tick - p.vitals.death_tick);
      // Outside free play a dead participant waits for the round to handle it.
      if (phase == ROUND_PHASE_FREE_PLAY && dead_for >= settings.respawn_delay) {
        respawn_bot(server, p, settings.move, settings.health, grid);
      }
      continue;
    }

    // Shopping runs before the freeze check, so a bot can buy while it stands frozen.
    if (is_bot) bot_shop(p, bs, settings.items.rules, local_server_buy_left(server, p.spawn_tick), tick);
    const bool frozen = local_server_freeze_left(server, p.team, p.spawn_tick) > 0.0f;

    MoveInput command;
    if (!is_bot) {
      command = frozen ? move_input_frozen(p.input) : p.input;
    } else {
      if (frozen) {
        command = bot_stand(p, bs, tick);
      } else {
        command = bot_think(p, grid, bs, tick, senses);
        // Items go first and melee second: melee reads the yaw of the command the items left and
        // may set its pitch and attack.
        if (has_actor && in_play) {
          command = bot_use_items(p, command, bs, settings.items, tick, senses);
          melee(server, actors, k, p, command, bs, settings.items);
        }
      }
      // Both reports run in the same tick as the thinking that flagged them, and for bots only.
      report_failed_link(server, p, grid);
      report_dead_end(server, p);
    }

    // From here on, the slowed command, not the thought-out one, drives movement, jump measurement
    // and item use.
    const MoveInput moved = slowed_input(p.hands, p.move, command, settings.items, tick);
    std::span<const CollisionBrush> bodies;
    // With no actor the span stays empty, so the body collides with no one.
    if (has_actor) bodies = blocking_bodies(server, actors, k, settings.semiclip);
    pmove_tick(settings.move, server.world.solid, moved, p.move, events, bodies);
    cap_slowed_speed(p.hands, p.move, settings.move, settings.items, tick);
    if (!is_bot) measure_remote_jump(server, p, settings.move, moved, events);
    p.events = events;

    // A change in lives, from a respawn or a teleport, starts a new fall ride.
    if (p.fall_ride.lives_seen != p.lives) {
      p.fall_ride.ride_ticks = 0;
      p.fall_ride.lives_seen = p.lives;
    }
    // Fall damage is checked in every phase, not only in play.
    float damage = fall_damage_tick(server.world.solid, server.world.fall_out_z, p.fall_ride, p.vitals, events, p.move,
                                    settings.health, ends_shown, tick, seed);
    if (p.vitals.dead == 0) {
      const bool noclip = p.move.move_type == MOVE_TYPE_NOCLIP;
      // Drowning counts only with the head under (water level 3), in play and out of noclip.
      const bool under = in_play && p.move.water_level >= 3 && !noclip;
      damage += drown_tick(p.breath, p.vitals, under, settings.health, tick, seed).taken;
      // The Hex hurts only in play, out of noclip, with bit 0 of no_pay clear and on a side.
      const bool counts = in_play && !noclip && (p.no_pay & 1u) == 0 && team_on_a_side(p.team);
      damage += hex_tick(p.hex_clock, p.vitals, p.move.origin, settings.hex_now, counts, tick, seed);
    }
    // A death is booked here only when this tick's damage left the body dead.
    const bool died = damage > 0.0f && p.vitals.dead != 0;
    if (died) {
      if (has_actor) {
        participant_died(server, actors.actors[k], p.vitals.cause, settings.items, result);
      } else {
        // Past the table's room a participant still takes its turn; its
        // death needs an actor of its own for the bookkeeping.
        Actor own = participant_actor(p);
        participant_died(server, own, p.vitals.cause, settings.items, result);
      }
    }
    // Item use needs the participant alive after this tick's damage, an actor and play.
    if (!died && has_actor && in_play) use_item(server, actors, k, moved.buttons, settings.items, result);

    // Teleports come after the damage steps, so those steps see the position before the jump.
    teleport(server, p, settings.move);

    // The request stays unanswered while the body can't dance; dance_start draws the move from the
    // server's generator.
    if (is_bot && p.brain.dance_request != 0 && can_start_dance(p)) {
      dance_start(server, p.hands, p.dance_count);
      bot_dancing(p, bs, tick, frozen);
    }
  }
}

}  // namespace qm
