#include <SDL3/SDL.h>

#include <string>

#include "app/app.h"

namespace qm {

namespace {

constexpr int DEFAULT_WINDOWED_W = 1600;
constexpr int DEFAULT_WINDOWED_H = 900;

}  // namespace

SDL_Window* app_window_for(App& app, uint64_t flags) {
  if (app.window) {
    const bool has_gl = (SDL_GetWindowFlags(app.window) & SDL_WINDOW_OPENGL) != 0;
    if (has_gl == ((flags & SDL_WINDOW_OPENGL) != 0)) return app.window;
    window_teardown(app);
  }
  int w = app.windowed_w > 0 ? app.windowed_w : DEFAULT_WINDOWED_W;
  int h = app.windowed_h > 0 ? app.windowed_h : DEFAULT_WINDOWED_H;
  SDL_WindowFlags window_flags = flags | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (app.windowed) {
    window_flags |= SDL_WINDOW_RESIZABLE;
  } else {
    window_flags |= SDL_WINDOW_FULLSCREEN;
    if (const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay())) {
      w = mode->w;
      h = mode->h;
    }
  }
  app.window = SDL_CreateWindow("Quellmar", w, h, window_flags);
  if (app.window) {
    SDL_SyncWindow(app.window);
    int pw = 0;
    int ph = 0;
    SDL_GetWindowSizeInPixels(app.window, &pw, &ph);
    SDL_Log("Window: %d x %d pixels%s", pw, ph, app.windowed ? " (windowed)" : " (fullscreen)");
  } else {
    SDL_Log("QM-BOOT-02 SDL_CreateWindow failed: %s", SDL_GetError());
  }
  return app.window;
}

bool start_renderer(App& app) {
  RenderBackend backend = RenderBackend::AUTO;
  const std::string wanted = app.cvars.r_backend ? app.cvars.r_backend->text : std::string("auto");
  if (!render_backend_parse(wanted, &backend)) {
    SDL_Log("QM-REN-22 unknown r_backend \"%s\": using auto", wanted.c_str());
    console_print(app.commands, "QM-REN-22 unknown r_backend \"" + wanted +
                                    "\" (auto, d3d12, vulkan, d3d11, opengl, metal): using auto");
    backend = RenderBackend::AUTO;
  }
  if (!renderer_init(app.renderer, backend, false, [&app](uint64_t flags) { return app_window_for(app, flags); })) {
    SDL_Log("QM-REN-23 no graphics backend works on this PC (each one's reason is logged above)");
    return false;
  }
  if (!renderer_imgui_init(app.renderer)) {
    SDL_Log("QM-REN-24 Dear ImGui couldn't start on %s", render_backend_display_name(app.renderer.backend));
    return false;
  }
  renderer_apply_present_settings(app.renderer, app.cvars.r_vsync && app.cvars.r_vsync->value != 0.0f,
                                  app.cvars.r_frames_in_flight
                                      ? static_cast<int32_t>(app.cvars.r_frames_in_flight->value)
                                      : 2);
  return true;
}

}  // namespace qm
