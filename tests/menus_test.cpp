// test labels: gpu
// The main menu as the player sees it: drawn with the game's style and font
// by the real renderer's Dear ImGui pass into a 1280 x 720 picture that is
// read back and checked at named pixels.
#include "ui/menus.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform.h"
#include "imgui.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"

namespace qm {
namespace {

constexpr int W = 1280;
constexpr int H = 720;

struct Rgb {
  int r, g, b;
};

class MainMenuPicture : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    ImGui::CreateContext();
    ui_apply_style(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  }
  void TearDown() override {
    renderer_shutdown(renderer_);
    ImGui::DestroyContext();
    if (window_) SDL_DestroyWindow(window_);
    GpuTest::TearDown();
  }

  // One main-menu frame into a picture.
  std::vector<uint8_t> shot(const UpdateView& view, bool blocks) {
    renderer_imgui_new_frame(renderer_);
    // The X server's pointer would hover a button: no mouse over the window.
    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    ImGui::NewFrame();
    draw_main_menu(Localizer("en"), "0.1.0", MainMenuArt{}, view, blocks);
    ImGui::Render();
    SDL_GPUDevice* device = renderer_.gpu.device;
    const SDL_GPUTextureFormat format = renderer_.gpu.swapchain_format;
    SDL_GPUTexture* target = test::test_texture(device, format, W, H);
    EXPECT_NE(target, nullptr) << SDL_GetError();
    const float clear[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    renderer_.frame_cmd = SDL_AcquireGPUCommandBuffer(device);
    renderer_.frame_target = target;
    renderer_draw_ui(renderer_, ImGui::GetDrawData(), clear);
    renderer_end_frame(renderer_);
    std::vector<uint8_t> rgba = test::texture_read(device, target, format, W, H);
    SDL_ReleaseGPUTexture(device, target);
    return rgba;
  }
  static Rgb at(const std::vector<uint8_t>& rgba, float x, float y) {
    const auto px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(y);
    return Rgb{test::channel_at(rgba, W, px, py, 0), test::channel_at(rgba, W, px, py, 1),
               test::channel_at(rgba, W, px, py, 2)};
  }
  static void expect_near(const char* what, Rgb got, Rgb want) {
    EXPECT_TRUE(std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3)
        << what << ": got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r << ", " << want.g
        << ", " << want.b << ")";
  }

  Renderer renderer_;
  SDL_Window* window_ = nullptr;
};

// The style's colours as bytes, and what blending them gives.
constexpr Rgb WINDOW = {20, 20, 23};   // WindowBg (0.08, 0.08, 0.09)
constexpr Rgb BUTTON = {43, 43, 48};   // Button (0.17, 0.17, 0.19)
constexpr Rgb DISABLED = {34, 34, 38}; // Button at the disabled alpha 0.6 over the window
constexpr Rgb ACCENT = {250, 92, 41};
constexpr Rgb BAR_EMPTY = {55, 55, 58}; // white at alpha 40 over the window

TEST_F(MainMenuPicture, ButtonsUpdateBlockAndPlainBackgroundAtTheirPlaces) {
  if (!swapchain_ready()) GTEST_SKIP() << "no swapchain on this machine's Vulkan driver";
  const RendererWindowFn window_fn = [this](uint64_t) {
    if (!window_) window_ = SDL_CreateWindow("main menu", W, H, 0);
    return window_;
  };
  ASSERT_TRUE(renderer_init(renderer_, RenderBackend::VULKAN, false, window_fn)) << all_lines();
  ASSERT_TRUE(renderer_imgui_init(renderer_)) << all_lines();

  const float x = (W - 255.0f) * 0.5f + 6.0f;  // inside the buttons, clear of rounding and labels
  const float new_game_y = main_menu_button_y(H, 0);
  auto row_y = [](int row) { return main_menu_button_y(H, row) + 8.0f; };

  // Stage 4: an update is ready; play is blocked.
  UpdateView ready;
  ready.stage = 4;
  ready.visible = true;
  ready.text = "Quellmar 0.2 is ready";
  ready.button = "Download";
  const std::vector<uint8_t> a = shot(ready, true);
  ASSERT_EQ(a.size(), size_t(W) * H * 4);
  expect_near("window without wallpaper", at(a, 40.0f, 300.0f), WINDOW);
  expect_near("Settings button", at(a, x, row_y(2)), BUTTON);
  expect_near("Exit button", at(a, x, row_y(3)), BUTTON);
  expect_near("New Game disabled", at(a, x, row_y(0)), DISABLED);
  expect_near("Ranked & PvP disabled", at(a, x, row_y(1)), DISABLED);
  expect_near("update button in the accent", at(a, x, new_game_y - 22.0f - 58.0f + 8.0f), ACCENT);

  // Stage 5: downloading, half done: the bar's left half filled.
  UpdateView downloading;
  downloading.stage = 5;
  downloading.visible = true;
  downloading.text = "Downloading";
  downloading.button = "Cancel";
  downloading.progress = 0.5f;
  const std::vector<uint8_t> b = shot(downloading, false);
  const float bar_y = new_game_y - 22.0f - 58.0f - 16.0f - 8.0f + 4.0f;
  const float bar_x = (W - 255.0f) * 0.5f;
  expect_near("bar, filled half", at(b, bar_x + 255.0f * 0.25f, bar_y), ACCENT);
  expect_near("bar, empty half", at(b, bar_x + 255.0f * 0.75f, bar_y), BAR_EMPTY);
  expect_near("cancel button in the normal colour", at(b, x, new_game_y - 22.0f - 58.0f + 8.0f), BUTTON);
  expect_near("New Game enabled", at(b, x, row_y(0)), BUTTON);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

}  // namespace
}  // namespace qm
