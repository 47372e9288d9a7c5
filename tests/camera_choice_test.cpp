// test labels: threads
// From where the frame is seen, through session_render_world on a running
// map: the own eyes with the hands, behind the player with the own body shown
// only from a few steps away, and the spectator cameras of a dead player (the
// death camera, then a teammate after the delay or on request, in the mode
// asked for, and the death camera again when that teammate dies), a playing
// demo's free camera, and a local game's demo that watches whom its dead
// player watched, with that player's centre lines and, over its death, its
// state on the HUD.
#include "session/camera_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "net/demo.h"
#include "net/demo_reader.h"
#include "server/match_flow.h"
#include "session/game_session.h"
#include "session/hud_frame.h"
#include "tests/session_fixture.h"

namespace qm::camera_choice_test {
namespace {

float distance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool lists_joints(const GameSession& s, const PropInstance* joints) {
  for (const CharacterDraw& d : s.character_draws) {
    if (d.joints == joints) return true;
  }
  return false;
}

class CameraChoice : public test::SessionFixture {
 protected:
  // The player stands still at `at` (hull centre) in both of the last ticks.
  void stand(Vec3 at, float yaw) {
    MoveState m = session_->server.player_move;
    m.origin = at;
    m.velocity = Vec3{};
    m.yaw = yaw;
    m.pitch = 0.0f;
    m.ducked = 0;
    m.hull = HULL_STAND;
    m.view_height = 17.0f;
    session_->previous_move = m;
    session_->current_move = m;
    session_->accumulator_ns = 0;
    view_ = ViewAngles{0.0f, yaw};
  }

  // The bot yard with two bots on each side, spawned; the player a Hunter.
  bool start_yard() {
    if (!start(test_map("bot_yard.map"))) return false;
    command_execute(commands_, "bot_add_seeker 2");
    command_execute(commands_, "bot_add_runner 2");
    for (int i = 0; i < 30; ++i) {
      advance_ms(50);
      update();
    }
    session_->server.player_team = TEAM_HUNTERS;
    session_->server.player_vitals.dead = 0;
    return session_->server.bots.size() == 4;
  }

  const ServerBot* teammate() const {
    for (const ServerBot& b : session_->server.bots) {
      if (b.team == TEAM_HUNTERS && !b.vitals.dead) return &b;
    }
    return nullptr;
  }

  const BodyRecord* record(uint32_t id) const {
    for (const BodyRecord& r : session_->bodies) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }

  void draw(const ViewOptions& options) { ASSERT_FALSE(frame(160, 90, nullptr, options).empty()); }
};

TEST_F(CameraChoice, FirstPersonLiftsTheEyeAndHoldsTheItem) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("camera_room.map")));
  GameSession& s = *session_;
  s.server.player_team = TEAM_HUNTERS;
  s.server.player_inventory.count[ITEM_STICK] = 1;
  s.server.player_inventory.selected = ITEM_STICK;
  stand(Vec3{100, 300, 36}, 0.0f);
  ViewOptions options;
  options.clock_ns = now_ns_;
  for (int i = 0; i < 3; ++i) {
    options.clock_ns += 16'000'000;
    draw(options);
  }
  EXPECT_FALSE(s.third_person);
  EXPECT_NEAR(s.camera_pre.eye.z, 36.0f + 17.0f, 1e-3f);
  EXPECT_NEAR(s.camera.eye.z, s.camera_pre.eye.z + 10.0f, 1e-3f) << "standing: the whole eye lift";
  EXPECT_TRUE(lists_joints(s, s.view_model.palette.data())) << "the hands";
  EXPECT_FALSE(lists_joints(s, s.own_body.joints.data())) << "no own body in first person";
  EXPECT_FALSE(s.held_draws.empty()) << "the stick in the hand";
}

