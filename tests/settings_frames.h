// Finding and using the settings screen's widgets in real Dear ImGui frames.
// A widget is named by its Dear ImGui id, built from the page's id stack the
// way the screen pushes it; its rectangle comes from Dear ImGui's navigation,
// which records the rectangle of the item it rests on in every frame. Clicks
// and drags then go through Dear ImGui's own mouse input.
//
//   const ImGuiID id = test::widget_id(test::settings_page_window(), {"fps_max", EN.label("144")});
//   test::Pointer mouse{[&] { frame(); }};
//   mouse.click(test::settings_page_window(), id);
#pragma once

#include <gtest/gtest.h>


#include <cfloat>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/screen_box.h"

namespace qm::test {

// One frame around `draw`; the text the frame wrote goes to *text when given.
inline void settings_frame(const std::function<void()>& draw, std::string* text,
                           ImVec2 display = ImVec2(1280.0f, 720.0f)) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::LogToBuffer();
  draw();
  if (text) *text = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  ImGui::Render();
}

// The window whose name starts with `prefix` (child windows carry their
// parent's name and a hash); null when there is none.
inline ImGuiWindow* window_named(const char* prefix) {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (std::strncmp(w->Name, prefix, std::strlen(prefix)) == 0 && w->Active) return w;
  }
  return nullptr;
}

inline ImGuiWindow* settings_page_window() { return window_named("##settings/##settings_page"); }

// One step of an id path: a text pushed (a label as passed, "###" included)
// or an integer.
struct IdPart {
  IdPart(const char* t) : text(t) {}  // NOLINT: paths read as plain lists
  IdPart(int n) : number(n), is_number(true) {}  // NOLINT
  const char* text = nullptr;
  int number = 0;
  bool is_number = false;
};

// The id of the widget at the end of `path` in the window, as Dear ImGui
// hashes each pushed id onto the one before.
inline ImGuiID widget_id(const ImGuiWindow* window, std::initializer_list<IdPart> path) {
  ImGuiID id = window->ID;
  for (const IdPart& part : path) {
    id = part.is_number ? ImHashData(&part.number, sizeof part.number, id) : ImHashStr(part.text, 0, id);
  }
  return id;
}

// Drives the mouse over frames drawn by `frame`.
struct Pointer {
  std::function<void()> frame;

