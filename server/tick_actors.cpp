/*
 * Builds the per-tick actor table that gives the local player and the ServerBots one shape, and
 * supplies the per-tick pieces that movement and damage read. actor_table_build puts the local
 * player at index 0, then the bots in list order up to SERVER_PLAYERS_MAX. blocking_bodies turns
 * the other actors near a mover into box brushes stored in server.body_brushes, so each span it
 * returns is valid only until the next call overwrites them. on_death, fall_damage_tick and
 * participant_died cover deaths without a killer; participant_died records the notice and assists
 * and writes the local player's texts into the tick result.
 */
#include "server/tick_actors.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "server/death_credit.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"

namespace qm {

namespace {

// Bodies farther than this on any axis cannot reach the mover within a tick.
constexpr float BODY_NEAR = 192.0f;

// A cheap test before any brush is built: every axis must be within 192 units, so a body 200 units
// away in z is skipped even when x and y match.
bool near_on_every_axis(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) <= BODY_NEAR && std::fabs(a.y - b.y) <= BODY_NEAR && std::fabs(a.z - b.z) <= BODY_NEAR;
}

}  // namespace

Actor participant_actor(ServerBot& bot) {
  Actor a;
  a.move = &bot.move;
  a.vitals = &bot.vitals;
  a.inventory = &bot.inventory;
  a.hands = &bot.hands;
  a.team = bot.team;
  a.name = &bot.name;
  // A bot's seed comes from its id and does not change with the tick, while the local player's
  // seed comes from the tick.
  a.seed = bot.id * SEED_MUL;
  a.id = bot.id;
  a.stats = &bot.stats;
  a.hitters = &bot.hitters;
  a.streak_counter = &bot.streak;
  // Only remote bots get a message slot.
  a.message_slot = bot.remote != 0 ? &bot.message : nullptr;
  return a;
}

TickSettings tick_settings_read(const LocalServer& server) {
  const CvarRegistry& cvars = server_cvars(server);
  TickSettings s;
  s.move = movevars_from_cvars(cvars);
  s.health = health_vars_from_cvars(cvars, s.move.fall_safe_speed);
  s.items = item_vars_from_cvars(cvars);
  s.hex = hex_vars(server.hex_cvars);
  s.hex_now = hex_at(server.hex, s.hex, static_cast<float>(server.tick));
  // Seconds to ticks at 100 per second: a respawn_time of 2.5 gives 250.
  s.respawn_delay = static_cast<int64_t>(s.health.respawn_time * 100.0f);
  s.semiclip = server_semiclip(server);
  return s;
}

void actor_table_build(LocalServer& server, ActorTable& table) {
  Actor& me = table.actors[0];
  me.move = &server.player_move;
  me.vitals = &server.player_vitals;
  me.inventory = &server.player_inventory;
  me.hands = &server.player_hands;
  me.team = server.player_team;
  me.name = &server.player_name;
  me.seed = server.tick * SEED_MUL;
  me.id = LOCAL_PLAYER_ID;
  me.stats = &server.player_stats;
  me.hitters = &server.player_hitters;
  me.streak_counter = &server.player_streak;
  me.message_slot = nullptr;
  uint32_t n = 1;
  for (ServerBot& bot : server.bots) {
    // Bots beyond the table's size get no actor this tick.
    if (n == SERVER_PLAYERS_MAX) break;
    table.actors[n++] = participant_actor(bot);
  }
  table.count = n;
}

bool server_semiclip(const LocalServer& server) {
  const Cvar* c = server.semiclip_cvar;
  // A missing cvar means semiclip is on.
  return c == nullptr || c->value != 0.0f;
}

std::span<const CollisionBrush> blocking_bodies(LocalServer& server, const ActorTable& actors, uint32_t index,
                                                bool semiclip) {
  const Actor& mover = actors.actors[index];
  // Dead or teamless movers collide with no bodies, and the same actors are skipped as obstacles
  // below.
  if (mover.team == TEAM_NONE || mover.vitals->dead != 0) return {};
  const Vec3 at = mover.move->origin;
  uint32_t n = 0;
  // At most SERVER_BODY_BRUSHES bodies; near ones found after the buffer is full are ignored.
  for (uint32_t j = 0; j < actors.count && n < SERVER_BODY_BRUSHES; ++j) {
    if (j == index) continue;
    const Actor& other = actors.actors[j];
    if (other.vitals->dead != 0 || other.team == TEAM_NONE) continue;
    // Under semiclip, teammates pass through each other.
    if (semiclip && other.team == mover.team) continue;
    const MoveState& m = *other.move;
    if (!near_on_every_axis(at, m.origin)) continue;
    // The box height follows the other actor's hull, with any non-zero hull taking index 1.
    const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, HULL_HALF[m.hull != 0 ? 1 : 0].z};
    set_body_brush(server.body_brushes[n++], m.origin, half);
  }
  return std::span<const CollisionBrush>(server.body_brushes.data(), n);
}

