// Playing a demo back through the same code as an online game: the session
// holds a NetPlay in demo mode (connected, every packet it would send
// dropped), and each 10 ms tick demo_playback_tick reads the next frame,
// hands its snapshot to the connection as if a server had sent it and runs
// net_play_tick with the recorded command. Beside it, the small rules of
// playback: view modes, seeking by seconds, time and length, the demo keys,
// the HUD modes, and the watch on a body's health the HUD flashes red with.
//
//   auto demo = std::make_unique<DemoPlayback>();
//   if (!demo_open(demo->reader, std::move(bytes), &demo->header, &err)) say(err);   // net/demo_reader.h
//   demo_playback_net(*net);
//   each tick: if (!demo_playback_tick(*demo, *net, mirror, &result)) hold_last_frame();
//   on a seek: demo_playback_seek(*demo, -10); net = fresh NetPlay in demo mode; demo_playback_forget(mirror);
//
// Game thread only.
#pragma once

#include <cstdint>
#include <string>

#include "net/demo_format.h"
#include "net/demo_reader.h"
#include "net/net_play.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "sim/move_input.h"

namespace qm {

constexpr uint16_t DEMO_RECORDER_KEY = 0xFFFE;  // the recording player in a local game's snapshots

struct DemoPlayback {
  DemoReader reader;
  DemoHeader header;
  std::string name;
  bool paused = false;
  float speed = 1.0f;  // the key routing keeps it within 0.25..4
  bool done = false;   // no more frames
  uint32_t seeks = 0;
  uint32_t tick = 0;  // of the last frame played; 0 at the start and after a seek
  MoveInput previous_input;
  MoveInput input;
  uint32_t recorded_view = 0;  // 0..3
  bool own_camera = false;     // the viewer chose a spectator mode
  int32_t view_override = -1;  // 1 first person, 2 third person (from the demo queue), -1 none
  bool camera_up = false;      // the free camera's keys, held
  bool camera_down = false;
};

enum DemoControl : uint8_t {
  DEMO_CONTROL_NONE = 0,
  DEMO_CONTROL_PAUSE = 1,
  DEMO_CONTROL_BACK = 2,
  DEMO_CONTROL_FORWARD = 3,
  DEMO_CONTROL_FASTER = 4,
  DEMO_CONTROL_SLOWER = 5,
  DEMO_CONTROL_FREE_CAMERA = 6,
  DEMO_CONTROL_HUD = 7,
  DEMO_CONTROL_CAMERA_UP = 8,
  DEMO_CONTROL_CAMERA_DOWN = 9,
};

struct BodyHealthWatch {
  uint32_t id = 0xFFFFFFFFu;  // none
  float health = 0.0f;
};

// Connected, and nothing it would send ever leaves.
void demo_playback_net(NetPlay& net);
// Plays one frame; false when the demo has ended (and on every call after,
// until a seek).
bool demo_playback_tick(DemoPlayback& demo, NetPlay& net, LocalServer& mirror, ServerTickResult* out);
// Seeks by signed seconds from the last frame played (or, right after a
// seek, from the frame that plays next), within the demo.
bool demo_playback_seek(DemoPlayback& demo, int seconds);
// Empties the mirror's kill feed, so nothing from before a seek shows after it.
void demo_playback_forget(LocalServer& mirror);
// The view mode to show, given the viewer's own spectator mode.
int demo_spec_mode(const DemoPlayback& demo, int mode);
// The recording player, seen in the third person as recorded.
bool demo_their_third_person(const DemoPlayback& demo, uint32_t player_id);
float demo_playback_time(const DemoPlayback& demo);
float demo_playback_length(const DemoPlayback& demo);

DemoControl demo_control_of(int scancode);
// The demo HUD modes: 0 everything with the bar, 1 the player's view, 2 nothing.
uint8_t demo_hud_next(uint8_t hud);
// cl_demo_hud's value as a mode, rounded halves away from zero; 0 for anything but 1 and 2.
uint8_t demo_hud_of(float value);

// The health the body lost since the watch last saw it (0 for another body
// or no loss); the watch then holds this body and health (0 when dead).
float body_health_lost(BodyHealthWatch& watch, uint32_t id, float hp, bool dead);

}  // namespace qm
