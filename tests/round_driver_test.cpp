/*
 * Tests for the round driver, run through the RoundField fixture. They cover a match starting out
 * of free play, rounds moving through freeze, chase, over and match over, round pay and the
 * Trolls' streak, Hex rounds, the last-Troll extras, end, next and weather requests, dropped
 * matches, team balance, bot names and spectating. Each test sets up a field, sets short rounds
 * from the console, joins the local player, adds bots, then drives ticks. It then checks server
 * state and the console lines logged between `mark()` and `since()`. Several expectations replay
 * the server's random draws by copying `s.rng` and stepping `xorshift32_next` in the same order as
 * the driver, so that order matters.
 */
#include "server/round_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "round_fixtures.h"
#include "server/match_flow.h"
#include "server/round_notes.h"
#include "server/spectate.h"
#include "sim/hex.h"
#include "sim/items.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"

namespace qm::round_driver_test {
namespace {

using test::RoundField;

// Rounds short enough to play through: a 1 s freeze, a 30 s chase, 1 s
// pauses, and the settings these tests count on, whatever the presets say.
void short_rounds(RoundField& f, int win_limit = 2, int max_rounds = 5) {
  // The shared settings go in one console line. The freeze and chase lengths here match
  // FREEZE_TICKS and CHASE_TICKS below: a 1 s freeze is 100 ticks, and the 0.5 round time gives 30
  // s, which is 3000 ticks.
  f.run("mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 1; mp_freezetime_trolls 0; mp_roundtime 0.5; "
        "mp_round_restart_delay 1; mp_match_end_time 1; mp_swap_on_seeker_win 1; mp_weather_rotation 1; "
        "mp_weather_list \"wind winter\"; mp_weather_summer_night 1; mp_hex 1; mp_hex_streak 2; "
        "mp_autoteambalance 0; mp_limitteams 1; mp_lasttroll 1; mp_lasttroll_smoke 1; mp_lasttroll_medicine 1; "
        "mp_startmoney 100; mp_maxmoney 16000; mp_reward_survive_trolls 60; mp_reward_survive_hunters 40; "
        "mp_reward_streak 20; mp_reward_streak_max 100; mp_spec_death_time 3; bot_prefix BOT");
  // The win and round limits are set after the fixed line, so each test can pick its own, for
  // example `short_rounds(f, 2, 3)` for a three-round match.
  f.run("mp_winlimit " + std::to_string(win_limit) + "; mp_maxrounds " + std::to_string(max_rounds));
}

// The Hunters' freeze in ticks: 1 s at the rate the chase length below implies, 100 ticks a
// second.
constexpr uint32_t FREEZE_TICKS = 100;
// The chase in ticks: 30 s at 100 ticks a second. A Troll that outlives the whole chase is
// credited with exactly this many survival ticks.
constexpr uint32_t CHASE_TICKS = 3000;

// Counts the bots on `team`, plus the local player if it is on that side and `with_player` is set.
// Passing false checks the bot sides alone.
int count_team(const LocalServer& s, Team team, bool with_player = true) {
  int n = with_player && s.player_team == team ? 1 : 0;
  for (const ServerBot& bot : s.bots) n += bot.team == team ? 1 : 0;
  return n;
}

// The match banner names group 0 first because that group hides in round 1.
std::string names(const LocalServer& s) {
  return std::string(rounds_team_name(s.rounds, 0)) + " (the Trolls first) vs " + rounds_team_name(s.rounds, 1);
}

// Finds `want` in order within `lines`.
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  // A greedy subsequence match: other lines may come between the wanted ones, and each wanted
  // entry needs its own later line. For example, lines {a, x, b} hold {a, b} but not {b, a}.
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < want.size() && line == want[at]) ++at;
  }
  return at == want.size();
}

// The local player alone is not enough to start a match, and neither are two players while the
// mode is not hns.
TEST(MatchStart, WaitsForTheModeAndEnoughPlayers) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREE_PLAY);

  f.add(TEAM_TROLLS, true, "Remy");
  f.run("mp_mode kz");
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREE_PLAY);

  f.run("mp_mode hns");
  // The driver's first draw on a match start names the teams, so replaying that draw on a copy of
  // the seed predicts the names without moving the server's own generator.
  uint32_t rng = s.rng;
  Rounds expected_names;
  rounds_pick_team_names(expected_names, xorshift32_next(rng));
  // Cleared so the check on `player_spawned` further down shows the match start respawned the
  // player.
  s.player_spawned = 0;
  const size_t mark = f.mark();
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.rounds.round, 1);
  EXPECT_EQ(s.rounds.start_kind, 0);  // the first match keeps the sides set up
  EXPECT_EQ(s.rounds.team_names, expected_names.team_names);
  EXPECT_EQ(f.since(mark), (std::vector<std::string>{
                               "round 1: sunny, day (the rotation)",
                               "a new match: " + names(s) + ", 5 rounds at most, first to 2 wins",
                           }));
  EXPECT_EQ(s.player_team, TEAM_HUNTERS);
  EXPECT_EQ(s.round_note, 1);
  EXPECT_EQ(s.note_number, 1);
  EXPECT_EQ(s.note_shown, 1);
  EXPECT_EQ(s.note_text,
            std::string("New match: ") + rounds_team_name(s.rounds, 1) + ", a Hunter first. First to 2 wins");
  EXPECT_EQ(s.player_spawned, 1);
  EXPECT_TRUE(s.match_record->active);
}

