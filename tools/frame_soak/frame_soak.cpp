#include "tools/frame_soak/frame_soak.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "core/cvar.h"
#include "core/weather.h"
#include "render/night_look.h"
#include "render/world_camera.h"
#include "server/match_flow.h"
#include "session/game_session.h"
#include "session/map_entry.h"
#include "sim/brush.h"
#include "sim/item_world.h"
#include "sim/items.h"

namespace qm {

namespace {

constexpr uint64_t START_NS = 5'000'000'000;
// Frame lengths a game sees, from a fast machine to a slow one; the camera
// eases and the tick fraction take every kind of value.
constexpr uint64_t FRAME_STEPS_NS[] = {7'000'000, 11'000'000, 16'666'667, 25'000'000, 41'000'000};
// The camera modes in the order a spectator meets them: its eyes, behind
// it, the free orbit, and the watched player's own choice.
constexpr int32_t MODE_ORDER[] = {1, 2, 0, 3};
// What the watched eye is put into, scene after scene: every kind once,
// plants first, then plants again, as the freeze was seen there; a short
// run meets every kind in its first seven deaths' scenes.
constexpr FrameSoakPoke POKE_ORDER[] = {SOAK_POKE_FOLIAGE, SOAK_POKE_WALL,    SOAK_POKE_BODY,     SOAK_POKE_PROP,
                                        SOAK_POKE_SMOKE,   SOAK_POKE_FIRE,    SOAK_POKE_FIREWORK, SOAK_POKE_FOLIAGE,
                                        SOAK_POKE_FOLIAGE, SOAK_POKE_FOLIAGE, SOAK_POKE_NONE};
constexpr const char* WEATHERS[] = {"summer", "wind", "winter", "rain"};
constexpr const char* FOLIAGE_WORDS[] = {"fern", "grass", "tree", "palm", "bush", "plant", "leaf", "vine"};

uint32_t next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

float unit(uint32_t& s) { return static_cast<float>(next(s) >> 8) * (1.0f / 16777216.0f); }
float between(uint32_t& s, float lo, float hi) { return lo + (hi - lo) * unit(s); }
uint32_t below(uint32_t& s, uint32_t n) { return n == 0 ? 0 : next(s) % n; }

Vec3 offset(Vec3 a, Vec3 d, float k) { return Vec3{a.x + d.x * k, a.y + d.y * k, a.z + d.z * k}; }

// A direction spread evenly over the sphere.
Vec3 any_direction(uint32_t& s) {
  const float z = between(s, -1.0f, 1.0f);
  const float a = between(s, 0.0f, 6.2831853f);
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  return Vec3{r * std::cos(a), r * std::sin(a), z};
}

bool foliage(const std::string& name) {
  for (const char* word : FOLIAGE_WORDS) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// world_renderer_describe takes a plain function: the lines go to the one
// list being filled, on this thread, for the length of the call.
std::vector<std::string>* describe_sink = nullptr;
void describe_line(const char* text) {
  if (describe_sink) describe_sink->push_back(text);
}

struct Soak {
  Renderer* renderer = nullptr;
  const FrameSoakOptions* o = nullptr;
  std::unique_ptr<App> app = std::make_unique<App>();
  GameSessionPtr session;
  SDL_GPUTexture* target = nullptr;
  uint64_t now_ns = START_NS;
  uint32_t rng = 1;
  std::vector<uint32_t> foliage_rows;  // placements of plants and trees
  std::vector<uint32_t> prop_rows;     // the other placements
  // The scene: what the next frames_per_scene frames show.
  uint64_t scene = 0;
  uint64_t dead_scenes = 0;  // since the player last lived
  uint64_t mode_turn = 0;    // dead scenes so far: the camera modes go on in turn across rounds
  uint32_t alive_scenes = 0;
  uint32_t weather_turn = 0;
  int32_t weather = 0;
  int32_t night = 0;
  int32_t mode = 1;
  FrameSoakPoke poke = SOAK_POKE_NONE;
  bool holding = false;
  Vec3 hold_eye;
  Vec3 sweep;  // the held eye moves along this and back, through what it is in
  ViewAngles view;
  ViewAngles bot_view;
  bool was_dead = false;
  bool switch_wanted = false;
  uint64_t pokes = 0;  // turns of POKE_ORDER taken so far
};

std::string scene_text(const Soak& k) {
  const GameSession& s = *k.session;
  char text[256];
  int n = std::snprintf(text, sizeof text, "scene %llu: %s%s, %s, camera mode asked %d shown %d, watching %d, poke %s",
                        static_cast<unsigned long long>(k.scene),
                        weather_name(static_cast<Weather>(s.server.weather)), s.server.night != 0 ? " night" : " day",
                        s.server.player_vitals.dead != 0 ? "dead" : "alive", k.mode, s.spectate.mode,
                        s.spectate.watched, frame_soak_poke_name(k.poke));
  if (k.holding && n > 0 && static_cast<size_t>(n) < sizeof text) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " at %.1f %.1f %.1f",
                  static_cast<double>(k.hold_eye.x), static_cast<double>(k.hold_eye.y),
                  static_cast<double>(k.hold_eye.z));
  }
  return text;
}

bool start(Soak& k, std::string* err) {
  App& app = *k.app;
  command_system_init(app.commands);
  app.cvars = register_client_cvars(app.commands);
  if (k.o->msaa > 0) command_execute(app.commands, "r_msaa " + std::to_string(k.o->msaa));
  k.renderer->msaa_wanted = k.o->msaa;
  MapEntry entry;
  entry.path = k.o->map_path;
  const size_t slash = entry.path.find_last_of('/');
  entry.name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".map") == 0) {
    entry.name.resize(entry.name.size() - 4);
  }
  entry.title = map_entry_title(entry.name);
  std::string reason;
  k.session = session_start(entry, app.commands, *k.renderer, prop_load_options(app), k.now_ns, &reason);
  if (!k.session) {
    *err = "couldn't start " + entry.path + ": " + reason;
    return false;
  }
  GameSession& s = *k.session;
  // Read by the build thread until the server stops it: kept for the
  // process's life, as a stuck frame's session is never torn down.
  static const std::atomic<uint8_t> held{1};
  if (k.o->hold_navigation) s.server.nav_hold = &held;
  s.server.rng = k.o->seed == 0 ? 1u : k.o->seed;
  k.rng = (k.o->seed ^ 0x9E3779B9u) == 0 ? 1u : (k.o->seed ^ 0x9E3779B9u);
  // As New Game starts a match: the bots, then the player among the Trolls.
  if (k.o->hunter_bots > 0) command_execute(app.commands, "bot_add_seeker " + std::to_string(k.o->hunter_bots));
  if (k.o->troll_bots > 0) command_execute(app.commands, "bot_add_runner " + std::to_string(k.o->troll_bots));
  command_execute(app.commands, "jointeam 1");

  const PropScene& props = s.world.props;
  for (uint32_t i = 0; i < props.placements.size(); ++i) {
    const PropPlacement& p = props.placements[i];
    const uint32_t model = p.group < props.groups.size() ? props.groups[p.group].model : 0;
    const bool plant = model < props.names.size() && foliage(props.names[model]);
    (plant ? k.foliage_rows : k.prop_rows).push_back(i);
  }

  SDL_GPUTextureCreateInfo info = {};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = s.world.color_format;
  info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
  info.width = k.o->width;
  info.height = k.o->height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  k.target = SDL_CreateGPUTexture(k.renderer->gpu.device, &info);
  if (!k.target) {
    *err = std::string("no offscreen target: ") + SDL_GetError();
    return false;
  }
  return true;
}

