// The game program started on a real window under the test's X server for
// the tests of demos from the player's side: the user folder's demos, the
// demo keys, and what a frame's overlays painted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/platform.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "net/demo_format.h"
#include "server/match_flow.h"
#include "session/hud_blocks.h"
#include "tests/gpu_fixture.h"
#include "tests/log_catch.h"
#include "tests/test_keys.h"
#include "tests/test_paths.h"

namespace qm::test::demo {

namespace fs = std::filesystem;

inline std::string demos_dir() { return user_dir() + "demos/"; }

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

inline bool ends(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using namespace keys;

class DemoControlTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
    for (const auto& entry : fs::directory_iterator(user_dir())) fs::remove_all(entry.path());
    audio_driver_use("dummy");
    app_ = std::make_unique<App>();
    // Only the free camera's case looks at a model, and none listens.
    app_->load_models = false;
    app_->load_sounds = false;
    // The frames' pictures are the software GPU's work: a smaller window
    // draws every part the tests look for at half the cost.
    app_->windowed_w = 960;
    app_->windowed_h = 540;
    char program[] = "quellmar";
    char windowed[] = "--windowed";
    char* argv[] = {program, windowed, nullptr};
    ASSERT_TRUE(init(*app_, 2, argv));
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_GAINED, false);
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_LOST, false);
    // The tests' small maps stand in for the installed ones.
    for (const char* name : {"open_field", "bot_yard"}) {
      app_->maps.push_back(MapEntry{name, map_title(name), test_source_dir() + "/tests/maps/" + name + ".map"});
    }
  }
  void TearDown() override {
    if (app_) shutdown(*app_);
    app_.reset();
    audio_hints_reset();
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_GAINED, true);
    SDL_SetEventEnabled(SDL_EVENT_WINDOW_FOCUS_LOST, true);
    GpuTest::TearDown();
  }

  void run(const std::string& line) { command_execute(app_->commands, line); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app_frame(*app_);
  }
  const MapEntry& map(const char* name) {
    for (const MapEntry& e : app_->maps) {
      if (e.name == name) return e;
    }
    static const MapEntry none;
    return none;
  }
  std::string last() const { return app_->commands.log.empty() ? "" : app_->commands.log.back(); }
  std::vector<std::string> console() const { return {app_->commands.log.begin(), app_->commands.log.end()}; }
  bool said(const std::string& line) const {
    return std::find(app_->commands.log.begin(), app_->commands.log.end(), line) != app_->commands.log.end();
  }
  // The index of the first console line from `from` on that begins with
  // prefix; -1 when none.
  int said_at(const std::string& prefix, int from = 0) const {
    const std::vector<std::string> all = console();
    for (int i = from; i < static_cast<int>(all.size()); ++i) {
      if (starts(all[i], prefix)) return i;
    }
    return -1;
  }
  bool logged(const std::string& line) const {
    return std::find(lines().begin(), lines().end(), line) != lines().end();
  }
  DemoPlayback* demo() const { return app_->session ? session_demo(*app_->session) : nullptr; }
  std::vector<std::string> demo_files() const {
    std::vector<std::string> names;
    for (const DemoEntry& e : demo_list(demos_dir())) names.push_back(e.stem);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Records a local match on open_field under the name for as many ticks
  // and gives the file. Counted in ticks, not frames: a frame keeps up with
  // the clock, and a sanitized build's slower frames each ran many more
  // ticks (up to a quarter second of bots and recording at a time), which
  // made a demo of frames several times as long there, and slower still to
  // record.
  std::string record_local(const std::string& name, uint32_t ticks) {
    if (!app_->session || session_demo(*app_->session) || session_map_name(*app_->session) != "open_field") {
      start_map(*app_, map("open_field"));
    }
    run("record " + name);
    const std::string line = last();
    const uint32_t from = app_->session->session_tick;
    for (int i = 0; i < 3000 && app_->session->session_tick - from < ticks; ++i) app_frame(*app_);
    run("stop");
    if (!starts(line, "recording ")) return "";
    return line.substr(10, line.find("; ") - 10);
  }
  // The file's one recorded local match, the player and two bots a side
  // for 300 ticks: recorded on the real clock by the first case that asks
  // (the slowest part of a case), kept for the process, and copied under
  // each case's own names. Recording itself is the recording case's test.
  // The case goes on from the main menu.
  const std::string& shared_recording() {
    static std::string recorded;
    if (!recorded.empty()) return recorded;
    run("bot_seekers 2; bot_runners 2");
    const std::string path = record_local("shared", 300);
    run("bot_seekers 0; bot_runners 0");
    EXPECT_FALSE(path.empty()) << console_text(app_->commands);
    if (!path.empty()) recorded = read_all(path);
    leave_map(*app_);
    for (const std::string& stem : demo_files()) fs::remove(demos_dir() + stem + ".qmdemo");
    app_->commands.log.clear();
    clear_lines();
    return recorded;
  }
  // A copy of the shared recording under a name of the tests, its header
  // naming another map when map is given.
  void demo_copy(const std::string& stem, const std::string& map_name = "") {
    std::string bytes = shared_recording();
    ASSERT_FALSE(bytes.empty());
    if (!map_name.empty()) {
      DemoHeader header;
      size_t length = 0;
      std::string err;
      ASSERT_TRUE(demo_read_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header, &length,
                                   &err))
          << err;
      header.map = map_name;
      uint8_t head[256];
      const size_t n = demo_write_header(head, sizeof head, header);
      ASSERT_GT(n, 0u);
      bytes = std::string(reinterpret_cast<const char*>(head), n) + bytes.substr(length);
    }
    fs::create_directories(demos_dir());
    write_all(demos_dir() + stem + ".qmdemo", bytes);
  }
  // Frames until the playing demo has no more frames, played at four times
  // its speed or the given one; false when it never ends.
  bool until_demo_done(float speed = 4.0f) {
    for (int i = 0; i < 3000; ++i) {
      if (demo() && demo()->done) return true;
      if (demo()) demo()->speed = speed;
      app_frame(*app_);
    }
    return false;
  }

  // The world of the running game as the frame loop draws it, from the
  // given view, offscreen at 640 x 360 (RGBA, top row first). The same
  // options and no tick between two pictures give the same picture.
  std::vector<uint8_t> world_picture(const ViewOptions& options, ViewAngles view) {
    constexpr uint32_t W = 640;
    constexpr uint32_t H = 360;
    Renderer& r = app_->renderer;
    SDL_GPUDevice* device = r.gpu.device;
    SDL_GPUTexture* target = test::test_texture(device, r.gpu.swapchain_format, W, H);
    if (!target) return {};
    renderer_imgui_new_frame(r);
    ImGui::NewFrame();
    ImGui::Render();
    r.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    r.frame_target = target;
    r.frame_width = W;
    r.frame_height = H;
    session_render_world(*app_->session, W, H, view, options);
    renderer_draw_ui(r, ImGui::GetDrawData(), nullptr);
    renderer_end_frame(r);
    std::vector<uint8_t> rgba = test::texture_read(device, target, r.gpu.swapchain_format, W, H);
    SDL_ReleaseGPUTexture(device, target);
    return rgba;
  }

  std::unique_ptr<App> app_;
};