  // The item's rectangle on screen after one frame, scrolled into the
  // window's view first; an empty rectangle when no item has that id.
  ImRect rect(ImGuiWindow* window, ImGuiID id) {
    ImGuiContext& g = *GImGui;
    for (int attempt = 0; attempt < 3; ++attempt) {
      g.NavWindow = window;
      g.NavId = id;
      g.NavLayer = ImGuiNavLayer_Main;
      window->NavRectRel[0] = ImRect(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
      frame();
      if (window->NavRectRel[0].Min.x == FLT_MAX) return ImRect();
      // A window that appears puts the navigation on its first item itself:
      // ask again.
      if (g.NavId != id) continue;
      const ImRect r = ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
      const ImRect& view = window->InnerClipRect;
      if (r.Min.y >= view.Min.y && r.Max.y <= view.Max.y) return r;
      ImGui::SetScrollY(window, window->Scroll.y + r.GetCenter().y - view.GetCenter().y);
      frame();
    }
    return ImRect();
  }
  // The same for items navigation skips (a colour picker's square): the box
  // of the points of a grid over the window where the item is hovered.
  ImRect rect_by_hover(ImGuiWindow* window, ImGuiID id, float step) {
    ImRect found(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImVec2 from = window->Pos;
    const ImVec2 to(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    for (float y = from.y + step * 0.5f; y < to.y; y += step) {
      for (float x = from.x + step * 0.5f; x < to.x; x += step) {
        move(ImVec2(x, y));
        if (GImGui->HoveredId == id) found.Add(ImVec2(x, y));
      }
    }
    return found.Min.x <= found.Max.x ? found : ImRect();
  }
  void move(ImVec2 at) {
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    frame();
  }
  void away() { move(ImVec2(-FLT_MAX, -FLT_MAX)); }
  void press(int button = 0) {
    ImGui::GetIO().AddMouseButtonEvent(button, true);
    frame();
  }
  void release(int button = 0) {
    ImGui::GetIO().AddMouseButtonEvent(button, false);
    frame();
  }
  // Move, press, release; false when the item isn't there.
  bool click(ImGuiWindow* window, ImGuiID id, int button = 0) {
    const ImRect r = rect(window, id);
    if (r.GetWidth() <= 0.0f) return false;
    move(r.GetCenter());
    press(button);
    release(button);
    return true;
  }
  void key(ImGuiKey key) {
    ImGui::GetIO().AddKeyEvent(key, true);
    frame();
    ImGui::GetIO().AddKeyEvent(key, false);
    frame();
  }
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
};

// Whether any vertex of the window's draw list in exactly `colour` lies in
// the rectangle: how a fill is told apart from its neighbours'.
inline bool filled(const ImGuiWindow* window, const ImRect& r, ImU32 colour) {
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    if (v.col == colour && v.pos.x >= r.Min.x - 0.5f && v.pos.x <= r.Max.x + 0.5f && v.pos.y >= r.Min.y - 0.5f &&
        v.pos.y <= r.Max.y + 0.5f) {
      return true;
    }
  }
  return false;
}

// What a player could not see whole in the last frame of the windows whose
// names start with `prefix`, one line each; empty when everything shows.
// Found from what the windows drew: a triangle outside its clip rectangle
// across, or outside the part of the window one can scroll to, was cut off,
// and so was what a window without a scroll bar placed below its edge;
// and a run of glyphs that starts left of the shape drawn right after it on
// the same line but reaches into it ran into the next widget (a label into
// its slider). Needs the style's AntiAliasedLinesUseTex off, so that only
// glyphs are drawn from the font texture.
std::vector<std::string> cut_off(const char* prefix);

// What the windows whose names start with `prefix` drew in the last frame as
// text, read back from the glyphs themselves: a glyph is known by the place
// the font atlas keeps it in, so a letter that a clip left out is missing
// here and one it cut through reads as U+0001. Blanks draw nothing and are
// not here either. Each window's glyphs follow in drawing order, U+0000
// between windows. *unknown counts glyphs found nowhere in the atlas: it
// changed since the frame was drawn, which another frame puts right. Given a
// colour, only the glyphs drawn in it.
std::u32string drawn_text(const char* prefix, int* unknown, const ImU32* colour = nullptr);

// Reads the window whose name starts with `prefix` all the way down: from
// its top, half its view at a time, one `frame` drawn at each scroll and
// what the windows drew there handed to `read` (as drawn_text reads it,
// drawn once more where the atlas changed meanwhile), until `read` says it
// found what it looked for or the bottom is reached; then back at the top.
// Whether `read` found it; false too where there is no such window.
bool scroll_read(const char* prefix, const std::function<void()>& frame,
                 const std::function<bool(const std::u32string& drawn)>& read, const ImU32* colour = nullptr);

// The letters of `text` as drawn_text reads them back: blanks and whatever
// else draws nothing left out, a letter the font lacks as the glyph drawn in
// its place.
std::u32string drawn_form(const char* text);

// The texts of the items Dear ImGui logged, one each: a log line holds a
// line's items, a button's between "[ " and " ]", a field's between "{ " and
// " }", a table's cells between bars, a check box's after its box.
std::vector<std::string> logged_items(const std::string& log);

// Items by their text, each with whether a frame showed it whole.
using ItemsSeen = std::map<std::string, bool, std::less<>>;

// Notes in *items each item of a frame's log (as logged_items lists them),
// less a leading `title`, with whether this frame, whose windows drew
// `drawn` (drawn_text), or one noted before drew its letters whole. Dear
// ImGui logs a separator as a row of dashes: no item.
void note_items_drawn(const std::string& log, const std::u32string& drawn, std::string_view title, ItemsSeen* items);

}  // namespace qm::test
