/*
 * Tests the audio voice rules as plain functions over small state structs. VoiceQuiet measures how
 * long the voice has been quiet, and round_voice_pair picks two round lines from the speakers'
 * characters and a seed. voice_character maps a side and looks to a character, and kill_voiced
 * decides which deaths get a line. CountdownWatch turns the round clock into start offsets for two
 * countdown clips. Most tests run a sequence of calls on one state and check the result after
 * each, so the order of calls within a test matters.
 */
#include "audio/voice_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/vitals.h"

namespace qm::voice_rules_test {
namespace {

// Times are in nanoseconds, and SECOND converts the float seconds that voice_quiet_for takes: 100
// + SECOND / 2 is half a second after a quiet that began at 100.
constexpr uint64_t SECOND = 1000000000ull;

TEST(VoiceQuiet, CountsFromTheStartOfTheQuiet) {
  VoiceQuiet q;
  EXPECT_FALSE(voice_quiet_for(q, 0, 0.0f)) << "a fresh clock has heard no quiet yet";
  voice_quiet_update(q, 100, true);
  voice_quiet_update(q, 200, true);  // still quiet: the quiet began at 100
  // One nanosecond short of 0.5 s is not enough and exactly 0.5 s is, so the comparison includes
  // the bound.
  EXPECT_FALSE(voice_quiet_for(q, 100 + SECOND / 2 - 1, 0.5f));
  EXPECT_TRUE(voice_quiet_for(q, 100 + SECOND / 2, 0.5f));
  EXPECT_FALSE(voice_quiet_for(q, 50, 0.0f)) << "a time before the quiet began";
  // A reset marks a line starting, and quiet counts again only from the next quiet update, here at
  // 7 s rather than the earlier 100.
  voice_quiet_reset(q);
  EXPECT_FALSE(voice_quiet_for(q, 10 * SECOND, 0.0f)) << "a line just started";
  voice_quiet_update(q, 7 * SECOND, true);
  EXPECT_FALSE(voice_quiet_for(q, 7 * SECOND + SECOND / 4, 0.5f)) << "the quiet restarts after a line";
  EXPECT_TRUE(voice_quiet_for(q, 7 * SECOND + SECOND / 2, 0.5f));
  // An update that is not quiet ends the quiet span, so no time counts as quiet until another
  // quiet update.
  voice_quiet_update(q, 8 * SECOND, false);
  EXPECT_FALSE(voice_quiet_for(q, 9 * SECOND, 0.0f));
}

TEST(RoundVoicePair, FirstFromTheSeedSecondFromAnotherSpeaker) {
  struct Case {
    const char* name;
    std::vector<int32_t> voices;
    uint32_t seed;
    int32_t first_line, second_line, first_index, second_index;
  };
  const Case cases[] = {
      {"nobody", {}, 12345, -1, -1, -1, -1},
      {"one voice: one line", {2}, 512, 8, -1, 0, -1},
      // Same character, same variant drawn: the second takes the next one.
      // (Seeds chosen so that both variant draws come out alike.)
      {"same character, same variant", {1, 1}, 1048576, 4, 5, 0, 1},
      {"same character, variant 2 wraps to 0", {1, 1}, 2097152, 5, 3, 0, 1},
      {"other characters keep their variant", {0, 2}, 1048576, 1, 7, 0, 1},
      {"the seed picks the speakers", {0, 2, 3}, 2097154, 8, 11, 1, 2},
      {"the step to the second wraps round", {0, 2, 3}, 4097, 10, 6, 2, 1},
  };
  for (const Case& c : cases) {
    const RoundVoicePair p = round_voice_pair(c.voices.data(), static_cast<int32_t>(c.voices.size()), c.seed);
    EXPECT_EQ(p.first_line, c.first_line) << c.name;
    EXPECT_EQ(p.second_line, c.second_line) << c.name;
    EXPECT_EQ(p.first_index, c.first_index) << c.name;
    EXPECT_EQ(p.second_index, c.second_index) << c.name;
  }
}

TEST(RoundVoicePair, TwoSpeakersNeverShareALine) {
  const int32_t voices[] = {3, 3, 0, 3};
  // Over 20000 spread seeds, with three speakers sharing character 3, the pair must use two
  // different speakers and two different lines, each belonging to its own speaker's character.
  for (uint32_t i = 0; i < 20000; ++i) {
    const uint32_t seed = i * 2654435761u;
    const RoundVoicePair p = round_voice_pair(voices, 4, seed);
    ASSERT_NE(p.first_index, p.second_index) << seed;
    ASSERT_NE(p.first_line, p.second_line) << seed;
    ASSERT_EQ(p.first_line / 3, voices[p.first_index]) << seed;
    ASSERT_EQ(p.second_line / 3, voices[p.second_index]) << seed;
  }
}

TEST(VoiceCharacter, FromTheSideAndTheLooks) {
  struct Case {
    uint8_t team, looks;
    int32_t voice;
  };
  // Trolls alternate between characters 0 and 1 with the looks (0 and 2 give 0, 1 and 3 give 1),
  // Hunters give 2 for looks 0 and 1 and 3 from 2 up to 255, and no team or the unknown value 7
  // gives -1.
  const Case cases[] = {{TEAM_TROLLS, 0, 0},  {TEAM_TROLLS, 1, 1},  {TEAM_TROLLS, 2, 0},  {TEAM_TROLLS, 3, 1},
                        {TEAM_HUNTERS, 0, 2}, {TEAM_HUNTERS, 1, 2}, {TEAM_HUNTERS, 2, 3}, {TEAM_HUNTERS, 255, 3},
                        {TEAM_NONE, 3, -1},   {7, 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(voice_character(static_cast<Team>(c.team), c.looks), c.voice) << int(c.team) << " " << int(c.looks);
  }
}

TEST(KillVoiced, OnlyAHuntersStickKillOfATroll) {
  struct Case {
    const char* name;
    uint8_t cause;
    uint32_t killer;
    uint8_t killer_team, victim_team;
    bool voiced;
  };
  // A kill is voiced only when all four conditions hold: stick damage, a real killer, a Hunter
  // killing and a Troll dying; each other case breaks exactly one of them.
  const Case cases[] = {
      {"stick kill", DAMAGE_STICK, 4, TEAM_HUNTERS, TEAM_TROLLS, true},
      {"fall", DAMAGE_FALL, 4, TEAM_HUNTERS, TEAM_TROLLS, false},
      {"Hex", DAMAGE_HEX, 4, TEAM_HUNTERS, TEAM_TROLLS, false},
      {"no killer", DAMAGE_STICK, NO_KILLER, TEAM_HUNTERS, TEAM_TROLLS, false},
      {"a Troll killing", DAMAGE_STICK, 4, TEAM_TROLLS, TEAM_TROLLS, false},
      {"a Hunter killed", DAMAGE_STICK, 4, TEAM_HUNTERS, TEAM_HUNTERS, false},
  };
  for (const Case& c : cases) {
    DeathNotice n;
    n.cause = c.cause;
    n.killer = c.killer;
    n.killer_team = c.killer_team;
    n.victim_team = c.victim_team;
    EXPECT_EQ(kill_voiced(n), c.voiced) << c.name;
  }
}

TEST(Countdown, JoiningLateStartsTheClipsAsFarInAsTheClockRan) {
  CountdownWatch w;
  // The first running frame of round 1: the clock went from 10.7 to 9.8.
  const CountdownCues c = countdown_tick(w, 9.8f, 10.7f, true, 1);
  EXPECT_TRUE(c.restart) << "a new round";
  // On a round the watch has not seen, the clock's earlier value comes as the second argument.
  // Both marks lie between 10.7 and 9.8, so each clip starts as far in as the clock ran past it:
  // 10.5 - 9.8 = 0.7 and 10 - 9.8 = 0.2.
  EXPECT_NEAR(c.past_10_5, 0.7f, 1e-5f);
  EXPECT_NEAR(c.past_10, 0.2f, 1e-5f);
  // The watch stores the clock, the running flag and the round, and the next call compares against
  // them.
  EXPECT_EQ(w.clock, 9.8f);
  EXPECT_TRUE(w.running);
  EXPECT_EQ(w.round, 1u);

  // Only the 10 s mark crossed.
  CountdownWatch v;
  const CountdownCues d = countdown_tick(v, 9.9f, 10.3f, true, 4);
  // The run began at 10.3, already under 10.5, so that clip gets -1 (not started), and only 10 -
  // 9.9 = 0.1 is left for the other.
  EXPECT_EQ(d.past_10_5, -1.0f);
  EXPECT_NEAR(d.past_10, 0.1f, 1e-5f);
}

TEST(Countdown, AWatchedRoundStartsEachClipAtItsMark) {
  CountdownWatch w;
  countdown_tick(w, 12.0f, 12.1f, true, 2);
  // Once the round is watched, the crossing is judged from the stored clock (12.0, then 10.6,
  // neither mark reached), and the second argument, 0 or 99 in these calls, makes no difference to
  // the result.
  CountdownCues c = countdown_tick(w, 10.6f, 0.0f, true, 2);
  EXPECT_FALSE(c.restart);
  EXPECT_EQ(c.past_10_5, -1.0f);
  EXPECT_EQ(c.past_10, -1.0f);
  c = countdown_tick(w, 10.5f, 99.0f, true, 2);  // the mark itself counts as crossed
  EXPECT_EQ(c.past_10_5, 0.0f);
  EXPECT_EQ(c.past_10, -1.0f);
  c = countdown_tick(w, 9.7f, 99.0f, true, 2);
  EXPECT_EQ(c.past_10_5, -1.0f);
  EXPECT_EQ(c.past_10, 0.0f) << "crossed since the last look, however far: the clip starts at 0";
  // Going from 9.7 to 9.6 crosses no mark, so each clip starts only on the call that crosses its
  // mark.
  c = countdown_tick(w, 9.6f, 99.0f, true, 2);
  EXPECT_EQ(c.past_10, -1.0f);
}

TEST(Countdown, AClockAtZeroOrBelowNeverStartsAClip) {
  // Even when a mark lies between the earlier clock and this one, a clock at or below zero starts
  // neither clip, for an unseen round and for a watched one.
  for (float left : {0.0f, -0.5f}) {
    CountdownWatch fresh;
    CountdownCues c = countdown_tick(fresh, left, 11.0f, true, 1);
    EXPECT_EQ(c.past_10_5, -1.0f) << left;
    EXPECT_EQ(c.past_10, -1.0f) << left;
    CountdownWatch watched;
    countdown_tick(watched, 11.0f, 11.0f, true, 1);
    c = countdown_tick(watched, left, 0.0f, true, 1);
    EXPECT_EQ(c.past_10_5, -1.0f) << left;
    EXPECT_EQ(c.past_10, -1.0f) << left;
  }
}

TEST(Countdown, StoppingAndRestarting) {
  CountdownWatch w;
  countdown_tick(w, 11.0f, 11.0f, true, 3);
  CountdownCues c = countdown_tick(w, 10.0f, 11.0f, false, 3);
  EXPECT_TRUE(c.restart) << "the round's clock stopped";
  EXPECT_EQ(c.past_10_5, -1.0f) << "not running: nothing starts";
  EXPECT_EQ(c.past_10, -1.0f);
  c = countdown_tick(w, 10.0f, 10.0f, false, 3);
  EXPECT_FALSE(c.restart) << "stopped already";
  // Running again in the same round: seen as a late join.
  c = countdown_tick(w, 9.9f, 10.6f, true, 3);
  EXPECT_FALSE(c.restart);
  // The offsets are measured from the given 10.6 down to 9.9: 0.6 past 10.5 and 0.1 past 10.
  EXPECT_NEAR(c.past_10_5, 0.6f, 1e-5f);
  EXPECT_NEAR(c.past_10, 0.1f, 1e-5f);

  CountdownWatch h;
  // countdown_halt returns true only for the first false after a true, so a fresh watch that never
  // ran gives false.
  EXPECT_FALSE(countdown_halt(h, false));
  EXPECT_FALSE(countdown_halt(h, true));
  EXPECT_TRUE(countdown_halt(h, false)) << "told it no longer runs";
  EXPECT_FALSE(countdown_halt(h, false)) << "once";
}

}  // namespace
}  // namespace qm::voice_rules_test
