// test labels: threads
// The session as the game program runs it: fixed 10 ms ticks with and
// without the player's input, the inventory slots and the developer marks.
#include "session/game_session.h"
#include "session/hud_blocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/config_files.h"
#include "core/platform.h"
#include "sim/items.h"
#include "tests/session_fixture.h"
#include "tests/test_paths.h"

namespace qm::session_test {
namespace {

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
  inv.selected = ITEM_HANDS;
  // Each answer is taken in hand as the server would.
  EXPECT_EQ(session_last_slot(s, cvars_), ITEM_NONE);  // nothing picked before
  EXPECT_EQ(session_select_slot(s, cvars_, 0), ITEM_MEDICINE);
  inv.selected = ITEM_MEDICINE;
  EXPECT_EQ(session_select_slot(s, cvars_, 3), ITEM_HANDS);  // smoke not held
  inv.selected = ITEM_HANDS;
  EXPECT_EQ(session_last_slot(s, cvars_), ITEM_MEDICINE);
  inv.selected = ITEM_MEDICINE;
  inv.count[ITEM_SMOKE] = 2;
  // The hands stop at the first free box, then the smoke on key 4.
  EXPECT_EQ(session_step_slot(s, cvars_, 1), ITEM_HANDS);
  EXPECT_EQ(s.slot_pick.current_box, 1);
  inv.selected = ITEM_HANDS;
  EXPECT_EQ(session_step_slot(s, cvars_, 1), ITEM_SMOKE);
  inv.selected = ITEM_SMOKE;
  EXPECT_EQ(session_step_slot(s, cvars_, 1), ITEM_MEDICINE);  // past the end, round to the first
  EXPECT_EQ(s.slot_pick.current_box, 0);
  EXPECT_EQ(s.slot_pick.previous_box, 3);
  inv.selected = ITEM_MEDICINE;
  EXPECT_EQ(session_step_slot(s, cvars_, -1), ITEM_SMOKE);
  inv.count = {1, 0, 0, 0, 0};
  inv.selected = ITEM_HANDS;
  EXPECT_EQ(session_step_slot(s, cvars_, 1), ITEM_NONE);  // nothing but the hands, already on their box
  EXPECT_EQ(session_select_slot(s, cvars_, 7), ITEM_HANDS);
  EXPECT_EQ(s.slot_pick.current_box, 3);
}

TEST_F(SessionTicks, MarksAddListAndClear) {
  GameSession& s = *session_;
  s.entry.name = "yard";
  const std::string none = "no marks: mark <a line from F6 (getpos)> or mark <x y z> [name]";
  const std::string no_position = "mark: no position in that (paste a line from F6, or give x y z)";
  struct Case {
    std::string text;
    std::string reply;
    size_t marks;  // held afterwards
  };
  const Case cases[] = {
      {"", none, 0},
      {"  \tlist", none, 0},
      {"1 2 3 the old well", "marked 1 place (mark clear to remove)", 1},
      {"yard | me Lobby (10 20 30) look 5 90 | aim sky", "marked 1 place (mark clear to remove)", 2},
      {"yard | me - (1 1 1) look 0 0 | aim Hall (40 20 30) rock", "marked 2 places (mark clear to remove)", 4},
      {"cellar | me - (5 5 5) look 0 0 | aim sky",
       "marked 1 place (mark clear to remove); note: that line is from cellar, this map is yard", 5},
      {"4 5", no_position, 5},
      {"clear ", no_position, 5},  // the word with a blank after it is no command
      {"Clear", no_position, 5},
      {"list", "", 5},  // checked below
      {"  clear", "marks cleared", 0},
      {"list", none, 0},
  };
  for (const Case& c : cases) {
    const std::string reply = session_mark(s, c.text);
    if (!c.reply.empty()) {
      EXPECT_EQ(reply, c.reply) << c.text;
    }
    EXPECT_EQ(s.marks.size(), c.marks) << c.text;
    if (c.text == "list" && c.marks == 5) {
      EXPECT_EQ(reply.substr(0, reply.find('\n')), "1 the old well (1 2 3)");
      EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 4);
    }
  }
  // A long name is cut with its line at 159 characters.
  session_mark(s, "1 2 3 " + std::string(300, 'n'));
  EXPECT_EQ(session_mark(s, "list").size(), 159u);
  session_mark(s, "clear");
  // Twenty new marks on ten old ones leave the last sixteen new ones.
  for (int i = 0; i < 10; ++i) session_mark(s, std::to_string(i) + " 0 0");
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "yard | me - (" + std::to_string(100 + i) + " 0 0) look 0 0 | aim sky ";
  EXPECT_EQ(session_mark(s, twenty), "marked 20 places (mark clear to remove)");
  ASSERT_EQ(s.marks.size(), SESSION_MARKS_MAX);
  EXPECT_EQ(s.marks.front().position.x, 104.0f);
  EXPECT_EQ(s.marks.back().position.x, 119.0f);
}

