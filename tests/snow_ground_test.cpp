// The snow ground pictures: where they lie, how a wrong one is refused, and
// the check that the world shader samples them with two samplers.
#include "render/snow_ground.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "tests/test_paths.h"

namespace qm::snow_ground_test {
namespace {

namespace fs = std::filesystem;

// Makes an empty folder for one test under the user directory and returns it; deleting the old
// tree first means leftover pictures from an earlier run can't change what the loader finds or
// reports.
fs::path scratch_dir(const char* name) {
  const fs::path dir = fs::path(user_dir()) / "snow_ground_test" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Writes the text byte for byte and returns the path as a string for the calls that take one; the
// temporary stream closes at the end of the statement, so the file is complete before anything
// reads it.
std::string write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Writes a square three-channel JPEG with every byte 200 at quality 80; a failed ASSERT here
// leaves only this helper, and the calling test goes on.
void write_picture(const fs::path& path, int side) {
  // Widening to size_t before multiplying keeps the size out of int arithmetic: a side of 2048
  // needs 2048 × 2048 × 3 = 12,582,912 bytes.
  std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3, 200);
  ASSERT_TRUE(stbi_write_jpg(path.string().c_str(), side, side, 3, rgb.data(), 80));
}

// Only a trailing "shaders/" is swapped for a sibling "weather/"; any other string gets
// "../weather/" appended as it is, so a path missing its final slash gives
// "/game/shaders../weather/".
TEST(WeatherDir, BesideTheShaderFolder) {
  EXPECT_EQ(weather_dir_from_shaders("/game/shaders/"), "/game/weather/");
  EXPECT_EQ(weather_dir_from_shaders("shaders/"), "weather/");
  EXPECT_EQ(weather_dir_from_shaders("/game/shaders"), "/game/shaders../weather/");
  EXPECT_EQ(weather_dir_from_shaders("/game/other/"), "/game/other/../weather/");
}

// lhs_before returns the name just left of the nearest '=' before the position, skipping spaces,
// or "" when there is no '=' or no name; sampler_for_uv returns the trimmed first argument of a
// texture( call whose second argument is the uv name.
TEST(SnowSamplerNames, TextPieces) {
  EXPECT_EQ(lhs_before("vec2 uv_a = p.xy * 0.00625;", 20), "uv_a");
  EXPECT_EQ(lhs_before("vec2 uv_a   =p * 2;", 14), "uv_a");
  EXPECT_EQ(lhs_before("= 0.00625", 3), "");
  EXPECT_EQ(lhs_before("no assignment 0.00625", 15), "");
  EXPECT_EQ(sampler_for_uv("c = texture( snow_a , uv_a, 0.0);", "uv_a"), "snow_a");
  EXPECT_EQ(sampler_for_uv("c = texture(snow_a, uv_a);", "uv_a"), "");  // not a middle argument
  EXPECT_EQ(sampler_for_uv("c = texture(snow_a, uv_a, 0.0);", ""), "");
  EXPECT_EQ(sampler_for_uv(", uv_a, 0.0", "uv_a"), "");
}

// The shipped shader must name two different, non-empty samplers; a shader whose uv lines at
// 0.00625 and 0.0125 both sample "snow" is refused but still reports that name in both outputs.
TEST(SnowSamplerNames, ShippedWorldShaderUsesTwoSamplers) {
  std::string first;
  std::string second;
  ASSERT_TRUE(glsl_snow_sampler_names(test_source_dir() + "/shaders/world.frag", &first, &second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(first.empty());

  const fs::path dir = scratch_dir("glsl");
  const std::string same = write_text(dir / "same.frag",
                                      "vec2 a = p.xy * 0.00625;\nvec2 b = p.xy * 0.0125;\n"
                                      "x = texture(snow, a, 0.0) + texture(snow, b, 0.0);\n");
  // Cleared so the two "snow" values checked below can only come from this call.
  first.clear();
  second.clear();
  EXPECT_FALSE(glsl_snow_sampler_names(same, &first, &second));
  EXPECT_EQ(first, "snow");
  EXPECT_EQ(second, "snow");
  // A marker that must survive: with one uv line and no texture call, the lookup fails without
  // writing to first.
  first = "untouched";
  EXPECT_FALSE(glsl_snow_sampler_names(write_text(dir / "one.frag", "vec2 a = p.xy * 0.00625;"), &first, &second));
  EXPECT_EQ(first, "untouched");
  EXPECT_FALSE(glsl_snow_sampler_names((dir / "missing.frag").string(), &first, &second));
}

// 1024 halves down to 1 in eleven levels (1024, 512, …, 2, 1), so each picture is expected to
// carry eleven mip levels.
TEST(SnowImages, LoadTheGeneratedPicturesWithTheirMips) {
  SnowImages images;
  std::string err;
  ASSERT_TRUE(snow_images_load(resource_dir() + "weather/", &images, &err)) << err;
  EXPECT_EQ(images.trampled.width, 1024u);
  EXPECT_EQ(images.grass.height, 1024u);
  EXPECT_EQ(images.trampled.levels.size(), 11u);
  EXPECT_EQ(images.grass.levels.size(), 11u);
}

// rfind(..., 0) == 0 is a starts-with check. In an empty folder the message names
// trampled_snow.jpg. A valid trampled picture paired with a 2048 grass picture still leaves images
// as it was.
TEST(SnowImages, RefusedPicturesKeepTheGroundSummer) {
  const fs::path dir = scratch_dir("pictures");
  SnowImages images;
  std::string err;
  EXPECT_FALSE(snow_images_load(dir.string() + "/", &images, &err));
  EXPECT_EQ(err.rfind("QM-WX-02 snow textures didn't load (can't read " + dir.string() + "/trampled_snow.jpg: ", 0), 0u)
      << err;
  EXPECT_NE(err.find("); the ground stays its summer colour"), std::string::npos) << err;

  write_picture(dir / "trampled_snow.jpg", 1024);
  write_picture(dir / "snow_on_grass.jpg", 2048);
  EXPECT_FALSE(snow_images_load(dir.string() + "/", &images, &err));
  EXPECT_EQ(err, "QM-WX-02 snow textures didn't load (" + dir.string() +
                     "/snow_on_grass.jpg is 2048x2048, snow ground is 1K); the ground stays its summer colour");
  EXPECT_EQ(images.trampled.width, 0u);  // untouched on failure

  write_text(dir / "snow_on_grass.jpg", "not a picture at all");
  EXPECT_FALSE(snow_images_load(dir.string() + "/", &images, &err));
  EXPECT_NE(err.find(dir.string() + "/snow_on_grass.jpg: "), std::string::npos) << err;
}

}  // namespace
}  // namespace qm::snow_ground_test
