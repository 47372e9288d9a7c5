// test labels: threads
// The Keyboard page's key capture end to end: the started game on a real
// window, SDL events pushed into its frame loop while the settings are open,
// and the binds they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/binds.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tests/app_pointer.h"
#include "tests/gpu_fixture.h"
#include "tests/log_catch.h"
#include "tests/settings_frames.h"
#include "tests/x_server.h"
#include "ui/settings_screen.h"

namespace qm::settings_keys_test {
namespace {

const Localizer EN("en");

class SettingsKeys : public test::GpuTest {
 protected:
  // The test moves the X server's one pointer, and reads it back through the
  // window's focus: on an X server of its own, since another test's window
  // that takes the focus or confines the pointer (a game capturing the
  // mouse) would take both. Without Xvfb, the display given is used.
  static void SetUpTestSuite() { test::own_display_start(display_); }
  static void TearDownTestSuite() { test::own_display_stop(display_); }

  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
    audio_driver_use("dummy");
    // The keys this test changes are saved: each test starts from the
    // shipped defaults instead.
    std::filesystem::remove(std::filesystem::path(user_dir()) / "config.cfg");
    app_ = std::make_unique<App>();
    app_->load_sounds = false;  // nothing here listens
    std::string program = "quellmar", windowed = "--windowed";
    char* argv[] = {program.data(), windowed.data(), nullptr};
    ASSERT_TRUE(init(*app_, 2, argv)) << all_lines();
    // The X server's focus and crossing events, as the window appears and
    // moves, would reach the menus between the pushed events; the pointer
    // stays where the test puts it.
    set_window_events(false);
    // Wholly on the X server's screen, so the pointer can reach every point
    // of the window.
    SDL_SetWindowSize(app_->window, 960, 600);
    SDL_SetWindowPosition(app_->window, 0, 0);
    SDL_SyncWindow(app_->window);
    app_->settings.page = SETTINGS_PAGE_KEYBOARD;
    open_settings(*app_);
    frames(2);
  }
  void TearDown() override {
    if (app_) shutdown(*app_);
    app_.reset();
    audio_hints_reset();
    set_window_events(true);
    GpuTest::TearDown();
  }
  static void set_window_events(bool on) {
    for (SDL_EventType type : {SDL_EVENT_WINDOW_FOCUS_GAINED, SDL_EVENT_WINDOW_FOCUS_LOST,
                               SDL_EVENT_WINDOW_MOUSE_ENTER, SDL_EVENT_WINDOW_MOUSE_LEAVE}) {
      SDL_SetEventEnabled(type, on);
    }
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) app_frame(*app_);
  }
  void push(SDL_Event e) { test::app_event_push(e); }
  SDL_WindowID window_id() const { return SDL_GetWindowID(app_->window); }

  void mouse_to(ImVec2 at) { at_ = test::app_pointer_move(*app_, at); }
  void button(uint8_t b, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = window_id();
    e.button.button = b;
    e.button.down = down;
    e.button.clicks = 1;
    e.button.x = at_.x;
    e.button.y = at_.y;
    push(e);
    frames(1);
  }
  void key(SDL_Scancode sc) {
    for (bool down : {true, false}) {
      SDL_Event e = {};
      e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
      e.key.scancode = sc;
      e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
      e.key.down = down;
      e.key.windowID = window_id();
      push(e);
      frames(1);
    }
  }
  void wheel(float y) {
    SDL_Event e = {};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.windowID = window_id();
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouse_x = at_.x;
    e.wheel.mouse_y = at_.y;
    push(e);
    frames(1);
  }

  // A widget of the page, scrolled into view; an empty rectangle when the
  // page shows no such widget.
  ImRect rect(std::initializer_list<test::IdPart> path) {
    ImGuiWindow* page = test::settings_page_window();
    if (!page) return ImRect();
    test::Pointer pointer{[this] { frames(1); }};
    return pointer.rect(page, test::widget_id(page, path));
  }
  bool click(std::initializer_list<test::IdPart> path, uint8_t b = SDL_BUTTON_LEFT) {
    const ImRect r = rect(path);
    if (r.GetWidth() <= 0.0f) return false;
    mouse_to(r.GetCenter());
    button(b, true);
    button(b, false);
    return true;
  }

