// What the GPU tests share: SDL's video start on a driver that works here, the
// log lines caught while a test runs, and offscreen textures that tests fill
// and read back. The tests run on whatever Vulkan driver the machine has
// (Mesa's software one on machines without a graphics card).
#pragma once

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qm::test {

// Whether a window can get a swapchain here, with SDL's video started (see
// GpuTest::swapchain_ready).
inline bool swapchain_possible() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") != 0) return true;
  SDL_GPUDevice* device = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
  SDL_Window* window = SDL_CreateWindow("swapchain check", 16, 16, 0);
  const bool ok = device && window && SDL_ClaimWindowForGPUDevice(device, window);
  if (ok) SDL_ReleaseWindowFromGPUDevice(device, window);
  if (window) SDL_DestroyWindow(window);
  if (device) SDL_DestroyGPUDevice(device);
  return ok;
}

// Starts SDL's video for one test and catches every log line it writes.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no display to talk to, SDL's offscreen video still makes windows;
    // whether they get a swapchain depends on the Vulkan driver
    // (swapchain_ready).
    if (!std::getenv("SDL_VIDEO_DRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    }
    // SDL unloads the Vulkan loader and Xlib when it quits, and the loader
    // unloads Mesa's software driver; what their globals still point to would
    // then look leaked to the leak checker. They stay resident instead (a
    // library that isn't there is simply not loaded).
    for (const char* library : {"libvulkan.so.1", "libX11.so.6", "libvulkan_lvp.so"}) {
      dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_GetLogOutputFunction(&previous_output_, &previous_userdata_);
    SDL_SetLogOutputFunction(catch_line, &lines_);
  }

  void TearDown() override {
    SDL_SetLogOutputFunction(previous_output_, previous_userdata_);
    SDL_Quit();
  }

  // Lines caught so far, oldest first; clear_lines() forgets them.
  const std::vector<std::string>& lines() const { return lines_; }
  void clear_lines() { lines_.clear(); }

  // How many caught lines begin with the prefix.
  int lines_starting(const std::string& prefix) const {
    int n = 0;
    for (const std::string& line : lines_) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  // Whether a window can get a swapchain here. SDL's offscreen video needs a
  // Vulkan driver with headless surfaces, which older Mesa lacks: tests that
  // need a window then skip on a developer's machine (run them under
  // xvfb-run -a) and fail in CI, where a display is always provided.
  bool swapchain_ready() {
    const bool ok = swapchain_possible();
    lines_.clear();
    if (!ok && std::getenv("CI")) ADD_FAILURE() << "no display for a swapchain in CI: run the tests under xvfb-run -a";
    return ok;
  }

  std::string all_lines() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
  }

 private:
  static void catch_line(void* userdata, int, SDL_LogPriority, const char* message) {
    static_cast<std::vector<std::string>*>(userdata)->push_back(message);
  }

  std::vector<std::string> lines_;
  SDL_LogOutputFunction previous_output_ = nullptr;
  void* previous_userdata_ = nullptr;
};

// A width x height texture the tests draw into and read back.
inline SDL_GPUTexture* test_texture(SDL_GPUDevice* device, SDL_GPUTextureFormat format, uint32_t width,
                                    uint32_t height) {
  SDL_GPUTextureCreateInfo info = {};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = format;
  info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = width;
  info.height = height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  return SDL_CreateGPUTexture(device, &info);
}

// Fills a 4-bytes-a-pixel texture from rgba (top row first).
inline bool texture_upload(SDL_GPUDevice* device, SDL_GPUTexture* texture, uint32_t width, uint32_t height,
                           const std::vector<uint8_t>& rgba) {
  SDL_GPUTransferBufferCreateInfo tinfo = {};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  tinfo.size = width * height * 4;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &tinfo);
  if (!transfer) return false;
  void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false);
  if (mapped) {
    std::memcpy(mapped, rgba.data(), tinfo.size);
    SDL_UnmapGPUTransferBuffer(device, transfer);
  }
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureTransferInfo src = {};
  src.transfer_buffer = transfer;
  src.pixels_per_row = width;
  src.rows_per_layer = height;
  SDL_GPUTextureRegion dst = {};
  dst.texture = texture;
  dst.w = width;
  dst.h = height;
  dst.d = 1;
  SDL_UploadToGPUTexture(copy, &src, &dst, false);
  SDL_EndGPUCopyPass(copy);
  const bool ok = mapped && SDL_SubmitGPUCommandBuffer(cmd);
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  return ok;
}

// The texture's pixels as RGBA bytes, top row first, once the GPU finished
// everything submitted before. BGRA textures (as swapchains often are) come
// back in RGBA order too.
inline std::vector<uint8_t> texture_read(SDL_GPUDevice* device, SDL_GPUTexture* texture,
                                         SDL_GPUTextureFormat format, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba;
  SDL_GPUTransferBufferCreateInfo tinfo = {};
  tinfo.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
  tinfo.size = width * height * 4;
  SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &tinfo);
  if (!transfer) return rgba;
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
  SDL_GPUTextureRegion src = {};
  src.texture = texture;
  src.w = width;
  src.h = height;
  src.d = 1;
  SDL_GPUTextureTransferInfo dst = {};
  dst.transfer_buffer = transfer;
  dst.pixels_per_row = width;
  dst.rows_per_layer = height;
  SDL_DownloadFromGPUTexture(copy, &src, &dst);
  SDL_EndGPUCopyPass(copy);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  if (fence && SDL_WaitForGPUFences(device, true, &fence, 1)) {
    if (const void* mapped = SDL_MapGPUTransferBuffer(device, transfer, false)) {
      rgba.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + tinfo.size);
      SDL_UnmapGPUTransferBuffer(device, transfer);
    }
  }
  if (fence) SDL_ReleaseGPUFence(device, fence);
  SDL_ReleaseGPUTransferBuffer(device, transfer);
  const bool bgra = format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
  if (bgra) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  }
  return rgba;
}

// One channel (0 red .. 3 alpha) of pixel (x, y) of a width-wide picture.
inline int channel_at(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y, int channel) {
  return rgba[(static_cast<size_t>(y) * width + x) * 4 + channel];
}

}  // namespace qm::test
