// The render device on a real SDL_GPU device: backend choice and its log
// lines, present settings, render targets and frames with Dear ImGui.
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgui.h"
#include "render/gpu_context.h"
#include "tests/gpu_fixture.h"

namespace qm::renderer_test {
namespace {

using B = RenderBackend;

// The window's 160x96 also sizes the read-back texture below, so the pixel loops can index either
// with one width.
constexpr int WINDOW_WIDTH = 160;
constexpr int WINDOW_HEIGHT = 96;
// Skip message for tests that need a swapchain when swapchain_ready reports no display.
constexpr const char* NO_SWAPCHAIN = "no display for a swapchain: run under xvfb-run -a";

class RendererTest : public test::GpuTest {
 protected:
  // Stops the renderer before destroying the window it may present to, and destroys the window
  // only if some try created one.
  void TearDown() override {
    renderer_shutdown(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    GpuTest::TearDown();
  }

  // The shell's part: one window, handed back for every try; the flags each
  // try asked for are kept.
  RendererWindowFn window_fn() {
    // The window is made once, with flags 0 whatever a try asked for, and the same pointer goes
    // back to every later try. Only the recorded flags differ between tries, so tests read the
    // sequence of tries from asked_flags_.
    return [this](uint64_t flags) -> SDL_Window* {
      asked_flags_.push_back(flags);
      if (!window_) window_ = SDL_CreateWindow("renderer test", WINDOW_WIDTH, WINDOW_HEIGHT, 0);
      return window_;
    };
  }

  Renderer renderer_;
  SDL_Window* window_ = nullptr;
  std::vector<uint64_t> asked_flags_;
};

// AUTO here must start Vulkan on the shell's window with one window request and no extra flags. It
// must log the backend and the card's name once each, with no QM-REN problem. Shutdown then resets
// backend, device, window and name, and a second shutdown must be harmless.
TEST_F(RendererTest, StartsVulkanOnTheWindowAndSaysSo) {
  if (!swapchain_ready()) GTEST_SKIP() << NO_SWAPCHAIN;
  ASSERT_TRUE(renderer_init(renderer_, B::AUTO, false, window_fn())) << all_lines();
  EXPECT_EQ(renderer_.backend, B::VULKAN);
  EXPECT_EQ(renderer_.window, window_);
  EXPECT_EQ(renderer_.gpu.window, window_);
  EXPECT_NE(renderer_.gpu.device, nullptr);
  EXPECT_NE(renderer_.gpu.swapchain_format, SDL_GPU_TEXTUREFORMAT_INVALID);
  EXPECT_EQ(asked_flags_, std::vector<uint64_t>{0});
  // The card's own name, not the fallback text.
  EXPECT_FALSE(renderer_.gpu_name.empty());
  EXPECT_NE(renderer_.gpu_name, "unknown GPU");
  EXPECT_EQ(lines_starting("GPU backend: vulkan"), 1) << all_lines();
  EXPECT_EQ(lines_starting("Renderer: Vulkan on " + renderer_.gpu_name), 1) << all_lines();
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
  EXPECT_FALSE(renderer_device_lost(renderer_));

  renderer_shutdown(renderer_);
  EXPECT_EQ(renderer_.backend, B::AUTO);
  EXPECT_EQ(renderer_.gpu.device, nullptr);
  EXPECT_EQ(renderer_.window, nullptr);
  EXPECT_TRUE(renderer_.gpu_name.empty());
  renderer_shutdown(renderer_);  // stopping a stopped renderer does nothing
}

#if defined(__linux__)
// On Linux every wanted backend ends on Vulkan. OPENGL first asks for a window with flag 2 and is
// refused, logging QM-REN-20, then tries Vulkan with flags 0 and logs QM-REN-21. METAL and D3D12
// go straight to Vulkan with only the QM-REN-21 line, and VULKAN logs no problem.
TEST_F(RendererTest, AWantedBackendLinuxLacksFallsBackToVulkan) {
  if (!swapchain_ready()) GTEST_SKIP() << NO_SWAPCHAIN;
  struct Case {
    B wanted;
    std::vector<uint64_t> flags;
    std::vector<std::string> lines;  // in order, after "GPU backend: vulkan"
  };
  const Case cases[] = {
      {B::VULKAN, {0}, {}},
      {B::METAL, {0}, {"QM-REN-21 r_backend metal can't run on this machine; using vulkan instead"}},
      {B::D3D12, {0}, {"QM-REN-21 r_backend d3d12 can't run on this machine; using vulkan instead"}},
      {B::OPENGL,
       {2, 0},
       {"QM-REN-20 OpenGL unavailable: SDL_GPU has no OpenGL driver: on Linux it draws through Vulkan only",
        "QM-REN-21 r_backend opengl can't run on this machine; using vulkan instead"}},
  };
  for (const Case& c : cases) {
    clear_lines();
    asked_flags_.clear();
    ASSERT_TRUE(renderer_init(renderer_, c.wanted, false, window_fn())) << all_lines();
    EXPECT_EQ(renderer_.backend, B::VULKAN);
    EXPECT_EQ(asked_flags_, c.flags) << int(c.wanted);
    std::vector<std::string> problems;
    for (const std::string& line : lines()) {
      // rfind from position 0 can only match at the start, so this keeps just the lines that begin
      // with QM-.
      if (line.rfind("QM-", 0) == 0) problems.push_back(line);
    }
    EXPECT_EQ(problems, c.lines) << int(c.wanted);
    renderer_shutdown(renderer_);
  }
}
#endif

// A window callback that returns null must leave no backend. It must log two QM-REN-20 lines, the
// Vulkan one ending with the SDL error text the callback set.
TEST_F(RendererTest, NoWindowMeansNoBackend) {
  const RendererWindowFn no_window = [](uint64_t) -> SDL_Window* {
    SDL_SetError("window refused by test");
    return nullptr;
  };
  EXPECT_FALSE(renderer_init(renderer_, B::AUTO, false, no_window));
  EXPECT_EQ(renderer_.backend, B::AUTO);
  EXPECT_EQ(renderer_.gpu.device, nullptr);
  EXPECT_EQ(lines_starting("QM-REN-20 "), 2) << all_lines();
  EXPECT_EQ(lines_starting("QM-REN-20 Vulkan unavailable: no window: window refused by test"), 1) << all_lines();
}

// Backends that can't exist here fail with a fixed reason, while METAL and D3D12 reach SDL and get
// its error text in parentheses. A reason is checked by its start, and must match whole when it
// doesn't end in ')'. Each failure must leave the renderer's fields reset.
TEST_F(RendererTest, ABackendThatCantStartGivesItsReasonAndResets) {
  struct Case {
    B backend;
    std::string reason;  // the start of it
  };
  const Case cases[] = {
      {B::D3D11, "Direct3D 11 exists only on Windows"},
      {B::OPENGL, "SDL_GPU has no OpenGL driver: on Linux it draws through Vulkan only"},
      {B::AUTO, "not a graphics backend"},
      {static_cast<B>(77), "not a graphics backend"},
      {B::METAL, "no working driver for it on this PC (SDL: "},
      {B::D3D12, "no working driver for it on this PC (SDL: "},
  };
  // Calling the callback once makes the single shared window, with flags 0, that every case is
  // tried on.
  SDL_Window* window = window_fn()(0);
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(renderer_init_backend(renderer_, window, c.backend, false, &reason));
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    if (reason.back() != ')') {
      EXPECT_EQ(reason, c.reason);
    }
    EXPECT_EQ(renderer_.backend, B::AUTO);
    EXPECT_EQ(renderer_.window, nullptr);
    EXPECT_EQ(renderer_.gpu.device, nullptr);
  }
}

// Probing starts and stops a backend without a window. Only VULKAN succeeds here: a non-null name
// gets the device's name on success and stays untouched on failure, and a null name is accepted.
TEST_F(RendererTest, ProbeStartsAndStopsWithoutAWindow) {
  std::string name = "untouched";
  EXPECT_TRUE(renderer_probe(B::VULKAN, &name));
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, "untouched");
  EXPECT_TRUE(renderer_probe(B::VULKAN, nullptr));
  for (B b : {B::OPENGL, B::D3D11, B::METAL, B::D3D12, B::AUTO}) {
    name = "untouched";
    EXPECT_FALSE(renderer_probe(b, &name)) << int(b);
    EXPECT_EQ(name, "untouched");
  }
}

// Builds the expected unlimited mode as the first of immediate, mailbox and vsync that this window
// supports; the assertions below require the renderer to pick the same one.
TEST_F(RendererTest, PresentSettingsReachSdlOnlyWhenTheyChange) {
  if (!swapchain_ready()) GTEST_SKIP() << NO_SWAPCHAIN;
  ASSERT_TRUE(renderer_init(renderer_, B::VULKAN, false, window_fn()));
  GpuContext& gpu = renderer_.gpu;
  const bool immediate = SDL_WindowSupportsGPUPresentMode(gpu.device, window_, SDL_GPU_PRESENTMODE_IMMEDIATE);
  const bool mailbox = SDL_WindowSupportsGPUPresentMode(gpu.device, window_, SDL_GPU_PRESENTMODE_MAILBOX);
  const SDL_GPUPresentMode free_mode = immediate ? SDL_GPU_PRESENTMODE_IMMEDIATE
                                       : mailbox ? SDL_GPU_PRESENTMODE_MAILBOX
                                                 : SDL_GPU_PRESENTMODE_VSYNC;
  clear_lines();

  // Without vsync the free mode is applied and logged once, unless it is vsync, which logs
  // nothing; repeating the same settings adds no line.
  renderer_apply_present_settings(renderer_, false, 2);
  EXPECT_EQ(gpu.present_mode, free_mode);
  EXPECT_FALSE(gpu.vsync);
  EXPECT_EQ(lines_starting("Present mode: "), free_mode == SDL_GPU_PRESENTMODE_VSYNC ? 0 : 1) << all_lines();
  renderer_apply_present_settings(renderer_, false, 2);
  EXPECT_EQ(lines_starting("Present mode: "), free_mode == SDL_GPU_PRESENTMODE_VSYNC ? 0 : 1) << all_lines();

  clear_lines();
  // Turning vsync on logs exactly one line, and repeating it logs nothing more.
  renderer_apply_present_settings(renderer_, true, 2);
  EXPECT_EQ(gpu.present_mode, SDL_GPU_PRESENTMODE_VSYNC);
  EXPECT_TRUE(gpu.vsync);
  EXPECT_EQ(lines(), std::vector<std::string>{"Present mode: vsync"});
  renderer_apply_present_settings(renderer_, true, 2);
  EXPECT_EQ(lines().size(), 1u);

  struct Frames {
    int32_t asked;
    uint32_t set;
  };
  // Frames in flight are clamped to 1..3: 0 and -4 give 1, 7 gives 3, and 1, 2 and 3 pass through.
  const Frames frames[] = {{1, 1}, {0, 1}, {-4, 1}, {2, 2}, {3, 3}, {7, 3}, {2, 2}};
  for (const Frames& f : frames) {
    renderer_apply_present_settings(renderer_, true, f.asked);
    EXPECT_EQ(gpu.frames_in_flight, f.set) << f.asked;
  }
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// With no window the present mode stays vsync and unlogged, and only the frame count is set, with
// 9 clamped to 3. A default-constructed renderer with no device keeps 0 frames.
TEST_F(RendererTest, PresentSettingsWithoutWindowOnlySetFramesInFlight) {
  std::string reason;
  ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, B::VULKAN, false, &reason)) << reason;
  clear_lines();
  renderer_apply_present_settings(renderer_, false, 9);
  EXPECT_EQ(renderer_.gpu.present_mode, SDL_GPU_PRESENTMODE_VSYNC);
  EXPECT_FALSE(renderer_.gpu.vsync);
  EXPECT_EQ(renderer_.gpu.frames_in_flight, 3u);
  EXPECT_TRUE(lines().empty()) << all_lines();
  // A windowless device has no frames.
  uint32_t w = 0, h = 0;
  EXPECT_FALSE(renderer_begin_frame(renderer_, &w, &h));
  EXPECT_EQ(renderer_.frame_cmd, nullptr);
  // And nothing at all without a device.
  Renderer stopped;
  renderer_apply_present_settings(stopped, true, 2);
  EXPECT_EQ(stopped.gpu.frames_in_flight, 0u);
}

