// test labels: threads
// The game program's input on a real window under the test's X server: keys,
// buttons, the wheel and the mouse pushed as events between frames, typing
// at a low frame rate, and who has the keyboard.
#include "app/app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui.h"
#include "tests/app_window.h"

namespace qm::app_input_test {
namespace {

using namespace test::app;

TEST_F(AppWindow, SettingsKeyCaptureTakesTheNextKeyButtonOrNotch) {
  start();
  struct Case {
    const char* what;
    SDL_Event event;
    int32_t captured;
  };
  auto key_event = [](SDL_Scancode sc, bool repeat) {
    SDL_Event e = {};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = sc;
    e.key.down = true;
    e.key.repeat = repeat;
    return e;
  };
  auto button = [](uint8_t b) {
    SDL_Event e = {};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = b;
    e.button.down = true;
    return e;
  };
  auto wheel = [](float y, SDL_MouseWheelDirection direction) {
    SDL_Event e = {};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
  };
  const Case cases[] = {
      {"letter", key_event(SDL_SCANCODE_G, false), 10},
      {"escape cancels", key_event(SDL_SCANCODE_ESCAPE, false), -2},
      {"right control", key_event(SDL_SCANCODE_RCTRL, false), KEY_CTRL},
      {"a repeat waits", key_event(SDL_SCANCODE_G, true), -1},
      {"a command key waits", key_event(SDL_SCANCODE_LGUI, false), -1},
      {"right button", button(SDL_BUTTON_RIGHT), 513},
      {"wheel up", wheel(1.0f, SDL_MOUSEWHEEL_NORMAL), KEY_MWHEELUP},
      {"flipped wheel up", wheel(1.0f, SDL_MOUSEWHEEL_FLIPPED), KEY_MWHEELDOWN},
      {"half a notch waits", wheel(0.5f, SDL_MOUSEWHEEL_NORMAL), -1},
  };
  for (const Case& c : cases) {
    app_->screen = SCREEN_GAME;
    app_->settings_open = true;
    app_->pause_menu = true;
    app_->settings.capture_row = 3;
    app_->settings.captured_key = -1;
    push(c.event);
    frames(1);
    EXPECT_EQ(app_->settings.captured_key, c.captured) << c.what;
    // Escape only cancels: the menus stay as they were.
    EXPECT_TRUE(app_->settings_open) << c.what;
    EXPECT_TRUE(app_->pause_menu) << c.what;
  }
}

TEST_F(AppWindow, TheConsoleKeyNeverTypesItself) {
  start();
  run("bind ` toggleconsole");
  key(SDL_SCANCODE_GRAVE, true);
  frames(2);
  ASSERT_TRUE(app_->console.open);
  for (const char* text : {"`", "~", "x"}) {
    SDL_Event e = {};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = text;
    e.text.windowID = SDL_GetWindowID(app_->window);
    push(e);
  }
  frames(2);
  EXPECT_STREQ(app_->console.input, "x");
}

// Typing at a low frame rate: a whole line's key and text events wait in the
// queue for one frame, and the keys typed after its Enter wait behind it.
class AppTyping : public AppWindow {
 protected:
  void text(const char* typed) {
    texts_.emplace_back(typed);
    SDL_Event e = {};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = texts_.back().c_str();
    e.text.windowID = SDL_GetWindowID(app_->window);
    push(e);
  }
  // Each character as a typist's keyboard sends it: press, text, release.
  void type(const std::string& line) {
    for (const char c : line) {
      const SDL_Scancode sc = c == ' ' ? SDL_SCANCODE_SPACE : SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(c), nullptr);
      key(sc, true);
      text(std::string(1, c).c_str());
      key(sc, false);
    }
  }
  void enter() {
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_RETURN, false);
  }
  void open_console() {
    run("toggleconsole");
    // The input line takes the keyboard within a few frames.
    for (int i = 0; i < 10 && !ImGui::GetIO().WantTextInput; ++i) frames(1);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  }
  int said(const std::string& line) const {
    return static_cast<int>(std::count(app_->commands.log.begin(), app_->commands.log.end(), line));
  }

  std::deque<std::string> texts_;  // the pushed text events point into these
};

TEST_F(AppTyping, ALineTypedWithinOneFrameRunsInThatFrameAndWhatFollowsItStaysInOrder) {
  start();
  open_console();
  type("echo first line");
  enter();
  type("echo second");
  enter();
  type("ab");
  frames(1);
  EXPECT_EQ(said("first line"), 1) << log_text(app_->commands);
  EXPECT_EQ(said("second"), 0);
  frames(1);  // the Enter's release
  frames(1);  // the next line, into the line that kept the keyboard
  EXPECT_EQ(said("second"), 1) << log_text(app_->commands);
  frames(2);
  EXPECT_STREQ(app_->console.input, "ab");
}

