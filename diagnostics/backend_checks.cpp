/*
 * Runs the render self-test's settings, spawn-view and props checks on a started backend. Each
 * check builds a WorldRenderer through check_world_setup, draws probe views into pixel buffers
 * with render_view, and measures them by changed share, changed count, mean luminance or non-sky
 * share. Each always ends with world_teardown, even when set-up failed. The settings check gathers
 * its numbers in SettingsMeasures so that settings_measures_pass alone gives its verdict.
 */
#include "diagnostics/backend_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform.h"
#include "diagnostics/render_probe.h"
#include "render/render_backend.h"
#include "render/world_renderer.h"

namespace qm {

namespace {

// Every probe view of the settings check: from the test map's start, level,
// looking north along the street.
const Vec3 HORIZON_EYE{0.0f, 0.0f, 53.0f};
constexpr float BACKEND_HORIZON_YAW = 90.0f;

// Eye height above a player start for the spawn view.
constexpr float BACKEND_SPAWN_EYE_HEIGHT = 17.0f;

// A map's props are judged on at most this many, from four sides each.
constexpr size_t PROPS_VISITED_MAX = 60;
constexpr size_t PROPS_VIEWS_MAX = 240;
// A view must show at least this many props (fewer when fewer views exist).
constexpr int PROPS_SHOWN_MIN = 10;

// Upload runs only after init succeeded, err holds whichever step failed, and every caller tears
// down in both cases.
bool check_world_setup(WorldRenderer& world, Renderer& renderer, const MapFile& map, std::string* err) {
  return world_renderer_init(world, renderer, resource_dir() + "shaders/", err) &&
         world_renderer_upload(world, map, prop_options(), err);
}

// Frames in flight may still use what the world renderer holds.
void world_teardown(WorldRenderer& world, Renderer& renderer) {
  renderer_wait_idle(renderer);
  world_renderer_shutdown(world);
}

// Direct3D 11 and OpenGL build their sharpening into the frame; elsewhere the
// world renderer has to have made the pass.
bool sharpening_built(const Renderer& renderer, const WorldRenderer& world) {
  const std::string backend = render_backend_cvar_value(renderer.backend);
  if (backend == "d3d11" || backend == "opengl") return true;
  return world.sharpen_pipeline != nullptr;
}

}  // namespace

bool settings_measures_pass(const SettingsMeasures& m) {
  // One sample means the backend didn't multisample, so the second picture has to match the first;
  // at 4 samples a change of 0.03 passes and 0.0003 fails.
  const bool msaa = m.msaa_comparable && (m.msaa_samples == 1 ? m.msaa_change < 0.001f
                                                               : m.msaa_change > 0.0005f && m.msaa_change < 0.2f);
  return msaa && m.lamp_lift > 0.01f && m.night_keeps < 0.6f && m.gamma_gain > 0.05f && m.sharpening;
}

LampFrame settings_lamp_block() {
  LampFrame lamps;
  lamps.count = 1.0f;
  const float position[4] = {0.0f, 160.0f, 30.0f, 400.0f};
  const float color[4] = {1.0f, 0.75f, 0.45f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    lamps.position[0][i] = position[i];
    lamps.color[0][i] = color[i];
    lamps.room_min[0][i] = i < 3 ? -1000000.0f : 0.0f;
    lamps.room_max[0][i] = i < 3 ? 1000000.0f : 0.0f;
  }
  return lamps;
}

bool settings_check(Renderer& renderer, const MapFile& test_map, const char* tag) {
  const CameraView horizon = probe_camera(HORIZON_EYE, 0.0f, BACKEND_HORIZON_YAW);
  const PropOptions options = probe_options();
  std::vector<uint8_t> base;
  std::vector<uint8_t> gamma;
  std::vector<uint8_t> night;
  std::vector<uint8_t> lamp;
  std::vector<uint8_t> msaa;
  SettingsMeasures m;

  for (int32_t request : {0, 4}) {
    // Set before set-up, since the world renderer made next chooses its samples from it; the
    // second round reads that choice back from world.msaa_samples.
    renderer.msaa_wanted = request;
    WorldRenderer world;
    std::string err;
    if (!check_world_setup(world, renderer, test_map, &err)) {
      std::printf("selftest: [%s] settings: renderer setup failed (MSAA %d): %s\n", tag, request, err.c_str());
      world_teardown(world, renderer);
      // Reset on this early return too, so the Renderer never keeps a request of 4.
      renderer.msaa_wanted = 0;
      return false;
    }
    if (request == 0) {
      render_view(world, horizon, options, &base);
      CameraView view = horizon;
      view.grade[0] = 2.0f;
      render_view(world, view, options, &gamma);
      // Night starts again from the plain view, and the lamp picture adds the lamp to that same
      // night view, so lamp_lift measures the lamp alone.
      view = horizon;
      view.night = true;
      render_view(world, view, options, &night);
      const LampFrame lamps = settings_lamp_block();
      view.lamps = &lamps;
      render_view(world, view, options, &lamp);
      m.sharpening = sharpening_built(renderer, world);
    } else {
      m.msaa_samples = world.msaa_samples;
      render_view(world, horizon, options, &msaa);
    }
    // Each round gets a fresh world renderer, so the 4x request takes effect only in the second.
    world_teardown(world, renderer);
  }
  renderer.msaa_wanted = 0;

  m.msaa_comparable = !base.empty() && !msaa.empty() && base.size() == msaa.size();
  m.msaa_change = changed_share(base, msaa);
  const float base_light = mean_luminance(base);
  m.gamma_gain = mean_luminance(gamma) - base_light;
  // A missing or black base picture gives 1.0, which fails the below-0.6 test; a base of 0.40 and
  // a night of 0.10 give 0.25, which passes.
  m.night_keeps = !base.empty() && base_light > 0.0f ? mean_luminance(night) / base_light : 1.0f;
  m.lamp_lift = mean_luminance(lamp) - mean_luminance(night);
  std::printf(
      "selftest: [%s] settings: MSAA %ux changes %.4f of the horizon view; gamma 2 brightens it by %.3f; night keeps "
      "%.2f of its light, a lamp lifts it by %.3f; sharpening pass %s\n",
      tag, m.msaa_samples, m.msaa_change, m.gamma_gain, m.night_keeps, m.lamp_lift,
      m.sharpening ? "built" : "MISSING");
  return settings_measures_pass(m);
}

Vec3 spawn_view_origin(const MapFile& map) {
  Vec3 origin{0.0f, 0.0f, 0.0f};
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") == "info_player_start") {
      e.vec3("origin", &origin);
      break;
    }
  }
  return origin;
}

