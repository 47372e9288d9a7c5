/*
 * Tests how a local server sets up the weather and the Hex at a round's start. Each test builds a
 * RoundField on a small generated map, sets cvars with f.run, then calls apply_weather, plan_hex
 * or apply_hex directly. It checks the server's fields and the console lines logged between
 * f.mark() and f.since(mark). The weather tests cover the rotation drawn from mp_weather_list, the
 * limits set by the map's worldspawn keys and its night key, and a queued request that overrides
 * all of them. The Hex tests cover bounds taken from solids and spawns, the seed drawn from s.rng,
 * and how the level is chosen from the Trolls' streak, a request and the off switch.
 */
#include "server/server_weather.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_hook_fake.h"
#include "core/weather.h"
#include "round_fixtures.h"
#include "sim/hex.h"

namespace qm::server_weather_test {
namespace {

using test::round_box;
using test::round_entity;
using test::round_map;
using test::RoundField;

// The round map with a wall that stands only in winter.
std::string winter_wall_map(const std::string& worldspawn_keys = "") {
  // Adds one func_wall brush with the weather key "winter" to the base round map. solid_count is
  // one higher only while winter is the applied weather, which the rotation test checks for every
  // step.
  return round_map(worldspawn_keys) +
         round_entity("func_wall", "\"weather\" \"winter\"\n", round_box(Vec3{0, 200, 0}, Vec3{16, 400, 128}));
}

// Counts the solid brushes of the loaded world. The tests compare it with the count taken right
// after start to see whether the winter wall was built.
size_t solid_count(const LocalServer& s) { return s.world.solid.brushes.size(); }

TEST(ServerWeather, RotationWalksTheListAndSwitchesTheWalls) {
  RoundField f(winter_wall_map());
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  // Taken before any apply_weather call, this is the baseline without the winter wall. Every
  // non-winter step must come back to it.
  const size_t summer_brushes = solid_count(s);
  // The presets may have changed the rotation; these are the registered defaults.
  f.run("mp_weather_rotation 1; mp_weather_list \"wind winter\"; mp_weather_summer_night 1");

  // One expected outcome per round. turn_after is the value s.weather_turn must hold after that
  // round, that is, how many entries of the list have been used so far.
  struct Step {
    int32_t round;
    const char* line;
    uint8_t weather;
    uint8_t night;
    int32_t turn_after;
  };
  // With the list "wind winter", rounds 2, 4 and 6 take wind, winter and wind in turn, wrapping
  // after winter. Rounds 1, 3 and 5 are sunny and do not advance weather_turn. Night falls on
  // rounds 3 and 6 in this sequence.
  const Step steps[] = {
      {1, "round 1: sunny, day (the rotation)", WEATHER_SUMMER, 0, 0},
      {2, "round 2: storm, day (the rotation)", WEATHER_WIND, 0, 1},
      {3, "round 3: sunny, night (the rotation)", WEATHER_SUMMER, 1, 1},
      {4, "round 4: snow, day (the rotation)", WEATHER_WINTER, 0, 2},
      {5, "round 5: sunny, day (the rotation)", WEATHER_SUMMER, 0, 2},
      {6, "round 6: storm, night (the rotation)", WEATHER_WIND, 1, 3},
  };
  for (const Step& step : steps) {
    const size_t mark = f.mark();
    apply_weather(s, step.round);
    EXPECT_EQ(f.since(mark), std::vector<std::string>{step.line});
    EXPECT_EQ(s.weather, step.weather) << step.line;
    EXPECT_EQ(s.night, step.night) << step.line;
    EXPECT_EQ(s.weather_turn, step.turn_after) << step.line;
    // world.solid.weathers is a bit mask with one bit per weather. After each step only the
    // current weather's bit is set, for example 1u << WEATHER_WINTER on round 4.
    EXPECT_EQ(s.world.solid.weathers, 1u << step.weather) << step.line;
    EXPECT_EQ(solid_count(s), summer_brushes + (step.weather == WEATHER_WINTER ? 1 : 0)) << step.line;
  }
}

// Three guards (a pinned weather, an installed action hook, rotation switched off) each leave the
// weather alone for a rotation round. A pending request is still applied even with rotation off.
TEST(ServerWeather, RotationOffPinnedOrOnlineChangesNothingButARequestStillApplies) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  f.run("mp_weather_rotation 1; mp_weather_list \"wind winter\"");
  s.weather = WEATHER_WIND;
  s.night = 1;

