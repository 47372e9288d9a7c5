/*
 * Tests the rank ladder's pure helpers and, when Dear ImGui's header is present, its badge
 * drawing. rank_name joins a translated tier name to an untranslated division suffix;
 * rank_progress and rank_next_name place a QRP total between two thresholds. The text, alpha and
 * colour helpers are checked at their edges: negatives, NaN and the extremes of int64. The badge
 * tests draw into a foreground list with anti-aliased fills off, so each shape's vertices are
 * exactly its points, and read the vertices back by position, colour and uv.
 */
#include "hud_draw/rank_ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qm::rank_ladder_test {
namespace {

// Division d takes the suffix of 4 - d, so division 1 is "III" and 3 is "I". Any division outside
// 1..3 gives the bare tier name, and any tier outside 0..8 gives "?".
TEST(RankLadder, Names) {
  const Localizer en;
  struct Case { int32_t tier; int32_t division; const char* name; };
  const Case cases[] = {
      {0, 1, "Newbie III"}, {0, 2, "Newbie II"}, {5, 3, "Ninja I"}, {8, 0, "Legend"}, {3, 0, "Scout"},
      {3, 4, "Scout"},      {3, -1, "Scout"},    {9, 1, "?"},       {-1, 2, "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(rank_name(c.tier, c.division, en), c.name) << c.tier << " " << c.division;
  // The tier name is translated, the division suffix never.
  const Localizer de("de");
  EXPECT_EQ(rank_name(8, 0, de), "Legende");
  EXPECT_EQ(rank_name(8, 2, de), "Legende II");
}

// The cases imply 100-point steps: 1650 lies halfway from 1600 to 1700, giving 0.5. Any total
// below 0, INT64_MIN included, counts as 0. From 2400 up there is no next rank: the fraction is 1,
// next is 0 and the name is empty.
TEST(RankLadder, ProgressAndNext) {
  const Localizer en;
  struct Case { int64_t qrp; float fraction; uint32_t next; const char* next_name; };
  const Case cases[] = {
      {0, 0.0f, 100, "Newbie II"},   {-50, 0.0f, 100, "Newbie II"},  {INT64_MIN, 0.0f, 100, "Newbie II"},
      {299, 0.99f, 300, "Rookie III"}, {1650, 0.5f, 1700, "Ninja I"}, {2299, 0.99f, 2300, "Master I"},
      {2300, 0.0f, 2400, "Legend"},  {2399, 0.99f, 2400, "Legend"},  {2400, 1.0f, 0, ""},
      {INT64_MAX, 1.0f, 0, ""},
  };
  for (const Case& c : cases) {
    const RankProgress p = rank_progress(c.qrp);
    EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.qrp;
    EXPECT_EQ(p.next, c.next) << c.qrp;
    EXPECT_EQ(rank_next_name(c.qrp, en), c.next_name) << c.qrp;
  }
  EXPECT_EQ(rank_next_name(2350, Localizer("de")), "Legende");
}

TEST(RankLadder, Texts) {
  EXPECT_EQ(qrp_change_text(12), "+12 QRP");
  EXPECT_EQ(qrp_change_text(0), "0 QRP");
  EXPECT_EQ(qrp_change_text(-7), "-7 QRP");
  // INT64_MIN must print in full, so the helper must not negate it to find the sign.
  EXPECT_EQ(qrp_change_text(INT64_MIN), "-9223372036854775808 QRP");
  // Each part is given in hundredths: 125 becomes x1.25, 5 becomes x0.05 and 400 becomes x4.00.
  EXPECT_EQ(qrp_parts_text(125, 100, 5, Localizer()), "odds x1.25, score x1.00, catch-up x0.05");
  EXPECT_EQ(qrp_parts_text(180, 50, 400, Localizer()), "odds x1.80, score x0.50, catch-up x4.00");

  struct Case { float t; float duration; float alpha; };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f}, {4.8f, 5.0f, 0.4f}, {1.0f, 5.0f, 1.0f}, {0.0f, 5.0f, 1.0f}, {5.0f, 5.0f, 0.0f},
      {-0.1f, 5.0f, 0.0f}, {1.0f, -5.0f, 0.0f}, {NAN, 5.0f, 0.0f}, {1.0f, NAN, 0.0f},
  };
  // The alpha is 1 until near the end (4.8 of 5 gives 0.4) and is 0 at or past the duration. It is
  // also 0 for a negative time, a non-positive duration or NaN in either.
  for (const Case& c : cases) EXPECT_NEAR(qrp_panel_alpha(c.t, c.duration), c.alpha, 1e-5f) << c.t << " " << c.duration;
}

TEST(RankLadder, Colours) {
  struct Case { int32_t tier; float alpha; uint32_t colour; };
  const Case cases[] = {
      {0, 1.0f, 0xFF9E9696u},  {8, 1.0f, 0xFF8CE2FFu}, {5, 0.5f, 0x80CE6092u}, {9, 1.0f, 0xFF787878u},
      {-1, 1.0f, 0xFF787878u}, {3, 2.0f, 0xFF60B65Cu}, {3, -1.0f, 0x0060B65Cu}, {3, NAN, 0x0060B65Cu},
  };
  // Colours are packed as IM_COL32 packs them, red in the low byte. The alpha byte is the given
  // alpha times 255, clamped: 2.0 gives FF, while -1 and NaN give 00. Unknown tiers get grey 0x78.
  for (const Case& c : cases) EXPECT_EQ(rank_colour(c.tier, c.alpha), c.colour) << c.tier << " " << c.alpha;
}

}  // namespace
}  // namespace qm::rank_ladder_test