TEST_F(CameraChoice, ThirdPersonShowsTheOwnBodyOnlyFromAFewStepsAway) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start(test_map("camera_room.map")));
  GameSession& s = *session_;
  s.server.player_team = TEAM_HUNTERS;
  ViewOptions options;
  options.third_person = true;
  options.clock_ns = now_ns_;
  struct Case {
    const char* what;
    Vec3 at;
    bool shown;
  };
  // Looking east: the camera sits to the west, where the wall's face is x = -64.
  const Case cases[] = {{"open floor behind", {100, 300, 36}, true}, {"the wall close behind", {-40, 300, 36}, false}};
  for (const Case& c : cases) {
    s.own_camera = ThirdPersonCamera{};
    stand(c.at, 0.0f);
    // Long enough for the boom to ease out to its length where it may; the
    // frames before the last only move it.
    for (int i = 0; i < 30; ++i) {
      options.clock_ns += 16'000'000;
      if (i < 29) {
        assemble(160, 90, options);
      } else {
        draw(options);
      }
    }
    EXPECT_TRUE(s.third_person) << c.what;
    EXPECT_LT(s.camera.eye.x, c.at.x) << c.what;
    EXPECT_EQ(s.own_camera.distance >= 24.0f, c.shown) << c.what << ": " << s.own_camera.distance;
    EXPECT_EQ(lists_joints(s, s.own_body.joints.data()), c.shown) << c.what;
    EXPECT_FALSE(lists_joints(s, s.view_model.palette.data())) << c.what;
  }
}

TEST_F(CameraChoice, ADeadPlayerWatchesTheDeathCameraThenATeammate) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_yard());
  GameSession& s = *session_;
  const ServerBot* mate = teammate();
  ASSERT_NE(mate, nullptr);
  const uint32_t mate_id = mate->id;
  ViewOptions options;
  options.clock_ns = now_ns_;
  draw(options);
  const Vec3 alive_eye = s.camera.eye;

  // Killed on this tick: the death camera starts from the last frame's view,
  // and nobody is watched before the delay.
  s.server.player_vitals.dead = 1;
  s.server.player_vitals.death_tick = s.server.tick;
  s.server.spectate_target = static_cast<int32_t>(mate_id);
  options.cl_spec_mode = 1;
  draw(options);
  EXPECT_TRUE(s.death_cam.active);
  EXPECT_EQ(s.spectate.watched, -1);
  EXPECT_LT(distance(s.camera.eye, alive_eye), 0.5f) << "the glide starts at the eyes";

  // Asking for the next teammate watches at once, through its eyes in mode 1.
  s.server.spectate_switches += 1;
  draw(options);
  ASSERT_EQ(s.spectate.watched, static_cast<int32_t>(mate_id));
  EXPECT_EQ(s.spectate.mode, 1);
  EXPECT_EQ(s.spectate.first_person_body, static_cast<int32_t>(mate_id));
  const BodyRecord* r = record(mate_id);
  ASSERT_NE(r, nullptr);
  const float a = static_cast<float>(s.accumulator_ns) / 1e7f;
  auto mix = [a](float p, float c) { return p + (c - p) * a; };
  const Vec3 mate_eye{mix(r->previous.origin.x, r->current.origin.x), mix(r->previous.origin.y, r->current.origin.y),
                      mix(r->previous.origin.z, r->current.origin.z) +
                          mix(r->previous.view_height, r->current.view_height)};
  EXPECT_LT(distance(s.camera.eye, mate_eye), 1e-3f);
  EXPECT_FALSE(lists_joints(s, r->body.joints.data())) << "its body isn't drawn round its own eyes";

  // Mode 2: from behind it, its body in view.
  options.cl_spec_mode = 2;
  draw(options);
  EXPECT_EQ(s.spectate.mode, 2);
  EXPECT_EQ(s.spectate.first_person_body, -1);
  EXPECT_GT(distance(s.camera.eye, mate_eye), 8.0f);
  EXPECT_TRUE(lists_joints(s, r->body.joints.data()));

  // The watched teammate dies: the death camera again, started anew.
  ServerBot* dying = local_server_find(s.server, mate_id);
  ASSERT_NE(dying, nullptr);
  const Vec3 before = s.camera.eye;
  dying->vitals.dead = 1;
  dying->vitals.death_tick = s.server.tick;
  draw(options);
  EXPECT_EQ(s.spectate.mode, 0);
  EXPECT_TRUE(s.spectate.watched_was_dead);
  EXPECT_LT(distance(s.camera.eye, before), 0.5f) << "from where the view was";

  // Alive again: the own eyes, nobody watched.
  s.server.player_vitals.dead = 0;
  draw(options);
  EXPECT_FALSE(s.death_cam.active);
  EXPECT_EQ(s.spectate.watched, -1);
  EXPECT_EQ(s.spectate.first_person_body, -1);
}

