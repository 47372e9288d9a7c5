// A running map for the session and HUD tests: one renderer for the whole
// test suite on the Vulkan driver, with a window on the test display and Dear
// ImGui on its SDL3 and SDL_GPU backends; a session started on a test map with
// the server's generator pinned; a clock the test moves on; and offscreen
// frames read back as RGBA.
//
//   class HudTest : public test::SessionFixture {};
//   TEST_F(HudTest, ...) {
//     if (!ready()) GTEST_SKIP() << skip_reason();
//     ASSERT_TRUE(start(test_map("session_pads.map")));
//     advance_ms(50);
//     update();
//     std::vector<uint8_t> rgba = frame(64, 48, [&] { session_draw_hud(...); });
//   }
//
// Without a display the suite skips on a developer's machine and fails in CI
// (run the tests under xvfb-run -a), as the renderer tests do.
#pragma once

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/binds.h"
#include "core/client_cvars.h"
#include "core/command.h"
#include "core/platform.h"
#include "imgui.h"
#include "render/renderer.h"
#include "session/game_session.h"
#include "tests/gpu_fixture.h"
#include "tests/test_paths.h"

namespace qm::test {

class SessionFixture : public ::testing::Test {
 public:
  static constexpr uint32_t SEED = 7;
  static constexpr uint64_t START_NS = 5'000'000'000;

