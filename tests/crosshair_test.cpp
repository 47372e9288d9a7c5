// The colour text the crosshair and the jump statistics read, and the
// crosshair's four arms on a draw list.
#include "hud_draw/crosshair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/client_cvars.h"
#include "core/command.h"
#include "imgui.h"
#include "session/jumpstats_hud.h"

namespace qm::crosshair_test {
namespace {

TEST(Crosshair, ColourTextIsThreeBytesAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    unsigned char r, g, b;
  };
  const Case cases[] = {
      {"255 0 0", true, 255, 0, 0},     {"255 0 0 ", true, 255, 0, 0},  {"  1   2\t3", true, 1, 2, 3},
      {"0 0 0", true, 0, 0, 0},         {"255 0", false, 9, 9, 9},      {"255 0 0 x", false, 9, 9, 9},
      {"256 0 0", false, 9, 9, 9},      {"-1 0 0", false, 9, 9, 9},     {"", false, 9, 9, 9},
      {"red", false, 9, 9, 9},          {"1 2 3 4", false, 9, 9, 9},    {"1.5 2 3", false, 9, 9, 9},
      {"4294967356 0 0", false, 9, 9, 9},  // 2^32 + 60: wraps to 60 as an int
  };
  for (const Case& c : cases) {
    unsigned char rgb[3] = {9, 9, 9};
    EXPECT_EQ(crosshair_parse_color(c.text, rgb), c.ok) << c.text;
    EXPECT_EQ(rgb[0], c.r) << c.text;
    EXPECT_EQ(rgb[1], c.g) << c.text;
    EXPECT_EQ(rgb[2], c.b) << c.text;
    // The jump statistics' colours: the same colour, or their fallback.
    Cvar jump;
    jump.text = c.text;
    EXPECT_EQ(jumpstats_colour(&jump, 0x12345678u), c.ok ? IM_COL32(c.r, c.g, c.b, 255) : 0x12345678u) << c.text;
  }
  unsigned char rgb[3] = {9, 9, 9};
  EXPECT_FALSE(crosshair_parse_color(nullptr, rgb));
  EXPECT_EQ(rgb[0], 9);
}

// The console keeps a crosshair_color (or a jump statistics colour) only
// when the drawing reads it, and then as the same colour: a kept text the
// drawing refused would be saved and drawn in the default colour at every
// start.
TEST(Crosshair, TheConsoleKeepsWhatTheDrawingReads) {
  struct Case {
    const char* text;
    bool ok;
    unsigned char r, g, b;
  };
  const Case cases[] = {
      {"255 0 0", true, 255, 0, 0},
      {" 7\t8   9 ", true, 7, 8, 9},  // blanks around and between
      {"+7 -0 007", true, 7, 0, 7},    // a sign and leading zeros, as a scanned int takes them
      {"4294967356 0 0", false, 0, 0, 0},  // 2^32 + 60: a scanned int wraps it to 60
      {"0 0 99999999999999999999999", false, 0, 0, 0},
      {"256 0 0", false, 0, 0, 0},
      {"1 2 -3", false, 0, 0, 0},
      {"+-1 0 0", false, 0, 0, 0},
      {"- 1 0 0", false, 0, 0, 0},
      {"1+2+3", true, 1, 2, 3},  // a sign starts the next number, blanks or not
      {"1 2 3 4", false, 0, 0, 0},
      {"1 2 3x", false, 0, 0, 0},
      {"1 2", false, 0, 0, 0},
      {"1.0 2 3", false, 0, 0, 0},
      {"0x10 0 0", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"   ", false, 0, 0, 0},
  };
  CommandSystem cs;
  command_system_init(cs);
  const ClientCvars cvars = register_client_cvars(cs);
  ASSERT_NE(cvars.crosshair_color, nullptr);
  for (const Case& c : cases) {
    command_execute(cs, "crosshair_color \"60 250 60\"");
    command_execute(cs, std::string("crosshair_color \"") + c.text + "\"");
    const bool kept = cvars.crosshair_color->text == c.text;
    EXPECT_EQ(kept, c.ok) << c.text;
    unsigned char drawn[3] = {9, 9, 9};
    EXPECT_EQ(crosshair_parse_color(c.text, drawn), c.ok) << c.text;
    for (const char* name : {"hud_js_color_good", "hud_js_color_fail", "hud_js_color_tier_good",
                             "hud_js_color_tier_pro", "hud_js_color_tier_leet"}) {
      Cvar* jump = cvar_find(cs.cvars, name);
      ASSERT_NE(jump, nullptr) << name;
      command_execute(cs, std::string(name) + " \"1 2 3\"");
      command_execute(cs, std::string(name) + " \"" + c.text + "\"");
      EXPECT_EQ(jump->text, c.ok ? c.text : "1 2 3") << name << " " << c.text;
      EXPECT_EQ(jumpstats_colour(jump, 0), c.ok ? IM_COL32(c.r, c.g, c.b, 255) : IM_COL32(1, 2, 3, 255)) << name;
    }
    if (!kept) continue;
    unsigned char rgb[3] = {9, 9, 9};
    EXPECT_TRUE(crosshair_parse_color(cvars.crosshair_color->text.c_str(), rgb)) << c.text;
    EXPECT_EQ(rgb[0], c.r) << c.text;
    EXPECT_EQ(rgb[1], c.g) << c.text;
    EXPECT_EQ(rgb[2], c.b) << c.text;
  }
}

class CrosshairDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(400.0f, 300.0f);
    ImGui::GetIO().Fonts->Build();
    ImGui::NewFrame();
    list_ = ImGui::GetForegroundDrawList();
  }
  void TearDown() override {
    ImGui::Render();
    ImGui::DestroyContext(context_);
  }

  struct Box {
    float x0, y0, x1, y1;
  };
  // The four arms' boxes in drawing order: right, left, lower, upper.
  std::vector<Box> arms(ImVec2 centre, const CrosshairStyle& style, ImU32* colour) {
    const int before = list_->VtxBuffer.Size;
    crosshair_draw(list_, centre, style);
    std::vector<Box> boxes;
    EXPECT_EQ(list_->VtxBuffer.Size - before, 16);
    for (int i = before; i + 3 < list_->VtxBuffer.Size; i += 4) {
      const ImDrawVert* v = &list_->VtxBuffer[i];
      boxes.push_back({v[0].pos.x, v[0].pos.y, v[2].pos.x, v[2].pos.y});
      *colour = v[0].col;
    }
    return boxes;
  }

  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
};