  // The round number 2 would draw from the list if rotation ran. So any change to weather, night
  // or weather_turn, or any logged line, would show that a guard failed.
  auto untouched = [&](const char* why) {
    const size_t mark = f.mark();
    apply_weather(s, 2);
    EXPECT_TRUE(f.since(mark).empty()) << why;
    EXPECT_EQ(s.weather, WEATHER_WIND) << why;
    EXPECT_EQ(s.night, 1) << why;
    EXPECT_EQ(s.weather_turn, 0) << why;
  };
  s.weather_pinned = 1;
  untouched("pinned");
  s.weather_pinned = 0;
  ActionRecorder actions;
  // Installing the recorder sets s.action_hook, which is what the "online" case depends on. The
  // hook is cleared again at the next step so that only rotation off remains to be tested.
  install_action_recorder(s, actions);
  untouched("online");
  s.action_hook = nullptr;
  f.run("mp_weather_rotation 0");
  untouched("rotation off");

  // The request is consumed: weather_request goes back to 0. weather_turn stays 0 because a
  // request does not use up a list entry.
  s.weather_request = 1;
  s.weather_request_weather = WEATHER_RAIN;
  s.weather_request_night = 1;
  const size_t mark = f.mark();
  apply_weather(s, 2);
  EXPECT_EQ(f.since(mark), std::vector<std::string>{"round 2: rain, night (`weather`)"});
  EXPECT_EQ(s.weather_request, 0);
  EXPECT_EQ(s.weather, WEATHER_RAIN);
  EXPECT_EQ(s.world.solid.weathers, 1u << WEATHER_RAIN);
  EXPECT_EQ(s.weather_turn, 0);
}

TEST(ServerWeather, TheMapsWeathersAndNightLimitTheRotationButNotARequest) {
  // No rain on this map.
  RoundField f(round_map("\"weather\" \"summer wind\"\n"));
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  f.run("mp_weather_rotation 1; mp_weather_list rain; mp_weather_summer_night 1");
  apply_weather(s, 2);  // rain by day: sunny instead
  EXPECT_TRUE(f.logged("round 2: sunny, day (the rotation)"));
  EXPECT_EQ(s.weather, WEATHER_SUMMER);
  apply_weather(s, 4);  // rain by night: still at night
  EXPECT_TRUE(f.logged("round 4: sunny, night (the rotation)"));
  EXPECT_EQ(s.night, 1);
  // Both rain draws still count as turns, so two entries were used even though sunny was shown
  // each time.
  EXPECT_EQ(s.weather_turn, 2);

  s.weather_request = 1;
  s.weather_request_weather = WEATHER_RAIN;
  s.weather_request_night = 0;
  // A request for rain is applied although the map does not allow it; the map's limits apply only
  // to the rotation.
  apply_weather(s, 5);
  EXPECT_EQ(s.weather, WEATHER_RAIN);
  EXPECT_TRUE(f.logged("round 5: rain, day (`weather`)"));

}

TEST(ServerWeather, ANightMapIsAlwaysAtNightUnlessARequestSaysDay) {
  // The worldspawn night key makes the server start at night, and every rotation round keeps it at
  // night. A request with night 0 is the only way shown here to get daylight.
  RoundField f(round_map("\"night\" \"1\"\n"));
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  EXPECT_EQ(s.night, 1);
  f.run("mp_weather_rotation 1; mp_weather_list \"wind winter\"");
  for (int32_t round = 1; round <= 4; ++round) {
    apply_weather(s, round);
    EXPECT_EQ(s.night, 1) << round;
  }
  EXPECT_TRUE(f.logged("round 2: storm, night (the rotation)"));
  s.weather_request = 1;
  s.weather_request_weather = WEATHER_SUMMER;
  s.weather_request_night = 0;
  apply_weather(s, 5);
  EXPECT_EQ(s.night, 0);
}

TEST(ServerHex, BoundsCoverSolidsAndSpawns) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  // The array is min x, min y, max x, max y over the solid brushes. For the default round map this
  // is a floor from -1024 to 1024 by -768 to 768.
  EXPECT_EQ(f.server->hex_bounds, (std::array<float, 4>{-1024.0f, -768.0f, 1024.0f, 768.0f}));

  // A spawn beyond the floor widens them.
  RoundField g(round_map() + round_entity("info_player_start", "\"origin\" \"-1500 900 36\"\n"));
  ASSERT_TRUE(g.started) << g.error;
  EXPECT_EQ(g.server->hex_bounds, (std::array<float, 4>{-1500.0f, -768.0f, 1024.0f, 900.0f}));
}

