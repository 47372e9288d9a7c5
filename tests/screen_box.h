// The rectangle of the screen that drawn shapes cover, gathered from their
// vertices, for the tests that read a layout back from a frame's draw lists.
//
//   test::ScreenBox text;
//   for (const ImDrawVert& v : list.VtxBuffer) if (v.col == colour) text.add(v.pos);
//   EXPECT_FALSE(text.meets(panel)) << test::show(text) << " " << test::show(panel);
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "imgui.h"

namespace qm::test {

struct ScreenBox {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  int count = 0;  // the vertices added
  void add(ImVec2 p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
    ++count;
  }
  bool any() const { return x1 >= x0; }
  float w() const { return x1 - x0; }
  float h() const { return y1 - y0; }
  ImVec2 centre() const { return ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f); }
  bool inside(const ScreenBox& e) const { return x0 >= e.x0 && x1 <= e.x1 && y0 >= e.y0 && y1 <= e.y1; }
  // Overlapping with some area: boxes that only touch along an edge don't meet.
  bool meets(const ScreenBox& e) const { return x0 < e.x1 && e.x0 < x1 && y0 < e.y1 && e.y0 < y1; }
};

// Calls glyph(cmd, first vertex, box) for every quad a draw list took from
// the font texture (its white pixel marks the plain shapes), with the quad's
// draw command for its clip rectangle.
template <typename Glyph>
void for_each_glyph(const ImDrawList& list, Glyph glyph) {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    for (unsigned int i = cmd.IdxOffset; i + 5 < cmd.IdxOffset + cmd.ElemCount; i += 6) {
      const ImDrawVert& first = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[i]];
      if (first.uv.x == white.x && first.uv.y == white.y) continue;
      ScreenBox box;
      for (unsigned int k = 0; k < 6; ++k) box.add(list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[i + k]].pos);
      glyph(cmd, first, box);
    }
  }
}

inline std::string show(const ScreenBox& e) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.0f, %.0f)-(%.0f, %.0f)", e.x0, e.y0, e.x1, e.y1);
  return text;
}

}  // namespace qm::test
