#include "hud_draw/crosshair.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if __has_include("imgui.h")
#include "imgui.h"
#endif

namespace qm {

bool crosshair_parse_color(const char* text, unsigned char rgb[3]) {
  if (text == nullptr || rgb == nullptr) return false;
  int r = 0;
  int g = 0;
  int b = 0;
  char after = 0;
  if (std::sscanf(text, "%d %d %d %c", &r, &g, &b, &after) != 3) return false;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
  rgb[0] = static_cast<unsigned char>(r);
  rgb[1] = static_cast<unsigned char>(g);
  rgb[2] = static_cast<unsigned char>(b);
  return true;
}

#if __has_include("imgui.h")
void crosshair_draw(ImDrawList* list, ImVec2 centre, const CrosshairStyle& style) {
  if (list == nullptr) return;
  // std::round keeps halves away from zero; a NaN setting falls to the floor
  // values through std::max's comparisons.
  const float t = std::max(std::round(style.thickness), 1.0f);
  const float length = std::max(std::round(style.size), 1.0f);
  const float g = std::max(std::round(style.gap), 0.0f);
  const float h = t * 0.5f;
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