TEST_F(SessionTicks, CuesTakeTheFirstFreeSlotAndActorsKeepTheirRecords) {
  GameSession& s = *session_;
  for (int i = 0; i < 33; ++i) cue(s, 100 + i, 10 + i, 7, 0, Vec3{1, 2, 3}, 0, 0.5f, 0.0f, false);
  EXPECT_EQ(s.cues[0].sound, 10);
  EXPECT_EQ(s.cues[31].sound, 41);  // the 33rd found no slot
  s.cues[5].sound = -1;
  cue(s, 900, 99, 8, 1, Vec3{}, 0, 1.0f, 0.0f, false);
  EXPECT_EQ(s.cues[5].sound, 99);
  EXPECT_EQ(s.cues[5].due, 900u);
  EXPECT_EQ(s.cues[5].actor, 8u);

  ActorSound* a = actor_sound(s, 42);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->last_health, -1.0f);
  EXPECT_EQ(a->voice, -1);
  a->voice = 2;
  EXPECT_EQ(actor_sound(s, 42), a);  // found again, untouched
  EXPECT_EQ(actor_sound(s, 42)->voice, 2);
  for (uint32_t id = 100; id < 163; ++id) ASSERT_NE(actor_sound(s, id), nullptr);
  EXPECT_EQ(actor_sound(s, 500), nullptr);  // all 64 taken
  a->active = false;
  ActorSound* b = actor_sound(s, 500);
  EXPECT_EQ(b, a);  // a freed record is reset for its new player
  EXPECT_EQ(b->voice, -1);
}

TEST(RayBox, EntersOrMisses) {
  const Vec3 lo{0, 0, 0};
  const Vec3 hi{10, 10, 10};
  struct Case {
    Vec3 origin;
    Vec3 dir;
    float want;
  };
  const Case cases[] = {
      {{5, 5, 5}, {1, 0, 0}, 0.0f},     // from inside
      {{-10, 5, 5}, {1, 0, 0}, 10.0f},  // straight in
      {{-10, 5, 5}, {2, 0, 0}, 5.0f},   // in lengths of the direction
      {{-10, 20, 5}, {1, 0, 0}, -1.0f}, // parallel, outside the y slab
      {{20, 5, 5}, {1, 0, 0}, -1.0f},   // the box behind
      {{-10, -10, 5}, {1, 1, 0}, 10.0f},
      {{-10, 5, 5}, {1, 2, 0}, -1.0f},  // leaves the y slab before reaching x
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(ray_box(c.origin, c.dir, lo, hi), c.want) << c.origin.x << " " << c.origin.y;
  }
}

TEST(DemoHud, PlansFollowTheModeAndTheView) {
  struct Case {
    DemoHud mode;
    bool alive, watching, free_camera;
    DemoHudPlan want;
  };
  const Case cases[] = {
      {DEMO_HUD_PLAYER, true, false, false, {1, 0, 0, DEMO_HUD_OWN, 1}},
      {DEMO_HUD_PLAYER, false, true, false, {1, 0, 0, DEMO_HUD_WATCHED, 0}},
      {DEMO_HUD_PLAYER, false, false, false, {1, 0, 0, DEMO_HUD_NEITHER, 0}},
      {DEMO_HUD_PLAYER, true, true, true, {1, 0, 0, DEMO_HUD_NEITHER, 0}},
      {DEMO_HUD_NONE, true, false, false, {0, 0, 1, DEMO_HUD_OWN, 1}},
      {DEMO_HUD_ALL, false, true, true, {1, 1, 1, DEMO_HUD_OWN, 1}},
      {static_cast<DemoHud>(9), false, false, false, {1, 1, 1, DEMO_HUD_OWN, 1}},
  };
  for (const Case& c : cases) {
    const DemoHudPlan p = demo_hud_plan(c.mode, c.alive, c.watching, c.free_camera);
    EXPECT_EQ(p.show_hud, c.want.show_hud);
    EXPECT_EQ(p.show_bar, c.want.show_bar);
    EXPECT_EQ(p.show_spectating, c.want.show_spectating);
    EXPECT_EQ(p.of, c.want.of) << int(c.mode) << c.alive << c.watching << c.free_camera;
    EXPECT_EQ(p.show_panel, c.want.show_panel) << int(c.mode) << c.alive << c.watching << c.free_camera;
  }
  EXPECT_EQ(demo_hud_boxes_side(DEMO_HUD_WATCHED, TEAM_TROLLS, TEAM_HUNTERS), TEAM_HUNTERS);
  EXPECT_EQ(demo_hud_boxes_side(DEMO_HUD_NEITHER, TEAM_TROLLS, TEAM_HUNTERS), TEAM_TROLLS);
  EXPECT_TRUE(demo_body_crosshair(true, true, false, false));
  EXPECT_TRUE(demo_body_crosshair(true, false, true, true));
  EXPECT_FALSE(demo_body_crosshair(true, false, true, false));
  EXPECT_FALSE(demo_body_crosshair(false, true, false, false));

  BodyHealthWatch watch;
  EXPECT_EQ(body_health_lost(watch, 4, 80.0f, false), 0.0f);  // a new body
  EXPECT_EQ(body_health_lost(watch, 4, 60.0f, false), 20.0f);
  EXPECT_EQ(body_health_lost(watch, 4, 90.0f, false), 0.0f);  // healed
  EXPECT_EQ(body_health_lost(watch, 4, 50.0f, true), 90.0f);  // dead counts as 0
  EXPECT_EQ(body_health_lost(watch, 5, 10.0f, false), 0.0f);  // another body
  EXPECT_EQ(watch.id, 5u);
  EXPECT_EQ(watch.health, 10.0f);
}

