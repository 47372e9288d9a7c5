// Playing a demo back into the session's server, as the session drives it,
// and the watch on a body's health the HUD flashes red with.
//
//   demo_playback_net(*net);                        // the demo's feed: nothing is sent
//   each tick: if (!demo_playback_tick(demo, *net, mirror, &result)) ...;
//
// Until playback is built its calls do nothing: no demo plays a frame.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "net/net_play.h"
#include "net/snapshot.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "sim/move_input.h"
#include "sim/team.h"

namespace qm {

struct DemoPlayback {
  uint8_t done = 0;
  uint8_t paused = 0;
  float speed = 1.0f;
  uint32_t tick = 0;
  uint32_t seeks = 0;
  uint8_t header_flags = 0;
  std::array<MoveInput, 2> inputs{};  // the last two recorded
  uint8_t key_up = 0;
  uint8_t key_down = 0;
  uint8_t viewer_camera = 0;  // the viewer has taken the camera
};

struct BodyHealthWatch {
  uint32_t id = 0xFFFFFFFFu;  // none
  float health = 0.0f;
};

// Connected, and nothing it would send ever leaves.
void demo_playback_net(NetPlay& net);
// False at the demo's end or on a read failure.
bool demo_playback_tick(DemoPlayback& demo, NetPlay& net, LocalServer& mirror, ServerTickResult* out);
void demo_playback_seek(DemoPlayback& demo, int seconds);
void demo_playback_forget(LocalServer& mirror);
int demo_spec_mode(const DemoPlayback& demo, int mode);
bool demo_their_third_person(const DemoPlayback& demo, uint32_t player_id);

// The health the body lost since the watch last saw it (0 for another body
// or no loss); the watch then holds this body and health (0 when dead).
float body_health_lost(BodyHealthWatch& watch, uint32_t id, float hp, bool dead);

}  // namespace qm
