/*
 * Tests the match record, which turns players' live, ever-growing counters into one line per
 * player per round. Player holds those counters and hands out MatchPresence snapshots that point
 * at them. Match keeps a Rounds state and calls match_record_begin, match_record_round_start and
 * match_record_round_end in that order, rebuilding the presence list before each call. The tests
 * cover deltas taken against the counters at each start, player identity by key, id and bot,
 * overflow of the player, round and line lists, leaving and rejoining mid-round, finishing and
 * dropping a record, and per-player totals over the lines.
 */
#include "sim/match_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/team.h"

namespace qm::match_record_test {
namespace {

// A participant as the server would report it, with live counters.
struct Player {
  uint32_t id = 0;
  uint64_t key = 0;
  uint8_t bot = 0;
  uint8_t team = TEAM_NONE;
  uint8_t no_pay = 0;
  std::string name;
  PlayerStats stats;
  // When false, presence() passes a null stats pointer; LinesOfOddPresences shows such a player
  // still gets a played line, with zero counters.
  bool has_stats = true;

  MatchPresence presence() const {
    MatchPresence p;
    p.id = id;
    p.key = key;
    p.name = name;
    p.bot = bot;
    p.team = team;
    p.no_pay = no_pay;
    // The presence points into this Player rather than copying its counters, so the Player must
    // outlive every list built from it.
    p.stats = has_stats ? &stats : nullptr;
    return p;
  }
};

// Stats start zeroed; a nonzero bot marks a bot, and no_pay's bit 0 marks a player sitting the
// round out.
Player player(uint32_t id, uint64_t key, uint8_t bot, uint8_t team, uint8_t no_pay, std::string name) {
  Player p;
  p.id = id;
  p.key = key;
  p.bot = bot;
  p.team = team;
  p.no_pay = no_pay;
  p.name = std::move(name);
  return p;
}

// A match of Rounds and a record on the heap (as the server keeps it).
struct Match {
  Rounds rounds;
  std::unique_ptr<MatchRecord> record = std::make_unique<MatchRecord>();
  // Rebuilt on every record call and passed as pointer and count, so each call sees the current
  // teams, no_pay bits and counters.
  std::vector<MatchPresence> list;

