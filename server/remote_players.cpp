/*
 * Manages remote players, who are ServerBot entries with remote set to 1 in the same list as the
 * bots. A join checks the places left, cleans and numbers the name, picks a side and spawn, and
 * uses the round phase and any rejoin entry to decide whether the player starts dead. A leave
 * during a match stores money, stats, side and a same-round death mark in a rejoin entry keyed by
 * the first key word. Network actions are sent by code to buying, selecting, dancing, suicide,
 * looks, renaming and camera distance.
 */
#include "server/remote_players.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/angles.h"
#include "core/cvar.h"
#include "core/nickname.h"
#include "server/buying.h"
#include "server/death_credit.h"
#include "server/match_flow.h"
#include "server/nav_handover.h"
#include "server/participant_names.h"
#include "server/participants.h"
#include "server/round_driver.h"
#include "server/spawns.h"
#include "sim/match_record.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "sim/vitals.h"

namespace qm {
namespace {

// Used when the sent name fails nickname_clean. It is then numbered like any other name if it is
// taken.
constexpr const char* DEFAULT_NAME = "New Morvandel Player";
constexpr float JOIN_AUTOBUY_SECONDS = 5.0f;
constexpr float RENAME_INTERVAL_SECONDS = 5.0f;
// With 4 units a step, the camera distance stays within 512 units.
constexpr uint16_t CAMERA_STEPS_MAX = 128;  // of 4 units each

// A cvar's number when it is registered and its text is one; else the fallback.
float cvar_number(const LocalServer& server, const char* name, float fallback) {
  const Cvar* c = cvar_find(server_cvars(server), name);
  // A cvar whose text is not a number also gets the fallback, so a bad setting keeps the default
  // rather than becoming zero.
  return c != nullptr && c->has_number ? c->value : fallback;
}

// Tells the player something: on the console with its name, and as its
// message for the network side to deliver. Nothing to say changes nothing.
void reply(LocalServer& server, ServerBot& player, std::string text) {
  if (text.empty()) return;
  server_print(server, player.name + ": " + text);
  player.message = std::move(text);
}

// The rejoin entry of this key in the running match, or null.
RejoinEntry* find_rejoin(LocalServer& server, uint64_t key) {
  // Key 0 finds nothing, so a player without a key never rejoins. Entries from earlier matches are
  // skipped by their match number.
  if (key == 0) return nullptr;
  for (RejoinEntry& e : server.rejoin) {
    if (e.key == key && e.match == server.rounds.matches) return &e;
  }
  return nullptr;
}

// The entry a leaver writes: its own from earlier in this match, or one that
// no leaver of this match holds; entry 0 once all 64 are taken.
RejoinEntry& rejoin_slot(LocalServer& server, uint64_t key) {
  for (RejoinEntry& e : server.rejoin) {
    // An entry stamped with another match counts as free, so stale entries are overwritten without
    // first being cleared.
    if (e.key == key || e.match != server.rounds.matches) return e;
  }
  return server.rejoin[0];
}

// The quick auto-buy for a player joining in the last seconds of the buy
// time, who would otherwise have no time left to shop.
void join_autobuy(LocalServer& server, ServerBot& player) {
  const float a = cvar_number(server, "mp_join_autobuy_time", JOIN_AUTOBUY_SECONDS);
  const float left = local_server_buy_left(server, player.spawn_tick);
  // The negated comparisons also turn away NaN. With a = 5: a join with 3 s of buy time left buys,
  // while one with 8 s left or none left does not.
  if (!(a > 0.0f) || !(left > 0.0f) || left > a) return;
  int32_t bought = 0;
  player.message = buy_everything(server, player.inventory, player.team, false, player.spawn_tick, &bought);
  // 1 when at least one item was bought, else 2.
  player.buy_feedback = bought > 0 ? 1 : 2;
}

void rename(LocalServer& server, ServerBot& player, std::string_view text) {
  // A negative interval counts as 0, which puts no limit on renaming.
  const float interval = std::max(cvar_number(server, "sv_rename_interval", RENAME_INTERVAL_SECONDS), 0.0f);
  // The first rename is never limited. After it, with 5 s, another rename within ticks_after(5)
  // ticks of the last one is refused.
  if (player.name_changed != 0 && server.tick - player.rename_tick < ticks_after(interval)) {
    // The extra byte holds the terminator. snprintf cuts a long current name, so the line stays
    // within NAME_REPLY_MAX bytes.
    char line[NAME_REPLY_MAX + 1];
    std::snprintf(line, sizeof line, "QM-NAME-02 you can change your name once every %.0f s: you stay %s",
                  static_cast<double>(interval), player.name.c_str());
    reply(server, player, line);
    return;
  }
  std::string cleaned;
  // A non-null result is the reason for refusing. On success, cleaned holds the name to use.
  if (const char* why = nickname_clean(text, &cleaned)) {
    reply(server, player, name_refusal(text, why, player.name));
    return;
  }
  // Passing &player keeps the player's own name from counting as taken, so asking for the current
  // name gives it back unnumbered.
  std::string name = unique_name(server, cleaned, false, &player);
  // The same name again starts no rename timer.
  if (name == player.name) return;
  server_print(server, player.name + " is now " + name);
  player.name = std::move(name);
  player.name_changed = 1;
  player.rename_tick = server.tick;
}

void dance(LocalServer& server, ServerBot& player) {
  if (const char* why = dance_refusal(player.team, player.vitals.dead != 0, player.move)) {
    reply(server, player, std::string("QM-EMOTE-01 can't dance now: ") + why + " (stand still on the ground)");
    return;
  }
  dance_start(server, player.hands, player.dance_count);
}

void suicide(LocalServer& server, ServerBot& player) {
  const CvarRegistry& cvars = server_cvars(server);
  const uint8_t phase = server.rounds.phase;
  // In free play a kill is just a respawn. It is allowed even when dead or without a side.
  if (phase == ROUND_PHASE_FREE_PLAY) {
    const MoveVars move_vars = movevars_from_cvars(cvars);
    respawn_bot(server, player, move_vars, health_vars_from_cvars(cvars, move_vars.fall_safe_speed),
                nav_build_grid(server));
    return;
  }
  if (player.vitals.dead != 0 || player.team == TEAM_NONE) return;
  if (phase == ROUND_PHASE_OVER || phase == ROUND_PHASE_MATCH_OVER) {
    reply(server, player, "nobody can die now: the round is over");
    return;
  }
  const uint32_t tick = server.tick;
  // 1e9 damage kills whatever the health.
  health_damage(player.vitals, 1e9f, DAMAGE_RULE, tick, tick * 0x9E3779B1u);
  player.move.velocity = Vec3{};
  // Then come the steps of a death: items are lost, a notice with no killer is posted, and
  // credit_death gets the hitters with NO_PLAYER as the killer.
  inventory_lose_items(player.inventory, player.team);
  death_notice_add(server.death_notices, tick, DAMAGE_RULE, NO_KILLER, TEAM_NONE, "", player.id, player.team,
                   player.name);
  credit_death(server, player.stats, player.hitters, NO_PLAYER, item_vars_from_cvars(cvars));
  server_print(server, player.name + " killed themselves");
}

}  // namespace

uint32_t local_server_add_remote(LocalServer& server, std::string_view name, uint8_t looks, std::string* error,
                                 uint32_t id, uint64_t first, uint64_t second) {
  const int32_t limit = local_server_player_limit(server);
  // The local player always takes one of the tick's places, with a side or
  // without; a participant past them would move but nothing could touch it.
  if (local_server_free_slots(server) < 1 || server.bots.size() + 1 >= static_cast<size_t>(SERVER_PLAYERS_MAX)) {
    *error = "QM-NET-09 the server is full: " + std::to_string(limit) + " players (sv_maxplayers)";
    return 0;
  }
  const CvarRegistry& cvars = server_cvars(server);
  std::string cleaned;
  // A refused name is replaced, not reported, and the join goes ahead.
  if (nickname_clean(name, &cleaned) != nullptr) cleaned = DEFAULT_NAME;
  // The rejoin entry is looked up by the first key word only.
  RejoinEntry* entry = find_rejoin(server, first);

  ServerBot player;
  // An id of 0 asks for a fresh one from the server's counter.
  player.id = id != 0 ? id : local_server_reserve_id(server);
  player.remote = 1;
  player.key = {first, second};
  const Team side =
      entry != nullptr && entry->side != TEAM_NONE ? static_cast<Team>(entry->side) : local_server_auto_team(server);
  player.team = side;
  player.role = side == TEAM_HUNTERS ? BOT_ROLE_SEEKER : BOT_ROLE_RUNNER;
  player.initial_role = player.role;
  // Null self means every participant, the local player included, counts against the name.
  player.name = unique_name(server, cleaned, false, nullptr);
  // looks keeps only the character and left-hand bits, and character keeps only the character
  // bits.
  player.looks = looks & (LOOKS_FEMALE_TROLL | LOOKS_FEMALE_HUNTER | LOOKS_LEFT_HAND);
  player.character = looks & (LOOKS_FEMALE_TROLL | LOOKS_FEMALE_HUNTER);

  const std::vector<SpawnPoint>& spots = side_spawns(server.world, side);
  player.spawn_slot = free_spawn(server, side, false);
  const SpawnPoint spot = spots.empty() ? SpawnPoint{} : spots[player.spawn_slot % spots.size()];
  const MoveVars move_vars = movevars_from_cvars(cvars);
  player.move = pmove_spawn(move_vars, server.world.solid, spot.origin, spot.angle);
  player.view = ViewAngles{0.0f, spot.angle};
  // Faces the spawn's way until its first command arrives.
  player.input.yaw = quantize_angle(spot.angle);
  player.lives = static_cast<uint8_t>(player.lives + 1);
  // A join in the freeze time shops as long as everyone else.
  player.spawn_tick = spawn_tick_now(server);
  health_reset(player.vitals, health_vars_from_cvars(cvars, move_vars.fall_safe_speed));
  inventory_reset(player.inventory, side, item_rules_from_cvars(cvars));
  inventory_select(player.inventory, ITEM_STICK);

  const uint8_t phase = server.rounds.phase;
  bool starts_dead = false;
  if (entry != nullptr) {
    // Starts dead only when it left dead in this very round. A round of 0 marks a player that was
    // alive when it left.
    starts_dead = entry->round != 0 && static_cast<int64_t>(entry->round) == server.rounds.round &&
                  phase != ROUND_PHASE_FREE_PLAY;
    // Money and stats come back from the entry, which is then emptied so they are restored only
    // once.
    player.inventory.money = entry->money;
    player.stats = entry->stats;
    *entry = RejoinEntry{};
  }
  // Outside free play, a freeze-time join that is not a same-round return plays at once and may
  // auto-buy. Any other phase, or such a return, starts dead until the next round.
  if (phase != ROUND_PHASE_FREE_PLAY) {
    if (phase == ROUND_PHASE_FREEZE && !starts_dead) {
      join_autobuy(server, player);
    } else {
      starts_dead = true;
      // Marked dead directly: no damage, no death notice and no credit.
      player.vitals.hp = 0.0f;
      player.vitals.dead = 1;
      player.vitals.death_tick = server.tick;
    }
  }

  server_print(server, player.name + (entry != nullptr ? " connected again (" : " connected (") +
                           (side == TEAM_TROLLS ? "Troll" : "Hunter") +
                           (starts_dead ? ", from the next round)" : ")"));

  const uint32_t joined = player.id;
  server.bots.push_back(std::move(player));
  // overflow is read before the join, so match_record_said runs only when the record was not
  // already overflowing.
  const uint8_t overflow_before = server.match_record->overflow;
  match_record_join(*server.match_record, match_presence(server.bots.back()));
  if (overflow_before == 0) match_record_said(server, false);
  return joined;
}

void local_server_remove_remote(LocalServer& server, uint32_t id) {
  // Only remote entries match, so a bot with the same id is never removed.
  const auto leaves = [id](const ServerBot& p) { return p.remote != 0 && p.id == id; };
  const Rounds& rounds = server.rounds;
  const bool in_play = rounds.phase == ROUND_PHASE_FREEZE || rounds.phase == ROUND_PHASE_CHASE;
  for (ServerBot& p : server.bots) {
    if (!leaves(p)) continue;
    server_print(server, p.name + " left");
    match_record_leave(*server.match_record, match_presence(p), rounds.round, in_play);
    // Players without a key, and anyone leaving in free play, get no rejoin entry.
    if (p.key[0] == 0 || rounds.phase == ROUND_PHASE_FREE_PLAY) continue;
    RejoinEntry& e = rejoin_slot(server, p.key[0]);
    e.key = p.key[0];
    e.match = rounds.matches;
    // round is set only for a player who was dead on leaving, and that is what makes a same-round
    // return start dead.
    e.round = p.vitals.dead != 0 ? static_cast<uint32_t>(rounds.round) : 0;
    e.money = p.inventory.money;
    e.stats = p.stats;
    e.side = p.team;
  }
  // Entries are erased only after the loop, so the references used inside it stay valid.
  server.bots.erase(std::remove_if(server.bots.begin(), server.bots.end(), leaves), server.bots.end());
}

void local_server_remote_action(LocalServer& server, ServerBot& player, uint8_t code, uint8_t arg,
                                std::string_view text) {
  const bool dead = player.vitals.dead != 0;
  switch (code) {
    case REMOTE_ACTION_BUY: {
      // An out-of-range code is turned into ITEM_HANDS instead of being refused here.
      const ItemType item = arg >= ITEM_TYPE_COUNT ? ITEM_HANDS : static_cast<ItemType>(arg);
      BuyResult result = BUY_REFUSED;
      reply(server, player, buy_one(server, player.inventory, player.team, dead, player.spawn_tick, item, &result));
      player.buy_feedback = result == BUY_OK ? 1 : 2;
      break;
    }
    case REMOTE_ACTION_BUY_ALL: {
      int32_t bought = 0;
      reply(server, player, buy_everything(server, player.inventory, player.team, dead, player.spawn_tick, &bought));
      player.buy_feedback = bought > 0 ? 1 : 2;
      break;
    }
    case REMOTE_ACTION_SELECT: {
      // Unlike buying, a bad code or a dead player gets no reply here.
      if (arg >= ITEM_TYPE_COUNT || dead) break;
      bool changed = false;
      reply(server, player, select_item(player.inventory, player.hands, static_cast<ItemType>(arg), &changed));
      break;
    }
    case REMOTE_ACTION_DANCE:
      dance(server, player);
      break;
    case REMOTE_ACTION_KILL:
      suicide(server, player);
      break;
    case REMOTE_ACTION_LOOKS:
      // Only the character bits and the left-hand bit change; the other looks bits are kept.
      player.character = arg & (LOOKS_FEMALE_TROLL | LOOKS_FEMALE_HUNTER);
      player.looks = static_cast<uint8_t>((player.looks & ~LOOKS_LEFT_HAND) | (arg & LOOKS_LEFT_HAND));
      break;
    case REMOTE_ACTION_RENAME:
      rename(server, player, text);
      break;
    case REMOTE_ACTION_CAMERA:
      // arg 200 is clamped to 128 and stored as 512, while arg 10 gives 40.
      player.camera_distance = static_cast<uint16_t>(std::min<uint16_t>(arg, CAMERA_STEPS_MAX) * 4);
      break;
    // Unknown codes are ignored.
    default:
      break;
  }
}

}  // namespace qm
