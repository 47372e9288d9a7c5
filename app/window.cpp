/*
 * Works out where and how big the game window opens, and creates it for the renderer.
 * app_windowed_place takes the saved or default windowed size and fits it to the primary display's
 * usable area through app_window_fit, which keeps the aspect ratio and centres the result.
 * app_window_for reuses the current window when its OpenGL flag matches the request; otherwise it
 * tears the window down and creates one, either fullscreen at the desktop mode or resizable and
 * windowed. start_renderer passes app_window_for to renderer_init as the window factory, then
 * starts Dear ImGui and applies the present settings.
 */
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/app.h"

namespace qm {

namespace {

// Used when app.windowed_w or windowed_h is not positive; app_window_fit may still shrink it to
// the display.
constexpr int DEFAULT_WINDOWED_W = 1600;
constexpr int DEFAULT_WINDOWED_H = 900;

// The usable area of the display the window opens on; false when the
// platform reports none (the window then keeps its size and SDL places it).
bool usable_area(SDL_Rect* area) {
  const SDL_DisplayID display = SDL_GetPrimaryDisplay();
  // A display ID of 0 means there is no primary display, and an empty bounds rectangle is treated
  // like a failed query.
  return display != 0 && SDL_GetDisplayUsableBounds(display, area) && area->w > 0 && area->h > 0;
}

// A window manager adds its frame around the window only once the window is
// shown: when window and frame together stick out of the area, the window
// shrinks again by the frame and moves back in.
void fit_with_frame(SDL_Window* window, const SDL_Rect& area) {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  int w = 0;
  int h = 0;
  if (!SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right)) return;
  if (!SDL_GetWindowSize(window, &w, &h)) return;
  // Nothing changes while the window plus its frame already fit; otherwise the window is fitted
  // into the area minus the frame on each side.
  if (w + left + right <= area.w && h + top + bottom <= area.h) return;
  const SDL_Rect inner{area.x + left, area.y + top, area.w - left - right, area.h - top - bottom};
  // A frame as wide or tall as the area leaves no room, so the window is left as it is.
  if (inner.w <= 0 || inner.h <= 0) return;
  const SDL_Rect place = app_window_fit(w, h, inner);
  SDL_SetWindowSize(window, place.w, place.h);
  SDL_SetWindowPosition(window, place.x, place.y);
  // Waits for the new size and position to apply before app_window_for reads the pixel size.
  SDL_SyncWindow(window);
}

}  // namespace