// Each case sets the bot sides and the player's wanted side before the first match. With TEAM_NONE
// the player is placed on the smaller side, as in the 2 against 3 and 3 against 2 cases.
TEST(MatchStart, TheFirstMatchKeepsTheSidesThePlayersSetUp) {
  struct Case {
    int seekers;
    int runners;
    Team wanted;
    Team player;
  };
  const Case cases[] = {
      {2, 3, TEAM_HUNTERS, TEAM_HUNTERS},
      {2, 3, TEAM_NONE, TEAM_HUNTERS},  // automatic: the smaller side
      {3, 2, TEAM_NONE, TEAM_TROLLS},
      {2, 2, TEAM_TROLLS, TEAM_TROLLS},
  };
  for (const Case& c : cases) {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    short_rounds(f);
    LocalServer& s = *f.server;
    f.join(TEAM_TROLLS);
    s.wanted_team = c.wanted;
    // Bots start with kills and money, so the checks below show the start resetting stats to zero
    // and money to `mp_startmoney` (100).
    for (int i = 0; i < c.seekers; ++i) f.add(TEAM_HUNTERS).stats.kills = 3;
    for (int i = 0; i < c.runners; ++i) f.add(TEAM_TROLLS).inventory.money = 900;
    s.player_stats.kills = 4;
    f.drive();
    ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
    EXPECT_EQ(s.rounds.start_kind, 0);
    // The player is left out of the count, so this shows the bots kept exactly the sides they were
    // given.
    EXPECT_EQ(count_team(s, TEAM_HUNTERS, false), c.seekers) << c.seekers << " " << c.runners;
    EXPECT_EQ(count_team(s, TEAM_TROLLS, false), c.runners) << c.seekers << " " << c.runners;
    EXPECT_EQ(s.player_team, c.player) << c.seekers << " " << c.runners << " " << int(c.wanted);
    EXPECT_EQ(s.player_stats.kills, 0);
    for (const ServerBot& bot : s.bots) {
      EXPECT_EQ(bot.role, bot.team == TEAM_TROLLS ? BOT_ROLE_RUNNER : BOT_ROLE_SEEKER);
      EXPECT_EQ(bot.inventory.money, 100);
      EXPECT_EQ(bot.stats.kills, 0);
      // Only Hunters get the free stick on a match start.
      EXPECT_EQ(bot.inventory.count[ITEM_STICK], bot.team == TEAM_HUNTERS ? 1 : 0);
    }
  }
}

TEST(MatchStart, AMatchOutOfFreePlayDealsEvenSides) {
  // Everyone hides, so the first match cannot keep the sides: they are dealt.
  for (int bots = 2; bots <= 6; ++bots) {
    // The seed changes with the bot count, so each size gets its own deal.
    RoundField f(test::round_map(), 0x1000u + static_cast<uint32_t>(bots) * 77u);
    ASSERT_TRUE(f.started) << f.error;
    short_rounds(f);
    LocalServer& s = *f.server;
    f.join(TEAM_TROLLS);
    for (int i = 0; i < bots; ++i) f.add(TEAM_TROLLS, i == 0);

    const uint32_t total = static_cast<uint32_t>(bots) + 1;
    uint32_t rng = s.rng;
    // This skips the team-name draw so the next draw is the coin the deal uses.
    xorshift32_next(rng);  // the team names
    // Only an odd total needs the coin for the extra Hunter. With 2 bots the total is 3, so there
    // are 1 or 2 Hunters; with 3 bots the total is 4, so there are exactly 2.
    const int coin = total % 2 == 1 ? static_cast<int>(xorshift32_next(rng) & 1) : 0;
    f.drive();
    ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE) << bots;
    EXPECT_EQ(s.rounds.start_kind, 2);
    EXPECT_EQ(count_team(s, TEAM_HUNTERS), static_cast<int>(total / 2) + coin) << bots;
    EXPECT_EQ(count_team(s, TEAM_HUNTERS) + count_team(s, TEAM_TROLLS), static_cast<int>(total));
    EXPECT_EQ(s.wanted_team, 0);
    // A second tick checks that the dealt sides hold the match: it is not dropped as one with an
    // empty side.
    f.drive();  // both sides now have players: the match goes on
    EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE) << bots;
  }
}