TEST_F(CrosshairDraw, ArmsSitOnWholePixels) {
  struct Case {
    float size, gap, thickness;
    ImVec2 centre;
    Box right, left, lower, upper;
  };
  const Case cases[] = {
      // thickness 2: whole coordinates
      {5, 2, 2, {100.3f, 50.6f}, {102, 50, 107, 52}, {93, 50, 98, 52}, {99, 53, 101, 58}, {99, 44, 101, 49}},
      // thickness 3: the centre moves to a half pixel so three whole pixels are covered
      {5, 2, 3, {100, 50}, {102.5f, 49, 107.5f, 52}, {93.5f, 49, 98.5f, 52}, {99, 52.5f, 102, 57.5f},
       {99, 43.5f, 102, 48.5f}},
      // thickness 0.4 draws one pixel; size 0 draws length 1; a negative gap is 0 (a plus)
      {0, -3, 0.4f, {10, 10}, {10.5f, 10, 11.5f, 11}, {9.5f, 10, 10.5f, 11}, {10, 10.5f, 11, 11.5f},
       {10, 9.5f, 11, 10.5f}},
      // halves round away from zero
      {2.5f, 0.5f, 1.5f, {20, 20}, {21, 19, 24, 21}, {16, 19, 19, 21}, {19, 21, 21, 24}, {19, 16, 21, 19}},
      // NaN is the least of each: thickness 1, length 1, gap 0
      {NAN, NAN, NAN, {10, 10}, {10.5f, 10, 11.5f, 11}, {9.5f, 10, 10.5f, 11}, {10, 10.5f, 11, 11.5f},
       {10, 9.5f, 11, 10.5f}},
  };
  for (const Case& c : cases) {
    CrosshairStyle style;
    style.size = c.size;
    style.gap = c.gap;
    style.thickness = c.thickness;
    style.r = 10;
    style.g = 20;
    style.b = 30;
    ImU32 colour = 0;
    const std::vector<Box> got = arms(c.centre, style, &colour);
    ASSERT_EQ(got.size(), 4u);
    const Box want[4] = {c.right, c.left, c.lower, c.upper};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(got[i].x0, want[i].x0) << c.thickness << " arm " << i;
      EXPECT_FLOAT_EQ(got[i].y0, want[i].y0) << c.thickness << " arm " << i;
      EXPECT_FLOAT_EQ(got[i].x1, want[i].x1) << c.thickness << " arm " << i;
      EXPECT_FLOAT_EQ(got[i].y1, want[i].y1) << c.thickness << " arm " << i;
    }
    EXPECT_EQ(colour, IM_COL32(10, 20, 30, 235));
  }
}

}  // namespace
}  // namespace qm::crosshair_test