// gpu_ensure_depth reuses its texture while size, readability and sample count match, and treats 0
// samples as 1. Depth is readable only when gpu.depth_sampleable allows it, and a new size makes a
// new texture.
TEST_F(RendererTest, DepthTargetFollowsSizeReadabilityAndSamples) {
  std::string reason;
  ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, B::VULKAN, false, &reason)) << reason;
  GpuContext& gpu = renderer_.gpu;
  SDL_GPUTexture* depth = gpu_ensure_depth(gpu, 64, 32, false, 1);
  ASSERT_NE(depth, nullptr) << all_lines();
  EXPECT_EQ(gpu_ensure_depth(gpu, 64, 32, false, 0), depth);  // 0 and 1 sample are the same
  EXPECT_EQ(gpu.depth_width, 64u);
  EXPECT_EQ(gpu.depth_height, 32u);
  EXPECT_FALSE(gpu.depth_sampled);

  depth = gpu_ensure_depth(gpu, 64, 32, true, 1);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(gpu.depth_sampled, gpu.depth_sampleable);
  EXPECT_EQ(gpu_ensure_depth(gpu, 64, 32, true, 1), depth);

  // Multisampled depth is never readable.
  if (SDL_GPUTextureSupportsSampleCount(gpu.device, gpu.depth_format, SDL_GPU_SAMPLECOUNT_4)) {
    depth = gpu_ensure_depth(gpu, 64, 32, true, 5);
    ASSERT_NE(depth, nullptr);
    EXPECT_FALSE(gpu.depth_sampled);
    EXPECT_EQ(gpu.depth_samples, 4u);
    EXPECT_EQ(gpu_ensure_depth(gpu, 64, 32, true, 4), depth);
  }
  EXPECT_NE(gpu_ensure_depth(gpu, 32, 32, false, 1), nullptr);
  EXPECT_EQ(gpu.depth_width, 32u);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// A depth texture that could not be made must be tried again by the next
