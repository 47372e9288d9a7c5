// The world renderer on a real device, windowless as the self-test runs it:
// pipelines and their failures, the map upload, and offscreen pictures of the
// generated maps judged the way the self-test judges them.
#include "render/world_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/angles.h"
#include "imgui.h"
#include "core/platform.h"
#include "render/creature_model.h"
#include "render/frame_guard.h"
#include "render/gpu_props.h"
#include "render/model_files.h"
#include "render/prop_instance.h"
#include "render/renderer.h"
#include "sim/map_file.h"
#include "tests/gpu_fixture.h"

namespace qm::world_renderer_test {
namespace {

// The offscreen pictures are 320 by 180, the same 16:9 shape as the probe camera's aspect, and
// RGBA, so each picture is 320 * 180 * 4 = 230400 bytes, the size shot checks.
constexpr uint32_t PROBE_W = 320;
constexpr uint32_t PROBE_H = 180;

using Picture = std::vector<uint8_t>;

// The whole file is read as bytes, and a failed parse is only an EXPECT, so the test keeps going
// with whatever the parser left in the map.
MapFile map_from_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text.str(), &map, &err)) << path << ": " << err;
  return map;
}

// Same as map_from_file but for text written in the test, as with WINTER_WALL_MAP.
MapFile map_from_text(const std::string& text) {
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text, &map, &err)) << err;
  return map;
}

// The self-test's probe camera: fov 90 at 16:9, neutral grade, day.
CameraView probe(Vec3 eye, float pitch, float yaw) {
  // Every field not set here, such as grade, night and lamps, keeps the CameraView default; tests
  // copy the probe and change one field to compare against it.
  CameraView v;
  v.eye = eye;
  v.pitch = pitch;
  v.yaw = yaw;
  v.fov = 90.0f;
  // 16/9, which matches PROBE_W / PROBE_H, so pixels are square.
  v.aspect = 1.7777778f;
  return v;
}

// i is the index of a pixel's red byte. A pixel counts as sky when its squared RGB distance from
// the sky colour is at most 12: (136, 175, 215) gives 1 + 4 + 1 = 6 and is sky, while one channel
// off by 4 gives 16 and is not.
bool is_sky(const Picture& p, size_t i) {
  const int dr = p[i] - 135;
  const int dg = p[i + 1] - 173;
  const int db = p[i + 2] - 214;
  return dr * dr + dg * dg + db * db <= 12;
}

// Rec. 709 weights on the three colour bytes, scaled into 0..1; alpha is ignored.
double luminance(const Picture& p, size_t i) { return (0.2126 * p[i] + 0.7152 * p[i + 1] + 0.0722 * p[i + 2]) / 255.0; }

// An empty picture returns 0, the same answer as a picture that is all sky.
float non_sky_share(const Picture& p) {
  if (p.empty()) return 0.0f;
  size_t n = 0;
  // The loop stops before a partial pixel, and the count is divided by the number of whole pixels.
  for (size_t i = 0; i + 3 < p.size(); i += 4) n += !is_sky(p, i);
  return static_cast<float>(n) / static_cast<float>(p.size() / 4);
}

// The population standard deviation of luminance, taken as the mean of squares minus the squared
// mean.
float luminance_deviation(const Picture& p) {
  double sum = 0.0;
  double sq = 0.0;
  const double n = static_cast<double>(p.size() / 4);
  for (size_t i = 0; i + 3 < p.size(); i += 4) {
    const double l = luminance(p, i);
    sum += l;
    sq += l * l;
  }
  const double mean = sum / n;
  // Rounding can make sq / n - mean² a little below zero for a flat picture, so it is clamped at 0
  // before the square root.
  return static_cast<float>(std::sqrt(std::max(sq / n - mean * mean, 0.0)));
}

float mean_luminance(const Picture& p) {
  if (p.empty()) return 0.0f;
  double sum = 0.0;
  for (size_t i = 0; i + 3 < p.size(); i += 4) sum += luminance(p, i);
  return static_cast<float>(sum / static_cast<double>(p.size() / 4));
}

// An empty picture or two pictures of different sizes return 0, which reads the same as "nothing
// changed".
float changed_share(const Picture& a, const Picture& b) {
  if (a.empty() || a.size() != b.size()) return 0.0f;
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    // A pixel counts as changed when its summed absolute RGB difference is over 24: differences of
    // 10, 10 and 5 (25) count, but 8, 8 and 8 (24) do not. Alpha is ignored.
    n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
  }
  return static_cast<float>(n) / static_cast<float>(a.size() / 4);
}

// The self-test's load options: every folder, the four items and the five
// cursed models, in the order the self-test addresses them.
PropLoadOptions self_test_options() {
  // Held slots follow the order of held_model_names: slots 0 to 3 are the items and 4 to 8 the hex
  // models. HeldItemsAndCursedModelsShowInTheHandsView relies on that order in its slot < 4 test.
  PropLoadOptions o;
  o.props_dir = resource_dir() + "props/";
  o.characters_dir = resource_dir() + "characters/";
  o.held_model_names = {"item_stick",    "item_firework",     "item_medicine", "item_smoke",     "hex_obelisk",
                        "hex_runestone", "hex_candle_shrine", "hex_bonfire",   "hex_skull_ruins"};
  o.max_texture_side = 1024;
  o.anisotropy = 4.0f;
  return o;
}

// Each test gets its own windowless Vulkan renderer, and each test's world renderer is made on it.
class WorldRendererTest : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    std::string err;
    // The null window and false flag give a backend with no swapchain, so offscreen drawing works
    // with no display.
    ASSERT_TRUE(renderer_init_backend(renderer_, nullptr, RenderBackend::VULKAN, false, &err)) << err;
  }

  void TearDown() override {
    // Waiting for the device first means no submitted frame still uses the world's buffers and
    // textures when they are released. The world goes before the renderer whose device made them.
    renderer_wait_idle(renderer_);
    world_renderer_shutdown(world_);
    renderer_shutdown(renderer_);
    GpuTest::TearDown();
  }

  // Init and upload of a generated map.
  void load(const std::string& map_name, const PropLoadOptions& options = PropLoadOptions{},
            const std::string& shader_dir = resource_dir() + "shaders/") {
    std::string err;
    // all_lines() is added to the failure message so the log lines the init wrote show why it
    // failed.
    ASSERT_TRUE(world_renderer_init(world_, renderer_, shader_dir, &err)) << err << all_lines();
    ASSERT_TRUE(world_renderer_upload(world_, map_from_file(resource_dir() + "maps/" + map_name), options, &err))
        << err;
  }

  // A failed draw still returns the picture, so the size EXPECT and the callers' checks fail
  // softly instead of stopping the test.
  Picture shot(const CameraView& view, const PropOptions& options = PropOptions{}) {
    Picture p;
    EXPECT_TRUE(world_renderer_draw_offscreen(world_, view, PROBE_W, PROBE_H, &p, options)) << all_lines();
    EXPECT_EQ(p.size(), size_t{PROBE_W} * PROBE_H * 4);
    // QM_TEST_SHOTS=<folder> keeps each picture as a PPM file to look at.
    if (const char* dir = std::getenv("QM_TEST_SHOTS")) {
      // The counter is static, so it is shared by every test in the process and later tests don't
      // overwrite earlier shots.
      static int n = 0;
      std::ofstream out(std::string(dir) + "/shot" + std::to_string(n++) + ".ppm", std::ios::binary);
      // A binary PPM header. Only the first three bytes of each RGBA pixel are written, because P6
      // has no alpha.
      out << "P6\n" << PROBE_W << " " << PROBE_H << "\n255\n";
      for (size_t i = 0; i + 3 < p.size(); i += 4) out.write(reinterpret_cast<const char*>(&p[i]), 3);
    }
    return p;
  }

  Renderer renderer_;
  WorldRenderer world_;
};

// A negative pitch looks up and a positive one down. Straight up from the start must be all sky,
// with its first pixel within 1 of the sky colour on each channel.
TEST_F(WorldRendererTest, TestMapViewsLookAsTheSelfTestExpects) {
  load("test.map");
  const Picture up = shot(probe({0, 0, 53}, -89, 0));
  EXPECT_EQ(non_sky_share(up), 0.0f);
  ASSERT_FALSE(up.empty());
  EXPECT_NEAR(up[0], 135, 1);
  EXPECT_NEAR(up[1], 173, 1);
  EXPECT_NEAR(up[2], 214, 1);
  // Looking down at the floor must cover more than 95% of the view.
  EXPECT_GT(non_sky_share(shot(probe({0, 0, 53}, 89, 0))), 0.95f);
  // Facing yaw 90 along the horizon, the ground must fill between 45% and 97% of the view, so both
  // the world and the sky are in the picture.
  const float horizon = non_sky_share(shot(probe({0, 0, 53}, 0, 90)));
  EXPECT_GT(horizon, 0.45f);
  EXPECT_LT(horizon, 0.97f);
  // This floor, looked down on at y = 1760, must vary in brightness and not be one flat colour.
  EXPECT_GT(luminance_deviation(shot(probe({0, 1760, 53}, 89, 0))), 0.015f);
  // Looking up from under the trees, the leaves must cover some of the sky but not all of it.
  const float leaves = non_sky_share(shot(probe({-1856, -1024, 84}, -89, 0)));
  EXPECT_GT(leaves, 0.2f);
  EXPECT_LT(leaves, 0.97f);
  // lines_starting counts log lines with that prefix. No renderer error line may have been written
  // by anything above.
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}


