#include "sim/match_record.h"

#include <algorithm>
#include <cstring>

#include "sim/team.h"

namespace qm {

namespace {

uint16_t delta16(uint16_t now, uint16_t base) { return now > base ? static_cast<uint16_t>(now - base) : 0; }
uint16_t add16(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a + b); }

bool on_a_side(uint8_t team) { return team == TEAM_TROLLS || team == TEAM_HUNTERS; }

// A presence list the caller may pass empty (null or a count below 1).
int32_t list_size(const MatchPresence* list, int32_t count) { return list != nullptr && count > 0 ? count : 0; }

PlayerStats stats_of(const MatchPresence& p) { return p.stats != nullptr ? *p.stats : PlayerStats{}; }

// What the player did since its base, each counter at least 0 (a counter
// below its base means the stats were cleared: nothing to add).
PlayerStats delta_of(const PlayerStats& now, const PlayerStats& base) {
  PlayerStats d;
  d.kills = delta16(now.kills, base.kills);
  d.assists = delta16(now.assists, base.assists);
  d.deaths = delta16(now.deaths, base.deaths);
  d.round_wins = delta16(now.round_wins, base.round_wins);
  d.hits = delta16(now.hits, base.hits);
  d.survival_ticks = now.survival_ticks > base.survival_ticks ? now.survival_ticks - base.survival_ticks : 0;
  d.survivals = delta16(now.survivals, base.survivals);
  return d;
}

// Counters add as their own width: the 16-bit ones wrap.
void stats_add(PlayerStats& sum, const PlayerStats& d) {
  sum.kills = add16(sum.kills, d.kills);
  sum.assists = add16(sum.assists, d.assists);
  sum.deaths = add16(sum.deaths, d.deaths);
  sum.round_wins = add16(sum.round_wins, d.round_wins);
  sum.hits = add16(sum.hits, d.hits);
  sum.survival_ticks += d.survival_ticks;
  sum.survivals = add16(sum.survivals, d.survivals);
}

int16_t line_score(const PlayerStats& stats, const ScoreVars& vars) {
  return static_cast<int16_t>(std::clamp(stats_score(stats, vars), -32768, 32767));
}

// The player's index, found by key (a remote player) or else by id and bot
// flag among players without a key; added when new. -1 when the list is full.
int32_t find_or_add(MatchRecord& record, const MatchPresence& p) {
  for (int32_t i = 0; i < record.player_count; ++i) {
    MatchPlayer& m = record.player_list[i];
    const bool same = p.key != 0 ? m.key == p.key : (m.key == 0 && m.id == p.id && m.bot == p.bot);
    if (!same) continue;
    m.id = p.id;  // a rejoining remote player comes back under a new id
    if (p.key2 != 0) m.key2 = p.key2;
    return i;
  }
  if (record.player_count >= MATCH_PLAYERS_MAX) {
    record.overflow = 1;
    return -1;
  }
  const int32_t i = record.player_count++;
  MatchPlayer& m = record.player_list[i];
  m = MatchPlayer{};
  m.id = p.id;
  m.key = p.key;
  m.key2 = p.key2;
  m.bot = p.bot;
  const size_t n = std::min(p.name.size(), static_cast<size_t>(MATCH_NAME_BYTES));
  if (n > 0) std::memcpy(m.name.data(), p.name.data(), n);
  m.name[n] = '\0';
  return i;
}

void rebase(MatchRecord& record, const MatchPresence& p) {
  const int32_t i = find_or_add(record, p);
  if (i < 0) return;
  record.player_list[i].present = 1;
  record.player_list[i].base = stats_of(p);
}

void rebase_all(MatchRecord& record, const MatchPresence* list, int32_t count) {
  const int32_t n = list_size(list, count);
  for (int32_t k = 0; k < n; ++k) rebase(record, list[k]);
}

// The line of (player, round), or null. Lines of a round follow those of
// earlier rounds, so the search stops at the first line of another round.
MatchLine* find_line(MatchRecord& record, int32_t player, int32_t round) {
  for (int32_t k = record.line_count - 1; k >= 0; --k) {
    MatchLine& line = record.line_list[k];
    if (line.round != round) return nullptr;
    if (line.player == player) return &line;
  }
  return nullptr;
}

// Adds what the player did since its base to its line of the round (a new
// line when it has none) and moves the base up to now. Null when no line fits.
MatchLine* write_line(MatchRecord& record, int32_t player, int32_t round, const MatchPresence& p, uint8_t flags) {
  MatchLine* line = find_line(record, player, round);
  if (line == nullptr) {
    if (record.line_count >= MATCH_LINES_MAX) {
      record.overflow = 1;
      return nullptr;
    }
    line = &record.line_list[record.line_count++];
    *line = MatchLine{};
    line->player = static_cast<uint8_t>(player);
    line->round = static_cast<uint8_t>(round);
  }
  MatchPlayer& m = record.player_list[player];
  if (p.stats != nullptr) stats_add(line->stats, delta_of(*p.stats, m.base));
  line->team = p.team;
  line->flags |= flags;
  line->score = line_score(line->stats, record.score_vars);
  if (p.stats != nullptr) m.base = *p.stats;
  return line;
}

// Opens round r when it fits: false for a round before the first, and for one
// past the capacity (which marks the overflow).
bool open_round(MatchRecord& record, const Rounds& rounds, uint32_t now) {
  const int32_t r = rounds.round;
  if (r < 1) return false;
  if (r > MATCH_ROUNDS_MAX) {
    record.overflow = 1;
    return false;
  }
  record.round_count = std::max(record.round_count, r);
  MatchRound& entry = record.round_list[r - 1];
  entry = MatchRound{};
  entry.trolls_group = rounds.trolls_group;
  entry.start_tick = now;
  return true;
}

}  // namespace

