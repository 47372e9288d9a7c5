/*
 * Checks hex_sounds_tick. Each call advances one HexSoundState from a HexSoundInput and a tick
 * length in seconds, and returns the HexSoundCues for that tick. The cues cover an ambience level
 * that rises outside the safe circle and falls otherwise, a single opening call, a sting and a
 * spoken line for each spreading stage, an edge sound placed at the circle's nearest point, and
 * random one-off details. Each test builds inputs with live_hex and calls the tick repeatedly on
 * one state, so fade levels, timers, pending lines and the remembered plan carry from call to
 * call. The last argument is a seed, and the detail test pins the draws one seed gives.
 */
#include "audio/hex_sounds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::hex_sounds_test {
namespace {

// Smoothstep on 0..1, against which the smoothed cue level and edge gain are compared: it keeps 0,
// 0.5 and 1 fixed, and for example smooth(0.2) = 0.04 * 2.6 = 0.104.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// The safe circle of these tests: radius 500 around (100, -50).
HexSoundInput live_hex(uint32_t plan, Vec3 listener, bool quiet = true) {
  // An armed Hex in a running game under the given plan number; plan 0 stands for a Hex that has
  // ended.
  HexSoundInput in;
  in.plan = plan;
  in.hex.active = 1;
  in.hex.current = HexCircle{100.0f, -50.0f, 500.0f};
  in.in_game = true;
  in.listener = listener;
  in.voices_quiet = quiet;
  return in;
}

// OUTSIDE lies 1000 units east of the centre, 500 past the edge; INSIDE lies 50 units from the
// centre, both on the centre's y.
const Vec3 OUTSIDE{1100.0f, -50.0f, 40.0f};
const Vec3 INSIDE{150.0f, -50.0f, 40.0f};

TEST(HexSounds, CursedAmbienceRisesOutsideAndFallsInside) {
  const HexSoundVars vars;  // amb_fade 0.5: a rate of 2 a second
  HexSoundState s;
  HexSoundInput in = live_hex(5, OUTSIDE);
  // One 0.1 s tick at a rate of 2 per second lifts the raw level from 0 to 0.2.
  HexSoundCues c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_FLOAT_EQ(s.level, 0.2f);
  EXPECT_FLOAT_EQ(c.level, smooth(0.2f)) << "the cue is smoothed";
  // Ten more ticks would reach 2.2, but the level stops at 1.
  for (int i = 0; i < 10; ++i) c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_EQ(s.level, 1.0f) << "clamped";
  EXPECT_EQ(c.level, 1.0f);

  struct Case {
    const char* name;
    HexSoundInput in;
  };
  // Each case below starts from a level of 0.5 and expects one 0.1 s tick to take it down by 0.2.
  HexSoundInput inside = live_hex(5, INSIDE);
  HexSoundInput away = live_hex(5, OUTSIDE);
  away.in_game = false;
  HexSoundInput inert = live_hex(5, OUTSIDE);
  inert.hex.active = 0;
  HexSoundInput ended = live_hex(0, OUTSIDE);
  const Case falls[] = {{"inside", inside}, {"not in the game", away}, {"not active yet", inert}, {"no Hex", ended}};
  for (const Case& f : falls) {
    HexSoundState t;
    // Matching the state's plan to the input keeps the tick from handling this as a plan change.
    t.plan = f.in.plan;
    t.level = 0.5f;
    c = hex_sounds_tick(t, vars, f.in, 0.1f, 1);
    EXPECT_FLOAT_EQ(t.level, 0.3f) << f.name;
    EXPECT_FLOAT_EQ(c.level, smooth(0.3f)) << f.name;
  }
  // A fade time of 0 counts as 1 ms: at once.
  HexSoundVars sharp;
  // The 1 ms floor turns a 0.01 s tick into a rise of 10, which clamps to 1.
  sharp.amb_fade = 0.0f;
  HexSoundState u;
  hex_sounds_tick(u, sharp, in, 0.01f, 1);
  EXPECT_EQ(u.level, 1.0f);
}

TEST(HexSounds, TheOpeningCallWaitsForItsDelayAndForQuiet) {
  const HexSoundVars vars;  // upon_delay 1.5
  HexSoundState s;
  // Voices start busy; the first tick records plan 9 and marks the opening call as pending.
  HexSoundInput in = live_hex(9, INSIDE, false);
  HexSoundCues c = hex_sounds_tick(s, vars, in, 0.5f, 1);
  EXPECT_EQ(s.plan, 9u);
  EXPECT_TRUE(s.upon_pending);
  EXPECT_EQ(c.line, -1);
  in.voices_quiet = true;
  c = hex_sounds_tick(s, vars, in, 0.5f, 1);
  c = hex_sounds_tick(s, vars, in, 0.49f, 1);
  EXPECT_EQ(c.line, -1) << "1.49 s is not yet the delay";
  in.voices_quiet = false;
  // This tick brings the elapsed time to 2.49 s, past the 1.5 s delay, yet the call still waits.
  c = hex_sounds_tick(s, vars, in, 1.0f, 1);
  EXPECT_EQ(c.line, -1) << "someone is speaking";
  EXPECT_FALSE(c.round_sting);
  in.voices_quiet = true;
  c = hex_sounds_tick(s, vars, in, 0.01f, 1);
  EXPECT_TRUE(c.round_sting);
  EXPECT_EQ(c.line, 0);
  c = hex_sounds_tick(s, vars, in, 0.01f, 1);
  EXPECT_EQ(c.line, -1) << "once";
  EXPECT_FALSE(c.round_sting);

  // A round that ends before the call drops it.
  HexSoundState t;
  HexSoundInput over = live_hex(10, INSIDE);
  hex_sounds_tick(t, vars, over, 0.1f, 1);
  over.round_over = true;
  // Five seconds is well past the delay, but round_over clears the pending call instead of playing
  // it.
  c = hex_sounds_tick(t, vars, over, 5.0f, 1);
  EXPECT_EQ(c.line, -1);
  EXPECT_FALSE(t.upon_pending);
}

TEST(HexSounds, EachSpreadStingsAndSpeaksWhenVoicesAreQuiet) {
  const HexSoundVars vars;
  HexSoundState s;
  HexSoundInput in = live_hex(3, INSIDE, false);
  hex_sounds_tick(s, vars, in, 0.1f, 1);
  in.hex.stage = 1;
  // A stage number alone makes no cue; the sting comes on the tick that stage is also shrinking.
  HexSoundCues c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_FALSE(c.spread_sting) << "a new stage counts once it spreads";
  in.hex.shrinking = 1;
  c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_TRUE(c.spread_sting);
  EXPECT_EQ(c.line, -1) << "waits for quiet";
  // line_pending holds the number of the stage whose line is waiting.
  EXPECT_EQ(s.line_pending, 1);
  EXPECT_FALSE(s.upon_pending) << "the spread takes the opening call's place";
  c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_FALSE(c.spread_sting) << "one sting per stage";
  in.voices_quiet = true;
  // The waiting line plays on the first quiet tick, without the round sting of the dropped opening
  // call.
  c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_EQ(c.line, 1);
  EXPECT_FALSE(c.round_sting);

  // With shrinking still set, a higher stage counts as a new spread on its first tick.
  in.hex.stage = 2;
  c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_TRUE(c.spread_sting);
  EXPECT_EQ(c.line, 2) << "quiet already: the line comes with its sting";
  in.hex.stage = 3;
  // After the round ends, the stage is still recorded even though no cue is made.
  in.round_over = true;
  c = hex_sounds_tick(s, vars, in, 0.1f, 1);
  EXPECT_FALSE(c.spread_sting) << "nothing after the round";
  EXPECT_EQ(c.line, -1);
  EXPECT_EQ(s.stage, 3);
}

TEST(HexSounds, ASpreadLineWaitsAtMostLineWait) {
  const HexSoundVars vars;  // line_wait 3
  // After the spread, 25 ticks of talk plus the quiet tick come to 2.6 s, within line_wait; 35
  // ticks make 3.6 s and the line is dropped.
  for (const int ticks : {25, 35}) {
    HexSoundState s;
    HexSoundInput in = live_hex(3, INSIDE, false);
    hex_sounds_tick(s, vars, in, 0.1f, 1);
    in.hex.stage = 1;
    in.hex.shrinking = 1;
    for (int i = 0; i < ticks; ++i) hex_sounds_tick(s, vars, in, 0.1f, 1);
    in.voices_quiet = true;
    const HexSoundCues c = hex_sounds_tick(s, vars, in, 0.1f, 1);
    EXPECT_EQ(c.line, ticks == 25 ? 1 : -1) << ticks << " ticks of talk";
    EXPECT_FALSE(c.round_sting) << "the dropped line does not bring the opening call back";
  }
}

TEST(HexSounds, ANewPlanResetsAndDropsAPendingLine) {
  const HexSoundVars vars;
  HexSoundState s;
  // Plan 3 is left with a line pending because voices are busy.
  HexSoundInput in = live_hex(3, OUTSIDE, false);
  hex_sounds_tick(s, vars, in, 0.1f, 1);
  in.hex.stage = 1;
  in.hex.shrinking = 1;
  hex_sounds_tick(s, vars, in, 0.1f, 1);
  ASSERT_EQ(s.line_pending, 1);
  const float level = s.level;

  HexSoundInput next = live_hex(4, OUTSIDE, true);
  next.hex.stage = 1;
  next.hex.shrinking = 1;
  HexSoundCues c = hex_sounds_tick(s, vars, next, 0.1f, 1);
  EXPECT_EQ(c.line, -1) << "the old plan's line is gone";
  EXPECT_FALSE(c.spread_sting) << "the new plan starts at the Hex's current stage";
  EXPECT_EQ(s.stage, 1);
  EXPECT_TRUE(s.upon_pending);
  EXPECT_GT(s.level, level) << "the ambience level carries over";
  // The first tick of plan 4 plus these 13 make 1.4 s; the next tick reaches the 1.5 s delay.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(hex_sounds_tick(s, vars, next, 0.1f, 1).line, -1) << i;
  c = hex_sounds_tick(s, vars, next, 0.1f, 1);
  EXPECT_EQ(c.line, 0) << "a fresh opening delay";

  // The Hex ending is a new plan too: nothing pending, nothing placed.
  c = hex_sounds_tick(s, vars, live_hex(0, OUTSIDE), 0.1f, 1);
  EXPECT_FALSE(s.upon_pending);
  EXPECT_EQ(c.edge_gain, 0.0f);
}

TEST(HexSounds, TheEdgeSoundsFromItsNearestPoint) {
  const HexSoundVars vars;  // line_near 150, line_far 500
  struct Case {
    const char* name;
    Vec3 listener;
    float gain;
    Vec3 edge;
  };
  // The listener in the "between" case is 800 from the centre, so 300 past the edge; mapped over
  // line_near 150 to line_far 500, that gives (300 - 150) / 350, about 0.43.
  const float t = (300.0f - 150.0f) / 350.0f;
  const Case cases[] = {
      {"right at the edge", Vec3{600, -50, 7}, 1.0f, Vec3{600, -50, 7}},
      {"within line_near outside", Vec3{700, -50, 7}, 1.0f, Vec3{600, -50, 7}},
      {"within line_near inside", Vec3{100, 320, 7}, 1.0f, Vec3{100, 450, 7}},
      {"between", Vec3{100, -850, 7}, 1.0f - smooth(t), Vec3{100, -550, 7}},
      {"beyond line_far", Vec3{1200, -50, 7}, 0.0f, Vec3{600, -50, 7}},
      {"at the centre", Vec3{100, -50, 9}, 0.0f, Vec3{600, -50, 9}},
      {"off the axes", Vec3{400, 350, 0}, 1.0f, Vec3{400, 350, 0}},
  };
  // The edge point keeps the listener's height. At the centre no direction exists, and the
  // expected point lies along +x.
  for (const Case& c : cases) {
    HexSoundState s;
    const HexSoundCues cue = hex_sounds_tick(s, vars, live_hex(2, c.listener), 0.01f, 1);
    EXPECT_NEAR(cue.edge_gain, c.gain, 1e-5f) << c.name;
    EXPECT_NEAR(cue.edge.x, c.edge.x, 1e-3f) << c.name;
    EXPECT_NEAR(cue.edge.y, c.edge.y, 1e-3f) << c.name;
    EXPECT_EQ(cue.edge.z, c.edge.z) << c.name;
  }
  HexSoundState s;
  HexSoundInput away = live_hex(2, OUTSIDE);
  away.in_game = false;
  EXPECT_EQ(hex_sounds_tick(s, vars, away, 0.01f, 1).edge_gain, 0.0f) << "not in the game";
}

TEST(HexSounds, OneOffDetailsOnlyWhileMostlyOutside) {
  const HexSoundVars vars;  // detail_min 5, detail_max 14
  HexSoundState s;
  // Inside for a long while: never a detail, and the timer stays at its least.
  for (int i = 0; i < 50; ++i) {
    // While inside, the detail timer is held at detail_min rather than counting down.
    const HexSoundCues c = hex_sounds_tick(s, vars, live_hex(6, INSIDE), 1.0f, 77);
    ASSERT_EQ(c.detail, -1) << i;
  }
  EXPECT_EQ(s.detail_timer, vars.detail_min);
  // Outside: the level passes 0.5 in the first second, then detail_min on.
  const uint32_t seed = 0x12345678u;
  int first = -1;
  HexSoundCues got;
  for (int i = 0; i < 20 && first < 0; ++i) {
    got = hex_sounds_tick(s, vars, live_hex(6, OUTSIDE), 0.25f, seed);
    if (got.detail >= 0) first = i;
  }
  // The smoothed level is 0.5 after the first tick, which counts down too: 20 ticks make 5 s.
  EXPECT_EQ(first, 19);
  // The draws this seed gives, pinned: a change to the hash moves them.
  EXPECT_EQ(got.detail, 1);
  EXPECT_FLOAT_EQ(got.detail_pan, -0.774817586f);
  EXPECT_FLOAT_EQ(s.detail_timer, 5.30057478f);

  // A maximum below the minimum draws the minimum.
  HexSoundVars tight;
  tight.detail_max = 1.0f;
  HexSoundState t;
  t.plan = 6;
  t.level = 1.0f;
  // With the level already full, a timer of 0.1 runs out within the 0.5 s tick, so a detail fires
  // and the timer is redrawn.
  t.detail_timer = 0.1f;
  got = hex_sounds_tick(t, tight, live_hex(6, OUTSIDE), 0.5f, seed);
  EXPECT_GE(got.detail, 0);
  EXPECT_EQ(t.detail_timer, 5.0f);
}

}  // namespace
}  // namespace qm::hex_sounds_test