TEST_F(AppTyping, KeysTypedWhileTheConsoleClosesNeverReachTheBinds) {
  start();
  run("bind y \"echo leaked\"; bind k \"echo pressed in play\"");
  // As "map" does: the map takes a while to load, the player types on, and
  // the console closes when the game begins.
  command_register(
      app_->commands, "play",
      [this](CommandSystem&, const TokenList&) {
        type("yk");
        key(SDL_SCANCODE_Y, true);  // still held when the console closes
        app_->screen = SCREEN_GAME;
        app_->console.open = false;
      },
      "", false);
  open_console();
  type("play");
  enter();
  frames(3);
  ASSERT_FALSE(app_->console.open);
  EXPECT_EQ(said("leaked"), 0) << log_text(app_->commands);
  EXPECT_EQ(said("pressed in play"), 0) << log_text(app_->commands);
  key(SDL_SCANCODE_Y, false);
  // A key pressed once the game has the input acts.
  key(SDL_SCANCODE_K, true);
  key(SDL_SCANCODE_K, false);
  frames(1);
  EXPECT_EQ(said("pressed in play"), 1) << log_text(app_->commands);
  EXPECT_EQ(said("leaked"), 0);
}

// The Enter that ran vid_restart is let go of on the window that the restart
// destroyed: Dear ImGui must not keep it held (a held Enter repeats and
// sends every later key of the line as a line of its own).
TEST_F(AppTyping, TheKeyThatAskedForARestartIsNotHeldAfterIt) {
  start();
  open_console();
  type("vid_restart");
  key(SDL_SCANCODE_RETURN, true);
  frames(1);
  ASSERT_TRUE(app_->renderer_restart);
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_Enter));
  key(SDL_SCANCODE_RETURN, false);
  frames(2);
  ASSERT_FALSE(app_->renderer_restart);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_Enter));
  type("echo one line");
  enter();
  frames(3);
  EXPECT_EQ(said("one line"), 1) << log_text(app_->commands);
}

// Closing the console with its key hands the game the very next key.
TEST_F(AppTyping, AKeyRightAfterTheConsoleKeyActsInTheSameFrame) {
  start();
  run("bind ` toggleconsole; bind k \"echo pressed in play\"");
  app_->screen = SCREEN_GAME;
  open_console();
  key(SDL_SCANCODE_GRAVE, true);
  key(SDL_SCANCODE_GRAVE, false);
  key(SDL_SCANCODE_K, true);
  key(SDL_SCANCODE_K, false);
  frames(2);
  EXPECT_FALSE(app_->console.open);
  EXPECT_EQ(said("pressed in play"), 1) << log_text(app_->commands);
}

// The console opened over the chat line and closed again, by its key or by
// ESC, gives the line back the keyboard with what was typed before it.
TEST_F(AppTyping, TheChatLineHasTheKeyboardAgainWhenTheConsoleCloses) {
  start();
  run("bind ` toggleconsole; bind ESCAPE togglemenu");
  start_map(*app_, test_map("open_field"));
  ASSERT_NE(app_->session, nullptr);
  const auto press = [&](SDL_Scancode sc) {
    key(sc, true);
    key(sc, false);
    frames(2);
  };
  for (const SDL_Scancode closer : {SDL_SCANCODE_GRAVE, SDL_SCANCODE_ESCAPE}) {
    run("messagemode");
    frames(2);
    type("ab");
    frames(2);
    press(SDL_SCANCODE_GRAVE);
    ASSERT_TRUE(app_->console.open);
    press(closer);
    ASSERT_FALSE(app_->console.open);
    ASSERT_TRUE(app_->chat_open);
    type("cdef");
    frames(1);
    enter();
    frames(2);
    EXPECT_FALSE(app_->chat_open) << "closer " << closer;
    std::array<ChatMessage, 16> slots{};
    const int n = chat_link_fetch(app_->session.get(), 0, slots);
    ASSERT_GE(n, 1) << "closer " << closer;
    EXPECT_STREQ(slots[n - 1].text, "abcdef") << "closer " << closer;
  }
}

