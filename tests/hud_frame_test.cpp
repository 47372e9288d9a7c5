// The HUD's frame over the running map: the projection, the layer order with
// its in-play rule and language, the screen tints, vignettes and flashes,
// and the world-anchored markers, each checked on the background draw list
// of a real Dear ImGui frame; then a whole frame on the Vulkan driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/loc_messages.h"
#include "core/platform.h"
#include "imgui_internal.h"
#include "net/demo.h"
#include "render/world_camera.h"
#include "server/match_flow.h"
#include "server/participants.h"
#include "server/round_notes.h"
#include "session/cameras.h"
#include "session/buy_menu.h"
#include "session/hud_frame.h"
#include "session/jumpstats_hud.h"
#include "session/scoreboard.h"
#include "sim/hex.h"
#include "sim/item_world.h"
#include "sim/items.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "tests/hud_fixture.h"
#include "tests/hud_match.h"
#include "tests/screen_box.h"
#include "tests/session_fixture.h"
#include "tests/settings_frames.h"
#include "ui/overlay.h"
#include "ui/ui_style.h"

namespace qm::hud_frame_test {
namespace {

constexpr float PI = 3.14159265358979f;

TEST(HudToScreen, PointsFourUnitsAheadProjectAndNearerOnesDoNot) {
  CameraView camera;
  camera.fov = 90.0f;
  camera.aspect = 4.0f / 3.0f;
  WorldVertexUniforms vertex;
  WorldFragmentUniforms fragment;
  world_uniforms(camera, &vertex, &fragment);
  const float* m = vertex.view_projection.m;
  ImGuiViewport viewport;
  viewport.Pos = ImVec2(10.0f, 20.0f);
  viewport.Size = ImVec2(800.0f, 600.0f);

  ScreenPoint p;
  ASSERT_TRUE(to_screen(m, &viewport, Vec3{4.0f, 0.0f, 0.0f}, &p));
  EXPECT_FLOAT_EQ(p.x, 410.0f);
  EXPECT_FLOAT_EQ(p.y, 320.0f);
  EXPECT_FLOAT_EQ(p.w, 4.0f);

  const ScreenPoint untouched{-1.0f, -2.0f, -3.0f, -4.0f};
  for (const Vec3 near : {Vec3{3.99f, 0.0f, 0.0f}, Vec3{-100.0f, 0.0f, 0.0f}}) {
    ScreenPoint q = untouched;
    EXPECT_FALSE(to_screen(m, &viewport, near, &q));
    EXPECT_EQ(q.x, untouched.x);
    EXPECT_EQ(q.pixels_per_unit, untouched.pixels_per_unit);
  }

  // Pixels per unit measures upright: 10 units up at that depth sit that
  // many pixels higher.
  ScreenPoint centre;
  ScreenPoint up;
  ASSERT_TRUE(to_screen(m, &viewport, Vec3{200.0f, 0.0f, 0.0f}, &centre));
  ASSERT_TRUE(to_screen(m, &viewport, Vec3{200.0f, 0.0f, 10.0f}, &up));
  EXPECT_NEAR(centre.y - up.y, 10.0f * centre.pixels_per_unit, 1e-3f);
  EXPECT_FLOAT_EQ(centre.x, up.x);
}

// A part moves past each shown box it would meet (counting the gap), down
// below it or up above it, until it meets none: moving past one box may
// bring it to the next, in whatever order the boxes come.
TEST(HudClear, PartsMovePastEveryBoxTheyWouldMeet) {
  const HudBox a{true, ImVec2(0.0f, 10.0f), ImVec2(100.0f, 20.0f)};
  const HudBox b{true, ImVec2(0.0f, 24.0f), ImVec2(100.0f, 40.0f)};
  const HudBox hidden{false, ImVec2(0.0f, 0.0f), ImVec2(100.0f, 200.0f)};
  const HudBox aside{true, ImVec2(200.0f, 0.0f), ImVec2(300.0f, 200.0f)};
  struct Case {
    std::vector<HudBox> boxes;
    float top, height;
    float below, above;  // hud_clear_top's and hud_clear_bottom's top
  };
  const Case cases[] = {
      {{a, b, hidden, aside}, 5.0f, 10.0f, 42.0f, -2.0f},
      {{b, a}, 5.0f, 10.0f, 42.0f, -2.0f},
      {{a, b}, 30.0f, 10.0f, 42.0f, -2.0f},
      {{a, b, hidden, aside}, 100.0f, 10.0f, 100.0f, 100.0f},
      {{}, 15.0f, 10.0f, 15.0f, 15.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    EXPECT_EQ(hud_clear_top(c.boxes, 10.0f, 90.0f, c.top, c.height, 2.0f), c.below);
    EXPECT_EQ(hud_clear_bottom(c.boxes, 10.0f, 90.0f, c.top, c.height, 2.0f), c.above);
  }
  // Whether it stays where wanted, asked alone, as the move answers it:
  // every top about the boxes, each side of them and a top that is no number.
  const std::vector<HudBox> boxes = {a, b, hidden, aside};
  for (const float left : {-20.0f, 10.0f, 150.0f, 196.0f}) {
    for (float top = -20.0f; top < 60.0f; top += 0.5f) {
      EXPECT_EQ(hud_clear_at(boxes, left, left + 50.0f, top, 6.0f, 2.0f),
                hud_clear_top(boxes, left, left + 50.0f, top, 6.0f, 2.0f) == top)
          << left << " " << top;
    }
  }
  EXPECT_FALSE(hud_clear_at({}, 10.0f, 90.0f, std::nanf(""), 10.0f, 2.0f));
}

class HudFrameTest : public test::HudFixture {
 protected:
  // A smoke cloud thrown at the floor at (x, y), burst and spread out.
  Vec3 smoke_at(float x, float y) {
    LocalServer& sv = s().server;
    const ItemVars vars = item_vars_from_cvars(commands_.cvars);
    item_world_throw_smoke(sv.items, sv.world.solid, Vec3{x, y, 40.0f}, Vec3{0.0f, 0.0f, -1.0f}, Vec3{}, vars,
                           sv.tick);
    for (int i = 0; i < 2000 && (sv.items.cloud_count == 0 || sv.items.clouds[0].spread_end_tick > sv.tick); ++i) {
      sv.tick += 1;
      item_world_tick(sv.items, sv.world.solid, 800.0f, vars, sv.tick);
    }
    EXPECT_EQ(sv.items.cloud_count, 1u);
    return sv.items.clouds[0].centre;
  }

  void want_bands(int r, int g, int b, int alpha, float d) {
    const uint32_t full = hud_rgba(r, g, b, alpha);
    const uint32_t clear = hud_rgba(r, g, b, 0);
    want()->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, d), full, full, clear, clear);
    want()->AddRectFilledMultiColor(ImVec2(0, H - d), ImVec2(W, H), clear, clear, full, full);
    want()->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(d, H), full, clear, clear, full);
    want()->AddRectFilledMultiColor(ImVec2(W - d, 0), ImVec2(W, H), clear, full, full, clear);
  }

  void want_name(const char* name, Vec3 anchor, int team) {
    ScreenPoint p;
    ASSERT_TRUE(project(anchor, &p));
    const ImVec2 size = text_size(20.0f, name);
    want_text(20.0f, ImVec2(p.x - size.x / 2, p.y - size.y),
              team_rgb(static_cast<Team>(team), 0) | 245u << 24, name, 1.0f, 200);
  }

  void want_pad(Localizer loc, const char* label) {
    char text[256];
    std::snprintf(text, sizeof text, loc("pad: %s"), loc(label));
    const ImVec2 size = text_size(22.0f, text);
    want_text(22.0f, ImVec2(W / 2 - size.x / 2, H / 2 + 28.0f), hud_rgba(120, 235, 255, 255), text, 1.0f, 180);
  }
};

// Several layers at once, each at its place: the water tint, a rocket in
// flight, a mark, the name over a head, the hurt flash, the godlike flash,
// the respawn fade, the pad label and the toast the rocket's news started;
// without in_play only the name and the label go.
TEST_F(HudFrameTest, LayersGoIntoTheBackgroundListInTheirOrder) {
  LocalServer& sv = s().server;
  const Vec3 eye{-300.0f, 0.0f, 40.0f};  // in the water tank
  look(eye, 0.0f, 0.0f);
  add_bot(5, Vec3{100.0f, 0.0f, 40.0f}, TEAM_TROLLS, "Ada");
  s().pad_labels.push_back(PadLabel{Vec3{150.0f, -20.0f, 0.0f}, Vec3{170.0f, 20.0f, 80.0f}, "To the baths"});
  s().marks.push_back(ProbeMark{"target", Vec3{200.0f, 100.0f, 40.0f}});
  Firework& fw = sv.items.fireworks[0];
  fw = Firework{Vec3{300.0f, -200.0f, 0.0f}, Vec3{300.0f, -200.0f, 600.0f}, 900, 1100, 1400, 0, 3};
  sv.items.firework_count = 1;
  s().hurt_flash = 10.0f;
  s().hurt_flash_until_ns = now_ + 400 * MS;
  s().jumpstats.godlike_until_ns = now_ + 200 * MS;
  sv.player_spawn_tick = sv.tick - 10;  // 0.1 s after the spawn

  for (const bool in_play : {true, false}) {
    draw(in_play);
    want_screen(hud_rgba(16, 64, 112, 96));
    ScreenPoint head;
    ScreenPoint tail;
    ASSERT_TRUE(project(Vec3{300.0f, -200.0f, 300.0f}, &head));
    ASSERT_TRUE(project(Vec3{300.0f, -200.0f, 150.0f}, &tail));
    want()->AddLine(ImVec2(tail.x, tail.y), ImVec2(head.x, head.y), hud_rgba(255, 170, 60, 150), 3.0f);
    want()->AddCircleFilled(ImVec2(head.x, head.y), 4.0f, hud_rgba(255, 230, 150, 230), 12);
    // The mark: the clock sits on a whole two seconds, so the pulse is 9.75.
    ScreenPoint mark;
    ScreenPoint stalk;
    ASSERT_TRUE(project(Vec3{200.0f, 100.0f, 40.0f}, &mark));
    ASSERT_TRUE(project(Vec3{200.0f, 100.0f, 240.0f}, &stalk));
    const float r = 9.75f;
    want()->AddLine(ImVec2(mark.x, mark.y), ImVec2(stalk.x, stalk.y), hud_rgba(240, 90, 220, 120), 3.0f);
    const ImVec2 diamond[4] = {ImVec2(mark.x, mark.y - r), ImVec2(mark.x + r, mark.y), ImVec2(mark.x, mark.y + r),
                               ImVec2(mark.x - r, mark.y)};
    want()->AddConvexPolyFilled(diamond, 4, hud_rgba(240, 90, 220, 120));
    want()->AddPolyline(diamond, 4, hud_rgba(240, 90, 220, 255), ImDrawFlags_Closed, 2.0f);
    want_text(18.0f, ImVec2(mark.x + r + 6.0f, mark.y - 9.0f), hud_rgba(240, 90, 220, 255), "target  510 u", 1.0f,
              200);
    if (in_play) want_name("Ada", Vec3{100.0f, 0.0f, 90.0f}, TEAM_TROLLS);
    want_screen(hud_rgba(170, 0, 0, 60));
    const float godlike = jumpstats_godlike_flash(s().jumpstats, now_) * 0.35f;
    want_screen(hud_rgba(170, 0, 0, static_cast<int>(godlike * 160.0f)));
    want_screen(hud_rgba(0, 0, 0, static_cast<int>(respawn_fade(-1.0f, (10.0f + 0.0f) * 0.01f, 0.25f) * 255.0f)));
    if (in_play) want_pad(Localizer(), "To the baths");
    // The rocket was news to a Hunter: its toast, last of all.
    const char* news = "A firework went up: a Troll was seen there";
    const float width = text_size(24.0f, news).x;
    want()->AddRectFilled(ImVec2(W / 2 - width / 2 - 14.0f, 92.0f), ImVec2(W / 2 + width / 2 + 14.0f, 136.8f),
                          hud_rgba(0, 0, 0, 140), 8.0f);
    want()->AddText(font(), 24.0f, ImVec2(W / 2 - width / 2, 100.0f), hud_rgba(255, 255, 255, 240), news);
    expect_same();
  }
}

TEST_F(HudFrameTest, TextsFollowTheLanguageAndAreEnglishWithoutIt) {
  s().pad_labels.push_back(PadLabel{Vec3{150.0f, -20.0f, 0.0f}, Vec3{170.0f, 20.0f, 80.0f}, "To the baths"});
  ASSERT_EQ(s().cl_language, nullptr);
  draw();
  want_pad(Localizer(), "To the baths");
  expect_same();

  s().cl_language = cvars_.cl_language;
  set("cl_language", "de");
  ASSERT_STRNE(Localizer("de")("pad: %s"), "pad: %s");
  draw();
  want_pad(Localizer("de"), "To the baths");
  expect_same();
}

TEST_F(HudFrameTest, DrowningVignetteFromTheHeartbeatThreshold) {
  LocalServer& sv = s().server;
  sv.player_breath.under_ticks = 100000;  // long under water: drowning
  sv.player_vitals.hp = 25.0f;            // exactly 0.25 of 100
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "the first frame moves no fade";
  now_ += 250 * MS;
  draw();
  // Level 0.5 at the cvar's 0.6; a quarter into the second the pulse peaks.
  const float strength = 0.6f * 0.5f;
  want_bands(170, 0, 0, static_cast<int>(std::clamp((0.7f + 0.3f) * strength, 0.0f, 1.0f) * 255.0f), 0.22f * H);
  expect_same();

  set("hud_drown_vignette", "0");
  now_ += 100 * MS;
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0);
  EXPECT_NEAR(s().hud.drown_level, 0.7f, 1e-4f) << "hidden, the level still moves";

  set("hud_drown_vignette", "0.6");
  sv.player_vitals.hp = 26.0f;
  for (int i = 0; i < 4; ++i) {
    now_ += 100 * MS;
    draw();
  }
  EXPECT_EQ(s().hud.drown_level, 0.0f);
  EXPECT_EQ(count_rgb(hud_rgba(170, 0, 0, 0)), 0) << "one point above the threshold";
}

TEST_F(HudFrameTest, HexVignetteOutsideTheCircleFadesAfterTheViewedPlayerDies) {
  LocalServer& sv = s().server;
  const HexVars vars = hex_vars(sv.hex_cvars);
  hex_plan(sv.hex, vars, 1, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 11);
  hex_start(sv.hex, sv.tick);
  HexNow state;
  for (int i = 0; i < 100000 && !state.active; ++i) {
    sv.tick += 1;
    state = hex_at(sv.hex, vars, static_cast<float>(sv.tick));
  }
  ASSERT_TRUE(state.active);
  const Vec3 outside{state.current.x + state.current.radius + 50.0f, state.current.y, 40.0f};
  sv.player_move.origin = outside;
  draw();
  for (int i = 0; i < 3; ++i) {
    now_ += 250 * MS;
    draw();
  }
  EXPECT_EQ(s().hud.hex_level, 1.0f);
  const float t = static_cast<float>(static_cast<double>(now_ % 1'000'000'000'000ull) * 1e-9);
  const float pulse = 0.5f + 0.5f * std::sin(PI * std::fmod(t, 2.0f));
  const int alpha = static_cast<int>(std::clamp((0.8f + 0.2f * pulse) * 0.6f, 0.0f, 1.0f) * 255.0f);
  // The Hex banner shows too; the bands are the vignette's.
  want_bands(46, 8, 78, alpha, 0.22f * 1.3f * H);
  const uint32_t full = hud_rgba(46, 8, 78, alpha);
  int bands = 0;
  for (const ImDrawVert& v : got().VtxBuffer) {
    if ((v.col & 0xFFFFFFu) != (full & 0xFFFFFFu)) continue;
    ASSERT_LT(bands, want()->VtxBuffer.Size);
    EXPECT_EQ(v.col, want()->VtxBuffer[bands].col) << bands;
    EXPECT_NEAR(v.pos.x, want()->VtxBuffer[bands].pos.x, 1e-3f) << bands;
    EXPECT_NEAR(v.pos.y, want()->VtxBuffer[bands].pos.y, 1e-3f) << bands;
    ++bands;
  }
  EXPECT_EQ(bands, 16);

  // A teammate watched while the player is dead counts as the viewed player;
  // when it dies its vignette fades out in half a second.
  sv.player_vitals.dead = 1;
  ServerBot& mate = add_bot(7, outside, TEAM_HUNTERS);
  sv.spectate_target = 7;
  now_ += 100 * MS;
  draw();
  EXPECT_EQ(s().hud.hex_level, 1.0f);
  mate.vitals.dead = 1;
  now_ += 250 * MS;
  draw();
  EXPECT_NEAR(s().hud.hex_level, 0.5f, 1e-4f);
  EXPECT_GT(count_rgb(hud_rgba(46, 8, 78, 0)), 0);
  now_ += 250 * MS;
  draw();
  EXPECT_EQ(s().hud.hex_level, 0.0f);
  EXPECT_EQ(count_rgb(full), 0);

  set("hud_hex_vignette", "0");
  mate.vitals.dead = 0;
  now_ += 250 * MS;
  draw();
  EXPECT_NEAR(s().hud.hex_level, 0.5f, 1e-4f);
  EXPECT_EQ(count_rgb(full), 0) << "hidden, the level still moves";
}