// A point for the eye in or on something of the poke's kind; false when the
// map has nothing of it.
bool poke_point(Soak& k, FrameSoakPoke poke, Vec3* eye) {
  GameSession& s = *k.session;
  LocalServer& sv = s.server;
  const PropScene& props = s.world.props;
  switch (poke) {
    case SOAK_POKE_FOLIAGE:
    case SOAK_POKE_PROP: {
      const std::vector<uint32_t>& rows = poke == SOAK_POKE_FOLIAGE ? k.foliage_rows : k.prop_rows;
      if (rows.empty()) return false;
      const PropPlacement& p = props.placements[rows[below(k.rng, static_cast<uint32_t>(rows.size()))]];
      // Deep inside, part way, or just at the bounds' edge.
      const float depth = unit(k.rng) < 0.25f ? between(k.rng, 0.9f, 1.05f) : between(k.rng, 0.0f, 0.7f);
      *eye = offset(p.centre, any_direction(k.rng), p.radius * depth);
      return true;
    }
    case SOAK_POKE_WALL: {
      const std::vector<CollisionBrush>& brushes = sv.world.solid.brushes;
      if (brushes.empty()) return false;
      for (int tries = 0; tries < 16; ++tries) {
        const CollisionBrush& b = brushes[below(k.rng, static_cast<uint32_t>(brushes.size()))];
        if ((b.contents & CONTENTS_SOLID) == 0) continue;
        Vec3 p{between(k.rng, b.mins.x, b.maxs.x), between(k.rng, b.mins.y, b.maxs.y),
               between(k.rng, b.mins.z, b.maxs.z)};
        // Onto one face of the box, a few units either side of it.
        const uint32_t face = below(k.rng, 6);
        const float side = between(k.rng, -3.0f, 3.0f);
        float* axis = face / 2 == 0 ? &p.x : face / 2 == 1 ? &p.y : &p.z;
        const float lo = face / 2 == 0 ? b.mins.x : face / 2 == 1 ? b.mins.y : b.mins.z;
        const float hi = face / 2 == 0 ? b.maxs.x : face / 2 == 1 ? b.maxs.y : b.maxs.z;
        *axis = (face % 2 == 0 ? lo : hi) + side;
        *eye = p;
        return true;
      }
      return false;
    }
    case SOAK_POKE_BODY: {
      // Another player's body or the player's own corpse.
      const uint32_t n = static_cast<uint32_t>(sv.bots.size());
      const uint32_t pick = below(k.rng, n + 1);
      const Vec3 at = pick < n ? sv.bots[pick].move.origin : sv.player_move.origin;
      *eye = offset(at, any_direction(k.rng), between(k.rng, 0.0f, 18.0f));
      return true;
    }
    case SOAK_POKE_SMOKE: {
      // A bomb that bursts on the next tick, where it was let go, in a plant
      // when there are any; the eye somewhere in the cloud.
      const ItemVars vars = item_vars_from_cvars(server_cvars(sv));
      Vec3 spot = sv.player_move.origin;
      if (!k.foliage_rows.empty()) {
        spot = props.placements[k.foliage_rows[below(k.rng, static_cast<uint32_t>(k.foliage_rows.size()))]].centre;
      }
      const uint32_t before = sv.items.bomb_count;
      item_world_throw_smoke(sv.items, sv.world.solid, spot, Vec3{0.0f, 0.0f, -1.0f}, Vec3{}, vars, sv.tick);
      if (sv.items.bomb_count == 0 || sv.items.bomb_count == before) return false;
      sv.items.bombs[std::min<uint32_t>(sv.items.bomb_count, ITEM_WORLD_CAPACITY) - 1].burst_tick = sv.tick + 1;
      *eye = offset(spot, any_direction(k.rng), vars.smoke_radius * between(k.rng, 0.0f, 0.6f));
      return true;
    }
    case SOAK_POKE_FIRE: {
      if (s.fires.empty()) return false;
      const Fire& f = s.fires[below(k.rng, static_cast<uint32_t>(s.fires.size()))];
      *eye = Vec3{f.origin.x + between(k.rng, -6.0f, 6.0f), f.origin.y + between(k.rng, -6.0f, 6.0f),
                  f.origin.z + f.size * between(k.rng, 0.0f, 1.2f)};
      return true;
    }
    case SOAK_POKE_FIREWORK: {
      const ItemVars vars = item_vars_from_cvars(server_cvars(sv));
      const uint32_t n = static_cast<uint32_t>(sv.bots.size());
      const Vec3 spot = n > 0 ? sv.bots[below(k.rng, n)].move.origin : sv.player_move.origin;
      const uint32_t before = sv.items.firework_count;
      item_world_launch_firework(sv.items, sv.world.solid, spot, vars, sv.tick, next(k.rng));
      if (sv.items.firework_count == 0 || sv.items.firework_count == before) return false;
      const Firework& f = sv.items.fireworks[std::min<uint32_t>(sv.items.firework_count, ITEM_WORLD_CAPACITY) - 1];
      // Along the rocket's way up to where it bursts.
      *eye = offset(f.spot, Vec3{f.burst.x - f.spot.x, f.burst.y - f.spot.y, f.burst.z - f.spot.z},
                    between(k.rng, 0.3f, 1.0f));
      return true;
    }
    default:
      return false;
  }
}