// A floor of grass under a worldspawn that lists every weather, and a
// winter-only wall 256 units north of the origin.
const char* const WINTER_WALL_MAP = R"({
"classname" "worldspawn"
"weather" "summer wind winter rain"
{
( -1024 -1024 0 ) ( -1024 1024 0 ) ( 1024 -1024 0 ) dev/grass 0 0 0 1 1
( -1024 -1024 -16 ) ( 1024 -1024 -16 ) ( -1024 1024 -16 ) dev/grass 0 0 0 1 1
( -1024 -1024 -16 ) ( -1024 -1024 0 ) ( 1024 -1024 -16 ) dev/grass 0 0 0 1 1
( 1024 1024 -16 ) ( 1024 1024 0 ) ( -1024 1024 -16 ) dev/grass 0 0 0 1 1
( -1024 1024 -16 ) ( -1024 1024 0 ) ( -1024 -1024 -16 ) dev/grass 0 0 0 1 1
( 1024 -1024 -16 ) ( 1024 -1024 0 ) ( 1024 1024 -16 ) dev/grass 0 0 0 1 1
}
}
{
"classname" "func_wall"
"weather" "winter"
{
( -64 256 160 ) ( -64 288 160 ) ( 64 256 160 ) dev/stone 0 0 0 1 1
( -64 256 0 ) ( 64 256 0 ) ( -64 288 0 ) dev/stone 0 0 0 1 1
( -64 256 0 ) ( -64 256 160 ) ( 64 256 0 ) dev/stone 0 0 0 1 1
( 64 288 0 ) ( 64 288 160 ) ( -64 288 0 ) dev/stone 0 0 0 1 1
( -64 288 0 ) ( -64 288 160 ) ( -64 256 0 ) dev/stone 0 0 0 1 1
( 64 256 0 ) ( 64 256 160 ) ( 64 288 0 ) dev/stone 0 0 0 1 1
}
}
)";

