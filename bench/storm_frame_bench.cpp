// The weather effects of one frame on Jungle Village in the storm at night,
// the eye at a spawn turned to see the most wisps: the wisps along the air
// currents into 16,384 with the frustum, rain and snow at their defaults into
// 8,000 each, every burning fire's glow, tongues, sparks and smoke, the four
// nearest waterfall feet (6 splashes of 13 particles) and the night's lamp
// pick.
// Goal: the whole at most 1 ms per frame on one core; each part is also
// measured alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/weather.h"
#include "presentation/air_wisps.h"
#include "presentation/fires.h"
#include "presentation/lamps.h"
#include "presentation/rain.h"
#include "presentation/waterfalls.h"
#include "render/prop_cull.h"
#include "render/world_camera.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "core/platform.h"

namespace qm::storm_frame_bench {
namespace {

constexpr uint8_t STORM = 1u << WEATHER_WIND;

enum Part { ALL, WISPS, RAIN, SNOW, FIRES, WATERFALLS, LAMPS };

struct Storm {
  bool ok = false;
  std::string err;
  GameWorld world;
  RainCover cover;
  std::vector<Fire> fires;
  std::vector<WaterfallFoot> feet;
  std::vector<Lamp> lamps;
  Vec3 eye;
  Vec3 forward;
  PropFrustum frustum;
  std::vector<AirWisp> wisps = std::vector<AirWisp>(16384);
  std::vector<RainPiece> rain = std::vector<RainPiece>(RAIN_PIECES_MAX);
  std::vector<SnowPiece> snow = std::vector<SnowPiece>(RAIN_PIECES_MAX);
  LampFrame lamp_frame;
  uint32_t wisps_seen = 0;  // from the chosen spawn at the first measured second
};

struct Eye {
  Vec3 eye;
  Vec3 forward;
  PropFrustum frustum;
};

// A player's eye at a spawn at night, looking along yaw and pitch (degrees,
// positive pitch looks down).
Eye eye_at(const SpawnPoint& spawn, float yaw, float pitch) {
  CameraView view;
  view.eye = spawn.origin;
  view.eye.z += 28.0f;
  view.yaw = yaw;
  view.pitch = pitch;
  view.night = true;
  Eye e;
  e.eye = view.eye;
  Vec3 right, up;
  angle_vectors(ViewAngles{view.pitch, view.yaw}, &e.forward, &right, &up);
  WorldVertexUniforms vu;
  WorldFragmentUniforms fu;
  world_uniforms(view, &vu, &fu);
  e.frustum = prop_frustum(vu.view_projection.m);
  return e;
}

Storm& storm() {
  static Storm s = [] {
    Storm st;
    std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    MapFile map;
    if (!parse_map(text.str(), &map, &st.err) || !build_game_world(map, &st.world, &st.err)) return st;
    if (st.world.starts.empty()) {
      st.err = "no spawn";
      return st;
    }
    set_world_weathers(st.world, STORM);
    rain_cover_build(st.world.solid, &st.cover);
    std::vector<std::string> warnings;
    st.fires = fires_from_map(map, &warnings);
    st.feet = waterfall_feet_from_map(map, &warnings);
    st.lamps = lamps_from_map(map, &warnings);
    // Every spawn of this map faces outward, away from the currents, which
    // would leave the wisps out of the measure. The eye stands at a spawn
    // turned the way a player there sees the most wisps: the frame the
    // wisps cost the most in.
    std::vector<SpawnPoint> spawns = st.world.starts;
    spawns.insert(spawns.end(), st.world.hiders.begin(), st.world.hiders.end());
    spawns.insert(spawns.end(), st.world.seekers.begin(), st.world.seekers.end());
    for (const SpawnPoint& spawn : spawns) {
      for (int turn = 0; turn < 24; ++turn) {
        for (const float pitch : {0.0f, -20.0f, -40.0f}) {
          const Eye at = eye_at(spawn, spawn.angle + 15.0f * static_cast<float>(turn), pitch);
          const uint32_t n = air_wisps_build(st.world.solid.air_currents, STORM, AirWispVars{}, at.eye, at.forward,
                                             100.0f, st.wisps, &at.frustum);
          if (n > st.wisps_seen) {
            st.wisps_seen = n;
            st.eye = at.eye;
            st.forward = at.forward;
            st.frustum = at.frustum;
          }
        }
      }
    }
    if (st.wisps_seen == 0) {
      st.err = "no spawn sees a current blowing in the storm";
      return st;
    }
    st.ok = true;
    return st;
  }();
  return s;
}

// One part of the frame at `seconds`; returns how many pieces it made.
uint32_t run_part(Storm& s, Part part, float seconds) {
  uint32_t made = 0;
  if (part == ALL || part == WISPS) {
    made += air_wisps_build(s.world.solid.air_currents, STORM, AirWispVars{}, s.eye, s.forward, seconds, s.wisps,
                            &s.frustum);
  }
  if (part == ALL || part == RAIN) made += rain_build(s.cover, RainVars{}, s.eye, seconds, s.rain.data(), RAIN_PIECES_MAX);
  if (part == ALL || part == SNOW) made += snow_build(s.cover, SnowVars{}, s.eye, seconds, s.snow.data(), RAIN_PIECES_MAX);
  if (part == ALL || part == FIRES) {
    FlameTongue tongues[FIRE_MAX_TONGUES];
    FireMote motes[FIRE_MAX_SPARKS];
    for (size_t i = 0; i < s.fires.size(); ++i) {
      const Fire& fire = s.fires[i];
      if (!fire_burns(fire, STORM, true)) continue;
      const int index = static_cast<int>(i);
      benchmark::DoNotOptimize(fire_glow(fire, index, seconds));
      made += static_cast<uint32_t>(fire_tongues(fire, index, seconds, tongues));
      benchmark::DoNotOptimize(tongues);
      made += static_cast<uint32_t>(fire_sparks(fire, index, seconds, motes));
      made += static_cast<uint32_t>(fire_smoke(fire, index, seconds, motes));
      benchmark::DoNotOptimize(motes);
    }
  }
  if (part == ALL || part == WATERFALLS) {
    // The four nearest feet, as the frame picks them.
    std::array<std::pair<float, int>, 4> nearest;
    nearest.fill({1e30f, -1});
    for (size_t i = 0; i < s.feet.size(); ++i) {
      const Vec3 c{(s.feet[i].min.x + s.feet[i].max.x) * 0.5f, (s.feet[i].min.y + s.feet[i].max.y) * 0.5f,
                   (s.feet[i].min.z + s.feet[i].max.z) * 0.5f};
      const std::pair<float, int> here{vec3_distance(c, s.eye), static_cast<int>(i)};
      auto worst = std::max_element(nearest.begin(), nearest.end());
      if (here < *worst) *worst = here;
    }
    for (const auto& [distance, foot] : nearest) {
      if (foot < 0) continue;
      for (int slot = 0; slot < WATERFALL_SPLASHES; ++slot) {
        const WaterfallSplash splash = waterfall_splash(s.feet[static_cast<size_t>(foot)], foot, slot, seconds);
        for (int k = 0; k < WATERFALL_SPLASH_PARTICLES; ++k) {
          const SplashMote m = waterfall_splash_particle(splash, k);
          made += m.alpha > 0.0f ? 1u : 0u;
        }
      }
    }
  }
  if (part == ALL || part == LAMPS) {
    lamps_pick(s.lamps.data(), s.lamps.size(), STORM, true, s.eye, LampVars{}, &s.lamp_frame, seconds);
    made += static_cast<uint32_t>(s.lamp_frame.count);
  }
  return made;
}

void BM_StormFrame(benchmark::State& state, Part part) {
  if (!storm().ok) {
    state.SkipWithError(storm().err.c_str());
    return;
  }
  Storm& s = storm();
  float seconds = 100.0f;
  uint64_t made = 0, frames = 0;
  for (auto _ : state) {
    made += run_part(s, part, seconds);
    ++frames;
    seconds = seconds < 160.0f ? seconds + 1.0f / 60.0f : 100.0f;
  }
  state.counters["pieces_per_frame"] = frames ? static_cast<double>(made) / static_cast<double>(frames) : 0.0;
  state.counters["fires"] = static_cast<double>(s.fires.size());
  state.counters["currents"] = static_cast<double>(s.world.solid.air_currents.size());
  state.counters["wisps_at_start"] = static_cast<double>(s.wisps_seen);
}
BENCHMARK_CAPTURE(BM_StormFrame, all, ALL)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StormFrame, air_wisps, WISPS)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StormFrame, rain, RAIN)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StormFrame, snow, SNOW)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StormFrame, fires, FIRES)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StormFrame, waterfalls, WATERFALLS)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StormFrame, lamps, LAMPS)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::storm_frame_bench
