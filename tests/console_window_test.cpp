#include "ui/console_window.h"

#include <gtest/gtest.h>

// The window is only built where Dear ImGui is.
#if __has_include("imgui.h")

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/ui_style.h"
#include "tests/screen_box.h"
#include "tests/ui_context.h"

namespace qm::console_window_test {
namespace {

using Lines = std::vector<std::string>;

constexpr float CONSOLE_TEXT = 16.0f;  // the log's font size
// A row's glyphs may reach this far below the row itself (a "p" or "g" at
// the view's bottom edge), which a reader still reads whole.
constexpr float DESCENT = 0.25f * CONSOLE_TEXT;

// A Dear ImGui context with the game's font and style but no window and no
// renderer: input goes in through the IO queue, whatever the console did is
// read back from the log, and what it showed from its draw lists.
class ConsoleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = test::ui_context_create();
    // Only glyphs are drawn from the font texture then.
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    command_system_init(cs_);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // One frame; returns draw_console's answer.
  bool frame() {
    ImGui::NewFrame();
    const bool entered = draw_console(ui_, cs_);
    ImGui::Render();
    return entered;
  }
  void open() {
    ui_.open = true;
    ui_.focus_input = true;
    frame();
    frame();
  }
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame();
  }
  // Press and release, then one idle frame, as a player's hands are slower
  // than the frame rate: a focus asked for on one frame is taken on the next.
  // True when a line was entered on any of them.
  bool press(ImGuiKey key) {
    ImGui::GetIO().AddKeyEvent(key, true);
    bool entered = frame();
    ImGui::GetIO().AddKeyEvent(key, false);
    entered = frame() || entered;
    entered = frame() || entered;
    return entered;
  }
  bool enter(const std::string& text) {
    type(text);
    return press(ImGuiKey_Enter);
  }
  Lines log_since(size_t before) const {
    return Lines(cs_.log.begin() + static_cast<std::ptrdiff_t>(before), cs_.log.end());
  }
  ImGuiWindow* log_window() const {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if (std::strstr(window->Name, "##console_log") != nullptr) return window;
    }
    return nullptr;
  }

  // The boxes of the glyphs the log drew in the last frame, in drawing order
  // (a glyph is the four vertices of one textured quad; blanks draw none).
  std::vector<ImRect> log_glyphs() const {
    std::vector<ImRect> glyphs;
    const ImGuiWindow* log = log_window();
    if (log == nullptr) return glyphs;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImVector<ImDrawVert>& verts = log->DrawList->VtxBuffer;
    for (int i = 0; i + 3 < verts.Size;) {
      if (verts[i].uv.x == white.x && verts[i].uv.y == white.y) {
        ++i;
        continue;
      }
      ImRect box(verts[i].pos, verts[i].pos);
      for (int k = 1; k < 4; ++k) box.Add(verts[i + k].pos);
      glyphs.push_back(box);
      i += 4;
    }
    return glyphs;
  }
  static size_t glyph_count(const std::string& text) {
    size_t n = 0;
    for (const char c : text) n += c != ' ' && c != '\n';
    return n;
  }

  ImGuiContext* context_ = nullptr;
  CommandSystem cs_;
  ConsoleUi ui_;
};

TEST_F(ConsoleWindow, RunsATypedLineAndKeepsTheFocusForTheNext) {
  open();
  size_t before = cs_.log.size();
  EXPECT_TRUE(enter("echo hello there"));
  EXPECT_EQ(log_since(before), (Lines{"] echo hello there", "hello there"}));
  EXPECT_EQ(ui_.history, Lines{"echo hello there"});
  EXPECT_STREQ(ui_.input, "");

  // No click needed: the field takes the focus back after Enter.
  before = cs_.log.size();
  EXPECT_TRUE(enter("set_nothing_here; echo \"two words\""));
  EXPECT_EQ(log_since(before), (Lines{"] set_nothing_here; echo \"two words\"", "Unknown command: set_nothing_here",
                                      "two words"}));
}

TEST_F(ConsoleWindow, EnterOnAnEmptyLineDoesNothing) {
  open();
  const size_t before = cs_.log.size();
  EXPECT_FALSE(press(ImGuiKey_Enter));
  EXPECT_EQ(cs_.log.size(), before);
  EXPECT_TRUE(ui_.history.empty());
  // The field still has the focus.
  EXPECT_TRUE(enter("echo still here"));
  EXPECT_EQ(cs_.log, (std::deque<std::string>{"] echo still here", "still here"}));
}