SDL_Rect app_window_fit(int w, int h, const SDL_Rect& area) {
  // Only a window larger than the area is scaled down; a smaller one keeps its size and is only
  // centred.
  if (w > area.w || h > area.h) {
    // The narrower of the two ratios decides; 64-bit products keep any size exact.
    const int64_t fit_w = static_cast<int64_t>(w) * area.h;
    const int64_t fit_h = static_cast<int64_t>(h) * area.w;
    // Example: 1600x900 into a 1280x1024 area gives fit_w = 1638400 and fit_h = 1152000, so the
    // width binds: h = 1152000 / 1600 = 720, w = 1280, y offset (1024 - 720) / 2 = 152.
    if (fit_w >= fit_h) {
      // Held at 1 or more so that an extreme aspect ratio cannot give a zero height.
      h = static_cast<int>(std::max<int64_t>(fit_h / w, 1));
      w = area.w;
    } else {
      w = static_cast<int>(std::max<int64_t>(fit_w / h, 1));
      h = area.h;
    }
  }
  return SDL_Rect{area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

SDL_Rect app_windowed_place(const App& app) {
  const int w = app.windowed_w > 0 ? app.windowed_w : DEFAULT_WINDOWED_W;
  const int h = app.windowed_h > 0 ? app.windowed_h : DEFAULT_WINDOWED_H;
  SDL_Rect area;
  // Without a usable area, SDL centres the window and its size is not checked against any display.
  if (!usable_area(&area)) return SDL_Rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h};
  return app_window_fit(w, h, area);
}

SDL_Window* app_window_for(App& app, uint64_t flags) {
  if (app.window) {
    const bool has_gl = (SDL_GetWindowFlags(app.window) & SDL_WINDOW_OPENGL) != 0;
    // Only the OpenGL bit is compared; a match reuses the window as it is, even if the other bits
    // in flags differ.
    if (has_gl == ((flags & SDL_WINDOW_OPENGL) != 0)) return app.window;
    window_teardown(app);
  }
  SDL_Rect place = app_windowed_place(app);
  SDL_WindowFlags window_flags = flags | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (app.windowed) {
    window_flags |= SDL_WINDOW_RESIZABLE;
  } else {
    window_flags |= SDL_WINDOW_FULLSCREEN;
    // Fullscreen ignores the windowed place: the size becomes the primary display's desktop mode,
    // or stays the windowed size when no mode is reported.
    place.x = SDL_WINDOWPOS_UNDEFINED;
    place.y = SDL_WINDOWPOS_UNDEFINED;
    if (const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay())) {
      place.w = mode->w;
      place.h = mode->h;
    }
  }
  // The property set is needed only for the create call and is destroyed right after it.
  const SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "Quellmar");
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, place.x);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, place.y);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, place.w);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, place.h);
  SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(window_flags));
  app.window = SDL_CreateWindowWithProperties(props);
  SDL_DestroyProperties(props);
  if (app.window) {
    SDL_SyncWindow(app.window);
    SDL_Rect area;
    // Only windowed windows get the frame fit, so they may change size again just after creation.
    if (app.windowed && usable_area(&area)) fit_with_frame(app.window, area);
    int pw = 0;
    int ph = 0;
    SDL_GetWindowSizeInPixels(app.window, &pw, &ph);
    SDL_Log("Window: %d x %d pixels%s", pw, ph, app.windowed ? " (windowed)" : " (fullscreen)");
  } else {
    // app.window stays null here and is returned, so renderer_init sees the failure.
    SDL_Log("QM-BOOT-02 SDL_CreateWindow failed: %s", SDL_GetError());
  }
  return app.window;
}

bool start_renderer(App& app) {
  RenderBackend backend = RenderBackend::AUTO;
  // A missing r_backend cvar counts as "auto"; a name that does not parse also falls back to AUTO,
  // with a message in both the log and the console.
  const std::string wanted = app.cvars.r_backend ? app.cvars.r_backend->text : std::string("auto");
  if (!render_backend_parse(wanted, &backend)) {
    SDL_Log("QM-REN-22 unknown r_backend \"%s\": using auto", wanted.c_str());
    console_print(app.commands, "QM-REN-22 unknown r_backend \"" + wanted +
                                    "\" (auto, d3d12, vulkan, d3d11, opengl, metal): using auto");
    backend = RenderBackend::AUTO;
  }
  // The lambda holds app by reference, so renderer_init can create or recreate app.window while it
  // tries backends.
  if (!renderer_init(app.renderer, backend, false, [&app](uint64_t flags) { return app_window_for(app, flags); })) {
    SDL_Log("QM-REN-23 no graphics backend works on this PC (each one's reason is logged above)");
    return false;
  }
  if (!renderer_imgui_init(app.renderer)) {
    SDL_Log("QM-REN-24 Dear ImGui couldn't start on %s", render_backend_display_name(app.renderer.backend));
    return false;
  }
  // Vsync is on only when the cvar exists and is nonzero; frames in flight default to 2 without
  // the cvar, otherwise they take the cvar's value truncated to an integer.
  renderer_apply_present_settings(app.renderer, app.cvars.r_vsync && app.cvars.r_vsync->value != 0.0f,
                                  app.cvars.r_frames_in_flight
                                      ? static_cast<int32_t>(app.cvars.r_frames_in_flight->value)
                                      : 2);
  return true;
}

}  // namespace qm
