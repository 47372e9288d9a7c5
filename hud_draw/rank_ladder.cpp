/*
 * Turns a tier, division and QRP total into the names, progress, colours and badge shapes that the
 * ranked screens show. The functions that take a tier check it with tier_known, so a tier outside
 * 0..8 gives "?", a grey colour or a '?' letter instead of indexing past the tables. QRP below
 * 2400 maps to a division by whole hundreds and to a tier by whole three hundreds; from 2400 on
 * everything reads as Legend with nothing next. Colours pack red into the low byte with each
 * channel clamped to 255, and the drawing helpers only add shapes to a caller's draw list.
 */
#include "hud_draw/rank_ladder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#if __has_include("imgui.h")
#include "imgui.h"
#endif

namespace qm {

const std::array<const char*, RANK_TIER_COUNT> RANK_TIERS = {
    "Newbie", "Rookie", "Sidekick", "Scout", "Trickster", "Ninja", "Challenger", "Master", "Legend"};

// Indexed by tier in the same order as RANK_TIERS.
const std::array<std::array<uint32_t, 3>, RANK_TIER_COUNT> TIER_RGB = {{
    {150, 150, 158},
    {178, 122, 72},
    {196, 204, 214},
    {92, 182, 96},
    {62, 182, 192},
    {146, 96, 206},
    {222, 84, 62},
    {236, 186, 64},
    {255, 226, 140},
}};

constexpr std::array<uint32_t, 3> UNKNOWN_TIER_RGB = {120, 120, 120};
constexpr int64_t QRP_PER_DIVISION = 100;
// Three divisions of 100 make a tier.
constexpr int64_t QRP_PER_TIER = 300;

namespace {

bool tier_known(int32_t tier) { return tier >= 0 && tier < RANK_TIER_COUNT; }
bool division_shown(int32_t division) { return division >= 1 && division <= 3; }

const std::array<uint32_t, 3>& tier_rgb(int32_t tier) {
  return tier_known(tier) ? TIER_RGB[static_cast<size_t>(tier)] : UNKNOWN_TIER_RGB;
}

// NaN reads as 0, like any alpha below the range.
float alpha_clamped(float alpha) { return alpha > 0.0f ? std::min(alpha, 1.0f) : 0.0f; }

// Each channel is clamped to 255 before shifting, so an oversized value cannot spill into the next
// byte.
uint32_t pack_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return std::min(r, 255u) | (std::min(g, 255u) << 8) | (std::min(b, 255u) << 16) | (std::min(a, 255u) << 24);
}

// Colour bytes round to nearest, as Dear ImGui's own float colours do; a
// plain cut would turn 140 x 0.45 into 62.
uint32_t channel_byte(float value) { return static_cast<uint32_t>(value + 0.5f); }

// Example: alpha 0.5 gives 127.5 + 0.5, which is byte 128.
uint32_t alpha_byte(float alpha) { return channel_byte(alpha_clamped(alpha) * 255.0f); }

#if __has_include("imgui.h")
// The tier colour darkened by `scale` (0..1), with an alpha byte.
uint32_t tier_shade(int32_t tier, float scale, uint32_t alpha) {
  const std::array<uint32_t, 3>& rgb = tier_rgb(tier);
  return pack_rgba(channel_byte(static_cast<float>(rgb[0]) * scale), channel_byte(static_cast<float>(rgb[1]) * scale),
                   channel_byte(static_cast<float>(rgb[2]) * scale), alpha);
}

// Pointy-top hexagon, clockwise on screen from the top vertex.
std::array<ImVec2, 6> hexagon(ImVec2 c, float r) {
  constexpr float k = 0.8660254f;  // cos 30 degrees
  return {ImVec2(c.x, c.y - r),           ImVec2(c.x + k * r, c.y - 0.5f * r), ImVec2(c.x + k * r, c.y + 0.5f * r),
          ImVec2(c.x, c.y + r),           ImVec2(c.x - k * r, c.y + 0.5f * r), ImVec2(c.x - k * r, c.y - 0.5f * r)};
}
#endif

}  // namespace

std::string rank_name(int32_t tier, int32_t division, Localizer loc) {
  if (!tier_known(tier)) return "?";
  // Indexed by division, so 1 gives " III" and 3 gives " I"; slot 0 is never used, because
  // division_shown guards the index.
  static constexpr const char* SUFFIX[4] = {"", " III", " II", " I"};
  std::string name = loc(RANK_TIERS[static_cast<size_t>(tier)]);
  if (division_shown(division)) name += SUFFIX[division];
  return name;
}

RankProgress rank_progress(int64_t qrp) {
  if (qrp >= RANK_LEGEND_QRP) return {1.0f, 0};
  const int64_t q = std::max<int64_t>(qrp, 0);
  // Example: 1234 QRP gives 34 into the division, fraction 0.34 and next 1300; -50 counts as 0 and
  // gives fraction 0 with next 100.
  const int64_t into = q % QRP_PER_DIVISION;
  return {static_cast<float>(into) / 100.0f, static_cast<uint32_t>(q - into + QRP_PER_DIVISION)};
}

