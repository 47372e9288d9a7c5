// The HUD's shared pieces: team colours, the size factor, the crosshair style
// from its cvars and the item icons on a draw list.
#include "session/hud_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/client_cvars.h"
#include "imgui.h"

namespace qm::hud_blocks_test {
namespace {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) { return r | g << 8 | b << 16 | a << 24; }

TEST(HudBlocks, TeamColoursByColourBlindMode) {
  struct Case {
    int mode;
    uint32_t trolls, hunters;
  };
  const Case cases[] = {
      {0, rgb(110, 180, 255), rgb(255, 72, 64)},  {1, rgb(60, 140, 255), rgb(255, 160, 30)},
      {2, rgb(60, 215, 200), rgb(255, 80, 160)},  {7, rgb(110, 180, 255), rgb(255, 72, 64)},
      {-1, rgb(110, 180, 255), rgb(255, 72, 64)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(team_rgb(TEAM_TROLLS, c.mode), c.trolls) << c.mode;
    EXPECT_EQ(team_rgb(TEAM_HUNTERS, c.mode), c.hunters) << c.mode;
    EXPECT_EQ(team_rgb(TEAM_NONE, c.mode), rgb(230, 230, 230)) << c.mode;
    EXPECT_EQ(team_rgb(static_cast<Team>(9), c.mode), rgb(230, 230, 230)) << c.mode;
  }
}

class HudCvars : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
  }
  void set(const char* name, const char* text) { cvar_set(commands_.cvars, name, text, {}); }
  // What a cvar holds after a text that reads as no number.
  static void not_a_number(Cvar* cvar) {
    cvar->text = "big";
    cvar->value = 0.0f;
    cvar->has_number = false;
  }

  CommandSystem commands_;
  ClientCvars cvars_;
};

TEST_F(HudCvars, SizeIsTheHudScaleTimesTheElementsOwn) {
  EXPECT_FLOAT_EQ(hud_size(cvars_, cvars_.hud_health_scale), 1.0f);
  set("hud_scale", "2");
  set("hud_jumpstats_scale", "1.5");
  EXPECT_FLOAT_EQ(hud_size(cvars_, cvars_.hud_jumpstats_scale), 3.0f);
  EXPECT_FLOAT_EQ(hud_size(cvars_, nullptr), 2.0f);
  not_a_number(cvars_.hud_scale);
  EXPECT_FLOAT_EQ(hud_size(cvars_, cvars_.hud_jumpstats_scale), 1.5f);
  not_a_number(cvars_.hud_jumpstats_scale);
  EXPECT_FLOAT_EQ(hud_size(cvars_, cvars_.hud_jumpstats_scale), 1.0f);
  ClientCvars none;
  EXPECT_FLOAT_EQ(hud_size(none, none.hud_chat_scale), 1.0f);
}

// The HUD and the overlays drawn with it grow with hud_scale up to twice
// their size on a 1280x720 screen, in proportion to the screen; an element's
// own scale multiplies that.
TEST_F(HudCvars, TheOverlaysTakeTheScreensHudSize) {
  ImGuiContext* context = ImGui::CreateContext();
  // No settings file written into the folder the tests run in.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().Fonts->Build();
  struct Case {
    float width, height;
    const char* scale;
    const char* chat_scale;
    float size;
    float chat_right;  // 640 px a size wide, but never nearer the right edge than 12 px
  };
  const Case cases[] = {{1280.0f, 720.0f, "2", "1", 2.0f, 1268.0f},   {1280.0f, 720.0f, "3", "1", 2.0f, 1268.0f},
                        {1280.0f, 720.0f, "3", "1.5", 3.0f, 1268.0f}, {1920.0f, 1080.0f, "3", "1", 3.0f, 1908.0f},
                        {2560.0f, 1440.0f, "3", "1", 3.0f, 1956.0f},  {800.0f, 600.0f, "1.5", "1", 1.25f, 788.0f},
                        {1280.0f, 720.0f, "1", "1", 1.0f, 652.0f},    {640.0f, 360.0f, "3", "0.5", 0.5f, 326.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " hud_scale " + c.scale +
                 " hud_chat_scale " + c.chat_scale);
    ImGui::GetIO().DisplaySize = ImVec2(c.width, c.height);
    ImGui::NewFrame();
    set("hud_scale", c.scale);
    set("hud_chat_scale", c.chat_scale);
    EXPECT_FLOAT_EQ(hud_screen_size(cvars_, cvars_.hud_chat_scale, c.width, c.height), c.size);
    const OverlayPlace rec = rec_mark_layout(cvars_, Localizer("en"));
    EXPECT_FLOAT_EQ(rec.scale, c.size);
    EXPECT_FLOAT_EQ(rec.left, 18.0f * c.size);
    const OverlayPlace chat = chat_input_layout(cvars_);
    EXPECT_FLOAT_EQ(chat.scale, c.size);
    EXPECT_FLOAT_EQ(chat.left, 12.0f * c.size);
    EXPECT_FLOAT_EQ(chat.right, c.chat_right);
    EXPECT_LE(demo_bar_layout(cvars_, Localizer("en")).scale, c.size);
    ImGui::EndFrame();
  }
  ImGui::DestroyContext(context);
}