// Loads the text map directly, without load(), because the wall needs the weather keys that
// WINTER_WALL_MAP sets.
TEST_F(WorldRendererTest, AWinterOnlyBrushShowsOnlyInWinter) {
  std::string err;
  ASSERT_TRUE(world_renderer_init(world_, renderer_, resource_dir() + "shaders/", &err)) << err;
  ASSERT_TRUE(world_renderer_upload(world_, map_from_text(WINTER_WALL_MAP), PropLoadOptions{}, &err)) << err;
  // Yaw 90 looks along +y, toward the wall at y 256 to 288, which spans x -64 to 64 and z 0 to
  // 160.
  const CameraView north = probe({0, 0, 48}, 0, 90);
  // The wall fills the middle of the view, which is otherwise sky.
  auto middle_is_sky = [&](uint8_t mask) {
    PropOptions o;
    o.weather_mask = mask;
    const Picture p = shot(north, o);
    // The sampled pixel is in row PROBE_H / 2 - 20 = 70 and column PROBE_W * 2 / 4 = 160. That is
    // 20 rows above the centre, which the comment above places on the wall whenever it is drawn.
    return !p.empty() && is_sky(p, (size_t{PROBE_H} / 2 - 20) * PROBE_W * 4 + PROBE_W * 2);
  };
  const struct {
    uint8_t mask;
    bool wall;
  } cases[] = {{1, false}, {2, false}, {8, false}, {4, true}, {12, true}, {0, true}, {255, true}};
  for (const auto& c : cases) EXPECT_EQ(middle_is_sky(c.mask), !c.wall) << int(c.mask);
  // The floor under a worldspawn that lists the weathers is there in each.
  for (uint8_t mask : {1, 2, 4, 8}) {
    PropOptions o;
    o.weather_mask = mask;
    EXPECT_GT(non_sky_share(shot(probe({0, 0, 48}, 89, 0), o)), 0.95f) << int(mask);
  }
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

TEST_F(WorldRendererTest, SettingsLookAsTheSelfTestExpects) {
  load("test.map");
  // With no multisampling asked for, one sample is used and both the smoke and sharpen pipelines
  // exist.
  ASSERT_EQ(world_.msaa_samples, 1u);
  EXPECT_NE(world_.smoke_pipeline, nullptr);
  EXPECT_NE(world_.sharpen_pipeline, nullptr);
  const CameraView horizon = probe({0, 0, 53}, 0, 90);
  const Picture base = shot(horizon);
  CameraView gamma = horizon;
  // Raising grade[0] to 2 must lift the mean luminance by more than 0.05.
  gamma.grade[0] = 2.0f;
  EXPECT_GT(mean_luminance(shot(gamma)) - mean_luminance(base), 0.05f);
  CameraView night = horizon;
  night.night = true;
  const Picture dark = shot(night);
  // Night must bring the mean luminance below 60% of the day picture.
  EXPECT_LT(mean_luminance(dark) / mean_luminance(base), 0.6f);
  // One warm lamp to the north, kept to no room.
  LampFrame lamp;
  lamp.count = 1.0f;
  // The fourth value is the lamp's radius, as in the Light struct below. Setting the room box to
  // ±1000000 on x, y and z holds the lamp to no room in practice.
  const float position[4] = {0, 160, 30, 400};
  const float color[4] = {1, 0.75f, 0.45f, 0};
  for (int i = 0; i < 4; ++i) {
    lamp.position[0][i] = position[i];
    lamp.color[0][i] = color[i];
    lamp.room_min[0][i] = i < 3 ? -1000000.0f : 0.0f;
    lamp.room_max[0][i] = i < 3 ? 1000000.0f : 0.0f;
  }
  night.lamps = &lamp;
  // With the lamp added, the night picture must be brighter than without it.
  EXPECT_GT(mean_luminance(shot(night)) - mean_luminance(dark), 0.01f);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();

  // Four samples (the most lavapipe has) smooth the edges a little.
  renderer_wait_idle(renderer_);
  world_renderer_shutdown(world_);
  renderer_.msaa_wanted = 4;
  load("test.map");
  EXPECT_EQ(world_.msaa_samples, 4u);
  // With four samples there is no smoke pipeline, the same rule MsaaBelowTheWishIsLogged checks.
  EXPECT_EQ(world_.smoke_pipeline, nullptr);
  // Only the edges may differ: more than 0.05% of pixels but less than 20%.
  const float change = changed_share(base, shot(horizon));
  EXPECT_GT(change, 0.0005f);
  EXPECT_LT(change, 0.2f);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// At night the world and the bodies take their lamps through the frame's
// lamp grid: the picture is the one where every pixel asks every lamp. The
// lamps overlap, two are kept to rooms that cut the floor, one is a
// firefly's and the slots past the count hold bright lamps that must stay
// dark.
TEST_F(WorldRendererTest, LampsSortedIntoTheGridLightAsWhenEveryPixelAsksEveryLamp) {
  // The self-test options load the models, so the two bodies below are drawn and lit as well as
  // the world.
  load("test.map", self_test_options());
  LampFrame lamps;
  lamps.count = 8.0f;
  struct Light {
    float x, y, z, radius, r, g, b;
    float room[6];  // min x, y, z, max x, y, z; all 0: no room
  };
  const Light lights[] = {
      {0, 160, 30, 400, 1, 0.75f, 0.45f, {}},
      {-180, 320, 60, 260, 0.9f, 0.6f, 0.3f, {-260, 200, -8, -40, 520, 200}},
      {200, 260, 90, 500, 0.5f, 0.6f, 1.0f, {}},
      {60, 520, 24, 150, 1, 0.3f, 0.2f, {0, 440, -8, 140, 600, 120}},
      {-40, 90, 40, 64, 0.63f, 0.9f, 0.27f, {}},
      {-300, 700, 120, 450, 1, 0.9f, 0.7f, {}},
      {320, 600, 40, 120, 0.8f, 0.8f, 0.2f, {}},
      {0, 1200, 200, 900, 0.4f, 0.4f, 0.6f, {}},
  };
  // Slots from 8 up get a bright lamp with radius 2000 and colour 3 * 1.6. Since count is 8, a
  // change in the picture from these slots would show they were read.
  for (int i = 0; i < LAMP_SLOTS; ++i) {
    const Light l = i < 8 ? lights[i] : Light{0, 200, 40, 2000, 3, 3, 3, {}};
    // A room is used only when max x is above min x. An all-zero room fails that test, so the lamp
    // falls back to the ±1000000 box.
    const bool room = l.room[3] > l.room[0];
    const float position[4] = {l.x, l.y, l.z, l.radius};
    // As bright as r_lamp_brightness makes a map's lamps.
    const float color[4] = {l.r * 1.6f, l.g * 1.6f, l.b * 1.6f, 0};
    for (int a = 0; a < 4; ++a) {
      lamps.position[i][a] = position[a];
      lamps.color[i][a] = color[a];
      lamps.room_min[i][a] = a == 3 ? 0.0f : (room ? l.room[a] : -1000000.0f);
      lamps.room_max[i][a] = a == 3 ? 0.0f : (room ? l.room[a + 3] : 1000000.0f);
    }
  }
  const BodyDraw bodies[] = {{{-120, 300, 0}, 30.0f, 0}, {{80, 480, 0}, 200.0f, 1}};
  PropOptions o;
  o.bodies = bodies;
  // Two views, one almost level toward +y and one raised and pitched down, so the lamp grid is
  // seen from two angles.
  for (const CameraView& view : {probe({0, 0, 53}, 5, 90), probe({-200, -100, 200}, 30, 60)}) {
    CameraView night = view;
    night.night = true;
    // The dark picture is the night without lamps. sorted uses the lamp grid, and every uses
    // lamp_grid_whole, where each pixel sums every lamp.
    const Picture dark = shot(night, o);
    night.lamps = &lamps;
    const Picture sorted = shot(night, o);
    world_.lamp_grid_whole = true;
    const Picture every = shot(night, o);
    // Reset so the second view and any later shots go back to the grid.
    world_.lamp_grid_whole = false;
    ASSERT_EQ(sorted.size(), every.size());
    int worst = 0;
    // The worst difference over every byte of the two pictures.
    for (size_t i = 0; i < sorted.size(); ++i) worst = std::max(worst, std::abs(sorted[i] - every[i]));
    // The same sums in the same order: a step of rounding at most.
    EXPECT_LE(worst, 1) << "yaw " << view.yaw;
    // More than 20% of pixels must change from the unlit night, so the test can't pass on pictures
    // the lamps barely touch.
    EXPECT_GT(changed_share(sorted, dark), 0.2f) << "yaw " << view.yaw << ": the lamps light little of the view";
  }
  // The wider QM- prefix covers log lines from every part, not only the renderer.
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

// Each wish is set on the renderer and one world init is run. The case lists the sample count
// expected and the one QM-REN-64 line, naming the wish and what was given, when the device has
// fewer samples. Wishes of 0 and 1 expect one sample and no line.
TEST_F(WorldRendererTest, MsaaBelowTheWishIsLogged) {
  const struct {
    int32_t wish;
    uint32_t samples;
    const char* line;  // null: no QM-REN-64
  } cases[] = {{0, 1, nullptr}, {1, 1, nullptr}, {2, 1, "QM-REN-64 MSAA 2x isn't available on this GPU: 1x"}, {6, 4, "QM-REN-64 MSAA 6x isn't available on this GPU: 4x"},
               {8, 4, "QM-REN-64 MSAA 8x isn't available on this GPU: 4x"}};
  for (const auto& c : cases) {
    // Lines are cleared for each case, so the counts below belong to this init only.
    clear_lines();
    renderer_.msaa_wanted = c.wish;
    std::string err;
    ASSERT_TRUE(world_renderer_init(world_, renderer_, resource_dir() + "shaders/", &err)) << err;
    EXPECT_EQ(world_.msaa_samples, c.samples) << c.wish;
    EXPECT_EQ(lines_starting("QM-REN-64"), c.line ? 1 : 0) << all_lines();
    if (c.line) {
      EXPECT_EQ(lines_starting(c.line), 1) << all_lines();
    }
    // Multisampling makes no half-size smoke and says nothing about it.
    EXPECT_EQ(world_.smoke_pipeline != nullptr, c.samples == 1) << c.wish;
    EXPECT_EQ(lines_starting("QM-REN-59"), 0) << all_lines();
    renderer_wait_idle(renderer_);
    // Shut down after each case so the next init starts with no world resources.
    world_renderer_shutdown(world_);
  }
}

// The self-test's 24 smoke puffs in front of the horizon view.
std::vector<WorldVertex> smoke_puffs(const CameraView& view) {
  Vec3 f;
  Vec3 r;
  Vec3 u;
  angle_vectors(ViewAngles{view.pitch, view.yaw}, &f, &r, &u);
  std::vector<WorldVertex> out;
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 24; ++i) {
    // Puff i sits 160 + 4i ahead, -90 + 8i to the right (from -90 to +94), and (i % 7) * 2 - 20 up
    // (from -20 to -8), so the puffs spread across the middle of the horizon view.
    const float a = 160.0f + 4.0f * i;
    const float b = -90.0f + 8.0f * i;
    const float c = static_cast<float>((i % 7) * 2 - 20);
    const Vec3 centre = {view.eye.x + f.x * a + r.x * b + u.x * c, view.eye.y + f.y * a + r.y * b + u.y * c,
                         view.eye.z + f.z * a + r.z * b + u.z * c};
    for (const auto& k : corners) {
      WorldVertex v;
      // Each corner is ±60 along right and up, so every puff is a 120-unit square facing the
      // camera.
      v.position = {centre.x + r.x * 60 * k[0] + u.x * 60 * k[1], centre.y + r.y * 60 * k[0] + u.y * 60 * k[1],
                    centre.z + r.z * 60 * k[0] + u.z * 60 * k[1]};
      // The normal field holds the corner's signs and 0.37 * i, not a surface direction. Pattern
      // 21 is the value every particle in these tests carries.
      v.normal = {k[0], k[1], 0.37f * i};
      v.c[0] = v.c[1] = v.c[2] = 0.7f;
      v.c[3] = 0.6f;
      v.pattern = 21.0f;
      out.push_back(v);
    }
  }
  return out;
}

TEST_F(WorldRendererTest, SmokeAtFullAndHalfSize) {
  load("test.map");
  const CameraView horizon = probe({0, 0, 53}, 0, 90);
  const std::vector<WorldVertex> puffs = smoke_puffs(horizon);
  PropOptions o;
  const Picture plain = shot(horizon, o);
  o.particles = puffs.data();
  o.particle_count = static_cast<uint32_t>(puffs.size());
  const Picture full = shot(horizon, o);
  o.half_size_smoke = true;
  const Picture half = shot(horizon, o);
  // Smoke at either size must change more than 5% of the view, and the two sizes must differ from
  // each other on less than 10%.
  EXPECT_GT(changed_share(full, plain), 0.05f);
  EXPECT_GT(changed_share(half, plain), 0.05f);
  EXPECT_LT(changed_share(full, half), 0.1f);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

// 7000 particles grow the buffer to exactly 7000. A later frame with 100 keeps both the capacity
// and the same buffer handle.
TEST_F(WorldRendererTest, ParticleBuffersGrowAndStay) {
  load("test.map");
  std::vector<WorldVertex> many(7000);
  for (WorldVertex& v : many) v.pattern = 21.0f;
  PropOptions o;
  o.particles = many.data();
  o.particle_count = 7000;
  const CameraView view = probe({0, 0, 53}, 0, 90);
  shot(view, o);
  EXPECT_EQ(world_.particle_capacity, 7000u);
  SDL_GPUBuffer* buffer = world_.particle_buffer;
  o.particle_count = 100;
  shot(view, o);
  EXPECT_EQ(world_.particle_capacity, 7000u);
  EXPECT_EQ(world_.particle_buffer, buffer);
  // After a fresh load, drawing 10 particles gives a capacity of 6144, so a new buffer is never
  // smaller than that.
  o.particle_count = 10;
  world_renderer_shutdown(world_);
  load("test.map");
  shot(view, o);
  EXPECT_EQ(world_.particle_capacity, 6144u);  // never made smaller than that
}

TEST_F(WorldRendererTest, OffscreenPicturesKeepTheirTargetWhileTheSizeStays) {
  load("test.map");
  const CameraView view = probe({0, 0, 53}, 0, 90);
  const Picture first = shot(view);
  SDL_GPUTexture* target = world_.offscreen_target;
  SDL_GPUTransferBuffer* download = world_.offscreen_download;
  ASSERT_NE(target, nullptr);
  ASSERT_NE(download, nullptr);
  // The same view drawn twice must give byte-identical pictures and reuse the same target and
  // download buffer.
  EXPECT_EQ(shot(view), first);
  EXPECT_EQ(world_.offscreen_target, target);
  EXPECT_EQ(world_.offscreen_download, download);
  // Another size gets targets of its own, whole pictures of that size, and
  // the first size after it draws the first picture again.
  Picture small;
  // Half size: 160 by 90, so 57600 bytes, and offscreen_width follows the new size.
  ASSERT_TRUE(world_renderer_draw_offscreen(world_, view, PROBE_W / 2, PROBE_H / 2, &small, PropOptions{}))
      << all_lines();
  EXPECT_EQ(small.size(), size_t{PROBE_W / 2} * (PROBE_H / 2) * 4);
  EXPECT_EQ(world_.offscreen_width, PROBE_W / 2);
  // Going back to full size must give exactly the first picture again, with the width back to 320.
  EXPECT_EQ(shot(view), first);
  EXPECT_EQ(world_.offscreen_width, PROBE_W);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
}

TEST_F(WorldRendererTest, FailuresSayWhy) {
  std::string err;
  // The folder is created but left empty, so the first shader the init reads, world.vert.spv, is
  // missing.
  const std::string empty = std::string(user_dir()) + "world_renderer_test_no_shaders/";
  std::filesystem::create_directories(empty);
  EXPECT_FALSE(world_renderer_init(world_, renderer_, empty, &err));
  EXPECT_EQ(err, "QM-REN-13 world shaders failed to load (see log)");
  EXPECT_EQ(lines_starting("QM-REN-11 couldn't read shader " + empty + "world.vert.spv"), 1) << all_lines();
  // A failed init must still be followed by a shutdown before the next init on the same world.
  world_renderer_shutdown(world_);

  ASSERT_TRUE(world_renderer_init(world_, renderer_, resource_dir() + "shaders/", &err)) << err;
  // An 8-unit cube whose five faces are dev/clip and one is dev/zone. Both give no vertices, so
  // the map has nothing to draw.
  const std::string clip_only = std::string("{ \"classname\" \"worldspawn\" { ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) dev/clip 0 0 0 1 1 "
                                "( 0 0 8 ) ( 1 0 8 ) ( 0 1 8 ) dev/clip 0 0 0 1 1 "
                                "( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) dev/clip 0 0 0 1 1 "
                                "( 0 8 0 ) ( 0 8 1 ) ( 1 8 0 ) dev/clip 0 0 0 1 1 "
                                "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) dev/clip 0 0 0 1 1 "
                                "( 8 0 0 ) ( 8 1 0 ) ( 8 0 1 ) dev/zone 0 0 0 1 1 } }");
  EXPECT_FALSE(world_renderer_upload(world_, map_from_text(clip_only), PropLoadOptions{}, &err));
  EXPECT_EQ(err, "map has no brushes to draw");
  // The failed upload makes no world vertex buffer.
  EXPECT_EQ(world_.world_vertices, nullptr);
}

TEST_F(WorldRendererTest, JungleVillageFromItsStartAndItsWinterGround) {
  load("jungle_village.map");
  // The south meadow behind the player start, from a standing eye looking down.
  EXPECT_GT(non_sky_share(shot(probe({0, -1264, 53}, 89, 0))), 0.95f);

  // The same floor view is used with mask 1 (summer) and mask 4 (winter), so the two pictures
  // differ only by the snow ground.
  const CameraView floor = probe({0, -1264, 90}, 60, 90);
  PropOptions summer;
  summer.weather_mask = 1;
  PropOptions winter;
  winter.weather_mask = 4;
  const Picture green = shot(floor, summer);
  EXPECT_EQ(lines_starting("snow ground"), 0);
  // The first winter frame loads the snow pictures and writes its line once. The second winter
  // frame below loads nothing more.
  const Picture white = shot(floor, winter);
  EXPECT_EQ(lines_starting("snow ground loaded for this round"), 1) << all_lines();
  EXPECT_TRUE(world_.snow_loaded);
  EXPECT_GT(changed_share(green, white), 0.3f);
  shot(floor, winter);
  EXPECT_EQ(lines_starting("snow ground loaded"), 1);
  // Summer releases the pictures, which frames in flight may still sample:
  // they go on the third frame after.
  shot(floor, summer);
  EXPECT_EQ(lines_starting("snow ground released"), 1) << all_lines();
  EXPECT_EQ(world_.retired_textures.size(), 2u);
  shot(floor, summer);
  EXPECT_EQ(world_.retired_textures.size(), 2u);
  shot(floor, summer);
  EXPECT_EQ(world_.retired_textures.size(), 2u);
  shot(floor, summer);
  EXPECT_TRUE(world_.retired_textures.empty());
  // Once released, summer is byte-identical to the summer before the winter.
  EXPECT_EQ(changed_share(green, shot(floor, summer)), 0.0f);
  // Every weather at once is no winter.
  PropOptions all;
  all.weather_mask = 255;
  // A mask of 255 is not treated as winter, so the snow stays unloaded.
  shot(floor, all);
  EXPECT_FALSE(world_.snow_loaded);
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

TEST_F(WorldRendererTest, AFailedSnowLoadKeepsSummerForTheWholeSpell) {
  std::string err;
  ASSERT_TRUE(world_renderer_init(world_, renderer_, resource_dir() + "shaders/", &err)) << err;
  ASSERT_TRUE(world_renderer_upload(world_, map_from_text(WINTER_WALL_MAP), PropLoadOptions{}, &err)) << err;
  // A folder that is never created, so the snow load fails.
  world_.weather_dir = std::string(user_dir()) + "world_renderer_test_no_weather/";
  PropOptions winter;
  winter.weather_mask = 4;
  const CameraView down = probe({0, -200, 48}, 89, 0);
  const Picture first = shot(down, winter);
  // The second winter frame is in the same spell and doesn't try again, so the QM-WX-02 line
  // appears once.
  shot(down, winter);
  EXPECT_EQ(lines_starting("QM-WX-02 snow textures didn't load (can't read "), 1) << all_lines();
  EXPECT_FALSE(world_.snow_loaded);
  PropOptions summer;
  summer.weather_mask = 1;
  // The winter frame whose snow load failed drew exactly the summer picture.
  EXPECT_EQ(changed_share(first, shot(down, summer)), 0.0f);
  shot(down, winter);  // a new winter spell tries again
  EXPECT_EQ(lines_starting("QM-WX-02"), 2) << all_lines();
}

// On screen, as the game runs it: the world before the Dear ImGui pass.
TEST_F(WorldRendererTest, DrawsIntoRealFramesAtEveryRenderScale) {
  // Needs a display. The windowless renderer from SetUp is shut down and made again on a real
  // window that the callback hands back.
  if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
  renderer_shutdown(renderer_);
  SDL_Window* window = SDL_CreateWindow("world renderer test", 320, 180, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  ASSERT_TRUE(renderer_init(renderer_, RenderBackend::VULKAN, false, [&](uint64_t) { return window; }));
  ImGui::CreateContext();
  // With no ini file name, Dear ImGui writes no settings file.
  ImGui::GetIO().IniFilename = nullptr;
  ASSERT_TRUE(renderer_imgui_init(renderer_));
  load("test.map", self_test_options());
  // In this mode the world draws in the swapchain's colour format.
  EXPECT_EQ(world_.color_format, renderer_.gpu.swapchain_format);
  // A body, a character and a held item in view, in the swapchain's format.
  ASSERT_FALSE(world_.characters.empty());
  // The camera at the origin with yaw 0 looks along +x, so the body at x = 160, the character at
  // (160, -40) and the held item at x = 120 are in front of it.
  const BodyDraw body{{160, 40, 0}, 0.0f, 0};
  const std::vector<PropInstance> joints(world_.characters[0].model.joints.size(), prop_instance({160, -40, 0}, 0, 0, 0, 1));
  const CharacterDraw character{0, joints.data(), static_cast<uint32_t>(joints.size())};
  const HeldDraw held{0, prop_instance({120, 0, 40}, 0, 0, 0, 1)};
  PropOptions models;
  models.bodies = std::span<const BodyDraw>(&body, 1);
  models.character_draws = std::span<const CharacterDraw>(&character, 1);
  models.held_draws = std::span<const HeldDraw>(&held, 1);
  const struct {
    float scale;
    float sharpen;
  } cases[] = {{1.0f, 1.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {0.5f, 3.0f}, {1.0f, 0.0f}};
  for (const auto& c : cases) {
    // Two frames per case, so each scale and sharpen setting is drawn after the one before it has
    // been replaced.
    for (int frame = 0; frame < 2; ++frame) {
      renderer_imgui_new_frame(renderer_);
      ImGui::NewFrame();
      ImGui::GetForegroundDrawList()->AddText(ImVec2(8, 8), IM_COL32(255, 255, 255, 255), "world");
      ImGui::Render();
      uint32_t w = 0;
      uint32_t h = 0;
      ASSERT_TRUE(renderer_begin_frame(renderer_, &w, &h)) << all_lines();
      world_renderer_draw(world_, probe({0, 0, 53}, 0, 0), c.scale, models, c.sharpen);
      renderer_draw_ui(renderer_, ImGui::GetDrawData(), nullptr);
      renderer_end_frame(renderer_);
    }
    const bool scaled = renderer_.gpu.scene != nullptr;
    // A scene target exists at scale 0.5. Once scene_width is set, the target is kept for later
    // cases at scale 1 as well; only the first case, drawn before any scaling, has none.
    EXPECT_EQ(scaled, c.scale != 1.0f || renderer_.gpu.scene_width != 0) << c.scale;
  }
  // 160 is half the 320-pixel window, left from the last 0.5 case.
  EXPECT_EQ(renderer_.gpu.scene_width, 160u);
  EXPECT_GT(world_.props.draw_count, 0u);
  EXPECT_GT(world_.props.skin_draw_count, 0u);
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
  renderer_wait_idle(renderer_);
  world_renderer_shutdown(world_);
  renderer_shutdown(renderer_);
  ImGui::DestroyContext();
  SDL_DestroyWindow(window);
}

// Every model of the self-test's options loads on both generated maps.
TEST_F(WorldRendererTest, SelfTestOptionsLoadEveryModel) {
  // Lines are cleared for each map so the "Props: " count is 1 per load.
  for (const char* map : {"test.map", "jungle_village.map"}) {
    clear_lines();
    load(map, self_test_options());
    ASSERT_NE(world_.gpu_props, nullptr);
    EXPECT_TRUE(world_.gpu_props->ready);
    EXPECT_NE(world_.gpu_props->skin_pipeline, nullptr);
    EXPECT_GE(world_.body_row, 0);
    // Nine held models, one for each name in self_test_options, and each must have a model row and
    // a bounding box with some height.
    ASSERT_EQ(world_.held_models.size(), 9u);
    for (const WorldHeldModel& h : world_.held_models) {
      EXPECT_GE(h.model_row, 0) << h.name;
      EXPECT_LT(h.bounds_min.z, h.bounds_max.z) << h.name;
    }
    EXPECT_EQ(world_.creatures.size(), size_t{kCreatureSpeciesCount});
    ASSERT_EQ(world_.characters.size(), 4u);
    for (const WorldCharacter& c : world_.characters) {
      EXPECT_TRUE(c.hands.complete) << c.name;
      // After upload a character keeps its joints but not its vertex list.
      EXPECT_TRUE(c.model.vertices.empty()) << c.name;  // the GPU holds the mesh
      EXPECT_FALSE(c.model.joints.empty()) << c.name;
    }
    EXPECT_EQ(world_renderer_find_character(world_, world_.characters[1].name), 1);
    // The lookup returns the list index or -1, and a name differing only in case is not found.
    EXPECT_EQ(world_renderer_find_character(world_, "Male_Hunter"), -1);  // names are case-sensitive
    // Prop images keep no pixels on the CPU once uploaded.
    for (const PropImage& image : world_.props.images) EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(lines_starting("Props: "), 1) << all_lines();
    EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
    renderer_wait_idle(renderer_);
    world_renderer_shutdown(world_);
  }
}

// Every joint matrix the placement: the bind pose where the placement puts it.
std::vector<PropInstance> bind_pose(const CharacterModel& model, const PropInstance& at) {
  // Gives every joint the same placement matrix, which draws the model in its bind pose at that
  // placement.
  return std::vector<PropInstance>(model.joints.size(), at);
}

TEST_F(WorldRendererTest, BodiesCharactersAndCreaturesShowInTheBodyView) {
  load("test.map", self_test_options());
  // The body view looks along +x and a little down from (-64, 0, 69) toward the origin, where
  // bodies and characters are put.
  const CameraView body_view = probe({-64, 0, 69}, 10, 0);
  const Picture stage = shot(body_view);
  PropOptions o;
  const BodyDraw body{{0, 0, 0}, 0.0f, 0};
  o.bodies = std::span<const BodyDraw>(&body, 1);
  EXPECT_GT(changed_share(shot(body_view, o), stage), 0.02f);
  // The last field set to 1 draws another pose of the body, which must change at least 1% of the
  // view.
  const BodyDraw ducked{{0, 0, 0}, 0.0f, 1};
  o.bodies = std::span<const BodyDraw>(&ducked, 1);
  EXPECT_GT(changed_share(shot(body_view, o), stage), 0.01f);

  for (uint32_t i = 0; i < world_.characters.size(); ++i) {
    const std::vector<PropInstance> joints = bind_pose(world_.characters[i].model, prop_instance({0, 0, 0}, 0, 0, 0, 1));
    const CharacterDraw draw{i, joints.data(), static_cast<uint32_t>(joints.size())};
    PropOptions c;
    c.character_draws = std::span<const CharacterDraw>(&draw, 1);
    EXPECT_GT(changed_share(shot(body_view, c), stage), 0.02f) << world_.characters[i].name;
  }
  // Placed as the self-test places them: at (40, 0, z), facing +y, four times
  // their size; fish and flyers higher up.
  ASSERT_EQ(world_.creatures.size(), size_t{kCreatureSpeciesCount});
  for (uint32_t s = 0; s < kCreatureSpeciesCount; ++s) {
    const bool ground = s == CREATURE_RABBIT || s == CREATURE_TURTLE || s == CREATURE_SQUIRREL ||
                        s == CREATURE_IGUANA || s == CREATURE_RAT || s == CREATURE_SPIDER || s == CREATURE_TOUCAN;
    // Yaw 90 faces +y and the scale is 4. Ground species stand at z = 46 and the rest are put at
    // 62.
    const PropInstance at = prop_instance({40, 0, ground ? 46.0f : 62.0f}, 0, 90, 0, 4);
    const std::vector<PropInstance> joints = bind_pose(world_.creatures[s].model, at);
    const CharacterDraw draw{s, joints.data(), static_cast<uint32_t>(joints.size())};
    PropOptions c;
    c.creature_draws = std::span<const CharacterDraw>(&draw, 1);
    // In bind pose a butterfly's wings lie flat, edge on to the view, and the
    // drop is a drop.
    const bool slight = s == CREATURE_BUTTERFLY || s == CREATURE_BUTTERFLY_2 || s == CREATURE_DROP;
    // Species with little area in bind pose need only 0.08% of pixels changed, the others 0.3%.
    EXPECT_GT(changed_share(shot(body_view, c), stage), slight ? 0.0008f : 0.003f) << world_.creatures[s].name;
  }
  // Indices outside the lists are left out.
  const CharacterDraw stray{99, nullptr, 0};
  PropOptions c;
  c.character_draws = std::span<const CharacterDraw>(&stray, 1);
  c.creature_draws = std::span<const CharacterDraw>(&stray, 1);
  EXPECT_EQ(changed_share(shot(body_view, c), stage), 0.0f);
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

// The creature guard answers whether the creatures really show: for a
// renderer with all of them, and with one piece of the way to the screen
// taken away, it says yes exactly when each species in its bind pose changes
// the body view.
TEST_F(WorldRendererTest, TheCreatureGuardSaysWhetherTheCreaturesShow) {
  load("test.map", self_test_options());
  ASSERT_NE(world_.gpu_props, nullptr);
  ASSERT_EQ(world_.creatures.size(), size_t{kCreatureSpeciesCount});
  const CameraView body_view = probe({-64, 0, 69}, 10, 0);
  const Picture stage = shot(body_view);
  // False as soon as one species leaves the view unchanged, or when the list is shorter than the
  // species count.
  const auto all_show = [&] {
    for (uint32_t s = 0; s < kCreatureSpeciesCount; ++s) {
      if (s >= world_.creatures.size()) return false;
      const std::vector<PropInstance> joints =
          bind_pose(world_.creatures[s].model, prop_instance({40, 0, 62}, 0, 90, 0, 4));
      const CharacterDraw draw{s, joints.data(), static_cast<uint32_t>(joints.size())};
      PropOptions c;
      c.creature_draws = std::span<const CharacterDraw>(&draw, 1);
      if (changed_share(shot(body_view, c), stage) == 0.0f) return false;
    }
    return true;
  };
  // Each case takes one piece away from the macaw or from the list, and its give_back puts it back
  // with a swap or a move.
  WorldCharacter& macaw = world_.creatures[CREATURE_MACAW];
  const uint32_t macaw_row = macaw.model_row;
  std::vector<PropSkinVertex> skin;
  std::vector<CharacterJoint> rig;
  SDL_GPUGraphicsPipeline* const skin_pipeline = world_.gpu_props->skin_pipeline;
  WorldCharacter last;
  struct Case {
    const char* what;
    bool shows;
    std::function<void()> take, give_back;
  };
  const Case cases[] = {
      {"all there", true, [] {}, [] {}},
      {"no pipeline for skinned models", false, [&] { world_.gpu_props->skin_pipeline = nullptr; },
       [&] { world_.gpu_props->skin_pipeline = skin_pipeline; }},
      {"a scene model without its skin", false, [&] { skin.swap(world_.props.models[macaw_row].skin); },
       [&] { skin.swap(world_.props.models[macaw_row].skin); }},
      {"a model row past the scene", false,
       [&] { macaw.model_row = static_cast<uint32_t>(world_.props.models.size()); },
       [&] { macaw.model_row = macaw_row; }},
      {"a species without its rig", false, [&] { rig.swap(macaw.model.joints); },
       [&] { rig.swap(macaw.model.joints); }},
      {"the last species missing", false,
       [&] {
         last = std::move(world_.creatures.back());
         world_.creatures.pop_back();
       },
       [&] { world_.creatures.push_back(std::move(last)); }},
  };
  for (const Case& c : cases) {
    c.take();
    const bool shows = all_show();
    const bool guard = world_renderer_creatures_drawable(world_);
    // The piece is given back before the expectations, so a failing case doesn't leave the
    // renderer broken for the cases after it.
    c.give_back();
    EXPECT_EQ(shows, c.shows) << c.what;
    // The guard must agree with what the pictures show, whether that is yes or no.
    EXPECT_EQ(guard, shows) << c.what;
  }
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

// Each guard before the submit: a draw that reads past what was uploaded
// for it, or whose per-frame values are not finite or far out, is left out
// with its line once, and the frame around it still completes and draws.
TEST_F(WorldRendererTest, EachGuardLeavesItsDrawOutOnce) {
  load("test.map", self_test_options());
  const CameraView body_view = probe({-64, 0, 69}, 10, 0);
  const Picture stage = shot(body_view);
  ASSERT_GE(world_.body_row, 0);
  ASSERT_FALSE(world_.characters.empty());
  // NaN, infinity and 1e30 below each trip one per-frame guard.
  const float nan = std::nanf("");
  const BodyDraw body{{0, 0, 0}, 0.0f, 0};
  const BodyDraw lost_body{{nan, 0, 0}, 0.0f, 0};
  std::vector<PropInstance> joints = bind_pose(world_.characters[0].model, prop_instance({0, 0, 0}, 0, 0, 0, 1));
  std::vector<PropInstance> lost_joints = joints;
  // m[3] set to 1e30 throws the first joint's matrix far out of range.
  lost_joints[0].m[3] = 1.0e30f;
  const CharacterDraw character{0, joints.data(), static_cast<uint32_t>(joints.size())};
  const CharacterDraw lost_character{0, lost_joints.data(), static_cast<uint32_t>(lost_joints.size())};
  std::vector<WorldVertex> puffs(6);
  // Six particles at one point with a white colour and pattern 21; the fifth is moved to z =
  // infinity.
  for (WorldVertex& v : puffs) v = {{0, 64, 60}, {0.5f, 0.5f, 0}, {1, 1, 1, 1}, 21.0f};
  puffs[4].position.z = std::numeric_limits<float>::infinity();
  PropModel& body_model = world_.props.models[static_cast<size_t>(world_.body_row)];
  PropModel& character_model = world_.props.models[world_.characters[0].model_row];

  struct Case {
    const char* what;
    const char* line;
    std::function<void(CameraView&, PropOptions&)> set;
    std::function<void()> undo;
  };
  // The original counts are saved so each undo can put them back exactly.
  const uint32_t opaque = world_.ranges[PASS_OPAQUE][0].count;
  const uint32_t body_indices = body_model.submeshes[0].index_count;
  const uint32_t character_indices = character_model.submeshes[0].index_count;
  const std::vector<Case> cases = {
      {"an eye that is not a place", "QM-REN-30 ", [&](CameraView& v, PropOptions&) { v.eye.x = nan; }, [] {}},
      {"a world range past the map's vertices", "QM-REN-31 ",
       [&](CameraView&, PropOptions&) { world_.ranges[PASS_OPAQUE][0].count = world_.world_vertex_count + 3; },
       [&] { world_.ranges[PASS_OPAQUE][0].count = opaque; }},
      {"a particle at infinity", "QM-REN-32 ",
       [&](CameraView&, PropOptions& o) {
         o.particles = puffs.data();
         o.particle_count = static_cast<uint32_t>(puffs.size());
       },
       [] {}},
      {"a prop's indices past its model's", "QM-REN-33 ",
       [&](CameraView&, PropOptions& o) {
         body_model.submeshes[0].index_count = body_indices + 3 * 1000;
         o.bodies = std::span<const BodyDraw>(&body, 1);
       },
       [&] { body_model.submeshes[0].index_count = body_indices; }},
      {"a body that is nowhere", "QM-REN-34 ",
       [&](CameraView&, PropOptions& o) { o.bodies = std::span<const BodyDraw>(&lost_body, 1); }, [] {}},
      {"a character's indices past its model's", "QM-REN-35 ",
       [&](CameraView&, PropOptions& o) {
         character_model.submeshes[0].index_count = character_indices + 3 * 1000;
         o.character_draws = std::span<const CharacterDraw>(&character, 1);
       },
       [&] { character_model.submeshes[0].index_count = character_indices; }},
      {"a joint thrown far out", "QM-REN-36 ",
       [&](CameraView&, PropOptions& o) { o.character_draws = std::span<const CharacterDraw>(&lost_character, 1); },
       [] {}},
  };
  for (const Case& c : cases) {
    clear_lines();
    CameraView view = body_view;
    PropOptions o;
    c.set(view, o);
    // Two shots per case: the second proves the cause's line is written only once.
    shot(view, o);
    shot(view, o);
    c.undo();
    EXPECT_EQ(lines_starting(c.line), 1) << c.what << "\n" << all_lines();
    // Only this case's guard fires, so exactly one renderer line is written.
    EXPECT_EQ(lines_starting("QM-REN-"), 1) << c.what << "\n" << all_lines();
  }
  // Once per cause: a cause seen before stays quiet.
  clear_lines();
  CameraView lost = body_view;
  lost.eye.x = nan;
  // The NaN eye was seen in the first case, so this third left-out frame writes nothing. The count
  // is at least 3: two shots in that case plus this one.
  shot(lost);
  EXPECT_EQ(lines_starting("QM-REN-"), 0) << all_lines();
  EXPECT_GE(world_.guard.left_out[GUARD_UNIFORMS], 3u);
  // Whatever was left out, the next good frame is whole again.
  EXPECT_EQ(changed_share(shot(body_view), stage), 0.0f);
}

// The prop step on lists of the test's own, in a pass of its own, with the
// static pipeline taken away: SDL refuses a bind of a pipeline that isn't
// there and leaves its error set. A frame with only skinned draws binds only
// the skin pipeline; counts past their lists read and draw only what the
// lists hold.
TEST_F(WorldRendererTest, ThePropStepBindsAndReadsOnlyWhatTheFrameHas) {
  load("test.map", self_test_options());
  // The props are driven directly, in a pass of the test's own, with no world renderer draw around
  // them.
  SdlGpuProps* props = world_.gpu_props;
  ASSERT_NE(props, nullptr);
  ASSERT_FALSE(world_.characters.empty());
  const std::vector<PropInstance> joints =
      bind_pose(world_.characters[0].model, prop_instance({0, 0, 0}, 0, 0, 0, 1));
  const CharacterDraw character{0, joints.data(), static_cast<uint32_t>(joints.size())};
  PropOptions o;
  o.character_draws = std::span<const CharacterDraw>(&character, 1);
  shot(probe({-64, 0, 69}, 10, 0), o);
  ASSERT_GT(world_.props.skin_draw_count, 0u);
  // Copies the last frame's instances, draws, joints and skin draws. Only the skin draw count is
  // copied, so the other counts keep a fresh PropScene's values and the case holds only skinned
  // draws.
  const auto lists_of_the_frame = [&] {
    PropScene s;
    s.instances = world_.props.instances;
    s.draws = world_.props.draws;
    s.joints = world_.props.joints;
    s.skin_draws = world_.props.skin_draws;
    s.skin_draw_count = world_.props.skin_draw_count;
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(PropScene&)> make;
  };
  const Case cases[] = {
      {"only skinned draws", [&](PropScene& s) { s = lists_of_the_frame(); }},
      {"an empty scene with counts",
       [](PropScene& s) {
         s.instance_count = 4;
         s.draw_count = 3;
         s.skin_draw_count = 2;
       }},
      {"skinned draws and instances counted past their lists",
       [&](PropScene& s) {
         s = lists_of_the_frame();
         // The instance list is cut to 2 while the count says 6, and the skin draw list is cut to
         // its count and then counted 3 past it.
         s.instances.resize(2);
         s.instance_count = 6;
         s.skin_draws.resize(s.skin_draw_count);
         s.skin_draw_count += 3;
       }},
  };
  SDL_GPUDevice* device = renderer_.gpu.device;
  // Small 32 by 32 colour and depth targets are enough, since the pictures are never read; only
  // SDL's error and the guard are checked.
  SDL_GPUTexture* color = test::test_texture(device, world_.color_format, 32, 32);
  SDL_GPUTextureCreateInfo dinfo = {};
  dinfo.type = SDL_GPU_TEXTURETYPE_2D;
  dinfo.format = renderer_.gpu.depth_format;
  dinfo.usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET;
  dinfo.width = 32;
  dinfo.height = 32;
  dinfo.layer_count_or_depth = 1;
  dinfo.num_levels = 1;
  SDL_GPUTexture* depth = SDL_CreateGPUTexture(device, &dinfo);
  ASSERT_NE(color, nullptr) << SDL_GetError();
  ASSERT_NE(depth, nullptr) << SDL_GetError();
  SDL_GPUGraphicsPipeline* const static_pipeline = props->pipeline;
  // The static pipeline is set to null, so any bind of it would leave SDL's error set, which the
  // check after the fence looks for.
  props->pipeline = nullptr;
  for (const Case& c : cases) {
    PropScene scene;
    c.make(scene);
    // Clearing first means any error found after the fence came from this case.
    SDL_ClearError();
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
    ASSERT_NE(cmd, nullptr) << SDL_GetError();
    sdl_gpu_props_prepare(props, device, cmd, scene);
    SDL_GPUColorTargetInfo target = {};
    target.texture = color;
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth_target = {};
    depth_target.texture = depth;
    depth_target.clear_depth = 1.0f;
    depth_target.load_op = SDL_GPU_LOADOP_CLEAR;
    depth_target.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth_target.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth_target.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &target, 1, &depth_target);
    ASSERT_NE(pass, nullptr) << SDL_GetError();
    const WorldVertexUniforms vu;
    // Default vertex uniforms are pushed to slot 0 before the prop draw.
    SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
    FrameGuard guard;
    sdl_gpu_props_draw(props, cmd, pass, scene, WorldFragmentUniforms{}, &guard);
    SDL_EndGPURenderPass(pass);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
    ASSERT_NE(fence, nullptr) << SDL_GetError();
    // Waiting on the fence makes the case's work finish on the GPU before the error is read.
    EXPECT_TRUE(SDL_WaitForGPUFences(device, true, &fence, 1)) << c.what;
    SDL_ReleaseGPUFence(device, fence);
    const std::string error = SDL_GetError();
    EXPECT_EQ(error.find("graphics_pipeline"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(guard.logged, 0u) << c.what;
  }
  // The pipeline and the test's textures are put back and released so TearDown shuts down a whole
  // renderer.
  props->pipeline = static_pipeline;
  SDL_ReleaseGPUTexture(device, depth);
  SDL_ReleaseGPUTexture(device, color);
}

TEST(FrameGuard, FloatsAndRanges) {
  const float inf = std::numeric_limits<float>::infinity();
  const float good[] = {0.0f, -1.0e6f, 1.0e6f, 3.5f};
  // Values pass when each is finite and at most the limit in size: ±1.0e6 passes, but 1.0001e6,
  // NaN and both infinities fail.
  EXPECT_TRUE(guard_floats_ok(good, 4, 1.0e6f));
  for (float bad : {std::nanf(""), inf, -inf, 1.0001e6f}) {
    const float values[] = {1.0f, bad, 2.0f};
    EXPECT_FALSE(guard_floats_ok(values, 3, 1.0e6f)) << bad;
  }
  // A range passes when first + count is at most the total. (5, UINT32_MAX) must fail: summed in
  // 32 bits it would wrap to 4 and look in range.
  EXPECT_TRUE(guard_range_ok(0, 10, 10));
  EXPECT_TRUE(guard_range_ok(10, 0, 10));
  EXPECT_FALSE(guard_range_ok(1, 10, 10));
  EXPECT_FALSE(guard_range_ok(11, 0, 10));
  EXPECT_FALSE(guard_range_ok(5, UINT32_MAX, 10));  // no wrap past the end
  WorldVertexUniforms vu;
  WorldFragmentUniforms fu;
  EXPECT_TRUE(guard_uniforms_ok(vu, fu));
  // The lamp count must be a whole number no greater than 32: 33 and 2.5 fail, 32 passes. grade[0]
  // = 0 also fails.
  fu.lamps.count = 33.0f;
  EXPECT_FALSE(guard_uniforms_ok(vu, fu));
  fu.lamps.count = 2.5f;
  EXPECT_FALSE(guard_uniforms_ok(vu, fu));
  fu.lamps.count = 32.0f;
  EXPECT_TRUE(guard_uniforms_ok(vu, fu));
  fu.grade[0] = 0.0f;
  EXPECT_FALSE(guard_uniforms_ok(vu, fu));
}

TEST_F(WorldRendererTest, HeldItemsAndCursedModelsShowInTheHandsView) {
  load("test.map", self_test_options());
  // A view of the origin from (58, -34, 52) at yaw 150 and pitch 8, where the held items are
  // placed.
  const CameraView hands_view = probe({58, -34, 52}, 8, 150);
  const Picture stage = shot(hands_view);
  ASSERT_EQ(world_.held_models.size(), 9u);
  for (uint32_t slot = 0; slot < 9; ++slot) {
    const HeldDraw draw{slot, prop_instance({0, 0, 0}, 0, 0, 0, 1)};
    PropOptions o;
    o.held_draws = std::span<const HeldDraw>(&draw, 1);
    const float share = changed_share(shot(hands_view, o), stage);
    // Slots 0 to 3, the items, need only some change; slots 4 to 8, the hex models, need more than
    // 0.3% of pixels.
    EXPECT_GT(share, slot < 4 ? 0.0f : 0.003f) << world_.held_models[slot].name;
  }
  // 33 of one model in a row go up as 32 and 1; a new index starts a new run.
  std::vector<HeldDraw> many(33, HeldDraw{0, prop_instance({0, 0, 0}, 0, 0, 0, 1)});
  many.push_back(HeldDraw{1, prop_instance({0, 8, 0}, 0, 0, 0, 1)});
  many.push_back(HeldDraw{50, prop_instance({0, 8, 0}, 0, 0, 0, 1)});  // no such slot
  PropOptions o;
  o.held_draws = many;
  shot(hands_view, o);
  std::vector<uint32_t> runs;
  uint32_t last_first = UINT32_MAX;
  for (uint32_t i = 0; i < world_.props.draw_count; ++i) {
    const PropDraw& d = world_.props.draws[i];
    if (d.first_instance != last_first) runs.push_back(d.instance_count);
    last_first = d.first_instance;
  }
  EXPECT_EQ(runs, (std::vector<uint32_t>{32, 1, 1}));
  EXPECT_EQ(world_.props.instance_count, 34u);
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

// The props check: each sampled prop, seen from four sides, shows when props
// are on.
TEST_F(WorldRendererTest, JungleVillagePropsAreDrawn) {
  load("jungle_village.map", self_test_options());
  const size_t n = world_.props.placements.size();
  ASSERT_GT(n, 0u);
  // Samples at most about 60 placements: 300 placements give a stride of 5.
  const size_t stride = n <= 60 ? 1 : n / 60;
  int views = 0;
  int shown = 0;
  // The check asks for ten views the props change; once they are found, the
  // rest of the walk (two read-back shots a view) could not alter the verdict.
  constexpr int kShownWanted = 10;
  for (size_t i = 0; i < n && views < 240 && shown < kShownWanted; i += stride) {
    const PropPlacement& p = world_.props.placements[i];
    for (int j = 0; j < 4 && shown < kShownWanted; ++j) {
      // Views from +x, +y, -x and -y at 2r + 20 from the centre. The yaw j * 90 + 180 looks back
      // at the prop.
      const float a = static_cast<float>(j) * 1.5707963f;
      const float d = 2.0f * p.radius + 20.0f;
      const CameraView v = probe({p.centre.x + std::cos(a) * d, p.centre.y + std::sin(a) * d, p.centre.z + 6.0f}, 8,
                                 static_cast<float>(j * 90 + 180));
      PropOptions on;
      PropOptions off;
      off.props_on = false;
      const Picture a_on = shot(v, on);
      const Picture a_off = shot(v, off);
      ++views;
      // A view counts as shown when more than 0.5% of its pixels change between props on and props
      // off.
      shown += changed_share(a_on, a_off) * 200.0f > 1.0f;
    }
  }
  // The walk stops after ten views that show, so at least that many (or every view, when fewer
  // were taken) must show.
  EXPECT_GE(shown, std::min(views, kShownWanted)) << shown << " of " << views;
  // A weather mask of 0 means every weather for the props as for the world.
  const PropPlacement& first = world_.props.placements[0];
  const CameraView front = probe({first.centre.x - 2.0f * first.radius - 20.0f, first.centre.y, first.centre.z + 6.0f}, 8, 0);
  PropOptions none;
  none.weather_mask = 0;
  const Picture every = shot(front, none);
  EXPECT_GT(world_.props.draw_count, 0u);
  // Mask 0 must give exactly the picture drawn with the default options.
  EXPECT_EQ(changed_share(every, shot(front)), 0.0f);
  EXPECT_EQ(lines_starting("QM-"), 0) << all_lines();
}

TEST_F(WorldRendererTest, MissingModelsAndShadersLeaveTheRestDrawn) {
  // No props folder: each held model says so, the body and creatures are still there.
  PropLoadOptions no_props = self_test_options();
  // With no props folder, the nine held models each write one QM-PROP-27 line and get row -1. The
  // body and creatures still load, and there are no placements.
  no_props.props_dir.clear();
  load("test.map", no_props);
  EXPECT_EQ(lines_starting("QM-PROP-27 held item item_stick not loaded: no props folder"), 1) << all_lines();
  EXPECT_EQ(lines_starting("QM-PROP-27"), 9) << all_lines();
  ASSERT_EQ(world_.held_models.size(), 9u);
  for (const WorldHeldModel& h : world_.held_models) EXPECT_EQ(h.model_row, -1);
  EXPECT_GE(world_.body_row, 0);
  EXPECT_EQ(world_.creatures.size(), size_t{kCreatureSpeciesCount});
  EXPECT_TRUE(world_.props.placements.empty());
  renderer_wait_idle(renderer_);
  world_renderer_shutdown(world_);

  // No skin.vert: characters are not drawn, the body still is.
  clear_lines();
  const std::string no_skin = std::string(user_dir()) + "world_renderer_test_no_skin/";
  std::filesystem::create_directories(no_skin);
  // Every shader except skin.vert.spv is copied into a folder of its own; the remove makes sure
  // the file is absent even if the folder already held it.
  for (const auto& entry : std::filesystem::directory_iterator(resource_dir() + "shaders/")) {
    if (entry.path().filename() == "skin.vert.spv") continue;
    std::filesystem::copy_file(entry.path(), no_skin + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(no_skin + "skin.vert.spv");
  load("test.map", self_test_options(), no_skin);
  EXPECT_EQ(lines_starting("QM-CHAR-20 character pipeline failed ("), 1) << all_lines();
  ASSERT_NE(world_.gpu_props, nullptr);
  EXPECT_EQ(world_.gpu_props->skin_pipeline, nullptr);
  ASSERT_FALSE(world_.characters.empty());
  const CameraView body_view = probe({-64, 0, 69}, 10, 0);
  const Picture stage = shot(body_view);
  // The default placement puts the character where the view can see it if it is drawn, so no
  // change proves the skinned draw was left out.
  const std::vector<PropInstance> joints = bind_pose(world_.characters[0].model, PropInstance{});
  const CharacterDraw character{0, joints.data(), static_cast<uint32_t>(joints.size())};
  PropOptions c;
  c.character_draws = std::span<const CharacterDraw>(&character, 1);
  EXPECT_EQ(changed_share(shot(body_view, c), stage), 0.0f);
  const BodyDraw body{{0, 0, 0}, 0.0f, 0};
  c.bodies = std::span<const BodyDraw>(&body, 1);
  EXPECT_GT(changed_share(shot(body_view, c), stage), 0.02f);
  renderer_wait_idle(renderer_);
  world_renderer_shutdown(world_);

  // No prop shaders at all: the map draws without models.
  clear_lines();
  // Removing prop.vert.spv as well takes away every prop pipeline. The body, held models and
  // creatures are all left out, but the world still covers over 30% of the view.
  std::filesystem::remove(no_skin + "prop.vert.spv");
  load("test.map", self_test_options(), no_skin);
  EXPECT_EQ(world_.gpu_props, nullptr);
  EXPECT_EQ(lines_starting("QM-PROP-20 prop shaders failed to load"), 1) << all_lines();
  EXPECT_EQ(lines_starting("QM-PROP-20 no prop pipeline on this renderer: props left out"), 1) << all_lines();
  EXPECT_EQ(world_.body_row, -1);
  EXPECT_TRUE(world_.held_models.empty());
  EXPECT_TRUE(world_.creatures.empty());
  EXPECT_GT(non_sky_share(shot(body_view, c)), 0.3f);
}

// A cube of one material, its image finished.
void cube_scene(PropScene* scene, bool with_pixels) {
  PropModel model;
  model.materials.resize(1);
  // One variant and one submesh of 36 indices over the eight corners of a 16-unit cube.
  model.variants.push_back(PropVariant{"default", {-8, -8, -8}, {8, 8, 8}, 0, 1, 12});
  model.submeshes.push_back(PropSubmesh{0, 0, 36});
  for (int i = 0; i < 8; ++i) {
    PropVertex v;
    v.position = {i & 1 ? 8.0f : -8.0f, i & 2 ? 8.0f : -8.0f, i & 4 ? 8.0f : -8.0f};
    model.vertices.push_back(v);
  }
  for (int i = 0; i < 36; ++i) model.indices.push_back(static_cast<uint32_t>(i % 8));
  PropImage image;
  image.width = 4;
  image.height = 4;
  // A 4 by 4 RGBA image is 64 bytes. Without prop_image_finish it has no mip levels, which makes
  // the upload fail.
  image.pixels.assign(64, 200);
  if (with_pixels) prop_image_finish(&image, 1024, false, 0.0f);
  std::vector<PropImage> images;
  images.push_back(std::move(image));
  prop_scene_add_model(scene, "cube", std::move(model), std::move(images));
}

TEST_F(WorldRendererTest, AFailedPropUploadLeavesNothingBehind) {
  SDL_GPUDevice* device = renderer_.gpu.device;
  std::string err;
  SdlGpuProps* props = sdl_gpu_props_create(device, resource_dir() + "shaders/", SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                            renderer_.gpu.depth_format, &err, 1);
  ASSERT_NE(props, nullptr) << err;
  // No models: nothing to upload, nothing to draw.
  EXPECT_TRUE(sdl_gpu_props_upload(props, device, PropScene{}, 4.0f, &err));
  EXPECT_FALSE(props->ready);
  PropScene broken;
  cube_scene(&broken, false);  // an image without its levels
  EXPECT_FALSE(sdl_gpu_props_upload(props, device, broken, 4.0f, &err));
  // rfind(..., 0) == 0 checks that the error starts with the QM-PROP-21 prefix.
  EXPECT_EQ(err.rfind("QM-PROP-21 prop upload to the GPU failed: ", 0), 0u) << err;
  EXPECT_FALSE(props->ready);
  // A failed upload must release everything it made: buffers, textures, the sampler and the
  // instance buffer.
  EXPECT_TRUE(props->vertex_buffers.empty());
  EXPECT_TRUE(props->textures.empty());
  EXPECT_EQ(props->sampler, nullptr);
  EXPECT_EQ(props->instance_buffer, nullptr);
  PropScene good;
  cube_scene(&good, true);
  EXPECT_TRUE(sdl_gpu_props_upload(props, device, good, 1.0f, &err)) << err;
  EXPECT_TRUE(props->ready);
  EXPECT_EQ(props->vertex_buffers.size(), 1u);
  EXPECT_EQ(props->skin_buffers[0], nullptr);
  // The instance buffer holds exactly as many instances as the scene has.
  EXPECT_EQ(props->instance_capacity, good.instances.size());
  renderer_wait_idle(renderer_);
  sdl_gpu_props_destroy(props, device);
}

TEST(PropFragmentUniforms, WorldBlockWithTheDrawsMaterial) {
  WorldFragmentUniforms w;
  for (int i = 0; i < 3; ++i) {
    w.light_dir[i] = 1.0f + i;
    w.camera[i] = 10.0f + i;
    w.sky[i] = 0.1f * (i + 1);
    w.tint[i] = 0.5f + i;
  }
  for (int i = 0; i < 4; ++i) {
    w.grade[i] = 2.0f + i;
    w.hex[i] = 100.0f + i;
  }
  w.snow = 1.0f;
  w.night = 1.0f;
  w.lamps.count = 3.0f;
  w.lamps.color[31][3] = 7.0f;
  PropDraw leaves;
  leaves.alpha_cutoff = 0.4f;
  leaves.flag1 = 1.0f;
  const struct {
    const PropDraw* draw;
    float cutoff;
    float flag;
    bool hex;
  } cases[] = {{&leaves, 0.4f, 1.0f, true}, {nullptr, 0.0f, 0.0f, false}};
  for (const auto& c : cases) {
    const PropFragmentUniforms b = prop_fragment_uniforms(w, c.draw);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&b);
    const auto* wb = reinterpret_cast<const uint8_t*>(&w);
    // Layout traced by offsets: the first 48 bytes are the world block's. Bytes 48 to 63 hold the
    // draw's cutoff, flag and two zero pads. grade moves from 48 to 64, bytes 80 to 111 match, and
    // the lamps sit at 112 in both.
    EXPECT_EQ(std::memcmp(bytes, wb, 48), 0);
    EXPECT_EQ(b.alpha_cutoff, c.cutoff);
    EXPECT_EQ(b.flag1, c.flag);
    EXPECT_EQ(b.pad1[0], 0.0f);
    EXPECT_EQ(b.pad1[1], 0.0f);
    EXPECT_EQ(std::memcmp(bytes + 64, wb + 48, 16), 0);  // grade
    EXPECT_EQ(std::memcmp(bytes + 80, wb + 80, 16), 0);  // tint and night
    // hex is copied only with a draw; a null draw leaves zero cutoff, flag and hex.
    EXPECT_EQ(b.hex[2], c.hex ? 102.0f : 0.0f);
    EXPECT_EQ(std::memcmp(bytes + 112, wb + 112, sizeof(LampFrame)), 0);
  }
}

TEST(PropStaging, AlignsEachAddition) {
  std::vector<uint8_t> staging;
  const uint8_t three[3] = {1, 2, 3};
  const struct {
    size_t align;
    size_t offset;
    size_t size_after;
  } cases[] = {{16, 0, 3}, {16, 16, 19}, {512, 512, 515}, {16, 528, 531}};
  for (const auto& c : cases) {
    // Trace: an empty buffer adds at 0 (size 3). Align 16 pads to 16 (size 19), align 512 goes to
    // 512 (size 515), and align 16 goes to 528, the next multiple of 16 after 515 (size 531).
    EXPECT_EQ(staging_add(&staging, three, 3, c.align), c.offset);
    EXPECT_EQ(staging.size(), c.size_after);
    EXPECT_EQ(staging[c.offset + 2], 3);
  }
  EXPECT_EQ(staging[3], 0);  // the padding is zero
}

TEST(SharpenBlock, SizesAndAmount) {
  // Slots 0 and 1 hold the reciprocal of the source size and slots 4 and 5 that of the target.
  // Slot 2 is the amount clamped to 1, so 3.0 becomes 1 and 0.25 stays. Slot 3 is 0.
  const std::array<float, 8> b = sharpen_block(640, 360, 1280, 720, 3.0f);
  EXPECT_EQ(b[0], 1.0f / 640);
  EXPECT_EQ(b[1], 1.0f / 360);
  EXPECT_EQ(b[2], 1.0f);  // at most 1
  EXPECT_EQ(b[3], 0.0f);
  EXPECT_EQ(b[4], 1.0f / 1280);
  EXPECT_EQ(b[5], 1.0f / 720);
  EXPECT_EQ(sharpen_block(1, 1, 1, 1, 0.25f)[2], 0.25f);
}

TEST(WorldBucketDrawn, ByWeatherMask) {
  const struct {
    uint8_t mask;
    bool drawn[WEATHER_BUCKETS];
  } cases[] = {{0, {true, true, true, true, true}},   {255, {true, true, true, true, true}},
               {4, {true, false, false, true, false}}, {1, {true, true, false, false, false}},
               {10, {true, false, true, false, true}}};
  for (const auto& c : cases) {
    // Bucket 0 is always drawn, and a mask of 0 draws every bucket. Otherwise bucket b is drawn
    // when bit b - 1 is set: mask 10 (bits 1 and 3) draws buckets 2 and 4.
    for (int b = 0; b < WEATHER_BUCKETS; ++b) EXPECT_EQ(world_bucket_drawn(b, c.mask), c.drawn[b]) << int(c.mask) << b;
  }
}

}  // namespace
}  // namespace qm::world_renderer_test
