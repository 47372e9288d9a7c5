/*
 * Checks the backend rules that need no GPU device. It covers parsing and naming of backend names,
 * the order in which each platform tries backends, the render size for a resolution scale, the
 * window flags a backend asks for, and how sample counts and present modes map to SDL values. Each
 * test walks a table of cases and tags every failed expectation with its input, so the failing row
 * is named.
 */
#include "render/render_backend.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_video.h>

#include <cmath>
#include <vector>

#include "render/gpu_context.h"

namespace qm::render_backend_test {
namespace {

using B = RenderBackend;

// Parsing ignores case and accepts GL as a second name for OpenGL. It rejects surrounding spaces,
// partial names such as d3d or vk, and the empty string, and a rejected name returns false.
TEST(RenderBackendParse, NamesInAnyCaseOnly) {
  struct Case {
    const char* text;
    bool ok;
    B backend;
  };
  const Case cases[] = {
      {"auto", true, B::AUTO},     {"AUTO", true, B::AUTO},        {"d3d12", true, B::D3D12},
      {"Vulkan", true, B::VULKAN}, {"D3D11", true, B::D3D11},      {"opengl", true, B::OPENGL},
      {"GL", true, B::OPENGL},     {"Metal", true, B::METAL},      {" metal", false, B::AUTO},
      {"metal ", false, B::AUTO},  {"d3d", false, B::AUTO},        {"", false, B::AUTO},
      {"vk", false, B::AUTO},      {"gles", false, B::AUTO},
  };
  for (const Case& c : cases) {
    // A sentinel that no accepted name gives shows that a refusal writes nothing.
    B out = static_cast<B>(200);
    EXPECT_EQ(render_backend_parse(c.text, &out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.backend : static_cast<B>(200)) << '"' << c.text << '"';
  }
}

// Each backend has a config value and a display name. Values past the last backend, here 6 and
// 255, fall back to the AUTO row instead of failing.
TEST(RenderBackendNames, TableRowsAndOutOfRange) {
  struct Case {
    B backend;
    const char* value;
    const char* display;
  };
  const Case cases[] = {
      {B::AUTO, "auto", "Auto (best available)"}, {B::D3D12, "d3d12", "Direct3D 12"},
      {B::VULKAN, "vulkan", "Vulkan"},            {B::D3D11, "d3d11", "Direct3D 11"},
      {B::OPENGL, "opengl", "OpenGL"},            {B::METAL, "metal", "Metal"},
      {static_cast<B>(6), "auto", "Auto (best available)"},
      {static_cast<B>(255), "auto", "Auto (best available)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(render_backend_cvar_value(c.backend), c.value) << int(c.backend);
    EXPECT_STREQ(render_backend_display_name(c.backend), c.display) << int(c.backend);
    // Every name the table writes reads back as its own backend.
    B parsed = B::AUTO;
    // Only the six real backends round-trip: an out-of-range value writes auto, which parses back
    // as AUTO and not as itself.
    if (int(c.backend) <= 5) {
      EXPECT_TRUE(render_backend_parse(c.value, &parsed));
      EXPECT_EQ(parsed, c.backend);
    }
  }
}

// Fills a buffer sized for every backend and keeps only the first n entries the call reports as
// written.
std::vector<B> try_order(B wanted, RenderPlatform platform) {
  B out[RENDER_BACKENDS_MAX];
  const uint32_t n = render_backend_try_order(wanted, platform, out);
  return std::vector<B>(out, out + n);
}

// The wanted backend moves to the front and the rest keep the platform's own order, so OPENGL on
// Windows gives OPENGL, D3D12, VULKAN, D3D11. A wanted backend the platform lacks, such as METAL
// on Windows or D3D12 on macOS, leaves the plain platform list. An unknown platform value gives an
// empty list.
TEST(RenderBackendTryOrder, WantedFirstWhenThePlatformHasIt) {
  const RenderPlatform win = RenderPlatform::WINDOWS;
  const RenderPlatform mac = RenderPlatform::MACOS;
  const RenderPlatform linux_ = RenderPlatform::LINUX;
  struct Case {
    B wanted;
    RenderPlatform platform;
    std::vector<B> order;
  };
  const Case cases[] = {
      {B::AUTO, win, {B::D3D12, B::VULKAN, B::D3D11, B::OPENGL}},
      {B::VULKAN, win, {B::VULKAN, B::D3D12, B::D3D11, B::OPENGL}},
      {B::OPENGL, win, {B::OPENGL, B::D3D12, B::VULKAN, B::D3D11}},
      {B::METAL, win, {B::D3D12, B::VULKAN, B::D3D11, B::OPENGL}},
      {B::AUTO, mac, {B::METAL}},
      {B::D3D12, mac, {B::METAL}},
      {B::OPENGL, mac, {B::METAL}},
      {B::METAL, mac, {B::METAL}},
      {B::AUTO, linux_, {B::VULKAN, B::OPENGL}},
      {B::METAL, linux_, {B::VULKAN, B::OPENGL}},
      {B::OPENGL, linux_, {B::OPENGL, B::VULKAN}},
      {B::VULKAN, linux_, {B::VULKAN, B::OPENGL}},
      {B::VULKAN, static_cast<RenderPlatform>(3), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(try_order(c.wanted, c.platform), c.order) << "wanted " << int(c.wanted) << " platform " << int(c.platform);
  }
  // The per-platform lists hold 4, 1 and 2 backends, and an unknown platform none.
  B list[RENDER_BACKENDS_MAX];
  EXPECT_EQ(render_backends_for_platform(win, list), 4u);
  EXPECT_EQ(render_backends_for_platform(mac, list), 1u);
  EXPECT_EQ(render_backends_for_platform(linux_, list), 2u);
  EXPECT_EQ(render_backends_for_platform(static_cast<RenderPlatform>(9), list), 0u);
}

// Only Linux and Apple builds assert the detected platform; on other builds this test checks
// nothing.
TEST(RenderBackendTryOrder, ThisBuildsPlatform) {
#if defined(__linux__)
  EXPECT_EQ(render_platform_current(), RenderPlatform::LINUX);
#elif defined(__APPLE__)
  EXPECT_EQ(render_platform_current(), RenderPlatform::MACOS);
#endif
}

TEST(RenderScaledSize, ClampsRoundsAndFloorsAtOne) {
  struct Case {
    uint32_t width, height;
    float scale;
    uint32_t want_width, want_height;
    bool changed;
  };
  const Case cases[] = {
      {1920, 1080, 0.5f, 960, 540, true},
      {1920, 1080, 1.0f, 1920, 1080, false},
      {1920, 1080, 0.1f, 480, 270, true},    // below 0.25 acts as 0.25
      {1920, 1080, 3.0f, 3840, 2160, true},  // above 2 acts as 2
      {1920, 1080, NAN, 480, 270, true},     // not a number acts as 0.25
      {1, 1, 0.25f, 1, 1, false},
      {3, 5, 0.5f, 2, 3, true},              // 1.5 and 2.5 round away from zero
      {1, 7, 0.5f, 1, 4, true},              // 0.5 would round to 1 anyway; 3.5 to 4
      {2, 2, 0.25f, 1, 1, true},             // 0.5 rounds to 1
      {0, 0, 1.0f, 1, 1, true},              // never below 1
      {1280, 720, 0.75f, 960, 540, true},
  };
  for (const Case& c : cases) {
    const ScaledSize s = render_scaled_size(c.width, c.height, c.scale);
    EXPECT_EQ(s.width, c.want_width) << c.width << "x" << c.height << " at " << c.scale;
    EXPECT_EQ(s.height, c.want_height) << c.width << "x" << c.height << " at " << c.scale;
    EXPECT_EQ(s.changed, c.changed) << c.width << "x" << c.height << " at " << c.scale;
  }
}

// OpenGL is the one backend whose window needs an extra SDL flag; the raw value 2 is pinned as
// well as the named flag.
TEST(RenderBackendWindowFlags, OnlyOpenGlAsksForMore) {
  EXPECT_EQ(renderer_window_flags(B::OPENGL), uint64_t{SDL_WINDOW_OPENGL});
  EXPECT_EQ(renderer_window_flags(B::OPENGL), 2u);
  for (B b : {B::AUTO, B::D3D12, B::VULKAN, B::D3D11, B::METAL}) EXPECT_EQ(renderer_window_flags(b), 0u) << int(b);
}

// Requested sample counts round down to the nearest count SDL offers (1, 2, 4 or 8): 0 gives 1, 3
// gives 2, 7 gives 4, and 64 is held at 8. Present modes map to their log names, and an unknown
// mode is reported as vsync.
TEST(GpuSettingsNames, SampleCountsAndPresentModes) {
  struct Case {
    uint32_t samples;
    SDL_GPUSampleCount count;
  };
  const Case cases[] = {
      {0, SDL_GPU_SAMPLECOUNT_1}, {1, SDL_GPU_SAMPLECOUNT_1}, {2, SDL_GPU_SAMPLECOUNT_2},
      {3, SDL_GPU_SAMPLECOUNT_2}, {4, SDL_GPU_SAMPLECOUNT_4}, {7, SDL_GPU_SAMPLECOUNT_4},
      {8, SDL_GPU_SAMPLECOUNT_8}, {64, SDL_GPU_SAMPLECOUNT_8},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu_sample_count(c.samples), c.count) << c.samples;
  EXPECT_STREQ(gpu_present_mode_name(SDL_GPU_PRESENTMODE_IMMEDIATE), "immediate");
  EXPECT_STREQ(gpu_present_mode_name(SDL_GPU_PRESENTMODE_MAILBOX), "mailbox");
  EXPECT_STREQ(gpu_present_mode_name(SDL_GPU_PRESENTMODE_VSYNC), "vsync");
  // A mode this game doesn't know; 3 is the largest value the enumeration
  // can hold without undefined behaviour (clang's UBSan rejects more).
  EXPECT_STREQ(gpu_present_mode_name(static_cast<SDL_GPUPresentMode>(3)), "vsync");
}

}  // namespace
}  // namespace qm::render_backend_test