void next_scene(Soak& k) {
  GameSession& s = *k.session;
  App& app = *k.app;
  ++k.scene;
  k.holding = false;
  k.poke = SOAK_POKE_NONE;
  k.view = ViewAngles{between(k.rng, -70.0f, 70.0f), between(k.rng, 0.0f, 360.0f)};
  k.bot_view = ViewAngles{between(k.rng, -89.0f, 89.0f), between(k.rng, 0.0f, 360.0f)};
  const uint32_t per_weather = std::max<uint32_t>(k.o->scenes_per_weather, 1);
  if ((k.scene - 1) % per_weather == 0) {
    // A weather and time of day, by asking for it as a tester would: a new
    // round starts in it at the next tick, with the player alive.
    Weather fixed = WEATHER_SUMMER;
    if (k.o->weather == "cycle" || !weather_from_name(k.o->weather, &fixed)) {
      k.weather = static_cast<int32_t>(k.weather_turn % 4);
    } else {
      k.weather = fixed;
    }
    k.night = k.o->night >= 0 ? k.o->night : static_cast<int32_t>((k.weather_turn + k.weather_turn / 4) % 2);
    ++k.weather_turn;
    command_execute(app.commands, std::string("weather ") + WEATHERS[k.weather] + (k.night ? " night" : " day"));
    k.alive_scenes = 0;
    return;
  }
  if (s.server.player_vitals.dead == 0) {
    k.dead_scenes = 0;
    // Stand still a while for the Hunters to find the player; then die
    // anyway, so the frames go to spectating.
    if (k.alive_scenes++ < 1 && unit(k.rng) < 0.7f) return;
    command_execute(app.commands, "kill");
    if (s.server.player_vitals.dead == 0) return;
  }
  k.alive_scenes = 0;
  k.mode = MODE_ORDER[k.mode_turn++ % 4];
  // A switch asked for once the death camera runs watches at once instead of
  // after its delay.
  if (k.dead_scenes == 0 || unit(k.rng) < 0.4f) k.switch_wanted = true;
  ++k.dead_scenes;
  // A kind the map has none of (no plants on a bare map) gives its turn to
  // the next, so no scene is spent on what can't be shown.
  constexpr size_t kinds = sizeof POKE_ORDER / sizeof POKE_ORDER[0];
  for (size_t tried = 0; tried < kinds; ++tried) {
    const FrameSoakPoke poke = POKE_ORDER[k.pokes++ % kinds];
    if (poke == SOAK_POKE_NONE) break;
    Vec3 eye;
    if (poke_point(k, poke, &eye)) {
      k.poke = poke;
      k.holding = true;
      k.hold_eye = eye;
      k.sweep = offset(Vec3{}, any_direction(k.rng), between(k.rng, 0.0f, 24.0f));
      break;
    }
  }
}

