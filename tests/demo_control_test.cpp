// test labels: threads
// Demos from the player's side on a real game window: recording a local
// match into the user folder's demos (names, numbering, refusals, the demo
// key), playing a file as a new session with the keys that steer it and the
// bar over it, the playdemos queue through the frame loop, and the demos
// listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "net/demo_format.h"
#include "server/match_flow.h"
#include "session/hud_blocks.h"
#include "tests/gpu_fixture.h"
#include "tests/log_catch.h"
#include "tests/test_paths.h"

namespace qm::demo_control_test {
namespace {

namespace fs = std::filesystem;

std::string demos_dir() { return user_dir() + "demos/"; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool ends(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The demo keys (their scancodes) and a key with no demo control.
constexpr int KEY_SPACE = 44;
constexpr int KEY_LEFT = 80;
constexpr int KEY_RIGHT = 79;
constexpr int KEY_UP = 82;
constexpr int KEY_DOWN = 81;
constexpr int KEY_F = 9;
constexpr int KEY_H = 11;
constexpr int KEY_E = 8;
constexpr int KEY_Q = 20;
constexpr int KEY_W = 26;
constexpr int KEY_S = 22;

class DemoControlTest : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
    for (const auto& entry : fs::directory_iterator(user_dir())) fs::remove_all(entry.path());
    audio_driver_use("dummy");
    app_ = std::make_unique<App>();
    // Only the free camera's case looks at a model.
    app_->load_models = false;
    char program[] = "quellmar";
    char windowed[] = "--windowed";
    char* argv[] = {program, windowed, nullptr};
    ASSERT_TRUE(init(*app_, 2, argv));
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_GAINED, false);
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_LOST, false);
    // The tests' small maps stand in for the installed ones.
    for (const char* name : {"open_field", "bot_yard"}) {
      app_->maps.push_back(MapEntry{name, map_title(name), test_source_dir() + "/tests/maps/" + name + ".map"});
    }
  }
  void TearDown() override {
    if (app_) shutdown(*app_);
    app_.reset();
    audio_hints_reset();
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_GAINED, true);
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_LOST, true);
    GpuTest::TearDown();
  }

  void run(const std::string& line) { command_execute(app_->commands, line); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app_frame(*app_);
  }
  const MapEntry& map(const char* name) {
    for (const MapEntry& e : app_->maps) {
      if (e.name == name) return e;
    }
    static const MapEntry none;
    return none;
  }
  std::string last() const { return app_->commands.log.empty() ? "" : app_->commands.log.back(); }
  std::vector<std::string> console() const { return {app_->commands.log.begin(), app_->commands.log.end()}; }
  bool said(const std::string& line) const {
    return std::find(app_->commands.log.begin(), app_->commands.log.end(), line) != app_->commands.log.end();
  }
  // The index of the first console line from `from` on that begins with
  // prefix; -1 when none.
  int said_at(const std::string& prefix, int from = 0) const {
    const std::vector<std::string> all = console();
    for (int i = from; i < static_cast<int>(all.size()); ++i) {
      if (starts(all[i], prefix)) return i;
    }
    return -1;
  }
  bool logged(const std::string& line) const {
    return std::find(lines().begin(), lines().end(), line) != lines().end();
  }
  DemoPlayback* demo() const { return app_->session ? session_demo(*app_->session) : nullptr; }
  std::vector<std::string> demo_files() const {
    std::vector<std::string> names;
    for (const DemoEntry& e : demo_list(demos_dir())) names.push_back(e.stem);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Records a local match on open_field under the name for as many ticks
  // and gives the file. Counted in ticks, not frames: a frame keeps up with
  // the clock, and a sanitized build's slower frames each ran many more
  // ticks (up to a quarter second of bots and recording at a time), which
  // made a demo of frames several times as long there, and slower still to
  // record.
  std::string record_local(const std::string& name, uint32_t ticks) {
    if (!app_->session || session_demo(*app_->session) || session_map_name(*app_->session) != "open_field") {
      start_map(*app_, map("open_field"));
    }
    run("record " + name);
    const std::string line = last();
    const uint32_t from = app_->session->session_tick;
    for (int i = 0; i < 3000 && app_->session->session_tick - from < ticks; ++i) app_frame(*app_);
    run("stop");
    if (!starts(line, "recording ")) return "";
    return line.substr(10, line.find("; ") - 10);
  }
  // The file's one recorded local match, the player and two bots a side
  // for 300 ticks: recorded on the real clock by the first case that asks
  // (the slowest part of a case), kept for the process, and copied under
  // each case's own names. Recording itself is the recording case's test.
  // The case goes on from the main menu.
  const std::string& shared_recording() {
    static std::string recorded;
    if (!recorded.empty()) return recorded;
    run("bot_seekers 2; bot_runners 2");
    const std::string path = record_local("shared", 300);
    run("bot_seekers 0; bot_runners 0");
    EXPECT_FALSE(path.empty()) << console_text(app_->commands);
    if (!path.empty()) recorded = read_all(path);
    leave_map(*app_);
    for (const std::string& stem : demo_files()) fs::remove(demos_dir() + stem + ".qmdemo");
    app_->commands.log.clear();
    clear_lines();
    return recorded;
  }
  // A copy of the shared recording under a name of the tests, its header
  // naming another map when map is given.
  void demo_copy(const std::string& stem, const std::string& map_name = "") {
    std::string bytes = shared_recording();
    ASSERT_FALSE(bytes.empty());
    if (!map_name.empty()) {
      DemoHeader header;
      size_t length = 0;
      std::string err;
      ASSERT_TRUE(demo_read_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header, &length,
                                   &err))
          << err;
      header.map = map_name;
      uint8_t head[256];
      const size_t n = demo_write_header(head, sizeof head, header);
      ASSERT_GT(n, 0u);
      bytes = std::string(reinterpret_cast<const char*>(head), n) + bytes.substr(length);
    }
    fs::create_directories(demos_dir());
    write_all(demos_dir() + stem + ".qmdemo", bytes);
  }
  // Frames until the playing demo has no more frames, played at four times
  // its speed or the given one; false when it never ends.
  bool until_demo_done(float speed = 4.0f) {
    for (int i = 0; i < 3000; ++i) {
      if (demo() && demo()->done) return true;
      if (demo()) demo()->speed = speed;
      app_frame(*app_);
    }
    return false;
  }

  // The world of the running game as the frame loop draws it, from the
  // given view, offscreen at 640 x 360 (RGBA, top row first). The same
  // options and no tick between two pictures give the same picture.
  std::vector<uint8_t> world_picture(const ViewOptions& options, ViewAngles view) {
    constexpr uint32_t W = 640;
    constexpr uint32_t H = 360;
    Renderer& r = app_->renderer;
    SDL_GPUDevice* device = r.gpu.device;
    SDL_GPUTexture* target = test::test_texture(device, r.gpu.swapchain_format, W, H);
    if (!target) return {};
    renderer_imgui_new_frame(r);
    ImGui::NewFrame();
    ImGui::Render();
    r.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    r.frame_target = target;
    r.frame_width = W;
    r.frame_height = H;
    session_render_world(*app_->session, W, H, view, options);
    renderer_draw_ui(r, ImGui::GetDrawData(), nullptr);
    renderer_end_frame(r);
    std::vector<uint8_t> rgba = test::texture_read(device, target, r.gpu.swapchain_format, W, H);
    SDL_ReleaseGPUTexture(device, target);
    return rgba;
  }

  std::unique_ptr<App> app_;
};

