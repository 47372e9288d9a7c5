/*
 * Loads the two winter ground JPEGs and scans a GLSL source for the samplers its snow coordinates
 * use. load_jpeg reads a file, decodes it with prop_image_decode, insists on 1024 x 1024 and then
 * builds the mip chain with prop_image_finish. snow_images_load needs both pictures before it
 * moves them into the caller's struct. glsl_snow_sampler_names finds the two scale literals in the
 * text, lhs_before names the variable each is assigned to, and sampler_for_uv finds the sampler
 * passed next to that variable.
 */
#include "render/snow_ground.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_stdinc.h>

#include <cctype>
#include <utility>

namespace qm {

namespace {

// Both pictures must have exactly this side; other sizes are refused, not scaled.
constexpr uint32_t SNOW_SIDE = 1024;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool load_jpeg(const std::string& path, PropImage* image, std::string* err) {
  size_t size = 0;
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  if (!bytes) {
    *err = "can't read " + path + ": " + SDL_GetError();
    return false;
  }
  PropImage decoded;
  std::string reason;
  const bool ok = prop_image_decode(static_cast<const uint8_t*>(bytes), size, path, &decoded, &reason);
  SDL_free(bytes);
  if (!ok) {
    *err = reason.empty() ? path + ": not a picture" : reason;
    return false;
  }
  if (decoded.width != SNOW_SIDE || decoded.height != SNOW_SIDE) {
    *err = path + " is " + std::to_string(decoded.width) + "x" + std::to_string(decoded.height) +
           ", snow ground is 1K";
    return false;
  }
  // Runs only after the size check, so the mip chain is always built from a 1024-square picture.
  prop_image_finish(&decoded, SNOW_SIDE, false, 0.0f);
  *image = std::move(decoded);
  return true;
}

}  // namespace

std::string weather_dir_from_shaders(const std::string& shader_dir) {
  const std::string ending = "shaders/";
  // Example: "data/shaders/" ends in "shaders/" and gives "data/weather/"; "data/sh/" gives
  // "data/sh/../weather/".
  if (shader_dir.size() >= ending.size() && shader_dir.compare(shader_dir.size() - ending.size(), ending.size(), ending) == 0) {
    return shader_dir.substr(0, shader_dir.size() - ending.size()) + "weather/";
  }
  return shader_dir + "../weather/";
}

bool snow_images_load(const std::string& weather_dir, SnowImages* images, std::string* err) {
  SnowImages loaded;
  std::string reason;
  // The grass file is read only when the trampled one loaded, and reason holds the failing file's
  // message; loading into a local leaves *images untouched on failure.
  if (!load_jpeg(weather_dir + "trampled_snow.jpg", &loaded.trampled, &reason) ||
      !load_jpeg(weather_dir + "snow_on_grass.jpg", &loaded.grass, &reason)) {
    if (err) *err = "QM-WX-02 snow textures didn't load (" + reason + "); the ground stays its summer colour";
    return false;
  }
  *images = std::move(loaded);
  return true;
}

std::string lhs_before(std::string_view text, size_t position) {
  if (text.empty()) return "";
  // Starts at position, clamped to the last character, and walks left to the nearest '='. Example:
  // "  uv2 = pos" with position past the '=' stops at index 6, skips the blank and returns "uv2".
  size_t i = position < text.size() ? position : text.size() - 1;
  while (text[i] != '=') {
    if (i == 0) return "";
    --i;
  }
  // An '=' at index 0 has no word before it.
  if (i == 0) return "";
  size_t end = i;
  while (end > 0 && blank(text[end - 1])) --end;
  size_t start = end;
  while (start > 0 && word_char(text[start - 1])) --start;
  return std::string(text.substr(start, end - start));
}

std::string sampler_for_uv(std::string_view text, std::string_view uv_name) {
  if (uv_name.empty()) return "";
  // The name matches only as a middle argument. Example: in "texture(snowA, uv2, bias)", ", uv2,"
  // is found, the '(' before it is at index 7, and the trimmed text between gives "snowA".
  const std::string needle = ", " + std::string(uv_name) + ",";
  const size_t at = text.find(needle);
  if (at == std::string_view::npos) return "";
  const size_t open = text.rfind('(', at);
  if (open == std::string_view::npos) return "";
  size_t start = open + 1;
  size_t end = at;
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return std::string(text.substr(start, end - start));
}

bool glsl_snow_sampler_names(const std::string& path, std::string* first_sampler, std::string* second_sampler) {
  size_t size = 0;
  void* bytes = SDL_LoadFile(path.c_str(), &size);
  if (!bytes) return false;
  const std::string text(static_cast<const char*>(bytes), size);
  SDL_free(bytes);
  // Plain text search; the first occurrence of each literal decides, and "0.0125" does not occur
  // inside "0.00625", so the two finds stay apart.
  const size_t fine = text.find("0.00625");
  const size_t coarse = text.find("0.0125");
  if (fine == std::string::npos || coarse == std::string::npos) return false;
  const std::string a = sampler_for_uv(text, lhs_before(text, fine));
  const std::string b = sampler_for_uv(text, lhs_before(text, coarse));
  if (first_sampler) *first_sampler = a;
  if (second_sampler) *second_sampler = b;
  // The outputs are written even when this is false; success needs two names that differ.
  return !a.empty() && !b.empty() && a != b;
}

}  // namespace qm