// Switches the watched bot when the scene asks, and holds it where its eye
// is in what the scene pokes at, swinging through it.
void hold_watched(Soak& k, uint64_t frame_in_scene) {
  GameSession& s = *k.session;
  if (k.switch_wanted && s.death_cam.active) {
    command_execute(k.app->commands, "spec_next");
    k.switch_wanted = false;
  }
  if (!k.holding || s.server.player_vitals.dead == 0 || s.server.spectate_target < 0) return;
  ServerBot* bot = local_server_find(s.server, static_cast<uint32_t>(s.server.spectate_target));
  if (!bot || bot->vitals.dead != 0) return;
  const float phase = std::sin(static_cast<float>(frame_in_scene) * 0.21f);
  const Vec3 eye = offset(k.hold_eye, k.sweep, phase);
  bot->move.origin = Vec3{eye.x, eye.y, eye.z - bot->move.view_height};
  bot->move.velocity = Vec3{};
  const float turn = static_cast<float>(frame_in_scene) * 1.5f;
  bot->move.pitch = k.bot_view.pitch;
  bot->move.yaw = std::fmod(k.bot_view.yaw + turn, 360.0f);
  bot->view = ViewAngles{bot->move.pitch, bot->move.yaw};
}

std::string floats(const char* name, const float* v, size_t n) {
  std::string text = name;
  char one[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(one, sizeof one, " %g", static_cast<double>(v[i]));
    text += one;
  }
  return text;
}

