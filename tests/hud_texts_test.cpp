// The HUD's round and life texts, chat lines and kill feed, and notices,
// checked on the background draw list of a real Dear ImGui frame: each
// expected text or shape is drawn into the foreground list with the same
// calls and looked for among the HUD's vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/config_files.h"
#include "hud_draw/rank_ladder.h"
#include "net/demo.h"
#include "net/demo_format.h"
#include "net/demo_reader.h"
#include "net/net_play.h"
#include "server/freeze_time.h"
#include "server/match_flow.h"
#include "server/participants.h"
#include "session/scoreboard.h"
#include "session/session_sounds.h"
#include "sim/hex.h"
#include "sim/rounds.h"
#include "tests/headless_client.h"
#include "tests/hud_fixture.h"
#include "tests/screen_box.h"

namespace qm::hud_texts_test {
namespace {

class HudTexts : public test::HudFixture {
 protected:
  // What want() holds from `from` on lies among the HUD's vertices, in one run.
  bool drawn_since(int from) {
    const ImDrawList& a = got();
    const ImDrawList& b = *want();
    const int n = b.VtxBuffer.Size - from;
    if (n <= 0) return false;
    for (int start = 0; start + n <= a.VtxBuffer.Size; ++start) {
      bool same = true;
      for (int i = 0; i < n && same; ++i) {
        const ImDrawVert& x = a.VtxBuffer[start + i];
        const ImDrawVert& y = b.VtxBuffer[from + i];
        same = x.col == y.col && std::fabs(x.pos.x - y.pos.x) < 1e-3f && std::fabs(x.pos.y - y.pos.y) < 1e-3f;
      }
      if (same) return true;
    }
    return false;
  }
  // A text centred on x with its shadow is on the HUD.
  bool shows_centred(float size, float x, float y, uint32_t colour, const std::string& text, float shadow, int alpha) {
    const int from = want()->VtxBuffer.Size;
    want_text(size, ImVec2(x - text_size(size, text.c_str()).x / 2, y), colour, text.c_str(), shadow, alpha);
    return drawn_since(from);
  }
  bool shows_at(float size, ImVec2 at, uint32_t colour, const std::string& text, float shadow = 0.0f, int alpha = 0) {
    const int from = want()->VtxBuffer.Size;
    want_text(size, at, colour, text.c_str(), shadow, alpha);
    return drawn_since(from);
  }
  // The player dead a second and watching the Hunter Mara, every camera on.
  void watch_hunter_mara() {
    LocalServer& sv = s().server;
    sv.player_vitals.dead = 1;
    sv.player_vitals.death_tick = sv.tick - 100;
    add_bot(4, Vec3{100.0f, 300.0f, 40.0f}, TEAM_HUNTERS, "Mara");
    sv.spectate_target = 4;
    cvars_.cl_spec_mode->text = "7";
    cvars_.cl_spec_mode->value = 7.0f;
  }
  // The most of a letter that fit `room` at the toast's size.
  std::string fitting_ws(float room, char letter = 'W') {
    std::string ws;
    while (text_size(24.0f, (ws + letter).c_str()).x <= room) ws += letter;
    return ws;
  }
  static std::string fmt(const char* format, int a, int b = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
  }

  // The round machine at `seconds` left of its phase.
  void phase(uint8_t p, float seconds) {
    LocalServer& sv = s().server;
    sv.rounds.phase = p;
    sv.rounds.round = 3;
    sv.tick = 1'000'000;
    const RoundVars vars = local_server_round_vars(sv);
    sv.rounds.phase_start = sv.tick;
    const float full = rounds_time_left(sv.rounds, vars, sv.tick);
    sv.rounds.phase_start = sv.tick - static_cast<uint32_t>(std::lround((full - seconds) * 100.0f));
    ASSERT_NEAR(rounds_time_left(sv.rounds, vars, sv.tick), seconds, 1e-3f);
  }

