/*
 * Exercises the local server's console commands through the RoundField fixture, whose run()
 * executes command text and returns the printed lines, and whose drive() and drive_until() advance
 * the server. The test commands (endround, endmatch, weather, next_round, hex) mostly answer at
 * once and set request fields on LocalServer; a later drive carries those out, so each test checks
 * both the answer and the state after driving. The night command and free-play hex change state at
 * once instead. The helpers match_settings and reach put the local player on the Trolls against
 * one remote Hunter bot in a chosen round phase. The last test installs an action recorder, after
 * which the server-side commands refuse and kill goes to the hook.
 */
#include "server/server_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "action_hook_fake.h"
#include "core/cvar.h"
#include "round_fixtures.h"
#include "server/game_commands.h"
#include "server/server_weather.h"
#include "sim/hex.h"
#include "sim/items.h"
#include "sim/move_state.h"
#include "sim/rounds.h"
#include "sim/score.h"

namespace qm::server_commands_test {
namespace {

using test::RoundField;
using Lines = std::vector<std::string>;

// A short match the tests can reach: 1 s of freeze, then the chase.
void match_settings(RoundField& f) {
  // mp_minplayers 2 lets the joined player plus the one added Hunter start a round, and
  // mp_reward_assist 20 is the +20 money the suicide test expects for an assist.
  f.run("mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 1; mp_freezetime_trolls 0; mp_roundtime 0.5; "
        "mp_round_restart_delay 1; mp_match_end_time 1; mp_winlimit 5; mp_maxrounds 9; mp_autoteambalance 0; "
        "mp_weather_rotation 1; mp_hex 1; mp_hex_streak 2; mp_reward_assist 20; mp_startmoney 100; "
        "mp_maxmoney 16000");
}

// The local player a Troll against one remote Hunter, in the given phase.
void reach(RoundField& f, uint8_t phase) {
  match_settings(f);
  f.join(TEAM_TROLLS);
  f.add(TEAM_HUNTERS, true, "Ada");
  // No drive reaches ROUND_PHASE_OVER on its own, so the helper drives to the chase, asks for a
  // Trolls win and drives once more to end the round.
  f.drive_until(phase == ROUND_PHASE_OVER ? static_cast<uint8_t>(ROUND_PHASE_CHASE) : phase);
  if (phase == ROUND_PHASE_OVER) {
    f.server->end_round_request = ROUND_TROLLS_WIN;
    f.drive();
  }
  // ASSERT_EQ only returns from this helper, so a caller keeps running after a failure here.
  ASSERT_EQ(f.server->rounds.phase, phase);
}

TEST(ServerCommands, EveryBodyIsInPlace) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  f.run("sv_cheats 1");
  for (const char* name : {"endround", "weather", "night", "next_round", "hex", "endmatch", "spec_next",
                           "spec_prev", "kill", "noclip", "pos"}) {
    // Only checks that each name is registered with sv_cheats on: no printed line may contain "not
    // available", whatever else it says.
    for (const std::string& line : f.run(name)) EXPECT_EQ(line.find("not available"), std::string::npos) << line;
  }
}

TEST(ServerCommands, TestCommandsSaySoInHelpAndAnswer) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  match_settings(f);
  const std::vector<std::string> tests = {"endround", "weather", "night", "next_round", "hex", "endmatch"};
  for (const ServerCommandInfo& info : SERVER_COMMANDS) {
    const bool test_command = std::find(tests.begin(), tests.end(), info.name) != tests.end();
    // rfind with position 0 is a prefix test, so exactly the six listed commands must have help
    // text that starts with "TEST:".
    EXPECT_EQ(std::string(info.help).rfind("TEST:", 0) == 0, test_command) << info.name;
  }
  // Every answer that acts ends by saying it was a test.
  for (const char* text : {"weather wind", "night", "next_round", "hex off", "hex 1"}) {
    // Each of these acting commands must end its last printed line with the "(a test command"
    // marker.
    const Lines lines = f.run(text);
    ASSERT_FALSE(lines.empty()) << text;
    EXPECT_NE(lines.back().find("(a test command"), std::string::npos) << lines.back();
  }
}