bool spawn_view_check(Renderer& renderer, const InstalledMap& map, const char* tag) {
  const Vec3 origin = spawn_view_origin(map.map);
  WorldRenderer world;
  std::string err;
  bool ok = false;
  if (check_world_setup(world, renderer, map.map, &err)) {
    const Vec3 eye{origin.x, origin.y, origin.z + BACKEND_SPAWN_EYE_HEIGHT};
    const ViewStats down = render_view(world, probe_camera(eye, 89.0f, 0.0f), probe_options());
    // The view has to succeed and show more than 0.95 non-sky; exactly 0.95 fails.
    ok = down.ok && down.non_sky > 0.95f;
  }
  // Teardown runs after a failed set-up too; when set-up worked but the view failed, err stays
  // empty and the line ends in "FAIL ".
  world_teardown(world, renderer);
  std::printf("selftest: [%s] map %s: %s%s\n", tag, map.name.c_str(), ok ? "OK" : "FAIL ", err.c_str());
  return ok;
}

bool map_has_props(const MapFile& map) {
  return std::any_of(map.entities.begin(), map.entities.end(),
                     [](const MapEntity& e) { return e.value("classname") == "prop_static"; });
}

std::vector<size_t> props_visit_order(size_t placed) {
  // Rounded down, so 61 to 119 props still step by 1.
  const size_t stride = placed <= PROPS_VISITED_MAX ? 1 : placed / PROPS_VISITED_MAX;
  std::vector<size_t> order;
  // The view count caps the list at 60 entries: 130 props give stride 2, and the loop stops at
  // index 118 after 60 visits instead of going on to 128.
  for (size_t i = 0; i < placed && order.size() * 4 < PROPS_VIEWS_MAX; i += stride) order.push_back(i);
  return order;
}

bool props_check(Renderer& renderer, const InstalledMap& map, const char* tag) {
  WorldRenderer world;
  std::string err;
  if (!check_world_setup(world, renderer, map.map, &err)) {
    std::printf("selftest: [%s] map %s props: renderer setup failed: %s\n", tag, map.name.c_str(), err.c_str());
    world_teardown(world, renderer);
    return false;
  }
  // Counted from the world renderer's placements, not from the map's entities.
  const size_t placed = world.props.placements.size();
  const std::vector<size_t> visits = props_visit_order(placed);
  PropOptions with = probe_options();
  PropOptions without = with;
  without.props_on = false;
  std::vector<uint8_t> on;
  std::vector<uint8_t> off;
  int shown = 0;
  for (size_t index : visits) {
    const PropPlacement& prop = world.props.placements[index];
    const float distance = 2.0f * prop.radius + 20.0f;
    for (int j = 0; j < 4; ++j) {
      // The camera stands east, north, west and south of the prop and looks back at it.
      const float angle = static_cast<float>(j) * 1.5707963f;
      const Vec3 eye{prop.centre.x + std::cos(angle) * distance, prop.centre.y + std::sin(angle) * distance,
                     prop.centre.z + 6.0f};
      const CameraView view = probe_camera(eye, 8.0f, static_cast<float>(j * 90 + 180));
      render_view(world, view, with, &on);
      render_view(world, view, without, &off);
      const bool drawn = !on.empty() && on.size() == off.size();
      // on.size() / 4 is taken as the pixel count, so a count times 200 above it means more than
      // 0.5 % changed; a 256 by 256 view needs more than 327 of its 65536 pixels. An empty or
      // mismatched pair counts as not shown.
      shown += drawn && changed_count(on, off) * 200 > on.size() / 4;
    }
  }
  world_teardown(world, renderer);
  const int views = static_cast<int>(visits.size()) * 4;
  // With few props every view must show: 2 visited props give 8 views and need all 8. A map with
  // nothing placed fails even with zero views.
  const bool ok = placed > 0 && shown >= std::min(views, PROPS_SHOWN_MIN);
  std::printf("selftest: [%s] map %s props: %zu placed, %d of %d views show them: %s\n", tag, map.name.c_str(), placed,
              shown, views, ok ? "OK" : "FAIL");
  return ok;
}

}  // namespace qm