TEST(RoundFlow, AHuntersWinPaysSwapsAndTellsTheNewSide) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 3);
  LocalServer& s = *f.server;
  f.join(TEAM_TROLLS);
  ServerBot& remy = f.add(TEAM_HUNTERS, true, "Remy");
  f.drive();
  ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  // `s.tick` has already moved past the tick that changed the phase, hence the minus one here and
  // for the chase below.
  const uint32_t freeze = s.tick - 1;
  const std::string trolls_group = rounds_team_name(s.rounds, 0);

  size_t mark = f.mark();
  f.drive_until(ROUND_PHASE_CHASE);
  const uint32_t chase = s.tick - 1;
  // The chase begins exactly one freeze after the freeze began.
  EXPECT_EQ(chase, freeze + FREEZE_TICKS);
  EXPECT_EQ(s.chase_tick, chase);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 1: the Hunters are free"});

  // The player survives 1000 chase ticks before dying. This gives a partial survival share rather
  // than none or the full amount.
  for (int i = 0; i < 1000; ++i) f.drive();
  f.kill_player();
  const uint32_t death = s.player_vitals.death_tick;
  const int32_t money = s.player_inventory.money;
  mark = f.mark();
  const ServerTickResult end = f.drive();
  ASSERT_EQ(s.rounds.phase, ROUND_PHASE_OVER);
  EXPECT_EQ(s.rounds.result, ROUND_HUNTERS_WIN);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 1: Hunters win (" + trolls_group + " 0 - 1 " +
                                                    rounds_team_name(s.rounds, 1) + ")"});
  // The expected share comes from the same pay function, fed the death tick and the chase start.
  // The test asks only that it is positive.
  const int32_t share = survival_pay(60, false, death, chase, death);
  EXPECT_GT(share, 0);
  EXPECT_EQ(end.player_text, round_pay_words(share, 0, 0));
  EXPECT_EQ(s.player_inventory.money, money + share);
  // Remy hunted and lived, so he gets `mp_reward_survive_hunters` (40). A remote bot is told its
  // pay in its message.
  EXPECT_EQ(remy.message, "Round pay: +$40 for staying alive");
  EXPECT_EQ(remy.stats.round_wins, 1);
  EXPECT_EQ(s.player_stats.round_wins, 0);
  EXPECT_EQ(s.troll_streak, 0);
  EXPECT_EQ(s.survivor_count, 0u);
  EXPECT_EQ(s.rounds_recorded, 1u);
  EXPECT_EQ(s.last_recorded_round, 1u);

  mark = f.mark();
  f.drive_until(ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.rounds.round, 2);
  // `mp_swap_on_seeker_win` is on, so the Hunters' win swaps the sides for round 2.
  EXPECT_EQ(s.rounds.swapped, 1);
  EXPECT_EQ(s.player_team, TEAM_HUNTERS);
  EXPECT_EQ(remy.team, TEAM_TROLLS);
  EXPECT_EQ(remy.role, BOT_ROLE_RUNNER);
  EXPECT_EQ(s.player_vitals.dead, 0);
  EXPECT_EQ(s.player_inventory.count[ITEM_STICK], 1);  // the Hunters' free stick
  EXPECT_EQ(s.note_number, 2);
  // The note names the player's group, the one that hid first, which now hunts.
  EXPECT_EQ(s.note_text, "Round 2: you are a Hunter (" + trolls_group + ")");
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 2: storm, day (the rotation)"});
  // The second round takes the next weather in the rotation, logged as storm.
  EXPECT_EQ(s.weather, WEATHER_WIND);
}

TEST(RoundFlow, TrollsWinsPayTheHuntersStreakThenBringAHex) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 5);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  ServerBot& remy = f.add(TEAM_TROLLS, true, "Remy");
  // Mossy is not remote, so he is paid like Remy but gets no message.
  ServerBot& mossy = f.add(TEAM_TROLLS, false, "Mossy");
  f.drive();
  ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.hex.level, 0);

  // Round 1: the chase runs out.
  f.drive_until(ROUND_PHASE_CHASE);
  const int32_t money = s.player_inventory.money;
  const int32_t mossy_money = mossy.inventory.money;
  // The five spare ticks let the round end once the full chase runs out.
  ServerTickResult end = f.drive_until(ROUND_PHASE_OVER, CHASE_TICKS + 5);
  ASSERT_EQ(s.rounds.result, ROUND_TROLLS_WIN);
  EXPECT_EQ(s.troll_streak, 1);
  // The Hunter player gets 40 for staying alive plus `mp_reward_streak` (20) times the streak of
  // 1. Across that chase, the Trolls survive for 60 each.
  EXPECT_EQ(end.player_text, "Round pay: +$40 for staying alive, +$20 while the Trolls hold (1 win)");
  EXPECT_EQ(s.player_inventory.money, money + 60);
  EXPECT_EQ(remy.message, "Round pay: +$60 for staying alive");
  EXPECT_EQ(mossy.inventory.money, mossy_money + 60);
  EXPECT_TRUE(mossy.message.empty());
  ASSERT_EQ(s.survivor_count, 2u);
  // The survivors are listed in the order they were added.
  EXPECT_EQ(s.survivors[0], remy.id);
  EXPECT_EQ(s.survivors[1], mossy.id);
  EXPECT_EQ(remy.stats.survivals, 1);
  EXPECT_EQ(remy.stats.survival_ticks, CHASE_TICKS);
  // Survival ticks are counted for Trolls only: the Hunter player gets none.
  EXPECT_EQ(s.player_stats.survival_ticks, 0u);

  size_t mark = f.mark();
  f.drive_until(ROUND_PHASE_FREEZE);
  EXPECT_EQ(f.log_count("survived again"), 0u);  // a first survival is not news
  EXPECT_EQ(s.hex.level, 0);

  // Round 2: again; the sides never swapped.
  remy.message.clear();
  f.drive_until(ROUND_PHASE_CHASE);
  end = f.drive_until(ROUND_PHASE_OVER, CHASE_TICKS + 5);
  EXPECT_EQ(s.troll_streak, 2);
  // With a streak of 2 the bonus is 2 × 20 = 40, still under `mp_reward_streak_max` (100).
  EXPECT_EQ(end.player_text, "Round pay: +$40 for staying alive, +$40 while the Trolls hold (2 wins in a row)");

  // Round 3 is a Hex round, and the survivors are named.
  mark = f.mark();
  f.drive_until(ROUND_PHASE_FREEZE);
  const std::vector<std::string> lines = f.since(mark);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "round 3: sunny, night (the rotation)");
  // `mp_hex_streak 2` makes round 3 a level 1 Hex round. `rfind(…, 0) == 0` checks only the start
  // of the line, since the rest varies.
  EXPECT_EQ(lines[1].rfind("Hex level 1 (the Trolls' streak): the hex spreads to 3 circles, the last ", 0), 0u);
  EXPECT_EQ(lines[2], "survived again: Remy (2), Mossy (2)");
  EXPECT_EQ(s.hex.level, 1);
  // The hex is set on the round start but armed only when the chase begins, and it starts on the
  // chase tick.
  EXPECT_EQ(s.hex.armed, 0);
  EXPECT_EQ(s.survivor_calls, 1u);
  f.drive_until(ROUND_PHASE_CHASE);
  EXPECT_EQ(s.hex.armed, 1);
  EXPECT_EQ(s.hex.start_tick, s.chase_tick);

  // A Hunters' win ends the streak: the next round is ordinary.
  f.kill(remy);
  f.kill(mossy);
  end = f.drive();
  EXPECT_EQ(s.rounds.result, ROUND_HUNTERS_WIN);
  EXPECT_EQ(s.troll_streak, 0);
  EXPECT_EQ(end.player_text, "Round pay: +$40 for staying alive");  // no bonus on a Hunters' win
  f.drive_until(ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.hex.level, 0);
  // The Hunters' win swapped the sides, so the player now hides.
  EXPECT_EQ(s.player_team, TEAM_TROLLS);
}