  // The label of a key cell for the key in it (-1: none), and the path of
  // that cell: the group's table, the cell's number and its label. A key's
  // name is its own label; the mouse's are words of the catalogue.
  static std::string shown(int key) {
    const char* mouse[] = {"Left mouse", "Right mouse", "Middle mouse", "Mouse 4", "Mouse 5", "Wheel up", "Wheel down"};
    if (key < 0) return "-";
    if (key >= KEY_MOUSE1 && key <= KEY_MWHEELDOWN) return EN.label(mouse[key - KEY_MOUSE1]);
    std::string name = key_name(key);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }
  static const char* table_of(int row) {
    return row < 8 ? "Movement" : row < 19 ? "Items" : row < 21 ? "Spectating" : "Game";
  }
  // Clicks the cell showing `key`; false when the row doesn't show it there.
  bool click_cell(int row, int column, int key, uint8_t b = SDL_BUTTON_LEFT) {
    label_ = shown(key);
    return click({table_of(row), row * 2 + column, label_.c_str()}, b);
  }
  bool cell_shows(int row, int column, const char* label) {
    return rect({table_of(row), row * 2 + column, label}).GetWidth() > 0.0f;
  }
  const std::string& bind(const char* key) { return app_->binds[static_cast<size_t>(key_from_name(key))]; }

  std::unique_ptr<App> app_;
  ImVec2 at_{0.0f, 0.0f};
  std::string label_;
  static inline test::OwnDisplay display_;
};

TEST_F(SettingsKeys, AClickedCellTakesTheNextKeyButtonOrWheelStep) {
  ASSERT_EQ(bind("w"), "+forward");
  ASSERT_TRUE(click_cell(0, 0, key_from_name("w")));
  EXPECT_EQ(app_->settings.capture_row, 0);
  EXPECT_TRUE(cell_shows(0, 0, EN.label("Press a key...")));
  key(SDL_SCANCODE_J);
  EXPECT_EQ(bind("j"), "+forward");
  EXPECT_EQ(bind("w"), "") << "the clicked cell's old key";
  EXPECT_EQ(app_->settings.capture_row, -1);
  EXPECT_TRUE(cell_shows(0, 0, "J"));

  // A key another action holds leaves that one.
  ASSERT_TRUE(click_cell(0, 1, -1));
  key(SDL_SCANCODE_SPACE);
  EXPECT_EQ(bind("SPACE"), "+forward");
  EXPECT_TRUE(cell_shows(4, 0, "-")) << "Jump lost its key";
  // The key of the row's other column stays bound when taken again.
  ASSERT_TRUE(click_cell(0, 1, key_from_name("SPACE")));
  key(SDL_SCANCODE_J);
  EXPECT_EQ(bind("j"), "+forward");
  EXPECT_EQ(bind("SPACE"), "");

  // The left button binds 512, and its click never reaches the screen: the
  // reset button under it stays unarmed.
  const ImRect reset = rect({EN.label("Reset to defaults")});
  ASSERT_GT(reset.GetWidth(), 0.0f);
  ASSERT_TRUE(click_cell(1, 1, -1));
  mouse_to(reset.GetCenter());
  button(SDL_BUTTON_LEFT, true);
  button(SDL_BUTTON_LEFT, false);
  EXPECT_EQ(app_->binds[KEY_MOUSE1], "+back");
  EXPECT_FALSE(app_->settings.keys_reset_armed);
  EXPECT_TRUE(app_->settings_open);
  // The wheel: 517 up, 518 down.
  ASSERT_TRUE(click_cell(2, 1, -1));
  wheel(1.0f);
  EXPECT_EQ(app_->binds[KEY_MWHEELUP], "+moveleft");
  ASSERT_TRUE(click_cell(3, 1, -1));
  wheel(-1.0f);
  EXPECT_EQ(app_->binds[KEY_MWHEELDOWN], "+moveright");
}

TEST_F(SettingsKeys, EscapeCancelsARightClickClearsAndTheResetTakesTwoClicks) {
  ASSERT_TRUE(click_cell(5, 0, key_from_name("CTRL")));
  key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(bind("CTRL"), "+duck");
  EXPECT_EQ(app_->settings.capture_row, -1);
  EXPECT_TRUE(app_->settings_open) << "ESC went to the capture, not to the menu";
  EXPECT_TRUE(cell_shows(5, 0, "CTRL"));

  ASSERT_TRUE(click_cell(5, 0, key_from_name("CTRL"), SDL_BUTTON_RIGHT));
  EXPECT_EQ(bind("CTRL"), "");
  EXPECT_EQ(app_->settings.capture_row, -1) << "a right click starts no capture";

  // Armed, then disarmed by a cell's click in between.
  ASSERT_TRUE(click({EN.label("Reset to defaults")}));
  EXPECT_TRUE(app_->settings.keys_reset_armed);
  ASSERT_TRUE(click_cell(6, 0, key_from_name("SHIFT")));
  EXPECT_FALSE(app_->settings.keys_reset_armed);
  key(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(click({EN.label("Reset to defaults")}));
  EXPECT_EQ(bind("CTRL"), "") << "one click resets nothing";
  ASSERT_TRUE(click({EN.label("Click again to reset every key")}));
  EXPECT_EQ(bind("CTRL"), "+duck");
  EXPECT_FALSE(app_->settings.keys_reset_armed);
}

}  // namespace
}  // namespace qm::settings_keys_test