TEST_F(DemoControlTest, RecordingALocalMatch) {
  // Nothing to record yet, and names that aren't names.
  run("stop");
  EXPECT_EQ(last(), "stop: not recording");
  run("record moss");
  EXPECT_EQ(last(), "QM-DEMO-03 record: no game to record (start New Game or connect to a server first)");
  start_map(*app_, map("open_field"));
  ASSERT_TRUE(app_->session);
  for (const char* bad : {"a/b", "moss.x", "\"two words\"", "x0123456789012345678901234567890123456789012345678"}) {
    run(std::string("record ") + bad);
    EXPECT_EQ(last(), "QM-DEMO-03 record: a name is letters, digits, - and _ (at most 48)") << bad;
  }
  EXPECT_FALSE(session_recording(*app_->session));
  // An automatic start in a local game: not a word, no file.
  app_->commands.log.clear();
  start_recording(*app_, "", true);
  EXPECT_TRUE(app_->commands.log.empty());
  EXPECT_FALSE(session_recording(*app_->session));
  EXPECT_TRUE(demo_files().empty());

  // Within one minute, the same map and name get the next number. A minute
  // that turns between the two is tried again.
  std::string first, second;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const std::string& stem : demo_files()) fs::remove(demos_dir() + stem + ".qmdemo");
    app_->commands.log.clear();
    run("record moss");
    first = last();
    ASSERT_TRUE(starts(first, "recording " + demos_dir())) << console_text(app_->commands);
    EXPECT_NE(first.find("_open_field_newgame_moss.qmdemo; `stop` ends it, then `playdemo "), std::string::npos)
        << first;
    EXPECT_FALSE(app_->recording_auto);
    EXPECT_EQ(app_->session->toast, "Recording a demo: F9 saves it");
    // The session refuses a second one; the name it would have had is not left behind.
    run("record moss");
    EXPECT_TRUE(starts(last(), "QM-DEMO-03 record: already recording " + demos_dir())) << last();
    EXPECT_EQ(demo_files().size(), 1u);
    frames(20);
    run("stop");
    const std::string path = first.substr(10, first.find("; ") - 10);
    EXPECT_TRUE(starts(last(), "demo saved: " + path + " (")) << last();
    EXPECT_EQ(app_->session->toast, "Demo saved (Ranked & PvP > Demos)");
    EXPECT_GT(fs::file_size(path), 100u);
    run("record moss");
    second = last();
    run("stop");
    const std::string base = path.substr(0, path.size() - 7);
    if (starts(second, "recording " + base + "_2.qmdemo; ")) break;
  }
  const std::string base = first.substr(10, first.find(".qmdemo") - 10);
  const std::string name = base.substr(demos_dir().size());
  EXPECT_EQ(second, "recording " + base + "_2.qmdemo; `stop` ends it, then `playdemo " + name + "_2` plays it");
  run("stop");
  EXPECT_EQ(last(), "stop: not recording");

  // The name the record and stop lines give is the one playdemo takes.
  const auto named = [](const std::string& line) {
    const size_t at = line.find("`playdemo ");
    return at == std::string::npos ? std::string() : line.substr(at + 10, line.find('`', at + 10) - at - 10);
  };

  // No name: newgame. The demo key saves a manual recording, and makes one
  // named rec when none runs.
  run("record");
  EXPECT_NE(last().find("_open_field_newgame.qmdemo; `stop` ends it"), std::string::npos) << last();
  run("demo_toggle");
  EXPECT_TRUE(starts(last(), "demo saved: ")) << last();
  EXPECT_FALSE(session_recording(*app_->session));
  run("demo_toggle");
  EXPECT_TRUE(ends(last(), "_open_field_newgame_rec` plays it")) << last();
  const std::string rec = named(last());
  EXPECT_TRUE(session_recording(*app_->session));
  // An automatic recording gives way to one of the player's, named rec: its
  // saved line, no saved toast, then the new recording.
  app_->recording_auto = true;
  app_->commands.log.clear();
  run("demo_toggle");
  ASSERT_EQ(app_->commands.log.size(), 2u) << console_text(app_->commands);
  EXPECT_TRUE(starts(console()[0], "demo saved: ")) << console()[0];
  // The next number within the minute; a minute that turned in between
  // (the names start with it) has its own first name free.
  const std::string rec_next = named(console()[1]);
  const size_t minute = 16;  // "YYYY-MM-DD_HH-MM"
  if (rec_next.compare(0, minute, rec, 0, minute) == 0) {
    EXPECT_EQ(rec_next, rec + "_2") << console()[1];
  } else {
    EXPECT_EQ(rec_next.substr(minute), rec.substr(minute)) << console()[1];
  }
  EXPECT_FALSE(app_->recording_auto);
  EXPECT_EQ(app_->session->toast, "Recording a demo: F9 saves it");
  // Leaving the map saves what still records.
  leave_map(*app_);
  EXPECT_TRUE(starts(last(), "demo saved: ")) << last();

  // The name the record and stop lines give is the one playdemo takes.
  start_map(*app_, map("open_field"));
  run("record mydemo");
  const std::string recorded = named(last());
  frames(20);
  run("stop");
  EXPECT_EQ(named(last()), recorded) << last();
  ASSERT_NE(recorded.find("_open_field_newgame_mydemo"), std::string::npos) << recorded;
  run("playdemo " + recorded);
  ASSERT_NE(demo(), nullptr) << last();
  EXPECT_EQ(demo()->name, recorded);
}

