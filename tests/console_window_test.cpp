#include "ui/console_window.h"

#include <gtest/gtest.h>

// The window is only built where Dear ImGui is.
#if __has_include("imgui.h")

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/command.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace qm::console_window_test {
namespace {

using Lines = std::vector<std::string>;

// A Dear ImGui context with no window and no renderer: input goes in through
// the IO queue, and whatever the console did is read back from the log.
class ConsoleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->Build();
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

}  // namespace
}  // namespace qm::console_window_test

#endif