TEST(EndRound, AsksTheDriverForTheWinnerOnlyInARound) {
  struct Case {
    const char* text;
    uint8_t request;
    const char* line;
  };
  // The team word is matched case-sensitively: "Hunters" is not "hunters", so it falls back to a
  // Trolls win, and any words after the team are ignored.
  const Case cases[] = {
      {"endround", ROUND_TROLLS_WIN, "endround: the round ends now, the Trolls win (a test command)"},
      {"endround Hunters", ROUND_TROLLS_WIN, "endround: the round ends now, the Trolls win (a test command)"},
      {"endround hunters", ROUND_HUNTERS_WIN, "endround: the round ends now, the Hunters win (a test command)"},
      {"endround hunters extra", ROUND_HUNTERS_WIN, "endround: the round ends now, the Hunters win (a test command)"},
  };
  for (const Case& c : cases) {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    // Before reach() the field is in free play, so the command refuses and leaves
    // end_round_request at 0.
    EXPECT_EQ(f.run(c.text),
              Lines{"QM-RND-03 endround: no round running (free play, or a round's or match's end)"});
    EXPECT_EQ(f.server->end_round_request, 0);
    reach(f, ROUND_PHASE_FREEZE);
    EXPECT_EQ(f.run(c.text), Lines{c.line}) << c.text;
    EXPECT_EQ(f.server->end_round_request, c.request) << c.text;
    // One drive carries the request out: the round ends with the requested result as
    // rounds.result.
    f.drive();
    EXPECT_EQ(f.server->rounds.phase, ROUND_PHASE_OVER) << c.text;
    EXPECT_EQ(f.server->rounds.result, c.request) << c.text;
    // The round's end is no round to end.
    f.run(c.text);
    EXPECT_EQ(f.server->end_round_request, 0) << c.text;
  }
}

TEST(EndMatch, AsksTheDriverOnlyInARound) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  const Lines refused{"QM-RND-02 endmatch: no round running (free play, or a round's or match's end)"};
  EXPECT_EQ(f.run("endmatch"), refused);
  reach(f, ROUND_PHASE_CHASE);
  EXPECT_EQ(f.run("endmatch"), Lines{"endmatch: the match ends now (a test command)"});
  EXPECT_EQ(f.server->end_match_request, 1);
  // The driver turns end_match_request into a decided match; after that endmatch refuses as in
  // free play.
  f.drive();
  EXPECT_EQ(f.server->rounds.match_decided, 1);
  EXPECT_EQ(f.run("endmatch"), refused);
}

TEST(Weather, ShowsTheStateAndQueuesAWeatherForTheNextRound) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  f.run("mp_weather_rotation 1");
  const std::string usage = "`weather <summer|wind|winter|snow|rain> [day|night]`";
  // With mp_weather_rotation 1 the answer says next_round steps the weather; with 0 it says "no
  // rotation".
  EXPECT_EQ(f.run("weather"), Lines{"weather: summer day (the rotation is on: `next_round` steps it). " + usage +
                                    " switches it and starts the next round"});
  f.run("mp_weather_rotation 0");
  s.weather = WEATHER_WINTER;
  s.night = 1;
  EXPECT_EQ(f.run("weather"),
            Lines{"weather: winter night (no rotation). " + usage + " switches it and starts the next round"});
  EXPECT_EQ(s.weather_request, 0);

  struct Case {
    const char* text;
    bool ok;
    uint8_t weather;
    uint8_t night;
    const char* line;
  };
  // A missing time word means day, and "snow" is taken as winter. Unknown words and capitalised
  // words are refused with the usage line and set no request.
  const Case cases[] = {
      {"weather rain night", true, WEATHER_RAIN, 1, "weather: rain night, the next round starts now (a test command)"},
      {"weather snow", true, WEATHER_WINTER, 0, "weather: winter day, the next round starts now (a test command)"},
      {"weather wind day", true, WEATHER_WIND, 0, "weather: wind day, the next round starts now (a test command)"},
      {"weather rain dusk", false, 0, 0, nullptr},
      {"weather fog", false, 0, 0, nullptr},
      {"weather Rain", false, 0, 0, nullptr},
      {"weather rain Night", false, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Both flags are cleared before each case, so a refused case cannot pass on a request left by
    // the case before it.
    s.weather_request = 0;
    s.next_round_request = 0;
    const Lines lines = f.run(c.text);
    if (!c.ok) {
      EXPECT_EQ(lines, Lines{"QM-WX-01 weather: use " + usage}) << c.text;
      EXPECT_EQ(s.weather_request, 0) << c.text;
      EXPECT_EQ(s.next_round_request, 0) << c.text;
      continue;
    }
    EXPECT_EQ(lines, Lines{c.line}) << c.text;
    EXPECT_EQ(s.weather_request, 1) << c.text;
    EXPECT_EQ(s.weather_request_weather, c.weather) << c.text;
    EXPECT_EQ(s.weather_request_night, c.night) << c.text;
    EXPECT_EQ(s.next_round_request, 1) << c.text;
  }

  // The driver carries the last request out in free play at once.
  f.run("weather rain night");
  const size_t mark = f.mark();
  f.drive();
  EXPECT_EQ(s.weather, WEATHER_RAIN);
  EXPECT_EQ(s.night, 1);
  EXPECT_EQ(f.since(mark), Lines{"round 1: rain, night (`weather`)"});
}