// call of the same size, not be taken as made because its size was recorded.
TEST_F(RendererTest, FailedDepthTargetIsTriedAgainAtTheSameSize) {
  std::string reason;
  ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, B::VULKAN, false, &reason)) << reason;
  GpuContext& gpu = renderer_.gpu;
  // The device refuses while it is taken away.
  SDL_GPUDevice* device = gpu.device;
  // Nulling the device makes creation fail for one call while the size is still recorded. The
  // retry below then shows that success isn't judged by the recorded size.
  gpu.device = nullptr;
  EXPECT_EQ(gpu_ensure_depth(gpu, 48, 40, false, 1), nullptr);
  gpu.device = device;
  EXPECT_EQ(lines_starting("QM-REN-04 depth texture 48x40 failed: "), 1) << all_lines();
  EXPECT_EQ(gpu.depth_width, 48u);
  EXPECT_EQ(gpu.depth_height, 40u);

  // Same size with the device back: a real texture, and no second QM-REN-04 line.
  EXPECT_NE(gpu_ensure_depth(gpu, 48, 40, false, 1), nullptr);
  EXPECT_EQ(lines_starting("QM-REN-04"), 1) << all_lines();

  // Sizes no driver takes fail every time, each try logged.
  EXPECT_EQ(gpu_ensure_depth(gpu, 20000, 20000, false, 1), nullptr);
  EXPECT_EQ(gpu_ensure_depth(gpu, 20000, 20000, false, 1), nullptr);
  EXPECT_EQ(lines_starting("QM-REN-04 depth texture 20000x20000 failed: "), 2) << all_lines();
  EXPECT_NE(gpu_ensure_depth(gpu, 48, 40, false, 1), nullptr);
}