TEST_F(ConsoleWindow, ArrowKeysWalkTheHistory) {
  open();
  press(ImGuiKey_UpArrow);  // nothing to recall yet
  EXPECT_STREQ(ui_.input, "");
  EXPECT_EQ(ui_.history_pos, -1);

  enter("echo one");
  enter("echo two");
  enter("echo two");
  EXPECT_EQ(ui_.history, (Lines{"echo one", "echo two", "echo two"}));

  struct Step {
    ImGuiKey key;
    int32_t pos;
    const char* input;
  };
  const Step steps[] = {
      {ImGuiKey_UpArrow, 2, "echo two"},   {ImGuiKey_UpArrow, 1, "echo two"},
      {ImGuiKey_UpArrow, 0, "echo one"},   {ImGuiKey_UpArrow, 0, "echo one"},  // stops at the oldest
      {ImGuiKey_DownArrow, 1, "echo two"}, {ImGuiKey_DownArrow, 2, "echo two"},
      {ImGuiKey_DownArrow, -1, ""},        {ImGuiKey_DownArrow, -1, ""},  // past the newest: empty
      {ImGuiKey_UpArrow, 2, "echo two"},
  };
  int i = 0;
  for (const Step& s : steps) {
    press(s.key);
    EXPECT_EQ(ui_.history_pos, s.pos) << "step " << i;
    EXPECT_STREQ(ui_.input, s.input) << "step " << i;
    ++i;
  }

  // A recalled line runs like a typed one and goes into the history again.
  press(ImGuiKey_UpArrow);
  press(ImGuiKey_UpArrow);
  press(ImGuiKey_UpArrow);
  ASSERT_STREQ(ui_.input, "echo one");
  const size_t before = cs_.log.size();
  EXPECT_TRUE(press(ImGuiKey_Enter));
  EXPECT_EQ(log_since(before), (Lines{"] echo one", "one"}));
  EXPECT_EQ(ui_.history.back(), "echo one");
  EXPECT_EQ(ui_.history_pos, -1);
}

TEST_F(ConsoleWindow, TheInputHoldsAtMost511Characters) {
  open();
  type("echo " + std::string(600, 'x'));
  EXPECT_EQ(std::strlen(ui_.input), 511u);
  const size_t before = cs_.log.size();
  EXPECT_TRUE(press(ImGuiKey_Enter));
  EXPECT_EQ(log_since(before), (Lines{"] echo " + std::string(506, 'x'), std::string(506, 'x')}));
}

TEST_F(ConsoleWindow, ClosedItDrawsAndRunsNothing) {
  ui_.focus_input = true;
  frame();
  const size_t before = cs_.log.size();
  type("echo hidden");
  EXPECT_FALSE(press(ImGuiKey_Enter));
  EXPECT_EQ(cs_.log.size(), before);
  EXPECT_EQ(ImGui::FindWindowByName("##console"), nullptr);
  EXPECT_STREQ(ui_.input, "");
}

TEST_F(ConsoleWindow, NewLinesScrollTheLogToTheBottom) {
  for (int i = 0; i < 100; ++i) console_print(cs_, "line " + std::to_string(i));
  open();
  frame();
  ImGuiWindow* log = log_window();
  ASSERT_NE(log, nullptr);
  ASSERT_GT(log->ScrollMax.y, 0.0f);
  EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_EQ(ui_.seen_lines, 100u);

  // Scrolled up to read, a new line brings the view back down.
  ImGui::SetScrollY(log, 0.0f);
  frame();
  ASSERT_EQ(log->Scroll.y, 0.0f);
  frame();
  EXPECT_EQ(log->Scroll.y, 0.0f);  // nothing new: the reader's place is kept
  enter("echo new");
  frame();
  EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_EQ(ui_.seen_lines, cs_.log.size());
}

TEST_F(ConsoleWindow, AFullLogAtTheBottomKeepsShowingTheNewest) {
  for (size_t i = 0; i < CONSOLE_LOG_LINES; ++i) console_print(cs_, "old " + std::to_string(i));
  open();
  frame();
  ImGuiWindow* log = log_window();
  ASSERT_NE(log, nullptr);
  const float bottom = log->ScrollMax.y;
  ASSERT_GT(bottom, 0.0f);
  EXPECT_EQ(log->Scroll.y, bottom);

  // The line count stays at 512 while new lines push old ones out.
  for (int i = 0; i < 3; ++i) enter("echo fresh " + std::to_string(i));
  frame();
  EXPECT_EQ(cs_.log.size(), CONSOLE_LOG_LINES);
  EXPECT_EQ(cs_.log.back(), "fresh 2");
  EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_EQ(log->ScrollMax.y, bottom);
}