TEST(LastTroll, IsRewardedOnceOnTheTickTheOthersFall) {
  struct Case {
    const char* settings;
    bool rewarded;
  };
  const Case cases[] = {{"mp_lasttroll 1", true}, {"mp_lasttroll 0", false}};
  for (const Case& c : cases) {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    short_rounds(f, 5);
    // The case setting is applied after the shared ones, so it overrides their `mp_lasttroll 1`.
    f.run(c.settings);
    LocalServer& s = *f.server;
    s.player_name = "Ada";
    f.join(TEAM_TROLLS);
    ServerBot& a = f.add(TEAM_TROLLS);
    ServerBot& b = f.add(TEAM_TROLLS);
    ServerBot& remy = f.add(TEAM_HUNTERS, true, "Remy");
    f.drive();
    ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
    // The deal picks which bot hunts; this test wants the Hunter remote.
    a.team = TEAM_TROLLS;
    b.team = TEAM_TROLLS;
    remy.team = TEAM_HUNTERS;
    s.player_team = TEAM_TROLLS;
    f.drive_until(ROUND_PHASE_CHASE);
    f.drive();

    // A copy of the item counts lets the test compare exactly one extra smoke and one extra
    // medicine.
    const auto counts = s.player_inventory.count;
    f.kill(a);
    f.kill(b);  // three to one in a single tick
    const ServerTickResult r = f.drive();
    // Id 0 stands for the local player here, as the log line naming Ada confirms. It is reported
    // on the drop tick whether or not `mp_lasttroll` pays.
    EXPECT_EQ(r.last_troll_id, 0) << c.settings;
    if (c.rewarded) {
      EXPECT_EQ(r.player_text, last_troll_words(1, 1));
      EXPECT_EQ(s.player_inventory.count[ITEM_SMOKE], counts[ITEM_SMOKE] + 1);
      EXPECT_EQ(s.player_inventory.count[ITEM_MEDICINE], counts[ITEM_MEDICINE] + 1);
      EXPECT_EQ(f.log_count("Ada is the last Troll"), 1u);
      EXPECT_EQ(s.last_troll_id, 0);
    } else {
      EXPECT_TRUE(r.player_text.empty());
      EXPECT_EQ(s.player_inventory.count, counts);
      EXPECT_EQ(f.log_count("is the last Troll"), 0u);
    }
    // On the following tick no drop happens, so the id goes back to -1.
    EXPECT_EQ(f.drive().last_troll_id, -1) << c.settings;  // only on the tick of the drop
  }
}

TEST(LastTroll, ARoundStartedWithOneTrollNeverRewardsIt) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 5);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  ServerBot& remy = f.add(TEAM_TROLLS, true, "Remy");
  ServerBot& sly = f.add(TEAM_HUNTERS, true, "Sly");
  f.drive();
  ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  remy.team = TEAM_TROLLS;
  sly.team = TEAM_HUNTERS;
  // 300 ticks span the 100-tick freeze and part of the chase. With one Troll from the start, no
  // tick reports a last Troll.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(f.drive().last_troll_id, -1);
  EXPECT_EQ(f.log_count("is the last Troll"), 0u);

  // A second Troll joins the hiding and falls: now the remote one is the
  // last, and hears of its extras in its message.
  sly.team = TEAM_TROLLS;
  // One tick with two Trolls alive is needed before the kill; otherwise the round would still
  // count as having one Troll all along.
  f.drive();
  f.kill(sly);
  const ServerTickResult r = f.drive();
  EXPECT_EQ(r.last_troll_id, remy.id);
  // The extras go to Remy, so the local player's text stays empty and Remy's message carries them.
  EXPECT_TRUE(r.player_text.empty());
  EXPECT_EQ(remy.message, last_troll_words(1, 1));
  EXPECT_EQ(remy.inventory.count[ITEM_SMOKE], 1);
  EXPECT_EQ(f.log_count("Remy is the last Troll"), 1u);
}

