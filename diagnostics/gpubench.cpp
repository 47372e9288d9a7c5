/*
 * Measures what the world renderer's features cost on the GPU by timing pairs of offscreen frames.
 * bench_load fills a Bench once, and bench_views turns its spawns and four fixed corners into
 * camera places. bench_backends then starts each backend, sets up world renderer b with the
 * resource shaders (and a with another shader folder when one is given), and runs the rows of
 * COMPARISONS through compare. compare gives compare_timed a callback that calls frame, which
 * builds the camera with bench_camera, fills the particle list with storm_particles and times one
 * submit. The per-view medians become CompareFigures and one printed line. Each frame rewrites the
 * Bench's lamp frame and particle buffers, so frames must run one at a time.
 */
#include "diagnostics/gpubench.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/angles.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "core/weather.h"
#include "render/prop_cull.h"
#include "render/prop_load_options.h"
#include "render/renderer.h"
#include "session/frame_particles.h"
#include "sim/collision.h"

namespace qm {

namespace {

// Everything is drawn as the map stands ten seconds into the storm.
constexpr float BENCH_CLOCK = 10.0f;
// Only the wind weather's bit, matching the weather bench_load sets. frame uses it as the props'
// weather mask, and bench_camera passes it to lamps_pick.
constexpr uint8_t STORM_MASK = 1u << WEATHER_WIND;

// Added to a spawn origin's height to place the eye of each spawn view.
constexpr float BENCH_SPAWN_EYE_HEIGHT = 28.0f;
constexpr float SPAWN_PITCH = 5.0f;
constexpr float CORNER_HEIGHT = 760.0f;
constexpr float CORNER_PITCH = 25.0f;
// Four views high over the map at (±1200, ±1200), one per corner. Their yaws of 45, 135, -135 and
// -45 degrees each turn a quarter turn on from the last, so each view faces diagonally inward.
constexpr View CORNER_VIEWS[4] = {{-1200.0f, -1200.0f, CORNER_HEIGHT, CORNER_PITCH, 45.0f},
                             {1200.0f, -1200.0f, CORNER_HEIGHT, CORNER_PITCH, 135.0f},
                             {1200.0f, 1200.0f, CORNER_HEIGHT, CORNER_PITCH, -135.0f},
                             {-1200.0f, 1200.0f, CORNER_HEIGHT, CORNER_PITCH, -45.0f}};

// Centred on the map with this radius, half of the village lies outside.
constexpr float HEX_RADIUS = 1100.0f;
// Grey level given to every rain quad; wisps use their own shade instead.
constexpr float RAIN_GREY = 0.78f;

// Warm-up pairs are timed but their times are thrown away. Their only lasting effect is the last
// time each side keeps for a failed frame.
constexpr int WARM_UP_PAIRS = 3;
// Must stay nine: compare_timed stores the timed pairs in std::array<double, TIMED_PAIRS> and
// passes it to median_of_nine, which takes exactly nine.
constexpr int TIMED_PAIRS = 9;

// Which world renderer draws a side.
enum Side : uint8_t { SIDE_A_SHADERS, SIDE_B };

// One printed row. Side A is drawn by the renderer that a_side names, in scene a; side B is always
// drawn by renderer b, in scene b.
struct Comparison {
  const char* label;
  Side a_side;
  Scene a;
  Scene b;
};

// In the order they are printed; the shader comparison runs only with side A.
constexpr Comparison COMPARISONS[] = {
    {"control: the same frame against itself", SIDE_B, SCENE_STORM_NIGHT, SCENE_STORM_NIGHT},
    {"shaders: before -> now (storm night, Hex, 32 lamps)", SIDE_A_SHADERS, SCENE_STORM_NIGHT, SCENE_STORM_NIGHT},
    {"the whole round: a plain day -> storm night with the Hex", SIDE_B, SCENE_PLAIN_DAY, SCENE_STORM_NIGHT},
    {"night: a plain day -> night with 32 lamps", SIDE_B, SCENE_PLAIN_DAY, SCENE_NIGHT_32_LAMPS},
    {"lamps: 16 -> 32 (storm night, Hex)", SIDE_B, SCENE_16_LAMPS, SCENE_STORM_NIGHT},
    {"the Hex: none -> a circle, half the map outside", SIDE_B, SCENE_NO_HEX, SCENE_STORM_NIGHT},
    {"the storm's particles: none -> wind and rain", SIDE_B, SCENE_NO_PARTICLES, SCENE_STORM_NIGHT},
    {"particles out of view: sent -> cut", SIDE_B, SCENE_PARTICLES_SENT, SCENE_STORM_NIGHT},
};

// Plain component-wise vector helpers used to build the particle quads.
Vec3 add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
Vec3 cross(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
bool is_zero(Vec3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

// s times the unit vector of v; a zero v stays zero.
Vec3 scaled_unit(Vec3 v, float s) {
  // Example: v = (3, 4, 0) and s = 10 give n = 5 and the result (6, 8, 0).
  const float n = length(v);
  return n > 0.0f ? scale(v, s / n) : scale(v, s);
}

// Squared rather than rooted: only the order matters for the back-to-front sort, and squaring
// keeps the order of non-negative distances.
float squared_distance(Vec3 a, Vec3 b) {
  const Vec3 d = sub(a, b);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The lamps' room fit sweeps a point through the solid brushes.
LampTrace solid_trace(const CollisionWorld& solid) {
  // The callback captures the world by reference, so it must not outlive it; bench_load uses it at
  // once on the bench's own world.
  return [&solid](Vec3 from, Vec3 dir, float distance, bool* startsolid) {
    const Vec3 to = add(from, scale(dir, distance));
    const TraceResult t = trace_box(solid, from, to, Vec3{}, CONTENTS_SOLID);
    *startsolid = t.startsolid != 0;
    // How far the point got before hitting solid: a trace of 200 units that stops at fraction 0.25
    // returns 50.
    return distance * t.fraction;
  };
}

// Props and characters come from the resource folder, with textures capped at 1024; unlike the
// self-test's options, no held models are named.
PropLoadOptions bench_prop_options() {
  PropLoadOptions options;
  options.props_dir = resource_dir() + "props/";
  options.characters_dir = resource_dir() + "characters/";
  options.max_texture_side = 1024;
  options.anisotropy = 4.0f;
  return options;
}

bool bench_world_setup(WorldRenderer& world, Renderer& renderer, const std::string& shader_dir, const MapFile& map,
                 std::string* err) {
  // Upload runs only after init succeeds, so err holds the message of whichever step failed first.
  return world_renderer_init(world, renderer, shader_dir, err) &&
         world_renderer_upload(world, map, bench_prop_options(), err);
}

// Every comparison of one backend whose world renderers are ready; false
// when its first frame already fails.
bool backend_comparisons(Bench& bench, std::span<const View> views, WorldRenderer& a, WorldRenderer& b, bool with_a,
                         const char* tag) {
  double ms = 0.0;
  // The storm-night frame on the first view is a probe. Its time is thrown away, and it is the one
  // frame whose failure stops this backend.
  if (!frame(bench, b, views.front(), SCENE_STORM_NIGHT, &ms)) {
    std::printf("gpubench: [%s] the offscreen frame failed\n", tag);
    return false;
  }
  for (const Comparison& c : COMPARISONS) {
    // Without side A, renderer a was never set up, so the shader row is skipped rather than drawn
    // with it.
    if (c.a_side == SIDE_A_SHADERS && !with_a) continue;
    compare(bench, views, c.label, c.a_side == SIDE_A_SHADERS ? a : b, c.a, b, c.b);
  }
  return true;
}

}  // namespace

bool bench_load(Bench& bench, const std::string& path, std::string* err) {
  std::string text;
  if (!read_text_file(path, &text)) {
    *err = "couldn't read " + path;
    return false;
  }
  // The world must exist before its weather is set, and before the lamp fit and the rain cover
  // read its solid brushes, so these steps must run in this order.
  if (!parse_map(text, &bench.map, err) || !build_game_world(bench.map, &bench.world, err)) return false;
  set_world_weather(bench.world, WEATHER_WIND);
  std::vector<std::string> dropped;
  bench.lamps = lamps_from_map(bench.map, &dropped);
  lamps_fit_rooms(&bench.lamps, solid_trace(bench.world.solid));
  rain_cover_build(bench.world.solid, &bench.rain_cover);
  // Reserving the full count means bench_quad's push_back never reallocates inside a frame's
  // build.
  bench.particles.reserve(BENCH_PARTICLE_VERTICES);
  return true;
}

std::vector<View> bench_views(const GameWorld& world) {
  std::vector<SpawnPoint> spawns = world.hiders;
  spawns.insert(spawns.end(), world.seekers.begin(), world.seekers.end());
  const size_t n = spawns.size();
  // Example: 40 spawns give step 2, so spawns 0, 2, 4 and so on are used; 20 spawns give step 1.
  // Either way the loop stops once 48 views exist, after the sixteenth spawn, since each spawn
  // adds three.
  const size_t step = n >= 32 ? n / 16 : 1;
  std::vector<View> views;
  for (size_t i = 0; i < n && views.size() < BENCH_SPAWN_VIEWS_MAX; i += step) {
    const SpawnPoint& s = spawns[i];
    // Three yaws a third of a turn apart, around the spawn's own angle.
    for (float turn : {0.0f, 120.0f, 240.0f}) {
      views.push_back(View{s.origin.x, s.origin.y, s.origin.z + BENCH_SPAWN_EYE_HEIGHT, SPAWN_PITCH, s.angle + turn});
    }
  }
  // Appended even when there are no spawns, so the returned list is never empty.
  views.insert(views.end(), std::begin(CORNER_VIEWS), std::end(CORNER_VIEWS));
  return views;
}

// Each corner from CORNERS places the vertex at c + corner[0]·a + corner[1]·b. The normal carries
// the corner's two coordinates and v rather than a surface direction, and the colour is grey g
// with alpha t.
void bench_quad(std::vector<WorldVertex>& out, Vec3 c, Vec3 a, Vec3 b, float g, float t, float v) {
  for (const std::array<float, 2>& corner : CORNERS) {
    WorldVertex vertex;
    vertex.position = add(add(c, scale(a, corner[0])), scale(b, corner[1]));
    vertex.normal = Vec3{corner[0], corner[1], v};
    vertex.c[0] = g;
    vertex.c[1] = g;
    vertex.c[2] = g;
    vertex.c[3] = t;
    vertex.pattern = SPRITE_PLAIN;
    out.push_back(vertex);
  }
}

void storm_particles(Bench& bench, const CameraView& camera, bool in_view_only) {
  bench.particles.clear();
  WorldVertexUniforms vertex;
  WorldFragmentUniforms fragment;
  // The uniforms are built only for their view-projection matrix, from which the frustum for
  // in-view culling is taken.
  world_uniforms(camera, &vertex, &fragment);
  const PropFrustum frustum = prop_frustum(vertex.view_projection.m);
  Vec3 forward;
  Vec3 right;
  Vec3 up;
  // right and up span the camera-facing squares used for round wisps and for splashes.
  angle_vectors(ViewAngles{camera.pitch, camera.yaw}, &forward, &right, &up);
  const Vec3 eye = camera.eye;

  const CollisionWorld& solid = bench.world.solid;
  // With in_view_only, the wisp builder is given the frustum and culls the wisps itself; rain is
  // culled further down instead.
  const uint32_t made = air_wisps_build(solid.air_currents, solid.weathers, AirWispVars{}, eye, forward, BENCH_CLOCK,
                                        bench.wisps, in_view_only ? &frustum : nullptr);
  // The reported count is clamped to the buffer, so the sort and the loop never read past the
  // wisps that were written.
  const uint32_t wisps = std::min<uint32_t>(made, static_cast<uint32_t>(bench.wisps.size()));
  // Blended back to front.
  std::sort(bench.wisps.begin(), bench.wisps.begin() + wisps, [eye](const AirWisp& p, const AirWisp& q) {
    return squared_distance(p.pos, eye) > squared_distance(q.pos, eye);
  });
  for (uint32_t i = 0; i < wisps; ++i) {
    const AirWisp& w = bench.wisps[i];
    // A streaked wisp is stretched along its streak. Its width axis is perpendicular to both the
    // streak and the line to the eye, which turns the quad toward the camera. An unstreaked wisp
    // is a camera-facing square of half-size width.
    if (!is_zero(w.streak)) {
      bench_quad(bench.particles, w.pos, w.streak, scaled_unit(cross(w.streak, sub(eye, w.pos)), w.width), w.shade,
                 w.alpha, 1.0f);
    } else {
      bench_quad(bench.particles, w.pos, scale(right, w.width), scale(up, w.width), w.shade, w.alpha, 1.0f);
    }
  }

  const uint32_t room = static_cast<uint32_t>(bench.rain.size());
  // Clamped to the buffer's room, like the wisps. Rain is appended after the wisps in build order,
  // without sorting.
  const uint32_t pieces =
      std::min(rain_build(bench.rain_cover, RainVars{}, eye, BENCH_CLOCK, bench.rain.data(), room), room);
  for (uint32_t i = 0; i < pieces; ++i) {
    const RainPiece& p = bench.rain[i];
    // The radius bounds the whole quad: a width of 0.5 and a half-streak 12 long test a sphere of
    // 13.5 around the centre.
    if (in_view_only && !prop_frustum_sees(frustum, p.centre, p.width + length(p.half) + 1.0f)) continue;
    // Splashes are camera-facing squares, and falling streaks are built like streaked wisps. Rain
    // passes 0 as v, while wisps pass 1.
    if (p.splash) {
      bench_quad(bench.particles, p.centre, scale(right, p.width), scale(up, p.width), RAIN_GREY, p.alpha, 0.0f);
    } else {
      bench_quad(bench.particles, p.centre, p.half, scaled_unit(cross(p.half, sub(eye, p.centre)), p.width),
                 RAIN_GREY, p.alpha, 0.0f);
    }
  }
}

CameraView bench_camera(Bench& bench, const View& view, const Scene& scene) {
  CameraView camera;
  camera.eye = Vec3{view.x, view.y, view.z};
  camera.pitch = view.pitch;
  camera.yaw = view.yaw;
  camera.fov = 90.0f;
  // 16:9, the shape of the 1920 x 1080 timed frame.
  camera.aspect = 1.7777778f;
  camera.night = scene.night != 0;
  camera.night_look = NightLook{};
  camera.clock = BENCH_CLOCK;
  // Lamps are lit only at night with a nonzero count. lamps_pick writes into the bench's single
  // lamp frame, so the camera's lamp pointer stays valid only until the next frame picks again.
  if (scene.night != 0 && scene.lamps > 0) {
    LampVars vars;
    vars.count = scene.lamps;
    lamps_pick(bench.lamps.data(), bench.lamps.size(), STORM_MASK, true, camera.eye, vars, &bench.lamp_frame,
               BENCH_CLOCK);
    camera.lamps = &bench.lamp_frame;
  }
  // Without the Hex, hex_radius keeps CameraView's default.
  if (scene.hex != 0) camera.hex_radius = HEX_RADIUS;
  return camera;
}

bool frame(Bench& bench, WorldRenderer& renderer, const View& view, const Scene& scene, double* ms) {
  const CameraView camera = bench_camera(bench, view, scene);
  PropOptions options;
  options.props_on = true;
  options.distance_scale = 1.0f;
  options.weather_mask = STORM_MASK;
  options.time_mask = 0xFF;
  // Particle mode 1 keeps everything and mode 2 keeps only what is in view. An empty list leaves
  // the options without a particle pointer.
  if (scene.particles > 0) {
    storm_particles(bench, camera, scene.particles == 2);
    if (!bench.particles.empty()) {
      options.particles = bench.particles.data();
      options.particle_count = static_cast<uint32_t>(bench.particles.size());
    }
  }
  // Times from the submit to the fence: the scene built above is not counted.
  return world_renderer_time_offscreen(renderer, camera, BENCH_WIDTH, BENCH_HEIGHT, options, ms);
}

// Taken by value so that sorting doesn't reorder the caller's times; index 4 is the middle of
// nine.
double median_of_nine(std::array<double, 9> times) {
  std::sort(times.begin(), times.end());
  return times[4];
}

CompareFigures compare_figures(std::span<const double> medians_a, std::span<const double> medians_b) {
  CompareFigures f;
  // With unequal lengths, only the shorter length is used; with no medians, every figure stays 0.
  const size_t n = std::min(medians_a.size(), medians_b.size());
  if (n == 0) return f;
  const double count = static_cast<double>(n);
  double sum_a = 0.0;
  double sum_b = 0.0;
  double sum_diff = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sum_a += medians_a[i];
    sum_b += medians_b[i];
    sum_diff += medians_b[i] - medians_a[i];
  }
  f.a = sum_a / count;
  f.b = sum_b / count;
  f.mean = sum_diff / count;
  if (n > 1) {
    double squares = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double d = (medians_b[i] - medians_a[i]) - f.mean;
      squares += d * d;
    }
    // The sample standard deviation of the per-view differences, divided by √n and multiplied by
    // 1.96. Example: A medians 2.0 and 2.2 against B medians 2.5 and 2.5 give differences 0.5 and
    // 0.3. The mean is 0.4, the squares sum to 0.02, the deviation is 0.141 and the half-width is
    // 0.196. The change is 100 × 0.4 / 2.1 ≈ 19.0 %.
    f.half_width = 1.96 * std::sqrt(squares / (count - 1.0)) / std::sqrt(count);
  }
  f.change = 100.0 * f.mean / f.a;
  return f;
}

CompareFigures compare_timed(std::span<const View> views, const BenchFrame& time_frame) {
  std::vector<double> medians_a;
  std::vector<double> medians_b;
  medians_a.reserve(views.size());
  medians_b.reserve(views.size());
  for (const View& view : views) {
    // Each side's last time survives from pair to pair, so a failed frame leaves the previous
    // figure in its slot; the callback's result is not checked.
    double last[2] = {0.0, 0.0};
    for (int i = 0; i < WARM_UP_PAIRS; ++i) {
      time_frame(0, view, &last[0]);
      time_frame(1, view, &last[1]);
    }
    std::array<double, TIMED_PAIRS> times[2];
    for (int k = 0; k < TIMED_PAIRS; ++k) {
      // Neither side always runs right after the other.
      const int first = k % 2 == 0 ? 0 : 1;
      // Even pairs run A then B; odd pairs run B then A.
      for (int side : {first, 1 - first}) {
        time_frame(side, view, &last[side]);
        times[side][static_cast<size_t>(k)] = last[side];
      }
    }
    medians_a.push_back(median_of_nine(times[0]));
    medians_b.push_back(median_of_nine(times[1]));
  }
  return compare_figures(medians_a, medians_b);
}

void compare_print(const char* label, const CompareFigures& f) {
  // The label is padded to 58 columns so the figures line up. The flush shows each line as soon as
  // its comparison finishes, even when output is piped.
  std::printf("gpubench: %-58s A %6.3f ms  B %6.3f ms  B-A %+7.3f \u00b1 %.3f ms (%+.1f %%)\n", label, f.a, f.b,
              f.mean, f.half_width, f.change);
  std::fflush(stdout);
}

void compare(Bench& bench, std::span<const View> views, const char* label, WorldRenderer& a, const Scene& scene_a,
             WorldRenderer& b, const Scene& scene_b) {
  // Side 0 draws renderer a in scene_a, and side 1 draws renderer b in scene_b. The callback
  // borrows everything by reference for the duration of the call.
  const CompareFigures figures = compare_timed(views, [&](int side, const View& view, double* ms) {
    return side == 0 ? frame(bench, a, view, scene_a, ms) : frame(bench, b, view, scene_b, ms);
  });
  compare_print(label, figures);
}

int bench_backends(Bench& bench, std::span<const View> views, std::span<const RenderBackend> backends,
                   const std::string& shaders_a) {
  // Counts only the backends whose probe frame succeeded.
  int timed = 0;
  for (RenderBackend backend : backends) {
    // The timed frame refuses them.
    if (backend == RenderBackend::D3D11 || backend == RenderBackend::OPENGL) continue;
    const char* tag = render_backend_cvar_value(backend);
    Renderer renderer;
    std::string err;
    if (!renderer_init_backend(renderer, nullptr, backend, false, &err)) {
      std::printf("gpubench: [%s] not available on this machine: %s\n", tag, err.c_str());
      continue;
    }
    // An empty folder means there is no side A, and a is then never set up.
    const bool with_a = !shaders_a.empty();
    WorldRenderer b;
    WorldRenderer a;
    // b always uses the resource shaders; a gets the shaders_a folder, with the slash added here.
    bool ready = bench_world_setup(b, renderer, resource_dir() + "shaders/", bench.map, &err);
    if (ready && with_a) ready = bench_world_setup(a, renderer, shaders_a + "/", bench.map, &err);
    if (!ready) {
      std::printf("gpubench: [%s] renderer setup failed: %s\n", tag, err.c_str());
    } else {
      std::printf("gpubench: [%s] %s on %s, Jungle Village at %ux%u, %zu views, %zu lamps, %zu air currents\n", tag,
                  render_backend_display_name(backend), renderer.gpu_name.c_str(), BENCH_WIDTH, BENCH_HEIGHT,
                  views.size(), bench.lamps.size(), bench.world.solid.air_currents.size());
      // The empty check guards the views.front() call in backend_comparisons.
      if (!views.empty() && backend_comparisons(bench, views, a, b, with_a, tag)) ++timed;
    }
    // Frames in flight may still use what the world renderers hold.
    renderer_wait_idle(renderer);
    // Teardown runs in reverse order: both world renderers go before the renderer they were set up
    // on.
    world_renderer_shutdown(a);
    world_renderer_shutdown(b);
    renderer_shutdown(renderer);
  }
  return timed;
}

int bench_verdict(int timed) {
  std::puts(timed > 0 ? "GPUBENCH DONE" : "GPUBENCH FAIL: no backend timed");
  std::fflush(stdout);
  // Exit status 0 when at least one backend was timed, else 1.
  return timed > 0 ? 0 : 1;
}

}  // namespace qm