#if __has_include("imgui.h")
#include "imgui.h"

namespace qm::rank_ladder_test {
namespace {

// Packs a colour the way IM_COL32 does, so the expected values read as plain channels.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

// The badge's shapes as plain fills: Dear ImGui without a renderer, with
// anti-aliasing off so every shape's vertices are exactly its points.
class RankBadge : public ::testing::Test {
 protected:
  // The fonts must be built and a frame begun before the foreground draw list can take text;
  // IniFilename is cleared so no settings file is written.
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->Build();
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::NewFrame();
    // The whole screen is its clip rectangle, so no letter is clipped away.
    list_ = ImGui::GetForegroundDrawList();
  }
  void TearDown() override {
    // Render ends the frame SetUp began; the context can only be destroyed after that.
    ImGui::Render();
    ImGui::DestroyContext(context_);
  }

  // The vertices one badge adds.
  std::vector<ImDrawVert> badge(ImVec2 c, float size, int32_t tier, int32_t division, float alpha) {
    // The list keeps growing across calls within one test, so only what this call appends is
    // returned.
    const int before = list_->VtxBuffer.Size;
    draw_rank_badge(list_, c, size, tier, division, alpha);
    return std::vector<ImDrawVert>(list_->VtxBuffer.Data + before, list_->VtxBuffer.Data + list_->VtxBuffer.Size);
  }
  // The vertices of "text" drawn as the badge draws its letter.
  std::vector<ImDrawVert> letter(const char* text, float size) {
    const int before = list_->VtxBuffer.Size;
    // Draws text at the badge's letter size. Only its uv is compared, because the badge places the
    // letter elsewhere.
    list_->AddText(ImGui::GetFont(), 0.95f * size, ImVec2(0, 0), 0xFFFFFFFFu, text);
    return std::vector<ImDrawVert>(list_->VtxBuffer.Data + before, list_->VtxBuffer.Data + list_->VtxBuffer.Size);
  }

  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
};

// The hexagon points up: its vertices run top, upper right, lower right, bottom, lower left, upper
// left, with 0.8660254 r as the half-width (cos 30°).
void expect_hexagon(const ImDrawVert* v, ImVec2 c, float r, uint32_t colour) {
  const float k = 0.8660254f * r;
  const ImVec2 want[6] = {{c.x, c.y - r},         {c.x + k, c.y - 0.5f * r}, {c.x + k, c.y + 0.5f * r},
                          {c.x, c.y + r},         {c.x - k, c.y + 0.5f * r}, {c.x - k, c.y - 0.5f * r}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[i].pos.x, want[i].x, 1e-3f) << "vertex " << i << " radius " << r;
    EXPECT_NEAR(v[i].pos.y, want[i].y, 1e-3f) << "vertex " << i << " radius " << r;
    EXPECT_EQ(v[i].col, colour) << "vertex " << i << " radius " << r;
  }
}