TEST_F(HudFrameTest, NobodyViewedShowsNeitherVignette) {
  LocalServer& sv = s().server;
  hex_plan(sv.hex, hex_vars(sv.hex_cvars), 1, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 11);
  hex_start(sv.hex, 0);
  sv.tick = 200000;
  sv.player_move.origin = Vec3{5000.0f, 5000.0f, 40.0f};
  sv.player_breath.under_ticks = 100000;
  sv.player_vitals.hp = 1.0f;
  sv.player_team = TEAM_NONE;
  for (int i = 0; i < 3; ++i) {
    draw();
    now_ += 250 * MS;
  }
  EXPECT_EQ(s().hud.drown_level, 0.0f);
  EXPECT_EQ(s().hud.hex_level, 0.0f);
  EXPECT_EQ(count_rgb(hud_rgba(170, 0, 0, 0)) + count_rgb(hud_rgba(46, 8, 78, 0)), 0);
  // The same player on a side sees both.
  sv.player_team = TEAM_HUNTERS;
  draw();
  now_ += 250 * MS;
  draw();
  EXPECT_GT(count_rgb(hud_rgba(170, 0, 0, 0)), 0);
  EXPECT_GT(count_rgb(hud_rgba(46, 8, 78, 0)), 0);
}

TEST_F(HudFrameTest, SmokeVeilForHuntersAndTrollsAsTheirClearingAllows) {
  const Vec3 centre = smoke_at(0.0f, 0.0f);
  const Vec3 eye{centre.x, centre.y, centre.z + 8.0f};
  look(eye, 0.0f, 0.0f);
  const float density = item_world_smoke_at(s().server.items, eye, s().server.tick);
  ASSERT_GT(density, 0.0f);
  const uint32_t veil = hud_rgba(128, 128, 124, static_cast<int>(std::min(density * 1.15f, 1.0f) * 170.0f));
  draw();
  want_screen(veil);
  expect_same();

  s().mp_smoke_troll_clear = cvar_find(commands_.cvars, "mp_smoke_troll_clear");
  ASSERT_NE(s().mp_smoke_troll_clear, nullptr);
  set("mp_smoke_troll_clear", "1");
  s().server.player_team = TEAM_TROLLS;
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "the Trolls see through it";
  s().server.player_team = TEAM_HUNTERS;
  draw();
  EXPECT_EQ(count(veil), 4);
}

TEST_F(HudFrameTest, HurtFlashesOfThePlayerAndOfAWatchedDemoBody) {
  s().hurt_flash = 10.0f;
  s().hurt_flash_until_ns = now_ + 400 * MS;
  draw();
  EXPECT_EQ(count(hud_rgba(170, 0, 0, 60)), 4);
  now_ += 200 * MS;
  draw();
  EXPECT_EQ(count(hud_rgba(170, 0, 0, 30)), 4);
  now_ += 200 * MS;
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "over at its end time";
  s().hurt_flash = 100.0f;
  s().hurt_flash_until_ns = now_ + 400 * MS;
  draw();
  EXPECT_EQ(count(hud_rgba(170, 0, 0, 160)), 4);
  now_ += 400 * MS;

  // A demo watched through a body: its lost health flashes.
  s().demo = std::make_unique<DemoPlayback>();
  ServerBot& body = add_bot(9, Vec3{100.0f, 300.0f, 40.0f}, TEAM_HUNTERS);
  body.vitals = Vitals{100.0f, 100.0f};
  s().demo_camera.follow_id = 9;
  DemoHudPlan watched;
  watched.of = DEMO_HUD_WATCHED;
  draw(true, watched);
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "the first sight only notes its health";
  body.vitals.hp = 80.0f;
  draw(true, watched);
  EXPECT_EQ(s().hurt_flash, 20.0f);
  EXPECT_EQ(s().hurt_flash_until_ns, now_ + 400 * MS);
  EXPECT_EQ(count(hud_rgba(170, 0, 0, 80)), 4);
  EXPECT_EQ(s().body_health.id, 9u);
  draw();
  EXPECT_EQ(s().body_health.id, 0xFFFFFFFFu) << "the player's own view forgets the body";
}

TEST_F(HudFrameTest, GodlikeFlashAndTheRespawnFade) {
  LocalServer& sv = s().server;
  sv.player_spawn_tick = 0;
  s().jumpstats.godlike_until_ns = now_ + 100 * MS;
  const float flash = jumpstats_godlike_flash(s().jumpstats, now_);
  draw();
  want_screen(hud_rgba(170, 0, 0, static_cast<int>(flash * 0.35f * 160.0f)));
  expect_same();
  set("hud_js_godlike_flash", "0");
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0);

  // Free play: 0.1 s before the respawn of a dead player.
  sv.player_vitals.dead = 1;
  sv.player_vitals.death_tick = sv.tick - 390;
  draw();
  const float to_respawn = 4.0f - (390.0f + 0.0f) * 0.01f;
  EXPECT_EQ(count(hud_rgba(0, 0, 0, static_cast<int>(respawn_fade(to_respawn, 10.0f, 0.25f) * 255.0f))), 4);

  // Round state 3 fades every player, dead or alive, by the state's time left.
  sv.player_vitals.dead = 0;
  sv.rounds.phase = ROUND_PHASE_OVER;
  const RoundVars vars = local_server_round_vars(sv);
  for (uint32_t back = 0; back < 100000; ++back) {
    sv.rounds.phase_start = sv.tick - back;
    if (rounds_time_left(sv.rounds, vars, sv.tick) <= 0.1f) break;
  }
  const float left = rounds_time_left(sv.rounds, vars, sv.tick);
  ASSERT_GT(left, 0.0f);
  draw();
  EXPECT_EQ(count(hud_rgba(0, 0, 0, static_cast<int>(respawn_fade(left, 10.0f, 0.25f) * 255.0f))), 4);
}

TEST_F(HudFrameTest, FireworksInFlightAndBurstingWhereTheEyeSeesThem) {
  LocalServer& sv = s().server;
  sv.player_team = TEAM_TROLLS;  // a Hunter would get the news as a toast
  look(Vec3{0.0f, 0.0f, 64.0f}, -20.0f, 0.0f);
  // Launched this very tick: the tail is the head.
  const Vec3 spot{300.0f, 100.0f, 0.0f};
  sv.items.fireworks[0] = Firework{spot, Vec3{300.0f, 100.0f, 600.0f}, sv.tick, sv.tick + 200, sv.tick + 600, 0, 12};
  sv.items.firework_count = 1;
  draw();
  ScreenPoint p;
  ASSERT_TRUE(project(spot, &p));
  want()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x, p.y), hud_rgba(255, 170, 60, 150), 3.0f);
  want()->AddCircleFilled(ImVec2(p.x, p.y), 4.0f, hud_rgba(255, 230, 150, 230), 12);
  expect_same();

  // Burst 0.14 s ago in the open: the flash and the seed's two colours,
  // green for the odd sparks and blue for the even ones.
  const uint32_t flash_rgb = hud_rgba(255, 245, 220, 0);
  sv.items.fireworks[0] = Firework{spot, Vec3{300.0f, 100.0f, 300.0f}, sv.tick - 100, sv.tick - 14, sv.tick + 300, 0, 12};
  draw();
  EXPECT_GT(count_rgb(flash_rgb), 0);
  EXPECT_GT(count_rgb(hud_rgba(120, 255, 120, 0)), 0);
  EXPECT_GT(count_rgb(hud_rgba(110, 180, 255, 0)), 0);
  // 0.15 s: the flash is over; the sparks fade as (1 - age / life)^2.
  sv.items.fireworks[0].burst_tick = sv.tick - 15;
  draw();
  EXPECT_EQ(count_rgb(flash_rgb), 0);
  const int alpha = static_cast<int>((1.0f - 0.15f / 3.0f) * (1.0f - 0.15f / 3.0f) * 255.0f);
  EXPECT_GT(count(hud_rgba(120, 255, 120, alpha)), 0);
  EXPECT_GT(count(hud_rgba(110, 180, 255, alpha)), 0);
  const int drawn = got().VtxBuffer.Size;

  // Behind the wall it isn't drawn; from inside the wall it is.
  sv.items.fireworks[0].burst = Vec3{700.0f, 0.0f, 100.0f};
  look(Vec3{0.0f, 0.0f, 64.0f}, 0.0f, 0.0f);
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0);
  look(Vec3{416.0f, 0.0f, 100.0f}, 0.0f, 0.0f);
  draw();
  EXPECT_GT(got().VtxBuffer.Size, 0);
  EXPECT_GT(drawn, 0);
}

TEST_F(HudFrameTest, HitEffectsOnlyAtAnchorsTheEyeSees) {
  LocalServer& sv = s().server;
  const Vec3 half{16.0f, 16.0f, 36.0f};
  item_world_mark_hit(sv.items, Vec3{700.0f, 0.0f, 40.0f}, half, Vec3{1.0f, 0.0f, 0.0f}, sv.tick, 3);
  draw();
  EXPECT_GT(s().hit_effects.count, 0u);
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "behind the wall";
  item_world_mark_hit(sv.items, Vec3{200.0f, 0.0f, 40.0f}, half, Vec3{1.0f, 0.0f, 0.0f}, sv.tick, 4);
  now_ += 10 * MS;
  draw();
  EXPECT_GT(got().VtxBuffer.Size, 0);
}

TEST_F(HudFrameTest, MarksByNameWithArrowsToThoseOffTheScreen) {
  s().marks = {ProbeMark{"aimspot", Vec3{300.0f, 50.0f, 64.0f}}, ProbeMark{"mesa", Vec3{300.0f, -50.0f, 64.0f}},
               ProbeMark{"target", Vec3{300.0f, 0.0f, 120.0f}}};
  draw();
  EXPECT_GT(count(hud_rgba(255, 170, 40, 255)), 0);
  EXPECT_GT(count(hud_rgba(90, 200, 255, 255)), 0);
  EXPECT_GT(count(hud_rgba(240, 90, 220, 255)), 0);

  // Behind the eye: an arrow at the bottom of the ring, its label above it.
  s().marks = {ProbeMark{"mesa", Vec3{-500.0f, 0.0f, 64.0f}}};
  draw();
  const uint32_t blue = hud_rgba(90, 200, 255, 255);
  const ImVec2 at(W / 2, H / 2 + 0.36f * H);
  const ImVec2 tip(at.x, at.y + 11.0f);
  const ImVec2 b1(at.x - 9.9f, at.y - 11.0f);
  const ImVec2 b2(at.x + 9.9f, at.y - 11.0f);
  want()->AddTriangleFilled(tip, b1, b2, blue);
  want()->AddTriangle(tip, b1, b2, hud_rgba(0, 0, 0, 200), 1.5f);
  const ImVec2 size = text_size(18.0f, "mesa  500 u");
  want_text(18.0f, ImVec2(at.x - size.x / 2, at.y - 34.0f - size.y / 2), blue, "mesa  500 u", 1.0f, 200);
  // The arrow's sine and cosine of a half turn aren't exact zeros.
  const ImDrawList& a = got();
  const ImDrawList& b = *want();
  ASSERT_EQ(a.VtxBuffer.Size, b.VtxBuffer.Size);
  for (int i = 0; i < a.VtxBuffer.Size; ++i) {
    EXPECT_NEAR(a.VtxBuffer[i].pos.x, b.VtxBuffer[i].pos.x, 0.01f);
    EXPECT_NEAR(a.VtxBuffer[i].pos.y, b.VtxBuffer[i].pos.y, 0.01f);
    EXPECT_EQ(a.VtxBuffer[i].col, b.VtxBuffer[i].col);
  }
}

TEST_F(HudFrameTest, TheNameOverTheNearerPlayerOnTheCrosshair) {
  add_bot(3, Vec3{300.0f, 0.0f, 40.0f}, TEAM_HUNTERS, "Far");
  add_bot(4, Vec3{200.0f, 0.0f, 40.0f}, TEAM_TROLLS, "Near");
  draw();
  want_name("Near", Vec3{200.0f, 0.0f, 90.0f}, TEAM_TROLLS);
  expect_same();

  set("hud_names_range", "150");
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "beyond the range";
  set("hud_names_range", "2048");
  set("hud_names", "0");
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0);
  set("hud_names", "1");
  s().server.player_vitals.dead = 1;
  draw();
  EXPECT_EQ(count_rgb(team_rgb(TEAM_TROLLS, 0)), 0) << "a dead player reads no names";
}

TEST_F(HudFrameTest, NoNameBehindAWallLeavesOrSmoke) {
  add_bot(3, Vec3{600.0f, 0.0f, 40.0f}, TEAM_HUNTERS, "Walled");
  add_bot(4, Vec3{400.0f, 450.0f, 40.0f}, TEAM_TROLLS, "Leafy");
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "behind the wall";
  look(Vec3{0.0f, 450.0f, 64.0f}, 0.0f, 0.0f);
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0) << "behind the leaves";
  look(Vec3{300.0f, 450.0f, 64.0f}, 0.0f, 0.0f);
  draw();
  want_name("Leafy", Vec3{400.0f, 450.0f, 90.0f}, TEAM_TROLLS);
  expect_same();

  // Smoke between the eye and the player.
  const Vec3 cloud = smoke_at(-300.0f, -600.0f);
  add_bot(6, Vec3{cloud.x + 300.0f, cloud.y, 40.0f}, TEAM_TROLLS, "Smoky");
  look(Vec3{cloud.x - 300.0f, cloud.y, 40.0f}, 0.0f, 0.0f);
  ASSERT_TRUE(item_world_smoke_hides(s().server.items, s().camera.eye, Vec3{cloud.x + 280.0f, cloud.y, 40.0f},
                                     s().server.tick));
  draw();
  EXPECT_EQ(count_rgb(team_rgb(TEAM_TROLLS, 0)), 0);
}

TEST_F(HudFrameTest, PadLabelsUnder1200Units) {
  s().pad_labels.push_back(PadLabel{Vec3{1100.0f, -20.0f, 0.0f}, Vec3{1150.0f, 20.0f, 80.0f}, "Far pad"});
  draw();
  want_pad(Localizer(), "Far pad");
  expect_same();
  s().pad_labels[0].mins.x = 1200.0f;
  s().pad_labels[0].maxs.x = 1250.0f;
  draw();
  EXPECT_EQ(got().VtxBuffer.Size, 0);
}

// A word wider than its line (a demo's path, a server's address, a long
// name) in the message box and in a centre line, in the small windows at
// both HUD sizes: the word parts on its rows and no glyph lies past the
// window's edges.
TEST_F(HudFrameTest, AWordWiderThanItsLineStaysInTheWindow) {
  struct Case {
    const char* what;
    const char* toast;
    const char* centre;
  };
  const Case cases[] = {
      {"a path", "Demo saved: /home/quellmar-player/.local/share/Quellmar/demos/2026-12-16_23-59-59_jungle_village.qdm",
       "/home/quellmar-player/.local/share/Quellmar/demos/2026-12-16_23-59-59_jungle_village.qdm"},
      {"an address", "Couldn't reach fe80:0000:0000:0000:0202:b3ff:fe1e:8329%enp0s31f6-quellmar-lan:27015",
       "fe80:0000:0000:0000:0202:b3ff:fe1e:8329%enp0s31f6-quellmar-lan:27015 is silent"},
      {"a name", "You died: Bombardiro_Crocodilos_Tralalero_Tralala_Skibidi_Club_Bangaranga_WolfGang's stick",
       "Bombardiro_Crocodilos_Tralalero_Tralala_Skibidi_Club_Bangaranga_WolfGang survived"},
  };
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (const ImVec2 screen : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f)}) {
    for (const char* scale : {"1", "2"}) {
      set("hud_scale", scale);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(static_cast<int>(screen.x)) + "x" +
                     std::to_string(static_cast<int>(screen.y)) + ", hud_scale " + scale);
        s().toast = c.toast;
        s().toast_until_ns = now_ + 1000 * MS;
        std::snprintf(s().lines.survival.text.data(), s().lines.survival.text.size(), "%s", c.centre);
        s().survive_shown = now_ - 100 * MS;
        s().survive_hud_until = now_ + 1000 * MS;
        ImGui::GetIO().DisplaySize = screen;
        draw();
        int glyphs = 0;
        std::string past;
        for (const ImDrawVert& v : got().VtxBuffer) {
          if (v.uv.x == white.x && v.uv.y == white.y) continue;
          ++glyphs;
          if (past.empty() && (v.pos.x < 0.0f || v.pos.x > screen.x || v.pos.y < 0.0f || v.pos.y > screen.y)) {
            past = "(" + std::to_string(v.pos.x) + ", " + std::to_string(v.pos.y) + ")";
          }
        }
        EXPECT_GT(count(hud_rgba(255, 255, 255, 240)), 0) << "the message box's text";
        EXPECT_GT(count_rgb(team_rgb(TEAM_TROLLS, 0)), 0) << "the centre line";
        EXPECT_GT(glyphs, 0);
        EXPECT_TRUE(past.empty()) << "a glyph past the window's edge at " << past;
      }
    }
  }
}