TEST_F(DemoControlTest, AllNinetyNineNamesTakenIsRefusedAndNothingIsOverwritten) {
  start_map(*app_, map("open_field"));
  std::string stem;
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const std::string& s : demo_files()) fs::remove(demos_dir() + s + ".qmdemo");
    run("record full");
    ASSERT_TRUE(starts(last(), "recording ")) << last();
    run("stop");
    ASSERT_EQ(demo_files().size(), 1u);
    stem = demo_files()[0];
    for (int i = 2; i <= 99; ++i) write_all(demos_dir() + stem + "_" + std::to_string(i) + ".qmdemo", "mine");
    run("record full");
    if (!starts(last(), "recording ")) break;
    run("stop");  // the minute turned: a fresh stem had room
  }
  EXPECT_EQ(last(), "QM-DEMO-03 record: " + stem + ".qmdemo and " + stem +
                        "_2 to _99 are all taken (give the demo another name)");
  EXPECT_FALSE(session_recording(*app_->session));
  EXPECT_EQ(demo_files().size(), 99u);
  EXPECT_EQ(read_all(demos_dir() + stem + "_99.qmdemo"), "mine");
}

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

// One interface frame over the game as the front end draws it: whether the
// demo bar was drawn, its text, and where it stood.
struct Overlay {
  bool bar = false;
  std::string text;
  ImVec2 pos, size;
};

