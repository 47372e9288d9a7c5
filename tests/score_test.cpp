/*
 * Checks the scoring rules. score_vars_from_cvars reads the point values and the chase length from
 * a cvar registry, and stats_score turns one player's counters into points using those values. A
 * Hitters list records each id that hit a player. The tests read an empty registry, the registered
 * defaults and edited cvars, score a table of counter sets, and fill, overflow and clear one
 * hitters list.
 */
#include "sim/score.h"

#include <gtest/gtest.h>

#include "core/cvar.h"
#include "core/game_rule_cvars.h"

namespace qm::score_test {
namespace {

TEST(ScoreVars, FallBackToRegisteredDefaults) {
  const ScoreVars missing = score_vars_from_cvars(CvarRegistry{});
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  const ScoreVars registered = score_vars_from_cvars(reg);
  // An empty registry and one holding the registered defaults must give the same values.
  for (const ScoreVars* v : {&missing, &registered}) {
    EXPECT_EQ(v->kill, 2);
    EXPECT_EQ(v->assist, 1);
    EXPECT_EQ(v->round_win, 1);
    EXPECT_EQ(v->survive_round, 14);
    EXPECT_EQ(v->chase_seconds, 240.0f);
  }
}

TEST(ScoreVars, ReadFromCvars) {
  CvarRegistry reg;
  register_game_rule_cvars(reg);
  cvar_set(reg, "mp_score_kill", "3.9", {});  // whole numbers truncate
  cvar_set(reg, "mp_score_survive_round", "20", {});
  // 2.5 gives the 150 chase seconds checked below, that is, the value times 60.
  cvar_set(reg, "mp_roundtime", "2.5", {});
  const ScoreVars v = score_vars_from_cvars(reg);
  EXPECT_EQ(v.kill, 3);
  EXPECT_EQ(v.survive_round, 20);
  EXPECT_EQ(v.chase_seconds, 150.0f);

  // A text that is not a number keeps the fallback.
  CvarRegistry loose;
  cvar_register(loose, CvarDef{"mp_score_assist", "lots", 1.0f, 0.0f, 0, "", nullptr});
  EXPECT_EQ(score_vars_from_cvars(loose).assist, 1);
}

TEST(StatsScore, Table) {
  struct Case {
    const char* what;
    PlayerStats stats;
    ScoreVars vars;
    int32_t score;
  };
  // Survive points scale with chase ticks at 100 per second. Half of the default 24000 ticks earns
  // 7 of 14. 0xFFFFFFFF ticks gives 4294967295 × 14 / 24000, which rounds down to 2505397, from a
  // product beyond int32 range.
  ScoreVars no_chase;
  no_chase.chase_seconds = 0.0f;  // mp_roundtime 0
  ScoreVars negative_survive;
  negative_survive.survive_round = -14;
  ScoreVars short_chase;
  short_chase.chase_seconds = 0.3f;
  const Case cases[] = {
      {"defaults: kills, assist, wins and half a chase", {3, 1, 0, 2, 0, 12000, 0}, {}, 6 + 1 + 2 + 7},
      {"deaths and hits do not count", {0, 0, 9, 0, 40, 0, 5}, {}, 0},
      {"a whole chase earns the survive points", {0, 0, 0, 0, 0, 24000, 0}, {}, 14},
      {"part of a chase rounds down", {0, 0, 0, 0, 0, 23999, 0}, {}, 13},
      {"a chase of 0 s counts as 1 s (100 ticks)", {0, 0, 0, 0, 0, 50, 0}, no_chase, 7},
      {"a chase under 1 s counts as 1 s", {0, 0, 0, 0, 0, 100, 0}, short_chase, 14},
      {"a negative survive setting adds nothing", {1, 0, 0, 0, 0, 24000, 0}, negative_survive, 2},
      {"full counters do not overflow the product", {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0}, {}, 2505397},
  };
  for (const Case& c : cases) EXPECT_EQ(stats_score(c.stats, c.vars), c.score) << c.what;
}

TEST(Hitters, ListsEachIdOnceUpToEight) {
  Hitters h;
  hitters_add(h, 5);
  hitters_add(h, 0);  // the local player is a real id
  hitters_add(h, 5);
  ASSERT_EQ(h.count, 2);
  EXPECT_EQ(h.ids[0], 5u);
  EXPECT_EQ(h.ids[1], 0u);

  // Ids 5 and 0 already take two slots, so ids 10 to 15 fill the remaining six.
  for (uint32_t id = 10; id < 20; ++id) hitters_add(h, id);
  ASSERT_EQ(h.count, HITTERS_MAX);
  EXPECT_EQ(h.ids[7], 15u);  // the ninth and later different ids are dropped
  hitters_add(h, 5);
  EXPECT_EQ(h.count, HITTERS_MAX);

  // Clearing empties the list, so the next id lands in slot 0 again.
  hitters_clear(h);
  EXPECT_EQ(h.count, 0);
  hitters_add(h, 42);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(h.ids[0], 42u);
}

}  // namespace
}  // namespace qm::score_test
