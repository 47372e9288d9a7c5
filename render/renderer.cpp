#include "render/renderer.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include "core/quit_watch.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlgpu3.h"
#include "imgui_internal.h"
#include "render/gpu_name.h"
#include "render/render_log.h"

namespace qm {

namespace {

void renderer_reset(Renderer& renderer) { renderer = Renderer{}; }

// Why SDL_GPU can't run a backend it has no driver for, told for the
// platform this build runs on.
const char* no_driver_reason(RenderBackend backend) {
  const RenderPlatform platform = render_platform_current();
  if (backend == RenderBackend::D3D11) {
    if (platform == RenderPlatform::WINDOWS) return "SDL_GPU has no Direct3D 11 driver, only Direct3D 12 and Vulkan here";
    return "Direct3D 11 exists only on Windows";
  }
  switch (platform) {
    case RenderPlatform::MACOS:
      return "no OpenGL on macOS: Apple runs it on top of Metal (ADR-0020)";
    case RenderPlatform::WINDOWS:
      return "SDL_GPU has no OpenGL driver, only Direct3D 12 and Vulkan here";
    case RenderPlatform::LINUX:
      break;
  }
  return "SDL_GPU has no OpenGL driver: on Linux it draws through Vulkan only";
}

// The SDL_GPU driver of a backend, or null with the reason there is none.
const char* backend_driver(RenderBackend backend, const char** reason) {
  switch (backend) {
    case RenderBackend::D3D12:
      return "direct3d12";
    case RenderBackend::VULKAN:
      return "vulkan";
    case RenderBackend::METAL:
      return "metal";
    case RenderBackend::D3D11:
    case RenderBackend::OPENGL:
      *reason = no_driver_reason(backend);
      return nullptr;
    case RenderBackend::AUTO:
      break;
  }
  *reason = "not a graphics backend";
  return nullptr;
}

// Copies the finished frame to the window and presents it; without a free
// swapchain image (a minimised window) the frame is dropped.
void frame_show(Renderer& renderer) {
  SDL_GPUDevice* device = renderer.gpu.device;
  SDL_ReleaseGPUFence(device, renderer.frame_fence);
  renderer.frame_fence = nullptr;
  GpuContext& gpu = renderer.gpu;
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
  if (!cmd) {
    render_log("QM-REN-05 SDL_AcquireGPUCommandBuffer failed: %s", SDL_GetError());
    return;
  }
  SDL_GPUTexture* swapchain = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  // The non-waiting acquire: the frames before this one are done, and the
  // image SDL keeps for them is free unless the window has none to give.
  if (SDL_AcquireGPUSwapchainTexture(cmd, gpu.window, &swapchain, &width, &height) && swapchain && gpu.frame) {
    if (width == gpu.frame_width && height == gpu.frame_height) {
      SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
      SDL_GPUTextureLocation from = {};
      from.texture = gpu.frame;
      SDL_GPUTextureLocation to = {};
      to.texture = swapchain;
      SDL_CopyGPUTextureToTexture(copy, &from, &to, width, height, 1, false);
      SDL_EndGPUCopyPass(copy);
    } else {
      // The window changed size after the frame was drawn.
      SDL_GPUBlitInfo blit = {};
      blit.source.texture = gpu.frame;
      blit.source.w = gpu.frame_width;
      blit.source.h = gpu.frame_height;
      blit.destination.texture = swapchain;
      blit.destination.w = width;
      blit.destination.h = height;
      blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
      blit.filter = SDL_GPU_FILTER_LINEAR;
      SDL_BlitGPUTexture(cmd, &blit);
    }
  }
  // A software driver's present waits for this copy, all that is left on the
  // GPU by now.
  quit_watch_gpu_wait_begin();
  SDL_SubmitGPUCommandBuffer(cmd);
  quit_watch_gpu_wait_end();
}

// When Dear ImGui's SDL_GPU backend makes its device objects (in its first
// new frame on a device, so again after every renderer restart) it releases
// the GPU copy of every texture it was given. Dear ImGui asks for its own
// font atlas again; the pictures the menus registered (wallpaper, logo,
// portraits) would stay without a copy and fail the first draw that shows
// them. They keep their pixels, so they are handed back for a fresh upload.
void imgui_user_textures_upload_again() {
  for (ImTextureData* tex : ImGui::GetCurrentContext()->UserTextures) {
    if (tex->Status == ImTextureStatus_Destroyed && tex->Pixels) tex->SetStatus(ImTextureStatus_WantCreate);
  }
}

}  // namespace

bool renderer_init(Renderer& renderer, RenderBackend wanted, bool debug, const RendererWindowFn& make_window) {
  RenderBackend order[RENDER_BACKENDS_MAX];
  const uint32_t count = render_backend_try_order(wanted, render_platform_current(), order);
  std::string reason;
  for (uint32_t i = 0; i < count; ++i) {
    const RenderBackend backend = order[i];
    reason.clear();
    SDL_Window* window = make_window ? make_window(renderer_window_flags(backend)) : nullptr;
    if (!window) {
      reason = std::string("no window: ") + SDL_GetError();
    } else if (renderer_init_backend(renderer, window, backend, debug, &reason)) {
      render_log("Renderer: %s on %s", render_backend_display_name(backend), renderer.gpu_name.c_str());
      if (wanted != RenderBackend::AUTO && wanted != backend) {
        render_log("QM-REN-21 r_backend %s can't run on this machine; using %s instead",
                   render_backend_cvar_value(wanted), render_backend_cvar_value(backend));
      }
      return true;
    }
    render_log("QM-REN-20 %s unavailable: %s", render_backend_display_name(backend), reason.c_str());
  }
  return false;
}

bool renderer_init_backend(Renderer& renderer, SDL_Window* window, RenderBackend backend, bool debug,
                           std::string* err) {
  renderer_reset(renderer);
  renderer.window = window;
  const char* reason = nullptr;
  const char* driver = backend_driver(backend, &reason);
  if (!driver) {
    if (err) *err = reason;
    renderer_reset(renderer);
    return false;
  }
  std::string sdl_err;
  if (!gpu_init(renderer.gpu, window, driver, debug, &sdl_err)) {
    if (err) *err = "no working driver for it on this PC (SDL: " + sdl_err + ")";
    gpu_shutdown(renderer.gpu);
    renderer_reset(renderer);
    return false;
  }
  renderer.gpu_name = gpu_device_name(renderer.gpu.device);
  renderer.backend = backend;
  return true;
}

bool renderer_probe(RenderBackend backend, std::string* name_out) {
  Renderer probe;
  std::string reason;
  const bool ok = renderer_init_backend(probe, nullptr, backend, false, &reason);
  if (ok && name_out) *name_out = probe.gpu_name;
  renderer_shutdown(probe);
  return ok;
}

void renderer_apply_present_settings(Renderer& renderer, bool vsync, int32_t frames_in_flight) {
  gpu_apply_present_settings(renderer.gpu, vsync, frames_in_flight);
}

void renderer_wait_idle(Renderer& renderer) {
  if (!renderer.gpu.device) return;
  quit_watch_gpu_wait_begin();
  SDL_WaitForGPUIdle(renderer.gpu.device);
  quit_watch_gpu_wait_end();
}

bool renderer_device_lost(const Renderer&) { return false; }

void renderer_shutdown(Renderer& renderer) {
  // Waits for the GPU throughout; touches nothing but the renderer and Dear
  // ImGui's backends.
  quit_watch_gpu_wait_begin();
  // A frame left open would hold a command buffer the device can't be
  // destroyed with.
  renderer_end_frame(renderer);
  renderer_imgui_shutdown(renderer);
  if (renderer.frame_fence) SDL_ReleaseGPUFence(renderer.gpu.device, renderer.frame_fence);
  renderer.frame_fence = nullptr;
  gpu_shutdown(renderer.gpu);
  renderer_reset(renderer);
  quit_watch_gpu_wait_end();
}

bool renderer_frame_ready(Renderer& renderer) {
  if (!renderer.frame_fence) return true;
  if (!SDL_QueryGPUFence(renderer.gpu.device, renderer.frame_fence)) return false;
  frame_show(renderer);
  return true;
}

void renderer_frame_nap(const Renderer& renderer, uint64_t ns) {
  quit_watch_gpu_wait_begin_at(renderer.frame_submitted_ns);
  SDL_DelayNS(ns);
  quit_watch_gpu_wait_end();
}

bool renderer_begin_frame(Renderer& renderer, uint32_t* width_out, uint32_t* height_out) {
  // Only a device with a swapchain has frames.
  if (!renderer.gpu.device || !renderer.gpu.window) return false;
  if (renderer.frame_fence) {
    if (!SDL_QueryGPUFence(renderer.gpu.device, renderer.frame_fence)) {
      quit_watch_gpu_wait_begin_at(renderer.frame_submitted_ns);
      SDL_WaitForGPUFences(renderer.gpu.device, true, &renderer.frame_fence, 1);
      quit_watch_gpu_wait_end();
    }
    frame_show(renderer);
  }
  // A minimised window has no image to show; that is no error.
  int pixel_w = 0;
  int pixel_h = 0;
  if ((SDL_GetWindowFlags(renderer.gpu.window) & SDL_WINDOW_MINIMIZED) != 0 ||
      !SDL_GetWindowSizeInPixels(renderer.gpu.window, &pixel_w, &pixel_h) || pixel_w <= 0 || pixel_h <= 0) {
    return false;
  }
  const auto width = static_cast<uint32_t>(pixel_w);
  const auto height = static_cast<uint32_t>(pixel_h);
  SDL_GPUTexture* target = gpu_ensure_frame(renderer.gpu, width, height);
  if (!target) return false;
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(renderer.gpu.device);
  if (!cmd) {
    render_log("QM-REN-05 SDL_AcquireGPUCommandBuffer failed: %s", SDL_GetError());
    return false;
  }
  renderer.frame_cmd = cmd;
  renderer.frame_target = target;
  renderer.frame_offscreen = true;
  renderer.frame_width = width;
  renderer.frame_height = height;
  if (width_out) *width_out = width;
  if (height_out) *height_out = height;
  return true;
}

void renderer_draw_ui(Renderer& renderer, ImDrawData* draw_data, const float* clear_rgba) {
  if (!renderer.frame_cmd || !renderer.frame_target) return;
  const bool draw = draw_data && renderer.imgui_renderer_started;
  // Uploading the lists takes a copy pass, which can't run inside a render pass.
  if (draw) ImGui_ImplSDLGPU3_PrepareDrawData(draw_data, renderer.frame_cmd);
  SDL_GPUColorTargetInfo target = {};
  target.texture = renderer.frame_target;
  target.store_op = SDL_GPU_STOREOP_STORE;
  if (clear_rgba) {
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.clear_color = {clear_rgba[0], clear_rgba[1], clear_rgba[2], clear_rgba[3]};
  } else {
    target.load_op = SDL_GPU_LOADOP_LOAD;
  }
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(renderer.frame_cmd, &target, 1, nullptr);
  if (!pass) return;
  if (draw) ImGui_ImplSDLGPU3_RenderDrawData(draw_data, renderer.frame_cmd, pass);
  SDL_EndGPURenderPass(pass);
}

void renderer_end_frame(Renderer& renderer) {
  if (renderer.frame_cmd && renderer.frame_offscreen) {
    // Nothing on the window: this submit does not wait for the drawing.
    renderer.frame_fence = SDL_SubmitGPUCommandBufferAndAcquireFence(renderer.frame_cmd);
    renderer.frame_submitted_ns = quit_watch_clock_ns();
  } else if (renderer.frame_cmd) {
    quit_watch_gpu_wait_begin();
    SDL_SubmitGPUCommandBuffer(renderer.frame_cmd);
    quit_watch_gpu_wait_end();
  }
  renderer.frame_cmd = nullptr;
  renderer.frame_target = nullptr;
  renderer.frame_offscreen = false;
}

bool renderer_imgui_init(Renderer& renderer) {
  if (!ImGui::GetCurrentContext() || !renderer.window || !renderer.gpu.device) return false;
  if (!renderer.imgui_platform_started) {
    renderer.imgui_platform_started = ImGui_ImplSDL3_InitForSDLGPU(renderer.window);
  }
  if (!renderer.imgui_renderer_started) {
    // This Dear ImGui's SDL_GPU backend takes no composition or present mode:
    // its own extra windows keep SDL's defaults, standard range and vsync.
    ImGui_ImplSDLGPU3_InitInfo info;
    info.Device = renderer.gpu.device;
    info.ColorTargetFormat = renderer.gpu.swapchain_format;
    info.MSAASamples = SDL_GPU_SAMPLECOUNT_1;
    renderer.imgui_renderer_started = ImGui_ImplSDLGPU3_Init(&info);
  }
  return renderer.imgui_platform_started && renderer.imgui_renderer_started;
}

void renderer_imgui_new_frame(Renderer& renderer) {
  if (renderer.imgui_renderer_started) {
    ImGui_ImplSDLGPU3_NewFrame();
    imgui_user_textures_upload_again();
  }
  if (renderer.imgui_platform_started) ImGui_ImplSDL3_NewFrame();
}

void renderer_imgui_shutdown(Renderer& renderer) {
  if (renderer.imgui_renderer_started) {
    renderer_wait_idle(renderer);
    ImGui_ImplSDLGPU3_Shutdown();
  }
  if (renderer.imgui_platform_started) {
    ImGui_ImplSDL3_Shutdown();
    // The window goes with this backend. A key or button still held on it
    // (the Enter that ran vid_restart, whose release is read after the
    // restart) would be let go of under a window id that Dear ImGui no longer
    // hears, and stay held for it: a held Enter repeats.
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputKeys();
    io.ClearInputMouse();
  }
  renderer.imgui_renderer_started = false;
  renderer.imgui_platform_started = false;
}

}  // namespace qm