TEST_F(HudCvars, CrosshairStyleFallsBackToGreenOnABadColour) {
  CrosshairStyle s = crosshair_style(cvars_);
  EXPECT_FLOAT_EQ(s.size, 5.0f);
  EXPECT_FLOAT_EQ(s.gap, 2.0f);
  EXPECT_FLOAT_EQ(s.thickness, 2.0f);
  EXPECT_EQ(s.r, 60);
  EXPECT_EQ(s.g, 250);
  EXPECT_EQ(s.b, 60);
  set("crosshair_size", "9");
  set("crosshair_gap", "0");
  set("crosshair_thickness", "3");
  set("crosshair_color", "255 0 0");
  s = crosshair_style(cvars_);
  EXPECT_FLOAT_EQ(s.size, 9.0f);
  EXPECT_FLOAT_EQ(s.gap, 0.0f);
  EXPECT_FLOAT_EQ(s.thickness, 3.0f);
  EXPECT_EQ(s.r, 255);
  EXPECT_EQ(s.g, 0);
  for (const char* bad : {"255 0", "255 0 0 x", "256 0 0", "-1 0 0"}) {
    cvars_.crosshair_color->text = bad;  // past any validator: the style must cope by itself
    s = crosshair_style(cvars_);
    EXPECT_EQ(s.r, 60) << bad;
    EXPECT_EQ(s.g, 250) << bad;
    EXPECT_EQ(s.b, 60) << bad;
  }
}

class ItemIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(400.0f, 300.0f);
    ImGui::GetIO().Fonts->Build();
    ImGui::NewFrame();
    list_ = ImGui::GetForegroundDrawList();
    list_->Flags = ImDrawListFlags_None;  // no anti-aliased fringes: every vertex has its shape's colour
  }
  void TearDown() override {
    ImGui::Render();
    ImGui::DestroyContext(context_);
  }
  std::vector<ImDrawVert> icon(ItemType item, ImVec2 centre, float size, int alpha) {
    const int before = list_->VtxBuffer.Size;
    draw_item_icon(list_, item, centre, size, alpha);
    return std::vector<ImDrawVert>(list_->VtxBuffer.Data + before, list_->VtxBuffer.Data + list_->VtxBuffer.Size);
  }
  // The colours in drawing order, runs of one colour counted once.
  static std::vector<uint32_t> colour_runs(const std::vector<ImDrawVert>& verts) {
    std::vector<uint32_t> runs;
    for (const ImDrawVert& v : verts) {
      if (runs.empty() || runs.back() != v.col) runs.push_back(v.col);
    }
    return runs;
  }

  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
};

TEST_F(ItemIcons, MedicineFlaskBodyAndOutline) {
  const ImVec2 c(100.0f, 100.0f);
  const std::vector<ImDrawVert> verts = icon(ITEM_MEDICINE, c, 32.0f, 255);
  int body = 0;
  int outline = 0;
  for (const ImDrawVert& v : verts) {
    const float r = std::hypot(v.pos.x - c.x, v.pos.y - (c.y + 4.0f));
    if (v.col == rgb(70, 205, 95, 255)) {
      ++body;
      EXPECT_NEAR(r, 11.0f, 1e-3f);
    } else if (v.col == rgb(0, 0, 0, 153)) {
      ++outline;
      EXPECT_NEAR(r, 10.5f, 1.0f);  // a 1.5-pixel line on the rim (Dear ImGui draws outlines half a pixel in)
    }
  }
  EXPECT_GE(body, 24);
  EXPECT_GT(outline, 0);
  // Neck, cork, body, outline, then the cross's two bars in one red.
  const std::vector<uint32_t> want = {rgb(190, 225, 210, 255), rgb(160, 112, 64, 255), rgb(70, 205, 95, 255),
                                      rgb(0, 0, 0, 153), rgb(230, 40, 40, 255)};
  EXPECT_EQ(colour_runs(verts), want);
}

TEST_F(ItemIcons, EachItemDrawsItsShapesInOrderAndScales) {
  struct Case {
    ItemType item;
    std::vector<uint32_t> colours;
  };
  const Case cases[] = {
      {ITEM_STICK, {rgb(120, 82, 48, 200), rgb(215, 190, 140, 200)}},
      {ITEM_FIREWORK, {rgb(200, 170, 110, 200), rgb(215, 40, 35, 200), rgb(245, 200, 60, 200)}},
      {ITEM_SMOKE,
       {rgb(125, 138, 112, 200), rgb(0, 0, 0, 120), rgb(92, 70, 45, 200), rgb(60, 50, 40, 200),
        rgb(255, 170, 40, 200)}},
  };
  for (const Case& c : cases) EXPECT_EQ(colour_runs(icon(c.item, ImVec2(50, 50), 32.0f, 200)), c.colours) << int(c.item);

  // At 64 pixels the firework's tip sits twice as far from the centre.
  const std::vector<ImDrawVert> big = icon(ITEM_FIREWORK, ImVec2(0, 0), 64.0f, 255);
  ASSERT_GE(big.size(), 3u);
  const ImDrawVert& tip = big[big.size() - 1];
  EXPECT_FLOAT_EQ(tip.pos.x, 22.0f);
  EXPECT_FLOAT_EQ(tip.pos.y, -32.0f);

  for (ItemType none : {ITEM_HANDS, ITEM_NONE, static_cast<ItemType>(42)}) {
    EXPECT_TRUE(icon(none, ImVec2(50, 50), 32.0f, 255).empty()) << int(none);
  }
}

}  // namespace
}  // namespace qm::hud_blocks_test
