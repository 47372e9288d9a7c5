// The HUD's player-status layers on a real Dear ImGui frame over a running
// map: the crosshair by whose eyes the view uses, health with its colours and
// heart, money with its gain, the buy time, the slot boxes with the item name,
// the hit marker and the position panel, whose numbers are those of the body
// in view: live, spectating and in a local game's demo played back. What a
// layer drew is read back from the frame's background draw list by colour.
// test labels: threads
#include "session/hud_status.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/kbutton.h"
#include "net/demo.h"
#include "net/demo_reader.h"
#include "server/match_flow.h"
#include "session/game_session.h"
#include "session/hud_blocks.h"
#include "session/hud_frame.h"
#include "sim/rounds.h"
#include "tests/screen_box.h"
#include "tests/session_fixture.h"

namespace qm::hud_status_test {
namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint32_t W = 320;
constexpr uint32_t H = 200;

constexpr uint32_t CROSSHAIR = hud_rgba(60, 250, 60, 235);
constexpr uint32_t HIT_MARKER = hud_rgba(255, 255, 255, 220);
constexpr uint32_t HEALTH_GREEN = hud_rgba(80, 210, 90, 240);
constexpr uint32_t HEALTH_YELLOW = hud_rgba(240, 200, 50, 240);
constexpr uint32_t HEALTH_RED = hud_rgba(230, 55, 45, 250);
constexpr uint32_t HEALTH_DEAD = hud_rgba(130, 130, 130, 230);
constexpr uint32_t HEALING = hud_rgba(150, 255, 140, 250);
constexpr uint32_t MONEY = hud_rgba(120, 220, 110, 240);
constexpr uint32_t BUY = hud_rgba(255, 220, 120, 220);
constexpr uint32_t BOX_ON = hud_rgba(255, 230, 120, 60);
constexpr uint32_t BOX_OFF = hud_rgba(0, 0, 0, 120);
constexpr uint32_t COUNT = hud_rgba(255, 255, 255, 240);
constexpr uint32_t ITEM_NAME = hud_rgba(255, 230, 140, 235);
constexpr uint32_t STICK_ICON = hud_rgba(120, 82, 48, 240);
constexpr uint32_t FIREWORK_ICON = hud_rgba(215, 40, 35, 240);
constexpr uint32_t MEDICINE_ICON = hud_rgba(70, 205, 95, 240);
constexpr uint32_t POSITION = hud_rgba(255, 255, 255, 230);
constexpr uint32_t LOCATION = hud_rgba(255, 230, 120, 230);

// The vertices of one colour the layers put on the list.
struct Seen {
  int vertices = 0;
  ImVec2 min{1e9f, 1e9f};
  ImVec2 max{-1e9f, -1e9f};
};

class HudStatusTest : public test::SessionFixture {
 protected:
  void SetUp() override {
    test::SessionFixture::SetUp();
    if (!ready()) GTEST_SKIP() << skip_reason();
    // The layers read the session's numbers, never a body's model: decoding
    // the characters was most of each case's start under the sanitizers.
    props_.characters_dir.clear();
    ASSERT_TRUE(start(test_map("open_field.map")));
    advance_ms(30);
    update();
    LocalServer& sv = session_->server;
    sv.player_team = TEAM_HUNTERS;
    sv.player_vitals = Vitals{100.0f, 100.0f};
    sv.player_spawn_tick = sv.tick;
    sv.player_inventory.count = {1, 1, 0, 0, 0};  // hands and the free stick
    sv.player_inventory.selected = ITEM_HANDS;
    sv.player_inventory.money = 100;
  }

  void set(const char* name, const char* text) { cvar_set(commands_.cvars, name, text, {}); }