TEST(Night, TogglesOrSetsAndKeepsTheWeather) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  s.weather = WEATHER_WIND;
  // Night only flips or sets s.night. The weather stays WEATHER_WIND, which the answer names as
  // "storm", and no next round is requested.
  EXPECT_EQ(f.run("night"), Lines{"night: night now, in storm (a test command; the next round follows the rotation)"});
  EXPECT_EQ(s.night, 1);
  EXPECT_EQ(f.run("night"), Lines{"night: day now, in storm (a test command; the next round follows the rotation)"});
  EXPECT_EQ(s.night, 0);
  f.run("night 1");
  f.run("night 1");
  EXPECT_EQ(s.night, 1);
  f.run("night 0");
  EXPECT_EQ(s.night, 0);
  // Only a bare "night", "1" or "0" are taken; "2", "10", "on" and an empty quoted argument are
  // refused, and night stays 0.
  for (const char* bad : {"night 2", "night 10", "night on", "night \"\""}) {
    EXPECT_EQ(f.run(bad), Lines{"QM-WX-02 night: use `night` (toggle), `night 1` or `night 0`"}) << bad;
    EXPECT_EQ(s.night, 0) << bad;
  }
  EXPECT_EQ(s.weather, WEATHER_WIND);
  EXPECT_EQ(s.next_round_request, 0);
}

TEST(NextRound, AsksForTheNextRoundAndSaysWhetherTheWeatherTurns) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  f.run("mp_weather_rotation 1");
  // The answer adds a note when mp_weather_rotation 0 keeps the weather through the next round.
  EXPECT_EQ(f.run("next_round"), Lines{"next_round: the next round starts now (a test command)"});
  EXPECT_EQ(f.server->next_round_request, 1);
  f.run("mp_weather_rotation 0");
  EXPECT_EQ(f.run("next_round"),
            Lines{"next_round: the next round starts now (mp_weather_rotation 0: the weather stays) (a test command)"});
}