// A whole frame on the Vulkan driver: the 3D view of the yard, then the HUD
// over it, which reads the camera the previous frame stored.
class HudOverTheMap : public test::SessionFixture {
 protected:
  // Only the layers the test turns on.
  void set_quiet() {
    for (const char* name :
         {"crosshair", "hud_health", "hud_speedometer", "hud_prespeed", "hud_jumpstats", "cl_respawn_fade"}) {
      cvar_set(commands_.cvars, name, "0", {});
    }
    session_->toast.clear();
  }
  FrameStats stats_;
};

TEST_F(HudOverTheMap, WaterTintAndHurtFlashOverTheDrawnMap) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("hud_yard.map")));
  set_quiet();
  advance_ms(20);
  update();
  const DemoHudPlan plan;
  // The first frame stores the player's own eye, out of the water.
  const std::vector<uint8_t> plain = frame(64, 48);
  ASSERT_FALSE(plain.empty());
  int tints = -1;
  const auto hud = [&] {
    session_draw_hud(*session_, cvars_, stats_, true, now_ns_, plan);
    tints = 0;
    for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) tints += v.col == hud_rgba(16, 64, 112, 96);
  };
  (void)frame(64, 48, hud);
  EXPECT_EQ(tints, 0) << "the stored eye is dry";

  // Last frame's camera in the water and a hurt flash: both cover the map.
  session_->camera.eye = Vec3{-300.0f, 0.0f, 40.0f};
  session_->hurt_flash = 100.0f;
  session_->hurt_flash_until_ns = now_ns_ + 400'000'000;
  const std::vector<uint8_t> tinted = frame(64, 48, hud);
  ASSERT_EQ(tinted.size(), plain.size());
  EXPECT_EQ(tints, 4);
  // Over each pixel: the water's blue at 96/255, then red at 160/255.
  const size_t i = (24 * 64 + 32) * 4;
  for (int c = 0; c < 3; ++c) {
    const float water[3] = {16.0f, 64.0f, 112.0f};
    const float red[3] = {170.0f, 0.0f, 0.0f};
    float v = plain[i + c] + (water[c] - plain[i + c]) * 96.0f / 255.0f;
    v = v + (red[c] - v) * 160.0f / 255.0f;
    EXPECT_NEAR(tinted[i + c], v, 8.0f) << "channel " << c;
  }
  // The next frame stores the dry eye again: no more tint.
  session_->hurt_flash_until_ns = 0;
  (void)frame(64, 48, hud);
  EXPECT_EQ(tints, 0);
}

using test::ScreenBox;

// The glyphs a text draws: its characters but the blanks, the no-break
// space among them (which a count keeps beside its word).
int glyphs(const std::string& text) {
  int n = 0;
  for (const char* c = text.c_str(); *c;) {
    unsigned int code = 0;
    c += ImTextCharFromUtf8(&code, c, nullptr);
    n += code != ' ' && code != 0x00A0;
  }
  return n;
}

// Dear ImGui frames of a match in the game's own style and font, in each
// phase a player meets, in screens from 1920x1080 down to 640x360 at the HUD
// sizes each of them draws: the HUD, the overlays the front end draws with it
// (the REC mark, the chat input line, a demo's bar) and the scoreboard held
// open.
class HudLayout : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    // Each case has a Dear ImGui of its own, to be styled.
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
    // The HUD reads the server's world, never the models the world renderer
    // draws, and these frames draw no world: the sessions load none, whose
    // loading and upload were most of a start's time under the sanitizers.
    props_.props_dir.clear();
    props_.characters_dir.clear();
    begin_match();
  }

  // The HUD drawn in a layout frame of the screen's size, `look` given each
  // frame drawn, until every glyph it read is one the font has baked
  // (`look` counts the others in its second argument): three frames at most.
  void hud_read(ImVec2 screen, const Localizer& loc, const std::function<void(const HudFrame&, int*)>& look) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      int unknown = 0;
      layout_frame(screen, [&] {
        const FrameStats stats;
        HudFrame f = hud_frame_begin(cvars_, &stats, loc, now_ns_, true, DemoHudPlan{});
        hud_draw(*session_, f);
        look(f, &unknown);
      });
      if (unknown == 0) return;
    }
  }

  // The toast a match on the yard starts with in each language, as the game
  // makes it: the session started in that language greets with the map's
  // title, and its first ticks put the new match's note and the side's
  // above the greeting. The match of the layout tests starts again after.
  // Made once for the tests that read it.
  std::map<std::string, std::string> map_start_toasts() {
    static std::map<std::string, std::string> toasts;
    if (toasts.size() == std::size(LANGUAGES)) return toasts;
    toasts.clear();
    for (const char* language : LANGUAGES) {
      session_.reset();
      command_execute(commands_, std::string("cl_language ") + language);
      if (!start(test_map("sound_yard.map"))) break;
      session_->server.nav_hold = &NAV_HELD;
      command_execute(commands_, "bot_add_runner 3; bot_add_seeker 2; mp_freezetime_hunters 15; jointeam 2");
      for (int tick = 0; tick < 3; ++tick) {
        advance_ms(10);
        update();
      }
      toasts[language] = session_->toast;
    }
    session_.reset();
    command_execute(commands_, "cl_language en");
    begin_match();
    return toasts;
  }

  void begin_match() {
    ASSERT_TRUE(start(test_map("sound_yard.map")));
    session_->server.nav_hold = &NAV_HELD;
    command_execute(commands_, "bot_add_runner 3; bot_add_seeker 2; mp_freezetime_hunters 15");
    LocalServer& sv = session_->server;
    test::hud_match_hold(sv);
    ASSERT_STREQ(rounds_team_name(sv.rounds, 0), "Bombardiro Crocodilos");
    for (const ServerBot& bot : sv.bots) {
      if (bot.team == TEAM_HUNTERS) teammate_ = static_cast<int32_t>(bot.id);
    }
    ASSERT_GE(teammate_, 0);
    // Four stick kills by players of no side: their names' grey is the kill
    // feed's alone.
    for (uint32_t i = 0; i < 4; ++i) {
      death_notice_add(sv.death_notices, sv.tick, DAMAGE_STICK, 100 + i, TEAM_NONE, "BOT Sprout", 200 + i, TEAM_NONE,
                       "BOT Fern");
    }
    // A full chat feed of lines in a colour of their own.
    for (int i = 0; i < 6; ++i) chat_feed_announce(session_->chat_feed, "BOT Sprout: over here", CHAT_COLOUR, 6);
    // A long jump onto a block with four strafes, its panel and strafe
    // table held through every phase, and the pre-strafe line of the next
    // take-off under them.
    test::long_jump_hold(session_->jumpstats, now_ns_);
    command_execute(commands_, "hud_jumpstats 1; hud_speedometer 1; hud_prespeed 1; hud_strafestats 1");
  }

  // The two newest chat lines of the most bytes a line holds, wider than
  // any screen: an announcement and a player's message (from a player of
  // no side, in colours no part shares).
  void say_the_longest() {
    chat_feed_announce(session_->chat_feed, std::string(CHAT_TEXT_SIZE - 1, 'w'), CHAT_COLOUR, 6);
    ChatMessage said;
    said.seq = 1;
    std::snprintf(said.name, sizeof said.name, "BOT Bramble");
    std::memset(said.text, 'w', sizeof said.text - 1);
    chat_feed_take(session_->chat_feed, std::span<const ChatMessage>(&said, 1), 6);
  }

  // What a phase shows besides the round's own parts.
  struct Phase {
    const char* name = "";
    uint8_t round = ROUND_PHASE_CHASE;
    bool dead = false;
    bool watching = false;  // a teammate, while dead
    bool hex = false;
    int lines = 0;  // centre lines: the streak line, then the countdown line
    bool toast = false;
    bool item_name = false;  // a newly taken item's name under the slot boxes
    bool typing = false;     // the chat input line open
    bool board = false;      // the scoreboard open
    bool demo_bar = false;   // a demo played back with its bar
  };

  // The local player and the round as the phase has them.
  void enter(const Phase& p) {
    LocalServer& sv = session_->server;
    sv.rounds.phase = p.round;
    sv.rounds.phase_start = sv.tick - 100;
    sv.rounds.result = p.round == ROUND_PHASE_OVER ? ROUND_TROLLS_WIN : ROUND_RESULT_NONE;
    // The match decided when the local player lives, the sides about to swap
    // when it doesn't: the round result's longest and its other last line.
    sv.rounds.match_decided = p.round == ROUND_PHASE_OVER && !p.dead;
    sv.rounds.swap_pending = p.round == ROUND_PHASE_OVER && p.dead;
    sv.rounds.wins = p.round == ROUND_PHASE_OVER ? std::array<int32_t, 2>{8, 7} : std::array<int32_t, 2>{0, 1};
    sv.player_vitals = Vitals{100.0f, 100.0f};
    sv.player_vitals.dead = p.dead;
    // The Hunters' freeze and the buy time run out with the freeze phase.
    sv.player_spawn_tick = sv.tick - (p.round == ROUND_PHASE_FREEZE ? 100 : 6000);
    sv.spectate_target = p.watching ? teammate_ : -1;
    sv.hex = Hex{};
    if (p.hex) hex_plan(sv.hex, hex_vars(sv.hex_cvars), 1, -1024.0f, -1024.0f, 1024.0f, 1024.0f, 5);
    TickLines& lines = session_->lines;
    lines.streak = {};
    lines.countdown = {};
    if (p.lines >= 1) {
      std::snprintf(lines.streak.text.data(), lines.streak.text.size(), "%s", "Double stick");
      lines.streak.start_ns = now_ns_ - 1'000'000'000;
      lines.streak.end_ns = now_ns_ + 1'000'000'000;
    }
    if (p.lines >= 2) {
      std::snprintf(lines.countdown.text.data(), lines.countdown.text.size(), "%s", "30 seconds left");
      lines.countdown.start_ns = now_ns_ - 1'000'000'000;
      lines.countdown.end_ns = now_ns_ + 1'000'000'000;
    }
    session_->toast = p.toast ? "A firework went up: a Troll was seen there" : "";
    session_->toast_until_ns = now_ns_ + 1'000'000'000;
    session_->hud.last_item = sv.player_inventory.selected;
    session_->hud.item_name_end_ns = p.item_name ? now_ns_ + 1'000'000'000 : 0;
    if (p.demo_bar && !session_->demo) session_->demo = std::make_unique<DemoPlayback>();
    if (!p.demo_bar) session_->demo.reset();
  }

  // A sweep's case: its phase, the match decided where it says so, and the
  // long centre lines (a streak, three survivors, the time left) held or none.
  void enter(const Phase& p, bool decided, bool long_lines, const Localizer& loc) {
    enter(p);
    if (decided) {
      session_->server.rounds.match_decided = 1;
      session_->server.rounds.swap_pending = 0;
    }
    if (long_lines) {
      test::long_centre_lines_hold(*session_, loc, now_ns_);
    } else {
      session_->survive_hud_until = 0;
    }
  }

  // The windows the layout tests play, each with the hud_scale values (of the
  // slider's 0.5 to 3) that give it HUDs of different sizes: the overall
  // size counts for no more than the screen's share of 1280x720 twice over,
  // and never less than 1 (hud_screen_size), so at 640x360 every value from 1
  // up draws one HUD, and at 800x450 every value from 1.25 up.
  struct Window {
    ImVec2 size;
    std::array<const char*, 3> scales;
  };
  static constexpr Window WINDOWS[] = {
      {ImVec2(640.0f, 360.0f), {"0.5", "0.75", "1"}},
      {ImVec2(800.0f, 450.0f), {"0.75", "1", "1.25"}},
      {ImVec2(1280.0f, 720.0f), {"1", "1.5", "2"}},
      {ImVec2(1920.0f, 1080.0f), {"1", "2", "3"}},
  };

  // Each of a window's scales gives the HUD a size of its own there, and is
  // the slider's own value: no two runs at one size are one run.
  void expect_scales_differ(const Window& w) {
    std::vector<float> sizes;
    for (const char* scale : w.scales) {
      command_execute(commands_, std::string("hud_scale ") + scale);
      EXPECT_EQ(cvars_.hud_scale->text, scale);
      const float k = hud_screen_size(cvars_, nullptr, w.size.x, w.size.y);
      EXPECT_TRUE(std::find(sizes.begin(), sizes.end(), k) == sizes.end())
          << "hud_scale " << scale << " draws the HUD at " << k << " in a " << w.size.x << "x" << w.size.y
          << " window, as another of its scales does";
      sizes.push_back(k);
    }
  }

  static constexpr const char* LANGUAGES[] = {"en",    "tr",    "ru",    "de", "fr", "it",
                                              "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

  // `each` in every window at each of its HUD scales in every language,
  // the cvars set to them.
  template <typename Each>
  void over_windows(std::span<const Window> windows, std::span<const char* const> languages, Each each) {
    for (const Window& window : windows) {
      expect_scales_differ(window);
      for (const char* scale : window.scales) {
        command_execute(commands_, std::string("hud_scale ") + scale);
        for (const char* language : languages) {
          command_execute(commands_, std::string("cl_language ") + language);
          each(window.size, scale, language, Localizer(language));
        }
      }
    }
  }

  static std::string window_name(ImVec2 size) {
    return std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y));
  }

  // Where the crosshair's four arms stand in the list: in crosshair_style's
  // colour at the alpha crosshair_draw gives them.
  ScreenBox crosshair_box(const ImDrawList& list) const {
    const CrosshairStyle style = crosshair_style(cvars_);
    const ImU32 colour = IM_COL32(style.r, style.g, style.b, 235);
    ScreenBox box;
    for (const ImDrawVert& v : list.VtxBuffer) {
      if (v.col == colour) box.add(v.pos);
    }
    return box;
  }

  static constexpr uint32_t CHAT_COLOUR = hud_rgba(123, 45, 67, 255);
  // The bots' navigation build held until the session stops: the HUD never
  // reads the grid, and each case's build took a core from its frames.
  static inline const std::atomic<uint8_t> NAV_HELD{1};
  int32_t teammate_ = -1;
};