  // One HUD frame of the status layers in Dear ImGui's frame, as the HUD
  // sets it up; the background list's vertices are kept.
  void draw(bool in_play = true, DemoHudPlan plan = DemoHudPlan{},
            ImVec2 screen = ImVec2(static_cast<float>(W), static_cast<float>(H))) {
    renderer_imgui_new_frame(renderer());
    ImGui::GetIO().DisplaySize = screen;
    ImGui::NewFrame();
    HudFrame f = hud_frame_begin(cvars_, nullptr, Localizer("en"), now_ns_, in_play, plan);
    hud_frame_subject(*session_, f);
    hud_layout_fixed(*session_, f);
    hud_crosshair(*session_, f);
    const HudStatusPlaces places = hud_draw_status(*session_, f);
    f.slot_boxes = places.slot_boxes;
    f.status_rows = places.rows;
    hud_layout_texts(*session_, f);  // the position panel's place
    hud_draw_position(*session_, f);
    vertices_.assign(f.list->VtxBuffer.begin(), f.list->VtxBuffer.end());
    ImGui::Render();
  }

  Seen seen(uint32_t colour) const {
    Seen s;
    for (const ImDrawVert& v : vertices_) {
      if (v.col != colour) continue;
      ++s.vertices;
      s.min = ImVec2(std::min(s.min.x, v.pos.x), std::min(s.min.y, v.pos.y));
      s.max = ImVec2(std::max(s.max.x, v.pos.x), std::max(s.max.y, v.pos.y));
    }
    return s;
  }
  bool drawn(uint32_t colour) const { return seen(colour).vertices > 0; }
  // Drawn inside box i (0..3) at scale 1.
  bool in_box(uint32_t colour, int box) const {
    const Seen s = seen(colour);
    const float x0 = 20.0f + static_cast<float>(box) * 68.0f;
    return s.vertices > 0 && s.min.x >= x0 - 1.0f && s.max.x <= x0 + 61.0f && s.min.y >= 19.0f && s.max.y <= 81.0f;
  }

  ServerBot& add_bot(uint32_t id, Team team) {
    ServerBot bot;
    bot.id = id;
    bot.team = team;
    session_->server.bots.push_back(bot);
    return session_->server.bots.back();
  }

