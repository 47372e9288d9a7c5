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

// The atlas's visible glyphs sorted by the texture point of their top-left
// corner (`at`) and of their bottom-right one (`ending_at`); of the glyphs at
// one point, the atlas's last (the later bake of a place reused) comes last.
struct GlyphCorner {
  float u, v;
  const ImFontGlyph* glyph;
};
struct GlyphIndex {
  // Every visible glyph's place and corners in the atlas's order: the sorted
  // arrays are made again only when these changed.
  std::vector<ImVec4> corners;
  std::vector<const ImFontGlyph*> glyphs;
  std::vector<GlyphCorner> at;
  std::vector<GlyphCorner> ending_at;
};

inline bool glyph_corner_before(const GlyphCorner& a, const GlyphCorner& b) {
  return a.u < b.u || (a.u == b.u && a.v < b.v);
}

// The index of the current atlas. The layout walks look at every window of
// thousands of frames with several languages' glyphs in the atlas, which
// seldom changes between them: sorting it again for each made most of their
// time in the sanitized builds, whose tests are unoptimised. A glyph's place
// and corners are compared, not a count, so that a bake destroyed, a glyph
// moved by the atlas growing or a place reused sorts anew.
inline const GlyphIndex& glyph_index(const ImFontAtlas& atlas) {
  static GlyphIndex index;
  // Compared in place, as most calls find the atlas as it was: gathering
  // its glyphs into new arrays at every read stood high in the settings
  // walk's profile.
  const auto visible = [&atlas](auto each) {
    for (int b = 0; b < atlas.Builder->BakedPool.Size; ++b) {
      const ImFontBaked& baked = atlas.Builder->BakedPool[b];
      if (baked.WantDestroy) continue;
      for (const ImFontGlyph& g : baked.Glyphs) {
        if (g.Visible) each(g);
      }
    }
  };
  size_t count = 0;
  bool same = true;
  visible([&](const ImFontGlyph& g) {
    if (same) {
      const ImVec4* c = count < index.glyphs.size() ? &index.corners[count] : nullptr;
      same = c != nullptr && index.glyphs[count] == &g && c->x == g.U0 && c->y == g.V0 && c->z == g.U1 &&
             c->w == g.V1;
    }
    ++count;
  });
  if (same && count == index.glyphs.size()) return index;
  std::vector<ImVec4> corners;
  std::vector<const ImFontGlyph*> glyphs;
  corners.reserve(count);
  glyphs.reserve(count);
  visible([&](const ImFontGlyph& g) {
    corners.push_back(ImVec4(g.U0, g.V0, g.U1, g.V1));
    glyphs.push_back(&g);
  });
  index.at.clear();
  index.ending_at.clear();
  for (size_t i = 0; i < glyphs.size(); ++i) {
    index.at.push_back({corners[i].x, corners[i].y, glyphs[i]});
    index.ending_at.push_back({corners[i].z, corners[i].w, glyphs[i]});
  }
  std::stable_sort(index.at.begin(), index.at.end(), glyph_corner_before);
  std::stable_sort(index.ending_at.begin(), index.ending_at.end(), glyph_corner_before);
  index.corners = std::move(corners);
  index.glyphs = std::move(glyphs);
  return index;
}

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
inline std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list, int* unknown) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // Each glyph by the texture point of its top-left corner, and of its
  // bottom-right one for a glyph cut at its left or top: sorted arrays, as a
  // map's node per glyph made most of the layout walks' time in the
  // sanitized builds.
  const GlyphIndex& index = glyph_index(*atlas);
  // Of the glyphs at one point, the atlas's last, or null.
  const auto glyph_at = [](const std::vector<GlyphCorner>& corners, float u, float v) -> const ImFontGlyph* {
    const auto after =
        std::upper_bound(corners.begin(), corners.end(), GlyphCorner{u, v, nullptr}, glyph_corner_before);
    if (after == corners.begin()) return nullptr;
    const GlyphCorner& c = after[-1];
    return c.u == u && c.v == v ? c.glyph : nullptr;
  };
  // Room for every quad at once: growing a glyph at a time copied the list
  // over and over, into fresh pages under the sanitizers.
  std::vector<DrawnGlyph> out;
  out.reserve(static_cast<size_t>(list.VtxBuffer.Size / 4));
  *unknown = 0;
  for_each_textured_quad(list, [&](const ImDrawCmd& cmd, const ImDrawVert& top_left, const ImDrawVert& bottom_right) {
    if (cmd.TexRef._TexData != atlas->TexData) {
      ++*unknown;
      return;
    }
    DrawnGlyph g;
    g.clip = cmd.ClipRect;
    g.box.add(top_left.pos);
    g.box.add(bottom_right.pos);
    g.colour = top_left.col;
    const ImFontGlyph* found = glyph_at(index.at, top_left.uv.x, top_left.uv.y);
    if (found == nullptr) {
      if (glyph_at(index.ending_at, bottom_right.uv.x, bottom_right.uv.y) == nullptr) ++*unknown;
      g.code = U'\x01';
    } else {
      const ImFontGlyph& f = *found;
      const bool whole = bottom_right.uv.x == f.U1 && bottom_right.uv.y == f.V1;
      g.code = whole ? static_cast<char32_t>(f.Codepoint) : U'\x01';
      if (whole) g.glyph = found;
    }
    out.push_back(g);
  });
  return out;
}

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
inline std::vector<std::string> texts_meeting(const ImGuiWindow* root) {
  struct Seen {
    ScreenBox box;
    std::string run;  // the glyphs drawn with it on its row
  };
  std::vector<Seen> seen;
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || w->RootWindow != root) continue;
    const ImDrawList& list = *w->DrawList;
    int unknown = 0;
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs(list, &unknown);
    std::vector<std::string> runs(glyphs.size());
    for (size_t first = 0; first < glyphs.size();) {
      size_t end = first + 1;
      while (end < glyphs.size() && on_row_of(glyphs[end - 1].box, glyphs[end].box) &&
             glyphs[end].box.x0 - glyphs[end - 1].box.x1 < 2.0f * glyphs[end - 1].box.w() + 4.0f) {
        ++end;
      }
      std::string run;
      for (size_t k = first; k < end; ++k) {
        // A blank draws nothing: a gap wider than a third of a glyph is one.
        if (k > first && glyphs[k].box.x0 - glyphs[k - 1].box.x1 > glyphs[k - 1].box.w() / 3.0f) run += ' ';
        char utf8[8];
        run.append(utf8, static_cast<size_t>(ImTextCharToUtf8(utf8, static_cast<unsigned int>(glyphs[k].code))));
      }
      for (size_t k = first; k < end; ++k) runs[k] = run;
      first = end;
    }
    for (size_t k = 0; k < glyphs.size(); ++k) {
      const ScreenBox b = box_seen(glyphs[k].box, glyphs[k].clip);
      if (b.any()) seen.push_back({b, runs[k]});
    }
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.box.x0 < b.box.x0; });
  std::vector<std::string> out;
  for (size_t i = 0; i < seen.size(); ++i) {
    for (size_t j = i + 1; j < seen.size() && seen[j].box.x0 < seen[i].box.x1; ++j) {
      if (seen[i].box.meets(seen[j].box)) {
        out.push_back("\"" + seen[i].run + "\" " + show(seen[i].box) + " meets \"" + seen[j].run + "\" " +
                      show(seen[j].box));
      }
    }
  }
  return out;
}

}  // namespace qm::test