  const float CX = W / 2;
  const float CY = H / 2;
};

TEST_F(HudTexts, FreezeTextsWhileTheLocalPlayerWaits) {
  set("mp_freezetime_hunters", "5");
  LocalServer& sv = s().server;
  sv.player_spawn_tick = sv.tick - 150;
  const float left = local_server_freeze_left(sv, sv.player_team, sv.player_spawn_tick);
  ASSERT_GT(left, 0.0f);
  draw();
  const std::string first = fmt("You can move in %d", static_cast<int>(std::ceil(left)));
  EXPECT_TRUE(shows_centred(30.0f, CX, CY + 60.0f, hud_rgba(255, 220, 120, 255), first, 2.0f, 200));
  const float h1 = text_size(30.0f, first.c_str()).y;
  EXPECT_TRUE(shows_centred(20.0f, CX, CY + 60.0f + h1 + 6.0f, hud_rgba(235, 235, 235, 230), "Buy now: B", 1.0f, 180));
  DemoHudPlan watched;
  watched.of = DEMO_HUD_WATCHED;
  draw(true, watched);
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "a watched body's view has no freeze of ours";
}

// The spectator's help names the key that steps the camera: C while C does,
// the key the player moved it to (a mouse button as Settings > Keyboard
// names it), none once no key does; in the player's language, on the rows
// the help wraps to.
TEST_F(HudTexts, TheSpectatorHelpNamesTheKeyThatStepsTheCamera) {
  watch_hunter_mara();
  s().cl_language = cvars_.cl_language;
  struct Case {
    const char* binds;
    const char* language;
    const char* help;
    const char* key;  // on one row wherever the help wraps
  };
  const Case cases[] = {
      {"bind c thirdperson_toggle", "es-ES",
       "Clic izquierdo: compañero anterior     Clic derecho: siguiente     C: cámara (Vista libre)", "C"},
      {"unbind c; bind v thirdperson_toggle", "es-ES",
       "Clic izquierdo: compañero anterior     Clic derecho: siguiente     V: cámara (Vista libre)", "V"},
      {"", "pl", "Lewy klik: poprzedni kolega z drużyny     Prawy klik: następny     V: kamera (Wolna kamera)", "V"},
      {"bind c thirdperson_toggle", "pl",
       "Lewy klik: poprzedni kolega z drużyny     Prawy klik: następny     C: kamera (Wolna kamera)", "C"},
      {"unbind c; unbind v; bind mouse3 thirdperson_toggle", "pl",
       "Lewy klik: poprzedni kolega z drużyny     Prawy klik: następny     Środkowy przycisk myszy: kamera (Wolna "
       "kamera)",
       "Środkowy przycisk myszy"},
      {"unbind mouse3; bind c +duck", "es-ES",
       "Clic izquierdo: compañero anterior     Clic derecho: siguiente     cámara (Vista libre)", ""},
      {"", "en", "Left click: previous teammate     Right click: next     camera (Free look)", ""},
  };
  for (const Case& c : cases) {
    command_execute(commands_, c.binds);
    set("cl_language", c.language);
    draw();
    int unknown = 0;
    std::u32string help;
    std::vector<float> tops;
    for (const test::DrawnGlyph& g : test::drawn_glyphs(got(), &unknown)) {
      if (g.colour != hud_rgba(230, 230, 230, 220)) continue;
      help += g.code;
      tops.push_back(g.box.y0);
    }
    EXPECT_EQ(unknown, 0) << c.binds;
    EXPECT_EQ(help, test::drawn_form(c.help)) << c.language << " after " << c.binds;
    const std::u32string key = test::drawn_form(c.key);
    if (key.empty()) continue;
    const size_t at = help.find(key + U':');
    ASSERT_NE(at, std::u32string::npos) << c.key;
    for (size_t i = at; i < at + key.size(); ++i) {
      // Glyphs of one row differ in top by less than half the text's size,
      // the rows by more than its size.
      EXPECT_NEAR(tops[i], tops[at], 9.0f) << c.key << " parted by the wrap";
    }
  }
}

TEST_F(HudTexts, SpectatingAndDeathTexts) {
  LocalServer& sv = s().server;
  watch_hunter_mara();
  draw();
  const float y1 = H * 0.78f;
  EXPECT_TRUE(shows_centred(26.0f, CX, y1, team_rgb(TEAM_HUNTERS, 0) | 255u << 24, "Spectating  Mara", 2.0f, 191));
  const std::string help = "Left click: previous teammate     Right click: next     C: camera (Free look)";
  EXPECT_TRUE(shows_centred(18.0f, CX, y1 + 32.0f, hud_rgba(230, 230, 230, 220), help, 2.0f, 165));
  DemoHudPlan quiet;
  quiet.show_spectating = 0;
  draw(true, quiet);
  EXPECT_EQ(count_rgb(team_rgb(TEAM_HUNTERS, 0)), 0) << "the plan keeps the spectator texts off";

  // Nobody to watch: in a match the player waits for the next round.
  sv.spectate_target = -1;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  draw();
  EXPECT_TRUE(shows_centred(26.0f, CX, CY + 60.0f, hud_rgba(255, 110, 100, 255), "You died: you play again next round",
                            2.0f, 191));
  EXPECT_TRUE(shows_centred(20.0f, CX, CY + 94.0f, hud_rgba(235, 235, 235, 220),
                            "Watching a teammate in a moment (or click)", 2.0f, 165));
  // In free play a count to the respawn (4 s without the cvar), never below 0.
  sv.rounds.phase = ROUND_PHASE_FREE_PLAY;
  draw();
  const std::string count = "You died. Respawning in 3";
  EXPECT_TRUE(shows_centred(26.0f, CX, CY + 60.0f, hud_rgba(255, 110, 100, 255), count, 1.0f, 200));
  const float h1 = text_size(26.0f, count.c_str()).y;
  EXPECT_TRUE(shows_centred(20.0f, CX, CY + 60.0f + h1 + 6.0f, hud_rgba(235, 235, 235, 220),
                            "Move the mouse to look round", 1.0f, 180));
  sv.player_vitals.death_tick = sv.tick - 900;
  set("cl_deathcam", "0");
  draw();
  EXPECT_TRUE(shows_centred(26.0f, CX, CY + 60.0f, hud_rgba(255, 110, 100, 255), "You died. Respawning in 0", 1.0f,
                            200));
  EXPECT_FALSE(shows_centred(20.0f, CX, CY + 60.0f + h1 + 6.0f, hud_rgba(235, 235, 235, 220),
                             "Move the mouse to look round", 1.0f, 180));

  // Not alive is not dead for one who never played: sitting the round out
  // or without a side, there is no death to tell of.
  sv.rounds.phase = ROUND_PHASE_CHASE;
  const auto death_text = [&] {
    return shows_centred(26.0f, CX, CY + 60.0f, hud_rgba(255, 110, 100, 255), "You died: you play again next round",
                         2.0f, 191);
  };
  for (const bool sits_out : {true, false}) {
    sv.player_no_pay = sits_out ? 1 : 0;
    sv.player_team = sits_out ? TEAM_HUNTERS : TEAM_NONE;
    draw();
    EXPECT_FALSE(death_text()) << (sits_out ? "sitting out" : "no side");
  }
  sv.player_no_pay = 0;
  sv.player_team = TEAM_HUNTERS;
  draw();
  EXPECT_TRUE(death_text());
}

TEST_F(HudTexts, ALocalGamesDemoFollowingItsRecordingPlayerIsNoSpectating) {
  // The mirror of a local game's demo: its own player stands in for the
  // viewer (dead, sitting out, no side); the recording player is a body.
  LocalServer& sv = s().server;
  sv.player_vitals.dead = 1;
  sv.player_no_pay = 1;
  sv.player_team = TEAM_NONE;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  add_bot(DEMO_RECORDER_KEY, Vec3{100.0f, 300.0f, 40.0f}, TEAM_TROLLS, "Rec");
  add_bot(4, Vec3{200.0f, 300.0f, 40.0f}, TEAM_HUNTERS, "Mara");
  s().demo = std::make_unique<DemoPlayback>();
  s().demo->header.flags = DEMO_FOLLOW_ANY | DEMO_RECORDER_MOVIE;
  s().demo_camera.follow_id = DEMO_RECORDER_KEY;
  const float y1 = H * 0.78f;
  draw();
  EXPECT_FALSE(shows_centred(26.0f, CX, y1, team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Spectating  Rec", 2.0f, 191));
  EXPECT_FALSE(shows_centred(26.0f, CX, CY + 60.0f, hud_rgba(255, 110, 100, 255),
                             "You died: you play again next round", 2.0f, 191));
  // Another player followed by a click is watched as any spectator watches.
  s().demo_camera.follow_id = 4;
  draw();
  EXPECT_TRUE(shows_centred(26.0f, CX, y1, team_rgb(TEAM_HUNTERS, 0) | 255u << 24, "Spectating  Mara", 2.0f, 191));
  // Dead, the recording player watched a teammate, whom the mirror watches
  // for it: named as the game named it.
  add_bot(5, Vec3{300.0f, 300.0f, 40.0f}, TEAM_TROLLS, "Fern");
  s().demo_camera.follow_id = DEMO_RECORDER_KEY;
  local_server_find(sv, DEMO_RECORDER_KEY)->vitals.dead = 1;
  sv.spectate_target = 5;
  draw();
  EXPECT_TRUE(shows_centred(26.0f, CX, y1, team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Spectating  Fern", 2.0f, 191));
  sv.spectate_target = -1;
  s().demo.reset();
}

TEST_F(HudTexts, RoundPanelTimesLabelsAndGroups) {
  LocalServer& sv = s().server;
  set("mp_freezetime_hunters", "20");
  sv.rounds.wins = {2, 1};
  sv.rounds.trolls_group = 1;
  struct Case {
    uint8_t phase;
    float seconds;
    const char* time;
    uint32_t colour;
    std::string label;
  };
  const Case cases[] = {
      {ROUND_PHASE_CHASE, 125.2f, "2:06", hud_rgba(245, 245, 245, 255), "ROUND 3 / 15"},
      {ROUND_PHASE_CHASE, 30.4f, "0:31", hud_rgba(245, 245, 245, 255), "ROUND 3 / 15"},
      {ROUND_PHASE_CHASE, 30.0f, "0:30", hud_rgba(255, 90, 80, 255), "ROUND 3 / 15"},
      {ROUND_PHASE_FREEZE, 4.5f, "0:05", hud_rgba(255, 210, 90, 255), "HIDE"},
      {ROUND_PHASE_OVER, 2.0f, "0:02", hud_rgba(170, 170, 175, 255), "NEXT ROUND"},
      {ROUND_PHASE_MATCH_OVER, 10.0f, "0:10", hud_rgba(255, 220, 120, 255), "NEXT MATCH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    phase(c.phase, c.seconds);
    draw();
    EXPECT_TRUE(shows_centred(32.0f, CX, 12.0f, c.colour, c.time, 2.0f, 191));
    EXPECT_TRUE(shows_centred(14.0f, CX, 50.0f, hud_rgba(220, 220, 225, 230), c.label, 2.0f, 172));
  }
  // Group 0 hunts on the left, group 1 hides on the right.
  const float x0 = CX - 0.62f * 210.0f;
  const float x1 = CX + 0.62f * 210.0f;
  EXPECT_TRUE(shows_centred(28.0f, x0, 11.0f, team_rgb(TEAM_HUNTERS, 0) | 255u << 24, "2", 2.0f, 191));
  EXPECT_TRUE(shows_centred(28.0f, x1, 11.0f, team_rgb(TEAM_TROLLS, 0) | 255u << 24, "1", 2.0f, 191));
  EXPECT_TRUE(shows_centred(14.0f, x0, 43.0f, hud_rgba(240, 240, 240, 240), rounds_team_name(sv.rounds, 0), 2.0f, 180));
  EXPECT_TRUE(shows_centred(11.0f, x1, 60.0f, team_rgb(TEAM_TROLLS, 0) | 230u << 24, "TROLLS", 2.0f, 172));
  EXPECT_TRUE(shows_centred(11.0f, x0, 60.0f, team_rgb(TEAM_HUNTERS, 0) | 230u << 24, "HUNTERS", 2.0f, 172));

  // Free play: no panel, and the Hex title takes the top.
  hex_plan(sv.hex, hex_vars(sv.hex_cvars), 1, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 5);
  phase(ROUND_PHASE_CHASE, 60.0f);
  draw();
  EXPECT_TRUE(shows_centred(16.0f, CX, 82.0f, hud_rgba(190, 110, 255, 255), "THE HEX", 2.0f, 191));
  sv.rounds.phase = ROUND_PHASE_FREE_PLAY;
  draw();
  EXPECT_EQ(count(hud_rgba(0, 0, 0, 120)), 0) << "no panel";
  EXPECT_TRUE(shows_centred(16.0f, CX, 8.0f, hud_rgba(190, 110, 255, 255), "THE HEX", 2.0f, 191));
  EXPECT_TRUE(shows_centred(13.0f, CX, 27.0f, hud_rgba(240, 225, 220, 235),
                            "The hex is coming: stay inside the circle", 2.0f, 176));
}

// A match the game server runs by its own rules, which this game's settings
// may outdo or fall short of: online, and in a demo of it played later, what
// the player reads of the match (the round panel, the scoreboard's line, the
// freeze count) is that match's.
TEST_F(HudTexts, AMatchOnlineOrInADemoShowsTheServersRulesNotTheseSettings) {
  constexpr const char* SERVER_RULES =
      "mp_mode hns; mp_minplayers 2; mp_autoteambalance 0; mp_maxrounds 7; mp_winlimit 4; "
      "mp_freezetime_hunters 3; mp_freezetime_trolls 2";
  struct Case {
    const char* what;
    const char* here;  // this game's settings
    Team side;         // ours on the server
    uint32_t seed;     // the server's, which draws the side that hunts first
  };
  const Case cases[] = {
      {"larger here, a Troll", "mp_maxrounds 12; mp_winlimit 9; mp_freezetime_hunters 10; mp_freezetime_trolls 8",
       TEAM_TROLLS, 1},
      {"smaller here, a Hunter", "mp_maxrounds 3; mp_winlimit 2; mp_freezetime_hunters 1; mp_freezetime_trolls 0.5",
       TEAM_HUNTERS, 17},
  };
  // The server's match at one of its ticks, as the player should read it.
  struct Truth {
    uint8_t phase = 0;
    int32_t round = 0;
    std::string freeze;  // the count, or "" for none
    float hunters_left = 0.0f;  // of the round's freeze, which the countdown calls
  };
  // Per text (the freeze count, the panel's label, the scoreboard's line, the
  // Hunters' freeze the countdown calls) the first tick it differs from the
  // server's, or "".
  using Wrong = std::array<std::string, 4>;
  const Localizer loc;
  const uint32_t count_colour = hud_rgba(255, 220, 120, 255);
  const auto check = [&](const Truth& t, const DemoHudPlan& plan, Wrong& wrong, int* checked) {
    const LocalServer& sv = s().server;
    if (sv.rounds.phase != t.phase || sv.rounds.round != t.round) return;
    *checked += 1;
    const std::string at = "tick " + std::to_string(sv.tick) + " in phase " + std::to_string(t.phase) + ": ";
    draw(true, plan);
    if (wrong[0].empty()) {
      const bool right = t.freeze.empty() ? count(count_colour) == 0
                                          : shows_centred(30.0f, CX, CY + 60.0f, count_colour, t.freeze, 2.0f, 200);
      const float left = local_server_freeze_left(sv, sv.player_team, sv.player_spawn_tick);
      if (!right) wrong[0] = at + "the server's \"" + t.freeze + "\", here " + std::to_string(left) + " s";
    }
    if (t.phase == ROUND_PHASE_CHASE && wrong[1].empty()) {
      const std::string label = fmt("ROUND %d / %d", t.round, 7);
      if (!shows_centred(14.0f, CX, 50.0f, hud_rgba(220, 220, 225, 230), label, 2.0f, 172)) {
        wrong[1] = at + "no \"" + label + "\", here of " + std::to_string(local_server_round_vars(sv).max_rounds);
      }
    }
    std::array<ScoreboardLine, 4> lines;
    if ((t.phase == ROUND_PHASE_FREEZE || t.phase == ROUND_PHASE_CHASE) && wrong[2].empty() &&
        scoreboard_header(s(), loc, lines) == 2) {
      const std::string line = fmt("Round %d of 7   \u00b7   best of 7, first to 4 wins", t.round);
      if (lines[1].text != line) wrong[2] = at + lines[1].text;
    }
    if (t.phase == ROUND_PHASE_FREEZE && wrong[3].empty()) {
      const float left = local_server_freeze_left(sv, TEAM_HUNTERS, sv.rounds.phase_start);
      if (std::fabs(left - t.hunters_left) > 0.005f) {
        wrong[3] = at + std::to_string(left) + " s, the server's " + std::to_string(t.hunters_left) + " s";
      }
    }
  };
  const auto fresh_session = [&](const std::string& map) {
    local_server_stop(s().server);
    session_ = std::make_unique<GameSession>();
    s().commands = &commands_;
    s().server.seed_override = 7;
    std::string err;
    ASSERT_TRUE(local_server_start(s().server, commands_, map, &err)) << err;
    s().server.bots.clear();
    look(Vec3{0.0f, 0.0f, 64.0f}, 0.0f, 0.0f);
  };
  std::string yard;
  ASSERT_TRUE(read_text_file(test_source_dir() + "/tests/maps/bot_yard.map", &yard));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessClient h;
    ASSERT_TRUE(h.start(yard, "bot_yard", false, SERVER_RULES, 0x5eed, c.seed)) << h.error;
    // The server deals a joining player to the side with fewer bots.
    if (c.side == TEAM_HUNTERS) command_execute(h.host->commands, "bot_add_runner 1");
    local_server_join_team(*h.host->server, c.side == TEAM_HUNTERS ? TEAM_TROLLS : TEAM_HUNTERS);
    ASSERT_TRUE(h.connect());
    fresh_session(yard);
    ASSERT_FALSE(HasFatalFailure());
    command_execute(commands_, c.here);
    net_play_attach(*h.play, s().server);

    HeadlessRecording recording;
    headless_recording_start(recording, "bot_yard", "Rules");
    ASSERT_FALSE(recording.file.empty());

    std::map<uint32_t, Truth> truth;  // by the server's tick
    Wrong online;
    int online_checked = 0;
    uint32_t chase_ticks = 0;
    for (int i = 0; i < 1000 && chase_ticks < 150 && !HasFatalFailure(); ++i) {
      h.pump();
      MoveInput in;
      in.tick = ++h.tick;
      const bool fresh = h.play->client.fresh_snapshot;
      h.result = net_play_tick(*h.play, s().server, in);
      ASSERT_TRUE(headless_recording_add(recording, h, in, fresh));
      if (const auto t = truth.find(s().server.tick); t != truth.end()) check(t->second, DemoHudPlan{}, online,
                                                                              &online_checked);
      chase_ticks += s().server.rounds.phase == ROUND_PHASE_CHASE ? 1 : 0;

      h.server_step();
      const LocalServer& server = *h.host->server;
      const ServerBot* me = h.me();
      ASSERT_NE(me, nullptr);
      Truth& t = truth[server.tick];
      t.phase = server.rounds.phase;
      t.round = server.rounds.round;
      const float left = local_server_freeze_left(server, me->team, me->spawn_tick);
      if (me->vitals.dead == 0 && left > 0.0f && t.phase != ROUND_PHASE_MATCH_OVER) {
        t.freeze = fmt("You can move in %d", static_cast<int>(std::ceil(left)));
      }
      t.hunters_left = local_server_freeze_left(server, TEAM_HUNTERS, server.rounds.phase_start);
      h.pump();
      h.now += 10;
    }
    ASSERT_EQ(chase_ticks, 150u) << "the match reached its chase";
    ASSERT_EQ(h.me()->team, c.side);
    EXPECT_GT(online_checked, 400);
    EXPECT_EQ(online[0], "") << "online, the freeze count";
    EXPECT_EQ(online[1], "") << "online, the round panel";
    EXPECT_EQ(online[2], "") << "online, the scoreboard";
    EXPECT_EQ(online[3], "") << "online, the countdown";

    // The recording played later, with the same settings here.
    fresh_session(yard);
    ASSERT_FALSE(HasFatalFailure());
    command_execute(commands_, c.here);
    auto demo = std::make_unique<DemoPlayback>();
    std::string err;
    ASSERT_TRUE(demo_open(demo->reader, std::move(recording.file), &demo->header, &err)) << err;
    session_attach_demo(s(), std::move(demo));
    ServerTickResult result;
    Wrong played;
    int played_checked = 0;
    while (demo_playback_tick(*s().demo, *s().net, s().server, &result)) {
      const auto t = truth.find(s().server.tick);
      if (t != truth.end()) check(t->second, session_demo_hud_plan(s(), DEMO_HUD_PLAYER), played, &played_checked);
    }
    EXPECT_GT(played_checked, 400);
    EXPECT_EQ(played[0], "") << "in the demo, the freeze count";
    EXPECT_EQ(played[1], "") << "in the demo, the round panel";
    EXPECT_EQ(played[2], "") << "in the demo, the scoreboard";
    EXPECT_EQ(played[3], "") << "in the demo, the countdown";
  }
}

TEST_F(HudTexts, HexBannerLines) {
  LocalServer& sv = s().server;
  const HexVars vars = hex_vars(sv.hex_cvars);
  hex_plan(sv.hex, vars, 2, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 5);
  hex_start(sv.hex, sv.tick);
  bool seen_next = false;
  bool seen_spreading = false;
  bool seen_final = false;
  // Walk the timeline a second at a time and read each banner's line.
  for (int step = 0; step < 2000 && !seen_final; ++step) {
    sv.tick += 100;
    const HexNow now = hex_at(sv.hex, vars, static_cast<float>(sv.tick));
    draw();
    const float y = 27.0f;
    const uint32_t colour = hud_rgba(240, 225, 220, 235);
    if (now.shrinking) {
      seen_spreading |= shows_centred(13.0f, CX, y, colour, "The hex is spreading", 2.0f, 176);
    } else if (now.next_pending) {
      const int secs = static_cast<int>(std::ceil(now.next_seconds));
      seen_next |= shows_centred(13.0f, CX, y, colour, fmt("The hex spreads in %d:%02d", secs / 60, secs % 60), 2.0f,
                                 176);
    } else if (now.active) {
      seen_final = shows_centred(13.0f, CX, y, colour, "Final circle", 2.0f, 176);
    }
  }
  EXPECT_TRUE(seen_next);
  EXPECT_TRUE(seen_spreading);
  EXPECT_TRUE(seen_final);
  sv.rounds.phase = ROUND_PHASE_OVER;
  draw();
  EXPECT_EQ(count(hud_rgba(190, 110, 255, 255)), 0) << "no banner over a round's result";
}

TEST_F(HudTexts, RoundResultAndMatchLines) {
  LocalServer& sv = s().server;
  phase(ROUND_PHASE_OVER, 3.0f);
  const std::string name0 = rounds_team_name(sv.rounds, 0);
  const std::string name1 = rounds_team_name(sv.rounds, 1);
  sv.rounds.result = ROUND_TROLLS_WIN;
  sv.rounds.wins = {3, 3};
  sv.rounds.match_decided = 1;
  draw();
  EXPECT_TRUE(shows_centred(52.0f, CX, CY - 160.0f, team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Trolls win", 2.0f, 191));
  EXPECT_TRUE(shows_centred(24.0f, CX, CY - 98.0f, hud_rgba(240, 240, 240, 240), name0 + " 3 - 3 " + name1, 2.0f, 180));
  EXPECT_TRUE(shows_centred(30.0f, CX, CY - 64.0f, hud_rgba(255, 220, 120, 255), "The match is a draw 3 - 3", 2.0f,
                            191));
  EXPECT_TRUE(shows_centred(20.0f, CX, CY - 28.0f, hud_rgba(230, 230, 230, 230), "Match over", 2.0f, 172));

  sv.rounds.wins = {2, 5};
  sv.rounds.result = ROUND_DRAW;
  draw();
  EXPECT_TRUE(shows_centred(52.0f, CX, CY - 160.0f, hud_rgba(235, 235, 235, 255), "Round draw", 2.0f, 191));
  EXPECT_TRUE(shows_centred(30.0f, CX, CY - 64.0f, hud_rgba(255, 220, 120, 255), name1 + " wins the match 5 - 2", 2.0f,
                            191));

  // The sides swap: said to a player with a side only.
  sv.rounds.match_decided = 0;
  sv.rounds.swap_pending = 1;
  draw();
  EXPECT_TRUE(shows_centred(24.0f, CX, CY - 64.0f, hud_rgba(235, 235, 235, 240),
                            "Sides swap: you are a Troll next round", 2.0f, 180));
  sv.player_team = TEAM_NONE;
  draw();
  EXPECT_EQ(count(hud_rgba(235, 235, 235, 240)), 0);
}

// A chat link whose fetch hands out the messages it holds after a number.
struct FakeChat {
  std::vector<ChatMessage> messages;
  static int fetch(void* context, uint32_t after, std::span<ChatMessage> slots) {
    const FakeChat& chat = *static_cast<FakeChat*>(context);
    int n = 0;
    for (const ChatMessage& m : chat.messages) {
      if (m.seq > after && n < static_cast<int>(slots.size())) slots[static_cast<size_t>(n++)] = m;
    }
    return n;
  }
};

ChatMessage message(uint32_t seq, Team team, bool team_only, const char* name, const char* text) {
  ChatMessage m;
  m.seq = seq;
  m.team = team;
  m.team_only = team_only ? 1 : 0;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  std::snprintf(m.text, sizeof m.text, "%s", text);
  return m;
}

TEST_F(HudTexts, ChatLinesAreEchoedAndFade) {
  FakeChat chat;
  chat.messages = {message(1, TEAM_TROLLS, true, "Ada", "hide here"), message(2, TEAM_TROLLS, true, "Ada", "now")};
  s().chat_link = ChatLink{&chat, nullptr, &FakeChat::fetch};
  const size_t console = commands_.log.size();
  draw();
  ASSERT_EQ(commands_.log.size(), console + 2);
  EXPECT_EQ(commands_.log[console], "(Trolls) Ada: hide here");
  EXPECT_EQ(commands_.log[console + 1], "(Trolls) Ada: now");
  EXPECT_TRUE(session_take_chat_sound(s()));
  EXPECT_FALSE(session_take_chat_sound(s()));
  const float y0 = H * 0.74f;
  const uint32_t troll = team_rgb(TEAM_TROLLS, 0);
  EXPECT_TRUE(shows_at(20.0f, ImVec2(16.0f, y0 - 52.0f), troll | 255u << 24, "(Trolls) Ada:", 1.0f, 204));
  const float after = text_size(20.0f, "(Trolls) Ada:").x + 8.0f;
  EXPECT_TRUE(shows_at(20.0f, ImVec2(16.0f + after, y0 - 26.0f), hud_rgba(245, 245, 245, 255), "now", 1.0f, 204));

  // Without a fetch nothing is printed; the lines still age and fade.
  s().chat_link.fetch = nullptr;
  chat.messages.push_back(message(3, TEAM_HUNTERS, false, "Bo", "unseen"));
  now_ += 9'800 * MS;
  draw();
  EXPECT_EQ(commands_.log.size(), console + 2);
  EXPECT_FALSE(session_take_chat_sound(s()));
  const int a = static_cast<int>(std::clamp((10.0f - s().chat_feed.lines[1].age) * 2.0f, 0.0f, 1.0f) * 255.0f);
  ASSERT_GT(a, 0);
  ASSERT_LT(a, 255);
  EXPECT_TRUE(shows_at(20.0f, ImVec2(16.0f + after, y0 - 26.0f), hud_rgba(245, 245, 245, a), "now", 1.0f, 4 * a / 5));
}

// The chat lines grow upwards from their base; a text in the middle of the
// screen that their newer rows would run into leaves those rows out, and the
// older ones above it with them, but for the newest: it shows alone, cut
// short of the text.
TEST_F(HudTexts, ChatLinesShowFromTheNewestUpToATextInTheirWay) {
  phase(ROUND_PHASE_CHASE, 100.0f);
  s().server.player_vitals.dead = 1;  // the death lines in the middle
  const uint32_t grey = hud_rgba(123, 45, 67, 255);
  struct Case {
    const char* line;
    int rows;  // that show
  };
  for (const Case& c : {Case{"over here", 6}, Case{"over here, over here, over here, over here", 1}}) {
    SCOPED_TRACE(c.line);
    s().chat_feed = ChatFeed{};
    for (int i = 0; i < 6; ++i) chat_feed_announce(s().chat_feed, c.line, grey, 6);
    draw();
    test::ScreenBox death;
    std::array<test::ScreenBox, 6> rows;
    for (const ImDrawVert& v : got().VtxBuffer) {
      if (v.col == hud_rgba(255, 110, 100, 255) || v.col == hud_rgba(235, 235, 235, 220)) death.add(v.pos);
      const int row = static_cast<int>(std::floor((v.pos.y - (H * 0.74f - 6 * 26.0f)) / 26.0f));
      if (v.col == grey && row >= 0 && row < 6) rows[static_cast<size_t>(row)].add(v.pos);
    }
    ASSERT_TRUE(death.any());
    int shown = 0;
    for (const test::ScreenBox& row : rows) {
      shown += row.any();
      if (row.any()) {
        EXPECT_FALSE(row.meets(death)) << test::show(row) << " and " << test::show(death);
      }
    }
    EXPECT_EQ(shown, c.rows);
  }
}

DeathNotice notice(uint32_t serial, uint8_t cause, uint32_t killer, const char* killer_name, const char* victim) {
  DeathNotice n;
  n.serial = serial;
  n.cause = cause;
  n.killer = killer;
  n.killer_team = killer == NO_KILLER ? TEAM_NONE : TEAM_HUNTERS;
  n.victim_team = TEAM_TROLLS;
  std::snprintf(n.killer_name.data(), n.killer_name.size(), "%s", killer_name);
  std::snprintf(n.victim_name.data(), n.victim_name.size(), "%s", victim);
  return n;
}

TEST_F(HudTexts, KillFeedRowsClubsSkullsAndTheirPlaceUnderTheFrameRate) {
  DeathNotices& ring = s().server.death_notices;
  ring.entries[0] = notice(1, DAMAGE_STICK, 3, "Hal", "Ada");
  ring.entries[1] = notice(2, DAMAGE_FALL, NO_KILLER, "", "Bo");
  ring.count = 2;
  draw();
  const float size = 19.0f;
  const float icon = 0.95f * size;
  const float right = W - 16.0f;
  const uint32_t orange = hud_rgba(255, 160, 0, 255);
  // Row 0: the stick kill with its killer; row 1: a fall, the skull alone.
  const float ada = right - text_size(size, "Ada").x;
  EXPECT_TRUE(shows_at(size, ImVec2(ada, 12.0f), team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Ada", 1.0f, 204));
  const float club_left = ada - 6.0f - 2.2f * icon;
  EXPECT_TRUE(shows_at(size, ImVec2(club_left - 6.0f - text_size(size, "Hal").x, 12.0f),
                       team_rgb(TEAM_HUNTERS, 0) | 255u << 24, "Hal", 1.0f, 204));
  const float bo = right - text_size(size, "Bo").x;
  const float row1 = 12.0f + size + 8.0f;
  EXPECT_TRUE(shows_at(size, ImVec2(bo, row1), team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Bo", 1.0f, 204));
  const int from = want()->VtxBuffer.Size;
  const ImVec2 c(bo - 6.0f - 0.95f * icon + 0.475f * icon, row1 + (size - icon) / 2 + 0.42f * icon);
  want()->AddCircleFilled(c, 0.4f * icon, orange, 20);
  EXPECT_TRUE(drawn_since(from)) << "the skull";
  EXPECT_GT(count(orange), 0);

  // The frame rate line pushes the rows down by 20 x its scale + 2.
  set("cl_showfps", "1");
  set("hud_fps_scale", "1.5");
  draw();
  EXPECT_TRUE(shows_at(size, ImVec2(ada, 12.0f + 32.0f), team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Ada", 1.0f, 204));

  // A line fades over its last 0.3 s.
  set("cl_showfps", "0");
  now_ += 5'850 * MS;
  draw();
  const int a = static_cast<int>(std::clamp((6.0f - s().kill_feed.lines[0].age) / 0.3f, 0.0f, 1.0f) * 255.0f);
  ASSERT_GT(a, 0);
  ASSERT_LT(a, 255);
  EXPECT_TRUE(shows_at(size, ImVec2(ada, 12.0f), team_rgb(TEAM_TROLLS, 0) | static_cast<uint32_t>(a) << 24, "Ada",
                       1.0f, 4 * a / 5));
}

// Above the health and money only the newest rows show, and the place the
// feed gives the parts after it (the centre lines and the toast keep clear of
// it) is that of the rows it drew.
TEST_F(HudTexts, TheKillFeedsPlaceIsThatOfTheRowsItDrew) {
  DeathNotices& ring = s().server.death_notices;
  ring.entries[0] = notice(1, DAMAGE_STICK, 3, "Bartholomew of the Long Name", "Ada");
  ring.entries[1] = notice(2, DAMAGE_FALL, NO_KILLER, "", "Bo");
  ring.count = 2;
  draw();
  HudFrame f = hud_frame_begin(cvars_, &stats_, Localizer(), now_, true, DemoHudPlan{});
  const int from = f.list->VtxBuffer.Size;
  // Health and money reaching up to below the first row: the second is the
  // newest, and shows there alone.
  f.status_rows = HudBox{true, ImVec2(W / 2, 12.0f + 19.0f + 12.0f), ImVec2(W, H)};
  hud_layout_texts(s(), f);
  hud_kill_feed(s(), f);
  const HudBox& place = f.kill_feed;
  test::ScreenBox drawn;
  int killer = 0;
  for (int i = from; i < f.list->VtxBuffer.Size; ++i) {
    drawn.add(f.list->VtxBuffer[i].pos);
    killer += (f.list->VtxBuffer[i].col & 0xFFFFFFu) == team_rgb(TEAM_HUNTERS, 0);
  }
  ASSERT_TRUE(place.shown);
  ASSERT_TRUE(drawn.any());
  EXPECT_TRUE(shows_at(19.0f, ImVec2(W - 16.0f - text_size(19.0f, "Bo").x, 12.0f), team_rgb(TEAM_TROLLS, 0) | 255u << 24,
                       "Bo", 1.0f, 204));
  EXPECT_EQ(killer, 0) << "the older row's killer";
  EXPECT_NEAR(place.min.x, drawn.x0, 2.0f);
  EXPECT_NEAR(place.min.y, drawn.y0, 2.0f);
  EXPECT_NEAR(place.max.x, drawn.x1, 2.0f);
  EXPECT_NEAR(place.max.y, drawn.y1, 6.0f);
}

TEST_F(HudTexts, FireworkNewsForHuntersReplacesTheToast) {
  LocalServer& sv = s().server;
  s().toast = "old news";
  s().toast_until_ns = now_ + 60'000 * MS;
  sv.player_team = TEAM_TROLLS;
  sv.items.fireworks[0] = Firework{Vec3{}, Vec3{0.0f, 0.0f, 600.0f}, sv.tick, sv.tick + 200, sv.tick + 500, 0, 1};
  sv.items.firework_count = 1;
  draw();
  EXPECT_EQ(s().toast, "old news") << "the Trolls' own rocket is no news to them";
  sv.player_team = TEAM_HUNTERS;
  sv.items.fireworks[1] = Firework{Vec3{}, Vec3{0.0f, 0.0f, 600.0f}, sv.tick + 1, sv.tick + 200, sv.tick + 500, 0, 2};
  sv.items.firework_count = 2;
  draw();
  EXPECT_EQ(s().toast, "A firework went up: a Troll was seen there");
  EXPECT_EQ(s().toast_until_ns, now_ + 2'500 * MS);
}

TEST_F(HudTexts, RankedPanelFromTheConnectionsRatedResult) {
  s().net = std::make_unique<NetPlay>();
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "no rated result yet";
  RankedResult r;
  r.qrp_before = 1000;
  r.qrp_after = 1025;
  r.odds_x100 = 120;
  r.score_x100 = 100;
  r.catch_up_x100 = 100;
  r.rank = 2;
  r.division = 1;
  s().net->ranked = r;
  s().net->ranked_count = 1;
  draw();
  const float top = CY + 70.0f;
  EXPECT_TRUE(shows_centred(34.0f, CX, top + 8.0f, hud_rgba(110, 220, 130, 255), qrp_change_text(25), 2.0f, 191));
  char row[48];
  std::snprintf(row, sizeof row, "%s   %u QRP", rank_name(2, 1, Localizer()).c_str(), 1025u);
  const ImVec2 row_size = text_size(18.0f, row);
  const float left = CX - (44.0f + row_size.x) / 2;
  EXPECT_TRUE(shows_at(18.0f, ImVec2(left + 44.0f, top + 56.0f + 8.5f - row_size.y / 2), hud_rgba(240, 240, 245, 255),
                       row));
  const RankProgress progress = rank_progress(1025);
  const std::string parts = qrp_parts_text(120, 100, 100, Localizer());
  const std::string next = rank_next_name(1025, Localizer());
  ASSERT_FALSE(next.empty());
  const std::string bottom = std::to_string(progress.next - 1025) + " to " + next + "   " + parts;
  EXPECT_TRUE(shows_centred(13.0f, CX, top + 56.0f + 43.5f, hud_rgba(200, 200, 208, 230), bottom, 2.0f, 172));

  // A loss shows red; at the top of the ladder the bottom line is the parts alone.
  r.qrp_before = 2600;
  r.qrp_after = 2590;
  s().net->ranked = r;
  s().net->ranked_count = 2;
  draw();
  ASSERT_TRUE(rank_next_name(2590, Localizer()).empty());
  EXPECT_TRUE(shows_centred(34.0f, CX, top + 8.0f, hud_rgba(255, 110, 95, 255), qrp_change_text(-10), 2.0f, 191));
  EXPECT_TRUE(shows_centred(13.0f, CX, top + 56.0f + 43.5f, hud_rgba(200, 200, 208, 230), parts, 2.0f, 172));
  // Its last half second fades; then it is gone.
  now_ += 7'750 * MS;
  draw();
  EXPECT_TRUE(shows_centred(34.0f, CX, top + 8.0f, hud_rgba(255, 110, 95, 127), qrp_change_text(-10), 2.0f, 95));
  now_ += 250 * MS;
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0);
}

TEST_F(HudTexts, FrameRateAndPing) {
  stats_.fps = 59.6f;
  set("cl_showfps", "1");
  set("cl_showping", "1");
  draw();
  const auto at = [&](const char* text) { return ImVec2(std::min(W - 16.0f - text_size(20.0f, text).x, W - 110.0f), 12.0f); };
  EXPECT_TRUE(shows_at(20.0f, at("60 fps"), hud_rgba(255, 255, 255, 220), "60 fps")) << "offline: no ping";
  s().net = std::make_unique<NetPlay>();
  s().net->client.rtt_ms = 41.5f;
  draw();
  EXPECT_TRUE(shows_at(20.0f, at("60 fps   ping 42"), hud_rgba(255, 255, 255, 220), "60 fps   ping 42"));
  set("cl_showfps", "0");
  draw();
  EXPECT_TRUE(shows_at(20.0f, at("ping 42"), hud_rgba(255, 255, 255, 220), "ping 42"));
}

TEST_F(HudTexts, CentreLinesPopInFadeAndStack) {
  TickLines& lines = s().lines;
  std::snprintf(lines.streak.text.data(), lines.streak.text.size(), "%s", "Double stick");
  lines.streak.start_ns = now_;
  lines.streak.end_ns = now_ + 3'000 * MS;
  std::snprintf(lines.countdown.text.data(), lines.countdown.text.size(), "%s", "10");
  lines.countdown.start_ns = now_ - 1'000 * MS;
  lines.countdown.end_ns = now_ + 150 * MS;
  s().toast = "a toast";
  s().toast_until_ns = now_ + 1'000 * MS;
  draw();
  const auto line = [&](float size, float y, uint32_t colour, const char* text, int a) {
    return shows_at(size, ImVec2(CX - text_size(size, text).x / 2, y), colour, text, 2.0f, 3 * a / 4);
  };
  EXPECT_TRUE(line(34.0f * 1.25f, 90.0f, hud_rgba(255, 196, 64, 255), "Double stick", 255)) << "a quarter larger at first";
  EXPECT_TRUE(line(34.0f, 138.5f, hud_rgba(235, 235, 235, 127), "10", 127)) << "half way through its fade";
  // The toast's box starts 10 below the last line's place.
  const float width = text_size(24.0f, "a toast").x;
  const int from = want()->VtxBuffer.Size;
  want()->AddRectFilled(ImVec2(CX - width / 2 - 14.0f, 197.0f - 8.0f), ImVec2(CX + width / 2 + 14.0f, 197.0f + 36.8f),
                        hud_rgba(0, 0, 0, 140), 8.0f);
  EXPECT_TRUE(drawn_since(from));
  now_ += 150 * MS;
  draw();
  EXPECT_TRUE(line(34.0f, 90.0f, hud_rgba(255, 196, 64, 255), "Double stick", 255)) << "settled after 0.15 s";
  EXPECT_EQ(count_rgb(hud_rgba(235, 235, 235, 0)), 0) << "the countdown is over";

  // The survival line, timed from when its call was taken, sits between
  // the other two in the Trolls' colour.
  std::snprintf(lines.survival.text.data(), lines.survival.text.size(), "%s", "Ada survived");
  s().survive_shown = now_ - 1'000 * MS;
  s().survive_hud_until = now_ + 5'000 * MS;
  lines.countdown.end_ns = now_ + 1'000 * MS;
  draw();
  EXPECT_TRUE(line(34.0f, 138.5f, team_rgb(TEAM_TROLLS, 0) | 255u << 24, "Ada survived", 255));
  EXPECT_TRUE(line(34.0f, 187.0f, hud_rgba(235, 235, 235, 255), "10", 255));
}

TEST_F(HudTexts, ToastsWrapAtTheirWidth) {
  // One word wider than the wrap width parts after its last letter that
  // fits, the rest on the next row.
  s().toast = std::string(80, 'W');
  s().toast_until_ns = now_ + 1'000 * MS;
  ASSERT_GT(text_size(24.0f, s().toast.c_str()).x, W * 0.8f - 28.0f);
  draw();
  const std::string head = fitting_ws(W * 0.8f - 28.0f);
  const std::string tail(80 - head.size(), 'W');
  EXPECT_TRUE(shows_at(24.0f, ImVec2(CX - text_size(24.0f, head.c_str()).x / 2, 100.0f),
                       hud_rgba(255, 255, 255, 240), head));
  EXPECT_TRUE(shows_at(24.0f, ImVec2(CX - text_size(24.0f, tail.c_str()).x / 2, 128.8f),
                       hud_rgba(255, 255, 255, 240), tail));
  // Words wrap where Dear ImGui wraps them; 20 lines show 12.
  std::string many;
  for (int i = 0; i < 20; ++i) many += "line " + std::to_string(i) + "\n";
  s().toast = many;
  draw();
  EXPECT_TRUE(shows_at(24.0f, ImVec2(CX - text_size(24.0f, "line 11").x / 2, 100.0f + 11 * 28.8f),
                       hud_rgba(255, 255, 255, 240), "line 11"));
  EXPECT_FALSE(shows_at(24.0f, ImVec2(CX - text_size(24.0f, "line 12").x / 2, 100.0f + 12 * 28.8f),
                        hud_rgba(255, 255, 255, 240), "line 12"));
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  s().toast = words;
  draw();
  const float wrap = W * 0.8f - 28.0f;
  const char* end = font()->CalcWordWrapPosition(24.0f, words.c_str(), words.c_str() + words.size(), wrap);
  std::string first(words.c_str(), end);
  while (!first.empty() && first.back() == ' ') first.pop_back();
  EXPECT_TRUE(shows_at(24.0f, ImVec2(CX - text_size(24.0f, first.c_str()).x / 2, 100.0f), hud_rgba(255, 255, 255, 240),
                       first));
}

// A word wider than the box parts on rows of its own and the words after it
// wrap again; Dear ImGui's breaks after punctuation are breaks too, also
// inside a run too wide for the box. Nothing runs past the box.
TEST_F(HudTexts, ToastsPartAWordWiderThanTheBox) {
  const uint32_t white = hud_rgba(255, 255, 255, 240);
  const float wrap = W * 0.8f - 28.0f;
  const std::string long_word(80, 'W');
  std::string words = long_word;
  for (int i = 0; i < 20; ++i) words += " word" + std::to_string(i);
  std::string commas;
  for (int i = 0; i < 40; ++i) commas += "word,";
  const std::string xs = std::string(60, 'X') + ",";
  const std::string ys(60, 'Y');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> first_lines;  // each whole on its row from the top
    size_t wide;                           // how many rows may run past the box
  };
  const std::string w_head = fitting_ws(wrap);
  const std::string x_head = fitting_ws(wrap, 'X');
  const std::string y_head = fitting_ws(wrap, 'Y');
  const std::string x_tail = std::string(60 - x_head.size(), 'X') + ",";
  const std::string y_tail = std::string(60 - y_head.size(), 'Y') + " tail";
  const Case cases[] = {{"a long word, then twenty", words, {w_head}, 0},
                        {"breaks after commas", commas, {}, 0},
                        {"a comma inside a run too wide", xs + ys + " tail", {x_head, x_tail, y_head, y_tail}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s().toast = c.text;
    s().toast_until_ns = now_ + 1'000 * MS;
    draw();
    for (size_t i = 0; i < c.first_lines.size(); ++i) {
      const std::string& line = c.first_lines[i];
      EXPECT_TRUE(shows_at(24.0f, ImVec2(CX - text_size(24.0f, line.c_str()).x / 2, 100.0f + 28.8f * static_cast<float>(i)),
                           white, line))
          << "row " << i << ": " << line;
    }
    // The rows below those stay inside the box's width and the screen.
    const float below = 100.0f + 28.8f * static_cast<float>(c.wide);
    float left = W;
    float right = 0.0f;
    float bottom = 0.0f;
    for (const ImDrawVert& v : got().VtxBuffer) {
      if (v.col != white || v.pos.y < below) continue;
      left = std::min(left, v.pos.x);
      right = std::max(right, v.pos.x);
      bottom = std::max(bottom, v.pos.y);
    }
    EXPECT_GT(bottom, below) << "the rest wraps onto lines of its own";
    EXPECT_GE(left, CX - wrap / 2 - 1.0f);
    EXPECT_LE(right, CX + wrap / 2 + 1.0f);
  }
}

TEST_F(HudTexts, GermanPanelHelpAndCentreLine) {
  s().cl_language = cvars_.cl_language;
  set("cl_language", "de");
  const Localizer de("de");
  ASSERT_STRNE(de("HIDE"), "HIDE");
  set("mp_freezetime_hunters", "20");
  phase(ROUND_PHASE_FREEZE, 4.5f);
  LocalServer& sv = s().server;
  sv.player_vitals.dead = 1;
  add_bot(4, Vec3{100.0f, 300.0f, 40.0f}, TEAM_HUNTERS, "Mara");
  sv.spectate_target = 4;
  const std::string left = fmt(de("%d seconds left"), 30);
  ASSERT_NE(left, "30 seconds left");
  std::snprintf(s().lines.countdown.text.data(), s().lines.countdown.text.size(), "%s", left.c_str());
  s().lines.countdown.start_ns = now_ - 1'000 * MS;
  s().lines.countdown.end_ns = now_ + 1'000 * MS;
  draw();
  EXPECT_TRUE(shows_centred(14.0f, CX, 50.0f, hud_rgba(220, 220, 225, 230), de("HIDE"), 2.0f, 172));
  char help[256];
  std::snprintf(help, sizeof help, de(HUD_SPECTATOR_HELP),
                de("Their camera"));
  // Wider than the screen less 16 px at each side, the help wraps: each row
  // centred, 1.2 times its size below the one above.
  ASSERT_GT(text_size(18.0f, help).x, W - 32.0f);
  std::array<HudTextLine, 6> rows;
  const size_t n = hud_wrap_lines(font(), 18.0f, help, W - 32.0f, rows);
  ASSERT_EQ(n, 2u);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(shows_centred(18.0f, CX, H * 0.78f + 32.0f + static_cast<float>(i) * (1.2f * 18.0f),
                              hud_rgba(230, 230, 230, 220), std::string(rows[i].begin, rows[i].end), 2.0f, 165))
        << "row " << i;
  }
  EXPECT_TRUE(shows_centred(34.0f, CX, 90.0f, hud_rgba(235, 235, 235, 255), left, 2.0f, 191));
}

}  // namespace
}  // namespace qm::hud_texts_test