TEST_F(HudLayout, PartsKeepClearOfEachOtherAndOnTheScreenInEveryPhaseAtEveryHudSize) {
  enum Element {
    SLOT_BOXES, ROUND_PANEL, KILL_FEED, STATUS, HEX_BANNER, CHAT_LINES, REC_MARK, ROUND_RESULT, CENTRE_LINES,
    TOAST, SPECTATOR, DEATH, FREEZE, SPEEDOMETER, DEMO_BAR, CHAT_INPUT, JUMP_PANEL, STRAFE_TABLE, ELEMENT_COUNT
  };
  const char* const names[ELEMENT_COUNT] = {"slot boxes",   "round panel", "kill feed",       "health and money",
                                            "Hex banner",   "chat lines",  "REC mark",        "round result",
                                            "centre lines", "toast",       "spectator lines", "death lines",
                                            "freeze lines", "speedometer", "demo bar",        "chat input line",
                                            "jump statistics", "strafe table"};
  // What shows together in each: the name of the item taken at the spawn
  // in the freeze (or just before a death); a streak and the time left in
  // the chase, a firework's toast; the last round's streak when it is over,
  // and the scoreboard at the match's end.
  const Phase phases[] = {
      {.name = "freeze, typing", .round = ROUND_PHASE_FREEZE, .item_name = true, .typing = true},
      {.name = "chase with the Hex", .hex = true, .lines = 2, .toast = true},
      {.name = "chase, dead before a teammate is watched", .dead = true, .toast = true, .item_name = true},
      {.name = "chase, dead and spectating, typing", .dead = true, .watching = true, .lines = 2, .typing = true},
      {.name = "round over, the match decided", .round = ROUND_PHASE_OVER, .lines = 1, .board = true},
      {.name = "round over, dead and spectating, typing", .round = ROUND_PHASE_OVER, .dead = true, .watching = true,
       .lines = 1, .typing = true},
      {.name = "a demo with its bar, dead and spectating", .dead = true, .watching = true, .board = true,
       .demo_bar = true},
  };
  const ImU32 white_text = ImGui::GetColorU32(ImGuiCol_Text);
  // The jump's panel and its strafe table share their colour: told apart by
  // how many glyphs (four corners each) the one drawn first, the panel, has.
  const auto glyphs_of = [](std::initializer_list<const char*> lines) {
    int n = 0;
    for (const char* line : lines) {
      for (const char* c = line; *c; ++c) n += *c != ' ';
    }
    return 4 * n;
  };
  const int panel_corners =
      glyphs_of({"LongJump", "Distance: 251.317", "Pre: 276.41", "Max speed: 301.12 (+24.71)", "Strafes: 4   Sync: 87%",
                 "Block: 245   Jumpoff: 2.5   Landing: 3.1", "Height: 56.21"});
  const char* const row = "1   A    88%    6.50    0.75   290.5";
  const int table_corners = glyphs_of({"#  key  sync    gain    loss   speed", row, row, row, row, "total  87%  0.00"});
  ASSERT_NE(panel_corners, table_corners);
  const Localizer en("en");
  for (const Window& window : WINDOWS) {
    const ImVec2 size = window.size;
    const ScreenBox screen{0.0f, 0.0f, size.x, size.y};
    expect_scales_differ(window);
    for (const char* scale : window.scales) {
      command_execute(commands_, std::string("hud_scale ") + scale);
      ScreenBox speedometer;
      for (const Phase& p : phases) {
        SCOPED_TRACE(window_name(size) + ", hud_scale " + scale + ", " + p.name);
        enter(p);
        const bool over = p.round == ROUND_PHASE_OVER;
        std::array<ScreenBox, ELEMENT_COUNT> parts;
        ScreenBox team_names[2], time;
        ScreenBox crosshair;
        ScreenBox board;
        bool glyphs_inside = true;
        int team_glyphs[2] = {0, 0};
        int header_glyphs = 0;
        bool streak_shows = true, countdown_shows = true;  // the frame's own record of the lines that gave way
        JumpPanelPlace jump_places[2];  // where the frame put the panel and the strafe table
        for (int repeat = 0; repeat < 2; ++repeat) {  // the windows size themselves in their first frame
          layout_frame(size, [&] {
            DemoHudPlan plan;
            plan.rec_mark = !p.demo_bar;  // recorded by hand
            plan.chat_input = p.typing;
            const FrameStats stats;
            HudFrame f = hud_frame_begin(cvars_, &stats, en, now_ns_, !p.typing, plan);
            hud_draw(*session_, f);
            streak_shows = hud_line_shows(f, HUD_LINE_STREAK);
            countdown_shows = hud_line_shows(f, HUD_LINE_COUNTDOWN);
            jump_places[0] = f.jump_panel;
            jump_places[1] = f.jump_table;
            if (plan.rec_mark) draw_rec_mark(en, rec_mark_layout(cvars_, en), 0);
            if (p.typing) {
              char typed[128] = "gg";
              bool focus = false;
              const OverlayPlace chat = hud_layout_chat_input(*session_, cvars_, en, plan, true);
              (void)draw_chat_input(en, chat, false, typed, sizeof typed, &focus);
            }
            if (p.board) session_draw_scoreboard(*session_, hud_size(cvars_, cvars_.hud_scoreboard_scale));
            if (p.demo_bar) {
              DemoBarState state;
              state.length = 300.0f;
              draw_demo_bar(en, demo_bar_layout(cvars_, en).scale, state);
            }

            parts = {};
            team_names[0] = team_names[1] = time = ScreenBox{};
            for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
              if (v.col == IM_COL32(235, 50, 45, 255) || v.col == IM_COL32(240, 240, 242, 230)) {
                parts[REC_MARK].add(v.pos);
              }
            }
            const ImDrawList& list = *ImGui::GetBackgroundDrawList();
            crosshair = crosshair_box(list);
            int jump_corners = 0;
            for (const ImDrawVert& v : list.VtxBuffer) jump_corners += v.col == hud_rgba(64, 224, 208, 255);
            // Where the table shows alone, its corners are all there are.
            const int first_table_corner = jump_corners == table_corners ? 0 : panel_corners;
            int jump_glyphs = 0;
            for (const ImDrawVert& v : list.VtxBuffer) {
              if (v.col == hud_rgba(255, 255, 255, 50) || v.col == hud_rgba(255, 230, 120, 230) ||
                  v.col == hud_rgba(255, 230, 140, 235)) {
                parts[SLOT_BOXES].add(v.pos);
              }
            }
            // The panel's fill shares its colour with the slot boxes' own.
            const ScreenBox& boxes = parts[SLOT_BOXES];
            const ScreenBox near_boxes{boxes.x0 - 1.0f, boxes.y0 - 1.0f, boxes.x1 + 1.0f, boxes.y1 + 1.0f};
            for (const ImDrawVert& v : list.VtxBuffer) {
              ScreenBox at;
              at.add(v.pos);
              if (v.col == hud_rgba(0, 0, 0, 120) && !at.meets(near_boxes)) parts[ROUND_PANEL].add(v.pos);
            }
            // Texts in the colours the panel's wins and names share with them
            // count outside the panel only.
            const ScreenBox& panel = parts[ROUND_PANEL];
            for (const ImDrawVert& v : list.VtxBuffer) {
              ScreenBox at;
              at.add(v.pos);
              const bool in_panel = at.meets(ScreenBox{panel.x0, panel.y0, panel.x1, panel.y1 + 1.0f});
              const auto is = [&](int r, int g, int b, int a) { return v.col == hud_rgba(r, g, b, a); };
              if (in_panel && is(240, 240, 240, 240)) team_names[v.pos.x < 0.5f * size.x ? 0 : 1].add(v.pos);
              if (is(245, 245, 245, 255) || is(255, 210, 90, 255) || is(170, 170, 175, 255) || is(220, 220, 225, 230)) {
                time.add(v.pos);
              }
              if (is(230, 230, 230, 255) || is(255, 160, 0, 255)) parts[KILL_FEED].add(v.pos);
              if (is(80, 210, 90, 240) || is(120, 220, 110, 240) || is(255, 220, 120, 220) || is(130, 130, 130, 230)) {
                parts[STATUS].add(v.pos);
              }
              if (is(190, 110, 255, 255) || is(240, 225, 220, 235)) parts[HEX_BANNER].add(v.pos);
              if (v.col == CHAT_COLOUR) parts[CHAT_LINES].add(v.pos);
              if ((!in_panel && (is(110, 180, 255, 255) || is(240, 240, 240, 240))) ||
                  (over && (is(255, 220, 120, 255) || is(230, 230, 230, 230) || is(235, 235, 235, 240)))) {
                parts[ROUND_RESULT].add(v.pos);
              }
              if (is(255, 196, 64, 255) || is(235, 235, 235, 255)) parts[CENTRE_LINES].add(v.pos);
              if (is(0, 0, 0, 140)) parts[TOAST].add(v.pos);
              if ((!in_panel && is(255, 72, 64, 255)) || is(230, 230, 230, 220)) parts[SPECTATOR].add(v.pos);
              if (is(255, 110, 100, 255) || is(235, 235, 235, 220)) parts[DEATH].add(v.pos);
              if ((!over && is(255, 220, 120, 255)) || is(235, 235, 235, 230)) parts[FREEZE].add(v.pos);
              // The speedometer with the pre-strafe line above it.
              if (is(240, 240, 240, 255) || is(225, 225, 225, 255)) parts[SPEEDOMETER].add(v.pos);
              // The panel's glyphs first, then the strafe table's, in the
              // same colour.
              if (is(64, 224, 208, 255)) {
                parts[jump_glyphs++ < first_table_corner ? JUMP_PANEL : STRAFE_TABLE].add(v.pos);
              }
            }
            const auto window = [](const char* name) {
              const ImGuiWindow* w = ImGui::FindWindowByName(name);
              if (!w || !w->WasActive) return ScreenBox{};
              return ScreenBox{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
            };
            if (p.demo_bar) parts[DEMO_BAR] = window("##demo_bar");
            if (p.typing) parts[CHAT_INPUT] = window("##chat_input");
            if (!p.board) return;
            const ImGuiWindow* w = ImGui::FindWindowByName("##scoreboard");
            ASSERT_TRUE(w);
            board = ScreenBox{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
            // Every glyph of the scoreboard whole inside its clip rectangle, and
            // as many in each side's colour and in the headers' as their texts
            // have.
            glyphs_inside = true;
            team_glyphs[0] = team_glyphs[1] = header_glyphs = 0;
            const ImU32 side[2] = {team_rgb(scoreboard_side(*session_, 0), 0) | 0xFF000000u,
                                   team_rgb(scoreboard_side(*session_, 1), 0) | 0xFF000000u};
            test::for_each_glyph(*w->DrawList, [&](const ImDrawCmd& cmd, const ImDrawVert& first, const ScreenBox& g) {
              if (g.x0 < cmd.ClipRect.x - 0.5f || g.x1 > cmd.ClipRect.z + 0.5f) glyphs_inside = false;
              team_glyphs[0] += first.col == side[0];
              team_glyphs[1] += first.col == side[1];
              header_glyphs += first.col == white_text;
            });
          });
        }
        // Each part the phase shows is on the screen (the chat lines show
        // those of their rows that find room).
        bool shows[ELEMENT_COUNT] = {};
        shows[SLOT_BOXES] = !p.dead || p.watching || p.item_name;
        shows[ROUND_PANEL] = shows[KILL_FEED] = shows[STATUS] = shows[SPEEDOMETER] = true;
        // The jump statistics panel and its strafe table show in every phase,
        // smaller or aside where they must.
        shows[JUMP_PANEL] = shows[STRAFE_TABLE] = true;
        shows[HEX_BANNER] = p.hex;
        shows[CHAT_LINES] = parts[CHAT_LINES].any();
        shows[REC_MARK] = !p.demo_bar;
        shows[ROUND_RESULT] = over;
        // Where the texts stacked in the middle find no room, their least
        // needed lines give way, whatever the jump statistics do: those are
        // placed after the stack and never push a line out.
        shows[CENTRE_LINES] = (p.lines >= 1 && streak_shows) || (p.lines >= 2 && countdown_shows);
        shows[TOAST] = p.toast;
        shows[SPECTATOR] = p.watching;
        shows[DEATH] = p.dead && !p.watching;
        shows[FREEZE] = p.round == ROUND_PHASE_FREEZE;
        shows[DEMO_BAR] = p.demo_bar;
        shows[CHAT_INPUT] = p.typing;
        for (int i = 0; i < ELEMENT_COUNT; ++i) EXPECT_EQ(parts[i].any(), shows[i]) << names[i];
        // The speedometer keeps its place at the bottom centre: the windows
        // there (the demo's bar, the chat input line) cover it. In the smaller
        // windows, where not every part finds room, the jump statistics may
        // lie over what matters least (and only that is checked there): the
        // news said again elsewhere or soon gone (the kill feed, the chat
        // lines, the toast, the centre lines), and once the player is dead or
        // the round over, the player's own status and the spectator lines;
        // alive, typing in the freeze at 640x360, where nothing else is left,
        // the slot boxes.
        const bool small = size.x < 1280.0f;
        bool jump[ELEMENT_COUNT] = {};
        jump[JUMP_PANEL] = jump[STRAFE_TABLE] = true;
        bool lesser[ELEMENT_COUNT] = {};
        lesser[KILL_FEED] = lesser[CHAT_LINES] = lesser[CENTRE_LINES] = lesser[TOAST] = true;
        if (p.dead || over) lesser[SLOT_BOXES] = lesser[STATUS] = lesser[SPECTATOR] = true;
        if (p.typing && p.round == ROUND_PHASE_FREEZE && size.x <= 640.0f) lesser[SLOT_BOXES] = true;
        // There the other parts may meet where they find no room, but the
        // spectator lines keep off the slot boxes: their help on the mouse
        // buttons gives way instead.
        const auto kept_apart = [](int i, int j) { return i == SLOT_BOXES && j == SPECTATOR; };
        const auto covered = [&](int i, int j) {
          if (i == SPEEDOMETER && (j == DEMO_BAR || j == CHAT_INPUT)) return true;
          if (small && !jump[i] && !jump[j] && !kept_apart(i, j)) return true;
          return small && ((jump[i] && lesser[j]) || (jump[j] && lesser[i]));
        };
        for (int i = 0; i < ELEMENT_COUNT; ++i) {
          if (!parts[i].any()) continue;
          if (!small || jump[i]) {
            EXPECT_TRUE(parts[i].inside(screen)) << names[i] << " " << show(parts[i]);
          }
          for (int j = i + 1; j < ELEMENT_COUNT; ++j) {
            if (!parts[j].any() || covered(i, j)) continue;
            EXPECT_FALSE(parts[i].meets(parts[j]))
                << names[i] << " " << show(parts[i]) << " and " << names[j] << " " << show(parts[j]);
          }
        }
        // The crosshair, where the player aims (alive, no chat typed), stays
        // clear of the jump statistics at every size, whatever else they may
        // lie over where there is no room.
        EXPECT_EQ(crosshair.any(), !p.dead && !p.typing);
        for (const int jump_part : {JUMP_PANEL, STRAFE_TABLE}) {
          const JumpPanelPlace& place = jump_places[jump_part == JUMP_PANEL ? 0 : 1];
          EXPECT_FALSE(parts[jump_part].meets(crosshair))
              << names[jump_part] << " " << show(parts[jump_part]) << " over the crosshair " << show(crosshair)
              << " (placed at " << show(ScreenBox{place.left, place.top, place.right, place.bottom}) << ")";
        }
        if (&p == &phases[0]) speedometer = parts[SPEEDOMETER];
        EXPECT_EQ(show(parts[SPEEDOMETER]), show(speedometer)) << "the speedometer where it always stands";
        // The team names stay inside the panel and clear of the time and label.
        for (const ScreenBox& name : team_names) {
          EXPECT_TRUE(name.inside(parts[ROUND_PANEL])) << show(name) << " in " << show(parts[ROUND_PANEL]);
          EXPECT_FALSE(name.meets(time)) << show(name) << " and " << show(time);
        }
        if (!p.board || small) continue;
        // The scoreboard is a window over the HUD, whole on the screen, and
        // clear of the demo bar under it.
        EXPECT_TRUE(board.inside(screen)) << show(board);
        if (p.demo_bar) {
          EXPECT_FALSE(board.meets(parts[DEMO_BAR])) << show(board) << " " << show(parts[DEMO_BAR]);
        }
        EXPECT_TRUE(glyphs_inside) << "a scoreboard text cut at its cell's side";
        // The names' glyph count below holds for the living: a dead player's
        // row is grey and marked.
        if (p.dead) continue;
        for (int column = 0; column < 2; ++column) {
          std::array<ScoreboardRow, SCOREBOARD_ROWS> rows;
          const int n = scoreboard_rows(*session_, scoreboard_side(*session_, column), ScoreVars{}, rows);
          int want = glyphs(scoreboard_title(*session_, en, column));
          for (int r = 0; r < n; ++r) want += glyphs(rows[static_cast<size_t>(r)].name);
          EXPECT_EQ(team_glyphs[column], want) << "column " << column << ": its title and names whole";
        }
        EXPECT_EQ(header_glyphs, 2 * glyphs("Name K D A H Survival Score")) << "the column headers whole";
      }
    }
  }
}

// Every line of the HUD, the buy menu and the scoreboard whole in every
// language on an 800x600 screen and in an 800x450 window, in each phase and
// at each HUD size they draw: no glyph of the HUD or the buy menu off the
// screen (their lists' clips widened, so none is left out unseen) and, on the
// scoreboard, as many glyphs of the legend, the column headers, the teams'
// titles with their names and the score line as their texts have, each
// inside the board's clip rectangle; the same in 1280x720 and 1920x1080
// windows. Dear ImGui frames without the 3D view: the texts are what matters.
TEST_F(HudLayout, EveryLineWholeInEveryLanguageDownTo800x450) {
  const Phase phases[] = {
      {.name = "freeze, typing", .round = ROUND_PHASE_FREEZE, .item_name = true, .typing = true},
      {.name = "chase with the Hex", .hex = true, .lines = 2, .toast = true},
      {.name = "chase, dead before a teammate is watched", .dead = true, .item_name = true},
      {.name = "chase, dead and spectating", .dead = true, .watching = true},
      {.name = "round over, the match decided", .round = ROUND_PHASE_OVER, .lines = 1},
      {.name = "round over, dead, sides about to swap", .round = ROUND_PHASE_OVER, .dead = true},
      {.name = "a demo with its bar, dead and spectating", .dead = true, .watching = true, .demo_bar = true},
  };
  say_the_longest();
  const ImU32 legend_colour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.6f, 0.6f, 0.63f, 1.0f));
  const ImU32 score_colour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.96f, 0.96f, 0.96f, 1.0f));
  const ImU32 header_colour = ImGui::GetColorU32(ImGuiCol_Text);
  // An 800x600 screen draws the HUD no larger than 800x450 does.
  const Window windows[] = {{ImVec2(800.0f, 600.0f), {"0.75", "1", "1.25"}}, WINDOWS[1], WINDOWS[2], WINDOWS[3]};
  over_windows(windows, LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language, const Localizer& loc) {
    for (const Phase& p : phases) {
      SCOPED_TRACE(window_name(screen) + ", hud_scale " + scale + ", " + language + ", " + p.name);
      enter(p);
      std::vector<std::string> off_screen;
      int hud_glyphs = 0, legend = 0, headers = 0, score = 0, team[2] = {0, 0};
      bool inside = true;
      for (int repeat = 0; repeat < 2; ++repeat) {  // the windows size themselves in their first frame
        renderer_imgui_new_frame(renderer());
        ImGui::GetIO().DisplaySize = screen;
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->PushClipRect(ImVec2(-1e5f, -1e5f), ImVec2(1e5f, 1e5f));
        DemoHudPlan plan;
        plan.chat_input = p.typing;
        session_draw_hud(*session_, cvars_, FrameStats{}, !p.typing, now_ns_, plan);
        list->PopClipRect();
        if (p.typing) {
          char typed[128] = "gg";
          bool focus = false;
          const OverlayPlace chat = hud_layout_chat_input(*session_, cvars_, loc, plan, true);
          (void)draw_chat_input(loc, chat, false, typed, sizeof typed, &focus);
        }
        if (p.demo_bar) {
          DemoBarState state;
          state.length = 300.0f;
          draw_demo_bar(loc, demo_bar_layout(cvars_, loc).scale, state);
        }
        session_draw_scoreboard(*session_, hud_size(cvars_, cvars_.hud_scoreboard_scale));
        // The buy menu over everything, in the foreground list.
        ImDrawList* over = ImGui::GetForegroundDrawList();
        over->PushClipRect(ImVec2(-1e5f, -1e5f), ImVec2(1e5f, 1e5f));
        session_draw_buy_menu(*session_, cvars_, "F3");
        over->PopClipRect();
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        off_screen.clear();
        hud_glyphs = 0;
        const ImDrawList* const drawn[] = {list, over};
        for (const ImDrawList* layer : drawn) {
          for (const ImDrawVert& v : layer->VtxBuffer) {
            const bool glyph = v.uv.x != white.x || v.uv.y != white.y;
            hud_glyphs += glyph;
            if (glyph && (v.pos.x < 0.0f || v.pos.x > screen.x)) {
              char at[64];
              std::snprintf(at, sizeof at, "(%.0f, %.0f) colour %08X", v.pos.x, v.pos.y, v.col);
              off_screen.push_back(at);
            }
          }
        }
        const ImGuiWindow* w = ImGui::FindWindowByName("##scoreboard");
        ASSERT_TRUE(w);
        const ImU32 side[2] = {team_rgb(scoreboard_side(*session_, 0), 0) | 0xFF000000u,
                               team_rgb(scoreboard_side(*session_, 1), 0) | 0xFF000000u};
        legend = headers = score = team[0] = team[1] = 0;
        inside = true;
        test::for_each_glyph(*w->DrawList, [&](const ImDrawCmd& cmd, const ImDrawVert& first, const ScreenBox& g) {
          if (g.x0 < cmd.ClipRect.x - 0.5f || g.x1 > cmd.ClipRect.z + 0.5f) inside = false;
          legend += first.col == legend_colour;
          headers += first.col == header_colour;
          score += first.col == score_colour;
          team[0] += first.col == side[0];
          team[1] += first.col == side[1];
        });
        ImGui::Render();
      }
      EXPECT_GT(hud_glyphs, 0);
      EXPECT_TRUE(off_screen.empty()) << off_screen.size() << " glyph corners off the screen, the first at "
                                      << off_screen.front();
      EXPECT_TRUE(inside) << "a scoreboard text cut at its clip rectangle's side";
      const ScoreVars vars = score_vars_from_cvars(server_cvars(session_->server));
      EXPECT_EQ(legend, glyphs(scoreboard_legend(loc, vars))) << "the legend whole";
      std::string names;
      for (const char* c : {"Name", "K", "D", "A", "H", "Survival", "Score"}) names += std::string(loc(c)) + " ";
      EXPECT_EQ(headers, 2 * glyphs(names)) << "the column headers whole";
      std::array<ScoreboardLine, 4> lines;
      const int n = scoreboard_header(*session_, loc, lines);
      int white_glyphs = 0;
      for (int i = 0; i < n; ++i) {
        if (!lines[static_cast<size_t>(i)].gold) white_glyphs += glyphs(lines[static_cast<size_t>(i)].text);
      }
      EXPECT_EQ(score, white_glyphs) << "the score line whole";
      if (p.dead) continue;  // a dead player's name is grey
      for (int column = 0; column < 2; ++column) {
        std::array<ScoreboardRow, SCOREBOARD_ROWS> rows;
        const int count = scoreboard_rows(*session_, scoreboard_side(*session_, column), vars, rows);
        int want = glyphs(scoreboard_title(*session_, loc, column));
        for (int r = 0; r < count; ++r) want += glyphs(rows[static_cast<size_t>(r)].name);
        EXPECT_EQ(team[column], want) << "column " << column << ": its title and names whole";
      }
    }
  });
}