TEST_F(CameraChoice, TheDelayOrNoDeathCamera) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_yard());
  GameSession& s = *session_;
  const ServerBot* mate = teammate();
  ASSERT_NE(mate, nullptr);
  ViewOptions options;
  options.clock_ns = now_ns_;
  options.cl_spec_delay = 1.0f;
  ASSERT_GE(s.server.tick, 100u);
  s.server.player_vitals.dead = 1;
  s.server.player_vitals.death_tick = s.server.tick - 100;
  s.server.spectate_target = static_cast<int32_t>(mate->id);
  draw(options);
  EXPECT_EQ(s.spectate.watched, static_cast<int32_t>(mate->id)) << "dead as long as the delay: watching";
  EXPECT_EQ(s.spectate.mode, 1) << "their own camera is their eyes outside a demo";

  // Without the death camera the own eye sinks to 10 units over the feet.
  s.death_cam = DeathCam{};
  s.spectate = SpectateState{};
  options.cl_deathcam = false;
  stand(Vec3{0, -200, 36}, 90.0f);
  draw(options);
  EXPECT_FALSE(s.death_cam.active);
  EXPECT_EQ(s.spectate.watched, -1);
  EXPECT_NEAR(s.camera_pre.eye.z, 10.0f, 1e-3f);
  EXPECT_NEAR(s.camera.eye.x, 0.0f, 1e-3f);
  EXPECT_NEAR(s.camera.eye.y, -200.0f, 1e-3f);
}

TEST_F(CameraChoice, TheDemoFreeCameraSeesFromItsOwnEyeWhateverTheMode) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  ASSERT_TRUE(start_yard());
  GameSession& s = *session_;
  const ServerBot* mate = teammate();
  ASSERT_NE(mate, nullptr);
  const uint32_t mate_id = mate->id;
  ViewOptions options;
  options.clock_ns = now_ns_;
  draw(options);
  s.demo = std::make_unique<DemoPlayback>();
  s.demo_camera.free = true;
  const Vec3 free_eye{40.0f, -30.0f, 90.0f};
  s.demo_camera.cam.position = free_eye;
  view_ = ViewAngles{10.0f, 45.0f};
  struct Case {
    const char* what;
    bool dead;
    int32_t spec_mode;
  };
  // Dead and asking for a teammate through its eyes: the free camera still
  // wins, in mode 0, and nobody's body is hidden as if seen from inside.
  for (const Case c : {Case{"alive", false, 1}, Case{"dead, mode 1 asked", true, 1}, Case{"dead, mode 2 asked", true, 2}}) {
    s.server.player_vitals.dead = c.dead ? 1 : 0;
    s.server.player_vitals.death_tick = s.server.tick;
    s.server.spectate_target = static_cast<int32_t>(mate_id);
    options.cl_spec_mode = c.spec_mode;
    if (c.dead && !s.death_cam.active) draw(options);  // the death seen first, then the request
    s.server.spectate_switches += 1;
    draw(options);
    EXPECT_LT(distance(s.camera.eye, free_eye), 1e-4f) << c.what;
    EXPECT_EQ(s.camera.pitch, 10.0f) << c.what;
    EXPECT_EQ(s.camera.yaw, 45.0f) << c.what;
    EXPECT_EQ(s.spectate.first_person_body, -1) << c.what;
    if (c.dead) {
      EXPECT_EQ(s.spectate.mode, 0) << c.what;
      EXPECT_EQ(s.spectate.watched, static_cast<int32_t>(mate_id)) << c.what;
      const BodyRecord* r = record(mate_id);
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(lists_joints(s, r->body.joints.data())) << c.what;
    }
  }
  s.demo.reset();
}

// Whom a dead player's camera and HUD watched at the end of a tick.
struct Watched {
  int32_t camera = -1;  // the body the camera is on; the own one is DEMO_RECORDER_KEY
  int32_t mode = 0;     // the spectator mode, while a teammate is watched
  int32_t named = -1;   // whom the HUD names as watched; the own player DEMO_RECORDER_KEY
};

bool operator==(const Watched& a, const Watched& b) {
  return a.camera == b.camera && a.named == b.named && (a.camera == int32_t{DEMO_RECORDER_KEY} || a.mode == b.mode);
}

std::ostream& operator<<(std::ostream& out, const Watched& w) {
  return out << "camera " << w.camera << " mode " << w.mode << " named " << w.named;
}

class DemoOfADeath : public CameraChoice {
 protected:
  static constexpr int32_t OWN = DEMO_RECORDER_KEY;
  // A demo's mirror shows the bodies two ticks behind its snapshots, whose
  // clock is a tick on: ticks round a change that may differ.
  static constexpr uint32_t SHOWN_LAG = 3;