TEST(Hex, StartsAtOnceInFreePlayAndWaitsForTheNextRoundInAMatch) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  // A tick of 500 shows that the hex start tick is taken from the current tick, and a clock of 7
  // shows that the player's hex clock is reset to 0.
  s.tick = 500;
  s.player_hex_clock.ticks = 7;
  // In free play the hex starts at once: it is armed, started at the current tick, and requests no
  // next round. The first of the two lines describes the level.
  Lines lines = f.run("hex 2");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Hex level 2 (`hex`): the hex spreads to 3 circles", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "hex: level 2 now, in free play (a test command)");
  EXPECT_EQ(s.hex.level, 2);
  EXPECT_EQ(s.hex.armed, 1);
  EXPECT_EQ(s.hex.start_tick, 500u);
  EXPECT_EQ(s.player_hex_clock.ticks, 0u);
  EXPECT_EQ(s.next_round_request, 0);

  // "off" and "0" both clear the level and reset the player's hex clock, even right after a
  // level-3 hex.
  for (const char* off : {"hex off", "hex 0"}) {
    f.run("hex 3");
    s.player_hex_clock.ticks = 9;
    EXPECT_EQ(f.run(off), Lines{"hex: off, the hex is gone (a test command)"}) << off;
    EXPECT_EQ(s.hex.level, 0) << off;
    EXPECT_EQ(s.player_hex_clock.ticks, 0u) << off;
  }
  // Only levels 1 to 3 and a lowercase "off" are taken; a refusal leaves the level at 0.
  for (const char* bad : {"hex 4", "hex two", "hex 12", "hex Off"}) {
    EXPECT_EQ(f.run(bad), Lines{"QM-HEX-01 hex: use `hex [1|2|3]` or `hex off`"}) << bad;
    EXPECT_EQ(s.hex.level, 0) << bad;
  }

  reach(f, ROUND_PHASE_CHASE);
  // During a match the hex is not started. It is queued with hex_request and hex_request_level,
  // and the next round is requested.
  EXPECT_EQ(f.run("hex 2"), Lines{"hex: level 2, the next round starts now (a test command)"});
  EXPECT_EQ(s.hex_request, 1);
  EXPECT_EQ(s.hex_request_level, 2);
  EXPECT_EQ(s.next_round_request, 1);
  // By the next round's freeze the queued level is in place but not armed, and hex_request has
  // been consumed.
  f.drive_until(ROUND_PHASE_FREEZE, 10);
  ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
  EXPECT_EQ(s.hex.level, 2);
  EXPECT_EQ(s.hex.armed, 0);
  EXPECT_EQ(s.hex_request, 0);

  // Off works in any phase.
  f.run("hex off");
  EXPECT_EQ(s.hex.level, 0);
}

TEST(Hex, AMapWithoutBoundsDoesNotClaimAHex) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  // All-zero bounds leave nothing to close in on, so the command refuses with QM-HEX-02 and the
  // level stays 0.
  f.server->hex_bounds = {0, 0, 0, 0};
  const Lines lines = f.run("hex 1");
  EXPECT_EQ(lines, Lines{"QM-HEX-02 hex: the map has no bounds to close in on (no solids, no spawns): an ordinary "
                         "round"});
  EXPECT_EQ(f.server->hex.level, 0);
}

TEST(Hex, AloneTellsEveryStageOfTheHex) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  f.run("mp_hex 1; mp_hex_streak 2");
  // A streak of 1 against mp_hex_streak 2 appears in the tail shared by every status line below.
  s.troll_streak = 1;
  const std::string tail = "; the Trolls' wins in a row: 1 of mp_hex_streak 2. `hex [1|2|3]` starts a Hex round "
                           "now, `hex off` clears it";
  EXPECT_EQ(f.run("hex"), Lines{"hex: none this round" + tail});

  // plan_hex gives a level that waits for the chase, and hex_start then starts its timeline at the
  // current tick; each step changes the status text.
  plan_hex(s, 1, "a test");
  EXPECT_EQ(f.run("hex"), Lines{"hex: level 1, waiting for the chase" + tail});

  hex_start(s.hex, s.tick);
  EXPECT_EQ(f.run("hex"), Lines{"hex: level 1, the first circle still to come" + tail});

  // Walk the timeline to the first closing and to the first hold after it.
  const HexVars vars = hex_vars(s.hex_cvars);
  const uint32_t start = s.tick;
  bool shrink_seen = false;
  bool hold_seen = false;
  // Steps 50 ticks at a time, for at most 40000 ticks, until both stages are seen. Each step sets
  // s.tick to t and builds the expected text from hex_at with the same vars, with the radius
  // truncated to whole units.
  for (uint32_t t = start; t < start + 40000 && !(shrink_seen && hold_seen); t += 50) {
    const HexNow now = hex_at(s.hex, vars, static_cast<float>(t));
    const std::string stage = std::to_string(now.stage);
    const std::string radius = std::to_string(static_cast<long long>(now.current.radius));
    s.tick = t;
    if (now.shrinking != 0 && !shrink_seen) {
      shrink_seen = true;
      EXPECT_EQ(f.run("hex"), Lines{"hex: level 1, closing in to circle " + stage + " (" + radius + " u now)" + tail});
    } else if (now.active != 0 && now.shrinking == 0 && !hold_seen) {
      hold_seen = true;
      EXPECT_EQ(f.run("hex"), Lines{"hex: level 1, holding circle " + stage + " (" + radius + " u)" + tail});
    }
  }
  EXPECT_TRUE(shrink_seen && hold_seen);

  // With mp_hex 0 the tail says that streaks bring no hex.
  f.run("mp_hex 0");
  const Lines off = f.run("hex");
  ASSERT_EQ(off.size(), 1u);
  EXPECT_NE(off[0].find("of mp_hex_streak 2 (mp_hex 0: streaks bring none). `hex"), std::string::npos) << off[0];
}

