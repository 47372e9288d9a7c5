// Dear ImGui's SDL3 platform backend and SDL_GPU renderer backend draw text in
// Noto Sans Mono into an offscreen target.
#include <gtest/gtest.h>

#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlgpu3.h"
#include "tests/deps/gpu_support.h"

namespace qm {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 48;

class ImGuiOnSdlGpu : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
  void TearDown() override { SDL_Quit(); }
};

TEST_F(ImGuiOnSdlGpu, DrawsTextInNotoSansMono) {
  GpuTarget target;
  std::string err;
  ASSERT_TRUE(gpu_target_create(kWidth, kHeight, &target, &err)) << err;
  // The platform backend needs a window for sizes and input even when the
  // picture goes to an offscreen target.
  SDL_Window* window = SDL_CreateWindow("imgui check", kWidth, kHeight, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  constexpr float kFontSize = 20.0f;
  ImFont* font = io.Fonts->AddFontFromFileTTF(QM_NOTO_SANS_MONO, kFontSize);
  ASSERT_NE(font, nullptr) << QM_NOTO_SANS_MONO;
  ASSERT_TRUE(ImGui_ImplSDL3_InitForSDLGPU(window));
  ImGui_ImplSDLGPU3_InitInfo init;
  init.Device = target.device;
  init.ColorTargetFormat = target.format;
  ASSERT_TRUE(ImGui_ImplSDLGPU3_Init(&init));

  const char* kText = "Quellmar 0123";
  ImVec2 text_size, narrow, wide;
  for (int frame = 0; frame < 2; ++frame) {
    ImGui_ImplSDLGPU3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImGui::PushFont(font, kFontSize);
    text_size = ImGui::CalcTextSize(kText);
    narrow = ImGui::CalcTextSize("iiii");
    wide = ImGui::CalcTextSize("MMMM");
    ImGui::GetForegroundDrawList()->AddText(ImVec2(8, 8), IM_COL32(255, 255, 255, 255), kText);
    ImGui::PopFont();
    ImGui::Render();
    ImDrawData* draw = ImGui::GetDrawData();
    ASSERT_GT(draw->TotalVtxCount, 0);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(target.device);
    ASSERT_NE(cmd, nullptr) << SDL_GetError();
    // Uploads vertices and glyph textures; it needs a copy pass, so it must run
    // before the render pass begins.
    ImGui_ImplSDLGPU3_PrepareDrawData(draw, cmd);
    SDL_GPUColorTargetInfo ct = {};
    ct.texture = target.texture;
    ct.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
    ct.load_op = SDL_GPU_LOADOP_CLEAR;
    ct.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &ct, 1, nullptr);
    ImGui_ImplSDLGPU3_RenderDrawData(draw, cmd, pass);
    SDL_EndGPURenderPass(pass);
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(cmd)) << SDL_GetError();
  }

  // ImGui sizes a face by ascent plus descent, 1362 font units in Noto Sans
  // Mono, whose glyphs all advance 600 units; ImGui's built-in bitmap font
  // would give other widths.
  EXPECT_EQ(narrow.x, wide.x);
  EXPECT_NEAR(text_size.x, 13 * kFontSize * 600.0f / 1362.0f, 2.0f);

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(gpu_target_read(target, &rgba, &err)) << err;
  int lit_inside = 0, lit_outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool lit = rgba[(y * kWidth + x) * 4] > 128;
      const bool inside = x >= 8 && x < 8 + text_size.x + 1 && y >= 8 && y < 8 + text_size.y + 1;
      (inside ? lit_inside : lit_outside) += lit;
    }
  }
  EXPECT_GT(lit_inside, 150) << "glyphs were not drawn";
  EXPECT_EQ(lit_outside, 0) << "drawing outside the text box";

  SDL_WaitForGPUIdle(target.device);
  ImGui_ImplSDLGPU3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyWindow(window);
  gpu_target_destroy(&target);
}

}  // namespace
}  // namespace qm