  static void SetUpTestSuite() {
    if (!std::getenv("SDL_VIDEO_DRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    }
    // Kept resident, so the leak checker doesn't see what their globals hold
    // once SDL unloads them.
    for (const char* library : {"libvulkan.so.1", "libX11.so.6", "libvulkan_lvp.so"}) {
      dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
    suite() = Suite{};
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      suite().reason = std::string("SDL_Init: ") + SDL_GetError();
      return;
    }
    suite().window = SDL_CreateWindow("session test", 320, 200, 0);
    if (!suite().window) {
      suite().reason = std::string("no window: ") + SDL_GetError();
      return;
    }
    SDL_Window* window = suite().window;
    if (!renderer_init(suite().renderer, RenderBackend::VULKAN, false, [window](uint64_t) { return window; })) {
      suite().reason = "no Vulkan renderer with a swapchain here: run under xvfb-run -a";
      return;
    }
    suite().ready = true;
  }

  static void TearDownTestSuite() {
    Suite& s = suite();
    renderer_shutdown(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    SDL_Quit();
    s = Suite{};
  }

 protected:
  void SetUp() override {
    if (!ready() && std::getenv("CI")) FAIL() << "no renderer in CI: " << skip_reason();
    // Dear ImGui of each test's own: the windows, sizes and focus one test
    // leaves would otherwise be what the next test's first frame starts from.
    if (ready()) {
      ImGui::CreateContext();
      ImGui::GetIO().IniFilename = nullptr;
      if (!renderer_imgui_init(renderer())) FAIL() << "Dear ImGui's backends didn't start";
    }
    SDL_GetLogOutputFunction(&previous_output_, &previous_userdata_);
    SDL_SetLogOutputFunction(catch_line, &log_);
    command_system_init(commands_);
    cvars_ = register_client_cvars(commands_);
    // The keys the game ships for the buy menu and the camera, which the HUD names.
    binds_register_commands(commands_, binds_);
    command_execute(commands_, "bind b buymenu; bind c thirdperson_toggle");
    props_.props_dir = resource_dir() + "props/";
    props_.characters_dir = resource_dir() + "characters/";
  }

  void TearDown() override {
    session_.reset();
    SDL_SetLogOutputFunction(previous_output_, previous_userdata_);
    renderer_imgui_shutdown(renderer());
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  }

  static bool ready() { return suite().ready; }
  static const std::string& skip_reason() { return suite().reason; }
  static Renderer& renderer() { return suite().renderer; }

  static std::string test_map(const std::string& name) { return test_source_dir() + "/tests/maps/" + name; }

  // Starts the session on a map file. The generator is pinned right after
  // the server's start, so every map these tests use has one start point.
  bool start(const std::string& path, std::string* err = nullptr) {
    MapEntry entry;
    entry.path = path;
    const size_t slash = path.find_last_of('/');
    entry.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".map") == 0) {
      entry.name.resize(entry.name.size() - 4);
    }
    entry.title = entry.name + " title";
    return start(entry, err);
  }

  bool start(const MapEntry& entry, std::string* err = nullptr) {
    std::string reason;
    session_ = session_start(entry, commands_, renderer(), props_, now_ns_, &reason);
    if (err) *err = reason;
    if (!session_) return false;
    session_->binds = &binds_;
    session_->server.rng = SEED;
    return true;
  }

  void advance_ms(uint64_t ms) { now_ns_ += ms * 1'000'000; }

  void update(bool input_allowed = true) { session_update(*session_, buttons_, view_, input_allowed, now_ns_); }

  // One frame drawn offscreen as the game draws it: the HUD (when given) in
  // a Dear ImGui frame, the world, then the interface over it; read back as
  // RGBA, top row first. Empty when the frame couldn't be made.
  std::vector<uint8_t> frame(uint32_t width, uint32_t height, const std::function<void()>& hud = nullptr,
                             const ViewOptions& options = ViewOptions{}) {
    Renderer& r = renderer();
    SDL_GPUDevice* device = r.gpu.device;
    SDL_GPUTexture* target = test_texture(device, r.gpu.swapchain_format, width, height);
    if (!target) return {};
    renderer_imgui_new_frame(r);
    ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    ImGui::NewFrame();
    if (hud) hud();
    ImGui::Render();
    r.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    r.frame_target = target;
    r.frame_width = width;
    r.frame_height = height;
    if (session_) session_render_world(*session_, width, height, view_, options);
    renderer_draw_ui(r, ImGui::GetDrawData(), nullptr);
    renderer_end_frame(r);
    std::vector<uint8_t> rgba = texture_read(device, target, r.gpu.swapchain_format, width, height);
    SDL_ReleaseGPUTexture(device, target);
    return rgba;
  }

  // A Dear ImGui frame at the screen's size with what `draw` puts in it, and
  // nothing drawn on the GPU under or over it: for the tests that read a
  // layout back from the frame's draw lists, where the software driver's
  // drawing and the read back would be most of their time.
  void layout_frame(ImVec2 screen, const std::function<void()>& draw) {
    renderer_imgui_new_frame(renderer());
    ImGui::GetIO().DisplaySize = screen;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

  // What a frame decides before it draws (the camera and whom it watches,
  // the bodies, hands and items listed, their animation), with no frame to
  // draw into: the world renderer leaves a frame without a command buffer
  // undrawn. For cases that follow those choices tick by tick: under the
  // sanitizers most of a drawn frame is the software driver's per-draw
  // vertex blocks, each fresh memory from the system.
  void assemble(uint32_t width, uint32_t height, const ViewOptions& options = ViewOptions{}) {
    Renderer& r = renderer();
    r.frame_cmd = nullptr;
    r.frame_target = nullptr;
    if (session_) session_render_world(*session_, width, height, view_, options);
  }

  // Lines SDL_Log wrote since the test began, and the console's lines.
  const std::vector<std::string>& log_lines() const { return log_; }
  void clear_log() { log_.clear(); }
  int log_count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : log_) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> console() const { return {commands_.log.begin(), commands_.log.end()}; }

  CommandSystem commands_;
  ClientCvars cvars_;
  Binds binds_;
  PropLoadOptions props_;
  GameSessionPtr session_;
  uint64_t now_ns_ = START_NS;
  InputButtons buttons_;
  ViewAngles view_;

 private:
  struct Suite {
    bool ready = false;
    std::string reason;
    SDL_Window* window = nullptr;
    Renderer renderer;
  };
  static Suite& suite() {
    static Suite s;
    return s;
  }
  static void catch_line(void* userdata, int, SDL_LogPriority, const char* message) {
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
  }

  std::vector<std::string> log_;
  SDL_LogOutputFunction previous_output_ = nullptr;
  void* previous_userdata_ = nullptr;
};

}  // namespace qm::test
