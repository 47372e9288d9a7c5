// test labels: threads
// Playing a demo from the player's side on a real game window: a file played
// as a new session with the keys that steer it, the free camera, seeking
// while paused, and the bar over it under the other overlays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "imgui.h"
#include "tests/demo_control.h"

namespace qm::demo_play_test {
namespace {

using namespace test::demo;

TEST_F(DemoControlTest, PlayingADemoAndTheKeysThatSteerIt) {
  demo_copy("watch");
  demo_copy("elsewhere", "no_such_map");
  write_all(demos_dir() + "junk.qmdemo", "not a demo");

  run("playdemo");
  EXPECT_EQ(last(), "usage: playdemo <name> (`demos` lists them)");
  run("playdemo ../config");
  EXPECT_EQ(last(), "QM-DEMO-02 playdemo: \"../config\" isn't a demo's name (`demos` lists them)");
  run("playdemo nothing");
  EXPECT_EQ(last(), "QM-DEMO-02 playdemo: no demo " + demos_dir() + "nothing.qmdemo (`demos` lists them)");
  run("playdemo junk");
  EXPECT_TRUE(starts(last(), "QM-DEMO-")) << last();

  // A demo of a map this game hasn't fails before the running game is
  // touched: the map and a connect under way stay.
  connect_to(*app_, "127.0.0.1:9");
  ASSERT_TRUE(app_->connecting);
  start_map(*app_, map("bot_yard"));
  const GameSession* before = app_->session.get();
  run("playdemo elsewhere");
  EXPECT_EQ(last(), "QM-DEMO-02 playdemo: the demo's map no_such_map isn't in this game");
  EXPECT_EQ(app_->session.get(), before);
  EXPECT_TRUE(app_->connecting);

  // One that plays replaces both.
  run("cl_demo_hud 2");
  run("playdemo watch");
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  EXPECT_FALSE(app_->connecting);
  EXPECT_EQ(session_map_name(*app_->session), "open_field");
  EXPECT_TRUE(starts(last(), "playing watch: open_field on New Game, ")) << last();
  EXPECT_NE(last().find("'s view, "), std::string::npos) << last();
  EXPECT_TRUE(ends(last(), " s")) << last();
  EXPECT_TRUE(logged(last()));
  EXPECT_EQ(app_->screen, SCREEN_GAME);
  EXPECT_EQ(app_->demo_hud, DEMO_HUD_NONE);
  // A demo can't be recorded again.
  run("record");
  EXPECT_EQ(last(), "QM-DEMO-03 record: a demo is playing (a demo isn't recorded again)");

  DemoPlayback& d = *demo();
  handle_key(*app_, KEY_SPACE, true);
  handle_key(*app_, KEY_SPACE, false);
  EXPECT_TRUE(d.paused);
  handle_key(*app_, KEY_SPACE, true);
  EXPECT_FALSE(d.paused);
  const uint32_t seeks = d.seeks;
  handle_key(*app_, KEY_LEFT, true);
  handle_key(*app_, KEY_RIGHT, true);
  EXPECT_EQ(demo(), &d);
  EXPECT_EQ(d.seeks, seeks + 2);
  // The speed doubles and halves within 0.25..4.
  for (int i = 0; i < 4; ++i) handle_key(*app_, KEY_DOWN, true);
  EXPECT_EQ(d.speed, 0.25f);
  handle_key(*app_, KEY_DOWN, true);
  EXPECT_EQ(d.speed, 0.25f);
  for (int i = 0; i < 4; ++i) handle_key(*app_, KEY_UP, true);
  EXPECT_EQ(d.speed, 4.0f);
  handle_key(*app_, KEY_UP, true);
  EXPECT_EQ(d.speed, 4.0f);
  const bool free_before = app_->session->demo_camera.free;
  handle_key(*app_, KEY_F, true);
  EXPECT_NE(app_->session->demo_camera.free, free_before);
  for (DemoHud want : {DEMO_HUD_ALL, DEMO_HUD_PLAYER, DEMO_HUD_NONE}) {
    handle_key(*app_, KEY_H, true);
    EXPECT_EQ(app_->demo_hud, want);
  }
  // The camera keys hold while pressed; their binds (e's +use) never run.
  handle_key(*app_, KEY_E, true);
  handle_key(*app_, KEY_Q, true);
  EXPECT_TRUE(d.camera_up);
  EXPECT_TRUE(d.camera_down);
  EXPECT_FALSE(app_->buttons.buttons[BUTTON_USE].down);
  handle_key(*app_, KEY_E, false);
  handle_key(*app_, KEY_Q, false);
  EXPECT_FALSE(d.camera_up);
  EXPECT_FALSE(d.camera_down);

  // With the chat line open the keys steer nothing: a press doesn't raise
  // the camera, a release still clears it and lets go of a held bind.
  app_->chat_open = true;
  handle_key(*app_, KEY_E, true);
  EXPECT_FALSE(d.camera_up);
  handle_key(*app_, KEY_SPACE, true);
  handle_key(*app_, KEY_DOWN, true);
  EXPECT_FALSE(d.paused);
  EXPECT_EQ(d.speed, 4.0f);
  d.camera_up = true;
  kbutton_down(app_->buttons.buttons[BUTTON_USE], KEY_E);
  handle_key(*app_, KEY_E, false);
  EXPECT_FALSE(d.camera_up);
  EXPECT_FALSE(app_->buttons.buttons[BUTTON_USE].down);
  app_->chat_open = false;
  // A held camera key stays held when a menu opens over it.
  handle_key(*app_, KEY_E, true);
  app_->pause_menu = true;
  handle_key(*app_, KEY_E, true);
  EXPECT_TRUE(d.camera_up);
  handle_key(*app_, KEY_RIGHT, true);
  EXPECT_EQ(d.seeks, seeks + 2);
  handle_key(*app_, KEY_E, false);
  EXPECT_FALSE(d.camera_up);
  app_->pause_menu = false;
  // Other keys keep their binds.
  handle_key(*app_, KEY_W, true);
  EXPECT_TRUE(app_->buttons.buttons[BUTTON_FORWARD].down);
  handle_key(*app_, KEY_W, false);

  // It plays to its end and holds there; the frames go on.
  EXPECT_TRUE(until_demo_done());
  frames(3);
  EXPECT_NE(demo(), nullptr);
}

// The body record of the player with this id in the frame just drawn; null
// when the mirror has no such player.
const BodyRecord* body_of(const GameSession& s, uint32_t id) {
  const size_t n = std::min(s.server.bots.size(), s.bodies.size());
  for (size_t i = 0; i < n; ++i) {
    if (s.server.bots[i].id == id) return &s.bodies[i];
  }
  return nullptr;
}

bool listed(const GameSession& s, const BodyRecord& record) {
  for (const CharacterDraw& d : s.character_draws) {
    if (d.joints == record.body.joints.data()) return true;
  }
  return false;
}

// The id of a body drawn round the camera's eye (its hull, where the last
// two ticks put it, holds the eye); -1 when the eye sees out.
int64_t drawn_round_the_eye(const GameSession& s) {
  const Vec3 eye = s.camera_eye;
  const size_t n = std::min(s.server.bots.size(), s.bodies.size());
  for (size_t i = 0; i < n; ++i) {
    const BodyRecord& r = s.bodies[i];
    for (const MoveState* m : {&r.previous, &r.current}) {
      const Vec3 half = HULL_HALF[m->hull == HULL_DUCK ? HULL_DUCK : HULL_STAND];
      if (std::fabs(eye.x - m->origin.x) <= half.x && std::fabs(eye.y - m->origin.y) <= half.y &&
          std::fabs(eye.z - m->origin.z) <= half.z && listed(s, r)) {
        return s.server.bots[i].id;
      }
    }
  }
  return -1;
}

// A local match's demo seen as its player saw it, then through the free
// camera: turned on at the player's eye and rewound to where the player
// stood, it sees out, and turned off it is back at the player's eyes.
TEST_F(DemoControlTest, TheFreeCameraOfALocalGamesDemoSeesOutAndGoesBackToThePlayer) {
  app_->load_models = true;
  demo_copy("free");
  run("playdemo free");
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  GameSession& s = *app_->session;
  for (int i = 0; i < 300 && demo_playback_time(*demo()) < 0.5f; ++i) app_frame(*app_);
  ASSERT_GE(s.server.bots.size(), 3u) << "the player and the bots";
  const BodyRecord* player = body_of(s, DEMO_RECORDER_KEY);
  ASSERT_NE(player, nullptr);
  // Through the player's eyes its own body is left out.
  EXPECT_EQ(s.spectate.first_person_body, static_cast<int32_t>(DEMO_RECORDER_KEY));
  EXPECT_FALSE(listed(s, *player));
  EXPECT_EQ(drawn_round_the_eye(s), -1);

  handle_key(*app_, KEY_F, true);
  ASSERT_TRUE(s.demo_camera.free);
  frames(2);
  EXPECT_EQ(drawn_round_the_eye(s), -1) << "the free camera starts at the player's eye";
  handle_key(*app_, KEY_LEFT, true);
  frames(2);
  ASSERT_TRUE(s.demo_camera.free);
  EXPECT_EQ(drawn_round_the_eye(s), -1) << "rewound to where the player stood";
  // Flown back out of the body, the camera sees it.
  const auto away = [&] {
    const BodyRecord* r = body_of(s, DEMO_RECORDER_KEY);
    return r && std::hypot(s.camera_eye.x - r->current.origin.x, s.camera_eye.y - r->current.origin.y) > 48.0f;
  };
  handle_key(*app_, KEY_S, true);
  for (int i = 0; i < 600 && !away(); ++i) app_frame(*app_);
  handle_key(*app_, KEY_S, false);
  ASSERT_TRUE(away());
  player = body_of(s, DEMO_RECORDER_KEY);
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(listed(s, *player)) << "seen from outside";

  handle_key(*app_, KEY_F, true);
  EXPECT_FALSE(s.demo_camera.free);
  EXPECT_EQ(s.demo_camera.follow_id, static_cast<int32_t>(DEMO_RECORDER_KEY)) << "back to the player's view";
  frames(2);
  EXPECT_EQ(s.spectate.watched, static_cast<int32_t>(DEMO_RECORDER_KEY));

  // From another eye the player's body is drawn: with cl_deathcam 0 the
  // demo's dead stand-in gives the eye. Looked at from there, it is in the
  // picture: the same frame without it differs.
  run("cl_deathcam 0");
  const ViewOptions options = app_view_options(*app_);
  ASSERT_FALSE(world_picture(options, app_->view).empty());
  player = body_of(s, DEMO_RECORDER_KEY);
  ASSERT_NE(player, nullptr);
  const Vec3 to{player->current.origin.x - s.camera.eye.x, player->current.origin.y - s.camera.eye.y,
                player->current.origin.z - s.camera.eye.z};
  const ViewAngles at_body{-std::atan2(to.z, std::hypot(to.x, to.y)) * 57.29578f, std::atan2(to.y, to.x) * 57.29578f};
  const std::vector<uint8_t> seen = world_picture(options, at_body);
  EXPECT_EQ(s.spectate.first_person_body, -1);
  EXPECT_TRUE(listed(s, *body_of(s, DEMO_RECORDER_KEY)));
  ServerBot* recorder = local_server_find(s.server, DEMO_RECORDER_KEY);
  ASSERT_NE(recorder, nullptr);
  const Team team = recorder->team;
  recorder->team = TEAM_NONE;  // a body on no side is not drawn
  const std::vector<uint8_t> without = world_picture(options, at_body);
  recorder->team = team;
  ASSERT_EQ(seen.size(), without.size());
  int differ = 0;
  for (size_t i = 0; i + 3 < seen.size(); i += 4) {
    differ += seen[i] != without[i] || seen[i + 1] != without[i + 1] || seen[i + 2] != without[i + 2];
  }
  EXPECT_GT(differ, 40) << "pixels the body covers";
  run("cl_deathcam 1");
}

// A seek while paused shows where it landed at once and stays paused.
TEST_F(DemoControlTest, ASeekWhilePausedLandsAtOnce) {
  demo_copy("paused");
  run("playdemo paused");
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  DemoPlayback& d = *demo();
  frames(3);
  handle_key(*app_, KEY_SPACE, true);
  ASSERT_TRUE(d.paused);
  for (const int key : {KEY_RIGHT, KEY_LEFT}) {
    const uint32_t before = d.tick;
    const uint32_t world_before = app_->session->server.tick;
    handle_key(*app_, key, true);
    frames(1);
    EXPECT_TRUE(d.paused);
    ASSERT_NE(d.tick, 0u) << "a frame of the new point is played";
    EXPECT_EQ(d.tick > before, key == KEY_RIGHT) << before << " to " << d.tick;
    EXPECT_NE(app_->session->server.tick, world_before) << "the world shown is the new point's";
    const uint32_t landed = d.tick;
    frames(2);
    EXPECT_EQ(d.tick, landed) << "still paused";
  }
}

TEST_F(DemoControlTest, TheDemoBarShowsThePlayingDemoInTheViewWithItsBar) {
  demo_copy("watch");
  run("cl_demo_hud 0; playdemo watch");
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  frames(3);
  DemoPlayback& d = *demo();
  // The line as the demo stands: its played and whole seconds, the match
  // round when there is one, the speed and the state.
  const auto line = [&] {
    const int t = static_cast<int>(demo_playback_time(d));
    const int len = static_cast<int>(demo_playback_length(d));
    char start[64];
    std::snprintf(start, sizeof start, "DEMO  %d:%02d / %d:%02d   ", t / 60, t % 60, len / 60, len % 60);
    const uint32_t round = session_demo_round(*app_->session);
    return std::string(start) + (round ? "round " + std::to_string(round) + "   " : "");
  };

  Overlay o = overlay_frame(*app_);
  ASSERT_TRUE(o.bar) << o.text;
  EXPECT_TRUE(has(o.text, line() + "x1   ")) << o.text;
  EXPECT_TRUE(has(o.text, "Space pause   Left/Right 10 s   Up/Down speed   C camera   ESC menu (leave)")) << o.text;
  // At the bottom centre, 10 above the edge at the chat's size.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float s = hud_size(app_->cvars, app_->cvars.hud_chat_scale);
  EXPECT_NEAR(o.pos.x + o.size.x * 0.5f, display.x * 0.5f, 1.0f);
  EXPECT_NEAR(o.pos.y + o.size.y, display.y - 10.0f * s, 1.0f);
  // The HUD keeps its bottom texts clear of where it reckons the bar stands.
  const OverlayPlace reckoned = demo_bar_layout(app_->cvars, Localizer("en"));
  EXPECT_NEAR(o.pos.y, reckoned.top, 1.0f);
  EXPECT_NEAR(o.pos.x, reckoned.left, 1.0f);
  EXPECT_NEAR(o.pos.x + o.size.x, reckoned.right, 1.0f);

  handle_key(*app_, KEY_SPACE, true);
  handle_key(*app_, KEY_DOWN, true);
  o = overlay_frame(*app_);
  EXPECT_TRUE(has(o.text, line() + "x0.5   paused")) << o.text;
  // The bar is the demo's control, not part of the HUD.
  run("hud_draw 0");
  EXPECT_TRUE(overlay_frame(*app_).bar);
  run("hud_draw 1");

  // H steps to the recorded player's view, to nothing, and back to all.
  for (const bool shown : {false, false, true}) {
    handle_key(*app_, KEY_H, true);
    handle_key(*app_, KEY_H, false);
    EXPECT_EQ(overlay_frame(*app_).bar, shown) << static_cast<int>(app_->demo_hud);
  }

  handle_key(*app_, KEY_SPACE, true);
  ASSERT_TRUE(until_demo_done());
  o = overlay_frame(*app_);
  EXPECT_TRUE(has(o.text, line() + "x4   end")) << o.text;
}

// The settings opened over a game (ESC, Settings) lie over all the overlay
// draws, the demo's bar and the REC mark too, also when their window is
// older than the bar's.
TEST_F(DemoControlTest, TheSettingsScreenCoversTheDemoBarAndTheRecMark) {
  open_settings(*app_);
  frames(1);
  app_->settings_open = false;
  demo_copy("covered");
  start_map(*app_, map("open_field"));
  const auto settings_painted_at = [] {
    const ImGuiWindow* w = ImGui::FindWindowByName("##settings");
    return w ? painted_at(w->DrawList) : -1;
  };

  run("record mark");
  frames(1);
  ASSERT_GE(rec_dot_painted_at(), 0);
  open_settings(*app_);
  frames(1);
  ASSERT_GE(settings_painted_at(), 0);
  EXPECT_GE(rec_dot_painted_at(), 0) << "seen through the screen's background";
  EXPECT_LT(rec_dot_painted_at(), settings_painted_at());
  app_->settings_open = false;
  run("stop");

  run("cl_demo_hud 0; playdemo covered");
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  frames(2);
  const ImGuiWindow* bar = ImGui::FindWindowByName("##demo_bar");
  ASSERT_NE(bar, nullptr);
  ASSERT_GE(painted_at(bar->DrawList), 0);
  open_settings(*app_);
  frames(1);
  ASSERT_GE(painted_at(bar->DrawList), 0);
  EXPECT_LT(painted_at(bar->DrawList), settings_painted_at());
}

// The chat key opens the chat input line while a demo plays (it steers no
// demo control). In the smallest window at the largest HUD, in a language
// whose bar is wide, the line stands above the bar, as Dear ImGui sized both
// windows on the frame drawn.
TEST_F(DemoControlTest, TheChatTypedDuringADemoStandsAboveItsBar) {
  demo_copy("typed");
  SDL_SetWindowSize(app_->window, 640, 360);
  SDL_SyncWindow(app_->window);
  run("hud_scale 2; cl_language tr; cl_demo_hud 0; playdemo typed");
  ASSERT_NE(demo(), nullptr) << console_text(app_->commands);
  frames(2);
  ASSERT_EQ(app_->binds[40], "messagemode");  // Enter
  handle_key(*app_, 40, true);
  handle_key(*app_, 40, false);
  ASSERT_TRUE(app_->chat_open);
  frames(3);  // the windows size themselves in their first frames
  ASSERT_EQ(ImGui::GetIO().DisplaySize.x, 640.0f);
  ASSERT_EQ(ImGui::GetIO().DisplaySize.y, 360.0f);
  const auto window = [](const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    const bool drawn = w && w->LastFrameActive == ImGui::GetFrameCount();
    EXPECT_TRUE(drawn) << name;
    return drawn ? ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)) : ImRect();
  };
  const ImRect bar = window("##demo_bar");
  const ImRect chat = window("##chat_input");
  const auto show = [](const ImRect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.0f, %.0f)-(%.0f, %.0f)", r.Min.x, r.Min.y, r.Max.x, r.Max.y);
    return std::string(text);
  };
  ASSERT_GT(bar.GetWidth(), 0.0f);
  ASSERT_GT(chat.GetWidth(), 0.0f);
  EXPECT_FALSE(bar.Overlaps(chat)) << "the demo bar " << show(bar) << " and the chat input line " << show(chat);
  EXPECT_LE(chat.Max.y, bar.Min.y);
  // Both whole on the screen, the bar as wide as it reckoned.
  for (const ImRect& r : {bar, chat}) EXPECT_TRUE(ImRect(0, 0, 640, 360).Contains(r)) << show(r);
  const OverlayPlace reckoned = demo_bar_layout(app_->cvars, Localizer("tr"));
  EXPECT_NEAR(bar.Min.x, reckoned.left, 1.0f);
  EXPECT_NEAR(bar.Max.x, reckoned.right, 1.0f);
  handle_key(*app_, KEY_SPACE, true);
  EXPECT_FALSE(demo()->paused) << "the demo keys steer nothing while the chat is typed";
}

}  // namespace
}  // namespace qm::demo_play_test