TEST(ServerHex, PlanDrawsASeedAndTellsTheLastCircle) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  ServerBot& bot = f.add(TEAM_TROLLS);
  // Non-zero clocks on a bot and on the player, so the test can see that plan_hex resets both to
  // zero.
  bot.hex_clock.ticks = 50;
  s.player_hex_clock.ticks = 70;

  // Copies the rng and draws once, as plan_hex does. The expected plan then uses the same seed,
  // and the test also checks that s.rng has advanced by exactly one draw.
  uint32_t rng = s.rng;
  const uint32_t seed = xorshift32_next(rng);
  Hex expected;
  hex_plan(expected, hex_vars(s.hex_cvars), 2, -1024.0f, -768.0f, 1024.0f, 768.0f, seed);

  const size_t mark = f.mark();
  plan_hex(s, 2, "the Trolls' streak");
  EXPECT_EQ(s.rng, rng);
  EXPECT_EQ(s.hex.level, 2);
  EXPECT_EQ(s.hex.circles[3].x, expected.circles[3].x);
  EXPECT_EQ(s.hex.circles[3].y, expected.circles[3].y);
  EXPECT_EQ(bot.hex_clock.ticks, 0u);
  EXPECT_EQ(s.player_hex_clock.ticks, 0u);
  const HexCircle& last = expected.circles[3];
  // For level 2 the message reports three circles and describes circles[3] by its radius and
  // centre, each cast to int.
  const std::string line = "Hex level 2 (the Trolls' streak): the hex spreads to 3 circles, the last " +
                           std::to_string(static_cast<int>(last.radius)) + " u round (" +
                           std::to_string(static_cast<int>(last.x)) + " " + std::to_string(static_cast<int>(last.y)) +
                           ")";
  EXPECT_EQ(f.since(mark), std::vector<std::string>{line});

  // Level 0 clears it without a word or a draw.
  const size_t mark0 = f.mark();
  // Level 0 clears the plan without using the rng: s.rng still equals the copy advanced once, and
  // nothing is logged.
  plan_hex(s, 0, "");
  EXPECT_EQ(s.hex.level, 0);
  EXPECT_EQ(s.rng, rng);
  EXPECT_TRUE(f.since(mark0).empty());
}

TEST(ServerHex, AMapWithFlatBoundsPlaysWithoutAHex) {
  // One start spawn and no solid brush: the bounds are a single point.
  RoundField f(round_entity("worldspawn", "") + round_entity("info_player_start", "\"origin\" \"64 32 36\"\n"));
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  EXPECT_EQ(s.hex_bounds, (std::array<float, 4>{64.0f, 32.0f, 64.0f, 32.0f}));
  const uint32_t rng = s.rng;
  const size_t mark = f.mark();
  plan_hex(s, 3, "`hex`");
  EXPECT_EQ(s.hex.level, 0);
  EXPECT_EQ(s.rng, rng);
  EXPECT_EQ(f.since(mark),
            std::vector<std::string>{
                "QM-HEX-02 hex: the map has no bounds to close in on (no solids, no spawns): an ordinary round"});
}

TEST(ServerHex, ApplyHexChoosesTheLevel) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  f.run("mp_hex 1; mp_hex_streak 2");

  // With mp_hex_streak 2, a streak of 3 gives level 2, per the worked case the test asserts.
  s.troll_streak = 3;  // one past the streak: level 2
  apply_hex(s, false);
  EXPECT_EQ(s.hex.level, 2);
  EXPECT_EQ(f.log_count("Hex level 2 (the Trolls' streak)"), 1u);

  apply_hex(s, true);  // a new match starts without a streak
  EXPECT_EQ(s.hex.level, 0);

  // A request is applied even though hex_off is set and new_match is true, and applying it clears
  // both request fields.
  s.hex_request = 1;
  s.hex_request_level = 3;
  s.hex_off = 1;  // a request wins over the switch
  apply_hex(s, true);
  EXPECT_EQ(s.hex.level, 3);
  EXPECT_EQ(s.hex_request, 0);
  EXPECT_EQ(s.hex_request_level, 0);
  EXPECT_EQ(f.log_count("Hex level 3 (`hex`)"), 1u);

  // hex_off is still 1 from the request case. Without a request, the switch gives level 0 whatever
  // troll_streak holds.
  apply_hex(s, false);  // switched off: no Hex whatever the streak
  EXPECT_EQ(s.hex.level, 0);
}

}  // namespace
}  // namespace qm::server_weather_test
