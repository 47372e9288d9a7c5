// How the self-test looks at rendering: small offscreen pictures drawn from a
// standard camera with standard options, measured for sky, brightness and
// change, and optional PPM shots a person can look at afterwards.
//
//   WorldRenderer world;  // set up with prop_options()
//   std::vector<uint8_t> before, after;
//   ViewStats up = render_view(world, probe_camera({0, 0, 53}, -89, 0), probe_options(), &before);
//   float share = changed_share(before, after);
//   save_shot(world, view, probe_options(), "vulkan", "hex_obelisk");  // only with QM_SELFTEST_SHOTS set
//
// Main thread only (the world renderer's rule); the measures are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render/prop_load_options.h"
#include "render/world_camera.h"
#include "render/world_renderer.h"

namespace qm {

// Every probe picture is this size; shots are twice it.
constexpr uint32_t PROBE_WIDTH = 320;
constexpr uint32_t PROBE_HEIGHT = 180;
constexpr uint32_t SHOT_WIDTH = 640;
constexpr uint32_t SHOT_HEIGHT = 360;

// The world renderer's held-model slots as the self-test loads them: the four
// items (0..3), then the five cursed models (4..8).
constexpr const char* PROBE_HELD_MODELS[9] = {"item_stick",    "item_firework",     "item_medicine",
                                              "item_smoke",    "hex_obelisk",       "hex_runestone",
                                              "hex_candle_shrine", "hex_bonfire", "hex_skull_ruins"};

// What render_view measured. Both numbers are 0 when ok is false.
struct ViewStats {
  bool ok = false;              // drawn and read back
  float non_sky = 0.0f;         // share of the 320 x 180 pixels that aren't sky
  float luminance_dev = 0.0f;   // standard deviation of the pixels' luminance
};

// The standard probe camera at an eye and angles (degrees): fov 90 at 16:9,
// neutral grade, day with the default night look, no lamps, flash or Hex.
CameraView probe_camera(Vec3 eye, float pitch, float yaw);

// Props on at full distance in every weather and time; nothing else drawn.
PropOptions probe_options();

// The self-test's prop loading: the resource folder's props and characters,
// PROBE_HELD_MODELS, textures up to 1024 with anisotropy 4.
PropLoadOptions prop_options();

// The clear sky colour (135, 173, 214) and whatever lies within a squared
// distance of 12 of it.
bool pixel_is_sky(uint8_t r, uint8_t g, uint8_t b);

// Draws the view at 320 x 180. With `pixels` given it gets the picture, or is
// emptied when the draw failed.
ViewStats render_view(WorldRenderer& world, const CameraView& view, const PropOptions& options,
                      std::vector<uint8_t>* pixels = nullptr);

// Whole RGBA pixels whose R, G and B differ by more than 24 in sum; 0 when
// either picture is empty or their sizes differ.
size_t changed_count(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// changed_count as a share of the pixels (0 in the same cases).
float changed_share(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Mean Rec.709 luminance, 0..1; 0 for an empty picture.
float mean_luminance(const std::vector<uint8_t>& pixels);

// With QM_SELFTEST_SHOTS naming a folder, draws the view at 640 x 360 into
// "<folder>/<tag>_<name>.ppm". Silent: a shot that can't be drawn or written
// is simply missing, and no folder is made.
void save_shot(WorldRenderer& world, const CameraView& view, const PropOptions& options, const char* tag,
               const std::string& name);

}  // namespace qm