TEST(DemoPlaybackEmpty, AnUnopenedDemoPlaysNothingAndItsNetSendsNothing) {
  auto net = std::make_unique<NetPlay>();
  LocalServer mirror;
  mirror.tick = 12;
  net->sink.send = socket_send;
  demo_playback_net(*net);
  EXPECT_EQ(net->client.state, NET_CLIENT_CONNECTED);
  EXPECT_NE(net->sink.send, socket_send);
  DemoPlayback demo;
  ServerTickResult result;
  EXPECT_FALSE(demo_playback_tick(demo, *net, mirror, &result));
  EXPECT_TRUE(demo.done);
  EXPECT_EQ(mirror.tick, 12u);
  EXPECT_EQ(demo_spec_mode(demo, 2), 0) << "the recorded view, none yet";
  EXPECT_FALSE(demo_their_third_person(demo, 0xFFFE));
}

// A session as the game starts it, on the Vulkan renderer. Without the
// props' and the characters' models, as the game without its models
// (App::load_models) starts it, unless a test looks at them: their loading
// was most of each start's time under the thread sanitizer.
class SessionStart : public test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    props_.props_dir.clear();
    props_.characters_dir.clear();
  }
  void with_props() { props_.props_dir = resource_dir() + "props/"; }
  void with_characters() { props_.characters_dir = resource_dir() + "characters/"; }

  bool near_sky(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
    const int sky[3] = {135, 173, 214};
    for (int c = 0; c < 3; ++c) {
      if (std::abs(test::channel_at(rgba, width, x, y, c) - sky[c]) > 6) return false;
    }
    return true;
  }
};

const char* const GREETING = SESSION_GREETING;