  std::vector<ImDrawVert> vertices_;
};

TEST_F(HudStatusTest, TheCrosshairFollowsWhoseEyesTheViewUses) {
  GameSession& s = *session_;
  struct Case {
    const char* what;
    bool in_play;
    const char* crosshair;
    const char* thirdperson;  // crosshair_thirdperson
    bool third_person;        // the frame was seen from behind
    bool dead;
    bool shown;
  };
  const Case cases[] = {
      {"alive, first person", true, "1", "1", false, false, true},
      {"not in play", false, "1", "1", false, false, false},
      {"crosshair 0", true, "0", "1", false, false, false},
      {"dead", true, "1", "1", false, true, false},
      {"third person allowed", true, "1", "1", true, false, true},
      {"third person without it", true, "1", "0", true, false, false},
      {"first person ignores crosshair_thirdperson", true, "1", "0", false, false, true},
  };
  for (const Case& c : cases) {
    set("crosshair", c.crosshair);
    set("crosshair_thirdperson", c.thirdperson);
    s.third_person = c.third_person;
    s.server.player_vitals.dead = c.dead ? 1 : 0;
    draw(c.in_play);
    const Seen x = seen(CROSSHAIR);
    EXPECT_EQ(x.vertices, c.shown ? 16 : 0) << c.what;
    if (c.shown) {
      // Four arms of 5 pixels, 2 from the centre (160, 100).
      EXPECT_FLOAT_EQ(x.min.x, 153.0f) << c.what;
      EXPECT_FLOAT_EQ(x.max.x, 167.0f) << c.what;
      EXPECT_FLOAT_EQ(x.min.y, 93.0f) << c.what;
    }
  }
  // The colour from crosshair_color.
  set("crosshair_color", "255 0 0");
  s.third_person = false;
  s.server.player_vitals.dead = 0;
  draw();
  EXPECT_EQ(seen(hud_rgba(255, 0, 0, 235)).vertices, 16);
}

TEST_F(HudStatusTest, ADemoBodyWatchedFromBehindShowsTheCrosshairOnlyWhenAsked) {
  GameSession& s = *session_;
  auto demo = std::make_unique<DemoPlayback>();
  session_attach_demo(s, std::move(demo));
  s.demo->recorded_view = 2;  // the demo shows third person
  s.server.player_vitals.dead = 1;
  ServerBot& body = add_bot(4, TEAM_HUNTERS);
  body.vitals = Vitals{100.0f, 100.0f};
  s.demo_camera.free = false;
  s.demo_camera.follow_id = 4;
  const DemoHudPlan plan = session_demo_hud_plan(s, DEMO_HUD_PLAYER);
  ASSERT_EQ(plan.of, DEMO_HUD_WATCHED);
  set("crosshair_thirdperson", "1");
  draw(true, plan);
  EXPECT_EQ(seen(CROSSHAIR).vertices, 16);
  // Its health, not ours, and no money (the plan's money flag is clear).
  EXPECT_TRUE(drawn(HEALTH_GREEN));
  EXPECT_FALSE(drawn(MONEY));
  set("crosshair_thirdperson", "0");
  draw(true, plan);
  EXPECT_FALSE(drawn(CROSSHAIR));
  // Seen through its own eyes, as the camera choice left it, the body keeps
  // the crosshair whatever crosshair_thirdperson says.
  s.spectate.first_person_body = 4;
  draw(true, plan);
  EXPECT_EQ(seen(CROSSHAIR).vertices, 16);
  s.spectate.first_person_body = -1;
  set("crosshair_thirdperson", "1");
  s.server.bots.back().vitals.dead = 1;
  draw(true, plan);
  EXPECT_FALSE(drawn(CROSSHAIR)) << "a dead body";
  EXPECT_TRUE(drawn(HEALTH_DEAD));
  // Neither view: no crosshair and no health at all.
  DemoHudPlan neither = plan;
  neither.of = DEMO_HUD_NEITHER;
  s.server.bots.back().vitals.dead = 0;
  draw(true, neither);
  EXPECT_FALSE(drawn(CROSSHAIR));
  EXPECT_FALSE(drawn(HEALTH_GREEN));
}

TEST_F(HudStatusTest, HealthColoursAndTheHeart) {
  GameSession& s = *session_;
  Vitals& v = s.server.player_vitals;
  struct Case {
    float hp;
    bool dead;
    uint32_t colour;
  };
  const Case cases[] = {
      {100.0f, false, HEALTH_GREEN}, {50.5f, false, HEALTH_GREEN}, {50.0f, false, HEALTH_YELLOW},
      {25.5f, false, HEALTH_YELLOW}, {25.0f, false, HEALTH_RED},   {0.0f, true, HEALTH_DEAD},
  };
  for (const Case& c : cases) {
    v.hp = c.hp;
    v.dead = c.dead ? 1 : 0;
    draw();
    EXPECT_TRUE(drawn(c.colour)) << c.hp;
    // The number's right edge sits 28 pixels in from the right.
    EXPECT_NEAR(seen(c.colour).max.x, W - 28.0f, 3.0f) << c.hp;
  }

  // At a quarter the heart beats twice a second: larger at 0.1 s into a
  // second than at 0.5 s.
  v.hp = 25.0f;
  v.dead = 0;
  now_ns_ = 20'000'000'000ull + 100 * MS;
  draw();
  const Seen beat = seen(HEALTH_RED);
  now_ns_ = 20'000'000'000ull + 500 * MS;
  draw();
  const Seen rest = seen(HEALTH_RED);
  EXPECT_LT(beat.min.x, rest.min.x - 2.0f);
  EXPECT_LT(beat.min.y, rest.min.y - 2.0f);
  // Above a quarter it never beats.
  v.hp = 26.0f;
  now_ns_ = 20'000'000'000ull + 100 * MS;
  draw();
  const Seen calm_beat = seen(HEALTH_YELLOW);
  now_ns_ = 20'000'000'000ull + 500 * MS;
  draw();
  EXPECT_FLOAT_EQ(calm_beat.min.x, seen(HEALTH_YELLOW).min.x);

  // Medicine raising 40 to 80 over a second: halfway it shows 60, green
  // for healing.
  v.hp = 80.0f;
  s.shown_health_from = 40.0f;
  s.shown_health_start_ns = now_ns_ - 500 * MS;
  s.shown_health_end_ns = now_ns_ + 500 * MS;
  draw();
  EXPECT_TRUE(drawn(HEALING));
  EXPECT_FALSE(drawn(HEALTH_GREEN));
  now_ns_ += 600 * MS;
  draw();
  EXPECT_TRUE(drawn(HEALTH_GREEN));
  EXPECT_FALSE(drawn(HEALING));
}

TEST_F(HudStatusTest, MoneyGainsAddUpWithinTheirTimeAndPurchasesShowNone) {
  GameSession& s = *session_;
  Inventory& inv = s.server.player_inventory;
  const uint32_t gain_full = hud_rgba(150, 255, 120, 240);
  draw();  // the first frame only remembers
  EXPECT_EQ(s.hud.last_money, 100);
  EXPECT_FALSE(drawn(gain_full));
  EXPECT_TRUE(drawn(MONEY));

  inv.money = 130;
  draw();
  EXPECT_EQ(s.hud.money_gain, 30);
  EXPECT_EQ(seen(gain_full).vertices, 3 * 4) << "+30";
  now_ns_ += 1000 * MS;
  inv.money = 150;
  draw();
  EXPECT_EQ(s.hud.money_gain, 50) << "the first still showed";
  const uint64_t end = s.hud.money_gain_end_ns;
  EXPECT_EQ(end, now_ns_ + 1500 * MS);

  // A purchase shows nothing and leaves the gain running out.
  now_ns_ += 1125 * MS;  // a quarter of it left: alpha 120, risen 7.5 pixels
  inv.money = 90;
  draw();
  EXPECT_EQ(s.hud.money_gain, 50);
  EXPECT_EQ(s.hud.money_gain_end_ns, end);
  EXPECT_TRUE(drawn(hud_rgba(150, 255, 120, 120)));

  // Two seconds after the last one the next gain shows alone.
  now_ns_ += 2000 * MS;
  inv.money = 110;
  draw();
  EXPECT_EQ(s.hud.money_gain, 20);
  now_ns_ += 1500 * MS;
  draw();
  EXPECT_FALSE(drawn(gain_full));
  EXPECT_FALSE(drawn(hud_rgba(150, 255, 120, 0)));

  // Without a side there is no money line, but the memory still follows.
  s.server.player_team = TEAM_NONE;
  inv.money = 140;
  draw();
  EXPECT_FALSE(drawn(MONEY));
  EXPECT_EQ(s.hud.money_gain, 30);
}

TEST_F(HudStatusTest, TheBuyTimeShowsWhileItRunsForTheLiving) {
  GameSession& s = *session_;
  set("mp_buytime", "15");
  s.server.player_spawn_tick = s.server.tick - 50;  // 14.5 s left, shown as 15
  draw();
  EXPECT_EQ(seen(BUY).vertices, 6 * 4) << "B buy  15";
  EXPECT_LT(seen(BUY).max.x, seen(MONEY).min.x) << "left of the coin";
  s.server.player_vitals.dead = 1;
  draw();
  EXPECT_FALSE(drawn(BUY));
  s.server.player_vitals.dead = 0;
  s.server.player_spawn_tick = s.server.tick - 1600;
  draw();
  EXPECT_FALSE(drawn(BUY));
}

TEST_F(HudStatusTest, SlotBoxesShowTheLayoutTheSelectedBoxAndTheItemName) {
  GameSession& s = *session_;
  Inventory& inv = s.server.player_inventory;
  // Hunters: medicine firework stick -; two fireworks, the stick, no medicine.
  inv.count = {1, 1, 2, 0, 0};
  inv.selected = ITEM_FIREWORK;
  draw();
  EXPECT_TRUE(in_box(BOX_ON, 1));
  EXPECT_EQ(seen(BOX_OFF).vertices > 0, true);
  EXPECT_TRUE(in_box(FIREWORK_ICON, 1));
  EXPECT_TRUE(in_box(STICK_ICON, 2));
  EXPECT_FALSE(drawn(MEDICINE_ICON)) << "none carried";
  // The firework's count and none for the stick.
  EXPECT_TRUE(in_box(COUNT, 1));
  // The item name under the boxes for 1.5 s.
  EXPECT_TRUE(drawn(ITEM_NAME));
  EXPECT_NEAR(seen(ITEM_NAME).min.y, 88.0f, 6.0f);
  now_ns_ += 1000 * MS;
  draw();  // the same item again: the name isn't started over
  EXPECT_TRUE(drawn(ITEM_NAME));
  now_ns_ += 600 * MS;
  draw();
  EXPECT_FALSE(drawn(ITEM_NAME));
  inv.selected = ITEM_STICK;
  draw();
  EXPECT_TRUE(drawn(ITEM_NAME));
  EXPECT_TRUE(in_box(BOX_ON, 2));

  // Empty hands show at the box the last key picked.
  EXPECT_EQ(session_select_slot(s, cvars_, 3), ITEM_HANDS);
  inv.selected = ITEM_HANDS;
  draw();
  EXPECT_TRUE(in_box(BOX_ON, 3));

  // A bigger inventory scale moves the boxes and the name line.
  set("hud_inventory_scale", "2");
  now_ns_ += 2000 * MS;
  inv.selected = ITEM_FIREWORK;
  draw();
  EXPECT_NEAR(seen(BOX_ON).min.x, 40.0f + 68.0f * 2.0f, 2.0f);
  EXPECT_NEAR(seen(ITEM_NAME).min.y, 176.0f, 10.0f);

  // No side: no boxes.
  set("hud_inventory_scale", "1");
  s.server.player_team = TEAM_NONE;
  draw();
  EXPECT_FALSE(drawn(BOX_OFF));
}

TEST_F(HudStatusTest, ASpectatedTeammatesItemsShowWithoutOurPick) {
  GameSession& s = *session_;
  s.server.player_vitals.dead = 1;
  ServerBot& mate = add_bot(9, TEAM_HUNTERS);
  mate.inventory.count = {1, 1, 0, 3, 0};
  mate.inventory.selected = ITEM_MEDICINE;
  s.server.spectate_target = 9;
  EXPECT_EQ(session_select_slot(s, cvars_, 3), ITEM_HANDS);  // our own pick, box 3
  draw();
  EXPECT_TRUE(in_box(BOX_ON, 0)) << "its medicine on key 1";
  EXPECT_TRUE(in_box(MEDICINE_ICON, 0));
  EXPECT_TRUE(in_box(COUNT, 0));
  mate.inventory.selected = ITEM_HANDS;
  draw();
  EXPECT_TRUE(in_box(BOX_ON, 1)) << "its hands at its first free box, not at our key 4";
  // Nobody watched while dead: no boxes.
  s.server.spectate_target = -1;
  draw();
  EXPECT_FALSE(drawn(BOX_OFF));
  EXPECT_FALSE(drawn(BOX_ON));
}

TEST_F(HudStatusTest, HudHealthZeroHidesTheWholeStatusPanel) {
  GameSession& s = *session_;
  set("mp_buytime", "15");
  s.server.player_inventory.selected = ITEM_STICK;
  set("hud_health", "0");
  draw();
  for (uint32_t colour : {HEALTH_GREEN, MONEY, BUY, BOX_ON, BOX_OFF, STICK_ICON, ITEM_NAME}) {
    EXPECT_FALSE(drawn(colour)) << std::hex << colour;
  }
  EXPECT_TRUE(drawn(CROSSHAIR));
  set("hud_health", "1");
  draw();
  for (uint32_t colour : {HEALTH_GREEN, MONEY, BUY, BOX_ON, BOX_OFF, STICK_ICON, ITEM_NAME}) {
    EXPECT_TRUE(drawn(colour)) << std::hex << colour;
  }
}

TEST_F(HudStatusTest, TheHitMarkerAndThePositionPanel) {
  GameSession& s = *session_;
  s.hit_confirm_ns = now_ns_ + 100 * MS;
  draw();
  const Seen hit = seen(HIT_MARKER);
  EXPECT_GT(hit.vertices, 0);
  EXPECT_NEAR(hit.min.x, 160.0f - 12.0f, 1.5f);
  EXPECT_NEAR(hit.max.y, 100.0f + 12.0f, 2.5f);  // with the line's width
  draw(false);
  EXPECT_FALSE(drawn(HIT_MARKER));
  s.hit_confirm_ns = now_ns_;
  draw();
  EXPECT_FALSE(drawn(HIT_MARKER));

  EXPECT_FALSE(drawn(POSITION));
  set("cl_showpos", "1");
  s.server.player_inventory.selected = ITEM_STICK;
  // Here its lines would lie over the money row at the right: it gives way.
  draw();
  EXPECT_FALSE(drawn(POSITION));
  // Where nothing stands in its way: the map's greeting gone.
  s.toast.clear();
  draw(true, DemoHudPlan{}, ImVec2(2.0f * W, 2.0f * H));
  // Under the boxes and the item name: 88 + 28.
  EXPECT_NEAR(seen(POSITION).min.y, 116.0f, 6.0f);
  EXPECT_NEAR(seen(POSITION).min.x, 14.0f, 3.0f);
  EXPECT_TRUE(drawn(LOCATION));
  // The location line under the panel's three (its colour is also the
  // selected box's border, above both).
  EXPECT_GT(seen(LOCATION).max.y, seen(POSITION).max.y + 4.0f);
}

// The whole HUD frame once, as the game draws it, with the status layers in it
// (in a window with room for the position panel, the greeting gone).
TEST_F(HudStatusTest, TheLayersDrawInsideTheWholeHudFrame) {
  set("cl_showpos", "1");
  session_->toast.clear();
  FrameStats stats;
  std::vector<uint8_t> rgba = frame(2 * W, 2 * H, [&] {
    session_draw_hud(*session_, cvars_, stats, true, now_ns_, DemoHudPlan{});
    const ImDrawList* list = ImGui::GetBackgroundDrawList();
    vertices_.assign(list->VtxBuffer.begin(), list->VtxBuffer.end());
  });
  ASSERT_FALSE(rgba.empty());
  EXPECT_EQ(seen(CROSSHAIR).vertices, 16);
  EXPECT_TRUE(drawn(HEALTH_GREEN));
  EXPECT_TRUE(drawn(POSITION));
}


// The position panel as a whole HUD frame draws it, read back from its glyphs:
// blanks draw nothing, so its numbers are told apart by their two decimals.
struct PanelRead {
  bool shown = false;
  std::string text;  // the glyphs in drawing order
  std::string location;
  std::vector<float> numbers;
  bool ground_line = false;
};

class PositionPanel : public test::SessionFixture {
 protected:
  // The yard in the Hunters' long freeze: the player a Troll free to run
  // with two Troll bots, a Hunter bot held where it spawned.
  bool start_match() {
    props_.characters_dir.clear();  // the panel reads the bodies' moves, never their models
    if (!start(test_map("bot_yard.map"))) return false;
    command_execute(commands_,
                    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 60; mp_freezetime_trolls 0; "
                    "mp_roundtime 3; mp_autoteambalance 0; bot_add_seeker 1; bot_add_runner 2; jointeam 1; "
                    "cl_showpos 1");
    for (int i = 0; i < 1000 && !(session_->server.rounds.phase == ROUND_PHASE_FREEZE &&
                                  session_->server.player_vitals.dead == 0 && session_->server.bots.size() == 3);
         ++i) {
      tick();
    }
    return session_->server.rounds.phase == ROUND_PHASE_FREEZE && session_->server.player_vitals.dead == 0;
  }

