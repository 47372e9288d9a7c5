/*
 * Checks the ambience mixer through ambience_tick. Each test builds an AmbienceInput for the
 * listener's surroundings, ticks a fresh or preset AmbienceState, and compares both the returned
 * cues and the state left behind. Layer tests use a zero blend, so one tick reaches the targets.
 * Timer tests pass a fixed seed and rebuild each expected draw from shifted bits of it with
 * drawn(). State carries over between calls, so several tests depend on the order of their ticks.
 * The last test covers zone_listed matching a zone against a space-separated list of words.
 */
#include "audio/ambience.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qm::ambience_test {
namespace {

using Levels = std::array<float, AMBIENCE_LAYER_COUNT>;

// Smoothstep 3x² − 2x³, used to build the expected levels for partial distances: smooth(0.5) =
// 0.25 · 2 = 0.5 and smooth(0.25) = 0.0625 · 2.5 = 0.15625.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// Default vars except blend, so a single tick moves every layer straight to its target and the
// returned levels are the target table itself.
AmbienceVars instant() {
  AmbienceVars v;
  v.blend = 0.0f;  // a blend of 0 changes the layers at once
  return v;
}

// Each case changes only the inputs its lambda touches and checks the nine levels of one tick from
// a fresh state. Partial water levels come from smooth(): half way to the pool gives water 0.5 and
// forest 1 − 0.5 · 0.5 = 0.75. A cave or under-water input overrides pool, height and rain, as the
// cave and under-water rows show.
TEST(Ambience, LayerLevelsFollowTheSurroundings) {
  struct Case {
    const char* name;
    AmbienceInput in;
    Levels levels;  // forest, water, cave, wind, rain, leaves, winter, field, crickets
  };
  // Starts from a default AmbienceInput and applies the case's setter, so "open air" is the empty
  // lambda and every other row lists only what differs.
  auto at = [](auto set) {
    AmbienceInput in;
    set(in);
    return in;
  };
  const float mid = smooth(0.5f);
  const Case cases[] = {
      {"open air", at([](AmbienceInput&) {}), {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"beside a pool", at([](AmbienceInput& i) { i.pool_distance = 0; }), {0.5f, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"within pool_near", at([](AmbienceInput& i) { i.pool_distance = 150; }), {0.5f, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"half way to a pool", at([](AmbienceInput& i) { i.pool_distance = 550; }),
       {1 - 0.5f * mid, mid, 0, 0, 0, 0, 0, 0, 0}},
      {"beyond pool_far", at([](AmbienceInput& i) { i.pool_distance = 950; }), {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"beside other water", at([](AmbienceInput& i) { i.water_distance = 0; }),
       {0.85f, 0.2f, 0, 0, 0, 0, 0, 0, 0}},
      {"both waters: the nearer rules", at([](AmbienceInput& i) { i.water_distance = 0, i.pool_distance = 550; }),
       {1 - 0.5f * mid, mid, 0, 0, 0, 0, 0, 0, 0}},
      {"cave", at([](AmbienceInput& i) { i.cave = true, i.pool_distance = 0, i.ear_z = 2000, i.rain = true; }),
       {0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"under water", at([](AmbienceInput& i) { i.underwater = true, i.pool_distance = 0, i.ear_z = 2000; }),
       {0.1f, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"under water in a cave", at([](AmbienceInput& i) { i.underwater = true, i.cave = true; }),
       {0.1f, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"half way up", at([](AmbienceInput& i) { i.ear_z = 710; }), {1, 0, 0, 0.5f, 0, 0, 0, 0, 0}},
      {"high up", at([](AmbienceInput& i) { i.ear_z = 5000; }), {1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"rain in the open", at([](AmbienceInput& i) { i.rain = true; }), {1, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"rain, sheltered", at([](AmbienceInput& i) { i.rain = true, i.sheltered = true; }),
       {1, 0, 0, 0, 0.35f, 0, 0, 0, 0}},
      {"rain, under water", at([](AmbienceInput& i) { i.rain = true, i.underwater = true, i.sheltered = true; }),
       {0.1f, 0, 0, 0, 0.1f, 0.1f, 0, 0, 0}},
      {"sheltered without rain", at([](AmbienceInput& i) { i.sheltered = true; }), {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"snow", at([](AmbienceInput& i) { i.snow = true; }), {1, 0, 0, 0, 0, 0, 1, 1, 0}},
      {"snow night", at([](AmbienceInput& i) { i.snow = true, i.night = true; }), {1, 0, 0, 0, 0, 0, 1, 1, 1}},
      {"snow night under water", at([](AmbienceInput& i) { i.snow = true, i.night = true, i.underwater = true; }),
       {0.1f, 0, 0, 0, 0, 0, 0.1f, 0.1f, 0.1f}},
      {"snow in a cave", at([](AmbienceInput& i) { i.snow = true, i.night = true, i.cave = true; }),
       {0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"a night without snow", at([](AmbienceInput& i) { i.night = true; }), {1, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // A new AmbienceState per case keeps an earlier case's levels from leaking in through blending.
  for (const Case& c : cases) {
    AmbienceState s;
    const AmbienceCues cues = ambience_tick(s, instant(), c.in, 0.016f, 1);
    for (int i = 0; i < AMBIENCE_LAYER_COUNT; ++i) {
      EXPECT_NEAR(cues.levels[i], c.levels[i], 1e-6f) << c.name << ", layer " << i;
      // Exact equality, not a tolerance: the tick must store in the state exactly the levels it
      // returns.
      EXPECT_EQ(s.levels[i], cues.levels[i]) << c.name << ", layer " << i;
    }
  }
}

// Spans narrower than one unit between near and far (or low and high) are handled without dividing
// by the tiny gap. A distance of 500.25 inside the 0.5-wide pool span gives water smooth(0.25),
// and a height 0.5 above a zero-width wind span gives wind exactly 0.5.
TEST(Ambience, NearAndFarCloserThanOneUnitCountAsOne) {
  AmbienceVars v = instant();
  v.pool_near = 500;
  v.pool_far = 500.5f;
  v.wind_low = 100;
  v.wind_high = 100;
  AmbienceInput in;
  in.pool_distance = 500.25f;
  in.ear_z = 100.5f;
  AmbienceState s;
  const AmbienceCues c = ambience_tick(s, v, in, 0.016f, 1);
  EXPECT_FLOAT_EQ(c.levels[AMBIENCE_WATER], smooth(0.25f));
  EXPECT_FLOAT_EQ(c.levels[AMBIENCE_WIND], 0.5f);
}

// Levels start at 0 in a new state, forest included, and move at most dt / blend per tick: 0.5 / 2
// = 0.25. Forest climbs 0.25, 0.5, 0.75, 1. Rain's next step after 0.25 would reach 0.5, but it
// stops at its 0.35 target and stays there.
TEST(Ambience, LayersBlendOverBlendSecondsNeverPastTheTarget) {
  AmbienceVars v;  // blend 2
  AmbienceState s;
  AmbienceInput rain;
  rain.rain = true;
  rain.sheltered = true;  // rain heads for 0.35
  const float expect_forest[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  const float expect_rain[] = {0.25f, 0.35f, 0.35f, 0.35f, 0.35f};
  for (int i = 0; i < 5; ++i) {
    const AmbienceCues c = ambience_tick(s, v, rain, 0.5f, 1);
    EXPECT_FLOAT_EQ(c.levels[AMBIENCE_FOREST], expect_forest[i]) << i;
    EXPECT_FLOAT_EQ(c.levels[AMBIENCE_RAIN], expect_rain[i]) << i;
  }
  AmbienceInput cave;
  cave.cave = true;
  // A 0.3 s tick is a 0.15 step toward the cave targets: forest 1 → 0.85, rain 0.35 → 0.2, and
  // cave 0 → 0.15, all at the same rate.
  const AmbienceCues c = ambience_tick(s, v, cave, 0.3f, 1);
  EXPECT_FLOAT_EQ(c.levels[AMBIENCE_FOREST], 0.85f);
  EXPECT_FLOAT_EQ(c.levels[AMBIENCE_RAIN], 0.2f);
  EXPECT_FLOAT_EQ(c.levels[AMBIENCE_CAVE], 0.15f);
}

// Expected timer draw: bits % 1000 picks one of 1000 steps across lo..hi. For lo 15, hi 30 and
// bits % 1000 = 500, the result is 15 + 500 · 15 / 1000 = 22.5.
float drawn(float lo, float hi, uint32_t bits) { return lo + static_cast<float>(bits % 1000u) * (hi - lo) / 1000.0f; }

// A timer below 0 counts as not yet drawn. On the first tick of its weather, each timer is drawn
// from its own shift of the seed: bird from seed, thunder from seed >> 5, wolf from seed >> 3 and
// winter bird from seed >> 11. The thunder and winter bird turn counters come from seed >> 16 and
// seed >> 14.
TEST(Ambience, TheFirstFrameOfEachWeatherDrawsItsTimersAndCallsNothing) {
  const AmbienceVars v;  // birds 15..30, thunder 12..35, winter calls 20..45
  AmbienceInput in;
  in.high = true;
  in.rain = true;
  in.snow = true;
  AmbienceState s;
  const uint32_t seed = 0xA5C3F00Du;
  const AmbienceCues c = ambience_tick(s, v, in, 0.02f, seed);
  // -1 is the "no call this tick" value for all three call cues, and thunder_gain rests at 1 when
  // no thunder plays.
  EXPECT_EQ(c.bird, -1);
  EXPECT_EQ(c.thunder, -1);
  EXPECT_EQ(c.thunder_gain, 1.0f);
  EXPECT_EQ(c.winter_call, -1);
  EXPECT_FLOAT_EQ(s.bird_timer, drawn(15, 30, seed) - 0.02f) << "the bird timer already runs";
  EXPECT_FLOAT_EQ(s.thunder_timer, drawn(12, 35, seed >> 5)) << "the first thunder waits one full draw";
  EXPECT_EQ(s.thunder_next, static_cast<int32_t>((seed >> 16) % 5u));
  EXPECT_FLOAT_EQ(s.wolf_timer, drawn(20, 45, seed >> 3));
  EXPECT_FLOAT_EQ(s.winter_bird_timer, drawn(20, 45, seed >> 11));
  EXPECT_EQ(s.winter_bird_next, static_cast<int32_t>((seed >> 14) % 3u));

  // Minimum and maximum the wrong way round are taken in order.
  AmbienceVars swapped;
  swapped.thunder_min = 35;
  swapped.thunder_max = 12;
  AmbienceState t;
  ambience_tick(t, swapped, in, 0.02f, seed);
  // The swapped bounds give exactly the 12..35 draw, so the order of the two settings does not
  // change the timer.
  EXPECT_FLOAT_EQ(t.thunder_timer, drawn(12, 35, seed >> 5));
}

// A bird timer of 0.01 expires within a 0.02 tick. Bit 20 of the seed picks the call, and (seed >>
// 4) % 201 − 100 gives the pan in hundredths: 0 maps to −1 and 200 to +1. The timer is redrawn
// from seed >> 10.
TEST(Ambience, BirdsCallWhenTheirTimerRunsOutUpHigh) {
  const AmbienceVars v;
  for (const uint32_t seed : {0x00100010u, 0x12345678u, 0xFFFFFFFFu}) {
    AmbienceState s;
    s.bird_timer = 0.01f;
    AmbienceInput in;
    in.high = true;
    const AmbienceCues c = ambience_tick(s, v, in, 0.02f, seed);
    EXPECT_EQ(c.bird, static_cast<int32_t>((seed >> 20) & 1u)) << seed;
    EXPECT_FLOAT_EQ(c.bird_pan, static_cast<float>(static_cast<int>((seed >> 4) % 201u) - 100) / 100.0f) << seed;
    EXPECT_FLOAT_EQ(s.bird_timer, drawn(15, 30, seed >> 10)) << seed;
  }
  // Low ground, a cave or water silences the bird. The expired timer is still redrawn, and the
  // draw's minimum of 15 puts it well above 10.
  for (const char* where : {"low", "cave", "under water"}) {
    AmbienceState s;
    s.bird_timer = 0.01f;
    AmbienceInput in;
    in.high = std::string(where) != "low";
    in.cave = std::string(where) == "cave";
    in.underwater = std::string(where) == "under water";
    EXPECT_EQ(ambience_tick(s, v, in, 0.02f, 99).bird, -1) << where;
    EXPECT_GT(s.bird_timer, 10.0f) << where << ": drawn again all the same";
  }
}

// The thunder turn runs round its five sounds: turn 4 plays and wraps to 0. The gain is 0.5 plus
// one of 1000 steps of 1/999 taken from seed >> 21, so it spans 0.5 to 1.5 around 1.
TEST(Ambience, ThunderComesInTurnWithAVariedGain) {
  AmbienceVars v;
  v.thunder_variation = 0.8f;  // used as 0.5
  AmbienceInput in;
  in.rain = true;
  AmbienceState s;
  s.thunder_timer = 0.01f;
  s.thunder_next = 4;
  const uint32_t seed = 0x7FFFFFFFu;
  AmbienceCues c = ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(c.thunder, 4);
  EXPECT_EQ(s.thunder_next, 0);
  EXPECT_FLOAT_EQ(s.thunder_timer, drawn(12, 35, seed >> 2));
  EXPECT_FLOAT_EQ(c.thunder_gain, 0.5f + 1.0f * static_cast<float>((seed >> 21) % 1000u) / 999.0f);
  // The timer was just redrawn, so the next tick plays nothing and the gain returns to its resting
  // 1.
  c = ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(c.thunder, -1);
  EXPECT_EQ(c.thunder_gain, 1.0f);

  // The rain ends: the thunder starts over with the next rain.
  in.rain = false;
  // Without rain, the thunder timer and turn go back to -1 (not drawn). The next rain then draws
  // them afresh, as in the first-frame test.
  ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(s.thunder_timer, -1.0f);
  EXPECT_EQ(s.thunder_next, -1);
}

// When the wolf and a winter bird both expire in one tick, only the wolf sounds (call 1). The
// bird's timer is left at 0.01 − 0.02 = −0.01 and fires on the next tick. Turns 2, 0 and 1 then
// give calls 3, 0 and 2, and the turn wraps from 2 to 0.
TEST(Ambience, WinterCallsTheWolfFirstAndTheBirdsInTurn) {
  const AmbienceVars v;
  AmbienceInput in;
  in.snow = true;
  AmbienceState s;
  s.wolf_timer = 0.01f;
  s.winter_bird_timer = 0.01f;
  s.winter_bird_next = 2;
  const uint32_t seed = 0x0BADCAFEu;
  const float pan = static_cast<float>(static_cast<int>((seed >> 9) % 201u) - 100) / 100.0f;
  AmbienceCues c = ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(c.winter_call, 1) << "the wolf";
  EXPECT_FLOAT_EQ(c.winter_call_pan, pan);
  EXPECT_FLOAT_EQ(s.wolf_timer, drawn(20, 45, seed >> 6));
  EXPECT_FLOAT_EQ(s.winter_bird_timer, -0.01f) << "the bird waits a frame";
  c = ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(c.winter_call, 3) << "winter bird 2";
  EXPECT_EQ(s.winter_bird_next, 0);
  EXPECT_FLOAT_EQ(s.winter_bird_timer, drawn(20, 45, seed >> 17));
  s.winter_bird_timer = 0.01f;
  EXPECT_EQ(ambience_tick(s, v, in, 0.02f, seed).winter_call, 0);
  s.winter_bird_timer = 0.01f;
  EXPECT_EQ(ambience_tick(s, v, in, 0.02f, seed).winter_call, 2);

  // At night the birds' clock runs winter_birds_night times as fast.
  in.night = true;
  // With dt 1 at night, the bird timer falls 2 (10 → 8) while the wolf's falls 1 (10 → 9).
  s.winter_bird_timer = 10.0f;
  s.wolf_timer = 10.0f;
  ambience_tick(s, v, in, 1.0f, seed);
  EXPECT_FLOAT_EQ(s.winter_bird_timer, 8.0f);
  EXPECT_FLOAT_EQ(s.wolf_timer, 9.0f);

  // Not heard in a cave, but the timers are drawn again.
  in.cave = true;
  // In a cave the expired wolf timer still draws again (at least 20), but no call is heard.
  s.wolf_timer = 0.01f;
  c = ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(c.winter_call, -1);
  EXPECT_GT(s.wolf_timer, 19.0f);

  // When snow ends, both winter timers and the bird turn reset to -1, so the next snow starts with
  // fresh draws.
  in.snow = false;
  ambience_tick(s, v, in, 0.02f, seed);
  EXPECT_EQ(s.wolf_timer, -1.0f);
  EXPECT_EQ(s.winter_bird_timer, -1.0f);
  EXPECT_EQ(s.winter_bird_next, -1);
}

// A zone matches a listed word when it equals the word or continues it with '/'. "tunnelside" and
// "cliff/cavesides" show that a bare text prefix is not enough, and "cliff" shows a parent does
// not match its listed child. Runs of spaces between words are skipped. An empty zone, an empty
// list and a blank list give false in these cases.
TEST(ZoneListed, WordsNameAZoneAndEverythingBelowIt) {
  const char* caves = "tunnels cliff/caves cenote/caves";  // snd_amb_cave_zones' default
  struct Case {
    const char* zone;
    const char* list;
    bool listed;
  };
  const Case cases[] = {
      {"cliff/caves", caves, true},
      {"cliff/caves/deep", caves, true},
      {"cenote/caves", caves, true},
      {"tunnels", caves, true},
      {"tunnels/east", caves, true},
      {"tunnelside", caves, false},
      {"cliff/cavesides", caves, false},
      {"cliff", caves, false},
      {"cenote", caves, false},
      {"", caves, false},
      {"tunnels", "  cenote    tunnels  ", true},
      {"", "   ", false},
      {"tunnels", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone_listed(c.zone, c.list), c.listed) << "'" << c.zone << "' in '" << c.list << "'";
  }
}

}  // namespace
}  // namespace qm::ambience_test