// In windows from 1920x1080 down to 640x360 at each of their HUD sizes, in
// every language and each phase: every line of the HUD wrapped where it is
// wider than the screen and none past its top or bottom (no glyph past an
// edge), and the texts that stack from the top down (the centre lines, the
// message box of the round's note or a death, the round result, the freeze or
// death lines) clear of the slot boxes, the health, the money, the
// speedometer with its pre-strafe line and the spectator lines. A new match's
// first round start holds the longest message: its note above the side's and
// the map's greeting, with the freeze lines under it. The jump statistics
// show with all that, their shadows on the screen too, never over the round's
// result nor over the crosshair.
TEST_F(HudLayout, WindowsOfEverySizeWrapEveryLineAndKeepTheMessageOffTheStatus) {
  enum Message { NO_MESSAGE, ROUND_START, ROUND_NOTE, DEATH };
  struct Case {
    Phase phase;
    Message message = NO_MESSAGE;
    bool long_lines = false;  // a streak, three survivors and the time left
    bool decided = false;     // the round over decides the match
  };
  const Case cases[] = {
      {{.name = "a new match's round start", .round = ROUND_PHASE_FREEZE, .item_name = true}, ROUND_START},
      {{.name = "chase, a streak, survivors and the time left", .hex = true}, NO_MESSAGE, true},
      {{.name = "chase, just died", .dead = true}, DEATH},
      {{.name = "chase, dead and spectating", .dead = true, .watching = true}, NO_MESSAGE, true},
      {{.name = "round over, the match decided", .round = ROUND_PHASE_OVER}},
      {{.name = "round over, dead, sides about to swap", .round = ROUND_PHASE_OVER, .dead = true}},
      {{.name = "free play, dead, respawning", .round = ROUND_PHASE_FREE_PLAY, .dead = true}},
      {{.name = "chase, three lines with the Hex, just died", .dead = true, .hex = true}, DEATH, true},
      {{.name = "round over, the match decided, just died", .round = ROUND_PHASE_OVER, .dead = true}, DEATH, false,
       true},
      {{.name = "round over, the match decided, dead and spectating", .round = ROUND_PHASE_OVER, .dead = true,
        .watching = true},
       NO_MESSAGE, false, true},
      {{.name = "a Hex round's start", .round = ROUND_PHASE_FREEZE, .hex = true}, ROUND_NOTE},
  };
  // The jump statistics panel and strafe table stay on: placed after every
  // other part, they never crowd the stack out, and lie over what matters
  // least where they find no room (their layout test has the rest).
  command_execute(commands_, "cl_deathcam 1");
  say_the_longest();
  // A fold, not a list searched: the sweeps ask it of every vertex.
  const auto is = [](const ImDrawVert& v, auto... colours) { return ((v.col == colours) || ...); };
  // Each frame's lists, kept from frame to frame: fresh ones for each of the
  // walk's frames were most of its time under AddressSanitizer, whose
  // allocator hands out new pages for them.
  std::vector<std::string> off_screen;
  std::vector<ScreenBox> stacked;
  std::vector<ScreenBox> jump, result;
  over_windows(WINDOWS, LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language, const Localizer& loc) {
    for (const Case& c : cases) {
      SCOPED_TRACE(window_name(screen) + ", hud_scale " + scale + ", " + language + ", " + c.phase.name);
      enter(c.phase, c.decided, c.long_lines, loc);
      LocalServer& sv = session_->server;
      if (c.message == ROUND_START) {
        session_->toast = localise_system_message(loc, local_server_round_note(sv, TEAM_HUNTERS, 1, true, 8)) +
                          "\n" + localise_system_message(loc, local_server_join_note(TEAM_HUNTERS)) + "\n" +
                          "sound_yard title" +
                          loc(SESSION_GREETING);
      } else if (c.message == ROUND_NOTE) {
        session_->toast = localise_system_message(loc, local_server_round_note(sv, TEAM_HUNTERS, 3, false, 8));
      } else if (c.message == DEATH) {
        session_->toast = localise_system_message(loc, "You died: BOT Fern's stick");
      }
      renderer_imgui_new_frame(renderer());
      ImGui::GetIO().DisplaySize = screen;
      ImGui::NewFrame();
      ImDrawList* list = ImGui::GetBackgroundDrawList();
      list->PushClipRect(ImVec2(-1e5f, -1e5f), ImVec2(1e5f, 1e5f));  // none left out unseen
      const FrameStats stats;
      HudFrame f = hud_frame_begin(cvars_, &stats, loc, now_ns_, true, DemoHudPlan{});
      hud_draw(*session_, f);
      list->PopClipRect();
      EXPECT_TRUE(f.jump_panel.shown && f.jump_table.shown);
      const ScreenBox crosshair = crosshair_box(*list);
      EXPECT_EQ(crosshair.any(), !c.phase.dead) << "the crosshair of the living";
      const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
      off_screen.clear();
      ScreenBox message, slot_boxes, status, speedometer, spectator;
      for (const ImDrawVert& v : list->VtxBuffer) {
        const bool glyph = v.uv.x != white.x || v.uv.y != white.y;
        if (glyph && (v.pos.x < 0.0f || v.pos.x > screen.x || v.pos.y < 0.0f || v.pos.y > screen.y)) {
          char at[64];
          std::snprintf(at, sizeof at, "(%.0f, %.0f) colour %08X", v.pos.x, v.pos.y, v.col);
          off_screen.push_back(at);
        }
        if (is(v, hud_rgba(0, 0, 0, 140))) message.add(v.pos);
        if (is(v, hud_rgba(255, 255, 255, 50), hud_rgba(255, 230, 120, 230), hud_rgba(255, 230, 140, 235))) {
          slot_boxes.add(v.pos);
        }
        if (is(v, hud_rgba(80, 210, 90, 240), hud_rgba(130, 130, 130, 230), hud_rgba(120, 220, 110, 240),
                   hud_rgba(20, 70, 25, 235), hud_rgba(255, 220, 120, 220))) {
          status.add(v.pos);
        }
        if (is(v, hud_rgba(240, 240, 240, 255), hud_rgba(225, 225, 225, 255))) speedometer.add(v.pos);
        // The spectator line in the watched Hunter's colour (the round
        // panel's Hunters' wins at the top share it) and its help.
        const bool low = v.pos.y > 0.4f * screen.y;
        if (is(v, hud_rgba(230, 230, 230, 220)) || (low && is(v, hud_rgba(255, 72, 64, 255)))) {
          spectator.add(v.pos);
        }
      }
      // Each glyph (its four corners in a row) of the stacked texts, in the
      // colours they alone have here (the round panel's own are in its box
      // at the top).
      stacked.clear();
      // The jump statistics' glyphs, and the round result's once the round
      // is over: the one thing the jump blocks never lie over then.
      jump.clear();
      result.clear();
      const bool round_over = c.phase.round == ROUND_PHASE_OVER;
      const ImVector<ImDrawVert>& verts = list->VtxBuffer;
      for (int i = 0; i + 3 < verts.Size; ++i) {
        const ImDrawVert& v = verts[i];
        if (v.uv.x == white.x && v.uv.y == white.y) continue;
        ScreenBox glyph;
        for (int k = 0; k < 4; ++k) glyph.add(verts[i + k].pos);
        const bool jump_glyph = is(v, hud_rgba(64, 224, 208, 255));
        const bool stacked_glyph =
            is(v, hud_rgba(255, 196, 64, 255), hud_rgba(110, 180, 255, 255), hud_rgba(235, 235, 235, 255),
                   hud_rgba(240, 240, 240, 240), hud_rgba(255, 220, 120, 255), hud_rgba(230, 230, 230, 230),
                   hud_rgba(235, 235, 235, 240), hud_rgba(255, 110, 100, 255), hud_rgba(235, 235, 235, 220),
                   hud_rgba(235, 235, 235, 230));
        if (!jump_glyph && !stacked_glyph) continue;
        if (jump_glyph) jump.push_back(glyph);
        if (stacked_glyph) stacked.push_back(glyph);
        // The result's lines (the winners' in the Trolls' blue), below the
        // round panel that shows the same colours.
        if (round_over && stacked_glyph && v.pos.y > f.round_panel.max.y &&
            is(v, hud_rgba(110, 180, 255, 255), hud_rgba(240, 240, 240, 240), hud_rgba(255, 220, 120, 255),
                   hud_rgba(230, 230, 230, 230), hud_rgba(235, 235, 235, 240))) {
          result.push_back(glyph);
        }
        i += 3;
      }
      if (message.any()) stacked.push_back(message);
      ImGui::Render();
      EXPECT_TRUE(off_screen.empty()) << off_screen.size() << " glyph corners past an edge, the first at "
                                      << off_screen.front();
      EXPECT_TRUE(status.any() && speedometer.any());
      // Where nothing else finds the texts room, the message's rows give way
      // from its last, in the small windows alone.
      EXPECT_EQ(message.any(), c.message != NO_MESSAGE && f.toast.shown);
      EXPECT_TRUE(f.toast.shown || c.message == NO_MESSAGE || screen.x < 1280.0f) << "the message gave way";
      EXPECT_TRUE(!message.any() || message.inside(ScreenBox{0.0f, 0.0f, screen.x, screen.y})) << show(message);
      int over = 0;
      std::string first_over;
      for (const ScreenBox& text : stacked) {
        for (const ScreenBox* part : {&slot_boxes, &status, &speedometer, &spectator}) {
          if (!part->any() || !text.meets(*part)) continue;
          if (over++ == 0) first_over = show(text) + " over " + show(*part);
        }
      }
      EXPECT_EQ(over, 0) << "stacked texts over the parts at the bottom, the first " << first_over;
      EXPECT_FALSE(jump.empty());
      EXPECT_TRUE(!round_over || !result.empty());
      for (const ScreenBox& a : jump) {
        const auto hit = std::find_if(result.begin(), result.end(), [&](const ScreenBox& b) { return a.meets(b); });
        if (hit == result.end()) continue;
        ADD_FAILURE() << "the jump statistics over the round result: " << show(a) << " over " << show(*hit);
        break;
      }
      for (const ScreenBox& a : jump) {
        if (!a.meets(crosshair)) continue;
        const auto place = [](const JumpPanelPlace& b) { return show(ScreenBox{b.left, b.top, b.right, b.bottom}); };
        ADD_FAILURE() << "the jump statistics over the crosshair: " << show(a) << " over " << show(crosshair)
                      << " (the panel at " << place(f.jump_panel) << ", the strafe table at "
                      << place(f.jump_table) << ")";
        break;
      }
    }
  });
}

}  // namespace
}  // namespace qm::hud_frame_test

namespace qm::hud_frame_test {
namespace {

// The greeting a map starts with names two keys, each before its word:
// wherever the toast wraps it, in every language and in the windows the game
// is played in, alone or under a new match's round notes, a key stands on the
// row of its word, whose first letter follows it there.
TEST_F(HudLayout, TheGreetingKeepsEachKeyOnTheRowOfItsWord) {
  // The blank that joins them draws nothing and is in the game's font.
  ASSERT_TRUE(ImGui::GetIO().Fonts->Fonts[0]->IsGlyphInFont(0x00A0));
  // The first letter after the key (and its blank) in the greeting.
  const auto word_after = [](const std::string& text, const char* key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return U'\0';
    const char* c = text.c_str() + at + std::strlen(key);
    unsigned int code = 0;
    do {
      c += ImTextCharFromUtf8(&code, c, nullptr);
    } while (code == ' ' || code == 0x00A0);
    return static_cast<char32_t>(code);
  };
  LocalServer& sv = session_->server;
  for (const ImVec2 screen : {ImVec2(640.0f, 360.0f), ImVec2(1024.0f, 768.0f), ImVec2(1280.0f, 720.0f)}) {
    for (const char* scale : {"1", "2"}) {
      command_execute(commands_, std::string("hud_scale ") + scale);
      for (const char* language : LANGUAGES) {
        command_execute(commands_, std::string("cl_language ") + language);
        const Localizer loc(language);
        const std::string greeting = loc(SESSION_GREETING);
        const char32_t words[2] = {word_after(greeting, "`"), word_after(greeting, "ESC")};
        ASSERT_NE(words[0], U'\0') << language;
        ASSERT_NE(words[1], U'\0') << language;
        for (const char* title : {"Test", "Jungle village"}) {
          for (const bool notes : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(screen.x)) + "x" + std::to_string(static_cast<int>(screen.y)) +
                         " at hud_scale " + scale + ", " + language + ", " + title + (notes ? " under the notes" : ""));
            enter(Phase{.name = "freeze", .round = ROUND_PHASE_FREEZE});
            session_->toast = std::string(title) + greeting;
            if (notes) {
              session_->toast = localise_system_message(loc, local_server_round_note(sv, TEAM_HUNTERS, 1, true, 8)) +
                                "\n" + localise_system_message(loc, local_server_join_note(TEAM_HUNTERS)) + "\n" +
                                session_->toast;
            }
            std::vector<test::DrawnGlyph> glyphs;
            bool rows_gave_way = false;  // the toast's last rows, where nothing else found room
            hud_read(screen, loc, [&](const HudFrame& f, int* unknown) {
              rows_gave_way =
                  !f.toast.shown || f.toast_rows < hud_toast_text(*session_, f, f.toast_size, f.toast_wrap).y;
              glyphs = test::drawn_glyphs(*ImGui::GetBackgroundDrawList(), unknown);
            });
            // Each key: the glyph drawn after its last letter.
            struct Key {
              std::u32string letters;
              char32_t word;
              bool seen = false;
            };
            Key keys[2] = {{U"`", words[0]}, {U"ESC", words[1]}};
            for (Key& key : keys) {
              for (size_t i = 0; i + key.letters.size() < glyphs.size(); ++i) {
                bool match = true;
                for (size_t k = 0; k < key.letters.size() && match; ++k) match = glyphs[i + k].code == key.letters[k];
                if (!match) continue;
                const test::DrawnGlyph& last = glyphs[i + key.letters.size() - 1];
                const test::DrawnGlyph& next = glyphs[i + key.letters.size()];
                if (next.code != key.word) continue;  // another text's letters
                key.seen = true;
                // A key's mark may sit high above the letters' line (a
                // backtick does): the row below starts lower than a letter
                // is tall, and back to the left.
                const bool same_row = next.box.y0 < last.box.y0 + next.box.h() && next.box.x0 > last.box.x0;
                EXPECT_TRUE(same_row) << "the key's last letter at " << test::show(last.box) << ", its word's first at "
                                      << test::show(next.box);
              }
              EXPECT_TRUE(key.seen || rows_gave_way) << "no key followed by its word was drawn";
            }
          }
        }
      }
    }
  }
}

