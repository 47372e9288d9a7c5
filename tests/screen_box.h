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
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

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

// A glyph a draw list holds, known by the place the font atlas keeps it in:
// `code` is U+0001 for a glyph a clip cut through or that is nowhere in the
// atlas.
struct DrawnGlyph {
  char32_t code = 0;
  ScreenBox box;
  ImU32 colour = 0;
  const ImFontGlyph* glyph = nullptr;  // the atlas's, for a whole glyph found there
  ImVec4 clip;                         // its draw command's clip rectangle
};

// Calls quad(cmd, top-left vertex, bottom-right vertex) for every textured
// quad a draw list holds, in drawing order: the glyphs, and the pictures of
// another texture than the font atlas. Told from the plain shapes by the
// atlas's white pixel, and from a fan's triangles by its first triangle,
// which runs from the top-left corner through the top-right to the
// bottom-right one.
template <typename Quad>
void for_each_textured_quad(const ImDrawList& list, Quad quad) {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback != nullptr) continue;
    for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
      const ImDrawIdx* idx = &list.IdxBuffer[static_cast<int>(i)];
      if (idx[1] != idx[0] + 1 || idx[2] != idx[0] + 2) continue;
      const ImDrawVert& top_left = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[0])];
      if (top_left.uv.x == white.x && top_left.uv.y == white.y) continue;
      quad(cmd, top_left, list.VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[2])]);
    }
  }
}

// The list's glyphs in drawing order; blanks draw nothing and are not here.
// *unknown counts glyphs found nowhere in the atlas: it changed since the
// frame was drawn, which another frame puts right.
std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list, int* unknown);

// Whether `next`, a glyph drawn after `last` in a text, stands on its row:
// further right and not wholly below it (a wrapped row starts left of where
// the row above ended).
inline bool on_row_of(const ScreenBox& last, const ScreenBox& next) { return next.x0 > last.x0 && next.y0 < last.y1; }

inline std::string show(const ScreenBox& e) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.0f, %.0f)-(%.0f, %.0f)", e.x0, e.y0, e.x1, e.y1);
  return text;
}

// The part of a drawn box a reader sees where nothing neighbours it: less a
// pixel on each side for the edges neighbours share, cut to its clip
// rectangle; none (any() false) where nothing is left.
inline ScreenBox box_seen(ScreenBox b, const ImVec4& clip) {
  b.x0 = std::max(b.x0 + 1.0f, clip.x);
  b.y0 = std::max(b.y0 + 1.0f, clip.y);
  b.x1 = std::min(b.x1 - 1.0f, clip.z);
  b.y1 = std::min(b.y1 - 1.0f, clip.w);
  if (b.x1 <= b.x0 || b.y1 <= b.y0) return ScreenBox{};
  return b;
}

// Where texts of a screen's windows lie over each other, as seen: each glyph
// less a pixel on each side for the edges neighbours share, and cut to the
// rectangle its draw command clips to. Two texts meet where a glyph of one
// lies over a glyph of another, or a wrapped row over the row above; each
// meeting is told by the runs of glyphs it falls in.
std::vector<std::string> texts_meeting(const ImGuiWindow* root);

}  // namespace qm::test