// The mean of a regular disc's points is its centre.
ImVec2 centroid(const ImDrawVert* v, int n) {
  ImVec2 sum(0, 0);
  for (int i = 0; i < n; ++i) sum = ImVec2(sum.x + v[i].pos.x, sum.y + v[i].pos.y);
  return ImVec2(sum.x / static_cast<float>(n), sum.y / static_cast<float>(n));
}

TEST_F(RankBadge, NinjaWithTwoDots) {
  const ImVec2 c(200.0f, 150.0f);
  const float s = 20.0f;
  const std::vector<ImDrawVert> v = badge(c, s, 5, 2, 1.0f);
  // Hexagons 6 + 6, sheen 4, one letter 4, two dots of 12; no glow.
  ASSERT_EQ(v.size(), 6u + 6u + 4u + 4u + 2u * 12u);
  // Tier 5's colour is (146, 96, 206). Times 0.45 this gives 65.7, 43.2 and 92.7, which round to
  // 66, 43, 93.
  expect_hexagon(&v[0], c, s, rgba(66, 43, 93, 255));   // the tier colour x 0.45, rounded
  expect_hexagon(&v[6], c, 0.84f * s, rgba(146, 96, 206, 255));
  // Sheen: inner upper-left, top, upper-right and the centre, white at alpha 40.
  EXPECT_NEAR(v[12].pos.x, v[11].pos.x, 1e-4f);
  EXPECT_NEAR(v[13].pos.y, v[6].pos.y, 1e-4f);
  EXPECT_NEAR(v[14].pos.x, v[7].pos.x, 1e-4f);
  EXPECT_NEAR(v[15].pos.x, c.x, 1e-4f);
  EXPECT_NEAR(v[15].pos.y, c.y, 1e-4f);
  for (int i = 12; i < 16; ++i) EXPECT_EQ(v[i].col, rgba(255, 255, 255, 40));
  // 146, 96 and 206 times 0.28 give 40.88, 26.88 and 57.68, which round to 41, 27, 58.
  const uint32_t ink = rgba(41, 27, 58, 255);  // tier colour x 0.28, rounded
  for (int i = 16; i < 20; ++i) EXPECT_EQ(v[i].col, ink);
  // The letter is N, raised by 0.22 s above where it sits without a division.
  const std::vector<ImDrawVert> plain = badge(c, s, 5, 0, 1.0f);
  ASSERT_EQ(plain.size(), 20u);
  // The tolerance is a whole pixel because the glyph's position is snapped.
  EXPECT_NEAR(plain[16].pos.y - v[16].pos.y, 0.22f * s, 1.0f);  // letters land on whole pixels
  EXPECT_EQ(plain[16].pos.x, v[16].pos.x);
  const std::vector<ImDrawVert> n = letter("N", s);
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(v[16].uv.x, n[0].uv.x);
  EXPECT_EQ(v[16].uv.y, n[0].uv.y);
  // Dots of radius 2 (0.1 s), 2.8 r apart, centred under the letter.
  const float r = 2.0f;
  const ImVec2 left = centroid(&v[20], 12);
  const ImVec2 right = centroid(&v[32], 12);
  // Dot centres are 2.8 r = 5.6 apart, so they sit at c.x ± 2.8.
  EXPECT_NEAR(left.x, c.x - 1.4f * r, 1e-3f);
  EXPECT_NEAR(right.x, c.x + 1.4f * r, 1e-3f);
  EXPECT_NEAR(left.y, c.y + 0.48f * s, 1e-3f);
  EXPECT_NEAR(v[20].pos.x - left.x, r, 1e-3f);  // the first point of a disc lies at angle 0
  for (int i = 20; i < 44; ++i) EXPECT_EQ(v[i].col, ink);
}