TEST_F(SessionStart, GivesPadsWaterCvarsViewsGreetingAndItsLine) {
  with_props();
  command_execute(commands_, "snd_amb_pool_zones Baths; snd_amb_cave_zones Grotto");
  ASSERT_TRUE(start(test_map("session_pads.map")));
  const GameSession& s = *session_;

  // The visible brush of each pad, with its message; the other brush of the
  // first pad starts with another texture.
  ASSERT_EQ(s.pad_labels.size(), 2u);
  EXPECT_EQ(s.pad_labels[0].text, "To the baths");
  EXPECT_EQ(s.pad_labels[0].mins.x, -200.0f);
  EXPECT_EQ(s.pad_labels[0].maxs.y, 164.0f);
  EXPECT_EQ(s.pad_labels[1].text, "");
  EXPECT_EQ(s.pad_labels[1].mins.y, -164.0f);

  // The pool's water; the cave's is the cave's own sound; the stray pond is
  // water without a pool.
  ASSERT_EQ(s.water_areas.size(), 2u);
  EXPECT_EQ(s.water_areas[0].mins.x, 450.0f);
  EXPECT_TRUE(s.water_areas[0].pool);
  EXPECT_EQ(s.water_areas[1].mins.y, 600.0f);
  EXPECT_FALSE(s.water_areas[1].pool);

  EXPECT_NE(s.cl_language, nullptr);
  EXPECT_NE(s.sv_view_height_stand, nullptr);
  EXPECT_NE(s.item_prices[ITEM_MEDICINE - 1], nullptr);
  EXPECT_EQ(s.item_limits[ITEM_SMOKE - 1], cvar_find(commands_.cvars, "mp_limit_smoke"));
  EXPECT_EQ(s.air_current_cvars[0], cvar_find(commands_.cvars, "cl_aircurrent_density"));
  EXPECT_EQ(s.snd_amb_cave_below, cvars_.snd_amb_cave_below);
  EXPECT_EQ(s.snd_hex_hit_gap, cvar_find(commands_.cvars, "snd_hex_hit_gap"));
  EXPECT_NE(s.snd_hex_hit_gap, nullptr);
  EXPECT_EQ(s.chat_link.context, &s);

  EXPECT_EQ(vec3_distance(s.previous_move.origin, s.server.player_move.origin), 0.0f);
  EXPECT_EQ(vec3_distance(s.current_move.origin, s.server.player_move.origin), 0.0f);
  EXPECT_EQ(s.current_move.view_height, s.server.player_move.view_height);
  EXPECT_EQ(s.last_ns, START_NS);
  EXPECT_EQ(s.chat_clock_ms, START_NS / 1'000'000);
  EXPECT_EQ(s.toast, std::string("session_pads title") + GREETING);
  EXPECT_EQ(s.toast_until_ns, START_NS + 7'000'000'000ull);
  EXPECT_EQ(console().back(), "map session_pads started on the local server");

  // The held models: the four items, no spinners, the five cursed ones.
  ASSERT_EQ(s.props.held_model_names.size(), 9u);
  EXPECT_EQ(s.props.held_model_names[0], "item_stick");
  EXPECT_EQ(s.props.held_model_names[4], "hex_obelisk");
  EXPECT_EQ(s.cursed_model_base, 4);
  EXPECT_EQ(s.props.props_dir, props_.props_dir);
  EXPECT_EQ(log_count("Fires: 0 on this map burn (NIGHT-16)"), 1);
  EXPECT_EQ(log_count("Lamps: 0 on this map light its nights (NIGHT-08)"), 1);
  EXPECT_EQ(log_count("QM-REN-69"), 0);
}

TEST_F(SessionStart, WaterFollowsTheAmbienceCvars) {
  struct Case {
    const char* pool;  // null: the cvar is missing
    const char* cave;
    const char* below;
    std::vector<float> mins_x;  // of the areas
    std::vector<bool> pools;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, {450, -600, 0}, {false, false, false}},
      {"Baths", "Grotto/caves", nullptr, {450, 0}, {true, false}},
      {"Grotto", nullptr, nullptr, {450, -600, 0}, {false, true, false}},  // the nested zone is listed
      {"Baths/deep", "Grot", nullptr, {450, -600, 0}, {false, false, false}},  // neither continues a word
      {"Baths", nullptr, "-20", {450, -600}, {true, false}},  // the pond's top lies under the cave height
      {"Baths", nullptr, "deep", {450, -600, 0}, {true, false, false}},  // no number: no height rule
  };
  // One start: the areas are read from the started map with the session's
  // three cvars, each case's own, as the start finds them (a renderer start
  // per case was a fifth of the file's time under the thread sanitizer).
  ASSERT_TRUE(start(test_map("session_pads.map")));
  GameSession& s = *session_;
  for (const Case& c : cases) {
    CommandSystem commands;
    command_system_init(commands);
    for (const auto& [name, value] : {std::pair{"snd_amb_pool_zones", c.pool}, std::pair{"snd_amb_cave_zones", c.cave},
                                      std::pair{"snd_amb_cave_below", c.below}}) {
      if (!value) continue;
      CvarDef def = {};
      def.name = name;
      def.default_text = value;
      ASSERT_NE(cvar_register(commands.cvars, def), nullptr) << name;
    }
    s.snd_amb_pool_zones = cvar_find(commands.cvars, "snd_amb_pool_zones");
    s.snd_amb_cave_zones = cvar_find(commands.cvars, "snd_amb_cave_zones");
    s.snd_amb_cave_below = cvar_find(commands.cvars, "snd_amb_cave_below");
    std::vector<float> mins_x;
    std::vector<bool> pools;
    for (const WaterArea& w : session_water_areas(s)) {
      mins_x.push_back(w.mins.x);
      pools.push_back(w.pool);
    }
    EXPECT_EQ(mins_x, c.mins_x) << (c.pool ? c.pool : "-") << " " << (c.cave ? c.cave : "-");
    EXPECT_EQ(pools, c.pools) << (c.pool ? c.pool : "-") << " " << (c.cave ? c.cave : "-");
  }
  // No pointer into a case's registry outlives it.
  s.snd_amb_pool_zones = s.snd_amb_cave_zones = s.snd_amb_cave_below = nullptr;
}

