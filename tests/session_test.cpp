// test labels: threads
// The session as the game program runs it: the map's brushes as triangles,
// the camera, fixed 10 ms ticks with and without the player's input, the
// inventory slots and the developer marks.
#include "session/game_session.h"
#include "session/hud_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config_files.h"
#include "sim/items.h"
#include "tests/test_paths.h"

namespace qm {
namespace {

// A 64-unit cube of world, a wall entity beside it and a trigger that is
// never drawn.
constexpr const char* CUBES = R"({
"classname" "worldspawn"
{
( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) rock 0 0 0 1 1
( 64 64 64 ) ( 64 64 65 ) ( 64 65 64 ) rock 0 0 0 1 1
( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) rock 0 0 0 1 1
( 64 64 64 ) ( 65 64 64 ) ( 64 64 65 ) rock 0 0 0 1 1
( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) rock 0 0 0 1 1
( 64 64 64 ) ( 64 65 64 ) ( 65 64 64 ) rock 0 0 0 1 1
}
}
{
"classname" "func_wall"
{
( 100 0 0 ) ( 100 1 0 ) ( 100 0 1 ) rock 0 0 0 1 1
( 164 64 64 ) ( 164 64 65 ) ( 164 65 64 ) rock 0 0 0 1 1
( 100 0 0 ) ( 100 0 1 ) ( 101 0 0 ) rock 0 0 0 1 1
( 164 64 64 ) ( 165 64 64 ) ( 164 64 65 ) rock 0 0 0 1 1
( 100 0 0 ) ( 101 0 0 ) ( 100 1 0 ) rock 0 0 0 1 1
( 164 64 64 ) ( 164 65 64 ) ( 165 64 64 ) rock 0 0 0 1 1
}
}
{
"classname" "trigger_teleport"
"target" "nowhere"
{
( 200 0 0 ) ( 200 1 0 ) ( 200 0 1 ) rock 0 0 0 1 1
( 264 64 64 ) ( 264 64 65 ) ( 264 65 64 ) rock 0 0 0 1 1
( 200 0 0 ) ( 200 0 1 ) ( 201 0 0 ) rock 0 0 0 1 1
( 264 64 64 ) ( 265 64 64 ) ( 264 64 65 ) rock 0 0 0 1 1
( 200 0 0 ) ( 201 0 0 ) ( 200 1 0 ) rock 0 0 0 1 1
( 264 64 64 ) ( 264 65 64 ) ( 265 64 64 ) rock 0 0 0 1 1
}
}
)";

TEST(BrushMesh, SolidBrushesBecomeTwoTrianglesAFace) {
  MapFile map;
  std::string err;
  ASSERT_TRUE(parse_map(CUBES, &map, &err)) << err;
  const std::vector<BrushVertex> verts = brush_mesh_build(map);
  ASSERT_EQ(verts.size(), 2u * 6u * 2u * 3u);  // two cubes; the trigger is not drawn
  for (const BrushVertex& v : verts) {
    EXPECT_TRUE(v.x == 0.0f || v.x == 64.0f || v.x == 100.0f || v.x == 164.0f) << v.x;
    EXPECT_TRUE(v.z == 0.0f || v.z == 64.0f) << v.z;
  }
  // A player clip is felt, not seen; water is seen through.
  for (const char* hidden : {"dev/clip", "dev/water", "dev/zone"}) {
    MapFile clipped = map;
    for (MapFace& face : clipped.entities[1].brushes[0].faces) face.texture = hidden;
    clipped.entities[0].brushes[0].faces[0].texture = hidden;
    EXPECT_EQ(brush_mesh_build(clipped).size(), 5u * 2u * 3u) << hidden;
  }
}

TEST(BrushMesh, EveryDirectionGetsItsOwnShade) {
  const Vec3 normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  std::vector<std::array<float, 3>> colors;
  for (const Vec3& n : normals) colors.push_back(brush_face_color(n));
  for (size_t i = 0; i < colors.size(); ++i) {
    for (size_t j = i + 1; j < colors.size(); ++j) EXPECT_NE(colors[i], colors[j]) << i << " " << j;
  }
  // Ground reads green, far from the day sky's blue.
  EXPECT_GT(colors[0][1], colors[0][2]);
}