std::string rank_next_name(int64_t qrp, Localizer loc) {
  if (qrp >= RANK_LEGEND_QRP) return {};
  // Example: 1234 rounds down to 1200, next is 1300, tier 1300 / 300 = 4 and division (1300 % 300)
  // / 100 + 1 = 2, so the text is "Trickster II".
  const int64_t floor = std::max<int64_t>(qrp, 0) / QRP_PER_DIVISION * QRP_PER_DIVISION;
  const int64_t next = floor + QRP_PER_DIVISION;
  // From 2300 on the next step is 2400, which is Legend and carries no division.
  if (next >= RANK_LEGEND_QRP) return loc(RANK_TIERS[RANK_LEGEND]);
  return rank_name(static_cast<int32_t>(next / QRP_PER_TIER),
                   static_cast<int32_t>((next % QRP_PER_TIER) / QRP_PER_DIVISION + 1), loc);
}

std::string qrp_change_text(int64_t change) {
  char text[32];
  // Only a positive change gets a '+'; zero and negative values print as they are.
  std::snprintf(text, sizeof text, change > 0 ? "+%" PRId64 " QRP" : "%" PRId64 " QRP", change);
  return text;
}

std::string qrp_parts_text(int32_t odds, int32_t score, int32_t catch_up, Localizer loc) {
  char text[256];
  // The translated format takes each multiplier split into its whole part and two-digit
  // hundredths, so 125 prints as 1.25.
  std::snprintf(text, sizeof text, loc("odds x%d.%02d, score x%d.%02d, catch-up x%d.%02d"), odds / 100, odds % 100,
                score / 100, score % 100, catch_up / 100, catch_up % 100);
  return text;
}

float qrp_panel_alpha(float t, float duration) {
  // Written as negated comparisons so that a NaN time or duration also gives 0.
  if (!(duration > 0.0f) || !(t >= 0.0f && t < duration)) return 0.0f;
  // Example: duration 3 and t 2.75 give 0.5; any t up to 2.5 gives 1.
  return std::min((duration - t) * 2.0f, 1.0f);
}

uint32_t rank_colour(int32_t tier, float alpha) {
  const std::array<uint32_t, 3>& rgb = tier_rgb(tier);
  return pack_rgba(rgb[0], rgb[1], rgb[2], alpha_byte(alpha));
}

#if __has_include("imgui.h")
void draw_rank_badge(ImDrawList* list, ImVec2 centre, float size, int32_t tier, int32_t division, float alpha) {
  if (list == nullptr) return;
  const float s = size;
  const uint32_t a = alpha_byte(alpha);
  // Only Legend gets a faint circle behind the hexagon, 1.22 times the radius at 22% of the alpha.
  if (tier == RANK_LEGEND) {
    list->AddCircleFilled(centre, 1.22f * s, tier_shade(tier, 1.0f, alpha_byte(0.22f * alpha)), 32);
  }

  const std::array<ImVec2, 6> outer = hexagon(centre, s);
  const std::array<ImVec2, 6> inner = hexagon(centre, 0.84f * s);
  // The outer hexagon is filled at 45% brightness and the inner one at 84% radius in full colour,
  // which leaves a dark rim.
  list->AddConvexPolyFilled(outer.data(), 6, tier_shade(tier, 0.45f, a));
  list->AddConvexPolyFilled(inner.data(), 6, tier_shade(tier, 1.0f, a));

  // The top-left, top and top-right inner vertices with the centre form a light sheen over the
  // upper part, at most alpha 40.
  const ImVec2 sheen[4] = {inner[5], inner[0], inner[1], centre};
  list->AddConvexPolyFilled(sheen, 4, pack_rgba(255, 255, 255, static_cast<uint32_t>(alpha_clamped(alpha) * 40.0f)));

  const uint32_t ink = tier_shade(tier, 0.28f, a);
  // Without a current Dear ImGui context there is no font, so the letter is skipped and the shapes
  // and pips are still drawn.
  ImFont* font = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFont() : nullptr;
  if (font != nullptr) {
    // The letter is the first one of the English name, not of the translated one.
    const char glyph[2] = {tier_known(tier) ? RANK_TIERS[static_cast<size_t>(tier)][0] : '?', '\0'};
    const float font_size = 0.95f * s;
    const ImVec2 extent = font->CalcTextSizeA(font_size, 1e9f, 0.0f, glyph);
    const float raise = division_shown(division) ? 0.22f * s : 0.0f;
    list->AddText(font, font_size, ImVec2(centre.x - 0.5f * extent.x, centre.y - 0.5f * extent.y - raise), ink, glyph);
  }

  if (!division_shown(division)) return;
  // Pips are at least 1.5 pixels in radius. Offsets centre them: division 3 gives -1, 0 and 1
  // times 2.8 radii, placed below the letter.
  const float r = std::max(0.1f * s, 1.5f);
  for (int32_t i = 0; i < division; ++i) {
    const float offset = static_cast<float>(i) - static_cast<float>(division - 1) / 2.0f;
    list->AddCircleFilled(ImVec2(centre.x + 2.8f * r * offset, centre.y + 0.48f * s), r, ink, 12);
  }
}
#endif

}  // namespace qm