TEST_F(SessionStart, TextsAreEnglishWithoutALanguageCvar) {
  commands_ = CommandSystem{};
  command_system_init(commands_);
  ASSERT_TRUE(start(test_map("session_pads.map")));
  EXPECT_EQ(session_->cl_language, nullptr);
  EXPECT_EQ(session_->toast, std::string("session_pads title") + GREETING);
  session_.reset();

  command_system_init(commands_ = CommandSystem{});
  cvars_ = register_client_cvars(commands_);
  command_execute(commands_, "cl_language de");
  ASSERT_TRUE(start(test_map("session_pads.map")));
  EXPECT_EQ(session_->toast.rfind("session_pads title: Schau auf die Teleportfelder", 0), 0u) << session_->toast;
}

TEST_F(SessionStart, AFailedStartLeavesNothingBehind) {
  const std::string bad_map = user_dir() + "refused.map";
  {
    std::FILE* f = std::fopen(bad_map.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 0 1 0 )\n", f);
    std::fclose(f);
  }
  // Only tool brushes: the server starts on it, the world renderer has
  // nothing to draw.
  const std::string bare_map = user_dir() + "bare.map";
  {
    std::FILE* f = std::fopen(bare_map.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n"
               "\"origin\" \"0 0 40\"\n}\n", f);
    std::fclose(f);
  }
  const size_t commands_before = commands_.commands.size();
  struct Case {
    std::string path;
    std::string reason;  // its start
  };
  const Case cases[] = {
      {user_dir() + "no such.map", "couldn't read " + user_dir() + "no such.map"},
      {bad_map, "line "},
      {bare_map, "map has no brushes to draw"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(start(c.path, &err));
    EXPECT_EQ(session_, nullptr);
    EXPECT_EQ(err.rfind(c.reason, 0), 0u) << err;
    EXPECT_EQ(commands_.commands.size(), commands_before) << c.path;
    for (const std::string& line : console()) EXPECT_NE(line.rfind("map ", 0), 0u) << line;
  }
  // The same command system starts a map afterwards.
  EXPECT_TRUE(start(test_map("session_pads.map")));
  EXPECT_GT(commands_.commands.size(), commands_before);
  session_.reset();
  EXPECT_EQ(commands_.commands.size(), commands_before);  // teardown took the server's commands back
}

// The resource folder is fixed for a run, so the start without world
// shaders runs in a child of this test binary whose resource folder holds
// every shader but the world's; the child's own run under the sanitizers
// checks that nothing of the failed start is left over at its exit.
TEST_F(SessionStart, AShaderFolderWithoutWorldShadersStartsNothing) {
  constexpr const char* CHILD = "QM_TEST_NO_WORLD_SHADERS";
  if (std::getenv(CHILD)) {
    ASSERT_FALSE(std::filesystem::exists(resource_dir() + "shaders/world.vert.spv"));
    const size_t commands_before = commands_.commands.size();
    std::string err;
    EXPECT_FALSE(start(test_map("session_pads.map"), &err));
    EXPECT_EQ(session_, nullptr);
    EXPECT_EQ(err, "QM-REN-13 world shaders failed to load (see log)");
    EXPECT_EQ(commands_.commands.size(), commands_before);
    for (const std::string& line : console()) EXPECT_NE(line.rfind("map ", 0), 0u) << line;
    return;
  }
  namespace fs = std::filesystem;
  const fs::path resources = fs::path(user_dir()) / "no_world_shaders";
  fs::remove_all(resources);
  fs::create_directories(resources / "shaders");
  size_t kept = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(resource_dir() + "shaders")) {
    if (e.path().filename().string().rfind("world.", 0) == 0) continue;
    fs::copy_file(e.path(), resources / "shaders" / e.path().filename());
    ++kept;
  }
  ASSERT_GT(kept, 0u);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=SessionStart.AShaderFolderWithoutWorldShadersStartsNothing";
  const std::string output = (resources / "child.txt").string();
  // Everything the child needs is made before the fork: only async-signal
  // safe calls run between fork and exec.
  std::vector<std::string> env_text = {std::string(CHILD) + "=1", "QM_RESOURCE_DIR=" + resources.string() + "/"};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QM_RESOURCE_DIR=", 16) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    execve(exe.c_str(), argv.data(), env.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string text;
  read_text_file(output, &text);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
  fs::remove_all(resources);
}