TEST(BrushMesh, TheCameraCentresWhatItLooksAt) {
  // From the origin looking along +x (yaw 0); then turned to +y (yaw 90).
  struct Case {
    ViewAngles view;
    Vec3 point;
    float x, y;  // expected normalised device coordinates
  };
  const Case cases[] = {
      {{0, 0}, {100, 0, 0}, 0.0f, 0.0f},
      {{0, 0}, {100, 100, 0}, -1.0f, 0.0f},  // 45 degrees left at a 90-degree field: the left edge
      {{0, 0}, {100, 0, 50}, 0.0f, 0.5f},    // above the middle, square aspect
      {{0, 90}, {0, 100, 0}, 0.0f, 0.0f},
      {{-45, 0}, {100, 0, 100}, 0.0f, 0.0f},  // looking up 45 degrees
  };
  for (const Case& c : cases) {
    const std::array<float, 16> m = brush_camera_matrix(Vec3{}, c.view, 90.0f, 1.0f);
    float clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = m[0 * 4 + r] * c.point.x + m[1 * 4 + r] * c.point.y + m[2 * 4 + r] * c.point.z + m[12 + r];
    ASSERT_GT(clip[3], 0.0f);
    EXPECT_NEAR(clip[0] / clip[3], c.x, 1e-4f) << c.view.yaw;
    EXPECT_NEAR(clip[1] / clip[3], c.y, 1e-4f) << c.view.yaw;
    const float depth = clip[2] / clip[3];
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
  }
}

// A session on the yard map without a renderer: the ticks and slots only.
class SessionTicks : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    session_ = std::make_unique<GameSession>();
    session_->commands = &commands_;
    session_->server.seed_override = 7;
    std::string text;
    ASSERT_TRUE(read_text_file(test_source_dir() + "/tests/maps/bot_yard.map", &text));
    std::string err;
    ASSERT_TRUE(local_server_start(session_->server, commands_, text, &err)) << err;
  }
  void TearDown() override {
    if (session_) local_server_stop(session_->server);
  }

  CommandSystem commands_;
  ClientCvars cvars_;
  std::unique_ptr<GameSession> session_;
  InputButtons buttons_;
  ViewAngles view_;
};

constexpr uint64_t MS = 1'000'000;

TEST_F(SessionTicks, TenMillisecondTicksWithALimitPerFrame) {
  GameSession& s = *session_;
  struct Step {
    uint64_t now_ms;
    uint32_t ticks;  // the server's tick after the update
  };
  const Step steps[] = {
      {1000, 0},   // the first update only starts the clock
      {1009, 0},   // not yet 10 ms
      {1010, 1},   // the leftover counts
      {1055, 5},
      {5000, 30},  // a long stall runs 25 ticks, not four seconds' worth
      {5000, 30},
      {4000, 30},  // a clock that went back starts over
      {4010, 31},
  };
  for (const Step& st : steps) {
    session_update(s, buttons_, view_, true, st.now_ms * MS);
    EXPECT_EQ(s.server.tick, st.ticks) << st.now_ms;
  }
}

TEST_F(SessionTicks, TheButtonsCountOnlyWhenInputIsAllowed) {
  GameSession& s = *session_;
  command_execute(commands_, "sv_cheats 1");
  kbutton_down(buttons_.buttons[BUTTON_FORWARD], 26);
  session_update(s, buttons_, view_, false, 1000 * MS);
  // Let the player land first.
  session_update(s, buttons_, view_, false, 1500 * MS);
  const Vec3 before = s.server.player_move.origin;
  session_update(s, buttons_, view_, false, 1700 * MS);
  EXPECT_EQ(s.server.player_move.origin.x, before.x);
  EXPECT_EQ(s.server.player_move.origin.y, before.y);
  // Free play has no freeze: the player walks once input counts.
  session_update(s, buttons_, view_, true, 1900 * MS);
  EXPECT_GT(vec3_distance(s.server.player_move.origin, before), 10.0f);
}

