// The crosshair's colour text and its four arms, shared by the HUD (the
// middle of the view) and the settings page's preview.
//
//   unsigned char rgb[3] = {60, 250, 60};
//   crosshair_parse_color(cvar->text.c_str(), rgb);  // keeps rgb on a bad text
//   crosshair_draw(ImGui::GetBackgroundDrawList(), centre, style);
#pragma once

#include <cstdint>

struct ImDrawList;
struct ImVec2;

namespace qm {

struct CrosshairStyle {
  float size = 5.0f;  // arm length
  float gap = 2.0f;   // from the centre to each arm
  float thickness = 2.0f;
  uint8_t r = 60;
  uint8_t g = 250;
  uint8_t b = 60;
};

// "r g b" as rgb_text_parse (core/text.h) reads it, the same reader that
// decides what the console keeps in crosshair_color. Writes rgb and gives
// true; otherwise (also for null) leaves rgb as it was and gives false.
bool crosshair_parse_color(const char* text, unsigned char rgb[3]);

// Four filled arms on whole pixels (an odd thickness sits on half pixels so it
// covers whole ones); gap 0 gives a plus. Alpha 235.
void crosshair_draw(ImDrawList* list, ImVec2 centre, const CrosshairStyle& style);

}  // namespace qm