// One interface frame over the game as the front end draws it: whether the
// demo bar was drawn, its text, and where it stood.
struct Overlay {
  bool bar = false;
  std::string text;
  ImVec2 pos, size;
};

inline Overlay overlay_frame(App& app) {
  ImGui::NewFrame();  // at the window's size of the last frame
  ImGui::LogToBuffer();
  draw_hud(app);
  Overlay o;
  o.text = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  const ImGuiWindow* w = ImGui::FindWindowByName("##demo_bar");
  o.bar = w && w->LastFrameActive == ImGui::GetFrameCount();
  if (w) o.pos = w->Pos, o.size = w->Size;
  ImGui::Render();
  return o;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where in the last rendered frame's painting order the list is (-1: not
// painted), and the first list holding a vertex of the REC mark's dot, in
// either phase of its blink.
inline int painted_at(const ImDrawList* list) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && list && i < data->CmdLists.Size; ++i) {
    if (data->CmdLists[i] == list) return i;
  }
  return -1;
}

inline int rec_dot_painted_at() {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdLists.Size; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      if (v.col == IM_COL32(235, 50, 45, 255) || v.col == IM_COL32(120, 30, 28, 255)) return i;
    }
  }
  return -1;
}

inline bool rec_dot_drawn() { return rec_dot_painted_at() >= 0; }

}  // namespace qm::test::demo