TEST_F(RankBadge, DotsByDivision) {
  const ImVec2 c(100.0f, 100.0f);
  struct Case { float size; int32_t division; int dots; float radius; };
  const Case cases[] = {{20.0f, 1, 1, 2.0f}, {20.0f, 3, 3, 2.0f}, {10.0f, 3, 3, 1.5f}, {20.0f, 0, 0, 0.0f},
                        {20.0f, 4, 0, 0.0f}, {20.0f, -2, 0, 0.0f}};
  for (const Case& k : cases) {
    const std::vector<ImDrawVert> v = badge(c, k.size, 2, k.division, 1.0f);
    ASSERT_EQ(v.size(), 20u + 12u * static_cast<size_t>(k.dots)) << k.division;
    for (int i = 0; i < k.dots; ++i) {
      const ImVec2 at = centroid(&v[20 + 12 * i], 12);
      // With three dots of radius 2, the centres fall at c.x - 5.6, c.x and c.x + 5.6. At size 10
      // the radius is 1.5, not 0.1 × 10, so the radius has a floor.
      const float want = c.x + 2.8f * k.radius * (static_cast<float>(i) - static_cast<float>(k.dots - 1) / 2.0f);
      EXPECT_NEAR(at.x, want, 1e-3f) << "division " << k.division << " dot " << i;
      EXPECT_NEAR(v[20 + 12 * i].pos.x - at.x, k.radius, 1e-3f) << "division " << k.division;
    }
  }
}

TEST_F(RankBadge, LegendGlowsAndAlphaScales) {
  const ImVec2 c(300.0f, 300.0f);
  const float s = 10.0f;
  const std::vector<ImDrawVert> v = badge(c, s, 8, 0, 0.5f);
  // Glow disc (32 points) first, then the hexagons, sheen and letter; no dots.
  ASSERT_EQ(v.size(), 32u + 20u);
  const ImVec2 glow = centroid(&v[0], 32);
  EXPECT_NEAR(glow.x, c.x, 1e-3f);
  EXPECT_NEAR(glow.y, c.y, 1e-3f);
  EXPECT_NEAR(v[0].pos.x - c.x, 1.22f * s, 1e-3f);
  // The glow's alpha is 0.22 × 0.5 × 255 = 28.05, which rounds to 28.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(v[i].col, rgba(255, 226, 140, 28));  // 0.22 x 0.5 x 255
  // Legend's colour (255, 226, 140) times 0.45 rounds to (115, 102, 63); the alpha is 0.5 × 255 =
  // 127.5, which rounds to 128.
  expect_hexagon(&v[32], c, s, rgba(115, 102, 63, 128));
  expect_hexagon(&v[38], c, 0.84f * s, rgba(255, 226, 140, 128));
  // The sheen's alpha of 40 is halved by the badge alpha.
  for (int i = 44; i < 48; ++i) EXPECT_EQ(v[i].col, rgba(255, 255, 255, 20));
  const std::vector<ImDrawVert> l = letter("L", s);
  EXPECT_EQ(v[48].uv.x, l[0].uv.x);
  EXPECT_EQ(v[48].col, rgba(71, 63, 39, 128));
}

TEST_F(RankBadge, UnknownTierIsGreyQuestionMark) {
  const std::vector<ImDrawVert> v = badge(ImVec2(50.0f, 50.0f), 16.0f, 9, 2, 1.0f);
  // An unknown tier still draws two dots for division 2. Its grey 120 gives 54 outside (× 0.45)
  // and 33.6, rounded to 34, for the letter (× 0.28).
  ASSERT_EQ(v.size(), 20u + 24u);  // no glow; the division's dots still show
  EXPECT_EQ(v[6].col, rgba(120, 120, 120, 255));
  EXPECT_EQ(v[0].col, rgba(54, 54, 54, 255));
  const std::vector<ImDrawVert> q = letter("?", 16.0f);
  EXPECT_EQ(v[16].uv.x, q[0].uv.x);
  EXPECT_EQ(v[16].uv.y, q[0].uv.y);
  EXPECT_EQ(v[16].col, rgba(34, 34, 34, 255));
}

}  // namespace
}  // namespace qm::rank_ladder_test
#endif
