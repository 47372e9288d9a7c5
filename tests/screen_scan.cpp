// The readers of a frame's draw lists and log that the layout walks call on
// every window of thousands of frames (tests/screen_box.h and
// tests/settings_frames.h say what each finds). They are compiled optimised
// in every build (tests/CMakeLists.txt), with the build's sanitizers still
// checking them: unoptimised, as the test files are in the sanitized builds,
// each vertex's index and bounds went through calls of their own, and these
// readers made most of the settings screen's walk over every page and
// language.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/screen_box.h"
#include "tests/settings_frames.h"

namespace qm::test {
namespace {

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

bool glyph_corner_before(const GlyphCorner& a, const GlyphCorner& b) {
  return a.u < b.u || (a.u == b.u && a.v < b.v);
}

// The index of the current atlas. The layout walks look at every window of
// thousands of frames with several languages' glyphs in the atlas, which
// seldom changes between them: sorting it again for each made most of their
// time in the sanitized builds. A glyph's place and corners are compared,
// not a count, so that a bake destroyed, a glyph moved by the atlas growing
// or a place reused sorts anew.
const GlyphIndex& glyph_index(const ImFontAtlas& atlas) {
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

std::u32string drawn_form_of(std::string_view text) {
  ImFontBaked* baked = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(20.0f);
  std::u32string out;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, end);
    const ImFontGlyph* g = baked->FindGlyph(static_cast<ImWchar>(c));
    if (g && g->Visible) out += static_cast<char32_t>(g->Codepoint);
  }
  return out;
}

// Calls item(text) for each item of a frame's log, as logged_items lists
// them.
template <typename Item>
void each_logged_item(std::string_view log, Item item) {
  size_t start = 0;
  const auto take = [&](size_t end) {
    size_t from = start, to = end;
    while (from < to && log[from] == ' ') ++from;
    while (to > from && log[to - 1] == ' ') --to;
    if (to > from) item(log.substr(from, to - from));
  };
  for (size_t i = 0; i < log.size();) {
    size_t mark = 0;
    // Most letters begin no mark: the page walks read the log of thousands
    // of frames.
    const char c = log[i];
    if (c != '\n' && c != '[' && c != ' ' && c != '{' && c != '|') {
      ++i;
      continue;
    }
    for (std::string_view m : {"\n", "[x] ", "[ ] ", "[ ", " ]", "{ ", " }", "| ", " |"}) {
      if (log.substr(i, m.size()) == m) {
        mark = m.size();
        break;
      }
    }
    if (mark == 0) {
      ++i;
      continue;
    }
    take(i);
    i += mark;
    start = i;
  }
  take(log.size());
}

}  // namespace

