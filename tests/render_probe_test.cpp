// The self-test's eyes: the sky rule and the picture measures on small
// hand-made pictures, and the probe view and shots on a real device,
// windowless as the self-test draws them.
#include "diagnostics/render_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "render/renderer.h"
#include "render/world_renderer.h"
#include "sim/map_file.h"
#include "tests/gpu_fixture.h"

namespace qm::render_probe_test {
namespace {

using Picture = std::vector<uint8_t>;

// A picture of `count` pixels, each the given colour (alpha 255).
Picture solid(size_t count, uint8_t r, uint8_t g, uint8_t b) {
  // Appends four RGBA bytes per pixel, so a picture of n pixels holds 4n bytes.
  Picture p;
  for (size_t i = 0; i < count; ++i) p.insert(p.end(), {r, g, b, 255});
  return p;
}

// A colour is sky when its squared RGB distance from 135, 173, 214 is at most 12. Three channels
// each 2 apart give 4 + 4 + 4 = 12 and pass, while one channel 4 apart gives 16 and fails in
// either direction.
TEST(ProbeSky, WithinASquaredDistanceOfTwelve) {
  const struct {
    uint8_t r, g, b;
    bool sky;
  } cases[] = {
      {135, 173, 214, true},  {136, 174, 215, true},   // 3
      {137, 175, 216, true},                           // 12
      {139, 173, 214, false},                          // 16
      {135, 173, 218, false},                          // 16
      {131, 173, 214, false}, {135, 169, 214, false},  // 16 the other way
      {0, 0, 0, false},       {255, 255, 255, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixel_is_sky(c.r, c.g, c.b), c.sky) << int(c.r) << " " << int(c.g) << " " << int(c.b);
  }
}

// A pixel counts as changed when its summed RGB difference reaches 25: 8 per channel sums to 24
// and is unchanged, while 9 per channel (27) and 25 in one channel alone both count. The share is
// changed pixels over whole pixels and ignores alpha and any trailing partial pixel. It gives the
// same result in either argument order, and is 0 when sizes differ or there is no whole pixel.
TEST(ProbeMeasures, ChangedShare) {
  const Picture grey = solid(4, 100, 100, 100);
  Picture eight = grey;  // every channel 8 apart in the first pixel: 24 in sum, unchanged
  eight[0] = eight[1] = eight[2] = 108;
  Picture nine = grey;  // 9 apart: 27, changed
  nine[0] = nine[1] = nine[2] = 91;
  Picture one_channel = grey;  // 25 in one channel alone
  one_channel[5] = 125;
  Picture alpha = grey;  // alpha never counts
  alpha[3] = alpha[7] = 0;
  // Both torn pictures are 18 bytes: four whole pixels plus two stray bytes that differ. Only the
  // first pixel's change counts, so 1 of 4 gives 0.25.
  Picture torn = nine;  // a trailing partial pixel is left out
  torn.insert(torn.end(), {0, 0});
  Picture torn_grey = grey;
  torn_grey.insert(torn_grey.end(), {255, 255});
  const struct {
    const char* name;
    const Picture& a;
    const Picture& b;
    float share;
  } cases[] = {
      {"identical", grey, grey, 0.0f},
      {"8 apart", grey, eight, 0.0f},
      {"9 apart", grey, nine, 0.25f},
      {"25 in one channel", grey, one_channel, 0.25f},
      {"alpha only", grey, alpha, 0.0f},
      {"partial pixel", torn_grey, torn, 0.25f},
      {"different sizes", grey, solid(5, 0, 0, 0), 0.0f},
      {"first empty", Picture{}, grey, 0.0f},
      {"both empty", Picture{}, Picture{}, 0.0f},
      {"less than a pixel", Picture{1, 2}, Picture{200, 200}, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changed_share(c.a, c.b), c.share) << c.name;
    EXPECT_EQ(changed_share(c.b, c.a), c.share) << c.name;
  }
  // changed_count gives the raw number behind the share: 1 of the 4 grey pixels, and all 3 when
  // black meets white.
  EXPECT_EQ(changed_count(grey, nine), 1u);
  EXPECT_EQ(changed_count(solid(3, 0, 0, 0), solid(3, 255, 255, 255)), 3u);
}

// Luminance weights red, green and blue by 0.2126, 0.7152 and 0.0722, which sum to 1, so white
// averages 1.0. Pictures without a whole pixel give 0.
TEST(ProbeMeasures, MeanLuminance) {
  EXPECT_EQ(mean_luminance(Picture{}), 0.0f);
  EXPECT_EQ(mean_luminance(Picture{255, 255}), 0.0f);
  EXPECT_NEAR(mean_luminance(solid(3, 255, 255, 255)), 1.0f, 1e-6f);
  EXPECT_NEAR(mean_luminance(solid(1, 255, 0, 0)), 0.2126f, 1e-6f);
  EXPECT_NEAR(mean_luminance(solid(1, 0, 255, 0)), 0.7152f, 1e-6f);
  EXPECT_NEAR(mean_luminance(solid(1, 0, 0, 255)), 0.0722f, 1e-6f);
  // Half black, half white: alpha and the trailing partial pixel don't count.
  Picture half = solid(1, 0, 0, 0);
  // The six added bytes are a white pixel with alpha 0 and two stray bytes, so the mean is over
  // one black and one white pixel: (0 + 1) / 2 = 0.5.
  half.insert(half.end(), {255, 255, 255, 0, 255, 255});
  EXPECT_NEAR(mean_luminance(half), 0.5f, 1e-6f);
}

// probe_camera takes an eye position, a pitch and a yaw in degrees, and fixes the rest: a 90
// degree field of view, a 16/9 aspect, a neutral grade, day, and no lamps. probe_options turns
// every weather and time class on, with no bodies, draws, particles or half-size smoke.
TEST(ProbeOptions, TheSelfTestsStartingPoint) {
  const CameraView view = probe_camera({1, 2, 3}, 8, 270);
  EXPECT_EQ(view.eye.x, 1.0f);
  EXPECT_EQ(view.eye.z, 3.0f);
  EXPECT_EQ(view.pitch, 8.0f);
  EXPECT_EQ(view.yaw, 270.0f);
  EXPECT_EQ(view.fov, 90.0f);
  EXPECT_EQ(view.aspect, 1.7777778f);
  for (float g : view.grade) EXPECT_EQ(g, 1.0f);
  EXPECT_FALSE(view.night);
  EXPECT_EQ(view.night_look.brightness, 0.6f);
  EXPECT_EQ(view.night_look.blue, 0.4f);
  EXPECT_EQ(view.night_look.sky, 0.2f);
  EXPECT_EQ(view.lamps, nullptr);
  EXPECT_EQ(view.hex_radius, 0.0f);

  const PropOptions o = probe_options();
  EXPECT_TRUE(o.props_on);
  EXPECT_EQ(o.distance_scale, 1.0f);
  EXPECT_EQ(o.weather_mask, 0xFF);
  EXPECT_EQ(o.time_mask, 0xFF);
  EXPECT_TRUE(o.bodies.empty() && o.character_draws.empty() && o.creature_draws.empty() && o.held_draws.empty());
  EXPECT_EQ(o.particle_count, 0u);
  EXPECT_FALSE(o.half_size_smoke);

  // The world render check addresses held models by slot: items 0..3, cursed models 4..8.
  const PropLoadOptions load = prop_options();
  EXPECT_EQ(load.props_dir, resource_dir() + "props/");
  EXPECT_EQ(load.characters_dir, resource_dir() + "characters/");
  const std::vector<std::string> held = {"item_stick",  "item_firework",     "item_medicine",
                                         "item_smoke",  "hex_obelisk",       "hex_runestone",
                                         "hex_candle_shrine", "hex_bonfire", "hex_skull_ruins"};
  EXPECT_EQ(load.held_model_names, held);
  EXPECT_EQ(load.max_texture_side, 1024u);
  EXPECT_EQ(load.anisotropy, 4.0f);
}

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
 public:
  // Copies any previous value before changing it, because the pointer std::getenv returns may not
  // survive a later setenv. It also notes whether a value existed, so the destructor knows whether
  // to restore or unset.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      had_ = true;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

class RenderProbeTest : public test::GpuTest {
 protected:
  // Starts a Vulkan device with no window, then gives this process its own empty scratch folder
  // named after its process id, so parallel test processes don't share shots.
  void SetUp() override {
    GpuTest::SetUp();
    std::string err;
    ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, RenderBackend::VULKAN, false, &err)) << err;
    folder_ = std::filesystem::temp_directory_path() / ("qm_render_probe_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  // Waits for the GPU to go idle before releasing anything, and shuts the world renderer down
  // before the renderer it was built on. It does this even in tests that never set the world
  // renderer up.
  void TearDown() override {
    renderer_wait_idle(renderer_);
    world_renderer_shutdown(world_);
    renderer_shutdown(renderer_);
    std::filesystem::remove_all(folder_);
    GpuTest::TearDown();
  }

  // Reads the test map as raw bytes, parses it, then initialises the world renderer with the
  // shader folder and uploads the map with the self-test's prop options. Each step reports its
  // error text if it fails.
  void load_test_map() {
    std::ifstream in(resource_dir() + "maps/test.map", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    MapFile map;
    std::string err;
    ASSERT_TRUE(parse_map(text.str(), &map, &err)) << err;
    ASSERT_TRUE(world_renderer_init(world_, renderer_, resource_dir() + "shaders/", &err)) << err;
    ASSERT_TRUE(world_renderer_upload(world_, map, prop_options(), &err)) << err;
  }

  // Lists the bare file names now in the scratch folder, in whatever order the directory yields
  // them.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Renderer renderer_;
  WorldRenderer world_;
  std::filesystem::path folder_;
};

// From the eye at (0, 0, 53), pitch -89 looks into plain sky and 89 looks down at ground. Sky
// gives no non-sky share and no luminance spread, while ground is over 95% non-sky with some
// spread. The read-back picture is PROBE_WIDTH by PROBE_HEIGHT RGBA.
TEST_F(RenderProbeTest, OpenSkyAndSolidGround) {
  load_test_map();
  Picture up;
  const ViewStats sky = render_view(world_, probe_camera({0, 0, 53}, -89, 0), probe_options(), &up);
  EXPECT_TRUE(sky.ok);
  EXPECT_EQ(sky.non_sky, 0.0f);
  EXPECT_EQ(sky.luminance_dev, 0.0f);
  EXPECT_EQ(up.size(), size_t{PROBE_WIDTH} * PROBE_HEIGHT * 4);

  // Looking down at the ground, with no picture asked for.
  const ViewStats down = render_view(world_, probe_camera({0, 0, 53}, 89, 0), probe_options());
  EXPECT_TRUE(down.ok);
  EXPECT_GT(down.non_sky, 0.95f);
  EXPECT_GT(down.luminance_dev, 0.0f);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

TEST_F(RenderProbeTest, AFailedDrawGivesNothing) {
  // No world renderer set up: the draw fails, and the caller's old picture goes.
  Picture kept(16, 7);
  // The failed draw must empty the caller's 16-byte picture, zero both measures and log QM-REN-16
  // exactly once.
  const ViewStats stats = render_view(world_, probe_camera({0, 0, 53}, 0, 90), probe_options(), &kept);
  EXPECT_FALSE(stats.ok);
  EXPECT_EQ(stats.non_sky, 0.0f);
  EXPECT_EQ(stats.luminance_dev, 0.0f);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(lines_starting("QM-REN-16"), 1) << all_lines();
}

// Shots are written only when QM_SELFTEST_SHOTS names an existing folder; unset, empty or a
// missing folder writes no file and creates no folder.
TEST_F(RenderProbeTest, ShotsOnlyWhenAskedFor) {
  load_test_map();
  const CameraView horizon = probe_camera({0, 0, 53}, 0, 90);
  {
    ScopedEnv unset("QM_SELFTEST_SHOTS", nullptr);
    save_shot(world_, horizon, probe_options(), "vulkan", "hex_obelisk");
  }
  {
    ScopedEnv empty("QM_SELFTEST_SHOTS", "");
    save_shot(world_, horizon, probe_options(), "vulkan", "hex_obelisk");
  }
  EXPECT_TRUE(files().empty());
  {
    // A folder that isn't there is not made, and nothing fails.
    const std::string missing = (folder_ / "missing").string();
    ScopedEnv set("QM_SELFTEST_SHOTS", missing.c_str());
    save_shot(world_, horizon, probe_options(), "vulkan", "hex_obelisk");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }

  const std::string dir = folder_.string();
  // With the folder named, one shot lands as backend_label.ppm: a binary PPM header for 640x360 at
  // 255 levels, then 640 * 360 * 3 = 691200 bytes of RGB.
  ScopedEnv set("QM_SELFTEST_SHOTS", dir.c_str());
  save_shot(world_, horizon, probe_options(), "vulkan", "hex_obelisk");
  EXPECT_EQ(files(), std::vector<std::string>{"vulkan_hex_obelisk.ppm"});
  std::ifstream in(folder_ / "vulkan_hex_obelisk.ppm", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string header = "P6\n640 360\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 691200);
  EXPECT_EQ(bytes.substr(0, header.size()), header);

  // The same view read back at the shot's size, alpha dropped, top row first:
  // sky above the horizon, ground below it.
  Picture expected;
  ASSERT_TRUE(world_renderer_draw_offscreen(world_, horizon, 640, 360, &expected, probe_options()));
  std::string rgb;
  // Keeps the first three bytes of each four-byte pixel; the test i + 3 < size still admits the
  // last pixel, which starts at size - 4.
  for (size_t i = 0; i + 3 < expected.size(); i += 4) rgb.append(reinterpret_cast<const char*>(&expected[i]), 3);
  EXPECT_TRUE(bytes.compare(header.size(), std::string::npos, rgb) == 0);
  // Each row is 640 RGB triples after the header, so row 359, column 320 starts at header + (359 *
  // 640 + 320) * 3.
  const auto pixel_sky = [&](size_t row, size_t column) {
    const size_t at = header.size() + (row * 640 + column) * 3;
    return pixel_is_sky(bytes[at], bytes[at + 1], bytes[at + 2]);
  };
  // The middle of the top row must be sky and the middle of the bottom row ground, which also
  // shows the shot is stored top row first.
  EXPECT_TRUE(pixel_sky(0, 320));
  EXPECT_FALSE(pixel_sky(359, 320));
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

}  // namespace
}  // namespace qm::render_probe_test
