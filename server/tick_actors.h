// The participants as one server tick sees them, and the steps of the tick
// that every participant goes through: bodies that block a mover, landing
// damage, a death nobody caused, teleports.
//
//   ActorTable actors;                          // the local player first, then the ServerBots
//   actor_table_build(server, actors);
//   auto bodies = blocking_bodies(server, actors, k, server_semiclip(server));
//   pmove_tick(move_vars, server.world.solid, command, *actors.actors[k].move, events, bodies);
//
// Everything runs on the main thread inside local_server_tick.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "server/local_server.h"
#include "server/server_tick.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/game_world.h"
#include "sim/hex.h"
#include "sim/items.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/score.h"
#include "sim/team.h"
#include "sim/vitals.h"

namespace qm {

// The seeds of one tick: the local player's is tick x SEED_MUL, another
// participant's id x SEED_MUL; one-off rolls mix in tick x ROLL_MUL. The
// 32-bit products wrap.
constexpr uint32_t SEED_MUL = 0x9E3779B1u;
constexpr uint32_t ROLL_MUL = 0x85EBCA77u;

// Half the width of a player's box, for what touches or hits a body.
constexpr float BODY_HALF_XY = 16.0f;

// One participant in this tick's table: the local player first, then the
// ServerBots in list order (bot k is actor k + 1).
struct Actor {
  MoveState* move = nullptr;
  Vitals* vitals = nullptr;
  Inventory* inventory = nullptr;
  ItemHands* hands = nullptr;
  Team team = TEAM_NONE;  // as at the start of the tick
  const std::string* name = nullptr;
  uint32_t seed = 0;
  uint32_t id = 0;
  PlayerStats* stats = nullptr;
  Hitters* hitters = nullptr;
  uint16_t* streak_counter = nullptr;
  std::string* message_slot = nullptr;  // a remote player's message; null for the local player and bots
};

// Participants past the first 64 get no actor: nothing blocks them, they use
// no items and no stick reaches them. The player limit keeps that from
// happening.
struct ActorTable {
  std::array<Actor, SERVER_PLAYERS_MAX> actors{};
  uint32_t count = 0;
};

// The settings of one tick, read from the cvars at its start and never kept
// past it, so console changes count from the next tick.
struct TickSettings {
  MoveVars move;
  HealthVars health;
  ItemVars items;
  HexVars hex;
  HexNow hex_now;               // the Hex at this tick
  int64_t respawn_delay = 400;  // ticks a dead player lies in free play: mp_respawn_time x 100, truncated
  bool semiclip = true;
};

TickSettings tick_settings_read(const LocalServer& server);

// The table of the server's current tick. Pointers into the bot list hold
// until a participant joins or leaves, which happens only between ticks.
void actor_table_build(LocalServer& server, ActorTable& table);

// The actor of one participant other than the local player, as the table
// holds it.
Actor participant_actor(ServerBot& bot);

// mp_semiclip: teammates pass through each other; a missing cvar counts as on.
bool server_semiclip(const LocalServer& server);

// The bodies that block actor `index` this tick: living players with a side
// within 192 units on every axis, teammates left out under semiclip. Reshapes
// the server's body brushes; the span holds until the next call.
std::span<const CollisionBrush> blocking_bodies(LocalServer& server, const ActorTable& actors, uint32_t index,
                                                bool semiclip);

// A body at its death: it stops, drops its items and its hands are free again.
void on_death(Actor& actor);

// The destination of the first teleport trigger the player's box touches
// whose target exists, or null; noclip never teleports. With `text`, also the
// message to show: the destination's, else the trigger's.
const TeleportDestination* touched_teleport(const LocalServer& server, const MoveState& state, std::string* text);

// Landing damage of one tick, dealt at once and returned: none while the
// round's or match's end is shown, none on a soft landing, less after an air
// current ride. A body whose origin sank below `fall_out_z` fell out of the
// world and dies of the fall: else it would fall for ever and, as a Troll,
// hold the round open.
float fall_damage_tick(const CollisionWorld& world, float fall_out_z, FallRide& ride, Vitals& vitals,
                       const MoveEvents& events, const MoveState& state, const HealthVars& hv, bool ends_shown,
                       uint32_t tick, uint32_t seed);

// The bookkeeping of a death nobody caused (a fall, drowning, the Hex): the
// body stops and drops its items, the kill feed and the victim's deaths grow,
// its hitters get their assists, and the console (and for the local player
// the centre of the screen) says how it died. `cause` is the vitals' cause of
// death; anything but drowning and the Hex counts as a fall.
void participant_died(LocalServer& server, Actor& actor, uint8_t cause, const ItemVars& vars,
                      ServerTickResult& result);

}  // namespace qm