TEST(Spectate, TheCommandsAskForTheNextOrPreviousTeammate) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  // The spectate commands print nothing and set spectate_request to +1 for next and -1 for
  // previous.
  EXPECT_TRUE(f.run("spec_next").empty());
  EXPECT_EQ(f.server->spectate_request, 1);
  EXPECT_TRUE(f.run("spec_prev").empty());
  EXPECT_EQ(f.server->spectate_request, -1);
}

TEST(Kill, InFreePlayGoesBackToTheSpawnQuietly) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  f.join(TEAM_TROLLS);
  LocalServer& s = *f.server;
  // In free play kill returns the player to the spawn and marks them spawned, with no death and no
  // death count.
  const Vec3 spawn = s.player_move.origin;
  s.player_move.origin = Vec3{100, 200, 36};
  s.player_spawned = 0;
  EXPECT_TRUE(f.run("kill").empty());
  EXPECT_EQ(s.player_move.origin.x, spawn.x);
  EXPECT_EQ(s.player_move.origin.y, spawn.y);
  EXPECT_EQ(s.player_spawned, 1);
  EXPECT_EQ(s.player_vitals.dead, 0);
  EXPECT_EQ(s.player_stats.deaths, 0);
}

TEST(Kill, InARoundIsASuicideThatCreditsTheHitters) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_CHASE);
  LocalServer& s = *f.server;
  ServerBot& ada = s.bots[0];
  const int32_t ada_money = ada.inventory.money;
  // Ada is registered as a hitter so that the suicide credits her with an assist: one assist, no
  // kill, and +20 money from mp_reward_assist 20.
  hitters_add(s.player_hitters, ada.id);
  s.player_move.velocity = Vec3{50, 0, 0};
  const uint32_t notices = s.death_notices.count;

  EXPECT_EQ(f.run("kill"), Lines{s.player_name + " killed themselves"});
  EXPECT_EQ(s.player_vitals.dead, 1);
  EXPECT_EQ(s.player_vitals.cause, DAMAGE_RULE);
  EXPECT_EQ(s.player_move.velocity.x, 0.0f);
  EXPECT_EQ(s.player_stats.deaths, 1);
  EXPECT_EQ(s.player_hitters.count, 0);
  EXPECT_EQ(ada.stats.assists, 1);
  EXPECT_EQ(ada.stats.kills, 0);
  EXPECT_EQ(ada.inventory.money, ada_money + 20);
  ASSERT_EQ(s.death_notices.count, notices + 1);
  // The notices form a ring of DEATH_NOTICE_RING entries indexed by count modulo its size, so the
  // newest is at (count - 1) % DEATH_NOTICE_RING.
  const DeathNotice& n = s.death_notices.entries[(s.death_notices.count - 1) % DEATH_NOTICE_RING];
  EXPECT_EQ(n.cause, DAMAGE_RULE);
  EXPECT_EQ(n.killer, NO_KILLER);
  EXPECT_EQ(n.victim, LOCAL_PLAYER_ID);
  EXPECT_EQ(n.victim_team, TEAM_TROLLS);

  // The dead die no more.
  EXPECT_TRUE(f.run("kill").empty());
  EXPECT_EQ(s.player_stats.deaths, 1);
}

