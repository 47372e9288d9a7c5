/*
 * Checks the round state machine: reading RoundVars from cvars, stepping Rounds one tick at a time
 * with rounds_tick, the forced round and match endings, the time left in each phase, and the side,
 * win and team-name lookups. Most tests build a Rounds by hand and call rounds_tick with a tick
 * number and each side's player and living counts. They then check the returned event and the
 * fields it changed. run_script feeds a table of Step rows through one Rounds in order, so each
 * row sees the state the rows before it left.
 */
#include "sim/rounds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/game_rule_cvars.h"

namespace qm::rounds_test {
namespace {

// Short phases so a script of ticks stays readable: freeze 10, chase 20,
// round-over pause 5, match-over pause 8; 3 rounds at most, 2 wins decide.
RoundVars quick_vars() {
  // keep_first_sides 1 lets the server's first match keep the sides as they stand instead of
  // dealing them.
  RoundVars v;
  v.keep_first_sides = 1;
  v.freeze_ticks = 10;
  v.round_ticks = 20;
  v.restart_ticks = 5;
  v.match_end_ticks = 8;
  v.max_rounds = 3;
  v.win_limit = 2;
  return v;
}

// The first count is players on the side and the second how many are alive. ONE_DEAD still counts
// a player, so it ends the round for that side without dropping the match.
constexpr SideCount ONE_ALIVE{1, 1};
constexpr SideCount ONE_DEAD{1, 0};
constexpr SideCount EMPTY{0, 0};

// One tick of a script and what it must give. Fields the step leaves at -1
// are not checked.
struct Step {
  // Rows give rising ticks, as each phase times itself from phase_start.
  uint32_t now;
  SideCount trolls;
  SideCount hunters;
  int event;
  int phase;
  int round = -1;
  int result = -1;
  int trolls_group = -1;
  int wins0 = -1;
  int wins1 = -1;
};

// Runs each row through rounds_tick on the same Rounds and tags every failure with the script name
// and tick.
void run_script(const char* name, Rounds& r, const RoundVars& vars, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    const std::string at = std::string(name) + " at tick " + std::to_string(s.now);
    EXPECT_EQ(rounds_tick(r, vars, s.now, s.trolls, s.hunters), s.event) << at;
    EXPECT_EQ(r.phase, s.phase) << at;
    if (s.round >= 0) {
      EXPECT_EQ(r.round, s.round) << at;
    }
    if (s.result >= 0) {
      EXPECT_EQ(r.result, s.result) << at;
    }
    if (s.trolls_group >= 0) {
      EXPECT_EQ(r.trolls_group, s.trolls_group) << at;
    }
    if (s.wins0 >= 0) {
      EXPECT_EQ(r.wins[0], s.wins0) << at;
    }
    if (s.wins1 >= 0) {
      EXPECT_EQ(r.wins[1], s.wins1) << at;
    }
  }
}

// Compares every field the tests care about, so a drop, a fresh start or a refused call can be
// checked against a whole wanted state.
void expect_same(const Rounds& a, const Rounds& b, const char* what) {
  EXPECT_EQ(a.phase, b.phase) << what;
  EXPECT_EQ(a.phase_start, b.phase_start) << what;
  EXPECT_EQ(a.round, b.round) << what;
  EXPECT_EQ(a.wins, b.wins) << what;
  EXPECT_EQ(a.trolls_group, b.trolls_group) << what;
  EXPECT_EQ(a.result, b.result) << what;
  EXPECT_EQ(a.match_decided, b.match_decided) << what;
  EXPECT_EQ(a.swap_pending, b.swap_pending) << what;
  EXPECT_EQ(a.swapped, b.swapped) << what;
  EXPECT_EQ(a.matches, b.matches) << what;
  EXPECT_EQ(a.start_kind, b.start_kind) << what;
  EXPECT_EQ(a.team_names, b.team_names) << what;
}

// A round running at `now`: round 1, phase 1 or 2.
Rounds running(uint8_t phase, uint32_t now) {
  // Other fields keep a fresh Rounds' values: no wins, group 0 hiding and no result.
  Rounds r;
  r.phase = phase;
  r.phase_start = now;
  r.round = 1;
  r.matches = 1;
  return r;
}

TEST(RoundVars, FallbacksEqualTheRegisteredDefaults) {
  const RoundVars none = round_vars(RoundCvars{});
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const RoundCvars rc = round_cvars_find(reg);
  const Cvar* const found[] = {rc.mp_mode,        rc.mp_freezetime_hunters, rc.mp_roundtime,
                               rc.mp_round_restart_delay, rc.mp_maxrounds, rc.mp_winlimit,
                               rc.mp_swap_on_seeker_win,  rc.mp_match_end_time, rc.mp_minplayers};
  for (const Cvar* c : found) EXPECT_NE(c, nullptr);
  EXPECT_EQ(rc.mp_roundtime, cvar_find(reg, "mp_roundtime"));

  // Four routes must agree: no cvars found, cvars found in a registered registry, a lookup by
  // registry, and a lookup in an empty registry.
  for (const RoundVars& v : {none, round_vars(rc), round_vars_from_cvars(reg), round_vars_from_cvars(CvarRegistry{})}) {
    EXPECT_EQ(v.on, 1);
    EXPECT_EQ(v.min_players, 2);
    EXPECT_EQ(v.keep_first_sides, 0);
    EXPECT_EQ(v.freeze_ticks, 2000u);
    EXPECT_EQ(v.round_ticks, 24000u);
    EXPECT_EQ(v.restart_ticks, 500u);
    EXPECT_EQ(v.match_end_ticks, 2000u);
    EXPECT_EQ(v.max_rounds, 15);
    EXPECT_EQ(v.win_limit, 8);
    EXPECT_EQ(v.swap_on_seeker_win, 1);
  }
}

TEST(RoundVars, ReadFromCachedCvarsOnEveryUse) {
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const RoundCvars rc = round_cvars_find(reg);  // found once; later sets still count
  struct Case { const char* name; const char* text; RoundVars want; };
  // Starts from the defaults and applies one change, so each case states only what its cvar moves.
  auto with = [](auto change) {
    RoundVars v;
    change(v);
    return v;
  };
  // mp_mode must equal "hns" exactly, so "HNS" or a trailing space switches rounds off. Numbers
  // scale to ticks: mp_roundtime 0.5 gives 3000, mp_freezetime_hunters 2.345 gives 235 and
  // mp_round_restart_delay 1 gives 100. mp_maxrounds 7.9 drops to 7. Text that is not a number,
  // and mp_swap_on_seeker_win 0.5, leave the fallback.
  const Case cases[] = {
      {"mp_mode", "hns", RoundVars{}},
      {"mp_mode", "HNS", with([](RoundVars& v) { v.on = 0; })},
      {"mp_mode", "hns ", with([](RoundVars& v) { v.on = 0; })},
      {"mp_mode", "kz", with([](RoundVars& v) { v.on = 0; })},
      {"mp_roundtime", "0.5", with([](RoundVars& v) { v.round_ticks = 3000; })},
      {"mp_roundtime", "lots", RoundVars{}},  // not a number: the fallback
      {"mp_freezetime_hunters", "0", with([](RoundVars& v) { v.freeze_ticks = 0; })},
      {"mp_freezetime_hunters", "2.345", with([](RoundVars& v) { v.freeze_ticks = 235; })},
      {"mp_round_restart_delay", "1", with([](RoundVars& v) { v.restart_ticks = 100; })},
      {"mp_match_end_time", "0", with([](RoundVars& v) { v.match_end_ticks = 0; })},
      {"mp_maxrounds", "7.9", with([](RoundVars& v) { v.max_rounds = 7; })},
      {"mp_winlimit", "3", with([](RoundVars& v) { v.win_limit = 3; })},
      {"mp_swap_on_seeker_win", "0", with([](RoundVars& v) { v.swap_on_seeker_win = 0; })},
      {"mp_swap_on_seeker_win", "0.5", RoundVars{}},
      {"mp_minplayers", "5", with([](RoundVars& v) { v.min_players = 5; })},
  };
  for (const Case& c : cases) {
    // The old text is put back after each case so changes do not stack.
    const std::string old = cvar_find(reg, c.name)->text;
    cvar_set(reg, c.name, c.text, {});
    // rc was found before the set, so this reads the new text through the cached pointers.
    const RoundVars v = round_vars(rc);
    const std::string what = std::string(c.name) + " \"" + c.text + "\"";
    EXPECT_EQ(v.on, c.want.on) << what;
    EXPECT_EQ(v.min_players, c.want.min_players) << what;
    EXPECT_EQ(v.freeze_ticks, c.want.freeze_ticks) << what;
    EXPECT_EQ(v.round_ticks, c.want.round_ticks) << what;
    EXPECT_EQ(v.restart_ticks, c.want.restart_ticks) << what;
    EXPECT_EQ(v.match_end_ticks, c.want.match_end_ticks) << what;
    EXPECT_EQ(v.max_rounds, c.want.max_rounds) << what;
    EXPECT_EQ(v.win_limit, c.want.win_limit) << what;
    EXPECT_EQ(v.swap_on_seeker_win, c.want.swap_on_seeker_win) << what;
    cvar_set(reg, c.name, old, {});
  }
}

TEST(Rounds, AMatchFromFreePlayToTheNext) {
  Rounds r;
  const RoundVars v = quick_vars();
  // Trace: the match starts at 100 and the 10-tick freeze ends at 110. The 5-tick pause runs from
  // 115 to 120, and the second chase runs 20 ticks from 130 to 150. Another 5 ticks bring the
  // match-over phase at 155, and its 8 ticks bring the next match at 163.
  run_script("match", r, v,
             {
                 {100, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_MATCH_START, 1, 1, 0, 0, 0, 0},
                 {109, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_NONE, 1},
                 {110, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_CHASE, 2},
                 // The last Troll falls: the Hunters (group 1) win and the sides swap.
                 {115, ONE_DEAD, ONE_ALIVE, ROUND_EVENT_ROUND_END, 3, 1, ROUND_HUNTERS_WIN, 0, 0, 1},
                 {119, ONE_DEAD, ONE_ALIVE, ROUND_EVENT_NONE, 3},
                 {120, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_ROUND_START, 1, 2, ROUND_RESULT_NONE, 1, 0, 1},
                 {130, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_CHASE, 2},
                 {149, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_NONE, 2},
                 // Time runs out at exactly 20 ticks: group 1, now hiding, reaches the win limit.
                 {150, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_ROUND_END, 3, 2, ROUND_TROLLS_WIN, 1, 0, 2},
                 {155, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_MATCH_END, 4, 2},
                 {162, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_NONE, 4},
                 // The next match: round 1, no wins, group 0 hiding again.
                 {163, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_MATCH_START, 1, 1, 0, 0, 0, 0},
             });
  // A match started after a finished one gives start_kind 1, and the swap made in round 2 is
  // cleared.
  EXPECT_EQ(r.matches, 2u);
  EXPECT_EQ(r.start_kind, 1);
  EXPECT_EQ(r.phase_start, 163u);
  EXPECT_EQ(r.swapped, 0);
  EXPECT_EQ(r.match_decided, 0);
}

TEST(Rounds, RoundEndsAndWhatFollows) {
  const RoundVars v = quick_vars();
  struct Case {
    const char* what;
    uint8_t phase;
    int32_t round;
    SideCount trolls, hunters;
    int result;
    std::array<int32_t, 2> wins;
    uint8_t decided, swap;
  };
  RoundVars no_swap = v;
  no_swap.swap_on_seeker_win = 0;
  // Fields are what, phase, round, the two sides, wanted result, wins per group, decided and swap
  // pending. Results read 1 for Trolls, 2 for Hunters and 3 for a draw, as the named cases show.
  // With at most 3 rounds, a draw in round 3 decides the match.
  const Case cases[] = {
      {"a Troll dies in the freeze: Hunters win, no chase", 1, 1, ONE_DEAD, ONE_ALIVE, 2, {0, 1}, 0, 1},
      {"the last Hunter dies: Trolls win", 2, 1, ONE_ALIVE, ONE_DEAD, 1, {1, 0}, 0, 0},
      {"both sides empty on one tick: a draw", 2, 1, ONE_DEAD, ONE_DEAD, 3, {0, 0}, 0, 0},
      {"a draw in the last round decides", 2, 3, ONE_DEAD, ONE_DEAD, 3, {0, 0}, 1, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from a round begun at 50 and ends it on tick 51.
    Rounds r = running(c.phase, 50);
    r.round = c.round;
    EXPECT_EQ(rounds_tick(r, v, 51, c.trolls, c.hunters), ROUND_EVENT_ROUND_END) << c.what;
    EXPECT_EQ(r.phase, ROUND_PHASE_OVER) << c.what;
    EXPECT_EQ(r.phase_start, 51u) << c.what;
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.wins, c.wins) << c.what;
    EXPECT_EQ(r.match_decided, c.decided) << c.what;
    EXPECT_EQ(r.swap_pending, c.swap) << c.what;
    // After the pause: the next round (sides swapped when pending) or the match's end.
    const int next = rounds_tick(r, v, 56, ONE_ALIVE, ONE_ALIVE);
    EXPECT_EQ(next, c.decided ? ROUND_EVENT_MATCH_END : ROUND_EVENT_ROUND_START) << c.what;
    if (!c.decided) {
      EXPECT_EQ(r.round, c.round + 1) << c.what;
      EXPECT_EQ(r.swapped, c.swap) << c.what;
      // trolls_group flips to 1 only when a swap was pending.
      EXPECT_EQ(r.trolls_group, c.swap) << c.what;
      EXPECT_EQ(r.swap_pending, 0) << c.what;
    }
  }

  // A Hunters' win that reaches the win limit decides the match and never swaps.
  Rounds limit = running(2, 0);
  limit.wins = {0, 1};
  // Group 1 hunts, so this win brings it to 2, the win limit.
  EXPECT_EQ(rounds_tick(limit, v, 1, ONE_DEAD, ONE_ALIVE), ROUND_EVENT_ROUND_END);
  EXPECT_EQ(limit.match_decided, 1);
  EXPECT_EQ(limit.swap_pending, 0);
  // Without mp_swap_on_seeker_win a Hunters' win never swaps.
  Rounds kept = running(2, 0);
  EXPECT_EQ(rounds_tick(kept, no_swap, 1, ONE_DEAD, ONE_ALIVE), ROUND_EVENT_ROUND_END);
  EXPECT_EQ(kept.swap_pending, 0);
  // At 6, five ticks after the end, the next round starts with group 0 still hiding.
  EXPECT_EQ(rounds_tick(kept, no_swap, 6, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_ROUND_START);
  EXPECT_EQ(kept.trolls_group, 0);
}

TEST(Rounds, TheChaseClockStartsAfterTheFreeze) {
  const RoundVars v = round_vars(RoundCvars{});  // freeze 2000, chase 24000
  Rounds r;
  EXPECT_EQ(rounds_tick(r, v, 1000, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_START);
  EXPECT_EQ(rounds_tick(r, v, 2999, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_NONE);
  // The chase starts exactly 2000 ticks after 1000 and runs 24000 more, to 27000. Running out the
  // clock is a Trolls win.
  EXPECT_EQ(rounds_tick(r, v, 3000, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_CHASE);
  EXPECT_EQ(rounds_tick(r, v, 26999, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_NONE);
  EXPECT_EQ(rounds_tick(r, v, 27000, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_ROUND_END);
  EXPECT_EQ(r.result, ROUND_TROLLS_WIN);

  // No freeze time: the chase begins on the tick after the match starts.
  RoundVars quick = v;
  quick.freeze_ticks = 0;
  Rounds q;
  EXPECT_EQ(rounds_tick(q, quick, 5, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_START);
  // Even with no freeze, the match-start tick itself is spent in the freeze phase.
  EXPECT_EQ(rounds_tick(q, quick, 6, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_CHASE);
}

TEST(Rounds, MatchesStartAndDropByModeAndPlayers) {
  RoundVars v = quick_vars();
  const SideCount two{2, 2};
  struct Case {
    const char* what;
    uint8_t on;
    int32_t min_players;
    SideCount trolls, hunters;
    int from_free_play;  // event out of free play
    int in_match;        // event during a running chase
  };
  // From free play a match starts when the mode is on and the players on both sides, dead ones
  // included, total at least the larger of min_players and 2, even with one side empty. So 3 + 2
  // meets a minimum of 5 and 2 + 2 does not. A running match drops when that fails or either side
  // has nobody.
  const Case cases[] = {
      {"two players", 1, 2, ONE_ALIVE, ONE_ALIVE, ROUND_EVENT_MATCH_START, ROUND_EVENT_NONE},
      {"a lone player", 1, 2, ONE_ALIVE, EMPTY, ROUND_EVENT_NONE, ROUND_EVENT_DROPPED},
      {"min 1 still needs 2", 1, 1, ONE_ALIVE, EMPTY, ROUND_EVENT_NONE, ROUND_EVENT_DROPPED},
      {"min 5 with 4", 1, 5, two, two, ROUND_EVENT_NONE, ROUND_EVENT_DROPPED},
      {"min 5 with 5", 1, 5, SideCount{3, 3}, two, ROUND_EVENT_MATCH_START, ROUND_EVENT_NONE},
      {"mode off", 0, 2, two, two, ROUND_EVENT_NONE, ROUND_EVENT_DROPPED},
      {"a side emptied", 1, 2, SideCount{3, 3}, EMPTY, ROUND_EVENT_MATCH_START, ROUND_EVENT_DROPPED},
      // Dead players still count as players on their side.
      {"everyone dead", 1, 2, ONE_DEAD, ONE_DEAD, ROUND_EVENT_MATCH_START, ROUND_EVENT_ROUND_END},
  };
  for (const Case& c : cases) {
    v.on = c.on;
    v.min_players = c.min_players;
    Rounds free_play;
    free_play.matches = 4;
    EXPECT_EQ(rounds_tick(free_play, v, 10, c.trolls, c.hunters), c.from_free_play) << c.what;

    Rounds r = running(ROUND_PHASE_CHASE, 0);
    r.wins = {1, 0};
    r.round = 2;
    r.trolls_group = 1;
    r.matches = 3;
    r.start_kind = 2;
    r.team_names = {7, 9};
    EXPECT_EQ(rounds_tick(r, v, 5, c.trolls, c.hunters), c.in_match) << c.what;
    // A drop returns every field to a fresh Rounds except the match count.
    if (c.in_match == ROUND_EVENT_DROPPED) {
      Rounds want;
      want.matches = 3;  // kept through the drop
      expect_same(r, want, c.what);
    }
  }
}

TEST(Rounds, HowAMatchStarted) {
  RoundVars v = quick_vars();
  // The server's first match with both sides set up keeps them.
  Rounds first;
  EXPECT_EQ(rounds_tick(first, v, 1, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_START);
  EXPECT_EQ(first.start_kind, 0);
  EXPECT_EQ(first.matches, 1u);

  // One side still empty: the sides are dealt (2), and if one stays empty
  // the match drops on the next tick, keeping the count of matches.
  Rounds lopsided;
  EXPECT_EQ(rounds_tick(lopsided, v, 1, SideCount{2, 2}, EMPTY), ROUND_EVENT_MATCH_START);
  EXPECT_EQ(lopsided.start_kind, 2);
  EXPECT_EQ(rounds_tick(lopsided, v, 2, SideCount{2, 2}, EMPTY), ROUND_EVENT_DROPPED);
  EXPECT_EQ(lopsided.matches, 1u);
  EXPECT_EQ(lopsided.start_kind, 0);
  EXPECT_EQ(rounds_tick(lopsided, v, 3, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_START);
  EXPECT_EQ(lopsided.start_kind, 2);  // out of free play, not the first match
  EXPECT_EQ(lopsided.matches, 2u);

  // Without keep_first_sides even the first match deals the sides.
  v.keep_first_sides = 0;
  Rounds dealt;
  EXPECT_EQ(rounds_tick(dealt, v, 1, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_START);
  EXPECT_EQ(dealt.start_kind, 2);

  // A match start clears what a dropped match left, and the team names.
  Rounds stale;
  stale.wins = {4, 4};
  stale.trolls_group = 1;
  stale.team_names = {5, 6};
  stale.matches = 9;
  // Wins, group and team names all go back to fresh values, while matches counts on from the stale
  // 9.
  EXPECT_EQ(rounds_tick(stale, v, 7, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_START);
  Rounds want;
  want.phase = ROUND_PHASE_FREEZE;
  want.phase_start = 7;
  want.round = 1;
  want.matches = 10;
  want.start_kind = 2;
  expect_same(stale, want, "stale");
}

TEST(Rounds, EndRoundAndEndMatchOnlyWhileARoundRuns) {
  const RoundVars v = quick_vars();
  // Phases 0, 3, 4 and the unknown 9 are outside a running round, so both calls return no event
  // and change nothing.
  for (uint8_t phase : {0, 3, 4, 9}) {
    Rounds r = running(phase, 20);
    const Rounds before = r;
    EXPECT_EQ(rounds_end_round(r, v, 30, ROUND_HUNTERS_WIN), ROUND_EVENT_NONE);
    EXPECT_EQ(rounds_end_match(r, v, 30), ROUND_EVENT_NONE);
    expect_same(r, before, ("phase " + std::to_string(phase)).c_str());
  }
  Rounds r = running(ROUND_PHASE_FREEZE, 20);
  // A forced end in the freeze counts like a natural one: the Hunters, group 1, get the win and a
  // swap is pending.
  EXPECT_EQ(rounds_end_round(r, v, 30, ROUND_HUNTERS_WIN), ROUND_EVENT_ROUND_END);
  EXPECT_EQ(r.phase, ROUND_PHASE_OVER);
  EXPECT_EQ(r.result, ROUND_HUNTERS_WIN);
  EXPECT_EQ(r.wins, (std::array<int32_t, 2>{0, 1}));
  EXPECT_EQ(r.swap_pending, 1);

  struct Case { const char* what; std::array<int32_t, 2> wins; uint8_t trolls_group; int result; std::array<int32_t, 2> after; };
  // rounds_end_match gives one more win to the group ahead, or to the hiding group on a tie, and
  // sets the result by that group's side. With group 1 hiding, group 0 leading 5 to 2 is the
  // Hunters, so the result is 2 and wins become 6 to 2.
  const Case cases[] = {
      {"a tie goes to the group hiding", {3, 3}, 0, 1, {4, 3}},
      {"a tie goes to the group hiding (1)", {3, 3}, 1, 1, {3, 4}},
      {"the Hunters ahead win it", {2, 5}, 0, 2, {2, 6}},
      {"the Trolls ahead win it", {5, 2}, 0, 1, {6, 2}},
      {"the Hunters ahead as group 0", {5, 2}, 1, 2, {6, 2}},
  };
  for (const Case& c : cases) {
    Rounds m = running(ROUND_PHASE_CHASE, 20);
    m.wins = c.wins;
    m.trolls_group = c.trolls_group;
    m.swap_pending = 1;
    EXPECT_EQ(rounds_end_match(m, v, 40), ROUND_EVENT_ROUND_END) << c.what;
    EXPECT_EQ(m.result, c.result) << c.what;
    EXPECT_EQ(m.wins, c.after) << c.what;
    EXPECT_EQ(m.phase, ROUND_PHASE_OVER) << c.what;
    EXPECT_EQ(m.phase_start, 40u) << c.what;
    EXPECT_EQ(m.match_decided, 1) << c.what;
    EXPECT_EQ(m.swap_pending, 0) << c.what;
    // The decided match waits restart_ticks, not match_end_ticks: 40 plus 5 gives the match end at
    // 45.
    EXPECT_EQ(rounds_tick(m, v, 44, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_NONE) << c.what;
    EXPECT_EQ(rounds_tick(m, v, 45, ONE_ALIVE, ONE_ALIVE), ROUND_EVENT_MATCH_END) << c.what;
  }
}

TEST(Rounds, TimeLeftInEachPhase) {
  const RoundVars v = round_vars(RoundCvars{});
  struct Case { uint8_t phase; uint32_t start, now; float left; };
  // Time left is the phase's length minus the ticks since phase_start, at 0.01 s a tick. The
  // lengths are 2000 for freeze, 24000 for chase, 500 for round over and 2000 for match over. Free
  // play, unknown phases and an elapsed count at or past the length all give 0.
  const Case cases[] = {
      {0, 0, 10, 0.0f},
      {1, 100, 100, 2000 * 0.01f},
      {1, 100, 2099, 0.01f},
      {1, 100, 2100, 0.0f},
      {2, 100, 12100, 12000 * 0.01f},
      {3, 100, 101, 499 * 0.01f},  // 4.99 one tick after the round ended
      {4, 100, 2099, 0.01f},
      {4, 100, 5000, 0.0f},
      {7, 100, 101, 0.0f},
      {2, 5000, 4000, 0.0f},  // a start in the future is long past in u32 ticks
  };
  for (const Case& c : cases) {
    Rounds r;
    r.phase = c.phase;
    r.phase_start = c.start;
    EXPECT_EQ(rounds_time_left(r, v, c.now), c.left) << int(c.phase) << " " << c.now;
  }
  // 499 * 0.01f is within float tolerance of 4.99, while the table compares exactly against the
  // product itself.
  EXPECT_FLOAT_EQ(499 * 0.01f, 4.99f);
}

TEST(Rounds, SidesGroupsAndTeamNames) {
  Rounds r;
  r.wins = {3, 5};
  // With group 0 hiding, the Troll side is group 0 and its wins come from wins[0].
  EXPECT_EQ(rounds_team_on(r, true), 0);
  EXPECT_EQ(rounds_team_on(r, false), 1);
  EXPECT_EQ(rounds_side_wins(r, true), 3);
  r.trolls_group = 1;
  EXPECT_EQ(rounds_team_on(r, true), 1);
  EXPECT_EQ(rounds_team_on(r, false), 0);
  EXPECT_EQ(rounds_side_wins(r, true), 5);
  EXPECT_EQ(rounds_side_wins(r, false), 3);

  struct Case { uint32_t seed; uint8_t a, b; };
  // In every row the first index is the seed modulo 26. The second index moves with seed / 26 and
  // never equals the first: 26 gives 0 and 2, and 27 gives 1 and 3.
  const Case cases[] = {{0, 0, 1}, {25, 25, 0}, {26, 0, 2}, {27, 1, 3}, {26 * 24, 0, 25}, {26 * 25, 0, 1}};
  for (const Case& c : cases) {
    rounds_pick_team_names(r, c.seed);
    EXPECT_EQ(r.team_names, (std::array<uint8_t, 2>{c.a, c.b})) << c.seed;
  }
  // Sweeps the last 4096 seeds up to the u32 wrap, where the counter turns to 0 and ends the loop.
  // It checks that both indices stay distinct and below 26.
  for (uint32_t seed = 0xFFFFF000u; seed != 0; ++seed) {
    rounds_pick_team_names(r, seed);
    ASSERT_NE(r.team_names[0], r.team_names[1]) << seed;
    ASSERT_LT(r.team_names[1], 26) << seed;
  }

  rounds_pick_team_names(r, 0);
  EXPECT_STREQ(rounds_team_name(r, 0), "Skibidi Club");
  EXPECT_STREQ(rounds_team_name(r, 1), "Bangaranga");
  // Any group other than 0, even -3, reads the second name.
  EXPECT_STREQ(rounds_team_name(r, -3), "Bangaranga");
  r.team_names = {25, 27};  // indices past the table wrap round it
  EXPECT_STREQ(rounds_team_name(r, 0), "Jungle Wizzards");
  EXPECT_STREQ(rounds_team_name(r, 1), "Bangaranga");
  // The table holds 26 distinct names.
  std::set<std::string> names(TEAM_NAMES.begin(), TEAM_NAMES.end());
  EXPECT_EQ(names.size(), 26u);
}

}  // namespace
}  // namespace qm::rounds_test
