// The SDL_GPU device with its swapchain settings and the render targets the
// world renderer draws into. Targets are made on first use and kept until
// their size, format, readability or sample count changes.
//
//   GpuContext ctx;
//   if (!gpu_init(ctx, window, "vulkan", false, &err)) ...   // logs QM-REN-01/02
//   gpu_apply_present_settings(ctx, vsync, frames);          // every frame; SDL only sees changes
//   SDL_GPUTexture* depth = gpu_ensure_depth(ctx, w, h, false, 1);
//   gpu_shutdown(ctx);                                        // releases everything, back to defaults
//
// Main thread only.
#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <span>
#include <string>

namespace qm {

struct GpuContext {
  SDL_Window* window = nullptr;  // claimed for the swapchain; null for a windowless device
  SDL_GPUDevice* device = nullptr;
  SDL_GPUTextureFormat swapchain_format = SDL_GPU_TEXTUREFORMAT_INVALID;
  // D24_UNORM when the device can't render depth into D32_FLOAT.
  SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
  SDL_GPUTexture* depth = nullptr;
  uint32_t depth_width = 0;
  uint32_t depth_height = 0;
  SDL_GPUTexture* scene = nullptr;  // the scaled 3D view, when the render scale is not 1
  uint32_t scene_width = 0;
  uint32_t scene_height = 0;
  bool scene_failed = false;      // the last try at scene_width x scene_height failed: not tried again
  bool depth_sampled = false;     // the depth texture was made readable by shaders
  bool depth_sampleable = false;  // the device can sample depth_format
  SDL_GPUTexture* frame = nullptr;  // the window's frame, drawn before it is copied to the swapchain
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
  bool frame_failed = false;  // as scene_failed
  SDL_GPUTexture* smoke = nullptr;  // half-size smoke
  uint32_t smoke_width = 0;
  uint32_t smoke_height = 0;
  bool smoke_failed = false;  // as scene_failed
  // R8G8B8A8_UNORM when the device can't both sample and render half floats.
  SDL_GPUTextureFormat smoke_format = SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT;
  uint32_t depth_samples = 1;  // 1, 2, 4 or 8
  SDL_GPUTexture* msaa_color = nullptr;
  uint32_t msaa_width = 0;
  uint32_t msaa_height = 0;
  uint32_t msaa_samples = 1;  // 1, 2, 4 or 8
  SDL_GPUTextureFormat msaa_format = SDL_GPU_TEXTUREFORMAT_INVALID;
  SDL_GPUPresentMode present_mode = SDL_GPU_PRESENTMODE_VSYNC;  // last set on the swapchain
  bool vsync = false;             // the wish last applied
  uint32_t frames_in_flight = 0;  // 0 until SDL first accepted a value
};

// Creates the device on the named SDL_GPU driver and, with a window, claims it
// for the swapchain. On false *err holds SDL's reason and the device, if one
// was made, is still in ctx for gpu_shutdown.
bool gpu_init(GpuContext& ctx, SDL_Window* window, const char* driver_name, bool debug, std::string* err);

// Waits for the GPU, releases the targets, the window and the device; ctx is
// back to its defaults. Nothing happens without a device.
void gpu_shutdown(GpuContext& ctx);

// VSYNC when vsync is on, else IMMEDIATE, MAILBOX or VSYNC, the first the
// window offers; frames in flight held to 1..3.
void gpu_apply_present_settings(GpuContext& ctx, bool vsync, int32_t frames_in_flight);

// "immediate", "mailbox" or "vsync".
const char* gpu_present_mode_name(SDL_GPUPresentMode mode);

// The SDL sample count for a wanted number of samples: 8+, 4..7, 2..3, else 1.
SDL_GPUSampleCount gpu_sample_count(uint32_t samples);

// Each gives the target of that size and kind, made or remade as needed, or
// null when it can't be made (logged). A failed depth or MSAA target is tried
// again on the next call; a failed scene or smoke target only once its size
// changes.
SDL_GPUTexture* gpu_ensure_depth(GpuContext& ctx, uint32_t width, uint32_t height, bool sampled, uint32_t samples);
SDL_GPUTexture* gpu_ensure_msaa_color(GpuContext& ctx, uint32_t width, uint32_t height, SDL_GPUTextureFormat format,
                                      uint32_t samples);
SDL_GPUTexture* gpu_ensure_scene(GpuContext& ctx, uint32_t width, uint32_t height);
SDL_GPUTexture* gpu_ensure_smoke(GpuContext& ctx, uint32_t width, uint32_t height);
SDL_GPUTexture* gpu_ensure_frame(GpuContext& ctx, uint32_t width, uint32_t height);

// A trilinear sampler that repeats on every axis, anisotropic above 1.
SDL_GPUSamplerCreateInfo gpu_repeat_sampler_info(float anisotropy);

// One mip level of a texture waiting at `offset` in a transfer buffer.
struct Level {
  SDL_GPUTexture* texture = nullptr;
  uint32_t level = 0;
  uint32_t offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Copies every level from `transfer` into its texture inside the copy pass.
void gpu_upload_levels(SDL_GPUCopyPass* copy, SDL_GPUTransferBuffer* transfer,
                       std::span<const Level> levels);

}  // namespace qm