// The spectator's help names a key before each of its words ("C: camera"):
// wherever the small windows wrap it, in every language, each key stands
// whole on the row of its word's first letter.
TEST_F(HudLayout, TheSpectatorHelpKeepsEachKeyOnTheRowOfItsWord) {
  const uint32_t help_colour = hud_rgba(230, 230, 230, 220);
  const Phase watching{.name = "chase, dead and spectating", .dead = true, .watching = true};
  int seen = 0;
  over_windows(std::span(WINDOWS, 2), LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language,
                                                      const Localizer& loc) {
    SCOPED_TRACE(window_name(screen) + " at hud_scale " + scale + ", " + language);
    enter(watching);
    std::string help;
    std::vector<test::DrawnGlyph> glyphs;
    for (int attempt = 0; attempt < 3; ++attempt) {
      int unknown = 0;
      layout_frame(screen, [&] {
        const FrameStats stats;
        const HudFrame f = hud_frame_begin(cvars_, &stats, loc, now_ns_, true, DemoHudPlan{});
        const HudLines lines = hud_spectator_line_texts(*session_, f);
        for (int i = 0; i < lines.count; ++i) {
          if (lines.lines[i].role == HUD_LINE_SPECTATOR_HELP) help = lines.lines[i].text;
        }
        session_draw_hud(*session_, cvars_, stats, true, now_ns_, DemoHudPlan{});
        glyphs = test::drawn_glyphs(*ImGui::GetBackgroundDrawList(), &unknown);
      });
      if (unknown == 0) break;
    }
    ASSERT_FALSE(help.empty());
    // The help's letters as drawn, blanks left out; each marked with its
    // part ("key: word ..." between the wide gaps) and whether it is of the
    // part's key or the first letter of the key's word.
    struct Letter {
      char32_t code;
      int part;
      bool keyed;
    };
    std::vector<Letter> letters;
    int part = 0;
    int spaces = 0;  // the plain blanks before this letter: two or more part the help
    bool in_key = true, word_next = false;
    for (const char* c = help.c_str(); *c;) {
      unsigned int code = 0;
      c += ImTextCharFromUtf8(&code, c, nullptr);
      if (code == ' ' || code == 0x00A0) {
        spaces += code == ' ';
        continue;
      }
      if (spaces >= 2) {
        ++part;
        in_key = true;
      }
      spaces = 0;
      letters.push_back({static_cast<char32_t>(code), part, in_key || word_next});
      word_next = in_key && code == ':';
      if (word_next) in_key = false;
    }
    std::erase_if(glyphs, [&](const test::DrawnGlyph& g) { return g.colour != help_colour; });
    if (glyphs.empty()) return;  // the help gave way in this window
    ++seen;
    ASSERT_EQ(glyphs.size(), letters.size()) << help;
    for (size_t i = 0; i < letters.size(); ++i) ASSERT_EQ(glyphs[i].code, letters[i].code) << help;
    for (size_t i = 1; i < letters.size(); ++i) {
      if (!letters[i].keyed || letters[i - 1].part != letters[i].part) continue;
      const ScreenBox& last = glyphs[i - 1].box;
      const ScreenBox& next = glyphs[i].box;
      EXPECT_TRUE(test::on_row_of(last, next))
          << "a key parted from its word in \"" << help << "\": " << test::show(last) << " then " << test::show(next);
    }
  });
  EXPECT_GT(seen, 0) << "the help was never drawn";
}

// The jump statistics' panel and strafe table never lie over the crosshair
// while it is drawn, in the windows where they must move aside or shrink
// and at every HUD size.
TEST_F(HudLayout, TheJumpStatisticsKeepOffTheCrosshair) {
  const Phase phases[] = {
      {.name = "freeze", .round = ROUND_PHASE_FREEZE, .item_name = true},
      {.name = "chase"},
      {.name = "chase with the Hex and a streak", .hex = true, .lines = 1},
      {.name = "chase with a toast and the centre lines", .lines = 2, .toast = true},
      {.name = "a demo with its bar", .demo_bar = true},
      {.name = "free play", .round = ROUND_PHASE_FREE_PLAY},
  };
  const Localizer en("en");
  for (const ImVec2 size : {ImVec2(640.0f, 360.0f), ImVec2(800.0f, 450.0f), ImVec2(1280.0f, 720.0f)}) {
    for (const char* scale : {"1", "2", "3"}) {
      command_execute(commands_, std::string("hud_scale ") + scale);
      for (const Phase& p : phases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)) +
                     ", hud_scale " + scale + ", " + p.name);
        enter(p);
        ScreenBox crosshair;
        std::vector<ScreenBox> jump;
        layout_frame(size, [&] {
          const FrameStats stats;
          HudFrame f = hud_frame_begin(cvars_, &stats, en, now_ns_, true, DemoHudPlan{});
          hud_draw(*session_, f);
          const ImVector<ImDrawVert>& verts = ImGui::GetBackgroundDrawList()->VtxBuffer;
          for (int i = 0; i < verts.Size; ++i) {
            if (verts[i].col == IM_COL32(60, 250, 60, 235)) crosshair.add(verts[i].pos);
            if (verts[i].col != hud_rgba(64, 224, 208, 255) || i + 3 >= verts.Size) continue;
            ScreenBox glyph;
            for (int k = 0; k < 4; ++k) glyph.add(verts[i + k].pos);
            jump.push_back(glyph);
            i += 3;
          }
        });
        ASSERT_TRUE(crosshair.any());
        ASSERT_FALSE(jump.empty());
        const auto over = std::find_if(jump.begin(), jump.end(), [&](const ScreenBox& g) { return g.meets(crosshair); });
        EXPECT_TRUE(over == jump.end()) << show(*over) << " over the crosshair " << show(crosshair);
      }
    }
  }
}

}  // namespace
}  // namespace qm::hud_frame_test

namespace qm::hud_frame_test {
namespace {

// However the order of giving way runs, the lines of the stacked texts that
// give way in a small window are those the order names first, each of them
// left out of the frame and its drawing alike, and the spectator lines stand
// where their lines that show are drawn; the texts that show still keep off
// the parts at the bottom. Every order of the four roles, in phases that
// show all of them or all but the help under the texts in the middle.
TEST_F(HudLayout, TheStackedLinesGiveWayInTheOrderTheLayoutIsGiven) {
  struct Case {
    Phase phase;
    bool decided = false;     // the round over decides the match: "Match over" under it
    bool long_lines = false;  // a streak, three survivors and the time left
  };
  const Case cases[] = {
      {{.name = "round over, dead and spectating", .round = ROUND_PHASE_OVER, .dead = true, .watching = true,
        .lines = 2}, true},
      {{.name = "chase, dead and spectating", .dead = true, .watching = true, .lines = 2}, false, true},
  };
  // Each role with the colours its lines alone are drawn in.
  struct Role {
    HudLineRole role;
    std::array<uint32_t, 2> colours;
  };
  const Role roles[] = {
      {HUD_LINE_STREAK, {hud_rgba(255, 196, 64, 255), 0}},
      {HUD_LINE_HELP, {hud_rgba(230, 230, 230, 230), hud_rgba(235, 235, 235, 220)}},
      {HUD_LINE_COUNTDOWN, {hud_rgba(235, 235, 235, 255), 0}},
      {HUD_LINE_SPECTATOR_HELP, {hud_rgba(230, 230, 230, 220), 0}},
  };
  const Localizer en("en");
  command_execute(commands_, "cl_deathcam 1");
  int partly = 0;  // frames where some of the frame's roles gave way, not all
  std::array<HudLineRole, 4> order = {HUD_LINE_STREAK, HUD_LINE_HELP, HUD_LINE_COUNTDOWN, HUD_LINE_SPECTATOR_HELP};
  std::sort(order.begin(), order.end());
  int orders = 0;
  do {
    ++orders;
    std::string named;
    for (const HudLineRole r : order) named += " " + std::to_string(static_cast<int>(r));
    over_windows(std::span(WINDOWS).first(2), std::span(LANGUAGES).first(1),
                 [&](ImVec2 screen, const char* scale, const char*, const Localizer&) {
    for (const Case& c : cases) {
      SCOPED_TRACE(window_name(screen) + ", hud_scale " + scale + ", " + c.phase.name + ", giving way in the order" +
                   named);
      enter(c.phase);
      LocalServer& sv = session_->server;
      if (c.decided) {
        sv.rounds.match_decided = 1;
        sv.rounds.swap_pending = 0;
      }
      session_->survive_hud_until = 0;
      if (c.long_lines) {
        TickLines& lines = session_->lines;
        std::snprintf(lines.streak.text.data(), lines.streak.text.size(), "%s hunted %u Trolls", "BOT Sprout", 3u);
        std::snprintf(lines.survival.text.data(), lines.survival.text.size(), "%s escaped the Hunters again",
                      "BOT Fern, BOT Moss and BOT Bramble");
        std::snprintf(lines.countdown.text.data(), lines.countdown.text.size(), "%d seconds left", 30);
        lines.streak.start_ns = lines.countdown.start_ns = session_->survive_shown = now_ns_ - 1'000'000'000;
        lines.streak.end_ns = lines.countdown.end_ns = session_->survive_hud_until = now_ns_ + 1'000'000'000;
      }
      HudFrame f;
      std::array<int, std::size(roles)> drawn{};
      ScreenBox spectator, slot_boxes, status;
      std::vector<ScreenBox> stacked;
      layout_frame(screen, [&] {
        const FrameStats stats;
        f = hud_frame_begin(cvars_, &stats, en, now_ns_, true, DemoHudPlan{});
        f.give_way = order;
        hud_draw(*session_, f);
        const ImVector<ImDrawVert>& verts = ImGui::GetBackgroundDrawList()->VtxBuffer;
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        for (int i = 0; i < verts.Size; ++i) {
          const ImDrawVert& v = verts[i];
          const auto is = [&](uint32_t colour) { return v.col == colour; };
          for (size_t r = 0; r < std::size(roles); ++r) {
            for (const uint32_t colour : roles[r].colours) drawn[r] += colour != 0 && is(colour);
          }
          if (is(hud_rgba(255, 255, 255, 50)) || is(hud_rgba(255, 230, 120, 230))) slot_boxes.add(v.pos);
          if (is(hud_rgba(80, 210, 90, 240)) || is(hud_rgba(130, 130, 130, 230)) || is(hud_rgba(120, 220, 110, 240))) {
            status.add(v.pos);
          }
          if (v.uv.x == white.x && v.uv.y == white.y) continue;
          if (is(hud_rgba(230, 230, 230, 220)) || (v.pos.y > 0.4f * screen.y && is(hud_rgba(255, 72, 64, 255)))) {
            spectator.add(v.pos);
          }
          const bool in_stack = is(hud_rgba(255, 196, 64, 255)) || is(hud_rgba(235, 235, 235, 255)) ||
                                is(hud_rgba(230, 230, 230, 230)) || is(hud_rgba(255, 110, 100, 255)) ||
                                is(hud_rgba(235, 235, 235, 220)) || is(hud_rgba(110, 180, 255, 255)) ||
                                is(hud_rgba(255, 220, 120, 255));
          if (in_stack && i + 3 < verts.Size) {
            ScreenBox glyph;
            for (int k = 0; k < 4; ++k) glyph.add(verts[i + k].pos);
            stacked.push_back(glyph);
            i += 3;
          }
        }
      });
      // The frame has lines of a role where they are drawn with nothing
      // left out: told by the phase.
      const auto has = [&](HudLineRole r) {
        switch (r) {
          case HUD_LINE_STREAK: return c.phase.lines >= 1;
          case HUD_LINE_COUNTDOWN: return c.phase.lines >= 2;
          case HUD_LINE_HELP: return c.decided || (c.phase.dead && !c.phase.watching);
          case HUD_LINE_SPECTATOR_HELP: return c.phase.watching;
          default: return false;
        }
      };
      int left_out = 0;
      int roles_had = 0;
      bool one_shown = false;
      for (const HudLineRole r : order) {
        if (!has(r)) continue;
        const bool shows = hud_line_shows(f, r);
        left_out += !shows;
        ++roles_had;
        EXPECT_FALSE(one_shown && !shows) << "role " << static_cast<int>(r) << " gave way after one before it in the order kept its line";
        one_shown = one_shown || shows;
        for (size_t i = 0; i < std::size(roles); ++i) {
          if (roles[i].role == r) { EXPECT_EQ(drawn[i] > 0, shows) << "role " << static_cast<int>(r) << ": its lines drawn (" << drawn[i] << ")"; }
        }
      }
      partly += left_out > 0 && left_out < roles_had;
      // The spectator lines' box is where the lines of theirs that show are
      // drawn, not where they stood with their help.
      EXPECT_EQ(f.spectator_lines.shown, c.phase.watching);
      if (c.phase.watching) {
        ASSERT_TRUE(spectator.any());
        EXPECT_NEAR(spectator.y0, f.spectator_lines.min.y, 8.0f);
        EXPECT_NEAR(spectator.y1, f.spectator_lines.max.y, 8.0f)
            << "the spectator lines' box " << show(ScreenBox{f.spectator_lines.min.x, f.spectator_lines.min.y,
                                                             f.spectator_lines.max.x, f.spectator_lines.max.y})
            << " round their glyphs " << show(spectator);
      }
      for (const ScreenBox& text : stacked) {
        for (const ScreenBox* part : {&slot_boxes, &status, &spectator}) {
          EXPECT_FALSE(part->any() && text.meets(*part)) << "a stacked text " << show(text) << " over " << show(*part);
        }
      }
    }
    });
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 24);
  EXPECT_GT(partly, 0) << "no window small enough for some lines to give way and large enough to keep the others";
}

}  // namespace
}  // namespace qm::hud_frame_test