// Scene and smoke targets remember a failed size, so asking again fails silently, leaving one
// QM-REN-17 or QM-REN-59 line, and a working size clears the failure. The MSAA target keeps no
// such memory and logs every failed try.
TEST_F(RendererTest, ScaledAndSmokeTargetsGiveUpOnASizeThatFailed) {
  if (!swapchain_ready()) GTEST_SKIP() << NO_SWAPCHAIN;
  std::string reason;
  ASSERT_TRUE(renderer_init(renderer_, B::VULKAN, false, window_fn())) << all_lines();
  GpuContext& gpu = renderer_.gpu;
  clear_lines();

  SDL_GPUTexture* scene = gpu_ensure_scene(gpu, 80, 48);
  ASSERT_NE(scene, nullptr) << all_lines();
  EXPECT_EQ(gpu_ensure_scene(gpu, 80, 48), scene);
  // 20000 wide fails and sets scene_failed, which stays set until the working 80x48 is asked for
  // again.
  EXPECT_EQ(gpu_ensure_scene(gpu, 20000, 48), nullptr);
  EXPECT_TRUE(gpu.scene_failed);
  EXPECT_EQ(gpu_ensure_scene(gpu, 20000, 48), nullptr);
  EXPECT_EQ(lines_starting("QM-REN-17 scaled 3D target 20000x48 failed ("), 1) << all_lines();
  EXPECT_NE(lines()[0].find("): drawing at full resolution"), std::string::npos) << all_lines();
  EXPECT_NE(gpu_ensure_scene(gpu, 80, 48), nullptr);
  EXPECT_FALSE(gpu.scene_failed);

  clear_lines();
  SDL_GPUTexture* smoke = gpu_ensure_smoke(gpu, 40, 24);
  ASSERT_NE(smoke, nullptr) << all_lines();
  EXPECT_EQ(gpu_ensure_smoke(gpu, 40, 24), smoke);
  EXPECT_EQ(gpu_ensure_smoke(gpu, 40, 0), nullptr);
  EXPECT_EQ(gpu_ensure_smoke(gpu, 40, 0), nullptr);
  EXPECT_EQ(lines_starting("QM-REN-59 half-size smoke target 40x0 failed ("), 1) << all_lines();
  EXPECT_NE(lines()[0].find("): smoke drawn at full size"), std::string::npos) << all_lines();
  EXPECT_NE(gpu_ensure_smoke(gpu, 40, 24), nullptr);

  clear_lines();
  SDL_GPUTexture* msaa = gpu_ensure_msaa_color(gpu, 80, 48, gpu.swapchain_format, 1);
  ASSERT_NE(msaa, nullptr) << all_lines();
  EXPECT_EQ(gpu_ensure_msaa_color(gpu, 80, 48, gpu.swapchain_format, 1), msaa);
  EXPECT_EQ(gpu_ensure_msaa_color(gpu, 80, 48, SDL_GPU_TEXTUREFORMAT_INVALID, 1), nullptr);
  EXPECT_EQ(gpu_ensure_msaa_color(gpu, 80, 48, SDL_GPU_TEXTUREFORMAT_INVALID, 1), nullptr);
  EXPECT_EQ(lines_starting("QM-REN-65 MSAA target 80x48 x1 failed: "), 2) << all_lines();
  if (SDL_GPUTextureSupportsSampleCount(gpu.device, gpu.swapchain_format, SDL_GPU_SAMPLECOUNT_4)) {
    msaa = gpu_ensure_msaa_color(gpu, 80, 48, gpu.swapchain_format, 4);
    ASSERT_NE(msaa, nullptr) << all_lines();
    EXPECT_EQ(gpu.msaa_samples, 4u);
    // 6 samples rounds down to 4, so the texture just made for 4 comes back.
    EXPECT_EQ(gpu_ensure_msaa_color(gpu, 80, 48, gpu.swapchain_format, 6), msaa);
  }
}