TEST(RoundRequests, EndMatchWinsOverEndRound) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 5);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  f.add(TEAM_TROLLS, true);
  f.drive();
  // Both requests are set for the same tick; the match request is applied and both are cleared.
  s.end_round_request = ROUND_HUNTERS_WIN;
  s.end_match_request = 1;
  const size_t mark = f.mark();
  f.drive();
  EXPECT_EQ(s.end_round_request, 0);
  EXPECT_EQ(s.end_match_request, 0);
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_OVER);
  EXPECT_EQ(s.rounds.match_decided, 1);
  // Ending the match at 0 wins each gives the round to the group hiding, so the score reads 1 - 0.
  EXPECT_EQ(s.rounds.result, ROUND_TROLLS_WIN);  // a tie goes to the group hiding
  const std::string g0 = rounds_team_name(s.rounds, 0);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 1: Trolls win (" + g0 + " 1 - 0 " +
                                                    rounds_team_name(s.rounds, 1) + "): the match is over"});
}

TEST(RoundRequests, NextRoundDrawsTheChaseAndSkipsThePauses) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 1);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  f.add(TEAM_TROLLS, true);
  f.drive();
  f.drive_until(ROUND_PHASE_CHASE);
  f.drive();

  s.next_round_request = 1;
  size_t mark = f.mark();
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_OVER);
  EXPECT_EQ(s.rounds.result, ROUND_DRAW);
  EXPECT_EQ(s.rounds.wins, (std::array<int32_t, 2>{0, 0}));
  // The request is still set during the round-over phase and is cleared only when the next round
  // starts.
  EXPECT_EQ(s.next_round_request, 1);
  EXPECT_EQ(f.since(mark).size(), 1u);
  // The text from position 7 on follows the seven characters of "round 1", so this checks the draw
  // wording without the team names.
  EXPECT_EQ(f.since(mark)[0].find(": Round draw ("), 7u);
  f.drive();  // no round-over pause
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.rounds.round, 2);
  EXPECT_EQ(s.rounds.swapped, 0);  // a draw never swaps
  EXPECT_EQ(s.player_team, TEAM_HUNTERS);
  EXPECT_EQ(s.next_round_request, 0);

  // A decided round: the request skips both pauses into a new match.
  f.drive_until(ROUND_PHASE_CHASE);
  // With `mp_winlimit 1`, killing the only Troll decides the match.
  f.kill(s.bots[0]);
  f.drive();
  ASSERT_EQ(s.rounds.match_decided, 1);
  s.next_round_request = 1;
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_OVER);
  mark = f.mark();
  // With the request set, each pause lasts a single tick: over, then match over, then the freeze
  // of the new match.
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_MATCH_OVER);
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.rounds.start_kind, 1);
  EXPECT_EQ(s.next_round_request, 0);
  EXPECT_TRUE(in_order(f.since(mark), {"the match is over: the next starts in 1 s, the sides shuffled",
                                       "a new match: " + names(s) + ", 5 rounds at most, first to 1 wins"}));
}

TEST(RoundRequests, NextRoundInFreePlayStepsTheWeather) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  // Cleared so the check at the end of this part shows the free-play round respawned the player.
  s.player_spawned = 0;
  s.next_round_request = 1;
  size_t mark = f.mark();
  f.drive();
  EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREE_PLAY);
  EXPECT_EQ(s.next_round_request, 0);
  // In free play the request counts rounds and steps the weather rotation by one, just as a played
  // round does.
  EXPECT_EQ(s.free_play_round, 2);
  EXPECT_EQ(s.weather_turn, 1);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 2: storm, day (the rotation)"});
  EXPECT_EQ(s.player_spawned, 1);

  // A pending weather request is the round's weather; the rotation waits.
  s.weather_request = 1;
  s.weather_request_weather = WEATHER_RAIN;
  s.weather_request_night = 1;
  s.next_round_request = 1;
  mark = f.mark();
  f.drive();
  EXPECT_EQ(s.free_play_round, 2);
  EXPECT_EQ(s.weather_turn, 1);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 2: rain, night (`weather`)"});
}

