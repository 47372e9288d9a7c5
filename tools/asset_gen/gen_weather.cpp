// The winter ground pictures, weather/trampled_snow.jpg and
// weather/snow_on_grass.jpg: 1024 x 1024 and tileable, since the world shader
// repeats them across the whole ground. Every noise here wraps with the
// picture, so the edges meet without a seam.
#include <cmath>

#include "tools/asset_gen/art.h"
#include "tools/asset_gen/asset_gen.h"

namespace qm {

namespace {

constexpr int kSize = 1024;

// Distance to the nearest of a wrapped grid of jittered points, for the
// footprints pressed into the snow; `cells` cells across the picture.
float nearest_print(float x, float y, int cells, uint32_t seed, float* angle) {
  const float cell = static_cast<float>(kSize) / cells;
  const int cx = static_cast<int>(std::floor(x / cell));
  const int cy = static_cast<int>(std::floor(y / cell));
  float best = 1e9f;
  for (int oy = -1; oy <= 1; ++oy) {
    for (int ox = -1; ox <= 1; ++ox) {
      const int gx = cx + ox;
      const int gy = cy + oy;
      const auto wx = static_cast<uint32_t>((gx % cells + cells) % cells);
      const auto wy = static_cast<uint32_t>((gy % cells + cells) % cells);
      const float px = (gx + 0.15f + 0.7f * art_unit(wx, wy, seed)) * cell;
      const float py = (gy + 0.15f + 0.7f * art_unit(wx, wy, seed + 1)) * cell;
      const float a = 6.2831853f * art_unit(wx, wy, seed + 2);
      // An oval print turned by a: distance in the print's own frame.
      const float dx = x - px, dy = y - py;
      const float u = (dx * std::cos(a) + dy * std::sin(a)) / 1.0f;
      const float v = (-dx * std::sin(a) + dy * std::cos(a)) / 0.55f;
      const float d = std::sqrt(u * u + v * v);
      if (d < best) {
        best = d;
        *angle = a;
      }
    }
  }
  return best;
}

ArtImage trampled_snow() {
  ArtImage image = art_image(kSize, kSize, 3, {240, 244, 250, 255});
  const ArtColor bright = {246, 248, 252, 255};
  const ArtColor shadow = {184, 198, 222, 255};
  const ArtColor packed = {214, 222, 236, 255};
  const ArtColor dirt = {150, 140, 128, 255};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // Broad drifts and fine crust, both wrapping with the picture.
      const float drift = art_fbm(fx / 128.0f, fy / 128.0f, 8, 4, 7);
      const float crust = art_noise(fx / 4.0f, fy / 4.0f, kSize / 4, 8);
      float angle = 0;
      const float print = nearest_print(fx, fy, 12, 9, &angle);
      const float second = nearest_print(fx + 37.0f, fy + 11.0f, 9, 19, &angle);
      ArtColor c = art_mix(packed, bright, drift);
      // Pressed prints: a shaded hollow with a bright rim.
      for (float d : {print, second}) {
        if (d < 22.0f) {
          c = art_mix(c, shadow, 0.55f * (1.0f - d / 22.0f));
        } else if (d < 27.0f) {
          c = art_mix(c, {255, 255, 255, 255}, 0.5f * (1.0f - (d - 22.0f) / 5.0f));
        }
      }
      const float mud = art_fbm(fx / 64.0f, fy / 64.0f, 16, 3, 21);
      if (mud > 0.68f) c = art_mix(c, dirt, std::fmin((mud - 0.68f) * 3.0f, 0.45f));
      art_set(&image, x, y, art_shade(c, 0.95f + 0.08f * crust));
    }
  }
  return image;
}

ArtImage snow_on_grass() {
  ArtImage image = art_image(kSize, kSize, 3, {240, 244, 250, 255});
  const ArtColor grass_dark = {58, 86, 40, 255};
  const ArtColor grass_light = {112, 132, 66, 255};
  const ArtColor straw = {150, 140, 88, 255};
  const ArtColor snow = {242, 246, 252, 255};
  const ArtColor snow_shadow = {200, 212, 232, 255};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float cover = art_fbm(fx / 128.0f, fy / 128.0f, kSize / 128, 4, 31);
      // Blades: thin streaks running mostly one way, broken up by noise.
      const float blade = art_noise2(fx, fy / 8.0f, kSize, kSize / 8, 32);
      const float tint = art_fbm(fx / 32.0f, fy / 32.0f, kSize / 32, 2, 33);
      ArtColor grass = art_mix(grass_dark, grass_light, blade);
      grass = art_mix(grass, straw, 0.35f * tint);
      const float edge = (cover - 0.36f) / 0.12f;
      ArtColor c;
      if (edge >= 1.0f) {
        c = art_mix(snow_shadow, snow, std::fmin(1.0f, (cover - 0.48f) * 4.0f + 0.4f));
        if (blade > 0.9f) c = art_mix(c, grass, 0.5f);  // a blade poking through
      } else if (edge <= 0.0f) {
        c = grass;
      } else {
        c = art_mix(grass, snow_shadow, edge * (0.6f + 0.4f * blade));
      }
      art_set(&image, x, y, c);
    }
  }
  return image;
}

}  // namespace

bool asset_gen_weather(const std::string& root, std::string* err) {
  const std::string folder = root + "weather/";
  return art_make_folder(folder, err) && art_write_jpg(folder + "trampled_snow.jpg", trampled_snow(), 90, err) &&
         art_write_jpg(folder + "snow_on_grass.jpg", snow_on_grass(), 90, err);
}

}  // namespace qm