// The blocks the frame's world shaders read, as built from its camera.
void describe_uniforms(const GameSession& s, std::vector<std::string>* lines) {
  WorldVertexUniforms vertex;
  WorldFragmentUniforms fragment;
  world_uniforms(s.world.last_view, &vertex, &fragment);
  lines->push_back(floats("  vertex block (view and projection):", vertex.view_projection.m, 16));
  lines->push_back(floats("  fragment block (light, camera, sky, grade, snow, tint, night, hex):", fragment.light_dir,
                          offsetof(WorldFragmentUniforms, lamps) / sizeof(float)));
  const LampFrame& lamps = fragment.lamps;
  const size_t count = static_cast<size_t>(std::clamp(lamps.count, 0.0f, static_cast<float>(LAMP_SLOTS)));
  lines->push_back(floats("  lamps:", &lamps.count, 1));
  for (size_t i = 0; i < count; ++i) {
    lines->push_back(floats("    lamp position and reach, colour:", lamps.position[i], 4) +
                     floats(",", lamps.color[i], 4));
  }
}

bool eye_in_foliage(const Soak& k, Vec3 eye) {
  const PropScene& props = k.session->world.props;
  for (uint32_t row : k.foliage_rows) {
    const PropPlacement& p = props.placements[row];
    const float dx = eye.x - p.centre.x;
    const float dy = eye.y - p.centre.y;
    const float dz = eye.z - p.centre.z;
    if (dx * dx + dy * dy + dz * dz < p.radius * p.radius) return true;
  }
  return false;
}

// Draws one frame offscreen and polls its fence; false when it is stuck.
bool draw_frame(Soak& k, const ViewOptions& options, double* ms) {
  Renderer& r = *k.renderer;
  SDL_GPUDevice* device = r.gpu.device;
  const uint64_t begun = SDL_GetTicksNS();
  SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(device);
  if (!cmd) {
    SDL_Log("frame soak: no command buffer: %s", SDL_GetError());
    *ms = 0.0;
    return true;
  }
  r.frame_cmd = cmd;
  r.frame_target = k.target;
  r.frame_width = k.o->width;
  r.frame_height = k.o->height;
  session_render_world(*k.session, k.o->width, k.o->height, k.view, options);
  r.frame_cmd = nullptr;
  r.frame_target = nullptr;
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(cmd);
  const uint64_t deadline_ns = static_cast<uint64_t>(std::max(k.o->stuck_seconds, 0.1) * 1e9);
  bool done = fence == nullptr;
  while (!done) {
    done = SDL_QueryGPUFence(device, fence);
    if (done) break;
    if (SDL_GetTicksNS() - begun > deadline_ns) {
      *ms = static_cast<double>(SDL_GetTicksNS() - begun) * 1e-6;
      return false;  // the fence stays: the GPU still holds the frame
    }
    SDL_DelayNS(200'000);
  }
  if (fence) SDL_ReleaseGPUFence(device, fence);
  *ms = static_cast<double>(SDL_GetTicksNS() - begun) * 1e-6;
  return true;
}

}  // namespace