  // One tick, and the frame's choices made when the frame is wanted; only
  // those are compared, so the frame isn't drawn.
  void tick(bool drawn) {
    advance_ms(10);
    update();
    // A session's first ticks stack a note above the map's greeting: the
    // line that came up is the first.
    const GameSession& s = *session_;
    const std::string shown = s.toast_until_ns > now_ns_ ? s.toast : std::string();
    if (shown != last_toast_ && !shown.empty()) {
      lines_[s.demo ? s.demo->tick : s.session_tick] = shown.substr(0, shown.find('\n'));
    }
    last_toast_ = shown;
    if (drawn) {
      options_.clock_ns = now_ns_;
      assemble(160, 90, options_);
    }
  }
  // A body dropped beyond the yard's walls, to fall out of the world.
  static void drop_off_the_map(MoveState& m) {
    m.origin = Vec3{3000.0f, 3000.0f, 40.0f};
    m.velocity = Vec3{};
    m.ground_entity = -1;
  }

  // The yard in the Hunters' long freeze: the player a Troll with two Troll
  // bots, a Hunter bot held where it spawned.
  bool start_match() {
    if (!start(test_map("bot_yard.map"))) return false;
    command_execute(commands_,
                    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 60; mp_freezetime_trolls 0; "
                    "mp_roundtime 3; mp_autoteambalance 0; bot_add_seeker 1; bot_add_runner 2; jointeam 1");
    for (int i = 0; i < 1000 && !(session_->server.rounds.phase == ROUND_PHASE_FREEZE &&
                                  session_->server.player_vitals.dead == 0 && session_->server.bots.size() == 3);
         ++i) {
      tick(false);
    }
    return session_->server.rounds.phase == ROUND_PHASE_FREEZE && session_->server.player_vitals.dead == 0;
  }

  Watched live_watched() const {
    const GameSession& s = *session_;
    Watched w;
    w.camera = s.spectate.watched >= 0 ? s.spectate.watched : OWN;
    w.mode = s.spectate.mode;
    const int32_t named = hud_watched_id(s);
    w.named = named >= 0 ? named : OWN;
    return w;
  }
  Watched demo_watched() const {
    const GameSession& s = *session_;
    return Watched{s.spectate.watched, s.spectate.mode, hud_watched_id(s)};
  }

  // The health number the HUD draws over the demo in `hud`, by its colour:
  // "dead" grey, "full" green or "none".
  std::string health_shown(DemoHud hud) {
    std::string shown = "none";
    const DemoHudPlan plan = session_demo_hud_plan(*session_, hud);
    const auto hud_drawn = [&] {
      session_draw_hud(*session_, cvars_, FrameStats{}, true, now_ns_, plan);
      for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
        if (v.col == hud_rgba(130, 130, 130, 230)) shown = "dead";
        if (v.col == hud_rgba(80, 210, 90, 240)) shown = "full";
      }
    };
    (void)frame(160, 90, hud_drawn, options_);
    return shown;
  }

  ViewOptions options_;
  std::map<uint32_t, std::string> lines_;  // each centre line by the tick it came up in
  std::string last_toast_;
};

