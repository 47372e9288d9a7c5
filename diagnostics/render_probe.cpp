/*
 * Draws small offscreen pictures with a fixed camera and fixed prop options, and reduces them to
 * numbers: the share of non-sky pixels, the spread and mean of luminance, and how many pixels
 * changed between two pictures. render_view feeds the picture it draws to those measures and can
 * hand it back for a later changed_share. save_shot draws a larger copy to a PPM file only when
 * QM_SELFTEST_SHOTS is set.
 */
#include "diagnostics/render_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "core/platform.h"

namespace qm {

namespace {

// The probe's pixel count is fixed, not taken from the picture: a picture of
// another size can't raise a share above what 320 x 180 pixels allow.
constexpr double PROBE_PIXELS = double{PROBE_WIDTH} * PROBE_HEIGHT;

// Rec.709 weights applied to the RGB bytes, scaled to 0..1; alpha is ignored.
double luminance(const uint8_t* p) { return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0; }

}  // namespace

// Only the eye, angles, fov and aspect are set; everything else keeps CameraView's defaults.
CameraView probe_camera(Vec3 eye, float pitch, float yaw) {
  CameraView view;
  view.eye = eye;
  view.pitch = pitch;
  view.yaw = yaw;
  view.fov = 90.0f;
  view.aspect = 1.7777778f;
  return view;
}

PropOptions probe_options() {
  PropOptions options;
  options.props_on = true;
  options.distance_scale = 1.0f;
  options.weather_mask = 0xFF;
  options.time_mask = 0xFF;
  options.half_size_smoke = false;
  return options;
}

PropLoadOptions prop_options() {
  PropLoadOptions options;
  options.props_dir = resource_dir() + "props/";
  options.characters_dir = resource_dir() + "characters/";
  // The names are kept in slot order, so the order of PROBE_HELD_MODELS fixes each model's slot.
  options.held_model_names.assign(std::begin(PROBE_HELD_MODELS), std::end(PROBE_HELD_MODELS));
  options.max_texture_side = 1024;
  options.anisotropy = 4.0f;
  return options;
}

bool pixel_is_sky(uint8_t r, uint8_t g, uint8_t b) {
  const int dr = r - 135;
  const int dg = g - 173;
  const int db = b - 214;
  // Example: (136, 174, 215) is 3 away and counts as sky, while (139, 173, 214) is 16 away and
  // does not.
  return dr * dr + dg * dg + db * db <= 12;
}

ViewStats render_view(WorldRenderer& world, const CameraView& view, const PropOptions& options,
                      std::vector<uint8_t>* pixels) {
  std::vector<uint8_t> picture;
  if (!world_renderer_draw_offscreen(world, view, PROBE_WIDTH, PROBE_HEIGHT, &picture, options) ||
      picture.size() < size_t{PROBE_WIDTH} * PROBE_HEIGHT * 4) {
    if (pixels) pixels->clear();
    return ViewStats{};
  }
  double sum = 0.0;
  double squares = 0.0;
  size_t non_sky = 0;
  for (size_t i = 0; i < size_t{PROBE_WIDTH} * PROBE_HEIGHT; ++i) {
    const uint8_t* p = &picture[i * 4];
    const double l = luminance(p);
    sum += l;
    squares += l * l;
    non_sky += !pixel_is_sky(p[0], p[1], p[2]);
  }
  ViewStats stats;
  stats.ok = true;
  stats.non_sky = static_cast<float>(static_cast<double>(non_sky) / PROBE_PIXELS);
  const double mean = sum / PROBE_PIXELS;
  // Variance is the mean of the squares minus the squared mean. It is clamped at 0 because
  // rounding can make it slightly negative for a flat picture.
  stats.luminance_dev = static_cast<float>(std::sqrt(std::max(squares / PROBE_PIXELS - mean * mean, 0.0)));
  if (pixels) *pixels = std::move(picture);
  return stats;
}

size_t changed_count(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  size_t changed = 0;
  // Trailing bytes short of a whole pixel are skipped. Example: channels each off by 8 sum to 24
  // and don't count; channels each off by 9 sum to 27 and do.
  for (size_t i = 0; i + 4 <= a.size(); i += 4) {
    const int diff = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
    changed += diff > 24;
  }
  return changed;
}

float changed_share(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t pixels = a.size() / 4;
  // A picture of fewer than four bytes has no whole pixel and nothing to change.
  if (pixels == 0 || a.size() != b.size()) return 0.0f;
  return static_cast<float>(changed_count(a, b)) / static_cast<float>(pixels);
}

float mean_luminance(const std::vector<uint8_t>& pixels) {
  const size_t count = pixels.size() / 4;
  if (count == 0) return 0.0f;
  double sum = 0.0;
  // As in changed_share, a trailing partial pixel is ignored.
  for (size_t i = 0; i < count; ++i) sum += luminance(&pixels[i * 4]);
  return static_cast<float>(sum / static_cast<double>(count));
}

void save_shot(WorldRenderer& world, const CameraView& view, const PropOptions& options, const char* tag,
               const std::string& name) {
  const char* folder = std::getenv("QM_SELFTEST_SHOTS");
  if (!folder || !*folder) return;
  std::vector<uint8_t> picture;
  if (!world_renderer_draw_offscreen(world, view, SHOT_WIDTH, SHOT_HEIGHT, &picture, options)) return;
  // At most the shot's pixel count is converted, and each pixel's alpha byte is dropped for the P6
  // format.
  const size_t pixels = std::min(picture.size() / 4, size_t{SHOT_WIDTH} * SHOT_HEIGHT);
  std::vector<uint8_t> rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) std::copy_n(&picture[i * 4], 3, &rgb[i * 3]);
  // A null tag becomes an empty prefix, giving "_name.ppm".
  const std::string path = std::string(folder) + "/" + (tag ? tag : "") + "_" + name + ".ppm";
  // Binary mode keeps the pixel bytes untranslated on platforms that treat text files differently.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "P6\n%u %u\n255\n", SHOT_WIDTH, SHOT_HEIGHT);
  std::fwrite(rgb.data(), 1, rgb.size(), file);
  std::fclose(file);
}

}  // namespace qm
