/*
 * Gives graphics backends their r_backend text and display names through a table indexed by the
 * enum's value. It parses names, lists each platform's backends in order of preference and puts a
 * wanted backend first. It also scales view sizes within fixed limits.
 */
#include "render/render_backend.h"

#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/text.h"

namespace qm {

namespace {

// Rows of BACKEND_ROWS must stay in the enum's value order, since backend_row indexes the table by
// that value.
struct BackendRow {
  const char* cvar_value;
  const char* display_name;
};

// Indexed by RenderBackend.
constexpr BackendRow BACKEND_ROWS[] = {
    {"auto", "Auto (best available)"}, {"d3d12", "Direct3D 12"}, {"vulkan", "Vulkan"},
    {"d3d11", "Direct3D 11"},          {"opengl", "OpenGL"},      {"metal", "Metal"},
};

// A value outside the table falls back to row 0, auto.
const BackendRow& backend_row(RenderBackend backend) {
  const auto index = static_cast<uint8_t>(backend);
  return index < std::size(BACKEND_ROWS) ? BACKEND_ROWS[index] : BACKEND_ROWS[0];
}

uint32_t scaled_side(uint32_t side, double scale) {
  const double scaled = std::round(static_cast<double>(side) * scale);  // halves away from zero
  // Covers a zero side as well, so a result is never 0: side 3 at scale 0.25 gives round(0.75) =
  // 1.
  if (scaled <= 1.0) return 1;
  if (scaled >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

RenderPlatform render_platform_current() {
#if defined(_WIN32)
  return RenderPlatform::WINDOWS;
#elif defined(__APPLE__)
  return RenderPlatform::MACOS;
#else
  return RenderPlatform::LINUX;
#endif
}

bool render_backend_parse(std::string_view text, RenderBackend* out) {
  struct Name {
    const char* text;
    RenderBackend backend;
  };
  // "gl" is the only alias; it parses to OPENGL, whose cvar value reads back as "opengl".
  static constexpr Name NAMES[] = {
      {"auto", RenderBackend::AUTO},     {"d3d12", RenderBackend::D3D12}, {"vulkan", RenderBackend::VULKAN},
      {"d3d11", RenderBackend::D3D11},   {"opengl", RenderBackend::OPENGL}, {"gl", RenderBackend::OPENGL},
      {"metal", RenderBackend::METAL},
  };
  const std::string lower = to_lower(text);
  for (const Name& name : NAMES) {
    if (lower == name.text) {
      *out = name.backend;
      return true;
    }
  }
  return false;
}

const char* render_backend_cvar_value(RenderBackend backend) { return backend_row(backend).cvar_value; }

const char* render_backend_display_name(RenderBackend backend) { return backend_row(backend).display_name; }

uint32_t render_backends_for_platform(RenderPlatform platform, RenderBackend* out) {
  switch (platform) {
    case RenderPlatform::WINDOWS:
      out[0] = RenderBackend::D3D12;
      out[1] = RenderBackend::VULKAN;
      out[2] = RenderBackend::D3D11;
      out[3] = RenderBackend::OPENGL;
      return 4;
    case RenderPlatform::MACOS:
      out[0] = RenderBackend::METAL;
      return 1;
    case RenderPlatform::LINUX:
      out[0] = RenderBackend::VULKAN;
      out[1] = RenderBackend::OPENGL;
      return 2;
  }
  // Reached only for a value outside the enum.
  return 0;
}

uint32_t render_backend_try_order(RenderBackend wanted, RenderPlatform platform, RenderBackend* out) {
  RenderBackend list[RENDER_BACKENDS_MAX];
  const uint32_t count = render_backends_for_platform(platform, list);
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The wanted backend goes first only if the platform lists it; AUTO never matches, so the
    // plain order remains. On Linux, wanted OPENGL gives OPENGL, VULKAN.
    if (list[i] == wanted) out[n++] = wanted;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i] != wanted) out[n++] = list[i];
  }
  return n;
}

ScaledSize render_scaled_size(uint32_t width, uint32_t height, float scale) {
  double s = std::isnan(scale) ? 0.25 : static_cast<double>(scale);
  if (s < 0.25) s = 0.25;
  if (s > 2.0) s = 2.0;
  ScaledSize out;
  out.width = scaled_side(width, s);
  out.height = scaled_side(height, s);
  out.changed = out.width != width || out.height != height;
  return out;
}

uint64_t renderer_window_flags(RenderBackend backend) {
  // Only OpenGL asks for an extra window flag; every other backend gets none.
  return backend == RenderBackend::OPENGL ? static_cast<uint64_t>(SDL_WINDOW_OPENGL) : 0u;
}

}  // namespace qm
