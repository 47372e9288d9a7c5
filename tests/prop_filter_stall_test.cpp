// A frame that must finish on the software rasteriser: a prop whose texture
// coordinates change fast across the screen (a million repeats over one
// face), drawn through the game's own prop path with the player's default
// texture filtering. The software driver's anisotropic filter walks every
// texel under each pixel's footprint there and never ends the frame in
// practice, so the draw runs in a child process the test can give up on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL3/SDL.h>

#include "core/platform.h"
#include "render/gpu_props.h"
#include "render/prop_instance.h"
#include "render/renderer.h"
#include "render/world_renderer.h"
#include "sim/map_file.h"

namespace qm::prop_filter_stall_test {
namespace {

// A square face of 128 units facing -x, its texture repeated `repeats`
// times along each side, and its 64 x 64 checker texture with every level.
PropModel steep_face(float repeats) {
  PropModel m;
  m.materials.push_back(PropMaterial{"steep", "", 0, 0.5f});
  PropVariant v;
  v.name = "default";
  v.bounds_min = {0, -64, -64};
  v.bounds_max = {1, 64, 64};
  v.submesh_count = 1;
  v.triangle_count = 2;
  m.variants.push_back(v);
  m.submeshes.push_back(PropSubmesh{0, 0, 6});
  const float corners[4][4] = {{-64, -64, 0, 0}, {64, -64, repeats, 0}, {64, 64, repeats, repeats}, {-64, 64, 0, repeats}};
  for (const auto& c : corners) {
    PropVertex p;
    p.position = {0, c[0], c[1]};
    p.normal = {-1, 0, 0};
    p.uv[0] = c[2];
    p.uv[1] = c[3];
    m.vertices.push_back(p);
  }
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

PropImage checker() {
  PropImage image;
  image.width = 64;
  image.height = 64;
  for (uint32_t side = 64; side >= 1; side /= 2) {
    image.levels.push_back(static_cast<uint32_t>(image.pixels.size()));
    for (uint32_t y = 0; y < side; ++y) {
      for (uint32_t x = 0; x < side; ++x) {
        const uint8_t c = ((x + y) & 1) ? 220 : 30;
        image.pixels.insert(image.pixels.end(), {c, c, c, 255});
      }
    }
  }
  return image;
}

// 2 after saying what didn't set up.
int setup_failed(const std::string& what) {
  std::printf("[ child ] %s\n", what.c_str());
  std::fflush(stdout);
  return 2;
}

// The child's work: 0 when the frame finished, 2 when something failed to
// set up (which the parent reports as such).
int draw_steep_face() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_Init(SDL_INIT_VIDEO)) return setup_failed(std::string("SDL_Init: ") + SDL_GetError());
  Renderer renderer;
  WorldRenderer world;
  std::string err;
  if (!renderer_init_backend(renderer, nullptr, RenderBackend::VULKAN, false, &err)) return setup_failed(err);
  std::ifstream in(resource_dir() + "maps/test.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  if (!parse_map(text.str(), &map, &err)) return setup_failed("test.map: " + err);
  PropLoadOptions options;
  options.anisotropy = 4.0f;  // the player's default
  if (!world_renderer_init(world, renderer, resource_dir() + "shaders/", &err) ||
      !world_renderer_upload(world, map, options, &err)) {
    return setup_failed(err);
  }
  // The face alone in the scene: the map's models gave their pixels up when
  // they went to the GPU.
  std::vector<PropImage> images;
  images.push_back(checker());
  world.props = PropScene{};
  const uint32_t row = prop_scene_add_model(&world.props, "steep", steep_face(1.0e6f), std::move(images));
  if (!sdl_gpu_props_upload(world.gpu_props, renderer.gpu.device, world.props, options.anisotropy, &err)) {
    return setup_failed(err);
  }
  world.body_row = static_cast<int32_t>(row);
  const BodyDraw face{{60, 0, 64}, 0.0f, 0};
  PropOptions o;
  o.bodies = std::span<const BodyDraw>(&face, 1);
  CameraView view;
  view.eye = {0, 0, 64};
  double ms = 0.0;
  const bool ok = world_renderer_time_offscreen(world, view, 320, 180, o, &ms);
  std::printf("[ info ] the steep face's frame took %.1f ms on the GPU\n", ms);
  std::fflush(stdout);
  return ok ? 0 : 2;
}

TEST(PropFilterStall, AFaceRepeatedAMillionTimesFinishesItsFrame) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(draw_steep_face());
  // Well under a second with the mend; the stalled filter ran for hours.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "the frame of the steep face didn't finish within 120 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the renderer or the map didn't set up";
}

}  // namespace
}  // namespace qm::prop_filter_stall_test
