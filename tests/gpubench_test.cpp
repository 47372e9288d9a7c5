// The GPU benchmark's parts: the views it takes from a map's spawns, the
// particle quads of the storm, the statistics of a comparison and its
// interleaving, and the backend loop on a real device without a window over
// the small stand-in village of tests/maps. The program's own runs are in
// gpubench_runs.cpp.
#include "diagnostics/gpubench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/platform.h"
#include "render/prop_cull.h"
#include "render/renderer.h"
#include "tests/gpu_fixture.h"
#include "tests/program_runs.h"
#include "tests/test_paths.h"

namespace qm::gpubench_test {
namespace {

using test::has_prefix;
using test::lines_of;
using test::printed;

std::string village_path() { return test_source_dir() + "/tests/maps/gpubench_village.map"; }

// The stand-in village, loaded as the benchmark loads Jungle Village.
std::unique_ptr<Bench> village() {
  auto bench = std::make_unique<Bench>();
  std::string err;
  EXPECT_TRUE(bench_load(*bench, village_path(), &err)) << err;
  return bench;
}

GameWorld spawns(int hiders, int seekers) {
  GameWorld world;
  for (int i = 0; i < hiders; ++i) world.hiders.push_back({Vec3{float(i), 0.0f, 10.0f}, float(i)});
  for (int i = 0; i < seekers; ++i) world.seekers.push_back({Vec3{float(i), 100.0f, 20.0f}, 90.0f + float(i)});
  return world;
}

void expect_view(const View& v, float x, float y, float z, float pitch, float yaw, const std::string& what) {
  EXPECT_EQ(v.x, x) << what;
  EXPECT_EQ(v.y, y) << what;
  EXPECT_EQ(v.z, z) << what;
  EXPECT_EQ(v.pitch, pitch) << what;
  EXPECT_EQ(v.yaw, yaw) << what;
}

TEST(BenchViews, ThreeASpawnThinnedOutAndCappedThenTheFourCorners) {
  const struct {
    int hiders;
    int seekers;
    size_t views;
  } cases[] = {{10, 5, 49}, {20, 20, 52}, {0, 0, 4}, {1, 1, 10}, {16, 16, 52}, {40, 0, 52}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.hiders) + " + " + std::to_string(c.seekers);
    const std::vector<View> views = bench_views(spawns(c.hiders, c.seekers));
    ASSERT_EQ(views.size(), c.views) << what;
    const size_t last = views.size() - 4;
    expect_view(views[last], -1200, -1200, 760, 25, 45, what);
    expect_view(views[last + 1], 1200, -1200, 760, 25, 135, what);
    expect_view(views[last + 2], 1200, 1200, 760, 25, -135, what);
    expect_view(views[last + 3], -1200, 1200, 760, 25, -45, what);
  }
  // Hiders first, each looking its way and round at 120 degrees, 28 above.
  const std::vector<View> few = bench_views(spawns(10, 5));
  expect_view(few[0], 0, 0, 38, 5, 0, "first hider");
  expect_view(few[1], 0, 0, 38, 5, 120, "first hider");
  expect_view(few[2], 0, 0, 38, 5, 240, "first hider");
  expect_view(few[30], 0, 100, 48, 5, 90, "first seeker");
  expect_view(few[44], 4, 100, 48, 5, 94 + 240, "last seeker");
  // 40 spawns: every second one, the sixteenth (a seeker's, index 30) last.
  const std::vector<View> many = bench_views(spawns(20, 20));
  expect_view(many[3], 2, 0, 38, 5, 2, "second spawn taken");
  expect_view(many[45], 10, 100, 48, 5, 100, "sixteenth spawn taken");
}

TEST(BenchQuad, TwoTrianglesWithCornersShadeAndThePlainSpriteLast) {
  std::vector<WorldVertex> out;
  bench_quad(out, Vec3{10, 20, 30}, Vec3{1, 0, 0}, Vec3{0, 0, 2}, 0.5f, 0.25f, 1.0f);
  ASSERT_EQ(out.size(), 6u);
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (size_t i = 0; i < 6; ++i) {
    const WorldVertex& v = out[i];
    EXPECT_EQ(v.position.x, 10 + corners[i][0]) << i;
    EXPECT_EQ(v.position.y, 20) << i;
    EXPECT_EQ(v.position.z, 30 + 2 * corners[i][1]) << i;
    EXPECT_EQ(v.normal.x, corners[i][0]) << i;
    EXPECT_EQ(v.normal.y, corners[i][1]) << i;
    EXPECT_EQ(v.normal.z, 1.0f) << i;
    EXPECT_EQ(v.c[0], 0.5f) << i;
    EXPECT_EQ(v.c[1], 0.5f) << i;
    EXPECT_EQ(v.c[2], 0.5f) << i;
    EXPECT_EQ(v.c[3], 0.25f) << i;
    // The eleventh float of the 44 bytes.
    float last = 0.0f;
    std::memcpy(&last, reinterpret_cast<const char*>(&v) + 40, sizeof last);
    EXPECT_EQ(last, 22.0f) << i;
  }
  bench_quad(out, Vec3{}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 0.78f, 0.5f, 0.0f);
  EXPECT_EQ(out.size(), 12u) << "appends";
}

Vec3 quad_centre(const WorldVertex* quad) {
  // The first and third corners are opposite.
  return Vec3{(quad[0].position.x + quad[2].position.x) * 0.5f, (quad[0].position.y + quad[2].position.y) * 0.5f,
              (quad[0].position.z + quad[2].position.z) * 0.5f};
}

float squared(Vec3 a, Vec3 b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// Wisps (v 1) then rain (v 0), split at the first rain quad.
struct Split {
  size_t wisps = 0;
  size_t rain = 0;
  bool ordered = true;  // no wisp after the rain began
};

Split split(const std::vector<WorldVertex>& particles) {
  Split s;
  for (size_t i = 0; i < particles.size(); i += 6) {
    if (particles[i].normal.z == 1.0f) {
      s.ordered = s.ordered && s.rain == 0;
      ++s.wisps;
    } else {
      ++s.rain;
    }
  }
  return s;
}

TEST(StormParticles, WispsFarthestFirstThenRainCutToTheViewOnlyWhenAsked) {
  std::unique_ptr<Bench> bench = village();
  const size_t reserved = bench->particles.capacity();
  ASSERT_GE(reserved, BENCH_PARTICLE_VERTICES);
  // From beside the air current, looking along it: wisps in front, rain all round.
  CameraView camera;
  camera.eye = Vec3{-320, -200, 120};
  camera.pitch = 0;
  camera.yaw = 90;

  storm_particles(*bench, camera, false);
  const std::vector<WorldVertex> all = bench->particles;
  const Split whole = split(all);
  ASSERT_GT(whole.wisps, 10u);
  ASSERT_GT(whole.rain, 1000u);
  EXPECT_TRUE(whole.ordered);
  EXPECT_EQ(all.size() % 6, 0u);
  float previous = INFINITY;
  for (size_t q = 0; q < whole.wisps; ++q) {
    const float d = squared(quad_centre(&all[q * 6]), camera.eye);
    EXPECT_LE(d, previous * 1.0001f) << "wisp " << q;
    previous = d;
  }
  // Rain is grey 0.78 with the plain sprite.
  EXPECT_EQ(all.back().c[0], 0.78f);

  storm_particles(*bench, camera, true);
  const std::vector<WorldVertex> seen = bench->particles;
  const Split cut = split(seen);
  EXPECT_TRUE(cut.ordered);
  EXPECT_LE(cut.wisps, whole.wisps);
  // Looking one way, most of the rain round the eye is behind or beside it.
  EXPECT_LT(cut.rain * 2, whole.rain);
  EXPECT_GT(cut.rain, 0u);
  WorldVertexUniforms vertex;
  WorldFragmentUniforms fragment;
  world_uniforms(camera, &vertex, &fragment);
  const PropFrustum frustum = prop_frustum(vertex.view_projection.m);
  for (size_t q = cut.wisps; q < cut.wisps + cut.rain; ++q) {
    const WorldVertex* quad = &seen[q * 6];
    // A streak's half length plus its width reaches every corner.
    const Vec3 c = quad_centre(quad);
    const float reach = std::sqrt(squared(quad[0].position, c)) + 1.0f;
    EXPECT_TRUE(prop_frustum_sees(frustum, c, reach)) << "rain quad " << q;
  }
  // The same rain as before, in the same order, less what was cut.
  size_t k = whole.wisps;
  for (size_t q = cut.wisps; q < cut.wisps + cut.rain; ++q) {
    while (k < whole.wisps + whole.rain && std::memcmp(&all[k * 6], &seen[q * 6], 6 * sizeof(WorldVertex)) != 0) ++k;
    ASSERT_LT(k, whole.wisps + whole.rain) << "rain quad " << q << " isn't one of the uncut list";
    ++k;
  }
  EXPECT_EQ(bench->particles.capacity(), reserved) << "the list must not grow in a frame";
}

TEST(BenchLoad, NamesWhyTheMapDoesntLoad) {
  Bench bench;
  std::string err;
  EXPECT_FALSE(bench_load(bench, "/nowhere/jungle_village.map", &err));
  EXPECT_EQ(err, "couldn't read /nowhere/jungle_village.map");
  err.clear();
  EXPECT_FALSE(bench_load(bench, test_source_dir() + "/tests/gpubench_test.cpp", &err));
  EXPECT_FALSE(err.empty());
  std::unique_ptr<Bench> good = village();
  EXPECT_EQ(good->lamps.size(), 34u) << "its two lamps and the square's 32 lanterns";
  EXPECT_EQ(good->world.solid.air_currents.size(), 1u);
  EXPECT_EQ(good->world.solid.weathers, 2) << "in the storm";
  EXPECT_EQ(bench_views(good->world).size(), 10u);
}

TEST(CompareFigures, MedianMeanDifferenceHalfWidthAndChange) {
  EXPECT_EQ(median_of_nine({9, 1, 8, 2, 7, 3, 6, 4, 5}), 5.0);
  EXPECT_EQ(median_of_nine({5, 5, 1, 1, 100, 100, 100, 3, 4}), 5.0);

  const double a[] = {10, 12, 14, 16};
  const double b[] = {11, 12, 16, 17};
  const CompareFigures f = compare_figures(a, b);
  EXPECT_DOUBLE_EQ(f.a, 13.0);
  EXPECT_DOUBLE_EQ(f.b, 14.0);
  EXPECT_DOUBLE_EQ(f.mean, 1.0);
  // Differences 1, 0, 2, 1: sample deviation sqrt(2 / 3), over sqrt(4).
  EXPECT_DOUBLE_EQ(f.half_width, 1.96 * std::sqrt(2.0 / 3.0) / 2.0);
  EXPECT_DOUBLE_EQ(f.change, 100.0 / 13.0);

  const double same[] = {5, 5, 5};
  const CompareFigures control = compare_figures(same, same);
  EXPECT_EQ(control.mean, 0.0);
  EXPECT_EQ(control.half_width, 0.0);
  EXPECT_EQ(control.change, 0.0);

  EXPECT_EQ(printed([&] { compare_print("lamps: 16 -> 32 (storm night, Hex)", f); }),
            "gpubench: lamps: 16 -> 32 (storm night, Hex)                         A 13.000 ms  B 14.000 ms  B-A  "
            "+1.000 \u00b1 0.800 ms (+7.7 %)\n");
}

// A frame timer that answers from a script and records who was asked.
struct Script {
  std::vector<int> sides;   // every call's side
  std::vector<double> a;    // A's answers in call order; negative: the frame fails
  std::vector<double> b;
  size_t next_a = 0;
  size_t next_b = 0;

  BenchFrame timer() {
    return [this](int side, const View&, double* ms) {
      sides.push_back(side);
      std::vector<double>& answers = side == 0 ? a : b;
      size_t& next = side == 0 ? next_a : next_b;
      const double t = next < answers.size() ? answers[next] : -1.0;
      ++next;
      if (t < 0) return false;
      *ms = t;
      return true;
    };
  }
};

TEST(CompareTimed, WarmsUpThenAlternatesWhoGoesFirstAndRepeatsAFailedSidesLastTime) {
  Script s;
  // Per view: three warm-up frames, then nine timed ones.
  s.a = {50, 50, 50, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  s.b = {-1, -1, -1, -1, 12, -1, -1, 14, 15, 16, 17, 18};
  const View views[] = {View{}};
  const CompareFigures f = compare_timed(views, s.timer());
  const std::vector<int> order = {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
  EXPECT_EQ(s.sides, order);
  EXPECT_EQ(f.a, 5.0);
  // B's nine: 0 (nothing good yet in this view), 12, 12, 12, 14, 15, 16, 17, 18.
  EXPECT_EQ(f.b, 14.0);

  // Each view starts from nothing: its failures don't borrow the last
  // view's times.
  Script t;
  t.a = std::vector<double>(12, 3.0);
  t.b = std::vector<double>(12, 4.0);
  t.b.resize(24, -1.0);
  t.a.resize(24, 3.0);
  const View two[] = {View{}, View{}};
  const CompareFigures g = compare_timed(two, t.timer());
  EXPECT_EQ(t.sides.size(), 48u);
  EXPECT_DOUBLE_EQ(g.a, 3.0);
  EXPECT_DOUBLE_EQ(g.b, 2.0);
  EXPECT_DOUBLE_EQ(g.mean, -1.0);
}

TEST(BenchVerdict, DoneOnlyWhenABackendWasTimed) {
  int status = -1;
  EXPECT_EQ(printed([&] { status = bench_verdict(1); }), "GPUBENCH DONE\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed([&] { status = bench_verdict(0); }), "GPUBENCH FAIL: no backend timed\n");
  EXPECT_EQ(status, 1);
}

class BenchBackendsTest : public test::GpuTest {};

// Each line with a label, A and B above 0 and finite.
void expect_comparison(const std::string& line, const std::string& label) {
  ASSERT_TRUE(has_prefix(line, "gpubench: " + label + " ")) << line;
  double a = 0.0;
  double b = 0.0;
  ASSERT_EQ(std::sscanf(line.c_str() + 68, " A %lf ms  B %lf ms", &a, &b), 2) << line;
  EXPECT_TRUE(std::isfinite(a) && a > 0.0) << line;
  EXPECT_TRUE(std::isfinite(b) && b > 0.0) << line;
}

// Metal and Direct3D 12 have no driver on this platform: each says so with
// SDL's reason and is never timed; Vulkan is. OpenGL is passed over in silence.
TEST_F(BenchBackendsTest, BackendsThatDontStartAreNotAvailableAndNeverTimed) {
  std::unique_ptr<Bench> bench = village();
  // Two views keep it short; the statistics need at least two.
  const std::vector<View> all = bench_views(bench->world);
  const std::vector<View> views(all.begin(), all.begin() + 2);
  const RenderBackend order[] = {RenderBackend::METAL, RenderBackend::D3D12, RenderBackend::VULKAN,
                                 RenderBackend::OPENGL};
  int timed = -1;
  const std::vector<std::string> out = lines_of(printed([&] { timed = bench_backends(*bench, views, order, ""); }));
  EXPECT_EQ(timed, 1);
  ASSERT_EQ(out.size(), 10u) << testing::PrintToString(out);
  for (int i = 0; i < 2; ++i) {
    const std::string tag = i == 0 ? "metal" : "d3d12";
    EXPECT_TRUE(has_prefix(out[i], "gpubench: [" + tag + "] not available on this machine: ")) << out[i];
    EXPECT_NE(out[i].find("(SDL: "), std::string::npos) << out[i];
  }
  EXPECT_TRUE(has_prefix(out[2], "gpubench: [vulkan] Vulkan on ")) << out[2];
  EXPECT_NE(out[2].find(", Jungle Village at 1920x1080, 2 views, 34 lamps, 1 air currents"), std::string::npos)
      << out[2];
  const char* labels[] = {"control: the same frame against itself",
                          "the whole round: a plain day -> storm night with the Hex",
                          "night: a plain day -> night with 32 lamps",
                          "lamps: 16 -> 32 (storm night, Hex)",
                          "the Hex: none -> a circle, half the map outside",
                          "the storm's particles: none -> wind and rain",
                          "particles out of view: sent -> cut"};
  for (size_t i = 0; i < 7; ++i) expect_comparison(out[3 + i], labels[i]);

  const RenderBackend none[] = {RenderBackend::METAL, RenderBackend::D3D12};
  const std::vector<std::string> failed = lines_of(printed([&] {
    timed = bench_backends(*bench, views, none, "");
    bench_verdict(timed);
  }));
  EXPECT_EQ(timed, 0);
  ASSERT_EQ(failed.size(), 3u) << testing::PrintToString(failed);
  EXPECT_EQ(failed[2], "GPUBENCH FAIL: no backend timed");
}

// Side A's shaders that don't load leave the backend untimed, with the
// device given back: the next backend starts.
TEST_F(BenchBackendsTest, ShadersThatDontLoadLeaveTheBackendUntimed) {
  std::unique_ptr<Bench> bench = village();
  const std::vector<View> views = bench_views(bench->world);
  const std::string empty = testing::TempDir() + "gpubench_no_shaders";
  const RenderBackend order[] = {RenderBackend::VULKAN, RenderBackend::VULKAN};
  int timed = -1;
  const std::vector<std::string> out =
      lines_of(printed([&] { timed = bench_backends(*bench, views, order, empty); }));
  EXPECT_EQ(timed, 0);
  ASSERT_EQ(out.size(), 2u) << testing::PrintToString(out);
  for (const std::string& line : out) {
    EXPECT_TRUE(has_prefix(line, "gpubench: [vulkan] renderer setup failed: ")) << line;
    EXPECT_GT(line.size(), std::string("gpubench: [vulkan] renderer setup failed: ").size()) << line;
  }
}

TEST_F(BenchBackendsTest, AFrameIsTimedOnlyOnAReadyRenderer) {
  std::unique_ptr<Bench> bench = village();
  Renderer renderer;
  std::string err;
  ASSERT_TRUE(renderer_init_backend(renderer, nullptr, RenderBackend::VULKAN, false, &err)) << err;
  WorldRenderer world;
  const View view = bench_views(bench->world).front();
  double ms = -7.0;
  EXPECT_FALSE(frame(*bench, world, view, SCENE_STORM_NIGHT, &ms));
  EXPECT_EQ(ms, -7.0) << "left alone on failure";
  PropLoadOptions options;
  options.props_dir = resource_dir() + "props/";
  options.characters_dir = resource_dir() + "characters/";
  ASSERT_TRUE(world_renderer_init(world, renderer, resource_dir() + "shaders/", &err) &&
              world_renderer_upload(world, bench->map, options, &err))
      << err;
  EXPECT_TRUE(frame(*bench, world, view, SCENE_STORM_NIGHT, &ms));
  EXPECT_GT(ms, 0.0);
  EXPECT_TRUE(std::isfinite(ms));
  // The storm night lit the lamps into the bench's frame.
  EXPECT_GT(bench->lamp_frame.count, 0.0f);
  renderer_wait_idle(renderer);
  world_renderer_shutdown(world);
  renderer_shutdown(renderer);
}

}  // namespace
}  // namespace qm::gpubench_test