  // One tick, and the choices of the frame that would follow it (whom the
  // camera watches), with no frame drawn.
  void tick() {
    advance_ms(10);
    update();
    ViewOptions options;
    options.clock_ns = now_ns_;
    options.cl_spec_delay = 0.5f;
    assemble(160, 90, options);
  }

  // The whole HUD in a window with room for the panel.
  PanelRead panel(const DemoHudPlan& plan) {
    PanelRead out;
    renderer_imgui_new_frame(renderer());
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
    ImGui::NewFrame();
    session_draw_hud(*session_, cvars_, FrameStats{}, true, now_ns_, plan);
    int unknown = 0;
    for (const test::DrawnGlyph& g : test::drawn_glyphs(*ImGui::GetBackgroundDrawList(), &unknown)) {
      if (g.code >= 128) continue;
      if (g.colour == POSITION) out.text += static_cast<char>(g.code);
      // The chosen slot box's border shares the location line's colour, but
      // draws no glyph.
      if (g.colour == LOCATION) out.location += static_cast<char>(g.code);
    }
    ImGui::Render();
    EXPECT_EQ(unknown, 0);
    out.shown = !out.text.empty();
    const std::regex number("-?[0-9]+\\.[0-9][0-9]");
    for (auto m = std::sregex_iterator(out.text.begin(), out.text.end(), number); m != std::sregex_iterator(); ++m) {
      out.numbers.push_back(std::stof(m->str()));
    }
    out.ground_line = out.text.find("ground") != std::string::npos;
    return out;
  }