  void gather(const std::vector<Player*>& players) {
    list.clear();
    for (const Player* p : players) list.push_back(p->presence());
  }
  // rounds.matches is bumped before the begin call and becomes the record's match number: two
  // begins on one Match give match 2. round defaults to 1; RoundOverflow starts at 99 and 100.
  void begin(const std::vector<Player*>& players, uint32_t now, int32_t round = 1) {
    rounds.phase = ROUND_PHASE_FREEZE;
    rounds.round = round;
    rounds.matches += 1;
    gather(players);
    // The scores the tests expect (15, 8 and 2 in the first test) are those produced with default
    // ScoreVars.
    match_record_begin(*record, rounds, ScoreVars{}, now, list.data(), static_cast<int32_t>(list.size()));
  }
  void next_round(const std::vector<Player*>& players, uint32_t now) {
    rounds.round += 1;
    // The result is cleared so the new round does not start with the previous round's outcome.
    rounds.result = ROUND_RESULT_NONE;
    gather(players);
    match_record_round_start(*record, rounds, now, list.data(), static_cast<int32_t>(list.size()));
  }
  void end_round(const std::vector<Player*>& players, uint32_t now, RoundResult result, int32_t alive = 1) {
    rounds.result = result;
    // A win goes to the group holding the winning side: with trolls_group 0, a troll win makes
    // wins {1, 0}; a hunter win goes to group 1 - trolls_group.
    if (result == ROUND_TROLLS_WIN) rounds.wins[rounds.trolls_group] += 1;
    if (result == ROUND_HUNTERS_WIN) rounds.wins[1 - rounds.trolls_group] += 1;
    gather(players);
    // alive is the trolls-alive count the record stores for the round, clamped to 0..255 as
    // LinesOfOddPresences shows.
    match_record_round_end(*record, rounds, now, list.data(), static_cast<int32_t>(list.size()), alive);
  }
  // Looks up a line by the player's index in player_list and the round number, returning the first
  // match or nullptr when the player has no line for that round.
  const MatchLine* line(int32_t player, int32_t round) const {
    for (int32_t i = 0; i < record->line_count; ++i) {
      const MatchLine& l = record->line_list[i];
      if (l.player == player && l.round == round) return &l;
    }
    return nullptr;
  }
};

TEST(MatchRecord, RecordsRoundsAsDeltas) {
  Player you = player(0, 0, 0, TEAM_TROLLS, 0, "you");
  Player troll = player(1, 0, 1, TEAM_TROLLS, 0, "Grumble");
  Player hunter = player(2, 0, 1, TEAM_HUNTERS, 0, "Spike");
  you.stats.kills = 4;  // counters from before the match start are not this match's
  Match m;
  m.rounds.team_names = {7, 19};
  m.begin({&you, &troll, &hunter}, 100);
  const MatchRecord& rec = *m.record;
  EXPECT_EQ(rec.active, 1);
  EXPECT_EQ(rec.match, 1u);
  EXPECT_EQ(rec.team_names, (std::array<uint8_t, 2>{7, 19}));
  EXPECT_EQ(rec.round_count, 1);
  EXPECT_EQ(rec.player_count, 3);
  EXPECT_EQ(rec.winner, -1);
  EXPECT_STREQ(rec.player_list[1].name.data(), "Grumble");
  // The record keeps the counters present at begin as a base, so the 4 earlier kills are not
  // credited to round 1.
  EXPECT_EQ(rec.player_list[0].base.kills, 4);

  // Stamps the chase tick of the current round; round 2 never gets this call and keeps a
  // chase_tick of 0.
  match_record_chase(*m.record, m.rounds, 2100);
  you.stats.round_wins = 1;
  you.stats.survivals = 1;
  you.stats.survival_ticks = 24000;
  troll.stats.deaths = 1;
  troll.stats.round_wins = 1;
  troll.stats.survival_ticks = 12000;
  hunter.stats.kills = 1;
  hunter.stats.hits = 3;
  // One troll alive at the end of the round: only "you" gets SURVIVED below.
  m.end_round({&you, &troll, &hunter}, 26100, ROUND_TROLLS_WIN, 1);

  const MatchRound& r1 = rec.round_list[0];
  EXPECT_EQ(r1.result, ROUND_TROLLS_WIN);
  EXPECT_EQ(r1.trolls_group, 0);
  EXPECT_EQ(r1.trolls_alive, 1);
  EXPECT_EQ(r1.start_tick, 100u);
  EXPECT_EQ(r1.chase_tick, 2100u);
  EXPECT_EQ(r1.end_tick, 26100u);
  EXPECT_EQ(rec.wins, (std::array<int32_t, 2>{1, 0}));
  ASSERT_EQ(rec.line_count, 3);

  const MatchLine* l = m.line(0, 1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->flags, MATCH_LINE_PLAYED | MATCH_LINE_WON | MATCH_LINE_SURVIVED);
  EXPECT_EQ(l->team, TEAM_TROLLS);
  EXPECT_EQ(l->stats.kills, 0);  // the 4 kills were the base
  EXPECT_EQ(l->score, 1 + 14);
  l = m.line(1, 1);
  EXPECT_EQ(l->flags, MATCH_LINE_PLAYED | MATCH_LINE_WON);  // won, but died
  EXPECT_EQ(l->score, 1 + 7);
  l = m.line(2, 1);
  EXPECT_EQ(l->flags, MATCH_LINE_PLAYED);
  EXPECT_EQ(l->stats.hits, 3);
  // The hunter lost the round, yet its kill and hits still score.
  EXPECT_EQ(l->score, 2);

  // Round 2: sides swapped by the caller; only what happened since counts.
  m.rounds.trolls_group = 1;
  // The test swaps sides itself; the record copies each player's team from the presences at the
  // next round's start and end.
  hunter.team = TEAM_TROLLS;
  you.team = TEAM_HUNTERS;
  troll.team = TEAM_HUNTERS;
  m.next_round({&you, &troll, &hunter}, 27000);
  EXPECT_EQ(rec.round_count, 2);
  EXPECT_EQ(rec.round_list[1].start_tick, 27000u);
  EXPECT_EQ(rec.round_list[1].chase_tick, 0u);
  EXPECT_EQ(rec.round_list[1].trolls_group, 1);
  // The cumulative kills go from 4 to 6, and the round-2 line shows 2 because the base moved to
  // the counters at the end of round 1.
  you.stats.kills += 2;
  m.end_round({&you, &troll, &hunter}, 30000, ROUND_HUNTERS_WIN, 0);
  EXPECT_EQ(rec.round_list[1].result, ROUND_HUNTERS_WIN);
  EXPECT_EQ(rec.round_list[1].trolls_alive, 0);
  ASSERT_EQ(rec.line_count, 6);
  EXPECT_EQ(m.line(0, 2)->stats.kills, 2);
  EXPECT_EQ(m.line(0, 2)->stats.round_wins, 0);
  EXPECT_EQ(m.line(0, 2)->team, TEAM_HUNTERS);
  // match_line_team maps a line's side to a group through its round's trolls_group: in round 2
  // that is 1, so a hunter is in group 0 and a troll in group 1.
  EXPECT_EQ(match_line_team(rec, *m.line(0, 2)), 0);  // group 0 hunts in round 2
  EXPECT_EQ(match_line_team(rec, *m.line(2, 2)), 1);
  EXPECT_EQ(match_line_team(rec, *m.line(0, 1)), 0);
  EXPECT_EQ(match_line_team(rec, *m.line(2, 1)), 1);
}

TEST(MatchRecord, LinesOfOddPresences) {
  Player no_stats = player(5, 0, 1, TEAM_TROLLS, 0, "Ghost");
  no_stats.has_stats = false;
  Player sitting = player(6, 0, 1, TEAM_HUNTERS, 1, "Late");
  Player watcher = player(7, 0, 0, TEAM_NONE, 0, "Watcher");
  Player cleared = player(8, 0, 1, TEAM_HUNTERS, 0, "Reset");
  cleared.stats.kills = 9;
  cleared.stats.survival_ticks = 500;
  Player other = player(9, 0, 1, TEAM_TROLLS, 0, "Other");
  Match m;
  m.begin({&no_stats, &sitting, &watcher, &cleared, &other}, 0);
  sitting.stats.kills = 1;
  cleared.stats = PlayerStats{};  // counters cleared under the record: never a huge delta
  cleared.stats.hits = 2;
  // An alive count of -3 is stored as 0.
  m.end_round({&no_stats, &sitting, &watcher, &cleared, &other}, 500, ROUND_TROLLS_WIN, -3);

  EXPECT_EQ(m.record->round_list[0].trolls_alive, 0);
  ASSERT_EQ(m.record->line_count, 4);  // nobody off the sides gets a line
  const MatchLine* l = m.line(0, 1);
  // No stats pointer: still played, with every counter left at 0.
  EXPECT_EQ(l->flags, MATCH_LINE_PLAYED);
  EXPECT_EQ(l->stats.kills, 0);
  EXPECT_EQ(l->stats.survival_ticks, 0u);
  l = m.line(1, 1);
  // no_pay bit 0 clears the flags but not the counters: the kill is still recorded.
  EXPECT_EQ(l->flags, 0);  // sat the round out
  EXPECT_EQ(l->stats.kills, 1);
  l = m.line(3, 1);
  // Counters that fell below their base give 0, not a wrapped delta, while hits, whose base was 0,
  // count the 2.
  EXPECT_EQ(l->stats.kills, 0);
  EXPECT_EQ(l->stats.survival_ticks, 0u);
  EXPECT_EQ(l->stats.hits, 2);
  EXPECT_EQ(m.record->player_list[2].present, 1);  // the watcher is in the game, without lines

  Match big;
  Player many = player(1, 0, 1, TEAM_TROLLS, 0, "Many");
  big.begin({&many}, 0);
  many.stats.survival_ticks = 0xFFFFFFFFu;
  many.stats.kills = 60000;
  // An alive count of 300 is stored as 255.
  big.end_round({&many}, 1, ROUND_TROLLS_WIN, 300);
  EXPECT_EQ(big.record->round_list[0].trolls_alive, 255);
  // The maximal survival ticks and 60000 kills would overflow the score, so it stops at the
  // largest int16.
  EXPECT_EQ(big.line(0, 1)->score, 32767);  // clamped to the line's 16 bits
}

TEST(MatchRecord, IdentityOfPlayers) {
  Player remote = player(3, 0xABCDEF, 0, TEAM_TROLLS, 0, "Remote");
  Player bot_three = player(3, 0, 1, TEAM_HUNTERS, 0, "Bot");
  Match m;
  m.begin({&remote, &bot_three}, 0);
  ASSERT_EQ(m.record->player_count, 2);

  // A human with key 0 and the same id matches neither the keyed player nor the bot.
  Player local = player(3, 0, 0, TEAM_HUNTERS, 0, "Local");
  // A human with key 0 is matched neither by key nor as the bot with the same id, so it takes a
  // third entry.
  match_record_join(*m.record, local.presence());
  EXPECT_EQ(m.record->player_count, 3);

  // The remote player leaves and comes back under a new id: one entry, id updated.
  match_record_leave(*m.record, remote.presence(), 1, false);
  EXPECT_EQ(m.record->player_list[0].present, 0);
  remote.id = 11;
  MatchPresence back = remote.presence();
  back.key2 = 77;
  // The nonzero key finds the old entry despite the new id; the entry takes the new id and key2
  // and becomes present again.
  match_record_join(*m.record, back);
  EXPECT_EQ(m.record->player_count, 3);
  EXPECT_EQ(m.record->player_list[0].id, 11u);
  EXPECT_EQ(m.record->player_list[0].key2, 77u);
  EXPECT_EQ(m.record->player_list[0].present, 1);
  match_record_join(*m.record, remote.presence());  // a key2 of 0 keeps the one known
  EXPECT_EQ(m.record->player_list[0].key2, 77u);

  // The name keeps 25 bytes.
  Player long_name = player(40, 0, 1, TEAM_TROLLS, 0, std::string(40, 'x'));
  // The fourth entry, index 3, keeps only the first 25 bytes of the 40-byte name.
  match_record_join(*m.record, long_name.presence());
  EXPECT_EQ(std::string(m.record->player_list[3].name.data()), std::string(25, 'x'));
}

TEST(MatchRecord, PlayerListOverflow) {
  std::vector<Player> players(MATCH_PLAYERS_MAX + 1);
  for (size_t i = 0; i < players.size(); ++i) {
    players[i].id = static_cast<uint32_t>(i + 1);
    players[i].bot = 1;
    players[i].team = TEAM_TROLLS;
  }
  Match m;
  Player first = players[0];
  m.begin({&first}, 0);
  for (int i = 1; i < MATCH_PLAYERS_MAX; ++i) match_record_join(*m.record, players[i].presence());
  EXPECT_EQ(m.record->player_count, MATCH_PLAYERS_MAX);
  EXPECT_EQ(m.record->overflow, 0);
  // The join past capacity adds nothing and only raises overflow.
  match_record_join(*m.record, players[MATCH_PLAYERS_MAX].presence());
  EXPECT_EQ(m.record->player_count, MATCH_PLAYERS_MAX);
  EXPECT_EQ(m.record->overflow, 1);

  // Players already listed are still written; the 129th is skipped.
  first.stats.kills = 1;
  // The unlisted player is skipped without adding another overflow; only the listed player's line
  // is written.
  m.end_round({&first, &players[MATCH_PLAYERS_MAX]}, 10, ROUND_TROLLS_WIN);
  EXPECT_EQ(m.record->line_count, 1);
  EXPECT_EQ(m.line(0, 1)->stats.kills, 1);
  // A leave by an unlisted player writes no line either.
  match_record_leave(*m.record, players[MATCH_PLAYERS_MAX].presence(), 1, true);
  EXPECT_EQ(m.record->line_count, 1);
}

TEST(MatchRecord, RoundOverflow) {
  Player p = player(1, 0, 1, TEAM_TROLLS, 0, "P");
  Match m;
  // Starting at round 99 makes round_count 99: slots are indexed by round number minus one, and
  // slot 98 is the last one.
  m.begin({&p}, 0, 99);
  EXPECT_EQ(m.record->round_count, 99);
  m.end_round({&p}, 10, ROUND_TROLLS_WIN);
  EXPECT_EQ(m.record->line_count, 1);
  EXPECT_EQ(m.record->overflow, 0);

  // Round 100 has no slot, so round_start raises overflow and leaves the count and round 99's slot
  // unchanged.
  m.next_round({&p}, 20);  // round 100
  EXPECT_EQ(m.record->overflow, 1);
  EXPECT_EQ(m.record->round_count, 99);
  EXPECT_EQ(m.record->round_list[98].start_tick, 0u);  // round 99 untouched
  // Clearing overflow by hand shows that the following calls for round 100 raise it again on their
  // own.
  m.record->overflow = 0;
  match_record_chase(*m.record, m.rounds, 30);
  EXPECT_EQ(m.record->round_list[98].chase_tick, 0u);
  m.end_round({&p}, 40, ROUND_TROLLS_WIN);
  EXPECT_EQ(m.record->overflow, 1);
  EXPECT_EQ(m.record->line_count, 1);
  // Round 99's end tick stays 10: the end of round 100 is not written over it.
  EXPECT_EQ(m.record->round_list[98].end_tick, 10u);
  match_record_leave(*m.record, p.presence(), 100, true);
  EXPECT_EQ(m.record->line_count, 1);

  // A match that begins past the capacity records no round and no player.
  Match late;
  // The record is active but overflowed from the start, so it holds no round and no player.
  late.begin({&p}, 0, 100);
  EXPECT_EQ(late.record->active, 1);
  EXPECT_EQ(late.record->overflow, 1);
  EXPECT_EQ(late.record->round_count, 0);
  EXPECT_EQ(late.record->player_count, 0);
}

TEST(MatchRecord, LineListOverflow) {
  // 64 players over 64 rounds fill the 4096 lines exactly.
  std::vector<Player> players(64);
  std::vector<Player*> all;
  for (size_t i = 0; i < players.size(); ++i) {
    players[i] = player(static_cast<uint32_t>(i + 1), 0, 1, TEAM_HUNTERS, 0, "B");
    all.push_back(&players[i]);
  }
  Match m;
  m.begin(all, 0);
  for (int round = 1; round <= 64; ++round) {
    // Round 1 is opened by begin, so next_round starts only from round 2.
    if (round > 1) m.next_round(all, round * 100);
    m.end_round(all, round * 100 + 50, ROUND_HUNTERS_WIN);
  }
  EXPECT_EQ(m.record->line_count, MATCH_LINES_MAX);
  EXPECT_EQ(m.record->overflow, 0);

  // A line that already exists still takes more; a new one does not fit.
  players[5].stats.kills = 3;
  // Leaving in play during round 64 updates that round's existing line with the kills and LEFT,
  // which needs no new room.
  match_record_leave(*m.record, players[5].presence(), 64, true);
  EXPECT_EQ(m.line(5, 64)->stats.kills, 3);
  EXPECT_EQ(m.line(5, 64)->flags, MATCH_LINE_PLAYED | MATCH_LINE_LEFT);
  EXPECT_EQ(m.record->overflow, 0);
  // Round 65 still gets its round slot, but its 64 new lines have no room, which raises overflow.
  m.next_round(all, 9000);
  m.end_round(all, 9050, ROUND_HUNTERS_WIN);
  EXPECT_EQ(m.record->overflow, 1);
  EXPECT_EQ(m.record->line_count, MATCH_LINES_MAX);
  EXPECT_EQ(m.record->round_count, 65);
  EXPECT_EQ(m.record->round_list[64].end_tick, 9050u);
}

TEST(MatchRecord, LeavingDuringARound) {
  Player stays = player(1, 0, 1, TEAM_HUNTERS, 0, "Stays");
  Player played = player(2, 0, 1, TEAM_TROLLS, 0, "Played");
  Player sat = player(3, 0, 1, TEAM_TROLLS, 1, "Sat");
  Player back = player(4, 0, 0, TEAM_TROLLS, 0, "Back");
  Player spectator = player(5, 0, 0, TEAM_NONE, 0, "Spec");
  Player odd_bits = player(6, 0, 0, TEAM_TROLLS, 6, "Odd");  // only bit 0 of no_pay means anything
  const std::vector<Player*> all = {&stays, &played, &sat, &back, &spectator, &odd_bits};
  Match m;
  // After two full rounds, round 3 is open when the players leave below.
  m.begin(all, 0);
  m.end_round(all, 10, ROUND_HUNTERS_WIN);
  m.next_round(all, 20);
  m.end_round(all, 30, ROUND_HUNTERS_WIN);
  m.next_round(all, 40);

  played.stats.hits = 2;
  // A leave in play writes the line at once, with the counters gathered so far.
  match_record_leave(*m.record, played.presence(), 3, true);
  // Sitting the round out leaves only the LEFT flag.
  match_record_leave(*m.record, sat.presence(), 3, true);
  match_record_leave(*m.record, back.presence(), 3, true);
  match_record_leave(*m.record, spectator.presence(), 3, true);
  match_record_leave(*m.record, odd_bits.presence(), 3, true);
  EXPECT_EQ(m.line(1, 3)->flags, MATCH_LINE_LEFT | MATCH_LINE_PLAYED);
  EXPECT_EQ(m.line(1, 3)->stats.hits, 2);
  EXPECT_EQ(m.line(2, 3)->flags, MATCH_LINE_LEFT);
  EXPECT_EQ(m.line(5, 3)->flags, MATCH_LINE_LEFT | MATCH_LINE_PLAYED);
  EXPECT_EQ(m.line(4, 3), nullptr);  // off the sides: no line, only gone
  // The spectator is index 4, and leaving clears its present flag.
  EXPECT_EQ(m.record->player_list[4].present, 0);

  // One comes back before the end and plays on: not marked as having left.
  back.stats.kills = 1;
  // The rejoin resets the base to the current counter, 1 kill, so reaching 2 kills counts as 1.
  match_record_join(*m.record, back.presence());
  back.stats.kills = 2;
  // Players missing from this list keep the lines written when they left, with LEFT still set.
  m.end_round({&stays, &back}, 50, ROUND_TROLLS_WIN);
  EXPECT_EQ(m.line(3, 3)->flags, MATCH_LINE_PLAYED);
  EXPECT_EQ(m.line(3, 3)->stats.kills, 1);  // counted from the rejoin
  EXPECT_EQ(m.line(1, 3)->flags, MATCH_LINE_LEFT | MATCH_LINE_PLAYED);

  // Leaving between rounds (not in play) writes nothing.
  const int32_t lines = m.record->line_count;
  match_record_leave(*m.record, stays.presence(), 3, false);
  // Round 0 with in play set also writes nothing.
  match_record_leave(*m.record, back.presence(), 0, true);
  EXPECT_EQ(m.record->line_count, lines);
  EXPECT_EQ(m.record->player_list[0].present, 0);

  // Player 1 has lines for rounds 1 to 3, and its last line carries LEFT.
  const MatchTotals left = match_player_totals(*m.record, 1);
  EXPECT_EQ(left.rounds_played, 3);
  EXPECT_EQ(left.first_round, 1);
  EXPECT_EQ(left.last_round, 3);
  EXPECT_EQ(left.left_early, 1);  // its last line says it left
  const MatchTotals rejoined = match_player_totals(*m.record, 3);
  EXPECT_EQ(rejoined.left_early, 0);
  EXPECT_EQ(rejoined.stats.kills, 1);
}

TEST(MatchRecord, FinishAndDrop) {
  Player a = player(1, 0, 1, TEAM_TROLLS, 0, "A");
  Player b = player(2, 0, 1, TEAM_HUNTERS, 0, "B");
  Match m;
  m.begin({&a, &b}, 0);
  m.end_round({&a, &b}, 10, ROUND_HUNTERS_WIN);
  // With match_decided set, the end of the next round finishes the match: the record turns
  // inactive and finished, and a 1-1 tie leaves winner at -1.
  m.rounds.match_decided = 1;
  m.next_round({&a, &b}, 20);
  m.end_round({&a, &b}, 30, ROUND_TROLLS_WIN);  // wins 1 to 1
  EXPECT_EQ(m.record->active, 0);
  EXPECT_EQ(m.record->finished, 1);
  EXPECT_EQ(m.record->winner, -1);
  const int32_t lines = m.record->line_count;

  // A finished record keeps its contents and ignores everything until the next begin.
  m.next_round({&a, &b}, 40);
  m.end_round({&a, &b}, 50, ROUND_TROLLS_WIN);
  match_record_join(*m.record, player(9, 0, 1, TEAM_TROLLS, 0, "Nine").presence());
  match_record_chase(*m.record, m.rounds, 45);
  EXPECT_EQ(m.record->line_count, lines);
  EXPECT_EQ(m.record->round_count, 2);
  EXPECT_EQ(m.record->player_count, 2);

  Match won;
  won.begin({&a, &b}, 0);
  won.rounds.match_decided = 1;
  won.end_round({&a, &b}, 10, ROUND_HUNTERS_WIN);
  // Hunters won while the trolls were group 0, so group 1 wins.
  EXPECT_EQ(won.record->winner, 1);
  // Dropping clears the lists, the active flag and the finished flag.
  match_record_drop(*won.record);
  EXPECT_EQ(won.record->active, 0);
  EXPECT_EQ(won.record->finished, 0);
  EXPECT_EQ(won.record->line_count, 0);
  EXPECT_EQ(won.record->player_count, 0);
  EXPECT_EQ(won.record->round_count, 0);

  // A new begin clears the overflow and the finish.
  won.record->overflow = 1;
  // rounds.matches is now 2 on this Match, and the new begin clears overflow.
  won.begin({&a}, 60);
  EXPECT_EQ(won.record->overflow, 0);
  EXPECT_EQ(won.record->active, 1);
  EXPECT_EQ(won.record->match, 2u);
}

TEST(MatchRecord, LineTeamAndTotals) {
  auto record = std::make_unique<MatchRecord>();
  MatchRecord& rec = *record;
  // The record is filled by hand, without begin, to test match_line_team and match_player_totals
  // directly.
  rec.round_count = 3;
  rec.round_list[0].trolls_group = 0;
  rec.round_list[1].trolls_group = 1;
  rec.round_list[2].trolls_group = 1;
  struct Case {
    uint8_t round;
    uint8_t team;
    int32_t group;
  };
  const Case cases[] = {{1, TEAM_TROLLS, 0}, {1, TEAM_HUNTERS, 1}, {2, TEAM_TROLLS, 1}, {3, TEAM_HUNTERS, 0},
                        {0, TEAM_TROLLS, -1}, {4, TEAM_TROLLS, -1}, {2, TEAM_NONE, -1}, {2, 3, -1}};
  for (const Case& c : cases) {
    MatchLine line;
    line.round = c.round;
    line.team = c.team;
    EXPECT_EQ(match_line_team(rec, line), c.group) << int(c.round) << " " << int(c.team);
  }

  // Appends a line directly to the record's list, bypassing the round calls.
  auto add = [&](uint8_t player, uint8_t round, uint8_t team, uint8_t flags, PlayerStats stats) {
    MatchLine& l = rec.line_list[rec.line_count++];
    l.player = player;
    l.round = round;
    l.team = team;
    l.flags = flags;
    l.stats = stats;
  };
  add(0, 1, TEAM_TROLLS, 7, {1, 0, 0, 1, 2, 24000, 1});
  add(1, 1, TEAM_HUNTERS, 1, {65535, 0, 0, 0, 0, 0xFFFFFFF0u, 0});
  add(0, 2, TEAM_HUNTERS, 0, {2, 1, 1, 0, 0, 0, 0});
  add(1, 2, TEAM_TROLLS, 1, {2, 0, 0, 0, 0, 0x20u, 0});
  // Totals add up the stats of every line, so player 0 has 1 + 2 + 0 = 3 kills. Rounds are counted
  // once each (2), and last_group comes from this latest line, whose TEAM_NONE gives -1.
  add(0, 2, TEAM_NONE, 1, {0, 0, 0, 0, 0, 0, 0});  // a later line of the same round wins

  const MatchTotals t0 = match_player_totals(rec, 0);
  EXPECT_EQ(t0.stats.kills, 3);
  EXPECT_EQ(t0.stats.assists, 1);
  EXPECT_EQ(t0.stats.survival_ticks, 24000u);
  EXPECT_EQ(t0.rounds_played, 2);
  EXPECT_EQ(t0.first_round, 1);
  EXPECT_EQ(t0.last_round, 2);
  EXPECT_EQ(t0.last_group, -1);
  EXPECT_EQ(t0.score, 3 * 2 + 1 + 1 + 14);
  // round_count is 3 while player 0's last line is in round 2.
  EXPECT_EQ(t0.left_early, 1);  // round 3 was played without it

  const MatchTotals t1 = match_player_totals(rec, 1);
  // 65535 + 2 wraps to 1.
  EXPECT_EQ(t1.stats.kills, 1);                // 16-bit counters wrap
  // 0xFFFFFFF0 + 0x20 wraps to 0x10.
  EXPECT_EQ(t1.stats.survival_ticks, 0x10u);  // and the 32-bit one too
  // A troll in round 2, whose trolls_group is 1, is in group 1.
  EXPECT_EQ(t1.last_group, 1);

  add(1, 3, TEAM_HUNTERS, 1, {});
  // A line in round 3, the last recorded round, means the player did not leave early; as a hunter
  // there it is in group 0.
  EXPECT_EQ(match_player_totals(rec, 1).left_early, 0);
  EXPECT_EQ(match_player_totals(rec, 1).last_group, 0);

  // A player with no lines gets all zeros, with last_group -1.
  const MatchTotals none = match_player_totals(rec, 2);
  EXPECT_EQ(none.score, 0);
  EXPECT_EQ(none.rounds_played, 0);
  EXPECT_EQ(none.first_round, 0);
  EXPECT_EQ(none.last_round, 0);
  EXPECT_EQ(none.last_group, -1);
  EXPECT_EQ(none.left_early, 0);
  EXPECT_EQ(none.stats.kills, 0);
}

TEST(MatchRecord, InactiveRecordIgnoresEverything) {
  // A record that was never begun is inactive, so every call below leaves it empty.
  auto record = std::make_unique<MatchRecord>();
  Rounds rounds;
  rounds.round = 1;
  Player p = player(1, 0, 1, TEAM_TROLLS, 0, "P");
  const MatchPresence presence = p.presence();
  match_record_round_start(*record, rounds, 5, &presence, 1);
  match_record_chase(*record, rounds, 6);
  match_record_round_end(*record, rounds, 7, &presence, 1, 1);
  match_record_join(*record, presence);
  match_record_leave(*record, presence, 1, true);
  EXPECT_EQ(record->round_count, 0);
  EXPECT_EQ(record->player_count, 0);
  EXPECT_EQ(record->line_count, 0);
  EXPECT_EQ(record->round_list[0].start_tick, 0u);

  // An empty or missing presence list is no list.
  match_record_begin(*record, rounds, ScoreVars{}, 0, nullptr, 5);
  match_record_round_end(*record, rounds, 7, &presence, -1, 1);
  EXPECT_EQ(record->player_count, 0);
  EXPECT_EQ(record->line_count, 0);
}

}  // namespace
}  // namespace qm::match_record_test