TEST(MatchDrop, SaysWhyAndClearsTheHex) {
  struct Case {
    bool empty_side;  // else a player leaves
    const char* line;
  };
  // A side emptying and the player count dropping below `mp_minplayers` give different endings,
  // and each is told in its own line.
  const Case cases[] = {
      {true, "QM-RND-01 the match was dropped, no winner: a side emptied (a new match with even sides follows)"},
      {false, "QM-RND-01 the match was dropped, no winner: fewer than 2 players (free play until a second comes)"},
  };
  for (const Case& c : cases) {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    short_rounds(f);
    LocalServer& s = *f.server;
    f.join(TEAM_HUNTERS);
    f.add(TEAM_TROLLS, true);
    f.add(TEAM_TROLLS, true);
    // The hex request is applied on the next tick, so the test can check that dropping the match
    // clears it.
    s.hex_request = 1;
    s.hex_request_level = 2;
    f.drive();
    ASSERT_EQ(s.hex.level, 2);
    // A running hex clock shows the drop also resets the player's clock.
    s.player_hex_clock.ticks = 9;
    if (c.empty_side) {
      // Every bot moving to the Hunters empties the Trolls' side. Clearing all bots instead leaves
      // one player, under the minimum of 2.
      for (ServerBot& bot : s.bots) bot.team = TEAM_HUNTERS;
    } else {
      s.bots.clear();
    }
    const size_t mark = f.mark();
    f.drive();
    EXPECT_EQ(s.rounds.phase, ROUND_PHASE_FREE_PLAY);
    EXPECT_EQ(f.since(mark), std::vector<std::string>{c.line});
    EXPECT_EQ(s.hex.level, 0);
    EXPECT_EQ(s.player_hex_clock.ticks, 0u);
    EXPECT_EQ(s.match_record->active, 0);
  }
}

TEST(MatchOver, PausesThenRenamesTheBotsAndDealsAfresh) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 1);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  ServerBot& grub = f.add(TEAM_TROLLS, false, "Grub");
  ServerBot& remy = f.add(TEAM_TROLLS, true, "Remy");
  f.drive();
  f.drive_until(ROUND_PHASE_CHASE);
  f.kill(grub);
  f.kill(remy);
  size_t mark = f.mark();
  // Both Trolls fall, and with `mp_winlimit 1` that single Hunters' win decides the match and
  // records it.
  f.drive();
  ASSERT_EQ(s.rounds.match_decided, 1);
  const std::string g0 = rounds_team_name(s.rounds, 0);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 1: Hunters win (" + g0 + " 0 - 1 " +
                                                    rounds_team_name(s.rounds, 1) + "): the match is over"});
  EXPECT_EQ(s.match_record->finished, 1);
  EXPECT_EQ(s.matches_recorded, 1u);
  EXPECT_EQ(s.rounds_recorded, 1u);

  mark = f.mark();
  f.drive_until(ROUND_PHASE_MATCH_OVER);
  EXPECT_EQ(f.since(mark),
            std::vector<std::string>{"the match is over: the next starts in 1 s, the sides shuffled"});
  EXPECT_EQ(s.spawn_note, 0);
  // During the match-over pause everyone is put back alive on a spawn.
  EXPECT_EQ(grub.vitals.dead, 0);  // everyone back on a spawn for the pause

  f.drive_until(ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.rounds.start_kind, 1);
  // Remote bots keep their names across matches; other bots are renamed from BOT_NAMES with the
  // "BOT " prefix, whose four characters `substr(4)` skips.
  EXPECT_EQ(remy.name, "Remy");
  EXPECT_EQ(grub.name.rfind("BOT ", 0), 0u);
  EXPECT_NE(std::find(BOT_NAMES.begin(), BOT_NAMES.end(), grub.name.substr(4)), BOT_NAMES.end());
  // The new deal keeps the Hunter count from before: 1 of 3.
  EXPECT_EQ(count_team(s, TEAM_HUNTERS), 1);  // as many Hunters as before
  EXPECT_EQ(count_team(s, TEAM_TROLLS), 2);
  EXPECT_EQ(s.match_record->active, 1);
  EXPECT_EQ(s.match_record->finished, 0);
}

TEST(ServerTeamBalance, MovesTheHighestIdBotsToTheSmallerSide) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f);
  LocalServer& s = *f.server;
  f.join(TEAM_HUNTERS);
  for (int i = 0; i < 4; ++i) f.add(TEAM_TROLLS, false, "Troll " + std::to_string(i + 1));
  // `mp_autoteambalance` is still 0 from the shared settings, so balancing changes nothing.
  balance_teams(s);  // switched off
  EXPECT_EQ(count_team(s, TEAM_TROLLS), 4);

  f.run("mp_autoteambalance 1");
  // The smoke shows that a bot moved to the Hunters loses items the Hunters do not carry.
  s.bots[3].inventory.count[ITEM_SMOKE] = 1;
  const size_t mark = f.mark();
  balance_teams(s);
  // Four bots against the player make 4 to 1, so one move to 3 against 2 evens the sides. The bot
  // with the highest index moves.
  EXPECT_EQ(s.bots[3].team, TEAM_HUNTERS);
  EXPECT_EQ(s.bots[3].role, BOT_ROLE_SEEKER);
  EXPECT_EQ(s.bots[3].inventory.count[ITEM_SMOKE], 0);  // not a Hunter's item
  EXPECT_EQ(count_team(s, TEAM_TROLLS), 3);
  EXPECT_EQ(s.player_team, TEAM_HUNTERS);
  EXPECT_EQ(f.since(mark),
            std::vector<std::string>{"Troll 4 moved to the Hunters to even the sides (mp_autoteambalance)"});

  // Remote humans move only when no bot can; they hear of it.
  RoundField g;
  ASSERT_TRUE(g.started) << g.error;
  short_rounds(g);
  g.run("mp_autoteambalance 1; mp_limitteams 1");
  g.join(TEAM_TROLLS);
  ServerBot& h1 = g.add(TEAM_TROLLS, true, "Hana");
  ServerBot& h2 = g.add(TEAM_TROLLS, true, "Ivo");
  h2.message = "old";
  // The player and two remote bots hide with no Hunters, and no ordinary bot can move. Ivo, added
  // last, moves and is told in his message, replacing the old one.
  balance_teams(*g.server);
  EXPECT_EQ(h1.team, TEAM_TROLLS);
  EXPECT_EQ(h2.team, TEAM_HUNTERS);
  EXPECT_EQ(h2.message, "You were moved to the Hunters to even the sides");
}