  // Position and velocity as the panel prints them, and the position as
  // the location line does, blanks left out.
  static std::string printed(const MoveState& m) {
    char text[160];
    std::snprintf(text, sizeof text, "pos%.2f%.2f%.2fvel%.2f%.2f%.2f", m.origin.x, m.origin.y, m.origin.z,
                  m.velocity.x, m.velocity.y, m.velocity.z);
    return text;
  }
  static std::string printed_place(const MoveState& m) {
    char text[80];
    std::snprintf(text, sizeof text, "(%.0f%.0f%.0f)", m.origin.x, m.origin.y, m.origin.z);
    return text;
  }
};

float gap(Vec3 a, Vec3 b) { return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)}); }

// How far p lies from the path a to b, axis by axis at the nearest point.
float off_path(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  const float length2 = d.x * d.x + d.y * d.y + d.z * d.z;
  float t = 0.0f;
  if (length2 > 0.0f) t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / length2, 0.0f, 1.0f);
  return gap(p, Vec3{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z});
}

// A local match recorded while its player runs, then dies and watches a
// teammate; live, the panel gives the body in view, the teammate's once the
// camera is on it. Played back, the panel follows the recorded player's body
// as the snapshots carried it (position and velocity, no ground line: no
// ground entity or stamina travels), and with the free camera, on no body,
// there is none.
TEST_F(PositionPanel, ItsNumbersAreTheBodyInView) {
  if (!ready()) GTEST_SKIP() << skip_reason();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("hud_status_" + std::to_string(::getpid()) + ".qmdemo")).string();
  ASSERT_TRUE(start_match());
  std::string err;
  ASSERT_TRUE(session_record_start(*session_, path, "t", &err)) << err;
  std::map<uint32_t, MoveState> ran;  // the player's state by tick
  buttons_.buttons[BUTTON_FORWARD].down = 1;
  for (int i = 0; i < 120; ++i) {
    view_.yaw += 0.5f;  // along a curve, so no two ticks' velocities agree
    tick();
    ran[session_->session_tick] = session_->server.player_move;
  }
  buttons_.buttons[BUTTON_FORWARD].down = 0;
  {
    SCOPED_TRACE("live, running");
    const PanelRead own = panel(DemoHudPlan{});
    ASSERT_TRUE(own.shown);
    EXPECT_TRUE(own.ground_line);
    EXPECT_EQ(own.text.substr(0, own.text.find("ground")), printed(session_->current_move));
  }
  command_execute(commands_, "kill");
  for (int i = 0; i < 300 && session_->spectate.watched < 0; ++i) tick();
  const ServerBot* mate = local_server_present(session_->server, session_->spectate.watched);
  ASSERT_NE(mate, nullptr) << "the camera went over to a teammate";
  {
    SCOPED_TRACE("live, dead and watching a teammate");
    ASSERT_GT(gap(mate->move.origin, session_->current_move.origin), 1.0f);
    const PanelRead theirs = panel(DemoHudPlan{});
    ASSERT_TRUE(theirs.shown);
    EXPECT_TRUE(theirs.ground_line) << "a local game's bot is simulated whole";
    EXPECT_EQ(theirs.text.substr(0, theirs.text.find("ground")), printed(mate->move));
    EXPECT_NE(theirs.location.find(printed_place(mate->move)), std::string::npos) << theirs.location;
  }
  EXPECT_NE(session_record_stop(*session_), "");

  session_.reset();
  ASSERT_TRUE(start(test_map("bot_yard.map")));
  command_execute(commands_, "cl_showpos 1");
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  auto demo = std::make_unique<DemoPlayback>();
  ASSERT_TRUE(demo_open(demo->reader, std::move(bytes), &demo->header, &err)) << err;
  session_attach_demo(*session_, std::move(demo));
  int compared = 0;
  float fastest = 0.0f;
  for (int i = 0; i < 3000 && !session_->demo->done && session_->demo->tick <= ran.rbegin()->first; ++i) {
    tick();
    const uint32_t t = session_->demo->tick;
    if (t < ran.begin()->first + 10) continue;
    SCOPED_TRACE("played back, tick " + std::to_string(t));
    const PanelRead read = panel(session_demo_hud_plan(*session_, DEMO_HUD_PLAYER));
    ASSERT_TRUE(read.shown);
    EXPECT_FALSE(read.ground_line) << read.text;
    ASSERT_EQ(read.numbers.size(), 6u) << read.text;
    const Vec3 at{read.numbers[0], read.numbers[1], read.numbers[2]};
    const Vec3 velocity{read.numbers[3], read.numbers[4], read.numbers[5]};
    // The mirror shows the body a few ticks behind the demo's clock, between
    // two of its snapshots.
    float at_off = 1e9f;
    float velocity_off = 1e9f;
    for (uint32_t k = t - 5; k <= t + 1; ++k) {
      const auto a = ran.find(k);
      const auto b = ran.find(k + 1);
      if (a == ran.end() || b == ran.end()) continue;
      at_off = std::min(at_off, off_path(at, a->second.origin, b->second.origin));
      velocity_off = std::min(velocity_off, off_path(velocity, a->second.velocity, b->second.velocity));
    }
    EXPECT_LT(at_off, 0.1f) << read.text;
    EXPECT_LT(velocity_off, 0.2f) << read.text;
    fastest = std::max(fastest, std::hypot(velocity.x, velocity.y));
    ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GT(compared, 80);
  EXPECT_GT(fastest, 100.0f) << "the body ran";

  SCOPED_TRACE("played back, the free camera");
  session_demo_free_toggle(*session_);
  tick();
  ASSERT_TRUE(session_demo_flying(*session_));
  for (const DemoHud hud : {DEMO_HUD_PLAYER, DEMO_HUD_ALL}) {
    EXPECT_FALSE(panel(session_demo_hud_plan(*session_, hud)).shown) << hud;
  }
}

}  // namespace
}  // namespace qm::hud_status_test