namespace qm::hud_frame_test {
namespace {

// The developer's position panel (F6) keeps clear of every part of the HUD
// in every window, phase and HUD size, stepping down below what it would
// meet, and gives way where it finds no room (its location line first); it
// does find room in each window in some phases.
TEST_F(HudLayout, ThePositionPanelLiesOverNoPart) {
  const Phase phases[] = {
      {.name = "freeze, typing", .round = ROUND_PHASE_FREEZE, .item_name = true, .typing = true},
      {.name = "chase with the Hex", .hex = true, .lines = 2, .toast = true},
      {.name = "chase, dead before a teammate is watched", .dead = true, .toast = true, .item_name = true},
      {.name = "chase, dead and spectating", .dead = true, .watching = true, .lines = 2},
      {.name = "round over, the match decided", .round = ROUND_PHASE_OVER, .lines = 1},
      {.name = "round over, dead and spectating", .round = ROUND_PHASE_OVER, .dead = true, .watching = true},
      {.name = "a new match's round start", .round = ROUND_PHASE_FREEZE, .toast = true, .item_name = true},
      {.name = "chase"},
  };
  command_execute(commands_, "cl_showpos 1");
  // A fold, not a list searched: the sweeps ask it of every vertex.
  const auto is = [](const ImDrawVert& v, auto... colours) { return ((v.col == colours) || ...); };
  std::map<std::string, int> shown;  // frames with the panel, by window
  std::vector<std::pair<const char*, ScreenBox>> others;  // kept from frame to frame, as in the walks above
  over_windows(WINDOWS, std::span(LANGUAGES).first(4), [&](ImVec2 screen, const char* scale, const char* language,
                                                           const Localizer& loc) {
    for (const Phase& p : phases) {
      SCOPED_TRACE(window_name(screen) + ", hud_scale " + scale + ", " + language + ", " + p.name);
      enter(p);
      if (std::string(p.name) == "a new match's round start") {
        session_->toast = localise_system_message(loc, local_server_round_note(session_->server, TEAM_HUNTERS, 1,
                                                                               true, 8)) +
                          "\n" + localise_system_message(loc, local_server_join_note(TEAM_HUNTERS)) + "\n" +
                          "sound_yard title" + loc(SESSION_GREETING);
      }
      HudFrame f;
      ScreenBox panel;
      others.clear();
      layout_frame(screen, [&] {
        DemoHudPlan plan;
        plan.chat_input = p.typing;
        const FrameStats stats;
        f = hud_frame_begin(cvars_, &stats, loc, now_ns_, !p.typing, plan);
        hud_draw(*session_, f);
        const ImDrawList& list = *ImGui::GetBackgroundDrawList();
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        ScreenBox toast, slot_boxes, status;
        for (const ImDrawVert& v : list.VtxBuffer) {
          if (v.uv.x != white.x || v.uv.y != white.y) continue;
          if (is(v, hud_rgba(0, 0, 0, 140))) toast.add(v.pos);
          if (is(v, hud_rgba(255, 255, 255, 50), hud_rgba(255, 230, 120, 60))) slot_boxes.add(v.pos);
          if (is(v, hud_rgba(80, 210, 90, 240), hud_rgba(130, 130, 130, 230), hud_rgba(120, 220, 110, 240))) {
            status.add(v.pos);
          }
        }
        // The location line shares its colour with the chosen slot box's
        // border, drawn before the panel's lines, which come right before it.
        bool panel_lines = false;
        int unknown = 0;
        for (const test::DrawnGlyph& g : test::drawn_glyphs(list, &unknown)) {
          ImDrawVert v;
          v.col = g.colour;
          v.pos = ImVec2(g.box.x0, g.box.y0);
          panel_lines = panel_lines || is(v, hud_rgba(255, 255, 255, 230));
          const char* part = nullptr;
          if (is(v, hud_rgba(255, 255, 255, 230)) || (panel_lines && is(v, hud_rgba(255, 230, 120, 230)))) {
            panel.add(ImVec2(g.box.x0, g.box.y0));
            panel.add(ImVec2(g.box.x1, g.box.y1));
          } else if (is(v, hud_rgba(64, 224, 208, 255))) {
            part = "jump statistics";
          } else if (is(v, hud_rgba(230, 230, 230, 220)) ||
                     (v.pos.y > 0.4f * screen.y && is(v, hud_rgba(255, 72, 64, 255)))) {
            part = "spectator lines";
          } else if (is(v, hud_rgba(255, 196, 64, 255), hud_rgba(110, 180, 255, 255), hud_rgba(235, 235, 235, 255),
                            hud_rgba(240, 240, 240, 240), hud_rgba(255, 220, 120, 255), hud_rgba(230, 230, 230, 230),
                            hud_rgba(235, 235, 235, 240), hud_rgba(255, 110, 100, 255), hud_rgba(235, 235, 235, 220),
                            hud_rgba(235, 235, 235, 230), hud_rgba(255, 255, 255, 240))) {
            part = "a stacked text";
          } else if (is(v, CHAT_COLOUR, hud_rgba(245, 245, 245, 255))) {
            part = "chat lines";
          } else if (is(v, hud_rgba(230, 230, 230, 255))) {
            part = "kill feed";
          } else if (is(v, hud_rgba(240, 240, 240, 255), hud_rgba(225, 225, 225, 255))) {
            part = "speedometer";
          } else if (is(v, hud_rgba(255, 230, 140, 235))) {
            part = "item name";
          }
          if (part) others.emplace_back(part, g.box);
        }
        for (const auto& [name, box] : {std::pair<const char*, ScreenBox>{"toast", toast}, {"slot boxes", slot_boxes},
                                        {"health and money", status}}) {
          if (box.any()) others.emplace_back(name, box);
        }
      });
      EXPECT_EQ(panel.any(), f.position_panel.shown);
      if (!panel.any()) continue;
      ++shown[window_name(screen)];
      EXPECT_TRUE(panel.inside(ScreenBox{0.0f, 0.0f, screen.x, screen.y}) || panel.x1 > screen.x)
          << show(panel) << ": its bottom on the screen";
      EXPECT_LE(panel.y1, screen.y);
      for (const auto& [name, box] : others) {
        if (!panel.meets(box)) continue;
        ADD_FAILURE() << "the position panel " << show(panel) << " over the " << name << " " << show(box);
        break;
      }
    }
  });
  // Small windows too have room for it, in some phases.
  for (const Window& w : WINDOWS) EXPECT_GT(shown[window_name(w.size)], 0) << window_name(w.size);
}

}  // namespace
}  // namespace qm::hud_frame_test

namespace qm::hud_frame_test {
namespace {

// At a new match's first round start in a small window, under the round's
// and the side's notes and the map's greeting, the freeze line in the middle
// and the buy time left of the money, where they share rows, keep a gap
// between them the eye sees (their shadows drawn too) in every language,
// whatever the seconds left make their widths. Nothing else has happened
// yet: no chat, no kills, no jump.
TEST_F(HudLayout, TheFreezeLineKeepsApartFromTheBuyTimeBesideIt) {
  const std::map<std::string, std::string> toasts = map_start_toasts();
  ASSERT_EQ(toasts.size(), std::size(LANGUAGES));
  command_execute(commands_, "hud_jumpstats 0; hud_prespeed 0; hud_strafestats 0; mp_buytime 15");
  session_->chat_feed = ChatFeed{};
  session_->server.death_notices = DeathNotices{};
  const Window windows[] = {{ImVec2(640.0f, 360.0f), {"0.5", "0.75", "1"}},
                            {ImVec2(800.0f, 450.0f), {"0.75", "1", "1.25"}}};
  int seen_beside = 0;
  over_windows(windows, LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language, const Localizer& loc) {
    for (const uint32_t back : {100u, 500u, 800u, 1100u, 1400u}) {  // 14 to 1 seconds left of both
      SCOPED_TRACE(window_name(screen) + ", hud_scale " + scale + ", " + language + ", " +
                   std::to_string(back / 100) + " s after the spawn");
      enter(Phase{.name = "freeze", .round = ROUND_PHASE_FREEZE});
      LocalServer& sv = session_->server;
      sv.player_spawn_tick = sv.tick - back;
      sv.player_inventory.money = 100;
      session_->toast = toasts.at(language);
      ScreenBox freeze, buy;
      layout_frame(screen, [&] {
        const FrameStats stats;
        HudFrame f = hud_frame_begin(cvars_, &stats, loc, now_ns_, true, DemoHudPlan{});
        hud_draw(*session_, f);
        for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
          if (v.col == hud_rgba(255, 220, 120, 255)) freeze.add(v.pos);
          if (v.col == hud_rgba(255, 220, 120, 220)) buy.add(v.pos);
        }
      });
      ASSERT_TRUE(buy.any());
      // Where the map's greeting needs the room, the freeze line gives way.
      if (!freeze.any() || freeze.y1 <= buy.y0 || buy.y1 <= freeze.y0) continue;
      ++seen_beside;
      // The shadows reach 2 px right of the freeze line and 1 px of the buy time.
      EXPECT_GE(buy.x0 - (freeze.x1 + 2.0f), 4.0f)
          << "the freeze line " << show(freeze) << ", the buy time " << show(buy);
    }
  });
  EXPECT_GT(seen_beside, 0) << "no frame put them on the same rows";
}


// Where the chat feed's rows don't all find room, those of its newest that
// show stand where they would under any older lines: an older line across
// the screen, left out, lifts none of them (it once lifted them above the
// health and money, where in a 640x360 window none found room).
TEST_F(HudLayout, AChatLineLeftOutLiftsNoneThatShow) {
  const Phase phases[] = {
      {.name = "chase, a streak and the time left", .lines = 2, .toast = true},
      {.name = "chase, dead before a teammate is watched", .dead = true, .toast = true, .item_name = true},
      {.name = "round over, dead and spectating", .round = ROUND_PHASE_OVER, .dead = true, .watching = true,
       .lines = 1},
  };
  const Localizer en("en");
  const auto place = [&](ImVec2 screen, bool long_first) {
    session_->chat_feed = ChatFeed{};
    if (long_first) chat_feed_announce(session_->chat_feed, std::string(CHAT_TEXT_SIZE - 1, 'w'), CHAT_COLOUR, 6);
    while (session_->chat_feed.count < 6) {
      chat_feed_announce(session_->chat_feed, "BOT Sprout: over here", CHAT_COLOUR, 6);
    }
    HudFrame f;
    layout_frame(screen, [&] {
      const FrameStats stats;
      f = hud_frame_begin(cvars_, &stats, en, now_ns_, true, DemoHudPlan{});
      hud_draw(*session_, f);
    });
    return f;
  };
  const auto rows = [](const HudFrame& f) {
    const HudBox& b = f.chat_lines;
    return b.shown ? show(ScreenBox{b.min.x, b.min.y, b.max.x, b.max.y}) : std::string("none");
  };
  int some_left_out = 0;
  for (const Window& window : WINDOWS) {
    for (const char* scale : window.scales) {
      command_execute(commands_, std::string("hud_scale ") + scale);
      for (const Phase& p : phases) {
        SCOPED_TRACE(window_name(window.size) + ", hud_scale " + scale + ", " + p.name);
        enter(p);
        const HudFrame short_lines = place(window.size, false);
        if (short_lines.chat_first == 0) continue;  // the long line would show
        ++some_left_out;
        const HudFrame long_first = place(window.size, true);
        EXPECT_EQ(long_first.chat_first, short_lines.chat_first);
        EXPECT_EQ(long_first.chat_base, short_lines.chat_base);
        EXPECT_EQ(rows(long_first), rows(short_lines));
      }
    }
  }
  EXPECT_GT(some_left_out, 0) << "every frame found room for every row";
}

}  // namespace
}  // namespace qm::hud_frame_test

namespace qm::hud_frame_test {
namespace {

ScreenBox box_of(const HudBox& b) { return b.shown ? ScreenBox{b.min.x, b.min.y, b.max.x, b.max.y} : ScreenBox{}; }
ScreenBox box_of(const JumpPanelPlace& p) {
  return p.shown ? ScreenBox{p.left, p.top, p.right, p.bottom} : ScreenBox{};
}

// Where nothing else gives the texts room (a small window, a long language,
// the map's greeting under a new match's notes, the chat typed, a demo's
// bar up), no text of the HUD stands on another, in every language, at
// every HUD size of the windows up from 640x360 and in each phase: the
// frame's boxes of its parts meet only where a part may lie over another
// (the texts in the middle over the kill feed, the front end's windows over
// the speedometer, the jump statistics on their dark box over what matters
// least). A few of those frames drawn on the Vulkan driver show the texts
// where their boxes say.
TEST_F(HudLayout, NoTextLiesOverAnotherWhereNothingFits) {
  const std::map<std::string, std::string> toasts = map_start_toasts();
  ASSERT_EQ(toasts.size(), std::size(LANGUAGES));
  enum Message { NO_MESSAGE, MAP_START, DEATH };
  struct Case {
    Phase phase;
    Message message = NO_MESSAGE;
    bool long_lines = false;  // a streak, three survivors and the time left
    bool decided = false;
  };
  const Case cases[] = {
      {{.name = "a new match's round start", .round = ROUND_PHASE_FREEZE, .item_name = true}, MAP_START},
      {{.name = "a new match's round start, typing, a demo's bar", .round = ROUND_PHASE_FREEZE, .typing = true,
        .demo_bar = true},
       MAP_START},
      {{.name = "chase with the Hex, typing", .hex = true, .lines = 2, .toast = true, .typing = true}, NO_MESSAGE,
       true},
      {{.name = "chase with the Hex, just died", .dead = true, .hex = true}, DEATH, true},
      {{.name = "chase, dead and spectating, typing, a demo's bar", .dead = true, .watching = true, .lines = 2,
        .typing = true, .demo_bar = true},
       NO_MESSAGE, true},
      {{.name = "round over, the match decided, dead and spectating, typing", .round = ROUND_PHASE_OVER,
        .dead = true, .watching = true, .lines = 1, .typing = true},
       NO_MESSAGE, false, true},
  };
  command_execute(commands_, "cl_deathcam 1");
  say_the_longest();
  enum Part {
    ROUND_PANEL, HEX_BANNER, DEMO_BAR, CHAT_INPUT, SLOT_BOXES, STATUS, SPEED_LINES, KILL_FEED, SPECTATOR,
    CENTRE_LINES, TOAST, ROUND_RESULT, LIFE_TEXTS, CHAT_LINES, JUMP_PANEL, STRAFE_TABLE, PART_TOTAL
  };
  const char* const names[PART_TOTAL] = {"round panel",   "Hex banner",      "demo bar",     "chat input line",
                                         "slot boxes",    "health and money", "speedometer", "kill feed",
                                         "spectator lines", "centre lines",  "toast",        "round result",
                                         "freeze or death lines", "chat lines", "jump statistics", "strafe table"};
  const auto parts_of = [](const HudFrame& f) {
    return std::array<ScreenBox, PART_TOTAL>{
        box_of(f.round_panel), box_of(f.hex_banner),    box_of(f.demo_bar),       box_of(f.chat_input),
        box_of(f.slot_boxes),  box_of(f.status_rows),   box_of(f.speed_lines),    box_of(f.kill_feed),
        box_of(f.spectator_lines), box_of(f.centre_lines), box_of(f.toast),       box_of(f.round_result),
        box_of(f.life_texts),  box_of(f.chat_lines),    box_of(f.jump_panel),     box_of(f.jump_table)};
  };
  // What may lie over what (a placed before b): the texts in the middle over
  // the kill feed; the front end's windows over the speedometer, which keeps
  // its place under them (but never over each other: the chat input line
  // stands above the demo bar); a jump block on its dark box over any part
  // but the top's and the windows.
  const auto may_meet = [](const HudFrame& f, int a, int b) {
    if (a == KILL_FEED && (b == SPECTATOR || b == CENTRE_LINES || b == TOAST || b == ROUND_RESULT || b == LIFE_TEXTS)) {
      return true;
    }
    if ((a == DEMO_BAR || a == CHAT_INPUT) && b == SPEED_LINES) return true;
    const bool backed = (b == JUMP_PANEL && f.jump_panel.backed) || (b == STRAFE_TABLE && f.jump_table.backed);
    return backed && a != ROUND_PANEL && a != HEX_BANNER && a != DEMO_BAR && a != CHAT_INPUT && a != JUMP_PANEL;
  };
  const Window windows[] = {WINDOWS[0], WINDOWS[1], WINDOWS[2]};
  int toast_cut = 0;  // frames where the map's toast gave up rows to find room
  // The parts whose rows stand apart, each row of its own width (the chat's,
  // the health's and money's with the buy time beside them, the
  // speedometer's with the pre-strafe line), by their glyphs: lists kept from
  // frame to frame, as fresh ones were much of the walk's time under
  // AddressSanitizer.
  std::array<std::vector<ScreenBox>, PART_TOTAL> glyphs;
  over_windows(windows, LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language, const Localizer& loc) {
    for (const Case& c : cases) {
      SCOPED_TRACE(window_name(screen) + ", hud_scale " + scale + ", " + language + ", " + c.phase.name);
      enter(c.phase, c.decided, c.long_lines, loc);
      if (c.message == MAP_START) session_->toast = toasts.at(language);
      if (c.message == DEATH) session_->toast = localise_system_message(loc, "You died: BOT Fern's stick");
      HudFrame f;
      for (std::vector<ScreenBox>& part : glyphs) part.clear();
      layout_frame(screen, [&] {
        DemoHudPlan plan;
        plan.chat_input = c.phase.typing;
        const FrameStats stats;
        f = hud_frame_begin(cvars_, &stats, loc, now_ns_, !c.phase.typing, plan);
        hud_draw(*session_, f);
        test::for_each_glyph(*ImGui::GetBackgroundDrawList(), [&](const ImDrawCmd&, const ImDrawVert& v,
                                                                  const ScreenBox& g) {
          const auto is = [&](auto... colours) { return ((v.col == colours) || ...); };
          if (is(CHAT_COLOUR)) glyphs[CHAT_LINES].push_back(g);
          if (is(hud_rgba(80, 210, 90, 240), hud_rgba(120, 220, 110, 240), hud_rgba(255, 220, 120, 220),
                  hud_rgba(130, 130, 130, 230))) {
            glyphs[STATUS].push_back(g);
          }
          // Those colours are other texts' too: the speedometer's glyphs are
          // in its box.
          if (is(hud_rgba(240, 240, 240, 255), hud_rgba(225, 225, 225, 255)) && g.inside(box_of(f.speed_lines))) {
            glyphs[SPEED_LINES].push_back(g);
          }
        });
      });
      const auto meet = [&](int a, int b, const ScreenBox& box_a, const ScreenBox& box_b) {
        if (glyphs[a].empty() && glyphs[b].empty()) return box_a.meets(box_b);
        const std::span<const ScreenBox> as = glyphs[a].empty() ? std::span(&box_a, 1) : std::span(glyphs[a]);
        const std::span<const ScreenBox> bs = glyphs[b].empty() ? std::span(&box_b, 1) : std::span(glyphs[b]);
        for (const ScreenBox& x : as) {
          for (const ScreenBox& y : bs) {
            if (x.meets(y)) return true;
          }
        }
        return false;
      };
      EXPECT_EQ(f.toast.shown && f.toast_rows > 0, f.toast.shown);
      if (c.message == MAP_START && f.toast.shown) {
        toast_cut += f.toast_rows < static_cast<uint32_t>(hud_toast_text(*session_, f, f.toast_size, f.toast_wrap).y);
      }
      const std::array<ScreenBox, PART_TOTAL> parts = parts_of(f);
      for (int a = 0; a < PART_TOTAL; ++a) {
        for (int b = a + 1; b < PART_TOTAL; ++b) {
          if (!parts[a].any() || !parts[b].any() || may_meet(f, a, b) || !meet(a, b, parts[a], parts[b])) continue;
          ADD_FAILURE() << "the " << names[a] << " " << show(parts[a]) << " and the " << names[b] << " "
                        << show(parts[b]);
        }
      }
    }
  });
  EXPECT_GT(toast_cut, 0) << "no frame where the map's toast had to give up rows";