TEST(BotNames, TakeAFreeNameWithThePrefix) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  // With an empty prefix the name is the bare table entry.
  f.run("bot_prefix \"\"");
  uint32_t rng = s.rng;
  // The pick is one draw modulo the 64 table names, and the server's generator ends where the
  // replayed copy does.
  EXPECT_EQ(pick_bot_name(s), BOT_NAMES[xorshift32_next(rng) % 64]);
  EXPECT_EQ(s.rng, rng);

  f.run("bot_prefix BOT");
  // Replays the next draw the pick will make, on the same copy.
  const uint32_t start = xorshift32_next(rng) % 64;
  // The first candidate is taken: the next one in the table follows.
  f.add(TEAM_TROLLS, false, std::string("BOT ") + BOT_NAMES[start]);
  // When the drawn name is taken, the next table entry is tried, wrapping from 63 to 0.
  EXPECT_EQ(pick_bot_name(s), std::string("BOT ") + BOT_NAMES[(start + 1) % 64]);

  // With every name taken the first candidate is numbered.
  s.bots.clear();
  // All 64 prefixed names are taken, so no free entry remains for the pick to find.
  for (const char* name : BOT_NAMES) f.add(TEAM_TROLLS, false, std::string("BOT ") + name);
  const uint32_t first = xorshift32_next(rng) % 64;
  // The name from the fresh draw is reused with " 2" added.
  EXPECT_EQ(pick_bot_name(s), std::string("BOT ") + BOT_NAMES[first] + " 2");
}

// The dead local Hunter, three Hunter bots and a Troll, in a chase.
struct SpectateField : RoundField {
  // The phase is set to chase directly, without driving ticks, and the player is killed so
  // spectating applies.
  SpectateField() {
    short_rounds(*this);
    join(TEAM_HUNTERS);
    for (int i = 0; i < 3; ++i) add(TEAM_HUNTERS, false, "Mate " + std::to_string(i + 1));
    add(TEAM_TROLLS, false, "Enemy");
    server->rounds.phase = ROUND_PHASE_CHASE;
    kill_player();
  }
  uint32_t id(int i) const { return server->bots[i].id; }
  // Runs one spectate update with the given buttons and returns the target id, or -1 for nobody.
  int32_t spectate(uint16_t buttons) {
    update_spectate(*server, buttons);
    return server->spectate_target;
  }
};

TEST(Spectate, CyclesThroughLivingTeammates) {
  SpectateField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  EXPECT_EQ(f.spectate(0), static_cast<int32_t>(f.id(0)));
  EXPECT_EQ(local_server_spectated(s), &s.bots[0]);
  // IN_ATTACK2 steps forward. The switch happens on the press, so holding the button does not
  // switch again.
  EXPECT_EQ(f.spectate(IN_ATTACK2), static_cast<int32_t>(f.id(1)));
  EXPECT_EQ(f.spectate(IN_ATTACK2), static_cast<int32_t>(f.id(1)));  // held: no second switch
  EXPECT_EQ(f.spectate(0), static_cast<int32_t>(f.id(1)));
  EXPECT_EQ(f.spectate(IN_ATTACK2), static_cast<int32_t>(f.id(2)));
  f.spectate(0);
  // Stepping on from the last Hunter bot skips the Troll and wraps to the first.
  EXPECT_EQ(f.spectate(IN_ATTACK2), static_cast<int32_t>(f.id(0)));  // round the list, past the Troll
  f.spectate(0);
  // IN_ATTACK steps back. A `spectate_request` of -1 does the same and is cleared once used.
  EXPECT_EQ(f.spectate(IN_ATTACK), static_cast<int32_t>(f.id(2)));
  s.spectate_request = -1;
  EXPECT_EQ(f.spectate(0), static_cast<int32_t>(f.id(1)));
  EXPECT_EQ(s.spectate_request, 0);
  // Five switches: three forward presses, one back press and one request. The held button and the
  // updates with no buttons add none.
  EXPECT_EQ(s.spectate_switches, 5u);

  // A dead teammate is skipped.
  f.kill(s.bots[2]);
  // Stepping forward from bot 1 skips the dead bot 2 and the Troll, then wraps to bot 0.
  s.spectate_request = 1;
  EXPECT_EQ(f.spectate(0), static_cast<int32_t>(f.id(0)));

  // Alive again, or out of the round: nobody.
  s.player_vitals.dead = 0;
  EXPECT_EQ(f.spectate(0), -1);
  s.player_vitals.dead = 1;
  s.rounds.phase = ROUND_PHASE_FREE_PLAY;
  EXPECT_EQ(f.spectate(0), -1);
  EXPECT_EQ(local_server_spectated(s), nullptr);
}