// Paths, the commands printed after them and help texts run past the width
// of the screen: every character of them is drawn inside the window, on as
// many rows as it takes, and nothing is left to scroll to sideways.
TEST_F(ConsoleWindow, LongLinesWrapInsideTheWindow) {
  register_client_cvars(cs_);
  const std::string folder = "/home/ada.lovelace/.local/share/Morvandel/Quellmar/demos/";
  const std::string stem = "2026-12-14_14-03_jungle_village_newgame_evening_duel";
  struct Case {
    const char* what;
    std::string command;  // run, when not empty
    std::string line;     // printed otherwise
  };
  const Case cases[] = {
      {"record", "", "recording " + folder + stem + ".qmdemo; `stop` ends it, then `playdemo " + stem + "` plays it"},
      {"stop", "", "demo saved: " + folder + stem + ".qmdemo (12 s, 0.4 MB); `playdemo " + stem + "` plays it"},
      {"help", "help cl_language", ""},
      // Nothing to break at but between characters.
      {"one word", "", folder + std::string(300, 'x') + "/end"},
  };
  open();
  for (const Case& c : cases) {
    cs_.log.clear();
    if (c.command.empty()) {
      console_print(cs_, c.line);
    } else {
      command_execute(cs_, c.command);
    }
    frame();
    frame();
    const ImGuiWindow* log = log_window();
    ASSERT_NE(log, nullptr);
    size_t expected = 0;
    float widest = 0.0f;
    for (const std::string& line : cs_.log) {
      expected += glyph_count(line);
      widest = std::max(widest, ImGui::GetFont()->CalcTextSizeA(CONSOLE_TEXT, FLT_MAX, 0.0f, line.c_str()).x);
    }
    ASSERT_GT(widest, log->InnerClipRect.GetWidth()) << c.what << ": a line wider than the window";
    const std::vector<ImRect> glyphs = log_glyphs();
    EXPECT_EQ(glyphs.size(), expected) << c.what << ": every character is drawn";
    const ImRect& view = log->InnerClipRect;
    for (const ImRect& g : glyphs) {
      ASSERT_TRUE(g.Min.x >= view.Min.x - 0.5f && g.Max.x <= view.Max.x + 0.5f && g.Min.y >= view.Min.y - 0.5f &&
                  g.Max.y <= view.Max.y + DESCENT)
          << c.what << ": a glyph at (" << g.Min.x << ", " << g.Min.y << ") outside the view (" << view.Min.x
          << ", " << view.Min.y << ")-(" << view.Max.x << ", " << view.Max.y << ")";
    }
    EXPECT_EQ(log->ScrollMax.x, 0.0f) << c.what << ": nothing hides to the right";
  }
}

// A line of any length shows whole: at a narrow window, thousands of
// characters take more rows than the wrap finds at once, of words and keys
// or of one word parted between letters. Scrolled from the top to the
// bottom, the view shows each of them once, in order.
TEST_F(ConsoleWindow, ALineOfAnyLengthShowsEveryCharacter) {
  std::string words;
  std::string digits;
  for (int i = 0; i < 900; ++i) words += "step" + std::to_string(i) + (i % 5 == 0 ? " C: camera " : " ");
  for (int i = 0; i < 2500; ++i) digits += std::to_string(i);
  const Lines cases[] = {{words}, {"short", digits, "after"}};
  ImGui::GetIO().DisplaySize = ImVec2(320.0f, 1080.0f);
  open();
  for (const Lines& lines : cases) {
    cs_.log.clear();
    for (const std::string& line : lines) console_print(cs_, line);
    frame();
    frame();
    ImGuiWindow* log = log_window();
    ASSERT_NE(log, nullptr);
    const ImRect& view = log->InnerClipRect;
    const float wide = ImGui::GetFont()->CalcTextSizeA(CONSOLE_TEXT, FLT_MAX, 0.0f, lines[lines.size() / 2].c_str()).x;
    ASSERT_GT(wide, 130.0f * view.GetWidth()) << "more rows than the wrap finds at once";
    // The rows seen whole, by their top in the log's content.
    std::map<int, std::string> rows;
    int unknown = 0;
    for (float y = 0.0f;; y += 0.5f * view.GetHeight()) {
      ImGui::SetScrollY(log, std::min(y, log->ScrollMax.y));
      frame();
      std::map<int, std::string> seen;
      for (const test::DrawnGlyph& d : test::drawn_glyphs(*log->DrawList, &unknown)) {
        if (d.glyph == nullptr) continue;
        const float top = d.box.y0 - d.glyph->Y0;
        if (top < view.Min.y - 0.5f || top + CONSOLE_TEXT > view.Max.y + 0.5f) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, static_cast<unsigned int>(d.code));
        seen[static_cast<int>(std::lround(top + log->Scroll.y))] += utf8;
      }
      for (const auto& [at, text] : seen) rows[at] = text;
      if (y >= log->ScrollMax.y) break;
    }
    EXPECT_EQ(unknown, 0);
    std::string shown;
    for (const auto& [at, text] : rows) shown += text;
    std::string whole;
    for (const std::string& line : lines) {
      for (const char c : line) {
        if (c != ' ') whole += c;
      }
    }
    const size_t alike = static_cast<size_t>(
        std::mismatch(shown.begin(), shown.end(), whole.begin(), whole.end()).first - shown.begin());
    EXPECT_TRUE(shown == whole) << "shown " << shown.size() << " of " << whole.size() << " characters, alike up to "
                                << alike;
  }
}