void match_record_begin(MatchRecord& record, const Rounds& rounds, const ScoreVars& score_vars, uint32_t now,
                        const MatchPresence* list, int32_t count) {
  record.active = 1;
  record.finished = 0;
  record.overflow = 0;
  record.match = rounds.matches;
  record.team_names = rounds.team_names;
  record.wins = {0, 0};
  record.winner = -1;
  record.score_vars = score_vars;
  record.round_count = 0;
  record.player_count = 0;
  record.line_count = 0;
  if (open_round(record, rounds, now)) rebase_all(record, list, count);
}

void match_record_round_start(MatchRecord& record, const Rounds& rounds, uint32_t now, const MatchPresence* list,
                              int32_t count) {
  if (record.active != 1) return;
  open_round(record, rounds, now);
  // Every player's next deltas start at this round's start, recorded or not.
  rebase_all(record, list, count);
}

void match_record_chase(MatchRecord& record, const Rounds& rounds, uint32_t now) {
  if (record.active != 1) return;
  const int32_t r = rounds.round;
  if (r >= 1 && r <= record.round_count) record.round_list[r - 1].chase_tick = now;
}

void match_record_round_end(MatchRecord& record, const Rounds& rounds, uint32_t now, const MatchPresence* list,
                            int32_t count, int32_t trolls_alive) {
  if (record.active != 1) return;
  const int32_t r = rounds.round;
  if (r < 1 || r > MATCH_ROUNDS_MAX) {
    if (r > MATCH_ROUNDS_MAX) record.overflow = 1;
    return;
  }
  MatchRound& entry = record.round_list[r - 1];
  entry.result = rounds.result;
  entry.trolls_group = rounds.trolls_group;
  entry.trolls_alive = static_cast<uint8_t>(std::clamp(trolls_alive, 0, 255));
  entry.end_tick = now;
  record.round_count = std::max(record.round_count, r);

  const int32_t n = list_size(list, count);
  for (int32_t k = 0; k < n; ++k) {
    const MatchPresence& p = list[k];
    if (!on_a_side(p.team)) continue;
    const int32_t i = find_or_add(record, p);
    if (i < 0) continue;
    MatchPlayer& m = record.player_list[i];
    m.present = 1;
    uint8_t flags = 0;
    if ((p.no_pay & 1) == 0) {
      flags = MATCH_LINE_PLAYED;
      if (p.stats != nullptr && p.stats->round_wins > m.base.round_wins) flags |= MATCH_LINE_WON;
      if (p.stats != nullptr && p.stats->survivals > m.base.survivals) flags |= MATCH_LINE_SURVIVED;
    }
    MatchLine* line = write_line(record, i, r, p, flags);
    // Back before the end: not a player who left this round.
    if (line != nullptr) line->flags &= static_cast<uint8_t>(~MATCH_LINE_LEFT);
  }

  record.wins = rounds.wins;
  if (rounds.match_decided == 1) {
    record.winner = record.wins[0] > record.wins[1] ? 0 : record.wins[1] > record.wins[0] ? 1 : -1;
    record.active = 0;
    record.finished = 1;
  }
}

void match_record_join(MatchRecord& record, const MatchPresence& presence) {
  if (record.active != 1) return;
  rebase(record, presence);
}

void match_record_leave(MatchRecord& record, const MatchPresence& presence, int32_t round, bool in_play) {
  if (record.active != 1) return;
  const int32_t i = find_or_add(record, presence);
  if (i < 0) return;
  if (round >= 1 && round <= MATCH_ROUNDS_MAX && in_play && on_a_side(presence.team)) {
    // Left, and took part unless it sat the round out. Only bit 0 of no_pay
    // means anything; other bits must not leak into the line's flags.
    const uint8_t flags = static_cast<uint8_t>((presence.no_pay & 1) ^ (MATCH_LINE_LEFT | MATCH_LINE_PLAYED));
    write_line(record, i, round, presence, flags);
  }
  record.player_list[i].present = 0;
}

void match_record_drop(MatchRecord& record) {
  record.active = 0;
  record.finished = 0;
  record.round_count = 0;
  record.player_count = 0;
  record.line_count = 0;
}

int32_t match_line_team(const MatchRecord& record, const MatchLine& line) {
  if (line.round < 1 || line.round > record.round_count || !on_a_side(line.team)) return -1;
  const int32_t group = record.round_list[line.round - 1].trolls_group;
  return line.team == TEAM_TROLLS ? group : 1 - group;
}

MatchTotals match_player_totals(const MatchRecord& record, int32_t player) {
  MatchTotals t;
  const MatchLine* last = nullptr;
  const int32_t lines = std::clamp(record.line_count, 0, MATCH_LINES_MAX);
  for (int32_t k = 0; k < lines; ++k) {
    const MatchLine& line = record.line_list[k];
    if (line.player != player) continue;
    stats_add(t.stats, line.stats);
    if (line.flags & MATCH_LINE_PLAYED) t.rounds_played += 1;
    if (last == nullptr || line.round < t.first_round) t.first_round = line.round;
    if (last == nullptr || line.round >= last->round) last = &line;  // a later line wins a tie
  }
  if (last == nullptr) return t;
  t.last_round = last->round;
  t.last_group = match_line_team(record, *last);
  t.score = stats_score(t.stats, record.score_vars);
  const bool left = (last->flags & MATCH_LINE_LEFT) != 0;
  t.left_early = (t.last_round != 0 && (left || t.last_round < record.round_count)) ? 1 : 0;
  return t;
}

}  // namespace qm