TEST_F(SessionTicks, SlotsFollowTheSidesLayout) {
  GameSession& s = *session_;
  s.server.player_team = TEAM_TROLLS;
  command_execute(commands_, "cl_inventory_trolls \"medicine - - smoke\"");
  Inventory& inv = s.server.player_inventory;
  inv.count = {1, 0, 0, 1, 0};  // hands and one medicine
  EXPECT_EQ(session_select_slot(s, cvars_, 0), ITEM_MEDICINE);
  EXPECT_EQ(session_select_slot(s, cvars_, 1), ITEM_HANDS);  // an empty slot
  EXPECT_EQ(session_select_slot(s, cvars_, 3), ITEM_HANDS);  // smoke not held
  EXPECT_EQ(session_last_slot(s, cvars_), ITEM_NONE);        // the slot before was empty
  inv.count[ITEM_SMOKE] = 2;
  EXPECT_EQ(session_select_slot(s, cvars_, 3), ITEM_SMOKE);
  EXPECT_EQ(session_step_slot(s, cvars_, 1), ITEM_MEDICINE);  // past the end, round to the first
  EXPECT_EQ(session_step_slot(s, cvars_, -1), ITEM_SMOKE);
  EXPECT_EQ(session_last_slot(s, cvars_), ITEM_MEDICINE);
  inv.count = {1, 0, 0, 0, 0};
  EXPECT_EQ(session_step_slot(s, cvars_, 1), ITEM_NONE);
  EXPECT_EQ(session_select_slot(s, cvars_, 7), ITEM_HANDS);
}

TEST_F(SessionTicks, MarksAddListAndClear) {
  GameSession& s = *session_;
  struct Case {
    const char* text;
    const char* reply;
  };
  const Case cases[] = {
      {"list", "no marks"},
      {"1 2 3", "mark 1 at 1 2 3"},
      {"pos 10.5 -20 30, view 0.0 90.0, crosshair on the sky", "mark 2 at 10 -20 30"},
      {"4 5", "usage: mark <x y z> [name] | mark clear | mark list"},
      {"a b c", "usage: mark <x y z> [name] | mark clear | mark list"},
      {"list", "1: 1 2 3\n2: 10 -20 30"},
      {"clear", "marks cleared"},
      {"list", "no marks"},
  };
  for (const Case& c : cases) EXPECT_EQ(session_mark(s, c.text), c.reply) << c.text;
  for (int i = 0; i < 70; ++i) session_mark(s, std::to_string(i) + " 0 0");
  ASSERT_EQ(s.marks.size(), SESSION_MARKS_MAX);
  EXPECT_EQ(s.marks.front().position.x, 6.0f);  // the oldest went
}

TEST_F(SessionTicks, SpectatorCamerasRingAndHaveNames) {
  EXPECT_EQ(session_spec_next(*session_, 0), 1);
  EXPECT_EQ(session_spec_next(*session_, 3), 0);
  EXPECT_STREQ(spec_mode_name(1), "First person");
  EXPECT_STREQ(spec_mode_name(2), "Third person");
  EXPECT_STREQ(spec_mode_name(3), "Their camera");
  EXPECT_STREQ(spec_mode_name(0), "Free look");
  EXPECT_STREQ(spec_mode_name(9), "Free look");
}

TEST_F(SessionTicks, SpectatorCamerasOnlyForTheDeadWithSomeoneToWatch) {
  GameSession& s = *session_;
  s.server.rounds.phase = ROUND_PHASE_CHASE;
  s.server.spectate_target = 0;
  s.server.player_vitals.dead = 0;
  EXPECT_FALSE(session_spectating(s));  // alive: whatever is watched
  s.server.player_team = TEAM_NONE;
  EXPECT_FALSE(session_spectating(s));
  s.server.player_vitals.dead = 1;
  EXPECT_TRUE(session_spectating(s));
  s.server.spectate_target = -1;
  EXPECT_FALSE(session_spectating(s));  // nobody to watch
  s.server.spectate_target = 0;
  s.server.rounds.phase = ROUND_PHASE_FREE_PLAY;
  EXPECT_FALSE(session_spectating(s));  // no match on
}

TEST_F(SessionTicks, WithoutADemoEveryHudPartShows) {
  for (DemoHud hud : {DEMO_HUD_ALL, DEMO_HUD_PLAYER, DEMO_HUD_NONE}) {
    const DemoHudPlan p = session_demo_hud_plan(*session_, hud);
    EXPECT_EQ(p.show, 1) << int(hud);
    EXPECT_EQ(p.demo_bar, 1) << int(hud);
    EXPECT_EQ(p.spectator_texts, 1) << int(hud);
    EXPECT_EQ(p.view_source, 0) << int(hud);
    EXPECT_EQ(p.money, 1) << int(hud);
  }
}

TEST_F(SessionTicks, AToastReplacesTheLastForThreeSeconds) {
  session_toast(*session_, "first", 5);
  session_toast(*session_, "second", 1'000'000'000);
  EXPECT_EQ(session_->toast, "second");
  EXPECT_EQ(session_->toast_until_ns, 4'000'000'000u);
}

}  // namespace
}  // namespace qm