TEST_F(SessionStart, DrawsTheMapAndDrawsItAgainAfterARendererRestart) {
  with_props();
  with_characters();
  ASSERT_TRUE(start(test_map("session_pads.map")));
  GameSession& s = *session_;
  // Every character loads, whole and with its hands.
  EXPECT_EQ(log_count("QM-"), 0);
  constexpr uint32_t W = 64;
  constexpr uint32_t H = 48;
  // Facing the wall ahead, then looking up past it.
  view_ = ViewAngles{0.0f, 0.0f};
  const std::vector<uint8_t> wall = frame(W, H);
  ASSERT_EQ(wall.size(), W * H * 4u);
  EXPECT_FALSE(near_sky(wall, W, W / 2, H / 2));
  view_ = ViewAngles{-80.0f, 0.0f};
  const std::vector<uint8_t> sky = frame(W, H);
  EXPECT_TRUE(near_sky(sky, W, W / 2, H / 2));
  view_ = ViewAngles{0.0f, 0.0f};

  clear_log();
  s.own_body.character = 3;
  s.bodies.resize(2);
  s.bodies[0].body.character = 1;
  s.bodies[1].body.character = 0;
  session_release_render(s);
  EXPECT_EQ(s.renderer, nullptr);
  session_release_render(s);  // harmless: nothing to wait on
  EXPECT_EQ(frame(W, H).size(), W * H * 4u);  // no render side: nothing drawn, nothing broken
  std::string err;
  ASSERT_TRUE(session_restore_render(s, renderer(), props_, &err)) << err;
  EXPECT_EQ(s.renderer, &renderer());
  EXPECT_EQ(s.own_body.character, -1);
  for (const BodyRecord& record : s.bodies) EXPECT_EQ(record.body.character, -1);
  EXPECT_EQ(s.props.held_model_names.size(), 9u);
  EXPECT_EQ(s.cursed_model_base, 4);
  EXPECT_EQ(log_count("Fires: 0 on this map burn"), 1);
  EXPECT_EQ(log_count("Lamps: 0 on this map light its nights"), 1);
  EXPECT_EQ(frame(W, H), wall);
  // The world renderer loaded the session's held models, and every
  // character has its clips' left-handed twins again.
  ASSERT_EQ(s.world.held_models.size(), 9u);
  EXPECT_EQ(s.world.held_models[0].name, "item_stick");
  EXPECT_EQ(s.world.held_models[8].name, "hex_skull_ruins");
  ASSERT_FALSE(s.world.characters.empty());
  for (const WorldCharacter& c : s.world.characters) {
    size_t plain = 0;
    size_t mirrored = 0;
    for (const CharacterClip& clip : c.model.clips) {
      const bool twin = clip.name.size() > 7 && clip.name.compare(clip.name.size() - 7, 7, "_mirror") == 0;
      (twin ? mirrored : plain) += 1;
    }
    EXPECT_GT(plain, 0u) << c.name;
    EXPECT_EQ(mirrored, plain) << c.name;
  }

  // A session whose render side is gone tears down without the renderer.
  session_release_render(s);
  session_.reset();
}

TEST_F(SessionStart, OnlineAttachStatusPingAndTheCountersAtTeardown) {
  struct Case {
    uint32_t foreign, undecodable;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, 0, {}},
      {3, 0, {"QM-NET-01 3 packets from the server's address weren't this connection's"}},
      {0, 5, {"QM-NET-07 5 packets from the server didn't decode"}},
      {2, 9,
       {"QM-NET-01 2 packets from the server's address weren't this connection's",
        "QM-NET-07 9 packets from the server didn't decode"}},
  };
  std::string yard;
  ASSERT_TRUE(read_text_file(test_map("bot_yard.map"), &yard));
  for (const Case& c : cases) {
    if (&c == &cases[0]) {
      ASSERT_TRUE(start(test_map("bot_yard.map")));
    } else {
      // The attach and the teardown's lines need no renderer: the other
      // rows take the server's session alone (a start per row was a sixth
      // of the file's time under the thread sanitizer).
      session_.reset(new GameSession{});
      session_->commands = &commands_;
      std::string err;
      ASSERT_TRUE(local_server_start(session_->server, commands_, yard, &err)) << err;
    }
    GameSession& s = *session_;
    command_execute(commands_, "bot_add");
    EXPECT_TRUE(session_is_new_game(s));
    EXPECT_EQ(session_net_status(s), 0);
    EXPECT_EQ(session_ping_ms(s), -1);
    auto net = std::make_unique<NetPlay>();
    net->client.state = NET_CLIENT_REQUESTING;
    net->client.unopened_packets = c.foreign;
    net->client.undecodable_packets = c.undecodable;
    NetPlay* held = net.get();
    session_attach_net(s, std::move(net));
    EXPECT_TRUE(s.server.bots.empty());
    EXPECT_EQ(session_player_team(s), TEAM_NONE);
    EXPECT_EQ(session_chat(s).context, held);  // the connection's link
    EXPECT_FALSE(session_is_new_game(s));
    EXPECT_EQ(session_net_status(s), NET_CLIENT_REQUESTING);
    EXPECT_EQ(session_ping_ms(s), -1);  // not known yet
    held->client.rtt_ms = 20.5f;
    EXPECT_EQ(session_ping_ms(s), 21);
    held->client.rtt_ms = 0.4f;
    EXPECT_EQ(session_ping_ms(s), 0);
    commands_.log.clear();
    session_.reset();
    EXPECT_EQ(console(), c.lines) << c.foreign << " " << c.undecodable;
  }
}