std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list, int* unknown) {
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

std::vector<std::string> texts_meeting(const ImGuiWindow* root) {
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

namespace {

// The heights a window's content can be seen between, scrolled as far as it
// and the windows around it scroll: its own view (less its border, as Dear
// ImGui clips it) within what its parent shows, and past that as far as its
// scroll bar reaches.
std::pair<float, float> reach_of(const ImGuiWindow* w) {
  float top = std::floor(0.5f + w->InnerRect.Min.y + w->WindowBorderSize * 0.5f);
  float bottom = std::floor(w->InnerRect.Max.y - w->WindowBorderSize * 0.5f);
  if (w->ParentWindow != nullptr && (w->Flags & ImGuiWindowFlags_ChildWindow) != 0) {
    const auto [parent_top, parent_bottom] = reach_of(w->ParentWindow);
    top = std::max(top, parent_top);
    bottom = std::min(bottom, parent_bottom);
  }
  if ((w->Flags & ImGuiWindowFlags_NoScrollbar) == 0) {
    top -= w->Scroll.y;
    bottom += w->ScrollMax.y - w->Scroll.y;
  }
  return {top, bottom};
}

}  // namespace

std::vector<std::string> cut_off(const char* prefix) {
  std::vector<std::string> found;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const float slack = 1.0f;
  const auto say = [&found](const ImGuiWindow* w, const char* what, const ImRect& r) {
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s at (%.0f, %.0f)-(%.0f, %.0f)", w->Name, what, r.Min.x, r.Min.y, r.Max.x,
                  r.Max.y);
    found.emplace_back(line);
  };
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || std::strncmp(w->Name, prefix, std::strlen(prefix)) != 0) continue;
    // The rows one can scroll to: the view plus what a scroll bar reaches,
    // where the view is as much of the window as the windows around it
    // scroll to (a panel that runs past the bottom of a page that scrolls).
    const bool scrolls = (w->Flags & ImGuiWindowFlags_NoScrollbar) == 0;
    const auto [top, bottom] = reach_of(w);
    // Dear ImGui draws nothing of an item wholly outside the view, but the
    // room it took still moves the window's cursor.
    if (!scrolls && w->DC.CursorMaxPos.y > bottom + slack) {
      say(w, "content below the window's edge",
          ImRect(w->InnerClipRect.Min.x, bottom, w->InnerClipRect.Max.x, w->DC.CursorMaxPos.y));
    }
    const ImDrawList* list = w->DrawList;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
      const ImVec4& clip = cmd.ClipRect;
      bool in_run = false;
      ImRect run;
      for (unsigned int i = cmd.IdxOffset; i + 2 < cmd.IdxOffset + cmd.ElemCount; i += 3) {
        ImRect tri(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        bool glyph = false;
        for (unsigned int k = 0; k < 3; ++k) {
          const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + k]];
          tri.Add(v.pos);
          glyph = glyph || v.uv.x != white.x || v.uv.y != white.y;
        }
        // Invisible or degenerate shapes take no room.
        if (tri.GetWidth() <= 0.0f || tri.GetHeight() <= 0.0f) continue;
        if (tri.Min.x < clip.x - slack || tri.Max.x > clip.z + slack) {
          say(w, glyph ? "text cut at the side" : "shape cut at the side", tri);
          in_run = false;
          continue;
        }
        if (tri.Min.y < top - slack || tri.Max.y > bottom + slack) {
          say(w, glyph ? "text out of reach" : "shape out of reach", tri);
          in_run = false;
          continue;
        }
        if (glyph) {
          // A run is one line of text: a glyph below it starts the next.
          const bool next_line = in_run && (tri.Min.y >= run.Max.y - slack || tri.Max.y <= run.Min.y + slack);
          if (!in_run || next_line) run = tri;
          run.Add(tri);
          in_run = true;
          continue;
        }
        const bool same_line = tri.Min.y < run.Max.y - slack && tri.Max.y > run.Min.y + slack;
        if (in_run && same_line && tri.Min.x > run.Min.x + slack && run.Max.x > tri.Min.x + slack) {
          say(w, "text runs into the next widget", run);
        }
        in_run = false;
      }
    }
  }
  return found;
}

std::u32string drawn_text(const char* prefix, int* unknown, const ImU32* colour) {
  std::u32string text;
  *unknown = 0;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || std::strncmp(w->Name, prefix, std::strlen(prefix)) != 0) continue;
    int missing = 0;
    for (const DrawnGlyph& g : drawn_glyphs(*w->DrawList, &missing)) {
      if (colour == nullptr || g.colour == *colour) text += g.code;
    }
    *unknown += missing;
    text += U'\0';
  }
  return text;
}

bool scroll_read(const char* prefix, const std::function<void()>& frame,
                 const std::function<bool(const std::u32string& drawn)>& read, const ImU32* colour) {
  ImGuiWindow* window = window_named(prefix);
  if (window == nullptr) return false;
  bool found = false;
  for (float y = 0.0f; !found; y += window->InnerClipRect.GetHeight() * 0.5f) {
    ImGui::SetScrollY(window, y);
    frame();
    int unknown = 0;
    std::u32string drawn = drawn_text(prefix, &unknown, colour);
    if (unknown != 0) {
      frame();
      drawn = drawn_text(prefix, &unknown, colour);
    }
    found = read(drawn);
    if (y >= window->ScrollMax.y) break;
  }
  ImGui::SetScrollY(window, 0.0f);
  return found;
}

std::u32string drawn_form(const char* text) { return drawn_form_of(text); }

std::vector<std::string> logged_items(const std::string& log) {
  std::vector<std::string> items;
  each_logged_item(log, [&items](std::string_view item) { items.emplace_back(item); });
  return items;
}

void note_items_drawn(const std::string& log, const std::u32string& drawn, std::string_view title, ItemsSeen* items) {
  each_logged_item(log, [&](std::string_view item) {
    // Dear ImGui logs a separator as a row of dashes and draws a line.
    if (item.size() > 1 && item.find_first_not_of('-') == std::string_view::npos) return;
    if (item.substr(0, title.size()) == title) item.remove_prefix(title.size());
    // Most items are logged in many frames of a walk (a window's list of
    // pages in each): once one showed whole, its letters aren't looked for
    // again.
    auto found = items->find(item);
    if (found == items->end()) found = items->emplace(std::string(item), false).first;
    if (found->second) return;
    const std::u32string letters = drawn_form_of(item);
    found->second = letters.empty() || drawn.find(letters) != std::u32string::npos;
  });
}

}  // namespace qm::test