TEST(Spectate, StaysOverAFallenTeammateForAWhile) {
  SpectateField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  f.spectate(0);
  ASSERT_EQ(s.spectate_target, static_cast<int32_t>(f.id(0)));
  f.kill(s.bots[0]);
  for (int t = 0; t < 300; ++t) {
    EXPECT_EQ(f.spectate(0), static_cast<int32_t>(f.id(0))) << t;
    // No server tick runs here, so the test moves the clock by hand; the view stays on the fallen
    // bot for 300 ticks.
    s.tick += 1;
  }
  EXPECT_EQ(f.spectate(0), static_cast<int32_t>(f.id(1)));

  // With no teammate alive there is nobody to watch; the enemy never is.
  f.kill(s.bots[1]);
  f.kill(s.bots[2]);
  // Even a forward press finds nobody when only the enemy is alive.
  EXPECT_EQ(f.spectate(IN_ATTACK2), -1);
}

// The whole match through the server tick itself, told by the console.
TEST(MatchNarration, AWholeMatchThroughTheServerTick) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  short_rounds(f, 2, 3);
  LocalServer& s = *f.server;
  s.player_name = "Ada";
  f.join(TEAM_TROLLS);
  ServerBot& first = f.add(TEAM_HUNTERS, true, "Remy");
  ServerBot& second = f.add(TEAM_TROLLS, true, "Sly");
  const size_t mark = f.mark();

  std::vector<std::string> notes;
  std::vector<std::string> texts;
  // Calls the server tick directly with an empty move. It keeps center texts from ticks that show
  // a round note and every player text, for the checks at the end.
  auto tick = [&] {
    MoveInput in;
    in.tick = s.tick;
    const ServerTickResult r = local_server_tick(s, in);
    if (r.round_note != 0 || !r.center_text.empty()) notes.push_back(r.center_text);
    if (!r.player_text.empty()) texts.push_back(r.player_text);
  };
  auto tick_until = [&](uint8_t phase) {
    // The loop is capped at 10000 ticks, so a phase that never comes fails the test instead of
    // hanging it.
    for (int i = 0; i < 10000 && s.rounds.phase != phase; ++i) tick();
    ASSERT_EQ(s.rounds.phase, phase);
  };

  tick_until(ROUND_PHASE_FREEZE);
  const std::string g0 = rounds_team_name(s.rounds, 0);
  const std::string g1 = rounds_team_name(s.rounds, 1);
  // The deal chose which of the two hunts.
  ServerBot& remy = first.team == TEAM_HUNTERS ? first : second;
  ServerBot& sly = first.team == TEAM_HUNTERS ? second : first;
  ASSERT_EQ(sly.team, TEAM_TROLLS);
  ASSERT_EQ(s.player_team, TEAM_TROLLS);
  tick_until(ROUND_PHASE_CHASE);
  f.kill_player();  // round 1: both Trolls fall
  f.kill(sly);
  tick_until(ROUND_PHASE_OVER);
  tick_until(ROUND_PHASE_FREEZE);  // round 2, sides swapped: the Hunter bot hides
  EXPECT_EQ(s.player_team, TEAM_HUNTERS);
  EXPECT_EQ(remy.team, TEAM_TROLLS);
  tick_until(ROUND_PHASE_CHASE);
  f.kill(remy);
  tick_until(ROUND_PHASE_OVER);
  // No one is killed in round 3, so the chase runs out and the Trolls win. Group 0, hiding again
  // after two swaps, takes the match 2 - 1.
  tick_until(ROUND_PHASE_FREEZE);  // round 3: Ada and the other bot hide again and hold out
  tick_until(ROUND_PHASE_OVER);
  tick_until(ROUND_PHASE_MATCH_OVER);
  tick_until(ROUND_PHASE_FREEZE);

  EXPECT_TRUE(in_order(f.since(mark), {
                                          "round 1: sunny, day (the rotation)",
                                          "a new match: " + g0 + " (the Trolls first) vs " + g1 +
                                              ", 3 rounds at most, first to 2 wins",
                                          "round 1: the Hunters are free",
                                          "round 1: Hunters win (" + g0 + " 0 - 1 " + g1 + ")",
                                          "round 2: storm, day (the rotation)",
                                          "round 2: the Hunters are free",
                                          "round 2: Hunters win (" + g0 + " 1 - 1 " + g1 + ")",
                                          "round 3: sunny, night (the rotation)",
                                          "round 3: the Hunters are free",
                                          "round 3: Trolls win (" + g0 + " 2 - 1 " + g1 + "): the match is over",
                                          "the match is over: the next starts in 1 s, the sides shuffled",
                                          "round 1: sunny, day (the rotation)",
                                      }))
      << ::testing::PrintToString(f.since(mark));
  // One banner for the first match and one for the match dealt after the pause.
  EXPECT_EQ(f.log_count("a new match: "), 2u);
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[0], "New match: " + g0 + ", a Troll first. First to 2 wins");
  EXPECT_EQ(notes[1], "Round 2: you are a Hunter (" + g0 + ")");
  // In round 3 the player is back on the side it started on, and the note is shorter.
  EXPECT_EQ(notes[2], "Round 3: Troll");
  // One of the Trolls' survival payouts over the match reaches the player at the full 60.
  EXPECT_TRUE(std::find(texts.begin(), texts.end(), "Round pay: +$60 for staying alive") != texts.end())
      << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace qm::round_driver_test