TEST_F(AppWindow, WheelNotchesArePressReleasePairsInPlay) {
  start();
  std::vector<std::string> calls;
  for (const char* name : {"+notch", "-notch"}) {
    command_register(
        app_->commands, name, [&calls, name](CommandSystem&, const TokenList&) { calls.push_back(name); }, "", false);
  }
  run("bind MWHEELUP +notch");
  app_->screen = SCREEN_GAME;
  SDL_Event e = {};
  e.type = SDL_EVENT_MOUSE_WHEEL;
  e.wheel.y = 3.0f;
  push(e);
  frames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"+notch", "-notch", "+notch", "-notch", "+notch", "-notch"}));
  // In a menu the wheel scrolls the menu and reaches no bind.
  calls.clear();
  app_->pause_menu = true;
  push(e);
  frames(1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(AppWindow, HeldButtonsGoWhenTheGameLosesTheInput) {
  start();
  app_->screen = SCREEN_GAME;
  frames(1);
  EXPECT_TRUE(app_->mouse_captured);
  key(SDL_SCANCODE_W, true);
  frames(1);
  EXPECT_TRUE(app_->buttons.buttons[BUTTON_FORWARD].down);
  run("togglemenu");  // the pause menu ends the capture
  frames(1);
  EXPECT_FALSE(app_->mouse_captured);
  EXPECT_FALSE(app_->buttons.buttons[BUTTON_FORWARD].down);

  run("togglemenu");
  key(SDL_SCANCODE_W, true);
  frames(1);
  run("+strafe");
  ASSERT_TRUE(app_->buttons.buttons[BUTTON_FORWARD].down);
  set_focus_events(true);
  SDL_Event e = {};
  e.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  e.window.windowID = SDL_GetWindowID(app_->window);
  push(e);
  frames(1);
  EXPECT_FALSE(app_->buttons.buttons[BUTTON_FORWARD].down);
  EXPECT_FALSE(app_->strafe_held);
}

TEST_F(AppWindow, TheMouseTurnsTheViewOnlyInPlay) {
  start();
  run("sensitivity 2; m_yaw 0.02; m_pitch 0.02");
  app_->screen = SCREEN_GAME;
  frames(1);
  ASSERT_TRUE(app_->mouse_captured);
  SDL_Event e = {};
  e.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = SDL_GetWindowID(app_->window);
  e.motion.xrel = 100.0f;  // right turns the view clockwise: the yaw goes down
  e.motion.yrel = 50.0f;   // down looks down: the pitch goes up
  // Handed straight to the game: SDL drops queued motion whenever it re-applies
  // the relative mouse mode on a focus change, and other tests' windows on the
  // same X server take the focus as they come and go.
  app_handle_event(*app_, e);
  frames(1);
  EXPECT_NEAR(app_->view.yaw, -4.0f, 1e-4f);
  EXPECT_NEAR(app_->view.pitch, 2.0f, 1e-4f);
  run("togglemenu");
  frames(1);
  app_handle_event(*app_, e);
  EXPECT_NEAR(app_->view.yaw, -4.0f, 1e-4f);
  // With +strafe held the mouse moves the player instead.
  run("togglemenu; +strafe");
  frames(1);
  app_handle_event(*app_, e);
  EXPECT_NEAR(app_->view.yaw, -4.0f, 1e-4f);
  EXPECT_NE(app_->buttons.mouse_side, 0.0f);
}

TEST_F(AppWindow, TheKeyboardIsGrabbedOnlyInPlayAndWhenAskedFor) {
  start();
  app_->screen = SCREEN_GAME;
  run("cl_block_system_keys 1");
  frames(1);
  EXPECT_TRUE(app_->keyboard_grabbed);
  run("cl_block_system_keys 0");
  frames(1);
  EXPECT_FALSE(app_->keyboard_grabbed);
  EXPECT_TRUE(app_->mouse_captured);
  run("cl_block_system_keys 1; togglemenu");  // no grab in a menu
  frames(1);
  EXPECT_FALSE(app_->keyboard_grabbed);
  EXPECT_FALSE(app_->mouse_captured);
}

TEST_F(AppWindow, WhilePlayingDearImGuiHearsOnlyReleases) {
  start();
  app_->screen = SCREEN_GAME;
  key(SDL_SCANCODE_J, true);
  frames(1);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_J));
  app_->pause_menu = true;
  key(SDL_SCANCODE_K, true);
  frames(1);
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_K));
  app_->pause_menu = false;
  key(SDL_SCANCODE_K, false);  // a release reaches it in play too
  frames(1);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_K));
}

}  // namespace
}  // namespace qm::app_input_test
