// The game program started on a real window under the test's X server, for
// the tests of its start, its input and its games: what app_run does before
// and around its frames, driven from the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/platform.h"
#include "tests/app_pointer.h"
#include "tests/gpu_fixture.h"
#include "tests/log_catch.h"
#include "tests/test_keys.h"
#include "tests/test_paths.h"

namespace qm::test::app {

namespace fs = std::filesystem;

inline void clear_user_dir() {
  for (const auto& entry : fs::directory_iterator(user_dir())) fs::remove_all(entry.path());
}

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool log_has(const CommandSystem& cs, const std::string& line) {
  return std::find(cs.log.begin(), cs.log.end(), line) != cs.log.end();
}

inline std::string log_text(const CommandSystem& cs) {
  std::string text;
  for (const std::string& line : cs.log) text += line + "\n";
  return text;
}

// An argv from words; word 0 is the program.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** data() { return argv.data(); }
};

using namespace keys;

class AppWindow : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
    clear_user_dir();
    // The game's sounds and music need a device on any machine, with or
    // without a sound card or server.
    audio_driver_use("dummy");
    renew();
  }
  void renew() {
    app_ = std::make_unique<App>();
    // No case looks at a model, and only the pause menu's listens to a clip.
    app_->load_models = false;
    app_->load_sounds = false;
  }
  void TearDown() override {
    if (app_) shutdown(*app_);
    app_.reset();
    audio_hints_reset();
    set_focus_events(true);
    GpuTest::TearDown();
  }

  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> words = {"quellmar", "--windowed"};
    words.insert(words.end(), extra.begin(), extra.end());
    Args a(words);
    ASSERT_TRUE(init(*app_, a.argc(), a.data())) << all_lines();
    started_ = true;
    // Other tests' windows on the same X server take the focus as they come
    // and go; the tests push the focus events they mean.
    set_focus_events(false);
  }
  static void set_focus_events(bool on) {
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_GAINED, on);
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_LOST, on);
  }
  void run(const std::string& line) { command_execute(app_->commands, line); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app_frame(*app_);
  }
  void push(SDL_Event e) { test::app_event_push(e); }
  void key(SDL_Scancode sc, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.down = down;
    e.key.windowID = SDL_GetWindowID(app_->window);
    push(e);
  }
  // A map file of the tests, opened as an installed map.
  MapEntry test_map(const char* name) const {
    return MapEntry{name, map_entry_title(name), test_source_dir() + "/tests/maps/" + name + ".map"};
  }
  // Replaces a server command with one that records its lines.
  void record(const char* name) {
    command_register(
        app_->commands, name,
        [this](CommandSystem&, const TokenList& args) { recorded_.push_back(join_args(args, 0)); }, "", false);
  }

  // Which of the pause menu's sounds (1 open, 2 close) was started since the
  // last look, 0 for none. With the device paused a started sound holds still
  // until the look fades it.
  int menu_sound_started() {
    UiSounds& sounds = app_->sounds;
    int id = 0;
    SDL_LockAudioStream(sounds.mixer.stream);
    for (const MixerVoice& v : sounds.mixer.core.voices) {
      if (v.clip < 0 || v.key != ui_sound_key(1) || v.fade_left > 0.0f) continue;
      id = v.clip == sounds.clip_of[1] ? 1 : v.clip == sounds.clip_of[2] ? 2 : -1;
    }
    SDL_UnlockAudioStream(sounds.mixer.stream);
    ui_sound_stop(sounds, 1, 0.05f);
    return id;
  }

  std::unique_ptr<App> app_;
  bool started_ = false;
  std::vector<std::string> recorded_;
};

}  // namespace qm::test::app
