// The HUD's player-status layers on a real Dear ImGui frame over a running
// map: the crosshair by whose eyes the view uses, health with its colours and
// heart, money with its gain, the buy time, the slot boxes with the item name,
// the hit marker and the position panel. What a layer drew is read back from
// the frame's background draw list by colour.
// test labels: threads
#include "session/hud_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/demo.h"
#include "session/game_session.h"
#include "session/hud_frame.h"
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

}  // namespace
}  // namespace qm::hud_status_test