Overlay overlay_frame(App& app) {
  ImGui::NewFrame();  // at the window's size of the last frame
  ImGui::LogToBuffer();
  draw_hud(app);
  Overlay o;
  o.text = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  const ImGuiWindow* w = ImGui::FindWindowByName("##demo_bar");
  o.bar = w && w->LastFrameActive == ImGui::GetFrameCount();
  if (w) o.pos = w->Pos, o.size = w->Size;
  ImGui::Render();
  return o;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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

TEST_F(DemoControlTest, PlaydemosQueuesTheDemosOneAfterAnother) {
  demo_copy("qa");
  demo_copy("qb", "no_such_map");
  demo_copy("qc");
  // The queue's demos are played through at 16 times their speed: what the
  // queue does between them is the same. (The gap stays a second: a shorter
  // one is no longer than a demo's start takes, and its hold went unseen.)

  run("playdemos");
  EXPECT_TRUE(starts(last(), "usage: playdemos <name or pattern> ...")) << last();
  // An argument that matches nothing says so; the rest plays.
  app_->commands.log.clear();
  clear_lines();
  app_->demo_hud = DEMO_HUD_PLAYER;
  run("cl_demo_queue_gap 1; cl_demo_hud 0; playdemos nothing* qa qc");
  ASSERT_GE(console().size(), 3u) << console_text(app_->commands);
  EXPECT_EQ(console()[0], "QM-DEMO-02 playdemos: no demo matches \"nothing*\" (`demos` lists them)");
  EXPECT_EQ(console()[1], "playdemos 1/2 at 0:00: qa");
  EXPECT_GT(said_at("playing qa: open_field on New Game, "), 1) << console_text(app_->commands);
  EXPECT_TRUE(logged("playdemos 1/2 at 0:00: qa"));
  EXPECT_EQ(app_->demo_hud, DEMO_HUD_ALL);
  // The ended demo holds its last frame for cl_demo_queue_gap before the
  // next starts; the last one ends the queue with the done line.
  ASSERT_TRUE(until_demo_done(16.0f));
  const uint64_t ended = game_clock_now_ns(app_->clock);
  for (int i = 0; i < 2000 && demo() && demo()->name == "qa"; ++i) app_frame(*app_);
  ASSERT_NE(demo(), nullptr);
  EXPECT_EQ(demo()->name, "qc");
  EXPECT_GE(game_clock_now_ns(app_->clock) - ended, 1'000'000'000u);
  ASSERT_TRUE(until_demo_done(16.0f));
  frames(2);
  EXPECT_TRUE(app_->demo_queue.names.empty());
  const int done = said_at("playdemos: done, 2 demos in ");
  ASSERT_GE(done, 0) << console_text(app_->commands);
  EXPECT_TRUE(logged(console()[done]));
  EXPECT_NE(demo(), nullptr);  // the last demo stays on the screen

  // Three with the second's map missing: past the first, the second's line
  // and failure and the third's start come in one frame.
  run("cl_demo_queue_gap 0; playdemos qa qb thirdperson qc");
  ASSERT_NE(demo(), nullptr);
  EXPECT_EQ(demo()->name, "qa");
  ASSERT_TRUE(until_demo_done(16.0f));
  app_->commands.log.clear();
  for (int i = 0; i < 20 && demo() && demo()->name == "qa"; ++i) app_frame(*app_);
  ASSERT_NE(demo(), nullptr);
  EXPECT_EQ(demo()->name, "qc");
  EXPECT_EQ(demo()->view_override, 2);
  // In this order, all in the frame that left qa.
  const int second = said_at("playdemos 2/3 at ");
  ASSERT_GE(second, 0) << console_text(app_->commands);
  EXPECT_TRUE(ends(console()[second], ": qb")) << console()[second];
  EXPECT_EQ(console()[second + 1], "QM-DEMO-02 playdemo: the demo's map no_such_map isn't in this game");
  const int third = said_at("playdemos 3/3 at ", second);
  ASSERT_GE(third, 0) << console_text(app_->commands);
  EXPECT_TRUE(ends(console()[third], ": qc (third person)")) << console()[third];
  EXPECT_GT(said_at("playing qc: ", third), third) << console_text(app_->commands);
  ASSERT_TRUE(until_demo_done(16.0f));
  frames(2);
  EXPECT_GE(said_at("playdemos: done, 3 demos in "), 0) << console_text(app_->commands);

  // Leaving for the main menu stops the queue in the next frame.
  clear_lines();
  run("playdemos qa qb qc");
  leave_map(*app_);
  frames(1);
  EXPECT_TRUE(said("playdemos: stopped at 1/3")) << console_text(app_->commands);
  EXPECT_TRUE(logged("playdemos: stopped at 1/3"));
  EXPECT_TRUE(app_->demo_queue.names.empty());

  // A single playdemo empties a running queue, also when it fails.
  run("playdemos qa qc");
  EXPECT_EQ(app_->demo_queue.names.size(), 2u);
  run("playdemo nothing");
  EXPECT_TRUE(app_->demo_queue.names.empty());
  EXPECT_EQ(app_->demo_queue.next, 0u);
  run("playdemos qa qc");
  run("playdemo qc");
  EXPECT_TRUE(app_->demo_queue.names.empty());
  EXPECT_EQ(demo()->view_override, -1);
  // A playdemos with nothing to play leaves the running queue alone.
  app_->commands.log.clear();
  run("playdemos qa firstperson qc");
  EXPECT_GE(said_at("playdemos 1/2 at 0:00: qa"), 0) << console_text(app_->commands);
  run("playdemos nothing");
  EXPECT_EQ(app_->demo_queue.names, (std::vector<std::string>{"qa", "qc"}));
  EXPECT_EQ(app_->demo_queue.views, (std::vector<int>{-1, 1}));
}

TEST_F(DemoControlTest, DemosListsNewestFirstWithSizes) {
  run("demos");
  EXPECT_EQ(last(), "no demos in " + demos_dir());
  fs::create_directories(demos_dir());
  write_all(demos_dir() + "old.qmdemo", std::string(2'500'000, 'x'));
  write_all(demos_dir() + "new.qmdemo", "x");
  write_all(demos_dir() + "notes.txt", "not a demo");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(demos_dir() + "old.qmdemo", now - std::chrono::hours(2));
  fs::last_write_time(demos_dir() + "new.qmdemo", now - std::chrono::hours(1));
  app_->commands.log.clear();
  run("demos");
  EXPECT_EQ(console(), (std::vector<std::string>{"2 demos in " + demos_dir() + ", newest first:",
                                                  "  new  (0.0 MB)", "  old  (2.5 MB)"}));
}

// Where in the last rendered frame's painting order the list is (-1: not
// painted), and the first list holding a vertex of the REC mark's dot, in
// either phase of its blink.
int painted_at(const ImDrawList* list) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && list && i < data->CmdLists.Size; ++i) {
    if (data->CmdLists[i] == list) return i;
  }
  return -1;
}
int rec_dot_painted_at() {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdLists.Size; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (v.col == IM_COL32(235, 50, 45, 255) || v.col == IM_COL32(120, 30, 28, 255)) return i;
    }
  }
  return -1;
}
bool rec_dot_drawn() { return rec_dot_painted_at() >= 0; }

TEST_F(DemoControlTest, TheRecMarkShowsOverTheGameOnlyForARecordingByHand) {
  start_map(*app_, map("open_field"));
  ASSERT_TRUE(app_->session);
  frames(2);
  EXPECT_FALSE(rec_dot_drawn()) << "nothing records";
  run("record moss");
  ASSERT_TRUE(session_recording(*app_->session));
  frames(1);
  EXPECT_TRUE(rec_dot_drawn());
  // The mark warns of the recording: hiding the HUD keeps it.
  run("hud_draw 0");
  frames(1);
  EXPECT_TRUE(rec_dot_drawn());
  app_->recording_auto = true;
  frames(1);
  EXPECT_FALSE(rec_dot_drawn()) << "an automatic recording";
  app_->recording_auto = false;
  run("stop");
  frames(1);
  EXPECT_FALSE(rec_dot_drawn());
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
}  // namespace qm::demo_control_test