// The frame as the shell runs it, with Dear ImGui drawing a line of text.
class RendererFrameTest : public RendererTest {
 protected:
  // Gives each test a fresh Dear ImGui context that writes no ini or log file, and skips that when
  // the base setup already failed fatally.
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
  }
  void TearDown() override {
    renderer_shutdown(renderer_);  // Dear ImGui's backends stop before their context goes
    ImGui::DestroyContext();
    RendererTest::TearDown();
  }

  // One Dear ImGui frame with white text at (8, 8); returns its draw data.
  ImDrawData* ui_frame(ImVec2* text_size) {
    // The renderer's part of the Dear ImGui frame runs before ImGui::NewFrame; the text size is
    // taken inside the frame so the box below matches the font in use.
    renderer_imgui_new_frame(renderer_);
    ImGui::NewFrame();
    *text_size = ImGui::CalcTextSize(TEXT);
    ImGui::GetForegroundDrawList()->AddText(ImVec2(8, 8), IM_COL32(255, 255, 255, 255), TEXT);
    ImGui::Render();
    return ImGui::GetDrawData();
  }

  static constexpr const char* TEXT = "Quellmar 0123";
};

TEST_F(RendererFrameTest, ClearsTheFrameAndDrawsText) {
  if (!swapchain_ready()) GTEST_SKIP() << NO_SWAPCHAIN;
  ASSERT_TRUE(renderer_init(renderer_, B::VULKAN, false, window_fn())) << all_lines();
  ASSERT_TRUE(renderer_imgui_init(renderer_));
  EXPECT_TRUE(renderer_.imgui_platform_started);
  EXPECT_TRUE(renderer_.imgui_renderer_started);
  renderer_apply_present_settings(renderer_, true, 1);

  int pixel_w = 0, pixel_h = 0;
  SDL_GetWindowSizeInPixels(window_, &pixel_w, &pixel_h);
  const float clear[4] = {0.0f, 0.0f, 0.5f, 1.0f};
  ImVec2 text_size;
  // Three whole frames through the swapchain, each sized to the window's pixel size. end_frame
  // must clear frame_cmd and frame_target so the next frame starts fresh.
  for (int frame = 0; frame < 3; ++frame) {
    ImDrawData* draw = ui_frame(&text_size);
    ASSERT_GT(draw->TotalVtxCount, 0);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(renderer_begin_frame(renderer_, &w, &h)) << all_lines();
    EXPECT_EQ(w, uint32_t(pixel_w));
    EXPECT_EQ(h, uint32_t(pixel_h));
    EXPECT_EQ(renderer_.frame_width, w);
    EXPECT_EQ(renderer_.frame_height, h);
    ASSERT_NE(renderer_.frame_cmd, nullptr);
    ASSERT_NE(renderer_.frame_target, nullptr);
    renderer_draw_ui(renderer_, draw, clear);
    renderer_end_frame(renderer_);
    EXPECT_EQ(renderer_.frame_cmd, nullptr);
    EXPECT_EQ(renderer_.frame_target, nullptr);
  }

  // The same pass into a texture of the swapchain's format that can be read
  // back: blue where nothing is drawn, white glyphs inside the text's box.
  SDL_GPUDevice* device = renderer_.gpu.device;
  const SDL_GPUTextureFormat format = renderer_.gpu.swapchain_format;
  SDL_GPUTexture* target = test::test_texture(device, format, WINDOW_WIDTH, WINDOW_HEIGHT);
  ASSERT_NE(target, nullptr) << SDL_GetError();
  ImDrawData* draw = ui_frame(&text_size);
  // Sets by hand what begin_frame would set, a command buffer and here the readable texture;
  // end_frame then submits the pass.
  renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
  renderer_.frame_target = target;
  renderer_draw_ui(renderer_, draw, clear);
  renderer_end_frame(renderer_);
  const std::vector<uint8_t> rgba = test::texture_read(device, target, format, WINDOW_WIDTH, WINDOW_HEIGHT);
  ASSERT_EQ(rgba.size(), size_t(WINDOW_WIDTH * WINDOW_HEIGHT * 4));
  int lit_inside = 0, wrong_outside = 0;
  for (uint32_t y = 0; y < uint32_t(WINDOW_HEIGHT); ++y) {
    for (uint32_t x = 0; x < uint32_t(WINDOW_WIDTH); ++x) {
      // The text box gets one pixel of slack on the right and bottom. Outside it, red must be 0
      // and blue 126..129, around the 0.5 clear's 127.5.
      const bool inside = x >= 8 && x < 9 + text_size.x && y >= 8 && y < 9 + text_size.y;
      const int r = test::channel_at(rgba, WINDOW_WIDTH, x, y, 0);
      const int b = test::channel_at(rgba, WINDOW_WIDTH, x, y, 2);
      if (inside) {
        lit_inside += r > 200;
      } else {
        wrong_outside += r != 0 || b < 126 || b > 129;
      }
    }
  }
  EXPECT_GT(lit_inside, 60) << "glyphs were not drawn";
  EXPECT_EQ(wrong_outside, 0) << "the clear colour is missing outside the text";

  // Without a clear colour the pass keeps what the frame already holds.
  draw = ui_frame(&text_size);
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
  renderer_.frame_target = target;
  // A pass with no draw data and a clear colour only paints the target red; the next pass, with no
  // clear, keeps that red and draws the text over it.
  renderer_draw_ui(renderer_, nullptr, red);
  renderer_draw_ui(renderer_, draw, nullptr);
  renderer_end_frame(renderer_);
  const std::vector<uint8_t> kept = test::texture_read(device, target, format, WINDOW_WIDTH, WINDOW_HEIGHT);
  ASSERT_EQ(kept.size(), rgba.size());
  // Pixel (158, 94), away from the text, must still hold the red.
  EXPECT_EQ(test::channel_at(kept, WINDOW_WIDTH, WINDOW_WIDTH - 2, WINDOW_HEIGHT - 2, 0), 255);
  int lit = 0;
  // Green tells the text from the red background: white glyphs have green 255, the background 0.
  for (uint32_t y = 8; y < 8 + uint32_t(text_size.y); ++y) {
    for (uint32_t x = 8; x < 8 + uint32_t(text_size.x); ++x) lit += test::channel_at(kept, WINDOW_WIDTH, x, y, 1) > 200;
  }
  EXPECT_GT(lit, 60) << "the text is missing over the kept picture";
  SDL_ReleaseGPUTexture(device, target);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// renderer_imgui_init fails with no device, and again with a windowless device; new_frame and
// shutdown must then do nothing and not fail.
TEST_F(RendererFrameTest, DearImGuiNeedsAWindowAndADevice) {
  EXPECT_FALSE(renderer_imgui_init(renderer_));
  EXPECT_FALSE(renderer_.imgui_platform_started);
  EXPECT_FALSE(renderer_.imgui_renderer_started);
  std::string reason;
  ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, B::VULKAN, false, &reason)) << reason;
  EXPECT_FALSE(renderer_imgui_init(renderer_));
  renderer_imgui_new_frame(renderer_);  // nothing started: nothing to do
  renderer_imgui_shutdown(renderer_);
}

}  // namespace
}  // namespace qm::renderer_test
