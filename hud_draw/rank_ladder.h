// The ranked ladder as the player sees it: tier and division names, progress
// towards the next division, tier colours, the hexagonal badge and the short
// QRP texts. The lobby, the HUD's QRP panel and the scoreboard all draw
// standings through these, so they live below the session.
//
//   rank_name(tier, division, loc);               // "Ninja II", translated
//   const RankProgress p = rank_progress(qrp);     // bar fill and the next threshold
//   draw_rank_badge(ImGui::GetWindowDrawList(), centre, 17.0f, tier, division, 1.0f);
//
// Tiers run 0 (Newbie) to 8 (Legend); divisions 1 (III, the lowest) to 3 (I).
// Below 2400 QRP every 100 QRP is a division and every 300 a tier.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/localizer.h"

struct ImDrawList;
struct ImVec2;

namespace qm {

constexpr int32_t RANK_TIER_COUNT = 9;
constexpr int32_t RANK_LEGEND = 8;
constexpr int64_t RANK_LEGEND_QRP = 2400;

// English names; also the catalogue keys.
extern const std::array<const char*, RANK_TIER_COUNT> RANK_TIERS;
// Red, green, blue of each tier.
extern const std::array<std::array<uint32_t, 3>, RANK_TIER_COUNT> TIER_RGB;

struct RankProgress {
  float fraction = 0.0f;  // of the way through the current division, 0..1
  uint32_t next = 0;      // QRP of the next division; 0 at Legend
};

// "?" for a tier outside 0..8; else the translated tier name and, for
// divisions 1 to 3, " III", " II" or " I" (never translated).
std::string rank_name(int32_t tier, int32_t division, Localizer loc);

// A negative total counts as 0; from 2400 on the bar is full with no next.
RankProgress rank_progress(int64_t qrp);

// The division the next 100 QRP reach: "Legend" (translated) from 2300,
// empty from 2400.
std::string rank_next_name(int64_t qrp, Localizer loc);

// "+12 QRP", "0 QRP", "-7 QRP".
std::string qrp_change_text(int64_t change);

// The three multipliers, each in hundredths (125 shows as 1.25).
std::string qrp_parts_text(int32_t odds, int32_t score, int32_t catch_up, Localizer loc);

// 1 while shown, fading to 0 over the last half second of `duration`;
// 0 before 0, from `duration` on, and for a duration of 0 or less.
float qrp_panel_alpha(float t, float duration);

// Packed for Dear ImGui draw lists (red in the low byte); grey 120 for a tier
// outside 0..8; alpha clamped to 0..1.
uint32_t rank_colour(int32_t tier, float alpha);

// The badge of a tier and division centred on `centre` with radius `size`;
// only adds shapes to `list`. Needs a current font for the tier's letter.
void draw_rank_badge(ImDrawList* list, ImVec2 centre, float size, int32_t tier, int32_t division, float alpha);

}  // namespace qm
