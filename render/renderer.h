// The render device as the game holds it: one backend started on the game
// window (or without one, for probes), the frame with its Dear ImGui pass, and
// Dear ImGui's SDL3 and SDL_GPU backends.
//
//   Renderer r;
//   if (!renderer_init(r, wanted, false, [&](uint64_t flags) { return window_for(flags); })) ...
//   renderer_imgui_init(r);
//   each frame:
//     while (!renderer_frame_ready(r)) { ... hear a quit; renderer_frame_nap(r, ns); }
//     renderer_apply_present_settings(r, vsync, frames_in_flight);
//     renderer_imgui_new_frame(r);  ImGui::NewFrame(); ... ImGui::Render();
//     uint32_t w, h;
//     if (renderer_begin_frame(r, &w, &h)) {
//       ... draw the 3D view into r.frame_target with r.frame_cmd ...
//       renderer_draw_ui(r, ImGui::GetDrawData(), nullptr);
//       renderer_end_frame(r);
//     }
//   renderer_shutdown(r);
//
// Main thread only.
#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <functional>
#include <string>

#include "render/gpu_context.h"
#include "render/render_backend.h"

struct ImDrawData;

namespace qm {

struct Renderer {
  RenderBackend backend = RenderBackend::AUTO;  // the one running; AUTO when stopped
  SDL_Window* window = nullptr;                 // not owned
  GpuContext gpu;
  std::string gpu_name;
  int32_t msaa_wanted = 0;  // r_msaa, written by the shell every frame
  bool imgui_platform_started = false;
  bool imgui_renderer_started = false;
  SDL_GPUCommandBuffer* frame_cmd = nullptr;  // set only between begin and end of a frame
  SDL_GPUTexture* frame_target = nullptr;     // what the frame draws into: gpu.frame in the game
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
  // A frame is drawn off screen (gpu.frame) and copied to the window only
  // once its fence says the GPU finished it: a software driver's present
  // waits for everything queued before it, and it must never wait for a
  // frame that may not end. So one frame is on the GPU at a time.
  bool frame_offscreen = false;            // the open frame draws into gpu.frame
  SDL_GPUFence* frame_fence = nullptr;     // the frame on the GPU, not shown yet; null when none
  int64_t frame_submitted_ns = 0;          // when it went to the GPU (quit_watch_clock_ns)
};

// Gives a window made with the extra flags, or null. It may hand back the
// window of a previous try; renderer_init never destroys or keeps windows.
using RendererWindowFn = std::function<SDL_Window*(uint64_t flags)>;

// Tries the platform's backends, `wanted` first, until one starts on a window
// from make_window. Logs the outcome of every try; false when none started.
bool renderer_init(Renderer& renderer, RenderBackend wanted, bool debug, const RendererWindowFn& make_window);

// Starts one backend on the window, or windowless when it is null. The
// renderer must be stopped. On false *err holds the reason and the renderer
// is back to its defaults.
bool renderer_init_backend(Renderer& renderer, SDL_Window* window, RenderBackend backend, bool debug,
                           std::string* err);

// Starts the backend without a window and stops it again; *name_out (may be
// null) gets the GPU name when it started. Why it didn't start is not kept.
bool renderer_probe(RenderBackend backend, std::string* name_out);

void renderer_apply_present_settings(Renderer& renderer, bool vsync, int32_t frames_in_flight);

// Returns once the GPU finished all submitted work; call it before releasing
// GPU objects that frames may still use.
void renderer_wait_idle(Renderer& renderer);

// The device is never reported lost: the shell restarts only when asked.
bool renderer_device_lost(const Renderer& renderer);

// Stops Dear ImGui's backends, releases the device and its targets, and
// resets the renderer.
void renderer_shutdown(Renderer& renderer);

// Never waits: true when no frame is on the GPU any more, the last one
// shown on the window if the window had an image free for it (else it is
// dropped: a minimised window shows nothing). False while the GPU still
// draws the last frame; renderer_begin_frame would wait for it.
bool renderer_frame_ready(Renderer& renderer);

// A moment's sleep while the last frame is still on the GPU, told to the
// quit watch as a wait on the GPU that began when the frame was submitted.
void renderer_frame_nap(const Renderer& renderer, uint64_t ns);

// Opens the frame: true with its size, false when the frame is skipped (no
// command buffer, no image, a minimised window). A frame still on the GPU
// is waited for and shown first.
bool renderer_begin_frame(Renderer& renderer, uint32_t* width_out, uint32_t* height_out);

// One render pass on the frame's swapchain texture drawing the Dear ImGui
// data. With clear_rgba (four floats) the texture is cleared first; without
// it the 3D view already there stays.
void renderer_draw_ui(Renderer& renderer, ImDrawData* draw_data, const float* clear_rgba);

// Submits the frame's command buffer and forgets it and the texture. A
// frame opened by renderer_begin_frame stays on the GPU, to be shown by
// renderer_frame_ready or the next renderer_begin_frame.
void renderer_end_frame(Renderer& renderer);

// Dear ImGui's SDL3 backend on the renderer's window and its SDL_GPU backend
// drawing into the swapchain format. Needs a current Dear ImGui context.
// True only when both started.
bool renderer_imgui_init(Renderer& renderer);
void renderer_imgui_new_frame(Renderer& renderer);
void renderer_imgui_shutdown(Renderer& renderer);

}  // namespace qm