TEST_F(SessionStart, TheLocalChatLinkAndTheAccessors) {
  ASSERT_TRUE(start(test_map("session_pads.map")));
  GameSession& s = *session_;
  EXPECT_EQ(session_map_name(s), "session_pads");
  EXPECT_EQ(session_map_display_name(s), "session_pads title");
  EXPECT_FALSE(session_recording(s));
  EXPECT_EQ(session_demo(s), nullptr);
  EXPECT_FALSE(session_demo_flying(s));
  EXPECT_FALSE(session_in_match(s));
  EXPECT_EQ(session_demo_round(s), 0u);
  s.server.rounds.phase = ROUND_PHASE_MATCH_OVER;
  s.server.rounds.round = 3;
  EXPECT_TRUE(session_in_match(s));
  EXPECT_TRUE(session_match_end(s));
  EXPECT_EQ(session_demo_round(s), 3u);
  s.server.rounds.phase = ROUND_PHASE_CHASE;
  EXPECT_FALSE(session_match_end(s));
  s.server.player_looks = 5;
  EXPECT_EQ(session_player_looks(s), 5);

  s.server.player_team = TEAM_TROLLS;
  command_execute(commands_, "sv_chat_burst 3");
  const ChatLink& link = session_chat(s);
  ASSERT_NE(link.send, nullptr);
  commands_.log.clear();
  EXPECT_EQ(link.send(link.context, "all of you", false), CHAT_SENT);
  EXPECT_EQ(link.send(link.context, "trolls only", true), CHAT_SENT);
  EXPECT_EQ(link.send(link.context, " \t ", false), CHAT_EMPTY);
  EXPECT_EQ(link.send(link.context, "third", false), CHAT_SENT);
  EXPECT_EQ(link.send(link.context, "one too many", false), CHAT_TOO_FAST);
  EXPECT_EQ(console(), (std::vector<std::string>{CHAT_EMPTY_LINE, CHAT_TOO_FAST_LINE}));
  // A second later the bucket holds a line again.
  advance_ms(1000);
  update(false);
  EXPECT_EQ(link.send(link.context, "later", false), CHAT_SENT);

  std::array<ChatMessage, 8> out{};
  ASSERT_EQ(link.fetch(link.context, 0, out), 4);
  EXPECT_STREQ(out[1].text, "trolls only");
  EXPECT_EQ(out[0].sender, 0u);
  EXPECT_EQ(out[0].team, TEAM_TROLLS);
  EXPECT_EQ(std::string(out[0].name), s.server.player_name.substr(0, 31));
  EXPECT_EQ(link.fetch(link.context, out[1].seq, out), 2);
  s.server.player_team = TEAM_HUNTERS;  // the Trolls' line is not theirs
  ASSERT_EQ(link.fetch(link.context, 0, out), 3);
  EXPECT_STREQ(out[1].text, "third");
}

TEST_F(SessionStart, TheLocationLineReadsBackIntoMarks) {
  ASSERT_TRUE(start(test_map("session_pads.map")));
  GameSession& s = *session_;
  view_ = ViewAngles{0.0f, 0.0f};
  frame(32, 24);  // the drawn camera is what the line aims with
  char line[512];
  EXPECT_GT(session_describe_location(s, line, sizeof line), 0);
  EXPECT_EQ(std::string(line).rfind("session_pads | me - (", 0), 0u) << line;
  EXPECT_NE(std::string(line).find("brick"), std::string::npos) << line;  // the wall ahead
  EXPECT_EQ(session_mark(s, line), "marked 2 places (mark clear to remove)");
  EXPECT_EQ(s.marks[0].position.x, s.current_move.origin.x);
  EXPECT_NEAR(s.marks[1].position.x, 256.0f, 1.0f);
}