  // Drawn on the Vulkan driver, the map's start in the smallest window at
  // its largest HUD with a demo's bar up, in languages where the toast is
  // long: its rows that show inside its box (those that gave way not drawn),
  // the freeze lines on none of the toast, the health and money or the buy
  // time. With the chat typed too, the front end's windows as Dear ImGui
  // sized them meet neither each other nor a text of the HUD: the chat input
  // line stands above the bar, and the texts in the middle give way to it.
  command_execute(commands_, "hud_scale 2");
  for (const bool typing : {false, true}) {
    for (const char* language : {"fr", "tr", "ru", "es-ES"}) {
      SCOPED_TRACE(std::string(language) + (typing ? ", typing" : ""));
      command_execute(commands_, std::string("cl_language ") + language);
      const Localizer loc(language);
      enter(Phase{.name = "freeze", .round = ROUND_PHASE_FREEZE, .typing = typing, .demo_bar = true});
      session_->toast = toasts.at(language);
      HudFrame f;
      ScreenBox toast_text, freeze, status, bar, chat;
      for (int repeat = 0; repeat < 2; ++repeat) {  // the windows size themselves in their first frame
        toast_text = freeze = status = ScreenBox{};
        const std::vector<uint8_t> rgba = frame(640, 360, [&] {
          DemoHudPlan plan;
          plan.chat_input = typing;
          const FrameStats stats;
          f = hud_frame_begin(cvars_, &stats, loc, now_ns_, !typing, plan);
          hud_draw(*session_, f);
          DemoBarState state;
          state.length = 300.0f;
          draw_demo_bar(loc, demo_bar_layout(cvars_, loc).scale, state);
          if (typing) {
            char typed[128] = "gg";
            bool focus = false;
            (void)draw_chat_input(loc, hud_layout_chat_input(*session_, cvars_, loc, plan, true), false, typed,
                                  sizeof typed, &focus);
          }
          // The toast's text comes right after its box, the HUD's last layer.
          bool after_toast_box = false;
          for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
            after_toast_box = after_toast_box || v.col == hud_rgba(0, 0, 0, 140);
            if (after_toast_box && v.col == hud_rgba(255, 255, 255, 240)) toast_text.add(v.pos);
            if (v.col == hud_rgba(255, 220, 120, 255) || v.col == hud_rgba(235, 235, 235, 230)) freeze.add(v.pos);
            if (v.col == hud_rgba(255, 220, 120, 220) || v.col == hud_rgba(80, 210, 90, 240) ||
                v.col == hud_rgba(120, 220, 110, 240)) {
              status.add(v.pos);
            }
          }
        });
        ASSERT_EQ(rgba.size(), 640u * 360u * 4u);
        const auto window = [](const char* name) {
          const ImGuiWindow* w = ImGui::FindWindowByName(name);
          if (!w || !w->WasActive) return ScreenBox{};
          return ScreenBox{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        };
        bar = window("##demo_bar");
        chat = typing ? window("##chat_input") : ScreenBox{};
      }
      ASSERT_TRUE(status.any() && bar.any());
      // The layout's boxes of the windows are those Dear ImGui drew.
      for (const auto& [drawn, laid] : {std::pair{bar, box_of(f.demo_bar)}, std::pair{chat, box_of(f.chat_input)}}) {
        if (!drawn.any()) continue;
        EXPECT_NEAR(drawn.x0, laid.x0, 1.0f) << show(drawn) << " laid out at " << show(laid);
        EXPECT_NEAR(drawn.y0, laid.y0, 1.0f) << show(drawn) << " laid out at " << show(laid);
        EXPECT_NEAR(drawn.x1, laid.x1, 1.0f) << show(drawn) << " laid out at " << show(laid);
        EXPECT_NEAR(drawn.y1, laid.y1, 1.0f) << show(drawn) << " laid out at " << show(laid);
      }
      for (const ScreenBox& text : {toast_text, freeze, status}) {
        EXPECT_FALSE(text.meets(bar)) << show(text) << " and the demo bar " << show(bar);
        EXPECT_FALSE(text.meets(chat)) << show(text) << " and the chat input line " << show(chat);
      }
      EXPECT_FALSE(chat.meets(bar)) << "the chat input line " << show(chat) << " and the demo bar " << show(bar);
      if (typing) {
        ASSERT_TRUE(chat.any());
        continue;
      }
      ASSERT_TRUE(f.toast.shown && toast_text.any());
      // The freeze lines give way before a row of the toast: where its last
      // rows gave way, they are gone.
      const bool rows_gave_way = f.toast_rows < hud_toast_text(*session_, f, f.toast_size, f.toast_wrap).y;
      EXPECT_TRUE(rows_gave_way || !freeze.any()) << "nothing gave way";
      if (rows_gave_way) {
        EXPECT_FALSE(freeze.any()) << "the freeze lines kept, the toast's last rows gone";
      }
      EXPECT_TRUE(toast_text.inside(box_of(f.toast))) << show(toast_text) << " in " << show(box_of(f.toast));
      EXPECT_FALSE(freeze.meets(box_of(f.toast))) << show(freeze) << " and " << show(box_of(f.toast));
      EXPECT_FALSE(freeze.meets(status)) << show(freeze) << " and " << show(status);
    }
  }
}

// Over snow the spectator help's light grey and the speedometer's white were
// hard to read: each stands on a dark shade, as the toast does, in every
// window, at every HUD size and in every language. A shade is a run of a
// fill's vertices in its dark colour (and the fringe's, clear).
TEST_F(HudLayout, TheSpectatorHelpAndTheSpeedometerStandOnAShade) {
  const Phase watching{.name = "chase, dead and spectating", .dead = true, .watching = true};
  const uint32_t help_colour = hud_rgba(230, 230, 230, 220);
  struct Text {
    const char* name;
    uint32_t shade;
  };
  const Text texts[] = {{"the spectator help", hud_rgba(0, 0, 0, 150)}, {"the speedometer", hud_rgba(0, 0, 0, 170)}};
  over_windows(std::span(WINDOWS, 3), LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language,
                                                      const Localizer& loc) {
    SCOPED_TRACE(window_name(screen) + " at hud_scale " + scale + ", " + language);
    enter(watching);
    std::array<std::vector<ScreenBox>, 2> glyphs;
    std::array<std::vector<ScreenBox>, 2> shades;
    layout_frame(screen, [&] {
      const FrameStats stats;
      HudFrame f = hud_frame_begin(cvars_, &stats, loc, now_ns_, true, DemoHudPlan{});
      hud_draw(*session_, f);
      const ImDrawList& list = *ImGui::GetBackgroundDrawList();
      test::for_each_glyph(list, [&](const ImDrawCmd&, const ImDrawVert& v, const ScreenBox& g) {
        if (v.col == help_colour && g.inside(box_of(f.spectator_lines))) glyphs[0].push_back(g);
        if (v.col == hud_rgba(240, 240, 240, 255) && g.inside(box_of(f.speed_lines))) glyphs[1].push_back(g);
      });
      for (size_t t = 0; t < 2; ++t) {
        ScreenBox run;
        const auto end_run = [&] {
          if (run.any()) shades[t].push_back(run);
          run = ScreenBox{};
        };
        for (const ImDrawVert& v : list.VtxBuffer) {
          if (v.col == texts[t].shade) {
            run.add(v.pos);
          } else if (v.col != (texts[t].shade & ~IM_COL32_A_MASK)) {
            end_run();
          }
        }
        end_run();
      }
    });
    for (size_t t = 0; t < 2; ++t) {
      ASSERT_FALSE(glyphs[t].empty()) << texts[t].name << " isn't drawn";
      for (const ScreenBox& g : glyphs[t]) {
        const bool shaded =
            std::any_of(shades[t].begin(), shades[t].end(), [&](const ScreenBox& s) { return g.inside(s); });
        EXPECT_TRUE(shaded) << texts[t].name << ": a letter at " << show(g) << " on no shade";
        if (!shaded) break;
      }
    }
  });
}

// In a window wide and low with the chat at its largest, a Hex round's
// banner under the round panel and a demo's bar up leave the chat input line
// no room at its own size between them: it grows smaller to stand between
// them, in every language, where Dear ImGui then draws it.
TEST_F(HudLayout, TheChatInputLineGrowsSmallerBetweenTheTopAndADemosBar) {
  command_execute(commands_, "hud_scale 1; hud_chat_scale 3");
  for (const char* language : LANGUAGES) {
    SCOPED_TRACE(language);
    command_execute(commands_, std::string("cl_language ") + language);
    const Localizer loc(language);
    enter(Phase{.name = "chase with the Hex, typing, a demo's bar", .hex = true, .typing = true, .demo_bar = true});
    HudFrame f;
    OverlayPlace place;
    ScreenBox drawn;
    for (int repeat = 0; repeat < 2; ++repeat) {  // the window sizes itself in its first frame
      layout_frame(ImVec2(1920.0f, 360.0f), [&] {
        DemoHudPlan plan;
        plan.chat_input = true;
        const FrameStats stats;
        f = hud_frame_begin(cvars_, &stats, loc, now_ns_, false, plan);
        hud_draw(*session_, f);
        place = hud_layout_chat_input(*session_, cvars_, loc, plan, true);
        char typed[128] = "gg";
        bool focus = false;
        (void)draw_chat_input(loc, place, false, typed, sizeof typed, &focus);
      });
      const ImGuiWindow* w = ImGui::FindWindowByName("##chat_input");
      ASSERT_TRUE(w);
      drawn = ScreenBox{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    }
    ASSERT_TRUE(f.round_panel.shown && f.hex_banner.shown && f.demo_bar.shown);
    EXPECT_LT(place.scale, chat_input_layout(cvars_).scale) << "it had room at its own size";
    EXPECT_NEAR(drawn.y0, f.chat_input.min.y, 1.0f);
    EXPECT_NEAR(drawn.y1, f.chat_input.max.y, 1.0f);
    for (const HudBox& b : {f.round_panel, f.hex_banner, f.demo_bar}) {
      EXPECT_FALSE(drawn.meets(box_of(b))) << "the chat input line " << show(drawn) << " and " << show(box_of(b));
    }
  }
}

}  // namespace
}  // namespace qm::hud_frame_test

namespace qm::hud_frame_test {
namespace {

// The glyphs of a frame's background list in one colour, in drawing order,
// and how many were found nowhere in the atlas.
std::vector<test::DrawnGlyph> glyphs_in(ImU32 colour, int* unknown) {
  std::vector<test::DrawnGlyph> all = test::drawn_glyphs(*ImGui::GetBackgroundDrawList(), unknown);
  std::erase_if(all, [&](const test::DrawnGlyph& g) { return g.colour != colour; });
  return all;
}

std::u32string codes_of(const std::vector<test::DrawnGlyph>& glyphs) {
  std::u32string out;
  for (const test::DrawnGlyph& g : glyphs) out += g.code;
  return out;
}

// A player who spectates in a small window reads a chat line of a long name
// and message: the sender's whole name and the start of what was said,
// cut, where the line once vanished, clear of the spectator lines, in every
// language and at every HUD size of the two smallest windows.
TEST_F(HudLayout, ALongChatLineShowsCutWhileSpectatingInTheSmallWindows) {
  const Phase watching{.name = "chase, dead and spectating", .dead = true, .watching = true};
  const std::string name(25, 'N');
  const std::string said(60, 'x');
  over_windows(std::span(WINDOWS, 2), LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language,
                                                      const Localizer& loc) {
    SCOPED_TRACE(window_name(screen) + " at hud_scale " + scale + ", " + language);
    enter(watching);
    session_->chat_feed = ChatFeed{};
    ChatMessage m;
    m.seq = 1;
    m.team = TEAM_HUNTERS;
    std::snprintf(m.name, sizeof m.name, "%s", name.c_str());
    std::snprintf(m.text, sizeof m.text, "%s", said.c_str());
    chat_feed_take(session_->chat_feed, std::span<const ChatMessage>(&m, 1), 6);
    HudFrame f;
    std::vector<test::DrawnGlyph> label, text;
    hud_read(screen, loc, [&](const HudFrame& drawn, int* unknown) {
      f = drawn;
      label = glyphs_in(hud_team_colour(f, TEAM_HUNTERS, 255), unknown);
      text = glyphs_in(hud_rgba(245, 245, 245, 255), unknown);
    });
    ASSERT_TRUE(f.spectator_lines.shown);
    // The spectator line is in the side's colour too.
    EXPECT_NE(codes_of(label).find(std::u32string(25, U'N') + U':'), std::u32string::npos) << "the sender's name";
    const std::u32string read = codes_of(text);
    EXPECT_TRUE(read.size() >= 2 && read.front() == U'x') << "what was said: \"" << std::string(read.begin(), read.end())
                                                          << "\"";
    for (const test::DrawnGlyph& g : text) {
      EXPECT_FALSE(g.box.meets(box_of(f.spectator_lines))) << show(g.box) << " on the spectator lines";
    }
  });
}

// The map's greeting at a map's start, under the new match's notes, reads
// to its last word in every language in the smallest windows at each of
// their HUD sizes (in Russian at 640x360 its last row once gave way): the
// freeze count under it, which the round panel's clock counts too, gives
// way first.
TEST_F(HudLayout, TheGreetingAtAMapsStartReadsToItsLastWord) {
  const std::map<std::string, std::string> toasts = map_start_toasts();
  ASSERT_EQ(toasts.size(), std::size(LANGUAGES));
  over_windows(std::span(WINDOWS, 2), LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language,
                                                      const Localizer& loc) {
    SCOPED_TRACE(window_name(screen) + " at hud_scale " + scale + ", " + language);
    enter(Phase{.name = "freeze", .round = ROUND_PHASE_FREEZE});
    session_->toast = toasts.at(language);
    std::u32string read;
    hud_read(screen, loc, [&](const HudFrame&, int* unknown) {
      read = codes_of(glyphs_in(hud_rgba(255, 255, 255, 240), unknown));
    });
    const std::u32string greeting = test::drawn_form(loc(SESSION_GREETING));
    ASSERT_FALSE(greeting.empty());
    EXPECT_TRUE(read.ends_with(greeting)) << "the greeting isn't read to its end";
    // The toast is the HUD's last text in its white.
    EXPECT_TRUE(read.ends_with(test::drawn_form(session_->toast.c_str()))) << "the notes and the greeting, every letter";
  });
}

// The Hex banner's line, pale over a bright sky, stands on the shade the
// spectator lines do, in each window, at each of its HUD sizes and in every
// language, whether the title stands under the round panel or at the top.
TEST_F(HudLayout, TheHexBannersLineStandsOnAShade) {
  const uint32_t line_colour = hud_rgba(240, 225, 220, 235);
  const uint32_t shade = hud_rgba(0, 0, 0, 150);
  for (const uint8_t round : {ROUND_PHASE_CHASE, ROUND_PHASE_FREE_PLAY}) {
    over_windows(std::span(WINDOWS, 3), LANGUAGES, [&](ImVec2 screen, const char* scale, const char* language,
                                                        const Localizer& loc) {
      SCOPED_TRACE(window_name(screen) + " at hud_scale " + scale + ", " + language +
                   (round == ROUND_PHASE_FREE_PLAY ? ", no round" : ", in a round"));
      enter(Phase{.name = "the Hex", .round = round, .hex = true});
      std::vector<ScreenBox> glyphs, shades;
      layout_frame(screen, [&] {
        const FrameStats stats;
        HudFrame f = hud_frame_begin(cvars_, &stats, loc, now_ns_, true, DemoHudPlan{});
        hud_draw(*session_, f);
        const ImDrawList& list = *ImGui::GetBackgroundDrawList();
        test::for_each_glyph(list, [&](const ImDrawCmd&, const ImDrawVert& v, const ScreenBox& g) {
          if (v.col == line_colour && g.inside(box_of(f.hex_banner))) glyphs.push_back(g);
        });
        ScreenBox run;
        for (const ImDrawVert& v : list.VtxBuffer) {
          if (v.col == shade) {
            run.add(v.pos);
          } else if (v.col != (shade & ~IM_COL32_A_MASK)) {
            if (run.any()) shades.push_back(run);
            run = ScreenBox{};
          }
        }
        if (run.any()) shades.push_back(run);
      });
      ASSERT_FALSE(glyphs.empty()) << "the banner's line isn't drawn";
      for (const ScreenBox& g : glyphs) {
        const bool shaded = std::any_of(shades.begin(), shades.end(), [&](const ScreenBox& s) { return g.inside(s); });
        EXPECT_TRUE(shaded) << "a letter at " << show(g) << " on no shade";
        if (!shaded) break;
      }
    });
  }
}

}  // namespace
}  // namespace qm::hud_frame_test
