/*
 * Runs the round state machine once per tick and carries out each event it reports. run_rounds
 * counts living and total players per side, fires the last-Troll reward, turns the endmatch,
 * endround and next_round requests into at most one round call, then hands the resulting event to
 * one on_* handler that pays, respawns, records and prints. The match record is written through
 * record_with_presences, so the overflow line prints only once. chase_tick, troll_streak,
 * survivors and trolls_alive_before are carried between ticks on the server and read by the
 * handlers and the pay.
 */
#include "server/round_driver.h"

#include <algorithm>
#include <string>

#include "core/cvar.h"
#include "server/match_flow.h"
#include "server/round_notes.h"
#include "server/server_weather.h"
#include "server/spawns.h"
#include "sim/hex.h"
#include "sim/match_record.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "sim/score.h"

namespace qm {
namespace {

// Players on neither side are counted nowhere, so spectators can never keep a round alive or end
// it.
void count_side(SideCount& trolls, SideCount& hunters, Team team, const Vitals& vitals) {
  SideCount* side = team == TEAM_TROLLS ? &trolls : team == TEAM_HUNTERS ? &hunters : nullptr;
  if (side == nullptr) return;
  side->players += 1;
  side->alive += vitals.dead == 0 ? 1 : 0;
}

// The one living Troll when exactly one lives; the last one found wins.
int64_t lone_troll(const LocalServer& server) {
  // -1 stays when no Troll lives; run_rounds calls this only once the count of living Trolls is
  // one.
  int64_t id = -1;
  if (server.player_team == TEAM_TROLLS && server.player_vitals.dead == 0) id = LOCAL_PLAYER_ID;
  for (const ServerBot& bot : server.bots) {
    if (bot.team == TEAM_TROLLS && bot.vitals.dead == 0) id = bot.id;
  }
  return id;
}

// Records the presences of this moment into the match record with `write`,
// and says so once when the record has just run out of room.
template <typename Write>
void record_with_presences(LocalServer& server, Write write) {
  // The presences are taken before the write so the record sees who is present at this very tick.
  MatchPresences presences;
  match_presences(server, presences);
  const uint8_t overflow_before = server.match_record->overflow;
  write(presences);
  // match_record_said prints only while overflow is 1, so checking the value before the write
  // limits the line to the one write that fills the record; later writes skip the call.
  if (overflow_before == 0) match_record_said(server, false);
}

// One player's round pay: the share of the chase it lived, and for a Hunter
// the bonus for the Trolls' streak. Returns the words to tell it.
std::string pay_round(Inventory& inventory, Team team, const Vitals& vitals, const ItemVars& vars, int32_t bonus,
                      int32_t streak, uint32_t chase_tick, uint32_t now) {
  // A Hunter is paid its survival plus the streak bonus; a Troll gets only its survival, and its
  // words are built with a zero bonus and streak so no bonus is mentioned.
  const bool hunter = team == TEAM_HUNTERS;
  const int32_t survival = survival_pay(hunter ? vars.reward_survive_hunters : vars.reward_survive_trolls,
                                        vitals.dead == 0, vitals.death_tick, chase_tick, now);
  if (hunter) {
    inventory_pay(inventory, survival + bonus, vars.rules);
    return round_pay_words(survival, bonus, streak);
  }
  inventory_pay(inventory, survival, vars.rules);
  return round_pay_words(survival, 0, 0);
}

void on_match_start(LocalServer& server) {
  // chase_tick and troll_streak are reset after start_match, so a new match never inherits the
  // last one's streak bonus.
  start_match(server);
  server.chase_tick = 0;
  server.troll_streak = 0;
  const ScoreVars score_vars = score_vars_from_cvars(server_cvars(server));
  MatchPresences presences;
  match_presences(server, presences);
  match_record_begin(*server.match_record, server.rounds, score_vars, server.tick, presences.list.data(),
                     presences.count);
}

void on_round_start(LocalServer& server, const ItemVars& vars) {
  // The swap comes before balancing and the respawn, so players are balanced and respawned on the
  // sides they will actually play.
  if (server.rounds.swapped == 1) swap_sides(server);
  balance_teams(server);
  server.chase_tick = 0;
  inventory_trim(server.player_inventory, vars.rules);
  for (ServerBot& bot : server.bots) inventory_trim(bot.inventory, vars.rules);
  // announce_survivor runs after the respawn and reads the survivors that on_round_end listed at
  // the end of the last round.
  respawn_everyone(server);
  announce_survivor(server);
  record_with_presences(server, [&](const MatchPresences& p) {
    match_record_round_start(*server.match_record, server.rounds, server.tick, p.list.data(), p.count);
  });
  // Only a local player on a side gets a note; each note takes the next number, so only the first
  // two of the server's life use the long form. hand_over_reports delivers the text on the
  // player's next spawn report.
  server.round_note = team_on_a_side(server.player_team) ? 1 : 0;
  if (server.round_note != 0) {
    server.note_number += 1;
    server.note_shown = server.note_number;
    server.note_text = round_note_text(server, server.player_team, server.note_number, false, 0);
  }
}

void on_chase(LocalServer& server) {
  // survival_pay measures the share of the chase lived from this tick, so a round that never
  // reaches the chase pays from chase_tick 0.
  server.chase_tick = server.tick;
  hex_start(server.hex, server.tick);
  match_record_chase(*server.match_record, server.rounds, server.tick);
  server_print(server, "round " + std::to_string(server.rounds.round) + ": the Hunters are free");
}

void on_round_end(LocalServer& server, const ItemVars& vars, int32_t trolls_alive, ServerTickResult& result) {
  const uint32_t now = server.tick;
  const RoundResult outcome = static_cast<RoundResult>(server.rounds.result);
  // A draw names no winners, so nobody's round_wins grows.
  const Team winners = outcome == ROUND_TROLLS_WIN    ? TEAM_TROLLS
                       : outcome == ROUND_HUNTERS_WIN ? TEAM_HUNTERS
                                                      : TEAM_NONE;
  if (winners != TEAM_NONE) {
    if (server.player_team == winners) server.player_stats.round_wins += 1;
    for (ServerBot& bot : server.bots) {
      if (bot.team == winners) bot.stats.round_wins += 1;
    }
  }

  // The Hunters are paid for the Trolls' run only on the rounds the Trolls win.
  int32_t bonus = 0;
  // The streak grows before the bonus is computed, so the first Trolls' win pays streak_pay at
  // streak 1. A draw leaves the streak as it was, and a Hunters' win resets it.
  if (outcome == ROUND_TROLLS_WIN) {
    server.troll_streak += 1;
    bonus = streak_pay(vars.reward_streak, vars.reward_streak_max, server.troll_streak);
  } else if (outcome == ROUND_HUNTERS_WIN) {
    server.troll_streak = 0;
  }

  // Bit 0 of no_pay skips the pay entirely; the words go into the player's text for this tick.
  if (team_on_a_side(server.player_team) && (server.player_no_pay & 1) == 0) {
    say(result.player_text, pay_round(server.player_inventory, server.player_team, server.player_vitals, vars, bonus,
                                      server.troll_streak, server.chase_tick, now));
  }
  for (ServerBot& bot : server.bots) {
    if (!team_on_a_side(bot.team) || (bot.no_pay & 1) != 0) continue;
    const std::string words =
        pay_round(bot.inventory, bot.team, bot.vitals, vars, bonus, server.troll_streak, server.chase_tick, now);
    // Every bot on a side is paid, but only a remote human receives the words, through its
    // message.
    if (bot.remote != 0) say(bot.message, words);
  }

  server.survivor_count = 0;
  // The local player is listed first, so it always fits; bots still gain survivals when the list
  // is full, but they are not named.
  if (outcome == ROUND_TROLLS_WIN) {
    if (server.player_team == TEAM_TROLLS && server.player_vitals.dead == 0) {
      server.player_stats.survivals += 1;
      server.survivors[server.survivor_count++] = LOCAL_PLAYER_ID;
    }
    for (ServerBot& bot : server.bots) {
      if (bot.team != TEAM_TROLLS || bot.vitals.dead != 0) continue;
      bot.stats.survivals += 1;
      if (server.survivor_count < SERVER_PLAYERS_MAX) server.survivors[server.survivor_count++] = bot.id;
    }
  }

  MatchRecord& record = *server.match_record;
  // was_active is read before the write because the round-end write may close the record; a round
  // counts as recorded when the record was active as it ended.
  const uint8_t was_active = record.active;
  record_with_presences(server, [&](const MatchPresences& p) {
    match_record_round_end(record, server.rounds, now, p.list.data(), p.count, trolls_alive);
  });
  if (was_active != 0) {
    server.rounds_recorded += 1;
    server.last_recorded_round = static_cast<uint32_t>(server.rounds.round);
  }
  if (record.finished != 0 && server.rounds.match_decided == 1) server.matches_recorded += 1;

  // With round 3 and wins 2 and 1 this prints "round 3: Trolls win (<group 0> 2 - 1 <group 1>)",
  // groups in index order rather than by side.
  std::string line = "round " + std::to_string(server.rounds.round) + ": " + result_words(outcome) + " (" +
                     rounds_team_name(server.rounds, 0) + " " + std::to_string(server.rounds.wins[0]) + " - " +
                     std::to_string(server.rounds.wins[1]) + " " + rounds_team_name(server.rounds, 1) + ")";
  if (server.rounds.match_decided == 1) line += ": the match is over";
  server_print(server, std::move(line));
}

void on_match_dropped(LocalServer& server, const RoundVars& rv, int32_t players) {
  if (server.match_record->active != 0) match_record_drop(*server.match_record);
  // At least two players are always needed: with mp-style min_players 0 or 1 the threshold is
  // still 2. With that many present, the drop can only have come from an emptied side.
  const int32_t need = std::max(rv.min_players, 2);
  if (players >= need) {
    server_print(server,
                 "QM-RND-01 the match was dropped, no winner: a side emptied (a new match with even sides follows)");
  } else {
    server_print(server, "QM-RND-01 the match was dropped, no winner: fewer than " + std::to_string(need) +
                             " players (free play until a second comes)");
  }
}

void on_match_over(LocalServer& server, const RoundVars& rv) {
  respawn_everyone(server);
  server.spawn_note = 0;
  // The division by 100 turns ticks into whole seconds, truncating: 550 ticks print as "5 s".
  server_print(server, "the match is over: the next starts in " + std::to_string(rv.match_end_ticks / 100) +
                           " s, the sides shuffled");
}

// A next_round request carries a running round through the draw, the pause
// after it and, for a decided match, the pause after the match; the freeze of
// the round that follows consumes it.
void carry_next_round(LocalServer& server, const RoundVars& rv) {
  // In free play the request is consumed at once. In the two pauses its phase_start is moved back
  // by the full pause, so the next rounds_tick finds the pause over while the request stays set.
  // Any other phase, such as the next round's freeze, drops it.
  if (server.next_round_request != 1) return;
  Rounds& rounds = server.rounds;
  switch (rounds.phase) {
    case ROUND_PHASE_FREE_PLAY:
      server.next_round_request = 0;
      // A pending weather request is that round's weather; the rotation waits.
      server.free_play_round += server.weather_request == 1 ? 0 : 1;
      apply_weather(server, server.free_play_round);
      respawn_everyone(server);
      break;
    case ROUND_PHASE_OVER:
      rounds.phase_start = server.tick - rv.restart_ticks;
      break;
    case ROUND_PHASE_MATCH_OVER:
      rounds.phase_start = server.tick - rv.match_end_ticks;
      break;
    default:
      server.next_round_request = 0;
      break;
  }
}

}  // namespace

// Each tick's order matters: the last-Troll check uses last tick's count, requests are mapped
// before the machine runs, and the per-event weather and Hex come before the handler that
// respawns.
void run_rounds(LocalServer& server, const ItemVars& vars, ServerTickResult& result) {
  Rounds& rounds = server.rounds;
  SideCount trolls;
  SideCount hunters;
  count_side(trolls, hunters, server.player_team, server.player_vitals);
  for (const ServerBot& bot : server.bots) count_side(trolls, hunters, bot.team, bot.vitals);

  // The reward fires on the tick the living Trolls drop from two or more to
  // one, never on a round's first tick.
  if (trolls.alive == 1 && rounds_in_play(rounds) && server.trolls_alive_before >= 2) {
    const int64_t id = lone_troll(server);
    result.last_troll_id = id;
    start_last_troll(server, vars, id, result);
  }
  // Outside play the previous count is stored as 0, so a round whose first tick already has one
  // living Troll does not fire the reward.
  server.trolls_alive_before = rounds_in_play(rounds) ? trolls.alive : 0;

  const RoundVars rv = local_server_round_vars(server);
  // A next_round during play becomes a draw request here, so it ends the round through the same
  // path as endround; carry_next_round then skips the pauses that follow.
  if (server.next_round_request == 1 && rounds_in_play(rounds)) server.end_round_request = ROUND_DRAW;

  int event = ROUND_EVENT_NONE;
  // endmatch wins over endround, and both requests are cleared below whether or not they were
  // used, so an endround that arrives with an endmatch is lost.
  if (server.end_match_request == 1) {
    event = rounds_end_match(rounds, rv, server.tick);
  } else if (server.end_round_request != 0) {
    event = rounds_end_round(rounds, rv, server.tick, static_cast<RoundResult>(server.end_round_request));
  } else {
    event = rounds_tick(rounds, rv, server.tick, trolls, hunters);
  }
  server.end_match_request = 0;
  server.end_round_request = 0;

  // Weather is chosen by the round number, and the Hex is dealt fresh only on a match start; a
  // drop or a match end plans Hex level 0 with no text.
  if (event == ROUND_EVENT_MATCH_START || event == ROUND_EVENT_ROUND_START) {
    apply_weather(server, rounds.round);
    apply_hex(server, event == ROUND_EVENT_MATCH_START);
  } else if (event == ROUND_EVENT_DROPPED || event == ROUND_EVENT_MATCH_END) {
    plan_hex(server, 0, "");
  }

  switch (event) {
    case ROUND_EVENT_MATCH_START:
      on_match_start(server);
      break;
    case ROUND_EVENT_ROUND_START:
      on_round_start(server, vars);
      break;
    case ROUND_EVENT_CHASE:
      on_chase(server);
      break;
    case ROUND_EVENT_ROUND_END:
      on_round_end(server, vars, trolls.alive, result);
      break;
    case ROUND_EVENT_DROPPED:
      on_match_dropped(server, rv, trolls.players + hunters.players);
      break;
    case ROUND_EVENT_MATCH_END:
      on_match_over(server, rv);
      break;
    default:
      break;
  }

  carry_next_round(server, rv);

  // Counted after the event, so the tick a round ends, its phase has already left the chase and
  // that tick adds nothing.
  if (rounds.phase == ROUND_PHASE_CHASE) {
    if (server.player_team == TEAM_TROLLS && server.player_vitals.dead == 0) server.player_stats.survival_ticks += 1;
    for (ServerBot& bot : server.bots) {
      if (bot.team == TEAM_TROLLS && bot.vitals.dead == 0) bot.stats.survival_ticks += 1;
    }
  }
}

void start_last_troll(LocalServer& server, const ItemVars& vars, int64_t id, ServerTickResult& result) {
  // A failed lookup also returns before last_troll_id is set, so a later call for a valid id still
  // works. Repeating the current id does nothing, which limits the gift to once per id.
  if (vars.last_troll != 1 || id < 0) return;
  ServerBot* bot = nullptr;
  if (id != LOCAL_PLAYER_ID) {
    bot = local_server_find(server, static_cast<uint32_t>(id));
    if (bot == nullptr) return;
  }
  if (id == server.last_troll_id) return;
  server.last_troll_id = id;

  // The local player has no ServerBot entry; a null bot means the gift goes to the server's own
  // inventory and tick result. A bot that is not remote is given the items but is not told.
  Inventory& inventory = bot != nullptr ? bot->inventory : server.player_inventory;
  inventory_give(inventory, ITEM_SMOKE, vars.last_troll_smoke);
  inventory_give(inventory, ITEM_MEDICINE, vars.last_troll_medicine);
  const std::string words = last_troll_words(vars.last_troll_medicine, vars.last_troll_smoke);
  if (bot == nullptr) {
    say(result.player_text, words);
  } else if (bot->remote != 0) {
    say(bot->message, words);
  }
  server_print(server, (bot != nullptr ? bot->name : server.player_name) + " is the last Troll");
}

void match_record_said(LocalServer& server, bool quiet) {
  if (server.match_record->overflow != 1 || quiet) return;
  server_print(server,
               "QM-MATCH-01 the match record is full (128 players, 99 rounds or 4096 lines): the rest of this match "
               "isn't recorded for match history");
}

}  // namespace qm