TEST_F(SessionStart, MapEffectsAreReadWithTheirLines) {
  with_props();
  ASSERT_TRUE(start(test_map("session_effects.map")));
  GameSession& s = *session_;
  EXPECT_EQ(log_count("QM-PROP-29 an info_bird_perch at \"10 20 30\": needs an origin, an angle and a reach 0..256 "
                      "(left out)"),
            1);
  EXPECT_EQ(log_count("QM-REN-68 a light at \"0 -96 48\" with _light \"255 200 120\": needs an origin and \"r g b "
                      "value\" (value over 0) (left out)"),
            1);
  EXPECT_EQ(log_count("QM-REN-71 an env_fire at \"-96 64 0\" with _kind \"bonfire\": not torch or campfire (left out)"),
            1);
  EXPECT_EQ(log_count("Fires: 1 on this map burn (NIGHT-16)"), 1);
  EXPECT_EQ(log_count("QM-PROP-28 prop_spinner (entity 9): needs a model, an origin, and any weather key to name "
                      "weathers (left out)"),
            1);
  EXPECT_EQ(log_count("QM-REN-70 a dev/waterfall brush in a func_wall has no volume (left out)"), 1);
  EXPECT_EQ(log_count("QM-REN-69 1 lamps start inside a solid: their light isn't kept to a room (NIGHT-12)"), 1);
  EXPECT_EQ(log_count("Lamps: 2 on this map light its nights (NIGHT-08)"), 1);
  EXPECT_TRUE(s.wildlife_marks.perches.empty());
  ASSERT_EQ(s.lamps.size(), 2u);
  EXPECT_LT(s.lamps[0].room_max.z, 1000.0f);  // fitted: the open sky ends its reach
  EXPECT_EQ(s.lamps[1].room_max.z, LAMP_NO_ROOM);
  ASSERT_EQ(s.fires.size(), 1u);
  EXPECT_EQ(s.fires[0].kind, FIRE_CAMPFIRE);
  // The spinner's model is held after the four items, the cursed ones after it.
  ASSERT_EQ(s.spinners.spinners.size(), 1u);
  ASSERT_EQ(s.props.held_model_names.size(), 10u);
  EXPECT_EQ(s.props.held_model_names[4], "windmill_sails");
  EXPECT_EQ(s.cursed_model_base, 5);
  EXPECT_TRUE(s.waterfall_feet.empty());

  // A restore reads everything again, with the same lines.
  clear_log();
  std::string err;
  ASSERT_TRUE(session_restore_render(s, renderer(), props_, &err)) << err;
  EXPECT_EQ(log_count("QM-PROP-29 "), 1);
  EXPECT_EQ(log_count("Lamps: 2 on this map light its nights (NIGHT-08)"), 1);
  EXPECT_EQ(s.lamps.size(), 2u);
}

// A restore that fails keeps the renderer and the map's lists; the frame
// draws no world then, and the session still tears down.
TEST_F(SessionStart, AFailedRestoreKeepsItsRendererAndItsLists) {
  ASSERT_TRUE(start(test_map("session_effects.map")));
  GameSession& s = *session_;
  for (MapEntity& e : s.server.map.entities) e.brushes.clear();
  std::string err;
  EXPECT_FALSE(session_restore_render(s, renderer(), props_, &err));
  EXPECT_EQ(err, "map has no brushes to draw");
  EXPECT_EQ(s.renderer, &renderer());
  EXPECT_EQ(s.fires.size(), 1u);
  EXPECT_EQ(s.lamps.size(), 2u);
  ViewOptions options;
  options.clock_ns = now_ns_;
  EXPECT_EQ(frame(64, 36, nullptr, options).size(), 64u * 36u * 4u);
  session_.reset();
}

TEST_F(SessionStart, JungleVillageLampsAndFires) {
  with_props();
  const std::string path = resource_dir() + "maps/jungle_village.map";
  ASSERT_TRUE(start(path));
  const GameSession& s = *session_;
  std::vector<std::string> warnings;
  const size_t lamps = lamps_from_map(s.server.map, &warnings).size();
  const size_t fires = fires_from_map(s.server.map, &warnings).size();
  EXPECT_TRUE(warnings.empty());
  EXPECT_GT(lamps, 0u);
  EXPECT_GT(fires, 0u);
  EXPECT_EQ(log_count("Lamps: " + std::to_string(lamps) + " on this map light its nights (NIGHT-08)"), 1);
  EXPECT_EQ(log_count("Fires: " + std::to_string(fires) + " on this map burn (NIGHT-16)"), 1);
  EXPECT_EQ(log_count("QM-"), 0);
  EXPECT_FALSE(s.wildlife_marks.perches.empty());
  EXPECT_FALSE(s.spinners.spinners.empty());
  EXPECT_FALSE(s.waterfall_feet.empty());
  EXPECT_GT(s.rain_cover.cols, 0);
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
    EXPECT_EQ(p.show_hud, 1) << int(hud);
    EXPECT_EQ(p.show_bar, 1) << int(hud);
    EXPECT_EQ(p.show_spectating, 1) << int(hud);
    EXPECT_EQ(p.of, 0) << int(hud);
    EXPECT_EQ(p.show_panel, 1) << int(hud);
  }
}

TEST_F(SessionTicks, AToastReplacesTheLastForThreeSeconds) {
  session_toast(*session_, "first", 5);
  session_toast(*session_, "second", 1'000'000'000);
  EXPECT_EQ(session_->toast, "second");
  EXPECT_EQ(session_->toast_until_ns, 4'000'000'000u);
}

}  // namespace
}  // namespace qm::session_test
