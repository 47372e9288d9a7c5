// Graphics backends by name, which of them a platform offers and in what order
// the device start tries them, and the size of the scaled 3D view.
//
//   RenderBackend wanted = RenderBackend::AUTO;
//   render_backend_parse(cc.r_backend->text, &wanted);     // left alone when unknown
//   RenderBackend order[RENDER_BACKENDS_MAX];
//   uint32_t n = render_backend_try_order(wanted, render_platform_current(), order);
//
// Everything here is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

enum class RenderBackend : uint8_t {
  AUTO = 0,  // the platform's best that works
  D3D12 = 1,
  VULKAN = 2,
  D3D11 = 3,  // SDL_GPU has no driver for it
  OPENGL = 4,  // SDL_GPU has no driver for it
  METAL = 5,
};

enum class RenderPlatform : uint8_t {
  WINDOWS = 0,
  MACOS = 1,
  LINUX = 2,
};

// No platform offers more backends than this.
constexpr uint32_t RENDER_BACKENDS_MAX = 4;

// The platform this build was compiled for.
RenderPlatform render_platform_current();

// Accepts "auto", "d3d12", "vulkan", "d3d11", "opengl" or "gl", "metal" in any
// case, nothing else (no blanks around them); *out is untouched on false.
bool render_backend_parse(std::string_view text, RenderBackend* out);

// The r_backend value and the name shown to players; a value outside the
// table reads as AUTO.
const char* render_backend_cvar_value(RenderBackend backend);
const char* render_backend_display_name(RenderBackend backend);

// The platform's backends, most preferred first, into out (room for
// RENDER_BACKENDS_MAX); returns the count, 0 for an unknown platform.
uint32_t render_backends_for_platform(RenderPlatform platform, RenderBackend* out);

// The platform's list with `wanted` moved to the front when the platform has
// it; AUTO or a backend the platform lacks gives the plain list.
uint32_t render_backend_try_order(RenderBackend wanted, RenderPlatform platform, RenderBackend* out);

struct ScaledSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool changed = false;  // either side differs from the input
};

// Each side times the scale (held to 0.25..2, NaN as 0.25), rounded half away
// from zero, at least 1.
ScaledSize render_scaled_size(uint32_t width, uint32_t height, float scale);

// Extra SDL window flags the backend's window must be made with.
uint64_t renderer_window_flags(RenderBackend backend);

}  // namespace qm