// A local match recorded while its player dies, then played back: from the
// death on, the demo's camera and HUD watch whom the game's did at the same
// tick (its body, then after cl_spec_delay a living teammate, kept for a
// while after that one dies too, then the next), for a suicide and for a
// fall off the map. The player's centre lines come up as they did, and the
// HUD shows the dead player's state, not the teammate's, until the camera
// goes over to that one.
TEST_F(DemoOfADeath, ALocalGamesDemoWatchesWhomItsDeadPlayerWatched) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("camera_choice_" + std::to_string(::getpid()) + ".qmdemo")).string();
  for (const bool fall : {false, true}) {
    SCOPED_TRACE(fall ? "a fall off the map" : "a suicide");
    session_.reset();
    ASSERT_TRUE(start_match());
    std::string err;
    lines_.clear();
    ASSERT_TRUE(session_record_start(*session_, path, "t", &err)) << err;
    for (int i = 0; i < 50; ++i) tick(false);
    if (fall) {
      drop_off_the_map(session_->server.player_move);
    } else {
      command_execute(commands_, "kill");
    }
    for (int i = 0; i < 400 && session_->server.player_vitals.dead == 0; ++i) tick(false);
    ASSERT_NE(session_->server.player_vitals.dead, 0);
    const uint32_t died = session_->session_tick;

    // Live, tick by tick: the first teammate watched is dropped off the map
    // half a second after the camera is on it.
    std::map<uint32_t, Watched> live;
    int32_t first = -1;
    uint32_t first_seen = 0;
    uint32_t first_died = 0;
    for (int i = 0; i < 1200 && (first_died == 0 || session_->session_tick < first_died + 450); ++i) {
      tick(true);
      const Watched w = live_watched();
      live[session_->session_tick] = w;
      if (first < 0 && w.camera != OWN) {
        first = w.camera;
        first_seen = session_->session_tick;
      }
      ServerBot* mate = first >= 0 ? local_server_find(session_->server, static_cast<uint32_t>(first)) : nullptr;
      if (mate && session_->session_tick == first_seen + 50) drop_off_the_map(mate->move);
      if (mate && mate->vitals.dead != 0 && first_died == 0) first_died = session_->session_tick;
    }
    EXPECT_NE(session_record_stop(*session_), "");
    ASSERT_GE(first, 0) << "the game watched a teammate";
    ASSERT_NE(first_died, 0u) << "who then fell";
    // What the game showed: its own body until the delay, the teammate, that
    // one dead for a while, then the other teammate.
    EXPECT_EQ(live[died + 10].camera, OWN);
    EXPECT_EQ(live[died + 10].named, first) << "named from the death on";
    EXPECT_EQ(live[first_died + 100].camera, first);
    EXPECT_NE(live[first_died + 400].camera, first);
    EXPECT_NE(live[first_died + 400].camera, OWN);
    const std::map<uint32_t, std::string> live_lines = std::exchange(lines_, {});
    ASSERT_TRUE(live_lines.begin()->second.starts_with("New match: ")) << live_lines.begin()->second;
    if (fall) {
      EXPECT_EQ(live_lines.at(died), "You died: a fall");
    }

    // Played back in a new session on the same map.
    session_.reset();
    ASSERT_TRUE(start(test_map("bot_yard.map")));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto demo = std::make_unique<DemoPlayback>();
    ASSERT_TRUE(demo_open(demo->reader, std::move(bytes), &demo->header, &err)) << err;
    session_attach_demo(*session_, std::move(demo));
    options_ = ViewOptions{};
    std::map<uint32_t, Watched> played;
    std::map<uint32_t, std::pair<std::string, std::string>> health;  // in the player's view and in everything
    for (int i = 0; i < 3000 && !session_->demo->done; ++i) {
      const uint32_t before = session_->demo->tick;
      tick(session_->demo->tick + 50 >= died);
      const uint32_t t = session_->demo->tick;
      if (t == before) continue;
      played[t] = demo_watched();
      if (t == died + 20 || t == first_seen + 20) {
        health[t] = {health_shown(DEMO_HUD_PLAYER), health_shown(DEMO_HUD_ALL)};
      }
    }
    EXPECT_EQ(lines_, live_lines);
    // On the death camera the player's view shows nobody's state and
    // everything the dead player's; then both the teammate's.
    EXPECT_EQ(health[died + 20], std::make_pair(std::string("none"), std::string("dead")));
    EXPECT_EQ(health[first_seen + 20], std::make_pair(std::string("full"), std::string("full")));
    // Each tick after the death, the same, but for the few ticks round a
    // change: the mirror shows the world a little later than it was, and its
    // clock is the snapshot's, a tick on from the one the game decided on.
    int compared = 0;
    for (const auto& [t, w] : live) {
      bool settled = true;
      for (uint32_t k = 1; k <= SHOWN_LAG && settled; ++k) {
        const auto earlier = live.find(t - k);
        const auto later = live.find(t + k);
        settled = earlier != live.end() && earlier->second == w && (later == live.end() || later->second == w);
      }
      if (t < died + SHOWN_LAG || !settled) continue;
      ASSERT_EQ(played.count(t), 1u) << "tick " << t;
      if (!(played[t] == w)) {
        ADD_FAILURE() << "tick " << t << ": the demo's " << played[t] << ", the game's " << w << " (died at " << died
                      << ", teammate " << first << " died at " << first_died << ")";
        break;
      }
      ++compared;
    }
    EXPECT_GT(compared, 700);
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qm::camera_choice_test