void on_death(Actor& actor) {
  actor.move->velocity = Vec3{};
  inventory_lose_items(*actor.inventory, actor.team);
  actor.hands->next_use_tick = 0;
}

const TeleportDestination* touched_teleport(const LocalServer& server, const MoveState& state, std::string* text) {
  const GameWorld& world = server.world;
  if (state.move_type == MOVE_TYPE_NOCLIP || world.teleports.empty()) return nullptr;
  const Vec3 half{BODY_HALF_XY, BODY_HALF_XY, HULL_HALF[state.hull != 0 ? 1 : 0].z};
  // The first touched trigger whose target exists wins; a trigger whose destination is not found
  // is passed over.
  for (const TeleportTrigger& trigger : world.teleports) {
    if (!box_touches_brush(trigger.brush, state.origin, half)) continue;
    const TeleportDestination* dest = find_destination(world, trigger.target);
    if (dest == nullptr) continue;
    // The destination's message is preferred, and the trigger's is used when it is empty.
    if (text != nullptr) *text = dest->message.empty() ? trigger.message : dest->message;
    return dest;
  }
  return nullptr;
}

float fall_damage_tick(const CollisionWorld& world, float fall_out_z, FallRide& ride, Vitals& vitals,
                       const MoveEvents& events, const MoveState& state, const HealthVars& hv, bool ends_shown,
                       uint32_t tick, uint32_t seed) {
  // fall_ride_tick runs on every call, even when no damage follows, so the ride state keeps
  // advancing.
  const float cut = fall_ride_tick(ride, events, state, hv);
  if (ends_shown) return 0.0f;
  // Below fall_out_z the whole remaining hp is dealt at once, unless the mover is noclipping.
  if (state.origin.z < fall_out_z && state.move_type != MOVE_TYPE_NOCLIP) {
    return health_damage(vitals, vitals.hp, DAMAGE_FALL, tick, seed);
  }
  float dealt = 0.0f;
  // Clamped so that a count above capacity never reads past the event array.
  const int32_t count = events.count < MoveEvents::CAPACITY ? events.count : MoveEvents::CAPACITY;
  for (int32_t i = 0; i < count; ++i) {
    const MoveEvent& e = events.events[static_cast<size_t>(i)];
    if (e.kind != MOVE_EVENT_LAND) continue;
    if (soft_landing_at(world, state.origin)) continue;
    // Example: a landing rated at 40 damage with a cut of 0.25 deals 30.
    const float damage = fall_damage(e.value, state.water_level, hv) * (1.0f - cut);
    dealt += health_damage(vitals, damage, DAMAGE_FALL, tick, seed);
  }
  return dealt;
}

void participant_died(LocalServer& server, Actor& actor, uint8_t cause, const ItemVars& vars,
                      ServerTickResult& result) {
  // Any cause other than drowning or the hex is reported as a fall.
  if (cause != DAMAGE_DROWN && cause != DAMAGE_HEX) cause = DAMAGE_FALL;
  const bool local = actor.id == LOCAL_PLAYER_ID;
  if (local) result.player_died = 1;
  on_death(actor);
  death_notice_add(server.death_notices, server.tick, cause, NO_KILLER, TEAM_NONE, "", actor.id, actor.team,
                   *actor.name);
  // Nobody gets the kill; everyone who had hit the victim gets an assist.
  credit_death(server, *actor.stats, *actor.hitters, NO_PLAYER, vars);
  if (local) {
    if (cause == DAMAGE_HEX) {
      result.center_text = "The hex got you";
      server_print(server, "you died: the hex");
    } else if (cause == DAMAGE_DROWN) {
      result.center_text = "You drowned";
      server_print(server, "you died: drowned");
    } else {
      result.center_text = "You died: a fall";
      // The number printed is the result's damage_taken as the caller left it, truncated toward
      // zero.
      server_print(server, "you died: a fall from " + std::to_string(static_cast<int64_t>(result.damage_taken)) +
                               " damage");
    }
    return;
  }
  const char* how =
      cause == DAMAGE_HEX ? " died: the hex" : (cause == DAMAGE_DROWN ? " died: drowned" : " died: a fall");
  server_print(server, *actor.name + how);
}

}  // namespace qm