TEST(Kill, TheRoundsEndRefusesAndTheSidelessDoNothing) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_OVER);
  LocalServer& s = *f.server;
  // After the round's end kill refuses with a line, and the player stays alive.
  EXPECT_EQ(f.run("kill"), Lines{"nobody can die now: the round is over"});
  EXPECT_EQ(s.player_vitals.dead, 0);

  RoundField g;
  ASSERT_TRUE(g.started) << g.error;
  reach(g, ROUND_PHASE_CHASE);
  // A player with no team gets no answer and no death from kill.
  g.server->player_team = TEAM_NONE;
  EXPECT_TRUE(g.run("kill").empty());
  EXPECT_EQ(g.server->player_vitals.dead, 0);
}

TEST(Noclip, NeedsCheatsAndTogglesFlying) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  // noclip refuses without sv_cheats 1. When switched on it clears the vertical velocity;
  // switching it off again returns to walking.
  f.run("sv_cheats 0");
  EXPECT_EQ(f.run("noclip"), Lines{"noclip is cheat protected (needs sv_cheats 1)"});
  EXPECT_EQ(s.player_move.move_type, MOVE_TYPE_WALK);
  f.run("sv_cheats 1");
  s.player_move.velocity = Vec3{10, 20, 30};
  EXPECT_EQ(f.run("noclip"), Lines{"noclip ON"});
  EXPECT_EQ(s.player_move.move_type, MOVE_TYPE_NOCLIP);
  EXPECT_EQ(s.player_move.velocity.z, 0.0f);
  EXPECT_EQ(f.run("noclip"), Lines{"noclip OFF"});
  EXPECT_EQ(s.player_move.move_type, MOVE_TYPE_WALK);
}

TEST(Online, TheServersCommandsRefuseAndThePlayersGoToTheHook) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_CHASE);
  LocalServer& s = *f.server;
  f.run("sv_cheats 1; mp_weather_rotation 1");
  ActionRecorder actions;
  // With the recorder installed the server answers as online, so server-side commands refuse with
  // QM-NET-13.
  install_action_recorder(s, actions);

  for (const char* name : {"endround", "next_round", "endmatch", "night", "noclip", "bot_add_seeker",
                           "bot_add_runner", "restartgame", "bot_kick"}) {
    EXPECT_EQ(f.run(name), Lines{std::string("QM-NET-13 ") + name + ": the server's command, not a player's (online)"})
        << name;
  }
  EXPECT_EQ(f.run("weather rain"),
            Lines{"QM-NET-13 weather: the server's command, not a player's (online)"});
  EXPECT_EQ(f.run("hex 2"), Lines{"QM-NET-13 hex: the server's command, not a player's (online)"});
  EXPECT_EQ(f.run("hex off"), Lines{"QM-NET-13 hex: the server's command, not a player's (online)"});
  // Looking is still allowed; the rotation is the game server's.
  const Lines weather = f.run("weather");
  ASSERT_EQ(weather.size(), 1u);
  EXPECT_NE(weather[0].find(" (no rotation). "), std::string::npos) << weather[0];
  ASSERT_EQ(f.run("hex").size(), 1u);
  EXPECT_TRUE(f.run("spec_next").empty());
  EXPECT_EQ(s.spectate_request, 1);

  EXPECT_TRUE(f.run("kill").empty());
  // kill is handed to the hook as one ONLINE_ACTION_KILL with argument 0, and the local player
  // does not die.
  EXPECT_EQ(actions.calls, (std::vector<RecordedAction>{{ONLINE_ACTION_KILL, 0}}));
  EXPECT_EQ(s.player_vitals.dead, 0);
  EXPECT_EQ(s.end_round_request, 0);
  EXPECT_EQ(s.end_match_request, 0);
  EXPECT_EQ(s.next_round_request, 0);
  EXPECT_EQ(s.weather_request, 0);
  EXPECT_EQ(s.hex_request, 0);
  EXPECT_EQ(s.night, 0);
  EXPECT_EQ(s.player_move.move_type, MOVE_TYPE_WALK);
  // Still one bot: bot_add_seeker, bot_add_runner and bot_kick were refused.
  EXPECT_EQ(s.bots.size(), 1u);
}

}  // namespace
}  // namespace qm::server_commands_test
