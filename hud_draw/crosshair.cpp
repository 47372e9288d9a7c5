/*
 * Parses the crosshair colour through the shared rgb text reader and draws the crosshair as four
 * filled rectangles around a rounded centre. Size, gap and thickness are first rounded to whole
 * pixels with a floor (1 for size and thickness, 0 for the gap), so a NaN or tiny style still
 * draws arms at least one pixel long and wide.
 */
#include "hud_draw/crosshair.h"

#include <cmath>

#if __has_include("imgui.h")
#include "imgui.h"
#endif

#include "core/text.h"

namespace qm {

namespace {

// Rounded with halves away from zero, and at least `least`; a NaN, which
// fails every comparison, is the least too.
float whole_at_least(float value, float least) {
  const float whole = std::round(value);
  return whole >= least ? whole : least;
}

}  // namespace

bool crosshair_parse_color(const char* text, unsigned char rgb[3]) {
  if (text == nullptr || rgb == nullptr) return false;
  return rgb_text_parse(text, rgb);
}

#if __has_include("imgui.h")
void crosshair_draw(ImDrawList* list, ImVec2 centre, const CrosshairStyle& style) {
  if (list == nullptr) return;
  const float t = whole_at_least(style.thickness, 1.0f);
  const float length = whole_at_least(style.size, 1.0f);
  const float g = whole_at_least(style.gap, 0.0f);
  const float h = t * 0.5f;
  // Example: thickness 3 gives h 1.5 and offset 0.5, so a centre of 100 becomes 100.5 and the
  // horizontal arms span rows 99 to 102; thickness 2 keeps offset 0 and spans rows 99 to 101.
  const float offset = std::fmod(t, 2.0f) == 1.0f ? 0.5f : 0.0f;
  const float cx = std::round(centre.x) + offset;
  const float cy = std::round(centre.y) + offset;
  const ImU32 colour = IM_COL32(style.r, style.g, style.b, 235);
  list->AddRectFilled(ImVec2(cx + g, cy - h), ImVec2(cx + g + length, cy + h), colour, 0.0f);
  list->AddRectFilled(ImVec2(cx - g - length, cy - h), ImVec2(cx - g, cy + h), colour, 0.0f);
  list->AddRectFilled(ImVec2(cx - h, cy + g), ImVec2(cx + h, cy + g + length), colour, 0.0f);
  list->AddRectFilled(ImVec2(cx - h, cy - g - length), ImVec2(cx + h, cy - g), colour, 0.0f);
}
#endif

}  // namespace qm
