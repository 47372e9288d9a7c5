// Plays a local game with bots quickly and always the same way for a seed,
// in the situations where a frame is most likely to go wrong on the GPU: the
// player dies (killed by the bots or by `kill`), then watches the Troll bots
// through every spectator camera while the watched bot is held with its eye
// inside or touching foliage and other props, walls, bodies, smoke clouds,
// fires and fireworks, by day, by night and in every weather. Every frame is
// drawn offscreen through the game's own scene assembly and its fence is
// polled against a deadline instead of waited on blind.
//
//   FrameSoakOptions o;  o.map_path = ...;  o.seed = 3;  o.frames = 300;
//   FrameSoakResult result;
//   if (!frame_soak_run(renderer, o, &result, &err)) ...;    // err: why it couldn't play
//   if (result.stuck) ... result.stuck_lines ...;            // the renderer is unusable then
//
// Main thread only. A stuck frame leaves its work on the GPU: the caller ends
// the process rather than tear the renderer down.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/renderer.h"

namespace qm {

// Where the watched bot's eye is put for a stretch of frames.
enum FrameSoakPoke : uint8_t {
  SOAK_POKE_NONE = 0,     // the bot goes where its brain takes it
  SOAK_POKE_FOLIAGE = 1,  // inside or on the edge of a plant or tree
  SOAK_POKE_PROP = 2,     // any other placed prop
  SOAK_POKE_WALL = 3,     // on a solid brush's face, either side of it
  SOAK_POKE_BODY = 4,     // inside another player's body or the own corpse
  SOAK_POKE_SMOKE = 5,    // in a smoke cloud
  SOAK_POKE_FIRE = 6,     // in a fire's flames
  SOAK_POKE_FIREWORK = 7, // under a firework's burst
  SOAK_POKES = 8,
};

const char* frame_soak_poke_name(FrameSoakPoke poke);

struct FrameSoakOptions {
  std::string map_path;
  uint32_t seed = 1;
  uint64_t frames = 0;        // stop after this many frames (0: no limit)
  double seconds = 0.0;       // stop after this much wall time (0: no limit)
  double stuck_seconds = 4.0; // a frame still on the GPU after this is stuck
  uint32_t width = 480;
  uint32_t height = 270;
  // Weather by name ("summer", "wind", "winter", "rain"), or "cycle" for
  // each in turn, day and night alternating, a new round each time.
  std::string weather = "cycle";
  int32_t night = -1;               // 0 day, 1 night, -1 as the cycle goes
  uint32_t frames_per_scene = 48;   // frames between camera and poke changes
  uint32_t scenes_per_weather = 24; // with "cycle"
  int32_t troll_bots = 2;
  int32_t hunter_bots = 2;
  int32_t msaa = 0;  // r_msaa
  // The bots' navigation is never built: they stand and turn where they
  // are, and the frames are the same however fast the machine builds it.
  bool hold_navigation = false;
  bool verbose = false;  // one line per scene on stdout
};

struct FrameSoakResult {
  uint64_t frames = 0;
  double longest_ms = 0.0;       // from the draw's start until its fence signalled
  uint64_t longest_frame = 0;    // which frame that was (from 0)
  std::string longest_scene;     // what that frame was showing
  uint64_t deaths = 0;
  std::array<uint64_t, 4> mode_frames{};  // frames drawn while spectating, per camera mode asked for
  std::array<uint64_t, SOAK_POKES> poke_frames{};  // frames drawn while spectating, per poke
  uint64_t eye_in_foliage_frames = 0;  // spectating with the eye inside a plant's or tree's bounds
  uint64_t night_frames = 0;
  std::array<uint64_t, 4> weather_frames{};
  // Frames drawn while spectating, per weather (as above) and camera mode asked for.
  std::array<std::array<uint64_t, 4>, 4> weather_mode_frames{};
  bool stuck = false;
  std::vector<std::string> stuck_lines;  // what the stuck frame drew
};

// Plays until the frame count or the time is reached, or a frame is stuck.
// False with one line in *err when the map or the game can't be started.
bool frame_soak_run(Renderer& renderer, const FrameSoakOptions& options, FrameSoakResult* result, std::string* err);

}  // namespace qm
