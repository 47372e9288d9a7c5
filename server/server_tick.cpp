/*
 * Runs one local server tick in a fixed order. It clears the bots' per-tick outputs and hands over
 * the one-shot reports left by the previous tick, reads the player name and hand setting, moves or
 * respawns the local player, and applies teleports. It then ticks the other participants, the item
 * world and the round driver, patches the join note if the deal moved the player, updates
 * spectating and finally advances the tick. The ServerTickResult gathers everything the client
 * side shows, and settings are read once per tick from the cvars.
 */
#include "server/server_tick.h"

#include <cstdint>
#include <string>
#include <utility>

#include "server/freeze_time.h"
#include "server/item_use.h"
#include "server/nav_handover.h"
#include "server/participant_tick.h"
#include "server/participants.h"
#include "server/round_driver.h"
#include "server/spawns.h"
#include "server/tick_actors.h"
#include "sim/collision.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/jumpstats.h"
#include "sim/jumpstats_vars.h"
#include "sim/move_input.h"
#include "sim/pmove.h"
#include "sim/rounds.h"
#include "sim/vitals.h"

namespace qm {

namespace {

// A frozen player may still look round, use the use key and attack2; its
// movement keys, jump, duck, walk and attack are let go.
constexpr uint16_t FROZEN_BUTTONS = 0xfe80;

// The pauses after a round and after a match; fall_damage_tick is told about them.
bool ends_shown(const Rounds& rounds) {
  return rounds.phase == ROUND_PHASE_OVER || rounds.phase == ROUND_PHASE_MATCH_OVER;
}

// Relies on the phase order: every phase up to and including the chase counts as a running round.
bool round_running(const Rounds& rounds) { return rounds.phase <= ROUND_PHASE_CHASE; }

void hand_over_reports(LocalServer& server, ServerTickResult& result, uint8_t& noted_side) {
  // player_spawned marks a respawn since the last tick; the note text, view reset and join side
  // are handed over once and then cleared. Reports set during a tick, such as on_round_start's
  // round note, therefore reach the result on the following tick.
  if (server.player_spawned != 0) {
    server.player_spawned = 0;
    noted_side = std::exchange(server.join_note_side, 0);
    result.view_reset = 1;
    result.view_yaw = server.player_move.yaw;
    result.center_text = std::move(server.note_text);
    server.note_text.clear();
    result.note_shown = server.note_shown;
  }
  result.buy_feedback = std::exchange(server.buy_feedback, 0);
  result.spawn_note = std::exchange(server.spawn_note, 0);
  result.round_note = std::exchange(server.round_note, 0);
}

void take_hand_setting(LocalServer& server) {
  const Cvar* hand = cvar_find(server_cvars(server), "cl_righthand");
  // Only an existing cl_righthand of exactly 0 means left-handed; a missing cvar keeps the right
  // hand.
  const bool left = hand != nullptr && hand->value == 0.0f;
  server.player_looks = static_cast<uint8_t>((server.player_looks & ~LOOKS_LEFT_HAND) | (left ? LOOKS_LEFT_HAND : 0));
}

void local_player_dead(LocalServer& server, const TickSettings& s) {
  // A dead player holds no attack, breath or Hex clock, so none of them carries into the next
  // life.
  server.player_hands.attack_held = 0;
  server.player_breath = Breath{};
  server.player_hex_clock = HexClock{};
  if (server.rounds.phase != ROUND_PHASE_FREE_PLAY) return;
  // Signed arithmetic keeps a death_tick later than the tick from wrapping. A death at tick 1000
  // with a 300-tick delay respawns at tick 1300, and only in free play; in a round, the dead wait
  // for the round.
  const int64_t since = static_cast<int64_t>(server.tick) - static_cast<int64_t>(server.player_vitals.death_tick);
  if (since >= s.respawn_delay) local_server_respawn(server);
}

void local_player_alive(LocalServer& server, ActorTable& actors, const MoveInput& input, const TickSettings& s,
                        ServerTickResult& result) {
  const uint32_t tick = server.tick;
  const Rounds& rounds = server.rounds;
  MoveState& move = server.player_move;
  Vitals& vitals = server.player_vitals;
  const uint32_t seed = actors.actors[0].seed;

  MoveInput command = input;
  // During the freeze the movement buttons and the move axes are both dropped, so the player can
  // look but not move.
  if (local_server_freeze_left(server, server.player_team, server.player_spawn_tick) > 0.0f) {
    command.buttons &= FROZEN_BUTTONS;
    move_input_clear_moves(command);
  }
  command = slowed_input(server.player_hands, move, command, s.items, tick);
  const std::span<const CollisionBrush> bodies = blocking_bodies(server, actors, 0, s.semiclip);
  pmove_tick(s.move, server.world.solid, command, move, result.events, bodies);
  cap_slowed_speed(server.player_hands, move, s.move, s.items, tick);

  jumpstats_tick(server.player_jumps, jumpstats_vars_from_cvars(server_cvars(server)), s.move, server.world.solid,
                 command, move, result.events, &result.jump_output);
  local_server_rate_jump(server, result.jump_output);

  // Fall damage is checked before the alive test below, so a fatal fall is seen in the same tick.
  result.damage_taken += fall_damage_tick(server.world.solid, server.world.fall_out_z, server.player_fall_ride, vitals,
                                          result.events, move, s.health, ends_shown(rounds), tick, seed);
  if (vitals.dead == 0) {
    const bool running = round_running(rounds);
    const bool noclip = move.move_type == MOVE_TYPE_NOCLIP;
    // Drowning counts only in a running round, with the player fully under water and not in
    // noclip.
    const bool under = running && move.water_level >= 3 && !noclip;
    result.damage_taken += drown_tick(server.player_breath, vitals, under, s.health, tick, seed).taken;
    // Hex damage counts only for a player on a team; someone without a team is never hurt by it.
    const bool counts = running && !noclip && server.player_team != TEAM_NONE;
    result.damage_taken += hex_tick(server.player_hex_clock, vitals, move.origin, s.hex_now, counts, tick, seed);
  }
  if (vitals.dead != 0) {
    participant_died(server, actors.actors[0], vitals.cause, s.items, result);
    return;
  }
  // Items are used only by a living player in a running round, with the buttons already masked by
  // the freeze.
  if (round_running(rounds)) use_item(server, actors, 0, command.buttons, s.items, result);
}

void teleport_local_player(LocalServer& server, const TickSettings& s, ServerTickResult& result) {
  std::string text;
  const TeleportDestination* dest = touched_teleport(server, server.player_move, &text);
  if (dest == nullptr) return;
  const uint8_t move_type = server.player_move.move_type;
  server.player_move = pmove_spawn(s.move, server.world.solid, dest->origin, dest->angle);
  // The spawn resets the move state, but the move type is kept so a noclipping player stays in
  // noclip.
  server.player_move.move_type = move_type;
  // Jump statistics and the fall ride are cleared, so a jump or fall is never measured across the
  // teleport.
  jumpstats_reset(server.player_jumps);
  server.player_fall_ride = FallRide{};
  result.view_reset = 1;
  result.view_yaw = dest->angle;
  result.center_text = std::move(text);
}

}  // namespace

void local_server_rate_jump(LocalServer& server, JumpTickOutput& out) {
  // Runs only on a finished jump; each rated jump advances the server rng once for its sound.
  if (out.has_result == 0) return;
  const JumpTierVars tiers = jump_tier_vars_from_cvars(server_cvars(server));
  out.tier = jump_tier(out.result, tiers);
  const int level = jump_sound_level(out.result, tiers);
  out.sound = static_cast<uint8_t>(jump_sound_pick(level, xorshift32_next(server.rng)));
  out.heard_by_all = jump_sound_public(out.result, tiers) ? 1 : 0;
}

ServerTickResult local_server_tick(LocalServer& server, const MoveInput& input) {
  ServerTickResult result;
  // The bots' per-tick outputs are cleared before anything else can fill them this tick.
  for (ServerBot& bot : server.bots) {
    bot.events.count = 0;
    bot.jump_output.has_result = 0;
    bot.jump_output.has_takeoff = 0;
  }
  uint8_t noted_side = 0;
  hand_over_reports(server, result, noted_side);
  take_player_name(server, false);
  take_hand_setting(server);
  if (!server.player_message.empty()) {
    result.player_text = std::move(server.player_message);
    server.player_message.clear();
  }

  const TickSettings settings = tick_settings_read(server);
  ActorTable actors;
  actor_table_build(server, actors);

  // The dead and alive paths are exclusive, so a player respawned here does not also move in the
  // same tick.
  if (server.player_vitals.dead != 0) {
    local_player_dead(server, settings);
  } else {
    local_player_alive(server, actors, input, settings, result);
  }
  teleport_local_player(server, settings, result);
  // Once the navigation build has finished, the first tick to see it joins
  // its thread and announces it; the bots' turns find the grid through
  // nav_build_grid from then on.
  nav_build_poll(server);

  tick_participants(server, actors, settings, result);
  item_world_tick(server.items, server.world.solid, settings.move.gravity, settings.items, server.tick);
  run_rounds(server, settings.items, result);
  // Joining in free play with bots about starts a match this very tick, and
  // its deal may put the player on the other side than the one joined: the
  // note names the side played.
  const Team dealt = server.player_team;
  // The note is replaced only while the centre text is still exactly the join note for the side
  // joined, so any other text set this tick stays.
  if (noted_side != 0 && dealt != noted_side && (dealt == TEAM_TROLLS || dealt == TEAM_HUNTERS) &&
      result.center_text == local_server_join_note(static_cast<Team>(noted_side))) {
    result.center_text = local_server_join_note(dealt);
  }
  update_spectate(server, input.buttons);

  // The tick number advances last, so every step above sees the same tick.
  server.tick += 1;
  return result;
}

}  // namespace qm