// A full log of long lines costs a frame only what it shows: a frame wraps
// the lines new to it alone, wherever the view stands.
TEST_F(ConsoleWindow, AFullLogOfLongLinesWrapsEachLineOnce) {
  const std::string long_line = "recording /home/ada/.local/share/Morvandel/Quellmar/demos/2026-12-14_14-03_" +
                                std::string(400, 'a') + "; `stop` ends it";
  for (size_t i = 0; i < CONSOLE_LOG_LINES; ++i) console_print(cs_, std::to_string(i) + " " + long_line);
  open();
  frame();
  ImGuiWindow* log = log_window();
  ASSERT_NE(log, nullptr);
  const uint64_t wrapped = ui_.lines_wrapped;
  EXPECT_GE(wrapped, CONSOLE_LOG_LINES);
  for (const float y : {0.0f, 0.5f * log->ScrollMax.y, log->ScrollMax.y}) {
    ImGui::SetScrollY(log, y);
    frame();
    frame();
  }
  EXPECT_EQ(ui_.lines_wrapped, wrapped);
  enter("echo fresh");  // the line typed and its echo
  frame();
  EXPECT_EQ(ui_.lines_wrapped, wrapped + 2);
  EXPECT_EQ(cs_.log.size(), CONSOLE_LOG_LINES);
}

// Wrapped lines take several rows each: the view still opens on the newest
// line whole at the bottom, scrolls back to the oldest, and comes down again
// for a new line.
TEST_F(ConsoleWindow, WrappedLinesScrollToTheNewestAndBack) {
  const std::string long_line = "recording /home/ada/.local/share/Morvandel/Quellmar/demos/2026-12-14_14-03_" +
                                std::string(120, 'a') + "; `stop` ends it";
  console_print(cs_, "oldest " + long_line);
  for (int i = 0; i < 60; ++i) console_print(cs_, std::to_string(i) + " " + long_line);
  const std::string newest = "newest " + long_line;
  console_print(cs_, newest);
  open();
  frame();
  ImGuiWindow* log = log_window();
  ASSERT_NE(log, nullptr);
  const ImRect& view = log->InnerClipRect;
  const auto newest_whole_at_bottom = [&](const std::string& line) {
    const std::vector<ImRect> glyphs = log_glyphs();
    const size_t n = glyph_count(line);
    if (glyphs.size() < n) return false;
    for (size_t i = glyphs.size() - n; i < glyphs.size(); ++i) {
      if (glyphs[i].Min.y < view.Min.y - 0.5f || glyphs[i].Max.y > view.Max.y + DESCENT) return false;
    }
    // Its last row is the view's last: nothing below it.
    return view.Max.y - glyphs.back().Max.y < CONSOLE_TEXT;
  };
  ASSERT_GT(log->ScrollMax.y, 0.0f);
  EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_TRUE(newest_whole_at_bottom(newest));

  ImGui::SetScrollY(log, 0.0f);
  frame();
  frame();
  ASSERT_EQ(log->Scroll.y, 0.0f);
  const std::vector<ImRect> glyphs = log_glyphs();
  ASSERT_FALSE(glyphs.empty());
  EXPECT_LT(glyphs.front().Min.y - view.Min.y, CONSOLE_TEXT) << "the oldest line starts the view";

  enter("echo " + long_line);
  frame();
  EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_TRUE(newest_whole_at_bottom(long_line));

  // Lines that arrive at once into a log that had fit: the scroll bar they
  // bring narrows the rows, and the view still ends on the newest.
  cs_.log.clear();
  console_print(cs_, "short");
  frame();
  frame();
  ASSERT_EQ(log->ScrollMax.y, 0.0f);
  // Rows that fill the width without a scroll bar and wrap beside one.
  const float advance = ImGui::GetFont()->CalcTextSizeA(CONSOLE_TEXT, FLT_MAX, 0.0f, "x").x;
  const std::string row(static_cast<size_t>(view.GetWidth() / advance), 'x');
  for (int i = 0; i < 30; ++i) console_print(cs_, row);
  const std::string last = "newest " + row;
  console_print(cs_, last);
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
  EXPECT_TRUE(newest_whole_at_bottom(last));
}

}  // namespace
}  // namespace qm::console_window_test

#endif