const char* frame_soak_poke_name(FrameSoakPoke poke) {
  switch (poke) {
    case SOAK_POKE_NONE:
      return "none";
    case SOAK_POKE_FOLIAGE:
      return "foliage";
    case SOAK_POKE_PROP:
      return "prop";
    case SOAK_POKE_WALL:
      return "wall";
    case SOAK_POKE_BODY:
      return "body";
    case SOAK_POKE_SMOKE:
      return "smoke";
    case SOAK_POKE_FIRE:
      return "fire";
    case SOAK_POKE_FIREWORK:
      return "firework";
    default:
      return "?";
  }
}

bool frame_soak_run(Renderer& renderer, const FrameSoakOptions& options, FrameSoakResult* result, std::string* err) {
  *result = FrameSoakResult{};
  if (!renderer.gpu.device) {
    *err = "no GPU device";
    return false;
  }
  Soak k;
  k.renderer = &renderer;
  k.o = &options;
  if (!start(k, err)) {
    if (k.session) {
      renderer_wait_idle(renderer);
      k.session.reset();
    }
    return false;
  }
  const uint64_t wall_start = SDL_GetTicksNS();
  const uint32_t per_scene = std::max<uint32_t>(options.frames_per_scene, 1);
  InputButtons buttons;
  ViewOptions view_options = app_view_options(*k.app);
  for (uint64_t frame = 0;; ++frame) {
    if (options.frames > 0 && frame >= options.frames) break;
    if (options.seconds > 0.0 && static_cast<double>(SDL_GetTicksNS() - wall_start) * 1e-9 >= options.seconds) break;
    if (frame % per_scene == 0) {
      next_scene(k);
      view_options = app_view_options(*k.app);
      view_options.cl_spec_mode = k.mode;
    }
    hold_watched(k, frame % per_scene);
    k.now_ns += FRAME_STEPS_NS[below(k.rng, sizeof FRAME_STEPS_NS / sizeof FRAME_STEPS_NS[0])];
    session_update(*k.session, buttons, k.view, true, k.now_ns);
    GameSession& s = *k.session;
    const bool dead = s.server.player_vitals.dead != 0;
    if (dead && !k.was_dead) ++result->deaths;
    k.was_dead = dead;
    view_options.clock_ns = k.now_ns;
    double ms = 0.0;
    const bool finished = draw_frame(k, view_options, &ms);
    result->frames = frame + 1;
    if (ms > result->longest_ms) {
      result->longest_ms = ms;
      result->longest_frame = frame;
      result->longest_scene = scene_text(k);
    }
    if (!finished) {
      result->stuck = true;
      char text[160];
      std::snprintf(text, sizeof text, "frame %llu still on the GPU after %.1f s (seed %u, map %s)",
                    static_cast<unsigned long long>(frame), ms * 1e-3, options.seed, options.map_path.c_str());
      result->stuck_lines.push_back(text);
      result->stuck_lines.push_back(scene_text(k));
      describe_sink = &result->stuck_lines;
      world_renderer_describe(s.world, describe_line);
      describe_sink = nullptr;
      describe_uniforms(s, &result->stuck_lines);
      // The session and the target stay: releasing them would wait on the frame.
      k.session.release();
      k.app.release();
      return true;
    }
    if (options.verbose && frame % per_scene == 0) {
      std::printf("frame %llu %s, %.1f ms\n", static_cast<unsigned long long>(frame), scene_text(k).c_str(), ms);
    }
    if (s.server.night != 0) ++result->night_frames;
    if (s.server.weather < result->weather_frames.size()) ++result->weather_frames[s.server.weather];
    if (dead && s.spectate.watched >= 0) {
      const size_t mode = static_cast<size_t>(std::clamp(k.mode, 0, 3));
      ++result->mode_frames[mode];
      if (s.server.weather < result->weather_frames.size()) ++result->weather_mode_frames[s.server.weather][mode];
      ++result->poke_frames[k.poke];
      if (eye_in_foliage(k, s.camera.eye)) ++result->eye_in_foliage_frames;
    }
  }
  renderer_wait_idle(renderer);
  SDL_ReleaseGPUTexture(renderer.gpu.device, k.target);
  k.session.reset();
  return true;
}

}  // namespace qm
